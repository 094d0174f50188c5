#include "tools/ui/fill_options_dialog.h"

#include <algorithm>

#include "core/option_record.h"
#include "document/image_record.h"
#include "platform/messages.h"
#include "tools/bucket_fill.h"

namespace {

struct BucketOptionsState {
    DialogHandle dialog = 0;
    int type = 0;
    bool colourEnabled = true;
};
BucketOptionsState state;

void Ok()
{
    const DialogHandle h = state.dialog;
    OptionRecord* o = OptionsGet();
    const int chosen = DlgGetInt(h, kBucketOptRegion);
    // The region choice keeps a pattern fill the panel's list chose.
    int type = chosen == kBucketOptWholeArea ? kFillTypeWhole : kFillTypeRegion;
    if (type == kFillTypeRegion && state.type == kFillTypePattern)
        type = kFillTypePattern;
    std::uint32_t word = (o->fillOptions & ~(kFillTypeBits | kFillColouriseBit)) | static_cast<std::uint32_t>(type);
    if (DlgGetInt(h, kBucketOptColourise) != 0)
        word |= kFillColouriseBit;
    o->fillOptions = word;
    DlgClose(h);
    state.dialog = 0;
}

void Cancel()
{
    DlgClose(state.dialog);
    state.dialog = 0;
}

void Init()
{
    const DialogHandle h = state.dialog;
    const std::uint32_t word = OptionsGet()->fillOptions;
    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    DlgAddRadioGroup(h, 201, kBucketOptRegion, kBucketOptWholeArea,
                     state.type == kFillTypeWhole ? kBucketOptWholeArea : kBucketOptRegion, nullptr);
    DlgAddCheckBox(h, kBucketOptColourise, (word & kFillColouriseBit) ? 1 : 0, nullptr);
    (void)DlgEnableItem(h, kBucketOptColourise, state.colourEnabled);
}

}  // namespace

void BucketOptionsDialog(ViewContext* view)
{
    if (state.dialog != 0)
        return;
    state = BucketOptionsState{};
    state.type = static_cast<int>(OptionsGet()->fillOptions & kFillTypeBits);
    state.colourEnabled = !view || !view->image || view->image->buffers[0].depth >= 24;
    state.dialog = DlgCreate(0, kBucketOptionsTemplate, &Init);
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        state.dialog = 0;
        return;
    }
    DlgRunModal(state.dialog, kBucketOptionsTemplate, 0, 1);
    if (state.dialog && DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    state.dialog = 0;
}

DialogHandle BucketOptionsHandle() { return state.dialog; }

// ---- the fountain ----

namespace {

constexpr int kMidpointEditMax = 100;
constexpr int kMidpointMin = 1;
constexpr int kMidpointMaxChosen = 99;

struct FountainOptionsState {
    DialogHandle dialog = 0;
    bool modelsEnabled = true;
    bool echo = false;  // the dialog writing one of the pair itself
};
FountainOptionsState fountain;

std::uint32_t PutBits(std::uint32_t word, int shift, std::uint32_t value)
{
    return (word & ~(kFountainFieldBits << shift)) | ((value & kFountainFieldBits) << shift);
}

void FountainOk()
{
    const DialogHandle h = fountain.dialog;
    OptionRecord* o = OptionsGet();
    const bool linear = DlgGetInt(h, kFountainOptLinear) == kFountainOptLinear;
    const int model = std::clamp(DlgGetInt(h, kFountainOptRgb) - kFountainOptRgb, 0, 2);
    std::uint32_t word = PutBits(o->fillOptions, kFountainShapeShift, linear ? 1u : 0u);
    word = PutBits(word, kFountainModelShift, model == 0 ? 0u : model == 1 ? 1u : 2u);
    o->fillOptions = word;
    // An empty or unreadable edit keeps the slider's value.
    int midpoint = DlgGetInt(h, kFountainOptMidpoint);
    if (midpoint < 0)
        midpoint = DlgGetSliderPos(h, kFountainOptMidpointSlider, 0);
    o->fillBlend = static_cast<std::uint8_t>(std::clamp(midpoint, kMidpointMin, kMidpointMaxChosen));
    DlgClose(h);
    fountain.dialog = 0;
}

void FountainCancel()
{
    DlgClose(fountain.dialog);
    fountain.dialog = 0;
}

// Moving the slider writes the edit; typing a different value moves the slider.
void MidpointSlid()
{
    fountain.echo = true;
    DlgSetInt(fountain.dialog, kFountainOptMidpoint, DlgGetSliderPos(fountain.dialog, kFountainOptMidpointSlider, 0));
    fountain.echo = false;
}

void MidpointEdited(int code)
{
    if (code != kDlgEditChanged || fountain.echo)
        return;
    const int typed = DlgGetInt(fountain.dialog, kFountainOptMidpoint);
    if (typed >= 0 && DlgGetSliderPos(fountain.dialog, kFountainOptMidpointSlider, 0) != typed) {
        fountain.echo = true;
        (void)DlgSetSliderPos(fountain.dialog, kFountainOptMidpointSlider, 0, typed);  // an item of the open dialog
        fountain.echo = false;
    }
}

void FountainInit()
{
    const DialogHandle h = fountain.dialog;
    const OptionRecord* o = OptionsGet();
    const bool linear = ((o->fillOptions >> kFountainShapeShift) & 1u) != 0;
    const int model =
        static_cast<int>(std::min<std::uint32_t>((o->fillOptions >> kFountainModelShift) & kFountainFieldBits, 2));
    const int midpoint = std::clamp<int>(o->fillBlend, kMidpointMin, kMidpointMaxChosen);
    DlgAddPushButton(h, static_cast<int>(IDOK), &FountainOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &FountainCancel);
    DlgAddRadioGroup(h, 200, kFountainOptLinear, kFountainOptRadial, linear ? kFountainOptLinear : kFountainOptRadial,
                     nullptr);
    DlgAddRadioGroup(h, 201, kFountainOptRgb, kFountainOptHueUp, kFountainOptRgb + model, nullptr);
    for (int id : {kFountainOptRgb, kFountainOptHueDown, kFountainOptHueUp})
        (void)DlgEnableItem(h, id, fountain.modelsEnabled);  // items just added
    DlgAddSlider(h, kFountainOptMidpointSlider, kMidpointMin, kMidpointMaxChosen, midpoint, 0, 0, &MidpointSlid,
                 &MidpointSlid);
    DlgAddEditInteger(h, kFountainOptMidpoint, 0, kMidpointEditMax, midpoint, 1, 0, kUnitNone, kUnitNone,
                      &MidpointEdited, 0);
}

}  // namespace

void FountainOptionsDialog(ViewContext* view)
{
    if (fountain.dialog != 0)
        return;
    fountain = FountainOptionsState{};
    fountain.modelsEnabled = !view || !view->image || view->image->buffers[0].depth >= 24;
    fountain.dialog = DlgCreate(0, kFountainOptionsTemplate, &FountainInit);
    if (static_cast<std::int32_t>(fountain.dialog) < 0) {
        fountain.dialog = 0;
        return;
    }
    DlgRunModal(fountain.dialog, kFountainOptionsTemplate, 0, 1);
    if (fountain.dialog && DlgGetRecord(fountain.dialog))
        DlgClose(fountain.dialog);
    fountain.dialog = 0;
}

DialogHandle FountainOptionsHandle() { return fountain.dialog; }
