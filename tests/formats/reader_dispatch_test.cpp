/*
 * Runs the image read path from end to end against a scripted reader in place of a real decoder. A
 * test fills the global g_fake, makes an image record, opens the read with ImgBufCreateForImage or
 * ImgBufCreateReduced and completes it with ImgBufFinishImage. The five fake callbacks count their
 * calls and deliver bytes computed from component, row and position, so the stored planes can be
 * compared byte for byte with what was sent. Because g_fake outlives a read, a test that reads
 * several times with different settings replaces it in between. The last part feeds the preview
 * format from two fake picture sources that are also held in globals.
 */
#include "formats/reader_dispatch.h"
#include "formats/ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/selection_mask.h"
#include "tests/support/fake_sinks.h"
#include "core/progress.h"
#include "services/app_services.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/string_table.h"

namespace reader_dispatch_test {

namespace {

// Every byte a fake reader delivers tells its component, row and place.
std::uint8_t Pattern(int component, int row, int index)
{
    // The sum wraps modulo 256. Component 1, row 2, index 3 gives 14 + 9 + 61 + 1 = 85.
    // Neighbouring bytes differ by 3 and neighbouring rows by 7, so a shifted row or a swapped
    // component shows in a comparison.
    return static_cast<std::uint8_t>(row * 7 + index * 3 + component * 61 + 1);
}

// A reader whose header, rows and failures the test chooses.
struct FakeFormat {
    // Header of the whole image. Each entry of components carries a header of its own, and tests
    // make the two disagree to see the read refused.
    ImageBuffer geometry{};
    int componentCount = 1;
    ImageBuffer components[kFormatMaxComponents]{};
    std::int16_t channels[kFormatMaxComponents]{};
    // FakeOpen adds these bits to the option flags that came from the record.
    std::uint32_t flagsFound = 0;

    Status openStatus = 0;
    Status beginStatus = 0;
    int beginFailsAt = -1;  // component whose Begin fails
    // Counts Rows calls from 0 across the whole read, not per component, since rowsCalls is not
    // reset when a component begins. With -1 no call matches.
    int rowsFailAtCall = -1;
    Status rowsFailure = kStatusNoMemory;
    // Numbered like rowsFailAtCall. The chosen call answers kFormatAllRowsDone without having
    // written a byte.
    int allDoneAtCall = -1;
    Status endStatus = 0;
    Status closeStatus = 0;
    std::size_t rowsWorkBytes = 0;  // a work buffer each Rows call takes, as decoders do
    bool putsItself = false;  // stores each component from its first Rows call, as the JPEG reader does

    // Each counter goes up on entry to its callback, so a call that then fails is counted too.
    int opens = 0, begins = 0, rowsCalls = 0, ends = 0, closes = 0;
    std::vector<int> bandRows;       // rowCount of every Rows call
    std::vector<int> plannedRows;    // rowCount seen by each Begin
    CFileStream* fileSeen = nullptr;
    std::uint32_t flagsSeen = 0;
};
// The callbacks are plain functions that receive nothing but the context, so their script and
// their records have to be global. SetUp replaces it for each test of the fixture.
FakeFormat g_fake;

Status FakeOpen(FormatContext* c)
{
    ++g_fake.opens;
    g_fake.fileSeen = c->file;
    g_fake.flagsSeen = c->optionFlags;
    // A failing Open returns before it touches the header, so the context keeps what it held.
    if (g_fake.openStatus < 0)
        return g_fake.openStatus;
    c->geometry = g_fake.geometry;
    c->componentCount = static_cast<std::int16_t>(g_fake.componentCount);
    // Runs over the array size rather than componentCount, so a test can announce 0 or 7
    // components and leave the judgement to the dispatcher.
    for (int k = 0; k < kFormatMaxComponents; ++k) {
        c->components[k] = g_fake.components[k];
        c->channelWords[k] = g_fake.channels[k];
        c->conversionWords[k] = 0;
    }
    // Or-ing keeps the bits the record brought: 0x40 with 0x1000 found becomes 0x1040.
    c->optionFlags |= g_fake.flagsFound;
    return 0;
}
Status FakeBegin(FormatContext* c)
{
    ++g_fake.begins;
    // At Begin rowCount is the planned band height, before the last band is cut to the rows that
    // remain: 64 for a 100-row grey image whose bands are then 64 and 36.
    g_fake.plannedRows.push_back(c->rowCount);
    // beginFailsAt is compared with the zero-based component index, so its default of -1 lets each
    // Begin succeed.
    return c->component == g_fake.beginFailsAt ? g_fake.beginStatus : kStatusOk;
}
Status FakeRows(FormatContext* c)
{
    const int call = g_fake.rowsCalls++;
    // Recorded ahead of the early returns, so a band that fails or answers "all done" also appears
    // in bandRows.
    g_fake.bandRows.push_back(c->rowCount);
    if (call == g_fake.rowsFailAtCall)
        return g_fake.rowsFailure;
    if (call == g_fake.allDoneAtCall)
        return kFormatAllRowsDone;
    // Taken and released on every call. Nothing is stored in it: its size alone lets a test make
    // the allocation throw std::bad_alloc, which this function does not catch.
    std::vector<std::uint8_t> work(g_fake.rowsWorkBytes);
    const ImageBuffer& b = c->components[c->component];
    // A 24-bit component that also carries the mask delivers four bytes a pixel, although its
    // header still counts three. At 70 pixels a row is 280 bytes here against 210 in bytesPerRow.
    const bool withMask = b.depth == 24 && (c->channelWords[c->component] & kChannelMaskPlane);
    const std::size_t rowBytes = withMask ? std::size_t{b.width} * 4 : b.bytesPerRow;
    if (g_fake.putsItself) {
        // In two pieces, as a decoder hands its chunks on.
        std::vector<std::uint8_t> all(rowBytes * b.height);
        for (int r = 0; r < b.height; ++r)
            for (std::size_t i = 0; i < rowBytes; ++i)
                all[std::size_t(r) * rowBytes + i] = Pattern(c->component, r, int(i));
        // 170 rows split into 85 and 85. With an odd height the second piece takes the extra row.
        const std::uint32_t half = b.height / 2u;
        Status put = FormatPutRows(c, all.data(), 0, half);
        if (put == kStatusOk)
            put = FormatPutRows(c, all.data() + half * rowBytes, half, b.height - half);
        // The whole component is stored by now, so the answer has to stop further Rows calls for
        // it. A failed put is passed on as it is.
        return put == kStatusOk ? kFormatAllRowsDone : put;
    }
    // Rows are numbered from firstRow, so the pattern runs on across bands. A band stored at the
    // wrong height would not match Delivered.
    for (int r = 0; r < c->rowCount; ++r)
        for (std::size_t i = 0; i < rowBytes; ++i)
            c->rowPointer[std::size_t(r) * rowBytes + i] = Pattern(c->component, c->firstRow + r, int(i));
    // The positive count must pass as success, just as the 0 of other callbacks does.
    return static_cast<Status>(c->rowCount);  // some readers answer the rows delivered
}
Status FakeEnd(FormatContext*)
{
    ++g_fake.ends;
    return g_fake.endStatus;
}
Status FakeClose(FormatContext*)
{
    ++g_fake.closes;
    return g_fake.closeStatus;
}

// Listed in the order a read calls them: Open once, then Begin, Rows and End for each component,
// then Close.
constexpr FormatCallbacks kFake{FakeOpen, FakeBegin, FakeRows, FakeEnd, FakeClose};

ImageBuffer Geometry(std::int16_t depth, std::uint16_t width, std::uint16_t height, std::int16_t mode = 0,
                     std::uint16_t dpi = 150)
{
    ImageBuffer b{};
    b.depth = depth;
    b.width = width;
    b.height = height;
    b.imageType = mode;
    b.resolutionX = dpi;
    b.resolutionY = dpi;
    // Rounds up to whole bytes with no further padding: 21 pixels at 1 bit take (21 + 7) / 8 = 3
    // bytes, 30 pixels at 24 bits take 90. The widest row in these tests, 20000 pixels at 24 bits,
    // needs 60000 and still fits 16 bits.
    b.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t(width) * std::uint32_t(depth) + 7) / 8);
    return b;
}

