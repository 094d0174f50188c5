#include "platform/qt/message_loop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/qt/pwindow.h"
#include "platform/system_info.h"
#include "platform/window.h"

// Qt's own entry for a key press typed at an object: the shortcut check that
// the window system's keys go through (the one its test library uses).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                                const QString& text, bool autorep, ushort count);

namespace {

// A quit request waits until a loop of the program reads it, as a queued quit
// message would. Handing it to Qt while no loop runs would set Qt's own quit
// flag, which makes every later local loop (a modal dialog's) return at once
// and which the next application loop clears, so the request would be lost.
struct QuitRequest {
    bool pending = false;
    int code = 0;
    int loops = 0;  // application loops running (RunMessageLoop)
} quit;

void DeliverQuit()
{
    if (!quit.pending || quit.loops == 0)
        return;
    quit.pending = false;
    QCoreApplication::exit(quit.code);
}

// The pump scopes open now, and the work that waits for the last to close.
struct HeldWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

// What a scope lets input reach: every window (the print's pump), one box
// and its children, or none; and the modal box that was up when it opened
// (a box opened since is the work's own, and is served).
struct Served {
    bool all = false;
    Hwnd box = kNoWindow;
    QPointer<QWidget> modal;
};

struct PumpScopes {
    int open = 0;
    std::vector<Served> served;  // one per open scope, the innermost last
    std::vector<HeldWork> held;
} pumps;

void ScheduleHandOver();

void OpenScope(Served served)
{
    ++pumps.open;
    served.modal = QApplication::activeModalWidget();
    pumps.served.push_back(served);
}

void CloseScope()
{
    if (!pumps.served.empty())
        pumps.served.pop_back();
    if (--pumps.open > 0)
        return;
    // Through the queue, not from here: the operation that pumped is still
    // running. Its next pump holds the work again until the loop turns. What
    // the program set itself to do came before the input held meanwhile.
    std::vector<HeldWork> held = std::move(pumps.held);
    pumps.held.clear();
    for (HeldWork& h : held)
        if (h.context)
            PostToLoop(h.context, std::move(h.work));
    ScheduleHandOver();
}

// --- input held for the end of the work --------------------------------------------

struct HeldEvent {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    // A drop's data, copied: the drag's own goes with the drag.
    std::unique_ptr<QMimeData> data;
};

struct HeldInput {
    std::deque<HeldEvent> events;
    std::vector<QPointer<QWidget>> answered;  // dialogs answered whose loop still runs
    bool posted = false;
    int delivering = 0;
    bool beeped = false;
} heldInput;

bool AnsweredDialogPending()
{
    std::erase_if(heldInput.answered, [](const QPointer<QWidget>& d) { return d.isNull(); });
    return !heldInput.answered.empty();
}

bool IsKeyCopy(const HeldEvent& h)
{
    return h.event && (h.event->type() == QEvent::KeyPress || h.event->type() == QEvent::KeyRelease);
}

bool IsMousePress(QEvent::Type t) { return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick; }

// A button pressed in the held input and not yet let go: its moves and
// release belong to it.
bool HeldButtonDown()
{
    int down = 0;
    for (const HeldEvent& h : heldInput.events) {
        if (!h.event)
            continue;
        if (IsMousePress(h.event->type()))
            ++down;
        else if (h.event->type() == QEvent::MouseButtonRelease && down > 0)
            --down;
    }
    return down > 0;
}

bool IsDragQuery(const QEvent* e)
{
    return e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::DragLeave;
}

// A modal box opened after `before` (the work's own question): it is served.
bool NewerModalServes(const QWidget* before, const QWidget* target)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == before || !target || IsAnsweredDialog(modal))
        return false;
    return target->window() == modal || modal->isAncestorOf(target);
}

