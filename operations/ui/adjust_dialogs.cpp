#include "operations/ui/adjust_dialogs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "core/progress.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "operations/ports.h"
#include "operations/curve_tables.h"
#include "operations/tone_engine.h"
#include "operations/tone_preview.h"
#include "platform/color.h"
#include "platform/dialog_box.h"
#include "platform/messages.h"
#include "platform/window_ops.h"
#include "view/display_device.h"

namespace {

constexpr int kMaxValues = 5;
constexpr int kNoBuddy = 0;
constexpr int kMaxRanges = 7;

// Defaults.
constexpr std::int16_t kGammaDefault = 181;
constexpr std::int16_t kPosterizeDefault = 4;
constexpr std::int16_t kColourizeHueDefault = 20;
constexpr std::int16_t kColourizeSaturationDefault = 60;
constexpr std::int16_t kThresholdDefault = 128;
constexpr ColorRef kBarColour = Rgb(0, 0, 0);
constexpr ColorRef kBoxBackground = Rgb(255, 255, 255);
// The histogram dialog's range drag shows on light grey.
constexpr ColorRef kRangeBackground = Rgb(192, 192, 192);
constexpr int kCurveChannels = 5;
constexpr int kPointReach = 4;
constexpr int kPointSquare = 5;
// The midtone ratio's edit holds hundredths.
constexpr int kRatioMaximum = 25500;
// ...shown with five digits in all, so that every ratio up to 255.00 keeps
// its hundredths (with two, 0.98 showed as 0.9).
constexpr int kRatioDigits = 5;
constexpr int kRangeMidtonesIndex = 1;
// The colourize wheel is shown at full brightness.
constexpr int kWheelBrightness = 100;
// Hue as the HSB conversion keeps it: 252 steps round the circle.
constexpr int kHueSteps = 252;
constexpr int kDegrees = 360;
// Each of the six colour ranges spans 60 degrees centred on its colour.
constexpr int kRangeHalfWidth = 30;

struct ValueControl {
    int slider = 0;  // 0: the edit alone
    int edit = 0;
    int minimum = 0;
    int maximum = 0;
    int scale = 1;
    int decimals = 0;  // the edit's digit count, integer and fraction digits in all
};

struct TemplateInfo {
    std::int16_t operation;
    std::int16_t templateId;
    int label;
    int preview;  // 0: none, the preview always redraws
    int histogram;  // the histogram box, 0 none
    int fullScale;
    int reset;
    int radioFirst;  // 0: no radio group
    int radioLast;
    int count;
    std::array<ValueControl, kMaxValues> values;
};

constexpr TemplateInfo kTemplates[] = {
    {kOpAdjustBrightnessContrast, kBrightnessContrastTemplate, 771, kAdjustBrightnessPreview, 0, 0, kAdjustBrightnessReset,
     0, 0, 2,
     {{{kAdjustBrightnessSlider, kAdjustBrightnessEdit, -100, 100, 1, 0},
       {kAdjustContrastSlider, kAdjustContrastEdit, -100, 100, 1, 0}}}},
    {kOpAdjustGamma, kGammaTemplate, 771, kAdjustGammaPreview, 0, 0, kAdjustGammaReset, 0, 0, 1,
     {{{kAdjustGammaSlider, kAdjustGammaEdit, 10, 500, 100, 3}}}},
    {kOpAdjustPosterize, kPosterizeTemplate, 867, kAdjustPosterizePreview, 0, 0, 0, 0, 0, 1,
     {{{0, kAdjustPosterizeEdit, 2, 16, 1, 0}}}},
    {kOpAdjustBcs, kBcsTemplate, 995, 1005, 0, 0, kAdjustBcsReset, 0, 0, 4,
     {{{kAdjustBalanceSlider, kAdjustBalanceEdit, -16, 16, 1, 0},
       {kAdjustSaturationSlider, kAdjustSaturationEdit, -16, 16, 1, 0},
       {1000, kAdjustBcsBrightnessEdit, -16, 16, 1, 0},
       {1002, kAdjustBcsContrastEdit, -16, 16, 1, 0}}}},
    {kOpAdjustColourBalance, kColourBalanceTemplate, 931, 943, 0, 0, kAdjustRangeReset, kAdjustRangeShadows,
     kAdjustRangeHighlights, 3,
     {{{933, kAdjustRangeFirstEdit, -100, 100, 1, 0},
       {934, kAdjustRangeFirstEdit + 1, -100, 100, 1, 0},
       {935, kAdjustRangeFirstEdit + 2, -100, 100, 1, 0}}}},
    {kOpAdjustColourize, kColourizeTemplate, 1491, 0, 0, 0, kAdjustColourizeReset, 0, 0, 3,
     {{{0, kAdjustColourizeHue, 0, 359, 1, 0},
       {0, kAdjustColourizeSaturation, 0, 100, 1, 0},
       {1495, kAdjustColourizeBrightness, -100, 100, 1, 0}}}},
    {kOpAdjustHueRange, kHueRangeTemplate, 899, 913, 0, 0, kAdjustHueRangeReset, kAdjustHueRangeAll, kAdjustHueRangeLast,
     3,
     {{{907, kAdjustHueRangeHue, -180, 180, 1, 0},
       {909, kAdjustHueRangeSaturation, -100, 100, 1, 0},
       {911, kAdjustHueRangeBrightness, -100, 100, 1, 0}}}},
    {kOpAdjustThreshold, kThresholdTemplate, 835, kAdjustThresholdPreview, kAdjustThresholdHistogram,
     kAdjustThresholdFullScale, 0, 0, 0, 1, {{{kAdjustThresholdSlider, kAdjustThresholdEdit, 1, 255, 1, 0}}}},
    {kOpAdjustCurves, kCurvesTemplate, kCurvesLabel, kCurvesPreview, 0, 0, kCurvesReset, 0, 0, 3,
     {{{kCurvesCountSlider, kCurvesCountEdit, 2, kMaxPosterizeLevels, 1, 0},
       {kCurvesBrightnessSlider, kCurvesBrightnessEdit, -kCurveShiftRange, kCurveShiftRange, 1, 0},
       {kCurvesContrastSlider, kCurvesContrastEdit, -kCurveShiftRange, kCurveShiftRange, 1, 0}}}},
    {kOpAdjustFivePointCurves, kCurvePointsTemplate, kCurvesLabel, kCurvesPreview, 0, 0, kCurvesReset, 0, 0, 0, {}},
    {kOpAdjustLevels, kLevelsTemplate, kLevelsLabel, kLevelsPreview, kLevelsHistogram, kLevelsFullScale, kLevelsReset,
     0, 0, 5,
     {{{0, kLevelsLowEdit, 0, 255, 1, 0},
       {0, kLevelsHighEdit, 0, 255, 1, 0},
       {0, kLevelsOutLowEdit, 0, 255, 1, 0},
       {0, kLevelsOutHighEdit, 0, 255, 1, 0},
       {0, kLevelsRatioEdit, 0, kRatioMaximum, 100, kRatioDigits}}}},
    {kOpAdjustHistogram, kHistogramTemplate, kHistogramLabel, 0, kHistogramBox, kHistogramFullScale, 0, 0, 0, 0, {}},
};
constexpr std::size_t kTemplateCount = std::size(kTemplates);

// The values of the open dialog, at their defaults at every opening.
struct Values {
    std::int16_t brightness = 0;
    std::int16_t contrast = 0;
    std::int16_t gamma = kGammaDefault;
    std::int16_t levels = kPosterizeDefault;
    std::array<std::int16_t, 4> bcs{};  // balance, saturation, brightness, contrast
    int range = kRangeMidtonesIndex;
    std::array<std::array<std::int16_t, 3>, 3> amounts{};  // [shadows, midtones, highlights][channel]
    std::int16_t hue = kColourizeHueDefault;
    std::int16_t saturation = kColourizeSaturationDefault;
    std::int16_t shift = 0;
    int colourRange = 0;  // 0 all colours, 1..6 the six ranges
    std::array<std::array<std::int16_t, 3>, kMaxRanges> triples{};  // hue, saturation, brightness
    std::int16_t threshold = kThresholdDefault;
    bool fullScale = false;
    // Curves: the current channel's record is the one the controls show;
    // the edit table is the curve in the box and the free-hand curve.
    int curveChannel = 0;
    std::array<CurveChannelRecord, kCurveChannels> curves{};
    std::array<std::uint8_t, kToneLevels> edit{};
    // Levels: the groups and the ratio the midtone edit shows.
    ToneLevelsRecord levelsRecord{};
    std::int16_t ratio = 0;
    // Histogram: the channel shown.
    int histogramChannel = 0;
};

struct Remembered {
    bool taken = false;
    Rect16 rect;
};

struct AdjustState {
    ViewContext* view = nullptr;
    std::int16_t operation = 0;
    std::int16_t kind = kToneKindOne;
    std::size_t index = 0;
    DialogHandle dialog = 0;
    bool forcedRedraw = false;
    // The view shows the adjustment (the preview check box, on a screen
    // without a palette).
    bool previewShown = true;
    bool guard = true;
    bool dragging = false;
    Values values;
    // The curve box's drag: the control point held, the free-hand curve's
    // last column.
    int dragPoint = 0;
    int lastColumn = 0;
    // The histogram box: its bar colour and the range being dragged.
    ColorRef barColour = kBarColour;
    bool ranging = false;
    int rangeStart = 0;
    int rangeEnd = 0;
    // Colourize: what the view showed at the last refresh.
    std::array<std::int16_t, 3> refreshed{};
    // Kept while the program runs.
    std::array<Remembered, kTemplateCount> places{};
};

AdjustState state;

const TemplateInfo& Info() { return kTemplates[state.index]; }
bool Is(std::int16_t operation) { return Info().operation == operation; }

std::int16_t& Value(int i)
{
    Values& v = state.values;
    switch (Info().operation) {
    case kOpAdjustBrightnessContrast:
        return i == 0 ? v.brightness : v.contrast;
    case kOpAdjustGamma:
        return v.gamma;
    case kOpAdjustPosterize:
        return v.levels;
    case kOpAdjustBcs:
        return v.bcs[static_cast<std::size_t>(i)];
    case kOpAdjustColourBalance:
        return v.amounts[static_cast<std::size_t>(v.range)][static_cast<std::size_t>(i)];
    case kOpAdjustColourize:
        return i == 0 ? v.hue : i == 1 ? v.saturation : v.shift;
    case kOpAdjustThreshold:
        return v.threshold;
    case kOpAdjustCurves: {
        CurveChannelRecord& r = v.curves[static_cast<std::size_t>(v.curveChannel)];
        return i == 0 ? r.levelCount : i == 1 ? r.brightness : r.contrast;
    }
    case kOpAdjustLevels: {
        ToneLevelsGroup& g = v.levelsRecord.groups[static_cast<std::size_t>(v.levelsRecord.channel)];
        switch (i) {
        case 0:
            return g.low;
        case 1:
            return g.high;
        case 2:
            return g.outLow;
        case 3:
            return g.outHigh;
        default:
            return v.ratio;
        }
    }
    default:
        return v.triples[static_cast<std::size_t>(v.colourRange)][static_cast<std::size_t>(i)];
    }
}

// The hue, saturation and brightness tables of the colour-range record: the
// whole-image triple moves every hue and shifts saturation and brightness;
// each range's hue shift moves the hues inside its 60 degrees as well. A
// range's own saturation and brightness shifts have no table of their own to
// go to (the saturation and brightness tables do not know the hue), so they
// are kept in the record only.
void BuildHueRangeTables()
{
    const auto& t = state.values.triples;
    ToneTable hue = ToneChannelTable(0);
    ToneTable saturation = ToneChannelTable(1);
    ToneTable brightness = ToneChannelTable(2);
    if (!hue || !saturation || !brightness)
        return;
    for (int i = 0; i < kHueSteps; ++i) {
        const int degrees = i * kDegrees / kHueSteps;
        int shift = t[0][0];
        for (int r = 1; r < kMaxRanges; ++r) {
            const int centre = (r - 1) * 60;
            const int distance = std::min((degrees - centre + kDegrees) % kDegrees, (centre - degrees + kDegrees) % kDegrees);
            if (distance < kRangeHalfWidth || (distance == kRangeHalfWidth && degrees > centre))
                shift += t[static_cast<std::size_t>(r)][0];
        }
        const int steps = shift * kHueSteps / kDegrees;
        hue[i] = static_cast<std::uint8_t>(((i + steps) % kHueSteps + kHueSteps) % kHueSteps);
    }
    ToneRamp(saturation, 0, 255);
    ToneAdd(saturation, 0, 255, static_cast<std::int16_t>(t[0][1] * 255 / 100));
    ToneRamp(brightness, 0, 255);
    ToneAdd(brightness, 0, 255, static_cast<std::int16_t>(t[0][2] * 255 / 100));
    TonePreviewUpdate();
}

void Refresh();
void ShowValue(int i);

// ---- curves ----

CurveChannelRecord& CurrentCurve() { return state.values.curves[static_cast<std::size_t>(state.values.curveChannel)]; }

// The table a curve channel builds: the composite is the master.
ToneTable CurveTable(int channel) { return channel == 0 ? ToneMasterTable() : ToneChannelTable(channel - 1); }

// The box's inner 256 x 256 area, in dialog coordinates; false without it.
bool CurveArea(Rect16* inner)
{
    Rect16 item{};
    if (!state.dialog || DlgGetItemRect(state.dialog, kCurvesBox, item) != kStatusOk)
        return false;
    *inner = Rect16{static_cast<std::int16_t>(item.left + 1), static_cast<std::int16_t>(item.top + 1),
                    static_cast<std::int16_t>(item.left + 1 + kCurveBoxSize),
                    static_cast<std::int16_t>(item.top + 1 + kCurveBoxSize)};
    return true;
}

void CurveBoxPaint(const Rect16&)
{
    const DialogHandle h = state.dialog;
    Rect16 a{};
    if (!CurveArea(&a))
        return;
    const auto& edit = state.values.edit;
    DlgBeginDraw(h);
    DlgFrameRectBlack(h, Rect16{static_cast<std::int16_t>(a.left - 1), static_cast<std::int16_t>(a.top - 1),
                                static_cast<std::int16_t>(a.right + 1), static_cast<std::int16_t>(a.bottom + 1)});
    DlgFillFace(h, a.left, a.top, a.right, a.bottom);
    DlgMoveTo(h, a.left, a.top + 255 - edit[0]);
    for (int i = 1; i < kToneLevels; ++i)
        DlgLineToColor(h, a.left + i, a.top + 255 - edit[static_cast<std::size_t>(i)], kBarColour);
    // Lines leave out their last point.
    DlgLineToColor(h, a.left + kToneLevels, a.top + 255 - edit[255], kBarColour);
    const CurveChannelRecord& r = CurrentCurve();
    if (r.type == kCurvePoints) {
        for (int k = 0; k < kCurvePointCount; ++k) {
            const int x = a.left + std::min(std::max(r.x[static_cast<std::size_t>(k)] - 2, 0), 250);
            const int y = a.top + std::min(std::max(253 - r.y[static_cast<std::size_t>(k)], 0), 250);
            DlgFillRect(h, Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::int16_t>(x + kPointSquare), static_cast<std::int16_t>(y + kPointSquare)},
                        kBarColour);
        }
    }
    DlgEndDraw(h);
}

