/*
 * Checks how raw pen samples become a pressure between two bounds: samples enter a ring of eight,
 * their average goes through a curve, and the result is scaled into the range asked for. The
 * module keeps its state between calls, so the fixture resets it before and after each test. A
 * result of -1 means the pressure is unknown.
 */
#include "paint/tablet_pressure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tablet_pressure_test {

namespace {

class TabletTest : public ::testing::Test {
protected:
    void SetUp() override { TabletResetForTests(); }
    void TearDown() override { TabletResetForTests(); }
};

// The curve from its definition: a quarter sine, with a floor of 30 and a step to 40.
int Curve(int i)
{
    int c = static_cast<int>(std::sin(i / 255.0 * 1.570795) * 255 + 0.5);
    // Results below 30 rise to 30, and 30 to 39 jump to 40: input 18 computes 28 and gives 30,
    // input 19 computes 30 and gives 40.
    return c < 30 ? 30 : (c < 40 ? 40 : c);
}

TEST_F(TabletTest, TheCurveKeepsALightTouchVisible)
{
    EXPECT_EQ(TabletCurve(0), 30);
    EXPECT_EQ(TabletCurve(18), 30);
    for (int i = 19; i <= 25; ++i)
        EXPECT_EQ(TabletCurve(i), 40) << i;
    EXPECT_GT(TabletCurve(26), 40);
    EXPECT_EQ(TabletCurve(255), 255);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(TabletCurve(i), TabletCurve(i - 1));
}

TEST_F(TabletTest, SamplesAreSmoothedOverTheLastEight)
{
    EXPECT_EQ(TabletPressureScaled(0, 100), -1) << "nothing known before the first sample";
    for (int i = 0; i < 8; ++i)
        TabletAddSample(255);
    EXPECT_EQ(TabletPressureScaled(0, 255), 255);
    TabletAddSample(0);
    // The oldest 255 left the ring: seven of 255 and one 0.
    EXPECT_EQ(TabletPressureScaled(0, 255), Curve(7 * 255 / 8));
    EXPECT_EQ(TabletPressureScaled(0, 100), Curve(223) * 100 / 255);
    // Curve(223) is 250, so the range 10 to 20 gives 10 + 2500 / 255 = 19.
    EXPECT_EQ(TabletPressureScaled(10, 20), 10 + Curve(223) * 10 / 255);
}

TEST_F(TabletTest, TheMouseMakesThePressureUnknownUntilThePenIsBack)
{
    TabletAddSample(200);
    EXPECT_GE(TabletPressureScaled(0, 100), 0);
    TabletAddSample(-1);
    EXPECT_EQ(TabletPressureScaled(0, 100), -1);
    TabletResetAverage();
    TabletAddSample(100);
    EXPECT_EQ(TabletPressureScaled(0, 255), Curve(100)) << "a reset ring starts from this sample alone";
}

TEST_F(TabletTest, LoadAnswersWhetherAPenWasSeen)
{
    EXPECT_EQ(TabletLoad(), 0);
    EXPECT_EQ(TabletLoad(), 0);
    TabletNotePen();
    EXPECT_EQ(TabletLoad(), 1);
    TabletUnload();
    EXPECT_EQ(TabletPressureScaled(0, 100), -1);
}

}  // namespace

}  // namespace tablet_pressure_test
