/*
 * Checks the pixel row converters against per-pixel formulas written out here, so that the
 * table-driven code has an independent answer to match. A test fills a Maps, turns it into
 * ConvertTables with Tables, and wraps a converter and its formula in a ConvertRun, through Direct
 * for converters without a screen position and Staged for those that take a dither phase. Check
 * then feeds both the same noise rows and compares output and padding. The tables point into their
 * Maps and the runs refer to the tables, so both must outlive the call to Check. Other tests use
 * fixed pixels, inspect the prepared tables, or pin which converter is chosen.
 */
#include "view/display_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace display_convert_test {

namespace {

// Maps with no structure of their own, so that a wrong index shows.
struct Maps {
    std::array<std::uint8_t, 256> gamma{}, cube{}, greyTint{}, map226{};
    std::array<std::uint8_t, 96> greyLevel{};
    Maps()
    {
        for (int i = 0; i < 256; ++i) {
            // A 1.40 gamma curve, rounded down. Index 127 gives 255 * 0.5^(100/140) = 155.4,
            // stored as 155.
            gamma[i] = static_cast<std::uint8_t>(std::floor(255.0 * std::pow((i + 1) / 256.0, 100.0 / 140)));
            // The factors 7 here and 13 for map226 are odd, so modulo 256 each table holds every
            // byte value exactly once. Two different indices therefore cannot give the same byte
            // and hide a mistake.
            cube[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
            greyTint[i] = static_cast<std::uint8_t>(255 - i);
            map226[i] = static_cast<std::uint8_t>((i * 13 + 1) & 0xFF);
        }
        // The curve alone would give 4 for index 0, because it works on i + 1. Black has to stay
        // black.
        gamma[0] = 0;
        // The mask keeps these values within 0 to 15, since they end up as half a byte in the
        // sixteen-colour output.
        for (int i = 0; i < 96; ++i)
            greyLevel[i] = static_cast<std::uint8_t>((i * 5 + 2) & 0x0F);
    }
};

// Only pointers to the five maps are stored, so the Maps must live as long as the returned tables,
// and a change to a map after this call is seen through them.
ConvertTables Tables(const Maps& m, int levels, int greyLevels, bool overlay = false,
                     const std::uint8_t* palette = nullptr)
{
    ConvertTables t;
    t.gamma = m.gamma.data();
    t.cube = m.cube.data();
    t.greyTint = m.greyTint.data();
    t.map226 = m.map226.data();
    t.greyLevel = m.greyLevel.data();
    t.levelsPerAxis = levels;
    t.greyLevels = greyLevels;
    t.overlay = overlay;
    // The quantisation tables can only be built from what t already holds, so the level counts
    // have to be set before this call.
    ConvertBuildQuant(t);
    ConvertSetPalette(t, palette);
    return t;
}

// Deterministic pseudo-random bytes, with some greys among the colours.
std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    unsigned s = seed;
    for (auto& b : v) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The byte is taken
        // from bit 16 upwards because the low bits of such a generator repeat after very short
        // cycles.
        s = s * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(s >> 16);
    }
    return v;
}

// ---- plain per-pixel references ------------------------------------------------

int Divisor(int levels)
{
    // Each divisor scales 255 to just above (levels - 1) * 16, in sixteenths of a level. For six
    // levels 255 * 256 / 809 = 80, which is 5 * 16, so full intensity reaches the top level with
    // no remainder left to dither.
    return levels == 6 ? 809 : levels == 5 ? 1008 : levels == 4 ? 1337 : 3855;
}

// Ordered dithering of one channel: the quotient is the level and the remainder decides, against
// the cell's threshold, whether to go one level up. With six levels, 128 becomes 128 * 256 / 809 =
// 40, that is level 2 with remainder 8, so cells with a threshold up to 8 show level 3 and the
// others level 2.
int ChannelLevel(int v, int levels, int threshold)
{
    const int q = v * 256 / Divisor(levels);
    return q / 16 + (q % 16 >= threshold ? 1 : 0);
}

// Equal channels skip the dither and go through the grey map, halved to its 0 to 127 range. Other
// pixels dither each channel with the same threshold, and the three levels form a base-levels
// number with red as the highest digit: levels 5, 3, 1 of six give (5 * 6 + 3) * 6 + 1 = 199.
int RefDither8(const Maps& m, int levels, int r, int g, int b, int x, int y)
{
    if (r == g && g == b)
        return m.greyTint[r / 2];
    const int threshold = kDitherColour[y & 3][x & 3];
    const int index = (ChannelLevel(r, levels, threshold) * levels + ChannelLevel(g, levels, threshold)) * levels +
                      ChannelLevel(b, levels, threshold);
    return m.cube[index % 256];
}

