/*
 * Runs two modal parameter dialogs, one for a Gaussian blur and one for an unsharp mask, over one
 * shared state record. Run puts the view and the handle there, the init callbacks fill the edits
 * from the kept values, and an OK handler reads the edits back, closes the dialog and dispatches
 * the filter. The filter's side fetches the values through the getters at the end, so they must be
 * stored before the command goes out.
 */
#include "operations/ui/blur_dialogs.h"

#include "dialogs/dialog.h"
#include "operations/effect_layer.h"
#include "operations/ports.h"
#include "platform/messages.h"

namespace {

constexpr int kNoBuddy = 0;
constexpr int kScaleOne = 1;
constexpr int kNoDecimals = 0;

struct DialogState {
    ViewContext* view = nullptr;
    DialogHandle dialog = 0;
    std::int16_t blurRadius = kBlurRadiusInitial;
    std::int16_t unsharpAmount = kUnsharpAmountInitial;
    std::int16_t unsharpRadius = kUnsharpRadiusInitial;
    std::int16_t unsharpThreshold = kUnsharpThresholdInitial;
};

DialogState state;

void AddInteger(int id, std::int32_t minimum, std::int32_t maximum, std::int32_t value)
{
    DlgAddEditInteger(state.dialog, id, minimum, maximum, value, kScaleOne, kNoDecimals, kUnitNone, kUnitNone,
                      nullptr, kNoBuddy);
}

// The cast loses nothing from a checked edit, as the widest range used here ends at 255.
std::int16_t Read(int id) { return static_cast<std::int16_t>(DlgGetInt(state.dialog, id)); }

void CloseDialog() { DlgClose(state.dialog); }

// Back through the view's core dispatcher, which runs the filter with the
// values kept here.
void RunCommand(std::int16_t operation)
{
    // With no dispatcher installed no filter runs, but the new values stay kept.
    if (const auto& command = OperationsLayer().effect.viewCoreCommand)
        command(state.view, operation);
}

// The framework has checked every edit's range before OK gets here.
void BlurDialogOk()
{
    // Read while the dialog is still open. A radius of 0 is kept too, so the next opening shows 0
    // although no filter ran.
    state.blurRadius = Read(kBlurDialogRadius);
    CloseDialog();
    if (state.blurRadius != 0)
        RunCommand(kOpGaussianBlur);
}

void BlurDialogInit()
{
    AddInteger(kBlurDialogRadius, kBlurRadiusMin, kBlurRadiusMax, state.blurRadius);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &BlurDialogOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &CloseDialog);
}

void UnsharpDialogOk()
{
    state.unsharpAmount = Read(kUnsharpDialogAmount);
    state.unsharpRadius = Read(kUnsharpDialogRadius);
    state.unsharpThreshold = Read(kUnsharpDialogThreshold);
    CloseDialog();
    // Only the radius can hold the filter back: a threshold of 0 still runs it.
    if (state.unsharpRadius != 0)
        RunCommand(kOpUnsharpMask);
}

void UnsharpDialogInit()
{
    AddInteger(kUnsharpDialogAmount, kUnsharpAmountMin, kUnsharpAmountMax, state.unsharpAmount);
    AddInteger(kUnsharpDialogRadius, kBlurRadiusMin, kBlurRadiusMax, state.unsharpRadius);
    AddInteger(kUnsharpDialogThreshold, kUnsharpThresholdMin, kUnsharpThresholdMax, state.unsharpThreshold);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &UnsharpDialogOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &CloseDialog);
}

std::int16_t Run(ViewContext* view, std::int16_t templateId, DlgCallback init)
{
    state.view = view;
    // The init callbacks add their items through state.dialog, so it must hold this handle by the
    // time they run.
    state.dialog = DlgCreate(0, templateId, init);
    // A failed create shows as a negative value: 0xFFFFFFFF reads as -1 here.
    if (static_cast<std::int32_t>(state.dialog) < 0)
        return 0;
    const std::int16_t result = DlgRunModal(state.dialog, templateId, 0, 1);
    // A run that could not start leaves its record behind.
    if (DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    return result;
}

}  // namespace

std::int16_t GaussianBlurDialog(ViewContext* view) { return Run(view, kBlurDialogTemplate, &BlurDialogInit); }

std::int16_t UnsharpMaskDialog(ViewContext* view) { return Run(view, kUnsharpDialogTemplate, &UnsharpDialogInit); }

std::int16_t GaussianBlurDialogValue() { return state.blurRadius; }

void UnsharpMaskDialogValues(std::int16_t* amount, std::int16_t* radius, std::int16_t* threshold)
{
    if (amount)
        *amount = state.unsharpAmount;
    if (radius)
        *radius = state.unsharpRadius;
    if (threshold)
        *threshold = state.unsharpThreshold;
}

void BlurDialogsResetForTests() { state = DialogState{}; }
