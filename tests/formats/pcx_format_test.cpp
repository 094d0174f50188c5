#include "formats/pcx_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/codec_io.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace pcx_format_test {

namespace {

// Decoded bytes coded the plainest way: every byte alone, or as a run of one
// when it looks like a run marker.
Bytes Literal(const Bytes& decoded)
{
    Bytes out;
    for (std::uint8_t b : decoded) {
        if (b >= 0xC0)
            out.push_back(0xC1);
        out.push_back(b);
    }
    return out;
}

struct PcxLayout {
    std::uint8_t version = 5;
    std::uint8_t bits = 8;
    std::uint8_t planes = 1;
    std::uint16_t xmin = 0, ymin = 0;
    std::uint16_t width = 1, height = 1;
    std::uint16_t dpiX = 72, dpiY = 72;
    std::int32_t lineBytes = -1;  // -1: the plane's bytes, plus one when odd
    Bytes headerPalette;          // up to 48 bytes
    Bytes data;                   // coded rows
    Bytes palette;                // 768 bytes appended after the marker, when not empty
};

Bytes MakePcx(const PcxLayout& s)
{
    Bytes out(128, 0);
    out[0] = 10;
    out[1] = s.version;
    out[2] = 1;
    out[3] = s.bits;
    auto put16 = [&](std::size_t o, std::uint32_t v) {
        out[o] = static_cast<std::uint8_t>(v);
        out[o + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(4, s.xmin);
    put16(6, s.ymin);
    put16(8, std::uint32_t{s.xmin} + s.width - 1);
    put16(10, std::uint32_t{s.ymin} + s.height - 1);
    put16(12, s.dpiX);
    put16(14, s.dpiY);
    std::copy(s.headerPalette.begin(), s.headerPalette.end(), out.begin() + 16);
    out[65] = s.planes;
    std::uint32_t line = (std::uint32_t{s.width} * s.bits + 7) / 8;
    line += line & 1;
    put16(66, s.lineBytes >= 0 ? static_cast<std::uint32_t>(s.lineBytes) : line);
    put16(68, 1);
    out.insert(out.end(), s.data.begin(), s.data.end());
    if (!s.palette.empty()) {
        out.push_back(12);
        out.insert(out.end(), s.palette.begin(), s.palette.end());
    }
    return out;
}

Bytes GreyRamp()
{
    Bytes p;
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), 3, static_cast<std::uint8_t>(i));
    return p;
}

Bytes ColourTable()
{
    Bytes p;
    for (int i = 0; i < 256; ++i) {
        p.push_back(static_cast<std::uint8_t>(i));
        p.push_back(static_cast<std::uint8_t>(255 - i));
        p.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return p;
}

Bytes Trip(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The PCX reader and writer registered, and reading at a DCX page.
template <class Base>
class PcxFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        PcxRegister();
    }
    void TearDown() override
    {
        Base::TearDown();
    }
    // Frees every record made so far (a long loop of reads would run out).
    void DropAll()
    {
        for (ImageRecord* r : this->records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            FreeImageRecord(r);
        }
        this->records_.clear();
    }
    ImageRecord* ReadPcx(const Bytes& bytes, Status* status, std::int16_t page = 0)
    {
        MemoryFileStream file(bytes);
        ImageRecord* r = this->Track(CreateImageRecord());
        r->formatCode = kFormatPcx;
        r->documentNumber = page;
        RecordSetFile(r, &file);
        *status = ImgBufCreateForImage(r);
        if (*status == kStatusOk)
            *status = ImgBufFinishImage(r);
        RecordSetFile(r, nullptr);
        return *status == kStatusOk ? r : nullptr;
    }
};

class PcxTest : public PcxFixture<FormatTest> {};

struct ReadCase {
    const char* name;
    PcxLayout layout;
    std::int16_t depth;
    std::int16_t type;
    Bytes rgb;  // top row first
};

TEST_F(PcxTest, EveryFormReadsPixelExact)
{
    std::vector<ReadCase> cases;
    {
        PcxLayout s;  // 10 pixels of 1 bit: a set bit is white, as we keep it
        s.version = 3;
        s.bits = 1;
        s.width = 10;
        s.data = Literal({0xA0, 0x40});
        Bytes rgb;
        for (int x = 0; x < 10; ++x)
            rgb.insert(rgb.end(), 3, (x == 0 || x == 2 || x == 9) ? 255 : 0);
        cases.push_back({"1 bit", s, 1, kImageTypeBitmap, rgb});
        s.headerPalette = {255, 255, 255, 0, 0, 0};  // a table that says 0 is white
        for (auto& v : rgb)
            v = static_cast<std::uint8_t>(255 - v);
        cases.push_back({"1 bit, white then black", s, 1, kImageTypeBitmap, rgb});
    }
    Bytes sixteen;  // a 16-colour header table
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back(static_cast<std::uint8_t>(i * 16));
        sixteen.push_back(static_cast<std::uint8_t>(255 - i));
        sixteen.push_back(7);
    }
    auto colour = [&](int i) { return Bytes{sixteen.begin() + 3 * i, sixteen.begin() + 3 * i + 3}; };
    {
        PcxLayout s;  // 4 planes of 1 bit: plane k is bit k of the index
        s.version = 2;
        s.bits = 1;
        s.planes = 4;
        s.width = 3;
        s.headerPalette = sixteen;
        // pixel 0: index 1 (plane 0); pixel 1: index 10 (planes 1, 3); pixel 2: index 15
        s.data = Literal({0xA0, 0x00, 0x60, 0x00, 0x20, 0x00, 0x60, 0x00});
        Bytes rgb;
        for (int i : {1, 10, 15}) {
            const Bytes c = colour(i);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
        cases.push_back({"16 colours in 4 planes", s, 8, kImageTypeIndexed, rgb});
        s.planes = 3;  // 8 colours: the fourth plane gone
        s.data = Literal({0xA0, 0x00, 0x60, 0x00, 0x20, 0x00});
        rgb.clear();
        for (int i : {1, 2, 7}) {
            const Bytes c = colour(i);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
        cases.push_back({"8 colours in 3 planes", s, 8, kImageTypeIndexed, rgb});
    }
    {
        PcxLayout s;  // 4 bits packed, odd width
        s.bits = 4;
        s.width = 3;
        s.headerPalette = sixteen;
        s.data = Literal({0x1F, 0x80});
        Bytes rgb;
        for (int i : {1, 15, 8}) {
            const Bytes c = colour(i);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
        cases.push_back({"4 bits packed", s, 8, kImageTypeIndexed, rgb});
        s.bits = 2;  // 2 bits: four colours of the table
        s.width = 5;
        s.data = Literal({0x1B, 0x40});
        rgb.clear();
        for (int i : {0, 1, 2, 3, 1}) {
            const Bytes c = colour(i);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
        cases.push_back({"2 bits packed", s, 8, kImageTypeIndexed, rgb});
    }
    {
        PcxLayout s;  // 8 bits with a grey table in reverse: the levels are the table's
        s.width = 3;
        Bytes reversed;
        for (int i = 0; i < 256; ++i)
            reversed.insert(reversed.end(), 3, static_cast<std::uint8_t>(255 - i));
        s.palette = reversed;
        s.data = Literal({0, 200, 255, 0});
        cases.push_back({"8 bits grey", s, 8, kImageTypeGrey, Trip({255, 255, 255, 55, 55, 55, 0, 0, 0})});
        s.palette = ColourTable();
        cases.push_back({"8 bits indexed", s, 8, kImageTypeIndexed, Trip({0, 255, 0, 200, 55, 200 * 7 % 256, 255, 0, 255 * 7 % 256})});
    }
    {
        PcxLayout s;  // 2 x 2, 3 planes, a run across the planes and the rows
        s.planes = 3;
        s.width = 2;
        s.height = 2;
        s.lineBytes = 2;
        // Row 0: red 1 2, green 9 9, blue 9 9; row 1: red 9 5, green 6 7, blue 8 8.
        s.data = Trip({1, 2, 0xC5, 9, 5, 6, 7, 0xC2, 8});
        cases.push_back({"24 bits with runs across lines", s, 24, kImageTypeRgb,
                         Trip({1, 9, 9, 2, 9, 9, 9, 6, 8, 5, 7, 8})});
        s.planes = 4;  // alpha is read and dropped
        s.height = 1;
        s.data = Trip({1, 2, 3, 4, 5, 6, 0xC2, 0xEE});
        cases.push_back({"32 bits, alpha dropped", s, 24, kImageTypeRgb, Trip({1, 3, 5, 2, 4, 6})});
    }
    {
        PcxLayout s;  // a window of the plane: x min and y min are not 0
        s.xmin = 100;
        s.ymin = 7;
        s.width = 2;
        s.palette = GreyRamp();
        s.data = Literal({40, 50});
        cases.push_back({"window origin", s, 8, kImageTypeGrey, Trip({40, 40, 40, 50, 50, 50})});
    }

    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        ImageRecord* r = ReadPcx(MakePcx(c.layout), &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        EXPECT_EQ(r->imageType, c.type);
        EXPECT_EQ(r->width, c.layout.width);
        EXPECT_EQ(r->height, c.layout.height);
        EXPECT_EQ(Rgb(*r), c.rgb);
        if (c.type == kImageTypeGrey) {
            EXPECT_FALSE(FormatGreyRemapNeeded(*r));
        }
    }
}

TEST_F(PcxTest, ResolutionWordsEqualToTheSizeMeanSeventyTwo)
{
    struct Case {
        std::uint16_t x, y;
        std::uint16_t wantX, wantY;
    };
    for (const Case& c : {Case{5, 3, 72, 72}, Case{0, 300, 72, 300}, Case{150, 0, 150, 72}, Case{5, 4, 5, 4}}) {
        PcxLayout s;
        s.width = 5;
        s.height = 3;
        s.dpiX = c.x;
        s.dpiY = c.y;
        s.palette = GreyRamp();
        s.data = Literal(Bytes(6 * 3, 1));
        Status status = 0;
        ImageRecord* r = ReadPcx(MakePcx(s), &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->resolutionX, c.wantX) << c.x << " " << c.y;
        EXPECT_EQ(r->resolutionY, c.wantY) << c.x << " " << c.y;
    }
}

// A DCX file of pages, each an 8-bit page with its own table.
Bytes MakeDcx(const std::vector<Bytes>& pages, bool zeroSecond = false)
{
    Bytes out = {0xB1, 0x68, 0xDE, 0x3A};
    std::uint32_t at = 4 + 4 * static_cast<std::uint32_t>(pages.size() + 1);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Le32(out, zeroSecond && i == 1 ? 0 : at);
        at += static_cast<std::uint32_t>(pages[i].size());
    }
    Le32(out, 0);
    for (const Bytes& p : pages)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(PcxTest, DcxPagesAreChosenByTheUntitledNumber)
{
    std::vector<Bytes> pages;
    for (int i = 0; i < 3; ++i) {
        PcxLayout s;
        s.width = 2;
        Bytes table = ColourTable();
        table[0] = static_cast<std::uint8_t>(100 + i);  // each page's own colours
        s.palette = table;
        s.data = Literal({0, static_cast<std::uint8_t>(i + 1)});
        pages.push_back(MakePcx(s));
    }
    const Bytes dcx = MakeDcx(pages);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        Status status = 0;
        ImageRecord* r = ReadPcx(dcx, &status, static_cast<std::int16_t>(page));
        ASSERT_EQ(status, kStatusOk);
        // Pixel 0 is entry 0 of the page's own table, not of the last page's.
        const Bytes rgb = Rgb(*r);
        EXPECT_EQ(rgb[0], 100 + page);
        EXPECT_EQ(rgb[3], page + 1);
    }
    Status status = 0;
    // A page the file does not hold: the file is short of it.
    EXPECT_EQ(ReadPcx(dcx, &status, 3), nullptr);  // past the table's zero
    EXPECT_EQ(status, kFormatDataEnds);
    EXPECT_EQ(ReadPcx(MakeDcx(pages, true), &status, 2), nullptr);  // a zero on the way
    EXPECT_EQ(status, kFormatDataEnds);
    EXPECT_EQ(ReadPcx(dcx, &status, -1), nullptr);
    EXPECT_EQ(status, kFormatDataEnds);
    // The probe reads the first page.
    MemoryFileStream file(dcx);
    ImageBuffer out{};
    ASSERT_EQ(PcxProbe(&file, &out), 1);
    EXPECT_EQ(out.serial, 1);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.depth, 8);
}

TEST_F(PcxTest, HostileFilesGiveAStatusAndHoldNothing)
{
    PcxLayout good;
    good.width = 3;
    good.height = 2;
    good.palette = GreyRamp();
    good.data = Literal({1, 2, 3, 0, 4, 5, 6, 0});
    const Bytes valid = MakePcx(good);

    struct Case {
        std::string name;
        Bytes bytes;
        Status status;
    };
    std::vector<Case> cases;
    auto with = [&](auto change) {
        PcxLayout s = good;
        change(s);
        return MakePcx(s);
    };
    auto patched = [&](std::size_t offset, std::uint8_t value) {
        Bytes b = valid;
        b[offset] = value;
        return b;
    };
    cases.push_back({"empty", {}, kFormatDataEnds});
    cases.push_back({"header cut", Bytes(valid.begin(), valid.begin() + 100), kFormatDataEnds});
    cases.push_back({"manufacturer", patched(0, 11), kFormatDataEnds});
    cases.push_back({"encoding", patched(2, 0), kFormatDataEnds});
    for (std::uint8_t v : {1, 4, 6, 255})
        cases.push_back({"version " + std::to_string(v), patched(1, v), kStatusUnsupported});
    for (auto [bits, planes] : {std::pair{1, 0}, {0, 1}})
        cases.push_back({"form " + std::to_string(bits) + "x" + std::to_string(planes),
                         with([&](PcxLayout& s) { s.bits = static_cast<std::uint8_t>(bits); s.planes = static_cast<std::uint8_t>(planes); }),
                         kFormatDataEnds});
    for (auto [bits, planes] : {std::pair{1, 5}, {2, 3}, {4, 2}, {8, 2}, {8, 5}, {3, 1}, {16, 1}})
        cases.push_back({"form " + std::to_string(bits) + "x" + std::to_string(planes),
                         with([&](PcxLayout& s) { s.bits = static_cast<std::uint8_t>(bits); s.planes = static_cast<std::uint8_t>(planes); }),
                         kStatusUnsupported});
    {
        Bytes b = valid;
        b[8] = 0;  // x max below x min
        b[9] = 0;
        b[4] = 5;
        cases.push_back({"negative width", b, kFormatDataEnds});
        Bytes c = valid;
        c[8] = 0xFF;  // x max 65535: wider than an image can be
        c[9] = 0xFF;
        cases.push_back({"width 65536", c, kStatusUnsupported});
    }
    cases.push_back({"line shorter than the pixels", with([](PcxLayout& s) { s.lineBytes = 2; }), kFormatDataEnds});
    cases.push_back({"line of 0 bytes", with([](PcxLayout& s) { s.lineBytes = 0; }), kFormatDataEnds});
    cases.push_back({"no palette marker", patched(valid.size() - 769, 11), kFormatDataEnds});
    cases.push_back({"palette cut", Bytes(valid.begin(), valid.end() - 1), kFormatDataEnds});
    cases.push_back({"rows cut", with([](PcxLayout& s) { s.data.resize(5); }), kFormatDataEnds});
    cases.push_back({"run cut before its value", with([](PcxLayout& s) { s.data = {1, 2, 3, 0, 4, 5, 0xC2}; }), kFormatDataEnds});
    cases.push_back({"largest page in a small file",
                     with([](PcxLayout& s) { s.width = 32767; s.height = 32767; s.lineBytes = 32768; }), kFormatDataEnds});
    cases.push_back({"tall page of zero runs", with([](PcxLayout& s) { s.height = 2000; s.data = Bytes(3000, 0xC0); }),
                     kFormatDataEnds});
    cases.push_back({"DCX with no table", {0xB1, 0x68, 0xDE, 0x3A}, kFormatDataEnds});
    cases.push_back({"DCX page past the end", {0xB1, 0x68, 0xDE, 0x3A, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0}, kFormatDataEnds});
    {
        Bytes dcx = {0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0};
        dcx.insert(dcx.end(), valid.begin(), valid.begin() + 60);
        cases.push_back({"DCX page cut", dcx, kFormatDataEnds});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadPcx(c.bytes, &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(FormatReadIsOpen());
    }
}

TEST_F(PcxTest, EveryTruncationFailsPlainlyOrReadsTheSamePixels)
{
    // A file of every form, cut at every length: a failure, or (a cut in the
    // colour file's unneeded table) the very same pixels.
    std::vector<Bytes> files;
    for (std::int16_t depth : {1, 8, 24}) {
        Bytes pixels;
        for (int i = 0; i < 7 * 3; ++i)
            pixels.push_back(depth == 1 ? (i % 3 ? 255 : 0) : static_cast<std::uint8_t>(i * 11));
        if (depth == 24)
            pixels.resize(7 * 3 * 3, 0xC7);
        ImageRecord* r = MakeImageWith(depth, depth == 24 ? kImageTypeRgb : depth == 1 ? kImageTypeBitmap : kImageTypeGrey, 7, 3, pixels);
        ASSERT_NE(r, nullptr);
        Status status = 0;
        files.push_back(WriteImage(r, kFormatPcx, 0, &status));
        ASSERT_EQ(status, kStatusOk);
    }
    for (const Bytes& file : files) {
        Status status = 0;
        ImageRecord* whole = ReadPcx(file, &status);
        ASSERT_EQ(status, kStatusOk);
        const Bytes expected = Rgb(*whole);
        for (std::size_t n = 0; n < file.size(); ++n) {
            ImageRecord* r = ReadPcx(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), &status);
            if (r)
                EXPECT_EQ(Rgb(*r), expected) << n;
            else
                EXPECT_LT(status, 0);
            EXPECT_FALSE(FormatReadIsOpen());
            DropAll();
        }
    }
}

// ---- writing ----

TEST_F(PcxTest, RunsAndThePadByteAreCodedAsTheFormatWants)
{
    // 203 pixels, an odd line: 200 equal bytes, 0xC5 alone, 0x3F alone, and
    // a last 0xFF that the pad byte joins.
    Bytes row(200, 7);
    row.push_back(0xC5);
    row.push_back(0x3F);
    row.push_back(0xFF);
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 203, 1, row);
    ASSERT_NE(r, nullptr);
    r->buffers[0].resolutionX = 300;
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(At16(b, 4), 0);
    EXPECT_EQ(At16(b, 6), 0);
    EXPECT_EQ(At16(b, 8), 202);
    EXPECT_EQ(At16(b, 10), 0);
    EXPECT_EQ(At16(b, 12), 300);
    EXPECT_EQ(At16(b, 14), 72);
    EXPECT_EQ(b[64], 0);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(At16(b, 66), 204);
    EXPECT_EQ(At16(b, 68), 1);
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 64), Bytes(48, 0));
    const Bytes data(b.begin() + 128, b.end() - 769);
    EXPECT_EQ(data, Trip({0xFF, 7, 0xFF, 7, 0xFF, 7, 0xCB, 7, 0xC1, 0xC5, 0x3F, 0xC2, 0xFF}));
    EXPECT_EQ(b[b.size() - 769], 12);
    EXPECT_EQ(Bytes(b.end() - 768, b.end()), GreyRamp());

    // A pad after another byte is a run of one 0xFF.
    ImageRecord* odd = MakeImageWith(8, kImageTypeGrey, 3, 1, {1, 2, 3});
    ASSERT_NE(odd, nullptr);
    const Bytes c = WriteImage(odd, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Bytes(c.begin() + 128, c.end() - 769), Trip({1, 2, 3, 0xC1, 0xFF}));
}

