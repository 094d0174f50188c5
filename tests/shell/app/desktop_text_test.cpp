// Typing text in the running program while the picture is scrolled: the
// keyboard stays in the text tool's edit box whatever scrolls the view, so
// the keys typed next go into the text and none of them reaches the
// picture's own commands. The suite's name begins with "Desktop": it passes
// offscreen and under a window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "platform/commands.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/multi_edit.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_tool.h"

namespace desktop_text_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdRectangle = 32999;
constexpr std::uint32_t kCmdText = 33004;
constexpr std::uint32_t kCmdZoomDouble = 33135;
constexpr std::uint32_t kCmdNewWindow = 57648;
constexpr std::uint32_t kCmdDelete = 57632;
// Larger than the window at 2:1 both ways.
constexpr int kW = 320, kH = 260;

// How the user scrolls the view while the edit box is open.
enum class Scroll { TroughClick, ArrowClick, ThumbDrag, Wheel };

struct ScrollCase {
    const char* name;
    Scroll way;
};

class DesktopTextFixture : public DesktopFixture {
protected:
    void TearDown() override
    {
        TextToolResetForTests();
        DesktopFixture::TearDown();
        // The settings for new text live as long as the process.
        DefaultTextObject = CTextObject{};
    }

    VistrlImageMFCView* StartOn(const std::string& name, int width = kW, int height = kH,
                                const std::function<Rgb8(int, int)>& pixel = PatternPixel)
    {
        const std::string path = files.path() + "/" + name;
        EXPECT_TRUE(WriteBmp(path, width, height, pixel));
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }

    // The program's window is the active one, as it is for the user typing
    // (keys go to the active window's focus).
    void ActivateMain()
    {
        QWidget* window = Main()->window();
        EXPECT_TRUE(WaitUntil([window] {
            if (QApplication::activeWindow() != window)
                window->activateWindow();
            return QApplication::activeWindow() == window;
        }));
    }

    // Scrolls the view down as the user does, through the window system's
    // input (so that the toolkit gives the keyboard where a click gives it).
    void ScrollDown(const VistrlImageMFCView* view, Scroll way)
    {
        QScrollBar* bar = Bar(view, Qt::Vertical);
        ASSERT_NE(bar, nullptr);
        switch (way) {
        case Scroll::TroughClick: {
            const QRect page = Part(bar, QStyle::SC_ScrollBarAddPage);
            ASSERT_FALSE(page.isEmpty()) << "no trough below the thumb";
            QTest::mouseClick(bar, Qt::LeftButton, {}, page.center());
            break;
        }
        case Scroll::ArrowClick: {
            const QRect arrow = Part(bar, QStyle::SC_ScrollBarAddLine);
            ASSERT_FALSE(arrow.isEmpty()) << "the bar has no arrow";
            QTest::mouseClick(bar, Qt::LeftButton, {}, arrow.center());
            break;
        }
        case Scroll::ThumbDrag: {
            const QRect thumb = Part(bar, QStyle::SC_ScrollBarSlider);
            ASSERT_FALSE(thumb.isEmpty());
            QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
            for (int dy = 4; dy <= 20; dy += 4)
                QTest::mouseMove(bar, thumb.center() + QPoint(0, dy));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 20));
            break;
        }
        case Scroll::Wheel: {
            QWidget* w = Widget(view);
            const QPointF at(w->width() / 3, w->height() / 3);
            QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            // As the window system delivers it: the toolkit moves the
            // keyboard only for input that came from the user.
            QSpontaneKeyEvent::setSpontaneous(&turn);
            QApplication::instance()->notify(w, &turn);
            break;
        }
        }
    }
};

class DesktopTextTest : public DesktopTextFixture, public ::testing::WithParamInterface<ScrollCase> {};

