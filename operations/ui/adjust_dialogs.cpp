#include "operations/ui/adjust_dialogs.h"

#include <array>
#include <cstddef>

#include "core/progress.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "operations/ports.h"
#include "operations/tone_engine.h"
#include "operations/tone_preview.h"
#include "platform/color.h"
#include "platform/messages.h"
#include "platform/window_ops.h"
#include "view/display_device.h"

namespace {

constexpr int kMaxValues = 4;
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
    int decimals = 0;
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
    bool guard = true;
    bool dragging = false;
    Values values;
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
    default:
        BuildHueRangeTables();
        break;
    }
}

bool PalettePreviewPossible() { return DisplayGetState().paletteDevice != 0 && !state.forcedRedraw; }

void Refresh()
{
    if (ToneCurrentTables().paletteLive)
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

void ShowAll()
{
    for (int i = 0; i < Info().count; ++i) {
        const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
        ShowValue(i);
        if (c.slider)
            (void)DlgSetSliderPos(state.dialog, c.slider, 0, Value(i));
    }
}

void WheelMarker()
{
    if (Is(kOpAdjustColourize) && OperationsLayer().tone.wheelDrawMarker)
        OperationsLayer().tone.wheelDrawMarker(state.values.hue, state.values.saturation);
}

void SliderMoved(int i)
{
    const ValueControl& c = Info().values[static_cast<std::size_t>(i)];
    const int v = DlgGetSliderPos(state.dialog, c.slider, 0);
    if (v < c.minimum || v > c.maximum)
        return;
    Value(i) = static_cast<std::int16_t>(v);
    ShowValue(i);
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
    Build(i);
    Refresh();
}

template <int I> void SliderMovedAt() { SliderMoved(I); }
template <int I> void EditChangedAt(int code) { EditChanged(I, code); }
void SliderReleased() { Refresh(); }

constexpr std::array<DlgCallback, kMaxValues> kSliderMoved{&SliderMovedAt<0>, &SliderMovedAt<1>, &SliderMovedAt<2>,
                                                           &SliderMovedAt<3>};
constexpr std::array<DlgCodeCallback, kMaxValues> kEditChanged{&EditChangedAt<0>, &EditChangedAt<1>,
                                                               &EditChangedAt<2>, &EditChangedAt<3>};

void Reset()
{
    Values fresh;
    Values& v = state.values;
    WheelMarker();
    switch (Info().operation) {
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
    // Lines leave out their last point: the bar runs up from the bottom row
    // to its top, the background from just above it to the top row.
    const int bottom = item.top + kHistogramBoxRows;
    for (int i = 0; i < kHistogramBoxColumns; ++i) {
        const int x = item.left + 1 + i;
        const int barTop = item.top + 1 + kHistogramBoxRows - heights[static_cast<std::size_t>(i)];
        if (barTop <= bottom) {
            DlgMoveTo(h, x, bottom);
            DlgLineToColor(h, x, barTop - 1, kBarColour);
        }
        if (barTop > item.top + 1) {
            DlgMoveTo(h, x, barTop - 1);
            DlgLineToColor(h, x, item.top, kBoxBackground);
        }
    }
    DlgEndDraw(h);
}

void FullScaleToggled()
{
    state.values.fullScale = DlgGetInt(state.dialog, Info().fullScale) != 0;
    Rect16 item{};
    if (DlgGetItemRect(state.dialog, Info().histogram, item) == kStatusOk)
        HistogramPaint(item);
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
        DlgAddUserItem(h, info.histogram, nullptr, &HistogramPaint, nullptr, nullptr, nullptr, nullptr);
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

    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    if (info.preview) {
        DlgAddCheckBox(h, info.preview, state.forcedRedraw ? 1 : 0, &PreviewToggled);
        if (DisplayGetState().paletteDevice == 0) {
            // Without a palette every preview is a redraw: nothing to choose.
            state.forcedRedraw = true;
            DlgSetInt(h, info.preview, 1);
            (void)DlgEnableItem(h, info.preview, false);
        }
    }
    DlgAddStaticText(h, info.label, nullptr, kDlgTextPlain, nullptr);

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
    if (Is(kOpAdjustColourize))
        Build(-1);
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
    // Colourize shows its colours best redrawn: the palette cube is too coarse.
    state.forcedRedraw = operation == kOpAdjustColourize;
    if (operation == kOpAdjustColourize && OperationsLayer().tone.wheelBuild)
        if (const Status s = OperationsLayer().tone.wheelBuild(kWheelBrightness); s < 0)
            return s;

    const bool histograms = Info().histogram != 0;
    if (const Status s =
            PrepareToneTables(view, TableType(operation, state.kind), histograms, PalettePreviewPossible());
        s != kStatusOk) {
        if (operation == kOpAdjustColourize && OperationsLayer().tone.wheelFree)
            OperationsLayer().tone.wheelFree();
        return s;
    }
    if (histograms) {
        // A failed or cancelled count opens nothing; the effect layer has
        // reported a failure already.
        if (const Status s = ComputeToneHistograms(view, kHistogramModeLuminance); s != kStatusOk) {
            (void)FinishToneTables(view, false);
            return s < 0 ? kStatusCancelled : kStatusOk;
        }
        // The view shows the threshold from the start.
        Build(-1);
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
