#include "platform/window_ops.h"
#include "platform/window_tips.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QToolTip>

#include <algorithm>

#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace {

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

Rect16 ToRect16(const QRect& r)
{
    return Rect16{Clamp16(r.left()), Clamp16(r.top()), Clamp16(r.left() + r.width()), Clamp16(r.top() + r.height())};
}

// On X the window manager frames a window only when it is mapped, and places
// it by its frame only when asked before the native window exists; other
// window systems know the frame as soon as the native window is made.
bool FramedWhenMapped() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

bool ShowWindow(Hwnd hwnd, int command)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return false;
    bool wasVisible = w->isVisible();
    bool activate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE &&
                    command != SW_HIDE && command != SW_MINIMIZE;
    // Only top-level windows can be asked not to take the focus when shown.
    if (w->isWindow())
        w->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    switch (command) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: w->showNormal(); break;
    default: w->show(); break;
    }
    // A window that takes no focus stays out of the activation too.
    if (activate && w->isWindow() && !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        w->activateWindow();
    return wasVisible;
}

bool IsWindowVisible(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w && w->isVisible();
}

bool IsIconic(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w && w->isMinimized();
}

bool IsZoomed(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w && w->isMaximized();
}

Rect16 GetWindowRect(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return {};
    if (!w->isWindow())
        return ToRect16(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    if (!FramedWhenMapped() || w->knownFrameMargins())
        return ToRect16(w->frameGeometry());
    // Not framed yet: the frame it will have, by the margins the window
    // manager gave the last framed window, at the place asked for it.
    const QMargins m = PWindow::LastFrameMargins();
    return ToRect16(QRect(w->frameGeometry().topLeft(), w->size().grownBy(m)));
}

bool MoveWindow(Hwnd hwnd, const Rect16& rect)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return false;
    Rect16 r = rect;
    r.Normalize();
    if (w->isWindow() && !FramedWhenMapped()) {
        // The window system owns the frame: what it adds is taken off the size asked.
        // It is known once the native window exists, so make it exist.
        w->winId();
        const QRect frame = w->frameGeometry(), client = w->geometry();
        w->move(r.left, r.top);
        w->resize(std::max(0, r.Width() - (frame.width() - client.width())),
                  std::max(0, r.Height() - (frame.height() - client.height())));
    } else if (w->isWindow()) {
        // The rectangle is the frame's, which the window manager adds around
        // the client. Before it has framed the window its margins are not
        // known: the last framed window's stand in for the size, and the frame
        // is moved to its place once framed, so a window put back where it was
        // stored never creeps by its title bar.
        const std::optional<QMargins> known = w->knownFrameMargins();
        const QMargins m = known.value_or(PWindow::LastFrameMargins());
        w->resize(std::max(0, r.Width() - m.left() - m.right()), std::max(0, r.Height() - m.top() - m.bottom()));
        w->move(r.left, r.top);
        w->placeFrameLater(QPoint(r.left, r.top));
        if (known)
            w->placeFrameLater(std::nullopt);
    } else {
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
    }
    // A hidden widget hears of its new size only when shown; the table knows
    // now. The client is the widget less its scroll bars: the whole widget
    // would give the window more client than it has, without a Size message.
    const QSize client = w->clientSize();
    SetClientSize(hwnd, client.width(), client.height());
    return true;
}

Point16 ClientToScreen(Hwnd hwnd, Point16 point)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return point;
    QPoint p = w->mapToGlobal(QPoint(point.x, point.y));
    return Point16{Clamp16(p.x()), Clamp16(p.y())};
}

Point16 ScreenToClient(Hwnd hwnd, Point16 point)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return point;
    QPoint p = w->mapFromGlobal(QPoint(point.x, point.y));
    return Point16{Clamp16(p.x()), Clamp16(p.y())};
}

Hwnd CreateLayerWindow(WindowProc proc, Hwnd parent, unsigned kind)
{
    Qt::WindowFlags flags = {};
    if (kind == kLayerWindowToolPopup)
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    return CreatePWindow(std::move(proc), parent, flags);
}

