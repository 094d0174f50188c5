// The bars and the floating windows of the main window as a desktop shows
// them: Hide All Bars takes the colour palette window with the bars, and the
// pixel-information window comes back after a restart as it was left. The
// suite's name begins with "Desktop": it passes offscreen and under a window
// manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>

#include "platform/commands.h"
#include "platform/qt/tool_bar.h"
#include "shell/app_commands.h"
#include "tools/ui/palette_window.h"
#include "view/pixel_info.h"

namespace desktop_bars_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

class DesktopBarsTest : public DesktopFixture {
protected:
    void TearDown() override
    {
        // The pixel-information flag is the process's: the next test starts
        // as a fresh program does, with the window hidden.
        LeaveNothingBehind(App());
        DesktopFixture::TearDown();
    }

    // Chooses the menu item as the user does and waits for its command.
    bool Choose(const std::vector<QString>& menu, const QString& item)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return WaitSettled();
    }
    // Whether the menu item shows its check mark, as the menu shows it.
    static bool Checked(const std::vector<QString>& menu, const QString& item)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        return action && action->isCheckable() && action->isChecked();
    }
    static bool PaletteShown() { return PalWindowHandle() != kNoWindow && IsWindowVisible(PalWindowHandle()); }
    static bool PixelInfoVisible()
    {
        return PixelInfoDialog() != 0 && IsWindowVisible(DlgGetHwnd(PixelInfoDialog()));
    }
};

TEST_F(DesktopBarsTest, HideAllBarsHidesAndShowsTheColourPaletteWindowAndItsCheckFollows)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitSettled());
    MainFrame* main = Main();
    ASSERT_NE(main, nullptr);
    if (!PaletteShown()) {
        ASSERT_TRUE(Choose({"&Options"}, "&Colour Palette"));
    }
    ASSERT_TRUE(WaitUntil(&PaletteShown));
    ASSERT_TRUE(Checked({"&Options"}, "&Colour Palette"));
    const Rect16 placed = GetWindowRect(PalWindowHandle());

    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil([] { return !PaletteShown(); })) << "the palette window goes with the bars";
    EXPECT_FALSE(Checked({"&Options"}, "&Colour Palette"));
    EXPECT_TRUE(Checked({"&View"}, "&Hide All Bars"));
    EXPECT_FALSE(FrameIsBarVisible(main, AFX_IDW_STATUS_BAR));
    EXPECT_FALSE(FrameIsBarVisible(main, AFX_IDW_TOOLBAR));

    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil(&PaletteShown)) << "and comes back with them";
    EXPECT_TRUE(Checked({"&Options"}, "&Colour Palette"));
    EXPECT_FALSE(Checked({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(FrameIsBarVisible(main, AFX_IDW_STATUS_BAR));
    EXPECT_TRUE(FrameIsBarVisible(main, AFX_IDW_TOOLBAR));
    const Rect16 back = GetWindowRect(PalWindowHandle());
    EXPECT_EQ(back.left, placed.left) << "where it was";
    EXPECT_EQ(back.top, placed.top);

    // With only the palette window shown, the first press hides it and the
    // second shows everything.
    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    ASSERT_TRUE(Choose({"&Options"}, "&Colour Palette"));
    ASSERT_TRUE(WaitUntil(&PaletteShown));
    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil([] { return !PaletteShown(); }));
    EXPECT_FALSE(Checked({"&Options"}, "&Colour Palette"));
    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil(&PaletteShown));
    EXPECT_TRUE(Checked({"&Options"}, "&Colour Palette"));
    EXPECT_TRUE(FrameIsBarVisible(main, AFX_IDW_STATUS_BAR));

    // With a picture open the image window's View menu offers it too.
    const std::string path = files.path() + "/one.bmp";
    ASSERT_TRUE(WriteBmp(path, 40, 30));
    ASSERT_TRUE(app.OpenDocumentFile(path));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil([] { return !PaletteShown(); }));
    EXPECT_FALSE(Checked({"&Options"}, "&Colour Palette"));
    EXPECT_FALSE(FrameIsBarVisible(main, AFX_IDW_TOOLBAR));
    ASSERT_TRUE(Choose({"&View"}, "&Hide All Bars"));
    EXPECT_TRUE(WaitUntil(&PaletteShown));
    EXPECT_TRUE(Checked({"&Options"}, "&Colour Palette"));
    EXPECT_TRUE(FrameIsBarVisible(main, AFX_IDW_TOOLBAR));
}

