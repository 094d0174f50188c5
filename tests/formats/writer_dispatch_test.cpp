/*
 * Tests the in-memory stream directly, then runs small images through ImageWriterDispatch with a
 * fake writer in place of a real one. The fake's callbacks read their orders from the global
 * g_writer and log into it what they were handed, so a test sets fields, calls Write and then
 * compares the log. The stream, the block limit and failure countdown, the current palette and
 * g_writer are shared by the whole process. The fixtures therefore reset state around each test,
 * and loops that write several times clear or replace the log between passes.
 */
#include "formats/writer_dispatch.h"

#include "store/color_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/support/format_fixture.h"

namespace writer_dispatch_test {

namespace {

// ---- the memory stream ----

class MemSinkTest : public ::testing::Test {
protected:
    // Stream and block settings are global, so they are put back here: a limit or a countdown left
    // armed by one test would make allocations fail in the next.
    void TearDown() override
    {
        MemSinkResetForTests();
        BlockSetLimit(SIZE_MAX);
        BlockFailAfter(0);
    }
    // A block of n bytes 0, 1, 2, ... opened as the stream.
    BlockHandle OpenCounting(std::uint32_t n)
    {
        const BlockHandle block = BlockAlloc(n);
        {
            // The guard's scope ends before MemSinkOpen, so the block is no longer locked here
            // when the stream takes it over.
            BlockLockGuard lock(block);
            for (std::uint32_t i = 0; i < n; ++i)
                lock.as<std::uint8_t>()[i] = static_cast<std::uint8_t>(i);
        }
        EXPECT_TRUE(MemSinkOpen(block, n));
        return block;
    }
};

TEST_F(MemSinkTest, ReadStopsAtTheEnd)
{
    const BlockHandle block = OpenCounting(200);
    // The third argument picks the origin: 0 the start, 1 the current position, 2 the end. From
    // the end, 200 - 30 gives 170, which leaves 30 bytes for a request of 100.
    EXPECT_EQ(MemSinkSeek(nullptr, -30, 2), 170);
    std::uint8_t buffer[100] = {};
    EXPECT_EQ(MemSinkRead(nullptr, buffer, 100), 30);
    EXPECT_EQ(buffer[0], 170);
    EXPECT_EQ(buffer[29], 199);
    EXPECT_EQ(MemSinkRead(nullptr, buffer, 100), 0);
    // The position is 200 here, so -300 would land on -100; the seek refuses instead of clamping
    // to 0.
    EXPECT_EQ(MemSinkSeek(nullptr, -300, 1), -1);  // before the start
    EXPECT_EQ(MemSinkClose(), block);
    BlockFree(block);
}

TEST_F(MemSinkTest, WritesAndSeeksPastTheEndGrowTheBlock)
{
    // The handle returned is dropped on purpose: growing may replace the block, so only the one
    // MemSinkClose gives back can be used and freed.
    OpenCounting(10);
    EXPECT_EQ(MemSinkSeek(nullptr, 8, 0), 8);
    const std::uint8_t data[5] = {101, 102, 103, 104, 105};
    // Starting at 8, five bytes end at 13, three past the old size of 10. The write overwrites
    // bytes 8 and 9 and extends the stream by the rest.
    EXPECT_EQ(MemSinkWrite(nullptr, data, 5), 5);
    EXPECT_EQ(MemSinkSize(), 13u);
    EXPECT_EQ(MemSinkSeek(nullptr, 7, 1), 20);  // grows; the gap reads as zeros
    EXPECT_EQ(MemSinkSize(), 20u);
    const BlockHandle grown = MemSinkClose();
    ASSERT_NE(grown, 0u);
    // The block may be larger than the stream's 20 bytes, so only a lower bound is asked for.
    ASSERT_GE(BlockSize(grown), 20u);
    {
        BlockLockGuard lock(grown);
        const auto* p = lock.as<const std::uint8_t>();
        const Bytes expected = {0, 1, 2, 3, 4, 5, 6, 7, 101, 102, 103, 104, 105, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(p, p + 20), expected);
    }
    BlockFree(grown);
}

TEST_F(MemSinkTest, AFailedGrowthKeepsTheBlockAndItsBytes)
{
    const BlockHandle block = OpenCounting(16);
    // Armed after OpenCounting, so that the stream's own block is allocated normally and the
    // growth is the allocation that fails.
    BlockFailAfter(1);
    const std::uint8_t data[32] = {};
    EXPECT_EQ(MemSinkSeek(nullptr, 10, 0), 10);
    // The write needs 10 + 32 = 42 bytes and the block has 16. It fails as a whole: no part is
    // stored, and the position stays at 10, which is why the read below gets bytes 10 to 15.
    EXPECT_EQ(MemSinkWrite(nullptr, data, 32), -1);
    EXPECT_EQ(MemSinkSize(), 16u);
    // The stream still holds its block: reads go on, and closing hands it back.
    std::uint8_t back[6] = {};
    EXPECT_EQ(MemSinkRead(nullptr, back, 6), 6);
    EXPECT_EQ(back[5], 15);
    EXPECT_EQ(MemSinkClose(), block);
    BlockFree(block);
}

TEST_F(MemSinkTest, NothingOpenReadsNothing)
{
    std::uint8_t b[4];
    // With no stream, a read answers 0 just as at the end of one, while a write and a seek answer
    // -1.
    EXPECT_EQ(MemSinkRead(nullptr, b, 4), 0);
    EXPECT_EQ(MemSinkWrite(nullptr, b, 4), -1);
    EXPECT_EQ(MemSinkSeek(nullptr, 0, 0), -1);
    EXPECT_EQ(MemSinkClose(), 0u);
}

// ---- the dispatcher, with a writer the test controls ----

struct FakeWriter {
    // What each callback returns; a negative value is a failure, and the defaults let a write
    // succeed.
    Status start = 0, begin = 0, end = 0, finish = 0;
    // Counted from 0 over the Rows calls of all components; -1 matches no call.
    int rowsFailAtCall = -1;
    Status rowsFailure = kStatusNoMemory;
    // Zero-based like rowsFailAtCall, which is tested first and so wins if both name the same
    // call.
    int allDoneAtCall = -1;
    int components = 1;
    std::int16_t componentDepth = 0;  // 0: the image's
    std::vector<std::string> calls;
    std::vector<Bytes> bands;  // every Rows call's bytes
    std::vector<int> firstRows;
    int rowsCalls = 0;
    PrintOptionRecord print{};
    std::int16_t codeSeen = -1;
    Bytes colours;  // the output palette's colours of the indexes handed over
};
FakeWriter g_writer;

// Bytes of one row packed without padding, rounded up to whole bytes: 10 pixels of 1 bit give (10
// + 7) / 8 = 2, and 7000 pixels of 24 bits give 21000.
std::size_t RowBytes(const ImageBuffer& b) { return (std::size_t{b.width} * static_cast<std::size_t>(b.depth) + 7) / 8; }

Status FStart(FormatContext* c)
{
    g_writer.calls.push_back("start");
    // Copied now because the context belongs to the dispatcher and the tests look at the options
    // after the write.
    g_writer.print = c->printOptions;
    g_writer.codeSeen = c->record->formatCode;
    if (g_writer.start < 0)
        return g_writer.start;
    c->componentCount = static_cast<std::int16_t>(g_writer.components);
    for (int k = 0; k < g_writer.components; ++k) {
        // Each component starts as the image's own geometry; a componentDepth other than 0 then
        // turns it into an indexed one, which makes the dispatcher reduce the colours.
        c->components[k] = c->geometry;
        if (g_writer.componentDepth) {
            c->components[k].depth = g_writer.componentDepth;
            c->components[k].imageType = kImageTypeIndexed;
        }
        c->channelWords[k] = c->geometry.depth >= 24 ? 7 : 1;
        // A reduction maps colours to indexes by the conversion the flags ask.
        c->conversionWords[k] = g_writer.componentDepth == 8 ? (c->optionFlags & 0xFFFF) : 0;
    }
    return 0;
}
Status FBegin(FormatContext*)
{
    g_writer.calls.push_back("begin");
    return g_writer.begin;
}
Status FRows(FormatContext* c)
{
    // The call is counted and logged before it can fail, but a call that fails or ends the
    // component adds no band.
    const int call = g_writer.rowsCalls++;
    g_writer.calls.push_back("rows");
    if (call == g_writer.rowsFailAtCall)
        return g_writer.rowsFailure;
    if (call == g_writer.allDoneAtCall)
        return kFormatAllRowsDone;
    const std::size_t n = RowBytes(c->components[c->component]) * static_cast<std::size_t>(c->rowCount);
    // The bytes are copied because the comparison comes after the write, when the row pointer can
    // no longer be relied on.
    g_writer.bands.emplace_back(c->rowPointer, c->rowPointer + n);
    // The indexes are turned into colours during the call, while the output palette is current.
    // One byte is one index only at a depth of 8, hence the second condition.
    if (const PalEntry* palette = PalGetCurrent(); palette && g_writer.componentDepth == 8)
        for (std::size_t i = 0; i < n; ++i)
            g_writer.colours.insert(g_writer.colours.end(), {palette[c->rowPointer[i]].red,
                                                             palette[c->rowPointer[i]].green,
                                                             palette[c->rowPointer[i]].blue});
    g_writer.firstRows.push_back(c->firstRow);
    // Reports the whole band as taken.
    return c->rowCount;
}
Status FEnd(FormatContext*)
{
    g_writer.calls.push_back("end");
    return g_writer.end;
}
Status FFinish(FormatContext*)
{
    g_writer.calls.push_back("finish");
    return g_writer.finish;
}
constexpr FormatCallbacks kFakeWriter{FStart, FBegin, FRows, FEnd, FFinish};

class WriterTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        // Must come before each test's own settings, since it wipes both the orders and the log.
        g_writer = FakeWriter{};
        // One fake serves four codes; codeSeen tells which code the dispatcher passed on. Formats
        // not registered here, such as kFormatPdf, are expected to answer -6015.
        ASSERT_TRUE(FormatRegisterWriter(kFormatTiff, kFakeWriter));
        ASSERT_TRUE(FormatRegisterWriter(kFormatPict, kFakeWriter));
        ASSERT_TRUE(FormatRegisterWriter(kFormatEps, kFakeWriter));
        ASSERT_TRUE(FormatRegisterWriter(kFormatDcs, kFakeWriter));
    }

