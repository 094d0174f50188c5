// Cascade, tile and arrange of the main frame's child frames.
#include "platform/qt/mdi_arrange.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QTimer>

#include <memory>
#include <vector>

#include "platform/commands.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace mdi_arrange_test {

namespace {

// Runs a nested event loop for about ms milliseconds, so that queued show, resize and activation
// events are delivered before a test reads any geometry. The loop is the timer's context object,
// so the timer cannot fire into a loop that is already gone.
void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class MdiArrangeTest : public ::testing::Test {
protected:
    void SetUp() override { InitPlatformQt(); }
    void TearDown() override
    {
        // The frame goes first, while the router it was given still exists. No event loop runs
        // after the test body, so deferred deletions have to be flushed by hand before the window
        // state is reset.
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }
    // Call this before Children(), which uses the frame without checking it. The reference stays
    // valid until TearDown() or another Make().
    MainFrame& Make()
    {
        frame = std::make_unique<MainFrame>([](const Msg& m) { return DefWindowProc(m); }, &router);
        frame->window()->resize(900, 700);
        frame->window()->show();
        RunLoopFor(10);
        return *frame;
    }
    // Frames made in order a, b, c...: the last made is on top and active.
    std::vector<ChildFrame*> Children(int n)
    {
        std::vector<ChildFrame*> out;
        for (int i = 0; i < n; ++i) {
            ChildFrame* c = frame->CreateChildFrame({});
            // Each frame is 200 by 150 and starts 7 further right than the one before: lefts 5,
            // 12, 19 and so on. No starting place matches a tiled or cascaded one, so a frame that
            // was not moved fails the comparison.
            c->MoveFrame(Rect16{static_cast<std::int16_t>(5 + 7 * i), 9, static_cast<std::int16_t>(205 + 7 * i), 159});
            out.push_back(c);
        }
        RunLoopFor(10);
        return out;
    }

    CommandTarget target;
    // Declared before the frame, which holds a pointer to it, so it is also destroyed after it.
    CommandRouter router;
    std::unique_ptr<MainFrame> frame;
};

TEST_F(MdiArrangeTest, CascadeStaggersByTheCaptionAndLeavesTheActiveFrameOnTop)
{
    MainFrame& f = Make();
    auto kids = Children(3);
    const Rect16 client = f.MdiClientRect();
    // The step is the top decoration inset. A step of zero would put the frames on top of each
    // other and make the offset checks below meaningless.
    const int step = kids[0]->DecorationInsets().top;
    ASSERT_GT(step, 0);
    EXPECT_EQ(MdiCascade(f), 3);
    // The layout is indexed from the top of the stack, but offsets grow from the bottom. With a
    // step of 30, a lands at 0, b at 30 and c, the active one, at 60, so every caption stays
    // visible.
    const auto expected = MdiCascadeLayout(client, 3, step);
    // Stacking order top first: c (active, made last), b, a.
    EXPECT_EQ(kids[2]->FrameRect(), expected[0]);
    EXPECT_EQ(kids[1]->FrameRect(), expected[1]);
    EXPECT_EQ(kids[0]->FrameRect(), expected[2]);
    EXPECT_EQ(kids[0]->FrameRect().left, 0);
    EXPECT_EQ(kids[1]->FrameRect().top, step);
    EXPECT_EQ(kids[2]->FrameRect().left, 2 * step);
    EXPECT_EQ(f.MdiGetActive(), kids[2]);
}

TEST_F(MdiArrangeTest, TileSplitsTheClientAndFollowsTheStackingOrder)
{
    MainFrame& f = Make();
    auto kids = Children(2);
    const Rect16 client = f.MdiClientRect();
    // Halves are rounded down, so the second tile ends at 2 * midX and not at the client edge: a
    // width of 901 gives tiles 0 to 450 and 450 to 900.
    const std::int16_t midX = static_cast<std::int16_t>(client.right / 2);

    EXPECT_EQ(MdiTile(f, MDITILE_VERTICAL), 2);
    EXPECT_EQ(kids[1]->FrameRect(), (Rect16{0, 0, midX, client.bottom})) << "the active frame takes the left";
    EXPECT_EQ(kids[0]->FrameRect(), (Rect16{midX, 0, static_cast<std::int16_t>(2 * midX), client.bottom}));

    // The menu's Tile on this wide client lays them side by side as well.
    f.MdiActivate(kids[0]);
    RunLoopFor(5);
    EXPECT_TRUE(MdiWindowCommand(f, kCmdWindowTileHorz));
    EXPECT_EQ(kids[0]->FrameRect(), (Rect16{0, 0, midX, client.bottom})) << "now on top, so first";
    EXPECT_EQ(kids[1]->FrameRect(), (Rect16{midX, 0, static_cast<std::int16_t>(2 * midX), client.bottom}));

    // On a tall client, one above another.
    f.window()->resize(500, 900);
    RunLoopFor(20);
    const Rect16 tall = f.MdiClientRect();
    // The command chooses columns or rows by the shape of the client, so the rows expected below
    // depend on the client really being taller than wide after the resize.
    ASSERT_GT(tall.bottom, tall.right);
    const std::int16_t tallMidY = static_cast<std::int16_t>(tall.bottom / 2);
    EXPECT_TRUE(MdiWindowCommand(f, kCmdWindowTileHorz));
    EXPECT_EQ(kids[0]->FrameRect(), (Rect16{0, 0, tall.right, tallMidY}));
    EXPECT_EQ(kids[1]->FrameRect(), (Rect16{0, tallMidY, tall.right, static_cast<std::int16_t>(2 * tallMidY)}));
}

TEST_F(MdiArrangeTest, MaximizedFrameIsRestoredAndHiddenOrMinimizedOnesAreSkipped)
{
    MainFrame& f = Make();
    auto kids = Children(4);
    // Of the four frames, a is hidden and b minimised, which leaves c and the maximised d to be
    // arranged: hence the counts of 2 below. d was made last, so it takes the first tile.
    kids[0]->hide();
    kids[1]->showMinimized();
    kids[3]->showMaximized();
    RunLoopFor(10);
    const Rect16 hiddenBefore = kids[0]->FrameRect();

    EXPECT_EQ(MdiTile(f, MDITILE_VERTICAL), 2);
    EXPECT_FALSE(kids[3]->isMaximized());
    EXPECT_TRUE(kids[1]->isMinimized());
    EXPECT_EQ(kids[0]->FrameRect(), hiddenBefore);

    // The minimised frame sits at the bottom left and the tiles stop above it.
    const Rect16 client = f.MdiClientRect();
    const Rect16 icon = kids[1]->FrameRect();
    EXPECT_EQ(icon.left, 0);
    EXPECT_EQ(icon.bottom, client.bottom);
    const std::int16_t midX = static_cast<std::int16_t>(client.right / 2);
    EXPECT_EQ(kids[3]->FrameRect(), (Rect16{0, 0, midX, icon.top}));
    EXPECT_EQ(kids[2]->FrameRect(), (Rect16{midX, 0, static_cast<std::int16_t>(2 * midX), icon.top}));

    // Cascade leaves the icon row clear as well.
    EXPECT_EQ(MdiCascade(f), 2);
    // Only the limit matters here: a cascaded frame may end well above the icon row, unlike a
    // tile, which ends exactly on it.
    EXPECT_LE(kids[3]->FrameRect().bottom, icon.top);
    EXPECT_LE(kids[2]->FrameRect().bottom, icon.top);
}

TEST_F(MdiArrangeTest, ArrangeIconsLinesUpMinimizedFramesAlongTheBottom)
{
    MainFrame& f = Make();
    auto kids = Children(3);
    kids[0]->showMinimized();
    kids[2]->showMinimized();
    RunLoopFor(10);
    // Scatter them, as a user dragging icons would.
    kids[0]->move(300, 100);
    kids[2]->move(50, 40);
    const Rect16 normalBefore = kids[1]->FrameRect();

    EXPECT_TRUE(MdiWindowCommand(f, kCmdWindowArrange));
    const Rect16 client = f.MdiClientRect();
    const Rect16 first = kids[0]->FrameRect();
    const Rect16 second = kids[2]->FrameRect();
    // Icons are laid out from the bottom of the stack upwards, the reverse of tiling, so a comes
    // before c.
    EXPECT_EQ(first.left, 0) << "bottom of the stack first";
    EXPECT_EQ(first.bottom, client.bottom);
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(second.bottom, client.bottom);
    EXPECT_EQ(kids[1]->FrameRect(), normalBefore) << "a normal frame stays where it is";
}

TEST_F(MdiArrangeTest, CommandsNeedAChildFrameAndOtherIdsAreNotTaken)
{
    MainFrame& f = Make();
    EXPECT_FALSE(MdiWindowCommandEnabled(f));
    EXPECT_EQ(MdiCascade(f), 0);
    EXPECT_EQ(MdiTile(f), 0);
    // The result says whether the id was recognised, not whether a frame moved: with no child
    // frames the command is still taken.
    EXPECT_TRUE(MdiWindowCommand(f, kCmdWindowCascade));
    Children(1);
    EXPECT_TRUE(MdiWindowCommandEnabled(f));
    EXPECT_FALSE(MdiWindowCommand(f, 57648));
    EXPECT_TRUE(MdiWindowCommand(f, kCmdWindowTileVert));
    // A single tile has no rounding loss, so it covers the client exactly.
    EXPECT_EQ(f.ChildFrames()[0]->FrameRect(), f.MdiClientRect());
}

}  // namespace

}  // namespace mdi_arrange_test
