// The toolkit-neutral frame calls over MainFrame. A bar's object name carries
// its control-bar id, so the saved layout names bars by id and no table of
// bars is needed beside the frame.
#include "platform/frame_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/qt/main_frame.h"
#include "platform/qt/menus.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/tool_bar.h"
#include "platform/resource_library.h"
#include "platform/resource_menus.h"

namespace {

// QRect::right() is left + width - 1, so the exclusive edges are added up from the size instead:
// left 10 and width 5 give right 15, not 14.
Rect16 ToRect16(const QRect& r)
{
    return Rect16{static_cast<std::int16_t>(r.left()), static_cast<std::int16_t>(r.top()),
                  static_cast<std::int16_t>(r.left() + r.width()), static_cast<std::int16_t>(r.top() + r.height())};
}

QString BarName(std::uint32_t barId) { return QStringLiteral("Bar%1").arg(barId); }

// Null means the window has no status bar yet, which FrameCreateStatusBar relies on to refuse a
// second one.
StatusBar* FindStatusBar(const MainFrame* frame)
{
    if (!frame || !frame->mainWindow())
        return nullptr;
    return frame->mainWindow()->findChild<StatusBar*>(QString(), Qt::FindDirectChildrenOnly);
}

// The status bar is found by its type, every other bar by its object name: id 5 looks for "Bar5"
// among the main window's direct children.
QWidget* FindBar(const MainFrame* frame, std::uint32_t barId)
{
    if (!frame || !frame->mainWindow())
        return nullptr;
    if (barId == AFX_IDW_STATUS_BAR)
        return FindStatusBar(frame);
    return frame->mainWindow()->findChild<QWidget*>(BarName(barId), Qt::FindDirectChildrenOnly);
}

// Tells the program the status bar's size after the bar has laid itself out.
class ResizeWatcher : public QObject {
public:
    // The watched widget is also the parent, so the watcher goes with it. The name lets
    // FrameSetStatusBarResizeHook find and replace an earlier watcher.
    ResizeWatcher(QWidget* watched, std::function<void(int, int)> hook) : QObject(watched), hook_(std::move(hook))
    {
        setObjectName(kName);
        watched->installEventFilter(this);
    }
    static constexpr const char* kName = "FrameResizeWatcher";

protected:
    // The widget already has its new size when the resize event arrives, so size() can be read
    // here. Returning false lets the widget handle the event too.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && hook_) {
            const QSize size = static_cast<QWidget*>(watched)->size();
            hook_(size.width(), size.height());
        }
        return false;
    }

private:
    std::function<void(int, int)> hook_;
};

// A frame's menu bar and accelerators. They are dropped before the frame's
// window goes, so the bar (then owned by the window) is never deleted twice.
struct FrameMenus {
    std::unique_ptr<MenuBar> menu;
    std::unique_ptr<AcceleratorTable> accelerators;
    // The recent-file list outlives each menu bar: every menu loaded later
    // (the image menu, the menus with the plug-ins' items) shows it too.
    const RecentFileList* recent = nullptr;
    // Belongs with the recent-file list: FrameLoadMenu hands both to each new menu bar.
    std::function<std::string()> currentFolder;
};
// Entries are made by FrameLoadMenu and erased by FrameDestroy. The key is the frame's address, so
// an entry left behind could be taken for that of a later frame at the same address.
std::map<const MainFrame*, FrameMenus>& MenusOf()
{
    static std::map<const MainFrame*, FrameMenus> menus;
    return menus;
}

}  // namespace

// The handle callers hold for a splash picture. It owns the toolkit window, so deleting the handle
// destroys the window as well.
class SplashScreen {
public:
    explicit SplashScreen(std::unique_ptr<SplashWindow> window) : window_(std::move(window)) {}
    SplashWindow* window() const { return window_.get(); }

private:
    std::unique_ptr<SplashWindow> window_;
};

MainFrame* FrameCreate(WindowProc proc, CommandRouter* router) { return new MainFrame(std::move(proc), router); }

