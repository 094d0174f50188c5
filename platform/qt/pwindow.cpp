#include "platform/qt/pwindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionTitleBar>
#include <QTabletEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/clock.h"
#include "platform/cursors.h"
#include "platform/pen_input.h"
#include "platform/qt/field_keys.h"
#include "platform/qt/message_loop.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"

namespace {

// Key targets remembered between two looks at the pending input.
constexpr std::size_t kKeptKeyWindows = 64;
// The arrows' step of a bar whose owner names none: pixels of an image.
constexpr int kDefaultScrollLine = 8;
// What the toolkit adds to a minimised document window's title bar: its
// frame above and below.
constexpr int kMinimizedFrameHeight = 8;

const QEvent::Type kPostedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Delivers the table's posted messages, paints and timers from Qt's loop.
class Dispatcher : public QObject {
public:
    Dispatcher()
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { RunTimers(); });
    }

    void Wake()
    {
        if (HasPendingPosted() && !postedQueued) {
            postedQueued = true;
            QCoreApplication::postEvent(this, new QEvent(kPostedEvent));
        }
        if (HasPendingPaints() && !paintQueued) {
            // Low priority: paints come after input and posted messages, as the
            // classic queue made them.
            paintQueued = true;
            QCoreApplication::postEvent(this, new QEvent(kPaintEvent), Qt::LowEventPriority);
        }
        ArmTimer();
    }

    void ArmTimer()
    {
        auto delay = NextTimerDelay();
        if (!delay) {
            timer.stop();
            return;
        }
        int ms = static_cast<int>(std::min<std::uint32_t>(*delay, 24u * 3600 * 1000));
        if (!timer.isActive() || timer.remainingTime() > ms || timer.remainingTime() < 0)
            timer.start(ms);
    }

    void RunTimers();

    std::function<void(bool)> activity;
    QTimer timer;
    bool postedQueued = false;
    bool paintQueued = false;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kPostedEvent) {
            postedQueued = false;
            if (DispatchPosted() > 0 && activity)
                activity(false);
            Wake();
            return true;
        }
        if (e->type() == kPaintEvent) {
            paintQueued = false;
            DispatchPaints();
            Wake();
            return true;
        }
        return QObject::event(e);
    }
};

struct State {
    Dispatcher* dispatcher = nullptr;
    std::map<Hwnd, QPointer<PWindow>> widgets;
    std::vector<InputPolicy> policies;
    PreTranslateHook preTranslate;
    std::vector<std::pair<int, PreTranslateHook>> translators;
    int nextTranslator = 1;
    std::function<void(bool)> activity;
    std::function<void()> inputActionBegin;
    std::function<void()> inputActionEnd;
    std::uint64_t inputCount = 0;
    PendingInput pending;
    Hwnd hover = kNoWindow;
    int lastActive = -1;  // last ActivateApp value sent
    PWindow::SurfaceBlitter blitter;
    // When the latest key with a time was typed (the window system's clock).
    quint64 lastKeyTime = 0;
    // The access key that last pressed a button of a modal window: the
    // window and when the key was typed; `armed` until a key typed later
    // than the keys typed with it comes.
    struct {
        QPointer<QWidget> window;
        quint64 time = 0;
        bool armed = false;
    } accessKey;
} state;

void Dispatcher::RunTimers()
{
    if (DispatchTimers() > 0 && activity)
        activity(false);
    ArmTimer();
}

Qt::CursorShape QtShapeOf(CursorShape shape)
{
    switch (shape) {
    case CursorShape::Arrow: return Qt::ArrowCursor;
    case CursorShape::IBeam: return Qt::IBeamCursor;
    case CursorShape::Wait: return Qt::WaitCursor;
    case CursorShape::Cross: return Qt::CrossCursor;
    case CursorShape::UpArrow: return Qt::UpArrowCursor;
    case CursorShape::SizeNwse: return Qt::SizeFDiagCursor;
    case CursorShape::SizeNesw: return Qt::SizeBDiagCursor;
    case CursorShape::SizeWe: return Qt::SizeHorCursor;
    case CursorShape::SizeNs: return Qt::SizeVerCursor;
    case CursorShape::SizeAll: return Qt::SizeAllCursor;
    case CursorShape::No: return Qt::ForbiddenCursor;
    case CursorShape::Picture: return Qt::ArrowCursor;
    }
    return Qt::ArrowCursor;
}

QCursor QtCursorOf(std::uint32_t number)
{
    CursorShape shape = CursorShapeOf(number);
    if (shape != CursorShape::Picture)
        return QCursor(QtShapeOf(shape));
    auto picture = FindCursorPicture(number);
    if (!picture)
        return QCursor(Qt::ArrowCursor);
    QImage image(picture->width, picture->height, QImage::Format_ARGB32);
    for (int y = 0; y < picture->height; ++y)
        std::copy_n(picture->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width),
                    picture->width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return QCursor(QPixmap::fromImage(image), picture->hotX, picture->hotY);
}

void ShowCursorNumber(std::uint32_t number)
{
    Hwnd target = GetCapture() != kNoWindow ? GetCapture() : state.hover;
    if (PWindow* w = PWindow::FromHwnd(target))
        w->setCursor(QtCursorOf(number));
}

