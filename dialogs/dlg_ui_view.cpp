/*
 * Passes the core layer's requests for cursors, window enabling, timers, the beep and the last
 * file error on to the platform calls, keeping no state of its own. Cursor shapes are first mapped
 * to system cursor numbers, while a resource cursor is looked up before it is set.
 */
#include "dialogs/dlg_ui_view.h"

#include "platform/cursors.h"
#include "platform/system_info.h"
#include "platform/window.h"

namespace {

std::uint32_t SystemNumberOf(UiSystemCursor shape)
{
    switch (shape) {
    case UiSystemCursor::kArrow: return IDC_ARROW;
    case UiSystemCursor::kWait: return IDC_WAIT;
    case UiSystemCursor::kCross: return IDC_CROSS;
    case UiSystemCursor::kIBeam: return IDC_IBEAM;
    case UiSystemCursor::kSizeNeSw: return IDC_SIZENESW;
    case UiSystemCursor::kSizeNS: return IDC_SIZENS;
    case UiSystemCursor::kSizeNwSe: return IDC_SIZENWSE;
    case UiSystemCursor::kSizeWE: return IDC_SIZEWE;
    case UiSystemCursor::kSizeAll: return IDC_SIZEALL;
    }
    // Reached by a value that no case lists; the arrow gives SetCursor a usable number.
    return IDC_ARROW;
}

}  // namespace

void DlgUiView::setSystemCursor(UiSystemCursor shape) { SetCursor(SystemNumberOf(shape)); }

bool DlgUiView::setResourceCursor(std::uint32_t id)
{
    // Looked up before SetCursor, so a false answer leaves the present cursor in place.
    if (!FindCursorPicture(id))
        return false;
    SetCursor(id);
    return true;
}

// The pointer cannot be moved on every window system; setting the cursor
// again reaches the window under it, which is what the move was for.
void DlgUiView::refreshPointer() { SetCursor(GetCursorNumber()); }

void DlgUiView::enableWindow(UiWindow window, bool enable)
{
    // A zero handle, or a window already destroyed, is skipped.
    if (window != 0 && IsWindow(static_cast<Hwnd>(window)))
        EnableWindow(static_cast<Hwnd>(window), enable);
}

void DlgUiView::setTimer(UiWindow window, std::uint16_t id, std::uint16_t milliseconds)
{
    SetTimer(static_cast<Hwnd>(window), id, milliseconds);
}

void DlgUiView::killTimer(UiWindow window, std::uint16_t id) { KillTimer(static_cast<Hwnd>(window), id); }

void DlgUiView::beep() { MessageBeep(); }

int DlgUiView::lastFileError() { return LastFileError(); }