void FrameDestroy(MainFrame* frame)
{
    // The window's bar goes first, then the entry with its MenuBar and accelerators, and the frame
    // last, since its main window is needed for the first step. A null frame has no entry, and
    // deleting null does nothing.
    if (auto it = MenusOf().find(frame); it != MenusOf().end()) {
        if (frame && frame->mainWindow() && it->second.menu)
            frame->mainWindow()->setMenuBar(nullptr);  // deletes the bar
        MenusOf().erase(it);
    }
    delete frame;
}

Hwnd FrameHwnd(const MainFrame* frame) { return frame ? frame->hwnd() : kNoWindow; }

bool FrameAddToolBar(MainFrame* frame, std::uint32_t barId, std::string_view caption,
                     std::span<const std::byte> strip, int imageWidth, int imageHeight,
                     std::span<const std::uint32_t> buttons)
{
    // An id already in use is refused because bars are found again only by the name made from the
    // id; two bars of one name could not be told apart.
    if (!frame || barId == AFX_IDW_STATUS_BAR || FindBar(frame, barId))
        return false;
    ToolBar* bar = frame->AddToolBar(BarName(barId), QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    // The bar is already in the frame when its pictures are loaded, so a failed load has to delete
    // it, which also frees the id for another try.
    if (bar->LoadStrip(strip, imageWidth, imageHeight) != kStatusOk) {
        delete bar;
        return false;
    }
    bar->SetButtons(buttons);
    // A widget added under a frame already shown stays hidden until told.
    bar->setVisible(true);
    return true;
}

std::vector<std::uint32_t> FrameToolBarButtons(const MainFrame* frame, std::uint32_t barId)
{
    std::vector<std::uint32_t> ids;
    // The cast gives null both for a missing bar and for a bar of another kind, and either way the
    // list comes back empty.
    auto* bar = qobject_cast<ToolBar*>(FindBar(frame, barId));
    if (!bar)
        return ids;
    for (int i = 0; i < bar->ButtonCount(); ++i)
        ids.push_back(bar->ButtonId(i));
    return ids;
}

bool FrameCreateStatusBar(MainFrame* frame, std::span<const FramePane> panes)
{
    // An existing status bar makes the call fail, so its panes are never replaced from here.
    if (!frame || FindStatusBar(frame))
        return false;
    std::vector<StatusPane> list;
    for (const FramePane& p : panes)
        list.push_back(StatusPane{p.id, p.width, p.stretch});
    StatusBar* bar = frame->statusBar();
    bar->SetPanes(std::move(list));
    bar->setVisible(true);
    return true;
}

int FrameStatusPaneCount(const MainFrame* frame)
{
    StatusBar* bar = FindStatusBar(frame);
    return bar ? bar->PaneCount() : 0;
}

bool FrameSetStatusText(MainFrame* frame, int pane, std::string_view text, bool update)
{
    StatusBar* bar = FindStatusBar(frame);
    return bar && bar->SetPaneText(pane, text, update);
}

std::string FrameStatusText(const MainFrame* frame, int pane)
{
    StatusBar* bar = FindStatusBar(frame);
    return bar ? bar->PaneText(pane) : std::string();
}

bool FrameHasBar(const MainFrame* frame, std::uint32_t barId) { return FindBar(frame, barId) != nullptr; }

bool FrameShowBar(MainFrame* frame, std::uint32_t barId, bool show)
{
    QWidget* bar = FindBar(frame, barId);
    if (!bar)
        return false;
    bar->setVisible(show);
    return true;
}

bool FrameIsBarVisible(const MainFrame* frame, std::uint32_t barId)
{
    QWidget* bar = FindBar(frame, barId);
    // isHidden() reads the bar's own state, while isVisible() would also be false whenever the
    // frame's window is not shown. A bar that is merely waiting for its frame thus counts as
    // visible, and FrameSaveBarState stores it so.
    return bar && !bar->isHidden();
}

void FrameRecalcLayout(MainFrame* frame)
{
    // Lays the main window out now if a layout is pending, rather than when the event loop next
    // gets to it.
    if (frame && frame->mainWindow() && frame->mainWindow()->layout())
        frame->mainWindow()->layout()->activate();
}

// The main window's state is binary, so it is stored as base64 text. It covers tool bars and dock
// widgets but not the status bar, which therefore gets a key of its own, "1" or "0"; without a
// status bar that key is left as it was.
void FrameSaveBarState(const MainFrame* frame, Profile& profile)
{
    if (!frame || !frame->mainWindow())
        return;
    const QByteArray state = frame->mainWindow()->saveState().toBase64();
    profile.writeString(kSettingsSection, kBarLayoutKey, state.toStdString());
    if (FindBar(frame, AFX_IDW_STATUS_BAR))
        profile.writeString(kSettingsSection, kStatusBarKey, FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR) ? "1" : "0");
}

