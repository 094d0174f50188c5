/*
 * Turns rows of stored pixels into the form a screen takes: 32-bit blue-green-red words, 15-bit
 * 555, palette bytes, or two or eight pixels packed in a byte. ConvertBuildQuant,
 * ConvertSetPalette and ConvertBuildGammaWords fill the shared ConvertTables, which the converters
 * then only read, so they must have run before a converter that uses their part. IsDirectPath
 * tells whether a pair of depths goes through a direct converter, which knows no screen position,
 * or a staging converter, which is given x and y to place its dither pattern. The two Choose
 * functions return the matching function, or null where there is none. The direct kind takes its
 * strides destination first and the staging kind source first, so calls can't be moved from one to
 * the other unchanged.
 */
#include "view/display_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Grey levels of tinted pixels on 16-colour screens.
constexpr int kTintedLevels = 2;

// Any count other than 6, 5 or 4 gets the two-level divisor, so an unexpected levelsPerAxis still
// yields a divisor.
int ColourDivisor(int levels)
{
    switch (levels) {
    case 6: return kQuantDivisor6;
    case 5: return kQuantDivisor5;
    case 4: return kQuantDivisor4;
    default: return kQuantDivisor2;
    }
}

// A quantised byte holds the level in its high nibble and the remainder in sixteenths in its low
// one; the remainder is rounded up when it reaches the threshold. For q = 0x27, threshold 5 gives
// level 3 and threshold 8 gives level 2.
inline int Level(std::uint8_t q, std::uint8_t threshold) { return (q >> 4) + ((q & 15) >= threshold ? 1 : 0); }

// One colour pixel dithered to the screen palette; greys take the nearest
// grey of the palette instead, so they never dither.
inline std::uint8_t DitherTo8(const ConvertTables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                              std::uint8_t threshold)
{
    // Halving the grey gives 0 to 127, the half of greyTint without the selection flag: 200 reads
    // entry 100.
    if (r == g && g == b)
        return t.greyTint[r >> 1];
    // The cube is laid out red first, blue fastest. With six levels, red 5, green 0 and blue 2
    // give (5 * 6 + 0) * 6 + 2 = 182.
    const int l = t.levelsPerAxis;
    const int index = (Level(t.colourQuant[r], threshold) * l + Level(t.colourQuant[g], threshold)) * l +
                      Level(t.colourQuant[b], threshold);
    // The mask keeps the index within one byte even if the rounded-up levels run past the cube.
    return t.cube[index & 0xFF];
}

// A grey-and-flag byte dithered to the 16-colour table. Tinted pixels have
// two levels, dark and light; the brightest would otherwise dither one level
// past them, onto an entry that is no tint.
inline std::uint8_t DitherGrey16(const ConvertTables& t, std::uint8_t v, std::uint8_t threshold)
{
    // The flag bit counts only while the overlay is on. Without it the bit is masked off below, so
    // a flagged byte dithers like the plain grey under it.
    const bool tinted = t.overlay && (v & kGreyFlagTinted);
    int level = Level(t.greyQuant[t.overlay ? v : (v & 0x7F)], threshold);
    // Tinted entries follow the plain greys in greyLevel: with four grey levels the two tints are
    // entries 4 and 5.
    if (tinted)
        level = std::min(level, kTintedLevels - 1) + t.greyLevels;
    // Clamped so that an unusual level count can't index past entry 95.
    return t.greyLevel[level < 96 ? level : 95];
}

// One colour pixel on a 16-colour screen: the 2-level cube, except greys,
// which take the screen's grey levels (its GreyMap is the identity and would
// give no colour-table index).
inline std::uint8_t DitherTo16(const ConvertTables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               std::uint8_t threshold)
{
    // After the shift the top bit is clear, so a grey that comes this way is never taken as
    // tinted.
    if (r == g && g == b)
        return DitherGrey16(t, static_cast<std::uint8_t>(r >> 1), threshold);
    const int l = t.levelsPerAxis;
    const int index = (Level(t.colourQuant[r], threshold) * l + Level(t.colourQuant[g], threshold)) * l +
                      Level(t.colourQuant[b], threshold);
    return t.cube[index & 0xFF];
}

// Compares the 7-bit grey with the threshold and inverts the answer for a flagged pixel while the
// overlay is on, so a selection shows as a negative. With threshold 60, a grey of 100 sets the
// bit, and the same grey flagged (228) clears it.
inline bool MonoBit(const ConvertTables& t, std::uint8_t v, std::uint8_t threshold)
{
    bool set = (v & 0x7F) > threshold;
    if ((v & kGreyFlagTinted) && t.overlay)
        set = !set;
    return set;
}