// Fixture with the fake registered as the TIFF reader. It keeps each record made by NewRecord and
// gives it back after the test, so a test may stop at a failed assertion without cleaning up.
class ReaderTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FormatReaderResetForTests();
        ProgressReset();
        // Settings and counters would otherwise carry over from the test before.
        g_fake = FakeFormat{};
        ASSERT_TRUE(FormatRegisterReader(kFormatTiff, kFake));
    }
    void TearDown() override
    {
        // Buffers and mask are reached through the record, so they are released before it. The
        // loop also has to run before StorageTest::TearDown ends the storage they live in.
        for (ImageRecord* r : records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            ImgBufFree(&r->buffers[1], true, r->imageId);
            SelectionDeactivate(r);
            SelectionFreeMask(r);
            FreeImageRecord(r);
        }
        FormatReaderResetForTests();
        SelectionResetForTests();
        ProgressReset();
        StorageTest::TearDown();
    }

    // A fake reader of one component with the image's own geometry.
    void OneComponent(std::int16_t depth, std::uint16_t width, std::uint16_t height, std::int16_t channel,
                      std::int16_t mode = 0)
    {
        // Image and component get the same header, at the 150 dpi that Geometry assumes. A test
        // that changes the geometry afterwards has to copy it into components[0] again.
        g_fake.geometry = Geometry(depth, width, height, mode);
        g_fake.componentCount = 1;
        g_fake.components[0] = g_fake.geometry;
        g_fake.channels[0] = channel;
    }

    // Makes a record bound to file_ and notes it for TearDown. The flag 0x40 lets a test see that
    // the record's flags reach Open. Returns null, with nothing noted, when no record can be made.
    ImageRecord* NewRecord(std::int16_t code = kFormatTiff, std::int16_t type = 0)
    {
        ImageRecord* r = CreateImageRecord();
        if (r) {
            r->formatCode = code;
            r->imageType = type;
            r->formatFlags = 0x40;
            RecordSetFile(r, &file_);
            records_.push_back(r);
        }
        return r;
    }

    // The usual two steps of a read. Creating runs Open and checks the header, finishing fetches
    // the rows. When the first step fails the second is skipped and its status is the result.
    Status Read(ImageRecord* r)
    {
        const Status first = ImgBufCreateForImage(r);
        if (first != kStatusOk)
            return first;
        return ImgBufFinishImage(r);
    }

    // What the fake delivered for the component, as pixel bytes.
    static std::vector<std::uint8_t> Delivered(int component, std::size_t rowBytes, int rows, int upToRow = -1)
    {
        // Rows from upToRow on stay 0, and -1 fills them all. With upToRow 64 of 200 rows, the
        // first 64 hold the pattern.
        std::vector<std::uint8_t> v(rowBytes * std::size_t(rows), 0);
        for (int r = 0; r < rows; ++r)
            for (std::size_t i = 0; i < rowBytes; ++i)
                if (upToRow < 0 || r < upToRow)
                    v[std::size_t(r) * rowBytes + i] = Pattern(component, r, int(i));
        return v;
    }

    // Reads the planes named in set back as interleaved pixels. bytesPerPixel must equal the
    // number of bits in set: 0x07 gives 3, and 0x87, which is three colours and the mask, gives 4.
    static std::vector<std::uint8_t> Masked(const ImageBuffer& b, std::uint8_t set, int bytesPerPixel)
    {
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * std::size_t(bytesPerPixel));
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, set), kStatusOk);
        return data;
    }

    // The fake callbacks do not read from it. The tests compare its address to see that the
    // record's file reaches Open.
    MemoryFileStream file_;
    std::vector<ImageRecord*> records_;
};

