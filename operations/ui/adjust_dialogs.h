#pragma once
// The tone and colour adjustment dialogs of the Image menu. Each prepares the
// tone engine's tables for the view's image, shows the adjustment live while
// its sliders and edits move (the view repaints through the tables, or on a
// palette screen the palette itself is mapped), and on OK applies the tables
// as one undoable "Adjust" step that the journal replays; Cancel leaves the
// image as it was. The values start from their defaults at every opening; a
// dialog reopens where it was last moved to while the program runs.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ViewContext;

// Operation codes of the adjustments.
constexpr std::int16_t kOpAdjustCurves = 5105;
constexpr std::int16_t kOpAdjustLevels = 5106;
constexpr std::int16_t kOpAdjustBrightnessContrast = 5107;
constexpr std::int16_t kOpAdjustHueRange = 5108;
constexpr std::int16_t kOpAdjustColourBalance = 5109;
constexpr std::int16_t kOpAdjustBcs = 5110;
constexpr std::int16_t kOpAdjustThreshold = 5111;
constexpr std::int16_t kOpAdjustPosterize = 5112;
constexpr std::int16_t kOpAdjustHistogram = 5113;
constexpr std::int16_t kOpAdjustColourize = 5114;
constexpr std::int16_t kOpAdjustFivePointCurves = 5117;
constexpr std::int16_t kOpAdjustGamma = 5118;

// Templates.
constexpr std::int16_t kBrightnessContrastTemplate = rid::dlg::kBrightnessContrast;
constexpr std::int16_t kGammaTemplate = rid::dlg::kGamma;
constexpr std::int16_t kPosterizeTemplate = rid::dlg::kPosterize;
constexpr std::int16_t kBcsTemplate = rid::dlg::kColourAdjust;
constexpr std::int16_t kColourBalanceTemplate = rid::dlg::kColourBalance;
constexpr std::int16_t kColourizeTemplate = rid::dlg::kColourize;
constexpr std::int16_t kHueRangeTemplate = rid::dlg::kHueRange;
constexpr std::int16_t kThresholdTemplate = rid::dlg::kThreshold;
constexpr std::int16_t kCurvesTemplate = rid::dlg::kCurves;
constexpr std::int16_t kCurvePointsTemplate = rid::dlg::kCurvePoints;
constexpr std::int16_t kLevelsTemplate = rid::dlg::kLevels;
constexpr std::int16_t kHistogramTemplate = rid::dlg::kHistogram;

// Controls (ids of their templates).
constexpr int kAdjustBrightnessSlider = 773;
constexpr int kAdjustBrightnessEdit = 774;
constexpr int kAdjustContrastSlider = 775;
constexpr int kAdjustContrastEdit = 776;
constexpr int kAdjustBrightnessReset = 777;
constexpr int kAdjustBrightnessPreview = 778;
constexpr int kAdjustGammaSlider = 773;
constexpr int kAdjustGammaEdit = 774;
constexpr int kAdjustGammaReset = 775;
constexpr int kAdjustGammaPreview = 776;
constexpr int kAdjustPosterizeEdit = 868;
constexpr int kAdjustPosterizePreview = 869;
constexpr int kAdjustBalanceSlider = 996;
constexpr int kAdjustBalanceEdit = 997;
constexpr int kAdjustSaturationSlider = 998;
constexpr int kAdjustSaturationEdit = 999;
constexpr int kAdjustBcsBrightnessEdit = 1001;
constexpr int kAdjustBcsContrastEdit = 1003;
constexpr int kAdjustBcsReset = 1004;
constexpr int kAdjustRangeShadows = 939;
constexpr int kAdjustRangeMidtones = 940;
constexpr int kAdjustRangeHighlights = 941;
constexpr int kAdjustRangeFirstEdit = 936;  // then 937, 938
constexpr int kAdjustRangeReset = 942;
constexpr int kAdjustColourizeWheel = 1492;
constexpr int kAdjustColourizeHue = 1493;
constexpr int kAdjustColourizeSaturation = 1494;
constexpr int kAdjustColourizeBrightness = 1496;
constexpr int kAdjustColourizeReset = 1498;
constexpr int kAdjustHueRangeAll = 900;
constexpr int kAdjustHueRangeLast = 906;
constexpr int kAdjustHueRangeHue = 908;
constexpr int kAdjustHueRangeSaturation = 910;
constexpr int kAdjustHueRangeBrightness = 912;
constexpr int kAdjustHueRangeReset = 914;
constexpr int kAdjustThresholdHistogram = 837;
constexpr int kAdjustThresholdSlider = 838;
constexpr int kAdjustThresholdEdit = 839;
constexpr int kAdjustThresholdPreview = 840;
constexpr int kAdjustThresholdFullScale = 841;
constexpr int kCurvesLabel = 419;
constexpr int kCurvesChannel = 420;
constexpr int kCurvesBox = 421;
constexpr int kCurvesHardEnds = 422;
constexpr int kCurvesSmooth = 423;
constexpr int kCurvesType = 424;
constexpr int kCurvesBrightnessSlider = 425;
constexpr int kCurvesBrightnessEdit = 426;
constexpr int kCurvesContrastSlider = 427;
constexpr int kCurvesContrastEdit = 428;
constexpr int kCurvesCountSlider = 429;
constexpr int kCurvesCountEdit = 430;
constexpr int kCurvesInput = 431;
constexpr int kCurvesOutput = 432;
constexpr int kCurvesPreview = 433;
constexpr int kCurvesReset = 434;
constexpr int kLevelsLabel = 803;
constexpr int kLevelsHistogram = 804;
constexpr int kLevelsChannel = 805;
// Low, midtone and high on one slider of three thumbs under the histogram.
constexpr int kLevelsInputSlider = 806;
constexpr int kLevelsHighEdit = 807;
constexpr int kLevelsLowEdit = 808;
constexpr int kLevelsRatioEdit = 809;
// The output's low and high on one slider of two thumbs.
constexpr int kLevelsOutputSlider = 810;
constexpr int kLevelsOutLowEdit = 811;
constexpr int kLevelsOutHighEdit = 812;
constexpr int kLevelsPreview = 813;
constexpr int kLevelsFullScale = 814;
constexpr int kLevelsReset = 815;
constexpr int kLevelsAuto = 816;
constexpr int kHistogramLabel = 963;
constexpr int kHistogramBox = 964;
constexpr int kHistogramChannel = 965;
constexpr int kHistogramCount = 966;
constexpr int kHistogramMean = 967;
constexpr int kHistogramDeviation = 968;
constexpr int kHistogramMedian = 969;
constexpr int kHistogramLevel = 970;
constexpr int kHistogramLevelCount = 971;
constexpr int kHistogramPercent = 972;
constexpr int kHistogramFullScale = 974;
// The curve box: 256 x 256 one-pixel levels inside a frame.
constexpr int kCurveBoxSize = 256;
// The histogram box: 256 one-pixel columns 128 pixels high inside a frame.
constexpr int kHistogramBoxColumns = 256;
constexpr int kHistogramBoxRows = 128;

// Runs the dialog of an adjustment on the view's image: the seven made of
// sliders and edits, the curves and curve points with their curve box, and
// levels, histogram and threshold with their histogram box. 0 when it ran (OK or Cancel), 1
// for an operation that has no dialog here, -7001 when the tables cannot be
// prepared (nothing opens).
Status AdjustDialog(ViewContext* view, std::int16_t operation);

// The open adjustment dialog (0 when none), for the program's tests.
std::uint32_t AdjustDialogHandle();

// Tests: no remembered places, nothing open.
void AdjustDialogsResetForTests();
