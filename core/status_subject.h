#pragma once
// The failure box of ShowStatusError (core/ui_state.h) for a failure that
// concerns one file or folder: the name stands on a line of its own under
// the text. Implemented with ShowStatusError.

#include <string_view>

#include "platform/status.h"

void ShowStatusError(Status code, Status detail, std::string_view subject);