TEST(BandRows, FollowsTheByteBudgetAndRoundsDown)
{
    struct Case {
        int depth;
        std::uint32_t bytesPerRow;
        int rows;
    };
    // The rows agree with a budget of 4096 bytes at 8 bits, 24576 at 24 and 16384 at 32, divided
    // by the row size and brought down to a power of two between 1 and 64. An exact power above 2
    // drops a step: 4096 / 63 = 65 gives 64, but 4096 / 64 = 64 gives 32. A row larger than the
    // budget still gets a band of one, as 4097 bytes at 8 bits do.
    const Case cases[] = {
        {8, 1, 64},     {8, 63, 64},   {8, 64, 32},    {8, 65, 32},   {8, 128, 16},  {8, 200, 16},
        {8, 1024, 2},   {8, 1365, 2},  {8, 2048, 2},   {8, 4096, 1},  {8, 4097, 1},  {1, 4, 64},
        {24, 384, 32},  {24, 300, 64}, {24, 24576, 1}, {24, 4800, 4}, {32, 256, 32}, {32, 16384, 1},
        {32, 4000, 2},  {32, 3000, 4}, {24, 6000, 2},  {24, 6145, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBandRows(c.depth, c.bytesPerRow), c.rows) << c.depth << " bits, " << c.bytesPerRow;
}

TEST(ModeNormalisation, FollowsTheDepth)
{
    struct Case {
        int depth;
        std::int16_t open;
        std::int16_t mode;
    };
    // The same open mode means different things at different depths: 2 is indexed at 8 bits but
    // plain RGB at 24, and 3 ends as bitmap, grey or CMYK at 1, 8 and 32 bits. Modes without a
    // meaning of their own fall back to the depth's usual type.
    const Case cases[] = {
        {1, 3, kImageTypeBitmap},   {8, 0, kImageTypeGrey},        {8, 1, kImageTypeGrey},
        {8, 2, kImageTypeIndexed},  {8, 8, kImageTypeGrey16},      {8, 3, kImageTypeGrey},
        {32, 3, kImageTypeCmyk},    {24, 0, kImageTypeRgb},        {16, 1, kImageTypeRgb},
        {24, 9, kImageTypeRgb32Level}, {16, 9, kImageTypeRgb32Level}, {24, 2, kImageTypeRgb},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNormaliseMode(c.depth, c.open), c.mode) << c.depth << "/" << c.open;
}

TEST(GreyRemap, OnlyAGreyEntryThatIsNeitherItsIndexNorBlackAsksForIt)
{
    ImageRecord r{};
    for (int i = 0; i < 256; ++i)
        r.palette[i][0] = r.palette[i][1] = r.palette[i][2] = static_cast<std::uint8_t>(i);
    EXPECT_FALSE(FormatGreyRemapNeeded(r));  // identity ramp
    std::memset(r.palette, 0, sizeof r.palette);
    EXPECT_FALSE(FormatGreyRemapNeeded(r));  // all black
    r.palette[5][0] = 9;  // not grey
    EXPECT_FALSE(FormatGreyRemapNeeded(r));
    // Entry 5 is now 9, 9, 9: grey, not its index 5 and not black. This one entry is enough,
    // though the other 255 are still black.
    r.palette[5][1] = r.palette[5][2] = 9;
    EXPECT_TRUE(FormatGreyRemapNeeded(r));
}

TEST_F(ReaderTest, CodesWithoutAReaderFailAtOpenAndHoldNothing)
{
    struct Case {
        std::int16_t code;
        Status status;
    };
    // SetUp registers a reader for TIFF alone, so each of these codes has to fail. The status
    // differs with the code, and callers can tell an unsupported format from an unknown one.
    const Case cases[] = {
        {1, -6015},  {5, -6015},  {8, -6015},  {10, -6015}, {24, -6015}, {14, -1},   {19, -1},
        {9, -2},     {12, -7001}, {15, -7001}, {16, -7001}, {17, -7001}, {18, -7001}, {21, -7001},
        {22, -7001}, {23, -7001}, {25, -7001}, {27, -7001}, {28, -7001}, {202, -7001}, {204, -7001},
        {-1, -7001},
        // Formats whose reader is not linked in are unsupported, not unknown.
        {2, -6015},  {7, -6015},  {11, -6015}, {26, -6015},
    };
    for (const Case& c : cases) {
        ImageRecord* r = NewRecord(c.code);
        ASSERT_NE(r, nullptr);
        // Counted after the record exists, so the comparison below covers just what the failed
        // create call might leave behind.
        const std::size_t blocks = BlockCount();
        EXPECT_EQ(ImgBufCreateForImage(r), c.status) << c.code;
        EXPECT_FALSE(FormatReadIsOpen()) << c.code;
        EXPECT_EQ(r->buffers[0].storeHandle, 0) << c.code;
        EXPECT_EQ(BlockCount(), blocks) << c.code;
    }
    // The registered fake must not be called on behalf of another code.
    EXPECT_EQ(g_fake.opens, 0);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ReaderTest, OnlyReaderCodesCanBeRegistered)
{
    for (std::int16_t code : {0, 2, 3, 4, 6, 7, 11, 20, 26, 203})
        EXPECT_TRUE(FormatRegisterReader(code, kFake)) << code;
    for (std::int16_t code : {1, 5, 9, 12, 13, 14, 21, 25, 27, 18, 204, -1})
        EXPECT_FALSE(FormatRegisterReader(code, kFake)) << code;
    // A set that lacks its Rows callback is refused as a whole, so a read does not meet a null
    // pointer halfway through.
    EXPECT_FALSE(FormatRegisterReader(kFormatBmp, FormatCallbacks{FakeOpen, FakeBegin, nullptr, FakeEnd, FakeClose}));
}

TEST_F(ReaderTest, GreyImageArrivesWholeBandByBand)
{
    OneComponent(8, 40, 100, 1);
    g_fake.flagsFound = 0x1000;
    ImageRecord* r = NewRecord();
    // The sink listens from here on. The caller brackets the run with begin and end, and the read
    // itself adds the steps in between.
    FakeProgressSink progress;
    ProgressUpdate(kProgressBegin, 0);  // the caller's run
    ASSERT_EQ(Read(r), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);

    EXPECT_EQ(g_fake.fileSeen, &file_);
    EXPECT_EQ(g_fake.flagsSeen, 0x40u);
    EXPECT_EQ(r->formatFlags, 0x1040u);  // what Open found goes back to the record
    EXPECT_EQ(g_fake.opens, 1);
    EXPECT_EQ(g_fake.begins, 1);
    EXPECT_EQ(g_fake.ends, 1);
    EXPECT_EQ(g_fake.closes, 1);
    // 4096 / 40 = 102 rows plans 64: a band of 64, then the last 36.
    EXPECT_EQ(g_fake.plannedRows, (std::vector<int>{64}));
    EXPECT_EQ(g_fake.bandRows, (std::vector<int>{64, 36}));
    EXPECT_FALSE(FormatReadIsOpen());

    EXPECT_EQ(r->imageType, kImageTypeGrey);
    EXPECT_EQ(r->bitsPerPixel, 8);
    EXPECT_EQ(r->width, 40);
    EXPECT_EQ(r->height, 100);
    EXPECT_EQ(r->resolutionX, 150);
    // Physical sizes are in twips, 1440 to the inch: 40 pixels at 150 dpi are 384, 100 pixels are
    // 960.
    EXPECT_EQ(r->physicalWidth, 40 * 1440 / 150);
    EXPECT_EQ(r->physicalHeight, 100 * 1440 / 150);
    EXPECT_EQ(r->currentPlane, kPlaneImage);
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 40, 100}));
    EXPECT_EQ(r->buffers[0].resolutionX100, 15000);
    EXPECT_EQ(Pixels(r->buffers[0]), Delivered(0, 40, 100));

    // Begin and end events belong to the caller, so they are filtered out. The last step of a
    // completed read must be 100 percent.
    std::vector<FakeProgressSink::Event> steps;
    for (const auto& e : progress.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().percent, 100);
}

TEST_F(ReaderTest, DeepAndPackedComponentsArriveWhole)
{
    struct Case {
        const char* name;
        std::int16_t depth;
        std::int16_t channel;
        std::uint8_t readSet;
        int bytesPerPixel;
    };
    // readSet repeats the channel word, and bytesPerPixel is its number of set bits. The third
    // case keeps depth 24 but moves four bytes a pixel, because bit 0x80 adds the mask plane.
    const Case cases[] = {
        {"rgb", 24, 7, 0x07, 3},
        {"cmyk", 32, 15, 0x0F, 4},
        {"rgb with its mask first", 24, 7 | 0x80, 0x87, 4},
    };
    for (const Case& c : cases) {
        g_fake = FakeFormat{};
        OneComponent(c.depth, 70, 45, c.channel);
        ImageRecord* r = NewRecord();
        ASSERT_EQ(Read(r), kStatusOk) << c.name;
        EXPECT_EQ(Masked(r->buffers[0], c.readSet, c.bytesPerPixel),
                  Delivered(0, std::size_t{70} * std::size_t(c.bytesPerPixel), 45))
            << c.name;
    }
    // Record 1 belongs to the CMYK case. Its type comes from the depth of 32 bits, as the fake
    // left the open mode at 0.
    EXPECT_EQ(records_[1]->imageType, kImageTypeCmyk);
}

