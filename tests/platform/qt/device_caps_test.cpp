/*
 * Checks what GetDeviceCaps reports for colour and one-bit surfaces, and how the answers change
 * when a test sets another screen depth. That depth is shared by the whole process, so it is reset
 * after each test.
 */
#include "platform/device_caps.h"

#include <gtest/gtest.h>

#include "platform/dc.h"
#include "platform/surface.h"

namespace device_caps_test {

namespace {

class DeviceCaps : public ::testing::Test {
protected:
    // Runs even when a test stops at a failure, so a palette depth set there cannot leak into the
    // next test.
    ~DeviceCaps() override { DeviceCapsReset(); }
};

TEST_F(DeviceCaps, TrueColourByDefaultAndOneBitForMonochromeBitmaps)
{
    Surface colour(2, 2), mono(2, 2, true);
    Dc c(&colour), m(&mono);
    EXPECT_EQ(GetDeviceCaps(c, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(c, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(c, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(c, SIZEPALETTE), 0);
    EXPECT_EQ(GetDeviceCaps(c, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(m, BITSPIXEL), 1);
    EXPECT_EQ(GetDeviceCaps(m, NUMCOLORS), 2);
    // An index that is not known answers 0.
    EXPECT_EQ(GetDeviceCaps(c, 9999), 0);
    EXPECT_EQ(RealizePalette(c), 0);
}

TEST_F(DeviceCaps, ScreensCanReportAPaletteDeviceForTests)
{
    Surface colour(2, 2);
    Dc c(&colour);
    SetReportedScreenDepth(8);
    EXPECT_EQ(GetDeviceCaps(c, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(c, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(c, SIZEPALETTE), 256);
    SetReportedScreenDepth(16);  // not offered: unchanged
    // A refused depth leaves the earlier 8 in force.
    EXPECT_EQ(ReportedScreenDepth(), 8);
    DeviceCapsReset();
    EXPECT_EQ(GetDeviceCaps(c, BITSPIXEL), 32);
}

}  // namespace

}  // namespace device_caps_test
