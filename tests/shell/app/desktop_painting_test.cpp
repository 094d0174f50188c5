// A slow stroke of the paintbrush in the running program, moved as a hand
// moves it: a press, small moves with the event loop running between them
// (its paints and idle turns), and a release. The view then shows exactly
// the picture, on indexed pictures of 16 and 200 colours as on a colour one,
// and after File > Save All saved a picture behind the one painted.
// The suite's name begins with "Desktop": it passes offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QWindow>

#include <filesystem>
#include <set>

#include "document/undo_chain.h"
#include "platform/sinks.h"
#include "platform/qt/message_sink.h"
#include "tests/support/oracle.h"
#include "tests/support/x_typist.h"

namespace desktop_painting_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdSaveAll = 32899;

class DesktopPaintingTest : public DesktopFixture {
protected:
    // The picture's colours, an indexed picture's through its table.
    static std::vector<Pixel> Colours(const ImageRecord* image)
    {
        if (image->imageType != kImageTypeIndexed)
            return ImagePixels(image);
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> entries(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(entries.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        std::vector<Pixel> out(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            out[i] = {image->palette[entries[i]][0], image->palette[entries[i]][1], image->palette[entries[i]][2]};
        return out;
    }

    // The view's pixels that differ from what the picture shows through the
    // display at the view's zoom and scroll; reports the first.
    static int ViewMismatches(const VistrlImageMFCView* view, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const std::vector<Pixel> now = Colours(image);
        const int width = image->buffers[0].width, height = image->buffers[0].height;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        return Mismatches(
            view->hwnd(),
            [&](int x, int y) {
                const int zx = x + c->visible.left, zy = y + c->visible.top;
                const int ix = zx * den / num, iy = zy * den / num;
                if (x >= c->visible.Width() || y >= c->visible.Height() || ix >= width || iy >= height)
                    return Shown(view->hwnd(), x, y);
                return Displayed(now[static_cast<std::size_t>(iy) * width + ix]);
            },
            what);
    }
};

// A press, then moves of a pixel or two with the event loop running for a
// few milliseconds after each (as the pointer's events come to a program
// that paints between them), then the release; the view is compared with
// the picture before anything else repaints it.
TEST_F(DesktopPaintingTest, ASlowStrokeLeavesTheViewShowingThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* what;
        const char* conversion;  // ImageMagick options after the plasma
        bool indexed;
    } pictures[] = {
        {"16-colour GIF", "-colors 16 GIF", true},
        {"200-colour GIF", "-colors 200 GIF", true},
        {"colour TIFF", "-depth 8 -type TrueColor TIFF", false},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.what);
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string path = files.path() + "/stroke-" + std::to_string(&p - pictures) + (p.indexed ? ".gif" : ".tif");
        const std::string make = "convert-im6.q16 -seed 7 -size 240x180 plasma:fractal " + std::string(p.conversion) +
                                 ":'" + path + "' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        CVstlApp& app = Start({path});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitSettled());
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ViewContext* c = view->GetContext();
        ASSERT_EQ(c->image->imageType == kImageTypeIndexed, p.indexed);
        ASSERT_EQ(c->zoomNumerator, c->zoomDenominator) << "at 100 %";
        ASSERT_EQ(ViewMismatches(view, "opened"), 0);
        Choose(kCmdPaintbrush);
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        for (int stroke = 0; stroke < 3; ++stroke) {
            SCOPED_TRACE("stroke " + std::to_string(stroke + 1));
            const QPoint from(20 + stroke * 5, 30 + stroke * 50);
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
            for (int i = 1; i <= 90; ++i) {
                MoveWith(w, from + QPoint(i * 2, i / 3), Qt::LeftButton, Qt::NoModifier);
                QTest::qWait(4);
            }
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(180, 30));
            ASSERT_TRUE(WaitSettled());
            EXPECT_EQ(ViewMismatches(view, "after the stroke"), 0);
        }
    }
}

