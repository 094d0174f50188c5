/*
 * Draws rows through the preview into a real window surface and reads the pixels back. A preview
 * is begun with the window, the row size and the row type, fed rows with their place in the
 * window, and ended before any pixel is checked. The fixture puts the display code on a FakeScreen
 * and builds the window that each test draws into.
 */
#include "view/row_preview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "core/option_record.h"
#include "platform/qt/pwindow.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "tests/support/display_window.h"
#include "tests/view/fake_screen.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/display_rows.h"

namespace row_preview_test {

namespace {

constexpr int kWindowWidth = 120;
constexpr int kWindowHeight = 60;

class RowPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        InitPlatformQt();
        InstallWindowSurfaces();
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplayRowsReset();
        // The device goes in after the resets and before the palette and display are initialised,
        // so that both start with this screen in place.
        DisplaySetDevice(&screen);
        // 24 bits: the gamma is the identity, so shown values are the rows'.
        screen.caps = FakeScreen::TrueColour(24);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        hwnd = CreateDisplayWindow(kWindowWidth, kWindowHeight);
    }
    void TearDown() override
    {
        // Runs after every test, also when the test has already ended its preview or every begin
        // was refused, so ending must be harmless with no preview open.
        RowPreviewEnd();
        DisplayConvertReset();
        DisplayDeviceReset();
        // The screen is a member of the fixture and dies with it, so the display code must not
        // keep its address.
        DisplaySetDevice(nullptr);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        // Qt holds back deferred deletions until an event loop handles them. No loop runs here, so
        // they are sent by hand before the windows are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }
    ColorRef At(int x, int y) { return WindowSurface(hwnd)->GetPixel(x, y); }

    FakeScreen screen;
    Hwnd hwnd = kNoWindow;
};

// Twenty grey rows go out as groups of 8, 8 and 4 at y, y + 8 and y + 16,
// each value halved into the display's grey (255 shows as 254).
TEST_F(RowPreviewTest, GreyRowsAreDrawnInGroupsOfEightAtTheirPlace)
{
    constexpr int kWidth = 10, kRows = 20;
    std::vector<std::uint8_t> rows(kWidth * kRows);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x)
            rows[y * kWidth + x] = static_cast<std::uint8_t>(y == 0 && x == 0 ? 255 : (x * 25 + y * 7) & 0xFF);
    // The three channels differ, so no grey the preview draws can be mistaken for the background.
    WindowSurface(hwnd)->Fill(Rgb(1, 2, 3));
    ASSERT_EQ(RowPreviewBegin(hwnd, kWidth, kRows, kRowPreviewGrey), 1);
    RowPreviewAddRows(rows.data(), 5, 7);
    RowPreviewEnd();
    EXPECT_EQ(At(5, 7), Rgb(254, 254, 254));
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Dropping the lowest bit gives the expected grey: 255 becomes 254 and 7 becomes 6.
            const int v = (rows[y * kWidth + x] >> 1) << 1;
            ASSERT_EQ(At(5 + x, 7 + y), Rgb(v, v, v)) << x << "," << y;
        }
    EXPECT_EQ(At(4, 7), Rgb(1, 2, 3)) << "nothing beside the rows";
    // The rows start at 7 and there are 20 of them, so 27 is the first line below.
    EXPECT_EQ(At(5, 27), Rgb(1, 2, 3)) << "nothing below the last group";
}

// 24-bit rows need three bytes a pixel in the preview's buffer: wide rows
// arrive whole, with no byte read or written beyond it.
TEST_F(RowPreviewTest, ColourRowsArriveWhole)
{
    // Eleven rows are one full group of 8 and a rest of 3, at 300 bytes a row.
    constexpr int kWidth = 100, kRows = 11;
    std::vector<std::uint8_t> rows(kWidth * 3 * kRows);
    // Since 13 is odd, the values repeat only after 256 bytes, so neighbouring rows of 300 bytes
    // differ and a misplaced row shows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(RowPreviewBegin(hwnd, kWidth, kRows, kRowPreviewRgb), 1);
    RowPreviewAddRows(rows.data(), 0, 3);
    RowPreviewEnd();
    // Every ninth column is sampled; the last is 99, the right edge of the row.
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; x += 9) {
            const std::uint8_t* p = &rows[(y * kWidth + x) * 3];
            ASSERT_EQ(At(x, 3 + y), Rgb(p[0], p[1], p[2])) << x << "," << y;
        }
}

TEST_F(RowPreviewTest, OtherRowTypesAndEmptyRowsAreRefused)
{
    for (const int type : {2, 4, -1})
        EXPECT_EQ(RowPreviewBegin(hwnd, 10, 8, type), 0) << type;
    EXPECT_EQ(RowPreviewBegin(hwnd, 0, 8, kRowPreviewGrey), 0);
    EXPECT_EQ(RowPreviewBegin(hwnd, 10, 0, kRowPreviewGrey), 0);
}

}  // namespace

}  // namespace row_preview_test