    // Sets code, flags and file anew on each call, because the dispatcher may change the record,
    // as it does with a PICT alias. After success and failure alike, no write may be left open.
    Status Write(ImageRecord* r, std::int16_t code, std::uint32_t flags = 0)
    {
        r->formatCode = code;
        r->formatFlags = flags;
        RecordSetFile(r, &file_);
        const Status s = ImageWriterDispatch(r, 0, nullptr);
        EXPECT_FALSE(FormatWriteIsOpen());
        return s;
    }

    // The rows the writer saw, put together in order.
    static Bytes AllRows()
    {
        Bytes all;
        for (const Bytes& b : g_writer.bands)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    // A pattern that repeats only every 256 bytes, so shifted or swapped neighbouring rows show
    // up: at a width of 300, row 0 starts with 3 and row 1 with 2103 mod 256 = 55.
    static Bytes Ramp(std::size_t n)
    {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return b;
    }

    MemoryFileStream file_;
};

TEST_F(WriterTest, CodesChooseTheirWriterOrFail)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 4, 3, Bytes(12, 5));
    ASSERT_NE(r, nullptr);
    struct Case {
        std::int16_t code;
        Status status;
        bool ran;  // the fake writer ran
    };
    // -6015 covers formats that cannot be written from this image, -7001 codes that are refused
    // outright. DCS is among the former although its fake is registered: the image is grey, and
    // the next test shows a colour image passing.
    const Case cases[] = {
        {kFormatTiff, 0, true},          {kFormatPictAlias15, 0, true}, {kFormatPictAlias19, 0, true},
        {kFormatImg, -6015, false},      {kFormatPdf, -6015, false},    {kFormatPsd, -6015, false},
        {kFormatGif, -6015, false},      {kFormatJpeg, -6015, false},   {kFormatDcs, -6015, false},
        {18, -7001, false},              {kFormatPreview, -7001, false}, {kFormatJournal, -7001, false},
        {kFormatPhotoCd, -7001, false},  {kFormatImport, -7001, false}, {-3, -7001, false},
        {300, -7001, false},
    };
    for (const Case& c : cases) {
        // Without this, the calls of an earlier successful case would make a refused code look as
        // if its writer had run.
        g_writer.calls.clear();
        EXPECT_EQ(Write(r, c.code), c.status) << c.code;
        EXPECT_EQ(!g_writer.calls.empty(), c.ran) << c.code;
    }
    // A PICT alias is written as PICT and stays so in the record.
    g_writer.calls.clear();
    EXPECT_EQ(Write(r, kFormatPictAlias16), kStatusOk);
    EXPECT_EQ(g_writer.codeSeen, kFormatPict);
    EXPECT_EQ(r->formatCode, kFormatPict);
}

