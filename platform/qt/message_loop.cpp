#include "platform/qt/message_loop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"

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
// and its children, or none.
struct Served {
    bool all = false;
    Hwnd box = kNoWindow;
};

struct PumpScopes {
    int open = 0;
    std::vector<Served> served;  // one per open scope, the innermost last
    std::vector<HeldWork> held;
} pumps;

void OpenScope(Served served)
{
    ++pumps.open;
    pumps.served.push_back(served);
}

void CloseScope()
{
    if (!pumps.served.empty())
        pumps.served.pop_back();
    if (--pumps.open > 0 || pumps.held.empty())
        return;
    // Through the queue, not from here: the operation that pumped is still
    // running. Its next pump holds the work again until the loop turns.
    std::vector<HeldWork> held = std::move(pumps.held);
    pumps.held.clear();
    for (HeldWork& h : held)
        if (h.context)
            PostToLoop(h.context, std::move(h.work));
}

}  // namespace

bool PumpScopeOpen() { return pumps.open > 0; }

bool PumpServes(Hwnd window)
{
    if (pumps.served.empty())
        return true;
    const Served& s = pumps.served.back();
    return s.all || (s.box != kNoWindow && window != kNoWindow && IsWindowWithin(window, s.box));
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
    OpenScope({true, kNoWindow});
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CloseScope();
}

PumpWindowOnly::PumpWindowOnly(Hwnd box) : box_(box)
{
    OpenScope({false, box});
    PushDeliveryFilter([box](Hwnd h) { return IsWindowWithin(h, box); });
    // Input for other windows is dropped, not kept: replaying it after a long
    // operation would act on a state the user no longer sees. A button's
    // release still arrives: the press that started the work (a fill's click)
    // holds the mouse until its release, and a release whose press was
    // dropped does nothing.
    PushInputPolicy([box](QWidget*, Hwnd window, QEvent* event) {
        return event->type() == QEvent::MouseButtonRelease ||
               (window != kNoWindow && IsWindowWithin(window, box));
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
    OpenScope({false, kNoWindow});
    PushDeliveryFilter([](Hwnd) { return false; });
    PushInputPolicy([this](QWidget*, Hwnd, QEvent* event) {
        if (IsKeyEvent(event)) {
            ++keys_;
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                escape_ = true;
        }
        // The release of the press that started the work arrives, as above.
        return event->type() == QEvent::MouseButtonRelease;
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
            return true;
        if (window != kNoWindow && IsWindowWithin(window, hwnd)) {
            ++round;
            return false;
        }
        return true;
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