// The bars must exist before this call, since restoreState matches them by object name. The result
// speaks for the layout only: false can come back after the status bar has already been shown or
// hidden.
bool FrameLoadBarState(MainFrame* frame, Profile& profile)
{
    if (!frame || !frame->mainWindow())
        return false;
    // The status bar comes back as it was left, whatever the layout holds.
    if (const std::string status = profile.getString(kSettingsSection, kStatusBarKey, "");
        !status.empty() && FindBar(frame, AFX_IDW_STATUS_BAR))
        FrameShowBar(frame, AFX_IDW_STATUS_BAR, status != "0");
    const std::string bars = profile.getString(kSettingsSection, kBarLayoutKey, "");
    if (bars.empty())
        return false;
    // Without the abort option, characters that are not base64 would be skipped and a damaged
    // value decoded into something else; this way it is turned down before restoreState sees it.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(bars), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    return frame->mainWindow()->restoreState(decoded.decoded);
}

void FrameSavePlacement(const MainFrame* frame, Profile& profile)
{
    if (frame)
        profile.writeString(kSettingsSection, kWindowPosKey, FormatWindowPlacement(frame->GetPlacement()));
}

bool FrameRestorePlacement(MainFrame* frame, Profile& profile)
{
    if (!frame)
        return false;
    // A key that is absent reads as an empty string; when no placement can be parsed, the frame
    // stays where it is.
    auto placement = ParseWindowPlacement(profile.getString(kSettingsSection, kWindowPosKey, ""));
    if (!placement)
        return false;
    frame->SetPlacement(*placement);
    return true;
}

bool FrameAddDialogBar(MainFrame* frame, std::uint32_t barId, std::string_view caption)
{
    if (!frame || barId == AFX_IDW_STATUS_BAR || FindBar(frame, barId))
        return false;
    // The bar starts without a panel; FrameSetDialogBarPanel puts the dialog in later.
    DialogBar* bar = frame->AddDialogBar(BarName(barId), QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())), nullptr);
    bar->setVisible(true);
    return true;
}

bool FrameSetDialogBarPanel(MainFrame* frame, std::uint32_t barId, Hwnd panel)
{
    auto* bar = qobject_cast<DialogBar*>(FindBar(frame, barId));
    PDialog* dialog = PDialog::FromHwnd(panel);
    // Both handles are resolved before either object is touched, so a false answer leaves the bar
    // and the dialog as they were.
    if (!bar || !dialog)
        return false;
    bar->SetPanel(dialog);
    dialog->setVisible(true);
    return true;
}

Hwnd FrameDialogBarPanel(const MainFrame* frame, std::uint32_t barId)
{
    auto* bar = qobject_cast<DialogBar*>(FindBar(frame, barId));
    auto* dialog = bar ? qobject_cast<PDialog*>(bar->panel()) : nullptr;
    return dialog ? dialog->hwnd() : kNoWindow;
}

bool FrameSetBarCaption(MainFrame* frame, std::uint32_t barId, std::string_view caption)
{
    QWidget* bar = FindBar(frame, barId);
    if (!bar)
        return false;
    bar->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    return true;
}

std::string FrameBarCaption(const MainFrame* frame, std::uint32_t barId)
{
    QWidget* bar = FindBar(frame, barId);
    return bar ? bar->windowTitle().toStdString() : std::string();
}

