// The image windows as a user on a desktop sees them: files named at
// start-up get frames of their pictures' size, a maximised window shows every
// row after an effect and after an image opens into it. These tests wait on
// the window system and pass offscreen and under a window manager
// (scripts/with-wm); their suites' names begin with "Desktop".
#include "tests/shell/app/desktop_fixture.h"

#include "core/option_record.h"
#include "core/progress.h"
#include "platform/cursors.h"
#include "paint/tool_manager.h"
#include "platform/qt/mdi_arrange.h"
#include "shell/image_frame.h"
#include "tests/support/dialog_probe.h"
#include "view/display_cache.h"

#include <QFileDialog>
#include <QProgressBar>
#include <QWheelEvent>

namespace desktop_windows_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdActualSize = 32901;
// The zoom presets 1:2 and 2:1.
constexpr std::uint32_t kCmdZoomHalf = 33131;
constexpr std::uint32_t kCmdZoomDouble = 33135;

class DesktopStartupTest : public DesktopFixture {};

// The size a frame gets for a picture: the whole picture at the whole-number
// reduction (at most 1:8) that shows it whole in the MDI client alone, so
// that pictures opened together show alike wherever their windows lie; the
// frame is that picture's size, cut to the room the client has from the
// frame's place to its bottom-right corner where it would reach past it
// (the picture is then scrolled).
struct Fit {
    int denominator = 1;
    int width = 0, height = 0;  // the frame
    bool cut = false;           // the frame is smaller than the picture at the reduction
};
Fit FitFor(MainFrame* main, const ChildFrame* f, int imageWidth, int imageHeight)
{
    const Rect16 mdi = main->MdiClientRect();
    const Rect16 at = f->FrameRect();
    const Point16 extra = FrameExtras(f);
    const int roomW = mdi.right - at.left - extra.x, roomH = mdi.bottom - at.top - extra.y;
    Fit fit;
    fit.denominator = FitDenominator(imageWidth, imageHeight, mdi.right - mdi.left - extra.x,
                                     mdi.bottom - mdi.top - extra.y);
    const int shownW = imageWidth / fit.denominator, shownH = imageHeight / fit.denominator;
    fit.width = std::min(shownW, roomW) + extra.x;
    fit.height = std::min(shownH, roomH) + extra.y;
    fit.cut = shownW > roomW || shownH > roomH;
    return fit;
}

TEST_F(DesktopStartupTest, FilesNamedAtStartFillFramesOfTheirPicturesSize)
{
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {{"small.bmp", 400, 300}, {"large.bmp", 3000, 2000}};
    std::vector<std::string> paths;
    for (const auto& p : pictures) {
        paths.push_back(files.path() + "/" + p.name);
        ASSERT_TRUE(WriteBmp(paths.back(), p.width, p.height)) << p.name;
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; }));
    MainFrame* main = Main();
    ASSERT_NE(main, nullptr);
    // The frames are fitted once the window system has placed and sized the
    // main window; until then their size means nothing.
    auto fitted = [&] {
        for (std::size_t i = 0; i < 2; ++i) {
            const VistrlImageMFCView* view = ViewOf(Documents()[i]);
            const ChildFrame* f = FrameOf(view);
            if (!f || !main->MdiClientSettled())
                return false;
            const Fit fit = FitFor(main, f, pictures[i].width, pictures[i].height);
            const Rect16 r = f->FrameRect();
            if (r.right - r.left != fit.width || r.bottom - r.top != fit.height ||
                view->GetContext()->zoomDenominator != fit.denominator)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(fitted));
    ASSERT_TRUE(WaitSettled());

    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = pictures[i];
        SCOPED_TRACE(p.name);
        const VistrlImageMFCView* view = ViewOf(Documents()[i]);
        ASSERT_NE(view, nullptr);
        const ChildFrame* f = FrameOf(view);
        const Fit fit = FitFor(main, f, p.width, p.height);
        const Rect16 r = f->FrameRect();
        EXPECT_EQ(r.right - r.left, fit.width);
        EXPECT_EQ(r.bottom - r.top, fit.height);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, main->MdiClientRect().right) << "inside the MDI client";
        EXPECT_LE(r.bottom, main->MdiClientRect().bottom);
        // The view shows the whole picture at the reduction, no scroll bars
        // (where the frame is whole, as it is in a client that has the room).
        const ViewContext* c = view->GetContext();
        EXPECT_EQ(c->zoomNumerator, 1);
        EXPECT_EQ(c->zoomDenominator, fit.denominator);
        // A frame at the client's edge may be cut to the room there (the
        // frame's decoration is the window system's, so the room is known to
        // a few pixels): then it scrolls; otherwise it shows the whole picture.
        if (fit.cut && (IsScrollBarShown(view->hwnd(), SB_HORZ) || IsScrollBarShown(view->hwnd(), SB_VERT)))
            continue;
        const Rect16 client = GetClientRect(view->hwnd());
        EXPECT_EQ(client.right, p.width / fit.denominator);
        EXPECT_EQ(client.bottom, p.height / fit.denominator);
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
        EXPECT_EQ(Documents()[i]->title(), std::string(p.name) + "  " + std::to_string(100 / fit.denominator) + "%");
        // Every pixel painted is the picture's.
        EXPECT_EQ(Mismatches(
                      view->hwnd(),
                      [&](int x, int y) { return Displayed(PatternPixel(x * fit.denominator, y * fit.denominator)); },
                      "painted"),
                  0);
    }
    EXPECT_EQ(FitFor(main, FrameOf(ViewOf(Documents()[0])), 400, 300).denominator, 1) << "the small one is not reduced";
    EXPECT_GT(FitFor(main, FrameOf(ViewOf(Documents()[1])), 3000, 2000).denominator, 1) << "the large one is";
}

