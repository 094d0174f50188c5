// A contact sheet's file entries: the format found by extension and by
// probing, the image's description, the rectangle fitted to the image, the
// thumbnail kept beside a file (both trailers, and a stale one ignored), and
// a Photo CD image's thumbnail from its pack.

#include "catalog/catalog_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/format_codes.h"
#include "formats/thumbnail_file.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "formats/jpeg_format.h"
#include "formats/ports.h"
#include "formats/photo_cd_format.h"
#include "services/preferences.h"
#include "tests/catalog/support/fake_disc.h"
#include "tests/catalog/support/port_reset.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/support/temp_folder.h"

namespace catalog_entry_test {

namespace {

// Replaces a file that already exists. The stream closes on return, so callers can open or copy
// the file at once.
void Save(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Tightly packed RGB rows, three bytes a pixel and no padding, so a width of 8 gives 24 bytes a
// row. Values wrap at 256: red at x = 52 is 260, stored as 4.
Bytes Gradient(int width, int height)
{
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 5));
            rgb.push_back(static_cast<std::uint8_t>(y * 7));
            rgb.push_back(static_cast<std::uint8_t>((x + y) * 3));
        }
    return rgb;
}

// Copies the bytes out under the lock, so the caller may free the block and still compare them.
// The block stays the caller's to free, and it must hold at least the given number of bytes.
Bytes Block(BlockHandle block, std::size_t bytes)
{
    BlockLockGuard lock(block);
    const auto* p = static_cast<const std::uint8_t*>(lock.get());
    return Bytes(p, p + bytes);
}

// Registers the TIFF reader, the TIFF writer and Photo CD after the base set-up, and gives the
// tests a folder where image files and their thumbnail siblings lie side by side.
class CatalogEntryTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        TiffRegister();
        TiffWriterRegister();
        PcdRegister();
    }

    // A file written by our writer of the format from a gradient image.
    std::string Write(const std::string& name, std::int16_t code, int width, int height)
    {
        ImageRecord* r = MakeImageWith(24, kImageTypeRgb, static_cast<std::uint16_t>(width),
                                       static_cast<std::uint16_t>(height), Gradient(width, height));
        // Starts as a failure, so a writer that leaves the status alone does not pass. The check
        // below is an EXPECT because a function that returns a value cannot use ASSERT.
        Status status = -1;
        const Bytes bytes = WriteImage(r, code, 0, &status);
        EXPECT_EQ(status, kStatusOk) << name;
        Save(dir_ / name, bytes);
        return dir_ / name;
    }

    TempFolder dir_;
};

