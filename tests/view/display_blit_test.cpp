/*
 * Draws pixel blocks and one-bit patterns into a Qt-backed window for several emulated screens,
 * then compares the surface's pixels with worked-out colours. A fixture sets up the shared display
 * state, a fake device and a view; each test starts the display with chosen capabilities before
 * drawing. Image rows go through a begin call that picks the staging size, a call that draws the
 * run, and an end call that gives back the device context. Patterns follow the same begin, draw,
 * end order. Display device, conversion tables and memory limit outlive a test, so the fixture
 * resets them around each one.
 */
#include "view/display_blit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>

#include <vector>

#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/memory_block.h"
#include "platform/qt/pwindow.h"
#include "tests/support/display_window.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "tests/view/fake_screen.h"
#include "view/display_device.h"

namespace display_blit_test {

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 200;

// Drops the alpha that QRgb carries, so a grabbed image can be compared directly with surface
// colours.
ColorRef At(const QImage& image, int x, int y)
{
    QRgb p = image.pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

// Holds the fake screen, the window and the view that the tests share. The display code keeps a
// pointer to the screen member, so the pointer must not outlive the fixture object.
class DisplayBlitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        InitPlatformQt();
        InstallWindowSurfaces();
        DisplayConvertReset();
        DisplayDeviceReset();
        // Comes after the resets and before any Start, because initialisation takes its
        // capabilities from this device.
        DisplaySetDevice(&screen);
        hwnd = CreateDisplayWindow(kClientWidth, kClientHeight);
        // The view stores its window as an untyped pointer, so the integer handle is widened
        // through uintptr_t first.
        view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
        // A visible origin of (0, 0) makes image and window coordinates agree; the scrolling test
        // changes this.
        view.visible = Rect16{0, 0, kClientWidth, kClientHeight};
        view.displayMode = 135;
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
    }
    void TearDown() override
    {
        // The staging test leaves a very low memory limit behind, so it is lifted before the rest
        // of the clean-up and the next test.
        BlockSetLimit(SIZE_MAX);
        DisplayConvertReset();
        DisplayDeviceReset();
        // The screen is destroyed with the fixture, so the display code must let go of it here.
        DisplaySetDevice(nullptr);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        // Qt does not deliver deferred deletes from a plain processEvents call, so they are
        // flushed explicitly before the window table is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    // The capabilities must be in place before the palette and display are initialised. The helper
    // returns void because ASSERT_EQ requires it.
    void Start(const DisplayDeviceCaps& caps)
    {
        screen.caps = caps;
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
    }

    // Draws the block at (x, y) as one run.
    Status Draw(const RowBlock& block, int x, int y, bool frame = false)
    {
        // A begin that fails skips the drawing but still reaches the end call, so callers can
        // check that no device context stays in the view on either path.
        Status s = DisplayImageRows(&view, block, frame);
        if (s == kStatusOk)
            DisplayImageRowsNext(&view, block, x, y);
        DisplayImageRowsEnd(&view);
        return s;
    }

    // Gives the window's backing surface, so pixels can be read without waiting for a paint event.
    Surface& Shown() { return *WindowSurface(hwnd); }

    FakeScreen screen;
    Hwnd hwnd = kNoWindow;
    ViewContext view{};
};

TEST_F(DisplayBlitTest, TrueColourRowsReachTheWindowTileByTile)
{
    Start(FakeScreen::TrueColour(24));  // identity gamma
    // Each row has 900 pixel bytes and 4 spare ones, so code that took the width for the row
    // stride would drift further sideways with each row.
    const int rowBytes = 3 * kClientWidth + 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * kClientHeight);
    for (int y = 0; y < kClientHeight; ++y)
        for (int x = 0; x < kClientWidth; ++x) {
            std::uint8_t* p = &rows[static_cast<std::size_t>(y) * rowBytes + 3 * x];
            // The channels encode x, y and their exclusive or, so a misplaced or swapped tile
            // shows up as a wrong colour. Red wraps past 255: x = 299 is stored as 43.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
        }
    RowBlock block{kClientWidth, kClientHeight, static_cast<std::uint16_t>(rowBytes), 24, rows.data(), 0, nullptr};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    EXPECT_EQ(view.deviceContext, nullptr);  // the context obtained for the run is released