// RGB to CMYK draws the window anew before the command ends, under the wait
// cursor: on a camera-size picture drawing the inks takes a second of its
// own, which came after the wait cursor had gone, with no sign of work.
TEST_F(DesktopStartupTest, RgbToCmykDrawsTheWindowAnewBeforeTheWaitCursorGoes)
{
    constexpr std::uint32_t kCmdToCmyk = 32912;
    const std::string path = files.path() + "/photo.bmp";
    ASSERT_TRUE(WriteBmp(path, 1200, 900));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitUntil([this] { return Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    const VistrlImageMFCView* view = ViewOf(Documents()[0]);
    struct Turn {
        bool on;
        bool leftToDraw;  // of the window, when the cursor turned
    };
    std::vector<Turn> turns;
    std::function<void(bool)> before;
    before = SetWaitCursorHandler([&](bool on) {
        turns.push_back(Turn{on, !GetUpdateRect(view->hwnd()).IsEmpty()});
        if (before)
            before(on);
    });
    EXPECT_TRUE(App()->router().Dispatch(kCmdToCmyk));
    (void)SetWaitCursorHandler(before);
    ASSERT_EQ(view->GetContext()->image->imageType, kImageTypeCmyk);
    EXPECT_TRUE(GetUpdateRect(view->hwnd()).IsEmpty()) << "nothing of the window is left to draw after the command";
    ASSERT_FALSE(turns.empty()) << "the wait cursor showed";
    EXPECT_TRUE(turns.front().on);
    EXPECT_FALSE(turns.back().on);
    EXPECT_FALSE(turns.back().leftToDraw) << "the window was drawn before the wait cursor went";
    EXPECT_FALSE(WaitCursorOverride());
}

// A run's bar in the status bar starts empty: it showed where the run
// before had left it until the new run's first step.
TEST_F(DesktopStartupTest, ANewRunsProgressBarStartsEmpty)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([this] { return Main() && Main()->MdiClientSettled(); }));
    const auto bar = [this] { return Main()->window()->findChild<QProgressBar*>(); };
    ProgressUpdate(kProgressBegin, 0);
    ProgressShowText("First");
    ProgressUpdate(kProgressStep, 70);
    ASSERT_NE(bar(), nullptr) << "the run shows its bar";
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->value(), 70);
    ProgressUpdate(kProgressEnd, 100);
    EXPECT_FALSE(bar()->isVisible());
    ProgressUpdate(kProgressBegin, 0);
    ProgressShowText("Second");
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->value(), 0) << "the new run's bar starts empty";
    ProgressUpdate(kProgressStep, 20);
    EXPECT_EQ(bar()->value(), 20);
    ProgressUpdate(kProgressEnd, 100);
}

// The first window at start-up on a small picture shows every row and every
// column of it at full size, with no scroll bar, however the window system
// decorates and sizes the main window meanwhile.
TEST_F(DesktopStartupTest, TheFirstWindowOnASmallPictureShowsItWhole)
{
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"rows150.bmp", 200, 150}, {"wide150.bmp", 320, 150}, {"rows148.bmp", 180, 148},
                 {"rows160.bmp", 200, 160}, {"rows166.bmp", 240, 166}, {"rows170.bmp", 200, 170}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path() + "/" + c.name;
        ASSERT_TRUE(WriteBmp(path, c.width, c.height));
        CVstlApp& app = first ? Start({path}) : Restart({path});
        first = false;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ASSERT_TRUE(WaitUntil([&] {
            const ViewContext* context = view->GetContext();
            return Main()->MdiClientSettled() && context && context->image;
        }));
        ASSERT_TRUE(WaitSettled());
        const Rect16 shown = GetClientRect(view->hwnd());
        const ViewContext* context = view->GetContext();
        EXPECT_EQ(context->zoomNumerator, 1);
        EXPECT_EQ(context->zoomDenominator, 1);
        EXPECT_EQ(shown.bottom, c.height) << "every row in sight";
        EXPECT_EQ(shown.right, c.width) << "every column in sight";
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
        EXPECT_EQ(Mismatches(view->hwnd(), [&](int x, int y) { return Displayed(PatternPixel(x, y)); }, "painted"), 0);
    }
}

// Answers the Open dialog with the path once it is up (the key that opens
// it waits in the dialog's own loop).
void AnswerOpenDialog(const std::string& path)
{
    struct Answer {
        static void Run(std::string path, int turns)
        {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->selectFile(QString::fromStdString(path));
                static_cast<QDialog*>(dialog)->accept();
                return;
            }
            if (turns > 0)
                QTimer::singleShot(10, TestScope(), [path, turns] { Run(path, turns - 1); });
        }
    };
    QTimer::singleShot(0, TestScope(), [path] { Answer::Run(path, kPatienceTurns); });
}

