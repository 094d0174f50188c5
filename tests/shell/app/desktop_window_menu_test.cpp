// The Window menu and the main window as a desktop shows them: the list of
// open windows, the titles of several windows of one image, tiling many
// windows, and leaving full screen. The suites' names begin with "Desktop":
// they pass offscreen and under a window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyleOptionTitleBar>

#include <filesystem>
#include <map>
#include <set>

#include "platform/qt/mdi_arrange.h"
#include "platform/qt/menus.h"
#include "shell/app_commands.h"
#include "shell/contact_sheet_window.h"
#include "shell/image_frame.h"
#include "tools/ui/palette_window.h"

namespace desktop_window_menu_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdNewWindow = 57648;
constexpr std::uint32_t kCmdActualSize = 32901;
constexpr std::uint32_t kCmdFullScreen = 33102;

class DesktopWindowMenuTest : public DesktopFixture {
protected:
    // Starts on `count` small pictures; answers their documents in order.
    std::vector<Document*> StartOnPictures(int count, int width = 40, int height = 30)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(files.path() + "/p" + std::to_string(i) + ".bmp");
            EXPECT_TRUE(WriteBmp(paths.back(), width, height));
        }
        CVstlApp& app = Start(paths);
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([count] { return static_cast<int>(Documents().size()) == count; }));
        EXPECT_TRUE(WaitSettled());
        std::vector<Document*> ordered;
        for (const std::string& p : paths)
            for (Document* d : Documents())
                if (d->pathName() == p)
                    ordered.push_back(d);
        return ordered;
    }
    // The Window menu's list: each entry's text and whether it is checked.
    static std::vector<std::pair<std::string, bool>> WindowList()
    {
        std::vector<std::pair<std::string, bool>> list;
        QMenu* menu = MenuAt({"&Window"});
        if (!menu)
            return list;
        for (QAction* a : menu->actions()) {
            const std::uint32_t id = a->property("commandId").toUInt();
            if (id >= kCmdFirstMdiChild && id <= kCmdMoreWindows)
                list.emplace_back(a->text().toStdString(), a->isChecked());
        }
        return list;
    }
    static QAction* WindowListItem(std::size_t index)
    {
        QMenu* menu = MenuAt({"&Window"});
        std::size_t n = 0;
        if (menu)
            for (QAction* a : menu->actions()) {
                const std::uint32_t id = a->property("commandId").toUInt();
                if (id >= kCmdFirstMdiChild && id <= kCmdMoreWindows && n++ == index)
                    return a;
            }
        return nullptr;
    }
    ChildFrame* ActiveFrame() { return Main() ? Main()->MdiGetActive() : nullptr; }

    // The windows shown and not minimised, from the front to the back.
    std::vector<ChildFrame*> FramesFrontFirst()
    {
        std::vector<ChildFrame*> out;
        const auto stack = Main()->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (auto* f = qobject_cast<ChildFrame*>(*it); f && f->isVisible() && !f->isMinimized())
                out.push_back(f);
        return out;
    }
    // The titles of the windows whose title bar (the frame's decoration
    // above its client) another window in front of it covers, even in part;
    // and those lying exactly where another one lies.
    std::vector<std::string> TitleBarsCovered()
    {
        std::vector<std::string> covered;
        const std::vector<ChildFrame*> frames = FramesFrontFirst();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Rect16 r = frames[i]->FrameRect();
            const Rect16 bar{r.left, r.top, r.right, static_cast<std::int16_t>(r.top + frames[i]->DecorationInsets().top)};
            for (std::size_t front = 0; front < i; ++front) {
                Rect16 both = bar;
                const Rect16 other = frames[front]->FrameRect();
                if (both.Intersect(other) || (other.left == r.left && other.top == r.top)) {
                    covered.push_back(frames[i]->windowTitle().toStdString() + " under " +
                                      frames[front]->windowTitle().toStdString());
                    break;
                }
            }
        }
        return covered;
    }
    // Waits until the window manager has given the main window its size and
    // the MDI client has kept it a while.
    bool WaitClientSteady()
    {
        Rect16 last = Main()->MdiClientRect();
        int unchanged = 0;
        return WaitUntil([&] {
            const Rect16 now = Main()->MdiClientRect();
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            return Main()->MdiClientSettled() && unchanged >= 20;
        });
    }
    // Where a button of a window's title bar is (the toolkit draws the title
    // bar of a document window itself, laid out by the style as here).
    static QPoint TitleButton(const ChildFrame* f, QStyle::SubControl button)
    {
        QStyleOptionTitleBar o;
        o.initFrom(f);
        o.subControls = QStyle::SC_All;
        o.titleBarFlags = f->windowFlags();
        o.titleBarState = static_cast<int>(f->windowState());
        const int border = f->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &o, f) ? 0 : 4;
        o.rect = QRect(border, border, f->width() - 2 * border,
                       f->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, f));
        return f->style()->subControlRect(QStyle::CC_TitleBar, &o, button, f).center();
    }
    // A click on a button of the title bar as the window system delivers
    // it, without a move over the window first: the pointer came to rest
    // there before the window (or this button) did.
    static void ClickTitleButton(ChildFrame* f, QStyle::SubControl button)
    {
        const QPoint at = TitleButton(f, button);
        QTest::mouseClick(f, Qt::LeftButton, {}, at);
    }
    // Makes the main window `width` x `height` (a user dragging its edge).
    bool ResizeMain(int width, int height)
    {
        QWidget* w = Main()->window();
        w->showNormal();
        w->resize(width, height);
        return WaitUntil([w, width, height] { return w->width() == width && w->height() == height; }) &&
               WaitClientSteady() && WaitSettled();
    }
};

TEST_F(DesktopWindowMenuTest, TheWindowMenuListsTheOpenWindowsAndActivatesTheOneChosenEvenMaximised)
{
    const std::vector<Document*> docs = StartOnPictures(3);
    ASSERT_EQ(docs.size(), 3u);
    std::vector<ChildFrame*> frames;
    for (Document* d : docs)
        frames.push_back(FrameOf(ViewOf(d)));
    std::vector<std::pair<std::string, bool>> list = WindowList();
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].first, "&" + std::to_string(i + 1) + " p" + std::to_string(i) + ".bmp  100%");
        EXPECT_EQ(list[i].second, frames[i] == ActiveFrame()) << i;
    }

    // Maximised, the other windows are reached through the list.
    Main()->MdiActivate(frames[2]);
    frames[2]->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == frames[2] && frames[2]->isMaximized(); }));
    for (const std::size_t pick : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        QAction* item = WindowListItem(pick);
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == frames[pick]; })) << pick;
        EXPECT_TRUE(ActiveFrame()->isMaximized()) << "the chosen window shows maximised";
        list = WindowList();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_TRUE(list[pick].second) << "the active window is checked";
    }
}

TEST_F(DesktopWindowMenuTest, PastNineWindowsTheMenuOffersTheListOfAllAndItsChoiceIsActivated)
{
    const std::vector<Document*> docs = StartOnPictures(11);
    ASSERT_EQ(docs.size(), 11u);
    const std::vector<std::pair<std::string, bool>> list = WindowList();
    ASSERT_EQ(list.size(), 10u) << "nine windows and More Windows";
    EXPECT_EQ(list[8].first, "&9 p10.bmp  100%") << "the active window, the last opened, takes the ninth place";
    EXPECT_EQ(list[9].first, "&More Windows...");
    std::vector<std::string> offered;
    MdiSetWindowChooser([&offered](const std::vector<std::string>& titles, int) {
        offered = titles;
        return 0;
    });
    ASSERT_NE(ActiveFrame(), FrameOf(ViewOf(docs[0])));
    WindowListItem(9)->trigger();
    const bool activated = WaitUntil([&] { return ActiveFrame() == FrameOf(ViewOf(docs[0])); });
    MdiSetWindowChooser({});
    EXPECT_TRUE(activated);
    ASSERT_EQ(offered.size(), 11u);
    EXPECT_EQ(offered[10], "p10.bmp  100%");
}

// Among twelve windows, whichever is active is listed and checked: the
// first eight keep their places and the ninth place shows the active one
// when it lies beyond; choosing it keeps it active.
TEST_F(DesktopWindowMenuTest, AmongTwelveWindowsTheActiveOneIsListedAndChecked)
{
    const std::vector<Document*> docs = StartOnPictures(12);
    ASSERT_EQ(docs.size(), 12u);
    for (std::size_t active = 0; active < docs.size(); ++active) {
        SCOPED_TRACE(active);
        ChildFrame* f = FrameOf(ViewOf(docs[active]));
        Main()->MdiActivate(f);
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; }));
        const std::vector<std::pair<std::string, bool>> list = WindowList();
        ASSERT_EQ(list.size(), 10u) << "nine windows and More Windows";
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(list[i].first, "&" + std::to_string(i + 1) + " p" + std::to_string(i) + ".bmp  100%");
        const std::size_t ninth = active < 9 ? 8 : active;
        EXPECT_EQ(list[8].first, "&9 p" + std::to_string(ninth) + ".bmp  100%");
        int checked = 0;
        for (std::size_t i = 0; i < 9; ++i)
            checked += list[i].second ? 1 : 0;
        EXPECT_EQ(checked, 1) << "one window checked";
        EXPECT_TRUE(list[std::min<std::size_t>(active, 8)].second) << "the active one";
        EXPECT_EQ(list[9].first, "&More Windows...");
    }
    // The ninth entry, chosen while another window is active, brings its
    // own window back.
    Main()->MdiActivate(FrameOf(ViewOf(docs[11])));
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == FrameOf(ViewOf(docs[11])); }));
    Main()->MdiActivate(FrameOf(ViewOf(docs[0])));
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == FrameOf(ViewOf(docs[0])); }));
    ASSERT_EQ(WindowList()[8].first, "&9 p8.bmp  100%");
    WindowListItem(8)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return ActiveFrame() == FrameOf(ViewOf(docs[8])); }));
}