// Runs a per-pixel rule over rows that pack two results a byte, high nibble first.
template <typename PixelRule>
void Pack16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows, int pixels,
            int srcStride, int dstStride, int bytesPerPixel, PixelRule rule)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        // The threshold depends on the position x, y and not on the start of the buffer, so bands
        // drawn separately continue one pattern. With x = 5 the first pixel uses column 1 of the
        // four.
        const std::uint8_t* thresholds = kDitherColour[(y + row) & 3];
        const std::uint8_t* s = src;
        std::uint8_t* d = dst;
        int i = 0;
        for (; i + 1 < pixels; i += 2, s += 2 * bytesPerPixel) {
            // Only the low nibble of a result survives: the cast cuts off what the shift pushes
            // out of the high one, and the mask does the same for the second pixel.
            const std::uint8_t hi = rule(t, s, thresholds[(x + i) & 3]);
            const std::uint8_t lo = rule(t, s + bytesPerPixel, thresholds[(x + i + 1) & 3]);
            *d++ = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
        }
        // An odd last pixel fills the high nibble and leaves the low one zero, so the byte is
        // written whole; what stood in its low nibble before is lost.
        if (i < pixels)
            *d = static_cast<std::uint8_t>(rule(t, s, thresholds[(x + i) & 3]) << 4);
    }
}

// Runs a per-pixel grey-and-flag rule over rows packed eight pixels a byte.
template <typename GreyRule>
void PackMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
              int pixels, int srcStride, int dstStride, int bytesPerPixel, GreyRule grey)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        // As in Pack16, the pattern hangs on the position, here with the single-bit thresholds.
        const std::uint8_t* thresholds = kDitherMono[(y + row) & 3];
        const std::uint8_t* s = src;
        std::uint8_t* d = dst;
        std::uint8_t acc = 0;
        int bit = 7;
        for (int i = 0; i < pixels; ++i, s += bytesPerPixel) {
            // The leftmost pixel goes to bit 7. The rule gives a grey-and-flag byte, so colour
            // sources are reduced to grey before the threshold is applied.
            if (MonoBit(t, grey(t, s), thresholds[(x + i) & 3]))
                acc = static_cast<std::uint8_t>(acc | (1u << bit));
            // A full byte is stored at once and the accumulator starts again empty.
            if (--bit < 0) {
                *d++ = acc;
                acc = 0;
                bit = 7;
            }
        }
        // A partly filled byte is stored with its unused low bits zero: ten pixels give one full
        // byte and one using bits 7 and 6. When the width is a multiple of eight, bit is back at 7
        // and nothing is stored, which would otherwise land one byte past the row.
        if (bit != 7)
            *d = acc;
    }
}

// The unpacked counterpart of Pack16 for palette screens: one result byte per pixel, with the same
// colour thresholds and the same anchoring to x and y.
template <typename PixelRule>
void Each8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows, int pixels,
           int srcStride, int dstStride, int bytesPerPixel, PixelRule rule)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        const std::uint8_t* thresholds = kDitherColour[(y + row) & 3];
        const std::uint8_t* s = src;
        for (int i = 0; i < pixels; ++i, s += bytesPerPixel)
            dst[i] = rule(t, s, thresholds[(x + i) & 3]);
    }
}

// Stores the low byte first, one byte at a time, so the destination need not be aligned to two
// bytes.
inline void Put555(std::uint8_t* d, unsigned v)
{
    d[0] = static_cast<std::uint8_t>(v & 0xFF);
    d[1] = static_cast<std::uint8_t>(v >> 8);
}

// Keeps the top five bits of each channel, red in bits 10 to 14, green in 5 to 9, blue in 0 to 4,
// and cuts off the rest without rounding. Red 255, green 128, blue 8 give 0x7C00 | 0x200 | 1 =
// 0x7E01.
inline unsigned Pack555(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return ((r & 0xF8u) << 7) | ((g & 0xF8u) << 2) | (b >> 3);
}

// Copies row by row because the two strides may differ; bytes between the end of a row and the
// next stride are left alone. Source and destination must not overlap, as memcpy requires.
void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, int rows, int bytes, int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        std::memcpy(dst, src, static_cast<std::size_t>(bytes));
}

}  // namespace

// Fills the tables that Level reads. levelsPerAxis and greyLevels must be set first, and the
// tables built again when either changes. Scaling by 256 over the divisor leaves four fraction
// bits under the level, so the level rises by one for each sixteenth of the divisor in v.
void ConvertBuildQuant(ConvertTables& t)
{
    const int d = ColourDivisor(t.levelsPerAxis);
    for (int v = 0; v < 256; ++v)
        t.colourQuant[v] = static_cast<std::uint8_t>(v * 256 / d);
    const int grey = t.greyLevels == 4 ? kQuantGreyDivisor4Levels : kQuantGreyDivisorOther;
    // The tint scale follows the colour levels, not greyLevels as the plain greys do.
    const int tinted = t.levelsPerAxis == 2 ? kQuantTintDivisor2Levels : kQuantTintDivisorOther;
    for (int v = 0; v < 128; ++v)
        t.greyQuant[v] = static_cast<std::uint8_t>(v * 256 / grey);
    // The upper half is indexed by the byte with its flag still set, so the grey starts again from
    // 0 at 128. Adding 4 lifts tinted pixels by a quarter of a level: entry 128 is 4, which a
    // threshold of 4 or less already rounds up to level 1.
    for (int v = 128; v < 256; ++v)
        t.greyQuant[v] = static_cast<std::uint8_t>((v - 128) * 256 / tinted + 4);
}

