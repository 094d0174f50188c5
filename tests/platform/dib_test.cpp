#include "platform/dib.h"

#include <gtest/gtest.h>

#include <vector>

namespace dib_test {

namespace {

void PutU32(std::vector<std::byte>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::vector<std::byte>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::byte>(v & 0xFF));
    out.push_back(static_cast<std::byte>(v >> 8));
}

struct DibFields {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> table;  // 0x00RRGGBB
    std::vector<std::uint8_t> rows;    // as stored, padded
    std::uint16_t planes = 1;
};

std::vector<std::byte> Pack(const DibFields& s)
{
    std::vector<std::byte> out;
    PutU32(out, kDibInfoHeaderSize);                  // biSize
    PutU32(out, static_cast<std::uint32_t>(s.width));   // biWidth
    PutU32(out, static_cast<std::uint32_t>(s.height));  // biHeight
    PutU16(out, s.planes);                            // biPlanes
    PutU16(out, s.bitCount);                          // biBitCount
    PutU32(out, s.compression);                       // biCompression
    PutU32(out, 0);                                   // biSizeImage
    PutU32(out, 2835);                                // biXPelsPerMeter
    PutU32(out, 2835);                                // biYPelsPerMeter
    PutU32(out, s.colorsUsed);                        // biClrUsed
    PutU32(out, 0);                                   // biClrImportant
    for (std::uint32_t c : s.table) {
        out.push_back(static_cast<std::byte>(c & 0xFF));
        out.push_back(static_cast<std::byte>((c >> 8) & 0xFF));
        out.push_back(static_cast<std::byte>((c >> 16) & 0xFF));
        out.push_back(std::byte{0});
    }
    for (std::uint8_t b : s.rows)
        out.push_back(static_cast<std::byte>(b));
    return out;
}

std::vector<std::uint32_t> DecodeAll(const DibView& v)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(v.width) * v.height);
    for (int y = 0; y < v.height; ++y)
        DibDecodeRow(v, y, 0, v.width, px.data() + static_cast<std::size_t>(y) * v.width);
    return px;
}

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u,
                        kWhite = 0xFFFFFFFFu;

struct DecodeCase {
    const char* name;
    DibFields fields;
    std::vector<std::uint32_t> expected;  // top-down
};

TEST(Dib, DecodesEveryDepthInBothRowOrders)
{
    const std::vector<DecodeCase> cases = {
        // 1-bit, 10 wide, two rows bottom-up: stored first is the bottom row.
        {"1-bit bottom-up",
         {10, 2, 1, 0, 2, {0x000000, 0xFFFFFF}, {0x00, 0x40, 0, 0, /*bottom*/ 0xA0, 0x80, 0, 0}, 1},
         {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite, kBlack,
          kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
        {"4-bit top-down",
         {3, -2, 4, 0, 3, {0xFF0000, 0x00FF00, 0x0000FF}, {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0}, 1},
         {kRed, kGreen, kBlue, kBlue, kBlue, kGreen}},
        {"8-bit bottom-up, short table, index beyond it is black",
         {2, 2, 8, 0, 2, {0xFF0000, 0x0000FF}, {1, 9, 0, 0, 0, 1, 0, 0}, 1},
         {kRed, kBlue, kBlue, kBlack}},
        {"24-bit bottom-up with padding",
         {1, 2, 24, 0, 0, {}, {0xFF, 0x00, 0x00, 0x00, /*bottom*/ 0x00, 0x00, 0xFF, 0x00}, 1},
         {kRed, kBlue}},
        {"32-bit top-down",
         {2, -1, 32, 0, 0, {}, {0x00, 0xFF, 0x00, 0x00, 0x10, 0x20, 0x30, 0x99}, 1},
         {kGreen, 0xFF302010u}},
    };
    for (const DecodeCase& c : cases) {
        const std::vector<std::byte> packed = Pack(c.fields);
        DibView v;
        ASSERT_EQ(DibParse(packed, v), kStatusOk) << c.name;
        EXPECT_EQ(v.width, c.fields.width) << c.name;
        EXPECT_EQ(v.height, std::abs(c.fields.height)) << c.name;
        EXPECT_EQ(v.topDown, c.fields.height < 0) << c.name;
        EXPECT_EQ(DecodeAll(v), c.expected) << c.name;
    }
}

TEST(Dib, DecodesFromAColumnOffset)
{
    DibFields s{12, 1, 4, 0, 16, {}, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0, 0}, 1};
    for (std::uint32_t i = 0; i < 16; ++i)
        s.table.push_back(i * 0x10);  // blue ramp
    const std::vector<std::byte> packed = Pack(s);
    DibView v;
    ASSERT_EQ(DibParse(packed, v), kStatusOk);
    std::uint32_t out[5];
    DibDecodeRow(v, 0, 3, 5, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], 0xFF000000u | static_cast<std::uint32_t>((3 + i) * 0x10)) << i;
}

