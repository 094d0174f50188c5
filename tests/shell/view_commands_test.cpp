#include "shell/view_commands.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "document/image_record.h"
#include "platform/system_metrics.h"

namespace view_commands_test {

namespace {

// The fit modes' zoom: the ratio, the extent and the visible rectangle for
// an image of each shape in a 300 x 200 client (or another where a case
// says so).
TEST(ZoomToFit, FitsTheImageToTheClientAsTheModeSays)
{
    struct Case {
        const char* name;
        std::uint16_t mode;
        int imageW, imageH;
        int clientW, clientH;
        int num, den;         // the ratio after
        int zoomedW, zoomedH; // the extent after
        Rect16 visible;       // the visible rectangle after
        std::uint16_t modeAfter;
    };
    const Rect16 kUntouched{1, 2, 3, 4};
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const Case cases[] = {
        {"a wide image fits the window's width", kModeFitWindow, 600, 200, 300, 200, 300, 600, 300, 100,
         {0, 0, 300, 100}, kModeFitWindow},
        {"a tall image fits the window's height", kModeFitWindow, 300, 800, 300, 200, 200, 800, 75, 200,
         {0, 0, 75, 200}, kModeFitWindow},
        {"a small image is not enlarged: 1:1 and fitting ends", kModeFitWindow, 100, 50, 300, 200, 1, 1, 100, 50,
         {0, 0, 100, 50}, 0},
        {"a very wide image stops at 1:16", kModeFitWindow, 6000, 100, 300, 200, 1, 16, 375, 6, {0, 0, 300, 6},
         kModeFitWindow},
        // Scrolled up and down, the picture leaves the vertical bar its room.
        {"fit to width leaves a tall image taller than the window", kModeFitWidth, 600, 1200, 300, 200, 300 - bar,
         600, 300 - bar, 2 * (300 - bar), {0, 0, static_cast<std::int16_t>(300 - bar), 200}, kModeFitWidth},
        {"fit to width of an image that the height holds takes the whole width", kModeFitWidth, 600, 200, 300, 200,
         300, 600, 300, 100, {0, 0, 300, 100}, kModeFitWidth},
        {"without a fit mode: 1:1, the visible rectangle kept", 0, 600, 400, 300, 200, 1, 1, 600, 400, kUntouched,
         0},
        {"a ratio beyond 16 bits is halved until it fits", kModeFitWindow, 40000, 100, 32000, 200, 16000, 20000,
         32000, 80, {0, 0, 32000, 80}, kModeFitWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord image{};
        image.width = static_cast<std::uint16_t>(c.imageW);
        image.height = static_cast<std::uint16_t>(c.imageH);
        image.buffers[0].width = static_cast<std::uint16_t>(c.imageW);
        image.buffers[0].height = static_cast<std::uint16_t>(c.imageH);
        ViewContext view{};
        view.image = &image;
        view.frame = Rect16{0, 0, static_cast<std::int16_t>(c.clientW), static_cast<std::int16_t>(c.clientH)};
        view.displayMode = c.mode;
        view.visible = kUntouched;
        view.zoomNumerator = 3;
        view.zoomDenominator = 1;
        ZoomToFit(&view);
        EXPECT_EQ(view.zoomNumerator, c.num);
        EXPECT_EQ(view.zoomDenominator, c.den);
        EXPECT_EQ(view.clientWidth, c.zoomedW);
        EXPECT_EQ(view.clientHeight, c.zoomedH);
        EXPECT_EQ(view.visible, c.visible);
        EXPECT_EQ(view.displayMode & (kModeFitWidth | kModeFitWindow), c.modeAfter);
    }
}

// A client without area (a frame collapsed to its title) is not fitted: the
// zoom stays as it was instead of a ratio of zero.
TEST(ZoomToFit, AClientWithoutAreaKeepsTheZoom)
{
    ImageRecord image{};
    image.width = image.buffers[0].width = 200;
    image.height = image.buffers[0].height = 100;
    ViewContext view{};
    view.image = &image;
    view.frame = Rect16{0, 0, 300, 0};
    view.displayMode = kModeFitWindow;
    view.zoomNumerator = 2;
    view.zoomDenominator = 1;
    view.clientWidth = 400;
    ZoomToFit(&view);
    EXPECT_EQ(view.zoomNumerator, 2);
    EXPECT_EQ(view.zoomDenominator, 1);
    EXPECT_EQ(view.clientWidth, 400);
    EXPECT_EQ(view.displayMode, kModeFitWindow);
}

}  // namespace

}  // namespace view_commands_test