void ShowWaitOverride(bool on)
{
    if (!on) {
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The operation holds the loop: the window system is caught up first, so
    // that the pointer changes now and what a menu closed a moment ago
    // uncovered is painted. As in any long operation's pump, keys and clicks
    // meanwhile wait for the end of the work, and so does the program's own.
    PumpKeysOnly hold;
    QGuiApplication::sync();
}

void OnCaptureChanged(Hwnd now, Hwnd old)
{
    if (PWindow* w = PWindow::FromHwnd(old); w && QWidget::mouseGrabber() == w)
        w->releaseMouse();
    if (PWindow* w = PWindow::FromHwnd(now); w && w->isVisible())
        w->grabMouse();
}

void OnDestroyed(Hwnd hwnd, void*)
{
    auto it = state.widgets.find(hwnd);
    if (it == state.widgets.end())
        return;
    QPointer<PWindow> w = it->second;
    state.widgets.erase(it);
    if (state.hover == hwnd)
        state.hover = kNoWindow;
    if (w) {
        w->detachFromTable();
        w->hide();
        // Later: the window may be destroying itself from inside its own handler.
        w->deleteLater();
    }
}

// Telephone country numbers of the territories the program distinguishes; the
// rest answer 1 like the classic default.
int CountryCodeOf(QLocale::Territory t)
{
    switch (t) {
    case QLocale::UnitedStates: return 1;
    case QLocale::Canada: return 2;
    case QLocale::Netherlands: return 31;
    case QLocale::Belgium: return 32;
    case QLocale::France: return 33;
    case QLocale::Spain: return 34;
    case QLocale::Italy: return 39;
    case QLocale::Switzerland: return 41;
    case QLocale::UnitedKingdom: return 44;
    case QLocale::Denmark: return 45;
    case QLocale::Sweden: return 46;
    case QLocale::Norway: return 47;
    case QLocale::Germany: return 49;
    case QLocale::Brazil: return 55;
    case QLocale::Australia: return 61;
    case QLocale::Japan: return 81;
    case QLocale::SouthKorea: return 82;
    case QLocale::China: return 86;
    default: return 1;
    }
}

std::uint16_t SizeKindOf(const QWidget* w)
{
    if (w->isMinimized())
        return SIZE_MINIMIZED;
    if (w->isMaximized())
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

Point16 ToPoint16(const QPoint& p)
{
    auto clamp16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return Point16{clamp16(p.x()), clamp16(p.y())};
}

bool IsMouseEvent(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

}  // namespace

LocaleInfo LocaleInfoFromQt(const QLocale& locale)
{
    LocaleInfo info;
    info.measurement = locale.measurementSystem() == QLocale::MetricSystem ? kMeasureMetric : kMeasureUs;
    info.decimal = locale.decimalPoint().toStdString();
    info.thousands = locale.groupSeparator().toStdString();
    info.list = ListSeparatorFor(info.decimal);
    info.countryCode = CountryCodeOf(locale.territory());
    return info;
}

bool IsKeyEvent(const QEvent* e) { return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease; }

bool IsInputEvent(const QEvent* e)
{
    return IsMouseEvent(e) || IsKeyEvent(e) || e->type() == QEvent::Wheel;
}

bool IsRequestEvent(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    // The window manager's close box; the program's own closes are its business.
    case QEvent::Close: return e->spontaneous();
    default: return false;
    }
}

// --- PApplication ---------------------------------------------------------------

namespace {

// A button's access key presses it at once. The toolkit shows the press for
// a tenth of a second and only then clicks, checks or chooses: an Enter typed
// in that tenth ran OK (or the default button of a message box) on the choice
// the dialog had before the key. Whatever the keyboard chose before Enter is
// chosen when Enter comes. A choice or a check box takes the focus as it
// would have; a letter that two controls share is left to the toolkit, which
// moves the focus between them.
bool ClickAtOnce(QObject* receiver, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (!button)
        return false;
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    if (shortcut->isAmbiguous() || button->shortcut().isEmpty() || shortcut->key() != button->shortcut())
        return false;
    if (!button->isEnabled())
        return true;
    if (button->isCheckable() && (button->focusPolicy() & Qt::ClickFocus))
        button->setFocus(Qt::ShortcutFocusReason);
    QWidget* window = button->window();
    const bool modal = window == QApplication::activeModalWidget();
    button->click();
    // Armed after the click: a box the click opened takes its keys in its
    // own loop, inside the click, as typed-ahead keys go to a new box.
    if (modal && state.lastKeyTime != 0)
        state.accessKey = {window, state.lastKeyTime, true};
    return true;
}

// The top-level widget a key is addressed to: the toolkit hands a key from
// the window system first to the window system's window (no widget), then
// to the widget with the focus in it. Null for anything else.
QWidget* WindowOfReceiver(QObject* receiver)
{
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window();
    if (receiver->isWindowType())
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == receiver)
                return w;
    return nullptr;
}

// Whether a key belongs to the access key that pressed a button of a modal
// window, typed with it, and finds that window gone. A quick typist's
// Alt+N then Return answers No in a box and means the Return for the box
// too: once the key has closed it, the Return would otherwise reach the
// window underneath (open the file selected in a contact sheet). While the
// window is still up (the key chose, checked or pressed something in it),
// the Return is that window's own, on its way in: it runs the window's
// default button on the choice the key made, and the keys that follow are
// the user's as any others. A Return (or Enter) that follows the access key
// within the interval that tells one key press from the next is taken as
// typed with it, and so are the keys let go in that interval; times are when
// the keys were typed, not when the program gets to them, so a program still
// busy with the answer takes the same keys. Any other key pressed, a key
// typed later or a mouse button ends it: that is the user's next step, and
// goes where the keyboard is, as keys typed ahead do. A key without a time
// (one the program makes) is never taken.
bool TypedWithAnAccessKeyWhoseWindowIsGone(QObject* receiver, const QKeyEvent& key)
{
    const quint64 time = key.timestamp();
    if (!state.accessKey.armed || time == 0)
        return false;
    const auto interval = static_cast<quint64>(std::max(0, QGuiApplication::styleHints()->keyboardInputInterval()));
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (time < state.accessKey.time || time - state.accessKey.time > interval ||
        (key.type() != QEvent::KeyRelease && !enter)) {
        state.accessKey.armed = false;
        return false;
    }
    QWidget* window = state.accessKey.window;
    if (!window || !window->isVisible())
        return true;
    // The window's own Return has come: what follows is the user's.
    if (key.type() == QEvent::KeyPress && WindowOfReceiver(receiver) == window)
        state.accessKey.armed = false;
    return false;
}

// The fate of the user's input or request: the innermost pump scope's
// policy decides; outside the scopes, input waits behind what is still held
// (platform/qt/message_loop.h). What the hand-over of held input delivers
// itself is not judged again.
InputFate Judge(QWidget* target, Hwnd window, QEvent* event)
{
    if (DeliveringHeldInput() && !event->spontaneous())
        return InputFate::Deliver;
    if (!state.policies.empty() && state.policies.back())
        return state.policies.back()(target, window, event);
    return HoldsInputFor(target, event) ? InputFate::Hold : InputFate::Deliver;
}

}  // namespace