// However a large picture comes, named at the start, opened with Ctrl+O or
// handed over by a second start, its window shows it at the same reduction,
// from its top-left corner, whole without scroll bars where the client has
// the room for it at the window's place.
TEST_F(DesktopStartupTest, ALargePictureOpensFittedAlikeAtStartByCtrlOAndWhenHandedOver)
{
    const std::vector<std::string> names = {"at-start.bmp", "by-ctrl-o.bmp", "handed-over.bmp"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(files.path() + "/" + name);
        ASSERT_TRUE(WriteBmp(paths.back(), 3000, 2000)) << name;
    }
    CVstlApp& app = Start({paths[0]});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    MainFrame* main = Main();
    ASSERT_NE(main, nullptr);
    auto fitted = [&](std::size_t i) {
        return [&, i] {
            if (Documents().size() <= i || !main->MdiClientSettled())
                return false;
            const VistrlImageMFCView* view = ViewOf(Documents()[i]);
            const ChildFrame* f = FrameOf(view);
            return f && view->GetContext()->zoomDenominator == FitFor(main, f, 3000, 2000).denominator;
        };
    };
    EXPECT_TRUE(WaitUntil(fitted(0))) << "named at the start";

    AnswerOpenDialog(paths[1]);
    QTest::keyClick(main->mainWindow(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[1]); }));
    EXPECT_TRUE(WaitUntil(fitted(1))) << "opened with Ctrl+O";

    ASSERT_TRUE(StartSecondCopy({paths[2]})) << "the second start hands its file over";
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 3 && ViewOf(Documents()[2]); }));
    EXPECT_TRUE(WaitUntil(fitted(2))) << "handed over";
    ASSERT_TRUE(WaitSettled());

    int shown = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const VistrlImageMFCView* view = ViewOf(Documents()[i]);
        ASSERT_NE(view, nullptr);
        // Each picture shows at the reduction it has in the client alone,
        // the same for all three.
        const Fit fit = FitFor(main, FrameOf(view), 3000, 2000);
        const int d = fit.denominator;
        EXPECT_GT(d, 1) << "the picture is larger than the window's area";
        const ViewContext* c = view->GetContext();
        EXPECT_EQ(c->zoomNumerator, 1);
        EXPECT_EQ(c->zoomDenominator, d);
        EXPECT_EQ(c->visible.left, 0);
        EXPECT_EQ(c->visible.top, 0);
        EXPECT_EQ(Documents()[i]->title(), names[i] + "  " + std::to_string(100 / d) + "%");
        const Rect16 r = FrameOf(view)->FrameRect();
        EXPECT_LE(r.right, main->MdiClientRect().right) << "inside the MDI client";
        EXPECT_LE(r.bottom, main->MdiClientRect().bottom);
        // A window low in the cascade whose picture would reach past the
        // client may be cut to the room there, and scrolls; otherwise it
        // shows the whole picture.
        if (fit.cut && (IsScrollBarShown(view->hwnd(), SB_HORZ) || IsScrollBarShown(view->hwnd(), SB_VERT)))
            continue;
        ++shown;
        const Rect16 client = GetClientRect(view->hwnd());
        EXPECT_EQ(client.right, 3000 / d);
        EXPECT_EQ(client.bottom, 2000 / d);
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
        EXPECT_EQ(Mismatches(
                      view->hwnd(), [&](int x, int y) { return Displayed(PatternPixel(x * d, y * d)); }, "painted"),
                  0);
    }
    EXPECT_GT(shown, 0) << "the first window has the client's room";
}

// A picture scrolled in one direction: its window's scroll bar runs along
// the window's edge, and it takes nothing of the other direction, where the
// whole picture stays in sight without a second bar.
TEST_F(DesktopStartupTest, AScrollBarRunsAlongTheWindowsEdgeAndHidesNothingOfTheOtherDirection)
{
    const struct {
        const char* name;
        int width, height;      // the picture
        int frameW, frameH;     // the frame's client, less the picture's side that fits
        int scrolled;           // SB_VERT: too tall; SB_HORZ: too wide
    } cases[] = {{"tall.bmp", 200, 900, 300, 260, SB_VERT}, {"wide.bmp", 900, 150, 420, 260, SB_HORZ}};
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(files.path() + "/" + c.name);
        ASSERT_TRUE(WriteBmp(paths.back(), c.width, c.height)) << c.name;
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[1]); }));
    ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        VistrlImageMFCView* view = ViewOf(Documents()[i]);
        ChildFrame* f = FrameOf(view);
        Main()->MdiActivate(f);
        ASSERT_TRUE(WaitUntil([&] { return Main()->MdiGetActive() == f; }));
        Command(kCmdActualSize);
        // The frame sized so that the picture overflows one way only.
        const Rect16 deco = f->DecorationInsets();
        const Rect16 at = f->FrameRect();
        const int clientW = c.frameW, clientH = c.frameH + kDragStripHeight;
        ASSERT_TRUE(f->MoveFrame(Rect16{at.left, at.top, static_cast<std::int16_t>(at.left + clientW + deco.left + deco.right),
                                        static_cast<std::int16_t>(at.top + clientH + deco.top + deco.bottom)},
                                 true));
        // The window manager may give a little more or less than asked: the
        // case holds as long as the picture overflows the one way only.
        ASSERT_TRUE(WaitSettled());
        const Rect16 got = GetClientRect(f->clientHwnd());
        const int thick = c.scrolled == SB_VERT ? GetSystemMetrics(SM_CXVSCROLL) : GetSystemMetrics(SM_CYHSCROLL);
        if (c.scrolled == SB_VERT) {
            ASSERT_GT(c.height, got.bottom);
            ASSERT_LT(c.width + thick, got.right);
        } else {
            ASSERT_GT(c.width, got.right);
            ASSERT_LT(c.height + thick, got.bottom - kDragStripHeight);
        }
        ASSERT_TRUE(WaitSettled());
        ASSERT_EQ(view->GetContext()->zoomDenominator, 1);
        ASSERT_EQ(view->GetContext()->zoomNumerator, 1);
        const int other = c.scrolled == SB_VERT ? SB_HORZ : SB_VERT;
        EXPECT_TRUE(IsScrollBarShown(view->hwnd(), c.scrolled));
        EXPECT_FALSE(IsScrollBarShown(view->hwnd(), other)) << "the other side of the picture is all in sight";
        // The view, bars and all, reaches the frame client's edges below the strip.
        const Rect16 client = GetClientRect(f->clientHwnd());
        const Rect16 frameScreen{ClientToScreen(f->clientHwnd(), Point16{0, kDragStripHeight}).x,
                                 ClientToScreen(f->clientHwnd(), Point16{0, kDragStripHeight}).y,
                                 ClientToScreen(f->clientHwnd(), Point16{client.right, client.bottom}).x,
                                 ClientToScreen(f->clientHwnd(), Point16{client.right, client.bottom}).y};
        const Rect16 viewScreen = GetWindowRect(view->hwnd());
        if (c.scrolled == SB_VERT)
            EXPECT_EQ(viewScreen.right, frameScreen.right) << "the bar runs along the window's right edge";
        else
            EXPECT_EQ(viewScreen.bottom, frameScreen.bottom) << "the bar runs along the window's bottom edge";
        const Rect16 shown = GetClientRect(view->hwnd());
        if (c.scrolled == SB_VERT)
            EXPECT_GE(shown.right, c.width) << "every column in sight";
        else
            EXPECT_GE(shown.bottom, c.height) << "every row in sight";
        // The picture from its corner, and the view's grey beyond it.
        const Rgb8 grey{kOutsideGrey, kOutsideGrey, kOutsideGrey};
        EXPECT_EQ(Mismatches(
                      view->hwnd(),
                      [&](int x, int y) {
                          const int ix = x + view->GetContext()->visible.left, iy = y + view->GetContext()->visible.top;
                          return ix < c.width && iy < c.height ? Displayed(PatternPixel(ix, iy)) : grey;
                      },
                      "painted"),
                  0);
    }
}