TEST_F(WriterTest, DcsFromAColourImageGetsItsPrintRecord)
{
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 2, 2, Bytes(12, 1));
    ASSERT_NE(r, nullptr);
    // The flags come to 0, so the data is hexadecimal; the EPS write below sets
    // kWriteFlagBinaryData and gets hex_data 0.
    EXPECT_EQ(Write(r, kFormatDcs, 0x1000 & 0), kStatusOk);
    EXPECT_EQ(g_writer.print.output_kind, kPrintKindDcs);
    EXPECT_EQ(g_writer.print.hex_data, 1);
    EXPECT_EQ(Write(r, kFormatEps, kWriteFlagBinaryData), kStatusOk);
    EXPECT_EQ(g_writer.print.output_kind, kPrintKindEps);
    EXPECT_EQ(g_writer.print.hex_data, 0);
}

// The rule under test: a failed start runs nothing more, a failed begin skips end but still runs
// finish, and failed rows run both. The first failure is the status returned, so later ones from
// end or finish do not hide it.
TEST_F(WriterTest, FailuresRunTheCallbacksThatRelease)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 4, 3, Bytes(12, 5));
    ASSERT_NE(r, nullptr);
    struct Case {
        const char* name;
        FakeWriter setup;
        Status status;
        std::vector<std::string> calls;
    };
    // Builds a setup from the defaults with only the named fields changed.
    auto make = [](auto change) {
        FakeWriter w;
        change(w);
        return w;
    };
    const Case cases[] = {
        {"all well", FakeWriter{}, 0, {"start", "begin", "rows", "end", "finish"}},
        {"start fails", make([](FakeWriter& w) { w.start = -7003; }), -7003, {"start"}},
        {"begin fails", make([](FakeWriter& w) { w.begin = -7001; }), -7001, {"start", "begin", "finish"}},
        {"rows fail", make([](FakeWriter& w) { w.rowsFailAtCall = 0; }), -7001,
         {"start", "begin", "rows", "end", "finish"}},
        {"end fails", make([](FakeWriter& w) { w.end = -7003; }), -7003, {"start", "begin", "rows", "end", "finish"}},
        {"finish fails", make([](FakeWriter& w) { w.finish = -7003; }), -7003,
         {"start", "begin", "rows", "end", "finish"}},
        {"end and finish ignored after rows", make([](FakeWriter& w) {
             w.rowsFailAtCall = 0;
             w.rowsFailure = -7003;
             w.end = -1;
             w.finish = -2;
         }),
         -7003, {"start", "begin", "rows", "end", "finish"}},
    };
    for (const Case& c : cases) {
        // Replacing the whole struct also empties the log of the case before.
        g_writer = c.setup;
        EXPECT_EQ(Write(r, kFormatTiff), c.status) << c.name;
        EXPECT_EQ(g_writer.calls, c.calls) << c.name;
    }
}

