// Where the dialogs of their own procedure open: Rename over the main window
// the first time, then where the user last had it; its Help button says
// there is no help when the program has none to show.
#include "shell/catalog_dialogs.h"
#include "tests/dialogs/support/shell_dialogs.h"

#include <QScreen>

#include "platform/qt/pwindow.h"
#include "platform/window_ops.h"

namespace dialog_places_test {

namespace {

class DialogPlacesTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        CatalogDialogPlacesResetForTests();
        main_ = CreatePWindow(DefWindowProc);
        ASSERT_NE(main_, kNoWindow);
        MoveWindow(main_, Rect16{100, 80, 740, 560});
        ShowWindow(main_, SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(PWindow::FromHwnd(main_), kPatienceMs));
        UiSetMainWindow(static_cast<UiWindow>(main_));
    }
    void TearDown() override
    {
        UiSetMainWindow(0);
        CatalogDialogPlacesResetForTests();
        if (IsWindow(main_))
            DestroyWindow(main_);
        ShellDialogTest::TearDown();
    }
    // The rename dialog's frame on the screen while it is up, after script.
    QRect RenameShown(const std::function<void(PDialog*)>& script = {})
    {
        QRect place;
        WhileShown(
            "Rename",
            [&](PDialog* d) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(d, kPatienceMs));
                if (script)
                    script(d);
                place = d->frameGeometry();
                QTest::keyClick(d, Qt::Key_Escape);
            },
            [] { return RenameFileDialog("old.tif", [](const std::string&) { return true; }); });
        return place;
    }
    Hwnd main_ = kNoWindow;
};

// A window manager frames the dialog after it is placed, by the height of
// its title bar at the most.
constexpr int kFrameSlack = 32;

TEST_F(DialogPlacesTest, RenameOpensOverTheMainWindowThenWhereItWasLeft)
{
    const QRect main = PWindow::FromHwnd(main_)->frameGeometry();
    const QRect first = RenameShown();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LE(std::abs(first.center().x() - main.center().x()), kFrameSlack);
    EXPECT_LE(std::abs(first.center().y() - main.center().y()), kFrameSlack);

    // Moved by the user, it opens there the next time.
    const QPoint moved = first.topLeft() + QPoint(60, 40);
    RenameShown([&](PDialog* d) {
        d->move(moved);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->frameGeometry().topLeft() == moved; }, kPatienceMs));
    });
    const QRect again = RenameShown();
    EXPECT_LE((again.topLeft() - moved).manhattanLength(), kFrameSlack);
    // Far from the screen's top-left corner, where it used to open.
    EXPECT_GT(again.left(), 100);
}

// Put back where it was left, time after time, the frame lands exactly there
// and keeps its size: under a window manager, which frames the dialog only
// after it is placed, it neither creeps by its title bar nor grows by its
// frame with each opening.
TEST_F(DialogPlacesTest, RenameReopenedAgainAndAgainNeitherCreepsNorGrows)
{
    const QRect first = RenameShown();
    ASSERT_FALSE(first.isEmpty());
    const QPoint moved = first.topLeft() + QPoint(90, 70);
    QSize size;
    RenameShown([&](PDialog* d) {
        d->move(moved);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->frameGeometry().topLeft() == moved; }, kPatienceMs));
        size = d->frameGeometry().size();
    });
    for (int opening = 1; opening <= 3; ++opening) {
        QRect shown;
        RenameShown([&](PDialog* d) {
            // The window manager may frame it a moment after it is exposed.
            (void)QTest::qWaitFor([&] { return d->frameGeometry().topLeft() == moved; }, kPatienceMs);
            shown = d->frameGeometry();
        });
        EXPECT_EQ(shown.topLeft(), moved) << "opening " << opening;
        EXPECT_EQ(shown.size(), size) << "opening " << opening;
    }
}

TEST_F(DialogPlacesTest, HelpInRenameAsksForTheDialogsHelp)
{
    static std::vector<std::int32_t> asked;
    asked.clear();
    DlgSetHelpHandler([](std::int32_t id) { asked.push_back(id); });
    RenameShown([](PDialog* d) { QTest::keyClick(d, Qt::Key_F1); });
    EXPECT_EQ(asked, std::vector<std::int32_t>{static_cast<std::int32_t>(kRenameTemplate)});
    DlgSetHelpHandler(nullptr);
}

}  // namespace

}  // namespace dialog_places_test
