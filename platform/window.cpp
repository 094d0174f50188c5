/*
 * Keeps the program's windows, with their posted messages, timers and pending paint areas, in one
 * static State, and delivers messages to window procedures. SendMsg calls a procedure at once,
 * while PostMsg, InvalidateRect and SetTimer record work and wake the host; DispatchPosted,
 * DispatchPaints and DispatchTimers deliver it later, subject to the delivery filter on top of the
 * stack. Procedures may call back into these functions and destroy windows, so a handle is looked
 * up again after one has run. No lock is taken, so calls must stay on one thread.
 */
#include "platform/window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace {

// The classic timer floor: shorter intervals would only load the loop.
constexpr std::uint32_t kMinTimerMs = 10;

struct Window {
    WindowProc proc;
    Hwnd parent = kNoWindow;
    void* native = nullptr;
    bool enabled = true;
    // Set for a whole subtree before its Destroy messages go out. It makes a nested DestroyWindow
    // return false and keeps CaptureChanged from being sent to the window.
    bool destroying = false;
    int width = 0;
    int height = 0;
    Rect16 update;  // empty: nothing pending
    bool erase = false;
};

struct Timer {
    std::uint32_t interval = 0;
    // Tick value at which the timer falls due. The tick counter wraps, so compare it through
    // TickReached and not with a plain less-than.
    std::uint32_t due = 0;
};

struct Posted {
    Hwnd hwnd;
    Msg msg;
};

struct State {
    std::map<Hwnd, Window> windows;
    Hwnd lastAllocated = 0;
    std::deque<Posted> posted;
    // Keyed by window and timer id, so two windows can use the same id independently.
    std::map<std::pair<Hwnd, std::uint32_t>, Timer> timers;
    std::vector<DeliveryFilter> filters;
    Hwnd capture = kNoWindow;
    Hwnd mainWindow = kNoWindow;
    WindowHost host;
    PaintDcProvider paint;
    SurfaceHooks surfaces;
    std::optional<Rect16> clip;
    PostedMessageFilter postedFilter;
} state;

Window* Find(Hwnd hwnd)
{
    auto it = state.windows.find(hwnd);
    // The pointer stays valid while other windows come and go, as map nodes do not move, but it
    // dangles once this window is erased. Do not keep it across a SendMsg.
    return it == state.windows.end() ? nullptr : &it->second;
}

void Wake()
{
    if (state.host.wake)
        state.host.wake();
}

Rect16 ClientRectOf(const Window& w)
{
    return Rect16{0, 0, static_cast<std::int16_t>(w.width), static_cast<std::int16_t>(w.height)};
}

void CollectSubtree(Hwnd hwnd, std::vector<Hwnd>& out)
{
    // A parent goes in before its descendants. DestroyWindow relies on this order, forwards for
    // the messages and backwards for the removal.
    out.push_back(hwnd);
    for (auto& [child, w] : state.windows)
        if (w.parent == hwnd)
            CollectSubtree(child, out);
}

void PaintNow(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    // The window may have been destroyed or validated since the caller listed it; nothing is
    // painted then.
    if (!w || w->update.IsEmpty())
        return;
    Rect16 update = w->update;
    bool erase = w->erase;
    // Validated before the procedure runs, so that it may invalidate again.
    w->update = Rect16{};
    w->erase = false;
    Dc* dc = state.paint.begin ? state.paint.begin(hwnd, update) : nullptr;
    // The erase message comes first and shares the drawing context and rectangle with Paint, so
    // the background lies beneath what Paint draws.
    if (erase) {
        Msg m = MakeMsg(MsgKind::EraseBkgnd);
        m.dc = dc;
        m.rect = update;
        SendMsg(hwnd, m);
    }
    Msg m = MakeMsg(MsgKind::Paint);
    m.dc = dc;
    m.rect = update;
    SendMsg(hwnd, m);
    if (state.paint.end && IsWindow(hwnd))
        state.paint.end(hwnd, dc);
}

}  // namespace

