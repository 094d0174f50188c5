#include "platform/qt/main_frame.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QKeySequence>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "platform/qt/menus.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/tool_bar.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace {

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

Rect16 ToRect16(const QRect& r)
{
    return Rect16{Clamp16(r.left()), Clamp16(r.top()), Clamp16(r.left() + r.width()), Clamp16(r.top() + r.height())};
}

QRect ToQRect(const Rect16& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// ---- placement text ----------------------------------------------------------

std::string FormatWindowPlacement(const WindowPlacement& p)
{
    char text[160];
    std::snprintf(text, sizeof text, "%u %u %d %d %d %d %d %d %d %d", p.flags, p.showCmd, p.minPosition.x,
                  p.minPosition.y, p.maxPosition.x, p.maxPosition.y, p.normal.left, p.normal.top, p.normal.right,
                  p.normal.bottom);
    return text;
}

std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text)
{
    long long v[10];
    int n = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (true) {
        while (at < end && (*at == ' ' || *at == '\t'))
            ++at;
        if (at == end)
            break;
        if (n == 10)
            return std::nullopt;
        auto [next, ec] = std::from_chars(at, end, v[n]);
        if (ec != std::errc() || (next < end && *next != ' ' && *next != '\t'))
            return std::nullopt;
        ++n;
        at = next;
    }
    if (n != 10)
        return std::nullopt;
    for (int i = 0; i < 2; ++i)
        if (v[i] < 0 || v[i] > 0xFFFFFFFFll)
            return std::nullopt;
    for (int i = 2; i < 10; ++i)
        if (v[i] < -32768 || v[i] > 32767)
            return std::nullopt;
    WindowPlacement p;
    p.flags = static_cast<unsigned>(v[0]);
    p.showCmd = static_cast<unsigned>(v[1]);
    p.minPosition = Point16{static_cast<std::int16_t>(v[2]), static_cast<std::int16_t>(v[3])};
    p.maxPosition = Point16{static_cast<std::int16_t>(v[4]), static_cast<std::int16_t>(v[5])};
    p.normal = Rect16{static_cast<std::int16_t>(v[6]), static_cast<std::int16_t>(v[7]), static_cast<std::int16_t>(v[8]),
                      static_cast<std::int16_t>(v[9])};
    if (p.normal.right <= p.normal.left || p.normal.bottom <= p.normal.top)
        return std::nullopt;
    return p;
}

// ---- child frames ------------------------------------------------------------

ChildFrame::ChildFrame(MainFrame* frame, WindowProc clientProc) : QMdiSubWindow(nullptr), main_(frame)
{
    if (!clientProc)
        clientProc = [](const Msg& m) { return DefWindowProc(m); };
    auto* client = new PWindow(std::move(clientProc), frame->hwnd());
    client_ = client->hwnd();
    setWidget(client);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Ctrl+F4 closes the active document window on every desktop, beside
    // the desktop's own key for closing (some desktops offer Ctrl+W only).
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    const QList<QKeySequence> desktopKeys = QKeySequence::keyBindings(QKeySequence::Close);
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
            if (!desktopKeys.isEmpty() && action->shortcuts() == desktopKeys && !desktopKeys.contains(ctrlF4)) {
                QList<QKeySequence> keys = desktopKeys;
                keys.prepend(ctrlF4);
                action->setShortcuts(keys);
            }
}

ChildFrame::~ChildFrame() { Unlist(); }

void ChildFrame::Unlist()
{
    if (!main_)
        return;
    auto& list = main_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Rect16 ChildFrame::FrameRect() const { return ToRect16(geometry()); }

bool ChildFrame::MoveFrame(const Rect16& rect, bool exact)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    QRect r = ToQRect(rect);
    // The minimum size holds the user's resizing; a frame the program places
    // exactly (tiled) takes the rectangle even when it is smaller.
    if (exact)
        setMinimumSize(minimumSize().boundedTo(r.size()));
    r.setSize(r.size().expandedTo(minimumSize()));
    setGeometry(r);
    return true;
}

