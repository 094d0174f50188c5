/*
 * Drives the menu bar, popup menus, accelerator tables and control updating through one command
 * router, with real Qt events and key clicks. The fixture's frame window logs its messages, and
 * its command target records the ids whose handlers ran, so a test can tell whether a choice
 * became a routed command, a message to the owner or nothing. Update handlers decide the enabled
 * and checked state, both when a popup opens and when a command arrives. Menu bar choices are
 * queued and need the event loop to turn before they can be checked, while accelerators run at
 * once unless a pump is open.
 */
#include "platform/qt/menus.h"
#include "platform/qt/pdialog.h"
#include "platform/dialog_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/edit_window.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"
#include "tests/support/test_scope.h"
#include "tests/support/patience.h"

namespace menus_test {

namespace {

constexpr std::uint32_t kPluginPlaceholder = 32773;
constexpr std::uint32_t kToggle = 33001;
// Never registered with the target, so its item must turn grey. kEmptyHandler is registered with a
// null function instead, which keeps its item enabled although choosing it does nothing.
constexpr std::uint32_t kNoHandler = 33002;
constexpr std::uint32_t kEmptyHandler = 32996;

// Tests reach into this tree by position, so keep the order: File is 0 and Edit is 1 on the bar,
// Plug-ins is item 3 of Edit, and the recent file placeholder is item 3 of File.
std::vector<MenuItem> FileMenu()
{
    using M = MenuItem;
    return {
        M::Popup("&File", {M::Command("&New...\tCtrl+N", ID_FILE_NEW), M::Command("&Open...", ID_FILE_OPEN),
                           M::Separator(), M::Command("Recent File", ID_FILE_MRU_FILE1, true), M::Separator(),
                           M::Command("E&xit", ID_APP_EXIT)}),
        M::Popup("&Edit", {M::Command("Toggle", kToggle), M::Command("Nothing", kNoHandler),
                           M::Command("Empty", kEmptyHandler),
                           M::Popup("Plug-ins", {M::Command("(none)", kPluginPlaceholder)})}),
    };
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        // Messages are logged before the default procedure sees them, so the log holds whatever
        // reaches the frame, whatever is done with it afterwards.
        frame = CreatePWindow([this](const Msg& m) {
            log.push_back(m);
            return DefWindowProc(m);
        });
        PWindow::FromHwnd(frame)->resize(300, 200);
        PWindow::FromHwnd(frame)->show();
        // The handlers only record their id. Open starts out disabled because openEnabled is
        // false, and Toggle starts checked. The recent file ids share one range handler, so the
        // placeholder's id has a handler too, even when the list is empty.
        app.commands()
            .On(ID_FILE_NEW, [this](std::uint32_t id) { ran.push_back(id); })
            .On(ID_FILE_OPEN, [this](std::uint32_t id) { ran.push_back(id); })
            .On(ID_APP_EXIT, [this](std::uint32_t id) { ran.push_back(id); })
            .OnRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 3, [this](std::uint32_t id) { ran.push_back(id); })
            .On(kToggle, [this](std::uint32_t id) { ran.push_back(id); })
            .On(kEmptyHandler, nullptr)
            .OnUpdate(kToggle, [this](CmdUI& ui) { ui.SetCheck(toggled ? 1 : 0); })
            .OnUpdate(ID_FILE_OPEN, [this](CmdUI& ui) { ui.Enable(openEnabled); });
        // The router gets its targets from this function; the fixture's single target is the whole
        // chain, so an id missing from it has no handler anywhere.
        router.SetChain([this] { return std::vector<CommandTarget*>{&app}; });
    }
    void TearDown() override
    {
        // The frame is destroyed while the log and the target its procedure uses still exist.
        // Deferred deletions are then flushed by hand, as no event loop is running, and the window
        // state is reset last.
        DestroyWindow(frame);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }
    // The index counts the bar's top-level entries and must be in range, since QList::at() does
    // not accept any other. An entry without a submenu gives null.
    QMenu* TopMenu(MenuBar& bar, int index) { return bar.bar()->actions().at(index)->menu(); }
    std::size_t Count(MsgKind kind) const
    {
        std::size_t n = 0;
        for (auto& m : log)
            n += m.kind == kind;
        return n;
    }