void SetWindowHost(WindowHost host) { state.host = std::move(host); }
void SetPaintDcProvider(PaintDcProvider provider) { state.paint = std::move(provider); }
void SetSurfaceHooks(SurfaceHooks hooks) { state.surfaces = std::move(hooks); }

void ClipCursor(const Rect16* screenRect)
{
    if (!screenRect) {
        state.clip.reset();
        return;
    }
    Rect16 r = *screenRect;
    // Normalized here, so GetClipCursor may return the edges in another order than they were
    // given.
    r.Normalize();
    state.clip = r;
}

std::optional<Rect16> GetClipCursor() { return state.clip; }

Hwnd CreateWindowEntry(WindowProc proc, Hwnd parent, void* native)
{
    if (parent != kNoWindow && !Find(parent))
        return kNoWindow;
    // Guarantees that the search below ends: with fewer than kMaxHwnd windows, at least one handle
    // from 1 to kMaxHwnd is free.
    if (state.windows.size() >= kMaxHwnd)
        return kNoWindow;
    // Round-robin allocation keeps a just-freed handle from naming a new window
    // at once, which makes stale handles far less likely to hit a live window.
    Hwnd h = state.lastAllocated;
    do {
        // After kMaxHwnd the search starts again at 1. Handle 0 is never given out; SetTimer and
        // others can treat it as no window of theirs.
        h = h >= kMaxHwnd ? 1 : h + 1;
    } while (state.windows.count(h));
    state.lastAllocated = h;
    Window& w = state.windows[h];
    w.proc = std::move(proc);
    w.parent = parent;
    w.native = native;
    return h;
}

bool DestroyWindow(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    if (!w || w->destroying)
        return false;
    std::vector<Hwnd> subtree;
    CollectSubtree(hwnd, subtree);
    // The whole subtree is marked before the first handler runs, so a handler that destroys its
    // own child or parent in this tree gets false instead of starting a second teardown.
    for (Hwnd h : subtree)
        if (Window* x = Find(h))
            x->destroying = true;
    for (Hwnd h : subtree)
        if (Find(h))
            SendMsg(h, MakeMsg(MsgKind::Destroy));
    // Children are removed before their parents, the reverse of the order in which Destroy was
    // sent.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        Hwnd h = *it;
        Window* x = Find(h);
        if (!x)
            continue;
        // Read before the entry is erased, because the host still needs the pointer afterwards and
        // can no longer get it from WindowNative.
        void* native = x->native;
        std::erase_if(state.timers, [h](const auto& t) { return t.first.first == h; });
        std::erase_if(state.posted, [h](const Posted& p) { return p.hwnd == h; });
        // The window is still in the map but marked as destroying, so the host hears of the
        // released capture while the window gets no CaptureChanged.
        if (state.capture == h)
            ReleaseCapture();
        state.windows.erase(h);
        // Both hooks run after the entry is gone: IsWindow already answers false for h.
        if (state.surfaces.destroyed)
            state.surfaces.destroyed(h);
        if (state.host.destroyed)
            state.host.destroyed(h, native);
    }
    return true;
}

bool IsWindow(Hwnd hwnd) { return Find(hwnd) != nullptr; }

void* WindowNative(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    return w ? w->native : nullptr;
}

Hwnd GetParent(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    return w ? w->parent : kNoWindow;
}

WindowProc SetWindowProc(Hwnd hwnd, WindowProc proc)
{
    Window* w = Find(hwnd);
    if (!w)
        return {};
    // Returns the previous procedure so that the new one can pass messages on to it. An unknown
    // window gives an empty function.
    return std::exchange(w->proc, std::move(proc));
}

std::size_t WindowCount() { return state.windows.size(); }

void SetMainWindow(Hwnd hwnd) { state.mainWindow = hwnd; }

// Checked at each read, because DestroyWindow does not reset the stored handle.
Hwnd GetMainWindow() { return IsWindow(state.mainWindow) ? state.mainWindow : kNoWindow; }

std::intptr_t SendMsg(Hwnd hwnd, Msg msg)
{
    Window* w = Find(hwnd);
    if (!w)
        return 0;
    msg.hwnd = hwnd;
    // A copy: the procedure may replace itself or destroy its window.
    WindowProc proc = w->proc;
    // Only a window without a procedure gets the default handling automatically; a procedure that
    // wants it has to call DefWindowProc itself.
    if (!proc)
        return DefWindowProc(msg);
    return proc(msg);
}

