#pragma once
// The arithmetic behind the curves, levels and histogram dialogs: a curve
// record turned into its 256-entry table, the free-hand curve's smoothing,
// the five control points' automatic placing and dragging limits, the levels
// midtone ratio, and the histogram read-outs' fixed-width texts. Plain
// functions on tables and numbers: the dialogs (operations/adjust_dialogs.cpp)
// hold the records and call these.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "operations/tone_engine.h"

// Curve types.
constexpr std::int16_t kCurveIdentity = 0;
constexpr std::int16_t kCurveInverted = 1;
constexpr std::int16_t kCurveTriangle = 2;
constexpr std::int16_t kCurvePosterize = 3;
constexpr std::int16_t kCurveFreehand = 4;
constexpr std::int16_t kCurvePoints = 5;

constexpr int kCurvePointCount = 5;
// Control points keep at least this many levels between them.
constexpr int kCurvePointGap = 4;
constexpr std::int16_t kCurveLevelCountDefault = 4;
// Brightness and contrast of the simple curves.
constexpr std::int16_t kCurveShiftRange = 15;

// One channel's curve. The posterize levels and the five points share
// storage in the original record; here they are apart, which changes
// nothing that is read (neither is stored on disk).
struct CurveChannelRecord {
    std::int16_t brightness = 0;
    std::int16_t contrast = 0;
    std::int16_t hardEnds = 0;
    std::int16_t type = kCurveIdentity;
    std::int16_t levelCount = kCurveLevelCountDefault;
    std::array<std::uint8_t, kMaxPosterizeLevels> levels{};
    std::array<std::uint8_t, kCurvePointCount> x{};
    std::array<std::uint8_t, kCurvePointCount> y{};
};

// A record at its opening state: identity, soft ends, no shift, four
// posterize levels.
CurveChannelRecord CurveDefaultRecord();
// The five points at their even places: x 0, 63, 127, 191, 255 for the clip
// points (0, 255), y 0, 64, 128, 192, 255.
void CurveAutoPoints(CurveChannelRecord& record, ClipPoints clip);

// Builds the table of a record; edit is the free-hand curve that type 4
// copies (256 entries).
void CurveBuildTable(ToneTable table, const CurveChannelRecord& record, std::span<const std::uint8_t, kToneLevels> edit);

// Smooths a free-hand curve; entries 0 and 255 stay.
void CurveSmooth(std::span<std::uint8_t, kToneLevels> table);

// Where a dragged control point may go: x held at least kCurvePointGap above
// the previous point's x and below the next one's.
int CurveClampPointX(const CurveChannelRecord& record, int index, int x);

// The levels midtone ratio in hundredths, and the mid that a typed ratio gives.
std::int32_t LevelsRatio(int low, int mid, int high);
int LevelsMidFromRatio(int low, int high, std::int32_t ratio);

// The histogram read-outs: 10 characters, right-aligned, blank-padded.
constexpr std::size_t kReadoutWidth = 10;
std::string FormatCount(std::uint32_t value);
std::string FormatLevel(std::uint16_t value);
// Hundredths as "i.dd"; "0" for zero.
std::string FormatHundredths(std::int32_t hundredths);
// "a..b", or the level alone when a equals b.
std::string FormatRange(int a, int b);
// part x 10000 / total, at a width that cannot overflow; 0 for no total.
std::int32_t PercentHundredths(std::uint64_t part, std::uint64_t total);