TEST_F(ReaderTest, OneBitRowsGoIntoThePlanePacked)
{
    OneComponent(1, 21, 300, 1);  // 3 bytes a row, 4096 / 3 plans 64 rows
    ImageRecord* r = NewRecord();
    ASSERT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeBitmap);
    EXPECT_EQ(g_fake.bandRows, (std::vector<int>{64, 64, 64, 64, 44}));
    // The store shows a 1-bit plane one byte a pixel: a set bit is 255.
    const std::vector<std::uint8_t> packed = Delivered(0, 3, 300);
    // The leftmost pixel is the highest bit. Pixel 9 sits in byte 1 under 0x40, and the last three
    // bits of each 3-byte row belong to no pixel.
    std::vector<std::uint8_t> expected;
    for (int row = 0; row < 300; ++row)
        for (int x = 0; x < 21; ++x)
            expected.push_back((packed[std::size_t(row) * 3 + std::size_t(x / 8)] & (0x80 >> (x % 8))) ? 255 : 0);
    std::vector<std::uint8_t> plane(std::size_t{21} * 300);
    ASSERT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadRect(plane.data(), 0, 0, 300, 21), kStatusOk);
    EXPECT_EQ(plane, expected);
}

TEST_F(ReaderTest, MaskComponentFillsTheMaskPlaneAndResetsTheSelection)
{
    g_fake.geometry = Geometry(24, 30, 20);
    g_fake.componentCount = 2;
    g_fake.components[0] = g_fake.geometry;
    g_fake.channels[0] = 7;
    g_fake.components[1] = Geometry(8, 30, 20);
    // A channel word of 0x80 alone makes this 8-bit component the mask, which lands in plane 7.
    g_fake.channels[1] = 0x80;
    ImageRecord* r = NewRecord();
    ASSERT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(g_fake.begins, 2);
    EXPECT_EQ(g_fake.ends, 2);
    // The colours must still be those of component 0 after the mask is stored. Component 1 has a
    // pattern 61 higher, so planes written over each other would be noticed.
    EXPECT_EQ(Masked(r->buffers[0], 0x07, 3), Delivered(0, 90, 20));
    EXPECT_EQ(PlaneBytes(r->buffers[0], 7), Delivered(1, 30, 20));
    EXPECT_NE(r->selectionActive, 0);
}

TEST_F(ReaderTest, WithoutAMaskComponentTheSelectionIsLeftAlone)
{
    OneComponent(24, 10, 10, 7);
    ImageRecord* r = NewRecord();
    ASSERT_EQ(Read(r), kStatusOk);
    // The counterpart of the test above: reading colour planes alone must not switch a selection
    // on.
    EXPECT_EQ(r->selectionActive, 0);
}

// The reader's own status goes back to the caller, which tells the user once
// and in its words: no "not supported" box of the dispatcher's before it.
TEST_F(ReaderTest, RowsFailureKeepsItsOwnCodeAndLeavesTheMessageToTheCaller)
{
    OneComponent(8, 100, 200, 1);  // bands of 32 rows
    // Calls count from 0, so the third band fails, after 2 x 32 = 64 rows have been stored.
    g_fake.rowsFailAtCall = 2;
    ImageRecord* r = NewRecord();
    ASSERT_EQ(ImgBufCreateForImage(r), kStatusOk);
    EXPECT_EQ(ImgBufFinishImage(r), kStatusNoMemory);
    // A failed Rows call does not excuse End and Close: the component had begun and the reader was
    // open.
    EXPECT_EQ(g_fake.ends, 1);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_FALSE(FormatReadIsOpen());
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // The two bands stored before the failure stay; the rest is the fill.
    std::vector<std::uint8_t> expected = Delivered(0, 100, 200, 64);
    // Delivered leaves the missing rows at 0, while an unwritten plane holds 255, so everything
    // from byte 6400 on is replaced.
    std::fill(expected.begin() + 64 * 100, expected.end(), 255);
    EXPECT_EQ(Pixels(r->buffers[0]), expected);
}

// A refused form is named for the message of the read that refused it, and
// forgotten when the next read begins.
TEST_F(ReaderTest, ARefusedFormIsNamedUntilTheNextRead)
{
    // The test supplies its own text for the id, so the expected wording does not depend on the
    // program's resources. The number 16 takes the place of %d.
    const StringTable texts({{rid::str::kFormBitsPerSample, "(%d bits per sample)"}});
    EXPECT_EQ(FormatRefuseForm(rid::str::kFormBitsPerSample, 16), kStatusUnsupported);
    EXPECT_EQ(FormatRefusedFormText(), "(16 bits per sample)");
    EXPECT_EQ(FormatLastRefusal().number, 16);
    OneComponent(8, 10, 10, 1);
    ImageRecord* r = NewRecord();
    EXPECT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(FormatLastRefusal().textId, 0u);
    EXPECT_EQ(FormatRefusedFormText(), "");
}