// The low seven bits of v are the grey and bit 7 marks a tinted pixel, which counts only with the
// overlay on. Without the overlay, 200 is treated as plain grey 72. The result is an entry of
// greyLevel: the grey levels come first and the two tint entries follow them.
int RefGrey16(const Maps& m, int greyLevels, int cubeLevels, bool overlay, int v, int x, int y)
{
    const int threshold = kDitherColour[y & 3][x & 3];
    const bool tinted = overlay && v >= 128;
    int q;
    // The tint ramp starts 4 sixteenths up. At its top, 127 * 256 / 1927 + 4 = 20, which is level
    // 1 with remainder 4, so a low threshold would raise it to 2. The later clamp to 1 stops that
    // from reading past the light tint entry.
    if (tinted)
        q = (v - 128) * 256 / (cubeLevels == 2 ? 1927 : 992) + 4;
    else
        q = (v % 128) * 256 / (greyLevels == 4 ? 668 : 289);
    int level = q / 16 + (q % 16 >= threshold ? 1 : 0);
    if (tinted)
        level = std::min(level, 1) + greyLevels;  // dark and light tint only
    return m.greyLevel[level];
}

// Greys take the grey ramp instead of the colour cube, with the overlay off because a colour pixel
// brings no tint bit here. Other colours have two levels per channel, so the index runs over the
// eight cube corners.
int RefColour16(const Maps& m, int r, int g, int b, int x, int y)
{
    if (r == g && g == b)
        return RefGrey16(m, 4, 2, false, r / 2, x, y);
    const int threshold = kDitherColour[y & 3][x & 3];
    const int index =
        (ChannelLevel(r, 2, threshold) * 2 + ChannelLevel(g, 2, threshold)) * 2 + ChannelLevel(b, 2, threshold);
    return m.cube[index];
}

// The comparison is strict: a grey equal to the threshold stays clear. With the overlay on, a
// marked pixel is inverted after the dither, so it shows as the negative of the pattern its grey
// would have given.
int RefMono(bool overlay, int v, int x, int y)
{
    bool set = (v % 128) > kDitherMono[y & 3][x & 3];
    if (overlay && v >= 128)
        set = !set;
    return set ? 1 : 0;
}

// The weights add up to 256, so dividing by 512 gives a grey of seven bits: white is 255 * 256 /
// 512 = 127. That leaves bit 7 free for the selection mark that RefMono reads.
int Grey9(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) / 512; }

// The first pixel of a pair goes into the high half of the byte. An odd count leaves the last low
// half at zero, so 13 pixels give 7 bytes. Values above 15 would spill into the neighbouring
// pixel.
std::vector<std::uint8_t> PackNibbles(const std::vector<int>& v)
{
    std::vector<std::uint8_t> out((v.size() + 1) / 2);
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (i % 2 ? v[i] : v[i] << 4));
    return out;
}

// The leftmost pixel is the top bit. For 13 pixels the result is 2 bytes, with the last three bits
// zero.
std::vector<std::uint8_t> PackBits(const std::vector<int>& v)
{
    std::vector<std::uint8_t> out((v.size() + 7) / 8);
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i])
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

// Thirteen is odd and not a multiple of eight, so packed rows end in a partly filled byte: 7 bytes
// at four bits a pixel, 2 bytes at one bit.
constexpr int kWidth = 13;
// One row more than the four-row dither pattern, so the pattern has to wrap round within a run.
constexpr int kRows = 5;
constexpr std::uint8_t kUntouched = 0xEE;

// Runs a converter over noise rows with padded strides and compares every
// row with the reference's bytes; the padding must stay untouched.
struct ConvertRun {
    int sourceBytesPerRow;  // bytes of one source row
    int destBytesPerRow;    // bytes one output row fills
    std::function<void(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride)> convert;
    // Takes the row number as well as the row, because a dithered result depends on where the row
    // lies on the screen.
    std::function<std::vector<std::uint8_t>(const std::uint8_t* row, int y)> reference;
};

// The two strides get different padding, 5 and 3 bytes, so a converter that mixes them up or
// ignores them goes wrong from the second row on. A failed ASSERT leaves only this function, and
// the calling test goes on with its next converter.
void Check(const char* name, const ConvertRun& run, unsigned seed = 7)
{
    SCOPED_TRACE(name);
    const int srcStride = run.sourceBytesPerRow + 5;
    const int dstStride = run.destBytesPerRow + 3;
    std::vector<std::uint8_t> src = Noise(static_cast<std::size_t>(srcStride) * kRows, seed);
    // Every third source row begins with greys, which several dithers treat apart.
    for (int y = 0; y < kRows; y += 3)
        for (int i = 0; i < std::min(6, run.sourceBytesPerRow); ++i)
            src[static_cast<std::size_t>(y) * srcStride + i] = src[static_cast<std::size_t>(y) * srcStride];
    // The fill includes the padding after the last row, so a write beyond a row's end is caught
    // there too.
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(dstStride) * kRows, kUntouched);
    run.convert(src.data(), srcStride, dst.data(), dstStride);
    for (int y = 0; y < kRows; ++y) {
        const std::vector<std::uint8_t> want = run.reference(src.data() + static_cast<std::size_t>(y) * srcStride, y);
        // Compared first, because the loop below indexes want up to destBytesPerRow.
        ASSERT_EQ(static_cast<int>(want.size()), run.destBytesPerRow);
        const auto* got = dst.data() + static_cast<std::size_t>(y) * dstStride;
        for (int i = 0; i < run.destBytesPerRow; ++i)
            ASSERT_EQ(got[i], want[i]) << "row " << y << " byte " << i;
        for (int i = run.destBytesPerRow; i < dstStride; ++i)
            ASSERT_EQ(got[i], kUntouched) << "row " << y << " padding " << i;
    }
}