// At 2:1 with a rectangle selected, the user types in a new text box,
// scrolls the view (a click in the vertical bar's trough or on its arrow,
// its thumb dragged, the wheel), types Z, presses Home and Delete: Z went
// into the text and Delete took the text's first letter. The box is still
// open, the picture and its selection are untouched.
TEST_P(DesktopTextTest, TheEditBoxKeepsTheKeyboardWhileTheViewScrolls)
{
    const ScrollCase& c = GetParam();
    VistrlImageMFCView* view = StartOn("scroll.bmp");
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ViewContext* context = view->GetContext();
    ImageRecord* image = context->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(20, 20), QPoint(60, 50), QPoint(120, 90)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    ASSERT_TRUE(App()->router().Dispatch(kCmdZoomIn));
    ASSERT_TRUE(App()->router().Dispatch(kCmdScrollTopLeft));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(context->zoomNumerator, 2 * context->zoomDenominator);
    ASSERT_EQ(context->visible.top, 0);
    ASSERT_TRUE(IsScrollBarShown(view->hwnd(), SB_VERT));
    const std::vector<Pixel> pixels = ImagePixels(image);
    const std::vector<std::uint8_t> mask = Mask(image);

    Choose(kCmdText);
    Drag(view, {QPoint(30, 30), QPoint(100, 60), QPoint(200, 110)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; })) << "the new box has no keyboard";
    QTest::keyClicks(QApplication::focusWidget(), "Helo");

    ScrollDown(view, c.way);
    ASSERT_TRUE(WaitSettled());
    EXPECT_GT(context->visible.top, 0) << "the view did not scroll";
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    EXPECT_EQ(focus, edit) << "the keyboard went to " << focus->metaObject()->className();
    // Typed as the user types: each key goes where the keyboard is.
    QTest::keyClicks(focus, "Z");
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Delete}) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        QTest::keyClick(now, key);
    }
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1) << "the edit ended";
    std::string typed = edit->Text();
    for (std::size_t at; (at = typed.find("\r\r\n")) != std::string::npos;)
        typed.erase(at, 3);
    EXPECT_EQ(typed, "eloZ");
    EXPECT_TRUE(HasSelection(image));
    EXPECT_EQ(Mask(image), mask) << "the selection changed";
    EXPECT_EQ(ImagePixels(image), pixels) << "the picture changed";
    EXPECT_FALSE(TextObjectsExist(image));
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopTextTest,
                         ::testing::Values(ScrollCase{"TroughClick", Scroll::TroughClick},
                                           ScrollCase{"ArrowClick", Scroll::ArrowClick},
                                           ScrollCase{"ThumbDrag", Scroll::ThumbDrag},
                                           ScrollCase{"Wheel", Scroll::Wheel}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });


// Which edge of the view a text box is carried past.
enum class Edge { Bottom, Right };

struct EdgeCase {
    const char* name;
    Edge edge;
};

class DesktopTextEdgeTest : public DesktopTextFixture, public ::testing::WithParamInterface<EdgeCase> {};

// At 2:1, scrolled a little down (or right), the user opens a text box close
// to the view's bottom (or right) edge and types; scrolled back, the box goes
// with the picture past that edge. The box shows inside the view's client
// area only: the scroll bars, the box between them and the window's frame
// look as they do with no box open, and a press on the bar where the box
// would lie reaches the bar.
TEST_P(DesktopTextEdgeTest, AnOpenTextBoxCarriedPastAnEdgeStaysInsideTheView)
{
    const bool bottom = GetParam().edge == Edge::Bottom;
    VistrlImageMFCView* view = StartOn("edge.bmp");
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ViewContext* context = view->GetContext();
    ASSERT_TRUE(App()->router().Dispatch(kCmdZoomIn));
    ASSERT_TRUE(App()->router().Dispatch(kCmdScrollTopLeft));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(context->zoomNumerator, 2 * context->zoomDenominator);
    QScrollBar* along = Bar(view, bottom ? Qt::Vertical : Qt::Horizontal);
    QScrollBar* across = Bar(view, bottom ? Qt::Horizontal : Qt::Vertical);
    ASSERT_NE(along, nullptr);
    ASSERT_NE(across, nullptr) << "the case needs the bar along the edge";
    const auto scrolled = [&] { return bottom ? context->visible.top : context->visible.left; };
    // The thumb dragged a little way.
    along->setValue(60);
    ASSERT_TRUE(WaitSettled());
    ASSERT_GE(scrolled(), 40) << "the view did not scroll far enough";

    Choose(kCmdText);
    const Rect16 client = GetClientRect(view->hwnd());
    const QPoint from = bottom ? QPoint(30, client.bottom - 105) : QPoint(client.right - 125, 30);
    const QPoint to = bottom ? QPoint(150, client.bottom - 5) : QPoint(client.right - 5, 130);
    Drag(view, {from, (from + to) / 2, to});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
    QTest::keyClicks(edit, "Edge");
    along->setValue(0);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(scrolled(), 0);
    ASSERT_EQ(TextEditBoxGet(), 1);
    QWidget* box = edit->parentWidget();
    const QRect at = box->geometry();
    const QRect inside(0, 0, client.right, client.bottom);
    ASSERT_TRUE(bottom ? at.bottom() > inside.bottom() + 30 : at.right() > inside.right() + 30)
        << "the case needs the box past the edge";
    ASSERT_TRUE(at.intersects(inside)) << "the case needs the box partly in sight";

    // A press on the bar where the box would lie goes to the bar.
    const QPoint onBar = bottom ? QPoint(at.center().x(), across->geometry().center().y())
                                : QPoint(across->geometry().center().x(), at.center().y());
    ASSERT_TRUE(across->geometry().contains(onBar));
    ASSERT_TRUE(at.contains(onBar)) << "the case needs the box over the bar";
    EXPECT_EQ(Widget(view)->childAt(onBar), across);

    ChildFrame* frame = FrameOf(view);
    const QRect clientInFrame(Widget(view)->mapTo(frame, QPoint(0, 0)), QSize(client.right, client.bottom));
    const QImage open = frame->grab().toImage();
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([] { return TextEditBoxGet() == 0; }));
    ASSERT_TRUE(WaitSettled());
    const QImage closed = frame->grab().toImage();
    ASSERT_EQ(open.size(), closed.size());
    int outsideDiffer = 0, insideDiffer = 0;
    for (int y = 0; y < open.height(); ++y)
        for (int x = 0; x < open.width(); ++x) {
            if (open.pixel(x, y) == closed.pixel(x, y))
                continue;
            if (clientInFrame.contains(x, y)) {
                ++insideDiffer;
            } else if (outsideDiffer++ == 0) {
                ADD_FAILURE() << "the box shows at (" << x << "," << y << ") of the window, outside the view's client "
                              << clientInFrame.x() << "," << clientInFrame.y() << " " << clientInFrame.width() << "x"
                              << clientInFrame.height();
            }
        }
    EXPECT_EQ(outsideDiffer, 0);
    EXPECT_GT(insideDiffer, 100) << "the box did not show inside the view";
}

