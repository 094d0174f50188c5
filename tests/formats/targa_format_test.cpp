/*
 * Checks Targa reading, probing and writing, first against bytes built by hand and then against
 * ImageMagick and netpbm. A TgaLayout keeps header fields and stored bytes apart, MakeTga joins
 * them into a file, and ReadTga sends that through the fixture's general image reader, so a test
 * can compare status, record and pixels. Writing runs the other way, from a record in memory to
 * bytes compared with the expected header and rows. TgaFixture registers the format before a test
 * body runs, and the plain tests and the tool tests both build on it.
 */
#include "formats/targa_format.h"

#include <gtest/gtest.h>

#include "formats/codec_io.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace targa_format_test {

namespace {

// The defaults describe a 1 x 1 uncompressed 24-bit file with its top row first (0x20), so a test
// sets only the fields it is about. Pixel bytes have no default: data must be filled to suit the
// width, height and depth.
struct TgaLayout {
    Bytes id;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapBits = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0x20;
    Bytes map;   // as stored
    Bytes data;  // the rows as stored
};

// Writes the 18 header bytes, then the ID, the map and the rows. Only the ID length is taken from
// its vector; the other numbers are written as given and nothing is checked, which is how the
// tests get files whose header and contents disagree.
Bytes MakeTga(const TgaLayout& s)
{
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(s.id.size()));
    out.push_back(s.mapType);
    out.push_back(s.imageType);
    Le16(out, s.mapFirst);
    Le16(out, s.mapLength);
    out.push_back(s.mapBits);
    // The two zero words are the image origin. They must be written even though no test varies
    // them, or the width would not land at byte 12.
    Le16(out, 0);
    Le16(out, 0);
    Le16(out, s.width);
    Le16(out, s.height);
    out.push_back(s.depth);
    out.push_back(s.descriptor);
    out.insert(out.end(), s.id.begin(), s.id.end());
    out.insert(out.end(), s.map.begin(), s.map.end());
    out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

// Takes ints so that values such as 0xFF can be listed without a cast each; every value is cut to
// its low 8 bits.
Bytes Trip(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes Repeat(const Bytes& unit, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// The base is a parameter because the plain tests and the tool tests need different fixtures under
// the same Targa setup. Its members depend on that parameter, so they have to be reached through
// this->.
template <class Base>
class TgaFixture : public Base {
protected:
    void SetUp() override
    {
        // The base is set up first, so the format is registered on top of whatever that setup
        // prepares.
        Base::SetUp();
        TgaRegister();
    }
    void TearDown() override
    {
        Base::TearDown();
    }
    // Frees the held records in the middle of a test. The pixel buffer goes before the record that
    // holds it, and the list is cleared at the end so that no freed pointer stays in records_.
    void DropAll()
    {
        for (ImageRecord* r : this->records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            FreeImageRecord(r);
        }
        this->records_.clear();
    }
    ImageRecord* ReadTga(const Bytes& bytes, Status* status) { return this->ReadImage(bytes, status, kFormatTarga); }
};

class TgaTest : public TgaFixture<FormatTest> {};

// depth and type are what the record must hold after reading, not what the file says: a 16-bit
// file is expected as a 24-bit RGB record.
struct ReadCase {
    const char* name;
    TgaLayout layout;
    std::int16_t depth;
    std::int16_t type;
    Bytes rgb;  // top row first
};

TEST_F(TgaTest, EveryFormReadsPixelExact)
{
    std::vector<ReadCase> cases;
    // Four different pixels with no repeated channel value, so a swapped row, column or channel
    // changes the result.
    const Bytes topFirst = Trip({1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60});
    {
        TgaLayout s;  // 2 x 2 true colour, blue green red
        s.width = 2;
        s.height = 2;
        // The ID stays in the layout for all four cases of this block, so each of them also checks
        // that the reader skips three bytes before the rows.
        s.id = {'h', 'i', '!'};
        s.data = Trip({3, 2, 1, 6, 5, 4, 30, 20, 10, 60, 50, 40});
        cases.push_back({"24 bits top-down with an ID", s, 24, kImageTypeRgb, topFirst});
        s.descriptor = 0;  // the same picture bottom-up
        s.data = Trip({30, 20, 10, 60, 50, 40, 3, 2, 1, 6, 5, 4});
        cases.push_back({"24 bits bottom-up", s, 24, kImageTypeRgb, topFirst});
        s.descriptor = 0x30;  // right to left, top first
        // Only the pixels within each row change places. The first stored pixel, 6 5 4, is the
        // right one of the top row and is expected second, as 4 5 6.
        s.data = Trip({6, 5, 4, 3, 2, 1, 60, 50, 40, 30, 20, 10});
        cases.push_back({"24 bits right to left", s, 24, kImageTypeRgb, topFirst});
        // 0x28 is the top-first bit 0x20 plus a count of 8 alpha bits. The fourth byte of each
        // pixel, 9, must not appear in the result.
        s.descriptor = 0x28;  // alpha bits count, alpha dropped
        s.depth = 32;
        s.data = Trip({3, 2, 1, 9, 6, 5, 4, 9, 30, 20, 10, 9, 60, 50, 40, 9});
        cases.push_back({"32 bits", s, 24, kImageTypeRgb, topFirst});
    }
    {
        TgaLayout s;  // 16 and 15 bits: 5 bits a channel, the top bit ignored
        s.width = 3;
        s.depth = 16;
        // The words are 0x7FFF, 0xFC00 and 0x001F, low byte first: white, red with the top bit
        // set, and blue. A full channel of 31 becomes 31 * 8 = 248, not 255.
        s.data = Trip({0xFF, 0x7F, 0x00, 0xFC, 0x1F, 0x00});
        cases.push_back({"16 bits", s, 24, kImageTypeRgb, Trip({248, 248, 248, 248, 0, 0, 0, 0, 248})});
        s.depth = 15;
        cases.push_back({"15 bits", s, 24, kImageTypeRgb, Trip({248, 248, 248, 248, 0, 0, 0, 0, 248})});
    }
    {
        TgaLayout s;  // a 32-bit pixel repeated 128 times, then a literal packet
        s.imageType = 10;
        s.width = 130;
        s.depth = 32;
        // 0xFF is a run of 0x7F + 1 = 128 pixels, the longest one packet can hold, and 0x01 is a
        // literal of two. Together they fill the width of 130.
        s.data = Trip({0xFF, 7, 8, 9, 0, 0x01, 1, 2, 3, 0, 4, 5, 6, 0});
        Bytes rgb = Repeat(Trip({9, 8, 7}), 128);
        const Bytes tail = Trip({3, 2, 1, 6, 5, 4});
        rgb.insert(rgb.end(), tail.begin(), tail.end());
        cases.push_back({"32 bits run-length", s, 24, kImageTypeRgb, rgb});
    }
    {
        TgaLayout s;  // run-length packets that go on into the next row, bottom-up
        s.imageType = 10;
        s.width = 3;
        s.height = 3;
        s.descriptor = 0;
        // File rows (bottom first): a run of 4 of A, a literal of B C D, a run of 2 of E.
        s.data = Trip({0x83, 1, 1, 1, 0x02, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0x81, 5, 5, 5});
        // The nine pixels fall into rows A A A, A B C and D E E from the bottom up, so D E E comes
        // first here. A decoder that started each row with a new packet would lose the fourth A.
        cases.push_back({"run-length across rows", s, 24, kImageTypeRgb,
                         Trip({4, 4, 4, 5, 5, 5, 5, 5, 5, 1, 1, 1, 2, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1})});
    }
    {
        TgaLayout s;  // grey, uncompressed and run-length
        s.imageType = 3;
        s.depth = 8;
        s.width = 4;
        // A grey record is compared through Rgb, which gives each value three times.
        s.data = Trip({0, 100, 200, 255});
        cases.push_back({"grey", s, 8, kImageTypeGrey, Trip({0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255})});
        s.imageType = 11;
        s.data = Trip({0x81, 7, 0x01, 8, 9});
        cases.push_back({"grey run-length", s, 8, kImageTypeGrey, Trip({7, 7, 7, 7, 7, 7, 8, 8, 8, 9, 9, 9})});
    }
    {
        TgaLayout s;  // a map from entry 10 with 20 entries: the rest is black
        s.mapType = 1;
        s.imageType = 1;
        // A pixel's index counts from mapFirst: 10 is the first stored entry (200, 100, 0) and 29
        // the last (219, 119, 19). Index 5 lies below the map and reads as black.
        s.mapFirst = 10;
        s.mapLength = 20;
        s.mapBits = 24;
        for (int i = 0; i < 20; ++i) {
            s.map.push_back(static_cast<std::uint8_t>(i));        // blue
            s.map.push_back(static_cast<std::uint8_t>(100 + i));  // green
            s.map.push_back(static_cast<std::uint8_t>(200 + i));  // red
        }
        s.depth = 8;
        s.width = 3;
        s.data = Trip({10, 29, 5});
        cases.push_back({"mapped, 24-bit map from entry 10", s, 8, kImageTypeIndexed,
                         Trip({200, 100, 0, 219, 119, 19, 0, 0, 0})});
        s.mapBits = 16;
        s.mapFirst = 0;
        s.mapLength = 2;
        // Entry 0 is 0x7FFF, white, and entry 1 is 0x7C00, red, with five bits a channel as in
        // 16-bit pixels.
        s.map = Trip({0xFF, 0x7F, 0x00, 0x7C});
        s.data = Trip({1, 0, 1});
        s.imageType = 9;  // and run-length coded
        // A literal of one pixel with index 1, then a run of two with index 0: red, white, white.
        s.data = Trip({0x00, 1, 0x81, 0});
        cases.push_back({"mapped run-length, 16-bit map", s, 8, kImageTypeIndexed,
                         Trip({248, 0, 0, 248, 248, 248, 248, 248, 248})});
        s.mapBits = 32;
        // Four bytes an entry with the last one dropped, so entry 1 reads as 7 6 5 and entry 0 as
        // 3 2 1. The packets are still those of the case before.
        s.map = Trip({1, 2, 3, 4, 5, 6, 7, 8});
        cases.push_back({"mapped run-length, 32-bit map", s, 8, kImageTypeIndexed, Trip({7, 6, 5, 3, 2, 1, 3, 2, 1})});
    }

    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        ImageRecord* r = ReadTga(MakeTga(c.layout), &status);
        // An assertion, since a failed read would leave no record for the checks below to look
        // into.
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        EXPECT_EQ(r->imageType, c.type);
        // None of these layouts states a resolution, so 72 is what the reader fills in by itself.
        EXPECT_EQ(r->resolutionX, 72);
        EXPECT_EQ(r->resolutionY, 72);
        EXPECT_EQ(Rgb(*r), c.rgb);
        if (c.type == kImageTypeGrey) {
            EXPECT_FALSE(FormatGreyRemapNeeded(*r));
        }
    }
}

// Each case spoils one thing in a file that is otherwise good and names the status it must give.
// In this table kStatusUnsupported goes with forms the reader does not take, and kFormatDataEnds
// with headers that contradict themselves or ask for more bytes than there are.
TEST_F(TgaTest, HostileFilesGiveAStatusAndHoldNothing)
{
    TgaLayout good;
    good.width = 2;
    good.height = 2;
    // 2 x 2 pixels of three bytes: exactly what the header asks for, with none to spare.
    good.data = Bytes(12, 9);
    struct Case {
        std::string name;
        Bytes bytes;
        Status status;
    };
    std::vector<Case> cases;
    // Changes a copy of the good layout, so no case sees the changes of another.
    auto with = [&](auto change) {
        TgaLayout s = good;
        change(s);
        return MakeTga(s);
    };
    const Bytes valid = MakeTga(good);
    cases.push_back({"empty", {}, kFormatDataEnds});
    // One byte less than the 18-byte header.
    cases.push_back({"header cut", Bytes(valid.begin(), valid.begin() + 17), kFormatDataEnds});
    cases.push_back({"map type 2", with([](TgaLayout& s) { s.mapType = 2; }), kFormatDataEnds});
    // These surround the types read elsewhere in this file, 1 to 3 and 9 to 11: 4 and 8 lie in the
    // gap between them and 12 is just past the end.
    for (std::uint8_t type : {0, 4, 8, 12, 32, 33, 255})
        cases.push_back({"image type " + std::to_string(type), with([&](TgaLayout& s) { s.imageType = type; }), kStatusUnsupported});
    cases.push_back({"mapped without a map", with([](TgaLayout& s) { s.imageType = 1; s.depth = 8; s.data.resize(4); }), kFormatDataEnds});
    // Builds a mapped file with two map entries. Eight map bytes are enough for two entries of up
    // to 32 bits, so the map is not cut short and the depth or the entry size is what gets
    // refused.
    auto mapped = [&](int depth, int mapBits) {
        return with([&](TgaLayout& s) {
            s.mapType = 1;
            s.imageType = 1;
            s.mapLength = 2;
            s.mapBits = static_cast<std::uint8_t>(mapBits);
            s.map = Bytes(8, 0);
            s.depth = static_cast<std::uint8_t>(depth);
        });
    };
    cases.push_back({"mapped, depth 16", mapped(16, 24), kStatusUnsupported});
    cases.push_back({"mapped, depth 4", mapped(4, 24), kStatusUnsupported});
    cases.push_back({"map entries of 8 bits", mapped(8, 8), kStatusUnsupported});
    // An entry size of 0 while a map is announced is a contradiction and not an unknown form,
    // hence a different status from the 8-bit case above.
    cases.push_back({"map entries of 0 bits", mapped(8, 0), kFormatDataEnds});
    // 200 + 57 = 257, one more than an 8-bit index can reach. The image itself is still true
    // colour.
    cases.push_back({"map past 256 entries", with([](TgaLayout& s) { s.mapType = 1; s.mapFirst = 200; s.mapLength = 57; s.mapBits = 24; }), kFormatDataEnds});
    // The map would need 200 * 3 = 600 bytes, but the file ends right after the header.
    cases.push_back({"map cut", with([](TgaLayout& s) { s.mapType = 1; s.mapLength = 200; s.mapBits = 24; s.data.clear(); }), kFormatDataEnds});
    cases.push_back({"no map, entry size set", with([](TgaLayout& s) { s.mapBits = 24; }), kFormatDataEnds});
    cases.push_back({"grey, depth 1", with([](TgaLayout& s) { s.imageType = 3; s.depth = 1; }), kStatusUnsupported});
    cases.push_back({"grey, depth 16", with([](TgaLayout& s) { s.imageType = 3; s.depth = 16; }), kStatusUnsupported});
    cases.push_back({"true colour, depth 8", with([](TgaLayout& s) { s.depth = 8; }), kStatusUnsupported});
    cases.push_back({"true colour, depth 40", with([](TgaLayout& s) { s.depth = 40; }), kStatusUnsupported});
    cases.push_back({"width 0", with([](TgaLayout& s) { s.width = 0; }), kFormatDataEnds});
    cases.push_back({"height 0", with([](TgaLayout& s) { s.height = 0; }), kFormatDataEnds});
    // One past 32767, the largest signed 16-bit number. The next size case uses 32767 itself,
    // which gets past this limit and fails for want of data instead.
    cases.push_back({"width 32768", with([](TgaLayout& s) { s.width = 32768; }), kStatusUnsupported});
    cases.push_back({"last row cut", Bytes(valid.begin(), valid.end() - 1), kFormatDataEnds});
    // The rows would take 32767 * 32767 * 3 = 3221028867 bytes, more than a signed 32-bit number
    // holds, so the size sum must not wrap to something the 12 bytes could satisfy.
    cases.push_back({"largest image in a small file", with([](TgaLayout& s) { s.width = 32767; s.height = 32767; }), kFormatDataEnds});
    // Each four-byte packet is a run of 128, so 100 bytes give 25 * 128 = 3200 of over a thousand
    // million pixels.
    cases.push_back({"largest run-length image in a small file",
                     with([](TgaLayout& s) { s.imageType = 10; s.width = 32767; s.height = 32767; s.data = Bytes(100, 0xFF); }),
                     kFormatDataEnds});
    // Four pixels are wanted. The first run gives two, and the second stops after one of its three
    // colour bytes.
    cases.push_back({"run-length data cut", with([](TgaLayout& s) { s.imageType = 10; s.data = Trip({0x81, 1, 2, 3, 0x81, 1}); }),
                     kFormatDataEnds});
    // The literal announces four pixels, 12 bytes, and only 7 follow.
    cases.push_back({"run-length literal cut", with([](TgaLayout& s) { s.imageType = 10; s.data = Trip({0x03, 1, 2, 3, 4, 5, 6, 7}); }),
                     kFormatDataEnds});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadTga(c.bytes, &status), nullptr);
        EXPECT_EQ(status, c.status);
        // A refused read must also close itself, or its state would still be open for the next
        // case.
        EXPECT_FALSE(FormatReadIsOpen());
        MemoryFileStream file(c.bytes);
        ImageBuffer probed{};
        // rfind from position 0 matches only at the start of a name. The two cut cases are left
        // out here, while "largest run-length image in a small file" is still probed and must be
        // refused without decoding a row.
        if (c.status == kStatusUnsupported || c.status == kFormatDataEnds) {
            // Refused at the header (the run-length cuts show only in the rows).
            if (c.name.rfind("run-length", 0) != 0) {
                EXPECT_EQ(TgaProbe(&file, &probed), 0);
            }
        }
    }
}