// Closing the active window gives the activity back to the window that was
// active before it, by File > Close as by the window's own close box; the
// Window menu keeps listing the rest in the order they were opened.
TEST_F(DesktopWindowMenuTest, ClosingTheActiveWindowActivatesThePreviouslyActiveOne)
{
    const std::vector<Document*> docs = StartOnPictures(12);
    ASSERT_EQ(docs.size(), 12u);
    ChildFrame* last = FrameOf(ViewOf(docs[11]));
    ASSERT_EQ(ActiveFrame(), last);

    Command(ID_FILE_CLOSE);
    ASSERT_TRUE(WaitUntil([&] { return Documents().size() == 11; }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ActiveFrame(), FrameOf(ViewOf(docs[10]))) << "the window opened before the last";

    // Active in turn: p3, then p7; closing p7 by its close box goes back to p3.
    for (const std::size_t pick : {std::size_t{3}, std::size_t{7}}) {
        ChildFrame* f = FrameOf(ViewOf(docs[pick]));
        Main()->MdiActivate(f);
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; })) << pick;
    }
    FrameOf(ViewOf(docs[7]))->close();
    ASSERT_TRUE(WaitUntil([&] { return Documents().size() == 10; }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ActiveFrame(), FrameOf(ViewOf(docs[3])));

    const std::vector<std::pair<std::string, bool>> list = WindowList();
    ASSERT_EQ(list.size(), 10u) << "nine windows and More Windows";
    const std::vector<int> opened{0, 1, 2, 3, 4, 5, 6, 8, 9};
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(list[i].first, "&" + std::to_string(i + 1) + " p" + std::to_string(opened[i]) + ".bmp  100%");
        EXPECT_EQ(list[i].second, opened[i] == 3) << i;
    }
}

// Pictures handed over while the windows are maximised open maximised;
// restored, each comes back as if it had been opened into the restored
// windows: fitted to the room it has where it is placed (the whole picture,
// reduced when it is larger, never below the usable size), each title bar
// in sight. Small pictures; a photo larger than the area between two of the
// first one's size; and the photo brought to the front and zoomed out by
// the user while maximised, which keeps the zoom the user gave it.
TEST_F(DesktopWindowMenuTest, PicturesOpenedWhileMaximisedComeBackFittedOnRestore)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> sizes;  // the first opened, then those handed over
        int zoomedOut = -1;                       // the picture the user zooms out while maximised
    } cases[] = {{"small pictures", {{300, 200}, {260, 180}, {220, 150}, {40, 30}}},
                 {"a large photo among others", {{800, 600}, {3000, 2000}, {800, 600}, {800, 600}}},
                 {"the large photo zoomed out in front", {{800, 600}, {3000, 2000}, {800, 600}}, 1}};
    // A main window of a laptop's size, as the last session left it (and
    // each run leaves it for the next).
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 40 40 1320 840"));
    bool started = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            paths.push_back(files.path() + "/" + std::to_string(&c - cases) + "m" + std::to_string(i) + "-" +
                            std::to_string(c.sizes[i].first) + ".bmp");
            ASSERT_TRUE(WriteBmp(paths.back(), c.sizes[i].first, c.sizes[i].second));
        }
        CVstlApp& app = started ? Restart({paths[0]}) : Start({paths[0]});
        started = true;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitClientSteady());
        ASSERT_TRUE(WaitSettled());
        ActiveFrame()->showMaximized();
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame()->isMaximized(); }));
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(StartSecondCopy({paths.begin() + 1, paths.end()}));
        ASSERT_TRUE(WaitUntil([&] { return Documents().size() == c.sizes.size(); }));
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() && ActiveFrame()->isMaximized(); }));
        ASSERT_TRUE(WaitSettled());
        const auto docOf = [&](std::size_t i) -> Document* {
            for (Document* each : Documents())
                if (each->pathName() == paths[i])
                    return each;
            return nullptr;
        };
        // Each picture handed over shows maximised at the zoom it would
        // have opened at restored, alone in the area, not at full size.
        {
            const Rect16 area = Main()->MdiClientRect();
            for (std::size_t i = 1; i < c.sizes.size(); ++i) {
                Document* d = docOf(i);
                ASSERT_NE(d, nullptr);
                SCOPED_TRACE(d->title());
                const VistrlImageMFCView* view = ViewOf(d);
                ASSERT_NE(view, nullptr);
                const Point16 extra = FrameExtras(FrameOf(view));
                const int alone = FitDenominator(c.sizes[i].first, c.sizes[i].second,
                                                 area.right - area.left - extra.x, area.bottom - area.top - extra.y);
                EXPECT_EQ(view->GetContext()->zoomNumerator, 1);
                EXPECT_EQ(view->GetContext()->zoomDenominator, alone) << "opened maximised at the zoom it has alone";
            }
        }
        std::int16_t userNumerator = 0, userDenominator = 0;
        if (c.zoomedOut >= 0) {
            ChildFrame* f = FrameOf(ViewOf(docOf(static_cast<std::size_t>(c.zoomedOut))));
            ASSERT_NE(f, nullptr);
            // Brought to the front with Ctrl+F6, round the windows.
            for (std::size_t presses = 0; ActiveFrame() != f && presses < c.sizes.size(); ++presses) {
                ChildFrame* before = ActiveFrame();
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                QTest::keyClick(focus, Qt::Key_F6, Qt::ControlModifier);
                ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() != before && QApplication::focusWidget(); }));
                ASSERT_TRUE(WaitSettled());
            }
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f && f->isMaximized(); }));
            ASSERT_TRUE(WaitSettled());
            Command(kCmdZoomOut);
            ASSERT_TRUE(WaitSettled());
            const ViewContext* context = ViewOf(docOf(static_cast<std::size_t>(c.zoomedOut)))->GetContext();
            userNumerator = context->zoomNumerator;
            userDenominator = context->zoomDenominator;
            ASSERT_LT(userNumerator, userDenominator) << "the zoom did not go out";
        }

        ActiveFrame()->showNormal();
        ASSERT_TRUE(WaitUntil([&] {
            for (Document* d : Documents())
                if (const ChildFrame* f = FrameOf(ViewOf(d)); !f || f->isMaximized())
                    return false;
            return true;
        }));
        ASSERT_TRUE(WaitSettled());
        const Rect16 mdi = Main()->MdiClientRect();
        // The zoom a picture gets in a window opened where this one lies.
        const auto fitHere = [&](const ChildFrame* f, int w, int h) {
            const Rect16 r = f->FrameRect();
            const Point16 extra = FrameExtras(f);
            return FitDenominator(w, h, mdi.right - r.left - extra.x, mdi.bottom - r.top - extra.y);
        };
        // The fits wait for the restore to be over.
        const auto shownWhole = [&](Document* d, int w, int h) {
            const VistrlImageMFCView* view = ViewOf(d);
            const ViewContext* context = view->GetContext();
            const Rect16 client = GetClientRect(view->hwnd());
            const int den = context->zoomDenominator;
            return context->zoomNumerator == 1 && den == fitHere(FrameOf(view), w, h) && client.right == w / den &&
                   client.bottom == h / den;
        };
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            Document* d = docOf(i);
            ASSERT_NE(d, nullptr);
            SCOPED_TRACE(d->title());
            const auto [w, h] = c.sizes[i];
            const VistrlImageMFCView* view = ViewOf(d);
            const ViewContext* context = view->GetContext();
            if (static_cast<int>(i) == c.zoomedOut) {
                EXPECT_TRUE(WaitUntil([&] { return FrameOf(view)->IsPlaced(); }));
                EXPECT_EQ(context->zoomNumerator, userNumerator) << "the zoom the user gave it";
                EXPECT_EQ(context->zoomDenominator, userDenominator);
                const Rect16 r = FrameOf(view)->FrameRect();
                EXPECT_TRUE(r.left >= mdi.left && r.top >= mdi.top && r.right <= mdi.right && r.bottom <= mdi.bottom)
                    << "inside the area";
                continue;
            }
            EXPECT_TRUE(WaitUntil([&] { return shownWhole(d, w, h); }));
            EXPECT_EQ(context->zoomNumerator, 1);
            EXPECT_EQ(context->zoomDenominator, fitHere(FrameOf(view), w, h));
            if (w > mdi.right) {
                EXPECT_GT(context->zoomDenominator, 1) << "the case needs a picture larger than the area";
            }
            EXPECT_EQ(context->visible.left, 0);
            EXPECT_EQ(context->visible.top, 0);
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
            const ChildFrame* f = FrameOf(view);
            const Point16 least = ImageFrameMinTrackSize(f->DecorationInsets(), kDragStripHeight);
            const Rect16 r = f->FrameRect();
            EXPECT_GE(r.right - r.left, least.x) << "usable";
            EXPECT_GE(r.bottom - r.top, least.y);
            EXPECT_GE(r.left, mdi.left);
            EXPECT_GE(r.top, mdi.top);
            EXPECT_LE(r.right, mdi.right);
            EXPECT_LE(r.bottom, mdi.bottom);
        }
        EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
    }
}