// The wheel over a picture: alone it scrolls down a few lines, with Shift
// it scrolls sideways as much, with Ctrl it zooms in and out at the pointer.
TEST_F(DesktopStartupTest, TheWheelScrollsDownWithShiftSidewaysAndWithCtrlZooms)
{
    const std::string path = files.path() + "/wheel.bmp";
    ASSERT_TRUE(WriteBmp(path, 1600, 1200));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
    Command(kCmdActualSize);
    ASSERT_TRUE(WaitSettled());
    const ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomDenominator, 1);
    ASSERT_TRUE(IsScrollBarShown(view->hwnd(), SB_HORZ));
    ASSERT_TRUE(IsScrollBarShown(view->hwnd(), SB_VERT));
    QWidget* w = Widget(view);
    const auto wheel = [&](int turn, Qt::KeyboardModifiers keys) {
        const QPointF at(40, 30);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton, keys, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(w, &e);
        (void)WaitSettled();
    };
    const Rect16 client = GetClientRect(view->hwnd());
    // Down a notch: the picture moves up by less than a page, not sideways.
    int left = c->visible.left, top = c->visible.top;
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(c->visible.top, top);
    EXPECT_LT(c->visible.top - top, client.bottom) << "lines, not a page";
    EXPECT_EQ(c->visible.left, left);
    // With Shift the same turn goes sideways, by lines too.
    left = c->visible.left;
    top = c->visible.top;
    wheel(-120, Qt::ShiftModifier);
    EXPECT_GT(c->visible.left, left) << "Shift scrolls sideways";
    EXPECT_LT(c->visible.left - left, client.right) << "lines, not a page";
    EXPECT_EQ(c->visible.top, top);
    // With Ctrl it zooms: in when turned away, out when turned back.
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(c->zoomNumerator, 2);
    EXPECT_EQ(c->zoomDenominator, 1);
    EXPECT_EQ(Documents()[0]->title(), "wheel.bmp  200%");
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(c->zoomNumerator, 1);
    EXPECT_EQ(c->zoomDenominator, 2);
}

// Fit to Width fits the picture to the width its window gives it, whatever
// it was shown at before: reduced in the middle of a maximised window, zoomed
// in and scrolled both ways, or zoomed out in a larger window. A picture
// fitted so is shown across the whole width, its vertical bar (when it is
// taller than the window) along the window's right edge and no grey beside it.
TEST_F(DesktopStartupTest, FitToWidthFillsTheWidthTheWindowGivesWhateverTheZoomBefore)
{
    const Rgb8 flat{40, 160, 90};
    const struct {
        const char* name;
        int width, height;     // the picture
        bool maximised;
        int clientW, clientH;  // the frame's client when not maximised
        std::uint32_t zoom;    // the zoom command before the fit, twice (0: none)
        bool fits;             // false: the picture would be enlarged, and is shown at 1:1
    } cases[] = {
        {"zoomed in, scrolled both ways, taller than the window once fitted", 1176, 1500, false, 400,
         300 + kDragStripHeight, kCmdZoomIn, true},
        // Fitted to the width less a bar's, the picture would be short
        // enough to need none, and the bar's width would be left grey.
        {"zoomed in, scrolled both ways, as tall as the window holds once fitted", 1176, 1500, false, 400,
         520 + kDragStripHeight, kCmdZoomIn, true},
        {"zoomed out in a larger window", 300, 200, false, 500, 400 + kDragStripHeight, kCmdZoomOut, false},
        {"reduced in the middle of a maximised window", 1600, 1200, true, 0, 0, 0, true},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path() + "/fit.bmp";
        ASSERT_TRUE(WriteBmp(path, c.width, c.height, [&](int, int) { return flat; }));
        CVstlApp& app = first ? Start({path}) : Restart({path});
        first = false;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ChildFrame* f = FrameOf(view);
        if (c.maximised) {
            f->showMaximized();
            ASSERT_TRUE(WaitUntil([&] { return f->isMaximized() && Main()->MdiClientSettled(); }));
        } else {
            const Rect16 deco = f->DecorationInsets();
            const Rect16 at = f->FrameRect();
            ASSERT_TRUE(f->MoveFrame(Rect16{at.left, at.top,
                                            static_cast<std::int16_t>(at.left + c.clientW + deco.left + deco.right),
                                            static_cast<std::int16_t>(at.top + c.clientH + deco.top + deco.bottom)},
                                     true));
        }
        ASSERT_TRUE(WaitSettled());
        if (c.zoom != 0) {
            Command(c.zoom);
            Command(c.zoom);
            ASSERT_TRUE(WaitSettled());
        }
        const ViewContext* context = view->GetContext();
        const std::string before = Documents()[0]->title();
        Command(kCmdZoomFitWidth);
        ASSERT_TRUE(WaitSettled());
        QAction* item = ItemOf(MenuAt({"&View"}), "Fit to &Width");
        ASSERT_NE(item, nullptr);
        const Rect16 shown = GetClientRect(view->hwnd());
        if (c.fits) {
            EXPECT_TRUE(item->isChecked());
            EXPECT_NE(Documents()[0]->title(), before) << "the zoom changed";
            EXPECT_EQ(context->zoomDenominator, c.width);
            EXPECT_EQ(context->clientWidth, shown.right) << "the picture spans the view";
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
            EXPECT_EQ(IsScrollBarShown(view->hwnd(), SB_VERT), context->clientHeight > shown.bottom);
            // The view, its bar included, spans the frame's client: nothing
            // but the frame's edges beside it.
            const Rect16 client = GetClientRect(f->clientHwnd());
            const Rect16 viewScreen = GetWindowRect(view->hwnd());
            const int edge = GetSystemMetrics(SM_CXEDGE);
            EXPECT_LE(viewScreen.left - ClientToScreen(f->clientHwnd(), Point16{0, 0}).x, edge);
            EXPECT_LE(ClientToScreen(f->clientHwnd(), Point16{client.right, 0}).x - viewScreen.right, edge);
        } else {
            EXPECT_FALSE(item->isChecked()) << "a fit that would enlarge ends";
            EXPECT_EQ(context->zoomNumerator, context->zoomDenominator);
            EXPECT_EQ(Documents()[0]->title(), "fit.bmp  100%");
        }
        // The picture where it lies, the view's grey only below it.
        const Rgb8 grey{kOutsideGrey, kOutsideGrey, kOutsideGrey};
        EXPECT_EQ(Mismatches(
                      view->hwnd(),
                      [&](int x, int y) {
                          return x + context->visible.left < context->clientWidth &&
                                         y + context->visible.top < context->clientHeight
                                     ? Displayed(flat)
                                     : grey;
                      },
                      "painted"),
                  0);
    }
}

