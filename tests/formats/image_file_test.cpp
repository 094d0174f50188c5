/*
 * Checks how an image file object obtains, keeps, scales, draws and prints its preview.
 * PreviewFile plays a concrete file kind: it serves a preview from a table and counts the
 * requests, so a test can tell a held preview from a reloaded one. Fakes put into the Formats()
 * ports record their arguments in globals, which is why a test sets the port and clears the
 * counter before it calls the file. The fixture empties the ports around a test and notes the
 * block count, against which leaks show. Thumbnails kept in region storage are tested on a fixture
 * of their own.
 */
#include "formats/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "formats/ports.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/string_table.h"
#include "tests/support/temp_folder.h"

namespace image_file_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit preview whose pixel (x, y) is (x, y, 7): every output pixel tells
// which source pixel it came from.
Bytes Placed24(int width, int height)
{
    // Rows follow each other without padding, so a caller passes width * 3 as the bytes per row.
    // Coordinates are cut to a byte: row 256 of a tall preview is marked 0 again, so a check on
    // the row mark holds only below 256.
    Bytes b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.insert(b.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    return b;
}

// A file kind that answers its stored preview from a table, and counts.
class PreviewFile : public CImageFileBase {
public:
    // An empty table means the kind has no preview: the result is 0 and the four numbers are left
    // untouched. Otherwise the numbers are passed on exactly as the test set them, even when they
    // contradict the size of the bits.
    BlockHandle LoadPreview(std::uint16_t* w, std::uint16_t* bpr, std::uint16_t* h, std::uint16_t* bits) override
    {
        ++loads;
        if (stored.empty())
            return 0;
        *w = width;
        *bpr = bytesPerRow;
        *h = height;
        *bits = depth;
        // The block takes its size from the bits and not from the numbers, so a row count or width
        // that claims too much would lead a reader past its end.
        const BlockHandle b = BlockAlloc(stored.size());
        // The guard goes out of scope on return, so the caller receives the block unlocked.
        BlockLockGuard lock(b);
        std::memcpy(lock.get(), stored.data(), stored.size());
        return b;
    }
    // No pixels are made: the depth and the status are all that DrawPreview gets to decide whether
    // to convert, go on or give up.
    Status ReadImage(ImageRecord* record, std::int16_t, std::int16_t loadMode, const void*) override
    {
        ++reads;
        EXPECT_EQ(loadMode, kLoadModeThumbnail) << "read for its thumbnail only";
        record->bitsPerPixel = readDepth;
        return readStatus;
    }
    // A zero fitWidth leaves the rectangle alone, so a test gets the placement for exactly the
    // rectangle it passed. Otherwise the top left corner stays and the other two edges move.
    void FitRectToImage(Rect16& rect) override
    {
        if (fitWidth) {
            rect.right = static_cast<std::int16_t>(rect.left + fitWidth);
            rect.bottom = static_cast<std::int16_t>(rect.top + fitHeight);
        }
    }

    // Empty stands for "no stored preview", so a test that wants a bad preview needs at least one
    // byte here.
    Bytes stored;
    std::uint16_t width = 0, bytesPerRow = 0, height = 0, depth = 24;
    int loads = 0;
    int reads = 0;
    std::int16_t readDepth = 24;
    Status readStatus = 0;
    int fitWidth = 0, fitHeight = 0;
};

// What a scaled preview holds, row after row.
Bytes Scaled(const PreviewDescription& d)
{
    // The copy stays usable after the scaled preview is freed. The factors are widened before they
    // are multiplied, so the byte count is not computed in a narrower type.
    return Bytes(d.bits, d.bits + std::size_t(d.bytesPerRow) * std::size_t(d.height));
}

// Ports are global, so they are emptied both before and after a test; a fake left behind would be
// called by the next one.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Formats() = {};
        // The baseline for leak checks: tests compare with this count and not with zero, because
        // blocks may already exist when they start.
        blocks_ = BlockCount();
    }
    void TearDown() override
    {
        BlockFailAfter(0);
        Formats() = {};
    }
    std::size_t blocks_ = 0;
};