    // Tiles are at most 128 pixels square and run left to right, then down. The remainders are 300
    // - 256 = 44 columns and 200 - 128 = 72 rows.
    const BlitTile tiles[] = {{0, 0, 128, 128},   {128, 0, 128, 128},   {256, 0, 44, 128},
                              {0, 128, 128, 72}, {128, 128, 128, 72}, {256, 128, 44, 72}};
    ASSERT_EQ(DisplayBlitTileCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const BlitTile t = DisplayBlitTileAt(i);
        EXPECT_EQ(t.x, tiles[i].x);
        EXPECT_EQ(t.y, tiles[i].y);
        EXPECT_EQ(t.width, tiles[i].width);
        EXPECT_EQ(t.rows, tiles[i].rows);
    }
    // Checking the full client area also covers the seams between tiles.
    Surface& s = Shown();
    for (int y = 0; y < kClientHeight; ++y)
        for (int x = 0; x < kClientWidth; ++x)
            ASSERT_EQ(s.GetPixel(x, y), Rgb(x & 0xFF, y, (x ^ y) & 0xFF)) << x << "," << y;

    // What the widget shows is the surface.
    QCoreApplication::processEvents();
    const QImage grabbed = PWindow::FromHwnd(hwnd)->grab().toImage();
    EXPECT_EQ(At(grabbed, 299, 199), Rgb(299 & 0xFF, 199, (299 ^ 199) & 0xFF));
    EXPECT_EQ(At(grabbed, 130, 5), Rgb(130, 5, 130 ^ 5));
}

TEST_F(DisplayBlitTest, DeepScreensApplyTheDisplayGamma)
{
    Start(FakeScreen::TrueColour(32));
    // Each pixel is a leading byte followed by red, green and blue. The gamma table lifts 127 to
    // 155, 64 to 95, 1 to 7 and 2 to 10, and keeps 0 and 255.
    const std::uint8_t px[] = {1, 127, 64, 255, 0, 0, 1, 2};
    RowBlock block{2, 1, 8, 32, px, 0, nullptr};
    ASSERT_EQ(Draw(block, 7, 9), kStatusOk);
    EXPECT_EQ(Shown().GetPixel(7, 9), Rgb(155, 95, 255));
    EXPECT_EQ(Shown().GetPixel(8, 9), Rgb(0, 7, 10));
}

TEST_F(DisplayBlitTest, GreyAndFlagRowsOnTrueColourWithTheOriginOffset)
{
    Start(FakeScreen::TrueColour(24));
    view.offsetFlag = 1;
    // With the offset flag set, the frame's top left corner is added to the drawing position: (10,
    // 20) plus (5, 6) puts the first pixel at (15, 26).
    view.frame = Rect16{5, 6, 100, 100};
    // The low seven bits are the grey, shown doubled: 254 gives 126 * 2 = 252, 0x85 gives 5 * 2 =
    // 10, and 4 gives 8. The value 255 is the exception and shows yellow.
    const std::uint8_t rows[] = {255, 254, 0x85, 0, /* second row */ 1, 2, 3, 4};
    RowBlock block{4, 2, 4, 8, rows, kRowModeGreyFlag, nullptr};
    ASSERT_EQ(Draw(block, 10, 20), kStatusOk);
    Surface& s = Shown();
    EXPECT_EQ(s.GetPixel(15, 26), Rgb(255, 255, 0));  // yellow
    EXPECT_EQ(s.GetPixel(16, 26), Rgb(252, 252, 252));
    EXPECT_EQ(s.GetPixel(17, 26), Rgb(10, 10, 10));
    EXPECT_EQ(s.GetPixel(18, 27), Rgb(8, 8, 8));
}