Rect16 ChildFrame::DecorationInsets() const
{
    QRect outer = rect();
    QRect inner = widget() ? widget()->geometry() : outer;
    return Rect16{Clamp16(inner.left() - outer.left()), Clamp16(inner.top() - outer.top()),
                  Clamp16(outer.right() - inner.right()), Clamp16(outer.bottom() - inner.bottom())};
}

Point16 ChildFrame::ApplyMinMaxInfo()
{
    MinMaxInfo info{};
    Msg m = MakeMsg(MsgKind::GetMinMaxInfo);
    m.minMax = &info;
    SendMsg(client_, m);
    setMinimumSize(std::max<int>(0, info.minTrackSize.x), std::max<int>(0, info.minTrackSize.y));
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(size().expandedTo(minimumSize()));
    return info.minTrackSize;
}

void ChildFrame::KeepInsideClient()
{
    if (isMaximized())
        return;
    if (!main_)
        return;
    Rect16 client = main_->MdiClientRect();
    QRect r = geometry();
    int x = std::max(0, std::min(r.x(), client.right - r.width()));
    int y = std::max(0, std::min(r.y(), client.bottom - r.height()));
    if (x != r.x() || y != r.y())
        move(x, y);
}

Rect16 ChildFrame::RestoredRect() const
{
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return FrameRect();
    return restored_.isValid() ? ToRect16(restored_) : Rect16{};
}

void ChildFrame::KeepRestoredRect()
{
    // The toolkit sets the state before it changes the geometry, both ways.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        restored_ = geometry();
}

void ChildFrame::moveEvent(QMoveEvent* event)
{
    QMdiSubWindow::moveEvent(event);
    KeepRestoredRect();
}

void ChildFrame::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    KeepRestoredRect();
    // The area resizes a maximised window as a plain resize, which takes the
    // maximised state away until the toolkit's own handling gives it back,
    // here: the client was laid out meanwhile as a restored window's. It is
    // laid out again as the maximised one it is (a window being maximised
    // is laid out as such already).
    const bool wasMaximized = std::exchange(maximizedBefore_, isMaximized());
    if (wasMaximized && isMaximized() && event->size() != event->oldSize() && client_ != kNoWindow &&
        IsWindow(client_)) {
        const Rect16 client = GetClientRect(client_);
        Msg m = MakeMsg(MsgKind::Size);
        m.pt = Point16{static_cast<std::int16_t>(client.right - client.left),
                       static_cast<std::int16_t>(client.bottom - client.top)};
        m.value = SIZE_MAXIMIZED;
        SendMsg(client_, m);
    }
}

void ChildFrame::mousePressEvent(QMouseEvent* event)
{
    // The toolkit's frame acts on the part of its title bar or edge it last
    // saw the pointer over, which it learns only from moves: a press where
    // the pointer came to rest without a move over the frame (a window
    // opened, moved or restored under it) would press the button that lay
    // there before, or none. It is told where the pointer is first.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        QMouseEvent hover(QEvent::MouseMove, event->position(), event->globalPosition(), Qt::NoButton,
                          Qt::NoButton, event->modifiers());
        QMdiSubWindow::mouseMoveEvent(&hover);
    }
    QMdiSubWindow::mousePressEvent(event);
}

void ChildFrame::Destroy()
{
    if (destroying_)
        return;
    destroying_ = true;
    Unlist();
    tag_ = nullptr;
    // A window of this frame holding the mouse lets it go now, while what it
    // shows still exists: the frame itself goes only later.
    for (Hwnd h = GetCapture(); h != kNoWindow; h = GetParent(h))
        if (h == client_) {
            (void)ReleaseCapture();
            break;
        }
    if (main_)
        main_->HandOverOnClose(this);
    hide();
    if (main_)
        main_->mdiArea()->removeSubWindow(this);
    deleteLater();
}

void ChildFrame::closeEvent(QCloseEvent* event)
{
    // The frame never closes by itself: its handler decides and, when it
    // agrees, the document side destroys the frame.
    event->ignore();
    if (destroying_)
        return;
    if (!closeHandler_ || closeHandler_())
        Destroy();
}

// ---- dialog bar --------------------------------------------------------------