// The one policy of the pumps that hold input (see kMaxHeldInput).
InputFate HoldingFate(const Served& served, QWidget* target, Hwnd window, QEvent* event, bool& escape, int* keys)
{
    if (NewerModalServes(served.modal, target))
        return InputFate::Deliver;
    if (served.box != kNoWindow && window != kNoWindow && IsWindowWithin(window, served.box))
        return InputFate::Deliver;
    if (IsDragQuery(event))
        return InputFate::Deliver;
    switch (event->type()) {
    case QEvent::ShortcutOverride: return InputFate::Hold;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (keys)
            ++*keys;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape)
            return InputFate::Hold;
        if (event->type() == QEvent::KeyPress) {
            escape = true;
            // The keys typed before it were meant for the end of the work
            // the user has just given up.
                    std::erase_if(heldInput.events, IsKeyCopy);
        }
        return InputFate::Drop;
    }
    case QEvent::MouseButtonRelease:
        // The release of the press that started the work arrives, as a
        // release whose press was held waits with it.
        return HeldButtonDown() ? InputFate::Hold : InputFate::Deliver;
    case QEvent::MouseMove: return HeldButtonDown() ? InputFate::Hold : InputFate::Drop;
    default: return InputFate::Hold;
    }
}

std::unique_ptr<QEvent> CopyOf(QEvent* event, std::unique_ptr<QMimeData>& data)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* k = static_cast<QKeyEvent*>(event);
        auto copy = std::make_unique<QKeyEvent>(k->type(), k->key(), k->modifiers(), k->nativeScanCode(),
                                                k->nativeVirtualKey(), k->nativeModifiers(), k->text(),
                                                k->isAutoRepeat(), static_cast<quint16>(k->count()));
        copy->setTimestamp(k->timestamp());
        return copy;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(event);
        auto copy = std::make_unique<QMouseEvent>(m->type(), m->position(), m->scenePosition(), m->globalPosition(),
                                                  m->button(), m->buttons(), m->modifiers());
        copy->setTimestamp(m->timestamp());
        return copy;
    }
    case QEvent::Wheel: {
        const auto* w = static_cast<QWheelEvent*>(event);
        return std::make_unique<QWheelEvent>(w->position(), w->globalPosition(), w->pixelDelta(), w->angleDelta(),
                                             w->buttons(), w->modifiers(), w->phase(), w->inverted());
    }
    case QEvent::Close: return std::make_unique<QCloseEvent>();
    case QEvent::Drop: {
        const auto* d = static_cast<QDropEvent*>(event);
        data = std::make_unique<QMimeData>();
        if (const QMimeData* from = d->mimeData())
            for (const QString& format : from->formats())
                data->setData(format, from->data(format));
        return std::make_unique<QDropEvent>(d->position(), d->possibleActions(), data.get(), d->buttons(),
                                            d->modifiers());
    }
    default: return std::unique_ptr<QEvent>(event->clone());
    }
}

// Where a held key goes: where the keyboard is now. The window it was typed
// at keeps it while it is still there and nothing modal stands in front of
// it; a dialog answered meanwhile has given the keyboard back.
QWidget* KeyTarget(QObject* receiver)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (receiver && receiver->isWidgetType()) {
        auto* typedAt = static_cast<QWidget*>(receiver);
        const bool open = typedAt->isVisible() && !IsAnsweredDialog(typedAt->window());
        if (open && (!modal || modal == typedAt->window() || modal->isAncestorOf(typedAt)))
            return typedAt;
    }
    const auto open = [](QWidget* w) {
        return w && w->isVisible() && w->isEnabled() && !IsAnsweredDialog(w->window());
    };
    if (QWidget* focus = QApplication::focusWidget(); open(focus))
        return focus;
    if (open(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); open(active))
        return active;
    PWindow* main = PWindow::FromHwnd(GetMainWindow());
    return main && main->isVisible() ? main : nullptr;
}

