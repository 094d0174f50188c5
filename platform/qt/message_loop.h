#pragma once
// The message loop, idle work and the pump scopes over Qt's event loop.
//
// Idle work runs when the loop is about to wait (in nested loops too: modal
// dialogs and open menus keep it going). It runs again only while the handler
// answers "more", and after new input or new messages; at rest nothing wakes
// the loop.
//
// Pump scopes let a long operation look at the queue without re-entering the
// engines: while one is open, paints, timers and posted messages for the
// windows it does not serve stay pending and are delivered when it closes, and
// the program's own deferred work (idle turns, PostToLoop) waits until then.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/messages.h"

class QEvent;
class QObject;
class QTimer;
class QWidget;

// Runs the application's loop until PostQuitMessage; answers the exit code.
int RunMessageLoop();
// Asks the application's loop to end with exitCode. Made while no loop runs
// (during start-up), the request waits for the loop, which then ends at once.
void PostQuitMessage(int exitCode);
// The exit code of a quit request that no loop has read yet, which it
// withdraws; nullopt without one.
std::optional<int> TakePendingQuit();

class IdleScheduler {
public:
    // Answers true while there is more idle work to do.
    using IdleHandler = std::function<bool(int count)>;

    static IdleScheduler& Instance();

    // The program's idle handler (count 0 after any input or message, then 1, 2...).
    void SetHandler(IdleHandler handler);
    // Update passes (tool bars, status panes, bar controls) run before the handler
    // on the first idle turn after activity.
    int AddUpdatePass(std::function<void()> pass);
    void RemoveUpdatePass(int token);
    // Something outside input and messages gave the idle handler work.
    void Wake();
    // Wakes the idle handler once after `ms` milliseconds (work that falls due
    // later, such as closing the splash).
    void WakeAfter(std::uint32_t ms);

    // Idle turns run, and times the loop was woken for idle work (tests).
    int turns() const { return turns_; }
    int wakeups() const { return wakeups_; }
    bool pending() const { return pending_; }

    // Hooks into the running application (InitPlatformQt calls it).
    void Install();
    void Reset();

private:
    IdleScheduler() = default;
    void AboutToBlock();
    void RunTurn();
    void Activity();

    IdleHandler handler_;
    std::vector<std::pair<int, std::function<void()>>> passes_;
    int nextPass_ = 1;
    QTimer* timer_ = nullptr;
    bool installed_ = false;
    bool pending_ = true;
    bool running_ = false;
    int count_ = 0;
    int turns_ = 0;
    int wakeups_ = 0;
};

// Processes everything waiting, paints and timers included (the full pump);
// only the program's own deferred work (idle turns, PostToLoop) waits.
class PumpAll {
public:
    void Pump();
};

// The user's input while work runs. One policy serves every pump that holds
// input (PumpWindowOnly for the windows it does not serve, PumpKeysOnly for
// all): Esc cancels the work and is taken, with the keys typed before it (the
// user gave up what they were typed for). Every other key, button, wheel
// turn and request (a close box, a context menu, a shortcut, a drop of files)
// is held and handed over once the work has ended, in the order it came, as
// if it came then: keys go where the keyboard is at that moment, the rest to
// the window it was meant for, when that is still there. Pointer moves are
// dropped, except while a held button is down; the release of a press made
// before the work began arrives at once (the press holds the mouse until its
// release). A drag over a window is answered as usual. A box that the work
// opens itself is served. At most kMaxHeldInput events wait; more are dropped
// with a beep.
constexpr int kMaxHeldInput = 256;

// Serves one window (a progress box) and its children: their input, messages,
// paints and timers are delivered; input for other windows is held (Esc for
// them cancels) and their paints, timers and posted messages wait until the
// scope ends.
class PumpWindowOnly {
public:
    explicit PumpWindowOnly(Hwnd box);
    ~PumpWindowOnly();
    PumpWindowOnly(const PumpWindowOnly&) = delete;
    PumpWindowOnly& operator=(const PumpWindowOnly&) = delete;
    void Pump();
    bool escapePressed() const { return escape_; }

private:
    Hwnd box_;
    bool escape_ = false;
};

// Looks for Esc at most every 100 ms: Esc is recorded, the other input held,
// and every window's paints, timers and posted messages wait until the scope
// ends.
class PumpKeysOnly {
public:
    static constexpr std::uint32_t kIntervalMs = 100;

    PumpKeysOnly();
    ~PumpKeysOnly();
    PumpKeysOnly(const PumpKeysOnly&) = delete;
    PumpKeysOnly& operator=(const PumpKeysOnly&) = delete;
    // Answers whether it looked (false when called again within the interval).
    bool Pump();
    bool escapePressed() const { return escape_; }
    // Key events that came while the scope was open (held or taken).
    int keysSeen() const { return keys_; }

private:
    bool escape_ = false;
    int keys_ = 0;
    bool pumped_ = false;
    std::uint32_t last_ = 0;
};

// Input held for the end of the work (see kMaxHeldInput): the number waiting.
int HeldInputCount();
// Whether input that arrives now, outside any pump scope, must wait behind
// input still held or behind a dialog that has been answered but whose loop
// has not returned yet (its work still runs); requests that only ask (a drag
// passing over) never wait. `target` may be a box opened since, which is
// served.
bool HoldsInputFor(QWidget* target, QEvent* event);
// Keeps a copy of the event for the hand-over and answers the original
// (a close refused for now, a drop accepted).
void HoldInput(QObject* receiver, QEvent* event);
// True while the hand-over delivers a held event.
bool DeliveringHeldInput();
// A modal dialog answered (ended) while its loop still runs the work of its
// answer, and its loop returned. Between the two it has let go of the
// keyboard: what is typed then waits and goes where the keyboard goes next.
void DialogAnswered(QWidget* dialog);
void AnsweredDialogGone(QWidget* dialog);
bool IsAnsweredDialog(const QWidget* window);

// True while a pump scope is open (PumpWindowOnly, PumpKeysOnly, PumpAll::Pump):
// a long operation is looking at the queue from inside its work.
bool PumpScopeOpen();

// True when no pump scope is open, or the innermost one delivers input to the
// window: the box a PumpWindowOnly serves and its children, every window
// under PumpAll, none under PumpKeysOnly; and under any of them a modal box
// the work opened itself. A control of a window not served
// must not act: its activation would start work inside the running one.
bool PumpServes(Hwnd window);

// Runs work now, or, while a pump scope is open, once the loop turns after the
// last scope has closed: what the program set itself to do later (a command
// chosen in a menu, a window handed the activation, the clipboard lost to
// another program) must not start inside a long operation. Work whose context
// is gone by then is dropped. Pieces of work held run in the order they came.
void RunOutsidePumps(QObject* context, std::function<void()> work);

// Runs work through RunOutsidePumps on the loop's next turn, as a zero-time
// single shot on the context would, but never inside a pump scope.
void PostToLoop(QObject* context, std::function<void()> work);

// Processes events while discarding input for the window (and its children)
// until no more arrives or `ms` milliseconds have passed: button presses,
// double clicks, keys and the wheel; button releases and pointer moves are
// delivered. Answers the number of input events discarded.
int DrainMessages(Hwnd hwnd, std::uint32_t ms);

// True when key or mouse-button input arrived since the last call. Keys that
// went to `ignoreKeysOf` or its children do not count (a long redraw of the main
// window is not interrupted by the keys meant for it).
bool InputPending(Hwnd ignoreKeysOf = kNoWindow);

// True when `hwnd` is `root` or one of its descendants.
bool IsWindowWithin(Hwnd hwnd, Hwnd root);