// Expands a palette record to four bytes an entry: zero, red, green, blue, the layout of a 32-bit
// source pixel, so index and colour converters read channels at the same offsets. A null record
// gives a grey ramp in which index and brightness are equal.
void ConvertSetPalette(ConvertTables& t, const std::uint8_t* record)
{
    if (!record) {
        for (int i = 0; i < 256; ++i) {
            t.indexRgbx[4 * i] = 0;
            t.indexRgbx[4 * i + 1] = t.indexRgbx[4 * i + 2] = t.indexRgbx[4 * i + 3] = static_cast<std::uint8_t>(i);
        }
        return;
    }
    // The count is a 16-bit number, low byte first, at offset 2; the colours follow from offset 4,
    // three bytes each, so entry 2 is read from bytes 10 to 12. The record must hold as many
    // colours as it counts, up to the 256 that are read.
    const int count = record[2] | (record[3] << 8);
    // Cleared first so that indices past a short palette show black and not colours of the palette
    // set before.
    t.indexRgbx.fill(0);
    for (int i = 0; i < 256 && i < count; ++i) {
        t.indexRgbx[4 * i + 1] = record[4 + 3 * i];
        t.indexRgbx[4 * i + 2] = record[4 + 3 * i + 1];
        t.indexRgbx[4 * i + 3] = record[4 + 3 * i + 2];
    }
}

// ---- direct converters ---------------------------------------------------------

// True-colour screens take rows of 32-bit pixels, blue, green, red and an
// opaque fourth byte: the window surface's own form.
namespace {

// The memcpy lets the destination start at any byte, not just at a word boundary.
void PutBgrx(std::uint8_t* d, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const std::uint8_t px[4] = {b, g, r, 0xFF};
    std::memcpy(d, px, 4);
}

// The words built below, such as 0xFF010203, must lie in memory as blue 03, green 02, red 01, then
// FF; a big-endian machine would store them reversed.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

// Null is not an identity: the answer is true only for a table that exists and maps each of the
// 256 values to itself.
bool IsIdentity(const std::uint8_t* gamma)
{
    if (!gamma)
        return false;
    for (int i = 0; i < 256; ++i)
        if (gamma[i] != i)
            return false;
    return true;
}

// Three blocks of 256 words: red at 0, green at 256, blue at 512, each value already shifted to
// its place. The blue block also carries the opaque byte, so joining one word of each gives a
// finished pixel. The colour 10, 20, 30 reads words 10, 276 and 542.
void FillGammaWords(const std::uint8_t* g, std::uint32_t* words)
{
    for (int i = 0; i < 256; ++i) {
        words[i] = static_cast<std::uint32_t>(g[i]) << 16;
        words[256 + i] = static_cast<std::uint32_t>(g[i]) << 8;
        words[512 + i] = 0xFF000000u | g[i];
    }
}

// The gamma table once per channel as whole pixel words, so that a pixel is
// three look-ups joined by two ors and stored once: the tables' own when made
// from this gamma table, else made here.
const std::uint32_t* GammaWordsOf(const ConvertTables& t, std::array<std::uint32_t, 768>& local)
{
    // The match is on the table's address, not its contents. A gamma table changed in place
    // therefore needs ConvertBuildGammaWords again, or the old words stay in use.
    if (t.gammaWordsOf == t.gamma)
        return t.gammaWords.data();
    // The tables are const here, so the words go to the caller's buffer, which must live as long
    // as the returned pointer is used.
    FillGammaWords(t.gamma, local.data());
    return local.data();
}

}  // namespace

// Prepares the words once per gamma table so that conversions need not build them on each call. To
// be called after t.gamma is pointed elsewhere or its bytes change.
void ConvertBuildGammaWords(ConvertTables& t)
{
    // Cleared first and set last, so that gammaWordsOf names a table only when both the words and
    // gammaIdentity belong to it. With no gamma it stays null and gammaIdentity keeps its old
    // value, so that flag means nothing by itself.
    t.gammaWordsOf = nullptr;
    if (!t.gamma)
        return;
    FillGammaWords(t.gamma, t.gammaWords.data());
    t.gammaIdentity = IsIdentity(t.gamma);
    t.gammaWordsOf = t.gamma;
}

namespace {

// The true-colour rows, the hot loop of every repaint: with the identity
// gamma the bytes only change places (no table), else three look-ups a
// pixel. Each body is compiled for every instruction-set level.
template <int kIn>
[[gnu::always_inline]] inline void BgrxRowsBody(const std::uint32_t* w, bool identity, std::uint8_t* dst,
                                                const std::uint8_t* src, int rows, int pixels, int dstStride,
                                                int srcStride)
{
    // The colour bytes start after the selection byte of a 4-byte pixel.
    constexpr int kFirst = kIn == 4 ? 1 : 0;
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        // The restrict qualifiers promise the compiler that source and destination rows don't
        // overlap; converting in place would break that.
        const std::uint8_t* __restrict s = src + kFirst;
        // Rows need not start on a word: each word is stored as bytes.
        std::uint8_t* __restrict d = dst;
        // Tested once a row, outside the pixel loops, so each loop stays free of branches. On the
        // identity side w is not read and may be null.
        if (identity) {
            for (int i = 0; i < pixels; ++i) {
                // Source bytes 1, 2, 3 become 0xFF010203.
                const std::uint32_t v = 0xFF000000u | static_cast<std::uint32_t>(s[kIn * i]) << 16 |
                                        static_cast<std::uint32_t>(s[kIn * i + 1]) << 8 | s[kIn * i + 2];
                std::memcpy(d + 4 * i, &v, 4);
            }
        } else {
            for (int i = 0; i < pixels; ++i) {
                const std::uint32_t v = w[s[kIn * i]] | w[256 + s[kIn * i + 1]] | w[512 + s[kIn * i + 2]];
                std::memcpy(d + 4 * i, &v, 4);
            }
        }
    }
}

