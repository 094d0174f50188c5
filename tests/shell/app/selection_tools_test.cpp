// The selection tools in the running program: a drag with the rectangle or
// ellipse tool, or a click with the magic wand, makes the selection mask,
// the view shows its marquee, Shift adds to it, and Edit > Undo takes each
// step back.
#include "tests/shell/app/image_view_fixture.h"

#include <QTest>

#include <cstdlib>
#include <fstream>

#include "platform/qt/pwindow.h"
#include "paint/tool_manager.h"
#include "shell/document_commands.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "store/plane_access.h"
#include "tests/support/oracle.h"

namespace selection_tools_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdRectangleSelect = 32999;
constexpr std::uint32_t kCmdEllipseSelect = 33003;
constexpr std::uint32_t kCmdMagicWand = 33000;
constexpr std::uint32_t kCmdAddMode = 1124;

Rgb8 OnScreen(Rgb8 p) { return Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)}; }

class SelectionToolsProgramTest : public ProgramFixture {
protected:
    void Choose(std::uint32_t command)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->ToolByCommand(command), nullptr);
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
    }

    static void Drag(Hwnd hwnd, QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* w = PWindow::FromHwnd(hwnd);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, keys, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, keys, to);
    }

    static std::vector<std::uint8_t> Mask(const ImageRecord* image)
    {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> m(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
        return m;
    }

    // Pixels of the mask at or above the threshold that disagree with the set.
    static int MaskMismatches(const ImageRecord* image, const std::function<bool(int, int)>& selected, int threshold,
                              const std::string& what)
    {
        const std::vector<std::uint8_t> m = Mask(image);
        const int w = image->buffers[0].width;
        int bad = 0;
        for (int y = 0; y < image->buffers[0].height; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = m[static_cast<std::size_t>(y) * w + x];
                if ((v >= threshold) != selected(x, y) && bad++ == 0)
                    ADD_FAILURE() << what << ": mask at " << x << "," << y << " is " << v;
            }
        return bad;
    }

    // The view's pixels that differ from the picture, inside and outside a
    // band of two pixels round the outline.
    static void ShownAgainstPicture(Hwnd hwnd, const Rect16& outline, const std::function<Rgb8(int, int)>& picture,
                                    int* offBand, int* onBand)
    {
        *offBand = *onBand = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) {
                const bool outer = x >= outline.left - 2 && x < outline.right + 2 && y >= outline.top - 2 &&
                                   y < outline.bottom + 2;
                const bool inner = x >= outline.left + 2 && x < outline.right - 2 && y >= outline.top + 2 &&
                                   y < outline.bottom - 2;
                const bool differs = !(Shown(hwnd, x, y) == OnScreen(picture(x, y)));
                if (outer && !inner)
                    *onBand += differs;
                else
                    *offBand += differs;
            }
    }

};