TEST_F(DisplayBlitTest, PaletteScreenShowsTheColoursTheRealisedMapsChoose)
{
    Start(FakeScreen::Palette256());
    // Reversing the entries makes a logical palette index differ from its screen position, so a
    // missing translation between them gives wrong colours. It must be set before the palette is
    // built.
    screen.Place([](int i) { return 255 - i; });  // the screen moves every entry
    ASSERT_EQ(DisplayBuildPalette(nullptr), 1);
    const auto& g = DisplayGammaTable();
    // Greys land on the palette's greys exactly; cube colours on the cube.
    const std::uint8_t rgb[] = {51, 51, 51, 255, 255, 255, 17, 17, 17, 0, 0, 0, 255, 0, 0, 0, 102, 204};
    RowBlock block{6, 1, 18, 24, rgb, 0, nullptr};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    // A lower bound, since the number of times the palette is realised is not part of what is
    // tested.
    EXPECT_GE(screen.realizeCalls, 1);  // realised when the context was obtained
    Surface& s = Shown();
    EXPECT_EQ(s.GetPixel(0, 0), Rgb(g[51], g[51], g[51]));
    EXPECT_EQ(s.GetPixel(1, 0), Rgb(255, 255, 255));
    EXPECT_EQ(s.GetPixel(2, 0), Rgb(g[17], g[17], g[17]));
    EXPECT_EQ(s.GetPixel(3, 0), Rgb(0, 0, 0));
    EXPECT_EQ(s.GetPixel(4, 0), Rgb(255, 0, 0));
    EXPECT_EQ(s.GetPixel(5, 0), Rgb(0, g[102], g[204]));
}

TEST_F(DisplayBlitTest, StagingPassesShrinkWithTheBufferAndKeepOneRow)
{
    Start(FakeScreen::Palette256());
    DisplayBuildPalette(nullptr);
    // The colour entries stay zero, which is why index 7 is expected to come out black.
    std::vector<std::uint8_t> record(4 + 3 * 256);
    record[2] = 0;
    record[3] = 1;
    std::vector<std::uint8_t> rows(kClientWidth, 7);
    RowBlock block{kClientWidth, 1, kClientWidth, 8, rows.data(), kRowModeIndexed, record.data()};

    ASSERT_EQ(DisplayImageRows(&view, block, false), kStatusOk);
    // On a 256-colour screen a staged row takes one byte a pixel, 300 here; the expected count is
    // the rows that fit in the buffer, less three.
    EXPECT_EQ(DisplayStageRowsPerPass(), kStageBytesLarge / kClientWidth - 3);
    DisplayImageRowsNext(&view, block, 0, 0);  // one row still gets its pass
    DisplayImageRowsEnd(&view);
    EXPECT_EQ(Shown().GetPixel(299, 0), Rgb(0, 0, 0));  // palette colour 7 is black

    // The limit is counted from the bytes in use now, leaving room for the middle buffer but not
    // the large one. The begin call must then fall back to the smaller size, and the row count
    // shrinks with it.
    BlockSetLimit(BlockBytesInUse() + kStageBytesMiddle + 100);
    ASSERT_EQ(DisplayImageRows(&view, block, false), kStatusOk);
    EXPECT_EQ(DisplayStageRowsPerPass(), kStageBytesMiddle / kClientWidth - 3);
    DisplayImageRowsEnd(&view);

    // With 100 bytes to spare no staging buffer fits, so the begin call reports the lack of
    // memory. The end call after it must still leave the view without a device context.
    BlockSetLimit(BlockBytesInUse() + 100);
    EXPECT_EQ(DisplayImageRows(&view, block, false), kStatusNoMemory);
    DisplayImageRowsEnd(&view);
    EXPECT_EQ(view.deviceContext, nullptr);
}