TEST_F(ReaderTest, ReaderCancelShowsNothing)
{
    OneComponent(8, 100, 200, 1);
    g_fake.rowsFailAtCall = 0;
    // A cancel takes the same way out as a failed Rows call: the code comes back unchanged and End
    // and Close still run.
    g_fake.rowsFailure = kStatusCancelled;
    ImageRecord* r = NewRecord();
    EXPECT_EQ(Read(r), kStatusCancelled);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(g_fake.ends, 1);
    EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(ReaderTest, UserCancelOnTheFirstBandEndsAndClosesOnce)
{
    OneComponent(8, 100, 200, 1);
    FakeProgressSink progress;
    progress.cancelAfterTests(0);
    ImageRecord* r = NewRecord();
    EXPECT_EQ(Read(r), kStatusCancelled);
    // No Rows call but one End places the cancel check after Begin and ahead of the first band.
    EXPECT_EQ(g_fake.rowsCalls, 0);
    EXPECT_EQ(g_fake.ends, 1);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_FALSE(FormatReadIsOpen());
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(ReaderTest, AllRowsDoneEndsOnlyItsComponent)
{
    g_fake.geometry = Geometry(8, 16, 100);
    g_fake.componentCount = 2;
    g_fake.components[0] = g_fake.geometry;
    g_fake.channels[0] = 1;
    g_fake.components[1] = g_fake.geometry;
    g_fake.channels[1] = 0x80;
    // The very first call ends component 0 before anything is written, so its plane is expected to
    // keep the fill of 255. Component 1 must start again at row 0 and run its full 64 + 36 rows.
    g_fake.allDoneAtCall = 0;
    ImageRecord* r = NewRecord();
    ASSERT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(g_fake.begins, 2);
    EXPECT_EQ(g_fake.ends, 2);
    // One call for the first component, every band for the second.
    EXPECT_EQ(g_fake.bandRows, (std::vector<int>{64, 64, 36}));
    EXPECT_EQ(PlaneBytes(r->buffers[0], 7), Delivered(1, 16, 100));
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(16 * 100, 255));
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ReaderTest, FailuresOfTheOtherCallbacks)
{
    struct Case {
        const char* name;
        int beginFailsAt;
        Status endStatus;
        Status closeStatus;
        Status result;
        int ends;
        int closes;
    };
    // End is owed just to components whose Begin succeeded: a failing second Begin leaves one End,
    // for the first component. A failing End stops the read before the next component, hence one
    // End there and two when only Close fails. Close runs once in each case, and its status counts
    // only if nothing failed earlier, so -5 wins over -11.
    const Case cases[] = {
        {"begin fails: close, no end", 0, 0, 0, -5, 0, 1},
        {"second begin fails", 1, 0, 0, -5, 1, 1},
        {"end fails after success", -1, -9, 0, -9, 1, 1},
        {"close fails after success", -1, 0, -11, -11, 2, 1},
        {"close's result ignored after a failure", 0, 0, -11, -5, 0, 1},
    };
    for (const Case& c : cases) {
        g_fake = FakeFormat{};
        g_fake.geometry = Geometry(8, 8, 8);
        g_fake.componentCount = 2;
        g_fake.components[0] = g_fake.components[1] = g_fake.geometry;
        g_fake.channels[0] = 1;
        g_fake.channels[1] = 0x80;
        g_fake.beginFailsAt = c.beginFailsAt;
        g_fake.beginStatus = -5;
        g_fake.endStatus = c.endStatus;
        g_fake.closeStatus = c.closeStatus;
        ImageRecord* r = NewRecord();
        EXPECT_EQ(Read(r), c.result) << c.name;
        EXPECT_EQ(g_fake.ends, c.ends) << c.name;
        EXPECT_EQ(g_fake.closes, c.closes) << c.name;
        EXPECT_FALSE(FormatReadIsOpen()) << c.name;
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
    }
    EXPECT_TRUE(messages_.shown.empty());
}

// A decoder's std::vector that cannot be had is the store's out-of-memory
// status to the caller, with the read ended and closed as after any failure;
// the program goes on and the next read works.
TEST_F(ReaderTest, AnAllocationFailureInsideAReaderIsOutOfMemory)
{
    OneComponent(8, 64, 64, 1);
    // 1048576 bytes for the work buffer against a limit of 262144 below. The image itself needs 64
    // x 64 = 4096 bytes, so the reader's buffer is the allocation that cannot be met.
    g_fake.rowsWorkBytes = 1 << 20;
    ImageRecord* r = NewRecord();
    Status status;
    {
        // The limit holds for this block alone, so the checks after it can allocate freely.
        // AllocationLimitHit shows that the status came from the limit and not from another
        // failure.
        AllocationLimit limit(256 * 1024);
        status = Read(r);
        EXPECT_TRUE(AllocationLimitHit());
    }
    EXPECT_EQ(status, kStatusNoMemory);
    EXPECT_EQ(g_fake.ends, 1);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_FALSE(FormatReadIsOpen());
    EXPECT_EQ(TmmRegionsInUse(), 0);

    g_fake = FakeFormat{};
    OneComponent(8, 64, 64, 1);
    // The same buffer size without the limit. Success shows that the failed read left nothing
    // behind that blocks the next one.
    g_fake.rowsWorkBytes = 1 << 20;
    ImageRecord* again = NewRecord();
    EXPECT_EQ(Read(again), kStatusOk);
}

TEST_F(ReaderTest, OpenFailureRunsNothingElse)
{
    g_fake.openStatus = -5001;
    ImageRecord* r = NewRecord();
    EXPECT_EQ(ImgBufCreateForImage(r), -5001);
    // A reader whose Open failed is not open, so no Close is owed. When Open succeeds and the
    // header is then refused, Close does run.
    EXPECT_EQ(g_fake.closes, 0);
    EXPECT_EQ(g_fake.begins, 0);
    EXPECT_FALSE(FormatReadIsOpen());
}

TEST_F(ReaderTest, NoMemoryForTheContextRunsNothing)
{
    OneComponent(8, 8, 8, 1);
    ImageRecord* r = NewRecord();
    // Set after NewRecord, so that the record is made under normal conditions. The failure strikes
    // before Open is called.
    BlockFailAfter(1);
    EXPECT_EQ(ImgBufCreateForImage(r), kStatusNoMemory);
    EXPECT_EQ(g_fake.opens, 0);
}

// Whatever a reader leaves in its header is checked before the store or the
// band arithmetic sees it.
TEST_F(ReaderTest, ImpossibleHeadersAreRefusedAfterOpen)
{
    struct Case {
        const char* name;
        void (*spoil)(FakeFormat&);
    };
    // Each entry spoils one thing in a valid grey header of 60 x 30 pixels with 60 bytes a row.
    // Where geometry and component change together, the refusal is for the value itself and not
    // for a difference between the two. Channel word 7 names three planes, which 8 bits cannot
    // fill.
    const Case cases[] = {
        {"zero width", [](FakeFormat& f) { f.geometry.width = f.components[0].width = 0; }},
        {"zero height", [](FakeFormat& f) { f.geometry.height = f.components[0].height = 0; }},
        {"too tall", [](FakeFormat& f) { f.geometry.height = f.components[0].height = 40000; }},
        {"no components", [](FakeFormat& f) { f.componentCount = 0; }},
        {"seven components", [](FakeFormat& f) { f.componentCount = 7; }},
        {"16-bit depth", [](FakeFormat& f) { f.geometry.depth = f.components[0].depth = 16; }},
        {"short rows", [](FakeFormat& f) { f.components[0].bytesPerRow = 10; }},
        {"padded rows", [](FakeFormat& f) { f.components[0].bytesPerRow = 64; }},
        {"zero bytes a row", [](FakeFormat& f) { f.components[0].bytesPerRow = 0; }},
        {"channels do not match the depth", [](FakeFormat& f) { f.channels[0] = 7; }},
        {"component wider than the image", [](FakeFormat& f) { f.components[0].width = 61; }},
    };
    for (const Case& c : cases) {
        g_fake = FakeFormat{};
        OneComponent(8, 60, 30, 1);
        c.spoil(g_fake);
        ImageRecord* r = NewRecord();
        EXPECT_EQ(ImgBufCreateForImage(r), kStatusUnsupported) << c.name;
        // Open had succeeded, so the refusal has to close the reader, once and without any Begin.
        EXPECT_EQ(g_fake.closes, 1) << c.name;
        EXPECT_EQ(g_fake.begins, 0) << c.name;
        EXPECT_EQ(r->buffers[0].storeHandle, 0) << c.name;
        EXPECT_FALSE(FormatReadIsOpen()) << c.name;
    }
}

// Rows wider than a region buffer can carry, or than one put may move, end
// the read with a status rather than reaching past a buffer.
// Rows wider than a pool region buffer once failed here; the store now lends
// such rows a buffer of their own, so they read whole and close cleanly.
TEST_F(ReaderTest, RowsWiderThanAPoolBufferRead)
{
    struct Case {
        const char* name;
        std::int16_t depth;
        std::int16_t channel;
        std::uint16_t width;
    };
    // The rows take 60000 and 25000 bytes, more than a whole band's budget, so they travel one at
    // a time. A height of 2 makes the large buffer be taken and given back more than once.
    const Case cases[] = {
        {"colour row larger than a pool region", 24, 7, 20000},
        {"grey row of more pixels than a pool put moves", 8, 1, 25000},
    };
    for (const Case& c : cases) {
        g_fake = FakeFormat{};
        OneComponent(c.depth, c.width, 2, c.channel);
        ImageRecord* r = NewRecord();
        EXPECT_EQ(Read(r), kStatusOk) << c.name;
        EXPECT_EQ(g_fake.ends, 1) << c.name;
        EXPECT_EQ(g_fake.closes, 1) << c.name;
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
        EXPECT_FALSE(FormatReadIsOpen()) << c.name;
    }
}

// The mean of each factor x factor block of the pixels (width x height of
// bytesPerPixel bytes), the blocks of the last column and row smaller, each
// byte apart: what a reduced read stores.
std::vector<std::uint8_t> BlockMeans(const std::vector<std::uint8_t>& pixels, int width, int height,
                                     int bytesPerPixel, int factor)
{
    // At 230 x 170 and factor 4 this gives 58 x 43 means. The last column covers 2 pixels, as 57 x
    // 4 = 228, and the last row covers 2 rows, as 42 x 4 = 168.
    std::vector<std::uint8_t> out;
    for (int top = 0; top < height; top += factor)
        for (int left = 0; left < width; left += factor)
            for (int k = 0; k < bytesPerPixel; ++k) {
                double sum = 0;
                int n = 0;
                // The block is cut at the picture's edge and n counts the pixels really summed, so
                // a narrow edge block is divided by its own size. A block has at least one pixel,
                // so n is not 0.
                for (int y = top; y < std::min(height, top + factor); ++y)
                    for (int x = left; x < std::min(width, left + factor); ++x, ++n)
                        sum += pixels[std::size_t((y * width + x) * bytesPerPixel + k)];
                // Adding 0.5 before the cut rounds halves up: a mean of 1.5 becomes 2.
                out.push_back(static_cast<std::uint8_t>(sum / n + 0.5));
            }
    return out;
}

// A picture read for a thumbnail comes reduced by the largest whole factor
// that leaves its longer side at least the side asked for: the reader
// delivers its rows as ever, and the store holds only the block means, at
// the same printed size. A picture no larger is read whole.
TEST_F(ReaderTest, AReducedReadStoresTheMeanOfEachBlock)
{
    struct Case {
        const char* name;
        std::int16_t depth;
        std::int16_t channel;
        std::uint8_t readSet;
        int bytesPerPixel;
        int side;
        bool putsItself;
        int factor;  // expected
    };
    // The factor is the longer side divided by the side asked for, rounded down but at least 1:
    // 230 / 50 gives 4, 230 / 70 gives 3, 230 / 230 gives 1, and 230 / 400 also stays at 1.
    const Case cases[] = {
        {"grey", 8, 1, 0x01, 1, 50, false, 4},
        {"rgb", 24, 7, 0x07, 3, 50, false, 4},
        {"cmyk", 32, 15, 0x0F, 4, 50, false, 4},
        {"rgb with its mask first", 24, 7 | 0x80, 0x87, 4, 50, false, 4},
        {"rgb stored by the reader itself", 24, 7, 0x07, 3, 50, true, 4},
        {"grey by an odd factor", 8, 1, 0x01, 1, 70, false, 3},
        {"no larger than the side", 24, 7, 0x07, 3, 230, false, 1},
        {"no larger, stored by the reader itself", 24, 7, 0x07, 3, 400, true, 1},
    };
    constexpr int kWidth = 230, kHeight = 170;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = FakeFormat{};
        OneComponent(c.depth, kWidth, kHeight, c.channel);
        g_fake.putsItself = c.putsItself;
        ImageRecord* r = NewRecord();
        FakeProgressSink progress;
        ProgressUpdate(kProgressBegin, 0);
        // Takes the place of ImgBufCreateForImage. The finishing step is the same for both kinds
        // of read.
        ASSERT_EQ(ImgBufCreateReduced(r, c.side), kStatusOk);
        ASSERT_EQ(ImgBufFinishImage(r), kStatusOk);
        ProgressUpdate(kProgressEnd, 0);
        // Rounded up, so a partial block at the edge keeps its pixel: (230 + 3) / 4 = 58 and (170
        // + 3) / 4 = 43.
        const int width = (kWidth + c.factor - 1) / c.factor, height = (kHeight + c.factor - 1) / c.factor;
        EXPECT_EQ(r->width, width);
        EXPECT_EQ(r->height, height);
        EXPECT_EQ(r->buffers[0].width, width);
        // Resolution falls with the pixel count in whole numbers: 150 / 4 is 37 and 150 / 3 is 50.
        EXPECT_EQ(r->resolutionX, 150 / c.factor);
        EXPECT_EQ(Masked(r->buffers[0], c.readSet, c.bytesPerPixel),
                  BlockMeans(Delivered(0, std::size_t{kWidth} * std::size_t(c.bytesPerPixel), kHeight), kWidth,
                             kHeight, c.bytesPerPixel, c.factor));
        // A reader that stores the rows itself answers from a single call, so its band heights do
        // not add up to the picture. The sum is checked just for readers that deliver band by
        // band.
        if (!c.putsItself) {
            int delivered = 0;
            for (int rows : g_fake.bandRows)
                delivered += rows;
            EXPECT_EQ(delivered, kHeight) << "the reader gives every row of the picture";
        }
        EXPECT_EQ(g_fake.ends, 1);
        EXPECT_EQ(g_fake.closes, 1);
        EXPECT_EQ(TmmRegionsInUse(), 0);
        EXPECT_FALSE(FormatReadIsOpen());
        int last = -1;
        for (const auto& e : progress.events)
            if (e.kind == FakeProgressSink::Kind::kStep)
                last = e.percent;
        if (!c.putsItself) {
            EXPECT_EQ(last, 100);
        }
    }
    // The next whole read is whole again.
    g_fake = FakeFormat{};
    OneComponent(8, 40, 30, 1);
    ImageRecord* whole = NewRecord();
    ASSERT_EQ(Read(whole), kStatusOk);
    EXPECT_EQ(Pixels(whole->buffers[0]), Delivered(0, 40, 30));
}