// A click on a button of a window's title bar where the pointer already was
// (no move over the window before it, as when the window came up or moved
// under the pointer) does what the button does: Maximise, Restore of a
// maximised window, Minimise, and Restore of a minimised one.
TEST_F(DesktopWindowMenuTest, ATitleBarButtonClickedWithoutAMoveBeforeItActs)
{
    const std::vector<Document*> docs = StartOnPictures(2, 300, 200);
    ASSERT_EQ(docs.size(), 2u);
    ChildFrame* f = FrameOf(ViewOf(docs[1]));
    ASSERT_NE(f, nullptr);
    Main()->MdiActivate(f);
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; }));
    const struct {
        const char* name;
        QStyle::SubControl button;
        Qt::WindowStates before, after;
    } cases[] = {{"Maximise", QStyle::SC_TitleBarMaxButton, Qt::WindowNoState, Qt::WindowMaximized},
                 {"Restore a maximised window", QStyle::SC_TitleBarNormalButton, Qt::WindowMaximized, Qt::WindowNoState},
                 {"Minimise", QStyle::SC_TitleBarMinButton, Qt::WindowNoState, Qt::WindowMinimized},
                 {"Restore a minimised window", QStyle::SC_TitleBarNormalButton, Qt::WindowMinimized, Qt::WindowNoState}};
    const auto state = [&] { return f->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(state(), c.before);
        ASSERT_TRUE(WaitSettled());
        ClickTitleButton(f, c.button);
        EXPECT_TRUE(WaitUntil([&] { return state() == c.after; }));
        ASSERT_TRUE(WaitSettled());
    }
}

// A window opened while another is minimised (File > Open, or handed over
// by a second start) keeps off the place the minimised one comes back to:
// brought back (its title bar's Restore, or Window > its entry), the two
// do not lie one on the other and neither covers the other's title bar.
enum class BackFromIcon { RestoreButton, WindowMenu };

struct BackCase {
    const char* name;
    BackFromIcon back;
    int minimised;  // of the windows open before
};

class DesktopMinimisedPlaceTest : public DesktopWindowMenuTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(DesktopMinimisedPlaceTest, AWindowOpenedWhileAnotherIsMinimisedKeepsOffItsPlace)
{
    const BackCase& c = GetParam();
    {
        const int before = c.minimised == 1 ? 1 : 3;
        ASSERT_TRUE(
            StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 40 40 1320 840"));
        const std::vector<Document*> docs = StartOnPictures(before, 400, 300);
        ASSERT_EQ(static_cast<int>(docs.size()), before);
        ASSERT_TRUE(WaitClientSteady());
        std::vector<ChildFrame*> small;
        for (int i = 0; i < c.minimised; ++i) {
            ChildFrame* f = FrameOf(ViewOf(docs[static_cast<std::size_t>(i)]));
            Main()->MdiActivate(f);
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; }));
            ASSERT_TRUE(WaitSettled());
            ClickTitleButton(f, QStyle::SC_TitleBarMinButton);
            ASSERT_TRUE(WaitUntil([&] { return f->isMinimized(); }));
            ASSERT_TRUE(WaitSettled());
            small.push_back(f);
        }
        const std::string later = files.path() + "/later.bmp";
        ASSERT_TRUE(WriteBmp(later, 400, 300));
        ASSERT_TRUE(StartSecondCopy({later}));
        ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(Documents().size()) == before + 1; }));
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() && ActiveFrame()->IsPlaced(); }));
        ASSERT_TRUE(WaitSettled());
        for (ChildFrame* f : small) {
            if (c.back == BackFromIcon::RestoreButton) {
                ClickTitleButton(f, QStyle::SC_TitleBarNormalButton);
            } else {
                QAction* item = nullptr;
                for (int i = 0; (item = WindowListItem(i)) != nullptr; ++i)
                    if (item->text().contains(f->windowTitle().section(' ', 0, 0)))
                        break;
                ASSERT_NE(item, nullptr);
                item->trigger();
            }
            ASSERT_TRUE(WaitUntil([&] { return !f->isMinimized(); }));
            ASSERT_TRUE(WaitSettled());
        }
        // A window brought back comes in front of those it was cascaded
        // with before: only the new window's title bar counts here.
        std::vector<std::string> laterCovered;
        for (const std::string& entry : TitleBarsCovered())
            if (entry.rfind("later", 0) == 0)
                laterCovered.push_back(entry);
        EXPECT_EQ(laterCovered, std::vector<std::string>{});
        const std::vector<ChildFrame*> shown = FramesFrontFirst();
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const Rect16 a = shown[i]->FrameRect(), b = shown[j]->FrameRect();
                EXPECT_FALSE(a.left == b.left && a.top == b.top) << shown[i]->windowTitle().toStdString() << " lies on "
                                                                 << shown[j]->windowTitle().toStdString();
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopMinimisedPlaceTest,
                         ::testing::Values(BackCase{"OneByItsRestoreButton", BackFromIcon::RestoreButton, 1},
                                           BackCase{"OneByTheWindowMenu", BackFromIcon::WindowMenu, 1},
                                           BackCase{"TwoOfThreeByTheWindowMenu", BackFromIcon::WindowMenu, 2}),
                         [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.name); });

// The Colour Palette, where it opens when no place of it is kept, leaves
// the icons of minimised windows along the bottom of the area in sight.
TEST_F(DesktopWindowMenuTest, TheColourPaletteLeavesTheIconsOfMinimisedWindowsInSight)
{
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 40 40 1320 840"));
    const std::vector<Document*> docs = StartOnPictures(5, 300, 200);
    ASSERT_EQ(docs.size(), 5u);
    ASSERT_TRUE(WaitClientSteady());
    QWidget* palette = PWindow::FromHwnd(PalWindowHandle());
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return palette->isVisible(); })) << "the case needs the palette shown";
    for (std::size_t i = 0; i < 3; ++i) {
        ChildFrame* f = FrameOf(ViewOf(docs[i]));
        f->showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return f->isMinimized(); }));
        ASSERT_TRUE(WaitSettled());
    }
    // Its frame as the window system draws it, on the screen.
    const QRect onScreen = palette->window()->frameGeometry();
    for (std::size_t i = 0; i < 3; ++i) {
        const ChildFrame* f = FrameOf(ViewOf(docs[i]));
        const QRect icon(f->mapToGlobal(QPoint(0, 0)), f->size());
        EXPECT_FALSE(icon.intersects(onScreen))
            << f->windowTitle().toStdString() << "'s icon at " << icon.x() << "," << icon.y() << " " << icon.width()
            << "x" << icon.height() << " lies under the palette at "
            << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
    }
}