TEST_F(DisplayBlitTest, RowsWiderThanTheStagingBufferAreDrawnARowAPass)
{
    Start(FakeScreen::TrueColour(24));
    constexpr int wide = 5000;  // 20 000 staged bytes a row
    std::vector<std::uint8_t> rows(wide * 3, 100);
    // Marks row 2 at column 299, the last column the window shows. Its neighbour must keep the
    // plain grey, 100 * 2 = 200, which proves that the 5000-byte stride is followed.
    rows[wide * 2 + 299] = 255;
    RowBlock block{wide, 3, wide, 8, rows.data(), kRowModeGreyFlag, nullptr};
    ASSERT_EQ(DisplayImageRows(&view, block, false), kStatusOk);
    // Even when a single row exceeds the buffer, the count stays at one; zero would leave the
    // drawing unable to advance.
    EXPECT_EQ(DisplayStageRowsPerPass(), 1);
    DisplayImageRowsNext(&view, block, 0, 0);
    DisplayImageRowsEnd(&view);
    EXPECT_EQ(Shown().GetPixel(299, 2), Rgb(255, 255, 0));
    EXPECT_EQ(Shown().GetPixel(298, 2), Rgb(200, 200, 200));
}

TEST_F(DisplayBlitTest, WhiteFrameAndUnsupportedRows)
{
    Start(FakeScreen::TrueColour(24));
    // The right and bottom edges lie outside the rectangle, so the last framed pixel is (39, 29).
    view.frame = Rect16{2, 3, 40, 30};
    const std::uint8_t px[] = {0, 0, 0};
    RowBlock block{1, 1, 4, 24, px, 0, nullptr};
    ASSERT_EQ(Draw(block, 100, 100, true), kStatusOk);
    EXPECT_EQ(Shown().GetPixel(2, 3), Rgb(255, 255, 255));
    EXPECT_EQ(Shown().GetPixel(39, 29), Rgb(255, 255, 255));
    EXPECT_EQ(Shown().GetPixel(100, 100), Rgb(0, 0, 0));

    // Sixteen-bit source rows are refused at the begin call, and no device context may remain in
    // the view.
    const std::uint8_t words[] = {0, 0};
    RowBlock sixteen{1, 1, 2, 16, words, 0, nullptr};
    EXPECT_EQ(Draw(sixteen, 0, 0), kStatusUnsupported);
    EXPECT_EQ(view.deviceContext, nullptr);
}

TEST_F(DisplayBlitTest, MarchingAntsRepeatAfterEightSteps)
{
    Start(FakeScreen::TrueColour(24));
    std::vector<std::uint8_t> ones(4 * 16, 0xFF);  // 32 x 16, every bit set
    const PatternBitmap bits{32, 16, 4, 1, ones.data()};
    // One animation step: begin, draw, end, then read back an 8 by 8 square. The position never
    // changes, so a difference between two results comes from the pattern's phase.
    auto step = [&] {
        EXPECT_EQ(DrawPatternFrame(&view, bits, kPatternThrough, true), 1);
        DrawPatternBlit(&view, bits, 20, 30);
        DrawPatternEnd(&view);
        std::vector<ColorRef> seen;
        for (int y = 30; y < 38; ++y)
            for (int x = 20; x < 28; ++x)
                seen.push_back(Shown().GetPixel(x, y));
        return seen;
    };
    const auto first = step();
    // With all bits set, the pattern shows through everywhere, so both of its colours must appear
    // in the square.
    EXPECT_NE(std::count(first.begin(), first.end(), Rgb(0, 0, 0)), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), Rgb(255, 255, 255)), 0);
    const auto second = step();
    EXPECT_NE(first, second);
    // Two steps are done and six more make eight, so the ninth, taken in the last check, must
    // match the first.
    for (int i = 0; i < 6; ++i)
        step();
    EXPECT_EQ(step(), first);
}

