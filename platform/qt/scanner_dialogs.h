#pragma once
// The scanner dialogs over Qt: the source chooser (modal) and a source's own
// dialog (modeless, with its scan mode, resolution, Scan and Cancel).

#include "platform/sane_twain.h"

// Object names of the dialogs and their controls, for whoever looks them up.
inline constexpr const char* kScannerChooserName = "scannerSourceChooser";
inline constexpr const char* kScannerSourceDialogName = "scannerSourceDialog";
inline constexpr const char* kScanFormatChooserName = "scanFileFormatChooser";

ScannerInterface QtScannerInterface();

// The format a scan to file is saved in, from the names of those the source
// writes: the index chosen, or -1 when the user cancelled.
int ChooseScanFileFormat(const std::vector<std::string>& names);
