// Where the keyboard goes after a click in a tool window: the colour palette
// window, once clicked, is the active window, yet the main window's shortcuts
// still run from it, and a box opened from a menu reached from there takes
// the keys. Keys go where the window system sends them: to the window that
// has the focus, through the toolkit's shortcuts. Only a window manager
// hands the keyboard to windows as a desktop does: the suite runs under
// scripts/with-wm and is skipped offscreen.
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStyleOptionTitleBar>
#include <QWindow>

#include "platform/qt/message_sink.h"
#include "shell/handle_tools.h"
#include "tests/support/test_scope.h"
#include "core/option_record.h"
#include "tools/ui/palette_window.h"

#include <array>

namespace desktop_focus_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr int kW = 40, kH = 30;

class DesktopFocusTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a window manager (scripts/with-wm)";
    }
    void TearDown() override
    {
        if (previousSink_)
            MessageSinkSetCurrent(previousSink_);
        DesktopFixture::TearDown();
    }

    // The program on a picture changed by a flip, so that closing it asks.
    VistrlImageMFCView* StartChanged()
    {
        const std::string path = files.path() + "/focus.bmp";
        EXPECT_TRUE(WriteBmp(path, kW, kH));
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        Command(kCmdFlipHorizontally);
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }

    // The program's own message boxes, answered by the keys of the test.
    void RealBoxes()
    {
        boxes_ = std::make_unique<QtMessageSink>("Vistrl");
        previousSink_ = MessageSinkSetCurrent(boxes_.get());
    }

    // The main window, active, as it is after a start.
    QWidget* ActiveMain()
    {
        QWidget* main = Main() ? Main()->window() : nullptr;
        EXPECT_NE(main, nullptr);
        EXPECT_TRUE(WaitUntil([main] {
            if (QApplication::activeWindow() != main)
                main->activateWindow();
            return QApplication::activeWindow() == main && QGuiApplication::focusWindow() == main->windowHandle();
        })) << "the main window is the active one; active: "
           << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
           << ", focus window: " << (QGuiApplication::focusWindow() ? "some" : "none")
           << ", main visible: " << main->isVisible();
        return main;
    }

    // A click on a colour of the palette window. The window manager would
    // make a window that takes the focus the active one at the click: that
    // is asked for here as it would (a synthetic click asks for nothing).
    static QWidget* ClickThePalette()
    {
        QWidget* palette = PWindow::FromHwnd(PalWindowHandle());
        EXPECT_NE(palette, nullptr);
        if (!palette)
            return nullptr;
        if (!palette->isVisible())
            Command(32871);  // Options > Colour Palette
        EXPECT_TRUE(WaitUntil([palette] { return palette->isVisible() && palette->windowHandle(); }));
        if (!(palette->windowFlags() & Qt::WindowDoesNotAcceptFocus))
            palette->activateWindow();
        const Rect16 grid = PalWindowGridRect();
        const QPoint cell(grid.left + PalWindowCellSize() * 3 / 2, grid.top + PalWindowCellSize() / 2);
        QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier, cell);
        EXPECT_TRUE(WaitSettled());
        return palette;
    }

    // A key as the window system delivers it: to the window with the focus,
    // through the toolkit's shortcuts.
    // A window that has just closed hands the keyboard on through the window
    // manager, a moment later: the key waits for it as a user would.
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        (void)WaitUntil([] { return QGuiApplication::focusWindow() != nullptr; });
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr) << "some window of the program has the focus";
        QTest::keyClick(target, key, modifiers);
    }

    // Runs `then` once `condition` holds, from inside whatever loop runs
    // (a box's); after the patience, `otherwise` (a box never answered
    // would hold the test for ever).
    static void When(std::function<bool()> condition, std::function<void()> then,
                     std::function<void()> otherwise = CancelTheBox, int turns = kPatienceTurns)
    {
        QTimer::singleShot(10, TestScope(), [condition = std::move(condition), then = std::move(then),
                                             otherwise = std::move(otherwise), turns]() mutable {
            if (condition())
                then();
            else if (turns > 0)
                When(std::move(condition), std::move(then), std::move(otherwise), turns - 1);
            else if (otherwise)
                otherwise();
        });
    }

    // Cancels the box up with the mouse, the one way it answers whatever
    // has the keyboard.
    static void CancelTheBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QWidget* active = QApplication::activeWindow();
        const QWindow* focus = QGuiApplication::focusWindow();
        ADD_FAILURE() << "the box is up without the keyboard: the active window is "
                      << (active ? active->metaObject()->className() : "none") << " "
                      << (active ? active->windowTitle().toStdString() : "") << ", the focus window "
                      << (focus ? focus->title().toStdString() : "none");
        if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
            QTest::mouseClick(cancel, Qt::LeftButton);
    }

    // The box up and the window with the keyboard.
    static QMessageBox* ActiveBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() && QApplication::activeWindow() == box &&
                       QGuiApplication::focusWindow() == box->windowHandle()
                   ? box
                   : nullptr;
    }

    std::unique_ptr<QtMessageSink> boxes_;
    MessageSink* previousSink_ = nullptr;
};

