/*
 * Asks for the kind of source and then hands over to a second chooser for the source itself.
 * OpenChooserDialog takes the starting choice from the settings while none is held, runs the
 * dialog, and after OK lets the installed disc chooser or the folder dialog supply the spec.
 * Accept stores the choice before that second step, so it stays remembered even when no disc or
 * folder is picked in the end.
 */
#include "shell/open_chooser.h"

#include <string>

#include "dialogs/dialog.h"
#include "platform/profile.h"
#include "services/preferences.h"
#include "shell/folder_dialog.h"
#include "store/file_spec.h"

namespace {

// The settings keep the last choice from one run of the program to the next.
constexpr std::string_view kProfileOpenChooser = "Open From";

struct State {
    DialogHandle dialog = 0;
    int choice = 0;  // 0 until read from the settings
    bool ok = false;
    PhotoCdDiscChooserFn photoCd;
};

State& S()
{
    static State s;
    return s;
}

void Accept()
{
    State& s = S();
    s.choice = DlgGetInt(s.dialog, kOpenChooserPhotoCd);
    (void)ProfileCurrent().writeInt(kProfileContactSheet, kProfileOpenChooser, s.choice);
    s.ok = true;
    DlgClose(s.dialog);
}

void Cancel()
{
    S().ok = false;
    DlgClose(S().dialog);
}

void Init()
{
    const DialogHandle h = S().dialog;
    DlgAddPushButton(h, static_cast<int>(IDOK), Accept);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    DlgAddRadioGroup(h, kOpenChooserGroup, kOpenChooserPhotoCd, kOpenChooserNothing, S().choice, nullptr);
}

}  // namespace

void OpenChooserSetPhotoCdChooser(PhotoCdDiscChooserFn chooser) { S().photoCd = std::move(chooser); }

int OpenChooserDialog(CFileSpec& spec)
{
    State& s = S();
    s.ok = false;
    if (s.choice == 0) {
        const int kept = ProfileCurrent().getInt(kProfileContactSheet, kProfileOpenChooser, kOpenChooserPhotoCd);
        // A kept number outside the three button ids, such as 0 or 502, falls back to the Photo CD
        // choice, 499.
        s.choice = kept >= kOpenChooserPhotoCd && kept <= kOpenChooserNothing ? kept : kOpenChooserPhotoCd;
    }
    s.dialog = DlgCreate(0, kOpenChooserTemplate, Init);
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return 0;
    DlgRunModal(s.dialog, kOpenChooserTemplate, 0, 1);
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    if (!s.ok)
        return 0;
    switch (s.choice) {
    case kOpenChooserPhotoCd: return s.photoCd ? s.photoCd(spec) : 0;
    case kOpenChooserFolder: {
        std::string folder;
        if (FileDialogRun(folder, kFolderBrowse) == 0)
            return 0;
        spec = CFileSpec(folder.c_str());
        return 1;
    }
    // Choosing nothing gives the same answer as Cancel, though the choice itself has been kept.
    default: return 0;
    }
}

int OpenChooserLastChoice() { return S().choice != 0 ? S().choice : kOpenChooserPhotoCd; }

// This also drops the installed disc chooser, and the choice of 0 makes the next opening read the
// settings again.
void OpenChooserResetForTests() { S() = State{}; }