// The stroke after File > Save All: a black and white picture changed and
// saved (its save failing, its folder gone) while a 16-colour picture stays
// in front; a slow stroke on the front picture is shown in its window as it
// is painted, from its first dab.
TEST_F(DesktopPaintingTest, AStrokeAfterSaveAllIsShownInTheWindowItPaints)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "the black and white save fails" : "both saves write");
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string folder = files.path() + (saveFails ? "/failing" : "/writing");
        std::filesystem::create_directories(folder + "/bw");
        const std::string gif = folder + "/front.gif", bw = folder + "/bw/bw.bmp";
        ASSERT_EQ(std::system(("convert-im6.q16 -seed 3 -size 200x150 plasma:fractal -colors 16 GIF:'" + gif +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("convert-im6.q16 -size 60x40 pattern:checkerboard -monochrome -type Bilevel BMP3:'" + bw +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        CVstlApp& app = Start({bw, gif});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; }));
        ASSERT_TRUE(WaitSettled());
        VistrlImageMFCView* front = nullptr;
        VistrlImageMFCView* behind = nullptr;
        for (Document* d : Documents())
            (ViewOf(d)->GetContext()->image->imageType == kImageTypeIndexed ? front : behind) = ViewOf(d);
        ASSERT_NE(front, nullptr);
        ASSERT_NE(behind, nullptr);
        // The black and white picture changed, the 16-colour one in front.
        Main()->MdiActivate(FrameOf(behind));
        ASSERT_TRUE(WaitUntil([&] { return GetCurrentViewContext() == behind->GetContext(); }));
        Command(32837);  // Flip Horizontally
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(behind->GetContext()->image->modified);
        Main()->MdiActivate(FrameOf(front));
        ASSERT_TRUE(WaitUntil([&] { return GetCurrentViewContext() == front->GetContext(); }));
        ASSERT_TRUE(WaitSettled());
        if (saveFails)
            std::filesystem::remove_all(folder + "/bw");
        Command(kCmdSaveAll);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(behind->GetContext()->image->modified != 0, saveFails);
        ASSERT_EQ(ViewMismatches(front, "after Save All"), 0);

        Choose(kCmdPaintbrush);
        QWidget* w = Widget(front);
        ASSERT_NE(w, nullptr);
        const QPoint from(20, 40);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 60; ++i) {
            MoveWith(w, from + QPoint(i * 2, i / 2), Qt::LeftButton, Qt::NoModifier);
            QTest::qWait(4);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 30));
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(ViewMismatches(front, "after the stroke"), 0);
        messages.shown.clear();
    }
}