void RepaintCurveBox()
{
    Rect16 a{};
    if (CurveArea(&a))
        CurveBoxPaint(a);
}

// Builds the current channel's table from its record and shows it in the box.
void CurveRebuild()
{
    Values& v = state.values;
    ToneTable t = CurveTable(v.curveChannel);
    if (!t)
        return;
    CurveBuildTable(t, CurrentCurve(), v.edit);
    std::copy(t, t + kToneLevels, v.edit.begin());
    TonePreviewUpdate();
    RepaintCurveBox();
}

void CurveShowControls()
{
    const DialogHandle h = state.dialog;
    if (!Is(kOpAdjustCurves))
        return;
    const CurveChannelRecord& r = CurrentCurve();
    state.guard = false;
    DlgSetInt(h, kCurvesType, r.type);
    DlgSetInt(h, kCurvesHardEnds, r.hardEnds != 0 ? 1 : 0);
    state.guard = true;
    for (int i = 0; i < Info().count; ++i) {
        const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
        ShowValue(i);
        (void)DlgSetSliderPos(h, c.slider, 0, Value(i));
    }
    const bool simple = r.type <= kCurveTriangle;
    for (int id : {kCurvesHardEnds, kCurvesBrightnessSlider, kCurvesBrightnessEdit, kCurvesContrastSlider,
                   kCurvesContrastEdit})
        (void)DlgEnableItem(h, id, simple);
    (void)DlgEnableItem(h, kCurvesCountSlider, r.type == kCurvePosterize);
    (void)DlgEnableItem(h, kCurvesCountEdit, r.type == kCurvePosterize);
    (void)DlgEnableItem(h, kCurvesSmooth, r.type == kCurveFreehand);
}