// Cuts three good files after each possible length. None has a spare byte at its end, so every
// shorter copy lacks something the reader needs.
TEST_F(TgaTest, EveryTruncationFailsPlainly)
{
    std::vector<Bytes> files;
    {
        TgaLayout s;
        s.width = 5;
        s.height = 3;
        s.imageType = 10;
        s.descriptor = 0;
        // Packets of 5, 2 + 3 and 1 + 4 pixels fill the three rows of five, mixing runs and
        // literals so that the cuts fall inside both kinds.
        s.data = Trip({0x84, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x82, 9, 9, 9, 0x00, 1, 1, 1, 0x83, 2, 2, 2});
        files.push_back(MakeTga(s));
        s.imageType = 2;
        s.data = Bytes(5 * 3 * 3, 7);
        files.push_back(MakeTga(s));
        s.mapType = 1;
        s.imageType = 9;
        s.mapLength = 4;
        s.mapBits = 24;
        s.map = Bytes(12, 80);
        s.depth = 8;
        // Three runs of five indices, one for each row, behind a map of four entries.
        s.data = Trip({0x84, 1, 0x84, 2, 0x84, 3});
        files.push_back(MakeTga(s));
    }
    for (const Bytes& file : files) {
        Status status = 0;
        // The whole file must read first; otherwise the failures below would prove nothing about
        // the cuts.
        ASSERT_NE(ReadTga(file, &status), nullptr);
        for (std::size_t n = 0; n < file.size(); ++n) {
            EXPECT_EQ(ReadTga(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), &status), nullptr) << n;
            // Any negative status will do, because the right one depends on where the cut falls.
            EXPECT_LT(status, 0);
            EXPECT_FALSE(FormatReadIsOpen());
            // Done on every pass, so records do not pile up over the lengths tried.
            DropAll();
        }
    }
}