TEST_F(WriterTest, AllRowsDoneEndsOnlyItsComponent)
{
    // 8 bits, 300 wide: more than one band.
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 300, 200, Ramp(300 * 200));
    ASSERT_NE(r, nullptr);
    g_writer.components = 2;
    // The first Rows call belongs to component 0 and ends it without logging a band, so everything
    // in bands comes from component 1.
    g_writer.allDoneAtCall = 0;
    EXPECT_EQ(Write(r, kFormatTiff), kStatusOk);
    ASSERT_GE(g_writer.calls.size(), 7u);
    EXPECT_EQ(g_writer.calls[2], "rows");
    EXPECT_EQ(g_writer.calls[3], "end");
    EXPECT_EQ(g_writer.calls[4], "begin");
    EXPECT_EQ(g_writer.calls.back(), "finish");
    // The second component arrived whole, top to bottom.
    EXPECT_EQ(AllRows(), Ramp(300 * 200));
    // The second component starts again at row 0 and does not go on from where the first stopped.
    EXPECT_EQ(g_writer.firstRows.front(), 0);
}

TEST_F(WriterTest, OneBitRowsArrivePackedHighBitFirst)
{
    // 10 wide: pixels 0, 7, 8 and 9 white in the first row, 1 in the second.
    Bytes pixels(20, 0);
    // The image is given as one byte per pixel. Pixels 0 and 7 make 0x81, pixels 8 and 9 the top
    // bits of 0xC0, and index 11 is pixel 1 of the second row, 0x40. Each row starts on a new
    // byte.
    pixels[0] = pixels[7] = pixels[8] = pixels[9] = 255;
    pixels[11] = 255;
    ImageRecord* r = MakeImageWith(1, kImageTypeBitmap, 10, 2, pixels);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Write(r, kFormatTiff), kStatusOk);
    EXPECT_EQ(AllRows(), (Bytes{0x81, 0xC0, 0x40, 0x00}));
}