PApplication::PApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PApplication::notify(QObject* receiver, QEvent* event)
{
    if (IsKeyEvent(event) || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (TypedWithAnAccessKeyWhoseWindowIsGone(receiver, *key)) {
            // Taken: an override accepted keeps the key from the shortcuts
            // (Return may be one underneath), and the key then comes here
            // as a press, which goes no further.
            event->accept();
            return true;
        }
        if (key->timestamp() != 0)
            state.lastKeyTime = key->timestamp();
    }
    if (event->type() == QEvent::ShortcutOverride && receiver->isWidgetType()) {
        // A key that is held or dropped is no shortcut now either: accepted
        // here, the override keeps it from the shortcuts, and the press that
        // follows is judged with the other keys.
        auto* target = static_cast<QWidget*>(receiver);
        PWindow* pw = PWindow::ForWidget(target);
        if (Judge(target, pw ? pw->hwnd() : kNoWindow, event) != InputFate::Deliver) {
            event->accept();
            return true;
        }
    }
    if (IsRequestEvent(event)) {
        // A shortcut may belong to an action rather than a widget: it acts
        // where the keyboard is. The other requests reach a window system's
        // window first and its widget next, where they are judged.
        const bool widget = receiver->isWidgetType();
        if (widget || event->type() == QEvent::Shortcut) {
            QWidget* target = widget ? static_cast<QWidget*>(receiver) : QApplication::focusWidget();
            PWindow* pw = target ? PWindow::ForWidget(target) : nullptr;
            switch (Judge(target, pw ? pw->hwnd() : kNoWindow, event)) {
            case InputFate::Deliver: break;
            case InputFate::Drop:
                // Refused: the window stays open, the drag finds no target
                // here, the menu and the shortcut do not come.
                event->ignore();
                return true;
            case InputFate::Hold: HoldInput(receiver, event); return true;
            }
        }
    }
    if (event->type() == QEvent::Shortcut && ClickAtOnce(receiver, event))
        return true;
    if (event->type() == QEvent::MouseButtonPress)
        state.accessKey.armed = false;
    if (!receiver->isWidgetType() || !IsInputEvent(event))
        return QApplication::notify(receiver, event);
    // Whatever the input starts and ends within its delivery (a key typed
    // into a box, a double click that completes a shape, a click in a tool
    // window) is one action of the user.
    struct InputAction {
        // The end that matches the begin, whatever is set meanwhile.
        std::function<void()> end;
        InputAction()
        {
            if (state.inputActionBegin && state.inputActionEnd) {
                end = state.inputActionEnd;
                state.inputActionBegin();
            }
        }
        ~InputAction()
        {
            if (end)
                end();
        }
        InputAction(const InputAction&) = delete;
        InputAction& operator=(const InputAction&) = delete;
    } action;
    auto* widget = static_cast<QWidget*>(receiver);
    PWindow* pw = PWindow::ForWidget(widget);
    Hwnd hwnd = pw ? pw->hwnd() : kNoWindow;
    bool counts = event->type() != QEvent::MouseMove;
    if (counts) {
        ++state.inputCount;
        if (IsKeyEvent(event)) {
            ++state.pending.keys;
            if (state.pending.keyWindows.size() < kKeptKeyWindows)
                state.pending.keyWindows.push_back(hwnd);
        } else if (event->type() != QEvent::Wheel) {
            ++state.pending.buttons;
        }
    }
    if (event->type() == QEvent::MouseMove && hwnd != kNoWindow)
        state.hover = hwnd;

    switch (Judge(widget, hwnd, event)) {
    case InputFate::Deliver: break;
    case InputFate::Drop: return true;
    case InputFate::Hold: HoldInput(receiver, event); return true;
    }

    // The capture window takes every mouse message, wherever the pointer is, even
    // over a window that is disabled (a popup of a modal box holding the mouse).
    Hwnd capture = GetCapture();
    if (capture != kNoWindow && IsMouseEvent(event) && capture != hwnd) {
        if (PWindow* cw = PWindow::FromHwnd(capture)) {
            if (IsInputBlocked(capture))
                return true;
            if (state.activity && counts)
                state.activity(true);
            for (const Msg& m : TranslateInput(cw, event))
                SendMsg(capture, m);
            return true;
        }
    }
    if (hwnd != kNoWindow && IsInputBlocked(hwnd))
        return true;

    if (state.activity && counts)
        state.activity(true);

    const FieldKey field = event->type() == QEvent::KeyPress ? FieldKeyOf(widget, *static_cast<QKeyEvent*>(event))
                                                              : FieldKey::NotAField;
    if (pw && (state.preTranslate || !state.translators.empty())) {
        // A copy: a translator may remove itself.
        auto translators = state.translators;
        for (Msg m : TranslateInput(pw, event)) {
            m.hwnd = hwnd;
            if (state.preTranslate && state.preTranslate(m))
                return true;
            // A key the focused field edits with is the field's, not a
            // shortcut's (field_keys.h).
            if (field == FieldKey::Edits)
                continue;
            for (auto& [token, hook] : translators)
                if (hook && hook(m))
                    return true;
        }
    }
    if (field == FieldKey::Refused) {
        MessageBeep();
        return true;
    }
    // A window's scroll bars are its frame, not a place to type: a press on
    // them leaves the keyboard where it was inside the window (a text box
    // open in an image view keeps it while the view scrolls). The toolkit
    // gives a click's keyboard to the first of the pressed widget and its
    // parents that takes it, which for a bar is its window.
    if (pw && pw->isOwnScrollBar(widget) && event->spontaneous() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const QPointer<QWidget> typing = QApplication::focusWidget();
        const bool inside = typing && typing != pw && pw->isAncestorOf(typing);
        const bool handled = QApplication::notify(receiver, event);
        if (inside && typing && QApplication::focusWidget() != typing && typing->isVisible() && typing->isEnabled())
            typing->setFocus(Qt::OtherFocusReason);
        return handled;
    }
    return QApplication::notify(receiver, event);
}