TEST_F(DisplayBlitTest, InvertedOutlineDrawnTwiceRestoresTheWindow)
{
    Start(FakeScreen::TrueColour(24));
    Dc* dc = GetDC(hwnd);
    // The fill colour differs from its inverse in all channels, so an inverted pixel cannot pass
    // for an untouched one.
    dc->FillRect(Rect16{0, 0, 60, 60}, SolidBrush(Rgb(10, 100, 200)));
    ReleaseDC(hwnd, dc);
    std::vector<std::uint8_t> bits(2 * 8);
    // The first byte of a row alternates between 0xA5 and 0x52, and the second stays zero. In row
    // 0 the bits start 1, 0, so (4, 4) is inverted, 255 - 10 = 245 for red, while (5, 4) keeps the
    // fill.
    for (int r = 0; r < 8; ++r)
        bits[2 * r] = static_cast<std::uint8_t>(0xA5 >> (r & 1));
    const PatternBitmap outline{16, 8, 2, 1, bits.data()};
    ASSERT_EQ(DrawPatternFrame(&view, outline, kPatternInvert, false), 1);
    DrawPatternBlit(&view, outline, 4, 4);
    EXPECT_EQ(Shown().GetPixel(4, 4), Rgb(245, 155, 55));  // a set bit inverts
    EXPECT_EQ(Shown().GetPixel(5, 4), Rgb(10, 100, 200));
    // Inverting the same pixels again cancels the first pass. Both passes run inside one begin and
    // end pair.
    DrawPatternBlit(&view, outline, 4, 4);
    DrawPatternEnd(&view);
    // The checked area extends past the 16 by 8 outline at (4, 4), so stray pixels around it are
    // caught too.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(Shown().GetPixel(x, y), Rgb(10, 100, 200)) << x << "," << y;

    // Patterns must be one bit deep; eight bits a pixel makes the begin call return 0.
    const PatternBitmap deep{4, 4, 16, 8, bits.data()};
    EXPECT_EQ(DrawPatternFrame(&view, deep, kPatternInvert, false), 0);
}

}  // namespace