TEST_F(WriterTest, RowsWiderThanTheBandBufferArriveWhole)
{
    // 24 bits, 7000 wide: a row passes the scaled copy's buffer and comes in pieces.
    const std::uint16_t width = 7000;
    const Bytes pixels = Ramp(std::size_t{width} * 3 * 2);
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, width, 2, pixels);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Write(r, kFormatTiff), kStatusOk);
    EXPECT_EQ(AllRows(), pixels);
    // However the row was copied, the writer must get whole rows, so each band is a multiple of
    // 21000 bytes.
    for (const Bytes& band : g_writer.bands)
        EXPECT_EQ(band.size() % (std::size_t{width} * 3), 0u);
}

TEST_F(WriterTest, CancelEndsAndFinishesAndSaysCancelled)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 300, 200, Ramp(300 * 200));
    ASSERT_NE(r, nullptr);
    // Pressed before the write starts, so the request is already waiting when the dispatcher
    // looks. How many rows go out first is left open; only the last two calls are fixed.
    ProgressBoxCommand();  // the user pressed Cancel
    EXPECT_EQ(Write(r, kFormatTiff), kStatusCancelled);
    ASSERT_GE(g_writer.calls.size(), 2u);
    EXPECT_EQ(g_writer.calls[g_writer.calls.size() - 2], "end");
    EXPECT_EQ(g_writer.calls.back(), "finish");
}