DialogBar::DialogBar(const QString& objectName, const QString& caption, CommandRouter* router, QWidget* parent)
    : QDockWidget(caption, parent), router_(router)
{
    setObjectName(objectName);
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    idleToken_ = IdleScheduler::Instance().AddUpdatePass([this] { UpdateCmdUI(); });
    connect(this, &QDockWidget::topLevelChanged, this, [this] { ApplyDynamicLayout(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this] { ApplyDynamicLayout(); });
}

void DialogBar::SetLayoutHook(LayoutHook hook)
{
    layout_ = std::move(hook);
    ApplyDynamicLayout();
}

unsigned DialogBar::CurrentLayoutMode() const
{
    if (isFloating())
        return LM_MRUWIDTH;
    auto* main = qobject_cast<QMainWindow*>(parentWidget());
    Qt::DockWidgetArea side = main ? main->dockWidgetArea(const_cast<DialogBar*>(this)) : Qt::TopDockWidgetArea;
    if (side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea)
        return LM_VERTDOCK | LM_STRETCH;
    return LM_HORZDOCK | LM_HORZ | LM_STRETCH;
}

QSize DialogBar::ApplyDynamicLayout()
{
    QWidget* content = widget();
    if (!layout_ || !content)
        return {};
    QSize answer = layout_(-1, CurrentLayoutMode());
    const int big = QWIDGETSIZE_MAX;
    content->setMinimumSize(0, 0);
    content->setMaximumSize(big, big);
    if (answer.width() > 0 && answer.width() < kLayoutStretch)
        content->setFixedWidth(answer.width());
    if (answer.height() > 0 && answer.height() < kLayoutStretch)
        content->setFixedHeight(answer.height());
    if (isFloating())
        adjustSize();
    return answer;
}

DialogBar::~DialogBar() { IdleScheduler::Instance().RemoveUpdatePass(idleToken_); }

void DialogBar::SetPanel(QWidget* panel)
{
    QWidget* old = widget();
    if (old == panel)
        return;
    // Swapping the content of a dock widget keeps its place (docked side or
    // floating position); only the size follows the new panel.
    setWidget(panel);
    if (old)
        old->deleteLater();
    if (layout_)
        ApplyDynamicLayout();
    else if (isFloating())
        adjustSize();
}

void DialogBar::UpdateCmdUI()
{
    if (router_ && widget())
        UpdateDialogControls(widget(), *router_, true);
}

// ---- main frame --------------------------------------------------------------

// The key that opens the menu bar.
constexpr std::uint32_t kMenuKey = VK_F1 + 9;
// With Ctrl: close the document window in front; the next one to the front.
constexpr std::uint32_t kCloseWindowKey = VK_F1 + 3;
constexpr std::uint32_t kNextWindowKey = VK_F1 + 5;

MainFrame::MainFrame(WindowProc proc, CommandRouter* router) : router_(router)
{
    auto* window = new PWindow(std::move(proc));
    hwnd_ = window->hwnd();
    window_ = window;
    main_ = new QMainWindow(window);
    // QMainWindow always makes itself a window of its own; it must be a plain
    // child that fills the frame window.
    main_->setWindowFlags(Qt::Widget);
    main_->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    mdi_ = new QMdiArea(main_);
    main_->setCentralWidget(mdi_);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(main_);
    main_->show();
    window->installEventFilter(this);
    // The MDI client's size is watched for the frames that wait for it.
    mdiViewport_ = mdi_->viewport();
    mdiViewport_->installEventFilter(this);
    // The caption names the active document after the program's title.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateTitle(); });
    SetMainWindow(hwnd_);
    // The area deactivates its window when the program goes to the
    // background (the window manager gives the keyboard to another program,
    // or for a moment to none) and may not give it back. The document the
    // user works in keeps its turn, with its selection and the shape being
    // drawn: only another document coming to the front, or the last one
    // going, ends it. The toolkit has the new state before it tells the area.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (!window && QGuiApplication::applicationState() != Qt::ApplicationActive && activeChild_ &&
            activeChild_->isVisible())
            return;
        ActiveChildChanged(window != nullptr);
    });
    mdiKeysToken_ = AddInputTranslator([this](const Msg& m) { return MdiKey(m); });
}