// The probe returns 1 on success and fills a plain ImageBuffer, with no image record involved.
TEST_F(TgaTest, ProbeGivesTheGeometryOnly)
{
    TgaLayout s;
    s.width = 5;
    s.height = 3;
    s.imageType = 3;
    s.depth = 8;
    s.data = Bytes(15, 1);
    MemoryFileStream file(MakeTga(s));
    ImageBuffer out{};
    ASSERT_EQ(TgaProbe(&file, &out), 1);
    EXPECT_EQ(out.serial, 1);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.depth, 8);
    EXPECT_EQ(out.resolutionX, 72);
}

// ---- writing ----

TEST_F(TgaTest, EachModeWritesItsHeaderAndRows)
{
    Status status = 0;
    // Grey: type 3, depth 8, top row first.
    ImageRecord* grey = MakeImageWith(8, kImageTypeGrey, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(grey, nullptr);
    Bytes b = WriteImage(grey, kFormatTarga, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    // The fields that vary are the type in byte 2, the width 3 and height 2 from byte 12, low byte
    // first, the depth in byte 16 and 0x20 for top row first.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 18), Trip({0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20}));
    EXPECT_EQ(Bytes(b.begin() + 18, b.end()), Trip({1, 2, 3, 4, 5, 6}));

    // RGB: type 2, depth 24, blue green red.
    ImageRecord* colour = MakeImageWith(24, kImageTypeRgb, 2, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(colour, nullptr);
    b = WriteImage(colour, kFormatTarga, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 18), Trip({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20}));
    EXPECT_EQ(Bytes(b.begin() + 18, b.end()), Trip({3, 2, 1, 6, 5, 4}));

    // Indexed: a 256-entry map of 24 bits whatever the palette's count.
    ImageRecord* indexed = MakeImageWith(8, kImageTypeIndexed, 2, 1, {0, 255});
    ASSERT_NE(indexed, nullptr);
    // The count says 2 but all 256 entries are filled, and the second pixel uses entry 255. A
    // writer that stopped at the count would lose that pixel's colour.
    indexed->colourCount = 2;
    for (int i = 0; i < 256; ++i) {
        indexed->palette[i][0] = static_cast<std::uint8_t>(i);
        indexed->palette[i][1] = 7;
        indexed->palette[i][2] = static_cast<std::uint8_t>(255 - i);
    }
    b = WriteImage(indexed, kFormatTarga, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    // The map length in bytes 5 and 6 is 0, 1, which is 256, with entries of 24 bits.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 18), Trip({0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20}));
    ASSERT_EQ(b.size(), 18u + 768u + 2u);
    // Entry 0 is red 0, green 7, blue 255 and is stored blue first as 255 7 0; entry 1 follows as
    // 254 7 1.
    EXPECT_EQ(Bytes(b.begin() + 18, b.begin() + 24), Trip({255, 7, 0, 254, 7, 1}));
    EXPECT_EQ(Bytes(b.end() - 2, b.end()), Trip({0, 255}));
    ImageRecord* back = ReadTga(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(Rgb(*back), Rgb(*indexed));

    // CMYK: written as RGB, not as an empty file.
    ImageRecord* cmyk = MakeImageWith(32, kImageTypeCmyk, 3, 2, Bytes(24, 0));
    ASSERT_NE(cmyk, nullptr);
    b = WriteImage(cmyk, kFormatTarga, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[16], 24);
    // 18 header bytes and 3 * 2 pixels of three bytes, so the fourth ink channel is not in the
    // file.
    EXPECT_EQ(b.size(), 18u + 18u);

    // 1 bit has no Targa form.
    ImageRecord* mono = MakeImageWith(1, kImageTypeBitmap, 8, 1, Bytes(8, 255));
    ASSERT_NE(mono, nullptr);
    WriteImage(mono, kFormatTarga, 0, &status);
    EXPECT_EQ(status, kStatusUnsupported);
}

// A whole file here is 18 + 768 + 16 = 802 bytes. The limits stop it inside the header, inside the
// map, and 5 bytes into the rows.
TEST_F(TgaTest, ShortWritesGiveTheirStatus)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeIndexed, 4, 4, Bytes(16, 3));
    ASSERT_NE(r, nullptr);
    // The header, the map, the rows.
    for (std::size_t limit : {std::size_t{10}, std::size_t{300}, std::size_t{18 + 768 + 5}}) {
        MemoryFileStream file;
        file.writeLimit = limit;
        // The dispatcher is called directly here, so the format, its flags and the stream have to
        // be put into the record first.
        r->formatCode = kFormatTarga;
        r->formatFlags = 0;
        RecordSetFile(r, &file);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << limit;
        // A failed write must not leave the writer open, or the next limit would start from a
        // stale state.
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

// ---- the independent tools ----

class TgaOracleTest : public TgaFixture<RoundTripTest> {};

// ImageMagick keeps a bottom-up file's rows as stored and only notes the
// orientation: turned upright, as the file means them. netpbm decodes too.
constexpr const char* kMagickUpright = "convert-im6.q16 $O -auto-orient -depth 8 ppm:-";
constexpr const char* kNetpbmPnm = "tgatoppm $O";

// The tools write each form, compressed and not, and our reader must agree with an independent
// decoder on the pixels. The depth in each row is the record's: 8 for grey and mapped files, 24
// for the rest, the one with alpha included.
TEST_F(TgaOracleTest, FilesTheToolsWriteReadPixelExact)
{
    if (!HaveTool(kMagick) || !HaveTool("pamtotga"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    struct Case {
        const char* name;
        const char* make;
        std::int16_t depth;
    };
    const Case made[] = {
        {"magick.tga", "convert-im6.q16 $I -compress None TGA:$O", 24},
        {"magickrle.tga", "convert-im6.q16 $I -compress RLE TGA:$O", 24},
        {"magickalpha.tga", "convert-im6.q16 $I -alpha set -compress RLE TGA:$O", 24},
        {"magickpalette.tga", "convert-im6.q16 $I -colors 50 -type Palette -compress None TGA:$O", 8},
        {"magickpaletterle.tga", "convert-im6.q16 $I -colors 50 -type Palette -compress RLE TGA:$O", 8},
        {"magickgrey.tga", "convert-im6.q16 $I -type Grayscale -compress None TGA:$O", 8},
        {"magickgreyrle.tga", "convert-im6.q16 $I -type Grayscale -compress RLE TGA:$O", 8},
        {"magickbottomup.tga", "convert-im6.q16 $I -orient BottomLeft -compress None TGA:$O", 24},
        {"netpbm.tga", "pamtotga -rgb -norle $I > $O", 24},
        {"netpbmrle.tga", "pamtotga -rgb $I > $O", 24},
        {"netpbmgreyrle.tga", "ppmtopgm $I | pamtotga -mono > $O", 8},
        {"netpbmmap.tga", "pnmquant 100 $I 2>/dev/null | pamtotga -cmap -norle > $O", 8},
        {"netpbmmaprle.tga", "pnmquant 100 $I 2>/dev/null | pamtotga -cmap > $O", 8},
    };
    std::vector<ToolFileCase> cases;
    // tgatoppm is the decoder named for every case, also for the files ImageMagick made.
    for (const Case& c : made)
        cases.push_back({c.name, c.make, kFormatTarga, 0, 0, kStatusOk, c.depth, kNetpbmPnm});
    ExpectToolFilesRead(cases);
}

// Goes full circle: a tool makes a file, we read it, write it again as ours.tga, and both tools
// must read that. The three sources cover the indexed, grey and RGB forms of the writer.
TEST_F(TgaOracleTest, FilesWeWriteReadPixelExactInTheTools)
{
    if (!HaveTool(kMagick) || !HaveTool("tgatoppm"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    struct Source {
        const char* name;
        const char* make;
        std::int16_t depth;
    };
    const Source sources[] = {
        {"indexed", "pnmquant 100 $I 2>/dev/null | pamtotga -cmap > $O", 8},
        {"grey", "ppmtopgm $I | pamtotga -mono > $O", 8},
        {"24 bits", "pamtotga -rgb $I > $O", 24},
    };
    for (const Source& c : sources) {
        SCOPED_TRACE(c.name);
        const std::string foreign = dir_ + "/foreign.tga";
        // The redirect added at the end reaches only the last command of a pipeline; pnmquant has
        // its own in the string.
        const std::string command = Expand(c.make, Picture(kWidth, kHeight), foreign) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Status status = 0;
        ImageRecord* r = ReadTga(LoadFile(foreign), &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(r->buffers[0].depth, c.depth);
        ExpectWrittenFileReadsInTools(r, kFormatTarga, 0, "ours.tga", {kMagickUpright, kNetpbmPnm});
    }
}

}  // namespace

}  // namespace targa_format_test
