#pragma once
// The zoom dialog: the user picks enlarge or reduce and a factor of 1 to 16;
// OK makes it the dialog ratio and applies it to the view.

#include <cstdint>

struct ViewContext;

// Runs the dialog for the view; answers the modal run's result (1 OK,
// 2 Cancel), 0 when it could not be shown.
std::int16_t ZoomDialog(ViewContext* view);
// The dialog when a view is given; 0 otherwise.
std::int16_t ZoomDialogIfView(ViewContext* view);
