// Undo and Redo of a change of the picture's size (Crop to Selection, with a
// plain selection or a floating piece) bring the window back where it stood
// on that picture: the zoom and the scroll position, so that the user sees
// again the part of the picture they were looking at, not its top-left corner.
#include <QWheelEvent>

#include <cstdlib>

#include "document/floating_piece.h"
#include "tests/shell/app/desktop_fixture.h"

namespace undo_view_place_test {
using namespace ::desktop_windows;
namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdRectangleSelection = 32999;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdCropToSelection = 32786;
constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;

struct Where {
    int left = 0, top = 0, num = 0, den = 0, barH = 0, barV = 0;
    bool operator==(const Where&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Where& w)
{
    return out << "(" << w.left << "," << w.top << ") at " << w.num << ":" << w.den << ", bars " << w.barH << ","
               << w.barV;
}

struct Case {
    const char* name;
    bool flip;  // the selection lifted by a flip: a piece floats over the picture
};

class UndoViewPlaceTest : public DesktopFixture, public ::testing::WithParamInterface<Case> {
protected:
    static Where At(const VistrlImageMFCView* view)
    {
        const ViewContext* c = view->GetContext();
        const QScrollBar* h = Bar(view, Qt::Horizontal);
        const QScrollBar* v = Bar(view, Qt::Vertical);
        return Where{c->visible.left, c->visible.top, c->zoomNumerator, c->zoomDenominator, h ? h->value() : -1,
                     v ? v->value() : -1};
    }
    // The window's client pixels, leaving out a band of three pixels around
    // the selection's outline (window coordinates as the view stood before
    // the crop), where its marquee marches.
    static std::vector<Rgb8> Screen(const VistrlImageMFCView* view, const QRect& outline)
    {
        const auto near = [&](int x, int y) {
            const bool inX = x >= outline.left() - 3 && x <= outline.right() + 3;
            const bool inY = y >= outline.top() - 3 && y <= outline.bottom() + 3;
            const bool edgeX = std::abs(x - outline.left()) <= 3 || std::abs(x - outline.right()) <= 3;
            const bool edgeY = std::abs(y - outline.top()) <= 3 || std::abs(y - outline.bottom()) <= 3;
            return (edgeX && inY) || (edgeY && inX);
        };
        std::vector<Rgb8> out;
        const Rect16 client = GetClientRect(view->hwnd());
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                out.push_back(near(x, y) ? Rgb8{} : Shown(view->hwnd(), x, y));
        return out;
    }
};

TEST_P(UndoViewPlaceTest, UndoOfACropInAZoomedScrolledWindowShowsThePlaceShownBefore)
{
    const Case c = GetParam();
    const std::string path = files.path() + "/draw.bmp";
    ASSERT_TRUE(WriteBmp(path, 200, 150));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
    ChildFrame* frame = FrameOf(view);
    ASSERT_FALSE(frame->isMaximized());
    // A window smaller than the picture at 2:1, scrolled down with the wheel.
    frame->resize(260, 220);
    ASSERT_TRUE(WaitSettled());
    Command(kCmdZoomActual);
    Command(kCmdZoomIn);
    ASSERT_TRUE(WaitSettled());
    const ViewContext* context = view->GetContext();
    ASSERT_EQ(context->zoomNumerator, 2);
    ASSERT_EQ(context->zoomDenominator, 1);
    ASSERT_TRUE(IsScrollBarShown(view->hwnd(), SB_VERT));
    QWidget* w = Widget(view);
    for (int notch = 0; notch < 3; ++notch) {
        const QPointF at(40, 30);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        ASSERT_TRUE(WaitSettled());
    }
    ASSERT_GT(context->visible.top, 0) << "the wheel scrolled down";

    // A rectangle inside the part shown, lifted by a flip or not, cropped to.
    Choose(kCmdRectangleSelection);
    const QRect outline(QPoint(30, 20), QPoint(110, 90));
    Drag(view, {outline.topLeft(), QPoint(60, 50), outline.bottomRight()});
    ASSERT_TRUE(WaitSettled());
    if (c.flip) {
        Command(kCmdFlipHorizontally);
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(ImageHasFloating(context->image));
    }
    const Where before = At(view);
    const std::vector<Rgb8> shownBefore = Screen(view, outline);
    const int widthBefore = context->image->width;
    Command(kCmdCropToSelection);
    ASSERT_TRUE(WaitSettled());
    ASSERT_LT(context->image->width, widthBefore) << "the picture was cropped";
    const Where cropped = At(view);
    const std::vector<Rgb8> shownCropped = Screen(view, outline);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first Undo" : "Undo after Redo");
        Command(kCmdUndo);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(context->image->width, widthBefore);
        EXPECT_EQ(ImageHasFloating(context->image), c.flip);
        EXPECT_EQ(At(view), before) << "the view stands where it stood before the crop";
        EXPECT_TRUE(Screen(view, outline) == shownBefore) << "the window shows what it showed before the crop";
        Command(kCmdRedo);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(At(view), cropped) << "Redo shows the crop as it showed";
        EXPECT_TRUE(Screen(view, outline) == shownCropped);
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, UndoViewPlaceTest,
                         ::testing::Values(Case{"PlainSelection", false}, Case{"FloatingPiece", true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace desktop_windows
}  // namespace undo_view_place_test