// Gives the always-inlined body a plain function whose address BgrxRowsFor can return.
template <int kIn>
void BgrxRowsBaseline(const std::uint32_t* w, bool identity, std::uint8_t* dst, const std::uint8_t* src, int rows,
                      int pixels, int dstStride, int srcStride)
{
    BgrxRowsBody<kIn>(w, identity, dst, src, rows, pixels, dstStride, srcStride);
}

#if VISTRL_HAVE_AVX2_LEVEL
// The shuffle that moves byte k of each of a lane's four pixels (kIn bytes
// each) into the low byte of its own word.
template <int kIn>
VISTRL_TARGET_AVX2 inline __m256i PickBytes(int k)
{
    // An index byte with its top bit set makes the shuffle write zero, so each word ends up as a
    // clean 0 to 255 index for the gather.
    constexpr char Z = static_cast<char>(0x80);
    const char b0 = static_cast<char>(k), b1 = static_cast<char>(kIn + k), b2 = static_cast<char>(2 * kIn + k),
               b3 = static_cast<char>(3 * kIn + k);
    // The sixteen indices are given twice because this shuffle works within each 128-bit lane and
    // can't cross between them.
    return _mm256_setr_epi8(b0, Z, Z, Z, b1, Z, Z, Z, b2, Z, Z, Z, b3, Z, Z, Z, b0, Z, Z, Z, b1, Z, Z, Z, b2, Z, Z, Z,
                            b3, Z, Z, Z);
}

// Eight pixels at a time through the gamma words: the three channel bytes
// of each pixel moved into its own word, then three gathers. The source is
// read 32 bytes at a time, so the last pixels of a row (those within 32
// bytes of its end) go through the plain loop.
template <int kIn>
VISTRL_TARGET_AVX2 void GammaRowAvx2(const std::uint32_t* w, std::uint8_t* d, const std::uint8_t* s, int pixels)
{
    constexpr int kFirst = kIn == 4 ? 1 : 0;
    // Each 128-bit lane holds four pixels: for RGB the dwords are moved so
    // that the second lane starts at byte 12.
    const __m256i place =
        kIn == 3 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6) : _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i red = PickBytes<kIn>(kFirst), green = PickBytes<kIn>(kFirst + 1), blue = PickBytes<kIn>(kFirst + 2);
    // The gather takes int pointers; the words are only moved, so the sign doesn't matter.
    const int* words = reinterpret_cast<const int*>(w);
    int i = 0;
    // The test is on source bytes: a load takes 32 although eight RGB pixels use 24. In an RGB row
    // of 20 pixels (60 bytes) the steps at 0 and 8 run, the one at 16 would need byte 80, and the
    // last four pixels go to the loop below. Testing on pixels alone would read past the row.
    for (; i * kIn + 32 <= pixels * kIn; i += 8) {
        const __m256i raw = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * kIn)), place);
        const __m256i r = _mm256_shuffle_epi8(raw, red);
        const __m256i g = _mm256_shuffle_epi8(raw, green);
        const __m256i b = _mm256_shuffle_epi8(raw, blue);
        // The gathers index the three blocks of FillGammaWords, and the blue one brings the opaque
        // byte along, so no separate or is needed for it.
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_i32gather_epi32(words, r, 4),
                                                          _mm256_i32gather_epi32(words + 256, g, 4)),
                                          _mm256_i32gather_epi32(words + 512, b, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), v);
    }
    // Carries on from the i the wide loop left, with the same look-ups, so both parts of a row
    // give the same pixels.
    const std::uint8_t* t = s + kFirst;
    for (; i < pixels; ++i) {
        const std::uint32_t v = w[t[kIn * i]] | w[256 + t[kIn * i + 1]] | w[512 + t[kIn * i + 2]];
        std::memcpy(d + 4 * i, &v, 4);
    }
}
#endif

#if VISTRL_HAVE_AVX2_LEVEL
// Eight pixels at a time with the identity gamma: one shuffle puts each
// pixel's bytes in the word's order, an or makes it opaque. Reads 32 bytes
// at a time as GammaRowAvx2 does; the row's last pixels take the plain loop.
template <int kIn>
VISTRL_TARGET_AVX2 void IdentityRowAvx2(std::uint8_t* d, const std::uint8_t* s, int pixels)
{
    constexpr int kFirst = kIn == 4 ? 1 : 0;
    constexpr char Z = static_cast<char>(0x80);
    // Offset of channel k of a pixel within its lane, past the selection byte where there is one.
    auto at = [](int pixel, int k) { return static_cast<char>(pixel * kIn + kFirst + k); };
    const __m256i place =
        kIn == 3 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6) : _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Blue, green, red, then a zero for the opaque byte to fill: RGB pixel 1 takes bytes 5, 4 and
    // 3.
    const __m256i order = _mm256_setr_epi8(at(0, 2), at(0, 1), at(0, 0), Z, at(1, 2), at(1, 1), at(1, 0), Z, at(2, 2),
                                           at(2, 1), at(2, 0), Z, at(3, 2), at(3, 1), at(3, 0), Z, at(0, 2), at(0, 1),
                                           at(0, 0), Z, at(1, 2), at(1, 1), at(1, 0), Z, at(2, 2), at(2, 1), at(2, 0),
                                           Z, at(3, 2), at(3, 1), at(3, 0), Z);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i * kIn + 32 <= pixels * kIn; i += 8) {
        const __m256i raw = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * kIn)), place);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(raw, order), opaque));
    }
    const std::uint8_t* t = s + kFirst;
    for (; i < pixels; ++i) {
        const std::uint32_t v = 0xFF000000u | static_cast<std::uint32_t>(t[kIn * i]) << 16 |
                                static_cast<std::uint32_t>(t[kIn * i + 1]) << 8 | t[kIn * i + 2];
        std::memcpy(d + 4 * i, &v, 4);
    }
}
#endif