INSTANTIATE_TEST_SUITE_P(Edges, DesktopTextEdgeTest,
                         ::testing::Values(EdgeCase{"Bottom", Edge::Bottom}, EdgeCase{"Right", Edge::Right}),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// What moves the picture under an open text box while the user types.
enum class Under { MaximisedScrolledToTheEnd, MaximisedFittedToTheWidth, RestoredFromMaximised, ScrolledThenMaximised };

struct UnderCase {
    const char* name;
    Under change;
};

class DesktopTextFollowTest : public DesktopTextFixture, public ::testing::WithParamInterface<UnderCase> {};

// A photo larger than its window; the user types in a text box, then the
// picture moves under the box: the window is maximised while the view is
// scrolled to the picture's end (the larger window shows more of it, so
// the scroll position goes back), or while the picture is fitted to the
// window's width (it is shown larger), or a maximised window is restored. The box
// goes with the picture, and the click that ends the typing puts the text
// where the box showed.
TEST_P(DesktopTextFollowTest, TheTextGoesWhereTheOpenBoxShows)
{
    const Under change = GetParam().change;
    // Scrolled and then maximised: a picture as wide as the whole area
    // shows no horizontal bar there, so its window grows taller by a bar.
    const bool tall = change == Under::ScrolledThenMaximised;
    VistrlImageMFCView* view = StartOn("photo.bmp", tall ? 1200 : 1600, tall ? 2400 : 1200);
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ViewContext* context = view->GetContext();
    ChildFrame* frame = FrameOf(view);
    if (change == Under::RestoredFromMaximised) {
        frame->showMaximized();
        ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && Main()->MdiClientSettled(); }));
    } else if (change == Under::MaximisedFittedToTheWidth) {
        // A narrow window: the picture fitted to its width is reduced
        // further than it is in the whole area.
        const Rect16 deco = frame->DecorationInsets();
        const Rect16 at = frame->FrameRect();
        ASSERT_TRUE(frame->MoveFrame(Rect16{at.left, at.top, static_cast<std::int16_t>(at.left + 400 + deco.left + deco.right),
                                            static_cast<std::int16_t>(at.top + 300 + deco.top + deco.bottom)},
                                     true));
        ASSERT_TRUE(WaitSettled());
    }
    ASSERT_TRUE(App()->router().Dispatch(change == Under::MaximisedFittedToTheWidth ? kCmdZoomFitWidth : kCmdZoomActual));
    ASSERT_TRUE(WaitSettled());
    if (change != Under::MaximisedFittedToTheWidth && change != Under::ScrolledThenMaximised) {
        // Scrolled to the picture's bottom-right end, as far as it goes.
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            QScrollBar* bar = Bar(view, o);
            ASSERT_NE(bar, nullptr) << "the case needs the picture larger than its window";
            bar->setValue(bar->maximum());
        }
        ASSERT_TRUE(WaitSettled());
    }
    const std::int16_t numerator = context->zoomNumerator, denominator = context->zoomDenominator;
    const Point16 scroll{context->visible.left, context->visible.top};

    Choose(kCmdText);
    const QPoint from(60, 50), to(200, 110);
    Drag(view, {from, (from + to) / 2, to});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
    QTest::keyClicks(edit, "Here");
    if (tall) {
        // Lines past the box's bottom: the box scrolls its text.
        for (const char* line : {"and", "there", "again", "more", "last"}) {
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClicks(edit, line);
        }
    }
    QWidget* box = edit->parentWidget();
    const QRect opened = box->geometry();

    if (change == Under::ScrolledThenMaximised) {
        // Scrolled with the box open, part of the way down and across.
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            QScrollBar* bar = Bar(view, o);
            ASSERT_NE(bar, nullptr) << "the case needs the picture larger than its window";
            bar->setValue(o == Qt::Vertical ? bar->maximum() : bar->maximum() / 2);
        }
        ASSERT_TRUE(WaitSettled());
    }
    if (change == Under::RestoredFromMaximised) {
        frame->showNormal();
        ASSERT_TRUE(WaitUntil([&] { return !frame->isMaximized() && Main()->MdiClientSettled(); }));
    } else {
        frame->showMaximized();
        ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && Main()->MdiClientSettled(); }));
    }
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1) << "the typing ended";
    ASSERT_TRUE(context->zoomNumerator != numerator || context->zoomDenominator != denominator ||
                context->visible.left != scroll.x || context->visible.top != scroll.y)
        << "the case needs the picture moved under the box: " << numerator << ":" << denominator << " at " << scroll.x
        << "," << scroll.y;
    const QRect shown = box->geometry();
    if (change == Under::MaximisedFittedToTheWidth) {
        EXPECT_GT(shown.width(), opened.width()) << "the box keeps its size on the picture";
    }
    // Where the box shows, on the picture.
    const auto onPicture = [&](int x, int y) {
        return QPoint((x + context->visible.left) * context->zoomDenominator / context->zoomNumerator,
                      (y + context->visible.top) * context->zoomDenominator / context->zoomNumerator);
    };
    const QPoint boxOnPicture = onPicture(shown.left(), shown.top());

    // Ended by a click elsewhere in the picture.
    const Rect16 before{context->visible.left, context->visible.top, context->visible.right, context->visible.bottom};
    const Rect16 client = GetClientRect(view->hwnd());
    Click(view, QPoint(client.right - 20, client.bottom - 20));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 0);
    // The commit leaves the picture where it shows.
    EXPECT_EQ(context->visible.left, before.left) << "the view moved across at the commit";
    EXPECT_EQ(context->visible.top, before.top) << "the view moved down at the commit";
    const CTextObject* text = TextObjectsGetAt(context->image, 0);
    ASSERT_NE(text, nullptr) << "the typed text was not taken";
    // One window pixel is a few picture pixels when it is reduced.
    const int slack = 1 + context->zoomDenominator / context->zoomNumerator;
    EXPECT_NEAR(text->box.left, boxOnPicture.x(), slack) << "the text went elsewhere across";
    EXPECT_NEAR(text->box.top, boxOnPicture.y(), slack) << "the text went elsewhere down";
}