TEST(Dib, RowsArePaddedToFourBytes)
{
    EXPECT_EQ(DibRowBytes(1, 1), 4);
    EXPECT_EQ(DibRowBytes(33, 1), 8);
    EXPECT_EQ(DibRowBytes(9, 4), 8);
    EXPECT_EQ(DibRowBytes(5, 8), 8);
    EXPECT_EQ(DibRowBytes(3, 24), 12);
    EXPECT_EQ(DibRowBytes(4, 24), 12);
}

TEST(Dib, EveryTruncationIsRefused)
{
    const std::vector<std::byte> packed = Pack({5, 3, 8, 0, 4, {1, 2, 3, 4}, std::vector<std::uint8_t>(24, 1), 1});
    DibView v;
    ASSERT_EQ(DibParse(packed, v), kStatusOk);
    for (std::size_t n = 0; n < packed.size(); ++n)
        EXPECT_EQ(DibParse(std::span(packed.data(), n), v), kStatusFileError) << n;
}

TEST(Dib, MalformedHeadersGiveClearStatus)
{
    struct Case {
        const char* name;
        DibFields fields;
        Status status;
    };
    const std::vector<std::uint8_t> rows(64, 0);
    const Case cases[] = {
        {"zero width", {0, 2, 8, 0, 0, {}, rows, 1}, kStatusFileError},
        {"zero height", {2, 0, 8, 0, 0, {}, rows, 1}, kStatusFileError},
        {"negative width", {-2, 2, 8, 0, 0, {}, rows, 1}, kStatusFileError},
        {"huge width", {1 << 30, 1, 1, 0, 0, {}, rows, 1}, kStatusFileError},
        {"huge top-down height", {1, -(1 << 30), 1, 0, 0, {}, rows, 1}, kStatusFileError},
        {"two planes", {2, 2, 8, 0, 0, {}, rows, 2}, kStatusFileError},
        {"run-length rows", {2, 2, 8, 1, 0, {}, rows, 1}, kStatusUnsupported},
        {"16-bit", {2, 2, 16, 0, 0, {}, rows, 1}, kStatusUnsupported},
        {"more colours than the depth holds", {2, 2, 1, 0, 3, {0, 0, 0}, rows, 1}, kStatusFileError},
    };
    for (const Case& c : cases) {
        DibView v;
        EXPECT_EQ(DibParse(Pack(c.fields), v), c.status) << c.name;
    }
}

// A 32-bit picture with its opacity, as the fifth version's header gives it:
// bit fields of blue, green, red and alpha. The same header with other masks.
std::vector<std::byte> PackWithMasks(std::uint32_t headerSize, std::uint16_t bitCount, std::uint32_t compression,
                                     std::uint32_t red, std::uint32_t alpha, const std::vector<std::uint32_t>& argb,
                                     int width)
{
    std::vector<std::byte> out;
    const int height = static_cast<int>(argb.size()) / width;
    PutU32(out, headerSize);                           // size
    PutU32(out, static_cast<std::uint32_t>(width));    // width
    PutU32(out, static_cast<std::uint32_t>(-height));  // height, top-down
    PutU16(out, 1);                                    // planes
    PutU16(out, bitCount);                             // bits per pixel
    PutU32(out, compression);                          // compression
    for (int i = 0; i < 5; ++i)
        PutU32(out, 0);                                // image size, resolutions, colours used, important
    PutU32(out, red);                                  // red mask
    PutU32(out, kDibGreenMask);                        // green mask
    PutU32(out, kDibBlueMask);                         // blue mask
    PutU32(out, alpha);                                // alpha mask
    out.resize(headerSize);                            // colour space and the rest: 0
    for (std::uint32_t p : argb)
        PutU32(out, p);
    return out;
}