// Pictures handed over while a window is maximised are fitted however the
// windows stop being maximised: by the Restore button, by Window > Cascade
// or Tile (fitted to the window each one is given), and when the maximised
// window is one brought back from its icon by the Window menu (it comes up
// maximised) and then restored. Round after round in one session, the
// window maximised and restored by the buttons of its title bar, as the
// user does: each round's pictures show whole at the reduction that fits
// where they lie, every title bar in sight, no window exactly on another.
TEST_F(DesktopWindowMenuTest, PicturesOpenedWhileMaximisedAreFittedHoweverTheMaximiseEnds)
{
    enum class Ending { Restore, Cascade, Tile, RestoreBroughtFromIcon };
    const struct {
        const char* name;
        Ending ending;
    } rounds[] = {{"Cascade", Ending::Cascade},
                  {"Restore", Ending::Restore},
                  {"Cascade after Restore", Ending::Cascade},
                  {"Tile after Cascade", Ending::Tile},
                  {"Restore of a window brought back from its icon", Ending::RestoreBroughtFromIcon},
                  {"Cascade at the end", Ending::Cascade}};
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 40 40 1320 840"));
    const std::string first = files.path() + "/first.bmp";
    ASSERT_TRUE(WriteBmp(first, 800, 600));
    ASSERT_TRUE(Start({first}).InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    ChildFrame* firstFrame = FrameOf(ViewOf(Documents()[0]));
    const auto docOf = [](const std::string& path) -> Document* {
        for (Document* d : Documents())
            if (d->pathName() == path)
                return d;
        return nullptr;
    };
    const auto noneMaximised = [] {
        for (Document* d : Documents())
            if (const ChildFrame* f = FrameOf(ViewOf(d)); !f || f->isMaximized())
                return false;
        return true;
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        const std::string tag = files.path() + "/" + std::to_string(&round - rounds);
        // A photo larger than the area, and a picture that fits it.
        const std::vector<std::pair<int, int>> sizes = {{3000, 2000}, {640, 480}};
        std::vector<std::string> handed;
        for (const auto& [w, h] : sizes) {
            handed.push_back(tag + "-" + std::to_string(w) + ".bmp");
            ASSERT_TRUE(WriteBmp(handed.back(), w, h));
        }
        // The window that is maximised while the pictures come.
        ChildFrame* maximised = firstFrame;
        std::string other;
        if (round.ending == Ending::RestoreBroughtFromIcon) {
            Main()->MdiActivate(firstFrame);
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == firstFrame; }));
            ClickTitleButton(firstFrame, QStyle::SC_TitleBarMinButton);
            ASSERT_TRUE(WaitUntil([&] { return firstFrame->isMinimized(); }));
            ASSERT_TRUE(WaitSettled());
            other = tag + "-other.bmp";
            ASSERT_TRUE(WriteBmp(other, 800, 600));
            ASSERT_TRUE(StartSecondCopy({other}));
            ASSERT_TRUE(WaitUntil([&] { return docOf(other) && ViewOf(docOf(other)); }));
            maximised = FrameOf(ViewOf(docOf(other)));
            ASSERT_TRUE(WaitUntil([&] { return maximised->IsPlaced() && ActiveFrame() == maximised; }));
            ASSERT_TRUE(WaitSettled());
        }
        Main()->MdiActivate(maximised);
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == maximised; }));
        ASSERT_TRUE(WaitSettled());
        ClickTitleButton(maximised, QStyle::SC_TitleBarMaxButton);
        ASSERT_TRUE(WaitUntil([&] { return maximised->isMaximized(); })) << "the Maximise button";
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(StartSecondCopy(handed));
        ASSERT_TRUE(WaitUntil([&] { return docOf(handed[0]) && docOf(handed[1]); }));
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() && ActiveFrame()->isMaximized(); }));
        ASSERT_TRUE(WaitSettled());
        switch (round.ending) {
        case Ending::Restore:
            ClickTitleButton(ActiveFrame(), QStyle::SC_TitleBarNormalButton);
            break;
        case Ending::Cascade: ASSERT_TRUE(App()->router().Dispatch(kCmdWindowCascade)); break;
        case Ending::Tile: ASSERT_TRUE(App()->router().Dispatch(kCmdWindowTileVert)); break;
        case Ending::RestoreBroughtFromIcon: {
            // Window > 1: the window brought back comes up maximised.
            QAction* item = WindowListItem(0);
            ASSERT_NE(item, nullptr);
            item->trigger();
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == firstFrame && firstFrame->isMaximized(); }));
            ASSERT_TRUE(WaitSettled());
            ClickTitleButton(firstFrame, QStyle::SC_TitleBarNormalButton);
            break;
        }
        }
        ASSERT_TRUE(WaitUntil(noneMaximised)) << "a window is still maximised";
        ASSERT_TRUE(WaitSettled());
        const Rect16 mdi = Main()->MdiClientRect();
        const bool arranged = round.ending == Ending::Cascade || round.ending == Ending::Tile;
        // The reduction the picture takes where its window lies: arranged,
        // in the window it was given; restored, as in a window opened there.
        const auto fitHere = [&](const ChildFrame* f, int w, int h) {
            const Rect16 r = f->FrameRect();
            const Point16 extra = FrameExtras(f);
            return arranged ? FitDenominator(w, h, r.Width() - extra.x, r.Height() - extra.y)
                            : FitDenominator(w, h, mdi.right - r.left - extra.x, mdi.bottom - r.top - extra.y);
        };
        const auto shownWhole = [&](const std::string& path, int w, int h) {
            const VistrlImageMFCView* view = ViewOf(docOf(path));
            const ViewContext* context = view->GetContext();
            const Rect16 client = GetClientRect(view->hwnd());
            const int den = context->zoomDenominator;
            return context->zoomNumerator == 1 && den == fitHere(FrameOf(view), w, h) && client.right == w / den &&
                   client.bottom == h / den && !IsScrollBarShown(view->hwnd(), SB_HORZ) &&
                   !IsScrollBarShown(view->hwnd(), SB_VERT);
        };
        for (std::size_t i = 0; i < handed.size(); ++i) {
            SCOPED_TRACE(handed[i]);
            const auto [w, h] = sizes[i];
            EXPECT_TRUE(WaitUntil([&] { return shownWhole(handed[i], w, h); }));
            const VistrlImageMFCView* view = ViewOf(docOf(handed[i]));
            const ViewContext* context = view->GetContext();
            EXPECT_EQ(context->zoomNumerator, 1);
            EXPECT_EQ(context->zoomDenominator, fitHere(FrameOf(view), w, h));
            if (w > mdi.right) {
                EXPECT_GT(context->zoomDenominator, 1) << "the round needs a picture larger than the area";
            }
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_HORZ));
            EXPECT_FALSE(IsScrollBarShown(view->hwnd(), SB_VERT));
            EXPECT_NE(FrameOf(view)->windowTitle().indexOf(QString("%1%").arg(100 / context->zoomDenominator)), -1)
                << "the title shows the zoom";
            const Rect16 r = FrameOf(view)->FrameRect();
            EXPECT_TRUE(r.left >= mdi.left && r.top >= mdi.top && r.right <= mdi.right && r.bottom <= mdi.bottom)
                << "inside the area";
        }
        EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
        // The round's windows go; the first one stays for the next round.
        std::vector<std::string> going = handed;
        if (!other.empty())
            going.push_back(other);
        for (const std::string& path : going)
            FrameOf(ViewOf(docOf(path)))->close();
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1; }));
        ASSERT_TRUE(WaitSettled());
    }
}

// Eleven windows tiled over the whole area, then pictures handed over by a
// second start: each new window shows its picture at the zoom it gets in
// the area alone, inside the area, and no new window hides the title bar of
// another new one. (Every place covers some tiled window's title bar; that
// is no reason to shrink the new ones.) Where the area has room for them,
// each window is of its picture's size, whole, and no new title bar is
// covered at all; in the walk's crowded area (photos of 800 x 600 tiled,
// pictures far larger than the area handed over) a window may be cut to the
// room at its place.
struct CrowdedCase {
    const char* name;
    int tiledWidth, tiledHeight;
    const char* windowPos;
    std::vector<std::pair<int, int>> sizes;
    bool roomForWhole;
};

class DesktopCrowdedHandOverTest : public DesktopWindowMenuTest, public ::testing::WithParamInterface<CrowdedCase> {};

TEST_P(DesktopCrowdedHandOverTest, PicturesHandedOverOpenAtTheirFittedZoomWithTheirTitleBarsInSight)
{
    const CrowdedCase& c = GetParam();
    std::vector<std::string> tiled;
    for (int i = 0; i < 11; ++i) {
        tiled.push_back(files.path() + "/tiled" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(WriteBmp(tiled.back(), c.tiledWidth, c.tiledHeight));
    }
    std::vector<std::string> handed;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        handed.push_back(files.path() + "/handed" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(WriteBmp(handed.back(), c.sizes[i].first, c.sizes[i].second));
    }
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, c.windowPos));
    CVstlApp& app = Start(tiled);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 11; }));
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(App()->router().Dispatch(kCmdWindowTileVert));
    ASSERT_TRUE(WaitSettled());

    ASSERT_TRUE(StartSecondCopy(handed));
    ASSERT_TRUE(WaitUntil([&] { return Documents().size() == 11 + c.sizes.size(); }));
    const auto viewOf = [](const std::string& path) -> VistrlImageMFCView* {
        for (Document* d : Documents())
            if (d->pathName() == path)
                return ViewOf(d);
        return nullptr;
    };
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& p : handed)
            if (const VistrlImageMFCView* v = viewOf(p); !v || !FrameOf(v)->IsPlaced())
                return false;
        return true;
    }));
    ASSERT_TRUE(WaitSettled());
    const Rect16 mdi = Main()->MdiClientRect();
    for (std::size_t i = 0; i < handed.size(); ++i) {
        const VistrlImageMFCView* view = viewOf(handed[i]);
        ASSERT_NE(view, nullptr);
        const ChildFrame* f = FrameOf(view);
        SCOPED_TRACE(f->windowTitle().toStdString());
        const auto [w, h] = c.sizes[i];
        const Point16 extra = FrameExtras(f);
        const int alone = FitDenominator(w, h, mdi.right - mdi.left - extra.x, mdi.bottom - mdi.top - extra.y);
        if (w > mdi.right) {
            EXPECT_GT(alone, 1) << "the case needs a picture larger than the area";
        }
        EXPECT_EQ(view->GetContext()->zoomNumerator, 1);
        EXPECT_EQ(view->GetContext()->zoomDenominator, alone);
        const Rect16 r = f->FrameRect();
        EXPECT_TRUE(r.left >= mdi.left && r.top >= mdi.top && r.right <= mdi.right && r.bottom <= mdi.bottom)
            << "inside the area";
        if (c.roomForWhole) {
            const Rect16 client = GetClientRect(view->hwnd());
            EXPECT_EQ(client.right, w / alone) << "the picture whole in its window";
            EXPECT_EQ(client.bottom, h / alone);
            EXPECT_EQ(r.right - r.left, std::max(w / alone + extra.x, f->minimumWidth())) << "a window of its size";
            EXPECT_EQ(r.bottom - r.top, std::max(h / alone + extra.y, f->minimumHeight()));
        }
    }
    // The last window handed over leaves the title of the one before it in
    // sight (the walk's 24th window of the area and its 23rd).
    {
        const ChildFrame* last = FrameOf(viewOf(handed.back()));
        const ChildFrame* before = FrameOf(viewOf(handed[handed.size() - 2]));
        const Rect16 r = before->FrameRect();
        Rect16 bar{r.left, r.top, r.right, static_cast<std::int16_t>(r.top + before->DecorationInsets().top)};
        EXPECT_FALSE(bar.Intersect(last->FrameRect())) << "the last window lies on the title bar of the one before";
    }
    std::vector<std::string> covered;
    for (const std::string& entry : TitleBarsCovered())
        if (entry.rfind("handed", 0) == 0 && (c.roomForWhole || entry.find(" under handed") != std::string::npos))
            covered.push_back(entry);
    EXPECT_EQ(covered, std::vector<std::string>{}) << (c.roomForWhole ? "no new title bar covered"
                                                                      : "no new title bar under a new window");
}