void HandOver(HeldEvent& h)
{
    QEvent* event = h.event.get();
    if (!event)
        return;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        QWidget* target = KeyTarget(h.receiver);
        if (!target)
            return;
        auto* key = static_cast<QKeyEvent*>(event);
        // A press goes through the shortcut check first, as typed keys do.
        if (key->type() == QEvent::KeyPress &&
            qt_sendShortcutOverrideEvent(target, key->timestamp(), key->key(), key->modifiers(), key->text(),
                                         key->isAutoRepeat(), static_cast<ushort>(key->count())))
            return;
        QCoreApplication::sendEvent(target, event);
        return;
    }
    QObject* receiver = h.receiver;
    if (!receiver)
        return;
    if (receiver->isWidgetType() && !static_cast<QWidget*>(receiver)->isVisible())
        return;
    if (event->type() == QEvent::Drop) {
        // A drop not taken where it fell goes up to the window, as the
        // toolkit passes on a drop that a widget ignores.
        for (QWidget* w = static_cast<QWidget*>(receiver); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            event->setAccepted(false);
            QCoreApplication::sendEvent(w, event);
            if (event->isAccepted())
                return;
        }
        return;
    }
    QCoreApplication::sendEvent(receiver, event);
}

void HandOverNext()
{
    heldInput.posted = false;
    while (!heldInput.events.empty() && pumps.open == 0 && !AnsweredDialogPending()) {
        // An event handed over may open a box and wait for its answer (a
        // close asks whether to save): keys typed ahead go on to it, where
        // the keyboard is; the rest waits for its answer, in order.
        if (heldInput.delivering > 0 && !IsKeyCopy(heldInput.events.front()))
            return;
        HeldEvent next = std::move(heldInput.events.front());
        heldInput.events.pop_front();
        ++heldInput.delivering;
        ScheduleHandOver();  // for a box this one opens: its loop takes the next
        HandOver(next);
        --heldInput.delivering;
    }
    if (heldInput.events.empty())
        heldInput.beeped = false;
}

void ScheduleHandOver()
{
    if (heldInput.posted || heldInput.events.empty() || pumps.open > 0 || AnsweredDialogPending())
        return;
    heldInput.posted = true;
    QMetaObject::invokeMethod(qApp, [] { HandOverNext(); }, Qt::QueuedConnection);
}

}  // namespace

int HeldInputCount() { return static_cast<int>(heldInput.events.size()); }

bool HoldsInputFor(QWidget* target, QEvent* event)
{
    if (!event->spontaneous() && event->type() != QEvent::ShortcutOverride)
        return false;
    if (IsDragQuery(event))
        return false;
    bool answered = AnsweredDialogPending();
    // Held input whose hand-over is due (no work pumps, no answered box
    // waits) goes first, at once: input arriving now comes after it, and
    // none is left waiting for a loop turn that a direct send never makes.
    if (!heldInput.events.empty() && pumps.open == 0 && !answered && heldInput.delivering == 0) {
        HandOverNext();
        answered = AnsweredDialogPending();
    }
    if (heldInput.events.empty() && !answered)
        return false;
    // A box opened since (the answer's own question) takes its input.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && target && !IsAnsweredDialog(modal) &&
                                                             (target->window() == modal || modal->isAncestorOf(target)))
        return false;
    // Pointer moves wait only behind a held press.
    if (event->type() == QEvent::MouseMove)
        return HeldButtonDown();
    if (event->type() == QEvent::MouseButtonRelease && !HeldButtonDown())
        return false;
    return true;
}

void HoldInput(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
    case QEvent::ContextMenu: event->ignore(); break;
    case QEvent::Drop: static_cast<QDropEvent*>(event)->acceptProposedAction(); break;
    default: event->accept(); break;
    }
    if (event->type() == QEvent::ShortcutOverride)
        return;
    if (static_cast<int>(heldInput.events.size()) >= kMaxHeldInput) {
        // Said once a run: the user sees the program is busy.
        if (!heldInput.beeped)
            MessageBeep();
        heldInput.beeped = true;
        return;
    }
    if (event->type() == QEvent::MouseButtonPress && !HeldButtonDown()) {
        // The pointer's moves before it were not kept: it is taken to the
        // press first, so that what lies under it knows (a title bar's
        // close box is pressed only where the pointer is seen to be).
        const auto* press = static_cast<QMouseEvent*>(event);
        HeldEvent move;
        move.receiver = receiver;
        move.event = std::make_unique<QMouseEvent>(QEvent::MouseMove, press->position(), press->scenePosition(),
                                                   press->globalPosition(), Qt::NoButton, Qt::NoButton,
                                                   press->modifiers());
        heldInput.events.push_back(std::move(move));
    }
    HeldEvent h;
    h.receiver = receiver;
    h.event = CopyOf(event, h.data);
    heldInput.events.push_back(std::move(h));
    ScheduleHandOver();
}