// Builds the run for a converter that needs no screen position; perPixel returns the output bytes
// of pixel i and they are joined into a row. Direct converters take the destination stride before
// the source stride, the reverse of Staged. The lambda holds t by reference, so t must stay alive
// until Check has finished.
ConvertRun Direct(DirectConverter f, const ConvertTables& t, int srcBytes, int dstBytes,
           std::function<std::vector<std::uint8_t>(const std::uint8_t*, int)> perPixel)
{
    return ConvertRun{srcBytes, dstBytes,
               [f, &t](const std::uint8_t* s, int ss, std::uint8_t* d, int ds) { f(t, d, s, kRows, kWidth, ds, ss); },
               [perPixel](const std::uint8_t* row, int) {
                   std::vector<std::uint8_t> out;
                   for (int i = 0; i < kWidth; ++i)
                       for (std::uint8_t b : perPixel(row, i))
                           out.push_back(b);
                   return out;
               }};
}

// The phases differ modulo 4, 1 across and 2 down, so swapping the two or starting the pattern at
// the corner gives other thresholds. Pixel 0 of row 0 uses kDitherColour[2][1].
constexpr int kPhaseX = 5;
constexpr int kPhaseY = 2;

// Stage converters take the phase of the first pixel ahead of the size, and the source stride
// before the destination stride. The reference builds a whole row at once, since packed formats
// put several pixels in a byte, and it has to add kPhaseX and kPhaseY itself.
ConvertRun Staged(StageConverter f, const ConvertTables& t, int srcBytes, int dstBytes,
           std::function<std::vector<std::uint8_t>(const std::uint8_t*, int)> rowReference)
{
    return ConvertRun{srcBytes, dstBytes,
               [f, &t](const std::uint8_t* s, int ss, std::uint8_t* d, int ds) {
                   f(t, d, s, kPhaseX, kPhaseY, kRows, kWidth, ss, ds);
               },
               rowReference};
}

// Pixel 0 is the top bit of byte 0, the same order that PackBits writes.
bool Bit(const std::uint8_t* row, int i) { return (row[i / 8] >> (7 - i % 8)) & 1; }

// Low byte first: 0x7FFF becomes FF 7F.
std::vector<std::uint8_t> Le16(unsigned v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)}; }

TEST(DisplayConvertTest, DirectConvertersMatchThePerPixelRules)
{
    const Maps m;
    const ConvertTables t = Tables(m, 6, 16);
    const auto& g = m.gamma;
    // A four-byte source pixel has its spare byte first and then red, green and blue, while the
    // output is blue, green, red and an opaque 255. Reading from 4 * i instead of 4 * i + 1 would
    // shift all the channels.
    Check("RGBX to BGRX through gamma", Direct(ConvRgbxToBgrxGamma, t, 4 * kWidth, 4 * kWidth, [&g](auto* s, int i) {
              return std::vector<std::uint8_t>{g[s[4 * i + 3]], g[s[4 * i + 2]], g[s[4 * i + 1]], 255};
          }));
    Check("RGB to BGRX through gamma", Direct(ConvRgbToBgrxGamma, t, 3 * kWidth, 4 * kWidth, [&g](auto* s, int i) {
              return std::vector<std::uint8_t>{g[s[3 * i + 2]], g[s[3 * i + 1]], g[s[3 * i]], 255};
          }));
    // The top five bits of each channel are kept, with red in bits 10 to 14, green in 5 to 9 and
    // blue in 0 to 4. Bit 15 stays clear.
    Check("RGBX to 555", Direct(ConvRgbxTo555, t, 4 * kWidth, 2 * kWidth, [](auto* s, int i) {
              return Le16(((s[4 * i + 1] & 0xF8u) << 7) | ((s[4 * i + 2] & 0xF8u) << 2) | (s[4 * i + 3] >> 3));
          }));
    Check("RGB to 555", Direct(ConvRgbTo555, t, 3 * kWidth, 2 * kWidth, [](auto* s, int i) {
              return Le16(((s[3 * i] & 0xF8u) << 7) | ((s[3 * i + 1] & 0xF8u) << 2) | (s[3 * i + 2] >> 3));
          }));
    // 0x421 has a one at bits 0, 5 and 10, so the product copies the five-bit grey into all three
    // channels: 31 * 0x421 = 0x7FFF.
    Check("grey to 555", Direct(ConvGreyTo555, t, kWidth, 2 * kWidth,
                                [](auto* s, int i) { return Le16((s[i] >> 3) * 0x421u); }));
    Check("copy 16", Direct(ConvCopy16, t, 2 * kWidth, 2 * kWidth, [](auto* s, int i) {
              return std::vector<std::uint8_t>{s[2 * i], s[2 * i + 1]};
          }));
    Check("copy 8", Direct(ConvCopy, t, kWidth, kWidth, [](auto* s, int i) { return std::vector<std::uint8_t>{s[i]}; }));
    // Built by hand because Direct joins whole bytes per pixel, and here two pixels share one. The
    // reference is the complete source row, so the unused half of the last byte must be copied as
    // well.
    Check("copy 4", ConvertRun{(kWidth + 1) / 2, (kWidth + 1) / 2,
                        [&t](auto* s, int ss, auto* d, int ds) { ConvCopy4(t, d, s, kRows, kWidth, ds, ss); },
                        [](auto* row, int) { return std::vector<std::uint8_t>(row, row + (kWidth + 1) / 2); }});
    // The same holds for bits: 13 pixels take 2 bytes, and the three bits after the last pixel are
    // expected unchanged from the source.
    Check("copy 1", ConvertRun{(kWidth + 7) / 8, (kWidth + 7) / 8,
                        [&t](auto* s, int ss, auto* d, int ds) { ConvCopy1(t, d, s, kRows, kWidth, ds, ss); },
                        [](auto* row, int) { return std::vector<std::uint8_t>(row, row + (kWidth + 7) / 8); }});
    // A set bit is white, 255 halved to 127 in the grey map's range, and a clear bit is its entry
    // 0.
    Check("bits to 8", Direct(ConvBitsTo8, t, (kWidth + 7) / 8, kWidth, [&m](auto* s, int i) {
              return std::vector<std::uint8_t>{Bit(s, i) ? m.greyTint[127] : m.greyTint[0]};
          }));
    Check("bits to 555", Direct(ConvBitsTo555, t, (kWidth + 7) / 8, 2 * kWidth,
                                [](auto* s, int i) { return Le16(Bit(s, i) ? 0x7FFF : 0); }));
    Check("bits to BGRX", Direct(ConvBitsToBgrx, t, (kWidth + 7) / 8, 4 * kWidth, [](auto* s, int i) {
              const std::uint8_t v = Bit(s, i) ? 255 : 0;
              return std::vector<std::uint8_t>{v, v, v, 255};
          }));
}