// Source 200 x 100 goes into a 100 x 100 rectangle as 100 x 50. The 50 spare rows are split
// evenly, so the top moves from 20 to 45 and the bottom ends at 95.
TEST_F(ImageFileTest, HalvedWidthKeepsTheDocumentedColumnsAndRows)
{
    PreviewFile f;
    const Bytes bits = Placed24(200, 100);
    ASSERT_EQ(f.SetPreview(bits, 200, 600, 100, 24), 0);
    Rect16 rect{10, 20, 110, 120};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 50);
    EXPECT_EQ(d.bytesPerRow, 300);
    EXPECT_EQ(d.bitsPerPixel, 24);
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(rect, (Rect16{10, 45, 110, 95}));  // centred: down by 25
    // Columns 0, 2, 3, 5, 6, ... and rows 0, 1, 3, 4, 6, ...
    Bytes expected;
    // Whole-number division gives the uneven steps: x = 1, 2, 3 read columns 2, 3, 5, and y = 1,
    // 2, 3 read rows 1, 3, 4.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            expected.insert(expected.end(),
                            {static_cast<std::uint8_t>((3 * x + 1) / 2), static_cast<std::uint8_t>(3 * y / 2), 7});
    EXPECT_EQ(Scaled(d), expected);
    f.FreeScaledPreview();
}

// A 5 x 3 preview in a 12 x 8 rectangle keeps its size. The spare 7 columns and 5 rows are halved
// and rounded down, which puts the corner at (3, 2) and the opposite one at (8, 5).
TEST_F(ImageFileTest, SmallPreviewIsCentredUnscaledAndGreyIsHalved)
{
    PreviewFile f;
    Bytes grey(5 * 3);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(i * 17);
    // Rows of 6 bytes: the padding byte is never shown.
    Bytes padded;
    for (int y = 0; y < 3; ++y) {
        padded.insert(padded.end(), grey.begin() + y * 5, grey.begin() + y * 5 + 5);
        // Should padding slip into the output, it would appear as 0x77, half of 0xEE, and shift
        // the pixels after it.
        padded.push_back(0xEE);
    }
    ASSERT_EQ(f.SetPreview(padded, 5, 6, 3, 8), 0);
    Rect16 rect{0, 0, 12, 8};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(rect, (Rect16{3, 2, 8, 5}));
    EXPECT_EQ(d.bitsPerPixel, 8);
    // The scaled rows are packed to 5 bytes although the source rows take 6.
    EXPECT_EQ(d.bytesPerRow, 5);
    Bytes halved = grey;
    for (auto& v : halved)
        v = static_cast<std::uint8_t>(v >> 1);
    EXPECT_EQ(Scaled(d), halved);
}

