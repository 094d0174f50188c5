#include "shell/open_chooser.h"

#include <string>

#include "dialogs/dialog.h"
#include "shell/folder_dialog.h"
#include "store/file_spec.h"

namespace {

struct State {
    DialogHandle dialog = 0;
    int choice = kOpenChooserPhotoCd;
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
    default: return 0;
    }
}

int OpenChooserLastChoice() { return S().choice; }

void OpenChooserResetForTests() { S() = State{}; }