INSTANTIATE_TEST_SUITE_P(Changes, DesktopTextFollowTest,
                         ::testing::Values(UnderCase{"MaximisedScrolledToTheEnd", Under::MaximisedScrolledToTheEnd},
                                           UnderCase{"MaximisedFittedToTheWidth", Under::MaximisedFittedToTheWidth},
                                           UnderCase{"RestoredFromMaximised", Under::RestoredFromMaximised},
                                           UnderCase{"ScrolledThenMaximised", Under::ScrolledThenMaximised}),
                         [](const ::testing::TestParamInfo<UnderCase>& info) { return std::string(info.param.name); });

// The user looks at a photo at 2:1 in a restored window, turns the wheel
// down a few notches, maximises the window, types in a new text box and
// ends the typing by choosing the selection tool: the picture stays where
// it shows all along, at the choice of the text tool and at the commit.
TEST_F(DesktopTextFixture, ThePictureStaysPutWhenTextIsTypedAfterScrollingAndMaximising)
{
    VistrlImageMFCView* view = StartOn("photo.bmp", 800, 600);
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ViewContext* context = view->GetContext();
    ChildFrame* frame = FrameOf(view);
    ASSERT_FALSE(frame->isMaximized());
    ASSERT_TRUE(App()->router().Dispatch(kCmdZoomDouble));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(context->zoomNumerator, 2 * context->zoomDenominator);
    QWidget* w = Widget(view);
    for (int notch = 0; notch < 3; ++notch) {
        const QPointF at(w->width() / 2, w->height() / 2);
        QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&turn);
        QApplication::instance()->notify(w, &turn);
        ASSERT_TRUE(WaitSettled());
    }
    ASSERT_GT(context->visible.top, 0) << "the wheel did not scroll the view";
    frame->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    ASSERT_GT(context->visible.top, 0) << "the case needs the maximised view scrolled";
    const auto place = [&] { return QPoint(context->visible.left, context->visible.top); };
    const auto onScreen = [&] { return w->mapTo(w->window(), QPoint(0, 0)); };
    const QPoint maximised = place(), viewAt = onScreen();

    // As a click on the palette's button does: the tool in use ends first.
    const auto chooseTool = [&](std::uint32_t command) {
        CVstlFrame* main = Frame();
        ASSERT_NE(main, nullptr);
        if (PaletteTool* current = main->paletteBar()->GetCurrentTool())
            current->Deactivate();
        Choose(command);
        ASSERT_TRUE(WaitSettled());
    };
    chooseTool(kCmdText);
    EXPECT_EQ(place(), maximised) << "the view scrolled at the choice of the tool";
    EXPECT_EQ(onScreen(), viewAt) << "the view moved in the window at the choice of the tool";
    const QPoint from(80, 60), to(380, 130);
    Drag(view, {from, (from + to) / 2, to});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = w->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
    QTest::keyClicks(edit, "AGAIN");
    ASSERT_TRUE(WaitSettled());
    const QRect box = edit->parentWidget()->geometry();
    const QPoint open = place(), openAt = onScreen();
    const QImage before = w->grab().toImage();

    chooseTool(kCmdRectangle);
    ASSERT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(context->image)) << "the typed text was not taken";
    EXPECT_EQ(place(), open) << "the view scrolled at the commit";
    EXPECT_EQ(onScreen(), openAt) << "the view moved in the window at the commit";
    // Beside the text, the screen shows what it showed with the box open.
    const QImage after = w->grab().toImage();
    ASSERT_EQ(before.size(), after.size());
    const QRect text = box.adjusted(-8, -8, 8, 8);
    int differ = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (!text.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                ++differ;
    EXPECT_EQ(differ, 0) << "the picture moved on the screen at the commit";
}