void CurveChannelChanged()
{
    if (!state.guard)
        return;
    const int channel = DlgGetInt(state.dialog, kCurvesChannel);
    if (channel < 0 || channel >= kCurveChannels || channel == state.values.curveChannel)
        return;
    // A value typed out of range is refused before the channel goes: the
    // edits then show the other channel, and the typed text would be lost.
    if (!DlgCheckEditRanges(state.dialog)) {
        state.guard = false;
        DlgSetInt(state.dialog, kCurvesChannel, state.values.curveChannel);
        state.guard = true;
        return;
    }
    state.values.curveChannel = channel;
    CurveShowControls();
    if (const ToneTable t = CurveTable(channel))
        std::copy(t, t + kToneLevels, state.values.edit.begin());
    RepaintCurveBox();
}

void CurveTypeChanged()
{
    if (!state.guard)
        return;
    const int type = DlgGetInt(state.dialog, kCurvesType);
    if (type < kCurveIdentity || type > kCurvePoints)
        return;
    CurveChannelRecord& r = CurrentCurve();
    r.type = static_cast<std::int16_t>(type);
    if (type == kCurvePosterize) {
        r.levelCount = kCurveLevelCountDefault;
        LevelValuesForCount(r.levelCount, r.levels);
    } else if (type == kCurvePoints) {
        // The curve dialogs count no histograms: the points spread evenly.
        CurveAutoPoints(r, ClipPoints{});
    }
    CurveShowControls();
    CurveRebuild();
    Refresh();
}

void CurveHardEndsToggled()
{
    if (!state.guard)
        return;
    CurveChannelRecord& r = CurrentCurve();
    r.hardEnds = static_cast<std::int16_t>(DlgGetInt(state.dialog, kCurvesHardEnds) != 0 ? 1 : 0);
    if (r.brightness == 0 && r.contrast == 0)
        return;
    CurveRebuild();
    Refresh();
}

void CurveSmoothPressed()
{
    if (CurrentCurve().type != kCurveFreehand)
        return;
    CurveSmooth(state.values.edit);
    CurveRebuild();
    Refresh();
}

struct BoxPoint {
    int x = 0;
    int output = 0;
    bool inside = false;
};

BoxPoint CurvePointAt(Point16 p)
{
    Rect16 a{};
    if (!CurveArea(&a))
        return {};
    const int x = p.x - a.left;
    const int y = p.y - a.top;
    return {x, 255 - y, x >= 0 && x < kToneLevels && y >= 0 && y < kToneLevels};
}

void CurveShowReadout(const BoxPoint& p)
{
    const DialogHandle h = state.dialog;
    (void)DlgEnableItem(h, kCurvesInput, p.inside);
    (void)DlgEnableItem(h, kCurvesOutput, p.inside);
    if (!p.inside)
        return;
    DlgSetInt(h, kCurvesInput, p.x);
    DlgSetInt(h, kCurvesOutput, state.values.edit[static_cast<std::size_t>(p.x)]);
}

void CurveBoxMoved(std::uint16_t, Point16 point)
{
    const BoxPoint p = CurvePointAt(point);
    if (!p.inside) {
        CurveShowReadout(p);
        return;
    }
    if (state.dragging) {
        CurveChannelRecord& r = CurrentCurve();
        auto& edit = state.values.edit;
        switch (r.type) {
        case kCurvePosterize: {
            const int step = kToneLevels / std::max<int>(r.levelCount, 2);
            const int v = std::min(p.x / step, r.levelCount - 1);
            r.levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(p.output);
            break;
        }
        case kCurveFreehand:
            edit[static_cast<std::size_t>(p.x)] = static_cast<std::uint8_t>(p.output);
            ToneLinearFill(edit.data(), std::min(state.lastColumn, p.x), std::max(state.lastColumn, p.x));
            state.lastColumn = p.x;
            break;
        case kCurvePoints: {
            const auto k = static_cast<std::size_t>(state.dragPoint);
            r.x[k] = static_cast<std::uint8_t>(CurveClampPointX(r, state.dragPoint, p.x));
            r.y[k] = static_cast<std::uint8_t>(p.output);
            break;
        }
        default:
            break;
        }
        CurveRebuild();
    }
    CurveShowReadout(p);
}

