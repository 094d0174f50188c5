/*
 * Checks how a long operation reports its progress and learns that it was cancelled. A run goes
 * through ProgressUpdate: a begin, steps with or without a cancel test, and an end. Nested
 * operations push stages, which scale a step's percent into an overall one, and restore the depth
 * they found before their own end. The depth decides much of the rest: the box opens by itself
 * only in a staged run, and an end clears the box, the text and a cancel only at depth zero. The
 * fakes supply the clock, keys, pane and box, so time moves only when a test advances it.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "tests/support/fake_sinks.h"
#include "platform/strings.h"
#include "tests/support/fake_views.h"
#include "core/ui_state.h"
#include "tests/support/string_table.h"

namespace progress_test {

namespace {

constexpr std::uint32_t kStringSaving = 500;

class ProgressTest : public ::testing::Test {
protected:
    ProgressTest()
    {
        // The fakes are members and are built before this body runs, so the resets happen with
        // them already in place and must leave them attached.
        ProgressReset();
        UiReset();
    }
    ~ProgressTest() override
    {
        // This body runs before the members are destroyed, so the module is reset while the fakes
        // still exist.
        ProgressReset();
        UiReset();
    }

    // The fake view logs its calls as text lines. Counting equal lines tells a call made once from
    // one repeated.
    int count(const std::string& line) const { return static_cast<int>(std::count(view.log.begin(), view.log.end(), line)); }
    bool logged(const std::string& line) const { return count(line) > 0; }

    StringTable strings{{{kProgressStringWorking, "Working"}, {kStringSaving, "Saving"}}};
    FakeProgressView view;
    FakeUiView ui;
    FakeStatusSink status;
    FakeProgressSink sink;
};

TEST_F(ProgressTest, OverallPercentOverNestedStages)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> stages;  // parts, current part
        int percent;
        int expected;
    };
    // A stage turns a percent into (part + percent / 100) / parts, from the innermost stage
    // outwards. One stage {4, 1} at 50 gives 1.5 / 4, or 37 after truncation. With {2, 1} around
    // {4, 2}, the inner stage gives 2.5 / 4, about 62 percent, and the outer 1.62 / 2, or 81.
    const Case cases[] = {
        {"no stage passes the percent", {}, 42, 42},
        {"a quarter done and half a step", {{4, 1}}, 50, 37},
        {"two levels", {{2, 1}, {4, 2}}, 50, 81},
        {"last part complete", {{4, 3}}, 100, 100},
        {"part beyond the parts is clamped", {{2, 5}}, 0, 100},
        {"negative percent is clamped", {}, -20, 0},
        {"a stage of no parts counts as one", {{0, 0}}, 50, 50},
    };
    for (const Case& c : cases) {
        // The stages of the case before would otherwise stay on the stack and scale this one too.
        ProgressReset();
        for (const auto& [parts, part] : c.stages)
            ProgressSetStagePart(ProgressPushStage(parts), part);
        EXPECT_EQ(ProgressOverallPercent(c.percent), c.expected) << c.name;
    }
}

TEST_F(ProgressTest, StagePartAtOrBeyondTheDepthIsIgnored)
{
    const int index = ProgressPushStage(4);
    ASSERT_EQ(index, 0);
    // One stage is open, so 0 is the only valid index. Both 1 and -1 must leave the part at 0.
    ProgressSetStagePart(1, 3);
    ProgressSetStagePart(-1, 3);
    EXPECT_EQ(ProgressOverallPercent(0), 0);
    // Part 2 of 4 at 0 percent is 50. Restoring the depth to the pushed index then removes the
    // stage, and 30 passes through unscaled.
    ProgressSetStagePart(0, 2);
    EXPECT_EQ(ProgressOverallPercent(0), 50);
    ProgressSetDepth(index);
    EXPECT_EQ(ProgressDepth(), 0);
    EXPECT_EQ(ProgressOverallPercent(30), 30);
}

TEST_F(ProgressTest, AnEleventhStageIsNotRecorded)
{
    for (int i = 0; i < kProgressMaxStages; ++i)
        ASSERT_EQ(ProgressPushStage(2), i);
    ProgressSetStagePart(0, 1);
    const int before = ProgressOverallPercent(100);

    // A full stack answers with its depth, an index just past the last stage. The caller can use
    // it as usual: setting its part is ignored, and restoring the depth to it changes nothing.
    const int eleventh = ProgressPushStage(2);
    EXPECT_EQ(eleventh, kProgressMaxStages);
    EXPECT_EQ(ProgressDepth(), kProgressMaxStages);
    ProgressSetStagePart(eleventh, 1);
    EXPECT_EQ(ProgressOverallPercent(100), before);
    // Its caller's restore leaves the ten stages as they were.
    ProgressSetDepth(eleventh);
    EXPECT_EQ(ProgressDepth(), kProgressMaxStages);
    ProgressSetDepth(0);
    EXPECT_EQ(ProgressDepth(), 0);
}

TEST_F(ProgressTest, ARunWithoutStagesNeverOpensTheBox)
{
    ProgressUpdate(kProgressBegin, 0);
    // The loop covers 100 seconds, far beyond the delay of the box, and alternates both kinds of
    // step. Without a stage neither kind may open it.
    for (int i = 1; i <= 100; ++i) {
        view.advance(1000);
        ASSERT_EQ(ProgressUpdate(i % 2 ? kProgressStep : kProgressStepTest, i), 0);
    }
    EXPECT_FALSE(ProgressBoxIsOpen());
    EXPECT_EQ(view.boxesOpened, 0);
    EXPECT_FALSE(logged("openBox"));
}

TEST_F(ProgressTest, AStagedRunOpensTheBoxOnTheFirstStepAfterThreeSeconds)
{
    ProgressSetText(kStringSaving);
    const int stage = ProgressPushStage(4);
    ProgressUpdate(kProgressBegin, 0);
    // The clock now stands exactly at the limit. The comparison is strict, so the step that
    // follows is still too early.
    view.advance(kProgressBoxDelayMs);
    ProgressUpdate(kProgressStep, 10);
    EXPECT_FALSE(view.boxOpen) << "exactly 3000 ms is not more than 3000 ms";

    ProgressSetStagePart(stage, 1);
    view.advance(1);
    // A begin does not open it; the next step does.
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_FALSE(view.boxOpen);
    // Another full delay and 1 ms pass, so the next step is late enough whether the clock is
    // counted from the first begin or from the second.
    view.advance(kProgressBoxDelayMs + 1);
    ProgressUpdate(kProgressStep, 50);
    EXPECT_TRUE(view.boxOpen);
    EXPECT_EQ(view.boxTexts[kProgressBoxTextControl], "Saving");
    // ProgressSetText fills the text line of the box and leaves its title alone.
    EXPECT_EQ(view.boxTexts.count(kProgressBoxTitleControl), 0u);
    // Part 1 of 4 at 50 percent is 37 overall. The later step at 100 percent gives 2 / 4, or 50.
    EXPECT_EQ(view.boxBarPercent, 37);

    // Later steps do not open it again.
    view.advance(500);
    ProgressUpdate(kProgressStep, 100);
    EXPECT_EQ(view.boxesOpened, 1);
    EXPECT_EQ(view.boxBarPercent, 50);
}

TEST_F(ProgressTest, ABoxThatCannotBeCreatedLeavesTheStatusBar)
{
    ProgressLayoutGauge(7, Rect16{0, 0, 400, 20});
    ProgressSetText(kStringSaving);
    ProgressPushStage(2);
    view.boxCanOpen = false;
    ProgressUpdate(kProgressBegin, 0);
    view.advance(5000);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 40), 0);
    EXPECT_FALSE(ProgressBoxIsOpen());
    EXPECT_TRUE(logged("openBox failed"));
    // The gauge shows the step's own percent. The box would have shown 20, which is 40 percent of
    // the first of two parts.
    EXPECT_EQ(view.gaugeControlPos, 40);
}

TEST_F(ProgressTest, TheBoxBarIsRedrawnFromEmptyWhenThePercentGoesDown)
{
    const int stage = ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    view.advance(4000);
    ProgressUpdate(kProgressStep, 80);  // 40 overall
    ProgressUpdate(kProgressStep, 80);  // unchanged: not drawn again
    ProgressSetStagePart(stage, 1);
    ProgressUpdate(kProgressStep, 0);  // 50
    // A new run in the same box starts lower.
    ProgressSetDepth(stage);
    // With the stage gone, 10 stands for itself and lies below the 50 already drawn. The bar must
    // be cleared first, or its longer filled part would stay visible.
    ProgressUpdate(kProgressStep, 10);

    std::vector<std::string> bars;
    // A match at position 0 means that the line starts with boxBar, which leaves out the view's
    // other calls.
    for (const std::string& line : view.log)
        if (line.rfind("boxBar", 0) == 0)
            bars.push_back(line);
    EXPECT_EQ(bars, (std::vector<std::string>{"boxBar 40", "boxBar 50", "boxBar 10 clear"}));
}

TEST_F(ProgressTest, EscWithoutABoxIsLookedForAtMostEvery100ms)
{
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 1), 0);
    // The fake counts attempts, so a check that finds no key waiting counts as well.
    EXPECT_EQ(view.keysTaken, 1);

    view.pressKey('a');
    view.pressKey(kProgressKeyEscape);
    view.advance(99);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 2), 0);
    EXPECT_EQ(view.keysTaken, 1) << "checked again within 100 ms";

    // This completes the 100 ms since the last check. One check takes one key, so the 'a' goes now
    // and Esc has to wait for the next check.
    view.advance(1);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 3), 0) << "the first key taken is the 'a', which is lost";
    EXPECT_EQ(view.keys.size(), 1u);

    view.advance(50);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 4), 0);
    // The step at 50 ms did not check, and it must not restart the wait either: 50 + 50 ms are
    // enough.
    view.advance(50);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 5), kProgressCancelled);
    EXPECT_TRUE(view.keys.empty());

    // Mode 2 never tests.
    EXPECT_EQ(ProgressUpdate(kProgressStep, 6), 0);
}

// The key check's clock belongs to the run: a pump outside any run (a read
// that never began one) or a run before does not put off the first check of
// the next, however soon it comes.
TEST_F(ProgressTest, TheFirstTestOfARunLooksForEscAtOnceWhateverPumpedBefore)
{
    // Each case leaves the key check in another state. The run after it must look for Esc at once,
    // though only 10 ms have passed.
    const struct {
        const char* name;
        std::function<void()> before;
    } cases[] = {
        {"a pump outside any run", [] { (void)ProgressPump(); }},
        {"a run that ended", [] {
             ProgressUpdate(kProgressBegin, 0);
             (void)ProgressUpdate(kProgressStepTest, 1);
             ProgressUpdate(kProgressEnd, 0);
         }},
        {"a run that never ended", [] {
             ProgressUpdate(kProgressBegin, 0);
             (void)ProgressUpdate(kProgressStepTest, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // The count goes on across the cases, so it is compared with its value from before the
        // run.
        const int taken = view.keysTaken;
        view.advance(10);
        view.pressKey(kProgressKeyEscape);
        ProgressUpdate(kProgressBegin, 0);
        EXPECT_EQ(ProgressUpdate(kProgressStepTest, 1), kProgressCancelled) << "10 ms after the last check";
        EXPECT_EQ(view.keysTaken, taken + 1);
        // The end at depth zero clears the cancel, which would otherwise carry over into the next
        // case.
        ProgressUpdate(kProgressEnd, 0);
        EXPECT_FALSE(ProgressIsCancelled());
    }
}

TEST_F(ProgressTest, CancelStaysUntilTheEndAtDepthZero)
{
    const int stage = ProgressPushStage(3);
    ProgressUpdate(kProgressBegin, 0);
    view.pressKey(kProgressKeyEscape);
    ASSERT_EQ(ProgressUpdate(kProgressStepTest, 10), kProgressCancelled);
    const int taken = view.keysTaken;
    view.advance(1000);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 20), kProgressCancelled);
    EXPECT_EQ(view.keysTaken, taken) << "a cancelled run is not pumped again";

    // The end of an inner operation keeps the cancel.
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_TRUE(ProgressIsCancelled());
    // A begin inside a stage must not clear the cancel either, or an outer operation would go on
    // after the user stopped an inner one.
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 0), kProgressCancelled);

    // The restore comes before the end. At a depth above zero the end would count as an inner one
    // and keep the cancel.
    ProgressSetDepth(stage);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(ProgressIsCancelled());
    ProgressUpdate(kProgressBegin, 0);
    view.advance(1000);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 0), 0);
}

TEST_F(ProgressTest, TheBoxCancelButtonAndThePumps)
{
    ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    view.advance(3001);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 10), 0);
    ASSERT_TRUE(view.boxOpen);
    EXPECT_EQ(view.boxPumps, 1);
    EXPECT_EQ(view.keysTaken, 0) << "with a box the keyboard is the box's";

    // While the modal pump is on, the view's full pump runs in place of the box's own.
    ProgressSetModalPump(1);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 20), 0);
    EXPECT_EQ(view.fullPumps, 1);
    ProgressSetModalPump(0);

    // The cancel arrives in a pump made outside a step. It has to be kept so that the next testing
    // step reports it.
    view.cancelAtNextPump = true;
    EXPECT_EQ(ProgressPump(), 1);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 30), kProgressCancelled);
}

TEST_F(ProgressTest, OpeningTheBoxClearsACancel)
{
    ProgressUpdate(kProgressBegin, 0);
    view.pressKey(kProgressKeyEscape);
    ASSERT_EQ(ProgressUpdate(kProgressStepTest, 0), kProgressCancelled);
    // A direct call opens the box at once, without a stage or the delay.
    ProgressOpenBox();
    EXPECT_FALSE(ProgressIsCancelled());
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 0), 0);
}

TEST_F(ProgressTest, TheEndAtDepthZeroClearsEverything)
{
    ProgressSetText(kStringSaving);
    const int stage = ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    view.advance(3500);
    ProgressUpdate(kProgressStep, 50);
    ASSERT_TRUE(view.boxOpen);

    // The end of the inner operation keeps the box and the text.
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_TRUE(view.boxOpen);
    EXPECT_EQ(ProgressStatusText(), "Saving");

    ProgressSetDepth(stage);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(view.boxOpen);
    EXPECT_FALSE(ProgressBoxIsOpen());
    EXPECT_EQ(ProgressStatusText(), "");
    EXPECT_EQ(status.current(), "");
    EXPECT_FALSE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kArrow);

    // The start tick is forgotten: a new run waits its own three seconds.
    ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    view.advance(2000);
    ProgressUpdate(kProgressStep, 0);
    EXPECT_FALSE(view.boxOpen);
}

TEST_F(ProgressTest, ABoxOpenedWithATitleStaysUntilTheEndAtDepthZero)
{
    // The fixture's table has no text 600, so this one takes its place for the test.
    StringTable titles({{kProgressStringWorking, "Working"}, {kStringSaving, "Saving"}, {600, "Printing page"}});
    ProgressOpenBoxText(1, 600);
    EXPECT_FALSE(view.boxOpen) << "only flag 0 opens";
    ProgressOpenBoxText(0, 600);
    ASSERT_TRUE(view.boxOpen);
    EXPECT_EQ(view.boxTexts[kProgressBoxTitleControl], "Printing page");

    // A box opened with a title ignores this call. The single closeBox in the log comes from the
    // end at depth zero.
    ProgressCloseBox();
    EXPECT_TRUE(view.boxOpen);
    // The detail replaces the title that the box was opened with, since both use the same control.
    ProgressSetDetail("Page 2");
    ProgressSetCancelText("Stop");
    EXPECT_EQ(view.boxTexts[kProgressBoxTitleControl], "Page 2");
    EXPECT_EQ(view.cancelText, "Stop");

    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(view.boxOpen);
    EXPECT_EQ(count("closeBox"), 1);

    // Without a box the detail and the cancel text go nowhere.
    view.log.clear();
    ProgressSetDetail("x");
    ProgressSetCancelText("y");
    EXPECT_TRUE(view.log.empty());
}

// A caption given to the button before the box opens (a search names it
// "Stop" from its start) is the button's once the box opens; the next run
// starts with the box's own.
TEST_F(ProgressTest, TheButtonsCaptionGivenBeforeTheBoxOpensIsItsOnceItOpens)
{
    ProgressUpdate(kProgressBegin, 0);
    // The caption is held back until there is a button to put it on, and the end of the run drops
    // it.
    ProgressSetCancelText("Stop");
    EXPECT_TRUE(view.cancelText.empty()) << "no box yet";
    ProgressOpenBox();
    ASSERT_TRUE(view.boxOpen);
    EXPECT_EQ(view.cancelText, "Stop");
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(view.boxOpen);

    // The fake still holds the caption of the first run. It is emptied so that a caption sent
    // again would be noticed.
    view.cancelText.clear();
    ProgressUpdate(kProgressBegin, 0);
    ProgressOpenBox();
    ASSERT_TRUE(view.boxOpen);
    EXPECT_TRUE(view.cancelText.empty());
    ProgressUpdate(kProgressEnd, 0);
}

TEST_F(ProgressTest, StatusTextFromItsNumber)
{
    struct Case {
        const char* name;
        std::map<std::uint32_t, std::string> strings;
        std::uint32_t id;
        std::string expected;
    };
    // A missing text falls back to the working text, and from there to a fixed one. The limit is
    // 127 bytes: 126 letters and a two-byte character make 128, so that character is dropped whole
    // and 126 remain.
    const Case cases[] = {
        {"the text itself", {{kStringSaving, "Saving"}, {kProgressStringWorking, "Working"}}, kStringSaving, "Saving"},
        {"missing text gives 153", {{kProgressStringWorking, "Working"}}, kStringSaving, "Working"},
        {"both missing", {}, kStringSaving, "Working..."},
        {"id 0 is empty", {{kProgressStringWorking, "Working"}}, 0, ""},
        {"cut to 127", {{kStringSaving, std::string(300, 'x')}}, kStringSaving, std::string(127, 'x')},
        // 126 bytes, then a two-byte character across the limit.
        {"not inside a character", {{kStringSaving, std::string(126, 'x') + "\xC3\xA9tc"}}, kStringSaving,
         std::string(126, 'x')},
    };
    for (const Case& c : cases) {
        strings.set(c.strings);
        ProgressSetText(c.id);
        EXPECT_EQ(ProgressStatusText(), c.expected) << c.name;
        EXPECT_EQ(status.current(), c.expected) << c.name;
    }
}

TEST_F(ProgressTest, ABeginWithAOneCharacterTextShowsTheWorkingText)
{
    // One character is too short to count as a text, so the begin replaces it. With no working
    // text in the table the replacement is two spaces, while the two characters of "ab" are kept.
    ProgressShowText("x");
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressStatusText(), "Working");
    ProgressUpdate(kProgressEnd, 0);

    strings.set({});
    ProgressShowText("x");
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressStatusText(), "  ");
    ProgressUpdate(kProgressEnd, 0);

    ProgressShowText("ab");
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressStatusText(), "ab");
}

TEST_F(ProgressTest, ShowingTextWhileTheBoxIsOpenSetsItsTextLine)
{
    ProgressOpenBox();
    ProgressShowText("Reading rows");
    EXPECT_EQ(view.boxTexts[kProgressBoxTextControl], "Reading rows");
}

TEST_F(ProgressTest, TheCursorWaitsUnlessThePointerIsOnCancel)
{
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kWait);
    // The flag alone must not change the cursor. It counts once the box is open, and a step is
    // what looks at it.
    view.pointerOnCancel = true;
    ProgressUpdate(kProgressStep, 10);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kWait) << "no box, no Cancel button";
    ProgressOpenBox();
    ProgressUpdate(kProgressStep, 20);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kArrow);
    view.pointerOnCancel = false;
    ProgressUpdate(kProgressStepTest, 30);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kWait);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kArrow);
}

TEST_F(ProgressTest, TheGaugeShowsABarBesideTheText)
{
    ProgressLayoutGauge(7, Rect16{0, 0, 400, 22});
    ProgressSetText(kStringSaving);
    // " Saving " is 8 characters of 6 pixels in an area from 8 to 395.
    EXPECT_EQ(view.paneText, " Saving ");
    ASSERT_TRUE(view.gaugeControl);
    // The area begins 8 pixels inside the pane and the text takes 48, up to 56. After a gap of 5
    // the bar starts at 61, and its width of 150 ends it at 211.
    EXPECT_EQ(view.gaugeControlRect, (Rect16{61, 1, 211, 20}));

    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStep, 30);
    ProgressUpdate(kProgressStep, 30);
    ProgressUpdate(kProgressStep, 60);
    EXPECT_EQ(view.gaugeControlPos, 60);
    EXPECT_EQ(count("gaugePos 30"), 1) << "an unchanged position is not sent again";

    // A narrow pane cuts the bar at its right edge.
    ProgressLayoutGauge(7, Rect16{0, 0, 120, 22});
    // A step moves the position and leaves the control where it is. The begin after it redraws the
    // pane and fits the bar to the new right edge, 120 - 5 = 115.
    ProgressUpdate(kProgressStep, 70);
    EXPECT_EQ(view.gaugeControlRect.right, 61 + kGaugeBarWidth) << "the control moves only on a redraw";
    ProgressUpdate(kProgressBegin, 70);
    EXPECT_EQ(view.gaugeControlRect, (Rect16{61, 1, 115, 20}));
    EXPECT_EQ(view.gaugeControlPos, 70);

    // The end removes the control and empties the pane.
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(view.gaugeControl);
    EXPECT_EQ(view.paneText, "");
}

TEST_F(ProgressTest, ATextTooWideForABarIsDrawnAsTheBar)
{
    ProgressLayoutGauge(7, Rect16{0, 0, 200, 22});
    // 27 padded characters: 162 pixels, leaving 20 for a bar.
    ProgressShowText(std::string(25, 'w'));
    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStep, 50);
    EXPECT_FALSE(view.gaugeControl);
    ASSERT_FALSE(view.textBars.empty());
    const GaugeTextBar& bar = view.textBars.back();
    EXPECT_EQ(bar.text, " " + std::string(25, 'w') + " ");
    EXPECT_EQ(bar.area, (Rect16{8, 1, 195, 20}));
    // The split follows the width of the text, not of the area: half of 162 is 81.
    EXPECT_EQ(bar.splitX, 8 + 81);
    EXPECT_EQ(bar.separatorX, 8 + 162 + 2);
    EXPECT_FALSE(bar.redraw);
    EXPECT_TRUE(view.textBars[view.textBars.size() - 2].redraw) << "the begin repaints the pane";

    // Wider still: no room for the separator either.
    ProgressShowText(std::string(40, 'w'));
    EXPECT_EQ(view.textBars.back().separatorX, -1);
}

TEST_F(ProgressTest, NoStatusBarNoGauge)
{
    // ProgressLayoutGauge has not been called, so there is no pane to draw in.
    ProgressSetText(kStringSaving);
    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStep, 50);
    EXPECT_FALSE(view.gaugeControl);
    EXPECT_TRUE(view.textBars.empty());
    EXPECT_EQ(view.paneText, "");
}

TEST_F(ProgressTest, TheRunReachesTheProgressSink)
{
    const int stage = ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStep, 50);
    ProgressSetStagePart(stage, 1);
    // An inner operation's begin and end do not end the run.
    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStepTest, 50);
    ProgressUpdate(kProgressEnd, 0);
    ProgressSetDepth(stage);
    ProgressUpdate(kProgressEnd, 0);

    using K = FakeProgressSink::Kind;
    // The sink gets overall percents: 50 in the first of two parts is 25, and in the second 75. A
    // testing step reports its percent first and then asks for a cancel.
    const std::vector<FakeProgressSink::Event> expected = {
        {K::kBegin, 0, false}, {K::kStep, 25, false}, {K::kStep, 75, false},
        {K::kCancelTest, 0, false}, {K::kEnd, 0, false},
    };
    EXPECT_EQ(sink.events, expected);
}

TEST_F(ProgressTest, ACancelFromTheProgressSinkStops)
{
    // The sink answers no to the first test and yes to the second.
    sink.cancelAfterTests(1);
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 10), 0);
    // Only 10 ms pass, so the 100 ms between key checks do not hold back the question to the sink.
    view.advance(10);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 20), kProgressCancelled);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 30), kProgressCancelled);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(ProgressIsCancelled());
}

TEST_F(ProgressTest, WithoutAViewNothingOpensAndNothingCancels)
{
    // The clock, the keys and the box come from the view, so a run without one must still accept
    // its calls and answer 0.
    ProgressSetView(nullptr);
    ProgressPushStage(2);
    ProgressUpdate(kProgressBegin, 0);
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 50), 0);
    EXPECT_FALSE(ProgressBoxIsOpen());
    // The fixture's view goes back in, so the tear-down finds it attached as after the other
    // tests.
    ProgressSetView(&view);
}

}  // namespace

}  // namespace progress_test