// With no document open the main tool bar offers only what can be done
// then: a new image and opening one. Every other button is greyed, and a
// click on one runs nothing.
TEST_F(DesktopBarsTest, WithNoDocumentOnlyNewAndOpenAreLiveOnTheToolBar)
{
    const std::string path = files.path() + "/one.bmp";
    ASSERT_TRUE(WriteBmp(path, 40, 30));
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitSettled());
    ToolBar* bar = nullptr;
    for (ToolBar* b : Main()->mainWindow()->findChildren<ToolBar*>())
        if (b->ActionFor(ID_FILE_NEW))
            bar = b;
    ASSERT_NE(bar, nullptr);
    const auto live = [bar] {
        std::vector<std::uint32_t> ids;
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && a->isEnabled())
                ids.push_back(a->data().toUInt());
        return ids;
    };
    const std::vector<std::uint32_t> bare{ID_FILE_NEW, ID_FILE_OPEN};
    EXPECT_EQ(live(), bare) << "at the start";

    // With a picture open its commands come alive; they go again when its
    // window is closed, from the menu or by the window's own close button.
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "closed from the menu" : "closed by its window");
        ASSERT_TRUE(app.OpenDocumentFile(path));
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitUntil([&] { return live().size() > bare.size(); }));
        const std::vector<std::uint32_t> opened = live();
        EXPECT_NE(std::find(opened.begin(), opened.end(), ID_FILE_PRINT), opened.end());
        if (fromMenu) {
            ASSERT_TRUE(Choose({"&File"}, "&Close"));
        } else {
            ChildFrame* f = FrameOf(ViewOf(Documents()[0]));
            ASSERT_NE(f, nullptr);
            f->close();
        }
        ASSERT_TRUE(WaitUntil([] { return Documents().empty(); }));
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(live(), bare);
    }
    // A greyed button looks greyed: nothing of its face is drawn dark, where
    // a live one's line art is.
    const auto darkest = [bar](std::uint32_t id) {
        QWidget* button = bar->widgetForAction(bar->ActionFor(id));
        const QImage shown = button ? button->grab().toImage() : QImage();
        int least = 255;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                least = std::min(least, qGray(shown.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(ID_FILE_NEW), 80) << "a live button's face";
    for (const std::uint32_t id : {ID_EDIT_CUT, ID_FILE_PRINT, ID_EDIT_UNDO, std::uint32_t{33037}}) {
        ASSERT_FALSE(bar->ActionFor(id)->isEnabled()) << id;
        EXPECT_GE(darkest(id), 120) << id << " looks greyed";
    }
}

// The tool bar's Paste button follows what other programs put on the
// clipboard, with no input in between: live for a picture, greyed for text.
TEST_F(DesktopBarsTest, ThePasteButtonFollowsTheClipboardOfOtherPrograms)
{
    const std::string path = files.path() + "/one.bmp";
    ASSERT_TRUE(WriteBmp(path, 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ToolBar* bar = nullptr;
    for (ToolBar* b : Main()->mainWindow()->findChildren<ToolBar*>())
        if (b->ActionFor(ID_FILE_NEW))
            bar = b;
    ASSERT_NE(bar, nullptr);
    QAction* paste = bar->ActionFor(ID_EDIT_PASTE);
    ASSERT_NE(paste, nullptr);
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const bool picture : {false, true, false, true}) {
        SCOPED_TRACE(picture ? "a picture" : "text");
        if (picture) {
            QImage image(8, 6, QImage::Format_RGB32);
            image.fill(QColor(10, 200, 30));
            clipboard->setImage(image);
        } else {
            clipboard->setText("words from another program");
        }
        EXPECT_TRUE(WaitUntil([&] { return paste->isEnabled() == picture; }));
    }
    clipboard->clear();
}

// The pixel-information window is titled as its menu item and is wide
// enough for the title beside the caption's buttons.
TEST_F(DesktopBarsTest, ThePixelInformationWindowShowsItsWholeTitle)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(WaitUntil(&PixelInfoVisible));
    const Hwnd window = DlgGetHwnd(PixelInfoDialog());
    EXPECT_EQ(GetWindowText(window), "Pixel Information");
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance("Pixel Information");
    EXPECT_TRUE(WaitUntil([&] { return GetWindowRect(window).Width() >= title + 120; }))
        << GetWindowRect(window).Width() << " for a title " << title << " wide";
}

// The pixel-information window shown at the exit is shown after a restart,
// at the place it was left, and the menu's check follows; hidden at the exit,
// it stays hidden.
TEST_F(DesktopBarsTest, ThePixelInformationWindowComesBackAfterARestartAsItWasLeft)
{
    CVstlApp& first = Start({});
    ASSERT_TRUE(first.InitInstance());
    ASSERT_TRUE(WaitSettled());
    ASSERT_FALSE(PixelInfoVisible()) << "a first start shows it hidden";
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(WaitUntil(&PixelInfoVisible));
    // The user moves it somewhere of their own.
    const Hwnd window = DlgGetHwnd(PixelInfoDialog());
    const Rect16 shown = GetWindowRect(window);
    const int x = shown.left > 40 ? shown.left - 30 : shown.left + 30, y = shown.top + 20;
    (void)DlgMoveWindow(PixelInfoDialog(), x, y, shown.Width(), shown.Height(), true);
    ASSERT_TRUE(WaitUntil([&] { return GetWindowRect(window).left == x && GetWindowRect(window).top == y; }));

    CVstlApp& second = Restart();
    ASSERT_TRUE(second.InitInstance());
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(WaitUntil(&PixelInfoVisible)) << "shown at the exit, shown after the restart";
    EXPECT_TRUE(Checked({"&View"}, "&Pixel Information"));
    EXPECT_EQ(AppPixelInfoFlag(), 1);
    ASSERT_NE(PixelInfoDialog(), 0u);
    const Rect16 again = GetWindowRect(DlgGetHwnd(PixelInfoDialog()));
    EXPECT_EQ(again.left, x) << "at its place";
    EXPECT_EQ(again.top, y);

    // Hidden at the exit, hidden after the next start; the menu toggles it
    // back at the same place.
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(WaitUntil([] { return !PixelInfoVisible(); }));
    CVstlApp& third = Restart();
    ASSERT_TRUE(third.InitInstance());
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(PixelInfoVisible());
    EXPECT_FALSE(Checked({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(WaitUntil(&PixelInfoVisible));
    const Rect16 last = GetWindowRect(DlgGetHwnd(PixelInfoDialog()));
    EXPECT_EQ(last.left, x);
    EXPECT_EQ(last.top, y);
}

// The window's own close box (and the desktop's close key, which comes as
// the same request) hides it as the View command does: the check mark
// follows, one choice of the command shows it again, and the next start
// keeps it hidden.
TEST_F(DesktopBarsTest, ClosingThePixelInformationWindowByItsCloseBoxClearsItsCheck)
{
    CVstlApp& first = Start({});
    ASSERT_TRUE(first.InitInstance());
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_TRUE(WaitUntil(&PixelInfoVisible));
    ASSERT_TRUE(Checked({"&View"}, "&Pixel Information"));

    QWidget* window = PWindow::FromHwnd(DlgGetHwnd(PixelInfoDialog()));
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_TRUE(WaitUntil([] { return !PixelInfoVisible(); })) << "the close box hides it";
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(Checked({"&View"}, "&Pixel Information"));
    EXPECT_EQ(AppPixelInfoFlag(), 0);

    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    EXPECT_TRUE(WaitUntil(&PixelInfoVisible)) << "one choice brings it back";
    EXPECT_TRUE(Checked({"&View"}, "&Pixel Information"));

    PWindow::FromHwnd(DlgGetHwnd(PixelInfoDialog()))->close();
    ASSERT_TRUE(WaitUntil([] { return !PixelInfoVisible(); }));
    CVstlApp& second = Restart();
    ASSERT_TRUE(second.InitInstance());
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(PixelInfoVisible()) << "closed at the exit, hidden after the restart";
    EXPECT_FALSE(Checked({"&View"}, "&Pixel Information"));
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_bars_test