void CurveBoxPressed(std::uint16_t flags, Point16 point)
{
    if (state.dragging)
        return;
    const BoxPoint p = CurvePointAt(point);
    CurveChannelRecord& r = CurrentCurve();
    if (r.type == kCurvePoints) {
        int hit = -1;
        for (int k = 0; k < kCurvePointCount; ++k)
            if (std::abs(p.x - r.x[static_cast<std::size_t>(k)]) <= kPointReach &&
                std::abs(p.output - r.y[static_cast<std::size_t>(k)]) <= kPointReach)
                hit = k;
        if (hit < 0)
            return;
        state.dragPoint = hit;
    } else {
        if (!p.inside)
            return;
        if (r.type != kCurvePosterize && r.type != kCurveFreehand) {
            // Drawing on a simple curve makes it free-hand, starting from
            // the curve shown.
            r.type = kCurveFreehand;
            CurveShowControls();
        }
    }
    state.dragging = true;
    state.lastColumn = p.x;
    CurveBoxMoved(flags, point);
}

void CurveBoxReleased(std::uint16_t, Point16)
{
    if (!state.dragging)
        return;
    state.dragging = false;
    CurveRebuild();
    Refresh();
}

// ---- levels ----

ToneLevelsGroup& CurrentGroup()
{
    return state.values.levelsRecord.groups[static_cast<std::size_t>(state.values.levelsRecord.channel)];
}

void LevelsShowRatio()
{
    const ToneLevelsGroup& g = CurrentGroup();
    state.values.ratio = static_cast<std::int16_t>(
        g.high >= g.mid ? std::clamp<std::int32_t>(LevelsRatio(g.low, g.mid, g.high), 0, kRatioMaximum) : 0);
    ShowValue(4);
}

// Runs the builder of the open dialog; channel is the changed value where a
// builder works on one table (colour balance), -1 for all of them.
void Build(int channel)
{
    Values& v = state.values;
    switch (Info().operation) {
    case kOpAdjustBrightnessContrast:
        BuildContrastBrightnessTable(v.brightness, v.contrast);
        break;
    case kOpAdjustGamma:
        BuildGammaTable(v.gamma);
        break;
    case kOpAdjustPosterize: {
        std::array<std::uint8_t, kMaxPosterizeLevels> levels{};
        LevelValuesForCount(v.levels, levels);
        BuildPosterizeTable(v.levels, levels);
        break;
    }
    case kOpAdjustBcs:
        BuildBcsTables(BcsParameters{v.bcs[0], v.bcs[1], v.bcs[2], v.bcs[3]});
        break;
    case kOpAdjustColourBalance:
        for (int k = 0; k < 3; ++k)
            if (channel < 0 || channel == k)
                BuildRangeAdjustTable(k, v.amounts[0][static_cast<std::size_t>(k)],
                                      v.amounts[1][static_cast<std::size_t>(k)],
                                      v.amounts[2][static_cast<std::size_t>(k)], true);
        break;
    case kOpAdjustColourize:
        BuildColorizeTables(v.hue, v.saturation, v.shift);
        break;
    case kOpAdjustThreshold:
        BuildThresholdTable(v.threshold);
        break;
    case kOpAdjustCurves:
    case kOpAdjustFivePointCurves:
        CurveRebuild();
        break;
    case kOpAdjustLevels:
        BuildLevelsTables(v.levelsRecord);
        break;
    case kOpAdjustHistogram:
        break;
    default:
        BuildHueRangeTables();
        break;
    }
}

bool PalettePreviewPossible() { return DisplayGetState().paletteDevice != 0 && !state.forcedRedraw; }

void Refresh()
{
    if (ToneCurrentTables().paletteLive || !state.previewShown)
        return;
    TonePreviewRedraw(state.view);
    state.refreshed = {state.values.hue, state.values.saturation, state.values.shift};
}

void RefreshIfChanged()
{
    const std::array<std::int16_t, 3> now{state.values.hue, state.values.saturation, state.values.shift};
    if (now != state.refreshed)
        Refresh();
}

// Writes a value into its edit without the edit taking it as typed.
void ShowValue(int i)
{
    const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
    state.guard = false;
    DlgSetInt(state.dialog, c.edit, Value(i));
    state.guard = true;
}

void LevelsShowThumbs();

void ShowAll()
{
    for (int i = 0; i < Info().count; ++i) {
        const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
        ShowValue(i);
        if (c.slider)
            (void)DlgSetSliderPos(state.dialog, c.slider, 0, Value(i));
    }
    if (Is(kOpAdjustLevels))
        LevelsShowThumbs();
}

void WheelMarker()
{
    if (Is(kOpAdjustColourize) && OperationsLayer().tone.wheelDrawMarker)
        OperationsLayer().tone.wheelDrawMarker(state.values.hue, state.values.saturation);
}

// What follows from a value beyond the value itself: the posterize steps of
// a new level count, or the levels midtone at the ratio shown.
void ValueChanged(int i)
{
    if (Is(kOpAdjustCurves) && i == 0) {
        CurveChannelRecord& r = CurrentCurve();
        LevelValuesForCount(r.levelCount, r.levels);
        return;
    }
    if (!Is(kOpAdjustLevels))
        return;
    ToneLevelsGroup& g = CurrentGroup();
    // The output levels leave the input side alone: the midtone edit keeps
    // what it shows.
    if (i == 2 || i == 3)
        return;
    // A typed ratio places the midtone; a new black or white input level
    // keeps the ratio shown, the midtone moving with the ends, so that the
    // tones between keep their balance.
    if (g.high >= g.low) {
        const int mid = std::clamp(LevelsMidFromRatio(g.low, g.high, state.values.ratio), int{g.low}, int{g.high});
        g.mid = static_cast<std::int16_t>(mid);
    }
}

void SliderMoved(int i)
{
    const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
    const int v = DlgGetSliderPos(state.dialog, c.slider, 0);
    if (v < c.minimum || v > c.maximum)
        return;
    Value(i) = static_cast<std::int16_t>(v);
    ShowValue(i);
    ValueChanged(i);
    Build(i);
    // A slider moved from the keyboard is never released, so the redraw
    // preview follows every move; the view merges the repaints it asks for.
    Refresh();
}

void EditChanged(int i, int code)
{
    if (code == kDlgEditFocusLost && Is(kOpAdjustColourize)) {
        RefreshIfChanged();
        return;
    }
    if (code != kDlgEditChanged || !state.guard)
        return;
    const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
    // The framework hands over only values inside the edit's range.
    const std::int32_t v = DlgGetInt(state.dialog, c.edit);
    if (v < c.minimum || v > c.maximum || v == Value(i))
        return;
    // The colourize marker moves with the hue and saturation; the view
    // follows when the edit is left.
    if (Is(kOpAdjustColourize) && i < 2) {
        WheelMarker();
        Value(i) = static_cast<std::int16_t>(v);
        Build(i);
        WheelMarker();
        return;
    }
    Value(i) = static_cast<std::int16_t>(v);
    if (c.slider)
        (void)DlgSetSliderPos(state.dialog, c.slider, 0, v);
    ValueChanged(i);
    if (Is(kOpAdjustLevels))
        LevelsShowThumbs();
    Build(i);
    Refresh();
}

template <int I> void SliderMovedAt() { SliderMoved(I); }
template <int I> void EditChangedAt(int code) { EditChanged(I, code); }
void SliderReleased() { Refresh(); }