    Hwnd frame = kNoWindow;
    CommandTarget app;
    CommandRouter router;
    // Ids in the order their handlers ran. Tests compare the whole list, so a command that runs
    // twice or out of order fails as well as a missing one.
    std::vector<std::uint32_t> ran;
    std::vector<Msg> log;
    // Read by the update handlers at the moment they run, so a change here shows on an item only
    // after the next update.
    bool toggled = true;
    bool openEnabled = false;
};

TEST_F(MenuTest, ItemsAreUpdatedBeforeTheirPopupOpens)
{
    MenuBar bar(frame, &router);
    bar.Build(FileMenu());
    QMenu* edit = TopMenu(bar, 1);
    // popup() returns without waiting for a choice, so the states can be read straight afterwards.
    // The second opening, after toggled has changed, shows that the update is repeated and not
    // kept from the first time.
    edit->popup(QPoint(0, 0));
    EXPECT_TRUE(bar.FindAction(kToggle)->isChecked());
    EXPECT_TRUE(bar.FindAction(kToggle)->isEnabled());
    EXPECT_FALSE(bar.FindAction(kNoHandler)->isEnabled()) << "no handler: disabled";
    EXPECT_TRUE(bar.FindAction(kEmptyHandler)->isEnabled()) << "an empty handler keeps it enabled";
    edit->close();
    toggled = false;
    edit->popup(QPoint(0, 0));
    EXPECT_FALSE(bar.FindAction(kToggle)->isChecked());
    edit->close();
}

TEST_F(MenuTest, ChosenItemIsDispatchedAfterTheMenuClosesAndDisabledOnesAreDropped)
{
    MenuBar bar(frame, &router);
    bar.Build(FileMenu());
    // trigger() emits its signal before it returns, so the empty list on the next line shows that
    // the bar queues the command instead of running it from the signal.
    bar.FindAction(ID_FILE_NEW)->trigger();
    EXPECT_TRUE(ran.empty()) << "not while the menu is still up";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, kPatienceMs));
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{ID_FILE_NEW}));
    // Enabled on the menu, but disabled by the time the command arrives.
    bar.FindAction(ID_FILE_OPEN)->setEnabled(true);
    // QAction ignores trigger() while disabled, so the item had to be enabled by hand to get the
    // command as far as the router. There the update handler still says disabled, and the router
    // drops the command and counts it.
    bar.FindAction(ID_FILE_OPEN)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.droppedCount() == 1; }, kPatienceMs));
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(router.droppedCount(), 1);
    openEnabled = true;
    bar.FindAction(ID_FILE_OPEN)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, kPatienceMs));
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{ID_FILE_NEW, ID_FILE_OPEN}));
}

TEST_F(MenuTest, WithoutRouterTheOwnerGetsCommandMessages)
{
    MenuBar bar(frame, nullptr);
    bar.Build(FileMenu());
    bar.FindAction(ID_APP_EXIT)->trigger();
    // Even without a router the command is queued, so the message has to be waited for. The exact
    // count that follows rules out a second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count(MsgKind::Command) > 0; }, kPatienceMs));
    ASSERT_EQ(Count(MsgKind::Command), 1u);
    for (auto& m : log) {
        if (m.kind == MsgKind::Command) {
            EXPECT_EQ(m.id, ID_APP_EXIT);
        }
    }
}

TEST_F(MenuTest, InitMenuOncePerMenuSession)
{
    MenuBar bar(frame, &router);
    bar.Build(FileMenu());
    TopMenu(bar, 0)->popup(QPoint(0, 0));
    TopMenu(bar, 0)->close();
    TopMenu(bar, 1)->popup(QPoint(0, 0));  // moving along the bar: same session
    EXPECT_EQ(Count(MsgKind::InitMenu), 1u);
    TopMenu(bar, 1)->close();
    // Closing a popup does not end the session by itself, or moving along the bar would start a
    // new one each time. The session ends once the event loop has turned, which this wait allows;
    // the next popup then raises the count from 1 to 2.
    QTest::qWait(10);
    TopMenu(bar, 0)->popup(QPoint(0, 0));
    EXPECT_EQ(Count(MsgKind::InitMenu), 2u);
    TopMenu(bar, 0)->close();
}