// Palette indexes are not averaged into other colours: each reduced pixel is
// its block's middle pixel. A 1-bit plane stays 1-bit, set where at least
// half its block is.
TEST_F(ReaderTest, AReducedReadPicksPaletteIndexesAndSetsBitsByMajority)
{
    OneComponent(8, 31, 20, 1, kImageTypeIndexed);
    ImageRecord* indexed = NewRecord();
    ASSERT_EQ(ImgBufCreateReduced(indexed, 10), kStatusOk);
    ASSERT_EQ(ImgBufFinishImage(indexed), kStatusOk);
    EXPECT_EQ(indexed->imageType, kImageTypeIndexed);
    ASSERT_EQ(indexed->width, 11);
    ASSERT_EQ(indexed->height, 7);
    const std::vector<std::uint8_t> all = Delivered(0, 31, 20);
    std::vector<std::uint8_t> middles;
    // Side 10 gives factor 31 / 3-pixel blocks, so the middle lies one pixel right and down of the
    // corner. The last block starts at column 30 and holds one column, so 31 is brought back to
    // 30.
    for (int top = 0; top < 20; top += 3)
        for (int left = 0; left < 31; left += 3)
            middles.push_back(all[std::size_t(std::min(top + 1, 19)) * 31 + std::size_t(std::min(left + 1, 30))]);
    EXPECT_EQ(Pixels(indexed->buffers[0]), middles);

    g_fake = FakeFormat{};
    // 40 / 10 gives factor 4, so the 40 x 24 bitmap becomes 10 x 6 pixels, each standing for 16
    // bits.
    OneComponent(1, 40, 24, 1);
    ImageRecord* bits = NewRecord();
    ASSERT_EQ(ImgBufCreateReduced(bits, 10), kStatusOk);
    ASSERT_EQ(ImgBufFinishImage(bits), kStatusOk);
    EXPECT_EQ(bits->imageType, kImageTypeBitmap);
    ASSERT_EQ(bits->width, 10);
    ASSERT_EQ(bits->height, 6);
    const std::vector<std::uint8_t> packed = Delivered(0, 5, 24);
    std::vector<std::uint8_t> unpacked;
    for (int row = 0; row < 24; ++row)
        for (int x = 0; x < 40; ++x)
            unpacked.push_back((packed[std::size_t(row) * 5 + std::size_t(x / 8)] & (0x80 >> (x % 8))) ? 255 : 0);
    std::vector<std::uint8_t> majority = BlockMeans(unpacked, 40, 24, 1, 4);
    // Eight set pixels of 16 average 127.5, which BlockMeans rounds to 128, so exactly half counts
    // as set. Seven give 112 and stay clear.
    for (std::uint8_t& v : majority)
        v = v >= 128 ? 255 : 0;
    std::vector<std::uint8_t> plane(60);
    ASSERT_GE(TmmSelectPlane(bits->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadRect(plane.data(), 0, 0, 6, 10), kStatusOk);
    EXPECT_EQ(plane, majority);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(ReaderTest, ZeroResolutionBecomes72AndHugeTwipsSaturate)
{
    g_fake.geometry = Geometry(1, 32000, 8, 0, 0);
    // Width gets no resolution at all, height gets the smallest there is. The 1 must be kept and
    // not replaced as the 0 is.
    g_fake.geometry.resolutionY = 1;
    g_fake.components[0] = g_fake.geometry;
    g_fake.channels[0] = 1;
    ImageRecord* r = NewRecord();
    ASSERT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(r->resolutionX, 72);
    EXPECT_EQ(r->resolutionY, 1);
    EXPECT_EQ(r->physicalWidth, 32767);  // 640000 twips do not fit
    EXPECT_EQ(r->physicalHeight, 8 * 1440);
}

// Each axis keeps its own resolution, in the record and in the image's
// hundredths: a 150 by 300 dpi file is not 150 by 150.
TEST_F(ReaderTest, HorizontalAndVerticalResolutionsStayApart)
{
    const struct {
        std::uint16_t x;
        std::uint16_t y;
    } cases[] = {{150, 300}, {300, 150}, {72, 72}, {10, 300}};
    for (const auto& c : cases) {
        g_fake = FakeFormat{};
        OneComponent(8, 30, 20, 1);
        g_fake.geometry.resolutionX = c.x;
        g_fake.geometry.resolutionY = c.y;
        // OneComponent copied the geometry before the resolutions were changed, so the component
        // has to be brought into line.
        g_fake.components[0] = g_fake.geometry;
        ImageRecord* r = NewRecord();
        ASSERT_EQ(Read(r), kStatusOk) << c.x << "x" << c.y;
        EXPECT_EQ(r->resolutionX, c.x);
        EXPECT_EQ(r->resolutionY, c.y);
        EXPECT_EQ(r->buffers[0].resolutionX100, c.x * 100) << c.x << "x" << c.y;
        EXPECT_EQ(r->buffers[0].resolutionY100, c.y * 100) << c.x << "x" << c.y;
        // Each size is divided by its own axis: at 10 by 300 dpi, 30 pixels are 4320 twips wide
        // and 20 pixels are 96 high.
        EXPECT_EQ(r->physicalWidth, 30 * 1440 / c.x);
        EXPECT_EQ(r->physicalHeight, 20 * 1440 / c.y);
    }
}

TEST_F(ReaderTest, GreyPaletteRemapsEveryByte)
{
    OneComponent(8, 20, 10, 1, kImageTypeGrey);
    ImageRecord* r = NewRecord();
    // The palette is filled before the read, which applies it to the arriving bytes. Entry 0 is
    // 255, grey and neither its index nor black, so the remap is due: a delivered 1 is stored as
    // 254.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(255 - i);  // an inverted ramp
        r->palette[i][0] = r->palette[i][1] = r->palette[i][2] = v;
    }
    ASSERT_EQ(Read(r), kStatusOk);
    std::vector<std::uint8_t> expected = Delivered(0, 20, 10);
    for (auto& v : expected)
        v = static_cast<std::uint8_t>(255 - v);
    EXPECT_EQ(Pixels(r->buffers[0]), expected);

    // The identity ramp leaves the bytes as they came.
    g_fake = FakeFormat{};
    OneComponent(8, 20, 10, 1, kImageTypeGrey);
    ImageRecord* plain = NewRecord();
    for (int i = 0; i < 256; ++i)
        plain->palette[i][0] = plain->palette[i][1] = plain->palette[i][2] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(Read(plain), kStatusOk);
    EXPECT_EQ(Pixels(plain->buffers[0]), Delivered(0, 20, 10));
}

TEST_F(ReaderTest, SecondBufferTargetKeepsTheRecordTypeAndReportsNoProgress)
{
    OneComponent(8, 12, 12, 1);
    // This record type sends the pixels to buffers[1]. buffers[0] must stay without a store
    // handle, and the type is not overwritten with the one found from the depth.
    ImageRecord* r = NewRecord(kFormatTiff, kImageTypeReaderTarget);
    FakeProgressSink progress;
    ProgressUpdate(kProgressBegin, 0);
    ASSERT_EQ(Read(r), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_EQ(r->imageType, kImageTypeReaderTarget);
    EXPECT_EQ(r->buffers[0].storeHandle, 0);
    ASSERT_GT(r->buffers[1].storeHandle, 0);
    EXPECT_EQ(Pixels(r->buffers[1]), Delivered(0, 12, 12));
    // The caller's begin and end still reach the sink, so the check is for steps alone.
    for (const auto& e : progress.events)
        EXPECT_NE(e.kind, FakeProgressSink::Kind::kStep);
}

TEST_F(ReaderTest, AStartedReadThatIsNeverFinishedIsClosedByTheNext)
{
    OneComponent(8, 8, 8, 1);
    ImageRecord* first = NewRecord();
    ASSERT_EQ(ImgBufCreateForImage(first), kStatusOk);
    ImageRecord* second = NewRecord();
    ASSERT_EQ(Read(second), kStatusOk);
    // One close is for the abandoned read, made when the second one starts, and one is for the
    // second read itself.
    EXPECT_EQ(g_fake.closes, 2);
    EXPECT_EQ(ImgBufFinishImage(first), kStatusNoMemory);  // nothing open for it any more
}

TEST_F(ReaderTest, ImportFilterIsChosenForReadingFromThePath)
{
    HVAppServices services;
    services.GetImportFilters();
    ASSERT_EQ(services.AddImportFilter(CTextString("WMF"), CTextString("*.wmf"), CTextString("wmf.so")), 1);
    // SetUp registers TIFF alone, so the import format needs the fake of its own before it can be
    // read.
    ASSERT_TRUE(FormatRegisterReader(kFormatImport, kFake));
    OneComponent(8, 4, 4, 1);
    ImageRecord* r = NewRecord(kFormatImport);
    // The ending of the path is what ties the record to the filter added above, so it has to be in
    // place before the read starts.
    std::strcpy(r->path, "/pictures/plan.wmf");
    ASSERT_EQ(Read(r), kStatusOk);
    ImportFilterEntry* chosen = services.GetSelectedImportFilter();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->extension.Text(), "WMF");
    EXPECT_EQ(chosen->useMark, kImportFilterFull);
}

// ---- format 13 ----

BlockHandle g_bitmap = 0;
int g_bitmapWidth = 0, g_bitmapHeight = 0;
// Stands in for the loader of the built-in picture. It hands its block over once: g_bitmap is
// cleared, and a second call without a new block returns 0, meaning no picture.
BlockHandle FakeBitmap(std::uint32_t id, int& w, int& h)
{
    EXPECT_EQ(id, kPreviewBuiltinBitmap);
    w = g_bitmapWidth;
    h = g_bitmapHeight;
    const BlockHandle b = g_bitmap;
    g_bitmap = 0;
    return b;
}

// Copies the bytes into a new storage block. The guard unlocks it on return, and the block then
// belongs to the caller.
BlockHandle MakeBlock(const std::vector<std::uint8_t>& bytes)
{
    const BlockHandle b = BlockAlloc(bytes.size());
    BlockLockGuard lock(b);
    std::memcpy(lock.get(), bytes.data(), bytes.size());
    return b;
}

ImageBuffer g_previewGeometry{};
std::vector<std::uint8_t> g_previewBytes;
// Plays the loader of a stored preview. Empty g_previewBytes means there is none. It passes on
// width, height and depth but no resolution, and makes a new block on each call, so the bytes stay
// available for comparison.
Status FakeTiffPreview(CFileStream*, ImageBuffer* geometry, BlockHandle* pixels)
{
    if (g_previewBytes.empty())
        return -1;
    geometry->width = g_previewGeometry.width;
    geometry->height = g_previewGeometry.height;
    geometry->depth = g_previewGeometry.depth;
    *pixels = MakeBlock(g_previewBytes);
    return 0;
}

TEST_F(ReaderTest, StoredPreviewImage)
{
    // 5 x 3 grey preview.
    g_previewGeometry = Geometry(8, 5, 3);
    g_previewBytes.resize(15);
    for (int i = 0; i < 15; ++i)
        g_previewBytes[std::size_t(i)] = static_cast<std::uint8_t>(10 * i);
    FormatSetReaderHooks({&FakeTiffPreview});
    // The built-in loader is set as well but has no block to give, so the pixels checked below can
    // come from the stored preview alone.
    Formats().loadBitmapPixels = &FakeBitmap;
    ImageRecord* r = NewRecord(kFormatPreview);
    ASSERT_EQ(Read(r), kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeGrey);
    // The 150 dpi that Geometry put into g_previewGeometry is not handed over by the fake, so the
    // record ends with 72.
    EXPECT_EQ(r->resolutionX, 72);
    EXPECT_EQ(Pixels(r->buffers[0]), g_previewBytes);

    // 4 x 2 colour preview.
    g_previewGeometry = Geometry(24, 4, 2);
    g_previewBytes.resize(24);
    for (int i = 0; i < 24; ++i)
        g_previewBytes[std::size_t(i)] = static_cast<std::uint8_t>(200 - i);
    ImageRecord* colour = NewRecord(kFormatPreview);
    ASSERT_EQ(Read(colour), kStatusOk);
    EXPECT_EQ(colour->imageType, kImageTypeRgb);
    EXPECT_EQ(colour->bitsPerPixel, 24);
    EXPECT_EQ(Masked(colour->buffers[0], 0x07, 3), g_previewBytes);
    // The fixture does not reset the preview globals, so a preview left here would reach later
    // tests.
    g_previewBytes.clear();
}

TEST_F(ReaderTest, WithoutAStoredPreviewTheBuiltInPictureIsRead)
{
    // 3 x 2 pixels of (255, r, g, b).
    std::vector<std::uint8_t> argb;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 6; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 20);
        // The source has four bytes a pixel with 255 in front, the stored image three. Pixel 1
        // goes in as 255, 20, 21, 22 and must come out as 20, 21, 22.
        argb.insert(argb.end(), {255, v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2)});
        rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2)});
    }
    g_bitmapWidth = 3;
    g_bitmapHeight = 2;
    for (bool lyingPreview : {false, true}) {
        // A preview loader whose block is smaller than it says is not trusted.
        g_previewGeometry = Geometry(24, 50, 50);
        // The first pass has no preview at all. The second announces 50 x 50 colour pixels, which
        // need 7500 bytes, and supplies 30. Both must end with the built-in picture.
        g_previewBytes.assign(lyingPreview ? 30 : 0, 1);
        // FakeBitmap gives its block away, so each pass needs a new one.
        g_bitmap = MakeBlock(argb);
        FormatSetReaderHooks({&FakeTiffPreview});
    Formats().loadBitmapPixels = &FakeBitmap;
        ImageRecord* r = NewRecord(kFormatPreview);
        ASSERT_EQ(Read(r), kStatusOk) << lyingPreview;
        EXPECT_EQ(r->imageType, kImageTypeRgb);
        EXPECT_EQ(r->bitsPerPixel, 24);
        EXPECT_EQ(r->resolutionX, 72);
        EXPECT_EQ(r->resolutionY, 72);
        EXPECT_EQ(Masked(r->buffers[0], 0x07, 3), rgb) << lyingPreview;
    }
    g_previewBytes.clear();

    // Without any picture the read fails in Open.
    FormatSetReaderHooks({});
    // With this reset and the empty hooks above, neither picture source is left, and the failure
    // comes from the create step, before any finishing.
    Formats() = {};
    EXPECT_EQ(ImgBufCreateForImage(NewRecord(kFormatPreview)), kFormatPartMissing);
}

}  // namespace

}  // namespace reader_dispatch_test