// While text is typed the zoom commands are off (the View menu's items,
// Ctrl and the wheel): the box lies on the picture at the zoom it was
// opened at. A text object only selected leaves them on.
TEST_F(DesktopTextFixture, TheZoomCommandsAreOffWhileTextIsTypedOnly)
{
    VistrlImageMFCView* view = StartOn("zoom.bmp");
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ViewContext* context = view->GetContext();
    ASSERT_EQ(context->zoomNumerator, context->zoomDenominator);
    const auto zoomInOn = [] {
        QAction* item = ItemOf(MenuAt({"&View"}), "Zoom I&n\tCtrl++");
        EXPECT_NE(item, nullptr);
        return item && item->isEnabled();
    };
    const auto wheelZooms = [&] {
        const std::int16_t n = context->zoomNumerator, d = context->zoomDenominator;
        QWidget* w = Widget(view);
        const QPointF at(w->width() / 2, w->height() / 2);
        QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&turn);
        QApplication::instance()->notify(w, &turn);
        EXPECT_TRUE(WaitSettled());
        return context->zoomNumerator != n || context->zoomDenominator != d;
    };

    Choose(kCmdText);
    Drag(view, {QPoint(20, 20), QPoint(60, 50), QPoint(120, 80)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Words");
    EXPECT_FALSE(zoomInOn()) << "Zoom In is offered while text is typed";
    EXPECT_FALSE(wheelZooms()) << "Ctrl and the wheel zoomed while text is typed";
    ASSERT_EQ(TextEditBoxGet(), 1);

    // Ended; the new object selected by a click on its letters' edge.
    Click(view, QPoint(200, 200));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(context->image));
    if (!TextObjectsHasSelection(context->image)) {
        Click(view, QPoint(20, 20));
        ASSERT_TRUE(WaitSettled());
    }
    ASSERT_TRUE(TextObjectsHasSelection(context->image)) << "the case needs the text selected";
    ASSERT_EQ(TextEditBoxGet(), 0);
    EXPECT_TRUE(zoomInOn()) << "Zoom In is off with a text object selected";
    EXPECT_TRUE(wheelZooms()) << "Ctrl and the wheel do not zoom with a text object selected";
}


// The program's own message boxes, shown for real while the object lives:
// each one that comes up is read and answered with Return, as the user
// answers it. The mouse button that was down when one came up goes up over
// the box (the release reaches no window of the program).
class AnsweredBoxes {
public:
    AnsweredBoxes() : sink_("Vistrl"), previous_(MessageSinkSetCurrent(&sink_))
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    ~AnsweredBoxes()
    {
        timer_.stop();
        MessageSinkSetCurrent(previous_);
    }
    AnsweredBoxes(const AnsweredBoxes&) = delete;
    AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

    std::string said;
    int answered = 0;

private:
    void Answer()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        for (const QLabel* label : box->findChildren<QLabel*>())
            said += label->text().toStdString() + "\n";
        ++answered;
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::keyClick(box, Qt::Key_Return);
    }
    QtMessageSink sink_;
    MessageSink* previous_;
    QTimer timer_;
};

class DesktopTextMessageTest : public DesktopTextFixture {
protected:
    // The view's client pixels, row by row.
    static std::vector<Rgb8> Client(const VistrlImageMFCView* view)
    {
        std::vector<Rgb8> out;
        const Rect16 r = GetClientRect(view->hwnd());
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                out.push_back(Shown(view->hwnd(), x, y));
        return out;
    }
    // Drags a box in the view and answers whether an edit box opened in it.
    bool DragOpensABox(const VistrlImageMFCView* view, QPoint from, QPoint to)
    {
        Drag(view, {from, (from + to) / 2, to});
        EXPECT_TRUE(WaitSettled());
        return TextEditBoxGet() == 1 && TextEditBoxView() == view->GetContext() &&
               Widget(view)->findChild<PMultiEdit*>() != nullptr;
    }
};