// --- initialisation -------------------------------------------------------------

void InitPlatformQt()
{
    if (!state.dispatcher)
        state.dispatcher = new Dispatcher;
    state.dispatcher->activity = [](bool input) {
        if (state.activity)
            state.activity(input);
    };
    SetWindowHost(WindowHost{
        [] {
            if (state.dispatcher)
                state.dispatcher->Wake();
        },
        OnDestroyed,
        OnCaptureChanged,
    });
    IdleScheduler::Instance().Install();
    InstallWindowSurfaces();
    SetCursorHandler(ShowCursorNumber);
    SetWaitCursorHandler(ShowWaitOverride);
    SetBeepHandler([] { QApplication::beep(); });
    SetLocaleInfo(LocaleInfoFromQt(QLocale::system()));
    state.lastActive = -1;
    static QMetaObject::Connection activation;
    if (!activation)
        activation = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                                      [](Qt::ApplicationState s) {
                                          // Hidden and suspended are "not active" too; say each change once.
                                          int active = s == Qt::ApplicationActive ? 1 : 0;
                                          if (active == state.lastActive)
                                              return;
                                          state.lastActive = active;
                                          // Another program took over (and with it the
                                          // pointer): a drag of ours never sees its release.
                                          if (!active && GetCapture() != kNoWindow)
                                              ReleaseCapture();
                                          Msg m = MakeMsg(MsgKind::ActivateApp);
                                          m.value = active;
                                          SendMsg(GetMainWindow(), m);
                                      });
    // The toolkit makes a minimised document window as wide as its style
    // says and as high as its title bar with the frame around it.
    QStyleOptionTitleBar bar;
    bar.titleBarFlags = Qt::SubWindow;
    const QStyle* style = QApplication::style();
    SetSystemMetric(SM_CXMINIMIZED, style->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth));
    SetSystemMetric(SM_CYMINIMIZED, style->pixelMetric(QStyle::PM_TitleBarHeight, &bar) + kMinimizedFrameHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
        QRect a = screen->availableGeometry();
        SetSystemMetric(SM_CXSCREEN, g.width());
        SetSystemMetric(SM_CYSCREEN, g.height());
        SetSystemMetric(SM_CXFULLSCREEN, a.width());
        SetSystemMetric(SM_CYFULLSCREEN, a.height() - GetSystemMetrics(SM_CYCAPTION));
        SetSystemMetric(SM_CXMAXIMIZED, a.width() + 2 * GetSystemMetrics(SM_CXFRAME));
        SetSystemMetric(SM_CYMAXIMIZED, a.height() + 2 * GetSystemMetrics(SM_CYFRAME));
    }
}

void PushInputPolicy(InputPolicy policy) { state.policies.push_back(std::move(policy)); }

void PopInputPolicy()
{
    if (!state.policies.empty())
        state.policies.pop_back();
}

void SetPreTranslateHook(PreTranslateHook hook) { state.preTranslate = std::move(hook); }

