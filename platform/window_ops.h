#pragma once
// Window operations on layer windows: visibility, placement, coordinates, focus
// and text. Declared without the toolkit; the toolkit layer implements them
// (engine code never calls them). Calls on a handle that is not a window do
// nothing and answer false, an empty rectangle or kNoWindow.

#include <string>
#include <string_view>

#include "platform/messages.h"

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// Answers whether the window was visible before.
bool ShowWindow(Hwnd hwnd, int command);
bool IsWindowVisible(Hwnd hwnd);
bool IsIconic(Hwnd hwnd);
bool IsZoomed(Hwnd hwnd);

// Window kinds for CreateLayerWindow: a child (or, without a parent, a plain
// top-level window), and a frameless tool popup that stays on top and never
// takes the focus (flyout palettes).
constexpr unsigned kLayerWindowPlain = 0;
constexpr unsigned kLayerWindowToolPopup = 1;

// Creates a window of the layer with its procedure; kNoWindow on failure.
Hwnd CreateLayerWindow(WindowProc proc, Hwnd parent = kNoWindow, unsigned kind = kLayerWindowPlain);

// The window's rectangle in screen coordinates, frame included for top-level windows.
Rect16 GetWindowRect(Hwnd hwnd);
// Moves and sizes the window: a child in its parent's client coordinates, a
// top-level window by its outer (framed) rectangle on the screen. Never
// activates the window or changes its stacking.
bool MoveWindow(Hwnd hwnd, const Rect16& rect);
Point16 ClientToScreen(Hwnd hwnd, Point16 point);
Point16 ScreenToClient(Hwnd hwnd, Point16 point);
// The pointer's position on the screen, and moving it there (tests; the
// program itself never moves the pointer).
Point16 GetCursorPos();
void SetCursorPos(Point16 point);
// Where a context menu asked for from the keyboard opens, in the window's
// client coordinates: at the pointer while it is over the client area, else
// in the middle of it.
Point16 KeyboardMenuPoint(Hwnd hwnd);
// The Shift and Ctrl keys as the last input left them (MK_SHIFT, MK_CONTROL).
std::uint16_t GetModifierKeyFlags();

// The window of the layer under a screen point (the innermost), or kNoWindow.
Hwnd WindowFromPoint(Point16 screen);

// Keyboard focus; SetFocus answers the window that had it.
Hwnd SetFocus(Hwnd hwnd);
Hwnd GetFocus();
// Raises and activates a top-level window.
bool SetForegroundWindow(Hwnd hwnd);

// The caption of a top-level window, the text of a child (UTF-8).
bool SetWindowText(Hwnd hwnd, std::string_view text);
std::string GetWindowText(Hwnd hwnd);
// The width, frame included, that a top-level window needs to show its
// whole caption beside a window manager's icon and buttons (0 for none).
int WindowCaptionWidth(Hwnd hwnd);

// The window system's tool-window frame (a small caption) for a top-level
// window, as palette-like dialogs have it; IsToolWindow answers whether it has it.
bool SetToolWindow(Hwnd hwnd, bool tool);
bool IsToolWindow(Hwnd hwnd);

// Scroll bars of a window. A shown bar takes its room (SM_CXVSCROLL wide,
// SM_CYHSCROLL high) from the window's client area, which then changes size
// as when the window is resized (a Size message follows). Moving a bar sends
// HScroll or VScroll with SB_THUMBTRACK and the new position in Msg::value;
// setting the position from the program sends nothing.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
struct ScrollInfo {
    int min = 0;
    int max = 0;   // the last position
    int page = 0;  // the visible part (the bar's page step)
    int pos = 0;
    // What the bar's arrows move, and a wheel notch by the desktop's
    // number of lines; 0 keeps the bar's step of 8 positions.
    int line = 0;
};
bool ShowScrollBar(Hwnd hwnd, int bar, bool show);
bool IsScrollBarShown(Hwnd hwnd, int bar);
// The position is kept within min..max.
bool SetScrollInfo(Hwnd hwnd, int bar, const ScrollInfo& info);
ScrollInfo GetScrollInfo(Hwnd hwnd, int bar);