TEST_F(SelectionToolsProgramTest, ADragSelectsTheBoxShowsItsMarqueeAndUndoTakesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/select.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(HasSelection(image));
    const std::vector<std::uint8_t> before = Mask(image);

    Choose(kCmdRectangleSelect);
    // While the button is down the box shows as an inverted outline.
    QWidget* w = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    QTest::mouseMove(w, QPoint(20, 16));
    QTest::mouseMove(w, QPoint(30, 24));
    int rubberOff = 0, rubberOn = 0;
    ShownAgainstPicture(view->hwnd(), Rect16{10, 8, 31, 25}, PatternPixel, &rubberOff, &rubberOn);
    EXPECT_EQ(rubberOff, 0);
    EXPECT_GT(rubberOn, 40) << "the rubber band is drawn";
    EXPECT_FALSE(HasSelection(image)) << "nothing is selected before the release";
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 24));
    Pump();
    ASSERT_TRUE(HasSelection(image));
    auto box = [](int x, int y) { return x >= 10 && x <= 30 && y >= 8 && y <= 24; };
    EXPECT_EQ(MaskMismatches(image, box, 128, "rectangle"), 0);
    const Rect16 bounds = image->buffers[0].bounds;
    EXPECT_EQ((std::vector<int>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
              (std::vector<int>{10, 8, 31, 25}));
    // The marquee runs round the box (drawn at the program's next turns);
    // elsewhere the view shows the picture.
    int offBand = 0, onBand = 0;
    EXPECT_TRUE(PumpUntil([&] {
        ShownAgainstPicture(view->hwnd(), Rect16{10, 8, 31, 25}, PatternPixel, &offBand, &onBand);
        return onBand > 40;
    }));
    EXPECT_EQ(offBand, 0);
    EXPECT_GT(onBand, 40) << "the marquee is drawn";

    // The option bar's Add adds an ellipse to the selection (Shift only
    // holds a shape round).
    Choose(kCmdEllipseSelect);
    EXPECT_TRUE(app.router().Dispatch(kCmdAddMode));
    Drag(view->hwnd(), QPoint(32, 20), QPoint(46, 34), Qt::NoModifier);
    EXPECT_TRUE(app.router().Dispatch(kCmdAddMode));
    Pump();
    auto both = [&](int x, int y) {
        const double dx = (x - 39.0) / 7.0, dy = (y - 27.0) / 7.0;
        return box(x, y) || dx * dx + dy * dy <= 0.7;
    };
    const std::vector<std::uint8_t> added = Mask(image);
    int inEllipse = 0, stray = 0, lost = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool on = added[static_cast<std::size_t>(y) * 48 + x] >= 128;
            inEllipse += on && !box(x, y);
            stray += on && !both(x, y) && (x < 31 || y < 19);
            lost += box(x, y) && !on;
        }
    EXPECT_GT(inEllipse, 100) << "the ellipse was added";
    EXPECT_EQ(stray, 0) << "nothing outside the two shapes";
    EXPECT_EQ(lost, 0) << "the box stays selected";

    // Undo takes the ellipse, then the box away; Redo brings the box back.
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(MaskMismatches(image, box, 128, "ellipse undone"), 0);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_FALSE(HasSelection(image));
    EXPECT_EQ(Mask(image), before);
    EXPECT_TRUE(PumpUntil([&] {
        ShownAgainstPicture(view->hwnd(), Rect16{10, 8, 31, 25}, PatternPixel, &offBand, &onBand);
        return offBand + onBand == 0;
    })) << "no marquee is left";
    EXPECT_TRUE(app.router().Dispatch(kCmdRedo));
    Pump();
    EXPECT_TRUE(HasSelection(image));
    EXPECT_EQ(MaskMismatches(image, box, 128, "redone"), 0);
}

// A click of the magic wand on a picture of two colours selects the one
// connected region of the clicked colour, and nothing of the other colour
// or of a region of the same colour apart from it.
TEST_F(SelectionToolsProgramTest, TheMagicWandSelectsOneColourRegion)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    auto square = [](int x, int y) { return x >= 6 && x < 22 && y >= 5 && y < 19; };
    auto apart = [](int x, int y) { return x >= 34 && y >= 26; };
    auto picture = [&](int x, int y) {
        return square(x, y) || apart(x, y) ? Rgb8{220, 40, 30} : Rgb8{20, 90, 200};
    };
    const std::string path = files.path() + "/wand.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36, picture));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);

    Choose(kCmdMagicWand);
    EXPECT_EQ(CurrentToolKind(), 13);
    Drag(view->hwnd(), QPoint(12, 12), QPoint(12, 12));
    Pump();
    ASSERT_TRUE(HasSelection(image));
    EXPECT_EQ(MaskMismatches(image, square, 1, "wand"), 0);
    const Rect16 bounds = image->buffers[0].bounds;
    EXPECT_EQ((std::vector<int>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
              (std::vector<int>{6, 5, 22, 19}));

    // A click in the other colour replaces the selection by that region.
    Drag(view->hwnd(), QPoint(30, 10), QPoint(30, 10));
    Pump();
    EXPECT_EQ(MaskMismatches(image, [&](int x, int y) { return !square(x, y) && !apart(x, y); }, 1, "other colour"),
              0);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(MaskMismatches(image, square, 1, "undone"), 0);
}