void SetInputActionHooks(std::function<void()> begin, std::function<void()> end)
{
    state.inputActionBegin = std::move(begin);
    state.inputActionEnd = std::move(end);
}

int AddInputTranslator(PreTranslateHook hook)
{
    int token = state.nextTranslator++;
    state.translators.emplace_back(token, std::move(hook));
    return token;
}

void RemoveInputTranslator(int token)
{
    std::erase_if(state.translators, [token](const auto& t) { return t.first == token; });
}

void SetActivityListener(std::function<void(bool)> listener) { state.activity = std::move(listener); }

std::uint64_t InputEventCount() { return state.inputCount; }

PendingInput TakePendingInput() { return std::exchange(state.pending, PendingInput{}); }

// --- translation ----------------------------------------------------------------

std::uint16_t KeyFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    std::uint16_t f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

std::uint32_t VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9)) {
        if (modifiers & Qt::KeypadModifier)
            return VK_NUMPAD0 + static_cast<std::uint32_t>(key - Qt::Key_0);
        return static_cast<std::uint32_t>(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Asterisk: return (modifiers & Qt::KeypadModifier) ? VK_MULTIPLY : 0;
    case Qt::Key_Plus: return (modifiers & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    // The key of "=" and "+" on the main keyboard, unshifted.
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Minus: return (modifiers & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return (modifiers & Qt::KeypadModifier) ? VK_DECIMAL : 0xBE;
    case Qt::Key_Slash: return (modifiers & Qt::KeypadModifier) ? VK_DIVIDE : 0xBF;
    case Qt::Key_Comma: return 0xBC;
    default: return 0;
    }
}

std::vector<Msg> TranslateInput(QWidget* target, QEvent* event)
{
    std::vector<Msg> out;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        QPoint global = me->globalPosition().toPoint();
        if (auto clip = GetClipCursor(); clip && !clip->IsEmpty()) {
            global.setX(std::clamp(global.x(), int(clip->left), clip->right - 1));
            global.setY(std::clamp(global.y(), int(clip->top), clip->bottom - 1));
        }
        QPoint local = target->mapFromGlobal(global);
        Msg m;
        m.pt = ToPoint16(local);
        m.keyFlags = KeyFlagsOf(me->buttons(), me->modifiers());
        bool right = me->button() == Qt::RightButton;
        bool left = me->button() == Qt::LeftButton;
        switch (event->type()) {
        case QEvent::MouseMove: m.kind = MsgKind::MouseMove; break;
        case QEvent::MouseButtonPress:
            if (!left && !right)
                return out;
            m.kind = left ? MsgKind::LButtonDown : MsgKind::RButtonDown;
            break;
        case QEvent::MouseButtonRelease:
            if (!left && !right)
                return out;
            m.kind = left ? MsgKind::LButtonUp : MsgKind::RButtonUp;
            break;
        default:
            if (!left && !right)
                return out;
            m.kind = left ? MsgKind::LButtonDblClk : MsgKind::RButtonDblClk;
            break;
        }
        out.push_back(m);
        break;
    }
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove: {
        auto* te = static_cast<QTabletEvent*>(event);
        Msg m;
        m.pt = ToPoint16(target->mapFromGlobal(te->globalPosition().toPoint()));
        m.keyFlags = KeyFlagsOf(te->buttons(), te->modifiers());
        const bool left = te->button() == Qt::LeftButton;
        const bool right = te->button() == Qt::RightButton;
        if (event->type() == QEvent::TabletMove) {
            m.kind = MsgKind::MouseMove;
        } else {
            if (!left && !right)
                return out;
            const bool press = event->type() == QEvent::TabletPress;
            m.kind = left ? (press ? MsgKind::LButtonDown : MsgKind::LButtonUp)
                          : (press ? MsgKind::RButtonDown : MsgKind::RButtonUp);
        }
        out.push_back(m);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The release of Alt itself no longer carries the modifier but is still a system key.
        bool alt = (ke->modifiers() & Qt::AltModifier) || ke->key() == Qt::Key_Alt;
        bool press = event->type() == QEvent::KeyPress;
        Msg m;
        m.kind = press ? (alt ? MsgKind::SysKeyDown : MsgKind::KeyDown) : (alt ? MsgKind::SysKeyUp : MsgKind::KeyUp);
        m.id = VirtualKeyOf(ke->key(), ke->modifiers());
        m.value = ke->isAutoRepeat() ? 2 : 1;
        m.keyFlags = KeyFlagsOf(Qt::NoButton, ke->modifiers());
        if (m.id != 0)
            out.push_back(m);
        // The keyboard's way to a context menu, after the key itself.
        const Qt::KeyboardModifiers held = ke->modifiers() & ~Qt::KeypadModifier;
        if (press && (ke->key() == Qt::Key_Menu || (ke->key() == Qt::Key_F10 && held == Qt::ShiftModifier))) {
            Msg menu;
            menu.kind = MsgKind::ContextMenu;
            menu.pt = Point16{-1, -1};
            out.push_back(menu);
        }
        QString text = ke->text();
        if (press && !text.isEmpty()) {
            Msg c;
            c.kind = alt ? MsgKind::SysChar : MsgKind::Char;
            c.id = text.toUcs4().value(0);
            c.value = m.value;
            c.keyFlags = m.keyFlags;
            // Control characters come only for the keys that always made them.
            if (c.id >= 0x20 || c.id == '\r' || c.id == '\b' || c.id == 0x1B || c.id == '\t')
                out.push_back(c);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

Hwnd WindowFromPoint(const QPoint& global)
{
    QWidget* w = QApplication::widgetAt(global);
    PWindow* pw = PWindow::ForWidget(w);
    return pw ? pw->hwnd() : kNoWindow;
}

// --- PWindow --------------------------------------------------------------------

PWindow::PWindow(WindowProc proc, Hwnd parent, Qt::WindowFlags flags)
    : QWidget(PWindow::FromHwnd(parent), flags)
{
    hwnd_ = CreateWindowEntry(std::move(proc), parent, this);
    if (hwnd_ != kNoWindow) {
        state.widgets[hwnd_] = this;
        SetClientSize(hwnd_, width(), height());
    }
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Our retained surface covers the whole client area: Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PWindow::~PWindow()
{
    if (hwnd_ != kNoWindow) {
        Hwnd h = std::exchange(hwnd_, kNoWindow);
        state.widgets.erase(h);
        DestroyWindow(h);
    }
}

PWindow* PWindow::ForWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* pw = qobject_cast<PWindow*>(w); pw && pw->hwnd_ != kNoWindow)
            return pw;
        // A modal box or dialog of the toolkit (a message box, the folder
        // chooser, a file dialog) is a window of its own, not part of the
        // window it is parented to for stacking: that owner is disabled while
        // the box runs, and input to the box must not be judged by it.
        if (w->isWindow() && w->isModal())
            return nullptr;
    }
    return nullptr;
}

PWindow* PWindow::FromHwnd(Hwnd hwnd)
{
    auto it = state.widgets.find(hwnd);
    return it == state.widgets.end() ? nullptr : it->second.data();
}

void PWindow::SetSurfaceBlitter(SurfaceBlitter blitter) { state.blitter = std::move(blitter); }

void PWindow::applyMinMaxInfo()
{
    if (hwnd_ == kNoWindow)
        return;
    MinMaxInfo info;
    info.maxSize = Point16{static_cast<std::int16_t>(GetSystemMetrics(SM_CXMAXIMIZED)),
                           static_cast<std::int16_t>(GetSystemMetrics(SM_CYMAXIMIZED))};
    info.minTrackSize = Point16{static_cast<std::int16_t>(GetSystemMetrics(SM_CXMINTRACK)),
                                static_cast<std::int16_t>(GetSystemMetrics(SM_CYMINTRACK))};
    info.maxTrackSize = Point16{32767, 32767};
    Point16 before = info.minTrackSize;
    Msg m = MakeMsg(MsgKind::GetMinMaxInfo);
    m.minMax = &info;
    SendMsg(hwnd_, m);
    // Only an answer that changed the default becomes a minimum size: Qt's own
    // minimum is better than the classic desktop's for windows that do not care.
    if (!(info.minTrackSize == before))
        setMinimumSize(std::max<int>(0, info.minTrackSize.x), std::max<int>(0, info.minTrackSize.y));
}

void PWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRect area = event->rect();
    ColorRef face = GetSysColor(COLOR_BTNFACE);
    const QColor faceColour(RedOf(face), GreenOf(face), BlueOf(face));
    if (state.blitter) {
        // The surface covers the client area; the box between two scroll
        // bars lies outside it, and an opaque window must paint it itself or
        // it keeps whatever the window showed there before the bars came.
        const QRect client(QPoint(0, 0), clientSize());
        state.blitter(hwnd_, painter, area.intersected(client));
        if (scrollBarShown(SB_HORZ) && scrollBarShown(SB_VERT))
            painter.fillRect(area.intersected(QRect(client.right() + 1, client.bottom() + 1,
                                                    width() - client.width(), height() - client.height())),
                             faceColour);
        return;
    }
    painter.fillRect(area, faceColour);
}

namespace {

// The margins of the last framed top-level window seen. One set serves every
// decorated window: the window manager gives dialogs and tool windows the same
// frame as the main window.
struct FrameMemo {
    QMargins last;
} frameMemo;

}  // namespace

QMargins PWindow::LastFrameMargins() { return frameMemo.last; }

std::optional<QMargins> PWindow::knownFrameMargins() const
{
    if (!isWindow())
        return QMargins();
    const Qt::WindowType type = windowType();
    if (windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip)
        return QMargins();
    const QRect frame = frameGeometry(), client = geometry();
    // Not framed yet, or no window manager to frame it.
    if (frame == client)
        return std::nullopt;
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    frameMemo.last = m;
    return m;
}

bool PWindow::event(QEvent* event)
{
    // The event may end the window (a deferred delete, a close).
    const QPointer<PWindow> alive(this);
    const bool handled = QWidget::event(event);
    if (!alive)
        return handled;
    // Qt gives the mouse to the modal window and drops whatever comes to
    // this one meanwhile, a release too.
    if (event->type() == QEvent::WindowBlocked) {
        SendMsg(hwnd_, MakeMsg(MsgKind::CancelMode));
        if (!alive)
            return handled;
    }
    // Whatever event follows the framing (a move, a resize, the first paint)
    // finds the margins known: the frame goes where it was asked to.
    if (pendingFrame_ && isWindow() && isVisible()) {
        const std::optional<QMargins> m = knownFrameMargins();
        if (m && !m->isNull()) {
            const QPoint at = *pendingFrame_;
            pendingFrame_.reset();
            if (frameGeometry().topLeft() != at)
                move(at);
        } else if (event->type() == QEvent::Move && frameGeometry().topLeft() != *pendingFrame_) {
            // Moved since by other means, on a window system that frames nothing.
            pendingFrame_.reset();
        }
    }
    return handled;
}

void PWindow::resizeEvent(QResizeEvent*)
{
    clipToParentClient();
    if (hwnd_ == kNoWindow)
        return;
    layoutScrollBars();
    applyClientSize(true);
}

void PWindow::clipToParentClient()
{
    auto* parent = isWindow() ? nullptr : qobject_cast<PWindow*>(parentWidget());
    const QRect client = parent ? QRect(QPoint(0, 0), parent->clientSize()) : QRect();
    const QRect at = geometry();
    if (!parent || client.contains(at)) {
        if (clipped_) {
            clearMask();
            clipped_ = false;
        }
        return;
    }
    QRegion shown = QRegion(client.intersected(at).translated(-at.topLeft()));
    // An empty mask would show the whole window: one wholly outside keeps a
    // mask that misses it.
    if (shown.isEmpty())
        shown = QRegion(-1, -1, 1, 1);
    if (!clipped_ || mask() != shown)
        setMask(shown);
    clipped_ = true;
}

QSize PWindow::clientSize() const
{
    int w = width(), h = height();
    if (scrollBarShown(SB_VERT))
        w -= GetSystemMetrics(SM_CXVSCROLL);
    if (scrollBarShown(SB_HORZ))
        h -= GetSystemMetrics(SM_CYHSCROLL);
    return QSize(std::max(w, 0), std::max(h, 0));
}

void PWindow::applyClientSize(bool always)
{
    const QSize old = client_;
    const QSize now = clientSize();
    if (!always && now == old)
        return;
    client_ = now;
    SetClientSize(hwnd_, now.width(), now.height());
    Msg m = MakeMsg(MsgKind::Size);
    m.pt = ToPoint16(QPoint(now.width(), now.height()));
    m.value = SizeKindOf(this);
    SendMsg(hwnd_, m);
    // The surface keeps its top-left contents: only what was uncovered needs painting.
    if (old.isValid()) {
        if (now.width() > old.width()) {
            Rect16 r{static_cast<std::int16_t>(old.width()), 0, static_cast<std::int16_t>(now.width()),
                     static_cast<std::int16_t>(now.height())};
            InvalidateRect(hwnd_, &r, true);
        }
        if (now.height() > old.height()) {
            Rect16 r{0, static_cast<std::int16_t>(old.height()), static_cast<std::int16_t>(now.width()),
                     static_cast<std::int16_t>(now.height())};
            InvalidateRect(hwnd_, &r, true);
        }
    } else {
        InvalidateRect(hwnd_, nullptr, true);
    }
}

QScrollBar* PWindow::ensureScrollBar(int bar)
{
    if (bar != SB_HORZ && bar != SB_VERT)
        return nullptr;
    if (!bars_[bar]) {
        auto* b = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
        b->setRange(0, 0);
        b->hide();
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QScrollBar::valueChanged, this, [this, bar](int value) {
            if (hwnd_ == kNoWindow)
                return;
            Msg m = MakeMsg(bar == SB_HORZ ? MsgKind::HScroll : MsgKind::VScroll, 0, SB_THUMBTRACK);
            m.value = value;
            SendMsg(hwnd_, m);
        });
        bars_[bar] = b;
    }
    return bars_[bar];
}

