/*
 * Shows the progress of a long operation in a box and takes the user's cancel while the work runs.
 * openBox creates the window and BoxProc notes where its bar goes; the caller then sets texts,
 * draws the bar and calls pumpBox, where a Cancel or Esc ends in ProgressBoxCommand. box_ links
 * these calls: while it is kNoWindow, those that write, draw or pump in the box do nothing. The
 * gauge control calls pass to the functions in gauge_, each skipped when not supplied.
 */
#include "dialogs/progress_box.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/qt/message_loop.h"
#include "platform/resource_library.h"
#include "platform/sinks.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"
#include "core/ui_state.h"
#include "core/window_utils.h"

namespace {

// The gauge's text font: an 8-point sans face at 96 dots per inch.
constexpr int kGaugeFontHeight = -11;

}  // namespace

DlgProgressView::DlgProgressView(const ResourceLibrary* library) : library_(library) {}

DlgProgressView::~DlgProgressView()
{
    // The window's procedure captures this object, so the window must not outlive it.
    if (box_ != kNoWindow && IsWindow(box_))
        DestroyWindow(box_);
}

std::uint32_t DlgProgressView::tickCount() { return TickCount(); }

std::intptr_t DlgProgressView::BoxProc(const Msg& m)
{
    switch (m.kind) {
    case MsgKind::InitDialog: {
        bar_ = GetDlgItemRect(m.hwnd, kProgressBoxBarControl);
        bar_.left = static_cast<std::int16_t>(bar_.left + 1);
        bar_.top = static_cast<std::int16_t>(bar_.top + 1);
        const Hwnd main = static_cast<Hwnd>(UiGetMainWindow());
        if (main != kNoWindow && IsWindow(main))
            MoveWindow(m.hwnd, CenterRectOn(GetWindowRect(m.hwnd), GetWindowRect(main),
                                            GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
        return 1;
    }
    case MsgKind::Command:
        // The Cancel button, and Esc, which the box's dialog keys turn into it.
        ProgressBoxCommand();
        return 0;
    case MsgKind::SysCommand:
        // While only the box is served, it must not hand the focus to a window
        // that would then receive nothing.
        if (!fullPump_ && (m.id == SC_NEXTWINDOW || m.id == SC_PREVWINDOW || m.id == SC_TASKLIST ||
                           m.id == SC_HOTKEY))
            return 1;
        return 0;
    case MsgKind::EraseBkgnd:
        if (m.dc) {
            m.dc->FillRect(m.rect, SolidBrush(GetSysColor(COLOR_BTNFACE)));
            return 1;
        }
        return 0;
    default: return 0;
    }
}

bool DlgProgressView::openBox()
{
    // A box already open is reused; a handle whose window has gone is dropped and a new box made.
    if (box_ != kNoWindow && IsWindow(box_))
        return true;
    box_ = kNoWindow;
    if (!library_)
        return false;
    Hwnd box = kNoWindow;
    const Status st = CreateDialogFromLibrary(*library_, kProgressBoxTemplate, static_cast<Hwnd>(UiGetMainWindow()),
                                              [this](const Msg& m) { return BoxProc(m); }, box,
                                              /*dialogKeys=*/true);
    if (st != kStatusOk || box == kNoWindow)
        return false;
    // Stored only after creation succeeds, so an InitDialog sent during creation finds box_ still
    // empty; BoxProc therefore works on m.hwnd.
    box_ = box;
    ShowWindow(box_, SW_SHOWNORMAL);
    return true;
}

void DlgProgressView::closeBox()
{
    // The main window is activated while the box still exists; destroying an active box first
    // would let the system pick which window comes forward.
    if (const Hwnd main = static_cast<Hwnd>(UiGetMainWindow()); main != kNoWindow && IsWindow(main))
        SetForegroundWindow(main);
    if (box_ != kNoWindow && IsWindow(box_))
        DestroyWindow(box_);
    box_ = kNoWindow;
}

void DlgProgressView::setBoxText(int control, std::string_view text)
{
    if (box_ != kNoWindow)
        SetDlgItemText(box_, control, text);
}

void DlgProgressView::setCancelText(std::string_view text)
{
    if (box_ != kNoWindow)
        SetDlgItemText(box_, static_cast<int>(IDCANCEL), text);
}

void DlgProgressView::drawBoxBar(int percent, bool clearFirst)
{
    if (box_ == kNoWindow || bar_.IsEmpty())
        return;
    Dc* dc = GetDC(box_);
    if (!dc)
        return;
    // The fill only adds colour, so a percentage lower than the last one shows only when the old
    // bar is cleared first.
    if (clearFirst)
        dc->FillRect(bar_, SolidBrush(GetSysColor(COLOR_BTNFACE)));
    Rect16 filled = bar_;
    const int width = bar_.right - bar_.left;
    // A bar 150 wide at 33 percent fills 150 * 33 / 100 = 49 pixels, rounded down; the clamp keeps
    // the fill inside the bar for values below 0 or above 100.
    filled.right = static_cast<std::int16_t>(bar_.left + width * std::clamp(percent, 0, 100) / 100);
    if (!filled.IsEmpty())
        dc->FillRect(filled, SolidBrush(kProgressBarColor));
    ReleaseDC(box_, dc);
}

bool DlgProgressView::pointerOverCancel()
{
    if (box_ == kNoWindow || !IsWindowVisible(box_))
        return false;
    const Point16 p = ScreenToClient(box_, GetCursorPos());
    return GetDlgItemRect(box_, IDCANCEL).Contains(p.x, p.y);
}

void DlgProgressView::pumpBox(bool all)
{
    if (box_ == kNoWindow)
        return;
    // BoxProc reads this while messages are dispatched: the window-switching commands are let
    // through only in a full pump.
    fullPump_ = all;
    if (all) {
        PumpAll().Pump();
    } else {
        PumpWindowOnly pump(box_);
        pump.Pump();
        // Esc typed at a window the box stands in front of cancels too.
        if (pump.escapePressed())
            ProgressBoxCommand();
    }
    fullPump_ = false;
}

int DlgProgressView::takeKey()
{
    PumpKeysOnly pump;
    pump.Pump();
    if (pump.escapePressed())
        return kProgressKeyEscape;
    // Any other key waits for the end of the work (platform/qt/message_loop.h).
    return pump.keysSeen() > 0 ? 1 : 0;
}

int DlgProgressView::measureGaugeText(std::string_view text)
{
    Dc dc;
    LogFont font;
    // 8 points at 96 dots per inch is 8 * 96 / 72 = 10.67, rounded to 11; a negative height asks
    // for the character height without internal leading.
    font.height = kGaugeFontHeight;
    font.face = "MS Sans Serif";
    dc.SelectFont(font);
    return dc.GetTextExtent(text).cx;
}

bool DlgProgressView::createGaugeControl(const Rect16& rect)
{
    // An empty std::function throws when called, hence the test; false tells the caller that no
    // control was made.
    return gauge_.createControl ? gauge_.createControl(rect) : false;
}

void DlgProgressView::destroyGaugeControl()
{
    if (gauge_.destroyControl)
        gauge_.destroyControl();
}

void DlgProgressView::setGaugeControlPos(int percent)
{
    if (gauge_.setControlPos)
        gauge_.setControlPos(percent);
}

void DlgProgressView::setPaneText(std::string_view text) { StatusShowText(text); }

void DlgProgressView::drawGaugeTextBar(const GaugeTextBar& bar)
{
    if (gauge_.drawTextBar)
        gauge_.drawTextBar(bar);
}
