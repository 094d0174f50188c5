/*
 * Builds GIF files byte by byte and checks what the reader, the probe and the writer make of them.
 * A GifLayout describes a file, Literal turns pixel indexes into its compressed data, MakeGif lays
 * out the bytes, and ReadGif passes them to the reader, whose record is compared as RGB. The
 * writing tests go the other way: they inspect the written bytes at fixed offsets, then read the
 * file back. Further tests exchange files with ImageMagick and netpbm, so that a mistake shared by
 * our reader and writer still shows. GifFixture resets the LZW state around each test and
 * registers the format.
 */
#include "formats/gif_format.h"

#include <gtest/gtest.h>

#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace gif_format_test {

namespace {

// Codes of `width` bits packed least significant bit first, in data
// sub-blocks of at most 255 bytes, closed by the empty block.
Bytes PackCodes(const std::vector<int>& codes, int width)
{
    Bytes packed;
    // Holds the bits not yet written, lowest first. Fewer than 8 remain after the inner loop, so
    // 32 bits leave ample room for the next code. Codes 4 and 1 at width 3 give 4 + (1 << 3) =
    // 0x0C with 6 bits waiting; a following 5 makes 0x14C, so 0x4C is written and one bit stays
    // behind.
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // The last partial byte goes out with zero bits above the codes. Without it the end code could
    // be lost.
    if (count > 0)
        packed.push_back(static_cast<std::uint8_t>(bits));
    Bytes out;
    // 600 packed bytes would become blocks of 255, 255 and 90. With no codes at all the loop does
    // nothing and the result is the empty block alone.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

// The codes of the pixels sent one by one, with a clear code before the
// table would need wider codes, so that every code has codeSize + 1 bits.
std::vector<int> LiteralCodes(const Bytes& pixels, int codeSize, bool end = true)
{
    // The clear code is the first value above the pixel indexes, and the end code is one more: 4
    // and 5 for a code size of 2. Every pixel must therefore be below clear, or it would be taken
    // for one of them.
    const int clear = 1 << codeSize;
    // A decoder adds one entry for each code after the first that follows a clear, starting at
    // clear + 2. After clear - 2 pixels the last entry is 2 * clear - 2, just before the codes
    // would widen. For code size 2 this is two pixels per clear. The code size must be at least 2,
    // as 1 would make the chunk zero and the remainder below undefined.
    const std::size_t chunk = static_cast<std::size_t>(clear - 2);
    std::vector<int> codes;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % chunk == 0)
            codes.push_back(clear);
        codes.push_back(pixels[i]);
    }
    // Leaving the end code out lets a test end the stream by running out of data instead.
    if (end)
        codes.push_back(clear + 1);
    return codes;
}

// The fixed width of codeSize + 1 is right only because LiteralCodes clears the table in time.
// Indexes {0, 1, 2, 3, 2} at code size 2 become the codes 4 0 1 4 2 3 4 2 5, which are 27 bits and
// so one sub-block of 4 bytes.
Bytes Literal(const Bytes& pixels, int codeSize) { return PackCodes(LiteralCodes(pixels, codeSize), codeSize + 1); }