INSTANTIATE_TEST_SUITE_P(
    Areas, DesktopCrowdedHandOverTest,
    ::testing::Values(
        // Pictures shown whole at 1:1 in the area, and one reduced to fit it.
        CrowdedCase{"Room", 640, 480, "0 1 -1 -1 -1 -1 40 40 1440 940",
                    {{640, 480}, {500, 375}, {2400, 1600}, {640, 480}, {320, 240}}, true},
        CrowdedCase{"WalksPhotos", 800, 600, "0 1 -1 -1 -1 -1 0 0 1600 1000",
                    {{3000, 2000}, {1600, 1200}, {640, 480}, {200, 150}, {800, 600}}, false},
        // The walk's thirteen: the last windows go on down the cascade of
        // new ones, cut to the room, rather than over their title bars.
        CrowdedCase{"WalksThirteen", 800, 600, "0 1 -1 -1 -1 -1 0 0 1600 1000",
                    {{3000, 2000}, {1600, 1200}, {640, 480}, {200, 150}, {800, 600}, {3000, 2000}, {1600, 1200},
                     {640, 480}, {200, 150}, {800, 600}, {3000, 2000}, {1600, 1200}, {640, 480}},
                    false}),
    [](const ::testing::TestParamInfo<CrowdedCase>& info) { return std::string(info.param.name); });

// Eleven pictures opened at once into a maximised main window, each nearly
// as tall as its area: the first cascade has room for a few windows whole,
// and those after them go on down it cut to the room, their pictures at the
// zoom the first has (scrolled), not reduced further to fit where they lie.
// Pictures that show at full size in the area, and photos twice as large
// that show at half; handed over by a second start, and named on the
// command line of a start that maximises the main window (the area then
// reaches its final size while the windows are made).
struct MaximisedAreaCase {
    const char* name;
    int scale;
    bool namedAtStart;
};

class DesktopMaximisedAreaTest : public DesktopWindowMenuTest,
                                 public ::testing::WithParamInterface<MaximisedAreaCase> {};

TEST_P(DesktopMaximisedAreaTest, ElevenPicturesOpenedTogetherOpenAtOneZoomWithTheirTitleBarsInSight)
{
    const MaximisedAreaCase& c = GetParam();
    const int scale = c.scale;
    const std::string maximised = "0 3 -1 -1 -1 -1 40 40 1320 840";
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, maximised));
    ASSERT_TRUE(Start({}).InitInstance());
    ASSERT_TRUE(WaitUntil([this] { return Main()->window()->isMaximized(); })) << "the main window maximised";
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    const Rect16 mdi = Main()->MdiClientRect();
    // Room for a window's frame and strip around the picture; the rest of
    // the height leaves the cascade a few steps at most.
    const int width = (mdi.right - mdi.left) * 3 / 5, height = mdi.bottom - mdi.top - 150;
    ASSERT_GT(height, 200);
    std::vector<std::string> handed;
    for (int i = 0; i < 11; ++i) {
        handed.push_back(files.path() + "/p" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(WriteBmp(handed.back(), width * scale, height * scale));
    }
    if (c.namedAtStart) {
        // The same start again, maximised as it was left, with the files.
        ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, maximised));
        ASSERT_TRUE(Restart(handed).InitInstance());
    } else {
        ASSERT_TRUE(StartSecondCopy(handed));
    }
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 11; }));
    std::vector<const VistrlImageMFCView*> views;
    ASSERT_TRUE(WaitUntil([&] {
        views.clear();
        if (!Main()->window()->isMaximized() || !Main()->MdiClientSettled())
            return false;
        for (const std::string& p : handed)
            for (Document* d : Documents())
                if (d->pathName() == p && ViewOf(d) && FrameOf(ViewOf(d))->IsPlaced())
                    views.push_back(ViewOf(d));
        return views.size() == handed.size();
    }));
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(Main()->window()->isMaximized());
    ASSERT_EQ(Main()->MdiClientRect(), mdi) << "the area has the size it had maximised before";
    int cut = 0;
    for (const VistrlImageMFCView* view : views) {
        const ChildFrame* f = FrameOf(view);
        SCOPED_TRACE(f->windowTitle().toStdString());
        EXPECT_FALSE(f->isMaximized());
        const Point16 extra = FrameExtras(f);
        const int alone = FitDenominator(width * scale, height * scale, mdi.right - mdi.left - extra.x,
                                         mdi.bottom - mdi.top - extra.y);
        EXPECT_EQ(alone, scale) << "the case needs pictures shown whole alone at 1:" << scale;
        EXPECT_EQ(view->GetContext()->zoomNumerator, 1);
        EXPECT_EQ(view->GetContext()->zoomDenominator, alone) << "the zoom the picture has in the area alone";
        const Rect16 r = f->FrameRect();
        EXPECT_TRUE(r.left >= mdi.left && r.top >= mdi.top && r.right <= mdi.right && r.bottom <= mdi.bottom)
            << "inside the area";
        EXPECT_LE(r.bottom - r.top, height + extra.y);
        cut += r.bottom - r.top < height + extra.y;
    }
    EXPECT_GT(cut, 0) << "the case needs windows past the places where they are whole";
    EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pictures, DesktopMaximisedAreaTest,
                         ::testing::Values(MaximisedAreaCase{"HandedOverAtFullSize", 1, false},
                                           MaximisedAreaCase{"HandedOverAtHalf", 2, false},
                                           MaximisedAreaCase{"NamedAtStartAtFullSize", 1, true},
                                           MaximisedAreaCase{"NamedAtStartAtHalf", 2, true}),
                         [](const ::testing::TestParamInfo<MaximisedAreaCase>& info) {
                             return std::string(info.param.name);
                         });

// A wide, a tall and a small picture, and the wide one again, handed over
// to a maximised main window: the tall one, whole only at the top of the
// area, takes the second place of the cascade cut to the room (at the zoom
// it has alone), not a place far right beside the wide one; each next
// window goes on down the same cascade.
TEST_F(DesktopWindowMenuTest, PicturesOfMixedShapesOpenedTogetherGoOnDownOneCascade)
{
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 3 -1 -1 -1 -1 40 40 1320 840"));
    ASSERT_TRUE(Start({}).InitInstance());
    ASSERT_TRUE(WaitUntil([this] { return Main()->window()->isMaximized(); })) << "the main window maximised";
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    const Rect16 mdi = Main()->MdiClientRect();
    const auto placedViews = [&](const std::vector<std::string>& paths, std::vector<const VistrlImageMFCView*>& views) {
        return WaitUntil([&] {
            views.clear();
            for (const std::string& p : paths)
                for (Document* d : Documents())
                    if (d->pathName() == p && ViewOf(d) && FrameOf(ViewOf(d))->IsPlaced())
                        views.push_back(ViewOf(d));
            return views.size() == paths.size();
        });
    };
    // The wide picture first, for the size of a window's frame: the tall one
    // is made to fill the area's height at 1:3 alone, with no step to spare.
    // The wide one shows at 1:2 alone, leaving room right of it where the
    // tall one would be whole.
    const int wide = mdi.right - mdi.left;
    std::vector<std::pair<int, int>> sizes{{wide, 150}};
    std::vector<std::string> paths{files.path() + "/m0.bmp"};
    ASSERT_TRUE(WriteBmp(paths[0], wide, 150));
    std::vector<const VistrlImageMFCView*> views;
    ASSERT_TRUE(StartSecondCopy(paths));
    ASSERT_TRUE(placedViews(paths, views));
    ASSERT_TRUE(WaitSettled());
    const Point16 extra = FrameExtras(FrameOf(views[0]));
    const int step = FrameOf(views[0])->DecorationInsets().top;
    ASSERT_GT(step, 0);
    sizes.insert(sizes.end(), {{300, 3 * (mdi.bottom - mdi.top - extra.y)}, {400, 300}, {wide, 150}});
    std::vector<std::string> later;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        later.push_back(files.path() + "/m" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(WriteBmp(later.back(), sizes[i].first, sizes[i].second));
    }
    paths.insert(paths.end(), later.begin(), later.end());
    // The rest together, as a second start hands them over.
    ASSERT_TRUE(StartSecondCopy(later));
    ASSERT_TRUE(placedViews(paths, views));
    ASSERT_TRUE(WaitClientSteady());
    ASSERT_TRUE(WaitSettled());
    for (std::size_t i = 0; i < views.size(); ++i) {
        const ChildFrame* f = FrameOf(views[i]);
        SCOPED_TRACE(f->windowTitle().toStdString());
        const auto [w, h] = sizes[i];
        const Rect16 r = f->FrameRect();
        EXPECT_EQ(r.left, mdi.left + static_cast<int>(i) * step) << "the next place of the cascade";
        EXPECT_EQ(r.top, mdi.top + static_cast<int>(i) * step);
        EXPECT_TRUE(r.right <= mdi.right && r.bottom <= mdi.bottom) << "inside the area";
        const int alone = FitDenominator(w, h, mdi.right - mdi.left - extra.x, mdi.bottom - mdi.top - extra.y);
        EXPECT_EQ(views[i]->GetContext()->zoomNumerator, 1);
        EXPECT_EQ(views[i]->GetContext()->zoomDenominator, alone) << "the zoom the picture has in the area alone";
        EXPECT_GE(r.right - r.left, std::min<int>(w / alone + extra.x, mdi.right - r.left)) << "not cut narrower";
    }
    EXPECT_EQ(FitDenominator(sizes[1].first, sizes[1].second, mdi.right - mdi.left - extra.x,
                             mdi.bottom - mdi.top - extra.y),
              3)
        << "the case needs the tall picture filling the area's height alone";
    EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
}

