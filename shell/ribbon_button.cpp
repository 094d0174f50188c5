/*
 * Implements a picture button as a child window, and a digit filter placed ahead of an edit
 * window's procedure. Mouse messages change the pressed and tracking flags and invalidate the
 * window; the next paint turns the flags, the focus and the latch into one look and draws it. A
 * press captures the mouse, and only a release over the button sends the command to the parent.
 * The latch is not changed by a click: the owner sets it through SetState.
 */
#include "shell/ribbon_button.h"

#include <memory>

#include "platform/classic_paint.h"
#include "platform/dc.h"
#include "platform/rop.h"
#include "platform/surface.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace {

// The colour left transparent in the buttons' pictures.
constexpr ColorRef kTransparentKey = Rgb(192, 192, 192);

}  // namespace

// The window's procedure holds a pointer to this object, so the window must not outlive it. The
// check covers a window that was never made or is already destroyed.
CRibbonBitmapButton::~CRibbonBitmapButton()
{
    if (IsWindow(hwnd_))
        DestroyWindow(hwnd_);
}

bool CRibbonBitmapButton::Create(Hwnd parent, std::uint32_t id, const Rect16& rect)
{
    id_ = id;
    // The lambda captures this, so the button must stay at its address while the window lives.
    hwnd_ = CreateLayerWindow([this](const Msg& msg) { return Proc(msg); }, parent);
    if (hwnd_ == kNoWindow)
        return false;
    MoveWindow(hwnd_, rect);
    SetClientSize(hwnd_, rect.right - rect.left, rect.bottom - rect.top);
    ShowWindow(hwnd_, SW_SHOWNA);
    InvalidateRect(hwnd_, nullptr, true);
    return true;
}

Status CRibbonBitmapButton::LoadBitmaps(const ResourceLibrary& library, std::uint32_t id)
{
    return bitmap_.LoadBitmap(library, id);
}

void CRibbonBitmapButton::SetState(int state)
{
    state_ = state;
    if (IsWindow(hwnd_))
        InvalidateRect(hwnd_, nullptr, true);
}

void CRibbonBitmapButton::SetFocus(bool focus)
{
    focus_ = focus;
    if (IsWindow(hwnd_))
        InvalidateRect(hwnd_, nullptr, true);
}

// Pressed comes before focus, and focus before disabled: a focused, disabled button without the
// latch gets the focused look. The latch shows unless the button is pressed, or disabled without
// focus.
int CRibbonBitmapButton::LookFor(std::uint16_t itemState, int latched)
{
    if (itemState & ODS_SELECTED)
        return kLookPressed;
    if (itemState & ODS_FOCUS)
        return latched ? kLookLatched : kLookFocused;
    if (itemState & ODS_DISABLED)
        return kLookDisabled;
    return latched ? kLookLatched : kLookNormal;
}

void CRibbonBitmapButton::DrawItem(Dc& dc, const DrawItemInfo& item)
{
    DrawButton(dc, item.rect, LookFor(item.state, state_));
}

// Frame and picture are composed on a work surface and copied in one step, so no half-drawn button
// appears. Without a surface nothing is drawn. The focused look adds no frame flag and is drawn
// like the normal one.
void CRibbonBitmapButton::DrawButton(Dc& dc, const Rect16& rect, int look)
{
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    Surface work(w, h);
    if (work.IsNull())
        return;
    Dc workDc(&work);
    unsigned state = DFCS_BUTTONPUSH;
    if (look == kLookPressed)
        state |= DFCS_PUSHED;
    else if (look == kLookDisabled)
        state |= DFCS_INACTIVE;
    else if (look == kLookLatched)
        state |= DFCS_PUSHED | DFCS_CHECKED;
    const Rect16 local{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
    // The frame call gets its own copy, so that the picture is still centred in the full
    // rectangle.
    Rect16 inside = local;
    DrawFrameControl(workDc, inside, DFC_BUTTON, state);
    DrawFace(workDc, local, look);
    dc.BitBlt(rect.left, rect.top, w, h, workDc, 0, 0, SRCCOPY);
}

void CRibbonBitmapButton::DrawFace(Dc& dc, const Rect16& rect, int look)
{
    if (!bitmap_.IsLoaded())
        return;
    // The picture is centred: 16 pixels in a width of 24 start at 4. Pressed and latched faces
    // move it one pixel right and down, to follow the sunken frame.
    int x = rect.left + (rect.right - rect.left - bitmap_.GetWidth()) / 2;
    int y = rect.top + (rect.bottom - rect.top - bitmap_.GetHeight()) / 2;
    switch (look) {
    case kLookPressed:
    case kLookLatched:
        bitmap_.DrawTransparent(dc, x + 1, y + 1, kTransparentKey);
        break;
    case kLookDisabled:
        bitmap_.DrawDisabled(dc, x, y, kTransparentKey);
        break;
    default:
        bitmap_.DrawTransparent(dc, x, y, kTransparentKey);
        break;
    }
}

std::uint16_t CRibbonBitmapButton::ItemState() const
{
    std::uint16_t state = 0;
    if (pressed_)
        state |= ODS_SELECTED;
    if (focus_)
        state |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd_))
        state |= ODS_DISABLED;
    return state;
}

