/*
 * Checks that a window is centred on the main window and then kept on a 1024 by 768 screen, and
 * that the stub hooks can be called.
 */
#include "core/window_utils.h"

#include <gtest/gtest.h>

namespace window_utils_test {

namespace {

TEST(CenterRectOnTest, CentresThenKeepsOnScreen)
{
    struct Case {
        const char* name;
        Rect16 window;
        Rect16 main;
        Rect16 expected;
    };
    // Each half is cut to a whole number separately: the first row's top is 300 - 101 / 2 = 250,
    // where halving the difference of the heights would give 249. In the last row 512 - 550 = -38
    // is first raised to 0, then the right edge pulls it to -76.
    const Case cases[] = {
        {"centred in halves", {0, 0, 200, 101}, {100, 100, 701, 500}, {300, 250, 500, 351}},
        {"main partly off the left", {0, 0, 300, 200}, {-400, 100, 200, 500}, {0, 200, 300, 400}},
        {"main partly off the top", {0, 0, 300, 200}, {100, -500, 500, 100}, {150, 0, 450, 200}},
        {"pushed back from the right", {0, 0, 300, 200}, {900, 100, 1300, 500}, {724, 200, 1024, 400}},
        {"pushed back from the bottom", {0, 0, 300, 200}, {100, 700, 500, 900}, {150, 568, 450, 768}},
        // Larger than the screen: the right edge wins over the left.
        {"wider than the screen", {0, 0, 1100, 100}, {0, 0, 1024, 768}, {-76, 334, 1024, 434}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CenterRectOn(c.window, c.main, 1024, 768), c.expected) << c.name;
}

TEST(StubTest, AnswersOfTheHooks)
{
    EXPECT_EQ(DlgStubTrue(), 1);
    DlgStubNoop();
    ProgressStubNoop();
    PreviewStubNoop(1);
}

}  // namespace

}  // namespace window_utils_test