// Window > New Window with minimised windows along the bottom: the new
// window lies above their row, covering none of them.
TEST_F(DesktopWindowMenuTest, ANewWindowLeavesTheRowOfMinimisedWindowsClear)
{
    // Pictures too tall for the area even reduced: a window of theirs takes
    // all the height it is given.
    const std::vector<Document*> docs = StartOnPictures(3, 300, 4000);
    ASSERT_EQ(docs.size(), 3u);
    ASSERT_TRUE(ResizeMain(1000, 700));
    for (std::size_t i = 0; i < 2; ++i) {
        ChildFrame* f = FrameOf(ViewOf(docs[i]));
        f->showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return f->isMinimized(); }));
    }
    ChildFrame* open = FrameOf(ViewOf(docs[2]));
    Main()->MdiActivate(open);
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == open; }));
    ASSERT_TRUE(WaitSettled());
    std::vector<Rect16> icons;
    for (std::size_t i = 0; i < 2; ++i)
        icons.push_back(FrameOf(ViewOf(docs[i]))->FrameRect());

    ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
    ASSERT_TRUE(WaitUntil([&] { return docs[2]->views().size() == 2; }));
    ASSERT_TRUE(WaitSettled());
    const ChildFrame* added = docs[2]->views()[1]->frame();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return added->IsPlaced(); }));
    ASSERT_TRUE(WaitSettled());
    const Rect16 r = added->FrameRect();
    for (const Rect16& icon : icons) {
        Rect16 both = r;
        EXPECT_FALSE(both.Intersect(icon)) << "the new window covers a minimised one";
    }
    EXPECT_LE(r.bottom, std::min(icons[0].top, icons[1].top));
}

// Tiled, a small picture's window takes its tile as every other does, and
// keeps it: pictures opened one by one, or opened while the windows were
// maximised (their restore then comes first).
TEST_F(DesktopWindowMenuTest, TilingGivesASmallPicturesWindowItsTile)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(files.path() + "/t" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(WriteBmp(paths.back(), i == 0 ? 40 : 300, i == 0 ? 30 : 220));
    }
    // The pictures as they come: the first one, and those handed over after
    // it while it is maximised (none: all three at the start, not maximised).
    const struct {
        const char* name;
        std::string first;
        std::vector<std::string> handedOver;
    } cases[] = {{"opened normal", "", {}},
                 {"opened maximised, the small one before", paths[2], {paths[0], paths[1]}},
                 {"opened maximised, the small one last", paths[2], {paths[1], paths[0]}},
                 {"the small one maximised", paths[0], {paths[1], paths[2]}}};
    bool started = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> atStart = c.first.empty() ? paths : std::vector<std::string>{c.first};
        CVstlApp& app = started ? Restart(atStart) : Start(atStart);
        started = true;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([&] { return !Documents().empty() && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(ResizeMain(1000, 700));
        if (!c.handedOver.empty()) {
            ActiveFrame()->showMaximized();
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame()->isMaximized(); }));
            ASSERT_TRUE(StartSecondCopy(c.handedOver));
        }
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 3; }));
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(App()->router().Dispatch(kCmdWindowTileVert));
        ASSERT_TRUE(WaitSettled());
        const std::vector<Rect16> tiles = MdiTileLayout(Main()->MdiClientRect(), 3, MDITILE_VERTICAL);
        const std::vector<ChildFrame*> front = FramesFrontFirst();
        ASSERT_EQ(front.size(), 3u);
        // Each window on its tile, also once everything has run.
        const auto onTiles = [&] {
            for (std::size_t i = 0; i < 3; ++i)
                if (!(front[i]->FrameRect() == tiles[i]))
                    return false;
            return true;
        };
        EXPECT_TRUE(WaitUntil(onTiles));
        ASSERT_TRUE(WaitSettled());
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(front[i]->windowTitle().toStdString());
            EXPECT_EQ(front[i]->FrameRect(), tiles[i]);
        }
    }
}

// The desktop's keys for document windows, typed where the user types:
// Ctrl+F6 and Ctrl+Tab bring the next window to the front, round all of
// them, and with Shift the one before; Ctrl+F4 closes the window in front.
// Alike whether the windows are maximised or not (maximised, the next one
// comes maximised).
TEST_F(DesktopWindowMenuTest, CtrlF6AndCtrlTabGoRoundTheWindowsAndCtrlF4ClosesTheOneInFront)
{
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (!maximised) {
            ASSERT_EQ(StartOnPictures(3).size(), 3u);
        } else {
            std::vector<std::string> paths;
            for (int i = 0; i < 3; ++i)
                paths.push_back(files.path() + "/p" + std::to_string(i) + ".bmp");
            ASSERT_TRUE(Restart(paths).InitInstance());
            ASSERT_TRUE(WaitUntil([] { return Documents().size() == 3; }));
        }
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() != nullptr; }));
        if (maximised) {
            ActiveFrame()->showMaximized();
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() && ActiveFrame()->isMaximized(); }));
        }
        ASSERT_TRUE(WaitSettled());
        const auto type = [](int key, Qt::KeyboardModifiers modifiers) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
        };
        const auto frontAfter = [&](int key, Qt::KeyboardModifiers modifiers) -> ChildFrame* {
            ChildFrame* before = ActiveFrame();
            type(key, modifiers);
            if (!WaitUntil([&] { return ActiveFrame() && ActiveFrame() != before && QApplication::focusWidget(); }))
                return nullptr;
            return ActiveFrame();
        };
        for (const int key : {int{Qt::Key_F6}, int{Qt::Key_Tab}}) {
            SCOPED_TRACE(key == Qt::Key_F6 ? "Ctrl+F6" : "Ctrl+Tab");
            ChildFrame* start = ActiveFrame();
            std::set<ChildFrame*> seen{start};
            ChildFrame* second = frontAfter(key, Qt::ControlModifier);
            ASSERT_NE(second, nullptr) << "the key brings another window to the front";
            seen.insert(second);
            ChildFrame* third = frontAfter(key, Qt::ControlModifier);
            ASSERT_NE(third, nullptr);
            seen.insert(third);
            EXPECT_EQ(seen.size(), 3u) << "each press brings a window not yet in front";
            EXPECT_EQ(frontAfter(key, Qt::ControlModifier), start) << "and round to the first";
            EXPECT_EQ(frontAfter(key, Qt::ControlModifier), second);
            EXPECT_EQ(frontAfter(key, Qt::ControlModifier | Qt::ShiftModifier), start) << "with Shift, back";
            EXPECT_EQ(frontAfter(key, Qt::ControlModifier | Qt::ShiftModifier), third);
            EXPECT_EQ(ActiveFrame()->isMaximized(), maximised);
        }
        ChildFrame* front = ActiveFrame();
        ASSERT_NE(front, nullptr);
        const std::string title = front->windowTitle().toStdString();
        type(Qt::Key_F4, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; })) << "Ctrl+F4 closes " << title;
        ASSERT_TRUE(WaitSettled());
        for (Document* d : Documents())
            EXPECT_NE(FrameOf(ViewOf(d))->windowTitle().toStdString(), title);
        ASSERT_NE(ActiveFrame(), nullptr);
        EXPECT_EQ(ActiveFrame()->isMaximized(), maximised);
    }
}

// While the windows are maximised, closing the active one leaves the one
// that comes to the front maximised, as MDI programs do: a picture opened
// from a maximised contact sheet (it opens maximised) and closed gives the
// sheet back maximised, and the same between two pictures.
TEST_F(DesktopWindowMenuTest, ClosingAMaximisedWindowLeavesTheNextOneMaximised)
{
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteBmp(folder + "/a.bmp", 60, 40));
    ASSERT_TRUE(WriteBmp(folder + "/b.bmp", 50, 30));
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitSettled());
    // File > Open Folder or Photo CD..., the folder chosen.
    AppCommands().openChooser = [folder](CFileSpec& spec) {
        spec = CFileSpec((folder + "/*.*").c_str());
        return 1;
    };
    Command(kCmdOpenChooser);
    AppCommands().openChooser = {};
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_NE(sheets, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return sheets->documents().size() == 1 && !sheets->documents()[0]->views().empty(); }));
    auto* sheet = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(sheet, nullptr);
    ChildFrame* sheetFrame = sheet->frame();
    sheetFrame->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == sheetFrame && sheetFrame->isMaximized(); }));
    ASSERT_TRUE(WaitSettled());

    // Each picture opened from the sheet by a double-click on its cell.
    const auto openFromSheet = [&](const std::string& name) -> ChildFrame* {
        CContactSheetGrid& grid = sheet->Grid();
        CCatalogCollection* c = grid.Collection();
        int entry = -1;
        for (int e = 0; c && e < c->GetEntryCount(); ++e)
            if (c->GetEntryFileName(e) == name)
                entry = e;
        Rect16 cell{};
        if (entry < 0 || !grid.ItemRect(grid.EntryToDisplay(entry), &cell))
            return nullptr;
        const std::size_t before = Documents().size();
        const Point16 at{static_cast<std::int16_t>((cell.left + cell.right) / 2),
                         static_cast<std::int16_t>((cell.top + cell.bottom) / 2)};
        Mouse(sheet->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
        Mouse(sheet->hwnd(), MsgKind::LButtonUp, at, 0);
        Mouse(sheet->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
        if (!WaitUntil([&] { return Documents().size() == before + 1 && ViewOf(Documents().back()); }))
            return nullptr;
        return FrameOf(ViewOf(Documents().back()));
    };
    // File > Close on the active picture: the sheet, active before it,
    // comes back maximised, filling the client area.
    const auto closeActive = [&] {
        Command(ID_FILE_CLOSE);
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == sheetFrame; }));
        ASSERT_TRUE(WaitSettled());
        EXPECT_TRUE(sheetFrame->isMaximized()) << "the window that comes to the front stays maximised";
        EXPECT_EQ(sheetFrame->geometry(), Main()->mdiArea()->viewport()->rect()) << "it fills the client area";
    };
    const std::vector<std::vector<std::string>> runs = {{"a.bmp"}, {"a.bmp", "b.bmp"}};
    for (const std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run.size());
        for (const std::string& name : run) {
            Main()->MdiActivate(sheetFrame);
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == sheetFrame; }));
            ChildFrame* f = openFromSheet(name);
            ASSERT_NE(f, nullptr) << name;
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f && f->isMaximized(); }))
                << name << " opens maximised";
            ASSERT_TRUE(WaitSettled());
        }
        closeActive();
        // A picture left behind is chosen again (it shows maximised) and closed.
        while (!Documents().empty()) {
            ChildFrame* f = FrameOf(ViewOf(Documents().front()));
            Main()->MdiActivate(f);
            ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f && f->isMaximized(); }));
            ASSERT_TRUE(WaitSettled());
            closeActive();
        }
        EXPECT_TRUE(sheetFrame->isMaximized()) << "the sheet is maximised again";
    }
}

