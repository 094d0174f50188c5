#pragma once
// The tone engine: every tone and colour adjustment becomes 256-entry lookup
// tables, built here for the view's image, and, on OK, one tone payload that
// the effect layer applies as effect 4 ("Adjust") with an undo version and a
// journal entry. The engine also keeps the selection-weighted histograms
// that the adjustment dialogs show and that automatic levels reads.
//
// One adjustment at a time: PrepareToneTables, then any number of builds
// (each refreshes the palette preview when it is live), then
// FinishToneTables with or without apply. The finished payload holds
// composed tables, so neither the effect nor a journal replay needs the
// engine's state.

#include <array>
#include <cstdint>
#include <span>

#include "operations/tile_driver.h"
#include "platform/resource_table.h"
#include "platform/status.h"

struct ViewContext;

// What is being adjusted, fixed at preparation from the image and the
// view's channel code.
constexpr std::int16_t kToneKindOne = 1;
constexpr std::int16_t kToneKindIndexed = 2;
constexpr std::int16_t kToneKindRgb = 3;
constexpr std::int16_t kToneKindInk = 4;

// Table set with no tables: the histogram dialog, nothing is applied.
constexpr std::int16_t kToneTypeNone = 0;

// How the master histogram is made: the luminance pass alone, or the
// average of three or four channels as their tables map them.
constexpr std::int16_t kHistogramModeLuminance = 1;
constexpr std::int16_t kHistogramModeThree = 3;
constexpr std::int16_t kHistogramModeFour = 4;

// The direct tone commands.
constexpr std::int16_t kOpToneNegative = 5100;
constexpr std::int16_t kOpToneLighten = 5101;
constexpr std::int16_t kOpToneDarken = 5102;
constexpr std::int16_t kOpToneTriangle = 5103;
constexpr std::int16_t kOpToneAutoLevels = 5104;
// The step of lighten and darken.
constexpr std::int16_t kToneLightenStep = 16;

// Status texts of the tone work.
constexpr std::uint32_t kTextToneHistogram = rid::str::kProgressHistogram;
constexpr std::uint32_t kTextToneTables = rid::str::kProgressTables;

constexpr int kToneLevels = 256;
constexpr int kMaxPosterizeLevels = 16;
constexpr int kHistogramDisplayHeight = 128;

using ToneTable = std::uint8_t*;

// ---- lifecycle ------------------------------------------------------------------

// Prepares the tables of a table type (all start as the identity) for the
// view's image; with wantHistograms the histogram block too; palettePreview
// makes the display palette the preview (8-bit palette screens). -7001 when
// a block cannot be had (nothing is left allocated).
Status PrepareToneTables(ViewContext* view, std::int16_t tableType, bool wantHistograms, bool palettePreview);
// Ends the adjustment; with apply the tables go to the image as effect 4.
// Answers the effect's status (0 when nothing was applied).
Status FinishToneTables(ViewContext* view, bool apply);
// Frees everything the preparation took and turns the palette preview off.
void ReleaseToneTables();

// ---- the current preparation ------------------------------------------------------

struct ToneTablesState {
    bool prepared = false;
    ViewContext* view = nullptr;
    std::int16_t kind = kToneKindOne;
    std::int16_t type = kToneTypeOne;
    const std::uint8_t* master = nullptr;
    std::array<const std::uint8_t*, 4> channel{};  // tables 1..4 (the master where the type has none)
    std::int16_t gain1 = 256;
    std::int16_t gain2 = 256;
    bool paletteLive = false;
    const std::uint8_t* savedPalette = nullptr;  // 1024 bytes for an indexed image, else null
};
ToneTablesState ToneCurrentTables();
// The tone kind a preparation for the view would fix (1 without an image).
std::int16_t ToneKindOfView(const ViewContext* view);

// The writable tables of the preparation: the master (the working table) and
// channel tables 1..4 (k = 0..3); null when not prepared.
ToneTable ToneMasterTable();
ToneTable ToneChannelTable(int k);
// The view's channel code and the chroma gains of type 32.
std::uint16_t ToneChannelCode();
void ToneSetChromaGains(std::int16_t gain1, std::int16_t gain2);
// The preview's bookkeeping: palette animation on or off, and whether the
// view has been redrawn through the tables.
void ToneSetPaletteLive(bool live);
void ToneSetRedrawn(bool redrawn);
bool ToneWasRedrawn();