Bytes Table(std::initializer_list<std::initializer_list<int>> colours)
{
    Bytes out;
    for (auto c : colours)
        for (int v : c)
            out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The flags' size field of a table of this many bytes.
std::uint8_t TableBits(std::size_t bytes)
{
    std::uint8_t bits = 0;
    // The field n stands for 2 << n entries of three bytes. 6 bytes give 0, 12 give 1 and 768 give
    // 7. A table should have a power of two entries, since any other length is rounded up and the
    // reader would take the bytes after it as colours.
    while ((std::size_t{2} << bits) * 3 < bytes)
        ++bits;
    return bits;
}

// The defaults give a 1 x 1 image with a four-colour table, but no pixel data: a test sets data
// itself, coded at the same codeSize. An empty global or local table is left out of the file
// together with its flag.
struct GifLayout {
    const char* signature = "GIF89a";
    std::uint16_t screenWidth = 0;  // 0: the image's
    std::uint16_t screenHeight = 0;
    Bytes global = Table({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    Bytes extensions;  // raw blocks before the image
    std::uint16_t left = 0, top = 0;
    std::uint16_t width = 1, height = 1;
    Bytes local;
    bool interlaced = false;
    int codeSize = 2;
    Bytes data;  // sub-blocks after the code size
    bool trailer = true;
};

// Nothing is checked for consistency here, so a test can describe a file that contradicts itself.
// Only the screen size is filled in, from the image's size when it is 0.
Bytes MakeGif(const GifLayout& s)
{
    Bytes out(s.signature, s.signature + 6);
    Le16(out, s.screenWidth ? s.screenWidth : s.width);
    Le16(out, s.screenHeight ? s.screenHeight : s.height);
    // Bit 7 says that a table follows and the low three bits give its size. The default table of
    // 12 bytes gives 0x81.
    out.push_back(static_cast<std::uint8_t>(s.global.empty() ? 0 : 0x80 | TableBits(s.global.size())));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), s.global.begin(), s.global.end());
    out.insert(out.end(), s.extensions.begin(), s.extensions.end());
    out.push_back(0x2C);
    Le16(out, s.left);
    Le16(out, s.top);
    Le16(out, s.width);
    Le16(out, s.height);
    // The same table bits as for the screen, with 0x40 marking interlaced rows. MakeGif doesn't
    // reorder anything: for an interlaced file the caller codes the rows in InterlacedOrder.
    out.push_back(static_cast<std::uint8_t>((s.local.empty() ? 0 : 0x80 | TableBits(s.local.size())) |
                                            (s.interlaced ? 0x40 : 0)));
    out.insert(out.end(), s.local.begin(), s.local.end());
    out.push_back(static_cast<std::uint8_t>(s.codeSize));
    out.insert(out.end(), s.data.begin(), s.data.end());
    if (s.trailer)
        out.push_back(0x3B);
    return out;
}

// Pixels of a table as RGB.
Bytes Colours(const Bytes& table, const Bytes& indexes)
{
    Bytes out;
    // An index past the end of the table gives black, which is also what the reader is expected to
    // give.
    for (std::uint8_t i : indexes)
        for (int k = 0; k < 3; ++k)
            out.push_back(3u * i + static_cast<unsigned>(k) < table.size() ? table[3u * i + static_cast<unsigned>(k)] : 0);
    return out;
}

// The rows of a height in the order an interlaced file codes them.
std::vector<int> InterlacedOrder(int height)
{
    std::vector<int> order;
    // Each pair is the first row and the step of one pass. Height 5 gives 0, 4, 2, 1, 3; for
    // height 2 the second and third passes have no rows and the order is 0, 1.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            order.push_back(y);
    return order;
}

// The base is a parameter so that the same set-up serves both the plain tests and those that run
// outside tools. Its members are reached through this-> because the compiler can't look them up in
// a dependent base otherwise.
template <class Base>
class GifFixture : public Base {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the GIF and LZW steps run while its
        // state is in place.
        Base::SetUp();
        LzwResetForTests();
        GifRegister();
    }
    void TearDown() override
    {
        LzwResetForTests();
        Base::TearDown();
    }
    // Frees the records a test has gathered so far, for loops that read many files. The pixel
    // buffer goes before its record, because both the buffer and the id are reached through the
    // record. The list is cleared afterwards so that no freed pointer stays in it; pointers a test
    // still keeps to those records are dead from here on.
    void DropAll()
    {
        for (ImageRecord* r : this->records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            FreeImageRecord(r);
        }
        this->records_.clear();
    }
    ImageRecord* ReadGif(const Bytes& bytes, Status* status) { return this->ReadImage(bytes, status, kFormatGif); }
};

class GifTest : public GifFixture<FormatTest> {};

// One file and what it must turn into. The expected width and height are taken from the layout,
// and depth and type tell which of the 1-bit, grey or indexed forms the reader should choose.
struct ReadCase {
    std::string name;
    GifLayout layout;
    std::int16_t depth;
    std::int16_t type;
    Bytes rgb;  // top row first
};