// The list names each window as its title does: a changed picture's with
// its mark.
TEST_F(DesktopWindowMenuTest, TheWindowListShowsTheChangedMarkOfTheTitle)
{
    const std::vector<Document*> docs = StartOnPictures(2);
    ASSERT_EQ(docs.size(), 2u);
    ChildFrame* f = FrameOf(ViewOf(docs[1]));
    Main()->MdiActivate(f);
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; }));
    // The effect chosen from its menu, as the user does.
    QAction* negative = ItemOf(MenuAt({"&Image", "&Adjust"}), "N&egative");
    ASSERT_NE(negative, nullptr);
    negative->trigger();
    ASSERT_TRUE(WaitUntil([&] { return dynamic_cast<HVImageMFCDoc*>(docs[1])->ImageModified(); }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(f->windowTitle().toStdString(), "p1.bmp*  100%");
    const std::vector<std::pair<std::string, bool>> list = WindowList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "&1 p0.bmp  100%");
    EXPECT_EQ(list[1].first, "&2 p1.bmp*  100%");
}

// The list of every window is wide enough for its title and its entries.
TEST_F(DesktopWindowMenuTest, MoreWindowsIsWideEnoughForItsTitleAndEntries)
{
    const std::vector<Document*> docs = StartOnPictures(10);
    ASSERT_EQ(docs.size(), 10u);
    int titleWidth = 0, dialogWidth = 0, listWidth = 0, entryWidth = 0;
    struct Look {
        static void Run(int* title, int* dialog, int* list, int* entry, int turns)
        {
            if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                QFont bold = d->font();
                bold.setBold(true);
                *title = QFontMetrics(bold).horizontalAdvance(d->windowTitle());
                *dialog = d->width();
                if (auto* combo = d->findChild<QComboBox*>()) {
                    *list = combo->width();
                    for (int i = 0; i < combo->count(); ++i)
                        *entry = std::max(*entry, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
                }
                d->reject();
                return;
            }
            if (turns > 0)
                QTimer::singleShot(10, TestScope(), [=] { Run(title, dialog, list, entry, turns - 1); });
        }
    };
    QTimer::singleShot(0, TestScope(), [&] { Look::Run(&titleWidth, &dialogWidth, &listWidth, &entryWidth, kPatienceTurns); });
    WindowListItem(9)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return dialogWidth > 0; }));
    EXPECT_GE(dialogWidth, titleWidth + 120) << "room for the caption beside the frame's buttons";
    EXPECT_GT(listWidth, entryWidth) << "the entries show whole";
}

// Closing the second window of an image gives the one left the plain title.
TEST_F(DesktopWindowMenuTest, ClosingTheSecondWindowOfAnImageLeavesThePlainTitle)
{
    const std::vector<Document*> docs = StartOnPictures(1);
    ASSERT_EQ(docs.size(), 1u);
    ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
    ASSERT_TRUE(WaitUntil([&] { return docs[0]->views().size() == 2; }));
    auto* first = dynamic_cast<VistrlImageMFCView*>(docs[0]->views()[0]);
    auto* second = dynamic_cast<VistrlImageMFCView*>(docs[0]->views()[1]);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(FrameOf(first)->windowTitle().toStdString(), "p0.bmp:1  100%");
    ASSERT_EQ(FrameOf(second)->windowTitle().toStdString(), "p0.bmp:2  100%");
    ChildFrame* closing = FrameOf(second);
    Main()->MdiActivate(closing);
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == closing; }));
    closing->close();
    ASSERT_TRUE(WaitUntil([&] { return docs[0]->views().size() == 1; }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(FrameOf(first)->windowTitle().toStdString(), "p0.bmp  100%");
    const std::vector<std::pair<std::string, bool>> list = WindowList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "&1 p0.bmp  100%");
}

// A window minimised gives the activity to the window in front: Undo and
// the menus act on the picture the user sees, not on the hidden one.
TEST_F(DesktopWindowMenuTest, MinimisingTheActiveWindowHandsTheCommandsToTheWindowInFront)
{
    constexpr std::uint32_t kCmdFlipHorizontally = 32837;
    const std::vector<Document*> docs = StartOnPictures(2);
    ASSERT_EQ(docs.size(), 2u);
    std::vector<std::vector<Pixel>> before;
    for (Document* d : docs)
        before.push_back(ImagePixels(dynamic_cast<HVImageMFCDoc*>(d)->Image()));
    // Each picture flipped in its own window.
    for (Document* d : docs) {
        ChildFrame* f = FrameOf(ViewOf(d));
        Main()->MdiActivate(f);
        ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == f; }));
        Command(kCmdFlipHorizontally);
        ASSERT_TRUE(WaitSettled());
    }
    ChildFrame* hidden = FrameOf(ViewOf(docs[1]));
    ChildFrame* front = FrameOf(ViewOf(docs[0]));
    ASSERT_EQ(ActiveFrame(), hidden);
    hidden->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return hidden->isMinimized(); }));
    EXPECT_TRUE(WaitUntil([&] { return ActiveFrame() == front; })) << "the window in front is the active one";
    EXPECT_TRUE(WaitSettled());
    // Ctrl+Z as the user types it.
    QTest::keyClick(Widget(ViewOf(docs[0])), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ImagePixels(dynamic_cast<HVImageMFCDoc*>(docs[0])->Image()), before[0]) << "the front picture undone";
    EXPECT_NE(ImagePixels(dynamic_cast<HVImageMFCDoc*>(docs[1])->Image()), before[1])
        << "the minimised one keeps its flip";
    // Restored, it is in front and active again.
    hidden->showNormal();
    Main()->MdiActivate(hidden);
    EXPECT_TRUE(WaitUntil([&] { return ActiveFrame() == hidden; }));
}

TEST_F(DesktopWindowMenuTest, EveryWindowOfAnImageIsTitledWithItsOwnZoom)
{
    const std::vector<Document*> docs = StartOnPictures(1, 1200, 800);
    ASSERT_EQ(docs.size(), 1u);
    VistrlImageMFCView* first = ViewOf(docs[0]);
    const int firstPercent = first->GetContext()->zoomNumerator * 100 / first->GetContext()->zoomDenominator;
    ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
    ASSERT_TRUE(WaitUntil([&] { return docs[0]->views().size() == 2; }));
    auto* second = dynamic_cast<VistrlImageMFCView*>(docs[0]->views()[1]);
    ASSERT_NE(second, nullptr);
    Main()->MdiActivate(FrameOf(second));
    ASSERT_TRUE(WaitUntil([&] { return ActiveFrame() == FrameOf(second); }));
    if (second->GetContext()->zoomDenominator != 1) {
        ASSERT_TRUE(App()->router().Dispatch(kCmdActualSize));
    }
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(second->GetContext()->zoomDenominator, 1);
    ASSERT_NE(firstPercent, 100) << "the case needs the first window reduced";
    EXPECT_EQ(FrameOf(first)->windowTitle().toStdString(),
              "p0.bmp:1  " + std::to_string(firstPercent) + "%");
    EXPECT_EQ(FrameOf(second)->windowTitle().toStdString(), "p0.bmp:2  100%");
}

// Tile of 24 windows on a wide main window: a grid of more columns than rows,
// no window over another.
TEST_F(DesktopWindowMenuTest, TilingManyWindowsLeavesEveryCaptionShowing)
{
    const std::vector<Document*> docs = StartOnPictures(24, 32, 24);
    ASSERT_EQ(docs.size(), 24u);
    // The window manager may still be giving the main window its final size;
    // tiling places the frames in the area as it is then, as a user's would.
    ASSERT_TRUE(ResizeMain(1400, 800));
    const Rect16 mdi = Main()->MdiClientRect();
    ASSERT_GT(mdi.right - mdi.left, mdi.bottom - mdi.top) << "the case needs a wide area";
    ASSERT_TRUE(App()->router().Dispatch(kCmdWindowTileHorz));
    ASSERT_TRUE(WaitSettled());
    std::vector<Rect16> placed;
    std::set<int> lefts, tops;
    for (Document* d : docs) {
        placed.push_back(FrameOf(ViewOf(d))->FrameRect());
        lefts.insert(placed.back().left);
        tops.insert(placed.back().top);
    }
    int overlaps = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_GE(placed[i].left, mdi.left);
        EXPECT_GE(placed[i].top, mdi.top);
        EXPECT_LE(placed[i].right, mdi.right);
        EXPECT_LE(placed[i].bottom, mdi.bottom);
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            Rect16 both = placed[i];
            if (both.Intersect(placed[j]))
                ++overlaps;
        }
    }
    EXPECT_EQ(overlaps, 0) << "tiled windows overlap, hiding captions";
    EXPECT_GE(lefts.size(), tops.size()) << lefts.size() << " columns, " << tops.size() << " rows";
    EXPECT_EQ(lefts.size(), 6u);
    EXPECT_EQ(tops.size(), 4u);
}

