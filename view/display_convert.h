#pragma once
// The row converters of the display: small per-row routines that turn
// prepared rows into the screen's format, directly (gamma-corrected 32-bit BGRX
// on true-colour screens, 555 words, copies, bit expansion) or through a staging
// step (grey-and-flag and palette rows expanded, colours dithered to the
// screen palette, the 16-colour table or black and white).
//
// Every converter reads its tables from a ConvertTables record made once per
// run; the inner loops only look values up.

#include <array>
#include <cstdint>

#include "platform/cpu_level.h"

// A block of prepared rows handed to the display.
struct RowBlock {
    std::uint16_t width = 0;
    std::uint16_t rows = 0;
    std::uint16_t rowBytes = 0;
    std::int16_t depth = 0;  // 1, 4, 8, 16, 24 or 32
    const std::uint8_t* data = nullptr;
    std::int16_t rowMode = 0;  // 8-bit rows: kRowModePlain, kRowModeGreyFlag, kRowModeIndexed
    // Row mode 2: a palette record (16-bit identity, 16-bit colour count, then
    // red, green, blue per colour); null when none.
    const std::uint8_t* palette = nullptr;
};

constexpr std::int16_t kRowModePlain = 0;
constexpr std::int16_t kRowModeGreyFlag = 1;
constexpr std::int16_t kRowModeIndexed = 2;

// Bit 7 of a grey-and-flag byte: the pixel is shown tinted.
constexpr std::uint8_t kGreyFlagTinted = 0x80;

// Ordered-dither thresholds by (y mod 4, x mod 4).
inline constexpr std::uint8_t kDitherColour[4][4] = {
    {1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
inline constexpr std::uint8_t kDitherMono[4][4] = {
    {8, 68, 23, 83}, {98, 38, 113, 53}, {30, 90, 15, 75}, {120, 60, 105, 45}};

// Divisors of the quantisation tables: colour by levels per axis, grey by the
// 16-colour screen's grey levels and cube.
constexpr int kQuantDivisor6 = 809;
constexpr int kQuantDivisor5 = 1008;
constexpr int kQuantDivisor4 = 1337;
constexpr int kQuantDivisor2 = 3855;
constexpr int kQuantGreyDivisor4Levels = 668;
constexpr int kQuantGreyDivisorOther = 289;
constexpr int kQuantTintDivisor2Levels = 1927;
constexpr int kQuantTintDivisorOther = 992;

// The tables a run of converters reads.
struct ConvertTables {
    const std::uint8_t* gamma = nullptr;     // 256 entries
    const std::uint8_t* cube = nullptr;      // CubeMap, 256 entries
    const std::uint8_t* greyTint = nullptr;  // GreyMap then TintMap, 256 entries
    const std::uint8_t* map226 = nullptr;    // 256 entries
    const std::uint8_t* greyLevel = nullptr; // GreyLevelMap, 96 entries
    int levelsPerAxis = 6;
    int greyLevels = 16;
    bool overlay = false;  // tinted pixels shown tinted on 16-colour and monochrome screens
    // The row block's palette as selection, red, green, blue per index; from
    // the palette record, black past its count, a grey ramp when there is none.
    std::array<std::uint8_t, 1024> indexRgbx{};
    // Quantisation of a channel (colour dithers) and of a grey-and-flag byte
    // (16-colour grey dither): high nibble the level, low nibble the fraction.
    std::array<std::uint8_t, 256> colourQuant{};
    std::array<std::uint8_t, 256> greyQuant{};
    // The gamma table as whole pixel words, red, green and blue entries in
    // turn (blue with the opaque fourth byte), and the table they were made
    // from: the true-colour converters use them while that is still gamma.
    std::array<std::uint32_t, 768> gammaWords{};
    const std::uint8_t* gammaWordsOf = nullptr;
    // The gamma table the words were made from maps every value to itself:
    // the true-colour converters then only move bytes.
    bool gammaIdentity = false;
};

// Fills the quantisation tables for the levels per axis and grey levels.
void ConvertBuildQuant(ConvertTables& t);
// Makes gammaWords from the gamma table (again after the table changes).
void ConvertBuildGammaWords(ConvertTables& t);
// Fills indexRgbx from a palette record (null: the grey ramp).
void ConvertSetPalette(ConvertTables& t, const std::uint8_t* paletteRecord);

// Direct converters: destination, source, rows, pixels, strides in bytes.
using DirectConverter = void (*)(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows,
                                 int pixels, int dstStride, int srcStride);
// Staging converters take the dither phase (x, y of the first pixel in
// zoomed-image coordinates) and the source stride before the destination's.
using StageConverter = void (*)(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y,
                                int rows, int pixels, int srcStride, int dstStride);

// The true-colour converters write 4 bytes a pixel: blue, green, red, 255.
void ConvRgbxToBgrxGamma(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                         int dstStride, int srcStride);
void ConvRgbToBgrxGamma(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                        int dstStride, int srcStride);
// The two above at an instruction-set level (sourceDepth 32 or 24): every
// level gives the same bytes; the converters above run the machine's best.
void ConvToBgrxAtLevel(CpuLevel level, int sourceDepth, const ConvertTables& t, std::uint8_t* dst,
                       const std::uint8_t* src, int rows, int pixels, int dstStride, int srcStride);
void ConvRgbxTo555(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride);
void ConvRgbTo555(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                  int dstStride, int srcStride);
void ConvCopy16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                int dstStride, int srcStride);
void ConvCopy(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
              int dstStride, int srcStride);
void ConvGreyTo555(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride);
void ConvCopy4(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
               int dstStride, int srcStride);
void ConvBitsTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                 int dstStride, int srcStride);
void ConvBitsTo555(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                   int dstStride, int srcStride);
void ConvBitsToBgrx(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
                    int dstStride, int srcStride);