bool DeliveringHeldInput() { return heldInput.delivering > 0 && pumps.open == 0; }

void DialogAnswered(QWidget* dialog)
{
    if (dialog && !IsAnsweredDialog(dialog))
        heldInput.answered.emplace_back(dialog);
}

void AnsweredDialogGone(QWidget* dialog)
{
    std::erase_if(heldInput.answered, [dialog](const QPointer<QWidget>& d) { return d.isNull() || d == dialog; });
    ScheduleHandOver();
}

bool IsAnsweredDialog(const QWidget* window)
{
    return window && std::any_of(heldInput.answered.begin(), heldInput.answered.end(),
                                 [window](const QPointer<QWidget>& d) { return d == window; });
}

bool PumpScopeOpen() { return pumps.open > 0; }

bool PumpServes(Hwnd window)
{
    if (pumps.served.empty())
        return true;
    const Served& s = pumps.served.back();
    return s.all || (s.box != kNoWindow && window != kNoWindow && IsWindowWithin(window, s.box)) ||
           NewerModalServes(s.modal, PWindow::FromHwnd(window));
}

void RunOutsidePumps(QObject* context, std::function<void()> work)
{
    if (!context || !work)
        return;
    if (pumps.open > 0) {
        pumps.held.push_back({context, std::move(work)});
        return;
    }
    work();
}

void PostToLoop(QObject* context, std::function<void()> work)
{
    if (!context || !work)
        return;
    QMetaObject::invokeMethod(
        context,
        [context = QPointer<QObject>(context), work = std::move(work)]() mutable {
            RunOutsidePumps(context, std::move(work));
        },
        Qt::QueuedConnection);
}

int RunMessageLoop()
{
    ++quit.loops;
    // A request made before the loop started is read after what was queued
    // before it, like a message at the end of the queue.
    if (quit.pending)
        QMetaObject::invokeMethod(qApp, [] { DeliverQuit(); }, Qt::QueuedConnection);
    const int code = QApplication::exec();
    --quit.loops;
    return code;
}

void PostQuitMessage(int exitCode)
{
    quit.pending = true;
    quit.code = exitCode;
    DeliverQuit();
}

std::optional<int> TakePendingQuit()
{
    if (!quit.pending)
        return std::nullopt;
    quit.pending = false;
    return quit.code;
}

bool IsWindowWithin(Hwnd hwnd, Hwnd root)
{
    for (Hwnd h = hwnd; h != kNoWindow; h = GetParent(h))
        if (h == root)
            return true;
    return false;
}

// --- idle -----------------------------------------------------------------------

IdleScheduler& IdleScheduler::Instance()
{
    static IdleScheduler instance;
    return instance;
}

void IdleScheduler::Install()
{
    if (installed_)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    installed_ = true;
    timer_ = new QTimer(dispatcher);
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { RunTurn(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, timer_, [this] { AboutToBlock(); });
    SetActivityListener([this](bool) { Activity(); });
    // What another program puts on the clipboard changes what Paste can do:
    // the bars follow at the next idle turn, not at the next input.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        QObject::connect(clipboard, &QClipboard::dataChanged, timer_, [this] { Activity(); });
}

void IdleScheduler::Reset()
{
    handler_ = nullptr;
    passes_.clear();
    pending_ = true;
    count_ = 0;
    turns_ = 0;
    wakeups_ = 0;
}

void IdleScheduler::SetHandler(IdleHandler handler)
{
    handler_ = std::move(handler);
    Wake();
}

int IdleScheduler::AddUpdatePass(std::function<void()> pass)
{
    int token = nextPass_++;
    passes_.emplace_back(token, std::move(pass));
    Wake();
    return token;
}

void IdleScheduler::RemoveUpdatePass(int token)
{
    std::erase_if(passes_, [token](const auto& p) { return p.first == token; });
}

void IdleScheduler::Wake() { Activity(); }

void IdleScheduler::WakeAfter(std::uint32_t ms)
{
    // A precise timer: a coarse one (Qt's choice from two seconds up) may be
    // rounded to before its time, and work found not yet due would then wait
    // for the next input.
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, qApp, [this] { Wake(); });
}

