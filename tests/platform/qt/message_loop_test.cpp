#include "platform/qt/message_loop.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeySequence>
#include <QMimeData>
#include <QPushButton>
#include <QShortcutEvent>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"
#include "tests/support/test_scope.h"
#include "tests/support/patience.h"

namespace message_loop_test {

namespace {

// Runs the real loop (which blocks when idle) for `ms` milliseconds.
void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the real loop until `done` holds (a loaded machine may leave the
// process waiting for the processor far longer than the work takes); false
// when it did not within the tests' patience.
bool RunLoopUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kPatienceMs)
            return done();
        RunLoopFor(10);
    }
    return true;
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        IdleScheduler::Instance().Reset();
    }
    void TearDown() override
    {
        IdleScheduler::Instance().Reset();
        for (Hwnd h : made)
            DestroyWindow(h);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        SetClockSource({});
    }
    Hwnd Make(Hwnd parent = kNoWindow)
    {
        Hwnd h = CreatePWindow(
            [this](const Msg& m) {
                log.push_back(m);
                return DefWindowProc(m);
            },
            parent);
        if (parent == kNoWindow)
            made.push_back(h);
        PWindow* w = PWindow::FromHwnd(h);
        w->resize(100, 100);
        w->show();
        return h;
    }
    std::size_t Count(Hwnd h, MsgKind kind) const
    {
        std::size_t n = 0;
        for (auto& m : log)
            n += m.hwnd == h && m.kind == kind;
        return n;
    }
    // Lets the first paints and whatever start-up work the windows have pass.
    void Settle()
    {
        RunLoopFor(30);
        EXPECT_TRUE(RunLoopUntil([] { return !IdleScheduler::Instance().pending() && !HasPendingPaints(); }));
    }

    std::vector<Hwnd> made;
    std::vector<Msg> log;
};

TEST_F(LoopTest, IdleRunsWhileThereIsWorkThenTheLoopStaysAsleep)
{
    auto& idle = IdleScheduler::Instance();
    std::vector<int> counts;
    int work = 3;
    int passes = 0;
    idle.AddUpdatePass([&] { ++passes; });
    idle.SetHandler([&](int count) {
        counts.push_back(count);
        return --work > 0;
    });
    EXPECT_TRUE(RunLoopUntil([&] { return counts.size() >= 3 && !idle.pending(); }));
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(passes, 1) << "update passes run on the first turn only";
    EXPECT_FALSE(idle.pending());
    int wakeups = idle.wakeups();
    int turns = idle.turns();
    RunLoopFor(120);
    EXPECT_EQ(idle.wakeups(), wakeups) << "no wake-ups at rest";
    EXPECT_EQ(idle.turns(), turns);
    EXPECT_EQ(counts.size(), 3u);
}

TEST_F(LoopTest, AWakeForWorkDueLaterNeverComesEarly)
{
    // Work that falls due at a time (closing the splash) must be due when the
    // loop wakes for it: nothing else wakes a loop at rest. A two-second timer
    // started 550 ms into a second is one that a coarse timer would round
    // back to the half second, 50 ms early.
    auto& idle = IdleScheduler::Instance();
    std::vector<std::int64_t> turnsAtMs;
    QElapsedTimer since;
    idle.SetHandler([&](int) {
        if (since.isValid())
            turnsAtMs.push_back(since.elapsed());
        return false;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return !idle.pending(); }));
    using namespace std::chrono;
    const auto intoSecond = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() % 1000;
    RunLoopFor(static_cast<int>((550 - intoSecond + 1000) % 1000));
    since.start();
    idle.WakeAfter(2000);
    while (turnsAtMs.empty() && since.elapsed() < kPatienceMs)
        RunLoopFor(50);
    ASSERT_FALSE(turnsAtMs.empty()) << "the loop was never woken";
    EXPECT_GE(turnsAtMs.front(), 2000);
}