#if VISTRL_HAVE_AVX2_LEVEL
// Sixteen pixels at a time with the 512-bit byte permutes: one puts each
// pixel's bytes in the word's order, two look up the 256-byte gamma table
// in halves (the index's top bit picks the half), an or makes the pixels
// opaque. Loads and stores are masked, so no byte past a row's last pixel
// is read or written.
template <int kIn>
VISTRL_TARGET_AVX512VBMI void BgrxRowVbmi(const __m512i* gamma, bool identity, std::uint8_t* d,
                                          const std::uint8_t* s, int pixels)
{
    constexpr int kFirst = kIn == 4 ? 1 : 0;
    alignas(64) std::uint8_t order[64];
    // The fourth index is a filler: whatever it fetches is covered by the opaque or at the end.
    // The largest index, for four-byte pixels, is 4 * 15 + 3 = 63, so sixteen pixels always come
    // from one 64-byte load.
    for (int j = 0; j < 16; ++j) {
        order[4 * j] = static_cast<std::uint8_t>(kIn * j + kFirst + 2);
        order[4 * j + 1] = static_cast<std::uint8_t>(kIn * j + kFirst + 1);
        order[4 * j + 2] = static_cast<std::uint8_t>(kIn * j + kFirst);
        order[4 * j + 3] = 0;
    }
    const __m512i place = _mm512_load_si512(order);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    // There is no plain loop for the rest of a row; the last step handles the 1 to 16 pixels left
    // through its masks.
    for (int i = 0; i < pixels; i += 16) {
        const int n = std::min(16, pixels - i);
        // One mask bit per source byte: five RGB pixels give 15 bits. Sixteen four-byte pixels
        // would need a shift by 64, which is undefined, so that case is written out; sixteen RGB
        // pixels need just 48 bits.
        const __mmask64 in = n == 16 && kIn == 4 ? ~__mmask64{0} : (__mmask64{1} << (n * kIn)) - 1;
        // The output has four bytes a pixel whatever the source, so a full step of sixteen needs
        // the same exception.
        const __mmask64 out = n == 16 ? ~__mmask64{0} : (__mmask64{1} << (n * 4)) - 1;
        // The zero-masked form: the plain one starts from an undefined
        // register, which the compiler warns of.
        __m512i v = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, place, _mm512_maskz_loadu_epi8(in, s + i * kIn));
        // Each two-register look-up uses the low seven bits of the index, and the top bit chooses
        // between them. A value of 200 takes the second pair at 72, which is byte 8 of gamma[3],
        // or entry 192 + 8 = 200 of the table.
        if (!identity)
            v = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_permutex2var_epi8(gamma[0], v, gamma[1]),
                                       _mm512_permutex2var_epi8(gamma[2], v, gamma[3]));
        _mm512_mask_storeu_epi8(d + 4 * i, out, _mm512_or_si512(v, opaque));
    }
}

// Takes the gamma table as its 256 plain bytes, not as the words the other levels use, and loads
// it once for the whole block of rows.
template <int kIn>
VISTRL_TARGET_AVX512VBMI void BgrxRowsVbmi(const std::uint8_t* g, bool identity, std::uint8_t* dst,
                                           const std::uint8_t* src, int rows, int pixels, int dstStride,
                                           int srcStride)
{
    __m512i gamma[4];
    // With the identity the table isn't read; the registers are zeroed just so that they hold a
    // defined value.
    for (int k = 0; k < 4; ++k)
        gamma[k] = identity ? _mm512_setzero_si512() : _mm512_loadu_si512(g + 64 * k);
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        BgrxRowVbmi<kIn>(gamma, identity, dst, src, pixels);
}
#endif

template <int kIn>
VISTRL_TARGET_AVX2 void BgrxRowsAvx2(const std::uint32_t* w, bool identity, std::uint8_t* dst,
                                     const std::uint8_t* src, int rows, int pixels, int dstStride, int srcStride)
{
#if VISTRL_HAVE_AVX2_LEVEL
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        if (identity)
            IdentityRowAvx2<kIn>(dst, src, pixels);
        else
            GammaRowAvx2<kIn>(w, dst, src, pixels);
    }