// ---- table builders on any table ----------------------------------------------------
// Ranges a..b are inclusive and empty when b < a; indices outside 0..255 are
// not written.

void ToneRamp(ToneTable t, int a, int b);
void ToneInvert(ToneTable t, int a, int b);
void ToneAdd(ToneTable t, int a, int b, std::int16_t amount);
// Fills the entries strictly between a and b (both set) by bisection.
void ToneLinearFill(ToneTable t, int a, int b);
// Fills between a and e (both set) along the quadratic curve through (cx, cy).
void ToneBezierFill(ToneTable t, int a, int cx, int cy, int e);
void ToneTriangle(ToneTable t, int a, int b);
void TonePosterize(ToneTable t, int n, std::span<const std::uint8_t> levels);
// Evenly spaced levels for n = 2..16 (other counts leave the list alone).
void LevelValuesForCount(int n, std::span<std::uint8_t> levels);
void ToneLevels(ToneTable t, int low, int mid, int high, int outLow, int outHigh);
void ToneSplitFill(ToneTable t, int a, int b, int split, std::uint8_t below, std::uint8_t above);
void ToneBrightnessContrast(ToneTable t, std::int16_t brightness, std::int16_t contrast);
void ToneSoftEnds(ToneTable t, int low, int lowValue, int high, int highValue);
void ToneRangeAdjust(ToneTable t, int shadows, int midtones, int highlights);
// Automatic levels from the current histogram.
void ToneEqualize(ToneTable t, int a, int b);

// ---- builders of the preparation (each ends with the preview update) --------------

void BuildRangeAdjustTable(int k, int shadows, int midtones, int highlights, bool preview);
void BuildContrastBrightnessTable(std::int16_t brightness, std::int16_t contrast);
void BuildGammaTable(std::int16_t hundredths);
void BuildPosterizeTable(int n, std::span<const std::uint8_t> levels);
void BuildThresholdTable(std::int16_t level);
void BuildColorizeTables(std::int16_t hue, std::int16_t saturation, std::int16_t brightness);

struct BcsParameters {
    std::int16_t balance = 0;
    std::int16_t saturation = 0;
    std::int16_t brightness = 0;
    std::int16_t contrast = 0;
};
void BuildBcsTables(const BcsParameters& p);

struct ToneLevelsGroup {
    std::int16_t low = 0;
    std::int16_t mid = 128;
    std::int16_t high = 255;
    std::int16_t outLow = 0;
    std::int16_t outHigh = 255;
};
struct ToneLevelsRecord {
    std::int16_t channel = 0;
    std::array<ToneLevelsGroup, 5> groups{};  // master, then channel tables 1..4
};
void BuildLevelsTables(const ToneLevelsRecord& record);

// ---- histograms ---------------------------------------------------------------------

// Counts the selected pixels of the view's image (effect 22) and makes the
// master histogram by the mode. The effect's status.
Status ComputeToneHistograms(ViewContext* view, std::int16_t mode);
void RebuildMasterHistogram();
// 0 the luminance (master) histogram, 1..4 the channel histograms.
void SelectToneHistogram(ViewContext* view, int index);
// The histogram of index 0..4 (null when none), for display and tests.
const std::uint32_t* ToneHistogram(int index);
const std::uint32_t* ToneCurrentHistogram();

struct ClipPoints {
    int black = 0;
    int white = 255;
};
ClipPoints HistogramClipPoints(int index);
std::uint64_t HistogramSum(int a, int b);

struct HistogramSummary {
    std::uint32_t count = 0;
    std::int16_t mean = 0;       // hundredths
    std::int16_t median = 0;
    std::int16_t deviation = 0;  // hundredths
};
HistogramSummary HistogramStatistics();
// The k-th largest count, k = levels with a count / 25 clamped to 1..10.
std::uint32_t HistogramRobustMax(const std::uint32_t* histogram);
// Bar heights 0..maxHeight of the current histogram; left alone for a peak of 0.
void HistogramDisplayHeights(std::span<std::int16_t, kToneLevels> heights, int maxHeight, bool fullScale);

// ---- the direct tone commands -------------------------------------------------------

// Negative, lighten, darken, triangle map and automatic levels (5100..5104)
// on the view's image. 0, or a negative status.
Status ToneCommand(ViewContext* view, std::int16_t operation);

// Tests: back to idle, every block freed.
void ToneEngineResetForTests();