TEST_F(LoopTest, InputAndMessagesRestartIdleFromCountZero)
{
    Hwnd h = Make();
    Settle();
    auto& idle = IdleScheduler::Instance();
    std::vector<int> counts;
    idle.SetHandler([&](int count) {
        counts.push_back(count);
        return count < 1;
    });
    // Each run of the loop ends once the idle work has ended, and a little
    // later, so that a turn too many would show.
    const auto idleEnded = [&] {
        EXPECT_TRUE(RunLoopUntil([&] { return counts.size() >= 2 && !idle.pending(); }));
        RunLoopFor(30);
    };
    idleEnded();
    EXPECT_EQ(counts, (std::vector<int>{0, 1}));
    counts.clear();
    QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_A);
    idleEnded();
    EXPECT_EQ(counts, (std::vector<int>{0, 1}));
    counts.clear();
    PostMsg(h, MakeMsg(MsgKind::User));
    idleEnded();
    EXPECT_EQ(counts, (std::vector<int>{0, 1}));
    EXPECT_EQ(Count(h, MsgKind::User), 1u);
}

TEST_F(LoopTest, IdleKeepsRunningInsideNestedLoops)
{
    auto& idle = IdleScheduler::Instance();
    int turnsInside = 0;
    bool inside = false;
    idle.SetHandler([&](int) {
        if (inside)
            ++turnsInside;
        return false;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return !idle.pending(); }));
    bool ended = false;
    QTimer::singleShot(0, TestScope(), [&] {
        // A modal loop, as a dialog or an open menu runs.
        inside = true;
        idle.Wake();
        (void)RunLoopUntil([&] { return turnsInside > 0 && !idle.pending(); });
        RunLoopFor(40);
        inside = false;
        ended = true;
    });
    EXPECT_TRUE(RunLoopUntil([&] { return ended; }));
    EXPECT_EQ(turnsInside, 1);
}

TEST_F(LoopTest, PumpWindowOnlyServesTheBoxAndDefersTheRest)
{
    Hwnd box = Make();
    Hwnd boxChild = Make(box);
    Hwnd other = Make();
    Settle();
    log.clear();
    {
        PumpWindowOnly pump(box);
        PostMsg(other, MakeMsg(MsgKind::User, 1));
        PostMsg(boxChild, MakeMsg(MsgKind::User, 2));
        InvalidateRect(other, nullptr, false);
        InvalidateRect(box, nullptr, false);
        QTest::mouseClick(PWindow::FromHwnd(other), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(PWindow::FromHwnd(boxChild), Qt::LeftButton, {}, QPoint(5, 5));
        for (int i = 0; i < 5; ++i)
            pump.Pump();
        EXPECT_FALSE(pump.escapePressed());
        QTest::keyClick(PWindow::FromHwnd(other), Qt::Key_Escape);
        EXPECT_TRUE(pump.escapePressed()) << "Esc typed at a window behind the box cancels too";
        EXPECT_EQ(Count(other, MsgKind::KeyDown), 0u);
        EXPECT_EQ(Count(other, MsgKind::LButtonDown), 0u) << "input for others waits";
        EXPECT_EQ(Count(boxChild, MsgKind::LButtonDown), 1u);
        EXPECT_EQ(Count(boxChild, MsgKind::User), 1u);
        EXPECT_EQ(Count(box, MsgKind::Paint), 1u);
        EXPECT_EQ(Count(other, MsgKind::User), 0u);
        EXPECT_EQ(Count(other, MsgKind::Paint), 0u);
    }
    EXPECT_TRUE(RunLoopUntil([&] {
        return Count(other, MsgKind::User) > 0 && Count(other, MsgKind::Paint) > 0 &&
               Count(other, MsgKind::LButtonUp) > 0;
    }));
    EXPECT_EQ(Count(other, MsgKind::User), 1u) << "delivered once the scope ends";
    EXPECT_EQ(Count(other, MsgKind::Paint), 1u);
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 1u) << "the click held comes once, after the work";
    EXPECT_EQ(Count(other, MsgKind::LButtonUp), 1u);
    EXPECT_EQ(Count(boxChild, MsgKind::LButtonDown), 1u) << "what the box took is not handed over again";
    EXPECT_EQ(HeldInputCount(), 0);
}

