#pragma once
// The full-screen view: the image alone on the whole screen, reduced to fit
// and centred on black, until the user clicks or presses any key.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/resource_table.h"

struct ImageRecord;

constexpr std::int16_t kFullScreenTemplate = rid::dlg::kFullScreen;
constexpr int kFullScreenItem = 1606;

// Runs the view modally over the image's base picture in the display mode
// given (the image's natural mode when 0). The dialog's end result, 0 when
// it could not be shown.
std::int16_t FullScreenView(ImageRecord* image, std::uint16_t displayMode = 0);
// The running view's dialog (0 when none), for tests.
DialogHandle FullScreenDialog();