bool MainFrame::MdiKey(const Msg& m)
{
    if (m.kind != MsgKind::KeyDown || !(m.keyFlags & MK_CONTROL) ||
        (m.id != kCloseWindowKey && m.id != kNextWindowKey && m.id != VK_TAB))
        return false;
    // Typed anywhere in the frame, its bars included, but not in a window of
    // its own (a dialog, a floating bar).
    QWidget* target = PWindow::FromHwnd(m.hwnd);
    if (!window_ || !target || (target != window_ && !window_->isAncestorOf(target)))
        return false;
    ChildFrame* active = MdiGetActive();
    if (!active)
        return false;
    // Typed while a long operation runs on the window in front, the key
    // waits for nothing: it is dropped, as the menus' keys are then.
    if (PumpScopeOpen())
        return true;
    if (m.id == kCloseWindowKey) {
        active->close();
        return true;
    }
    // Round the windows in the order the Window menu lists them, passing
    // over the minimised ones.
    std::vector<ChildFrame*> round;
    for (ChildFrame* child : children_)
        if (child == active || (!child->isHidden() && !child->isMinimized()))
            round.push_back(child);
    const auto at = std::find(round.begin(), round.end(), active);
    if (round.size() < 2 || at == round.end())
        return true;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(round.size());
    const std::ptrdiff_t step = (m.keyFlags & MK_SHIFT) ? n - 1 : 1;
    MdiActivate(round[static_cast<std::size_t>((at - round.begin() + step) % n)]);
    return true;
}

void MainFrame::ActiveChildChanged(bool any)
{
    // The document window the program acts on: the area's active one,
    // unless that is minimised while another is shown (MdiGetActive).
    ChildFrame* now = any ? MdiGetActive() : nullptr;
    if (now == activeChild_.data())
        return;
    QPointer<ChildFrame> before = activeChild_;
    activeChild_ = now;
    if (before)
        before->NotifyActivation(false);
    if (now)
        now->NotifyActivation(true);
    // Another document in front, or none (the last window closed, by a menu
    // or by its own close button): the bars' and menus' states follow at
    // the next idle turn, not at the next input.
    IdleScheduler::Instance().Wake();
}

void MainFrame::SetTitle(const QString& title)
{
    title_ = title;
    UpdateTitle();
}

void MainFrame::UpdateTitle()
{
    if (!window_ || title_.isEmpty())
        return;
    QString text = title_;
    // The document the user works in, also while the program is behind
    // another one, when the area has no active window.
    if (const ChildFrame* active = MdiGetActive(); active && !active->windowTitle().isEmpty())
        text += QStringLiteral(" - ") + active->windowTitle();
    window_->setWindowTitle(text);
}

