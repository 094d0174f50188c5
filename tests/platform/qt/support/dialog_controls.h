#pragma once
// A dialog template's control in one call, for tests that build templates in
// code: the class, id, style (child and visible added), rectangle in dialog
// units and text.

#include <cstdint>
#include <string>

#include "platform/dialog_box.h"
#include "platform/window.h"

inline DialogControl Ctl(const std::string& cls, int id, std::uint32_t style, std::int16_t x, std::int16_t y,
                         std::int16_t w, std::int16_t h, const std::string& text = "")
{
    DialogControl c;
    c.className = cls;
    c.id = id;
    c.style = style | WS_CHILD | WS_VISIBLE;
    c.rect = DialogUnitsRect{x, y, w, h};
    c.text = text;
    return c;
}