constexpr std::array<DlgCallback, kMaxValues> kSliderMoved{&SliderMovedAt<0>, &SliderMovedAt<1>, &SliderMovedAt<2>,
                                                           &SliderMovedAt<3>, &SliderMovedAt<4>};
constexpr std::array<DlgCodeCallback, kMaxValues> kEditChanged{&EditChangedAt<0>, &EditChangedAt<1>, &EditChangedAt<2>,
                                                               &EditChangedAt<3>, &EditChangedAt<4>};

void ShowHistogram();
void RefreshHistogramOfComposite();

void Reset()
{
    Values fresh;
    Values& v = state.values;
    WheelMarker();
    switch (Info().operation) {
    case kOpAdjustCurves:
    case kOpAdjustFivePointCurves: {
        CurveChannelRecord& r = CurrentCurve();
        const bool points = Is(kOpAdjustFivePointCurves);
        r = CurveDefaultRecord();
        if (points) {
            r.type = kCurvePoints;
            for (int i = 0; i < kToneLevels; ++i)
                v.edit[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        CurveShowControls();
        CurveRebuild();
        Refresh();
        return;
    }
    case kOpAdjustLevels:
        v.levelsRecord = ToneLevelsRecord{};
        state.guard = false;
        DlgSetInt(state.dialog, kLevelsChannel, 0);
        state.guard = true;
        SelectToneHistogram(state.view, 0);
        ShowAll();
        LevelsShowRatio();
        Build(-1);
        RefreshHistogramOfComposite();
        Refresh();
        return;
    case kOpAdjustColourBalance:
        // The selected range's amounts alone.
        v.amounts[static_cast<std::size_t>(v.range)] = fresh.amounts[0];
        break;
    case kOpAdjustHueRange:
        v = fresh;
        state.guard = false;
        DlgSetInt(state.dialog, kAdjustHueRangeAll, kAdjustHueRangeAll);
        state.guard = true;
        break;
    default: {
        const int range = v.range;
        v = fresh;
        v.range = range;
        break;
    }
    }
    ShowAll();
    Build(-1);
    WheelMarker();
    Refresh();
}

void RangeSelected()
{
    const TemplateInfo& info = Info();
    const int selected = DlgGetInt(state.dialog, info.radioFirst) - info.radioFirst;
    if (selected < 0 || selected > info.radioLast - info.radioFirst)
        return;
    if (Is(kOpAdjustColourBalance))
        state.values.range = selected;
    else
        state.values.colourRange = selected;
    ShowAll();
}

void PreviewToggled()
{
    const bool on = DlgGetInt(state.dialog, Info().preview) != 0;
    if (DisplayGetState().paletteDevice == 0) {
        // Off, the view shows the picture as it is; on again, the values set
        // meanwhile. OK applies them either way.
        if (on == state.previewShown)
            return;
        state.previewShown = on;
        if (state.view)
            state.view->viewWord = on ? 1 : 0;
        TonePreviewRedraw(state.view);
        return;
    }
    if (on == state.forcedRedraw)
        return;
    state.forcedRedraw = on;
    TonePaletteSetLive(PalettePreviewPossible());
    Build(-1);
    Refresh();
}

// The dialog window's rectangle on the screen; false before it has a size.
bool WindowPlace(DialogHandle h, Rect16* out)
{
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return false;
    *out = GetWindowRect(window);
    return out->Width() > 0 && out->Height() > 0;
}

void RememberPlace()
{
    Rect16 r{};
    if (state.dialog && WindowPlace(state.dialog, &r))
        state.places[state.index] = Remembered{true, r};
}

void Finish(bool apply)
{
    const DialogHandle dialog = state.dialog;
    state.dialog = 0;
    if (Is(kOpAdjustColourize) && OperationsLayer().tone.wheelFree)
        OperationsLayer().tone.wheelFree();
    // Not every window system tells of a move: the place is taken once more
    // as the dialog closes.
    Rect16 r{};
    if (WindowPlace(dialog, &r))
        state.places[state.index] = Remembered{true, r};
    DlgClose(dialog);
    if (apply)
        ProgressSetText(kTextToneTables);
    // A failure inside the effect is reported by the effect layer.
    (void)FinishToneTables(state.view, apply);
    DisplayPaletteOff();
}

void Ok() { Finish(true); }
void Cancel() { Finish(false); }

// ---- the histogram box ----

void HistogramPaint(const Rect16&)
{
    const DialogHandle h = state.dialog;
    Rect16 item{};
    if (!h || DlgGetItemRect(h, Info().histogram, item) != kStatusOk)
        return;
    std::array<std::int16_t, kToneLevels> heights{};
    HistogramDisplayHeights(heights, kHistogramBoxRows, state.values.fullScale);
    DlgBeginDraw(h);
    const Rect16 frame{item.left, item.top, static_cast<std::int16_t>(item.left + kHistogramBoxColumns + 2),
                       static_cast<std::int16_t>(item.top + kHistogramBoxRows + 2)};
    DlgFrameRectBlack(h, frame);
    const int low = std::min(state.rangeStart, state.rangeEnd);
    const int high = std::max(state.rangeStart, state.rangeEnd);
    // Lines leave out their last point: the bar runs up from the bottom row
    // to its top, the background from just above it to the top row.
    const int bottom = item.top + kHistogramBoxRows;
    for (int i = 0; i < kHistogramBoxColumns; ++i) {
        const int x = item.left + 1 + i;
        const int barTop = item.top + 1 + kHistogramBoxRows - heights[static_cast<std::size_t>(i)];
        if (barTop <= bottom) {
            DlgMoveTo(h, x, bottom);
            DlgLineToColor(h, x, barTop - 1, state.barColour);
        }
        if (barTop > item.top + 1) {
            const bool inRange = state.ranging && i >= low && i <= high;
            DlgMoveTo(h, x, barTop - 1);
            DlgLineToColor(h, x, item.top, inRange ? kRangeBackground : kBoxBackground);
        }
    }
    DlgEndDraw(h);
}

void ShowHistogram()
{
    Rect16 item{};
    if (state.dialog && DlgGetItemRect(state.dialog, Info().histogram, item) == kStatusOk)
        HistogramPaint(item);
}

void FullScaleToggled()
{
    state.values.fullScale = DlgGetInt(state.dialog, Info().fullScale) != 0;
    ShowHistogram();
}

// The composite's histogram counts the channels through their tables: after
// the tables changed it is counted again.
void RefreshHistogramOfComposite()
{
    if (state.values.levelsRecord.channel != 0 || ToneCurrentTables().type == kToneTypeOne)
        return;
    SelectToneHistogram(state.view, 0);
    ShowHistogram();
}

// ---- levels ----

void LevelsChannelChanged()
{
    if (!state.guard)
        return;
    const int channel = DlgGetInt(state.dialog, kLevelsChannel);
    if (channel < 0 || channel >= kCurveChannels || !ToneHistogram(channel))
        return;
    if (channel != state.values.levelsRecord.channel && !DlgCheckEditRanges(state.dialog)) {
        state.guard = false;
        DlgSetInt(state.dialog, kLevelsChannel, state.values.levelsRecord.channel);
        state.guard = true;
        return;
    }
    state.values.levelsRecord.channel = static_cast<std::int16_t>(channel);
    SelectToneHistogram(state.view, channel);
    ShowHistogram();
    ShowAll();
    LevelsShowRatio();
}

// The thumbs of the two sliders where the current group's values are.
void LevelsShowThumbs()
{
    const ToneLevelsGroup& g = CurrentGroup();
    const DialogHandle h = state.dialog;
    (void)DlgSetSliderPos(h, kLevelsInputSlider, kDlgThumbFirst, g.low);
    (void)DlgSetSliderPos(h, kLevelsInputSlider, kDlgThumbThird, g.mid);
    (void)DlgSetSliderPos(h, kLevelsInputSlider, kDlgThumbSecond, g.high);
    (void)DlgSetSliderPos(h, kLevelsOutputSlider, kDlgThumbFirst, g.outLow);
    (void)DlgSetSliderPos(h, kLevelsOutputSlider, kDlgThumbSecond, g.outHigh);
}

// A thumb of the input slider moved: low and high go to their edits, the
// midtone is kept between them and its ratio shown, and the view follows.
void LevelsInputMoved()
{
    const DialogHandle h = state.dialog;
    ToneLevelsGroup& g = CurrentGroup();
    const int low = DlgGetSliderPos(h, kLevelsInputSlider, kDlgThumbFirst);
    const int high = std::max(low, DlgGetSliderPos(h, kLevelsInputSlider, kDlgThumbSecond));
    const bool endsMoved = low != g.low || high != g.high;
    g.low = static_cast<std::int16_t>(low);
    g.high = static_cast<std::int16_t>(high);
    if (endsMoved) {
        // An end dragged: the midtone follows it at the ratio shown.
        g.mid = static_cast<std::int16_t>(
            std::clamp(LevelsMidFromRatio(low, high, state.values.ratio), low, high));
        (void)DlgSetSliderPos(h, kLevelsInputSlider, kDlgThumbThird, g.mid);
    } else {
        g.mid =
            static_cast<std::int16_t>(std::clamp(DlgGetSliderPos(h, kLevelsInputSlider, kDlgThumbThird), low, high));
        LevelsShowRatio();
    }
    ShowValue(0);
    ShowValue(1);
    Build(-1);
    Refresh();
}

void LevelsOutputMoved()
{
    const DialogHandle h = state.dialog;
    ToneLevelsGroup& g = CurrentGroup();
    g.outLow = static_cast<std::int16_t>(DlgGetSliderPos(h, kLevelsOutputSlider, kDlgThumbFirst));
    g.outHigh = static_cast<std::int16_t>(
        std::max<int>(g.outLow, DlgGetSliderPos(h, kLevelsOutputSlider, kDlgThumbSecond)));
    ShowValue(2);
    ShowValue(3);
    Build(-1);
    Refresh();
}

// The sliders run under the histogram box, a pixel a level: the track's
// ends lie 13 pixels inside the slider, its first pixel under the box's
// first column.
void LevelsPlaceSlider(DialogHandle h, int id)
{
    constexpr int kTrackInset = kSliderTrackInset;
    Rect16 box{};
    const Hwnd window = DlgGetHwnd(h);
    if (DlgGetItemRect(h, kLevelsHistogram, box) != kStatusOk || window == kNoWindow || !HasDlgItem(window, id))
        return;
    Rect16 place = GetDlgItemRect(window, id);
    place.left = static_cast<std::int16_t>(box.left + 1 - kTrackInset);
    place.right = static_cast<std::int16_t>(place.left + kToneLevels + 2 * kTrackInset);
    (void)DlgSetItemRect(h, id, place);
}

void LevelsAutoPressed()
{
    const ToneTablesState tables = ToneCurrentTables();
    const int groups = tables.type == kToneTypeFour ? 5 : tables.kind == kToneKindRgb ? 4 : 1;
    auto& record = state.values.levelsRecord;
    for (int i = 0; i < groups; ++i) {
        const ClipPoints clip = HistogramClipPoints(i);
        record.groups[static_cast<std::size_t>(i)] = ToneLevelsGroup{
            static_cast<std::int16_t>(clip.black), static_cast<std::int16_t>((clip.black + clip.white) / 2),
            static_cast<std::int16_t>(clip.white), 0, 255};
    }
    // The composite has no clip points of its own.
    record.groups[0] = ToneLevelsGroup{0, 127, 255, 0, 255};
    ShowAll();
    LevelsShowRatio();
    Build(-1);
    RefreshHistogramOfComposite();
    Refresh();
}

// ---- the histogram dialog ----

ColorRef HistogramBarColour(int channel)
{
    if (channel == 0 || channel == 4)
        return kBarColour;
    static constexpr std::array<ColorRef, 3> kRgb{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    static constexpr std::array<ColorRef, 3> kInk{Rgb(0, 255, 255), Rgb(255, 0, 255), Rgb(255, 255, 0)};
    return (state.kind == kToneKindInk ? kInk : kRgb)[static_cast<std::size_t>(channel - 1)];
}

void SetReadout(const std::string& level, const std::string& count, const std::string& percent)
{
    (void)DlgSetItemWindowText(state.dialog, kHistogramLevel, level);
    (void)DlgSetItemWindowText(state.dialog, kHistogramLevelCount, count);
    (void)DlgSetItemWindowText(state.dialog, kHistogramPercent, percent);
}

void HistogramShowStatistics()
{
    const HistogramSummary stats = HistogramStatistics();
    const DialogHandle h = state.dialog;
    (void)DlgSetItemWindowText(h, kHistogramCount, FormatCount(stats.count));
    (void)DlgSetItemWindowText(h, kHistogramMean, FormatHundredths(stats.mean));
    (void)DlgSetItemWindowText(h, kHistogramDeviation, FormatHundredths(stats.deviation));
    (void)DlgSetItemWindowText(h, kHistogramMedian, FormatLevel(static_cast<std::uint16_t>(stats.median)));
    SetReadout("", "", "");
}

void HistogramChannelChanged()
{
    if (!state.guard)
        return;
    const int channel = DlgGetInt(state.dialog, kHistogramChannel);
    if (channel < 0 || channel >= kCurveChannels || !ToneHistogram(channel))
        return;
    state.values.histogramChannel = channel;
    SelectToneHistogram(state.view, channel);
    state.barColour = HistogramBarColour(channel);
    ShowHistogram();
    HistogramShowStatistics();
}

// The level under a dialog point; false outside the box (x is clamped
// either way, for a range dragged past the box's ends).
bool HistogramLevelAt(Point16 p, int* level)
{
    Rect16 item{};
    if (!state.dialog || DlgGetItemRect(state.dialog, kHistogramBox, item) != kStatusOk)
        return false;
    const int x = p.x - item.left - 1;
    const int y = p.y - item.top - 1;
    *level = std::clamp(x, 0, kToneLevels - 1);
    return x >= 0 && x < kToneLevels && y >= 0 && y < kHistogramBoxRows;
}

std::uint64_t HistogramTotal() { return HistogramSum(0, kToneLevels - 1); }

void ShowLevelReadout(int level)
{
    const std::uint32_t* h = ToneCurrentHistogram();
    const std::uint32_t count = h ? h[level] : 0;
    SetReadout(FormatLevel(static_cast<std::uint16_t>(level)), FormatCount(count),
               FormatHundredths(PercentHundredths(HistogramSum(0, level), HistogramTotal())));
}

void ShowRangeReadout()
{
    const int low = std::min(state.rangeStart, state.rangeEnd);
    const int high = std::max(state.rangeStart, state.rangeEnd);
    const std::uint64_t sum = HistogramSum(low, high);
    SetReadout(FormatRange(low, high), FormatCount(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX))),
               FormatHundredths(PercentHundredths(sum, HistogramTotal())));
}

// The dialog's own mouse moves: the read-out of the level under the mouse.
void HistogramDialogMouse(std::uint16_t, Point16 point)
{
    SetToolCursor(kCursorArrow);
    if (state.ranging)
        return;
    int level = 0;
    if (HistogramLevelAt(point, &level))
        ShowLevelReadout(level);
    else
        SetReadout("", "", "");
}

void HistogramBoxPressed(std::uint16_t, Point16 point)
{
    int level = 0;
    if (!HistogramLevelAt(point, &level))
        return;
    state.ranging = true;
    state.rangeStart = state.rangeEnd = level;
    ShowHistogram();
    ShowRangeReadout();
}

void HistogramBoxMoved(std::uint16_t, Point16 point)
{
    if (!state.ranging)
        return;
    int level = 0;
    (void)HistogramLevelAt(point, &level);
    if (level == state.rangeEnd)
        return;
    state.rangeEnd = level;
    ShowHistogram();
    ShowRangeReadout();
}

void HistogramBoxReleased(std::uint16_t, Point16 point)
{
    if (!state.ranging)
        return;
    state.ranging = false;
    ShowHistogram();
    int level = 0;
    if (HistogramLevelAt(point, &level))
        ShowLevelReadout(level);
}

// ---- the colourize wheel ----

void WheelPaint(const Rect16&)
{
    if (OperationsLayer().tone.wheelDraw)
        OperationsLayer().tone.wheelDraw();
    WheelMarker();
}

void WheelPressed(std::uint16_t, Point16) { state.dragging = true; }

void WheelMoved(std::uint16_t, Point16 point)
{
    if (!state.dragging || !OperationsLayer().tone.wheelHitTest)
        return;
    std::int16_t hue = state.values.hue, saturation = state.values.saturation;
    if (!OperationsLayer().tone.wheelHitTest(point, &hue, &saturation))
        return;
    state.values.hue = hue;
    state.values.saturation = saturation;
    ShowValue(0);
    ShowValue(1);
    Build(0);
}

void WheelReleased(std::uint16_t flags, Point16 point)
{
    WheelMoved(flags, point);
    state.dragging = false;
    RefreshIfChanged();
}

// The first and last string of a channel list: ink, colour, or one channel.
std::pair<int, int> ChannelStrings(int ink, int colour, int one)
{
    if (state.kind == kToneKindInk)
        return {ink, ink + 4};
    if (state.kind == kToneKindOne)
        return {one, one};
    return {colour, colour + 3};
}

// The controls of the curves, levels and histogram dialogs beyond their
// edits and sliders.
void InitDrawnControls(DialogHandle h)
{
    const bool one = state.kind == kToneKindOne;
    if (Is(kOpAdjustCurves) || Is(kOpAdjustFivePointCurves)) {
        const auto [first, last] =
            ChannelStrings(rid::str::kCurveChannelsInk, rid::str::kCurveChannelsRgb, rid::str::kCurveChannelGrey);
        DlgAddComboStringRange(h, kCurvesChannel, first, first, last, 0, &CurveChannelChanged);
        (void)DlgEnableItem(h, kCurvesChannel, !one);
        DlgAddUserItem(h, kCurvesBox, nullptr, &CurveBoxPaint, &CurveBoxReleased, &CurveBoxPressed, nullptr,
                       &CurveBoxMoved);
        for (int id : {kCurvesInput, kCurvesOutput}) {
            DlgAddStaticInteger(h, id, 0, 1, 0, kUnitNone, kUnitNone, nullptr);
            (void)DlgEnableItem(h, id, false);
        }
        if (Is(kOpAdjustCurves)) {
            DlgAddComboStringRange(h, kCurvesType, rid::str::kCurveTypes, rid::str::kCurveTypes,
                                   rid::str::kCurveTypesLast, CurrentCurve().type, &CurveTypeChanged);
            DlgAddCheckBox(h, kCurvesHardEnds, 0, &CurveHardEndsToggled);
            DlgAddPushButton(h, kCurvesSmooth, &CurveSmoothPressed);
            CurveShowControls();
        }
    } else if (Is(kOpAdjustLevels)) {
        const auto [first, last] =
            ChannelStrings(rid::str::kLevelsChannelsInk, rid::str::kLevelsChannelsRgb, rid::str::kLevelsChannelGrey);
        DlgAddComboStringRange(h, kLevelsChannel, first, first, last, 0, &LevelsChannelChanged);
        (void)DlgEnableItem(h, kLevelsChannel, !one);
        DlgAddPushButton(h, kLevelsAuto, &LevelsAutoPressed);
        const ToneLevelsGroup& g = CurrentGroup();
        LevelsPlaceSlider(h, kLevelsInputSlider);
        LevelsPlaceSlider(h, kLevelsOutputSlider);
        const int input[] = {g.low, g.mid, g.high};
        DlgAddSliderLabelled(h, kLevelsInputSlider, 0, kToneLevels - 1, input, &SliderReleased, &LevelsInputMoved);
        DlgAddSlider(h, kLevelsOutputSlider, 0, kToneLevels - 1, g.outLow, g.outHigh, kDlgSliderOutput,
                     &SliderReleased, &LevelsOutputMoved);
    } else if (Is(kOpAdjustHistogram)) {
        const auto [first, last] = ChannelStrings(rid::str::kHistogramChannelsInk, rid::str::kHistogramChannelsRgb,
                                                  rid::str::kHistogramChannelsRgb);
        DlgAddComboStringRange(h, kHistogramChannel, first, first, last, 0, &HistogramChannelChanged);
        (void)DlgEnableItem(h, kHistogramChannel, !one && state.kind != kToneKindIndexed);
        for (int id = kHistogramCount; id <= kHistogramPercent; ++id)
            DlgAddStaticText(h, id, "", kDlgTextPlain, nullptr);
        if (DialogRecord* record = DlgGetRecord(h))
            record->mouseMove = &HistogramDialogMouse;
        HistogramShowStatistics();
    }
}

void Init()
{
    const TemplateInfo& info = Info();
    const DialogHandle h = state.dialog;
    state.guard = true;
    state.dragging = false;
    if (DialogRecord* record = DlgGetRecord(h))
        record->moved = &RememberPlace;

    for (int i = 0; i < info.count; ++i) {
        const ValueControl& c = info.values[static_cast<std::size_t>(i)];
        DlgAddEditInteger(h, c.edit, c.minimum, c.maximum, Value(i), c.scale, c.decimals, kUnitNone, kUnitNone,
                          kEditChanged[static_cast<std::size_t>(i)], c.slider ? c.slider : kNoBuddy);
        if (c.slider)
            DlgAddSlider(h, c.slider, c.minimum, c.maximum, Value(i), 0, 0, &SliderReleased,
                         kSliderMoved[static_cast<std::size_t>(i)]);
    }
    if (info.radioFirst) {
        const int selected = Is(kOpAdjustColourBalance) ? state.values.range : state.values.colourRange;
        DlgAddRadioGroup(h, info.radioFirst, info.radioFirst, info.radioLast, info.radioFirst + selected,
                         &RangeSelected);
    }
    if (info.reset)
        DlgAddPushButton(h, info.reset, &Reset);
    if (Is(kOpAdjustBcs) && state.kind == kToneKindOne) {
        // One channel has no balance and no saturation.
        for (int id : {kAdjustBalanceSlider, kAdjustBalanceEdit, kAdjustSaturationSlider, kAdjustSaturationEdit})
            (void)DlgEnableItem(h, id, false);
    }
    if (info.histogram) {
        // Only the histogram dialog takes a range dragged across its box.
        const bool ranges = Is(kOpAdjustHistogram);
        DlgAddUserItem(h, info.histogram, nullptr, &HistogramPaint, ranges ? &HistogramBoxReleased : nullptr,
                       ranges ? &HistogramBoxPressed : nullptr, nullptr, ranges ? &HistogramBoxMoved : nullptr);
        // Cleared at every opening.
        DlgAddCheckBox(h, info.fullScale, 0, &FullScaleToggled);
    }
    if (Is(kOpAdjustColourize)) {
        DlgAddUserItem(h, kAdjustColourizeWheel, nullptr, &WheelPaint, &WheelReleased, &WheelPressed, nullptr,
                       &WheelMoved);
        Rect16 item{};
        if (DlgGetItemRect(h, kAdjustColourizeWheel, item) == kStatusOk && OperationsLayer().tone.wheelPlace)
            OperationsLayer().tone.wheelPlace(h, item);
    }

    InitDrawnControls(h);
    // The histogram applies nothing: it only closes.
    if (!Is(kOpAdjustHistogram))
        DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    state.previewShown = true;
    if (info.preview) {
        DlgAddCheckBox(h, info.preview, state.forcedRedraw ? 1 : 0, &PreviewToggled);
        if (DisplayGetState().paletteDevice == 0) {
            // Without a palette every preview is a redraw: the box turns the
            // preview itself on and off.
            state.forcedRedraw = true;
            DlgSetInt(h, info.preview, 1);
        }
    }
    DlgAddStaticText(h, info.label, nullptr, kDlgTextHeading, nullptr);

    // The first opening takes the template's own place; later ones go
    // where the dialog was last moved to.
    Remembered& place = state.places[state.index];
    if (!place.taken) {
        Rect16 r{};
        if (WindowPlace(h, &r))
            place = Remembered{true, r};
    } else {
        (void)DlgMoveWindow(h, place.rect.left, place.rect.top, place.rect.Width(), place.rect.Height(), true);
    }

    DisplayPaletteOn();
    // The preview shows the values the dialog opens with (a gamma of 1.81,
    // four levels, a threshold of 128), which OK applies untouched; without
    // this the picture stayed unchanged until a value was edited.
    if (!Is(kOpAdjustHistogram)) {
        Build(-1);
        Refresh();
    }
    state.refreshed = {state.values.hue, state.values.saturation, state.values.shift};
}

// The table type of an adjustment for the image's tone kind.
std::int16_t TableType(std::int16_t operation, std::int16_t kind)
{
    switch (operation) {
    case kOpAdjustBcs:
        return kind == kToneKindOne ? kToneTypeOne : kToneTypeChroma;
    case kOpAdjustColourBalance:
        return kind == kToneKindInk ? kToneTypeFour : kToneTypeThree;
    case kOpAdjustColourize:
    case kOpAdjustHueRange:
        return kToneTypeHsb;
    case kOpAdjustThreshold:
        return kToneTypeGreyMap;
    case kOpAdjustCurves:
    case kOpAdjustFivePointCurves:
    case kOpAdjustLevels:
        return kind == kToneKindInk ? kToneTypeFour : kind == kToneKindOne ? kToneTypeOne : kToneTypeThree;
    case kOpAdjustHistogram:
        return kToneTypeNone;
    default:
        return kToneTypeOne;
    }
}

}  // namespace