MainFrame::~MainFrame()
{
    if (menuKeyToken_ != 0)
        RemoveInputTranslator(menuKeyToken_);
    if (mdiKeysToken_ != 0)
        RemoveInputTranslator(mdiKeysToken_);
    if (status_ && StatusSinkCurrent() == status_)
        StatusSinkSetCurrent(nullptr);
    if (GetMainWindow() == hwnd_)
        SetMainWindow(kNoWindow);
    // Child frames go with the window; they must not find this object half gone.
    for (ChildFrame* child : children_)
        child->main_ = nullptr;
    children_.clear();
    clientListeners_.clear();
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

QWidget* MainFrame::window() const { return window_.data(); }

void MainFrame::SetMenuBar(MenuBar* menu)
{
    main_->setMenuBar(menu->bar());
    menu->SetPromptHandler([this](std::uint32_t id) { ShowPrompt(id); });
    // The Window menu lists the document windows, the active one checked.
    menu->SetWindowList([this] {
        std::vector<MenuBar::WindowListEntry> list;
        const ChildFrame* active = MdiGetActive();
        for (ChildFrame* child : MdiListedWindows(kMdiListedWindows))
            list.push_back({child->windowTitle().toStdString(), child == active});
        return list;
    });
    // F10 (alone) opens the menu bar's first menu from anywhere in the frame,
    // as it does in desktop programs; the toolkit leaves the key alone.
    if (menuKeyToken_ == 0)
        menuKeyToken_ = AddInputTranslator([this](const Msg& m) {
            if ((m.kind != MsgKind::KeyDown && m.kind != MsgKind::SysKeyDown) || m.id != kMenuKey ||
                (m.keyFlags & (MK_SHIFT | MK_CONTROL)) != 0)
                return false;
            QWidget* target = PWindow::FromHwnd(m.hwnd);
            if (!window_ || !target || (target != window_ && !window_->isAncestorOf(target)))
                return false;
            auto* bar = qobject_cast<QMenuBar*>(main_->menuWidget());
            if (!bar)
                return false;
            for (QAction* a : bar->actions())
                if (a->menu() && a->isVisible() && a->isEnabled()) {
                    bar->setActiveAction(a);
                    return true;
                }
            return false;
        });
}

StatusBar* MainFrame::statusBar()
{
    if (!status_) {
        status_ = new StatusBar(router_, main_);
        status_->SetIdleShownHandler([this] {
            if (statusIdle_)
                statusIdle_();
        });
        main_->setStatusBar(status_);
        StatusSinkSetCurrent(status_);
    }
    return status_;
}

void MainFrame::ShowPrompt(std::uint32_t id)
{
    if (status_)
        status_->ShowPrompt(id);
}

ToolBar* MainFrame::AddToolBar(const QString& objectName, const QString& caption, Qt::ToolBarArea area)
{
    auto* bar = new ToolBar(objectName, caption, router_, main_);
    bar->SetPromptHandler([this](std::uint32_t id) { ShowPrompt(id); });
    main_->addToolBar(area, bar);
    return bar;
}

DialogBar* MainFrame::AddDialogBar(const QString& objectName, const QString& caption, QWidget* panel,
                                   Qt::DockWidgetArea area, Qt::DockWidgetAreas sides)
{
    auto* bar = new DialogBar(objectName, caption, router_, main_);
    bar->setAllowedAreas(sides);
    if (panel)
        bar->SetPanel(panel);
    main_->addDockWidget(area, bar);
    return bar;
}

bool MainFrame::FloatBar(QDockWidget* bar, const QPoint& global)
{
    if (!bar)
        return false;
    bar->setFloating(true);
    bar->move(global);
    return true;
}

bool MainFrame::DockBar(QDockWidget* bar, Qt::DockWidgetArea area)
{
    if (!bar || !(bar->allowedAreas() & area))
        return false;
    bar->setFloating(false);
    main_->addDockWidget(area, bar);
    return true;
}

ChildFrame* MainFrame::CreateChildFrame(WindowProc clientProc, const QSize& clientSize)
{
    auto* child = new ChildFrame(this, std::move(clientProc));
    mdi_->addSubWindow(child);
    connect(child, &QWidget::windowTitleChanged, this, [this] { UpdateTitle(); });
    connect(child, &QMdiSubWindow::windowStateChanged, this,
            [this, child](Qt::WindowStates before, Qt::WindowStates now) {
                if ((now & Qt::WindowMinimized) == (before & Qt::WindowMinimized))
                    return;
                const bool wasActive = activeChild_.data() == child;
                ActiveChildChanged(activeChild_ != nullptr);
                if ((now & Qt::WindowMinimized) && wasActive)
                    HandOverFrom(child);
            });
    children_.push_back(child);
    if (clientSize.isValid())
        child->widget()->resize(clientSize);
    child->adjustSize();
    child->ApplyMinMaxInfo();
    child->show();
    mdi_->setActiveSubWindow(child);
    return child;
}

std::vector<ChildFrame*> MainFrame::ChildFrames() const { return children_; }

std::vector<ChildFrame*> MainFrame::ChildFramesBackToFront() const
{
    std::vector<ChildFrame*> out;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::StackingOrder))
        if (auto* frame = qobject_cast<ChildFrame*>(w);
            frame && std::find(children_.begin(), children_.end(), frame) != children_.end())
            out.push_back(frame);
    return out;
}

ChildFrame* MainFrame::TopmostShown(const ChildFrame* except) const
{
    const auto stack = mdi_->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto* frame = qobject_cast<ChildFrame*>(*it);
            frame && frame != except && frame->isVisible() && !frame->isMinimized() &&
            std::find(children_.begin(), children_.end(), frame) != children_.end())
            return frame;
    return nullptr;
}