// The cases are gathered first and read in one loop at the end. Each push_back copies the layout,
// so a block can change s afterwards for its next case without touching the earlier ones.
TEST_F(GifTest, EveryFormReadsPixelExact)
{
    std::vector<ReadCase> cases;
    const Bytes four = GifLayout{}.global;
    {
        // Every kind of extension before the image; colours 2 and 3 of a
        // code size of 2 come out as they are.
        GifLayout s;
        s.width = 5;
        s.extensions = {0x21, 0xF9, 4, 1, 0, 0, 0, 0,                    // graphic control
                        0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0,    // comment in two sub-blocks
                        0x21, 0x01, 12, 0, 0, 0, 0, 1, 0, 1, 0, 8, 8, 0, 0, 1, 'x', 0,  // plain text
                        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                        3, 1, 0, 0, 0};  // application
        s.data = Literal({0, 1, 2, 3, 2}, 2);
        cases.push_back({"extensions skipped, four colours", s, 8, kImageTypeIndexed, Colours(four, {0, 1, 2, 3, 2})});
        s.signature = "GIF87a";
        s.extensions.clear();
        cases.push_back({"GIF87a", s, 8, kImageTypeIndexed, Colours(four, {0, 1, 2, 3, 2})});
        s.trailer = false;
        cases.push_back({"no trailer: the image is whole", s, 8, kImageTypeIndexed, Colours(four, {0, 1, 2, 3, 2})});
    }
    {
        // Black and white: a set bit is white, as we keep it, whichever way
        // round the table is.
        GifLayout s;
        s.width = 10;
        s.global = Table({{0, 0, 0}, {255, 255, 255}});
        // Ten pixels don't fill a whole number of bytes at 1 bit each, so the end of the row is
        // tested too.
        const Bytes pixels = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        s.data = Literal(pixels, 2);
        Bytes rgb;
        for (std::uint8_t p : pixels)
            rgb.insert(rgb.end(), 3, p ? 255 : 0);
        cases.push_back({"black then white", s, 1, kImageTypeBitmap, rgb});
        s.global = Table({{255, 255, 255}, {0, 0, 0}});
        // The indexes stay the same while the table is turned round, so every expected pixel
        // changes to its opposite.
        for (auto& v : rgb)
            v = static_cast<std::uint8_t>(255 - v);
        cases.push_back({"white then black", s, 1, kImageTypeBitmap, rgb});
        s.global = Table({{200, 0, 0}, {0, 0, 90}});  // two colours that are not black and white
        cases.push_back({"two colours", s, 8, kImageTypeIndexed, Colours(s.global, pixels)});
        s.global = Table({{0, 0, 0}, {255, 255, 255}});
        s.codeSize = 8;  // the table's two entries at the widest code size
        // Index 7 is legal at code size 8 but lies past the two entries of the table. It must come
        // out black even though the image is kept at 1 bit: the row is white, black, black, white.
        s.data = Literal({1, 0, 7, 1}, 8);
        s.width = 4;
        cases.push_back({"1 bit with code size 8, an index past the table is black", s, 1, kImageTypeBitmap,
                         Table({{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}})});
    }
    {
        // Sixteen grey entries in reverse: grey levels.
        GifLayout s;
        s.global.clear();
        // The levels fall in steps of 17, from 255 at index 0 to 0 at index 15. Index 3 is 255 -
        // 51 = 204, as expected below.
        for (int i = 0; i < 16; ++i)
            s.global.insert(s.global.end(), 3, static_cast<std::uint8_t>(255 - 17 * i));
        s.codeSize = 4;
        s.width = 3;
        s.data = Literal({0, 15, 3}, 4);
        cases.push_back({"sixteen greys", s, 8, kImageTypeGrey, Table({{255, 255, 255}, {0, 0, 0}, {204, 204, 204}})});
    }
    {
        // The image's own table takes the place of the file's, with or
        // without one; the position on the screen is not part of the image.
        GifLayout s;
        s.width = 3;
        // The screen is larger than the image and the image is placed away from its corner. The
        // record must still measure 3 x 1.
        s.screenWidth = 40;
        s.screenHeight = 30;
        s.left = 9;
        s.top = 7;
        s.local = Table({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21},
                         {22, 23, 24}});
        s.codeSize = 3;
        s.data = Literal({7, 0, 5}, 3);
        cases.push_back({"local table", s, 8, kImageTypeIndexed, Colours(s.local, {7, 0, 5})});
        s.global.clear();
        cases.push_back({"local table, no global one", s, 8, kImageTypeIndexed, Colours(s.local, {7, 0, 5})});
    }
    {
        // Interlaced rows come back in order; heights that leave passes empty.
        for (int height : {1, 2, 5, 11}) {
            GifLayout s;
            s.width = 2;
            s.height = static_cast<std::uint16_t>(height);
            s.interlaced = true;
            s.codeSize = 4;
            s.global.clear();
            // Red equals the index, so each colour identifies its palette entry. A row in the
            // wrong place then shows as a wrong colour.
            for (int i = 0; i < 16; ++i) {
                s.global.push_back(static_cast<std::uint8_t>(i));
                s.global.push_back(static_cast<std::uint8_t>(100 + i));
                s.global.push_back(7);
            }
            // Row y holds the indexes y and 15 - y. At height 5 the coded data is 0 15, 4 11, 2
            // 13, 1 14, 3 12, while the expected pixels below are built from top to bottom.
            Bytes coded;
            for (int y : InterlacedOrder(height)) {
                coded.push_back(static_cast<std::uint8_t>(y));
                coded.push_back(static_cast<std::uint8_t>(15 - y));
            }
            s.data = Literal(coded, 4);
            Bytes indexes;
            for (int y = 0; y < height; ++y) {
                indexes.push_back(static_cast<std::uint8_t>(y));
                indexes.push_back(static_cast<std::uint8_t>(15 - y));
            }
            cases.push_back({"interlaced, height " + std::to_string(height), s, 8, kImageTypeIndexed,
                             Colours(s.global, indexes)});
        }
    }

    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        ImageRecord* r = ReadGif(MakeGif(c.layout), &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        EXPECT_EQ(r->imageType, c.type);
        EXPECT_EQ(r->width, c.layout.width);
        EXPECT_EQ(r->height, c.layout.height);
        // The resolution is the same constant in both directions for every case, whatever the
        // file's screen size or position.
        EXPECT_EQ(r->resolutionX, kGifResolution);
        EXPECT_EQ(r->resolutionY, kGifResolution);
        EXPECT_EQ(Rgb(*r), c.rgb);
        // A grey image must be ready to use as it is, even when its table runs from white to black
        // as in the sixteen-grey case.
        if (c.type == kImageTypeGrey) {
            EXPECT_FALSE(FormatGreyRemapNeeded(*r));
        }
    }
}