TEST_F(ImageFileTest, GreyPreviewIsSteppedLikeAColourOne)
{
    PreviewFile f;
    Bytes grey(200 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            grey[std::size_t(y) * 200 + std::size_t(x)] = static_cast<std::uint8_t>(x + y);
    ASSERT_EQ(f.SetPreview(grey, 200, 200, 100, 8), 0);
    Rect16 rect{0, 0, 100, 100};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    ASSERT_EQ(d.width, 100);
    ASSERT_EQ(d.height, 50);
    Bytes expected;
    // Picks the same columns and rows as for colour, then halves the grey. Output pixel (99, 49)
    // comes from column 149 and row 73, which holds 222, and so becomes 111.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            expected.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>((3 * x + 1) / 2 + 3 * y / 2) >> 1));
    EXPECT_EQ(Scaled(d), expected);
}

// Shapes whose truncated step or 16-bit factors would walk off the preview.
// The preview block is exactly as large as the preview, so any read past it
// is caught.
TEST_F(ImageFileTest, EdgeShapesStayInsideThePreview)
{
    // The output size is compared only for a result of 1; the refused shapes carry zeros there.
    struct Case {
        const char* name;
        std::uint16_t w, h;
        Rect16 rect;
        int result;
        int outW, outH;
    };
    // The tighter direction sets the scale. For the very wide rectangle that is the height, 500 of
    // 1000 rows, so 100 columns become 50, while the unused width factor would be 65538. In the
    // last case 3 of 1000 rows would leave 0.03 of a column, so nothing can be made.
    const Case cases[] = {
        {"one column too wide", 101, 2, {0, 0, 100, 100}, 1, 100, 1},
        {"one row too tall", 2, 101, {0, 0, 100, 100}, 1, 1, 100},
        {"slightly larger both ways", 101, 101, {0, 0, 100, 100}, 1, 99, 100},
        // 25601 x 256 / 100 passes 16 bits; the factor must not wrap.
        {"very wide rectangle", 100, 1000, {0, 0, 25601, 500}, 1, 50, 500},
        {"empty rectangle", 10, 10, {5, 5, 5, 5}, 0, 0, 0},
        {"inverted rectangle", 10, 10, {5, 5, 0, 0}, 0, 0, 0},
        {"too short for one row", 10, 1000, {0, 0, 100, 3}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PreviewFile f;
        ASSERT_EQ(f.SetPreview(Placed24(c.w, c.h), c.w, static_cast<std::uint16_t>(c.w * 3), c.h, 24), 0);
        // MakeScaledPreview moves the rectangle to where the picture goes, so it works on a copy
        // and the table stays constant.
        Rect16 rect = c.rect;
        PreviewDescription d;
        EXPECT_EQ(f.MakeScaledPreview(rect, &d), c.result) << c.name;
        // A failed EXPECT does not end the test, so the pointer is checked before it is used to
        // find the last pixel.
        if (c.result && d.bits) {
            EXPECT_EQ(d.width, c.outW) << c.name;
            EXPECT_EQ(d.height, c.outH) << c.name;
            // The last output pixel comes from within the preview.
            const std::uint8_t* last = d.bits + std::size_t(d.height - 1) * d.bytesPerRow + (d.width - 1) * 3;
            // The first byte is the source column, and no width here exceeds 101, so it has not
            // wrapped. The row mark is not compared because some previews have 1000 rows.
            EXPECT_LT(last[0], c.w) << c.name;
            // The constant third byte shows that the read fell on a pixel boundary and inside the
            // filled data.
            EXPECT_EQ(last[2], 7) << c.name;
        }
    }
}

// 200 * 200 * 3 is 120000, and a 16-bit size would keep only 54464 of it. The rectangle is larger
// than the preview, so the bits come back unscaled and can be compared whole.
TEST_F(ImageFileTest, PreviewsLargerThan64KBAreKeptWhole)
{
    PreviewFile f;
    const Bytes bits = Placed24(200, 200);  // 120000 bytes
    ASSERT_EQ(f.SetPreview(bits, 200, 600, 200, 24), 0);
    EXPECT_EQ(BlockSize(f.PreviewBits()), 120000u);
    Rect16 rect{0, 0, 300, 300};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(Scaled(d), bits);
}

// Follows one object through three states: no preview, where the failed request is remembered; a
// preview that was set; and a preview whose block has gone, which makes the object ask its kind a
// second time.
TEST_F(ImageFileTest, AKindWithoutAPreviewIsAskedOnce)
{
    PreviewFile f;
    Rect16 rect{0, 0, 50, 50};
    PreviewDescription d;
    EXPECT_EQ(f.MakeScaledPreview(rect, &d), 0);
    EXPECT_EQ(f.MakeScaledPreview(rect, &d), 0);
    EXPECT_EQ(f.loads, 1);
    EXPECT_TRUE(f.PreviewLoadTried());
    EXPECT_EQ(f.HasPreview(), 0);

    // Once set, the preview is held and the kind is not asked.
    ASSERT_EQ(f.SetPreview(Placed24(4, 4), 4, 12, 4, 24), 0);
    EXPECT_EQ(f.HasPreview(), 1);
    EXPECT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(f.loads, 1);

    // Bits the system dropped are loaded again.
    BlockFree(f.PreviewBits());
    EXPECT_EQ(f.HasPreview(), 0);
    f.stored = Placed24(3, 2);
    f.width = 3;
    f.bytesPerRow = 9;
    f.height = 2;
    // The last success narrowed the rectangle to the 4 x 4 picture. One of exactly 3 x 2 shows the
    // reloaded preview unscaled, so it can be compared with the stored bytes.
    rect = Rect16{0, 0, 3, 2};
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(f.loads, 2);
    EXPECT_EQ(Scaled(d), f.stored);
}

TEST_F(ImageFileTest, StoredPreviewsWhoseNumbersDoNotFitTheirBitsAreNotShown)
{
    struct Case {
        const char* name;
        std::uint16_t w, bpr, h, bits;
        std::size_t bytes;
    };
    // Each row breaks one rule. The first needs 30 * 10 = 300 bytes and has 299; the second has 20
    // bytes a row where 10 pixels need 30. The 32-bit and 1-bit sizes add up, so only the depth
    // can be the reason for refusing them.
    const Case cases[] = {
        {"block too small", 10, 30, 10, 24, 299},
        {"rows shorter than the pixels", 10, 20, 10, 24, 300},
        {"32-bit preview", 10, 40, 10, 32, 400},
        {"1-bit preview", 16, 2, 10, 1, 20},
        {"no width", 0, 0, 10, 24, 0},
    };
    for (const Case& c : cases) {
        PreviewFile f;
        // The case without a width asks for zero bytes but gets one, since an empty table would
        // answer "no preview" before the numbers are looked at.
        f.stored.assign(std::max<std::size_t>(c.bytes, 1), 1);
        f.width = c.w;
        f.bytesPerRow = c.bpr;
        f.height = c.h;
        f.depth = c.bits;
        Rect16 rect{0, 0, 5, 5};
        PreviewDescription d;
        EXPECT_EQ(f.MakeScaledPreview(rect, &d), 0) << c.name;
    }
}

int g_thumbWrites = 0;
Bytes g_thumbBits;
// Copies the bits, because the span is only lent for the call. The two possible results differ
// from plain success, so the test can see that SetPreview returns what the writer said.
int FakeThumbnailWriter(CImageFileBase&, std::span<const std::uint8_t> bits, std::uint16_t w, std::uint16_t,
                        std::uint16_t h, std::uint16_t)
{
    ++g_thumbWrites;
    g_thumbBits.assign(bits.begin(), bits.end());
    return w == 4 && h == 2 ? 5 : -1;
}

TEST_F(ImageFileTest, SetPreviewHandsTheBitsToTheThumbnailWriter)
{
    Formats().writeThumbnailFile = &FakeThumbnailWriter;
    g_thumbWrites = 0;
    PreviewFile f;
    const Bytes bits = Placed24(4, 2);
    EXPECT_EQ(f.SetPreview(bits, 4, 12, 2, 24), 5);
    EXPECT_EQ(g_thumbWrites, 1);
    EXPECT_EQ(g_thumbBits, bits);

    // Bits shorter than the numbers say are refused, not over-read.
    EXPECT_EQ(f.SetPreview(Bytes(10), 4, 12, 2, 24), kStatusNoMemory);
    EXPECT_EQ(g_thumbWrites, 1);
    EXPECT_EQ(f.HasPreview(), 0);

    // A preview that did not come from the file is kept, and written nowhere.
    EXPECT_EQ(f.KeepPreview(bits, 4, 12, 2, 24), 0);
    EXPECT_NE(f.HasPreview(), 0);
    EXPECT_EQ(g_thumbWrites, 1);
    EXPECT_EQ(f.KeepPreview(Bytes(10), 4, 12, 2, 24), kStatusNoMemory);
    EXPECT_EQ(f.HasPreview(), 0);
}

TEST_F(ImageFileTest, FittedPreviewBelongsToTheCaller)
{
    {
        // The inner scope ends the life of the object before the blocks are counted, so whatever
        // it still held would show in the count.
        PreviewFile f;
        ASSERT_EQ(f.SetPreview(Placed24(192, 96), 192, 576, 96, 24), 0);
        std::int16_t w = 0, h = 0, bits = 0;
        std::int32_t bpr = 0;
        const BlockHandle block = f.GetPreviewFitted(&w, &bpr, &h, &bits);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(bpr, 288);
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(BlockLockCount(block), 0u);
        // Dropping the object's own scaled preview must not touch the block that was handed out;
        // from here on freeing it is up to the caller.
        f.FreeScaledPreview();
        ASSERT_TRUE(BlockIsValid(block));
        BlockFree(block);
    }
    EXPECT_EQ(BlockCount(), blocks_);  // the object freed everything it held
}

ViewContext* g_drawContext = nullptr;
ImageRecord g_drawnImage{};
Rect16 g_drawnFrame{};
PreviewDescription g_drawn{};
Bytes g_drawnBits;
int g_drawLeft = 0, g_drawTop = 0, g_draws = 0;
// Takes copies of the image record, the frame and the rows while the call lasts, since DrawPreview
// restores the context and frees the scaled rows afterwards. For that reason g_drawn.bits must not
// be read later; g_drawnBits holds the pixels. The context's image must not be null here.
void FakeDrawRows(ViewContext* context, const PreviewDescription& d, int left, int top)
{
    ++g_draws;
    g_drawContext = context;
    g_drawnImage = *context->image;
    g_drawnFrame = context->frame;
    g_drawn = d;
    g_drawnBits = Scaled(d);
    g_drawLeft = left;
    g_drawTop = top;
}

TEST_F(ImageFileTest, DrawPreviewShowsTheScaledRowsThroughTheConverters)
{
    Formats().drawPreviewRows = &FakeDrawRows;
    g_draws = 0;
    PreviewFile f;
    ASSERT_EQ(f.SetPreview(Placed24(200, 100), 200, 600, 100, 24), 0);
    ViewContext context{};
    ImageRecord shown{};
    context.image = &shown;
    // Four different values, so a frame that was not put back, or put back with its edges swapped,
    // is noticed.
    context.frame = Rect16{1, 2, 3, 4};
    Rect16 rect{0, 0, 100, 100};
    ASSERT_EQ(f.DrawPreview(&context, rect, false), 1);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_drawnImage.bitsPerPixel, 24);
    EXPECT_EQ(g_drawnFrame, (Rect16{0, 0, 6000, 6000}));
    EXPECT_EQ(g_drawn.width, 100);
    EXPECT_EQ(g_drawn.height, 50);
    EXPECT_EQ(g_drawLeft, 0);
    EXPECT_EQ(g_drawTop, 25);
    EXPECT_EQ(g_drawnBits.size(), 100u * 50 * 3);
    // The context is given back as it was.
    EXPECT_EQ(context.image, &shown);
    EXPECT_EQ(context.frame, (Rect16{1, 2, 3, 4}));
    // The block made for the scaled rows is freed once they are drawn, without a call to
    // FreeScaledPreview.
    EXPECT_EQ(BlockCount(), blocks_ + 1);  // only the preview itself is held
}

int g_converted = 0;
Status FakeConvert(ImageRecord* record)
{
    ++g_converted;
    record->bitsPerPixel = 24;
    return 0;
}
// Expects the depth that FakeConvert sets, and so checks that conversion comes first. It then
// gives the file its preview through SetPreview, which is how the drawing finds one.
Status FakeThumbnail(CImageFileBase& file, ImageRecord* record)
{
    EXPECT_EQ(record->bitsPerPixel, 24);
    return static_cast<Status>(file.SetPreview(Placed24(8, 8), 8, 24, 8, 24));
}

// With load set, the path is ReadImage, convertTo24, makeThumbnail, SetPreview and then the
// drawing. The second such call finds the preview held and goes straight to drawing, so the read
// count stays at 1.
TEST_F(ImageFileTest, DrawPreviewWithLoadReadsTheImageOnceToMakeTheThumbnail)
{
    // Starts the record count at zero, so the checks for 0 below speak of the records made by
    // DrawPreview.
    ImageRegistryResetForTests();
    Formats().drawPreviewRows = &FakeDrawRows;
    Formats().convertTo24 = &FakeConvert;
    Formats().makeThumbnail = &FakeThumbnail;
    g_draws = 0;
    g_converted = 0;
    PreviewFile f;
    // An 8-bit image is one that has to pass through the converter before a thumbnail can be made.
    f.readDepth = 8;
    ViewContext context{};
    Rect16 rect{0, 0, 8, 8};
    EXPECT_EQ(f.DrawPreview(&context, rect, false), 0);  // without load nothing is read
    EXPECT_EQ(f.reads, 0);
    ASSERT_EQ(f.DrawPreview(&context, rect, true), 1);
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(g_converted, 1);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_drawnBits.size(), 8u * 8 * 3);
    ASSERT_EQ(f.DrawPreview(&context, rect, true), 1);
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(ImageRecordCount(), 0);  // the reading record is gone

    // A file that cannot be read draws nothing.
    PreviewFile broken;
    broken.readStatus = -7003;
    EXPECT_EQ(broken.DrawPreview(&context, rect, true), 0);
    EXPECT_EQ(ImageRecordCount(), 0);
}

