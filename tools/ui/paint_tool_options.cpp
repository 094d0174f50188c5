/*
 * Runs one modal options dialog whose contents depend on the tool kind. PaintToolOptions copies
 * the brush record into the file-wide state, Init builds the controls from it and from the kind's
 * row in kDialogs, and the control callbacks keep it current while the dialog is open. The brush
 * record and the packed option words are written in Ok alone, which ends by calling
 * ToolApplyOptions, so Cancel has only to close. The callbacks carry no context and reach
 * everything through state, which is why one dialog can be open at a time.
 */
#include "tools/ui/paint_tool_options.h"

#include <algorithm>

#include "core/option_record.h"
#include "paint/brush_params.h"
#include "paint/effect_brush.h"
#include "paint/tool_manager.h"

namespace {

// Tool kinds with a dialog.
constexpr std::int16_t kKindAirbrush = 8;
constexpr std::int16_t kKindLighten = 9;
constexpr std::int16_t kKindSmooth = 10;
constexpr std::int16_t kKindStamp = 11;
constexpr std::int16_t kKindKind19 = 19;
constexpr std::int16_t kKindBrush = 20;
constexpr std::int16_t kKindDarken = 21;
constexpr std::int16_t kKindSharpen = 22;
constexpr std::int16_t kKindKind23 = 23;
constexpr std::int16_t kKindClone = 24;
constexpr std::int16_t kKindEffect = 26;

// Percentages start at 1, so a record's opacity of 0 opens as 1, and OK then stores 1 * 255 / 100
// = 2.
constexpr int kPercentMin = 1;
constexpr int kPercentMax = 100;
constexpr int kFlowRateMin = 10;
constexpr int kFlowRateMax = 100;
constexpr int kSpacingMin = 1;
constexpr int kSpacingMax = 100;
constexpr int kFadeMin = 0;
constexpr int kFadeMax = 100;
// The spacing a stamp gets when stamping is chosen with none set.
constexpr int kStampSpacingDefault = 10;
constexpr int kSliderPlain = 0;
constexpr int kSliderStyle2 = 2;

// modeBits of the layer modes and the kinds' own bits.
constexpr std::uint16_t kLayerSmallerBits = kModeKeepSmaller;  // 32
constexpr std::uint16_t kLayerLargerBits = kModeKeepLarger;    // 16
constexpr std::uint16_t kCloneModeBit = 1u << 0;

// Stamp modes kept in the stamp record's packed field.
constexpr std::uint32_t kPackedStampStamp = 0;
// Whiteout has no value of its own here: Ok stores kPackedStampStamp with spacing 0 and tells it
// apart by the kModeWhiteout bit.
constexpr std::uint32_t kPackedStampSample = 2;
constexpr std::uint32_t kPackedStampTile = 3;

// Which control groups a kind's template has.
struct KindDialog {
    std::int16_t kind;
    std::int16_t templateId;
    // These flags add the shared controls; a kind's own controls come from the switch in Init.
    bool strength;
    int strengthStyle;
    bool opacity;
    bool layer;
};
// A kind without a row has no dialog. One with settings of its own also needs a case in Init and
// in Ok.
constexpr KindDialog kDialogs[] = {
    {kKindAirbrush, 221, true, kSliderStyle2, true, true},
    {kKindBrush, 220, true, kSliderPlain, true, true},
    {kKindKind19, 310, false, 0, true, true},
    {kKindLighten, 222, true, kSliderStyle2, false, false},
    {kKindDarken, 223, true, kSliderStyle2, false, false},
    {kKindSmooth, 224, true, kSliderStyle2, false, true},
    {kKindSharpen, 225, true, kSliderStyle2, false, true},
    {kKindKind23, 226, true, kSliderStyle2, false, false},
    {kKindStamp, 227, false, 0, true, true},
    {kKindClone, 311, false, 0, true, true},
    {kKindEffect, 314, false, 0, false, false},
};

const KindDialog* DialogOf(std::int16_t kind)
{
    for (const KindDialog& d : kDialogs)
        if (d.kind == kind)
            return &d;
    return nullptr;
}

// The kinds whose dialog the simplified mode drops, and those it keeps
// without the strength pair.
bool DroppedWhenSimplified(std::int16_t kind)
{
    // The airbrush and the brush have a strength pair too but keep their other settings, so they
    // stay, and PaintToolOptions clears strengthShown to have the pair hidden.
    return kind == kKindLighten || kind == kKindSmooth || kind == kKindDarken || kind == kKindSharpen ||
           kind == kKindKind23;
}

// The working copy of the one open dialog, rebuilt at each opening. A non-zero dialog handle marks
// it as in use.
struct OptionsState {
    std::int16_t kind = 0;
    // Borrowed from the caller. Ok writes through it, so it must outlive the modal run.
    BrushParams* brush = nullptr;
    DialogHandle dialog = 0;
    bool strengthShown = false;
    bool opacityShown = false;
    bool layerShown = false;
    int strength = 0;
    int opacityPercent = 0;
    // Holds the chosen button's control id, as airbrush and stampMode do, since that is what the
    // radio groups take and return.
    int layer = kPaintOptLayerNone;
    int fade = 0;
    int colorize = 0;
    // In milliseconds, not the rate the controls show; FlowSlid and FlowEdited convert.
    int flowInterval = 0;
    int airbrush = kPaintOptContinuous;
    int stampMode = kPaintOptStampSpacing;
    int stampSpacing = 0;
    // True for each mode but spacing: sampling and whiteout count as tile too until Ok tells them
    // apart.
    bool tile = false;
    // Set while one of a slider and its edit writes the other.
    bool echo = false;
};
OptionsState state;

void SetBits(std::uint32_t& word, int low, int high, std::uint32_t value)
{
    // Shifting a 32-bit word by 32 is undefined, so a full-width field gets its mask separately.
    // Bits 20..25 are 6 wide and give 0x3F << 20 = 0x03F00000; value bits beyond the field are cut
    // off and cannot reach its neighbours.
    const std::uint32_t mask = ((high - low == 31) ? ~0u : ((1u << (high - low + 1)) - 1u)) << low;
    word = (word & ~mask) | ((value << low) & mask);
}

// Moving a slider writes its edit; typing in the edit moves the slider.
void SlidTo(int slider, int edit, int& value)
{
    value = DlgGetSliderPos(state.dialog, slider, 0);
    state.echo = true;
    DlgSetInt(state.dialog, edit, value);
    state.echo = false;
}

void Edited(int code, int slider, int edit, int& value)
{
    if (code != kDlgEditChanged || state.echo)
        return;
    const int typed = DlgGetInt(state.dialog, edit);
    value = typed;
    if (DlgGetSliderPos(state.dialog, slider, 0) != typed) {
        state.echo = true;
        (void)DlgSetSliderPos(state.dialog, slider, 0, typed);  // an item of the open dialog
        state.echo = false;
    }
}

void StrengthSlid() { SlidTo(kPaintOptStrengthSlider, kPaintOptStrength, state.strength); }
void StrengthEdited(int code) { Edited(code, kPaintOptStrengthSlider, kPaintOptStrength, state.strength); }
void OpacitySlid() { SlidTo(kPaintOptOpacitySlider, kPaintOptOpacity, state.opacityPercent); }
void OpacityEdited(int code) { Edited(code, kPaintOptOpacitySlider, kPaintOptOpacity, state.opacityPercent); }
void FadeSlid() { SlidTo(kPaintOptFadeSlider, kPaintOptFade, state.fade); }
void FadeEdited(int code) { Edited(code, kPaintOptFadeSlider, kPaintOptFade, state.fade); }
void SpacingSlid() { SlidTo(kPaintOptSpacingSlider, kPaintOptSpacing, state.stampSpacing); }
void SpacingEdited(int code) { Edited(code, kPaintOptSpacingSlider, kPaintOptSpacing, state.stampSpacing); }

void FlowSlid()
{
    // The controls work in rates and the state in intervals, so the rate stays local and is
    // converted once SlidTo has filled it.
    int rate = 0;
    SlidTo(kPaintOptFlowSlider, kPaintOptFlow, rate);
    state.flowInterval = PaintFlowIntervalOfRate(rate);
}

void FlowEdited(int code)
{
    int rate = PaintFlowRateOfInterval(state.flowInterval);
    Edited(code, kPaintOptFlowSlider, kPaintOptFlow, rate);
    // Converts back only for real typing. Any other notification would round the stored interval:
    // 29 shows as rate 62, which converts to 28.
    if (code == kDlgEditChanged && !state.echo)
        state.flowInterval = PaintFlowIntervalOfRate(rate);
}

// Asking for the first button of a group returns the id of the chosen one; the other radio groups
// are read the same way.
void LayerChosen() { state.layer = DlgGetInt(state.dialog, kPaintOptLayerNone); }
void AirbrushChosen() { state.airbrush = DlgGetInt(state.dialog, kPaintOptContinuous); }

// Colorize paints the colour's hue at full opacity: the opacity and layer
// settings mean nothing while it is on.
void ColorizeChanged()
{
    const DialogHandle h = state.dialog;
    // Init calls this too, to grey the items at opening, so the check box is read again here
    // rather than a stored value flipped.
    state.colorize = DlgGetInt(h, kPaintOptColorize) ? 1 : 0;
    for (int id : {kPaintOptOpacitySlider, kPaintOptOpacity, kPaintOptLayerNone, kPaintOptLayerSmaller,
                   kPaintOptLayerLarger})
        (void)DlgEnableItem(h, id, state.colorize == 0);  // items of the open dialog
}

// Only stamping with spacing has a spacing.
void EnableStampSpacing()
{
    const DialogHandle h = state.dialog;
    const bool spacing = state.stampMode == kPaintOptStampSpacing;
    for (int id : {kPaintOptSpacingSlider, kPaintOptSpacing, kPaintOptSpacingLabel, kPaintOptSpacingUnit})
        (void)DlgEnableItem(h, id, spacing);  // items of the open dialog
}

void StampChosen()
{
    const DialogHandle h = state.dialog;
    state.stampMode = DlgGetInt(h, kPaintOptStampSpacing);
    state.tile = state.stampMode != kPaintOptStampSpacing;
    // The other modes store spacing 0, which lies outside the edit's 1..100, so a switch to
    // stamping starts at the default. Both controls are written under echo, or the edit's
    // notification would count as typing.
    if (state.stampMode == kPaintOptStampSpacing && state.stampSpacing == 0) {
        state.stampSpacing = kStampSpacingDefault;
        state.echo = true;
        DlgSetInt(h, kPaintOptSpacing, state.stampSpacing);
        (void)DlgSetSliderPos(h, kPaintOptSpacingSlider, 0, state.stampSpacing);
        state.echo = false;
    }
    EnableStampSpacing();
}

// The order of the writes matters: the opacity goes in before colourise may replace it, and
// modeBits is assigned before the switch adds the kind's own bits.
void Ok()
{
    const DialogHandle h = state.dialog;
    BrushParams& b = *state.brush;
    OptionRecord* o = OptionsGet();
    if (state.kind == kKindStamp && state.stampMode == kPaintOptStampSpacing && !state.tile) {
        // A read below 0 is not taken, and the value gathered by the callbacks stands. The other
        // edits are read the same way.
        if (const int typed = DlgGetInt(h, kPaintOptSpacing); typed >= 0)
            state.stampSpacing = typed;
    }
    if (state.opacityShown) {
        if (const int typed = DlgGetInt(h, kPaintOptOpacity); typed >= 0)
            state.opacityPercent = typed;
        // Percent to 0..255, rounded down: 80 gives 20400 / 100 = 204.
        b.opacity = static_cast<std::int16_t>(std::clamp(state.opacityPercent, 0, 100) * 255 / 100);
    }
    std::uint16_t layerBits = 0;
    if (state.layerShown)
        layerBits = state.layer == kPaintOptLayerLarger    ? kLayerLargerBits
                    : state.layer == kPaintOptLayerSmaller ? kLayerSmallerBits
                                                           : 0;
    if (state.kind == kKindBrush) {
        if (const int typed = DlgGetInt(h, kPaintOptFade); typed >= 0)
            state.fade = typed;
        // Colourise needs full opacity, so it overrides the percentage written above.
        state.colorize = DlgGetInt(h, kPaintOptColorize) ? 1 : 0;
        if (state.colorize)
            b.opacity = 255;
    }
    // A plain assignment, which drops the sampling, whiteout, clone and colourise bits of an
    // earlier OK. The switch below adds back those that apply now.
    b.modeBits = layerBits;
    if (state.strengthShown) {
        if (const int typed = DlgGetInt(h, kPaintOptStrength); typed >= 0)
            state.strength = typed;
    }
    // The packed strength fields are seven bits wide, hence the limit of 127.
    const auto strength = static_cast<std::uint32_t>(std::clamp(state.strength, 0, 127));
    switch (state.kind) {
    case kKindStamp:
        // Sampling and whiteout pass through here as well and take their spacing of 0 from it; the
        // tests after this block then replace the tile value.
        if (state.tile) {
            b.stampSpacing = 0;
            SetBits(o->packedBrushG, 20, 25, 0);
            SetBits(o->packedBrushG, 18, 19, kPackedStampTile);
        } else {
            b.stampSpacing = static_cast<std::int16_t>(state.stampSpacing);
            // The packed field keeps six bits of the spacing.
            SetBits(o->packedBrushG, 20, 25, static_cast<std::uint32_t>(state.stampSpacing) & 0x3F);
            SetBits(o->packedBrushG, 18, 19, kPackedStampStamp);
        }
        if (state.stampMode == kPaintOptStampSample) {
            b.modeBits |= kModeSampledStamp;
            SetBits(o->packedBrushG, 18, 19, kPackedStampSample);
        } else if (state.stampMode == kPaintOptStampWhiteout) {
            b.modeBits |= kModeWhiteout;
            SetBits(o->packedBrushG, 18, 19, kPackedStampStamp);
        }
        break;
    case kKindClone:
        // Has to be set again at each OK, since modeBits was just assigned afresh.
        b.modeBits |= kCloneModeBit;
        break;
    case kKindEffect: {
        // This group has no callback, so its choice is read only here. Buttons 445..454 give modes
        // 0..9, and a read outside them leaves the mode alone.
        const int chosen = DlgGetInt(h, kPaintOptEffectFirst);
        if (chosen >= kPaintOptEffectFirst && chosen <= kPaintOptEffectLast) {
            EffectBrushSetMode(chosen - kPaintOptEffectFirst);
            if (chosen == kPaintOptEffectFirst + 2)
                b.modeBits |= kModeColorize;
        }
        break;
    }
    default:
        // Kind 19 comes here too although its row has no strength: it gets back the value read at
        // opening, clamped to 1..100.
        b.strength = static_cast<std::int16_t>(state.strength);
        switch (state.kind) {
        case kKindBrush:
            b.fadeOut = static_cast<std::int16_t>(state.fade);
            SetBits(o->packedBrushB, 16, 23, static_cast<std::uint32_t>(std::clamp(state.fade, 0, 255)));
            SetBits(o->packedBrushB, 8, 14, strength);
            SetBits(o->packedBrushB, 15, 15, state.colorize ? 1u : 0u);
            if (state.colorize)
                b.modeBits |= kModeColorize;
            break;
        case kKindAirbrush: {
            b.flowInterval = static_cast<std::int16_t>(state.flowInterval);
            o->airbrushInterval = static_cast<std::int16_t>(state.flowInterval);
            const bool continuous = DlgGetInt(h, kPaintOptContinuous) == kPaintOptContinuous;
            // For the airbrush this field is a flag, not a distance: at the next opening
            // PaintToolOptions reads non-zero as continuous.
            b.stampSpacing = continuous ? 1 : 0;
            SetBits(o->packedBrushC, 8, 8, continuous ? 1u : 0u);
            break;
        }
        // These kinds differ only in the word and the bits that hold their strength.
        case kKindLighten: SetBits(o->packedBrushE, 18, 24, strength); break;
        case kKindDarken: SetBits(o->packedBrushF, 8, 14, strength); break;
        case kKindSmooth: SetBits(o->packedBrushD, 11, 17, strength); break;
        case kKindSharpen: SetBits(o->packedBrushE, 0, 6, strength); break;
        case kKindKind23: SetBits(o->packedBrushG, 0, 6, strength); break;
        default: break;
        }
        break;
    }
    // Comes after the writes above, so that it finds the record and the option words complete.
    ToolApplyOptions();
    DlgClose(h);
    // Zero tells PaintToolOptions, once the modal run returns, that nothing is left to close.
    state.dialog = 0;
}

void Cancel()
{
    DlgClose(state.dialog);
    state.dialog = 0;
}

// Relies on state being filled and state.dialog already holding the handle. The kind has a row,
// because PaintToolOptions returns early without a template, so d is not null.
void Init()
{
    const DialogHandle h = state.dialog;
    const KindDialog* d = DialogOf(state.kind);
    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    if (d->strength) {
        DlgAddSlider(h, kPaintOptStrengthSlider, kPercentMin, kPercentMax, state.strength, 0, d->strengthStyle,
                     &StrengthSlid, &StrengthSlid);
        DlgAddEditInteger(h, kPaintOptStrength, kPercentMin, kPercentMax, state.strength, 1, 0, kUnitNone, kUnitNone,
                          &StrengthEdited, 0);
        // The hidden pair still holds a value inside its range, and Ok does not read it back.
        if (!state.strengthShown)
            for (int id : {kPaintOptStrengthSlider, kPaintOptStrength})
                (void)DlgShowItem(h, id, false);  // items just added
    }
    if (d->opacity) {
        DlgAddSlider(h, kPaintOptOpacitySlider, kPercentMin, kPercentMax, state.opacityPercent, 0, kSliderPlain,
                     &OpacitySlid, &OpacitySlid);
        DlgAddEditInteger(h, kPaintOptOpacity, kPercentMin, kPercentMax, state.opacityPercent, 1, 0, kUnitNone,
                          kUnitNone, &OpacityEdited, 0);
    }
    if (d->layer)
        DlgAddRadioGroup(h, -1, kPaintOptLayerNone, kPaintOptLayerLarger, state.layer, &LayerChosen);
    switch (state.kind) {
    case kKindBrush:
        DlgAddSlider(h, kPaintOptFadeSlider, kFadeMin, kFadeMax, state.fade, 0, kSliderPlain, &FadeSlid, &FadeSlid);
        DlgAddEditInteger(h, kPaintOptFade, kFadeMin, kFadeMax, state.fade, 1, 0, kUnitNone, kUnitNone, &FadeEdited,
                          0);
        DlgAddCheckBox(h, kPaintOptColorize, state.colorize, &ColorizeChanged);
        // Must follow the opacity and layer controls, which it greys when the record already
        // colourises.
        ColorizeChanged();
        break;
    case kKindAirbrush: {
        // An interval of 0 comes out as 1000 / 7 = 142, above the controls' range. The clamp
        // changes only the number shown, not state.flowInterval.
        const int rate = std::clamp(PaintFlowRateOfInterval(state.flowInterval), kFlowRateMin, kFlowRateMax);
        DlgAddSlider(h, kPaintOptFlowSlider, kFlowRateMin, kFlowRateMax, rate, 0, kSliderPlain, &FlowSlid,
                     &FlowSlid);
        DlgAddEditInteger(h, kPaintOptFlow, kFlowRateMin, kFlowRateMax, rate, 1, 0, kUnitNone, kUnitNone,
                          &FlowEdited, 0);
        DlgAddRadioGroup(h, 201, kPaintOptContinuous, kPaintOptWhileMoving, state.airbrush, &AirbrushChosen);
        break;
    }
    case kKindStamp:
        DlgAddRadioGroup(h, 200, kPaintOptStampSpacing, kPaintOptStampWhiteout, state.stampMode, &StampChosen);
        DlgAddSlider(h, kPaintOptSpacingSlider, kSpacingMin, kSpacingMax, state.stampSpacing, 0, kSliderStyle2,
                     &SpacingSlid, &SpacingSlid);
        DlgAddEditInteger(h, kPaintOptSpacing, kSpacingMin, kSpacingMax, state.stampSpacing, 1, 0, kUnitNone,
                          kUnitNone, &SpacingEdited, 0);
        EnableStampSpacing();
        break;
    case kKindEffect: {
        // A mode outside 0..9 would name a button that is not in the group.
        const int mode = std::clamp(EffectBrushMode(), 0, kPaintOptEffectLast - kPaintOptEffectFirst);
        DlgAddRadioGroup(h, -1, kPaintOptEffectFirst, kPaintOptEffectLast, kPaintOptEffectFirst + mode, nullptr);
        break;
    }
    default:
        break;
    }
}

}  // namespace