TEST_F(MenuTest, CheckEnableAndReplaceByIdAnywhereOnTheBar)
{
    MenuBar bar(frame, nullptr);
    bar.Build(FileMenu());
    // The results tell whether an item with the id exists: kNoHandler is found inside the Edit
    // popup, while 12345 is on no menu.
    EXPECT_TRUE(bar.CheckItem(kNoHandler, true));
    EXPECT_TRUE(bar.FindAction(kNoHandler)->isChecked());
    EXPECT_FALSE(bar.CheckItem(12345, true));
    EXPECT_TRUE(bar.EnableItem(ID_FILE_NEW, false));
    EXPECT_FALSE(bar.FindAction(ID_FILE_NEW)->isEnabled());
    // The placeholder sits two levels down and is replaced by both items in the same place. Its id
    // is gone afterwards, which is why the second replacement at the end returns false.
    EXPECT_TRUE(bar.ReplaceItem(kPluginPlaceholder, {MenuItem::Command("Sharpen More", 40001),
                                                     MenuItem::Command("Emboss", 40002)}));
    EXPECT_EQ(bar.FindAction(kPluginPlaceholder), nullptr);
    ASSERT_NE(bar.FindAction(40002), nullptr);
    QMenu* plugins = TopMenu(bar, 1)->actions().at(3)->menu();
    ASSERT_NE(plugins, nullptr);
    QStringList texts;
    for (QAction* a : plugins->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Sharpen More", "Emboss"}));
    EXPECT_FALSE(bar.ReplaceItem(kPluginPlaceholder, {}));
}

TEST_F(MenuTest, RecentFilesTakeThePlaceholdersPlace)
{
    RecentFileList recent;
    MenuBar bar(frame, &router);
    bar.Build(FileMenu());
    // The function supplies the current directory. A file inside it is listed by name alone, so
    // /work/a.jpg becomes a.jpg, while a file elsewhere keeps its full path.
    bar.SetRecentFiles(&recent, [] { return std::string("/work"); });
    QMenu* file = TopMenu(bar, 0);
    // Turns the menu into plain strings, with a dash for a separator and a suffix for a disabled
    // item, so order, text and state are compared in one go.
    auto texts = [&] {
        QStringList out;
        for (QAction* a : file->actions())
            out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    };
    file->popup(QPoint(0, 0));
    EXPECT_EQ(texts(), (QStringList{"&New...\tCtrl+N", "&Open... (grey)", "-", "Recent File (grey)", "-", "E&xit"}))
        << "empty list: the grey placeholder, though the range has a handler";
    file->close();
    recent.Add("/work/a.jpg");
    recent.Add("/elsewhere/b&w.png");
    // The file added last comes first and takes number 1. The ampersand in its name is doubled,
    // because Qt would otherwise take it as a mnemonic mark and not draw it.
    file->popup(QPoint(0, 0));
    EXPECT_EQ(texts(), (QStringList{"&New...\tCtrl+N", "&Open... (grey)", "-", "&1 /elsewhere/b&&w.png", "&2 a.jpg",
                                    "-", "E&xit"}));
    file->close();
    // Entry ids count up from the first recent file id, so adding 1 picks the second entry, a.jpg.
    bar.FindAction(ID_FILE_MRU_FILE1 + 1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, kPatienceMs));
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{ID_FILE_MRU_FILE1 + 1}));
    // Removing index 0 twice empties the list, since the remaining entry moves up to 0 after the
    // first removal. The placeholder must then return to its old position, 3.
    recent.Remove(0);
    recent.Remove(0);
    file->popup(QPoint(0, 0));
    EXPECT_EQ(texts().at(3), "Recent File (grey)");
    file->close();
}