int g_prints = 0;
void FakePrint(const PreviewDescription& d, int left, int top)
{
    ++g_prints;
    g_drawn = d;
    g_drawLeft = left;
    g_drawTop = top;
}

// A 50 x 100 preview fits the 200 x 200 rectangle unscaled. Half of the spare 150 columns and 100
// rows is added to the corner at (100, 100), which gives (175, 150).
TEST_F(ImageFileTest, PrintPreviewPrintsOnlyWhatCanBeMade)
{
    Formats().printDrawPreview = &FakePrint;
    g_prints = 0;
    PreviewFile f;
    Rect16 rect{100, 100, 300, 300};
    f.PrintPreview(rect);
    EXPECT_EQ(g_prints, 0);
    ASSERT_EQ(f.SetPreview(Placed24(50, 100), 50, 150, 100, 24), 0);
    f.PrintPreview(rect);
    EXPECT_EQ(g_prints, 1);
    EXPECT_EQ(g_drawLeft, 175);
    EXPECT_EQ(g_drawTop, 150);
    EXPECT_EQ(g_drawn.width, 50);
}

// The formats draw nothing themselves: the placeholder entry for a window
// hands the file, the window and the rectangle to its port, which may change
// the rectangle; an empty port leaves it as it was. (The entry for a device
// context, which only the windowing side can make, is tested with the view
// that draws the placeholder.)
TEST_F(ImageFileTest, PlaceholderGoesThroughTheFormatsPorts)
{
    PreviewFile f;
    CImageFileBase* drawnFile = nullptr;
    Hwnd drawnWindow = kNoWindow;
    // The lambda refers to locals of this test, so it must not be called after the test ends.
    Formats().drawPlaceholderOnWindow = [&](CImageFileBase& file, Hwnd window, Rect16& rect) {
        drawnFile = &file;
        drawnWindow = window;
        rect = Rect16{5, 6, 7, 8};
    };
    Rect16 rect{10, 10, 110, 70};
    f.DrawPlaceholder(Hwnd{42}, rect);
    EXPECT_EQ(drawnFile, &f);
    EXPECT_EQ(drawnWindow, Hwnd{42});
    EXPECT_EQ(rect, (Rect16{5, 6, 7, 8}));

    Formats() = {};
    rect = Rect16{10, 10, 110, 70};
    testing::internal::CaptureStderr();  // an empty port says so in debug builds
    f.DrawPlaceholder(Hwnd{42}, rect);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rect, (Rect16{10, 10, 110, 70}));
}