// The palette is checked beyond the file's 16 entries because a pixel index may point there. Entry
// 15 is (25, 185, 45), and entries 16 to 255 must be zero rather than left over from something
// else.
TEST_F(GifTest, ASmallTableGivesTwoHundredFiftySixEntriesEndingInBlack)
{
    GifLayout s;
    s.global.clear();
    for (int i = 0; i < 16; ++i) {
        s.global.push_back(static_cast<std::uint8_t>(10 + i));
        s.global.push_back(static_cast<std::uint8_t>(200 - i));
        s.global.push_back(static_cast<std::uint8_t>(i * 3));
    }
    s.codeSize = 4;
    s.width = 2;
    s.data = Literal({15, 0}, 4);
    Status status = 0;
    ImageRecord* r = ReadGif(MakeGif(s), &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(r->colourCount, 256);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r->palette[i][k], i < 16 ? s.global[static_cast<std::size_t>(3 * i + k)] : 0) << i;
}

TEST_F(GifTest, OnlyTheRowCodedLastMayComeShort)
{
    // 4 x 3, the stream ending (end code, or the file) inside a row.
    GifLayout s;
    s.width = 4;
    s.height = 3;
    s.global = Table({{0, 0, 0}, {10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
    const Bytes pixels = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    // Makes the file with only the first n pixels coded. With end set, the stream closes properly
    // with the end code, the empty block and the trailer; without it, the file stops after the
    // last code byte.
    auto cut = [&](std::size_t n, bool end) {
        GifLayout t = s;
        t.data = PackCodes(LiteralCodes(Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(n)), 2, end), 3);
        if (!end)
            t.data.pop_back();  // no empty block: the file simply ends
        t.trailer = end;
        return MakeGif(t);
    };
    for (bool end : {true, false}) {
        SCOPED_TRACE(end ? "end code" : "file ends");
        Status status = 0;
        // Two pixels of the last row: the rest is index 0.
        ImageRecord* r = ReadGif(cut(10, end), &status);
        ASSERT_EQ(status, kStatusOk);
        const Bytes rgb = Rgb(*r);
        EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 30), Colours(s.global, Bytes(pixels.begin(), pixels.begin() + 10)));
        EXPECT_EQ(Bytes(rgb.begin() + 30, rgb.end()), Bytes(6, 0));
        // A row before the last one short: the data ends early.
        EXPECT_EQ(ReadGif(cut(6, end), &status), nullptr);
        EXPECT_EQ(status, kFormatDataEnds);
        EXPECT_FALSE(FormatReadIsOpen());
    }
    // Interlaced: the row coded last is row 1, not row 2.
    s.interlaced = true;
    Status status = 0;
    // Nine pixels fill row 0 with 1 2 3 1 and row 2 with 2 3 1 2, and leave a single 3 for row 1.
    // The expected picture therefore has its gap in the middle row, not at the bottom.
    GifLayout t = s;
    t.data = Literal(Bytes(pixels.begin(), pixels.begin() + 9), 2);  // rows 0, 2 and one pixel of row 1
    ImageRecord* r = ReadGif(MakeGif(t), &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*r), Colours(s.global, {1, 2, 3, 1, 3, 0, 0, 0, 2, 3, 1, 2}));
    // Seven pixels leave the bottom row one short. That is a failure here, because row 1 is still
    // to come after it.
    t.data = Literal(Bytes(pixels.begin(), pixels.begin() + 7), 2);  // row 2 short
    EXPECT_EQ(ReadGif(MakeGif(t), &status), nullptr);
    EXPECT_EQ(status, kFormatDataEnds);
}