TEST_F(MenuTest, AcceleratorsDispatchForTheOwnerAndItsChildrenOnly)
{
    // This window is a child of the frame and the next one has no parent; that is the difference
    // the accelerator table must notice.
    Hwnd child = CreatePWindow(nullptr, frame);
    PWindow::FromHwnd(child)->show();
    Hwnd other = CreatePWindow([this](const Msg& m) {
        log.push_back(m);
        return DefWindowProc(m);
    });
    PWindow::FromHwnd(other)->show();
    auto acc = [](std::uint32_t key, std::uint32_t id, int flags) {
        return AccelEntry{key, id, static_cast<std::uint8_t>(flags)};
    };
    // Entries with FVIRTKEY match a key code plus modifiers, while the 'x' entry has no flags and
    // matches the typed character. Function key codes are consecutive, so VK_F1 + 3 is F4.
    AcceleratorTable accel(frame,
                           {acc('N', ID_FILE_NEW, FVIRTKEY | FCONTROL), acc('O', ID_FILE_OPEN, FVIRTKEY | FCONTROL),
                            acc(VK_F1 + 3, ID_APP_EXIT, FVIRTKEY | FALT), acc('x', kToggle, 0)},
                           &router);
    QTest::keyClick(PWindow::FromHwnd(child), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_N);  // no Ctrl: an ordinary key
    // Modifiers have to match exactly: with Shift held as well this is not the Ctrl+N entry, so
    // the key goes on to the window.
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_O, Qt::ControlModifier);  // disabled: dropped
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(PWindow::FromHwnd(frame), 'x');
    QTest::keyClick(PWindow::FromHwnd(other), Qt::Key_N, Qt::ControlModifier);
    // No waiting is needed here, as accelerators dispatch during the key click. Of the seven
    // clicks, three run a command, Ctrl+O is dropped, and the other three reach their windows as
    // ordinary keys.
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{ID_FILE_NEW, ID_APP_EXIT, kToggle}));
    EXPECT_EQ(router.droppedCount(), 1);
    std::size_t frameKeys = 0;
    std::size_t otherKeys = 0;
    for (auto& m : log) {
        if (m.kind == MsgKind::KeyDown && m.id == 'N')
            (m.hwnd == frame ? frameKeys : otherKeys)++;
    }
    EXPECT_EQ(frameKeys, 2u) << "plain N and Ctrl+Shift+N reach the window";
    EXPECT_EQ(otherKeys, 1u) << "another window's keys are not translated";
    DestroyWindow(other);
}

TEST_F(MenuTest, AcceleratorWithoutRouterSendsCommandWithCodeOne)
{
    AcceleratorTable accel(frame, {{VK_DELETE, 777, FVIRTKEY}}, nullptr);
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_Delete);
    ASSERT_EQ(Count(MsgKind::Command), 1u);
    for (auto& m : log) {
        if (m.kind == MsgKind::Command) {
            EXPECT_EQ(m.id, 777u);
            // The code lets the owner tell a command that came from a key from one chosen on a
            // menu.
            EXPECT_EQ(m.code, kAcceleratorCode);
        }
    }
    EXPECT_EQ(Count(MsgKind::KeyDown), 0u) << "the key is eaten";
}

// An in-place edit window over the frame takes its keys as text: Delete
// deletes and the frame's accelerators for the same keys do not run.
TEST_F(MenuTest, KeysTypedIntoAnEditWindowAreNotAccelerators)
{
    AcceleratorTable accel(frame, {{VK_DELETE, 777, FVIRTKEY}, {'N', ID_FILE_NEW, FVIRTKEY | FCONTROL}}, &router);
    const Hwnd edit = CreateEditWindow(frame, 9, WS_CHILD | WS_VISIBLE | ES_MULTILINE, Rect16{0, 0, 120, 40});
    ASSERT_NE(edit, kNoWindow);
    ASSERT_TRUE(EditWindowSetText(edit, "abc"));
    // The range 0 to -1 selects the whole text, so one Delete is enough to turn "abc" into an
    // empty string.
    ASSERT_TRUE(EditWindowSelect(edit, 0, -1));
    // The keys go to the inner text widget, as they do when a user types, so the table sees a
    // receiver that lies inside the frame and still has to leave it alone.
    auto* box = PWindow::FromHwnd(edit)->findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(EditWindowText(edit), "");
    // The frame itself still has them.
    QTest::keyClick(PWindow::FromHwnd(frame), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, std::vector<std::uint32_t>{ID_FILE_NEW});
    DestroyWindow(edit);
}

