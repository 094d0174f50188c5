#pragma once
// The tip the window system shows when the pointer rests on a window (UTF-8;
// empty: none). Declared without the toolkit; platform/qt implements it.

#include <string>
#include <string_view>

#include "platform/messages.h"

bool SetWindowTip(Hwnd hwnd, std::string_view tip);
std::string GetWindowTip(Hwnd hwnd);
