#include "view/zoom_dialog.h"

#include "dialogs/dialog.h"
#include "platform/messages.h"
#include "view/zoom.h"

namespace {

constexpr int kNoBuddy = 0;
constexpr int kScaleOne = 1;
constexpr int kNoDecimals = 0;

struct ZoomDialogState {
    ViewContext* view = nullptr;
    DialogHandle dialog = 0;
    ZoomDialogStart start;  // what the dialog proposed
};

ZoomDialogState state;

void CloseDialog() { DlgClose(state.dialog); }

// The framework has checked the factor's range before OK gets here.
void ZoomDialogOk()
{
    const bool enlarge = DlgGetInt(state.dialog, kZoomItemEnlarge) == kZoomItemEnlarge;
    ZoomRatio ratio;
    const int value = DlgGetInt(state.dialog, kZoomItemValue);
    if (!ZoomDialogResult(enlarge, value, &ratio))
        return;
    // The dialog proposes the whole factor nearest the ratio shown; a fit's
    // ratio lies between them, and OK on the proposal as it stands would
    // jump from it. Nothing chosen, the view stays as it is.
    if (enlarge == state.start.enlarge && value == state.start.value) {
        CloseDialog();
        return;
    }
    ZoomSetDialogRatio(ratio);
    CloseDialog();
    ZoomCommand(state.view, kZoomCmdDialog);
}

void ZoomDialogInit()
{
    const ZoomDialogStart start = ZoomDialogStartFor(state.view);
    state.start = start;
    DlgAddRadioGroup(state.dialog, kZoomItemEnlarge, kZoomItemEnlarge, kZoomItemReduce,
                     start.enlarge ? kZoomItemEnlarge : kZoomItemReduce, nullptr);
    DlgAddEditInteger(state.dialog, kZoomItemValue, 1, kZoomDialogMaxValue, start.value, kScaleOne, kNoDecimals,
                      kUnitNone, kUnitNone, nullptr, kNoBuddy);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &ZoomDialogOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &CloseDialog);
}

}  // namespace

std::int16_t ZoomDialog(ViewContext* view)
{
    state.view = view;
    state.dialog = DlgCreate(0, kZoomDialogTemplate, &ZoomDialogInit);
    if (static_cast<std::int32_t>(state.dialog) < 0)
        return 0;
    const std::int16_t result = DlgRunModal(state.dialog, kZoomDialogTemplate, 0, 1);
    // A run that could not start leaves its record behind.
    if (DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    state = ZoomDialogState{};
    return result;
}

std::int16_t ZoomDialogIfView(ViewContext* view) { return view ? ZoomDialog(view) : 0; }