bool PostMsg(Hwnd hwnd, Msg msg)
{
    if (!Find(hwnd))
        return false;
    msg.hwnd = hwnd;
    // The message is copied into the queue, so a pointer it carries must stay valid until
    // DispatchPosted delivers it.
    state.posted.push_back(Posted{hwnd, msg});
    Wake();
    return true;
}

std::intptr_t DefWindowProc(const Msg& msg)
{
    switch (msg.kind) {
    case MsgKind::SysCommand:
        if (msg.id == SC_CLOSE)
            SendMsg(msg.hwnd, MakeMsg(MsgKind::Close));
        return 0;
    case MsgKind::Close:
        DestroyWindow(msg.hwnd);
        return 0;
    case MsgKind::ContextMenu:
        // An unhandled context menu request climbs from parent to parent until a procedure takes
        // it or the top is reached. SendMsg sets hwnd anew at each level, so the receiver sees its
        // own handle there.
        if (const Hwnd parent = GetParent(msg.hwnd); parent != kNoWindow)
            return SendMsg(parent, msg);
        return 0;
    default:
        return 0;
    }
}

bool EnableWindow(Hwnd hwnd, bool enable)
{
    Window* w = Find(hwnd);
    if (!w)
        return false;
    // The result tells whether the window was disabled before, not whether the call succeeded; an
    // unknown window also gives false.
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

bool IsWindowEnabled(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    return w && w->enabled;
}

bool IsInputBlocked(Hwnd hwnd)
{
    // A disabled ancestor blocks its descendants too, although IsWindowEnabled still answers true
    // for them.
    for (Window* w = Find(hwnd); w; w = Find(w->parent))
        if (!w->enabled)
            return true;
    return false;
}

namespace {

// The window that lost the capture hears of it, unless it is going away.
void TellCaptureLost(Hwnd old, Hwnd now)
{
    const Window* w = Find(old);
    if (!w || w->destroying)
        return;
    Msg m = MakeMsg(MsgKind::CaptureChanged);
    m.control = now;
    SendMsg(old, m);
}

}  // namespace

Hwnd SetCapture(Hwnd hwnd)
{
    if (!Find(hwnd))
        return state.capture;
    // The new owner is stored before anyone is told, so GetCapture gives the new window inside the
    // callback and the message handler. Capturing the same window again tells nobody.
    Hwnd old = std::exchange(state.capture, hwnd);
    if (old != hwnd && state.host.captureChanged)
        state.host.captureChanged(hwnd, old);
    if (old != hwnd && old != kNoWindow)
        TellCaptureLost(old, hwnd);
    return old;
}

bool ReleaseCapture()
{
    Hwnd old = std::exchange(state.capture, kNoWindow);
    if (old != kNoWindow && state.host.captureChanged)
        state.host.captureChanged(kNoWindow, old);
    if (old != kNoWindow)
        TellCaptureLost(old, kNoWindow);
    return true;
}

Hwnd GetCapture() { return state.capture; }

std::uint32_t SetTimer(Hwnd hwnd, std::uint32_t id, std::uint32_t ms)
{
    // An id of 0 is refused because 0 is the failure result.
    if (!Find(hwnd) || id == 0)
        return 0;
    ms = std::max(ms, kMinTimerMs);
    // Setting an existing id replaces its interval and restarts it from now. A request for 3 ms is
    // raised to 10, so at tick 1000 it falls due at 1010.
    state.timers[{hwnd, id}] = Timer{ms, TickCount() + ms};
    Wake();
    return id;
}

bool KillTimer(Hwnd hwnd, std::uint32_t id)
{
    bool removed = state.timers.erase({hwnd, id}) > 0;
    // Removing a timer can change what NextTimerDelay answers, hence the wake.
    if (removed)
        Wake();
    return removed;
}

bool HasTimer(Hwnd hwnd, std::uint32_t id) { return state.timers.count({hwnd, id}) > 0; }

void SetClientSize(Hwnd hwnd, int width, int height)
{
    Window* w = Find(hwnd);
    if (!w)
        return;
    bool changed = w->width != width || w->height != height;
    w->width = width;
    w->height = height;
    // A shrinking window drops the pending area that now lies outside it. Growing does not
    // invalidate the new area; that is left to the caller or the resized hook.
    if (!w->update.IsEmpty())
        w->update.Intersect(ClientRectOf(*w));
    if (changed && state.surfaces.resized)
        state.surfaces.resized(hwnd, width, height);
}

Rect16 GetClientRect(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    return w ? ClientRectOf(*w) : Rect16{};
}

bool InvalidateRect(Hwnd hwnd, const Rect16* rect, bool erase)
{
    Window* w = Find(hwnd);
    if (!w)
        return false;
    Rect16 r = ClientRectOf(*w);
    if (rect) {
        Rect16 given = *rect;
        given.Normalize();
        // Nothing visible to repaint still counts as success; false is kept for an unknown window.
        if (!r.Intersect(given))
            return true;
    }
    if (r.IsEmpty())
        return true;
    // Areas merge into one bounding rectangle: (0,0,10,10) and (50,50,60,60) leave (0,0,60,60)
    // pending.
    w->update.Union(r);
    // Once requested, erasing stays pending through later calls that do not ask for it, until the
    // window is painted or fully validated.
    w->erase = w->erase || erase;
    Wake();
    return true;
}

bool ValidateRect(Hwnd hwnd, const Rect16* rect)
{
    Window* w = Find(hwnd);
    if (!w)
        return false;
    // The update area is kept as one rectangle: validating a part that leaves an
    // L-shaped remainder keeps the whole bounding box pending.
    if (!rect) {
        w->update = Rect16{};
        w->erase = false;
        return true;
    }
    Rect16 v = *rect;
    v.Normalize();
    Rect16 u = w->update;
    // The given part covers the whole pending area, so this equals validating everything.
    if (v.left <= u.left && v.top <= u.top && v.right >= u.right && v.bottom >= u.bottom) {
        w->update = Rect16{};
        w->erase = false;
    } else if (v.left <= u.left && v.right >= u.right) {
        // The part spans the full width, so a strip can be cut from the top or bottom. With 0 to
        // 100 pending vertically, validating 0 to 30 leaves 30 to 100. A band in the middle
        // touches neither edge and changes nothing.
        if (v.top <= u.top && v.bottom > u.top)
            u.top = std::min(v.bottom, u.bottom);
        else if (v.bottom >= u.bottom && v.top < u.bottom)
            u.bottom = std::max(v.top, u.top);
        w->update = u;
    } else if (v.top <= u.top && v.bottom >= u.bottom) {
        // The same cut for a part that spans the full height, taken from the left or right side.
        if (v.left <= u.left && v.right > u.left)
            u.left = std::min(v.right, u.right);
        else if (v.right >= u.right && v.left < u.right)
            u.right = std::max(v.left, u.left);
        w->update = u;
    }
    return true;
}

Rect16 GetUpdateRect(Hwnd hwnd)
{
    Window* w = Find(hwnd);
    return w ? w->update : Rect16{};
}

bool UpdateWindow(Hwnd hwnd)
{
    if (!Find(hwnd))
        return false;
    // Paints at once, without asking the delivery filter or waiting for posted messages as
    // DispatchPaints does.
    PaintNow(hwnd);
    return true;
}

void PushDeliveryFilter(DeliveryFilter filter) { state.filters.push_back(std::move(filter)); }

void PopDeliveryFilter()
{
    if (!state.filters.empty())
        state.filters.pop_back();
    // What the filter held back may be deliverable now.
    Wake();
}

bool IsDeliverable(Hwnd hwnd)
{
    // Only the newest filter decides; those beneath it are not asked until it is popped. An empty
    // function on top lets everything through.
    if (state.filters.empty() || !state.filters.back())
        return true;
    return state.filters.back()(hwnd);
}

void SetPostedMessageFilter(PostedMessageFilter filter) { state.postedFilter = std::move(filter); }

int DispatchPosted()
{
    // Only what was queued before this call: a handler that posts again must not
    // keep this loop from returning.
    std::size_t budget = state.posted.size();
    int delivered = 0;
    std::deque<Posted> held;
    // The queue is tested as well as the budget, because a handler that destroys a window removes
    // its messages and can leave fewer than were counted.
    while (budget-- > 0 && !state.posted.empty()) {
        Posted p = std::move(state.posted.front());
        state.posted.pop_front();
        if (!IsDeliverable(p.hwnd)) {
            // Set aside and not put back at once, so the loop can go on to messages for windows
            // that may receive them.
            held.push_back(std::move(p));
            continue;
        }
        // Counted before the posted filter runs, so a message the filter swallows is included in
        // the result.
        ++delivered;
        // A copy: the filter may replace itself.
        if (PostedMessageFilter filter = state.postedFilter; filter) {
            Msg m = p.msg;
            m.hwnd = p.hwnd;
            if (filter(m))
                continue;
        }
        SendMsg(p.hwnd, p.msg);
    }
    // Held messages keep their place ahead of those posted meanwhile.
    state.posted.insert(state.posted.begin(), held.begin(), held.end());
    return delivered;
}

bool HasPendingPosted()
{
    return std::any_of(state.posted.begin(), state.posted.end(),
                       [](const Posted& p) { return IsDeliverable(p.hwnd); });
}

int DispatchPaints()
{
    // Painting waits for deliverable posted messages, so several invalidations made by their
    // handlers merge into one paint. Messages held by the filter do not delay it.
    if (HasPendingPosted())
        return 0;
    // Handles are collected first because the paint handlers may create or destroy windows, which
    // would upset a walk over the map.
    std::vector<Hwnd> due;
    for (auto& [h, w] : state.windows)
        if (!w.update.IsEmpty() && IsDeliverable(h))
            due.push_back(h);
    for (Hwnd h : due)
        PaintNow(h);
    return static_cast<int>(due.size());
}

bool HasPendingPaints()
{
    for (auto& [h, w] : state.windows)
        if (!w.update.IsEmpty() && IsDeliverable(h))
            return true;
    return false;
}

int DispatchTimers()
{
    std::uint32_t now = TickCount();
    std::vector<std::pair<std::uint32_t, std::pair<Hwnd, std::uint32_t>>> due;
    for (auto& [key, t] : state.timers)
        if (TickReached(now, t.due) && IsDeliverable(key.first))
            due.push_back({now - t.due, key});
    // Most overdue first, so a busy window cannot starve an older timer.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int delivered = 0;
    for (auto& [late, key] : due) {
        auto it = state.timers.find(key);
        if (it == state.timers.end())
            continue;  // killed by an earlier handler
        // Rearmed before the handler runs, which may kill the timer and leave the iterator
        // dangling. Counting from now merges missed periods: interval 100, due 1000 and now 1350
        // give one message and the next due tick 1450.
        it->second.due = now + it->second.interval;
        SendMsg(key.first, MakeMsg(MsgKind::Timer, key.second));
        ++delivered;
    }
    return delivered;
}

std::optional<std::uint32_t> NextTimerDelay()
{
    std::uint32_t now = TickCount();
    std::optional<std::uint32_t> best;
    for (auto& [key, t] : state.timers) {
        if (!IsDeliverable(key.first))
            continue;
        // An overdue timer gives 0. Timers held by the filter are skipped, so they cannot make a
        // loop spin on a delay of 0; without a deliverable timer the result is empty.
        std::uint32_t d = TickReached(now, t.due) ? 0 : t.due - now;
        if (!best || d < *best)
            best = d;
    }
    return best;
}

void ResetWindowsForTests()
{
    // Entries vanish without Destroy messages or hook calls. The host, paint and surface hooks
    // stay installed, and the next window gets handle 1 again.
    state.windows.clear();
    state.posted.clear();
    state.timers.clear();
    state.filters.clear();
    state.capture = kNoWindow;
    state.mainWindow = kNoWindow;
    state.clip.reset();
    state.postedFilter = {};
    state.lastAllocated = 0;
}
