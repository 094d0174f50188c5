#pragma once
// The font dialog of the text tool, built on the dialog framework (template
// 1183): family, style, size, strike-out and underline, the text colour with
// its swatch, and two check boxes whose meaning is the caller's.

#include <cstdint>
#include <functional>

#include "platform/color.h"
#include "platform/dc.h"
#include "platform/font_dialog_record.h"
#include "platform/messages.h"
#include "platform/resource_table.h"

constexpr std::int16_t kFontDialogTemplate = rid::dlg::kFont;
constexpr int kFontDialogFamily = 1136;
constexpr int kFontDialogStyle = 1137;
constexpr int kFontDialogSize = 1138;
constexpr int kFontDialogStrikeOut = 1040;
constexpr int kFontDialogUnderline = 1041;
constexpr int kFontDialogSwatch = 501;
constexpr int kFontDialogColorButton = 1160;
constexpr int kFontDialogFlagA = 1161;
constexpr int kFontDialogFlagB = 1178;
// The template's Help button, in the place the system's font dialog had it.
constexpr int kFontDialogHelp = 1038;
constexpr int kFontDialogSample = 1092;  // the sample, drawn in the font chosen
constexpr const char* kFontDialogSampleText = "AaBbYyZz";
constexpr std::uint32_t kFontDialogStyleNames = rid::str::kFontStyles.first;  // Regular, Italic, Bold, Bold Italic

// The colour picker of the colour button: answers true with the chosen colour.
using FontDialogColorPicker = std::function<bool(ColorRef& color, Hwnd owner)>;

// Runs the dialog with the program's windows disabled; answers non-zero on
// OK, and only then writes the record and the two flags back. The colour
// button runs the caller's picker (the program's colour dialog) on the
// text's colour; without one the button does nothing.
int FontDialogRun(FontDialogRecord& record, int* flagA, int* flagB, FontDialogColorPicker picker);