// A clone stroke refused for want of a source, as a user makes it: the press
// starts a drag and the program's box comes up under the held button. The
// drag goes on over the picture, the button goes up, a letter and Delete are
// typed, then Return (or Esc). One box comes for the stroke; it has the
// keyboard, and the key that answers it closes it; the picture's window
// gets none of the keys, the picture is as it was and the step undone
// before is still to redo.
TEST_F(DesktopPaintingTest, ARefusedCloneStrokeSaysSoInOneBoxThatTakesTheKeyboard)
{
    constexpr std::uint32_t kCmdClone = 33012, kCmdFlipHorizontally = 32837, kCmdUndo = 57643;
    const std::string path = files.path() + "/clone.bmp";
    ASSERT_TRUE(WriteBmp(path, 160, 120));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    Command(kCmdFlipHorizontally);
    ASSERT_TRUE(WaitSettled());
    const std::vector<Pixel> flipped = ImagePixels(image);
    ASSERT_NE(flipped, original);
    Command(kCmdUndo);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(ImagePixels(image), original);
    ASSERT_TRUE(UndoCanRedo(image));
    Choose(kCmdClone);
    ASSERT_TRUE(WaitSettled());
    QWidget* w = Widget(view);
    ASSERT_NE(w, nullptr);
    // The mouse and the keys come as the window system sends them: to the
    // main window, through the toolkit's own handling of modal windows.
    QWindow* top = w->window()->windowHandle();
    ASSERT_NE(top, nullptr);
    const auto At = [w](QPoint inView) { return w->mapTo(w->window(), inView); };

    // Counts the keys that reach the picture's window.
    struct KeyCounter : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::Shortcut)
                ++keys;
            return false;
        }
    } counter;
    w->installEventFilter(&counter);

    QtMessageSink sink("Vistrl");
    MessageSink* previous = MessageSinkSetCurrent(&sink);
    for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(answer == Qt::Key_Return ? "answered with Return" : "answered with Esc");
        std::set<QWidget*> boxes;
        std::string said;
        bool hadKeyboard = false, closedByKey = false, forced = false, scripted = false, changedWhileUp = false;
        const std::int32_t modifiedBefore = image->modified;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            if (boxes.insert(box).second)
                for (const QLabel* label : box->findChildren<QLabel*>())
                    said += label->text().toStdString() + "\n";
            if (scripted) {
                // The answer did not close it: closed here so that the press
                // can end, and counted against it.
                forced = true;
                box->close();
                return;
            }
            scripted = true;
            // While the box is up the picture shows no change and no step.
            changedWhileUp = image->modified != modifiedBefore || UndoCanUndo(image) || !UndoCanRedo(image);
            // The drag goes on over the picture, then the button goes up.
            for (int i = 1; i <= 6; ++i) {
                QTest::mouseMove(top, At(QPoint(40 + 8 * i, 40 + 3 * i)));
                QCoreApplication::processEvents();
            }
            QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, At(QPoint(90, 58)));
            QCoreApplication::processEvents();
            // The window system types into the window that has the keyboard,
            // which the box takes once it is up (the window manager may take
            // a moment to give it).
            QWidget* front = QApplication::activeModalWidget();
            const auto boxHasKeyboard = [front] {
                QWidget* keyboard = QApplication::focusWidget();
                return front && QGuiApplication::focusWindow() == front->windowHandle() && keyboard &&
                       (keyboard == front || front->isAncestorOf(keyboard));
            };
            QElapsedTimer clock;
            clock.start();
            while (!boxHasKeyboard() && clock.elapsed() < kPatienceMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            hadKeyboard = boxHasKeyboard();
            QWindow* typing = QGuiApplication::focusWindow();
            if (!typing)
                typing = top;
            QTest::keyClick(typing, Qt::Key_X);
            QTest::keyClick(typing, Qt::Key_Delete);
            QCoreApplication::processEvents();
            QPointer<QWidget> shown = QApplication::activeModalWidget();
            QWindow* answering = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : typing;
            QTest::keyClick(answering, answer);
            for (int turn = 0; turn < 50 && shown && shown->isVisible(); ++turn)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            closedByKey = !shown || !shown->isVisible();
        });
        watch.start();
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, At(QPoint(40, 40)));
        ASSERT_TRUE(WaitUntil([&] { return scripted && QApplication::activeModalWidget() == nullptr; }));
        ASSERT_TRUE(WaitSettled());
        watch.stop();
        EXPECT_NE(said.find("(-7034)"), std::string::npos) << said;
        EXPECT_EQ(boxes.size(), 1u) << "boxes for one refused stroke";
        EXPECT_TRUE(hadKeyboard) << "the box had not the keyboard";
        EXPECT_TRUE(closedByKey) << "the answering key did not close the box";
        EXPECT_FALSE(forced);
        EXPECT_FALSE(changedWhileUp) << "while the box was up the picture showed a change or a step";
        EXPECT_EQ(counter.keys, 0) << "keys typed at the box reached the picture's window";
        EXPECT_EQ(ImagePixels(image), original);
        EXPECT_TRUE(UndoCanRedo(image)) << "the refused stroke dropped the step undone before";
        EXPECT_FALSE(UndoCanUndo(image)) << "the refused stroke made a step";
        EXPECT_FALSE(ViewMouseCaptured());
    }
    MessageSinkSetCurrent(previous);
    w->removeEventFilter(&counter);
    // The step undone before comes back.
    Command(57644);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ImagePixels(image), flipped);
}