// Fourteen windows tiled: as many windows in each column as in the next, or
// one more, whichever the form of the command.
TEST_F(DesktopWindowMenuTest, TilingFourteenWindowsGivesEveryColumnAlmostTheSameCount)
{
    const std::vector<Document*> docs = StartOnPictures(14, 32, 24);
    ASSERT_EQ(docs.size(), 14u);
    ASSERT_TRUE(ResizeMain(1200, 800));
    for (const std::uint32_t command : {kCmdWindowTileHorz, kCmdWindowTileVert}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(App()->router().Dispatch(command));
        ASSERT_TRUE(WaitSettled());
        std::map<int, int> perColumn;
        for (Document* d : docs)
            ++perColumn[FrameOf(ViewOf(d))->FrameRect().left];
        int fewest = 14, most = 0;
        for (const auto& [left, n] : perColumn) {
            fewest = std::min(fewest, n);
            most = std::max(most, n);
        }
        EXPECT_LE(most - fewest, 1) << perColumn.size() << " columns of " << fewest << " to " << most;
        EXPECT_EQ(perColumn.size(), 4u);
    }
}

// Thirteen pictures opened at once, named at the start or handed over by a
// second start: each window shows its whole title bar, none lies where
// another does, and each lies inside the area, its picture whole in it.
class OpenedAtOnceTest : public DesktopWindowMenuTest, public testing::WithParamInterface<bool> {};

TEST_P(OpenedAtOnceTest, ThirteenPicturesEachShowTheirTitleBar)
{
    const bool handedOver = GetParam();
    std::vector<std::string> paths;
    for (int i = 0; i < 13; ++i) {
        paths.push_back(files.path() + "/p" + std::to_string(i) + ".bmp");
        // Pictures of several sizes, the largest reduced to fit.
        ASSERT_TRUE(WriteBmp(paths.back(), 160 + 120 * (i % 4), 120 + 90 * (i % 4)));
    }
    // The main window as the last session left it, on a desktop of today's
    // size: room for the thirteen, each at least its smallest size.
    ASSERT_TRUE(StoredSettings().writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 40 40 1440 940"));
    CVstlApp& app = Start(handedOver ? std::vector<std::string>{} : paths);
    ASSERT_TRUE(app.InitInstance());
    if (handedOver) {
        ASSERT_TRUE(WaitClientSteady());
        ASSERT_TRUE(StartSecondCopy(paths));
    }
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 13; }));
    // Every window placed and fitted to its picture.
    ASSERT_TRUE(WaitUntil([] {
        for (Document* d : Documents()) {
            const ChildFrame* f = FrameOf(ViewOf(d));
            if (!f || !f->IsPlaced())
                return false;
        }
        return true;
    }));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(FramesFrontFirst().size(), 13u);
    EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
    const Rect16 mdi = Main()->MdiClientRect();
    for (Document* d : Documents()) {
        const VistrlImageMFCView* view = ViewOf(d);
        const Rect16 r = FrameOf(view)->FrameRect();
        SCOPED_TRACE(d->title());
        EXPECT_GE(r.left, mdi.left);
        EXPECT_GE(r.top, mdi.top);
        EXPECT_LE(r.right, mdi.right);
        EXPECT_LE(r.bottom, mdi.bottom);
        const ViewContext* c = view->GetContext();
        const Rect16 shown = GetClientRect(view->hwnd());
        EXPECT_EQ(shown.right, c->clientWidth) << "the picture whole in its window";
        EXPECT_EQ(shown.bottom, c->clientHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(NamedOrHandedOver, OpenedAtOnceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HandedOver" : "NamedAtStart");
                         });

// Cascade among more windows than its staggered places: the windows go on
// in columns, every title bar shows, and the active window takes the last
// place, the most offset, in front. Thirteen windows, the active one closed
// and the next minimised as a user goes on; and twenty-four.
class CascadeOfManyTest : public DesktopWindowMenuTest, public testing::WithParamInterface<int> {};

TEST_P(CascadeOfManyTest, EveryTitleBarShowsWithTheActiveWindowInFront)
{
    const int count = GetParam();
    const std::vector<Document*> docs = StartOnPictures(count);
    ASSERT_EQ(docs.size(), static_cast<std::size_t>(count));
    int shown = count;
    if (count == 13) {
        Command(ID_FILE_CLOSE);
        ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(Documents().size()) == count - 1; }));
        ASSERT_TRUE(WaitSettled());
        ChildFrame* next = ActiveFrame();
        ASSERT_NE(next, nullptr);
        next->showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return next->isMinimized() && ActiveFrame() != next; }));
        ASSERT_TRUE(WaitSettled());
        shown = count - 2;
    }
    ASSERT_TRUE(WaitClientSteady());
    ChildFrame* active = ActiveFrame();
    ASSERT_NE(active, nullptr);

    ASSERT_TRUE(App()->router().Dispatch(kCmdWindowCascade));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ActiveFrame(), active);
    const std::vector<ChildFrame*> frames = FramesFrontFirst();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(shown));
    EXPECT_EQ(frames.front(), active) << "the active window is in front";
    EXPECT_EQ(TitleBarsCovered(), std::vector<std::string>{});
    const Rect16 last = active->FrameRect();
    const Rect16 mdi = Main()->MdiClientRect();
    int columns = 0;
    for (ChildFrame* f : frames) {
        const Rect16 at = f->FrameRect();
        EXPECT_LE(at.left, last.left) << f->windowTitle().toStdString() << ": the active window is the most offset";
        EXPECT_LE(at.right, mdi.right);
        EXPECT_LE(at.bottom, mdi.bottom);
        columns += at.top == mdi.top ? 1 : 0;
    }
    EXPECT_GT(columns, 1) << "the case needs more windows than the cascade has places";
}

INSTANTIATE_TEST_SUITE_P(Counts, CascadeOfManyTest, testing::Values(13, 24));

// Window > New Window from a maximised picture, then Tile or Cascade: each
// window takes the place the arrangement gives it, the new one too (it was
// born maximised and is otherwise fitted to its picture once restored).
class ArrangedWindowTest : public DesktopWindowMenuTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(ArrangedWindowTest, ANewWindowOfAMaximisedPictureTakesItsPlace)
{
    const std::uint32_t command = GetParam();
    const std::vector<Document*> docs = StartOnPictures(1, 400, 300);
    ASSERT_EQ(docs.size(), 1u);
    ChildFrame* first = ActiveFrame();
    ASSERT_NE(first, nullptr);
    first->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return first->isMaximized(); }));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(App()->router().Dispatch(kCmdNewWindow));
    ASSERT_TRUE(WaitUntil([&] { return docs[0]->views().size() == 2; }));
    ASSERT_TRUE(WaitSettled());
    ChildFrame* second = FrameOf(dynamic_cast<VistrlImageMFCView*>(docs[0]->views()[1]));
    ASSERT_NE(second, first);

    ASSERT_TRUE(App()->router().Dispatch(command));
    ASSERT_TRUE(WaitSettled());
    // What comes later in the event loop (a fit waiting for the restore)
    // has had its turn.
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(WaitUntil([&] { return waited.elapsed() > 300; }));
    ASSERT_TRUE(WaitSettled());
    const Rect16 area = Main()->MdiClientRect();
    const std::vector<Rect16> layout =
        command == kCmdWindowTileVert
            ? MdiTileLayout(area, 2, MDITILE_VERTICAL)
            : MdiCascadeLayout(area, 2, first->DecorationInsets().top);
    for (ChildFrame* frame : {first, second}) {
        EXPECT_FALSE(frame->isMaximized());
        const Rect16 at = frame->FrameRect();
        EXPECT_TRUE(at == layout[0] || at == layout[1])
            << frame->windowTitle().toStdString() << " at " << at.left << "," << at.top << " " << at.Width()
            << "x" << at.Height();
    }
    EXPECT_FALSE(first->FrameRect() == second->FrameRect());
}

INSTANTIATE_TEST_SUITE_P(TileAndCascade, ArrangedWindowTest, testing::Values(kCmdWindowTileVert, kCmdWindowCascade));

TEST_F(DesktopWindowMenuTest, EscLeavesFullScreen)
{
    const std::vector<Document*> docs = StartOnPictures(1);
    ASSERT_EQ(docs.size(), 1u);
    CVstlFrame* frame = Frame();
    ASSERT_TRUE(App()->router().Dispatch(kCmdFullScreen));
    ASSERT_TRUE(WaitUntil([&] { return frame->fullScreen() && Main()->IsFullScreen(); }));
    // Another key leaves it as it is.
    QTest::keyClick(Widget(ViewOf(docs[0])), Qt::Key_A);
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(frame->fullScreen());
    QTest::keyClick(Widget(ViewOf(docs[0])), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !frame->fullScreen() && !Main()->IsFullScreen(); }));
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_window_menu_test
