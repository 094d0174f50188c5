#pragma once
// The window adapter over Qt: a QWidget whose input, size, move and close
// events become messages to the window's procedure, and the application-wide
// event filter that blocks input for disabled windows, routes the mouse to the
// capture window, counts input, runs the pre-translate hooks and applies the
// pump scopes' input policies.

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/messages.h"
#include "platform/system_info.h"
#include "platform/window_ops.h"

class QLocale;

class QEvent;
class QMouseEvent;
class QKeyEvent;
class QPainter;
class QScrollBar;
class QWheelEvent;

// The application object of the program and of the tests. Its notify() sees
// every event once, at the first widget that receives it, before any filter or
// propagation to parents: there the layer counts input, applies the pump scopes'
// input policies, blocks input of disabled windows, routes the mouse to the
// capture window and runs the pre-translate hooks.
class PApplication : public QApplication {
    Q_OBJECT
public:
    PApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the layer into the running application: the window host (posted
// messages, paints and timers delivered from Qt's loop), the windows' retained
// surfaces (platform/window_dc.h), the event filter, the
// cursor handlers, the beep, the system locale and the screen size. Safe to call
// again (tests call it after resetting the table).
void InitPlatformQt();

class PWindow : public QWidget {
    Q_OBJECT
public:
    // Creates the widget and its table entry. `parent` may be kNoWindow (a
    // top-level window) or another layer window, whose widget becomes the Qt parent.
    explicit PWindow(WindowProc proc, Hwnd parent = kNoWindow, Qt::WindowFlags flags = {});
    ~PWindow() override;

    Hwnd hwnd() const { return hwnd_; }
    // The layer window of a widget: the widget itself or its nearest ancestor.
    static PWindow* ForWidget(QWidget* widget);
    static PWindow* FromHwnd(Hwnd hwnd);

    // The drawing package installs how a window's retained surface is blitted;
    // without one the client area shows the button face.
    using SurfaceBlitter = std::function<void(Hwnd hwnd, QPainter& painter, const QRect& area)>;
    static void SetSurfaceBlitter(SurfaceBlitter blitter);

    // Asks GetMinMaxInfo and applies the minimum track size.
    void applyMinMaxInfo();

    // Called by the table when the entry goes away.
    void detachFromTable() { hwnd_ = kNoWindow; }

    // Scroll bars (SB_HORZ, SB_VERT); see platform/window_ops.h.
    void setScrollBarShown(int bar, bool shown);
    bool scrollBarShown(int bar) const;
    void setScrollBarInfo(int bar, const ScrollInfo& info);
    ScrollInfo scrollBarInfo(int bar) const;
    // The client area: the widget less its shown scroll bars.
    QSize clientSize() const;
    // Whether the widget is one of this window's own scroll bars.
    bool isOwnScrollBar(const QWidget* widget) const;
    // A child window shows, and takes the mouse, only inside its parent
    // window's client area: never over the parent's scroll bars or the box
    // between them. Kept as the child moves or resizes and as the parent's
    // client changes.
    void clipToParentClient();

    // A top-level window placed before the window manager has framed it: the
    // frame's margins are not known yet, so the place asked is kept and the
    // frame is moved there once the manager has framed the window.
    void placeFrameLater(std::optional<QPoint> frame) { pendingFrame_ = frame; }
    // The margins the window manager gave the last framed top-level window:
    // the best guess for a window not framed yet (zero until one was seen).
    static QMargins LastFrameMargins();
    // The window manager's margins around this top-level window, when known.
    std::optional<QMargins> knownFrameMargins() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QScrollBar* ensureScrollBar(int bar);
    void layoutScrollBars();
    // Tells the table and the procedure of a new client size, and invalidates
    // what it uncovers (everything the first time).
    void applyClientSize(bool always);

    Hwnd hwnd_ = kNoWindow;
    bool shownOnce_ = false;
    QScrollBar* bars_[2] = {nullptr, nullptr};
    QSize client_;
    std::optional<QPoint> pendingFrame_;
    // A mask set by clipToParentClient.
    bool clipped_ = false;
};

// Creates a layer window and answers its handle (kNoWindow on failure).
Hwnd CreatePWindow(WindowProc proc, Hwnd parent = kNoWindow, Qt::WindowFlags flags = {});

// Translation of Qt input into messages, for `target`'s client coordinates.
// A key press with text gives KeyDown then Char (SysKeyDown/SysChar with Alt).
std::vector<Msg> TranslateInput(QWidget* target, QEvent* event);
std::uint32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
std::uint16_t KeyFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// The locale facts of a Qt locale (the system one is installed by InitPlatformQt).
LocaleInfo LocaleInfoFromQt(const QLocale& locale);

// The layer window under a point in global (screen) coordinates.
Hwnd WindowFromPoint(const QPoint& global);

// What becomes of the user's input or request while a pump scope is open:
// delivered now, dropped, or held and handed over once the work has ended
// (platform/qt/message_loop.h).
enum class InputFate { Deliver, Drop, Hold };

// Input policies of pump scopes, innermost last. A policy answers the event's
// fate; it sees the requests of IsRequestEvent too, and the shortcut check
// that comes before a key press (a press held or dropped is no shortcut
// either). Paint and timer events of Qt are not input.
using InputPolicy = std::function<InputFate(QWidget* target, Hwnd window, QEvent* event)>;
void PushInputPolicy(InputPolicy policy);
void PopInputPolicy();

// Pre-translate hooks see each input message first (the application's hook
// first, then the registered translators such as accelerator tables), each
// message of the event in turn; answering true eats the whole event. The
// message's hwnd is the layer window that would receive it.
using PreTranslateHook = std::function<bool(const Msg& msg)>;
void SetPreTranslateHook(PreTranslateHook hook);
int AddInputTranslator(PreTranslateHook hook);
void RemoveInputTranslator(int token);

// Called around the delivery of each input event (a key, a button, a double
// click, the wheel, a move) to a window: the program marks each as one action
// of the user, as it marks each routed command. The calls nest when a window
// opens a modal one from its input.
void SetInputActionHooks(std::function<void()> begin, std::function<void()> end);

// Listeners told of every delivered input event and message, for idle scheduling.
// `input` is true for user input (keys, buttons, wheel), false for messages.
void SetActivityListener(std::function<void(bool input)> listener);

// Number of key and mouse-button events seen by the filter since start.
std::uint64_t InputEventCount();

// Input seen since the last call: mouse-button events, and the layer window
// each key event went to (kNoWindow for widgets outside the layer; at most the
// last 64 are kept, `keys` counts them all).
struct PendingInput {
    int buttons = 0;
    int keys = 0;
    std::vector<Hwnd> keyWindows;
};
PendingInput TakePendingInput();

// True when `event` is user input the filter counts and blocks.
bool IsInputEvent(const QEvent* event);
// What the user asks of a window besides input proper: a shortcut, a context
// menu, a drag's drop, the window manager's close box. The input policies of
// pump scopes rule over these as over input.
bool IsRequestEvent(const QEvent* event);
bool IsKeyEvent(const QEvent* event);