// Text typed in a box at the bottom edge of a picture lower than its lines:
// the click that commits it says the font was made smaller, and that
// message comes up at the click's press, so the button goes up over the
// message. Answered, the press is over: moves with no button down leave
// the view as it is (no rubber band follows them), and the next drag opens
// a new edit box, in this window and in another window of the picture.
TEST_F(DesktopTextMessageTest, AMessageAtTheCommittingPressLeavesTheTextToolWorking)
{
    constexpr int kLowW = 240, kLowH = 40;
    VistrlImageMFCView* view = StartOn("low.bmp", kLowW, kLowH);
    ASSERT_NE(view, nullptr);
    ActivateMain();
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(view->GetContext()->zoomNumerator, view->GetContext()->zoomDenominator);
    ASSERT_EQ(view->GetContext()->visible.top, 0);
    Choose(kCmdText);
    // About 80 x 30, down to the picture's bottom edge.
    ASSERT_TRUE(DragOpensABox(view, QPoint(120, 10), QPoint(200, kLowH)));
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
    QTest::keyClicks(edit, "Hello gy abcWQ more words here");
    ASSERT_TRUE(WaitSettled());

    {
        AnsweredBoxes boxes;
        // Pressed elsewhere in the picture; the press ends once the message
        // is answered.
        QTest::mousePress(Widget(view), Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_TRUE(WaitUntil([&] { return boxes.answered >= 1; }));
        EXPECT_NE(boxes.said.find("(-7070)"), std::string::npos) << boxes.said;
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(boxes.answered, 1) << boxes.said;
    }
    EXPECT_EQ(TextEditBoxGet(), 0);
    EXPECT_TRUE(TextObjectsExist(image)) << "the typed text was not taken";
    EXPECT_FALSE(ViewMouseCaptured()) << "the press still holds the mouse";

    // The pointer moves over the picture with no button down.
    const std::vector<Rgb8> still = Client(view);
    for (const QPoint at : {QPoint(40, 25), QPoint(90, 30), QPoint(150, 12), QPoint(60, 35)})
        MoveWith(Widget(view), at, Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(Client(view) == still) << "something follows the pointer with no button down";

    EXPECT_TRUE(DragOpensABox(view, QPoint(10, 5), QPoint(90, 35))) << "a drag opens no edit box";
    QTest::keyClick(Widget(view)->findChild<PMultiEdit*>(), Qt::Key_Escape);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* other = nullptr;
    for (View* v : Documents()[0]->views())
        if (auto* candidate = dynamic_cast<VistrlImageMFCView*>(v); candidate && candidate != view)
            other = candidate;
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(DragOpensABox(other, QPoint(10, 5), QPoint(90, 35))) << "a drag in a new window opens no edit box";
}


// How the window with the text box is closed, or what ends the typing.
enum class Ending { CloseBox, CtrlF4, WindowMenuClose, FileClose, CloseAllWindows, Exit, Save, SaveAll };
// The picture when the text box is open: unchanged in one window, changed
// before the text in one window, or unchanged in two windows (the one with
// the text box closes).
enum class Before { Unchanged, Changed, TwoWindows };

struct EndingCase {
    const char* name;
    Ending ending;
    Before before;
    MessageAnswer answer;  // to the question about saving, when one comes
};

// A light picture, so that the text's red ink shows against it.
Rgb8 LightPixel(int x, int y)
{
    return Rgb8{static_cast<std::uint8_t>(225 + x % 8), 232, static_cast<std::uint8_t>(240 - y % 8)};
}

class DesktopTextEndingTest : public DesktopTextFixture, public ::testing::WithParamInterface<EndingCase> {
protected:
    static constexpr int kPicW = 240, kPicH = 160;
    // The text's box and, for a changed picture, the part deleted to white
    // before the text (image pixels, shown at 1:1).
    static constexpr QRect kTextBox{QPoint(20, 20), QPoint(150, 70)};
    static constexpr QRect kDeleted{QPoint(170, 100), QPoint(220, 140)};

    // Pixels of the red ink inside the text's box in a picture.
    static int InkIn(const std::function<Rgb8(int, int)>& pixel)
    {
        int ink = 0;
        for (int y = kTextBox.top(); y <= kTextBox.bottom(); ++y)
            for (int x = kTextBox.left(); x <= kTextBox.right(); ++x) {
                const Rgb8 p = pixel(x, y);
                ink += p.r > 150 && p.g < 100 && p.b < 100;
            }
        return ink;
    }
    // The file as another program reads it.
    static QImage FileNow(const std::string& path) { return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32); }
    static std::function<Rgb8(int, int)> PixelsOf(const QImage& image)
    {
        return [image](int x, int y) {
            const QRgb p = image.pixel(x, y);
            return Rgb8{static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                        static_cast<std::uint8_t>(qBlue(p))};
        };
    }
    // The item of the File menu whose text begins so, with the menu's
    // enabling brought up to date as its opening does.
    static QAction* FileItem(const QString& begins)
    {
        QMenu* menu = MenuAt({"&File"});
        if (menu)
            for (QAction* a : menu->actions())
                if (a->text().startsWith(begins))
                    return a;
        return nullptr;
    }
    static std::vector<VistrlImageMFCView*> Views()
    {
        std::vector<VistrlImageMFCView*> out;
        for (Document* d : Documents())
            for (View* v : d->views())
                if (auto* view = dynamic_cast<VistrlImageMFCView*>(v))
                    out.push_back(view);
        return out;
    }
};

// Text is being typed in a window when the window is closed (its close box,
// Ctrl+F4, its window menu's Close, File > Close, Close All Windows), the
// program exits or the picture is saved (Save, Save All): the text goes
// into the picture first, as File > Close has always done. Closing one of
// two windows keeps the text in the other without a question; the last
// window of an unchanged picture asks about saving (the text is a change),
// and Yes writes the text into the file, as with a picture changed before;
// No leaves the file as it was. Save and Save All are offered while text is
// typed and write it.
TEST_P(DesktopTextEndingTest, TheTypedTextGoesIntoThePictureBeforeItsWindowCloses)
{
    const EndingCase& c = GetParam();
    const std::uint8_t red[4] = {210, 20, 30, 0};
    const std::string path = files.path() + "/words.bmp";
    VistrlImageMFCView* view = StartOn("words.bmp", kPicW, kPicH, LightPixel);
    ASSERT_NE(view, nullptr);
    ActivateMain();
    OptionsSetForeColor(red);
    ViewContext* context = view->GetContext();
    ASSERT_EQ(context->zoomNumerator, context->zoomDenominator);
    ASSERT_EQ(context->visible.left, 0);
    ASSERT_EQ(context->visible.top, 0);
    const std::vector<Pixel> original = ImagePixels(context->image);
    if (c.before == Before::Changed) {
        Choose(kCmdRectangle);
        Drag(view, {kDeleted.topLeft(), kDeleted.center(), kDeleted.bottomRight()});
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(App()->router().Dispatch(kCmdDelete));
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(dynamic_cast<HVImageMFCDoc*>(Documents()[0])->ImageModified());
    }
    VistrlImageMFCView* other = nullptr;
    if (c.before == Before::TwoWindows) {
        ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
        ASSERT_TRUE(WaitSettled());
        for (VistrlImageMFCView* v : Views())
            if (v != view)
                other = v;
        ASSERT_NE(other, nullptr);
        Main()->MdiActivate(FrameOf(view));
        ASSERT_TRUE(WaitSettled());
    }
    Choose(kCmdText);
    Drag(view, {kTextBox.topLeft(), kTextBox.center(), kTextBox.bottomRight()});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(TextEditBoxGet(), 1);
    auto* edit = Widget(view)->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
    QTest::keyClicks(edit, "Hello gy");
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(InkIn(PixelsOf(FileNow(path))), 0);
    messages.queueAnswer(c.answer);

    const bool savesOnly = c.ending == Ending::Save || c.ending == Ending::SaveAll;
    switch (c.ending) {
    case Ending::CloseBox:
        // What the frame's close box does.
        FrameOf(view)->close();
        break;
    case Ending::CtrlF4:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
        break;
    case Ending::WindowMenuClose: {
        QAction* close = nullptr;
        ASSERT_NE(FrameOf(view)->systemMenu(), nullptr);
        for (QAction* a : FrameOf(view)->systemMenu()->actions())
            if (a->text().contains("Close"))
                close = a;
        ASSERT_NE(close, nullptr);
        close->trigger();
        break;
    }
    case Ending::FileClose:
        ASSERT_TRUE(App()->router().Dispatch(ID_FILE_CLOSE));
        break;
    case Ending::CloseAllWindows:
        ASSERT_TRUE(App()->router().Dispatch(kCmdCloseAll));
        break;
    case Ending::Exit:
        ASSERT_TRUE(App()->router().Dispatch(ID_APP_EXIT));
        break;
    case Ending::Save:
    case Ending::SaveAll: {
        QAction* item = FileItem(c.ending == Ending::Save ? "&Save\t" : "Save A&ll");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled()) << "the text typed cannot be saved";
        item->trigger();
        break;
    }
    }
    if (c.ending == Ending::Exit) {
        // The main window's close asks the loop to end (the request is
        // taken here: no loop of the test may read it).
        std::optional<int> quit;
        EXPECT_TRUE(WaitUntil([&] { return (quit = TakePendingQuit()).has_value(); }));
        App()->ExitInstance();
    } else {
        // A menu's command runs once the menu has closed.
        EXPECT_TRUE(WaitUntil([] { return TextEditBoxGet() == 0; })) << "the edit box is still open";
        ASSERT_TRUE(WaitSettled());
    }
    EXPECT_EQ(TextEditBoxGet(), 0) << "the edit box is still open";

    const QImage file = FileNow(path);
    ASSERT_FALSE(file.isNull());
    if (c.before == Before::TwoWindows) {
        EXPECT_TRUE(messages.shown.empty()) << "a window of two asked: " << messages.shown.front().text;
        ASSERT_EQ(Documents().size(), 1u);
        ASSERT_EQ(Views().size(), 1u);
        EXPECT_EQ(Views()[0], other);
        ImageRecord* image = other->GetContext()->image;
        ASSERT_TRUE(TextObjectsExist(image)) << "the typed text is lost";
        EXPECT_GT(InkIn([&](int x, int y) { return Shown(other->hwnd(), x, y); }), 20)
            << "the window left does not show the text";
        EXPECT_EQ(InkIn(PixelsOf(file)), 0);
        return;
    }
    if (savesOnly) {
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
        ASSERT_EQ(Documents().size(), 1u);
        EXPECT_GT(InkIn([&](int x, int y) { return Shown(view->hwnd(), x, y); }), 20)
            << "the window does not show the text";
    } else {
        ASSERT_EQ(messages.shown.size(), 1u) << "no question about saving";
        EXPECT_NE(messages.shown[0].text.find("words.bmp"), std::string::npos) << messages.shown[0].text;
        EXPECT_TRUE(Documents().empty());
    }
    if (c.answer == kAnswerNo && !savesOnly) {
        EXPECT_EQ(InkIn(PixelsOf(file)), 0) << "No wrote the file";
        return;
    }
    EXPECT_GT(InkIn(PixelsOf(file)), 20) << "the file holds no text";
    // The rest of the picture is as it was, or as the change before made it.
    int otherwise = 0;
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) {
            if (kTextBox.adjusted(-2, -2, 2, 2).contains(x, y))
                continue;
            const Pixel& o = original[static_cast<std::size_t>(y) * kPicW + x];
            const Rgb8 want = c.before == Before::Changed && kDeleted.contains(x, y) ? Rgb8{255, 255, 255}
                                                                                     : Rgb8{o[0], o[1], o[2]};
            otherwise += !(PixelsOf(file)(x, y) == want);
        }
    EXPECT_EQ(otherwise, 0) << "pixels outside the text differ from the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DesktopTextEndingTest,
    ::testing::Values(EndingCase{"CloseBoxOfOneOfTwoWindows", Ending::CloseBox, Before::TwoWindows, kAnswerCancel},
                      EndingCase{"CtrlF4OfOneOfTwoWindows", Ending::CtrlF4, Before::TwoWindows, kAnswerCancel},
                      EndingCase{"WindowMenuCloseOfOneOfTwoWindows", Ending::WindowMenuClose, Before::TwoWindows,
                                 kAnswerCancel},
                      EndingCase{"CloseBoxOfAChangedPictureYes", Ending::CloseBox, Before::Changed, kAnswerYes},
                      EndingCase{"CloseBoxOfAnUnchangedPictureYes", Ending::CloseBox, Before::Unchanged, kAnswerYes},
                      EndingCase{"CloseBoxOfAnUnchangedPictureNo", Ending::CloseBox, Before::Unchanged, kAnswerNo},
                      EndingCase{"CtrlF4OfAnUnchangedPictureYes", Ending::CtrlF4, Before::Unchanged, kAnswerYes},
                      EndingCase{"WindowMenuCloseOfAChangedPictureYes", Ending::WindowMenuClose, Before::Changed,
                                 kAnswerYes},
                      EndingCase{"FileCloseOfAnUnchangedPictureYes", Ending::FileClose, Before::Unchanged, kAnswerYes},
                      EndingCase{"CloseAllWindowsOfAnUnchangedPictureYes", Ending::CloseAllWindows, Before::Unchanged,
                                 kAnswerYes},
                      EndingCase{"ExitWithAnUnchangedPictureYes", Ending::Exit, Before::Unchanged, kAnswerYes},
                      EndingCase{"ExitWithAChangedPictureYes", Ending::Exit, Before::Changed, kAnswerYes},
                      EndingCase{"SaveOfAnUnchangedPicture", Ending::Save, Before::Unchanged, kAnswerCancel},
                      EndingCase{"SaveOfAChangedPicture", Ending::Save, Before::Changed, kAnswerCancel},
                      EndingCase{"SaveAllOfAnUnchangedPicture", Ending::SaveAll, Before::Unchanged, kAnswerCancel}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace desktop_windows
}  // namespace desktop_text_test