TEST_F(CatalogEntryTest, FindsTheFormatByExtensionThenByProbeOrder)
{
    const std::string bmp = Write("photo.bmp", kFormatBmp, 40, 30);
    const std::string tiff = Write("photo.tiff", kFormatTiff, 33, 21);
    // The same BMP bytes under a misleading extension and under none, so the content alone can
    // lead to the right format.
    std::filesystem::copy_file(bmp, dir_ / "bmp.tif");
    std::filesystem::copy_file(bmp, dir_ / "noext");
    // The extension promises a BMP but the bytes fit no format, so neither the extension nor the
    // probes may accept it.
    Save(dir_ / "notes.bmp", Bytes(300, 'x'));
    struct Case {
        std::string path;
        int opens;
        std::int16_t code;
        std::int16_t width, height;
    } cases[] = {
        {bmp, 1, kFormatBmp, 40, 30},
        {tiff, 1, kFormatTiff, 33, 21},         // four characters: probed, TIFF first
        {dir_ / "bmp.tif", 1, kFormatBmp, 40, 30},  // the extension's format refuses it, the probes find it
        {dir_ / "noext", 1, kFormatBmp, 40, 30},
        {dir_ / "notes.bmp", 0, kEntryFormatUnknown, 0, 0},
        {dir_ / "missing.bmp", 0, kEntryFormatUnknown, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh entry for each case, so a format found earlier cannot carry over into a failed
        // open.
        CCatalogFileEntry entry;
        entry.SetPathText(c.path.c_str());
        EXPECT_EQ(entry.Open(), c.opens) << c.path;
        EXPECT_EQ(entry.formatCode, c.code) << c.path;
        // Holds for the failed opens too: the kind does not depend on whether a format was found.
        EXPECT_EQ(entry.kind, kImageFileKindImage);
        if (c.opens) {
            EXPECT_EQ(entry.width, c.width) << c.path;
            EXPECT_EQ(entry.height, c.height) << c.path;
            EXPECT_EQ(entry.depth, 24) << c.path;
        }
    }
}

// However large the picture, the entry knows its format (the sheet shows its
// thumbnail and names it); opened as a document it reads whole, read for a
// thumbnail it comes reduced by a whole factor to at least twice the
// thumbnail's side.
TEST_F(CatalogEntryTest, AnImageOfAnySizeOpensInItsFormat)
{
    struct Case {
        int width;
        int reducedWidth;  // read for a thumbnail
    };
    // The expected widths are quotients rounded up: 4095 / 21 = 195, 4096 / 21 gives 196 and 6000
    // / 31 gives 194. The next factor would be too much, as 4095 / 22 gives 187 and 6000 / 32
    // gives 188. A width of 100 is already small enough and stays.
    const Case cases[] = {{100, 100}, {4095, 195}, {4096, 196}, {6000, 194}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // One row keeps the files small and, in the last check of the loop, shows that the
        // reduction leaves a height of 1 and does not round it down to 0.
        const std::string path = Write("wide" + std::to_string(c.width) + ".bmp", kFormatBmp, c.width, 1);
        CCatalogFileEntry entry;
        entry.SetPathText(path.c_str());
        EXPECT_EQ(entry.Open(), 1);
        EXPECT_EQ(entry.formatCode, kFormatBmp);
        EXPECT_EQ(entry.probedFormat, kFormatBmp);
        EXPECT_EQ(entry.width, c.width);
        const auto document = CatalogEntryForDocument(path);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->formatCode, kFormatBmp);
        // The same file is read in two modes into separate records: mode 1 must keep the full
        // width, while the thumbnail mode may reduce it.
        ImageRecord* whole = Track(CreateImageRecord());
        EXPECT_EQ(document->ReadImage(whole, 0, 1, nullptr), kStatusOk);
        EXPECT_EQ(whole->buffers[0].width, c.width);
        ImageRecord* small = Track(CreateImageRecord());
        EXPECT_EQ(entry.ReadImage(small, 0, kLoadModeThumbnail, nullptr), kStatusOk);
        EXPECT_EQ(small->buffers[0].width, c.reducedWidth);
        EXPECT_EQ(small->buffers[0].height, 1);
    }
    // A missing file yields no document entry at all, whereas Open on an entry answers 0 and
    // leaves the entry usable.
    EXPECT_EQ(CatalogEntryForDocument(dir_ / "none.bmp"), nullptr);
}

TEST(CatalogEntryFit, RectangleTakesTheImagesProportions)
{
    struct Case {
        std::int16_t width, height;
        // Left, top, right, bottom. The image's longer side decides which side of the rectangle is
        // kept: 640 x 480 keeps the width of 100 and gets the height 100 * 480 / 640 = 75, even
        // past the old bottom edge, while 100 x 200 keeps the height of 50 and narrows to 25. A
        // square keeps the height. The top left corner does not move, so a top of 20 gives a
        // bottom of 95.
        Rect16 in, out;
    } cases[] = {
        {640, 480, {0, 0, 100, 50}, {0, 0, 100, 75}},
        {640, 480, {10, 20, 110, 70}, {10, 20, 110, 95}},
        {100, 200, {0, 0, 100, 50}, {0, 0, 25, 50}},
        {300, 300, {0, 0, 100, 50}, {0, 0, 50, 50}},
        {0, 0, {0, 0, 100, 50}, {0, 0, 100, 50}},  // unknown size: unchanged, no division by zero
    };
    for (const Case& c : cases) {
        // The size is set by hand, so the fit is tested without opening a file.
        CCatalogFileEntry entry;
        entry.width = c.width;
        entry.height = c.height;
        Rect16 r = c.in;
        entry.FitRectToImage(r);
        EXPECT_EQ(r, c.out) << c.width << "x" << c.height;
    }
}