bool FrameSetDialogBarLayoutHook(MainFrame* frame, std::uint32_t barId,
                                 std::function<FrameBarSize(int length, unsigned mode)> hook)
{
    auto* bar = qobject_cast<DialogBar*>(FindBar(frame, barId));
    if (!bar)
        return false;
    // An empty hook is passed on as empty. Wrapped in the lambda below it would look like a set
    // one, and calling it would throw std::bad_function_call.
    if (!hook) {
        bar->SetLayoutHook({});
        return true;
    }
    bar->SetLayoutHook([hook = std::move(hook)](int length, unsigned mode) {
        const FrameBarSize size = hook(length, mode);
        return QSize(size.cx, size.cy);
    });
    return true;
}

bool FrameFloatBar(MainFrame* frame, std::uint32_t barId, Point16 screen)
{
    auto* bar = qobject_cast<QDockWidget*>(FindBar(frame, barId));
    // Finding a bar proves that the frame is not null, as FindBar gives null for a null frame, so
    // the frame needs no check of its own. A bar that is not a dock widget fails the cast and
    // cannot float.
    return bar && frame->FloatBar(bar, QPoint(screen.x, screen.y));
}

bool FrameIsBarFloating(const MainFrame* frame, std::uint32_t barId)
{
    auto* bar = qobject_cast<QDockWidget*>(FindBar(frame, barId));
    return bar && bar->isFloating();
}

Point16 FrameBarFloatingPos(const MainFrame* frame, std::uint32_t barId)
{
    auto* bar = qobject_cast<QDockWidget*>(FindBar(frame, barId));
    // {0, 0} is also the answer for a bar floating exactly there; FrameIsBarFloating tells the two
    // apart.
    if (!bar || !bar->isFloating())
        return Point16{0, 0};
    return Point16{static_cast<std::int16_t>(bar->x()), static_cast<std::int16_t>(bar->y())};
}

bool FrameSetStatusBarResizeHook(MainFrame* frame, std::function<void(int cx, int cy)> hook)
{
    StatusBar* bar = FindStatusBar(frame);
    if (!bar)
        return false;
    // Found by name: the watcher has no meta-object of its own to cast to.
    for (QObject* old : bar->findChildren<QObject*>(ResizeWatcher::kName, Qt::FindDirectChildrenOnly))
        delete old;
    // With the old watchers gone, only the newest hook is called on a resize. Passing an empty
    // hook turns the reports off, because the watcher tests it before each call.
    new ResizeWatcher(bar, std::move(hook));
    return true;
}