#else
    // Without the wide rows the same function falls back to the shared body, so BgrxRowsFor can
    // name it in either build.
    BgrxRowsBody<kIn>(w, identity, dst, src, rows, pixels, dstStride, srcStride);
#endif
}

using BgrxRows = void (*)(const std::uint32_t*, bool, std::uint8_t*, const std::uint8_t*, int, int, int, int);

// The true-colour rows take the byte permutes where the machine has them.
CpuLevel BgrxLevel() { return CpuSupports(CpuLevel::kAvx512Vbmi) ? CpuLevel::kAvx512Vbmi : CpuBest(); }

// Levels other than kAvx2 get the baseline rows, among them kAvx512Vbmi in a build where
// ConvToBgrx has no branch for it.
template <int kIn>
BgrxRows BgrxRowsFor(CpuLevel level)
{
    return level == CpuLevel::kAvx2 ? &BgrxRowsAvx2<kIn> : &BgrxRowsBaseline<kIn>;
}

// Shared by the 3-byte and 4-byte sources: settles whether the gamma is the identity, then hands
// the rows to the code for the given level.
template <int kIn>
void ConvToBgrx(CpuLevel level, const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows,
                int pixels, int dstStride, int srcStride)
{
    // The surface's rows are whole words; a row of the work buffer too.
    std::array<std::uint32_t, 768> local;
    // The extra test of t.gamma matters because two null pointers would compare equal and pass off
    // a stale gammaIdentity as current.
    const bool built = t.gammaWordsOf == t.gamma && t.gamma;
    // When the words were not built from this table, it is scanned here on each call.
    const bool identity = built ? t.gammaIdentity : IsIdentity(t.gamma);
#if VISTRL_HAVE_AVX2_LEVEL
    // Leaves before any gamma words are looked up or built, since this path looks the bytes up
    // itself.
    if (level == CpuLevel::kAvx512Vbmi) {
        BgrxRowsVbmi<kIn>(t.gamma, identity, dst, src, rows, pixels, dstStride, srcStride);
        return;
    }
#endif
    // Building the words is skipped for the identity, whose loops never read them; local is then
    // left unfilled.
    const std::uint32_t* w = identity ? nullptr : GammaWordsOf(t, local);
    BgrxRowsFor<kIn>(level)(w, identity, dst, src, rows, pixels, dstStride, srcStride);
}

}  // namespace

// The level is found on the first call and kept for the life of the program, so later calls don't
// ask the processor again.
void ConvRgbxToBgrxGamma(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                         int dstStride, int srcStride)
{
    static const CpuLevel level = BgrxLevel();
    ConvToBgrx<4>(level, t, dst, src, rows, pixels, dstStride, srcStride);
}

void ConvRgbToBgrxGamma(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                        int dstStride, int srcStride)
{
    static const CpuLevel level = BgrxLevel();
    ConvToBgrx<3>(level, t, dst, src, rows, pixels, dstStride, srcStride);
}

// Runs the rows at a level the caller names, for instance to compare levels with each other.
// Nothing here checks the machine, so the caller must pass a level it supports. Any depth other
// than 32 is read as three bytes a pixel.
void ConvToBgrxAtLevel(CpuLevel level, int sourceDepth, const ConvertTables& t, std::uint8_t* dst,
                       const std::uint8_t* src, int rows, int pixels, int dstStride, int srcStride)
{
    if (sourceDepth == 32)
        ConvToBgrx<4>(level, t, dst, src, rows, pixels, dstStride, srcStride);
    else
        ConvToBgrx<3>(level, t, dst, src, rows, pixels, dstStride, srcStride);
}

// Skips the selection byte at offset 0. The tables are not used, so no gamma is applied on the way
// to 555.
void ConvRgbxTo555(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            Put555(dst + 2 * i, Pack555(src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]));
}