// A bar's panel is a dialog of its own held inside the frame (docked or
// floating): typing in its edit box leaves the frame's shortcuts working. A
// modal dialog over the frame keeps its keys.
TEST_F(MenuTest, AcceleratorsReachTheFrameFromItsBarPanelsButNotFromAModalDialog)
{
    AcceleratorTable accel(frame, {{'N', ID_FILE_NEW, FVIRTKEY | FCONTROL}}, &router);
    DialogTemplate t;
    t.style = WS_CHILD;
    t.rect = DialogUnitsRect{0, 0, 100, 20};
    DialogControl edit;
    edit.className = "Edit";
    edit.id = 5;
    edit.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    edit.rect = DialogUnitsRect{2, 2, 60, 12};
    t.controls = {edit};
    const Hwnd panel = CreateDialogIndirect(t, frame, DefWindowProc);
    ASSERT_NE(panel, kNoWindow);
    // Held inside the frame, as a dialog bar holds it.
    auto* holder = new QDockWidget(PWindow::FromHwnd(frame));
    holder->setWidget(PWindow::FromHwnd(panel));
    holder->show();
    QWidget* box = PDialog::FromHwnd(panel)->FindControl(5)->widget;
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, std::vector<std::uint32_t>{ID_FILE_NEW}) << "docked";
    // Floating makes the dock widget a top-level window, but its parent is still the frame. The
    // accelerators must therefore follow the parents and not stop at the window the key was typed
    // in.
    holder->setFloating(true);
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{ID_FILE_NEW, ID_FILE_NEW})) << "floating";

    ran.clear();
    // The same template now describes a popup; its edit box with id 5 is kept, so the key goes to
    // the same kind of control as before.
    t.style = WS_POPUP | WS_CAPTION;
    QObject context;
    // Set up before the dialog opens, because DialogBoxIndirect does not return until the dialog
    // ends. The timer fires inside the modal loop, types the shortcut and ends the dialog with 3,
    // the value expected from the call below.
    QTimer::singleShot(0, &context, [] {
        auto* modal = qobject_cast<PDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(modal, nullptr);
        QTest::keyClick(modal->FindControl(5)->widget, Qt::Key_N, Qt::ControlModifier);
        EndDialog(modal->hwnd(), 3);
    });
    EXPECT_EQ(DialogBoxIndirect(t, frame, DefWindowProc), 3);
    EXPECT_TRUE(ran.empty()) << "the modal dialog's keys stay its own";
    // The dock widget became the panel's parent, so deleting it first would delete the panel too,
    // before DestroyWindow could take it down.
    DestroyWindow(panel);
    delete holder;
}

