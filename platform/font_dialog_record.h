#pragma once
// What a font dialog exchanges with its caller: the font and the text colour.
// The dialog itself is the dialog framework's; the record lives here so that
// the engines that keep one (the text objects) need no dialog code.

#include "platform/color.h"
#include "platform/dc.h"

// font.height is negative: the character height in pixels at the screen's
// 96 dots per inch.
struct FontDialogRecord {
    LogFont font;
    int pointSizeTenths = 0;
    ColorRef color = 0;
};