void IdleScheduler::Activity()
{
    count_ = 0;
    pending_ = true;
}

void IdleScheduler::AboutToBlock()
{
    // Only a zero timer here: running the handler inside the dispatcher's own
    // notification would let it re-enter the loop.
    if (!pending_ || running_ || !timer_ || timer_->isActive())
        return;
    ++wakeups_;
    timer_->start(0);
}

void IdleScheduler::RunTurn()
{
    // Idle work never runs inside a long operation's pump: it stays pending,
    // and the loop's next wait after the operation starts it again.
    if (!pending_ || running_ || PumpScopeOpen())
        return;
    running_ = true;
    ++turns_;
    if (count_ == 0) {
        auto passes = passes_;
        for (auto& [token, pass] : passes)
            if (pass)
                pass();
    }
    bool more = handler_ ? handler_(count_) : false;
    ++count_;
    pending_ = more;
    running_ = false;
}

// --- pumps ----------------------------------------------------------------------

void PumpAll::Pump()
{
    OpenScope({true, kNoWindow, nullptr});
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CloseScope();
}

PumpWindowOnly::PumpWindowOnly(Hwnd box) : box_(box)
{
    OpenScope({false, box, nullptr});
    PushDeliveryFilter([box](Hwnd h) { return IsWindowWithin(h, box); });
    Served served = pumps.served.back();
    PushInputPolicy([this, served](QWidget* target, Hwnd window, QEvent* event) {
        return HoldingFate(served, target, window, event, escape_, nullptr);
    });
}

PumpWindowOnly::~PumpWindowOnly()
{
    PopInputPolicy();
    PopDeliveryFilter();
    CloseScope();
}

void PumpWindowOnly::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

PumpKeysOnly::PumpKeysOnly()
{
    OpenScope({false, kNoWindow, nullptr});
    PushDeliveryFilter([](Hwnd) { return false; });
    Served served = pumps.served.back();
    PushInputPolicy([this, served](QWidget* target, Hwnd window, QEvent* event) {
        return HoldingFate(served, target, window, event, escape_, &keys_);
    });
}

PumpKeysOnly::~PumpKeysOnly()
{
    PopInputPolicy();
    PopDeliveryFilter();
    CloseScope();
}

bool PumpKeysOnly::Pump()
{
    std::uint32_t now = TickCount();
    if (pumped_ && !TickReached(now, last_ + kIntervalMs))
        return false;
    pumped_ = true;
    last_ = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

int DrainMessages(Hwnd hwnd, std::uint32_t ms)
{
    int dropped = 0;
    int round = 0;
    PushInputPolicy([&](QWidget*, Hwnd window, QEvent* event) {
        // A button's release and the pointer's moves still arrive: the press
        // that started the work holds the mouse until its release, and a
        // release whose press was dropped does nothing.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease || type == QEvent::MouseMove)
            return InputFate::Deliver;
        if (window != kNoWindow && IsWindowWithin(window, hwnd)) {
            ++round;
            return InputFate::Drop;
        }
        return InputFate::Deliver;
    });
    std::uint32_t start = TickCount();
    do {
        round = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        dropped += round;
    } while (round > 0 && !TickReached(TickCount(), start + ms));
    PopInputPolicy();
    return dropped;
}

bool InputPending(Hwnd ignoreKeysOf)
{
    PendingInput input = TakePendingInput();
    if (input.buttons > 0)
        return true;
    if (ignoreKeysOf == kNoWindow || input.keys > static_cast<int>(input.keyWindows.size()))
        return input.keys > 0;
    return std::any_of(input.keyWindows.begin(), input.keyWindows.end(),
                       [ignoreKeysOf](Hwnd h) { return !IsWindowWithin(h, ignoreKeysOf); });
}