TEST_F(ImageFileTest, NameQueriesGoToTheStream)
{
    TempFolder folder;
    const std::string path = folder / "photo.tif";
    // The temporary stream is closed at the end of the statement, so the five bytes are on disk
    // before Size asks for them.
    std::ofstream(path) << "12345";
    CImageFileBase f;
    f.SetPathText(path.c_str());
    EXPECT_STREQ(f.GetPathText(), path.c_str());
    EXPECT_EQ(f.CanOpen(), 1);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Extension(), 0x6669742Eu);  // ".tif" in bytes, first lowest
    EXPECT_EQ(f.PageCount(), 1);
    EXPECT_EQ(f.Self(0), nullptr);
    std::array<std::uint8_t, kImageFileExtraBlockBytes> extra{};
    EXPECT_EQ(f.GetExtraBlock(extra), 0u);
    // The base class has no format to read and answers -1, here even without a record.
    EXPECT_EQ(f.ReadImage(nullptr, 0, 0, nullptr), -1);
    f.SetPathText((folder / "missing.tif").c_str());
    EXPECT_EQ(f.CanOpen(), 0);
    EXPECT_EQ(f.kind, kImageFileKindNone);
    EXPECT_EQ(f.valid, 1);
}

TEST(ImageRecordFileName, IsTheNameAfterTheLastSeparator)
{
    ImageRecord r{};
    std::strcpy(r.path, "/home/ann/pictures/boat.jpg");
    EXPECT_EQ(ImageRecordFileName(r), "boat.jpg");
    // Without a separator the whole field is the name, and without a terminator only the size of
    // the field can end it.
    std::memset(r.path, 'a', sizeof r.path);  // unterminated: stays inside the field
    EXPECT_EQ(ImageRecordFileName(r).size(), std::size_t{kImagePathChars});
}