// The true-colour converters use the gamma words made for the tables' gamma
// table, and the gamma table itself once the tables point elsewhere.
TEST(DisplayConvertTest, TrueColourFollowsTheCurrentGammaTable)
{
    const Maps m;
    ConvertTables t = Tables(m, 6, 16);
    std::array<std::uint8_t, 256> inverse{};
    for (int i = 0; i < 256; ++i)
        inverse[i] = static_cast<std::uint8_t>(255 - i);
    const std::uint8_t rgb[] = {10, 127, 255};
    const std::uint8_t rgbx[] = {0, 10, 127, 255};
    struct Case {
        const char* name;
        const std::uint8_t* gamma;
        bool wordsMade;
    };
    const Case cases[] = {
        {"words made", m.gamma.data(), true},
        {"words of another table", inverse.data(), true},
        {"no words", inverse.data(), false},
    };
    for (const Case& c : cases) {
        // The order matters: the words are made while the tables point at the curve, and only then
        // is gamma switched. In the second case the words therefore belong to a table that is no
        // longer current, and the output has to follow the inverse table: 255 - 10 = 245 for red,
        // not the curve's 26.
        t.gamma = m.gamma.data();
        t.gammaWordsOf = nullptr;
        if (c.wordsMade)
            ConvertBuildGammaWords(t);
        t.gamma = c.gamma;
        // Listed in output order, so the source's blue 255 comes first and its red 10 third.
        const std::uint8_t want[] = {c.gamma[255], c.gamma[127], c.gamma[10], 255};
        std::uint8_t out[4] = {};
        ConvRgbToBgrxGamma(t, out, rgb, 1, 1, 4, 3);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], want[i]) << c.name << " RGB byte " << i;
        ConvRgbxToBgrxGamma(t, out, rgbx, 1, 1, 4, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], want[i]) << c.name << " RGBX byte " << i;
    }
}

// The true-colour rows at every instruction-set level, with the identity
// gamma (the bytes only move) and with a curve, from the first words and from
// an unaligned run: the same bytes as the per-pixel rule.
TEST(DisplayConvertTest, TrueColourRowsAreTheSameAtEveryLevel)
{
    const Maps m;
    std::array<std::uint8_t, 256> identity{};
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);
    // An odd width leaves pixels over after any vector block of two or more, so the code for the
    // tail of a row is exercised as well.
    constexpr int kPixels = 333, kRowsHere = 3;
    // One spare pixel a row makes room for the run that starts at pixel 1. At 32 bits that run
    // ends at 4 + 2 * 1336 + 1332 = 4008, exactly the size of the buffer.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(kRowsHere) * 4 * (kPixels + 1));
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    for (const std::uint8_t* gamma : std::array<const std::uint8_t*, 2>{identity.data(), m.gamma.data()}) {
        for (bool built : {false, true}) {
            ConvertTables t = Tables(m, 6, 16);
            t.gamma = gamma;
            t.gammaWordsOf = nullptr;
            if (built)
                ConvertBuildGammaWords(t);
            for (int depth : {24, 32}) {
                const int in = depth / 8;
                // Offset 1 moves the start by one whole pixel, 3 or 4 bytes, so the source no
                // longer begins where the allocation does.
                for (int offset : {0, 1}) {
                    const int stride = in * (kPixels + 1);
                    const std::uint8_t* src = source.data() + offset * in;
                    for (CpuLevel level : {CpuLevel::kBaseline, CpuLevel::kAvx2, CpuLevel::kAvx512Vbmi}) {
                        // Levels the machine lacks are skipped without a failure, so a pass covers
                        // only what this processor can run.
                        if (!CpuSupports(level))
                            continue;
                        // The extra byte at the end stays zero unless a wide store runs beyond the
                        // last pixel.
                        std::vector<std::uint8_t> out(static_cast<std::size_t>(kRowsHere) * 4 * kPixels + 1, 0);
                        ConvToBgrxAtLevel(level, depth, t, out.data(), src, kRowsHere, kPixels, 4 * kPixels, stride);
                        for (int r = 0; r < kRowsHere; ++r)
                            for (int i = 0; i < kPixels; ++i) {
                                // Points at red in both depths by stepping over the leading spare
                                // byte of a 32-bit pixel.
                                const std::uint8_t* p = src + r * stride + i * in + (in == 4 ? 1 : 0);
                                const std::uint8_t* o = out.data() + (r * kPixels + i) * 4;
                                ASSERT_TRUE(o[0] == gamma[p[2]] && o[1] == gamma[p[1]] && o[2] == gamma[p[0]] &&
                                            o[3] == 255)
                                    << "depth " << depth << " level " << static_cast<int>(level) << " pixel " << i;
                            }
                        EXPECT_EQ(out.back(), 0) << "a byte past the rows was written";
                    }
                }
            }
        }
    }
}