TEST(CatalogEntryTrailer, BothFormsAndTheirDamagedVariants)
{
    const std::uint8_t marker[17] = {'T', 'a', 'v', 'r', 'o', ' ', 'T', 'h', 'u', 'm', 'b', 'n', 'a', 'i', 'l', 26, 0};
    std::uint8_t wrongMarker[17];
    std::copy(std::begin(marker), std::end(marker), wrongMarker);
    // Clears the 26 that follows the text, so the comparison has to cover the bytes after the
    // readable part as well.
    wrongMarker[15] = 0;
    struct Case {
        const char* name;
        // The last six bytes of the file. In the older form the final four are a little-endian
        // length counted back from the end to the start of the marker: 40 in a file of 100 bytes
        // puts the marker at offset 60. It can be neither above 100 nor below the marker's own 17
        // bytes.
        std::uint8_t tail[6];
        std::uint64_t length;
        // Null for the newer form, which is recognised by the tag and version alone.
        const std::uint8_t* marker;
        bool valid;
    } cases[] = {
        {"tag and version", {'Z', 'O', 'R', 'V', 0x00, 0x04}, 100, nullptr, true},
        {"tag, other version", {'Z', 'O', 'R', 'V', 0x01, 0x04}, 100, nullptr, false},
        {"older form", {0, 0, 40, 0, 0, 0}, 100, marker, true},
        {"older form, marker wrong", {0, 0, 40, 0, 0, 0}, 100, wrongMarker, false},
        {"older length past the start", {0, 0, 101, 0, 0, 0}, 100, marker, false},
        {"older length shorter than the marker", {0, 0, 16, 0, 0, 0}, 100, marker, false},
        {"older length huge", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 100, marker, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiblingTrailerValid(c.tail, 6, c.length, c.marker), c.valid) << c.name;
}

TEST_F(CatalogEntryTest, ThumbnailComesFromTheSiblingOnlyWhenItIsNotOlderThanTheImage)
{
    const std::string image = Write("a.bmp", kFormatBmp, 40, 30);
    const Bytes small = Gradient(8, 6);
    // The two 24s differ in meaning: the first is the bytes in a row (8 pixels of 3 bytes), the
    // second the bits per pixel. The sibling is written after the image, so it starts out no
    // older.
    ASSERT_EQ(WriteThumbnailFile(image, small, 8, 24, 6, 24), 1);
    const std::string sibling = ThumbnailFilePath(image);

    CCatalogFileEntry entry;
    entry.SetPathText(image.c_str());
    ASSERT_EQ(entry.Open(), 1);
    std::uint16_t w = 0, row = 0, h = 0, bits = 0;
    BlockHandle block = entry.LoadPreview(&w, &row, &h, &bits);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(bits, 24);
    // The returned block belongs to the caller.
    BlockFree(block);

    // The image changed after its thumbnail was made.
    std::filesystem::last_write_time(sibling,
                                     std::filesystem::last_write_time(image) - std::chrono::hours(1));
    // With the sibling now an hour older than the image, the same open entry has to refuse it, so
    // the times are compared at each load and not just once in Open.
    EXPECT_EQ(entry.LoadPreview(&w, &row, &h, &bits), 0u);
}

TEST_F(CatalogEntryTest, AnyImageFileWithATrailerServesAsSibling)
{
    const std::string image = Write("b.bmp", kFormatBmp, 40, 30);
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 8, 6, Gradient(8, 6));
    Status status = -1;
    const Bytes thumb = WriteImage(r, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);

    // The tag and version are simply appended: the picture in front of them remains an ordinary
    // BMP.
    Bytes newer = thumb;
    for (std::uint8_t b : {std::uint8_t{'Z'}, std::uint8_t{'O'}, std::uint8_t{'R'}, std::uint8_t{'V'}, std::uint8_t{0x00}, std::uint8_t{0x04}})
        newer.push_back(b);
    Bytes older = thumb;
    // The two last characters are added one by one because a zero inside the literal would end the
    // string early. That makes 15 + 2 = 17 marker bytes, and with the 4 bytes of the length the 21
    // written below.
    const std::string marker = std::string("Tavro Thumbnail") + '\x1A' + '\0';
    older.insert(older.end(), marker.begin(), marker.end());
    Le32(older, 21);  // the marker and this length, counted back from the end
    Bytes bare = thumb;
    // A sibling far larger than a thumbnail is not read at all.
    ImageRecord* large = MakeImageWith(24, kImageTypeRgb, 200, 200, Bytes(200 * 200 * 3, 1));
    // Its 200 x 200 pixels take 120000 bytes. It gets a valid newer trailer as well, so its size
    // is the one reason left to refuse it.
    Bytes huge = WriteImage(large, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    for (std::uint8_t b : {std::uint8_t{'Z'}, std::uint8_t{'O'}, std::uint8_t{'R'}, std::uint8_t{'V'}, std::uint8_t{0x00}, std::uint8_t{0x04}})
        huge.push_back(b);

    struct Case {
        const char* name;
        const Bytes* bytes;
        bool read;
    } cases[] = {{"newer trailer", &newer, true},
                 {"older trailer", &older, true},
                 {"no trailer", &bare, false},
                 {"too large", &huge, false}};
    for (const Case& c : cases) {
        // Each case overwrites the same sibling. It is always written after the image, so the age
        // check passes and the trailer or the size decides.
        Save(ThumbnailFilePath(image), *c.bytes);
        CCatalogFileEntry entry;
        entry.SetPathText(image.c_str());
        ASSERT_EQ(entry.Open(), 1);
        std::uint16_t w = 0, row = 0, h = 0, bits = 0;
        BlockHandle block = entry.LoadPreview(&w, &row, &h, &bits);
        ASSERT_EQ(block != 0, c.read) << c.name;
        if (!block)
            continue;
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6);
        EXPECT_EQ(bits, 24);
        // The pixels come back in the order Gradient made them. A row of 24 bytes is already a
        // multiple of four, so padding cannot upset the plain comparison.
        EXPECT_EQ(Block(block, 8 * 6 * 3), Gradient(8, 6)) << c.name;
        BlockFree(block);
    }
}