void PWindow::layoutScrollBars()
{
    const int thickV = GetSystemMetrics(SM_CXVSCROLL), thickH = GetSystemMetrics(SM_CYHSCROLL);
    const QSize client = clientSize();
    if (scrollBarShown(SB_HORZ))
        bars_[SB_HORZ]->setGeometry(0, client.height(), client.width(), thickH);
    if (scrollBarShown(SB_VERT))
        bars_[SB_VERT]->setGeometry(client.width(), 0, thickV, client.height());
    // The box between the bars is this window's to paint (paintEvent).
    if (scrollBarShown(SB_HORZ) && scrollBarShown(SB_VERT))
        update(QRect(client.width(), client.height(), width() - client.width(), height() - client.height()));
    for (QObject* child : children())
        if (auto* window = qobject_cast<PWindow*>(child))
            window->clipToParentClient();
}

void PWindow::setScrollBarShown(int bar, bool shown)
{
    if (shown == scrollBarShown(bar))
        return;
    QScrollBar* b = ensureScrollBar(bar);
    if (!b)
        return;
    b->setVisible(shown);
    layoutScrollBars();
    if (hwnd_ != kNoWindow)
        applyClientSize(false);
}

bool PWindow::isOwnScrollBar(const QWidget* widget) const
{
    return widget && (widget == bars_[SB_HORZ] || widget == bars_[SB_VERT]);
}