Status AdjustDialog(ViewContext* view, std::int16_t operation)
{
    std::size_t index = kTemplateCount;
    for (std::size_t i = 0; i < kTemplateCount; ++i)
        if (kTemplates[i].operation == operation)
            index = i;
    if (!view || index == kTemplateCount)
        return kKernelRefused;

    state.view = view;
    state.operation = operation;
    state.index = index;
    state.kind = ToneKindOfView(view);
    state.values = Values{};
    state.guard = true;
    state.dragging = false;
    state.ranging = false;
    state.rangeStart = state.rangeEnd = 0;
    state.barColour = kBarColour;
    for (CurveChannelRecord& r : state.values.curves) {
        r = CurveDefaultRecord();
        if (operation == kOpAdjustFivePointCurves)
            r.type = kCurvePoints;
    }
    for (int i = 0; i < kToneLevels; ++i)
        state.values.edit[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    {
        const ToneLevelsGroup g{};
        state.values.ratio = static_cast<std::int16_t>(LevelsRatio(g.low, g.mid, g.high));
    }
    // Colourize shows its colours best redrawn: the palette cube is too coarse.
    state.forcedRedraw = operation == kOpAdjustColourize;
    if (operation == kOpAdjustColourize && OperationsLayer().tone.wheelBuild)
        if (const Status s = OperationsLayer().tone.wheelBuild(kWheelBrightness); s < 0)
            return s;

    const bool histograms = Info().histogram != 0;
    const std::int16_t type = TableType(operation, state.kind);
    if (const Status s = PrepareToneTables(view, type, histograms, PalettePreviewPossible());
        s != kStatusOk) {
        if (operation == kOpAdjustColourize && OperationsLayer().tone.wheelFree)
            OperationsLayer().tone.wheelFree();
        return s;
    }
    if (histograms) {
        // A failed or cancelled count opens nothing; the effect layer has
        // reported a failure already.
        // Levels averages the composite from the channels as their tables
        // map them; the others count the luminance.
        const std::int16_t mode = operation == kOpAdjustLevels ? type : kHistogramModeLuminance;
        if (const Status s = ComputeToneHistograms(view, mode); s != kStatusOk) {
            (void)FinishToneTables(view, false);
            return s < 0 ? kStatusCancelled : kStatusOk;
        }
    }
    const std::int16_t templateId = Info().templateId;
    state.dialog = DlgCreate(0, templateId, &Init);
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        state.dialog = 0;
        (void)FinishToneTables(view, false);
        return kStatusNoMemory;
    }
    (void)DisplaySelectPalette(view);
    (void)DlgRunModal(state.dialog, templateId, 0, 1);
    // A dialog closed without its OK or Cancel (Escape, the close box, a
    // run that could not start) is cancelled: the view shows the image again.
    if (state.dialog) {
        if (DlgGetRecord(state.dialog))
            Cancel();
        else {
            state.dialog = 0;
            (void)FinishToneTables(view, false);
            DisplayPaletteOff();
        }
    }
    return kStatusOk;
}

std::uint32_t AdjustDialogHandle() { return state.dialog; }

void AdjustDialogsResetForTests() { state = AdjustState{}; }