TEST_F(LoopTest, PumpsDeferOtherWindowsTimers)
{
    std::uint32_t now = 1000;
    SetClockSource([&] { return now; });
    Hwnd box = Make();
    Hwnd other = Make();
    Settle();
    SetTimer(box, 1, 100);
    SetTimer(other, 2, 100);
    {
        PumpWindowOnly pump(box);
        now += 100;
        EXPECT_EQ(DispatchTimers(), 1);
        EXPECT_EQ(Count(box, MsgKind::Timer), 1u);
        EXPECT_EQ(Count(other, MsgKind::Timer), 0u);
    }
    EXPECT_EQ(DispatchTimers(), 1);
    EXPECT_EQ(Count(other, MsgKind::Timer), 1u);
    {
        PumpKeysOnly keys;
        now += 100;
        EXPECT_EQ(DispatchTimers(), 0) << "keys-only defers every window's timers";
    }
    EXPECT_EQ(DispatchTimers(), 2);
    KillTimer(box, 1);
    KillTimer(other, 2);
}

TEST_F(LoopTest, PumpKeysOnlyTakesEscHoldsTheRestAndIsThrottled)
{
    std::uint32_t now = 5000;
    SetClockSource([&] { return now; });
    Hwnd h = Make();
    Settle();
    log.clear();
    {
        PumpKeysOnly pump;
        EXPECT_TRUE(pump.Pump());
        EXPECT_FALSE(pump.Pump()) << "again within 100 ms";
        QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_B);
        EXPECT_FALSE(pump.escapePressed());
        QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_Escape);
        QTest::mouseClick(PWindow::FromHwnd(h), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_C);
        EXPECT_TRUE(pump.escapePressed());
        EXPECT_EQ(pump.keysSeen(), 6) << "press and release of B, Esc and C";
        EXPECT_EQ(Count(h, MsgKind::KeyDown) + Count(h, MsgKind::Char) + Count(h, MsgKind::LButtonDown), 0u);
        now += 99;
        EXPECT_FALSE(pump.Pump());
        now += 1;
        EXPECT_TRUE(pump.Pump());
    }
    ASSERT_TRUE(RunLoopUntil([&] { return HeldInputCount() == 0 && Count(h, MsgKind::KeyUp) > 0; }));
    RunLoopFor(20);
    std::vector<std::uint32_t> typed;
    for (const Msg& m : log)
        if (m.hwnd == h && m.kind == MsgKind::KeyDown)
            typed.push_back(m.id);
    EXPECT_EQ(typed, (std::vector<std::uint32_t>{'C'}))
        << "the B typed before the Esc went with the work given up; the C typed after it comes after the work";
    EXPECT_EQ(Count(h, MsgKind::LButtonDown), 1u) << "the click comes after the work";
    EXPECT_EQ(Count(h, MsgKind::LButtonUp), 1u);
    bool pressBeforeKey = false;
    for (const Msg& m : log)
        if (m.hwnd == h && (m.kind == MsgKind::LButtonDown || m.kind == MsgKind::KeyDown)) {
            pressBeforeKey = m.kind == MsgKind::LButtonDown;
            break;
        }
    EXPECT_TRUE(pressBeforeKey) << "in the order it came";
}

// Input held for the end of the work comes in the order it was made, as if it
// came then: keys where the keyboard is, and input made after the work but
// before the held input is all handed over waits behind it.
TEST_F(LoopTest, HeldInputComesAfterTheWorkInItsOrderAndNewInputWaitsBehindIt)
{
    Hwnd a = Make();
    Hwnd b = Make();
    Settle();
    log.clear();
    QTimer::singleShot(0, TestScope(), [&] {
        {
            PumpKeysOnly pump;
            QTest::keyClick(PWindow::FromHwnd(a), Qt::Key_1);
            QTest::mouseClick(PWindow::FromHwnd(b), Qt::LeftButton, {}, QPoint(5, 5));
            QTest::keyClick(PWindow::FromHwnd(a), Qt::Key_2);
            EXPECT_EQ(HeldInputCount(), 7) << "two keys pressed and let go, the press with its place, the release";
        }
        // After the work, before the loop has turned: what was held goes
        // first, at once, and the new key after it (the order is checked
        // below).
        QTest::keyClick(PWindow::FromHwnd(b), Qt::Key_3);
        EXPECT_EQ(HeldInputCount(), 0) << "the held input was handed over before the new key";
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Count(b, MsgKind::KeyDown) > 0 && HeldInputCount() == 0; }));
    RunLoopFor(20);
    std::vector<std::pair<Hwnd, std::uint32_t>> order;
    for (const Msg& m : log)
        if (m.kind == MsgKind::KeyDown)
            order.emplace_back(m.hwnd, m.id);
        else if (m.kind == MsgKind::LButtonDown)
            order.emplace_back(m.hwnd, 0u);
    EXPECT_EQ(order, (std::vector<std::pair<Hwnd, std::uint32_t>>{{a, '1'}, {b, 0u}, {a, '2'}, {b, '3'}}));
}