TEST_F(CatalogEntryTest, PageCountOfTiffAndOthers)
{
    const std::string tiff = Write("pages.tif", kFormatTiff, 10, 10);
    const std::string bmp = Write("pages.bmp", kFormatBmp, 10, 10);
    for (const std::string& path : {tiff, bmp}) {
        CCatalogFileEntry entry;
        entry.SetPathText(path.c_str());
        ASSERT_EQ(entry.Open(), 1);
        EXPECT_EQ(entry.PageCount(), 1) << path;
    }
    CCatalogFileEntry missing;
    missing.SetPathText((dir_ / "gone.tif").c_str());
    // Set by hand because the entry is never opened: the count is asked for as if for a TIFF, and
    // the missing file must still answer one page, not zero.
    missing.formatCode = kFormatTiff;
    EXPECT_EQ(missing.PageCount(), 1);
}

// A Photo CD pack in a folder is described at the size its read takes (the
// Photo CD Resolution option), not at the size another pack's read left
// chosen; as the option changes, so does the size it opens at.
TEST_F(CatalogEntryTest, APhotoCdPackIsDescribedAtTheSizeItOpensAt)
{
    const std::string path = dir_ / "img0001.pcd";
    fake_disc::WriteBytes(path, photo_cd_builder::Pack(
                                    photo_cd_builder::Flat(1536, 1024, [](int x, int y) {
                                        return static_cast<std::uint8_t>(x + y);
                                    }, 156, 156), 0));
    const std::int16_t option = AppPrefs().pcdResolution;
    // Puts the shared preference and size choice back on every way out, including an ASSERT that
    // returns early. The preference gets its saved value, the size choice a fixed one.
    struct Restore {
        std::int16_t option;
        ~Restore()
        {
            AppPrefs().pcdResolution = option;
            PcdSetSizeChoice(kPcdChoice128);
        }
    } restore{option};
    // The option and the left-over choice differ on purpose: a width of 1536 can then come only
    // from the option.
    AppPrefs().pcdResolution = kPcdChoice256;
    PcdSetSizeChoice(kPcdChoice32);
    CCatalogFileEntry entry;
    entry.SetPathText(path.c_str());
    ASSERT_EQ(entry.Open(), 1);
    EXPECT_EQ(entry.formatCode, kFormatPhotoCd);
    EXPECT_EQ(entry.width, 1536);
    EXPECT_EQ(entry.height, 1024);
    EXPECT_EQ(PcdSizeChoice(), kPcdChoice32) << "the last read's choice is left as it was";
    int width = 0, height = 0;
    AppPrefs().pcdResolution = kPcdChoice128;
    // Asked of the entry that is already open, so the size has to follow the option without a
    // second Open. One step down halves both sides, 1536 x 1024 to 768 x 512.
    ASSERT_TRUE(entry.SizeAsOpened(&width, &height));
    EXPECT_EQ(width, 768);
    EXPECT_EQ(height, 512);
    // 16Base, which this pack lacks, opens at the largest it holds.
    AppPrefs().pcdResolution = kPcdChoice512;
    ASSERT_TRUE(entry.SizeAsOpened(&width, &height));
    EXPECT_EQ(width, 1536);
    EXPECT_EQ(height, 1024);
}