class ThumbnailTest : public StorageTest {};

TEST_F(ThumbnailTest, ThumbnailImageIsCopiedOutForEachUseAndFreedWithTheObject)
{
    // Handle and key are declared outside the scope of the object, so the storage can be looked up
    // after the object is gone.
    TmmHandle handle = 0;
    std::uint16_t key = 0;
    {
        CImageFileBase f;
        EXPECT_EQ(f.PreviewFromThumbnail(), 0u);
        key = f.ImageId();
        ImageBuffer b{};
        b.depth = 24;
        b.imageType = kImageTypeRgb;
        b.width = 6;
        b.height = 4;
        b.bytesPerRow = 18;
        // The buffer is reserved under the object's own image id, the key by which its release is
        // checked at the end.
        handle = ImgBufAlloc(&b, false, key);
        ASSERT_GT(handle, 0);
        Bytes pixels;
        for (int i = 0; i < 24; ++i)
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i), 9});
        ASSERT_GE(TmmSelectPlane(handle), 0);
        // The bounds are given rows first: 4 rows, then 6 columns.
        ASSERT_EQ(TmmWriteMasked(pixels.data(), 0, 0, 4, 6, 0x07), kStatusOk);
        f.AdoptThumbnail(b);

        Rect16 rect{0, 0, 6, 4};
        PreviewDescription d;
        // The first call asks the kind for a stored preview, and stops there.
        EXPECT_EQ(f.MakeScaledPreview(rect, &d), 0);
        ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
        EXPECT_EQ(Scaled(d), pixels);
        // The pixels were copied out for this one use; the thumbnail does not become a held
        // preview.
        EXPECT_EQ(f.HasPreview(), 0);
        f.FreeScaledPreview();
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
    // The destructor has released the adopted buffer: its reservation is gone and its handle can
    // no longer be selected.
    EXPECT_EQ(ImgBufFindReservation(key, kImgBufIdImage), nullptr);
    EXPECT_LT(TmmSelectPlane(handle), 0);
}

}  // namespace

}  // namespace image_file_test