// With the palette window clicked, Ctrl+F4 closes the picture's window, as
// it does from the main window: the changed picture asks first, and Esc
// there keeps it open.
TEST_F(DesktopFocusTest, TheMainWindowsShortcutsRunAfterAClickInThePaletteWindow)
{
    ASSERT_NE(StartChanged(), nullptr);
    RealBoxes();
    QWidget* main = ActiveMain();
    ASSERT_NE(main, nullptr);
    const std::uint8_t* before = OptionsGetForeColor();
    const std::array<std::uint8_t, 3> fore{before[0], before[1], before[2]};
    ASSERT_NE(ClickThePalette(), nullptr);
    // The click picked a colour, and the keyboard is still the main window's.
    EXPECT_NE((std::array<std::uint8_t, 3>{OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2]}),
              fore);
    EXPECT_FALSE(WaitUntil([main] { return QGuiApplication::focusWindow() != main->windowHandle(); }, 300))
        << "the click took the keyboard from the main window";

    std::string asked;
    bool answered = false;
    When([] { return ActiveBox() != nullptr; }, [&] {
        asked = ActiveBox()->text().toStdString();
        Key(Qt::Key_Escape);
        answered = true;
    });
    Key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return answered && !QApplication::activeModalWidget(); }));
    EXPECT_NE(asked.find("Save changes to"), std::string::npos) << "Ctrl+F4 asked: " << asked;
    EXPECT_EQ(Documents().size(), 1u) << "Esc answered Cancel";
    // The window manager gives the keyboard back to the main window once the
    // box has gone, not at the same moment: the user types on when it has it.
    ASSERT_TRUE(WaitUntil([main] { return QGuiApplication::focusWindow() == main->windowHandle(); }))
        << "the keyboard comes back to the main window after the box";

    // No answers: the same key closes the window.
    When([] { return ActiveBox() != nullptr; }, [&] { Key(Qt::Key_N, Qt::AltModifier); });
    Key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([] { return Documents().empty() && !QApplication::activeModalWidget(); }));
}

// From the clicked palette window the user opens File with Alt+F and
// chooses Close All Windows: the box that asks takes the keys: Esc cancels,
// Alt+N answers No.
TEST_F(DesktopFocusTest, ABoxOpenedFromTheMenuAfterAClickInThePaletteWindowTakesTheKeys)
{
    ASSERT_NE(StartChanged(), nullptr);
    RealBoxes();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::size_t documentsAfter;
    };
    ASSERT_NE(ActiveMain(), nullptr);
    for (const Case& c : {Case{Qt::Key_Escape, Qt::NoModifier, 1},
                          Case{Qt::Key_N, Qt::AltModifier, 0}}) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        ASSERT_NE(ClickThePalette(), nullptr);
        Key(Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
            << "Alt+F opens the File menu";
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* closeAll = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().remove(QChar('&')) == "Close All Windows")
                closeAll = a;
        ASSERT_NE(closeAll, nullptr);
        bool answered = false;
        When([] { return ActiveBox() != nullptr; }, [&] {
            Key(c.key, c.modifiers);
            answered = true;
        });
        // Down to the item, then Return, as the user walks the menu.
        while (menu->activeAction() != closeAll)
            Key(Qt::Key_Down);
        Key(Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([&] { return answered && !QApplication::activeModalWidget(); }))
            << "the box took the key";
        EXPECT_EQ(Documents().size(), c.documentsAfter);
    }
}

// A menu left with Esc by the keyboard leaves the keyboard on the picture's
// frame, not in the picture: Esc still ends the Rotate Tool armed from the
// menu next, without a click on the picture first.
TEST_F(DesktopFocusTest, EscEndsAHandleToolArmedAfterAMenuWasLeftWithEsc)
{
    VistrlImageMFCView* view = StartChanged();
    ASSERT_NE(view, nullptr);
    ActiveMain();
    ChildFrame* f = FrameOf(view);
    ASSERT_NE(f, nullptr);
    QStyleOptionTitleBar o;
    o.initFrom(f);
    o.subControls = QStyle::SC_All;
    o.titleBarFlags = f->windowFlags();
    o.titleBarState = static_cast<int>(f->windowState());
    const int border = f->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &o, f) ? 0 : 4;
    o.rect = QRect(border, border, f->width() - 2 * border, f->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, f));
    QTest::mouseClick(f, Qt::LeftButton, {}, f->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarLabel, f).center());
    ASSERT_TRUE(WaitSettled());
    const auto popupUp = [] { return QApplication::activePopupWidget() != nullptr; };
    Key(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil(popupUp)) << "Alt+I opened no menu";
    Key(Qt::Key_R);
    Key(Qt::Key_Escape);
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !popupUp(); })) << "the menus stayed open";
    Key(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil(popupUp)) << "Alt+I opened no menu the second time";
    Key(Qt::Key_R);
    Key(Qt::Key_T);
    ASSERT_TRUE(WaitUntil([] { return HandleToolArmed() != 0 && QApplication::activePopupWidget() == nullptr; }))
        << "Alt+I, R, T armed no handle tool";
    ASSERT_TRUE(WaitSettled());
    Key(Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([] { return HandleToolArmed() == 0; })) << "Esc left the rotate tool armed";
}

}  // namespace
}  // namespace desktop_windows
}  // namespace desktop_focus_test
