#pragma once
// The automatic fixes dialog: one check box per step, a button that runs the
// checked steps with one progress bar, OK that keeps what ran and Cancel
// that takes back every step that ran.

#include <cstdint>

#include "platform/resource_table.h"

struct ImageRecord;

constexpr std::int16_t kAutoFixTemplate = rid::dlg::kAutoFix;
constexpr int kAutoFixRunButton = 10;

// Runs the dialog on the image with the view's channel code: 1 when it ran,
// 0 when the image has a selection (nothing is shown).
int AutoFixCommand(ImageRecord* image, std::uint16_t code);

void AutoFixDialogResetForTests();