void MainFrame::HandOverFrom(ChildFrame* minimised)
{
    // The area shows the window in front as the active one too, once it has
    // finished with the minimised window (activating from inside its state
    // change would be undone).
    if (!TopmostShown(minimised))
        return;
    PostToLoop(this, [this, minimised = QPointer<ChildFrame>(minimised)] {
        if (!minimised || !minimised->isMinimized())
            return;
        if (ChildFrame* next = TopmostShown(minimised))
            mdi_->setActiveSubWindow(next);
    });
}

void MainFrame::HandOverOnClose(ChildFrame* closing)
{
    // Left to itself the area would activate the next window in opening
    // order (the first one, after the last); the user expects the window
    // that was active before, as a desktop does. The area's activation
    // order stays as it is, so its own next-window keys keep their order.
    if (mdi_->activeSubWindow() != closing)
        return;
    const auto history = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (auto* frame = qobject_cast<ChildFrame*>(*it);
            frame && frame != closing && frame->isVisible() && !frame->isMinimized() &&
            std::find(children_.begin(), children_.end(), frame) != children_.end()) {
            mdi_->setActiveSubWindow(frame);
            return;
        }
}

ChildFrame* MainFrame::MdiGetActive(bool* maximized) const
{
    auto* active = qobject_cast<ChildFrame*>(mdi_->activeSubWindow());
    if (!active)
        active = qobject_cast<ChildFrame*>(mdi_->currentSubWindow());
    // A minimised window is not the one the user works in while another is
    // shown in front: the commands, keys and menus act on that one, as a
    // desktop's window system hands the activity to it.
    if (active && active->isMinimized())
        if (ChildFrame* shown = TopmostShown(active))
            active = shown;
    if (maximized)
        *maximized = active && active->isMaximized();
    return active;
}

void MainFrame::MdiActivate(ChildFrame* child)
{
    if (child)
        mdi_->setActiveSubWindow(child);
}

std::vector<ChildFrame*> MainFrame::MdiListedWindows(int places) const
{
    std::vector<ChildFrame*> shown;
    for (ChildFrame* child : children_)
        if (!child->isHidden())
            shown.push_back(child);
    if (places <= 0 || static_cast<int>(shown.size()) <= places)
        return shown;
    const auto at = std::find(shown.begin(), shown.end(), MdiGetActive());
    if (at != shown.end() && at - shown.begin() >= places)
        std::rotate(shown.begin() + (places - 1), at, at + 1);
    return shown;
}

bool MainFrame::MdiActivateShown(ChildFrame* child)
{
    if (!child || child->isHidden() || std::find(children_.begin(), children_.end(), child) == children_.end())
        return false;
    if (child->isMinimized())
        child->showNormal();
    MdiActivate(child);
    return true;
}

Rect16 MainFrame::MdiClientRect() const
{
    QWidget* viewport = mdi_->viewport();
    return Rect16{0, 0, Clamp16(viewport->width()), Clamp16(viewport->height())};
}

int MainFrame::MdiClientBottomOnScreen() const
{
    const QWidget* viewport = mdi_->viewport();
    return viewport->mapToGlobal(QPoint(0, viewport->height())).y();
}

bool MainFrame::MdiClientSettled() const
{
    QWidget* w = window();
    const QWidget* viewport = mdiViewport_.data();
    if (!w || !viewport || !w->isVisible() || !viewport->isVisible())
        return false;
    const QWindow* handle = w->windowHandle();
    return handle && handle->isExposed() && viewport->width() > 0 && viewport->height() > 0;
}

int MainFrame::AddClientAreaListener(std::function<void()> listener)
{
    const int token = nextClientListener_++;
    clientListeners_.emplace_back(token, std::move(listener));
    return token;
}

void MainFrame::RemoveClientAreaListener(int token)
{
    std::erase_if(clientListeners_, [token](const auto& entry) { return entry.first == token; });
}

void MainFrame::ClientAreaChanged()
{
    if (!MdiClientSettled())
        return;
    // A listener may remove itself (or others) while it runs.
    const auto listeners = clientListeners_;
    for (const auto& [token, listener] : listeners)
        if (listener && std::any_of(clientListeners_.begin(), clientListeners_.end(),
                                    [token](const auto& entry) { return entry.first == token; }))
            listener();
}

