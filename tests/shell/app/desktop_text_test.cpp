// Typing text in the running program while the picture is scrolled: the
// keyboard stays in the text tool's edit box whatever scrolls the view, so
// the keys typed next go into the text and none of them reaches the
// picture's own commands. The suite's name begins with "Desktop": it passes
// offscreen and under a window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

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
constexpr std::uint32_t kCmdNewWindow = 57648;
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

}  // namespace
}  // namespace desktop_windows
}  // namespace desktop_text_test
