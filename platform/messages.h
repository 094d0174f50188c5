#pragma once
// Window handles and typed messages. The names and numbers are the classic
// window-message ones, so code written against that model reads unchanged;
// the record carries typed fields in place of packed parameter words.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"

// A window handle: always in 1..0xFFFF, 0 is "no window". Callers classify any
// value below 0x10000 as a plain window handle, so the table never leaves it.
using Hwnd = std::uint32_t;
constexpr Hwnd kNoWindow = 0;
constexpr Hwnd kMaxHwnd = 0xFFFF;

enum class MsgKind : std::uint16_t {
    Null = 0x0000,
    Create = 0x0001,
    Destroy = 0x0002,
    Move = 0x0003,
    Size = 0x0005,
    Paint = 0x000F,
    Close = 0x0010,
    EraseBkgnd = 0x0014,
    // A context menu asked for from the keyboard (the Menu key, Shift+F10),
    // sent to the window with the focus after the key's own KeyDown. A
    // window without a menu of its own leaves it to DefWindowProc, which
    // hands it to the parent.
    ContextMenu = 0x007B,
    ActivateApp = 0x001C,
    // Sent to every window a modal window (a message box, a dialog) blocks
    // as it opens: the mouse is the modal window's now, so a press begun on
    // this one gets no release.
    CancelMode = 0x001F,
    GetMinMaxInfo = 0x0024,
    DrawItem = 0x002B,
    MeasureItem = 0x002C,
    KeyDown = 0x0100,
    KeyUp = 0x0101,
    Char = 0x0102,
    SysKeyDown = 0x0104,
    SysKeyUp = 0x0105,
    SysChar = 0x0106,
    InitDialog = 0x0110,
    Command = 0x0111,
    SysCommand = 0x0112,
    Timer = 0x0113,
    HScroll = 0x0114,
    VScroll = 0x0115,
    InitMenu = 0x0116,
    EnterIdle = 0x0121,
    CtlColorStatic = 0x0138,
    MouseMove = 0x0200,
    LButtonDown = 0x0201,
    LButtonUp = 0x0202,
    LButtonDblClk = 0x0203,
    RButtonDown = 0x0204,
    RButtonUp = 0x0205,
    RButtonDblClk = 0x0206,
    // The wheel turned with Ctrl held: Msg::value is the turn (positive away
    // from the user, 120 a notch), keyFlags the MK_ flags, pt the client
    // point. A procedure that takes it answers nonzero.
    MouseWheel = 0x020A,
    // Sent to the window that loses the mouse capture (to another window, or
    // released); Msg::control is the window that has it now.
    CaptureChanged = 0x0215,
    DropFiles = 0x0233,
    RenderFormat = 0x0305,
    RenderAllFormats = 0x0306,
    DestroyClipboard = 0x0307,
    QueryNewPalette = 0x030F,
    PaletteChanged = 0x0311,
    User = 0x0400,
};

// Notification codes of Command messages.
constexpr std::uint16_t BN_CLICKED = 0;
constexpr std::uint16_t EN_SETFOCUS = 0x0100;
constexpr std::uint16_t EN_KILLFOCUS = 0x0200;
constexpr std::uint16_t EN_CHANGE = 0x0300;
constexpr std::uint16_t EN_UPDATE = 0x0400;
constexpr std::uint16_t CBN_SELCHANGE = 1;
constexpr std::uint16_t CBN_CLOSEUP = 8;
constexpr std::uint16_t LBN_SELCHANGE = 1;
constexpr std::uint16_t LBN_DBLCLK = 2;

// Scroll codes of HScroll/VScroll.
constexpr std::uint16_t SB_LINEUP = 0;
constexpr std::uint16_t SB_LINEDOWN = 1;
constexpr std::uint16_t SB_PAGEUP = 2;
constexpr std::uint16_t SB_PAGEDOWN = 3;
constexpr std::uint16_t SB_THUMBPOSITION = 4;
constexpr std::uint16_t SB_THUMBTRACK = 5;
constexpr std::uint16_t SB_TOP = 6;
constexpr std::uint16_t SB_BOTTOM = 7;
constexpr std::uint16_t SB_ENDSCROLL = 8;
constexpr std::uint16_t TB_ENDTRACK = 8;

// System commands (SysCommand id).
constexpr std::uint32_t SC_SIZE = 0xF000;
constexpr std::uint32_t SC_MOVE = 0xF010;
constexpr std::uint32_t SC_MINIMIZE = 0xF020;
constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
constexpr std::uint32_t SC_NEXTWINDOW = 0xF040;
constexpr std::uint32_t SC_PREVWINDOW = 0xF050;
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_TASKLIST = 0xF130;
constexpr std::uint32_t SC_HOTKEY = 0xF150;
constexpr std::uint32_t SC_RESTORE = 0xF120;

// Size message kinds (Msg::value).
constexpr std::uint32_t SIZE_RESTORED = 0;
constexpr std::uint32_t SIZE_MINIMIZED = 1;
constexpr std::uint32_t SIZE_MAXIMIZED = 2;

// Enter-idle sources (Msg::value).
constexpr std::uint32_t MSGF_DIALOGBOX = 0;
constexpr std::uint32_t MSGF_MENU = 2;

// Mouse key flags (Msg::keyFlags).
constexpr std::uint16_t MK_LBUTTON = 0x0001;
constexpr std::uint16_t MK_RBUTTON = 0x0002;
constexpr std::uint16_t MK_SHIFT = 0x0004;
constexpr std::uint16_t MK_CONTROL = 0x0008;
constexpr std::uint16_t MK_MBUTTON = 0x0010;