void ConvRgbTo555(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                  int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            Put555(dst + 2 * i, Pack555(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
}

void ConvCopy16(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                int dstStride, int srcStride)
{
    CopyBytes(dst, src, rows, pixels * 2, dstStride, srcStride);
}

// Bytes are passed on as they are, so they must already be indices the screen understands.
void ConvCopy(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
              int dstStride, int srcStride)
{
    CopyBytes(dst, src, rows, pixels, dstStride, srcStride);
}

// Multiplying by 0x421 (bits 10, 5 and 0) copies the five-bit grey into the three channels: 200 >>
// 3 = 25, and 25 * 0x421 = 0x6739.
void ConvGreyTo555(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            Put555(dst + 2 * i, (src[i] >> 3) * 0x421u);
}

// Rounds up so that an odd last pixel keeps its half byte: five pixels copy three bytes.
void ConvCopy4(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
               int dstStride, int srcStride)
{
    CopyBytes(dst, src, rows, (pixels + 1) / 2, dstStride, srcStride);
}

// The two bit values take the ends of the unflagged greys in greyTint, so they follow the screen's
// own palette.
void ConvBitsTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                 int dstStride, int srcStride)
{
    const std::uint8_t clear = t.greyTint[0], set = t.greyTint[127];
    // The leftmost pixel is the top bit of its byte: pixel 10 is tested in byte 1 with 0x80 >> 2 =
    // 0x20.
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            dst[i] = (src[i >> 3] & (0x80 >> (i & 7))) ? set : clear;
}

void ConvBitsTo555(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            Put555(dst + 2 * i, (src[i >> 3] & (0x80 >> (i & 7))) ? 0x7FFFu : 0u);
}

void ConvBitsToBgrx(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                    int dstStride, int srcStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i) {
            const std::uint8_t v = (src[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
            PutBgrx(dst + 4 * i, v, v, v);
        }
}

// Rounds up to whole bytes, so ten pixels copy two; the unused bits of the last byte come along
// from the source.
void ConvCopy1(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
               int dstStride, int srcStride)
{
    CopyBytes(dst, src, rows, (pixels + 7) / 8, dstStride, srcStride);
}

// ---- staging converters -----------------------------------------------------------

void ConvGreyFlagToRgbx(const ConvertTables&, std::uint8_t* dst, const std::uint8_t* src, int, int, int rows,
                        int pixels, int srcStride, int dstStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride) {
        std::uint8_t* d = dst;
        for (int i = 0; i < pixels; ++i, d += 4) {
            const std::uint8_t v = src[i];
            d[0] = 0;
            // The value 255 is singled out and becomes full red and green without blue, which is
            // yellow. Doubling it would have given the light grey 254.
            if (v == 255) {
                d[1] = 255;
                d[2] = 255;
                d[3] = 0;
            } else {
                // The cast drops the flag bit along with the overflow, so 200 gives 400 - 256 =
                // 144, the same grey as the unflagged 72. The brightest grey reached is 254.
                d[1] = d[2] = d[3] = static_cast<std::uint8_t>(2 * v);
            }
        }
    }
}

// Copies the four bytes of an entry at once; the first is the zero ConvertSetPalette put there, so
// the result matches a 32-bit source pixel with an empty selection byte.
void ConvIndexToRgbx(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int, int, int rows,
                     int pixels, int srcStride, int dstStride)
{
    const std::uint8_t* table = t.indexRgbx.data();
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            std::memcpy(dst + 4 * i, table + 4 * src[i], 4);
}

// The byte is handed over with its flag, so tinting is decided pixel by pixel in DitherGrey16.
void DitherGreyTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride)
{
    Pack16(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 1,
           [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) { return DitherGrey16(tt, *s, thr); });
}

void DitherIndexTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride)
{
    Pack16(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 1,
           [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
               const std::uint8_t* c = tt.indexRgbx.data() + 4 * *s;
               return DitherTo16(tt, c[1], c[2], c[3], thr);
           });
}

// The selection byte s[0] is not looked at, so this path shows no tint.
void DitherRgbxTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride)
{
    Pack16(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 4,
           [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
               return DitherTo16(tt, s[1], s[2], s[3], thr);
           });
}

void DitherRgbTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                   int pixels, int srcStride, int dstStride)
{
    Pack16(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 3,
           [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
               return DitherTo16(tt, s[0], s[1], s[2], thr);
           });
}

void DitherGreyToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                      int pixels, int srcStride, int dstStride)
{
    PackMono(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 1,
             [](const ConvertTables&, const std::uint8_t* s) { return *s; });
}

// Palette colours carry no selection: their grey is never flagged.
void DitherIndexToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                       int pixels, int srcStride, int dstStride)
{
    PackMono(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 1,
             [](const ConvertTables& tt, const std::uint8_t* s) {
                 const std::uint8_t* c = tt.indexRgbx.data() + 4 * *s;
                 return PackGreyFlag(1, c[1], c[2], c[3]);
             });
}

// Here the pixel's own selection byte goes into PackGreyFlag, so unlike the palette and 24-bit
// sources this one can give flagged greys, which MonoBit inverts.
void DitherRgbxToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                      int pixels, int srcStride, int dstStride)
{
    PackMono(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 4,
             [](const ConvertTables&, const std::uint8_t* s) { return PackGreyFlag(s[0], s[1], s[2], s[3]); });
}

// A 24-bit pixel has no selection byte, so the same constant goes in as for palette colours.
void DitherRgbToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride)
{
    PackMono(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 3,
             [](const ConvertTables&, const std::uint8_t* s) { return PackGreyFlag(1, s[0], s[1], s[2]); });
}

// Uses the part of the cube table past the 6 * 6 * 6 = 216 colours: sixteen greys from 216, then
// sixteen tinted ones from 232. A grey of 72 reads entry 216 + 9 = 225; flagged (200), it reads
// 232 + 9 = 241. The overlay setting is not consulted.
void LookupKind2Grey(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int, int, int rows,
                     int pixels, int srcStride, int dstStride)
{
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i) {
            const std::uint8_t c = src[i];
            dst[i] = (c & kGreyFlagTinted) ? t.cube[232 + ((c >> 3) & 15)] : t.cube[216 + (c >> 3)];
        }
}

// The whole byte is the index, so flagged greys read the upper half of the table.
// ChooseStageConverter also picks this for some palette rows, where the byte is a palette index
// instead.
void LookupGreyTint(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int, int, int rows,
                    int pixels, int srcStride, int dstStride)
{
    const std::uint8_t* table = t.greyTint;
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            dst[i] = table[src[i]];
}