// Fit to Width holds while it is ticked: the window maximised, the picture
// is fitted to the width the maximised window gives, and restored, to the
// restored one's, the item ticked all along. A width that would enlarge the
// picture ends the fit at 1:1, the item unticked.
TEST_F(DesktopStartupTest, FitToWidthFollowsTheWindowThroughAMaximiseAndARestore)
{
    const Rgb8 flat{70, 120, 200};
    const struct {
        const char* name;
        int width, height;  // the picture
        int clientW;        // the frame's client before the fit
        bool enlargedWhenMaximised;
    } cases[] = {
        {"a photo wider than any window", 2400, 1600, 400, false},
        {"a picture narrower than the maximised window", 500, 300, 300, true},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path() + "/follow.bmp";
        ASSERT_TRUE(WriteBmp(path, c.width, c.height, [&](int, int) { return flat; }));
        CVstlApp& app = first ? Start({path}) : Restart({path});
        first = false;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
        ASSERT_TRUE(WaitSettled());
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ChildFrame* f = FrameOf(view);
        const Rect16 deco = f->DecorationInsets();
        const Rect16 at = f->FrameRect();
        ASSERT_TRUE(f->MoveFrame(Rect16{at.left, at.top,
                                        static_cast<std::int16_t>(at.left + c.clientW + deco.left + deco.right),
                                        static_cast<std::int16_t>(at.top + 300 + deco.top + deco.bottom)},
                                 true));
        ASSERT_TRUE(WaitSettled());
        const ViewContext* context = view->GetContext();
        // The item as the View menu shows it when opened.
        const auto ticked = [] {
            QAction* item = ItemOf(MenuAt({"&View"}), "Fit to &Width");
            return item && item->isChecked();
        };
        // Fitted to the width the window gives now: the picture spans the
        // view, no bar across, the title tells the ratio.
        const auto fittedToWidth = [&](const char* when) {
            SCOPED_TRACE(when);
            const Rect16 shown = GetClientRect(view->hwnd());
            EXPECT_TRUE(ticked());
            EXPECT_EQ(context->zoomDenominator, c.width);
            EXPECT_EQ(context->zoomNumerator, shown.right);
            EXPECT_EQ(context->clientWidth, shown.right) << "the picture spans the view";
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
            EXPECT_EQ(Documents()[0]->title(),
                      "follow.bmp  " + std::to_string(100 * context->zoomNumerator / context->zoomDenominator) + "%");
        };
        Command(kCmdZoomFitWidth);
        ASSERT_TRUE(WaitSettled());
        fittedToWidth("fitted");
        const int fittedWidth = context->clientWidth;

        f->showMaximized();
        ASSERT_TRUE(WaitUntil([&] { return f->isMaximized() && Main()->MdiClientSettled(); }));
        ASSERT_TRUE(WaitSettled());
        if (c.enlargedWhenMaximised) {
            EXPECT_FALSE(ticked()) << "a fit that would enlarge ends";
            EXPECT_EQ(context->zoomNumerator, context->zoomDenominator);
            EXPECT_EQ(Documents()[0]->title(), "follow.bmp  100%");
            continue;
        }
        fittedToWidth("maximised");
        EXPECT_GT(context->clientWidth, fittedWidth) << "the maximised window is wider";

        f->showNormal();
        ASSERT_TRUE(WaitUntil([&] { return !f->isMaximized(); }));
        ASSERT_TRUE(WaitSettled());
        fittedToWidth("restored");
        EXPECT_EQ(context->clientWidth, fittedWidth) << "the restored window gives the width it gave before";
    }
}

// Any other zoom choice ends Fit to Width: the item is unticked, and a
// window made wider afterwards keeps the zoom chosen instead of fitting the
// picture to its width again.
TEST_F(DesktopStartupTest, AnyOtherZoomChoiceEndsFitToWidth)
{
    const struct {
        const char* name;
        std::uint32_t command;
    } choices[] = {{"Fit in Window", kCmdZoomFit}, {"Zoom In", kCmdZoomIn},  {"Zoom Out", kCmdZoomOut},
                   {"Actual Size", kCmdZoomActual}, {"1:2", kCmdZoomHalf}, {"2:1", kCmdZoomDouble}};
    const std::string path = files.path() + "/wide.bmp";
    ASSERT_TRUE(WriteBmp(path, 1500, 400));
    bool first = true;
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        CVstlApp& app = first ? Start({path}) : Restart({path});
        first = false;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ChildFrame* f = FrameOf(view);
        const Rect16 deco = f->DecorationInsets();
        const auto resize = [&](int clientW) {
            const Rect16 at = f->FrameRect();
            return f->MoveFrame(Rect16{at.left, at.top, static_cast<std::int16_t>(at.left + clientW + deco.left + deco.right),
                                       static_cast<std::int16_t>(at.top + 300 + kDragStripHeight + deco.top + deco.bottom)},
                                true);
        };
        ASSERT_TRUE(resize(500));
        ASSERT_TRUE(WaitSettled());
        const auto ticked = [] {
            QAction* item = ItemOf(MenuAt({"&View"}), "Fit to &Width");
            return item && item->isChecked();
        };
        const ViewContext* context = view->GetContext();
        Command(kCmdZoomFitWidth);
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(ticked());
        ASSERT_EQ(context->zoomDenominator, 1500);

        Command(c.command);
        ASSERT_TRUE(WaitSettled());
        EXPECT_FALSE(ticked()) << "the fit to the width ends";
        EXPECT_NE(context->zoomDenominator, 1500) << "the zoom chosen is shown";
        const ZoomRatio chosen = ZoomShownRatio(context);
        const std::string title = Documents()[0]->title();

        ASSERT_TRUE(resize(700));
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(ZoomShownRatio(context), chosen) << "a wider window keeps the zoom";
        EXPECT_EQ(Documents()[0]->title(), title);
        EXPECT_FALSE(ticked());
    }
}

