#pragma once
// The MDI main frame, its child frames, the dockable dialog bar, the splash
// window and the saved window placement and bar layout.
//
// The main frame is a layer window (so it has a handle and a procedure that
// receives Close, InitMenu, DropFiles...) holding a QMainWindow with a QMdiArea
// as its centre. Child frames are MDI sub-windows whose client is a layer
// window; their geometry is the program's to compute: the frame answers its
// decoration sizes, asks its client for the minimum track size and can be kept
// inside the MDI client.

#include <QDockWidget>
#include <QImage>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commands.h"
#include "platform/frame_host.h"
#include "platform/messages.h"
#include "platform/profile.h"

class QMainWindow;
class QMdiArea;
class QWindow;
class PWindow;
class MenuBar;
class StatusBar;
class ToolBar;
class MainFrame;

// Where the frame's placement and bar layout are kept in the profile.
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kWindowPosKey = "WindowPos";
constexpr const char* kBarLayoutKey = "BarLayout";
// Whether the status bar is shown ("1" or "0"), which the bars' layout does not hold.
constexpr const char* kStatusBarKey = "StatusBar";

// The ten numbers of a saved placement: flags, show command, minimised and
// maximised positions, normal rectangle (screen coordinates, frame excluded).
struct WindowPlacement {
    unsigned flags = 0;
    unsigned showCmd = 1;
    Point16 minPosition{-1, -1};
    Point16 maxPosition{-1, -1};
    Rect16 normal;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};
// "%u %u %d %d %d %d %d %d %d %d".
std::string FormatWindowPlacement(const WindowPlacement& placement);
// Needs exactly ten numbers that fit their fields and a normal rectangle that
// is not empty; anything else answers nullopt.
std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text);

class ChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // Made by MainFrame::CreateChildFrame; `clientProc` is the procedure of the
    // frame's client window (DefWindowProc when empty).
    ChildFrame(MainFrame* frame, WindowProc clientProc);
    ~ChildFrame() override;

    Hwnd clientHwnd() const { return client_; }
    MainFrame* mainFrame() const { return main_.data(); }

    // The frame's rectangle in MDI-client coordinates, decoration included.
    Rect16 FrameRect() const;
    // Exact: the rectangle even when it is below the frame's minimum size.
    bool MoveFrame(const Rect16& rect, bool exact = false);
    // Decoration thickness on each side (frame minus client), as the frame is
    // actually drawn; the fitting arithmetic of the frames works with these.
    Rect16 DecorationInsets() const;
    // Asks the client GetMinMaxInfo and makes its minimum track size (whole
    // frame) the frame's minimum size. Answers the size applied.
    Point16 ApplyMinMaxInfo();
    // Moves the frame so that it lies inside the MDI client as far as its size
    // allows (the top-left corner wins when it is larger).
    void KeepInsideClient();

    // Decides on a close request (close box, Ctrl+F4): answering false keeps
    // the frame. Without a handler the frame closes.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    // Closes without asking (the document is going away); the widget is
    // deleted later by the event loop.
    void Destroy();

    // Told when the frame becomes the active document window (true) and when
    // another one does (false).
    void SetActivationHandler(std::function<void(bool active)> handler) { activation_ = std::move(handler); }
    void NotifyActivation(bool active)
    {
        if (activation_)
            activation_(active);
    }

    // Told when a Window menu command (cascade, tile) has given the frame its
    // place and size, which are then the user's choice.
    void SetArrangedHandler(std::function<void()> handler) { arranged_ = std::move(handler); }
    void NotifyArranged()
    {
        if (arranged_)
            arranged_();
    }

    // Whether the frame has been given its place (MdiPlaceNewFrame, cascade,
    // tile): until then it lies where the area put it for the time being,
    // and new frames are placed without regard to it.
    void SetPlaced() { placed_ = true; }
    bool IsPlaced() const { return placed_; }
    // Whether a Window command (cascade, tile) gave the frame its place, as
    // against a place of its own as a new frame.
    void SetArranged(bool arranged) { arrangedPlace_ = arranged; }
    bool IsArranged() const { return arrangedPlace_; }
    // The rectangle the frame has shown normal: where it is now, or, while
    // it is minimised or maximised, where it comes back to (empty when it
    // was never shown normal).
    Rect16 RestoredRect() const;

    // The object attached by the document/view core.
    void setTag(void* tag) { tag_ = tag; }
    void* tag() const { return tag_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class MainFrame;
    void Unlist();
    void KeepRestoredRect();

    // The frame may outlive its main frame object by a turn of the loop (a
    // deferred delete), so it never keeps a plain pointer to it.
    QPointer<MainFrame> main_;
    Hwnd client_ = kNoWindow;
    std::function<bool()> closeHandler_;
    std::function<void(bool active)> activation_;
    std::function<void()> arranged_;
    bool destroying_ = false;
    bool placed_ = false;
    // Whether the frame was maximised when its last resize ended.
    bool maximizedBefore_ = false;
    bool arrangedPlace_ = false;
    QRect restored_;
    void* tag_ = nullptr;
};


