#include "operations/ui/auto_fix_dialog.h"

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/auto_fix.h"
#include "platform/messages.h"

namespace {

struct DialogState {
    ImageRecord* image = nullptr;
    std::uint16_t code = 0;
    DialogHandle dialog = 0;
};

DialogState state;

void Run()
{
    for (int k = 0; k < kAutoStepCount; ++k)
        AutoFixSetEnabled(k, DlgGetInt(state.dialog, kAutoFixFirstBox + k) != 0);
    if (AutoFixRunSteps(state.image, state.code) != kStatusOk)
        return;
    // The run is over: what it did is kept with OK or taken back with Cancel.
    // OK takes the run button's place as the default button and the focus
    // (which would otherwise fall to Cancel when the run button goes), so
    // Return keeps what ran.
    (void)DlgEnableItem(state.dialog, kAutoFixRunButton, false);
    (void)DlgShowItem(state.dialog, kAutoFixRunButton, false);
    (void)DlgEnableItem(state.dialog, static_cast<int>(IDOK), true);
    (void)DlgShowItem(state.dialog, static_cast<int>(IDOK), true);
    (void)DlgSetDefaultButton(state.dialog, static_cast<int>(IDOK));
    (void)DlgFocusItem(state.dialog, static_cast<int>(IDOK));
}

void Ok() { DlgClose(state.dialog); }

void Cancel()
{
    AutoFixUndoApplied(state.image);
    DlgClose(state.dialog);
}

void Init()
{
    AutoFixPrepare(state.image);
    DlgAddPushButton(state.dialog, kAutoFixRunButton, &Run);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Cancel);
    for (int k = 0; k < kAutoStepCount; ++k)
        DlgAddCheckBox(state.dialog, kAutoFixFirstBox + k, AutoFixEnabled(k) ? 1 : 0, nullptr);
    // A grey picture has no colours to stretch.
    (void)DlgEnableItem(state.dialog, kAutoFixFirstBox + kAutoColour, state.image->bitsPerPixel >= 24);
    (void)DlgEnableItem(state.dialog, static_cast<int>(IDOK), false);
    (void)DlgShowItem(state.dialog, static_cast<int>(IDOK), false);
}

}  // namespace

int AutoFixCommand(ImageRecord* image, std::uint16_t code)
{
    if (!image || HasSelection(image))
        return 0;
    state.image = image;
    state.code = code;
    state.dialog = DlgCreate(0, kAutoFixTemplate, &Init);
    if (static_cast<std::int32_t>(state.dialog) < 0)
        return 1;
    // A run makes versions, and a new version drops every newer one: the
    // steps undone before the dialog wait outside the chain until it closes,
    // and come back unless a change was kept. The journal's entries made by
    // a run that Cancel took back go with it.
    const TmmHandle opened = image->buffers[0].storeHandle;
    Journal* journal = image->journal;
    const JournalEntry* lastEntry = journal ? journal->Last() : nullptr;
    if (journal)
        journal->SetMark();
    const UndoRedoSteps redo = UndoSetRedoAside(image);
    (void)DlgRunModal(state.dialog, kAutoFixTemplate, 0, 1);
    if (DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    if (image->buffers[0].storeHandle == opened) {
        if (journal && journal->Last() != lastEntry)
            journal->DeleteAfterMark();
        UndoGiveRedoBack(image, redo);
    } else {
        UndoDropRedo(image, redo);
    }
    state = DialogState{};
    return 1;
}

void AutoFixDialogResetForTests() { state = DialogState{}; }