bool PWindow::scrollBarShown(int bar) const
{
    // Asked of the flag, not of visibility, so that a hidden window keeps its layout.
    return (bar == SB_HORZ || bar == SB_VERT) && bars_[bar] && !bars_[bar]->isHidden();
}

void PWindow::setScrollBarInfo(int bar, const ScrollInfo& info)
{
    QScrollBar* b = ensureScrollBar(bar);
    if (!b)
        return;
    const QSignalBlocker quiet(b);
    b->setRange(info.min, std::max(info.min, info.max - std::max(info.page, 0) + 1));
    b->setPageStep(std::max(info.page, 1));
    b->setSingleStep(info.line > 0 ? info.line : kDefaultScrollLine);
    b->setValue(info.pos);
}

ScrollInfo PWindow::scrollBarInfo(int bar) const
{
    ScrollInfo info;
    if ((bar != SB_HORZ && bar != SB_VERT) || !bars_[bar])
        return info;
    const QScrollBar* b = bars_[bar];
    info.min = b->minimum();
    info.page = b->pageStep();
    info.max = b->maximum() + info.page - 1;
    info.pos = b->value();
    info.line = b->singleStep();
    return info;
}

void PWindow::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const Qt::KeyboardModifiers keys = event->modifiers();
    // Ctrl and the wheel is the window's to take (an image view zooms).
    if ((keys & Qt::ControlModifier) && hwnd_ != kNoWindow) {
        Msg m = MakeMsg(MsgKind::MouseWheel);
        m.value = delta.y() != 0 ? delta.y() : delta.x();
        m.keyFlags = static_cast<std::uint16_t>(MK_CONTROL | ((keys & Qt::ShiftModifier) ? MK_SHIFT : 0));
        m.pt = ToPoint16(event->position().toPoint());
        if (SendMsg(hwnd_, m) != 0) {
            event->accept();
            return;
        }
    }
    // The wheel scrolls the window's own bars, as it would over the bars
    // themselves; Shift turns it sideways, as desktop programs do. The bar
    // is handed the turn without the keys, which would make it page.
    const bool sideways = (delta.x() != 0 && delta.y() == 0) || (keys & Qt::ShiftModifier);
    QScrollBar* b = scrollBarShown(sideways ? SB_HORZ : SB_VERT) ? bars_[sideways ? SB_HORZ : SB_VERT]
                    : !sideways && scrollBarShown(SB_HORZ)       ? bars_[SB_HORZ]
                                                                 : nullptr;
    if (b) {
        const QPoint turn = delta.y() != 0 ? QPoint(0, delta.y()) : QPoint(0, delta.x());
        QWheelEvent plain(event->position(), event->globalPosition(), event->pixelDelta(), turn, event->buttons(),
                          Qt::NoModifier, event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(b, &plain);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void PWindow::moveEvent(QMoveEvent* event)
{
    clipToParentClient();
    if (hwnd_ == kNoWindow)
        return;
    Msg m = MakeMsg(MsgKind::Move);
    m.pt = ToPoint16(event->pos());
    SendMsg(hwnd_, m);
}

void PWindow::closeEvent(QCloseEvent* event)
{
    // The window never closes by itself: the procedure decides, through
    // SysCommand(SC_CLOSE), Close and DestroyWindow.
    event->ignore();
    if (hwnd_ != kNoWindow) {
        Msg m = MakeMsg(MsgKind::SysCommand, SC_CLOSE);
        SendMsg(hwnd_, m);
    }
}

void PWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (hwnd_ == kNoWindow)
        return;
    // A size given while a parent was hidden (a frame the MDI area restores
    // from maximised hides itself meanwhile) may reach the window with no
    // resize of its own: the window catches up as it shows.
    if (shownOnce_) {
        layoutScrollBars();
        applyClientSize(false);
        return;
    }
    shownOnce_ = true;
    applyMinMaxInfo();
    InvalidateRect(hwnd_, nullptr, true);
}

void PWindow::mousePressEvent(QMouseEvent* event)
{
    for (const Msg& m : TranslateInput(this, event))
        SendMsg(hwnd_, m);
    event->accept();
}

void PWindow::mouseReleaseEvent(QMouseEvent* event)
{
    for (const Msg& m : TranslateInput(this, event))
        SendMsg(hwnd_, m);
    event->accept();
}

void PWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    for (const Msg& m : TranslateInput(this, event))
        SendMsg(hwnd_, m);
    event->accept();
}