// View > Zoom... proposes the whole factor nearest the ratio a fit shows;
// OK on the proposal as it stands leaves the fitted view as it is, while a
// factor chosen there is applied and ends the fit.
TEST_F(DesktopStartupTest, TheZoomDialogsOkUntouchedLeavesAFittedViewAsItIs)
{
    const struct {
        const char* name;
        int width;          // of the picture, in a window 400 wide
        bool enlarge;       // what the dialog proposes
        const char* value;
    } cases[] = {
        {"a fit between 1:2 and 1:1 is proposed as 1:1", 550, true, "1"},
        {"a fit below 1:2 is proposed as the nearest reduction", 2400, false, nullptr},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path() + "/zoom.bmp";
        ASSERT_TRUE(WriteBmp(path, c.width, 120, [](int x, int) { return Rgb8{static_cast<std::uint8_t>(x), 90, 30}; }));
        CVstlApp& app = first ? Start({path}) : Restart({path});
        first = false;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitUntil([&] { return Main()->MdiClientSettled(); }));
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ChildFrame* f = FrameOf(view);
        const Rect16 deco = f->DecorationInsets();
        const Rect16 at = f->FrameRect();
        ASSERT_TRUE(f->MoveFrame(Rect16{at.left, at.top, static_cast<std::int16_t>(at.left + 400 + deco.left + deco.right),
                                        static_cast<std::int16_t>(at.top + 300 + kDragStripHeight + deco.top +
                                                                  deco.bottom)},
                                 true));
        ASSERT_TRUE(WaitSettled());
        Command(kCmdZoomFitWidth);
        ASSERT_TRUE(WaitSettled());
        const ViewContext* context = view->GetContext();
        const int num = context->zoomNumerator, den = context->zoomDenominator;
        ASSERT_EQ(den, c.width);
        ASSERT_NE(den % num, 0) << "the fit lies between whole factors";
        const std::string title = Documents()[0]->title();
        const std::string proposed = c.value ? c.value : std::to_string((den + num / 2) / num);
        const auto fitChecked = [] { return ItemOf(MenuAt({"&View"}), "Fit to &Width")->isChecked(); };
        ASSERT_TRUE(fitChecked());

        bool asked = dialog_probe::RunAnswering(
            "Zoom",
            [&](PDialog* d) {
                EXPECT_TRUE(dialog_probe::Checked(d, c.enlarge ? kZoomItemEnlarge : kZoomItemReduce));
                EXPECT_EQ(dialog_probe::Text(d, kZoomItemValue), proposed);
                dialog_probe::Click(d, IDOK);
            },
            [&] { Command(kCmdZoomDialog); });
        ASSERT_TRUE(asked);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(context->zoomNumerator, num) << "OK on the proposal keeps the ratio";
        EXPECT_EQ(context->zoomDenominator, den);
        EXPECT_EQ(Documents()[0]->title(), title);
        EXPECT_TRUE(fitChecked()) << "and the fit";

        // A factor chosen in the dialog is applied.
        asked = dialog_probe::RunAnswering(
            "Zoom",
            [&](PDialog* d) {
                dialog_probe::Click(d, kZoomItemEnlarge);
                dialog_probe::Type(d, kZoomItemValue, "2");
                dialog_probe::Click(d, IDOK);
            },
            [&] { Command(kCmdZoomDialog); });
        ASSERT_TRUE(asked);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(ZoomShownRatio(context), (ZoomRatio{2, 1}));
        EXPECT_EQ(Documents()[0]->title(), "zoom.bmp  200%");
        EXPECT_FALSE(fitChecked());
    }
}

class DesktopRepaintTest : public DesktopFixture {
protected:
    // A click the program sees as input waiting, as the user's click on a
    // menu item is: the next paint yields to it after its first band.
    void InputArrives()
    {
        QWidget* status = Main()->mainWindow()->statusBar();
        ASSERT_NE(status, nullptr);
        QTest::mouseClick(status, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    }
};

TEST_F(DesktopRepaintTest, AnEffectOnAMaximisedWindowShowsTheNewPixelsInEveryVisibleRow)
{
    const std::string path = files.path() + "/wide.bmp";
    ASSERT_TRUE(WriteBmp(path, 1200, 800));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomDenominator, 1);
    ASSERT_GT(GetClientRect(view->hwnd()).bottom, kDisplayCacheTile) << "the case needs more rows than one band";
    ASSERT_EQ(ShownAgainstImage(view, "before"), 0);

    QAction* antique = ItemOf(MenuAt({"Effe&cts"}), "An&tique");
    ASSERT_NE(antique, nullptr);
    const std::vector<Pixel> before = ImagePixels(c->image);
    InputArrives();
    antique->trigger();
    ASSERT_TRUE(WaitUntil([&] { return ImagePixels(c->image) != before; }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ShownAgainstImage(view, "after the effect"), 0);
    // The box between the two scroll bars shows the button face, not pixels.
    ASSERT_TRUE(IsScrollBarShown(view->hwnd(), SB_HORZ) && IsScrollBarShown(view->hwnd(), SB_VERT));
    const QImage shot = Widget(view)->grab().toImage();
    const ColorRef face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2),
              QColor(RedOf(face), GreenOf(face), BlueOf(face)));
}