// Standard dialog command ids.
constexpr std::uint32_t IDOK = 1;
constexpr std::uint32_t IDCANCEL = 2;
constexpr std::uint32_t IDABORT = 3;
constexpr std::uint32_t IDRETRY = 4;
constexpr std::uint32_t IDIGNORE = 5;
constexpr std::uint32_t IDYES = 6;
constexpr std::uint32_t IDNO = 7;
constexpr std::uint32_t IDHELP = 9;

// Virtual-key codes (KeyDown/KeyUp id). Letters and digits are their upper-case
// ASCII codes.
constexpr std::uint32_t VK_LBUTTON = 0x01;
constexpr std::uint32_t VK_RBUTTON = 0x02;
constexpr std::uint32_t VK_BACK = 0x08;
constexpr std::uint32_t VK_TAB = 0x09;
constexpr std::uint32_t VK_CLEAR = 0x0C;
constexpr std::uint32_t VK_RETURN = 0x0D;
constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
constexpr std::uint32_t VK_MENU = 0x12;
constexpr std::uint32_t VK_PAUSE = 0x13;
constexpr std::uint32_t VK_CAPITAL = 0x14;
constexpr std::uint32_t VK_ESCAPE = 0x1B;
constexpr std::uint32_t VK_SPACE = 0x20;
constexpr std::uint32_t VK_PRIOR = 0x21;
constexpr std::uint32_t VK_NEXT = 0x22;
constexpr std::uint32_t VK_END = 0x23;
constexpr std::uint32_t VK_HOME = 0x24;
constexpr std::uint32_t VK_LEFT = 0x25;
constexpr std::uint32_t VK_UP = 0x26;
constexpr std::uint32_t VK_RIGHT = 0x27;
constexpr std::uint32_t VK_DOWN = 0x28;
constexpr std::uint32_t VK_INSERT = 0x2D;
constexpr std::uint32_t VK_DELETE = 0x2E;
constexpr std::uint32_t VK_HELP = 0x2F;
constexpr std::uint32_t VK_NUMPAD0 = 0x60;
constexpr std::uint32_t VK_MULTIPLY = 0x6A;
constexpr std::uint32_t VK_ADD = 0x6B;
constexpr std::uint32_t VK_SUBTRACT = 0x6D;
constexpr std::uint32_t VK_DECIMAL = 0x6E;
constexpr std::uint32_t VK_DIVIDE = 0x6F;
constexpr std::uint32_t VK_F1 = 0x70;
// The main keyboard's =/+ and -/_ keys.
constexpr std::uint32_t VK_OEM_PLUS = 0xBB;
constexpr std::uint32_t VK_OEM_MINUS = 0xBD;
constexpr std::uint32_t VK_F12 = 0x7B;

class Dc;  // device context of the drawing package
struct MinMaxInfo {
    Point16 maxSize;
    Point16 maxPosition;
    Point16 minTrackSize;
    Point16 maxTrackSize;
};

// DrawItem: what an owner-drawn control asks its owner to draw.
constexpr std::uint16_t ODS_SELECTED = 0x0001;
constexpr std::uint16_t ODS_DISABLED = 0x0004;
constexpr std::uint16_t ODS_FOCUS = 0x0010;
constexpr std::uint16_t ODS_COMBOBOXEDIT = 0x1000;  // the closed face of a combo box
struct DrawItemInfo {
    std::uint32_t controlId = 0;
    int itemId = -1;               // list entry of a combo box; -1 for buttons and an empty face
    std::intptr_t itemData = 0;    // the entry's data
    std::uint16_t state = 0;       // ODS_ flags
    Rect16 rect;                   // where to draw, in the context's coordinates
};
// MeasureItem: the owner sets the height of an owner-drawn list's entries.
struct MeasureItemInfo {
    std::uint32_t controlId = 0;
    int itemHeight = 0;
};

struct Msg {
    Hwnd hwnd = kNoWindow;
    MsgKind kind = MsgKind::Null;
    // Command: command or control id; Timer: timer id; SysCommand: SC_ code;
    // key messages: virtual-key code; Char: the character (UTF-32).
    std::uint32_t id = 0;
    // Command: notification code; scroll messages: scroll code.
    std::uint16_t code = 0;
    // Mouse messages: MK_ flags; key messages: MK_SHIFT and MK_CONTROL as they were
    // when the key was pressed.
    std::uint16_t keyFlags = 0;
    // Mouse messages: client point; Move: new client origin; Size: new client size.
    Point16 pt;
    // Paint: the update rectangle.
    Rect16 rect;
    // Scroll position; Size kind; ActivateApp: 1 active, 0 not; key repeat count;
    // EnterIdle: MSGF_ source.
    std::int32_t value = 0;
    // The control that sent a Command or scroll message (0 for menus and keys).
    Hwnd control = kNoWindow;
    Dc* dc = nullptr;
    MinMaxInfo* minMax = nullptr;
    const DrawItemInfo* drawItem = nullptr;
    MeasureItemInfo* measureItem = nullptr;
    const std::vector<std::string>* files = nullptr;
    // Free payload of User messages.
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// One procedure per window; answers the message's result.
using WindowProc = std::function<std::intptr_t(const Msg&)>;

// Builders for the commonest records.
inline Msg MakeMsg(MsgKind kind, std::uint32_t id = 0, std::uint16_t code = 0)
{
    Msg m;
    m.kind = kind;
    m.id = id;
    m.code = code;
    return m;
}
inline Msg MakeCommand(std::uint32_t id, std::uint16_t code = 0, Hwnd control = kNoWindow)
{
    Msg m = MakeMsg(MsgKind::Command, id, code);
    m.control = control;
    return m;
}
inline Msg MakeMouse(MsgKind kind, int x, int y, std::uint16_t keyFlags = 0)
{
    Msg m = MakeMsg(kind);
    m.pt = Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    m.keyFlags = keyFlags;
    return m;
}