void PWindow::mouseMoveEvent(QMouseEvent* event)
{
    for (const Msg& m : TranslateInput(this, event))
        SendMsg(hwnd_, m);
    event->accept();
}

// A pen's events arrive as the mouse messages they stand for, with the
// pressure; taken here, so Qt makes no mouse events of its own from them.
void PWindow::tabletEvent(QTabletEvent* event)
{
    const PenMessageScope pen(static_cast<int>(std::lround(event->pressure() * kPenPressureFull)));
    for (const Msg& m : TranslateInput(this, event))
        SendMsg(hwnd_, m);
    event->accept();
}

void PWindow::keyPressEvent(QKeyEvent* event)
{
    // The handle is read each time: a handler may destroy the window.
    for (const Msg& m : TranslateInput(this, event))
        if (hwnd_ != kNoWindow)
            SendMsg(hwnd_, m);
    event->accept();
}

void PWindow::keyReleaseEvent(QKeyEvent* event)
{
    for (const Msg& m : TranslateInput(this, event))
        if (hwnd_ != kNoWindow)
            SendMsg(hwnd_, m);
    event->accept();
}

Hwnd CreatePWindow(WindowProc proc, Hwnd parent, Qt::WindowFlags flags)
{
    if (parent != kNoWindow && !PWindow::FromHwnd(parent))
        return kNoWindow;
    auto* w = new PWindow(std::move(proc), parent, flags);
    Hwnd h = w->hwnd();
    if (h == kNoWindow)
        delete w;
    return h;
}