TEST_F(DesktopRepaintTest, AnImageOpenedIntoAMaximisedFrameIsPaintedInEveryVisibleRow)
{
    const std::string first = files.path() + "/first.bmp", second = files.path() + "/second.bmp";
    ASSERT_TRUE(WriteBmp(first, 900, 700));
    ASSERT_TRUE(WriteBmp(second, 1200, 800, [](int x, int y) { return PatternPixel(y, x); }));
    ASSERT_NE(StartMaximised(first), nullptr);
    // The second file, handed over as a second start of the program hands it.
    InputArrives();
    ASSERT_TRUE(App()->OpenDocumentFile(second));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[1]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[1]);
    EXPECT_TRUE(WaitUntil([&] { return FrameOf(view)->isMaximized(); })) << "it opens maximised like the other";
    ASSERT_TRUE(WaitSettled());
    EXPECT_GT(GetClientRect(view->hwnd()).bottom, kDisplayCacheTile);
    EXPECT_EQ(ShownAgainstImage(view, "the opened image"), 0);
}

// A picture that opened into a maximised frame and is then restored (the
// area restores it behind the next maximised window, and again when that one
// closes) gets the frame of its picture at the zoom the user gave it while
// maximised, and its view fills that frame below the strip.
TEST_F(DesktopRepaintTest, AFrameBornMaximisedIsLaidOutForItsPictureWhenRestored)
{
    const std::string first = files.path() + "/first.bmp", second = files.path() + "/second.bmp",
                      third = files.path() + "/third.bmp";
    ASSERT_TRUE(WriteBmp(first, 400, 300));
    ASSERT_TRUE(WriteBmp(second, 300, 200, [](int x, int y) { return PatternPixel(y, x); }));
    ASSERT_TRUE(WriteBmp(third, 320, 240));
    ASSERT_NE(StartMaximised(first), nullptr);
    ASSERT_TRUE(App()->OpenDocumentFile(second));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(Documents().size(), 2u);
    VistrlImageMFCView* view = ViewOf(Documents()[1]);
    ChildFrame* f = FrameOf(view);
    ASSERT_TRUE(f->isMaximized());
    Command(kCmdZoomOut);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(view->GetContext()->zoomDenominator, 2);
    ASSERT_TRUE(App()->OpenDocumentFile(third));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(Documents().size(), 3u);
    EXPECT_EQ(view->GetContext()->zoomDenominator, 2) << "restored behind the next window, the zoom stays";
    ASSERT_TRUE(FrameOf(ViewOf(Documents()[2]))->isMaximized());

    // The maximised window above closes: every frame is restored.
    Documents()[2]->OnCloseDocument();
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; }));
    Main()->MdiActivate(f);
    ASSERT_TRUE(WaitSettled());
    if (f->isMaximized())
        f->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !f->isMaximized(); }));
    const Point16 extra = FrameExtras(f);
    // The frame is fitted at a turn of the loop after its restore is over.
    EXPECT_TRUE(WaitUntil([&] {
        const Rect16 at = f->FrameRect();
        return at.right - at.left == std::max(150 + extra.x, f->minimumWidth());
    }));
    ASSERT_TRUE(WaitSettled());

    const Rect16 r = f->FrameRect();
    EXPECT_EQ(view->GetContext()->zoomDenominator, 2);
    // (A frame is never smaller than its least size, the strip's text and
    // the decoration.)
    EXPECT_EQ(r.right - r.left, std::max(150 + extra.x, f->minimumWidth()))
        << "the frame of its picture's size at the zoom";
    EXPECT_EQ(r.bottom - r.top, std::max(100 + extra.y, f->minimumHeight()));
    const Rect16 client = GetClientRect(view->hwnd());
    EXPECT_EQ(client.right - client.left, 150) << "the view shows the whole picture";
    EXPECT_EQ(client.bottom - client.top, 100);
    EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
    EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
    EXPECT_EQ(ShownAgainstImage(view, "restored"), 0);
}

// What the image frame draws of its own around its view: the drag strip's
// outline and its white inner lines, the button face beside and below it,
// and, maximised, a shadow line and a highlight line along the top. Counts
// the pixels of the frame's client (leaving out the view and the strip's
// text) that differ, and reports the first.
int ChromeMismatches(ChildFrame* f, const std::string& what)
{
    QWidget* client = PWindow::FromHwnd(f->clientHwnd());
    if (!client)
        return -1;
    const QImage shot = client->grab().toImage();
    const Rect16 strip = ImageFrameStripRect(f);
    QRect view;
    for (QWidget* child : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            view = view.united(child->geometry());
    const auto colour = [](ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); };
    const QColor face = colour(GetSysColor(COLOR_BTNFACE)), grey(128, 128, 128), white(255, 255, 255);
    const bool maximised = f->isMaximized();
    int bad = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (view.contains(x, y))
                continue;
            QColor want = face;
            if (x >= strip.left && x < strip.right && y >= strip.top && y < strip.bottom) {
                const bool outline = y == strip.top || y == strip.bottom - 1 || x == strip.left || x == strip.right - 1;
                const bool inner = (x == strip.left + 1 && y < strip.bottom - 1) || (y == strip.top + 1 && x < strip.right - 1);
                if (outline)
                    want = grey;
                else if (inner)
                    want = white;
                else
                    continue;  // the text on the face
            } else if (maximised && y == 0) {
                want = colour(GetSysColor(COLOR_BTNSHADOW));
            } else if (maximised && y == 1) {
                want = colour(GetSysColor(COLOR_BTNHIGHLIGHT));
            }
            const QColor got = shot.pixelColor(x, y);
            if (got != want && bad++ == 0)
                ADD_FAILURE() << what << ": at (" << x << "," << y << ") " << got.name().toStdString() << " not "
                              << want.name().toStdString() << " (strip " << strip.left << "," << strip.top << " - "
                              << strip.right << "," << strip.bottom << ")";
        }
    return bad;
}

