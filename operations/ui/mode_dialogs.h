#pragma once
// The options dialogs that come before an image mode conversion: the method of
// a conversion to black and white (template 236), the size of a grey image
// made from a bitmap (237), the confirmation before a colour image becomes
// grey (284) and the palette of a conversion to indexed colour (285). The
// choices stay for the life of the process (operations/mode_convert.h keeps
// them), so each dialog reopens with its last answers.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ViewContext;

constexpr std::int16_t kModeDialogBitmap = rid::dlg::kModeBitmap;
constexpr std::int16_t kModeDialogGreySize = rid::dlg::kModeGreySize;
constexpr std::int16_t kModeDialogGreyConfirm = rid::dlg::kModeGreyConfirm;
constexpr std::int16_t kModeDialogIndexed = rid::dlg::kModeIndexed;
// Items of the indexed-colour template that the dialog keeps hidden, and its
// vertical label.
constexpr int kModeHiddenButtonFirst = 659;
constexpr int kModeHiddenButtonSecond = 660;
constexpr int kModeVerticalLabel = 661;

// Runs the options dialog of the conversion code on the view's image and then
// converts it (ConvertImageMode), or converts at once where no dialog applies
// (an indexed conversion of a grey image takes the grey ramp, code 5258).
// Answers the conversion's status, -12345 when the dialog was cancelled, or
// the negative handle of a dialog that could not be made.
Status ModeConvertDialog(ViewContext* view, int code);
