// The image views of the running program: files named at start-up are shown
// pixel for pixel, at every zoom and after scrolling.
#include "tests/shell/image_view_fixture.h"

#include "platform/window_ops.h"

namespace image_view_program {
namespace {

using ImageViewProgramTest = ProgramFixture;

TEST_F(ImageViewProgramTest, FilesNamedAtStartShowTheirPixelsAtEveryZoomAndAfterAScroll)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        std::string name, format;
        int width, height;
    } pictures[] = {{"waves.tif", "TIFF", 150, 100}, {"steps.bmp", "BMP3", 120, 90}};
    std::vector<std::string> paths;
    for (const auto& p : pictures) {
        paths.push_back(files.path() + "/" + p.name);
        ASSERT_TRUE(WritePicture(paths.back(), p.format, p.width, p.height)) << p.name;
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);

    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = pictures[i];
        Document* d = Documents()[i];
        ASSERT_EQ(d->pathName(), paths[i]);
        VistrlImageMFCView* view = ViewOf(d);
        ASSERT_NE(view, nullptr);
        ViewContext* c = view->GetContext();
        ASSERT_NE(c, nullptr);
        const Hwnd h = view->hwnd();

        // The frame is fitted to its picture, not collapsed: the whole
        // picture shows at 1:1 without scroll bars.
        const Rect16 client = GetClientRect(h);
        EXPECT_EQ(client.right, p.width) << p.name;
        EXPECT_EQ(client.bottom, p.height) << p.name;
        EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ));
        EXPECT_EQ(d->title(), p.name + "  100%");
        EXPECT_EQ(Mismatches(h,
                             [](int x, int y) {
                                 const Rgb8 f = PatternPixel(x, y);
                                 return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
                             },
                             p.name + " at 1:1"),
                  0);

        // 4:1: every file pixel is a 4 x 4 block; the view scrolls.
        ApplyZoom(c, 0, 0, 4, 1);
        ViewImageChanged(c, 0);
        Pump();
        EXPECT_TRUE(IsScrollBarShown(h, SB_HORZ)) << p.name;
        EXPECT_TRUE(IsScrollBarShown(h, SB_VERT)) << p.name;
        auto enlarged = [&c](int x, int y) {
            const Rgb8 f = PatternPixel((x + c->visible.left) / 4, (y + c->visible.top) / 4);
            return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
        };
        EXPECT_EQ(Mismatches(h, enlarged, p.name + " at 4:1"), 0);
        EXPECT_EQ(d->title(), p.name + "  400%");

        // A scroll moves the picture and paints what it uncovers.
        Msg across = MakeMsg(MsgKind::HScroll, 0, SB_THUMBTRACK);
        across.value = 37;
        SendMsg(h, across);
        Msg down = MakeMsg(MsgKind::VScroll, 0, SB_THUMBTRACK);
        down.value = 22;
        SendMsg(h, down);
        Pump();
        EXPECT_EQ(c->visible.left, 37);
        EXPECT_EQ(c->visible.top, 22);
        EXPECT_EQ(GetScrollInfo(h, SB_HORZ).pos, 37);
        EXPECT_EQ(Mismatches(h, enlarged, p.name + " at 4:1 after the scroll"), 0);

        // 1:4: every fourth pixel of every fourth row; the view shrinks to the
        // reduced picture and loses its bars.
        ApplyZoom(c, 0, 0, 1, 4);
        ViewImageChanged(c, 0);
        Pump();
        EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ)) << p.name;
        EXPECT_EQ(GetClientRect(h).right, p.width / 4) << p.name;
        EXPECT_EQ(Mismatches(h,
                             [](int x, int y) {
                                 const Rgb8 f = PatternPixel(x * 4, y * 4);
                                 return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
                             },
                             p.name + " at 1:4"),
                  0);
    }

    // The main window names the active document.
    CMainFrame* main = app.mainFrame();
    ASSERT_NE(main, nullptr);
    const std::string title = main->frame()->window()->windowTitle().toStdString();
    EXPECT_NE(title.find("Vistrl - "), std::string::npos) << title;
    EXPECT_NE(title.find(pictures[1].name), std::string::npos) << title;
}

}  // namespace
}  // namespace image_view_program