// Maximised and restored, or cascaded after it was born maximised, a frame
// shows its strip where it lies now and nothing of where it lay: no line of
// the strip's old edge stays in the face below it.
TEST_F(DesktopRepaintTest, TheStripLeavesNoLineBehindWhenTheFrameIsMaximisedRestoredOrCascaded)
{
    // A picture narrower than the least frame: the face shows beside it.
    const std::string path = files.path() + "/small.bmp";
    ASSERT_TRUE(WriteBmp(path, 60, 40));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    ChildFrame* f = FrameOf(ViewOf(Documents()[0]));
    EXPECT_EQ(ChromeMismatches(f, "opened"), 0);
    f->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return f->isMaximized() && Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ChromeMismatches(f, "maximised"), 0);
    f->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !f->isMaximized(); }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ChromeMismatches(f, "restored"), 0);

    // A second picture opens maximised; Cascade restores both.
    f->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return f->isMaximized() && Main()->MdiClientSettled(); }));
    const std::string second = files.path() + "/second.bmp";
    ASSERT_TRUE(WriteBmp(second, 50, 30));
    ASSERT_TRUE(App()->OpenDocumentFile(second));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[1]); }));
    ChildFrame* born = FrameOf(ViewOf(Documents()[1]));
    ASSERT_TRUE(WaitUntil([&] { return born->isMaximized(); }));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(App()->router().Dispatch(kCmdWindowCascade));
    ASSERT_TRUE(WaitUntil([&] { return !born->isMaximized() && !f->isMaximized(); }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ChromeMismatches(born, "born maximised, cascaded"), 0);
    EXPECT_EQ(ChromeMismatches(f, "cascaded"), 0);
}

// The bucket on a maximised window at 1:1: the click's own release arrives
// while the fill repaints, the paint yields after its first band, and the
// rest is painted at the idle turns: every changed row shows the fill.
TEST_F(DesktopRepaintTest, ABucketFillShowsInEveryVisibleRow)
{
    const std::string path = files.path() + "/plain.bmp";
    ASSERT_TRUE(WriteBmp(path, 1200, 800, [](int, int) { return Rgb8{200, 180, 40}; }));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomDenominator, 1);
    ASSERT_GT(GetClientRect(view->hwnd()).bottom, kDisplayCacheTile) << "the case needs more rows than one band";
    Choose(33025);
    ASSERT_EQ(CurrentToolKind(), 5);
    const std::vector<Pixel> before = ImagePixels(c->image);
    // The release comes while the fill still runs (its progress lets the
    // events through), as a user's quick click on a large picture does.
    QWidget* w = Widget(view);
    bool pressReturned = false, releasedDuringPress = false;
    QTimer::singleShot(0, TestScope(), [&] {
        releasedDuringPress = !pressReturned;
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    });
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    pressReturned = true;
    ASSERT_TRUE(WaitUntil([&] { return ImagePixels(c->image) != before; }));
    ASSERT_TRUE(WaitSettled());
    const std::vector<Pixel> after = ImagePixels(c->image);
    const int width = c->image->buffers[0].width;
    EXPECT_EQ(after[static_cast<std::size_t>(c->visible.bottom - 1) * width + c->visible.left], (Pixel{0, 0, 0}))
        << "the fill reaches the last row shown";
    EXPECT_EQ(ShownAgainstImage(view, "after the fill"), 0);
    EXPECT_TRUE(releasedDuringPress) << "the release did not come while the press was at work";
    // The next click fills again (a release lost during the fill would leave
    // the view waiting for one and the next press ignored).
    const std::uint8_t white[4] = {255, 255, 255, 0};
    OptionsSetForeColor(white);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(310, 210));
    EXPECT_TRUE(WaitUntil([&] { return ImagePixels(c->image)[0] == (Pixel{255, 255, 255}); }))
        << "the click after the fill filled nothing";
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ShownAgainstImage(view, "after the second fill"), 0);
}

// A small picture in a maximised window sits in the frame's grey margin. A
// stroke pressed in the margin belongs to the frame, which takes a press
// only on its drag strip: dragged into the picture it paints nothing and
// leaves no undo step. A stroke pressed in the picture and dragged out over
// the margin keeps painting, held at the picture's edge.
TEST_F(DesktopRepaintTest, AStrokePressedInTheMarginPaintsNothingOneDraggedOutReachesThePicturesEdge)
{
    const std::string path = files.path() + "/small.bmp";
    ASSERT_TRUE(WriteBmp(path, 120, 90, [](int, int) { return Rgb8{200, 180, 40}; }));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomDenominator, 1);
    Choose(33014);  // the paintbrush
    const std::uint8_t black[4] = {0, 0, 0, 0};
    OptionsSetForeColor(black);
    OptionsSetForeGray(0);
    QWidget* client = PWindow::FromHwnd(FrameOf(view)->clientHwnd());
    QWidget* picture = Widget(view);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(picture, nullptr);
    const QPoint origin = client->mapFromGlobal(picture->mapToGlobal(QPoint(0, 0)));
    ASSERT_GT(origin.x(), 40) << "the picture has a margin at its left";
    const std::vector<Pixel> before = ImagePixels(c->image);

    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, origin + QPoint(-30, 45));
    for (int x = -20; x <= 80; x += 10)
        QTest::mouseMove(client, origin + QPoint(x, 45));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, origin + QPoint(80, 45));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ImagePixels(c->image), before) << "the stroke from the margin painted";
    EXPECT_EQ(c->image->modified, 0) << "the stroke from the margin left an undo step";

    QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, QPoint(60, 45));
    for (int x = 50; x >= -30; x -= 10)
        QTest::mouseMove(picture, QPoint(x, 45));
    QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, QPoint(-30, 45));
    ASSERT_TRUE(WaitSettled());
    const std::vector<Pixel> after = ImagePixels(c->image);
    const int width = c->image->buffers[0].width;
    const auto at = [&](int x, int y) { return after[static_cast<std::size_t>(y) * width + x]; };
    EXPECT_NE(at(1, 45), (Pixel{200, 180, 40})) << "the stroke stopped short of the picture's edge";
    EXPECT_NE(at(60, 45), (Pixel{200, 180, 40})) << "the stroke's press painted nothing";
    EXPECT_EQ(at(60, 10), (Pixel{200, 180, 40})) << "the stroke painted far from its path";
    EXPECT_EQ(ShownAgainstImage(view, "after the stroke"), 0);
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_windows_test