TEST_F(GifTest, HostileFilesGiveAStatusAndHoldNothing)
{
    GifLayout good;
    good.width = 3;
    good.height = 2;
    good.data = Literal({1, 2, 3, 0, 1, 2}, 2);
    const Bytes valid = MakeGif(good);
    // Signature, screen descriptor and a table of four colours come to 25 bytes. The separator is
    // at 25, the rest of the descriptor at 26 to 34 and the code size at 35; the cuts below are
    // counted from these.
    const std::size_t image = 6 + 7 + 12;  // the image separator's offset

    struct Case {
        std::string name;
        Bytes bytes;
        Status status;
    };
    std::vector<Case> cases;
    // Each helper starts from a fresh copy of the good file, so a case differs from it in just the
    // one respect it names. Use with for a change to the layout, patched for one byte and cutAt
    // for a file that stops early.
    auto with = [&](auto change) {
        GifLayout s = good;
        change(s);
        return MakeGif(s);
    };
    auto patched = [&](std::size_t offset, std::uint8_t value) {
        Bytes b = valid;
        b[offset] = value;
        return b;
    };
    auto cutAt = [&](std::size_t n) { return Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)); };
    cases.push_back({"empty", {}, kFormatDataEnds});
    cases.push_back({"signature GIF88a", patched(4, '8'), kFormatDataEnds});
    cases.push_back({"signature cut", cutAt(4), kFormatDataEnds});
    cases.push_back({"screen cut", cutAt(10), kFormatDataEnds});
    cases.push_back({"global table cut", cutAt(20), kFormatDataEnds});
    cases.push_back({"no table at all", with([](GifLayout& s) { s.global.clear(); }), kFormatDataEnds});
    cases.push_back({"trailer before the image", patched(image, 0x3B), kFormatDataEnds});
    cases.push_back({"garbage block", patched(image, 0x00), kFormatDataEnds});
    cases.push_back({"descriptor cut", cutAt(image + 5), kFormatDataEnds});
    cases.push_back({"no code size", cutAt(image + 10), kFormatDataEnds});
    {
        // The local table has 12 bytes, and the cut at image + 10 + 6 leaves half of them.
        GifLayout s = good;
        s.local = Bytes(12, 1);
        const Bytes withLocal = MakeGif(s);
        cases.push_back({"local table cut", Bytes(withLocal.begin(), withLocal.begin() + static_cast<std::ptrdiff_t>(image + 10 + 6)),
                         kFormatDataEnds});
    }
    // The sub-block claims 200 bytes, but after its length only 12 remain: the letter, the image
    // descriptor with its separator and the code size.
    cases.push_back({"extension cut in its sub-block", with([](GifLayout& s) { s.extensions = {0x21, 0xFE, 200, 'a'}; s.data.clear(); s.trailer = false; }),
                     kFormatDataEnds});
    // The separator 0x2C that follows is read as the length of another sub-block, 44 bytes, of
    // which only 10 are there.
    cases.push_back({"extension without its empty block", with([](GifLayout& s) { s.extensions = {0x21, 0xFE, 1, 'a'}; s.data.clear(); s.trailer = false; }),
                     kFormatDataEnds});
    cases.push_back({"extension label only", Bytes(valid.begin(), valid.begin() + image), kFormatDataEnds});
    // The accepted code sizes are 2 to 8, so the values here include both neighbours of that
    // range.
    for (int size : {0, 1, 9, 11, 12, 255})
        cases.push_back({"code size " + std::to_string(size), with([&](GifLayout& s) { s.codeSize = size; }), kFormatDataEnds});
    cases.push_back({"width 0", with([](GifLayout& s) { s.width = 0; }), kFormatDataEnds});
    cases.push_back({"height 0", with([](GifLayout& s) { s.height = 0; }), kFormatDataEnds});
    // This has a status of its own: the file is well formed but the image is too wide. A width of
    // 32767 still passes the header, as the next cases show.
    cases.push_back({"width 40000", with([](GifLayout& s) { s.width = 40000; }), kStatusUnsupported});  // too large
    // Up to here the header fails, which the probe sees too.
    const std::size_t headerCases = cases.size();
    // The header is valid but the data holds six pixels, so row 0 itself is short. The read has to
    // end with the data and not go on through the rows the header promises.
    cases.push_back({"largest image in a small file", with([](GifLayout& s) { s.width = 32767; s.height = 32767; }),
                     kFormatDataEnds});
    cases.push_back({"largest interlaced image in a small file",
                     with([](GifLayout& s) { s.width = 32767; s.height = 32767; s.interlaced = true; }), kFormatDataEnds});
    cases.push_back({"no image data", with([](GifLayout& s) { s.data = {0}; }), kFormatDataEnds});
    // 0x0C holds the codes 4 and 1 and two spare bits, too few for another code. One pixel of row
    // 0 is all there is.
    cases.push_back({"an empty block before the end code", with([](GifLayout& s) { s.data = {1, 0x0C, 0}; }), kFormatDataEnds});
    // Codes: clear 4, end 5, the first free code 6.
    cases.push_back({"code above the next free one", with([](GifLayout& s) { s.data = PackCodes({4, 1, 7, 1, 1, 1, 1, 5}, 3); }),
                     kFormatDataEnds});
    // Code 6 would repeat the previous string with its first pixel added, but right after a clear
    // there is no previous string.
    cases.push_back({"a string code first after clear", with([](GifLayout& s) { s.data = PackCodes({4, 6, 1, 1, 1, 1, 1, 5}, 3); }),
                     kFormatDataEnds});
    cases.push_back({"a string code first, no clear", with([](GifLayout& s) { s.data = PackCodes({6, 1, 1, 1, 1, 1, 5}, 3); }),
                     kFormatDataEnds});
    cases.push_back({"sub-block longer than the file", with([](GifLayout& s) { s.data = {200, 0x0C}; s.trailer = false; }),
                     kFormatDataEnds});

    // Every file goes through the full read, which must return no record, give the expected status
    // and leave no read open. The probe is only checked for the cases whose header fails, as it
    // has no reason to refuse the later ones.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadGif(c.bytes, &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(FormatReadIsOpen());
        MemoryFileStream file(c.bytes);
        ImageBuffer out{};
        if (i < headerCases) {
            EXPECT_EQ(GifProbe(&file, &out), 0);
        }
    }
    // A stream with no clear code at its start is read as the codes say.
    Status status = 0;
    // Pixels 1 and 2 come before the first clear, so the table must start out as if one had been
    // read. The codes then give 3 0, a clear, 1 2 and the end, which are the six pixels of the 3 x
    // 2 image.
    ImageRecord* r = ReadGif(with([](GifLayout& s) { s.data = PackCodes({1, 2, 4, 3, 0, 4, 1, 2, 5}, 3); }), &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*r), Colours(good.global, {1, 2, 3, 0, 1, 2}));
}

