#pragma once
// A multi-line edit placed in an ordinary window rather than in a dialog: the
// in-place text editor that opens over a view. It is a child window of its
// own (so SetFocus, GetFocus, MoveWindow, ShowWindow and DestroyWindow take
// its handle) and keeps the multi-line edit's conventions of
// platform/dialog_box.h: "\r\n" between lines, positions and the limit
// counting a line break as two characters, soft breaks on demand, Enter
// breaking the line. Its notifications (EN_SETFOCUS, EN_KILLFOCUS,
// EN_UPDATE, EN_CHANGE) reach the parent as Command(id, code) with the
// edit's handle as the control; programmatic text changes notify as typing
// does. Keys the edit does not use reach the edit window as key messages.
//
// Declared without the toolkit; platform/qt implements it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/color.h"
#include "platform/dc.h"
#include "platform/messages.h"

// `style` takes the edit styles of platform/dialog_box.h (ES_CENTER,
// ES_RIGHT, ES_AUTOHSCROLL, ES_READONLY, WS_BORDER, WS_VSCROLL...); the
// window is shown unless WS_VISIBLE is missing. `rect` is in the parent's
// client coordinates. kNoWindow when the parent is not a layer window.
Hwnd CreateEditWindow(Hwnd parent, int id, std::uint32_t style, const Rect16& rect);
bool IsEditWindow(Hwnd hwnd);

// Calls on a handle that is not an edit window do nothing and answer false,
// 0 or an empty text.
bool EditWindowSetText(Hwnd edit, std::string_view text);
std::string EditWindowText(Hwnd edit);
// Positions past the end of the text stand for its end.
bool EditWindowSelect(Hwnd edit, int start = 0, int end = -1);
bool EditWindowSelection(Hwnd edit, int* start, int* end);
bool EditWindowSetLimit(Hwnd edit, int characters);
bool EditWindowSetSoftBreaks(Hwnd edit, bool on);
int EditWindowLineCount(Hwnd edit);
// Types the character (UTF-32) at the caret as a key press would: it
// replaces the selection, and the text limit applies.
bool EditWindowTypeChar(Hwnd edit, char32_t character);
// Puts the caret at the character nearest to a point of the edit window's
// client area (as a click there would), dropping the selection.
bool EditWindowCaretAt(Hwnd edit, Point16 point);
// The font by its description, shown as a device context draws text in it:
// face, height, weight, italic, underline, strike-out, and hard edges for
// kFontQualityNoSmoothing.
bool EditWindowSetFont(Hwnd edit, const LogFont& font);
// Every line aligned by the edit style's alignment bits: ES_CENTER, ES_RIGHT,
// or neither for the left.
bool EditWindowSetAlignment(Hwnd edit, std::uint32_t style);
// The colour the text is shown in.
bool EditWindowSetTextColour(Hwnd edit, ColorRef colour);