Hwnd WindowFromPoint(Point16 screen) { return WindowFromPoint(QPoint(screen.x, screen.y)); }

Point16 GetCursorPos()
{
    const QPoint p = QCursor::pos();
    return Point16{Clamp16(p.x()), Clamp16(p.y())};
}

void SetCursorPos(Point16 point) { QCursor::setPos(point.x, point.y); }

Point16 KeyboardMenuPoint(Hwnd hwnd)
{
    const Rect16 client = GetClientRect(hwnd);
    const Point16 pointer = ScreenToClient(hwnd, GetCursorPos());
    if (pointer.x >= client.left && pointer.x < client.right && pointer.y >= client.top && pointer.y < client.bottom)
        return pointer;
    return Point16{static_cast<std::int16_t>((client.left + client.right) / 2),
                   static_cast<std::int16_t>((client.top + client.bottom) / 2)};
}

std::uint16_t GetModifierKeyFlags()
{
    // The state the input delivered so far leaves, not the device's: it is
    // what the key messages the program handled said.
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    std::uint16_t flags = 0;
    if (keys & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (keys & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

Hwnd GetFocus()
{
    PWindow* w = PWindow::ForWidget(QApplication::focusWidget());
    return w ? w->hwnd() : kNoWindow;
}

Hwnd SetFocus(Hwnd hwnd)
{
    Hwnd old = GetFocus();
    if (PWindow* w = PWindow::FromHwnd(hwnd))
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

bool SetForegroundWindow(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return false;
    QWidget* top = w->window();
    if (top->isMinimized())
        top->showNormal();
    top->raise();
    top->activateWindow();
    return true;
}

bool SetWindowText(Hwnd hwnd, std::string_view text)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return false;
    w->setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

std::string GetWindowText(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w ? w->windowTitle().toStdString() : std::string();
}

int WindowCaptionWidth(Hwnd hwnd)
{
    // Room a window manager's caption takes beside the title: the window's
    // icon and its three buttons.
    constexpr int kCaptionButtonsRoom = 160;
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w || w->windowTitle().isEmpty())
        return 0;
    // Most window managers draw the caption bold.
    QFont caption = QApplication::font();
    caption.setBold(true);
    return QFontMetrics(caption).horizontalAdvance(w->windowTitle()) + kCaptionButtonsRoom;
}

bool SetWindowTip(Hwnd hwnd, std::string_view tip)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w)
        return false;
    w->setToolTip(QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())));
    return true;
}

std::string GetWindowTip(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w ? w->toolTip().toStdString() : std::string();
}

namespace {

// The tip ShowTipAt put up (the toolkit's own fades out after a hide).
std::string& PointTip()
{
    static std::string tip;
    return tip;
}

}  // namespace

void ShowTipAt(Point16 screen, std::string_view tip)
{
    if (tip.empty()) {
        HideTip();
        return;
    }
    PointTip() = std::string(tip);
    QToolTip::showText(QPoint(screen.x, screen.y), QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())));
}

void HideTip()
{
    PointTip().clear();
    QToolTip::hideText();
}

std::string ShownTip() { return QToolTip::isVisible() ? PointTip() : std::string(); }

bool SetToolWindow(Hwnd hwnd, bool tool)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w || !w->isWindow())
        return false;
    const bool visible = w->isVisible();
    // Changing window flags hides a shown window; show it again as it was.
    w->setWindowFlag(Qt::Tool, tool);
    if (visible)
        w->show();
    return true;
}

bool IsToolWindow(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
}

bool ShowScrollBar(Hwnd hwnd, int bar, bool show)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT))
        return false;
    w->setScrollBarShown(bar, show);
    return true;
}

bool IsScrollBarShown(Hwnd hwnd, int bar)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w && w->scrollBarShown(bar);
}

bool SetScrollInfo(Hwnd hwnd, int bar, const ScrollInfo& info)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT))
        return false;
    w->setScrollBarInfo(bar, info);
    return true;
}

ScrollInfo GetScrollInfo(Hwnd hwnd, int bar)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w ? w->scrollBarInfo(bar) : ScrollInfo{};
}