void ConvCopy1(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int rows, int pixels,
               int dstStride, int srcStride);

void ConvGreyFlagToRgbx(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y,
                        int rows, int pixels, int srcStride, int dstStride);
void ConvIndexToRgbx(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride);
void DitherGreyTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride);
void DitherIndexTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride);
void DitherRgbxTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride);
void DitherRgbTo16(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                   int pixels, int srcStride, int dstStride);
void DitherGreyToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                      int pixels, int srcStride, int dstStride);
void DitherIndexToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                       int pixels, int srcStride, int dstStride);
void DitherRgbxToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                      int pixels, int srcStride, int dstStride);
void DitherRgbToMono(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride);
void LookupKind2Grey(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                     int pixels, int srcStride, int dstStride);
void LookupGreyTint(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride);
void LookupMap226(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                  int pixels, int srcStride, int dstStride);
void DitherIndexTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                    int pixels, int srcStride, int dstStride);
void DitherRgbxTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                   int pixels, int srcStride, int dstStride);
void DitherRgbTo8(const ConvertTables& t, std::uint8_t* dst, const std::uint8_t* src, int x, int y, int rows,
                  int pixels, int srcStride, int dstStride);

// The grey of a four-byte pixel for monochrome screens: (77 r + 150 g + 29 b)
// >> 9, with bit 7 set when the selection byte is 0.
constexpr std::uint8_t PackGreyFlag(std::uint8_t selection, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint8_t>(((77 * r + 150 * g + 29 * b) >> 9) | (selection == 0 ? 0x80 : 0));
}

// The converter choices of a run: for the source and display depths and the
// row mode. Null when no converter exists for the combination.
DirectConverter ChooseDirectConverter(int sourceDepth, int displayDepth);
// Whether rows take the direct path.
bool IsDirectPath(int sourceDepth, int displayDepth, int rowMode);
// On 8-bit screens the palette kind in force, whether the rows come with a
// palette record and whether its identity is the screen palette's decide the
// lookups.
StageConverter ChooseStageConverter(int sourceDepth, int displayDepth, int rowMode, int paletteKind,
                                    bool rowHasPalette, bool identitiesMatch);