std::intptr_t CRibbonBitmapButton::Proc(const Msg& msg)
{
    switch (msg.kind) {
    case MsgKind::Paint:
        if (msg.dc) {
            DrawItemInfo item;
            item.controlId = id_;
            item.state = ItemState();
            item.rect = GetClientRect(msg.hwnd);
            DrawItem(*msg.dc, item);
        }
        return 0;
    case MsgKind::LButtonDown:
    // The second press of a double click arrives as its own message; handled as a press, it lets
    // fast clicking count every time.
    case MsgKind::LButtonDblClk:
        SetCapture(msg.hwnd);
        tracking_ = true;
        pressed_ = true;
        InvalidateRect(msg.hwnd, nullptr, true);
        return 0;
    case MsgKind::MouseMove:
        if (tracking_) {
            const bool inside = GetClientRect(msg.hwnd).ContainsPoint(msg.pt);
            // While captured, the button redraws only when the pointer crosses its edge: it pops
            // up outside and sinks again inside.
            if (inside != pressed_) {
                pressed_ = inside;
                InvalidateRect(msg.hwnd, nullptr, true);
            }
        }
        return 0;
    case MsgKind::LButtonUp: {
        if (!tracking_)
            return 0;
        const bool clicked = GetClientRect(msg.hwnd).ContainsPoint(msg.pt);
        // The flags and the capture are let go before the command is sent, so the parent's handler
        // meets a button at rest. Nothing after the send uses this object.
        tracking_ = false;
        pressed_ = false;
        if (GetCapture() == msg.hwnd)
            ReleaseCapture();
        InvalidateRect(msg.hwnd, nullptr, true);
        if (clicked)
            SendMsg(GetParent(msg.hwnd), MakeCommand(id_, BN_CLICKED, msg.hwnd));
        return 0;
    }
    case MsgKind::Destroy:
        // Forgetting the handle keeps the destructor and the setters away from a window that is
        // gone.
        hwnd_ = kNoWindow;
        return DefWindowProc(msg);
    default:
        return DefWindowProc(msg);
    }
}

// Only Char messages are filtered; code 8 is backspace. Without an edit procedure the default one
// answers.
std::intptr_t DigitEditFilter(const WindowProc& editProc, const Msg& msg)
{
    if (msg.kind == MsgKind::Char) {
        const bool digit = msg.id >= '0' && msg.id <= '9';
        if (!digit && msg.id != 8) {
            MessageBeep();
            return 0;
        }
    }
    return editProc ? editProc(msg) : DefWindowProc(msg);
}

bool SubclassDigitEdit(Hwnd edit)
{
    if (!IsWindow(edit))
        return false;
    // The filter needs the old procedure, which is known only once SetWindowProc returns. The
    // shared box lets the lambda exist first and be filled in afterwards, and it lives as long as
    // the lambda does.
    auto previous = std::make_shared<WindowProc>();
    *previous = SetWindowProc(edit, [previous](const Msg& msg) { return DigitEditFilter(*previous, msg); });
    return true;
}