TEST(DisplayConvertTest, HandPickedPixels)
{
    const Maps m;
    ConvertTables t = Tables(m, 6, 16);
    std::array<std::uint8_t, 256> identity{};
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);

    const std::uint8_t rgb[] = {10, 127, 255};
    std::uint8_t out[4];
    ConvRgbToBgrxGamma(t, out, rgb, 1, 1, 4, 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 155);  // 1.40 gamma lifts the middle
    EXPECT_EQ(out[2], 26);
    EXPECT_EQ(out[3], 255);  // opaque
    // Repointing the table is enough: the same tables give the plain bytes on the next call.
    t.gamma = identity.data();
    ConvRgbToBgrxGamma(t, out, rgb, 1, 1, 4, 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 10);

    const std::uint8_t rgbx[] = {0, 255, 128, 8};
    std::uint8_t word[2];
    ConvRgbxTo555(t, word, rgbx, 1, 1, 2, 4);
    // Red 255 gives 0x7C00, green 128 gives 0x80 << 2 = 0x200 and blue 8 gives 1, together 0x7E01.
    EXPECT_EQ(word[0] | (word[1] << 8), 0x7E01);

    // Grey-and-flag rows on a true-colour screen: 255 is yellow, the rest grey 2 v.
    const std::uint8_t flags[] = {255, 254, 0x85, 0};
    std::uint8_t px[16];
    // The output has its spare byte first and zero, so 0, 255, 255, 0 is yellow. Other values lose
    // bit 7 and are doubled: 254 becomes 126 * 2 = 252 and 0x85 becomes 5 * 2 = 10. Only 255
    // itself stands for the flag colour.
    ConvGreyFlagToRgbx(t, px, flags, 0, 0, 1, 4, 4, 16);
    const std::uint8_t want[] = {0, 255, 255, 0, 0, 252, 252, 252, 0, 10, 10, 10, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(px[i], want[i]) << i;
}

