/*
 * Shows the bucket's options and stores them on OK. The button callbacks take no arguments, so the
 * dialog, Init, Ok and Cancel share one file-level state, which allows one open dialog at a time.
 * A zero handle in that state means closed, and whoever closes the dialog has to clear it.
 */
#include "tools/fill_options_dialog.h"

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
    // Both fields are cleared first, so an unticked colourise really goes off; the other option
    // bits survive.
    std::uint32_t word = (o->fillOptions & ~(kFillTypeBits | kFillColouriseBit)) | static_cast<std::uint32_t>(type);
    if (DlgGetInt(h, kBucketOptColourise) != 0)
        word |= kFillColouriseBit;
    o->fillOptions = word;
    DlgClose(h);
    // Tells BucketOptionsDialog, once its modal run returns, that nothing is left to close.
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
    // A pattern fill shows as the region choice, since only the whole-area type selects the other
    // button.
    DlgAddRadioGroup(h, 201, kBucketOptRegion, kBucketOptWholeArea,
                     state.type == kFillTypeWhole ? kBucketOptWholeArea : kBucketOptRegion, nullptr);
    DlgAddCheckBox(h, kBucketOptColourise, (word & kFillColouriseBit) ? 1 : 0, nullptr);
    (void)DlgEnableItem(h, kBucketOptColourise, state.colourEnabled);
}

}  // namespace

void BucketOptionsDialog(ViewContext* view)
{
    // Starting again would overwrite the handle of the open dialog.
    if (state.dialog != 0)
        return;
    state = BucketOptionsState{};
    state.type = static_cast<int>(OptionsGet()->fillOptions & kFillTypeBits);
    state.colourEnabled = !view || !view->image || view->image->buffers[0].depth >= 24;
    state.dialog = DlgCreate(0, kBucketOptionsTemplate, &Init);
    // A negative handle is a failure; left in place, it would block every later call at the test
    // above.
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        state.dialog = 0;
        return;
    }
    DlgRunModal(state.dialog, kBucketOptionsTemplate, 0, 1);
    // Reached with a handle only when neither button closed the dialog.
    if (state.dialog && DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    state.dialog = 0;
}

DialogHandle BucketOptionsHandle() { return state.dialog; }