void LookupMap226(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int, int, int rows,
                  int pixels, int srcStride, int dstStride)
{
    const std::uint8_t* table = t.map226;
    for (int row = 0; row < rows; ++row, src += srcStride, dst += dstStride)
        for (int i = 0; i < pixels; ++i)
            dst[i] = table[src[i]];
}

// Goes through the colours set by ConvertSetPalette, so that must have run for this row's palette;
// entries that are grey take the nearest grey and are not dithered.
void DitherIndexTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride)
{
    Each8(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 1,
          [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
              const std::uint8_t* c = tt.indexRgbx.data() + 4 * *s;
              return DitherTo8(tt, c[1], c[2], c[3], thr);
          });
}

void DitherRgbxTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                   int pixels, int srcStride, int dstStride)
{
    Each8(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 4,
          [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
              return DitherTo8(tt, s[1], s[2], s[3], thr);
          });
}

void DitherRgbTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                  int pixels, int srcStride, int dstStride)
{
    Each8(t, dst, src, x, y, rows, pixels, srcStride, dstStride, 3,
          [](const ConvertTables& tt, const std::uint8_t* s, std::uint8_t thr) {
              return DitherTo8(tt, s[0], s[1], s[2], thr);
          });
}

// ---- choices ---------------------------------------------------------------------

bool IsDirectPath(int sourceDepth, int displayDepth, int rowMode)
{
    // Full colour skips the staging step on 32-bit and 16-bit screens, where nothing is dithered;
    // row mode plays no part.
    if (sourceDepth >= 24 && (displayDepth == 32 || displayDepth == 16))
        return true;
    if (sourceDepth == 16 && displayDepth == 16)
        return true;
    if (sourceDepth == 8 && displayDepth == 16)
        return true;
    // Palette rows can be copied to a palette screen only in plain mode; in other modes the bytes
    // need a look-up or a dither first.
    if (sourceDepth == 8 && displayDepth == 8 && rowMode == kRowModePlain)
        return true;
    if (sourceDepth == 4 && displayDepth == 4)
        return true;
    // Single-bit sources go direct whatever the screen; ChooseStageConverter has no entry for
    // them.
    return sourceDepth == 1;
}

// Looks at the depths alone. For 8-bit rows on an 8-bit screen it returns the plain copy whatever
// the row mode, so IsDirectPath must be asked first.
DirectConverter ChooseDirectConverter(int sourceDepth, int displayDepth)
{
    if (sourceDepth == 32 && displayDepth == 32)
        return ConvRgbxToBgrxGamma;
    if (sourceDepth == 24 && displayDepth == 32)
        return ConvRgbToBgrxGamma;
    if (sourceDepth == 32 && displayDepth == 16)
        return ConvRgbxTo555;
    if (sourceDepth == 24 && displayDepth == 16)
        return ConvRgbTo555;
    if (sourceDepth == 16 && displayDepth == 16)
        return ConvCopy16;
    if (sourceDepth == 8 && displayDepth == 16)
        return ConvGreyTo555;
    if (sourceDepth == 8 && displayDepth == 8)
        return ConvCopy;
    if (sourceDepth == 4 && displayDepth == 4)
        return ConvCopy4;
    if (sourceDepth == 1) {
        switch (displayDepth) {
        case 8: return ConvBitsTo8;
        case 16: return ConvBitsTo555;
        case 32: return ConvBitsToBgrx;
        default: return ConvCopy1;
        }
    }
    return nullptr;
}

// Covers 8, 24 and 32-bit sources and returns null for other pairs, among them those to a 16-bit
// screen, which go direct. A row mode other than grey-and-flag means the bytes are palette
// indices.
StageConverter ChooseStageConverter(int sourceDepth, int displayDepth, int rowMode, int paletteKind,
                                    bool rowHasPalette, bool identitiesMatch)
{
    const bool greyFlag = rowMode == kRowModeGreyFlag;
    if (sourceDepth == 8) {
        switch (displayDepth) {
        case 32: return greyFlag ? ConvGreyFlagToRgbx : ConvIndexToRgbx;
        case 4: return greyFlag ? DitherGreyTo16 : DitherIndexTo16;
        case 1: return greyFlag ? DitherGreyToMono : DitherIndexToMono;
        case 8:
            // The order of the tests matters: grey-and-flag rows are settled first, as the palette
            // questions below don't apply to them.
            if (greyFlag)
                return paletteKind == 2 ? LookupKind2Grey : LookupGreyTint;
            // Without a palette of its own the row has no colours to dither, so its bytes go
            // through the fixed map.
            if (!rowHasPalette)
                return LookupMap226;
            // Both conditions are needed for the plain look-up; a palette that doesn't match is
            // dithered through its colours.
            if (paletteKind == 2 && identitiesMatch)
                return LookupGreyTint;
            return DitherIndexTo8;
        default: return nullptr;
        }
    }
    // A 32-bit screen is missing from these cases because full colour reaches it through the
    // direct converters.
    if (sourceDepth == 32 || sourceDepth == 24) {
        const bool four = sourceDepth == 32;
        switch (displayDepth) {
        case 8: return four ? DitherRgbxTo8 : DitherRgbTo8;
        case 4: return four ? DitherRgbxTo16 : DitherRgbTo16;
        case 1: return four ? DitherRgbxToMono : DitherRgbToMono;
        default: return nullptr;
        }
    }
    return nullptr;
}