// A box that the work opens itself (a question it must ask) is answered:
// the pump holds everyone's input but its own.
TEST_F(LoopTest, ABoxTheWorkOpensTakesItsInputInsideThePump)
{
    Hwnd other = Make();
    Settle();
    log.clear();
    bool answered = false;
    QTimer::singleShot(0, TestScope(), [&] {
        PumpKeysOnly pump;
        QWidget box;
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton* yes = new QPushButton(QStringLiteral("Yes"), &box);
        QObject::connect(yes, &QPushButton::clicked, [&] { answered = true; });
        box.show();
        // A window of the layer inside it is served too (its buttons act).
        Hwnd inBox = CreatePWindow([](const Msg& m) { return DefWindowProc(m); });
        PWindow::FromHwnd(inBox)->setParent(&box);
        EXPECT_TRUE(PumpServes(inBox));
        EXPECT_FALSE(PumpServes(other));
        DestroyWindow(inBox);
        QTest::mouseClick(yes, Qt::LeftButton);
        QTest::mouseClick(PWindow::FromHwnd(other), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(answered) << "the box took its click";
        EXPECT_EQ(Count(other, MsgKind::LButtonDown), 0u);
        box.hide();
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Count(other, MsgKind::LButtonUp) > 0; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 1u) << "the other window's click came after";
}

TEST_F(LoopTest, NestedScopesRestoreTheOuterOne)
{
    Hwnd box = Make();
    Hwnd other = Make();
    Settle();
    log.clear();
    {
        PumpWindowOnly outer(box);
        {
            PumpKeysOnly inner;
            QTest::mouseClick(PWindow::FromHwnd(box), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTest::mouseClick(PWindow::FromHwnd(box), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(PWindow::FromHwnd(other), Qt::LeftButton, {}, QPoint(5, 5));
    }
    EXPECT_EQ(Count(box, MsgKind::LButtonDown), 1u) << "the outer scope served the box; the inner held its click";
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 0u);
    ASSERT_TRUE(RunLoopUntil([&] { return HeldInputCount() == 0 && Count(other, MsgKind::LButtonUp) > 0; }));
    EXPECT_EQ(Count(box, MsgKind::LButtonDown), 2u) << "the held click came after both scopes";
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 1u);
    QTest::mouseClick(PWindow::FromHwnd(other), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 2u) << "no scope left, nothing held: all input flows at once";
}

// Which windows a pump serves, as a dialog asks before its button acts: every
// window outside a pump, the box and its children for the box's pump, all of
// them for the print's, none while only Esc is looked for.
TEST_F(LoopTest, APumpServesOnlyTheWindowsItDeliversInputTo)
{
    Hwnd box = Make();
    Hwnd boxChild = Make(box);
    Hwnd other = Make();
    Settle();
    struct Kind {
        const char* name;
        std::function<void()> pumpOnce;
        bool box, boxChild, other;
    };
    const Kind kinds[] = {
        {"keys only", [] { PumpKeysOnly keys; keys.Pump(); }, false, false, false},
        {"the box only", [box] { PumpWindowOnly pump(box); pump.Pump(); }, true, true, false},
        {"everything", [] { PumpAll().Pump(); }, true, true, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        bool seen = false, servesBox = !kind.box, servesChild = !kind.boxChild, servesOther = !kind.other;
        QTimer::singleShot(0, TestScope(), [&] {
            QTimer::singleShot(0, TestScope(), [&] {
                seen = PumpScopeOpen();
                servesBox = PumpServes(box);
                servesChild = PumpServes(boxChild);
                servesOther = PumpServes(other);
            });
            kind.pumpOnce();
        });
        ASSERT_TRUE(RunLoopUntil([&] { return seen; }));
        EXPECT_EQ(servesBox, kind.box);
        EXPECT_EQ(servesChild, kind.boxChild);
        EXPECT_EQ(servesOther, kind.other);
    }
    // Outside any pump every window is served again.
    for (Hwnd h : {box, boxChild, other})
        EXPECT_TRUE(PumpServes(h));
}

// A long operation pumps from inside a command. What the program set itself
// to do later (a command chosen in a menu, work handed to the loop) must not
// start inside it, whichever pump it uses: it runs once the loop turns after
// the operation, in the order it came; work whose object went meanwhile is
// dropped.
TEST_F(LoopTest, TheProgramsDeferredWorkWaitsForTheEndOfAnOperationsPumps)
{
    Hwnd box = Make();
    Settle();
    struct Kind {
        const char* name;
        std::function<void()> pumpOnce;
    };
    const Kind kinds[] = {
        {"keys only", [] { PumpKeysOnly keys; keys.Pump(); }},
        {"the box only", [box] { PumpWindowOnly pump(box); pump.Pump(); }},
        {"everything", [] { PumpAll().Pump(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<int> ran, ranDuring{-1};
        bool pumping = false;
        auto* gone = new QObject;
        QTimer::singleShot(0, TestScope(), [&] {
            // The operation, started by a command.
            QTimer::singleShot(0, TestScope(), [&] {
                // What the window system hands in while it pumps.
                pumping = PumpScopeOpen();
                RunOutsidePumps(TestScope(), [&] { ran.push_back(3); });
                delete gone;
            });
            for (int i = 0; i < 3; ++i)
                kind.pumpOnce();
            ranDuring = ran;
        });
        PostToLoop(TestScope(), [&] { ran.push_back(1); });
        PostToLoop(gone, [&] { ran.push_back(2); });
        EXPECT_TRUE(RunLoopUntil([&] { return ran.size() >= 2; }));
        RunLoopFor(30);
        EXPECT_TRUE(pumping);
        EXPECT_TRUE(ranDuring.empty());
        EXPECT_EQ(ran, (std::vector<int>{1, 3}));
        EXPECT_FALSE(PumpScopeOpen());
    }
    // Outside any pump the work runs at once.
    int now = 0;
    RunOutsidePumps(TestScope(), [&] { ++now; });
    EXPECT_EQ(now, 1);
}

// Idle work (repaints from the store, the sheets' rescans) never runs inside
// an operation's pump, though its turn was due: it comes after.
TEST_F(LoopTest, IdleWaitsWhileAnOperationPumps)
{
    auto& idle = IdleScheduler::Instance();
    bool inOperation = false;
    int turnsInside = 0, turnsAfter = 0;
    idle.SetHandler([&](int) {
        ++(inOperation ? turnsInside : turnsAfter);
        return false;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return !idle.pending(); }));
    turnsAfter = 0;
    bool dueInside = false;
    QTimer::singleShot(0, TestScope(), [&] {
        // The input that starts the operation gives idle work.
        idle.Wake();
        QTimer::singleShot(0, TestScope(), [&] {
            inOperation = true;
            dueInside = idle.pending();
            for (int i = 0; i < 3; ++i) {
                PumpKeysOnly keys;
                keys.Pump();
                PumpAll().Pump();
            }
            inOperation = false;
        });
    });
    EXPECT_TRUE(RunLoopUntil([&] { return turnsAfter > 0 && !idle.pending(); }));
    RunLoopFor(30);
    EXPECT_TRUE(dueInside);
    EXPECT_EQ(turnsInside, 0);
    EXPECT_EQ(turnsAfter, 1);
}

// The user's requests besides input (the close box, a context menu, a drop,
// a shortcut) wait inside the pumps as input does, except those for the box a
// pump serves: they come once the work has ended, each once, in order; a drag
// passing over is answered at once, and the files dropped are kept. Outside
// the pumps they arrive at once.
TEST_F(LoopTest, PumpsHoldTheUsersRequestsForTheEndOfTheWork)
{
    struct Recorder final : QWidget {
        using QWidget::QWidget;
        std::vector<QEvent::Type> got;
        QList<QUrl> dropped;
        bool event(QEvent* e) override
        {
            if (IsRequestEvent(e) || e->type() == QEvent::Close) {
                got.push_back(e->type());
                if (e->type() == QEvent::Drop)
                    dropped = static_cast<QDropEvent*>(e)->mimeData()->urls();
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
    };
    struct Action final : QObject {
        int shortcuts = 0;
        bool event(QEvent* e) override
        {
            shortcuts += e->type() == QEvent::Shortcut;
            return QObject::event(e);
        }
    };
    Hwnd box = Make();
    Hwnd other = Make();
    Settle();
    Recorder* inBox = new Recorder(PWindow::FromHwnd(box));
    Recorder* inOther = new Recorder(PWindow::FromHwnd(other));
    inBox->setAcceptDrops(true);
    inOther->setAcceptDrops(true);
    inBox->show();
    inOther->show();
    Action action;
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.tif"))};
    struct Answers {
        bool closed = false, dragAnswered = false, dropTaken = false;
    };
    auto ask = [&](QObject* target) {
        // The drag's data goes with the drag: what is kept must be a copy.
        auto files = std::make_unique<QMimeData>();
        files->setUrls(urls);
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QSpontaneKeyEvent::setSpontaneous(&menu);
        QDragEnterEvent drag(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drag);
        drag.ignore();
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, files.get(), Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drop);
        drop.setDropAction(Qt::IgnoreAction);
        QShortcutEvent shortcut(QKeySequence(QStringLiteral("Alt+F")), 1);
        QSpontaneKeyEvent::setSpontaneous(&shortcut);
        for (QEvent* e : std::initializer_list<QEvent*>{&close, &menu, &drag, &drop, &shortcut})
            qApp->notify(target, e);
        return Answers{close.isAccepted(), drag.isAccepted(), drop.dropAction() == Qt::CopyAction};
    };
    const std::vector<QEvent::Type> all{QEvent::Close, QEvent::ContextMenu, QEvent::DragEnter, QEvent::Drop,
                                        QEvent::Shortcut};
    log.clear();
    {
        PumpKeysOnly keys;
        const Answers answers = ask(inOther);
        EXPECT_FALSE(answers.closed) << "the window stays for now";
        EXPECT_TRUE(answers.dragAnswered) << "the drag is answered at once";
        EXPECT_TRUE(answers.dropTaken) << "the files are taken, to be opened after the work";
        qApp->notify(&action, std::make_unique<QShortcutEvent>(QKeySequence(QStringLiteral("Alt+F")), 1).get());
        EXPECT_EQ(inOther->got, (std::vector<QEvent::Type>{QEvent::DragEnter}));
        EXPECT_EQ(action.shortcuts, 0);
    }
    {
        PumpWindowOnly pump(box);
        (void)ask(inBox);
        EXPECT_EQ(inBox->got, all) << "the box the pump serves takes them at once";
    }
    EXPECT_EQ(Count(other, MsgKind::SysCommand), 0u) << "nothing of it came inside the work";
    ASSERT_TRUE(RunLoopUntil([&] { return HeldInputCount() == 0 && action.shortcuts > 0; }));
    RunLoopFor(20);
    // The toolkit hands a drop made outside a drag of its own to no widget
    // but a window's: the program tests see the files dropped open after
    // the work.
    EXPECT_EQ(inOther->got,
              (std::vector<QEvent::Type>{QEvent::DragEnter, QEvent::Close, QEvent::ContextMenu, QEvent::Shortcut}))
        << "each held request came once, in order, after the work";
    EXPECT_EQ(action.shortcuts, 1);
    EXPECT_EQ(inBox->got, all) << "nothing for the served box was held";
    inOther->got.clear();
    EXPECT_TRUE(ask(inOther).closed) << "no pump: the requests arrive";
    EXPECT_EQ(inOther->got, all);
    EXPECT_EQ(inOther->dropped, urls);
}

TEST_F(LoopTest, InputPendingCountsKeysAndButtonsSinceLastCheck)
{
    Hwnd h = Make();
    Settle();
    InputPending();
    EXPECT_FALSE(InputPending());
    QTest::mouseMove(PWindow::FromHwnd(h), QPoint(10, 10));
    EXPECT_FALSE(InputPending()) << "moves do not count";
    QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_C);
    EXPECT_TRUE(InputPending());
    EXPECT_FALSE(InputPending());
    QTest::mouseClick(PWindow::FromHwnd(h), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(InputPending());
}

TEST_F(LoopTest, KeysForTheIgnoredWindowDoNotCountButButtonsAlwaysDo)
{
    Hwnd main = Make();
    Hwnd view = Make(main);
    Hwnd palette = Make();
    Settle();
    InputPending();
    QTest::keyClick(PWindow::FromHwnd(view), Qt::Key_Space);
    EXPECT_FALSE(InputPending(main));
    QTest::keyClick(PWindow::FromHwnd(view), Qt::Key_Space);
    QTest::keyClick(PWindow::FromHwnd(palette), Qt::Key_Space);
    EXPECT_TRUE(InputPending(main));
    QTest::mouseClick(PWindow::FromHwnd(view), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(InputPending(main));
    PendingInput none = TakePendingInput();
    EXPECT_EQ(none.keys + none.buttons, 0);
}

TEST_F(LoopTest, DrainDiscardsQueuedInputForTheWindow)
{
    Hwnd h = Make();
    Hwnd other = Make();
    Settle();
    log.clear();
    // Input queued but not yet delivered, as after a long operation.
    for (Hwnd target : {h, other}) {
        PWindow* w = PWindow::FromHwnd(target);
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d"));
    }
    EXPECT_EQ(DrainMessages(h, 2000), 2);
    EXPECT_EQ(Count(h, MsgKind::LButtonDown) + Count(h, MsgKind::KeyDown), 0u);
    EXPECT_EQ(Count(other, MsgKind::LButtonDown), 1u);
    EXPECT_EQ(Count(other, MsgKind::KeyDown), 1u);

    // The release of a press made before the work still arrives, so the
    // mouse is not left held.
    log.clear();
    PWindow* w = PWindow::FromHwnd(h);
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5),
                                                   w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                                                   Qt::NoModifier));
    EXPECT_EQ(DrainMessages(h, 2000), 0);
    EXPECT_EQ(Count(h, MsgKind::LButtonUp), 1u);
}

TEST_F(LoopTest, AQuitAskedForBeforeTheLoopWaitsForItAndLeavesLocalLoopsAlone)
{
    PostQuitMessage(3);
    // A modal loop run meanwhile (a dialog during start-up) is not ended by
    // the request.
    QElapsedTimer clock;
    clock.start();
    RunLoopFor(40);
    EXPECT_GE(clock.elapsed(), 35);
    // Messages posted before the loop starts are still delivered, then the
    // loop ends with the request's code.
    Hwnd h = Make();
    PostMsg(h, MakeMsg(MsgKind::User));
    // Should the request be lost, the loop ends on this guard instead.
    QTimer::singleShot(kPatienceMs, TestScope(), [] { QCoreApplication::exit(99); });
    EXPECT_EQ(RunMessageLoop(), 3);
    EXPECT_EQ(Count(h, MsgKind::User), 1u);
    EXPECT_EQ(TakePendingQuit(), std::nullopt);
}

TEST_F(LoopTest, AQuitAskedForInsideTheLoopEndsIt)
{
    QTimer::singleShot(0, TestScope(), [] { PostQuitMessage(5); });
    QTimer::singleShot(kPatienceMs, TestScope(), [] { QCoreApplication::exit(99); });
    EXPECT_EQ(RunMessageLoop(), 5);
    EXPECT_EQ(TakePendingQuit(), std::nullopt);
    // Nothing of it stays behind for the next local loop.
    QElapsedTimer clock;
    clock.start();
    RunLoopFor(40);
    EXPECT_GE(clock.elapsed(), 35);
}

TEST_F(LoopTest, APendingQuitCanBeWithdrawn)
{
    EXPECT_EQ(TakePendingQuit(), std::nullopt);
    PostQuitMessage(0);
    EXPECT_EQ(TakePendingQuit(), 0);
    EXPECT_EQ(TakePendingQuit(), std::nullopt);
}

}  // namespace

}  // namespace message_loop_test