// A disc's entry takes its thumbnail from the disc's overview; without
// the image there, from its own pack; from neither when both are damaged.
TEST_F(CatalogEntryTest, PhotoCdEntryThumbnailComesFromTheOverviewElseFromItsPack)
{
    const std::string root = dir_ / "disc";
    fake_disc::MakeDisc(root, "0123456789AB", 1, false);
    const std::string overview = root + "/photo_cd/overview.pcd";
    // The overview's picture of image 1 differs from the pack's (seed 41, not 1).
    fake_disc::WriteBytes(overview, fake_disc::OverviewPack(1, 40));
    // The disc fields are filled in by hand and Open is not called, so the preview has to work
    // from the two paths and the image number.
    CCatalogPcdEntry entry;
    const std::string pack = root + "/photo_cd/images/img0001.pcd";
    entry.SetPathText(pack.c_str());
    entry.discOpen = true;
    entry.imageNumber = 1;
    entry.overviewPath = overview;
    // Every other pixel of the 192 x 128 picture, whose blue is its luma.
    auto expectRamp = [&](int seed) {
        std::uint16_t w = 0, row = 0, h = 0, bits = 0;
        BlockHandle block = entry.LoadPreview(&w, &row, &h, &bits);
        // Leaves the lambda only, so the test itself goes on to its next step after a failure
        // here.
        ASSERT_NE(block, 0u);
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 64);
        EXPECT_EQ(row, 96 * 3);
        EXPECT_EQ(bits, 24);
        const Bytes rgb = Block(block, std::size_t{row} * h);
        BlockFree(block);
        // Mismatches are counted so that a wrong picture gives one message and not up to 96 * 64 =
        // 6144. The source ramp rises by 1 along x and 2 along y, hence 2x + 4y at half size:
        // pixel (10, 5) with seed 41 must have a blue of 20 + 20 + 41 = 81.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rgb[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3 + 2] !=
                    static_cast<std::uint8_t>((2 * x + 4 * y + seed) & 0xFF))
                    ++wrong;
        EXPECT_EQ(wrong, 0) << "seed " << seed;
    };
    expectRamp(41);
    // With the overview damaged, seed 1 shows that the picture now comes from the image's own
    // pack.
    fake_disc::WriteBytes(overview, fake_disc::Bytes(5000, 1));
    expectRamp(1);

    // The overview is still damaged at this point, so no source is left and the handle must be 0.
    fake_disc::WriteBytes(pack, fake_disc::Bytes(5000, 1));
    std::uint16_t w = 0, row = 0, h = 0, bits = 0;
    EXPECT_EQ(entry.LoadPreview(&w, &row, &h, &bits), 0u);
}