TEST_F(PcxTest, EachDepthWritesItsFormAndReadsBack)
{
    Status status = 0;
    // 1 bit: one plane of packed bits with a set bit black, as the header's
    // table says (index 0 white, 1 black), which readers that take the
    // table and readers that ignore it (showing a set bit black) agree on.
    Bytes bits(10 * 2, 0);
    bits[0] = bits[9] = bits[10 + 1] = 255;
    ImageRecord* mono = MakeImageWith(1, kImageTypeBitmap, 10, 2, bits);
    ASSERT_NE(mono, nullptr);
    Bytes b = WriteImage(mono, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(At16(b, 66), 2);
    Bytes header(48, 0);
    std::fill_n(header.begin(), 3, 255);
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 64), header);
    EXPECT_EQ(Bytes(b.begin() + 128, b.end()), Trip({0x7F, 0xBF, 0xBF, 0xC1, 0xFF}));  // no table after 1 bit
    ImageRecord* back = ReadPcx(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*back), Rgb(*mono));

    // 24 bits: three planes, red, green and blue, and a grey table after them.
    ImageRecord* colour = MakeImageWith(24, kImageTypeRgb, 2, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(colour, nullptr);
    b = WriteImage(colour, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(b[65], 3);
    EXPECT_EQ(At16(b, 66), 2);
    EXPECT_EQ(Bytes(b.begin() + 128, b.end() - 769), Trip({1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(Bytes(b.end() - 768, b.end()), GreyRamp());
    back = ReadPcx(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*back), Rgb(*colour));

    // Indexed: the image's palette closes the file.
    ImageRecord* indexed = MakeImageWith(8, kImageTypeIndexed, 4, 1, {0, 1, 2, 255});
    ASSERT_NE(indexed, nullptr);
    const Bytes table = ColourTable();
    std::memcpy(indexed->palette, table.data(), 768);
    indexed->colourCount = 256;
    b = WriteImage(indexed, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Bytes(b.end() - 768, b.end()), table);
    back = ReadPcx(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(Rgb(*back), Rgb(*indexed));

    // CMYK is written as RGB in three planes.
    ImageRecord* cmyk = MakeImageWith(32, kImageTypeCmyk, 3, 2, Bytes(24, 0));
    ASSERT_NE(cmyk, nullptr);
    b = WriteImage(cmyk, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[65], 3);
}

// A file named .dcx (in any case) is written as a DCX of one page: the
// signature, the page's offset right behind the 1024 entries of the table
// and zeros after it, then the page as a PCX file would hold it. Read back
// it is the picture on its first page and has no second one. Another name
// gives the bare PCX.
TEST_F(PcxTest, ANameOfTheDcxTypeIsWrittenAsADcxOfOnePage)
{
    Status status = 0;
    ImageRecord* colour = MakeImageWith(24, kImageTypeRgb, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    ASSERT_NE(colour, nullptr);
    std::strcpy(colour->path, "/pics/plain.pcx");
    const Bytes plain = WriteImage(colour, kFormatPcx, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    ASSERT_EQ(plain[0], kPcxManufacturer);
    for (const char* name : {"/pics/d1.dcx", "/pics/D2.DCX", "/pics.dcx/Pages.Dcx"}) {
        SCOPED_TRACE(name);
        std::strcpy(colour->path, name);
        const Bytes b = WriteImage(colour, kFormatPcx, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(b.size(), kDcxHeaderBytes + plain.size());
        EXPECT_EQ(At32(b, 0), kDcxSignature);
        EXPECT_EQ(At32(b, 4), kDcxHeaderBytes);
        EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + kDcxHeaderBytes), Bytes(kDcxHeaderBytes - 8, 0));
        EXPECT_EQ(Bytes(b.begin() + kDcxHeaderBytes, b.end()), plain) << "the page is the PCX file";
        ImageRecord* back = ReadPcx(b, &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(Rgb(*back), Rgb(*colour));
        EXPECT_EQ(ReadPcx(b, &status, 1), nullptr) << "one page only";
    }
    // A folder named like a DCX is no DCX name.
    std::strcpy(colour->path, "/pics.dcx/plain");
    EXPECT_EQ(WriteImage(colour, kFormatPcx, 0, &status), plain);
    EXPECT_TRUE(PcxPathIsDcx("a.DcX"));
    EXPECT_FALSE(PcxPathIsDcx("a.dcxx"));
    EXPECT_FALSE(PcxPathIsDcx("dcx"));
}

TEST_F(PcxTest, ReductionFlagsWriteAColourImageAsPaletteIndexes)
{
    Bytes pixels;
    const Bytes colours[] = {{255, 0, 0}, {0, 0, 255}, {10, 200, 30}};
    for (int i = 0; i < 12; ++i)
        pixels.insert(pixels.end(), colours[i % 3].begin(), colours[i % 3].end());
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 4, 3, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatPcx, 0x400 | 0x2000, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(b[65], 1);
    ImageRecord* back = ReadPcx(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(Rgb(*back), pixels);
}

TEST_F(PcxTest, ShortWritesGiveAFileStatus)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 300, 40, Bytes(300 * 40, 0x3A));
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const std::size_t size = WriteImage(r, kFormatPcx, 0, &status).size();
    ASSERT_EQ(status, kStatusOk);
    // The header, the rows, the table at the end.
    for (std::size_t limit : {std::size_t{50}, std::size_t{200}, size - 1}) {
        MemoryFileStream file;
        file.writeLimit = limit;
        r->formatCode = kFormatPcx;
        r->formatFlags = 0;
        RecordSetFile(r, &file);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << limit;
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

// ---- the independent tools ----

class PcxOracleTest : public PcxFixture<RoundTripTest> {};

// netpbm and ImageMagick decoding a file ($O) as PNM.
constexpr const char* kNetpbmPnm = "pcxtoppm $O";
constexpr const char* kMagickPnm = "convert-im6.q16 $O -depth 8 ppm:-";

TEST_F(PcxOracleTest, FilesTheToolsWriteReadPixelExact)
{
    if (!HaveTool(kMagick) || !HaveTool("ppmtopcx"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    struct Case {
        const char* name;
        const char* make;
        std::int16_t depth;
    };
    const Case made[] = {
        {"magick24.pcx", "convert-im6.q16 $I PCX:$O", 24},
        {"magickpalette.pcx", "convert-im6.q16 $I -colors 50 -type Palette PCX:$O", 8},
        // ImageMagick writes grey and two-colour pictures in three planes.
        {"magickgrey.pcx", "convert-im6.q16 $I -type Grayscale PCX:$O", 24},
        {"magick1.pcx", "convert-im6.q16 $I -monochrome PCX:$O", 24},
        {"netpbmgrey.pcx", "ppmtopgm $I | ppmtopcx -8bit > $O", 8},
        {"netpbm24.pcx", "ppmtopcx -24bit $I > $O", 24},
        {"netpbm256.pcx", "pnmquant 200 $I 2>/dev/null | ppmtopcx -8bit > $O", 8},
        {"netpbm16planes.pcx", "pnmquant 16 $I 2>/dev/null | ppmtopcx -planes 4 > $O", 8},
        {"netpbm16packed.pcx", "pnmquant 16 $I 2>/dev/null | ppmtopcx -packed > $O", 8},
        {"netpbm4packed.pcx", "pnmquant 4 $I 2>/dev/null | ppmtopcx -packed > $O", 8},
        {"netpbm1.pcx", "ppmtopgm $I | pgmtopbm -threshold | ppmtopcx > $O", 1},
    };
    // pcxtoppm is the truth here: ImageMagick reads 1-bit files with the
    // opposite sense (see below).
    std::vector<ToolFileCase> cases;
    for (const Case& c : made)
        cases.push_back({c.name, c.make, kFormatPcx, 0, 0, kStatusOk, c.depth, {}, kNetpbmPnm});
    ExpectToolFilesRead(cases);
}

TEST_F(PcxOracleTest, DcxPagesOfImageMagickReadPixelExact)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string second = dir_ + "/second.ppm";
    const std::string target = dir_ + "/pages.dcx";
    ASSERT_EQ(std::system(("convert-im6.q16 " + dir_ + "/source.ppm -negate " + second).c_str()), 0);
    ASSERT_EQ(std::system(("convert-im6.q16 " + dir_ + "/source.ppm " + second + " DCX:" + target).c_str()), 0);
    const Bytes file = LoadFile(target);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        Status status = 0;
        ImageRecord* r = ReadPcx(file, &status, static_cast<std::int16_t>(page));
        ASSERT_EQ(status, kStatusOk);
        const Bytes expected =
            RunForOutput("convert-im6.q16 '" + target + "[" + std::to_string(page) + "]' -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(expected.size(), std::size_t(kWidth) * kHeight * 3);
        EXPECT_EQ(Rgb(*r), expected);
    }
}

TEST_F(PcxOracleTest, FilesWeWriteReadPixelExactInTheTools)
{
    if (!HaveTool(kMagick) || !HaveTool("pcxtoppm"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    // Images of every kind we write, made by reading PNM files of the tools
    // through our PCX reader of the tools' own PCX files.
    struct Source {
        const char* name;
        const char* make;
        std::int16_t depth;
    };
    const Source sources[] = {
        {"1 bit", "ppmtopgm $I | pgmtopbm -threshold | ppmtopcx > $O", 1},
        {"indexed", "pnmquant 200 $I 2>/dev/null | ppmtopcx -8bit > $O", 8},
        {"grey", "ppmtopgm $I | ppmtopcx -8bit > $O", 8},
        {"24 bits", "ppmtopcx -24bit $I > $O", 24},
    };
    for (const Source& c : sources) {
        SCOPED_TRACE(c.name);
        const std::string foreign = dir_ + "/foreign.pcx";
        const std::string command = Expand(c.make, Picture(kWidth, kHeight), foreign) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Status status = 0;
        ImageRecord* r = ReadPcx(LoadFile(foreign), &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(r->buffers[0].depth, c.depth);
        // ImageMagick reads every 1-bit PCX file with a set bit black,
        // whatever the header's table says; pcxtoppm follows the table. Our
        // 1-bit files agree with both.
        ExpectWrittenFileReadsInTools(r, kFormatPcx, 0, "ours.pcx", {kMagickPnm, kNetpbmPnm});
    }
}

// 1-bit images of widths that fill and do not fill their last byte decode in
// ImageMagick and netpbm as the pixels saved, and read back here.
TEST_F(PcxOracleTest, OneBitImagesOfEveryWidthDecodeInTheToolsAsSaved)
{
    if (!HaveTool(kMagick) || !HaveTool("pcxtoppm"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    for (const int width : {1, 7, 8, 9, 17, 100}) {
        SCOPED_TRACE(width);
        const int height = 5;
        Bytes pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.push_back((i * 7 + i / 3) % 5 < 2 ? 255 : 0);
        ImageRecord* r = MakeImageWith(1, kImageTypeBitmap, static_cast<std::uint16_t>(width), height, pixels);
        ASSERT_NE(r, nullptr);
        ExpectWrittenFileReadsInTools(r, kFormatPcx, 0, "mono.pcx", {kMagickPnm, kNetpbmPnm});
        Status status = 0;
        ImageRecord* back = ReadPcx(LoadFile(dir_ + "/mono.pcx"), &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(Rgb(*back), Rgb(*r));
    }
}

}  // namespace

}  // namespace pcx_format_test