// The same refusal met with the mouse as a user's desktop delivers it: a
// double click on the picture, or a click and then another on the picture
// while the box is up. The clicks behind the box go to the window manager
// first, which gives the keyboard to the window clicked; the box must keep
// it all the same, so that Esc typed then closes it. Only a window manager
// moves the keyboard on a click.
TEST_F(DesktopPaintingTest, ARefusalBoxKeepsTheKeyboardWhenThePictureBehindItIsClicked)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a window manager (scripts/with-wm)";
    constexpr std::uint32_t kCmdClone = 33012;
    const std::string path = files.path() + "/behind.bmp";
    ASSERT_TRUE(WriteBmp(path, 160, 120));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    Choose(kCmdClone);
    ASSERT_TRUE(WaitSettled());
    QWidget* w = Widget(view);
    ASSERT_NE(w, nullptr);
    QtMessageSink sink("Vistrl");
    MessageSink* previous = MessageSinkSetCurrent(&sink);
    const struct {
        const char* what;
        int clicks;        // in the first go
        bool againWhileUp;  // one more click once the box is up
    } cases[] = {{"a click, then another while the box is up", 1, true}, {"a double click", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == w->window(); }));
        const QPoint at = w->mapToGlobal(QPoint(40, 40));
        std::vector<std::unique_ptr<QProcess>> helpers;
        std::set<QWidget*> boxes;
        std::string said;
        bool hadKeyboard = false, forced = false;
        int stage = 0;
        QElapsedTimer clock;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            if (boxes.insert(box).second)
                for (const QLabel* label : box->findChildren<QLabel*>())
                    said += label->text().toStdString() + "\n";
            const bool helpersDone = std::all_of(helpers.begin(), helpers.end(), [](const auto& h) {
                return h->state() == QProcess::NotRunning;
            });
            switch (stage) {
            case 0:
                if (c.againWhileUp)
                    helpers.push_back(ClickThroughTheXServer({at}, 1, 0));
                stage = 1;
                return;
            case 1:
                if (!helpersDone)
                    return;
                clock.start();
                stage = 2;
                return;
            case 2: {
                // The keyboard is the box's once the window manager has
                // settled the clicks; Esc then goes where it is.
                QWidget* keyboard = QApplication::focusWidget();
                hadKeyboard = QGuiApplication::focusWindow() == box->windowHandle() && keyboard &&
                              (keyboard == box || box->isAncestorOf(keyboard));
                if (!hadKeyboard && clock.elapsed() < kPatienceMs)
                    return;
                helpers.push_back(TypeThroughTheXServer({"Escape"}, 0));
                clock.restart();
                stage = 3;
                return;
            }
            default:
                if (helpersDone && clock.elapsed() > kPatienceMs) {
                    // Esc did not close it: closed here so the press can end.
                    forced = true;
                    box->close();
                }
            }
        });
        watch.start();
        helpers.push_back(ClickThroughTheXServer({at}, c.clicks, 80));
        // Each stage waits its own patience: the box's keyboard, then Esc.
        ASSERT_TRUE(WaitUntil([&] { return stage == 3 && QApplication::activeModalWidget() == nullptr; },
                              3 * kPatienceMs))
            << "stage " << stage << ", boxes " << boxes.size();
        for (const auto& h : helpers) {
            if (h->state() != QProcess::NotRunning) {
                ASSERT_TRUE(h->waitForFinished(kPatienceMs));
            }
            if (h->exitCode() == 3)
                VISTRL_ORACLE_MISSING("The X library for Python (python3-xlib)");
            ASSERT_EQ(h->exitCode(), 0) << h->readAllStandardError().toStdString();
        }
        ASSERT_TRUE(WaitSettled());
        watch.stop();
        EXPECT_NE(said.find("(-7034)"), std::string::npos) << said;
        EXPECT_EQ(boxes.size(), 1u) << "boxes for the refused clicks";
        EXPECT_TRUE(hadKeyboard) << "the box lost the keyboard to the window clicked behind it";
        EXPECT_FALSE(forced) << "Esc did not close the box";
        EXPECT_EQ(ImagePixels(image), original);
        EXPECT_FALSE(UndoCanUndo(image)) << "a refused stroke made a step";
        EXPECT_FALSE(ViewMouseCaptured());
    }
    MessageSinkSetCurrent(previous);
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_painting_test