TEST_F(WriterTest, NoMemoryForTheContextRunsNothing)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 4, 3, Bytes(12, 5));
    ASSERT_NE(r, nullptr);
    // Armed after the image is made, so the failure hits the dispatcher's allocation and not the
    // test's own.
    BlockFailAfter(1);
    EXPECT_EQ(Write(r, kFormatTiff), kStatusNoMemory);
    BlockFailAfter(0);
    EXPECT_TRUE(g_writer.calls.empty());
}

TEST_F(WriterTest, AReductionHandsOverIndexesOfTheOutputPalette)
{
    Bytes pixels;
    // Six pixels alternate between blue (even) and red (odd).
    for (int i = 0; i < 6; ++i) {
        pixels.push_back(i % 2 ? 255 : 0);
        pixels.push_back(0);
        pixels.push_back(i % 2 ? 0 : 255);
    }
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 3, 2, pixels);
    ASSERT_NE(r, nullptr);
    // The fake writes palette indexes: 8 bits from a colour image.
    g_writer.componentDepth = 8;
    ASSERT_EQ(Write(r, kFormatTiff, 0x400 | 0x2000), kStatusOk);
    EXPECT_EQ(AllRows().size(), 6u);
    // An optimal palette of an image of two colours holds them exactly.
    EXPECT_EQ(g_writer.colours, pixels);
    // The palette lives only while the write does.
    EXPECT_EQ(PalGetCurrent(), nullptr);
}

// A CMYK image is reduced from its colours as RGB, through the separation
// tables (it used to fail for want of memory): each written pixel's palette
// colour is its own colour to within the palette's cells.
TEST_F(WriterTest, ACmykImageIsReducedFromItsRgbColours)
{
    const Bytes inks = {255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 0, 0};
    Bytes pixels;
    for (int i = 0; i < 40 * 30; ++i) {
        // Runs of seven pixels share an ink, and each row shifts the choice by one more: pixel 0
        // takes ink 0, pixel 7 ink 1, and pixel 40, at the start of row 1, (5 + 1) % 4 = ink 2.
        const std::size_t which = static_cast<std::size_t>((i / 7 + i / 40) % 4) * 4;
        pixels.insert(pixels.end(), inks.begin() + static_cast<std::ptrdiff_t>(which),
                      inks.begin() + static_cast<std::ptrdiff_t>(which + 4));
    }
    Bytes expected(pixels.size() / 4 * 3);
    // The expected colours come from the CMYK conversion itself, so the comparison below measures
    // only what the palette reduction adds.
    TmmRunCmykToRgb(pixels.size() / 4, 4, pixels.data(), 3, expected.data(), false);
    for (const std::uint32_t flags : {0x400u, 0x800u, 0x1000u}) {
        ImageRecord* r = MakeImageWith(32, kImageTypeCmyk, 40, 30, pixels);
        ASSERT_NE(r, nullptr);
        // Bands and colours pile up over writes, so each pass needs an empty log for its 1200
        // indexes and 3600 colour bytes.
        g_writer = FakeWriter{};
        g_writer.componentDepth = 8;
        ASSERT_EQ(Write(r, kFormatTiff, flags), kStatusOk) << flags;
        EXPECT_EQ(AllRows().size(), 40u * 30u) << flags;
        ASSERT_EQ(g_writer.colours.size(), expected.size()) << flags;
        ASSERT_EQ(g_writer.colours.size(), expected.size()) << flags;
        // Within one cell of the palette's colour cube; the third form
        // diffuses errors, so only its reduction is asked for.
        if (flags != 0x1000u) {
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_NEAR(g_writer.colours[i], expected[i], 8) << flags << " at " << i;
        }
        EXPECT_EQ(PalGetCurrent(), nullptr);
    }
}

}  // namespace

}  // namespace writer_dispatch_test