TEST(DisplayConvertTest, QuantisationAndPaletteTables)
{
    const Maps m;
    // The expected tops are (levels - 1) * 16: 255 * 256 / 1008 = 64 = 0x40 for five levels, for
    // example. A larger value would leave a remainder and let white dither above the last level.
    const std::pair<int, int> colour[] = {{6, 0x50}, {5, 0x40}, {4, 0x30}, {2, 0x10}};
    for (auto [levels, top] : colour) {
        ConvertTables t = Tables(m, levels, 16);
        EXPECT_EQ(t.colourQuant[255], top) << levels;
        EXPECT_EQ(t.colourQuant[0], 0);
    }
    ConvertTables vga = Tables(m, 2, 4);
    // Entries up to 127 belong to the grey ramp: 127 * 256 / 668 = 48, level 3 exactly.
    EXPECT_EQ(vga.greyQuant[127], 48);
    // Entries from 128 hold the tint ramp, with the mark taken off first. They are filled although
    // these tables have the overlay off. The value is 16 + 4 = 20.
    EXPECT_EQ(vga.greyQuant[255], 127 * 256 / 1927 + 4);
    ConvertTables other = Tables(m, 6, 16);
    EXPECT_EQ(other.greyQuant[127], 127 * 256 / 289);
    EXPECT_EQ(other.greyQuant[200], 72 * 256 / 992 + 4);

    // A palette record of three colours: the rest black; none: greys.
    const std::uint8_t record[] = {1, 0, 3, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The colour count is the second little-endian word, 3 here, and colours start at byte 4.
    // Entry i of indexRgbx keeps red, green and blue at 4 * i + 1 to 4 * i + 3, so entry 2 holds
    // 70, 80, 90 and entry 3 is already past the record.
    ConvertTables t = Tables(m, 6, 16, false, record);
    EXPECT_EQ(t.indexRgbx[4 * 2 + 1], 70);
    EXPECT_EQ(t.indexRgbx[4 * 2 + 3], 90);
    EXPECT_EQ(t.indexRgbx[4 * 3 + 1], 0);
    EXPECT_EQ(t.indexRgbx[4 * 255 + 2], 0);
    // Setting the palette again replaces all that the record left, so the same tables go back to
    // greys.
    ConvertSetPalette(t, nullptr);
    EXPECT_EQ(t.indexRgbx[4 * 200 + 2], 200);
}

TEST(DisplayConvertTest, DithersToThePaletteMatchTheReference)
{
    const Maps m;
    // The count is stored low byte first, so 0, 1 means 256 and each possible index has a colour
    // in the record.
    std::vector<std::uint8_t> record = {0, 0, 0, 1};  // 256 colours
    const std::vector<std::uint8_t> colours = Noise(768, 99);
    record.insert(record.end(), colours.begin(), colours.end());
    for (int levels : {6, 5}) {
        SCOPED_TRACE(levels);
        const ConvertTables t = Tables(m, levels, 16, false, record.data());
        Check("RGBX to 8", Staged(DitherRgbxTo8, t, 4 * kWidth, kWidth, [&m, levels](auto* s, int y) {
                  std::vector<std::uint8_t> out;
                  for (int i = 0; i < kWidth; ++i)
                      out.push_back(static_cast<std::uint8_t>(
                          RefDither8(m, levels, s[4 * i + 1], s[4 * i + 2], s[4 * i + 3], kPhaseX + i, kPhaseY + y)));
                  return out;
              }));
        Check("RGB to 8", Staged(DitherRgbTo8, t, 3 * kWidth, kWidth, [&m, levels](auto* s, int y) {
                  std::vector<std::uint8_t> out;
                  for (int i = 0; i < kWidth; ++i)
                      out.push_back(static_cast<std::uint8_t>(
                          RefDither8(m, levels, s[3 * i], s[3 * i + 1], s[3 * i + 2], kPhaseX + i, kPhaseY + y)));
                  return out;
              }));
        Check("index to 8", Staged(DitherIndexTo8, t, kWidth, kWidth, [&m, &colours, levels](auto* s, int y) {
                  std::vector<std::uint8_t> out;
                  for (int i = 0; i < kWidth; ++i) {
                      // An index pixel is looked up first and then dithered like an RGB pixel,
                      // including the shortcut for colours with three equal channels.
                      const std::uint8_t* c = &colours[3 * s[i]];
                      out.push_back(
                          static_cast<std::uint8_t>(RefDither8(m, levels, c[0], c[1], c[2], kPhaseX + i, kPhaseY + y)));
                  }
                  return out;
              }));
    }
}

TEST(DisplayConvertTest, GreyPixelsNeverDitherOnAPaletteScreen)
{
    const Maps m;
    const ConvertTables t = Tables(m, 6, 16);
    std::vector<std::uint8_t> rgb(3 * 256);
    for (int v = 0; v < 256; ++v)
        rgb[3 * v] = rgb[3 * v + 1] = rgb[3 * v + 2] = static_cast<std::uint8_t>(v);
    std::vector<std::uint8_t> out(256);
    for (int phase = 0; phase < 4; ++phase) {
        // Row phases 0, 3, 6 and 9 are 0, 3, 2 and 1 modulo 4, so over the four passes each grey
        // meets four cells in different rows and columns. With a single row the strides have
        // nothing to step over and can be 0.
        DitherRgbTo8(t, out.data(), rgb.data(), phase, phase * 3, 1, 256, 0, 0);
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(out[v], m.greyTint[v >> 1]) << v;
    }
}

TEST(DisplayConvertTest, DitherPhaseContinuesAcrossBandsAndTiles)
{
    const Maps m;
    const ConvertTables t = Tables(m, 6, 16);
    constexpr int w = 19, rows = 9;
    const std::vector<std::uint8_t> src = Noise(static_cast<std::size_t>(4 * w * rows), 3);
    std::vector<std::uint8_t> whole(w * rows), parts(w * rows);
    DitherRgbxTo8(t, whole.data(), src.data(), 30, 41, rows, w, 4 * w, w);
    // Two bands of rows, the second split into two column runs.
    DitherRgbxTo8(t, parts.data(), src.data(), 30, 41, 4, w, 4 * w, w);
    // The second band starts four rows down, so its vertical phase is 41 + 4 and its source begins
    // 4 rows * 4 * w bytes in.
    DitherRgbxTo8(t, parts.data() + 4 * w, src.data() + 16 * w, 30, 45, rows - 4, 7, 4 * w, w);
    // The right-hand run starts 7 pixels in: 28 source bytes, 7 output bytes and a horizontal
    // phase of 30 + 7. As 7 is not a multiple of 4, restarting the pattern at this edge would
    // show.
    DitherRgbxTo8(t, parts.data() + 4 * w + 7, src.data() + 16 * w + 28, 37, 45, rows - 4, w - 7, 4 * w, w);
    EXPECT_EQ(whole, parts);
}

TEST(DisplayConvertTest, SixteenColourDithersPackTwoPixelsAByte)
{
    Maps m;
    // The default cube values go up to 52 for these eight corners and would not fit half a byte.
    // These are 0 and 2 to 8, all different.
    for (int i = 0; i < 8; ++i)
        m.cube[i] = static_cast<std::uint8_t>(i + (i ? 1 : 0));
    const ConvertTables t = Tables(m, 2, 4);
    const int bytes = (kWidth + 1) / 2;
    Check("RGBX to 16", Staged(DitherRgbxTo16, t, 4 * kWidth, bytes, [&m](auto* s, int y) {
              std::vector<int> v;
              for (int i = 0; i < kWidth; ++i)
                  v.push_back(RefColour16(m, s[4 * i + 1], s[4 * i + 2], s[4 * i + 3], kPhaseX + i, kPhaseY + y));
              return PackNibbles(v);
          }));
    Check("RGB to 16", Staged(DitherRgbTo16, t, 3 * kWidth, bytes, [&m](auto* s, int y) {
              std::vector<int> v;
              for (int i = 0; i < kWidth; ++i)
                  v.push_back(RefColour16(m, s[3 * i], s[3 * i + 1], s[3 * i + 2], kPhaseX + i, kPhaseY + y));
              return PackNibbles(v);
          }));
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        // The grey rows need their own tables, because the overlay switch is a field of the tables
        // and not an argument of the converter.
        const ConvertTables o = Tables(m, 2, 4, overlay);
        Check("grey to 16", Staged(DitherGreyTo16, o, kWidth, bytes, [&m, overlay](auto* s, int y) {
                  std::vector<int> v;
                  for (int i = 0; i < kWidth; ++i)
                      v.push_back(RefGrey16(m, 4, 2, overlay, s[i], kPhaseX + i, kPhaseY + y));
                  return PackNibbles(v);
              }));
    }
}