// A dock bar whose content is a panel (built elsewhere, from a dialog
// template). Its controls are updated through the router at idle; a new panel
// replaces the old one and the bar keeps its floating state, side and position.
class DialogBar : public QDockWidget {
    Q_OBJECT
public:
    // Answers the panel's size for a mode (LM_ bits) and a length (-1: any).
    using LayoutHook = std::function<QSize(int length, unsigned mode)>;

    DialogBar(const QString& objectName, const QString& caption, CommandRouter* router, QWidget* parent = nullptr);
    ~DialogBar() override;
    // Takes ownership of the panel; the previous one is deleted. The size
    // comes from the layout hook when there is one.
    void SetPanel(QWidget* panel);
    QWidget* panel() const { return widget(); }
    void UpdateCmdUI();

    // The hook is asked whenever the bar docks, floats or gets a new panel:
    // docked at the top or bottom with LM_HORZDOCK | LM_HORZ | LM_STRETCH, at
    // a side with LM_VERTDOCK | LM_STRETCH, floating with LM_MRUWIDTH. A
    // length of kLayoutStretch leaves that direction to the dock; any other
    // length fixes the panel's size in that direction.
    void SetLayoutHook(LayoutHook hook);
    // Asks the hook for the current state and applies the answer; answers it
    // (an invalid size without a hook or panel).
    QSize ApplyDynamicLayout();
    unsigned CurrentLayoutMode() const;

private:
    CommandRouter* router_;
    LayoutHook layout_;
    int idleToken_ = 0;
};

class MainFrame : public QObject {
    Q_OBJECT
public:
    MainFrame(WindowProc proc, CommandRouter* router);
    ~MainFrame() override;

    Hwnd hwnd() const { return hwnd_; }
    QWidget* window() const;
    QMainWindow* mainWindow() const { return main_; }
    QMdiArea* mdiArea() const { return mdi_; }
    CommandRouter* router() const { return router_; }

    // The program's title for the caption, which adds " - " and the active
    // child frame's title while there is one.
    void SetTitle(const QString& title);
    QString title() const { return title_; }