TEST_F(GifTest, ProbeReadsTheGeometryOnly)
{
    GifLayout s;
    s.width = 300;
    s.height = 2;
    s.interlaced = true;
    s.data = Literal(Bytes(600, 3), 2);
    MemoryFileStream file(MakeGif(s));
    ImageBuffer out{};
    // Counted after the file and the output exist, so that any difference at the end comes from
    // the probe itself.
    const std::size_t blocksBefore = BlockCount();
    ASSERT_EQ(GifProbe(&file, &out), 1);
    EXPECT_EQ(out.serial, 1);
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.depth, 8);
    EXPECT_EQ(out.bytesPerRow, 300);
    EXPECT_EQ(BlockCount(), blocksBefore) << "the probe keeps nothing of the file";
}

// ---- writing ----

TEST_F(GifTest, OneBitImagesKeepTheirWidthAndSense)
{
    // 13 pixels: the file says 13 and the codes carry 13 pixels a row.
    Bytes pixels(13 * 2, 0);
    // Pixel 12 is the last of row 0 and lies in the second byte of a packed row, beside padding
    // bits. Pixel 18 is column 5 of row 1 and would move if a row were coded with 16 pixels
    // instead of 13.
    for (std::size_t i : {0u, 3u, 12u, 13u + 5u})
        pixels[i] = 255;
    ImageRecord* r = MakeImageWith(1, kImageTypeBitmap, 13, 2, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatGif, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes({'G', 'I', 'F', '8', '7', 'a'}));
    EXPECT_EQ(At16(b, 6), 13);
    EXPECT_EQ(At16(b, 8), 2);
    // The 0x80 bit announces a table and the low three bits are 0, for two entries. The table is
    // thus 6 bytes from offset 13, which puts the separator at 19.
    EXPECT_EQ(b[10], 0xF0);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[12], 0);
    EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 19), Table({{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(b[19], 0x2C);
    EXPECT_EQ(At16(b, 20), 0);
    EXPECT_EQ(At16(b, 22), 0);
    EXPECT_EQ(At16(b, 24), 13);
    EXPECT_EQ(At16(b, 26), 2);
    EXPECT_EQ(b[28], 0);
    // GIF allows no code size below 2, even where one bit per pixel would do.
    EXPECT_EQ(b[29], 2);
    EXPECT_EQ(b[b.size() - 2], 0);
    EXPECT_EQ(b.back(), 0x3B);
    ImageRecord* back = ReadGif(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->buffers[0].depth, 1);
    EXPECT_EQ(back->width, 13);
    EXPECT_EQ(Rgb(*back), Rgb(*r));
}

TEST_F(GifTest, EightBitImagesWriteTheirTable)
{
    Status status = 0;
    Bytes pixels;
    // 37 is odd, so the sequence passes through all 256 values before it repeats, and the 1200
    // pixels use every table entry.
    for (int i = 0; i < 40 * 30; ++i)
        pixels.push_back(static_cast<std::uint8_t>((i * 37) % 256));
    // Grey: a ramp.
    ImageRecord* grey = MakeImageWith(8, kImageTypeGrey, 40, 30, pixels);
    ASSERT_NE(grey, nullptr);
    Bytes b = WriteImage(grey, kFormatGif, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    // The low three bits are 7, for 256 entries. The table takes 768 bytes from offset 13, and the
    // code size follows the 10 bytes of separator and descriptor, at 791.
    EXPECT_EQ(b[10], 0xF7);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Bytes(b.begin() + 13 + 3 * i, b.begin() + 16 + 3 * i), Bytes(3, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(b[13 + 768 + 10], 8);  // the code size
    ImageRecord* back = ReadGif(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeGrey);
    EXPECT_EQ(Rgb(*back), Rgb(*grey));

    // Indexed: the image's palette.
    ImageRecord* indexed = MakeImageWith(8, kImageTypeIndexed, 40, 30, pixels);
    ASSERT_NE(indexed, nullptr);
    // Red and green add up to 255 and so are never equal, which keeps the table from being taken
    // for greys when the file is read back. Blue wraps past 255; entry 5 is (5, 250, 35).
    for (int i = 0; i < 256; ++i) {
        indexed->palette[i][0] = static_cast<std::uint8_t>(i);
        indexed->palette[i][1] = static_cast<std::uint8_t>(255 - i);
        indexed->palette[i][2] = static_cast<std::uint8_t>(i * 7);
    }
    indexed->colourCount = 256;
    b = WriteImage(indexed, kFormatGif, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Bytes(b.begin() + 13 + 3 * 5, b.begin() + 16 + 3 * 5), Table({{5, 250, 35}}));
    back = ReadGif(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(Rgb(*back), Rgb(*indexed));
}

TEST_F(GifTest, ColourImagesNeedAReductionToAPalette)
{
    Bytes pixels;
    const Bytes colours[] = {{255, 0, 0}, {0, 0, 255}, {10, 200, 30}};
    // Only three different colours occur, so the palette can hold them exactly and the pixels must
    // come back unchanged.
    for (int i = 0; i < 12; ++i)
        pixels.insert(pixels.end(), colours[i % 3].begin(), colours[i % 3].end());
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 4, 3, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatGif, 0x400 | 0x2000, &status);
    ASSERT_EQ(status, kStatusOk);
    ImageRecord* back = ReadGif(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(Rgb(*back), pixels);
    // No reduction asked: nothing to put in a GIF file.
    EXPECT_TRUE(WriteImage(r, kFormatGif, 0, &status).empty());
    EXPECT_EQ(status, kStatusUnsupported);
    EXPECT_FALSE(FormatWriteIsOpen());
}

TEST_F(GifTest, ShortWritesGiveAFileStatus)
{
    Bytes pixels;
    for (int i = 0; i < 300 * 40; ++i)
        pixels.push_back(static_cast<std::uint8_t>(i * 13 + i / 300));
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 300, 40, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    // A complete write first gives the file's length. The limits then fall in the colour table
    // (50), beyond the 792 bytes that come before the image data (2000), and one byte before the
    // end.
    const std::size_t size = WriteImage(r, kFormatGif, 0, &status).size();
    ASSERT_EQ(status, kStatusOk);
    for (std::size_t limit : {std::size_t{50}, std::size_t{2000}, size - 1}) {
        MemoryFileStream file;
        file.writeLimit = limit;
        // The writer is called directly here, so the code and flags it works from are set on the
        // record by hand.
        r->formatCode = kFormatGif;
        r->formatFlags = 0;
        RecordSetFile(r, &file);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << limit;
        // The stream lives only for this round of the loop, so the record must let go of it before
        // it is destroyed.
        RecordSetFile(r, nullptr);
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

TEST_F(GifTest, EveryTruncationFailsPlainlyOrKeepsEveryEarlierRow)
{
    // Files we write (1 bit, grey) and an interlaced one, cut at every
    // length: a failure, or every row but the one coded last as in the whole.
    std::vector<std::pair<Bytes, int>> files;  // the file and its row coded last
    for (std::int16_t depth : {1, 8}) {
        Bytes pixels;
        for (int i = 0; i < 11 * 5; ++i)
            pixels.push_back(depth == 1 ? (i % 3 ? 255 : 0) : static_cast<std::uint8_t>(i * 11));
        ImageRecord* r = MakeImageWith(depth, depth == 1 ? kImageTypeBitmap : kImageTypeGrey, 11, 5, pixels);
        ASSERT_NE(r, nullptr);
        Status status = 0;
        files.push_back({WriteImage(r, kFormatGif, 0, &status), 4});
        ASSERT_EQ(status, kStatusOk);
    }
    {
        GifLayout s;
        s.width = 3;
        s.height = 6;
        s.interlaced = true;
        Bytes coded;
        for (int i = 0; i < 18; ++i)
            coded.push_back(static_cast<std::uint8_t>(i % 4));
        s.data = Literal(coded, 2);
        // Six rows are coded in the order 0, 4, 2, 1, 3, 5, so the row coded last is again the
        // bottom one, as it is in the files we write, where it is row 4 of 5.
        files.push_back({MakeGif(s), 5});
    }
    for (const auto& [file, lastRow] : files) {
        Status status = 0;
        ImageRecord* whole = ReadGif(file, &status);
        ASSERT_EQ(status, kStatusOk);
        // The pixels and measures are copied out before the loop, because DropAll frees the
        // gathered records and whole must not be used after that.
        const Bytes expected = Rgb(*whole);
        const std::size_t rowBytes = std::size_t{whole->width} * 3;
        const std::size_t height = whole->height;
        for (std::size_t n = 0; n < file.size(); ++n) {
            ImageRecord* r = ReadGif(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), &status);
            if (r) {
                const Bytes rgb = Rgb(*r);
                for (std::size_t y = 0; y < height; ++y) {
                    // The row coded last may be partly filled when the data stops inside it, so
                    // nothing is asked of it. Any earlier row must be complete.
                    if (static_cast<int>(y) == lastRow)
                        continue;
                    EXPECT_EQ(Bytes(rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                                        rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes)),
                                  Bytes(expected.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                                        expected.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes)))
                            << n << " row " << y;
                }
            } else {
                EXPECT_LT(status, 0);
            }
            EXPECT_FALSE(FormatReadIsOpen());
                // Records are released after each cut, or one could pile up for every length of
                // every file.
                DropAll();
        }
    }
}

// ---- the independent tools ----

class GifOracleTest : public GifFixture<RoundTripTest> {};

// netpbm and ImageMagick decoding a file ($O) as PNM.
constexpr const char* kNetpbmPnm = "giftopnm $O";
// The depth is fixed at 8 so that each sample is one byte and can be compared directly with the
// record's RGB.
constexpr const char* kMagickPnm = "convert-im6.q16 $O -depth 8 ppm:-";

// The commands cover both versions of the format, interlacing, grey and small tables, and a
// comment block. The depth beside each is what our reader must choose: 1 for the black and white
// files, 8 for the others, even those with 3 or 4 colours.
TEST_F(GifOracleTest, FilesTheToolsWriteReadPixelExact)
{
    if (!HaveTool(kMagick) || !HaveTool("ppmtogif") || !HaveTool("giftopnm"))
        VISTRL_ORACLE_MISSING("ImageMagick, netpbm or giflib");
    const struct {
        const char* name;
        const char* make;
        std::int16_t depth;
    } made[] = {
        {"magick256.gif", "convert-im6.q16 $I GIF:$O", 8},
        {"magick50i.gif", "convert-im6.q16 $I -colors 50 -interlace GIF GIF:$O", 8},
        {"magick4.gif", "convert-im6.q16 $I -colors 4 GIF:$O", 8},
        {"magickgrey.gif", "convert-im6.q16 $I -colorspace Gray GIF:$O", 8},
        {"magick1.gif", "convert-im6.q16 $I -monochrome GIF:$O", 1},
        {"magick87a.gif", "convert-im6.q16 $I -colors 20 GIF87:$O", 8},
        {"netpbm200.gif", "pnmquant 200 $I 2>/dev/null | ppmtogif > $O", 8},
        {"netpbm3i.gif", "pnmquant 3 $I 2>/dev/null | ppmtogif -interlace > $O", 8},
        {"netpbmgrey.gif", "ppmtopgm $I | ppmtogif > $O", 8},
        {"netpbm1.gif", "ppmtopgm $I | pgmtopbm -threshold | ppmtogif > $O", 1},
        {"netpbmcomment.gif", "pnmquant 30 $I 2>/dev/null | ppmtogif -comment hello > $O", 8},
    };
    // giftopnm is the truth, and ImageMagick must agree with it.
    std::vector<ToolFileCase> cases;
    // Both decoders are handed over with each file, so a disagreement between the tools is noticed
    // as well as one with our reader.
    for (const auto& c : made)
        cases.push_back({c.name, c.make, kFormatGif, 0, 0, kStatusOk, c.depth, kMagickPnm, kNetpbmPnm});
    ExpectToolFilesRead(cases);
}

TEST_F(GifOracleTest, FilesWeWriteReadPixelExactInTheTools)
{
    if (!HaveTool(kMagick) || !HaveTool("giftopnm"))
        VISTRL_ORACLE_MISSING("ImageMagick or giflib");
    const struct {
        const char* name;
        const char* make;
        std::int16_t depth;
        std::uint32_t flags;
    } sources[] = {
        {"1 bit", "convert-im6.q16 $I -monochrome GIF:$O", 1, 0},
        {"indexed", "convert-im6.q16 $I -colors 100 GIF:$O", 8, 0},
        {"grey", "convert-im6.q16 $I -colorspace Gray GIF:$O", 8, 0},
    };
    // A tool writes the file, we read it and write it again, and both tools decode the result. The
    // depth is checked first, so that each source really exercises the form it is named for.
    for (const auto& c : sources) {
        SCOPED_TRACE(c.name);
        const std::string foreign = dir_ + "/foreign.gif";
        const std::string command = Expand(c.make, Picture(kWidth, kHeight), foreign) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Status status = 0;
        ImageRecord* r = ReadGif(LoadFile(foreign), &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(r->buffers[0].depth, c.depth);
        ExpectWrittenFileReadsInTools(r, kFormatGif, c.flags, "ours.gif", {kMagickPnm, kNetpbmPnm});
    }
    // A colour image reduced on the way: the tools see the colours we read back.
    const Bytes ppm = LoadFile(dir_ + "/source.ppm");
    // The pixels are the last width * height * 3 bytes of the file, which skips the header without
    // parsing it. The size check keeps that subtraction from reaching before the start.
    ASSERT_GE(ppm.size(), std::size_t{kWidth} * kHeight * 3);
    ImageRecord* colour =
        MakeImageWith(24, kImageTypeRgb, kWidth, kHeight, Bytes(ppm.end() - kWidth * kHeight * 3, ppm.end()));
    ASSERT_NE(colour, nullptr);
    Status status = 0;
    const Bytes ours = WriteImage(colour, kFormatGif, 0x400 | 0x2000, &status);
    ASSERT_EQ(status, kStatusOk);
    const std::string written = dir_ + "/reduced.gif";
    SaveFile(written, ours);
    // The reduction may change colours, so the source can't serve as the expected picture. What we
    // read back from our own file is compared with what each tool sees in it.
    ImageRecord* back = ReadGif(ours, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(MagickRgb(written), Rgb(*back));
    EXPECT_EQ(NetpbmRgb("giftopnm", written), Rgb(*back));
}

}  // namespace

}  // namespace gif_format_test