std::int16_t PaintToolOptionsTemplate(std::int16_t kind, std::int16_t optionsMode)
{
    const KindDialog* d = DialogOf(kind);
    if (!d || (optionsMode == kPaintOptionsSimplified && DroppedWhenSimplified(kind)))
        return 0;
    return d->templateId;
}

// Goes from the interval to milliseconds per dab and then to a rate, rounding down at each step:
// 79 gives (7110 - 900) / 270 + 10 = 33, and 1000 / 33 = 30. The divisor reaches 0 at an interval
// of -20.
int PaintFlowRateOfInterval(int interval)
{
    // A stored interval so short that the divisor comes to 0 or below shows
    // the fastest rate rather than dividing by it.
    const int divisor = (interval * 90 - 900) / 270 + 10;
    return divisor > 0 ? 1000 / divisor : kFlowRateMax;
}

// The way back, with the rate clamped first so that the division cannot meet 0: 30 gives 1000 / 30
// = 33 and (8910 - 2700) / 90 + 10 = 79. The ends 10 and 100 give 280 and 10.
int PaintFlowIntervalOfRate(int rate)
{
    const int r = std::clamp(rate, kFlowRateMin, kFlowRateMax);
    return (1000 / r * 270 - 2700) / 90 + 10;
}

void PaintToolOptions(std::int16_t kind, BrushParams* brush)
{
    const OptionRecord* o = OptionsGet();
    const std::int16_t templateId = PaintToolOptionsTemplate(kind, o->paintOptionsMode);
    // This check has to precede the reset of state below, which would wipe the values of a dialog
    // still open.
    if (!brush || templateId == 0 || state.dialog != 0)
        return;
    const KindDialog* d = DialogOf(kind);
    state = OptionsState{};
    state.kind = kind;
    state.brush = brush;
    state.strengthShown = d->strength && o->paintOptionsMode != kPaintOptionsSimplified;
    state.opacityShown = d->opacity;
    state.layerShown = d->layer;
    // The edits refuse OK on a value outside their range, so a record's
    // value outside it is shown at the nearest end.
    state.strength = std::clamp<int>(brush->strength, kPercentMin, kPercentMax);
    // Rounded, so that the percentage OK stored shows again as typed (50
    // stores 127, which truncated would show as 49).
    state.opacityPercent = std::clamp((brush->opacity * 100 + 127) / 255, kPercentMin, kPercentMax);
    // Smaller wins when a record carries both bits.
    state.layer = (brush->modeBits & kModeKeepSmaller)  ? kPaintOptLayerSmaller
                  : (brush->modeBits & kModeKeepLarger) ? kPaintOptLayerLarger
                                                        : kPaintOptLayerNone;
    state.fade = brush->fadeOut;
    state.colorize = (brush->modeBits & kModeColorize) ? 1 : 0;
    state.flowInterval = brush->flowInterval;
    state.airbrush = brush->stampSpacing != 0 ? kPaintOptContinuous : kPaintOptWhileMoving;
    // Tile has no mode bit, so it is what remains when neither bit is set and the spacing is 0.
    state.stampMode = (brush->modeBits & kModeSampledStamp) ? kPaintOptStampSample
                      : (brush->modeBits & kModeWhiteout)   ? kPaintOptStampWhiteout
                      : brush->stampSpacing != 0            ? kPaintOptStampSpacing
                                                            : kPaintOptStampTile;
    state.tile = state.stampMode != kPaintOptStampSpacing;
    // A spacing of 0 is kept as it is, because StampChosen takes it as the sign to offer the
    // default.
    state.stampSpacing = brush->stampSpacing;
    state.fade = std::clamp(state.fade, kFadeMin, kFadeMax);
    state.dialog = DlgCreate(0, templateId, &Init);
    // A handle that is negative when read as signed means the dialog could not be made.
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        state.dialog = 0;
        return;
    }
    DlgRunModal(state.dialog, templateId, 0, 1);
    // Ok and Cancel have zeroed the handle by now, so this closes a dialog whose run ended some
    // other way and whose record is still there.
    if (state.dialog && DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    state.dialog = 0;
}

// A handle whose record is gone counts as no dialog.
DialogHandle PaintToolOptionsHandle() { return state.dialog != 0 && DlgGetRecord(state.dialog) ? state.dialog : 0; }

// Forgets the handle without closing its dialog.
void PaintToolOptionsResetForTests() { state = OptionsState{}; }