// The box a long operation shows belongs to the frame, so the frame's
// shortcuts reach it from there; while the operation pumps, whichever pump it
// uses, a shortcut typed into the box starts nothing inside it: its command
// runs once the operation has ended.
TEST_F(MenuTest, ShortcutsTypedIntoAnOperationsBoxWhileItPumpsRunAfterIt)
{
    AcceleratorTable accel(frame, {{'N', ID_FILE_NEW, FVIRTKEY | FCONTROL}}, &router);
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.rect = DialogUnitsRect{0, 0, 100, 40};
    const Hwnd box = CreateDialogIndirect(t, frame, DefWindowProc);
    ASSERT_NE(box, kNoWindow);
    QWidget* boxWidget = PWindow::FromHwnd(box);
    ASSERT_NE(boxWidget, nullptr);
    boxWidget->show();
    QTest::keyClick(boxWidget, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(ran, std::vector<std::uint32_t>{ID_FILE_NEW}) << "outside a pump the shortcut runs from the box";

    // One way of pumping during an operation. typeDuring must call the function it is given while
    // its pump is open, or the test would prove nothing.
    struct Pump {
        const char* name;
        std::function<void(std::function<void()>)> typeDuring;
    };
    const Pump pumps[] = {
        {"the box only",
         [box](const std::function<void()>& type) {
             // The pump object opens its scope when it is made, so the key is typed before Pump()
             // runs. That gives Pump() the chance to run the held command, which it must not take.
             PumpWindowOnly pump(box);
             type();
             pump.Pump();
         }},
        {"everything",
         [](const std::function<void()>& type) {
             // Here the key is typed from a zero timer that fires within Pump() itself. The
             // context object limits the timer to this call.
             QObject context;
             QTimer::singleShot(0, &context, type);
             PumpAll().Pump();
         }},
    };
    for (const Pump& p : pumps) {
        SCOPED_TRACE(p.name);
        ran.clear();
        bool typed = false;
        p.typeDuring([&] {
            // Stays false if the function is never called or no pump is open, so the empty list
            // checked below cannot pass for the wrong reason.
            typed = PumpScopeOpen();
            QTest::keyClick(boxWidget, Qt::Key_N, Qt::ControlModifier);
        });
        EXPECT_TRUE(typed) << "the key came while the pump ran";
        EXPECT_TRUE(ran.empty()) << "nothing ran inside the pump";
        // The pump has closed, so the held command is free to run on this turn of the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, std::vector<std::uint32_t>{ID_FILE_NEW}) << "the command ran once, after the pump";
    }
    ran.clear();
    QTest::keyClick(boxWidget, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, std::vector<std::uint32_t>{ID_FILE_NEW}) << "after the operation the shortcut runs at once";
    DestroyWindow(box);
}

TEST_F(MenuTest, TrackPopupReturnsTheChosenCommand)
{
    MenuItem popup = MenuItem::Popup(
        "", {MenuItem::Command("Nothing", kNoHandler), MenuItem::Command("Toggle", kToggle)});
    // TrackPopupMenu blocks until the menu closes, so the keys are scheduled beforehand and arrive
    // while it is waiting.
    QTimer::singleShot(0, TestScope(), [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(menu->actions().at(0)->isEnabled());
        // The disabled first item is skipped by the keyboard.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The handler has already run when the call returns with the id, so ran is checked without
    // waiting, unlike a choice from the menu bar.
    EXPECT_EQ(TrackPopupMenu(popup, QPoint(10, 10), &router, true), kToggle);
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{kToggle}));
    QTimer::singleShot(0, TestScope(), [] {
        if (auto* menu = QApplication::activePopupWidget())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    // Closing the menu with Escape returns 0, which stands for no choice.
    EXPECT_EQ(TrackPopupMenu(popup, QPoint(10, 10), &router, true), 0u);
}

}  // namespace

namespace {

TEST_F(MenuTest, BarControlsFollowTheirUpdateHandlers)
{
    QWidget panel;
    auto* check = new QCheckBox("Anti-alias", &panel);
    // The id is kept as a dynamic property on the widget, and that is how the update finds the
    // handler for it. The controls belong to the panel and are deleted with it.
    check->setProperty(kControlIdProperty, 1560u);
    auto* button = new QPushButton("Apply", &panel);
    button->setProperty(kControlIdProperty, 1415u);
    auto* orphan = new QPushButton("Other", &panel);
    orphan->setProperty(kControlIdProperty, 1702u);
    // Marks a control that is useless without a handler. Only this one is greyed for lacking one;
    // the edit box has an id and no handler either, but stays enabled.
    orphan->setProperty(kNeedsHandlerProperty, true);
    // An edit (like a slider or a self-checking box) works without a handler.
    auto* edit = new QLineEdit("7", &panel);
    edit->setProperty(kControlIdProperty, 1098u);
    auto* plain = new QPushButton("No id", &panel);
    int state = 1;
    // Both handlers read state when the update runs: 1 gives a checked box and an enabled Apply, 2
    // a half-checked box, 0 an unchecked box and a disabled button that reads Applied.
    app.commands()
        .OnUpdate(1560, [&](CmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(state);
        })
        .OnUpdate(1415, [&](CmdUI& ui) {
            ui.Enable(state != 0);
            ui.SetText(state ? "Apply" : "Applied");
        });
    UpdateDialogControls(&panel, router, true);
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(orphan->isEnabled()) << "no handler anywhere";
    EXPECT_TRUE(edit->isEnabled()) << "an edit needs no handler";
    EXPECT_TRUE(plain->isEnabled()) << "widgets without an id are left alone";
    state = 2;
    UpdateDialogControls(&panel, router, true);
    // The check values are not Qt's own: 2 means half checked here, while Qt::PartiallyChecked is
    // 1 and Qt::Checked is 2, so the update has to translate them and not cast.
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    state = 0;
    UpdateDialogControls(&panel, router, true);
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Applied");
    // With false, a missing handler is no reason to change a control, so the button stays as the
    // earlier passes left it: disabled, and not enabled again.
    UpdateDialogControls(&panel, router, false);
    EXPECT_FALSE(orphan->isEnabled()) << "without auto-disable nothing changes it";
}

}  // namespace

namespace {

TEST_F(MenuTest, HoverGivesThePromptIdAndTheEndOfTheSessionClearsIt)
{
    MenuBar bar(frame, &router);
    bar.Build(FileMenu());
    std::vector<std::uint32_t> prompts;
    bar.SetPromptHandler([&](std::uint32_t id) { prompts.push_back(id); });
    QMenu* file = TopMenu(bar, 0);
    file->popup(QPoint(0, 0));
    // hover() emits the signal without a mouse. Open is disabled at this point, yet its prompt is
    // still reported, so a grey item can explain itself too.
    bar.FindAction(ID_FILE_OPEN)->hover();
    bar.FindAction(ID_APP_EXIT)->hover();
    file->close();
    // The closing 0 comes once the menu session has ended, which takes a turn of the event loop.
    // Moving from one item to the next sends no 0 in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.size() == 3; }, kPatienceMs));
    EXPECT_EQ(prompts, (std::vector<std::uint32_t>{ID_FILE_OPEN, ID_APP_EXIT, 0}));
}

}  // namespace

}  // namespace menus_test
