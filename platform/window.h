#pragma once
// The window table and message delivery, without any toolkit.
//
// A window is a handle, a procedure, a parent, an enabled flag, a client size
// and an update rectangle. Sent messages call the procedure at once; posted
// messages, paints and timers wait for the toolkit's loop, which is woken
// through the installed host. Paints and timers are delivered only when no
// posted message is waiting, as the classic queue did.
//
// The toolkit side (platform/qt) creates the windows, installs the host and
// calls the Dispatch entries from its loop. Tests of window procedures can use
// this table alone.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/messages.h"

// What the toolkit side does for the table. Every member may be empty.
struct WindowHost {
    // Something became deliverable (posted message, paint, timer change, filter change).
    std::function<void()> wake;
    // The window was removed from the table; its widget should go.
    std::function<void(Hwnd hwnd, void* native)> destroyed;
    // Mouse capture moved (to kNoWindow when released).
    std::function<void(Hwnd newCapture, Hwnd oldCapture)> captureChanged;
};
void SetWindowHost(WindowHost host);

// Paint device contexts come from the drawing package: begin gives the context for
// the update rectangle (or null while there is none), end releases it.
struct PaintDcProvider {
    std::function<Dc*(Hwnd hwnd, const Rect16& update)> begin;
    std::function<void(Hwnd hwnd, Dc* dc)> end;
};
void SetPaintDcProvider(PaintDcProvider provider);

// The drawing package keeps one retained surface per window: it hears of every
// client-size change and of the window's end.
struct SurfaceHooks {
    std::function<void(Hwnd hwnd, int width, int height)> resized;
    std::function<void(Hwnd hwnd)> destroyed;
};
void SetSurfaceHooks(SurfaceHooks hooks);

// Adds a window; kNoWindow when all 65535 handles are in use or the parent is
// not a window. `native` is the toolkit object, handed back by WindowNative.
Hwnd CreateWindowEntry(WindowProc proc, Hwnd parent = kNoWindow, void* native = nullptr);
// Sends Destroy to the window and then to its children (deepest last), kills
// their timers, drops their posted messages and capture, frees the handles.
bool DestroyWindow(Hwnd hwnd);
bool IsWindow(Hwnd hwnd);
void* WindowNative(Hwnd hwnd);
Hwnd GetParent(Hwnd hwnd);
// Replaces the procedure (subclassing); answers the previous one.
WindowProc SetWindowProc(Hwnd hwnd, WindowProc proc);
std::size_t WindowCount();
// The program's main window (receives ActivateApp and the frame-level messages).
void SetMainWindow(Hwnd hwnd);
Hwnd GetMainWindow();

// Calls the procedure now; 0 when the handle is not a window.
std::intptr_t SendMsg(Hwnd hwnd, Msg msg);
// Queues the message; false when the handle is not a window.
bool PostMsg(Hwnd hwnd, Msg msg);
// The default handling of what a procedure does not handle: SysCommand(SC_CLOSE)
// sends Close, Close destroys the window; everything else answers 0.
std::intptr_t DefWindowProc(const Msg& msg);

// Input blocking: a disabled window and its children get no mouse or keyboard
// input, but nothing is greyed. Answers whether the window was disabled before.
bool EnableWindow(Hwnd hwnd, bool enable);
bool IsWindowEnabled(Hwnd hwnd);
// True when the window or one of its ancestors is disabled.
bool IsInputBlocked(Hwnd hwnd);

// Mouse capture: all mouse messages go to this window until released.
Hwnd SetCapture(Hwnd hwnd);
bool ReleaseCapture();
Hwnd GetCapture();

// Pointer confinement, emulated: while a rectangle (screen coordinates) is set,
// the mouse positions the layer delivers are clamped into it (right and bottom
// excluded). Null releases it.
void ClipCursor(const Rect16* screenRect);
std::optional<Rect16> GetClipCursor();

// Periodic timers keyed by (window, id). Setting an existing one restarts it
// with the new interval. Intervals below 10 ms are raised to 10. Answers the id,
// or 0 when the window does not exist or the id is 0.
std::uint32_t SetTimer(Hwnd hwnd, std::uint32_t id, std::uint32_t ms);
bool KillTimer(Hwnd hwnd, std::uint32_t id);
bool HasTimer(Hwnd hwnd, std::uint32_t id);

// Update rectangle. A null rect means the whole client area.
void SetClientSize(Hwnd hwnd, int width, int height);
Rect16 GetClientRect(Hwnd hwnd);
bool InvalidateRect(Hwnd hwnd, const Rect16* rect, bool erase);
bool ValidateRect(Hwnd hwnd, const Rect16* rect);
// The pending update rectangle; empty when none.
Rect16 GetUpdateRect(Hwnd hwnd);
// Paints now when an update is pending (even inside a pump that defers paints).
bool UpdateWindow(Hwnd hwnd);

// Delivery filter of pump scopes: while one is pushed, posted messages, paints
// and timers of windows it refuses stay pending. The innermost filter rules.
using DeliveryFilter = std::function<bool(Hwnd hwnd)>;
void PushDeliveryFilter(DeliveryFilter filter);
void PopDeliveryFilter();
bool IsDeliverable(Hwnd hwnd);

// Sees each posted message before its window does; answering true takes it
// (the scanner source manager's events are claimed here). Empty: none.
using PostedMessageFilter = std::function<bool(const Msg& msg)>;
void SetPostedMessageFilter(PostedMessageFilter filter);

// Loop entries for the toolkit side. Each answers how many messages it delivered.
// Posted messages queued while dispatching wait for the next call.
int DispatchPosted();
// Paints of deliverable windows, only when no deliverable posted message waits.
int DispatchPaints();
// Timers whose time has come (by TickCount), each delivered at most once per call;
// the next tick is counted from now, so missed ticks coalesce.
int DispatchTimers();
// Milliseconds until the next deliverable timer is due (0 when overdue); nullopt
// when there is none.
std::optional<std::uint32_t> NextTimerDelay();
bool HasPendingPosted();
bool HasPendingPaints();

// Clears the whole table without sending anything (tests).
void ResetWindowsForTests();