    // The menu bar goes on the frame; its item prompts go to the status bar.
    void SetMenuBar(MenuBar* menu);
    // The status bar, made on first use; it becomes the current status sink.
    StatusBar* statusBar();
    ToolBar* AddToolBar(const QString& objectName, const QString& caption, Qt::ToolBarArea area = Qt::TopToolBarArea);
    // A dialog bar docked at the top or bottom (or floating).
    // `sides` are where it may dock (top and bottom unless told otherwise).
    DialogBar* AddDialogBar(const QString& objectName, const QString& caption, QWidget* panel,
                            Qt::DockWidgetArea area = Qt::TopDockWidgetArea,
                            Qt::DockWidgetAreas sides = Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    // Floats a dock bar with its top-left at a global point, or docks it on a
    // side. Tool bars float only by the user's drag (the toolkit has no call for
    // it); a bar the program must float is a dock bar, which may hold a tool bar.
    bool FloatBar(QDockWidget* bar, const QPoint& global);
    bool DockBar(QDockWidget* bar, Qt::DockWidgetArea area);

    // Child frames, in creation order. The new frame asks its client for the
    // minimum track size, and is shown and activated.
    ChildFrame* CreateChildFrame(WindowProc clientProc, const QSize& clientSize = {});
    std::vector<ChildFrame*> ChildFrames() const;
    // The child frames in the area's stacking order, the one at the back first.
    std::vector<ChildFrame*> ChildFramesBackToFront() const;
    // The active child frame; `maximized` tells whether it is maximised.
    ChildFrame* MdiGetActive(bool* maximized = nullptr) const;
    void MdiActivate(ChildFrame* child);
    // The shown child frames in creation order; when `places` is given (the
    // Window menu's places) and the active one lies beyond them, it moves to
    // the last place, so that the menu always lists it.
    std::vector<ChildFrame*> MdiListedWindows(int places) const;
    // Activates the shown child frame, restoring it when minimised.
    bool MdiActivateShown(ChildFrame* child);
    // The MDI client area in its own coordinates.
    Rect16 MdiClientRect() const;
    // The bottom edge of the MDI client area on the screen.
    int MdiClientBottomOnScreen() const;
    // Whether the MDI client has the size the user will see: the main window
    // is shown and the window system has exposed it. Until then (and under a
    // window manager that is after the main window was placed and sized,
    // which happens some time after it is shown) the client's size is only
    // provisional, and nothing should be fitted to it.
    bool MdiClientSettled() const;
    // Listeners told whenever the MDI client becomes settled or changes its
    // size; the token removes one.
    int AddClientAreaListener(std::function<void()> listener);
    void RemoveClientAreaListener(int token);
    // Told when the status bar's message pane goes back to its idle text or
    // is emptied: a menu item's or a tool button's prompt ended, a progress
    // run or a dialog ended, a status text was cleared. A window that keeps
    // its own text there shows it again.
    void SetStatusIdleHandler(std::function<void()> handler) { statusIdle_ = std::move(handler); }

    WindowPlacement GetPlacement() const;
    void SetPlacement(const WindowPlacement& placement);
    // Writes "WindowPos" and the bar layout (the toolkit's own state as text)
    // into the "Settings" section.
    void SaveState(Profile& profile) const;
    // Restores what SaveState wrote; a missing or unsound value leaves that
    // part as it is. Answers whether the placement was applied.
    bool RestoreState(Profile& profile);

    void SetFullScreen(bool on);
    bool IsFullScreen() const;

    // Files dropped on the frame arrive as DropFiles with their paths.
    void DragAcceptFiles(bool accept);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ChildFrame;
    void ShowPrompt(std::uint32_t id);
    void UpdateTitle();
    // The active window was minimised: the window in front takes over.
    void HandOverFrom(ChildFrame* minimised);
    // The active window is closing: the one active before it takes over.
    void HandOverOnClose(ChildFrame* closing);
    // The topmost child frame shown and not minimised, other than `except`.
    ChildFrame* TopmostShown(const ChildFrame* except) const;
    // Tells the frames which one is now the active document window (none
    // when `any` is false).
    void ActiveChildChanged(bool any);
    void ClientAreaChanged();
    // The desktop's keys for the document windows (Ctrl+F4, Ctrl+F6,
    // Ctrl+Tab); true when the key was one of them.
    bool MdiKey(const Msg& m);

    CommandRouter* router_;
    Hwnd hwnd_ = kNoWindow;
    QPointer<QWidget> window_;
    QMainWindow* main_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    StatusBar* status_ = nullptr;
    std::vector<ChildFrame*> children_;
    QString title_;
    int menuKeyToken_ = 0;
    int mdiKeysToken_ = 0;
    bool acceptFiles_ = false;
    Qt::WindowStates beforeFullScreen_ = Qt::WindowNoState;
    QPointer<ChildFrame> activeChild_;
    QPointer<QWindow> watchedWindow_;
    QPointer<QWidget> mdiViewport_;
    std::vector<std::pair<int, std::function<void()>>> clientListeners_;
    std::function<void()> statusIdle_;
    int nextClientListener_ = 1;
};

// A frameless topmost window showing one picture, centred on the screen; a
// click calls the handler (which usually closes it).
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow(QImage picture, std::function<void()> onClick);
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    std::function<void()> onClick_;
};