namespace {

TEST_F(DisplayBlitTest, SixteenColourScreenDrawsThroughItsColourTable)
{
    // The last two capabilities multiply to the screen depth: 4 * 1 = 4 here, and 8 * 2 = 16 in
    // the sixteen-bit test.
    Start(DisplayDeviceCaps{640, 480, 0x281, 16, 0, 4, 1});
    ASSERT_EQ(DisplayScreenDepth(), 4);
    const std::uint8_t rgb[] = {255, 0, 0, 128, 128, 128, 128, 128, 128, 0, 255, 255, 255, 255, 255};
    RowBlock block{5, 1, 16, 24, rgb, 0, nullptr};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    Surface& s = Shown();
    EXPECT_EQ(s.GetPixel(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(s.GetPixel(1, 0), Rgb(128, 128, 128));  // grey 128 dithers between the table's greys
    EXPECT_EQ(s.GetPixel(2, 0), Rgb(192, 192, 192));
    EXPECT_EQ(s.GetPixel(3, 0), Rgb(0, 255, 255));
    EXPECT_EQ(s.GetPixel(4, 0), Rgb(255, 255, 255));

    // Tinted grey-and-flag pixels take the dark and light forms of the tint.
    view.displayMode = 0x200 | 129;
    view.overlayColour[0] = 128;
    view.overlayColour[1] = view.overlayColour[2] = 0;
    // The top bit marks a tinted pixel and the low seven bits carry its grey. So 0xFF takes the
    // light tint and 0x80 the dark one, while 0x7F is untinted and stays white.
    const std::uint8_t flags[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x80};
    RowBlock tinted{6, 1, 6, 8, flags, kRowModeGreyFlag, nullptr};
    ASSERT_EQ(Draw(tinted, 0, 10), kStatusOk);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(s.GetPixel(x, 10), Rgb(255, 0, 0)) << x;
    EXPECT_EQ(s.GetPixel(4, 10), Rgb(255, 255, 255));
    EXPECT_EQ(s.GetPixel(5, 10), Rgb(128, 0, 0));
}

TEST_F(DisplayBlitTest, MonochromeScreenDithersToBlackAndWhite)
{
    Start(DisplayDeviceCaps{640, 480, 0x281, 2, 0, 1, 1});
    ASSERT_EQ(DisplayScreenDepth(), 1);
    std::vector<std::uint8_t> rgbx(4 * 10);
    for (int i = 0; i < 10; ++i) {
        // The leading byte of 1 puts the pixel inside the selection; the last pixel has it cleared
        // below.
        rgbx[4 * i] = 1;
        const std::uint8_t v = i < 5 ? 255 : 0;
        rgbx[4 * i + 1] = rgbx[4 * i + 2] = rgbx[4 * i + 3] = v;
    }
    rgbx[4 * 9] = 0;  // outside the selection: inverted with the overlay
    view.displayMode = 0x200 | 135;
    RowBlock block{10, 1, 40, 32, rgbx.data(), 0, nullptr};
    ASSERT_EQ(Draw(block, 3, 4), kStatusOk);
    EXPECT_EQ(Shown().GetPixel(3, 4), Rgb(255, 255, 255));
    EXPECT_EQ(Shown().GetPixel(7, 4), Rgb(255, 255, 255));
    EXPECT_EQ(Shown().GetPixel(8, 4), Rgb(0, 0, 0));
    // This is pixel 9, at 3 + 9 = 12: black in the source, shown white because it lies outside the
    // selection.
    EXPECT_EQ(Shown().GetPixel(12, 4), Rgb(255, 255, 255));
}

TEST_F(DisplayBlitTest, SixteenBitDisplayClassShowsFiveBitsAChannel)
{
    Start(DisplayDeviceCaps{640, 480, 0x281, -1, 0, 8, 2});
    ASSERT_EQ(DisplayScreenDepth(), 16);
    const std::uint8_t rgbx[] = {1, 255, 0, 128, 1, 8, 16, 24};
    RowBlock block{2, 1, 8, 32, rgbx, 0, nullptr};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    // Five bits remain of each channel and the top ones are repeated below: 128 becomes 16, then
    // 16 * 8 + 16 / 4 = 132. The values 8, 16 and 24 come through unchanged.
    EXPECT_EQ(Shown().GetPixel(0, 0), Rgb(255, 0, 132));
    EXPECT_EQ(Shown().GetPixel(1, 0), Rgb(8, 16, 24));
}

TEST_F(DisplayBlitTest, OutputCorrectionSwitchStillDrawsTheSourceRows)
{
    Start(FakeScreen::TrueColour(24));
    OutputOptionSet(kOutputDisplay, 1);
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    RowBlock block{1, 2, 3, 24, rgb, 0, nullptr};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    EXPECT_EQ(Shown().GetPixel(0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(Shown().GetPixel(0, 1), Rgb(4, 5, 6));
    // The option lives outside the fixture's members, so the test switches it back itself.
    OutputOptionSet(kOutputDisplay, 0);
}

}  // namespace

namespace {

TEST_F(DisplayBlitTest, DitherPatternStaysWithTheImageWhenTheViewScrolls)
{
    Start(FakeScreen::Palette256());
    DisplayBuildPalette(nullptr);
    std::vector<std::uint8_t> rgb(3 * 20 * 4);
    // Yields values from 40 to 219, avoiding plain black and white, which would leave the dither
    // little to show.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(40 + (i * 37) % 180);
    RowBlock block{20, 4, 60, 24, rgb.data(), 0, nullptr};
    // The same image pixels drawn at window (0, 0) scrolled by (2, 1), and
    // at window (2, 1) unscrolled, at the other end of the window.
    view.visible = Rect16{2, 1, 2 + kClientWidth, 1 + kClientHeight};
    ASSERT_EQ(Draw(block, 0, 0), kStatusOk);
    view.visible = Rect16{0, 0, kClientWidth, kClientHeight};
    // Scrolled, the block's image position is (2, 1); here it is (102, 101). The two are 100 apart
    // both ways, so a dither whose period divides 100, such as 4, has the same phase in both.
    ASSERT_EQ(Draw(block, 102, 101), kStatusOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(Shown().GetPixel(x, y), Shown().GetPixel(102 + x, 101 + y)) << x << "," << y;
    // Another phase gives another picture, so the match above is the phase's doing.
    ASSERT_EQ(Draw(block, 0, 10), kStatusOk);
    int differing = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x)
            differing += Shown().GetPixel(x, y) != Shown().GetPixel(x, 10 + y) ? 1 : 0;
    EXPECT_GT(differing, 0);
}

}  // namespace

}  // namespace display_blit_test