TEST(DisplayConvertTest, GreysOnASixteenColourScreenTakeItsGreyLevels)
{
    // With the real 16-colour maps a mid grey shows as the table's greys (9
    // and 10), never as a cube corner's colour.
    Maps m;
    const std::uint8_t cube[] = {0, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t levels[] = {0, 9, 10, 1, 11, 12};
    std::copy(std::begin(cube), std::end(cube), m.cube.begin());
    std::copy(std::begin(levels), std::end(levels), m.greyLevel.begin());
    for (int i = 0; i < 256; ++i)
        m.greyTint[i] = static_cast<std::uint8_t>(i);
    const ConvertTables t = Tables(m, 2, 4);
    const std::uint8_t grey[] = {128, 128, 128, 128, 128, 128, 0, 0, 0, 255, 255, 255};
    std::uint8_t out[2];
    // Grey 128 is halved to 64, and 64 * 256 / 668 = 24 is level 1 with remainder 8. The first
    // cell rounds it up to level 2, colour 10, and the second leaves level 1, colour 9. White
    // reaches 48, level 3, which is colour 1.
    DitherRgbTo16(t, out, grey, 0, 0, 1, 4, 0, 0);
    EXPECT_EQ(out[0] >> 4, 10);  // grey 128 between the table's 128 and 192, by the threshold
    EXPECT_EQ(out[0] & 15, 9);
    EXPECT_EQ(out[1] >> 4, 0);
    EXPECT_EQ(out[1] & 15, 1);
}

TEST(DisplayConvertTest, MonochromeDithersPackEightPixelsAByte)
{
    const Maps m;
    const std::vector<std::uint8_t> colours = Noise(768, 5);
    std::vector<std::uint8_t> record = {0, 0, 0, 1};
    record.insert(record.end(), colours.begin(), colours.end());
    const int bytes = (kWidth + 7) / 8;
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        const ConvertTables t = Tables(m, 6, 16, overlay, record.data());
        // Turns a rule for one pixel into the row reference that Staged wants. The pixel rule is
        // captured by value because the returned lambda outlives this call.
        auto pack = [](auto pixel) {
            return [pixel](auto* s, int y) {
                std::vector<int> v;
                for (int i = 0; i < kWidth; ++i)
                    v.push_back(pixel(s, i, y));
                return PackBits(v);
            };
        };
        Check("grey to mono", Staged(DitherGreyToMono, t, kWidth, bytes, pack([overlay](auto* s, int i, int y) {
                  return RefMono(overlay, s[i], kPhaseX + i, kPhaseY + y);
              })));
        Check("RGBX to mono", Staged(DitherRgbxToMono, t, 4 * kWidth, bytes, pack([overlay](auto* s, int i, int y) {
                  // The spare byte carries the selection in reverse: zero marks a selected pixel.
                  // Adding 128 cannot disturb the grey, which is at most 127.
                  const int v = Grey9(s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]) + (s[4 * i] == 0 ? 128 : 0);
                  return RefMono(overlay, v, kPhaseX + i, kPhaseY + y);
              })));
        Check("RGB to mono", Staged(DitherRgbToMono, t, 3 * kWidth, bytes, pack([overlay](auto* s, int i, int y) {
                  return RefMono(overlay, Grey9(s[3 * i], s[3 * i + 1], s[3 * i + 2]), kPhaseX + i, kPhaseY + y);
              })));
        // Palette colours carry no selection: never inverted by the overlay.
        Check("index to mono", Staged(DitherIndexToMono, t, kWidth, bytes, pack([&colours](auto* s, int i, int y) {
                  const std::uint8_t* c = &colours[3 * s[i]];
                  return RefMono(false, Grey9(c[0], c[1], c[2]), kPhaseX + i, kPhaseY + y);
              })));
    }
}