WindowPlacement MainFrame::GetPlacement() const
{
    QWidget* w = window();
    WindowPlacement p;
    if (!w)
        return p;
    Qt::WindowStates state = w->windowState();
    if (state & Qt::WindowFullScreen)
        state = beforeFullScreen_;
    p.showCmd = (state & Qt::WindowMinimized)   ? SW_SHOWMINIMIZED
                : (state & Qt::WindowMaximized) ? SW_SHOWMAXIMIZED
                                                : SW_SHOWNORMAL;
    QRect normal = w->windowState() != Qt::WindowNoState ? w->normalGeometry() : w->geometry();
    if (!normal.isValid())
        normal = w->geometry();
    p.normal = ToRect16(normal);
    return p;
}

void MainFrame::SetPlacement(const WindowPlacement& p)
{
    QWidget* w = window();
    if (!w)
        return;
    w->setGeometry(ToQRect(p.normal));
    switch (p.showCmd) {
    case SW_HIDE: break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
    default: w->showNormal(); break;
    }
}

void MainFrame::SaveState(Profile& profile) const
{
    profile.writeString(kSettingsSection, kWindowPosKey, FormatWindowPlacement(GetPlacement()));
    QByteArray state = main_->saveState().toBase64();
    profile.writeString(kSettingsSection, kBarLayoutKey, state.toStdString());
}

bool MainFrame::RestoreState(Profile& profile)
{
    std::string bars = profile.getString(kSettingsSection, kBarLayoutKey, "");
    if (!bars.empty()) {
        QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(bars),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!state.isEmpty())
            main_->restoreState(state);
    }
    auto placement = ParseWindowPlacement(profile.getString(kSettingsSection, kWindowPosKey, ""));
    if (!placement)
        return false;
    SetPlacement(*placement);
    return true;
}

void MainFrame::SetFullScreen(bool on)
{
    QWidget* w = window();
    if (!w || on == IsFullScreen())
        return;
    if (on) {
        beforeFullScreen_ = w->windowState();
        w->showFullScreen();
    } else if (beforeFullScreen_ & Qt::WindowMaximized) {
        w->showMaximized();
    } else {
        w->showNormal();
    }
}

bool MainFrame::IsFullScreen() const
{
    QWidget* w = window();
    return w && (w->windowState() & Qt::WindowFullScreen);
}

void MainFrame::DragAcceptFiles(bool accept)
{
    acceptFiles_ = accept;
    if (QWidget* w = window())
        w->setAcceptDrops(accept);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The window system's handle of the main window exists once it is shown;
    // its exposure tells that the window manager has placed and sized it.
    if (watched == window() && event->type() == QEvent::Show) {
        QWindow* handle = window()->windowHandle();
        if (handle && handle != watchedWindow_.data()) {
            if (watchedWindow_)
                watchedWindow_->removeEventFilter(this);
            watchedWindow_ = handle;
            handle->installEventFilter(this);
        }
    }
    if ((watched == watchedWindow_.data() && event->type() == QEvent::Expose) ||
        (watched == mdiViewport_.data() && event->type() == QEvent::Resize)) {
        ClientAreaChanged();
        return QObject::eventFilter(watched, event);
    }
    if (watched != window() || !acceptFiles_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        bool files = drag->mimeData()->hasUrls();
        if (files)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        Msg m = MakeMsg(MsgKind::DropFiles);
        m.files = &files;
        QPointF at = drop->position();
        m.pt = Point16{Clamp16(static_cast<int>(at.x())), Clamp16(static_cast<int>(at.y()))};
        SendMsg(hwnd_, m);
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

// ---- splash ------------------------------------------------------------------

SplashWindow::SplashWindow(QImage picture, std::function<void()> onClick)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(std::move(picture)),
      onClick_(std::move(onClick))
{
    setFixedSize(picture_.size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(picture_.width() / 2, picture_.height() / 2));
    }
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void SplashWindow::mousePressEvent(QMouseEvent*)
{
    if (onClick_)
        onClick_();
}