TEST(CatalogEntryRead, PhotoCdSizeChoiceByLoadMode)
{
    // Mode 0 gives kPcdChoice64 even for a size of 500, and mode 1 gives the choice passed in even
    // for 10. In mode 2 the size decides, with inclusive limits at 50, 96, 192 and 384, each tried
    // together with the value just above it; -1 stands for no size and gives the choice passed in.
    struct Case {
        int mode;
        int sizeClass;
        std::int16_t choice;
    } cases[] = {
        {0, 500, kPcdChoice64},  {1, 10, kPcdChoice512}, {2, -1, kPcdChoice512}, {2, 50, kPcdChoice32},
        {2, 51, kPcdChoice64},   {2, 96, kPcdChoice64},  {2, 97, kPcdChoice128}, {2, 192, kPcdChoice128},
        {2, 193, kPcdChoice256}, {2, 384, kPcdChoice256}, {2, 385, kPcdChoice512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryPcdChoiceForRead(c.mode, c.sizeClass, kPcdChoice512), c.choice) << c.mode << " " << c.sizeClass;
}

TEST_F(CatalogEntryTest, TheThumbnailReadBringsAnImageTo24BitsAndAFailedOneHoldsNothing)
{
    ImageRecord* grey = MakeImageWith(8, kImageTypeGrey, 5, 3, Bytes(15, 77));
    Status status = -1;
    Save(dir_ / "grey.bmp", WriteImage(grey, kFormatBmp, 0, &status));
    ASSERT_EQ(status, kStatusOk);
    CCatalogFileEntry entry;
    entry.SetPathText((dir_ / "grey.bmp").c_str());
    ASSERT_EQ(entry.Open(), 1);
    ASSERT_EQ(entry.depth, 8);

    int converted = 0;
    // Declared after the counter and so destroyed before it: the converter below refers to that
    // local variable and must not stay in the port once the test ends.
    const PortReset reset(Formats().convertTo24);
    for (bool converts : {true, false}) {
        if (converts)
            Formats().convertTo24 = [&](ImageRecord*) {
                ++converted;
                return kStatusOk;
            };
        else
            Formats().convertTo24 = [&](ImageRecord*) { return Status(-7001); };
        ImageRecord* r = Track(CreateImageRecord());
        const Status read = entry.ReadImage(r, 0, 0, nullptr);
        EXPECT_EQ(read, converts ? kStatusOk : Status(-7001));
        // When the conversion fails, the pixels that were already read must be given up too, so
        // the record holds no store handle.
        EXPECT_EQ(r->buffers[0].storeHandle != 0, converts);
    }
    // Just the first converter counts, so this proves one conversion for one read.
    EXPECT_EQ(converted, 1);
    // The whole read keeps the image as it is.
    ImageRecord* whole = Track(CreateImageRecord());
    // The port still holds the failing converter from the loop's last pass, so a good status
    // together with a depth of 8 shows that mode 1 does not convert.
    EXPECT_EQ(entry.ReadImage(whole, 0, 1, nullptr), kStatusOk);
    EXPECT_EQ(whole->buffers[0].depth, 8);
}

}  // namespace

}  // namespace catalog_entry_test