TEST(DisplayConvertTest, PaletteScreenLookups)
{
    const Maps m;
    const ConvertTables t = Tables(m, 6, 16);
    // Plain lookups do not depend on the position, so the references ignore y although the
    // converters still receive a phase.
    Check("grey and tint", Staged(LookupGreyTint, t, kWidth, kWidth, [&m](auto* s, int) {
              std::vector<std::uint8_t> out;
              for (int i = 0; i < kWidth; ++i)
                  out.push_back(m.greyTint[s[i]]);
              return out;
          }));
    Check("226 colours", Staged(LookupMap226, t, kWidth, kWidth, [&m](auto* s, int) {
              std::vector<std::uint8_t> out;
              for (int i = 0; i < kWidth; ++i)
                  out.push_back(m.map226[s[i]]);
              return out;
          }));
    // Each half of the range uses sixteen cube entries of eight values each: 0 to 127 go to 216 to
    // 231, and 128 to 255 go to 232 to 247. So 127 reads entry 216 + 15 and 128 reads entry 232.
    Check("preview greys", Staged(LookupKind2Grey, t, kWidth, kWidth, [&m](auto* s, int) {
              std::vector<std::uint8_t> out;
              for (int i = 0; i < kWidth; ++i)
                  out.push_back(s[i] >= 128 ? m.cube[232 + (s[i] - 128) / 8] : m.cube[216 + s[i] / 8]);
              return out;
          }));
}

TEST(DisplayConvertTest, ConverterChoices)
{
    // Within this test the name hides the helper function Direct.
    struct Direct {
        int source, display;
        DirectConverter f;
    };
    // A null result means there is no direct converter for the pair. One-bit images use the same
    // copy on four-bit screens as on one-bit screens.
    const Direct direct[] = {
        {32, 32, ConvRgbxToBgrxGamma}, {24, 32, ConvRgbToBgrxGamma}, {32, 16, ConvRgbxTo555}, {24, 16, ConvRgbTo555},
        {16, 16, ConvCopy16},         {8, 16, ConvGreyTo555},      {8, 8, ConvCopy},        {4, 4, ConvCopy4},
        {1, 8, ConvBitsTo8},          {1, 16, ConvBitsTo555},      {1, 32, ConvBitsToBgrx},  {1, 1, ConvCopy1},
        {1, 4, ConvCopy1},            {16, 32, nullptr},           {4, 8, nullptr},
    };
    for (const Direct& d : direct)
        EXPECT_EQ(ChooseDirectConverter(d.source, d.display), d.f) << d.source << " on " << d.display;

    // ChooseDirectConverter does not see the row mode, so this question has to be asked
    // separately: 8 on 8 has a direct copy, but grey-and-flag rows must still go through a stage
    // converter.
    EXPECT_TRUE(IsDirectPath(24, 32, 0));
    EXPECT_TRUE(IsDirectPath(8, 8, kRowModePlain));
    EXPECT_FALSE(IsDirectPath(8, 8, kRowModeGreyFlag));
    EXPECT_FALSE(IsDirectPath(8, 32, kRowModePlain));
    EXPECT_TRUE(IsDirectPath(1, 8, 0));
    EXPECT_FALSE(IsDirectPath(24, 8, 0));

    struct Stage {
        int source, display, mode, kind;
        bool hasPalette, identities;
        StageConverter f;
    };
    // Most choices follow from depths and mode, but 8 on 8 also depends on the palette kind. In
    // mode 2, a palette that consists of identities is looked up directly for kind 2 and still
    // dithered for kind 3, and without a palette the 226-colour map is used.
    const Stage stage[] = {
        {8, 32, 1, 3, false, false, ConvGreyFlagToRgbx}, {8, 32, 2, 3, true, false, ConvIndexToRgbx},
        {8, 4, 1, 3, false, false, DitherGreyTo16},      {8, 4, 2, 3, true, false, DitherIndexTo16},
        {8, 1, 1, 3, false, false, DitherGreyToMono},    {8, 1, 0, 3, true, false, DitherIndexToMono},
        {8, 8, 1, 2, false, false, LookupKind2Grey},     {8, 8, 1, 3, false, false, LookupGreyTint},
        {8, 8, 2, 3, false, false, LookupMap226},        {8, 8, 2, 2, true, true, LookupGreyTint},
        {8, 8, 2, 2, true, false, DitherIndexTo8},       {8, 8, 2, 3, true, true, DitherIndexTo8},
        {32, 8, 0, 3, false, false, DitherRgbxTo8},      {24, 8, 0, 3, false, false, DitherRgbTo8},
        {32, 4, 0, 3, false, false, DitherRgbxTo16},     {24, 4, 0, 3, false, false, DitherRgbTo16},
        {32, 1, 0, 3, false, false, DitherRgbxToMono},   {24, 1, 0, 3, false, false, DitherRgbToMono},
        {16, 8, 0, 3, false, false, nullptr},
    };
    for (const Stage& s : stage)
        EXPECT_EQ(ChooseStageConverter(s.source, s.display, s.mode, s.kind, s.hasPalette, s.identities), s.f)
            << s.source << " on " << s.display << " mode " << s.mode << " kind " << s.kind;
}

}  // namespace

}  // namespace display_convert_test