// The content must have its final size before this call, since the size it has now is the one that
// gets fixed.
bool FrameAddWindowBar(MainFrame* frame, std::uint32_t barId, std::string_view caption, Hwnd content)
{
    PWindow* window = PWindow::FromHwnd(content);
    if (!frame || !window || barId == AFX_IDW_STATUS_BAR || FindBar(frame, barId))
        return false;
    // A row of its own below the bars already there.
    frame->mainWindow()->addToolBarBreak();
    ToolBar* bar = frame->AddToolBar(BarName(barId), QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    // The window sizes itself (by moves of the program's); the bar's layout
    // must keep that size rather than stretch it.
    window->setFixedSize(window->size());
    bar->addWidget(window);
    window->setVisible(true);
    bar->setVisible(true);
    return true;
}

bool FrameLockUpdates(MainFrame* frame, bool lock)
{
    QWidget* w = frame ? frame->window() : nullptr;
    if (!w)
        return false;
    // This is a plain switch, not a count: after two locks a single unlock lets the window paint
    // again.
    w->setUpdatesEnabled(!lock);
    return true;
}

FramePlacement FrameGetPlacement(const MainFrame* frame)
{
    FramePlacement answer;
    if (!frame)
        return answer;
    const WindowPlacement p = frame->GetPlacement();
    answer.showCmd = static_cast<int>(p.showCmd);
    answer.normal = p.normal;
    return answer;
}

bool FrameSetPlacement(MainFrame* frame, const FramePlacement& placement)
{
    if (!frame || !frame->window())
        return false;
    // Starts from the current placement, so whatever FramePlacement does not carry keeps its
    // present value.
    WindowPlacement p = frame->GetPlacement();
    p.showCmd = static_cast<unsigned>(placement.showCmd);
    p.normal = placement.normal;
    frame->SetPlacement(p);
    return true;
}

bool FrameSetFullScreen(MainFrame* frame, bool on)
{
    if (!frame || !frame->window())
        return false;
    frame->SetFullScreen(on);
    // The answer is whether the frame now reports the state asked for, so asking for the state it
    // is already in succeeds too.
    return frame->IsFullScreen() == on;
}

bool FrameIsFullScreen(const MainFrame* frame) { return frame && frame->IsFullScreen(); }

bool FrameSetStatusBarAfterPaint(MainFrame* frame, std::function<void(Dc& dc)> hook)
{
    StatusBar* bar = FindStatusBar(frame);
    if (!bar)
        return false;
    bar->SetAfterPaint(std::move(hook));
    return true;
}

Rect16 FrameStatusPaneRect(const MainFrame* frame, int pane)
{
    StatusBar* bar = FindStatusBar(frame);
    return bar ? ToRect16(bar->ItemRect(pane)) : Rect16{};
}

bool FrameInvalidateStatusBar(MainFrame* frame)
{
    StatusBar* bar = FindStatusBar(frame);
    if (!bar)
        return false;
    bar->update();
    return true;
}

// Nothing held for the frame changes until the items have loaded, so a failed load leaves the old
// menu and keys working. The accelerators are looked up under the same id, but a menu without them
// is no failure.
bool FrameLoadMenu(MainFrame* frame, const ResourceLibrary& library, std::uint32_t id,
                   const std::function<void(std::vector<MenuItem>&)>& edit)
{
    if (!frame || !frame->mainWindow())
        return false;
    std::vector<MenuItem> items;
    if (LoadMenuItems(library, id, items) != kStatusOk)
        return false;
    // The caller's changes must come before Build, which makes the menu bar from the items.
    if (edit)
        edit(items);
    std::vector<AccelEntry> keys;
    const bool hasKeys = LoadAccelEntries(library, id, keys) == kStatusOk;
    // The first load for a frame makes the entry here; later loads find it with the recent-file
    // list and folder callback still set.
    FrameMenus& held = MenusOf()[frame];
    auto menu = std::make_unique<MenuBar>(frame->hwnd(), frame->router());
    menu->Build(items);
    if (held.recent)
        menu->SetRecentFiles(held.recent, held.currentFolder);
    // The old bar leaves the window while its MenuBar object is still held; that object is
    // destroyed only by the assignment below, once the new bar is in place.
    if (held.menu)
        frame->mainWindow()->setMenuBar(nullptr);
    frame->SetMenuBar(menu.get());
    held.menu = std::move(menu);
    // The old table goes even when the new menu has no keys, so its shortcuts cannot outlive the
    // menu they came with. It also goes before the next one is built, so the two never exist side
    // by side.
    held.accelerators.reset();
    if (hasKeys)
        held.accelerators = std::make_unique<AcceleratorTable>(frame->hwnd(), std::move(keys), frame->router());
    return true;
}

std::vector<std::string> FrameMenuTitles(const MainFrame* frame)
{
    std::vector<std::string> titles;
    if (!frame || !frame->mainWindow() || !frame->mainWindow()->menuWidget())
        return titles;
    auto* bar = qobject_cast<QMenuBar*>(frame->mainWindow()->menuWidget());
    if (!bar)
        return titles;
    // These are the action texts as stored, including any & that marks an access key.
    for (QAction* action : bar->actions())
        titles.push_back(action->text().toStdString());
    return titles;
}

bool FrameMenuInUse(const MainFrame* frame)
{
    // Any open popup in the application counts, a combo box's list included, and even with a null
    // frame. The check of the bar below adds the case where a title is active but no menu has
    // dropped down.
    if (QApplication::activePopupWidget())
        return true;
    if (!frame || !frame->mainWindow())
        return false;
    const auto* bar = qobject_cast<QMenuBar*>(frame->mainWindow()->menuWidget());
    return bar && bar->activeAction();
}

void FrameSetTitle(MainFrame* frame, std::string_view title)
{
    if (frame)
        frame->SetTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

std::vector<std::string> FrameMenuItems(const MainFrame* frame, std::size_t menuIndex)
{
    std::vector<std::string> items;
    auto it = MenusOf().find(frame);
    if (it == MenusOf().end() || !it->second.menu)
        return items;
    MenuBar& menus = *it->second.menu;
    const QList<QAction*> tops = menus.bar()->actions();
    // The index counts the bar's top entries from 0; one past the end, or an entry that opens no
    // menu, gives an empty list.
    if (menuIndex >= static_cast<std::size_t>(tops.size()) || !tops[static_cast<qsizetype>(menuIndex)]->menu())
        return items;
    QMenu* menu = tops[static_cast<qsizetype>(menuIndex)]->menu();
    // Called before the items are read, so the list shows the menu as this update leaves it. A
    // separator is listed as "-", and a disabled "Paste" as "Paste (grey)".
    menus.UpdateMenu(menu);
    for (QAction* a : menu->actions())
        items.push_back(a->isSeparator() ? std::string("-")
                                         : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
    return items;
}

bool FrameSetRecentFiles(MainFrame* frame, const RecentFileList* list, std::function<std::string()> currentFolder)
{
    auto it = MenusOf().find(frame);
    // FrameLoadMenu has to come first: without a menu the list is neither shown nor remembered.
    if (it == MenusOf().end() || !it->second.menu)
        return false;
    // The pointer is kept without ownership and handed to menus loaded later, so the list must
    // stay alive until the frame is destroyed or another list is set.
    it->second.recent = list;
    // Copied here because the next call moves the callback away; the kept copy serves the menus
    // loaded later.
    it->second.currentFolder = currentFolder;
    it->second.menu->SetRecentFiles(list, std::move(currentFolder));
    return true;
}

bool FrameShowStatusProgress(MainFrame* frame, const Rect16& rect)
{
    StatusBar* bar = FindStatusBar(frame);
    if (!bar)
        return false;
    // Width and height come from exclusive edges, matching ToRect16, so a rectangle from
    // FrameStatusPaneRect can be passed in unchanged.
    bar->Progress(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    return true;
}

void FrameHideStatusProgress(MainFrame* frame)
{
    // The progress bar is looked up by type inside the status bar; as long as there is none,
    // nothing happens.
    if (StatusBar* bar = FindStatusBar(frame))
        if (auto* progress = bar->findChild<QProgressBar*>())
            progress->hide();
}

void FrameSetStatusProgress(MainFrame* frame, int percent)
{
    if (StatusBar* bar = FindStatusBar(frame))
        if (auto* progress = bar->findChild<QProgressBar*>())
            progress->setValue(std::clamp(percent, 0, 100));
}

bool FrameIsStatusProgressShown(const MainFrame* frame)
{
    StatusBar* bar = FindStatusBar(frame);
    auto* progress = bar ? bar->findChild<QProgressBar*>() : nullptr;
    return progress && !progress->isHidden();
}

// Gives null when the bitmap is not found or cannot be turned into a picture. The other splash
// calls accept null, so a caller can carry on without a splash. Otherwise the caller owns the
// result and ends it with SplashDestroy.
SplashScreen* SplashCreate(const ResourceLibrary& library, std::uint32_t bitmapId, std::function<void()> onClick)
{
    std::span<const std::byte> dib;
    QImage picture;
    if (library.bitmapDib(bitmapId, dib) != kStatusOk || QImageFromDib(dib, picture) != kStatusOk)
        return nullptr;
    auto window = std::make_unique<SplashWindow>(std::move(picture), std::move(onClick));
    window->show();
    return new SplashScreen(std::move(window));
}

void SplashDestroy(SplashScreen* splash) { delete splash; }

void SplashRaise(SplashScreen* splash)
{
    // A splash that has been hidden is left alone.
    if (splash && splash->window()->isVisible())
        splash->window()->raise();
}

void SplashHide(SplashScreen* splash)
{
    if (splash)
        splash->window()->hide();
}

bool SplashIsShown(const SplashScreen* splash) { return splash && splash->window()->isVisible(); }

void SplashClick(SplashScreen* splash)
{
    if (!splash)
        return;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the press before it returns and does not take the event over, so an event
    // on the stack will do. Only a press is sent, with no release after it.
    QCoreApplication::sendEvent(splash->window(), &press);
}

void FrameAcceptFiles(MainFrame* frame, bool accept)
{
    if (frame)
        frame->DragAcceptFiles(accept);
}
