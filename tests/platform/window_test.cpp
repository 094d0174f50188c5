/*
 * Drives the window layer through its free functions: handles, sent and posted messages, timers,
 * painting, capture and delivery filters. The clock, the wake callback and the paint context are
 * injected, so a test sets the time itself and calls DispatchPosted, DispatchTimers or
 * DispatchPaints when it wants work delivered. Windows and callbacks are state shared by the whole
 * process, which is why the fixture resets them before and after a test. Many tests give their
 * windows a procedure that appends to one log and then compare the log's order.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace window_test {

namespace {

// The part of a message the tests compare; the rectangle and paint context are not kept, so paint
// tests pick those out in their own procedures.
struct Record {
    Hwnd hwnd;
    MsgKind kind;
    std::uint32_t id;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowsForTests();
        // The first callback is the wake request, counted so that tests can tell that new work was
        // announced; the two others stay unset.
        SetWindowHost({[this] { ++wakes; }, nullptr, nullptr});
        // The source reads the member at each call, so assigning to now moves time for the timers
        // at once.
        SetClockSource([this] { return now; });
    }
    void TearDown() override
    {
        ResetWindowsForTests();
        // The installed callbacks capture this fixture, so they must be gone before it is
        // destroyed.
        SetWindowHost({});
        SetPaintDcProvider({});
        SetClockSource({});
    }

    // A window whose procedure records every message and then does the default.
    Hwnd Make(Hwnd parent = kNoWindow)
    {
        // Ending in DefWindowProc matters to the close tests: the default handling is what turns
        // one message into the next.
        return CreateWindowEntry(
            [this](const Msg& m) {
                log.push_back({m.hwnd, m.kind, m.id});
                return DefWindowProc(m);
            },
            parent);
    }
    // Keeps arrival order and works for destroyed windows too, since it reads the log and not the
    // window table.
    std::vector<MsgKind> Kinds(Hwnd h) const
    {
        std::vector<MsgKind> out;
        for (auto& r : log)
            if (r.hwnd == h)
                out.push_back(r.kind);
        return out;
    }

    // A 32-bit tick count; it may wrap to 0, which the tick wrap test uses.
    std::uint32_t now = 1000;
    int wakes = 0;
    std::vector<Record> log;
};

TEST_F(WindowTest, HandlesStayInRangeAndAreNotReusedAtOnce)
{
    Hwnd a = Make();
    Hwnd b = Make();
    EXPECT_GE(a, 1u);
    EXPECT_LE(b, kMaxHwnd);
    EXPECT_NE(a, b);
    DestroyWindow(a);
    Hwnd c = Make();
    EXPECT_NE(c, a) << "a freed handle must not name the next window";
    EXPECT_FALSE(IsWindow(a));
    // A message to a dead handle is harmless: sending answers 0 and posting answers false.
    EXPECT_EQ(SendMsg(a, MakeMsg(MsgKind::User)), 0);
    EXPECT_FALSE(PostMsg(a, MakeMsg(MsgKind::User)));
}

TEST_F(WindowTest, TableFillsAllHandlesThenRefusesAndWraps)
{
    std::set<Hwnd> seen;
    // 0xFFFF is 65535 windows. The set would end up smaller if a handle were given out twice, and
    // the ASSERT stops at the first refusal instead of reporting thousands.
    for (int i = 0; i < 0xFFFF; ++i) {
        Hwnd h = CreateWindowEntry(nullptr);
        ASSERT_NE(h, kNoWindow) << i;
        ASSERT_LE(h, kMaxHwnd);
        seen.insert(h);
    }
    EXPECT_EQ(seen.size(), 0xFFFFu);
    EXPECT_EQ(CreateWindowEntry(nullptr), kNoWindow);
    // With the table full, 77 becomes the single free handle, so the search has to go past the end
    // of the range and start again to find it.
    DestroyWindow(77);
    EXPECT_EQ(CreateWindowEntry(nullptr), 77u) << "the only free handle is found after the wrap";
}

TEST_F(WindowTest, SendIsImmediatePostWaitsForDispatchInOrder)
{
    Hwnd h = Make();
    // Only growth over this snapshot is checked, so the number of wakes for two posts stays open.
    int before = wakes;
    PostMsg(h, MakeMsg(MsgKind::User, 1));
    PostMsg(h, MakeMsg(MsgKind::User, 2));
    EXPECT_GT(wakes, before);
    // The third message overtakes the two posted ones because sending calls the procedure
    // directly, giving the log order 3, 1, 2.
    SendMsg(h, MakeMsg(MsgKind::User, 3));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, 3u);
    EXPECT_EQ(DispatchPosted(), 2);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].id, 1u);
    EXPECT_EQ(log[2].id, 2u);
    EXPECT_EQ(log[1].hwnd, h);
}

TEST_F(WindowTest, PostFromHandlerWaitsForNextDispatch)
{
    // Each handled message posts its successor, so a dispatch that ran until the queue was empty
    // would never return. One call takes only what was queued when it began: id 1, then id 2, with
    // id 3 still pending.
    Hwnd h = CreateWindowEntry([&](const Msg& m) {
        log.push_back({m.hwnd, m.kind, m.id});
        PostMsg(m.hwnd, MakeMsg(MsgKind::User, m.id + 1));
        return 0;
    });
    PostMsg(h, MakeMsg(MsgKind::User, 1));
    EXPECT_EQ(DispatchPosted(), 1);
    EXPECT_EQ(DispatchPosted(), 1);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(HasPendingPosted());
}

TEST_F(WindowTest, CloseBoxChainEndsInDestroyOfWindowAndChildren)
{
    Hwnd top = Make();
    Hwnd child = Make(top);
    Hwnd grandchild = Make(child);
    // The timer, the posted message and the capture belong to descendants, so the checks below
    // show that destroying the top window cleans up after the whole tree.
    SetTimer(child, 5, 100);
    PostMsg(grandchild, MakeMsg(MsgKind::User));
    SetCapture(grandchild);
    SendMsg(top, MakeMsg(MsgKind::SysCommand, SC_CLOSE));
    EXPECT_EQ(Kinds(top), (std::vector<MsgKind>{MsgKind::SysCommand, MsgKind::Close, MsgKind::Destroy}));
    // The parent hears Destroy first, then the children.
    ASSERT_EQ(log.size(), 5u);
    // Entries 0 to 2 are the top window's three messages, so the descendants' Destroy messages
    // start at 3.
    EXPECT_EQ(log[3].hwnd, child);
    EXPECT_EQ(log[4].hwnd, grandchild);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_FALSE(HasTimer(child, 5));
    EXPECT_FALSE(HasPendingPosted());
    EXPECT_EQ(GetCapture(), kNoWindow);
    EXPECT_EQ(WindowCount(), 0u);
}

TEST_F(WindowTest, HandledCloseKeepsWindow)
{
    // The return type is written out so that the literal 0 and the default's result share one
    // type.
    Hwnd h = CreateWindowEntry([&](const Msg& m) -> std::intptr_t {
        log.push_back({m.hwnd, m.kind, m.id});
        if (m.kind == MsgKind::Close)
            return 0;  // handled: no default
        return DefWindowProc(m);
    });
    SendMsg(h, MakeMsg(MsgKind::SysCommand, SC_CLOSE));
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(Kinds(h), (std::vector<MsgKind>{MsgKind::SysCommand, MsgKind::Close}));
}

TEST_F(WindowTest, SubclassingReplacesAndChainsProcedures)
{
    Hwnd h = Make();
    // SetWindowProc hands back the procedure it replaces, which the new one keeps by value to
    // chain to.
    WindowProc old = SetWindowProc(h, nullptr);
    std::vector<std::string> order;
    SetWindowProc(h, [&, old](const Msg& m) {
        order.push_back("new");
        return old(m) + 1;
    });
    // The recording procedure passes on the default's 0, and the new one adds 1; the single log
    // entry shows that the old procedure ran.
    EXPECT_EQ(SendMsg(h, MakeMsg(MsgKind::User)), 1);
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowTest, DisableBlocksInputOfWindowAndChildrenOnly)
{
    Hwnd top = Make();
    Hwnd child = Make(top);
    Hwnd other = Make();
    // The result tells whether the window was disabled before the call, so the same call answers
    // false and then true.
    EXPECT_FALSE(EnableWindow(top, false)) << "was enabled";
    EXPECT_TRUE(EnableWindow(top, false)) << "was disabled";
    EXPECT_FALSE(IsWindowEnabled(top));
    EXPECT_TRUE(IsWindowEnabled(child)) << "children keep their own flag";
    // Blocking looks at the ancestors as well as the window's own flag, so the child is blocked
    // although it still counts as enabled.
    EXPECT_TRUE(IsInputBlocked(child));
    EXPECT_FALSE(IsInputBlocked(other));
    EnableWindow(top, true);
    EXPECT_FALSE(IsInputBlocked(child));
}

TEST_F(WindowTest, TimersFireByIdAndCoalesceMissedTicks)
{
    Hwnd a = Make();
    Hwnd b = Make();
    // Success returns the id and refusal returns 0, here for id 0 and for a handle that names no
    // window. Ids are per window, so both windows may use 7.
    EXPECT_EQ(SetTimer(a, 7, 100), 7u);
    EXPECT_EQ(SetTimer(b, 7, 250), 7u);
    EXPECT_EQ(SetTimer(a, 0, 100), 0u) << "id 0 is refused";
    EXPECT_EQ(SetTimer(999, 1, 100), 0u);
    EXPECT_EQ(NextTimerDelay(), 100u);
    // The timer of the first window is due at 1000 + 100 = 1100; at 1099 nothing may fire.
    now += 99;
    EXPECT_EQ(DispatchTimers(), 0);
    now += 1;
    EXPECT_EQ(DispatchTimers(), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].hwnd, a);
    EXPECT_EQ(log[0].kind, MsgKind::Timer);
    EXPECT_EQ(log[0].id, 7u);
    // Ten periods late: one tick, and the next comes a full period later.
    now += 1000;
    // At 2100 both timers are overdue and give one tick each. They are then due at 2200 and 2350,
    // so the next delay is 100, and 250 once the first timer is killed.
    EXPECT_EQ(DispatchTimers(), 2);
    EXPECT_EQ(DispatchTimers(), 0);
    EXPECT_EQ(NextTimerDelay(), 100u);
    EXPECT_TRUE(KillTimer(a, 7));
    EXPECT_FALSE(KillTimer(a, 7));
    EXPECT_EQ(NextTimerDelay(), 250u);
}

TEST_F(WindowTest, TimerIntervalsHaveAFloorAndRestartOnReset)
{
    Hwnd a = Make();
    SetTimer(a, 1, 0);
    // An interval of 0 is raised to 10.
    EXPECT_EQ(NextTimerDelay(), 10u);
    now += 5;
    // Setting the same id again replaces the timer and counts from now: at 1005 it is due at 1055,
    // and the old due time of 1010 is gone.
    SetTimer(a, 1, 50);
    EXPECT_EQ(NextTimerDelay(), 50u);
}

TEST_F(WindowTest, TimersWorkAcrossTheTickWrap)
{
    // The due tick is 0xFFFFFFF0 + 0x64, which wraps to 0x54. At 0x40 only 80 ticks have passed,
    // and at 0x54 exactly 100, so the comparison must use the wrapped difference and not the plain
    // values.
    now = 0xFFFFFFF0u;
    Hwnd a = Make();
    SetTimer(a, 3, 100);
    now = 0x40;  // 0x50 later
    EXPECT_EQ(DispatchTimers(), 0);
    now = 0x54;
    EXPECT_EQ(DispatchTimers(), 1);
}

TEST_F(WindowTest, TimerKilledByAnEarlierHandlerIsNotDelivered)
{
    Hwnd b = Make();
    Hwnd a = CreateWindowEntry([&](const Msg& m) {
        log.push_back({m.hwnd, m.kind, m.id});
        KillTimer(b, 2);
        return 0;
    });
    SetTimer(a, 1, 100);
    now += 10;
    // Due at 1010 + 95 = 1105, just after the other timer's 1100. At 1210 both are overdue, so
    // delivery in due order lets the first handler kill this one before its turn.
    SetTimer(b, 2, 95);
    now += 200;
    EXPECT_EQ(DispatchTimers(), 1) << "a's timer is older and runs first, killing b's";
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowTest, PaintsWaitForPostedMessagesAndEraseComesFirst)
{
    Hwnd h = Make();
    SetClientSize(h, 100, 50);
    Rect16 r{10, 10, 20, 20};
    InvalidateRect(h, &r, false);
    Rect16 r2{15, 5, 200, 15};
    // The union of both rectangles is 10, 5, 200, 20, and the width of 100 cuts the right edge.
    // Asking for an erase in one of the calls is enough for the whole update.
    InvalidateRect(h, &r2, true);
    EXPECT_EQ(GetUpdateRect(h), (Rect16{10, 5, 100, 20})) << "union, clipped to the client area";
    PostMsg(h, MakeMsg(MsgKind::User));
    EXPECT_EQ(DispatchPaints(), 0) << "posted messages go first";
    DispatchPosted();
    Rect16 seen;
    // Installed only now, so that the posted message has already gone to the recording procedure.
    SetWindowProc(h, [&](const Msg& m) {
        log.push_back({m.hwnd, m.kind, m.id});
        if (m.kind == MsgKind::Paint) {
            seen = m.rect;
            // The update area is emptied before the handler runs, so the handler takes the area to
            // paint from the message.
            EXPECT_TRUE(GetUpdateRect(h).IsEmpty()) << "validated before painting";
        }
        return 0;
    });
    // Drops the entry of the posted message so that only the paint sequence is compared.
    log.clear();
    EXPECT_EQ(DispatchPaints(), 1);
    EXPECT_EQ(Kinds(h), (std::vector<MsgKind>{MsgKind::EraseBkgnd, MsgKind::Paint}));
    EXPECT_EQ(seen, (Rect16{10, 5, 100, 20}));
    EXPECT_EQ(DispatchPaints(), 0);
}

TEST_F(WindowTest, ValidateAndUpdateWindow)
{
    Hwnd h = Make();
    SetClientSize(h, 100, 100);
    InvalidateRect(h, nullptr, false);
    Rect16 top{0, 0, 100, 40};
    // The strip covers the full width at the top edge, so what remains is still one rectangle and
    // the area can shrink.
    ValidateRect(h, &top);
    EXPECT_EQ(GetUpdateRect(h), (Rect16{0, 40, 100, 100}));
    Rect16 middle{0, 50, 100, 60};
    ValidateRect(h, &middle);
    EXPECT_EQ(GetUpdateRect(h), (Rect16{0, 40, 100, 100})) << "a hole keeps the bounding box";
    Rect16 outside{200, 200, 300, 300};
    // Nothing is left of this rectangle after clipping, and its erase request is dropped too: the
    // update below sends Paint without EraseBkgnd.
    InvalidateRect(h, &outside, true);
    EXPECT_EQ(GetUpdateRect(h), (Rect16{0, 40, 100, 100}));
    // Paints at once, with no DispatchPaints call.
    UpdateWindow(h);
    EXPECT_EQ(Kinds(h), (std::vector<MsgKind>{MsgKind::Paint}));
    EXPECT_TRUE(GetUpdateRect(h).IsEmpty());
}

TEST_F(WindowTest, PaintContextComesFromTheProvider)
{
    Hwnd h = Make();
    SetClientSize(h, 10, 10);
    // The address is only compared, never read through, so any non-null value will do.
    Dc* fake = reinterpret_cast<Dc*>(0x1000);
    Dc* seen = nullptr;
    int ended = 0;
    // The first callback supplies the context for the update area and the second gets it back; the
    // count checks that one paint ends it exactly once.
    SetPaintDcProvider({[&](Hwnd, const Rect16& r) {
                            EXPECT_EQ(r, (Rect16{0, 0, 10, 10}));
                            return fake;
                        },
                        [&](Hwnd, Dc* dc) {
                            EXPECT_EQ(dc, fake);
                            ++ended;
                        }});
    SetWindowProc(h, [&](const Msg& m) {
        if (m.kind == MsgKind::Paint)
            seen = m.dc;
        return 0;
    });
    InvalidateRect(h, nullptr, false);
    DispatchPaints();
    EXPECT_EQ(seen, fake);
    EXPECT_EQ(ended, 1);
}

TEST_F(WindowTest, DeliveryFilterDefersOtherWindowsUntilPopped)
{
    Hwnd box = Make();
    Hwnd other = Make();
    SetClientSize(other, 10, 10);
    SetClientSize(box, 10, 10);
    PostMsg(other, MakeMsg(MsgKind::User, 1));
    PostMsg(box, MakeMsg(MsgKind::User, 2));
    SetTimer(other, 9, 100);
    SetTimer(box, 8, 100);
    InvalidateRect(other, nullptr, false);
    // True lets a window receive; work for the others is held, not dropped.
    PushDeliveryFilter([box](Hwnd h) { return h == box; });
    EXPECT_EQ(DispatchPosted(), 1);
    now += 100;
    EXPECT_EQ(DispatchTimers(), 1);
    EXPECT_EQ(DispatchPaints(), 0);
    EXPECT_EQ(Kinds(other), std::vector<MsgKind>{});
    // The held timer is already overdue, but reporting a delay of 0 for it would make a waiting
    // loop spin without being able to deliver it.
    EXPECT_FALSE(NextTimerDelay() == std::optional<std::uint32_t>(0u));
    int before = wakes;
    // Removing the filter must wake the host, since work that was held can now be delivered.
    PopDeliveryFilter();
    EXPECT_GT(wakes, before);
    EXPECT_EQ(DispatchPosted(), 1);
    EXPECT_EQ(DispatchTimers(), 1);
    EXPECT_EQ(DispatchPaints(), 1);
    EXPECT_EQ(Kinds(other), (std::vector<MsgKind>{MsgKind::User, MsgKind::Timer, MsgKind::Paint}));
}

TEST_F(WindowTest, HeldPostedMessagesKeepTheirOrder)
{
    Hwnd a = Make();
    Hwnd b = Make();
    PostMsg(a, MakeMsg(MsgKind::User, 1));
    PostMsg(a, MakeMsg(MsgKind::User, 2));
    PushDeliveryFilter([b](Hwnd h) { return h == b; });
    PostMsg(b, MakeMsg(MsgKind::User, 3));
    DispatchPosted();
    PopDeliveryFilter();
    // Posted after the filter is gone, so it queues behind the held messages: 3 ran first, then 1,
    // 2 and 4.
    PostMsg(a, MakeMsg(MsgKind::User, 4));
    DispatchPosted();
    std::vector<std::uint32_t> ids;
    for (auto& r : log)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 1, 2, 4}));
}

TEST_F(WindowTest, PostedMessageFilterTakesWhatItClaims)
{
    Hwnd a = Make();
    std::vector<std::pair<Hwnd, std::uint32_t>> seen;
    // Returning true claims the message. It still counts as dispatched, which is why the result
    // below is 3 with two deliveries.
    SetPostedMessageFilter([&](const Msg& m) {
        seen.emplace_back(m.hwnd, m.id);
        return m.id == 2;
    });
    PostMsg(a, MakeMsg(MsgKind::User, 1));
    PostMsg(a, MakeMsg(MsgKind::User, 2));
    PostMsg(a, MakeMsg(MsgKind::User, 3));
    EXPECT_EQ(DispatchPosted(), 3);
    EXPECT_EQ(seen, (std::vector<std::pair<Hwnd, std::uint32_t>>{{a, 1}, {a, 2}, {a, 3}}));
    std::vector<std::uint32_t> delivered;
    for (auto& r : log)
        delivered.push_back(r.id);
    EXPECT_EQ(delivered, (std::vector<std::uint32_t>{1, 3})) << "the claimed message never reaches its window";

    // Without a filter everything is delivered; the reset removes it too.
    SetPostedMessageFilter({});
    PostMsg(a, MakeMsg(MsgKind::User, 2));
    DispatchPosted();
    EXPECT_EQ(log.back().id, 2u);
    // This filter would claim everything, so message 5 can arrive only if the reset removed it.
    SetPostedMessageFilter([](const Msg&) { return true; });
    ResetWindowsForTests();
    Hwnd b = Make();
    PostMsg(b, MakeMsg(MsgKind::User, 5));
    DispatchPosted();
    EXPECT_EQ(log.back().id, 5u);
}

TEST_F(WindowTest, CaptureFollowsSetAndRelease)
{
    std::vector<std::pair<Hwnd, Hwnd>> changes;
    // Replaces the fixture's host; the third callback gets the new capture window first and the
    // old one second.
    SetWindowHost({nullptr, nullptr, [&](Hwnd n, Hwnd o) { changes.push_back({n, o}); }});
    Hwnd a = Make();
    Hwnd b = Make();
    EXPECT_EQ(SetCapture(a), kNoWindow);
    EXPECT_EQ(SetCapture(b), a);
    // A refused request answers the current holder and reports no change, so the list below has
    // three entries for four calls.
    EXPECT_EQ(SetCapture(12345), b) << "not a window: capture stays";
    EXPECT_EQ(GetCapture(), b);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), kNoWindow);
    EXPECT_EQ(changes, (std::vector<std::pair<Hwnd, Hwnd>>{{a, kNoWindow}, {b, a}, {kNoWindow, b}}));
}

}  // namespace

}  // namespace window_test