// The magic wand on a black and white picture selects the connected region
// of the clicked pixel's colour, black or white alike.
TEST_F(SelectionToolsProgramTest, TheMagicWandSelectsOneRegionOfABlackAndWhitePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    auto square = [](int x, int y) { return x >= 6 && x < 22 && y >= 5 && y < 19; };
    auto apart = [](int x, int y) { return x >= 34 && y >= 26; };
    const std::string path = files.path() + "/bilevel.bmp";
    const std::string pbm = path + ".pbm";
    {
        std::ofstream out(pbm, std::ios::binary);
        out << "P1\n48 36\n";
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 48; ++x)
                out << (square(x, y) || apart(x, y) ? "1 " : "0 ");
            out << "\n";
        }
    }
    ASSERT_EQ(std::system(("convert-im6.q16 '" + pbm + "' -type Bilevel BMP3:'" + path + "' 2>/dev/null").c_str()),
              0);
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->buffers[0].depth, 1);

    Choose(kCmdMagicWand);
    Drag(view->hwnd(), QPoint(12, 12), QPoint(12, 12));
    Pump();
    ASSERT_TRUE(HasSelection(image));
    EXPECT_EQ(MaskMismatches(image, square, 128, "black"), 0);
    const Rect16 bounds = image->buffers[0].bounds;
    EXPECT_EQ((std::vector<int>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
              (std::vector<int>{6, 5, 22, 19}));

    Drag(view->hwnd(), QPoint(30, 10), QPoint(30, 10));
    Pump();
    EXPECT_EQ(MaskMismatches(image, [&](int x, int y) { return !square(x, y) && !apart(x, y); }, 128, "white"), 0);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(MaskMismatches(image, square, 128, "undone"), 0);
}

// Edit > Grow Selection takes in the rest of the region of the selection's
// colour, Select Similar every pixel of it, and Undo goes back step by step.
TEST_F(SelectionToolsProgramTest, GrowAndSelectSimilarFollowTheSelectionsColours)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    auto square = [](int x, int y) { return x >= 6 && x < 22 && y >= 5 && y < 19; };
    auto apart = [](int x, int y) { return x >= 34 && y >= 26; };
    auto picture = [&](int x, int y) {
        return square(x, y) || apart(x, y) ? Rgb8{220, 40, 30} : Rgb8{20, 90, 200};
    };
    const std::string path = files.path() + "/colours.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36, picture));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, 32917)) << "nothing selected";

    Choose(kCmdRectangleSelect);
    Drag(view->hwnd(), QPoint(9, 8), QPoint(14, 12));
    Pump();
    auto box = [](int x, int y) { return x >= 9 && x <= 14 && y >= 8 && y <= 12; };
    ASSERT_EQ(MaskMismatches(image, box, 128, "box"), 0);
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc, 32915));

    EXPECT_TRUE(app.router().Dispatch(32915));
    Pump();
    EXPECT_EQ(MaskMismatches(image, square, 128, "grown"), 0);
    EXPECT_TRUE(app.router().Dispatch(32917));
    Pump();
    EXPECT_EQ(MaskMismatches(image, [&](int x, int y) { return square(x, y) || apart(x, y); }, 128, "similar"), 0);
    EXPECT_EQ(image->buffers[0].bounds.right, 48);

    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(MaskMismatches(image, square, 128, "similar undone"), 0);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(MaskMismatches(image, box, 128, "grow undone"), 0);
}

}  // namespace
}  // namespace image_view_program

}  // namespace selection_tools_test