TEST(Dib, BitFieldsOfTheUsualLayoutCarryTheOpacity)
{
    const std::vector<std::uint32_t> argb = {0x00000000u, 0x800000FFu, 0xFFFF0000u, 0x40102030u};
    const std::vector<std::byte> packed =
        PackWithMasks(kDibV5HeaderSize, 32, kDibBitFields, kDibRedMask, kDibAlphaMask, argb, 2);
    DibView v;
    ASSERT_EQ(DibParse(packed, v), kStatusOk);
    EXPECT_TRUE(v.alpha);
    EXPECT_EQ(DecodeAll(v), (std::vector<std::uint32_t>{kBlack, kBlue, kRed, 0xFF102030u})) << "colours as they are";
    std::uint8_t opacity[2];
    DibAlphaRow(v, 0, 0, 2, opacity);
    EXPECT_EQ(opacity[0], 0);
    EXPECT_EQ(opacity[1], 0x80);
    DibAlphaRow(v, 1, 1, 1, opacity);
    EXPECT_EQ(opacity[0], 0x40);
    // Without an alpha mask the fourth byte is nothing: every pixel opaque.
    ASSERT_EQ(DibParse(PackWithMasks(kDibMaskedHeaderSize, 32, kDibBitFields, kDibRedMask, 0, argb, 2), v), kStatusOk);
    EXPECT_FALSE(v.alpha);
    DibAlphaRow(v, 0, 0, 2, opacity);
    EXPECT_EQ(opacity[0], 255);
    EXPECT_EQ(opacity[1], 255);
    // Plain rows have no opacity either, whatever their fourth byte holds.
    ASSERT_EQ(DibParse(PackWithMasks(kDibV5HeaderSize, 32, 0, 0, 0, argb, 2), v), kStatusOk);
    EXPECT_FALSE(v.alpha);

    struct Case {
        const char* name;
        std::uint32_t headerSize;
        std::uint16_t bitCount;
        std::uint32_t red, alpha;
    };
    const Case refused[] = {
        {"masks after a short header", kDibInfoHeaderSize, 32, kDibRedMask, kDibAlphaMask},
        {"another red", kDibV5HeaderSize, 32, 0x000000FFu, kDibAlphaMask},
        {"another alpha", kDibV5HeaderSize, 32, kDibRedMask, 0x0000FF00u},
        {"24-bit fields", kDibV5HeaderSize, 24, kDibRedMask, kDibAlphaMask},
    };
    for (const Case& c : refused)
        EXPECT_EQ(DibParse(PackWithMasks(c.headerSize, c.bitCount, kDibBitFields, c.red, c.alpha, argb, 2), v),
                  kStatusUnsupported)
            << c.name;
}

TEST(Dib, MakeChecksTheRowsAgainstTheSize)
{
    const std::vector<std::byte> colors(8, std::byte{0});
    const std::vector<std::byte> bits(8, std::byte{0});
    DibView v;
    EXPECT_EQ(DibMake(3, 2, 8, colors, bits, v), kStatusOk);
    EXPECT_EQ(v.colorCount, 2);
    EXPECT_EQ(DibMake(3, 3, 8, colors, bits, v), kStatusFileError);
    EXPECT_EQ(DibMake(3, -2, 24, {}, std::span(bits.data(), 8), v), kStatusFileError);
    EXPECT_EQ(DibMake(2, -2, 24, {}, bits, v), kStatusFileError);
    EXPECT_EQ(DibMake(1, -2, 24, {}, bits, v), kStatusOk);
    EXPECT_TRUE(v.topDown);
}

}  // namespace

}  // namespace dib_test
