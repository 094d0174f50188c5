/*
 * Builds dialogs from templates in memory or from compiled resources, drives them with toolkit key
 * and mouse events, and compares the messages that their procedure receives. The fixture's Proc
 * logs a message and then passes it to the handler a test has set; Take reads the log and empties
 * it, so each check covers what happened since the one before. Modal runs block their caller, so
 * the tests act on them from a timer queued beforehand. The last tests load the program's own
 * templates and check that labels fit and that arrows sit beside their fields.
 */
#include "platform/dialog_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <set>
#include <sstream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/dc.h"
#include "platform/dialog_units.h"
#include "platform/qt/menus.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_library.h"
#include "platform/surface.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"
#include "tests/platform/qt/support/dialog_controls.h"
#include "tests/support/program_library.h"
#include "tests/support/test_scope.h"
#include "tests/support/patience.h"

namespace dialog_box_test {

namespace {

// Wraps the controls in a captioned popup. Sizes are in dialog units, not pixels, and the default
// of 220 by 140 becomes 330 by 228 pixels. The style leaves out WS_VISIBLE, so a test that needs
// the dialog on screen calls Activate.
DialogTemplate Tpl(std::vector<DialogControl> controls, std::int16_t w = 220, std::int16_t h = 140)
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.rect = DialogUnitsRect{0, 0, w, h};
    t.caption = "Test";
    t.controls = std::move(controls);
    return t;
}

// What the tests compare: the kind, the id and the code of each message.
struct Seen {
    MsgKind kind;
    std::uint32_t id;
    std::uint16_t code;
    // The position for scroll messages. Take writes 0 here for commands, so that they compare
    // equal to what Cmd builds.
    int value;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets a failed comparison print the messages as numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Seen& s)
{
    return o << "{" << static_cast<int>(s.kind) << "," << s.id << "," << s.code << "," << s.value << "}";
}

// Shorthand for an expected command. Its value is 0 because Take blanks the value of commands.
Seen Cmd(std::uint32_t id, std::uint16_t code) { return Seen{MsgKind::Command, id, code, 0}; }

// Shared ground for the dialog tests: it starts the platform layer, keeps a list of the windows to
// destroy, and records messages and beeps. Tests change behaviour by assigning the handler, which
// works after a dialog exists too, because Proc looks it up anew for each message.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        // The beep handler captures this fixture, so TearDown has to take it away before the
        // fixture is gone.
        SetBeepHandler([this] { ++beeps; });
    }
    // Takes things down in order: the windows a test left open, then deletions still waiting in
    // the event queue, then the window tables. The fixture has to outlive the windows, since their
    // procedures write to its log.
    void TearDown() override
    {
        for (Hwnd h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        // Deferred deletions normally wait for an event loop to run. They are carried out here so
        // that no widget outlives the reset of the window tables.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        SetBeepHandler({});
    }

    // Logs before it calls the handler, so a message stays in the log even if the handler destroys
    // the window. With no handler set the answer is 0, which means not handled. The procedure
    // holds a pointer to the fixture and must not outlive it.
    WindowProc Proc()
    {
        return [this](const Msg& m) -> std::intptr_t {
            log.push_back(m);
            return handler ? handler(m) : 0;
        };
    }

    // Creates a dialog without an owner and notes it for TearDown. InitDialog reaches Proc during
    // this call, so a handler that should see it must be set before. With dialogKeys true, Return
    // and Esc run the default and cancel commands.
    Hwnd Modeless(const DialogTemplate& t, bool dialogKeys = false)
    {
        Hwnd h = CreateDialogIndirect(t, kNoWindow, Proc(), dialogKeys);
        made.push_back(h);
        return h;
    }

    // Shows the dialog and makes it the active window, so the focus moves.
    void Activate(Hwnd h)
    {
        QWidget* w = PDialog::FromHwnd(h);
        w->show();
        w->activateWindow();
        // Waits because activation comes from the window system some time after it is asked for.
        // Keys and focus checks before that point could go astray. A failure here leaves this
        // helper only; the test itself goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, kPatienceMs));
    }

    // Finds the toolkit widget behind a control id, or null if the dialog has no such control or
    // its widget is gone. The handle must belong to a live dialog.
    QWidget* Widget(Hwnd h, int id)
    {
        const PDialog::Control* c = PDialog::FromHwnd(h)->FindControl(id);
        return c ? c->widget.data() : nullptr;
    }

    // Commands and scroll messages since the last look.
    std::vector<Seen> Take(std::initializer_list<MsgKind> kinds = {MsgKind::Command, MsgKind::HScroll,
                                                                     MsgKind::VScroll})
    {
        std::vector<Seen> out;
        for (const Msg& m : log)
            if (std::find(kinds.begin(), kinds.end(), m.kind) != kinds.end())
                out.push_back(Seen{m.kind, m.id, m.code,
                                   m.kind == MsgKind::Command ? 0 : static_cast<int>(m.value)});
        // Empties the whole log, including messages of kinds that were not asked for. Two calls in
        // a row for different kinds would therefore lose the second kind.
        log.clear();
        return out;
    }

    // The windows to destroy at the end. A test may destroy one earlier, which is why TearDown
    // asks IsWindow first.
    std::vector<Hwnd> made;
    std::vector<Msg> log;
    // What the running test answers to messages; may be empty.
    std::function<std::intptr_t(const Msg&)> handler;
    int beeps = 0;
};

TEST_F(DialogTest, ControlRectanglesAndClientSizeComeFromDialogUnits)
{
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 160, 6, 50, 14, "OK"),
        Ctl("Edit", 339, WS_BORDER | WS_TABSTOP, 60, 10, 40, 12),
        Ctl("Static", -1, SS_LEFT, 7, 3, 1, 1, "x"),
    }));
    ASSERT_NE(h, kNoWindow);
    // A horizontal unit is 3/2 of a pixel and a vertical one 13/8: 220 becomes 330, and 140
    // becomes 227.5, rounded up to 228.
    EXPECT_EQ(GetClientRect(h), (Rect16{0, 0, 330, 228}));
    // Left is 160 * 3/2 = 240 and top is 6 * 13/8 = 9.75, rounded to 10. The size of 50 by 14
    // becomes 75 by 23, which gives 315 and 33.
    EXPECT_EQ(GetDlgItemRect(h, 1), (Rect16{240, 10, 315, 33}));
    EXPECT_EQ(GetDlgItemRect(h, 339), (Rect16{90, 16, 150, 36}));
    // Position and size are rounded apart: 7 units give 10.5, so 11, and a width of 1 gives 1.5,
    // so 2, which ends at 13. Rounding the right edge itself, 8 units, would give 12.
    EXPECT_EQ(GetDlgItemRect(h, -1), (Rect16{11, 5, 13, 7}));
    // An id that is not in the dialog gives an empty rectangle and no failure.
    EXPECT_EQ(GetDlgItemRect(h, 77), Rect16{});
    // Moving takes pixels, unlike the template, so the same numbers come back unscaled.
    EXPECT_TRUE(MoveDlgItem(h, 339, Rect16{1, 2, 31, 22}));
    EXPECT_EQ(GetDlgItemRect(h, 339), (Rect16{1, 2, 31, 22}));
    EXPECT_EQ(PDialog::FromHwnd(h)->windowTitle().toStdString(), "Test");
}

TEST_F(DialogTest, ControlsAreMadeByClassAndStyle)
{
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 10, BS_PUSHBUTTON, 0, 0, 20, 10, "Push"),
        Ctl("Button", 11, BS_AUTOCHECKBOX, 0, 0, 20, 10, "Check"),
        Ctl("Button", 12, BS_AUTORADIOBUTTON, 0, 0, 20, 10, "Radio"),
        Ctl("Button", 13, BS_GROUPBOX, 0, 0, 20, 10, "Group"),
        Ctl("Edit", 14, 0, 0, 0, 20, 10),
        Ctl("ComboBox", 15, CBS_DROPDOWNLIST, 0, 0, 20, 40),
        Ctl("ListBox", 16, LBS_NOTIFY, 0, 0, 20, 40),
        Ctl("Static", 17, SS_CENTER, 0, 0, 20, 10, "&Label"),
        Ctl("ScrollBar", 18, SBS_VERT, 0, 0, 10, 40),
        Ctl("msctls_trackbar32", 19, TBS_AUTOTICKS, 0, 0, 40, 10),
        Ctl("msctls_progress32", 20, 0, 0, 0, 40, 10),
        Ctl("UserItem", 21, 0, 0, 0, 40, 40),
        Ctl("Edit", 22, WS_DISABLED, 0, 0, 20, 10),
        Ctl("ComboBox", 23, CBS_DROPDOWN, 0, 0, 20, 40),
    }));
    auto* push = qobject_cast<QPushButton*>(Widget(h, 10));
    ASSERT_NE(push, nullptr);
    // In a toolkit dialog a push button is auto-default unless told otherwise, and would become
    // the default as soon as it takes the focus. Here the template names the default button.
    EXPECT_FALSE(push->autoDefault());
    EXPECT_NE(qobject_cast<QCheckBox*>(Widget(h, 11)), nullptr);
    auto* radio = qobject_cast<QRadioButton*>(Widget(h, 12));
    ASSERT_NE(radio, nullptr);
    // The toolkit's own exclusion joins all radio buttons of one parent into a single set. It has
    // to be off because groups here are split by WS_GROUP within the same parent.
    EXPECT_FALSE(radio->autoExclusive());
    EXPECT_NE(qobject_cast<QGroupBox*>(Widget(h, 13)), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(Widget(h, 14)), nullptr);
    auto* combo = qobject_cast<QComboBox*>(Widget(h, 15));
    ASSERT_NE(combo, nullptr);
    // A drop-down list offers a choice from its items, while the plain drop-down style below also
    // has a field to type in.
    EXPECT_FALSE(combo->isEditable());
    EXPECT_TRUE(qobject_cast<QComboBox*>(Widget(h, 23))->isEditable());
    EXPECT_NE(qobject_cast<QListWidget*>(Widget(h, 16)), nullptr);
    auto* label = qobject_cast<QLabel*>(Widget(h, 17));
    ASSERT_NE(label, nullptr);
    // The mark is the toolkit's access key, shown as the underlined letter
    // (not as "&"), for the control after the label.
    EXPECT_EQ(label->buddy(), Widget(h, 18));
    EXPECT_EQ(GetDlgItemText(h, 17), "&Label");  // the text is kept
    EXPECT_EQ(qobject_cast<QScrollBar*>(Widget(h, 18))->orientation(), Qt::Vertical);
    auto* track = qobject_cast<QSlider*>(Widget(h, 19));
    ASSERT_NE(track, nullptr);
    // Without TBS_VERT a trackbar lies level.
    EXPECT_EQ(track->orientation(), Qt::Horizontal);
    EXPECT_EQ(track->tickInterval(), 1);
    EXPECT_NE(qobject_cast<QProgressBar*>(Widget(h, 20)), nullptr);
    // Mouse events pass through a user item to the dialog beneath, whose procedure hears them in
    // dialog coordinates.
    EXPECT_TRUE(Widget(h, 21)->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(IsDlgItemEnabled(h, 22));
    EXPECT_TRUE(IsDlgItemEnabled(h, 14));
    // Input-blocking disable of the dialog does not grey its controls.
    EnableWindow(h, false);
    // The toolkit reports children as disabled as soon as their parent widget is. This holds only
    // if EnableWindow blocks input in a different way.
    EXPECT_TRUE(Widget(h, 14)->isEnabled());
    // A bar's update disables for want of a handler only the push buttons and
    // the buttons that do not check themselves.
    const auto needsHandler = [&](int id) { return Widget(h, id)->property(kNeedsHandlerProperty).toBool(); };
    EXPECT_TRUE(needsHandler(10));
    // The automatic check box and radio button, the edit, the lists and the trackbar can all be
    // used without a command handler. A widget that lacks the property also reads as false.
    for (int id : {11, 12, 14, 15, 16, 19})
        EXPECT_FALSE(needsHandler(id)) << id;
}

// A drop-down combo box whose text is typed keeps the text as typed: it is
// not completed to an item that begins with it, and Return adds nothing to
// the list.
TEST_F(DialogTest, ATypedComboBoxTextIsNeitherCompletedNorAdded)
{
    Hwnd h = Modeless(Tpl({Ctl("ComboBox", 23, CBS_DROPDOWN, 0, 0, 80, 40)}));
    auto* combo = qobject_cast<QComboBox*>(Widget(h, 23));
    ASSERT_NE(combo, nullptr);
    // The field must exist before keys are sent to it.
    ASSERT_NE(combo->lineEdit(), nullptr);
    combo->addItem(QStringLiteral("/photos/old"));
    combo->addItem(QStringLiteral("/mnt"));
    // Starts from "/mnt", so that the typed text cannot be mistaken for the text shown at first.
    combo->setCurrentIndex(1);
    combo->lineEdit()->selectAll();
    // The typed text is the beginning of "/photos/old". The toolkit's usual completer would fill
    // in the rest, and the field would read "/photos/old" after these keys.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("/photos"));
    EXPECT_EQ(GetDlgItemText(h, 23), "/photos");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(GetDlgItemText(h, 23), "/photos");
    // By default an editable combo box of the toolkit appends the typed text on Return, which
    // would make this 3.
    EXPECT_EQ(combo->count(), 2);
}

// The templates are laid out for the classic dialog font: the machine's font
// for the template's face is made small enough that the texts the templates
// were written with fit their controls.
TEST_F(DialogTest, TheDialogFontFitsTheLayoutsCharacterWidth)
{
    auto t = Tpl({
        Ctl("Static", 10, 0, 13, 84, 36, 9, "&Horizontal:"),
        Ctl("Button", 11, BS_AUTORADIOBUTTON, 93, 131, 72, 10, "&Black and white"),
    });
    // The font has to be marked as present for its face and size to count.
    t.font.present = true;
    t.font.pointSize = 8;
    t.font.face = "MS Sans Serif";
    Hwnd h = Modeless(t);
    const QFont font = Widget(h, 10)->font();
    const QFontMetricsF metrics(font);
    // The average character width in the classic way: the width of all 52 letters over 26, plus
    // one, halved. If the letters take 286 pixels, that is 11, then 12, then 6. The layout's
    // horizontal scale rests on this average, so a wider font would overflow controls sized in
    // dialog units.
    const double average =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    EXPECT_LE(average, kDialogBaseX + 0.1);
    // At 96 pixels an inch 8 points are about 10.7 pixels, and three quarters of that are 8. Below
    // this, fitting the width would cost too much legibility.
    EXPECT_GE(font.pixelSize(), 8) << "never below three quarters of 8 points";
    // A label's text fits its width.
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Horizontal:")), Widget(h, 10)->width());
    // A radio button's text fits beside its mark.
    auto* radio = qobject_cast<QRadioButton*>(Widget(h, 11));
    ASSERT_NE(radio, nullptr);
    // The size hint takes in the mark and the gap beside it, so this asks more than the text width
    // alone would.
    EXPECT_LE(radio->sizeHint().width(), radio->width());
}

// A push-like radio button or check box is drawn as a push button, in when
// checked; it has no mark, so its text has the whole width.
TEST_F(DialogTest, PushLikeButtonsLookLikePushButtons)
{
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 20, BS_AUTORADIOBUTTON | BS_PUSHLIKE, 0, 0, 40, 12, "Multiple"),
        Ctl("Button", 21, BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, 20, 40, 12, "Bold"),
    }));
    for (int id : {20, 21}) {
        SCOPED_TRACE(id);
        auto* button = qobject_cast<QAbstractButton*>(Widget(h, id));
        ASSERT_NE(button, nullptr);
        // A push button beside it on the same dialog, of the same size.
        QPushButton plain(button->text(), button->parentWidget());
        // The reference button gets the same font and, below, the same size and checkable state,
        // so that a difference in the images can come only from how the two are drawn. It lives on
        // the stack although it has a parent: at the end of each turn it is destroyed and leaves
        // the dialog's list of children.
        plain.setFont(button->font());
        plain.setCheckable(true);
        // Keeps the focus, and the frame drawn with it, away from the reference button.
        plain.setFocusPolicy(Qt::NoFocus);
        // Row 60 lies below both controls under test, so the reference covers neither.
        plain.setGeometry(QRect(QPoint(0, 60), button->size()));
        plain.show();
        for (bool checked : {false, true}) {
            button->setChecked(checked);
            plain.setChecked(checked);
            // Compares whole pictures pixel by pixel, once out and once pressed in.
            EXPECT_EQ(button->grab().toImage(), plain.grab().toImage()) << checked;
        }
        button->setChecked(false);
        // Clicks near the corner, well away from the text. An ordinary check box or radio button
        // answers only around its mark and label.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(button->isChecked()) << "the whole face takes the click";
    }
}

TEST_F(DialogTest, InitDialogComesFirstAndItsAnswerDecidesTheFocus)
{
    auto t = Tpl({
        Ctl("Static", -1, 0, 0, 0, 20, 10, "x"),
        Ctl("Edit", 5, WS_TABSTOP, 0, 0, 20, 10),
        Ctl("Edit", 6, WS_TABSTOP, 0, 20, 20, 10),
    });
    Hwnd h = Modeless(t);
    ASSERT_FALSE(log.empty());
    // Nothing may reach the procedure before InitDialog, since programs set up in it what later
    // messages rely on.
    EXPECT_EQ(log.front().kind, MsgKind::InitDialog);
    Activate(h);
    // The static comes first in the template but is no Tab stop, so the first edit gets the focus.
    EXPECT_EQ(GetDlgFocusId(h), 5);

    // Answering 0 keeps the focus where the procedure put it.
    handler = [](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::InitDialog) {
            SetDlgItemFocus(m.hwnd, 6);
            return 0;
        }
        return 0;
    };
    // The handler is in place before this call because InitDialog is sent while the dialog is
    // being created.
    Hwnd h2 = Modeless(t);
    Activate(h2);
    // Activating the dialog afterwards must not move the focus back to the first stop, which is 5.
    EXPECT_EQ(GetDlgFocusId(h2), 6);
}

TEST_F(DialogTest, ButtonClicksNotifyAfterTheirOwnToggle)
{
    // WS_GROUP starts a group that runs to the next control with that style: 20 and 21 are one
    // group and 30 begins another.
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 10, BS_PUSHBUTTON, 0, 0, 40, 14, "Push"),
        Ctl("Button", 11, BS_AUTOCHECKBOX, 0, 20, 40, 10, "Auto"),
        Ctl("Button", 12, BS_CHECKBOX, 0, 30, 40, 10, "Manual"),
        Ctl("Button", 20, BS_AUTORADIOBUTTON | WS_GROUP, 0, 40, 40, 10, "A"),
        Ctl("Button", 21, BS_AUTORADIOBUTTON, 0, 50, 40, 10, "B"),
        Ctl("Button", 30, BS_AUTORADIOBUTTON | WS_GROUP, 0, 60, 40, 10, "C"),
    }));
    Activate(h);
    // A value that no check state has, so a command that never came would show up as -1.
    int checkSeen = -1;
    // Reads the state from inside the notification. The toggle must be finished by then, because
    // programs act on the new state in this very place.
    handler = [&](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Command && m.id == 11)
            checkSeen = IsDlgButtonChecked(m.hwnd, 11);
        return 0;
    };
    // Checks one button in each group, so that the click on 21 has one mark to clear and one to
    // leave alone.
    CheckDlgButton(h, 20, BST_CHECKED);
    CheckDlgButton(h, 30, BST_CHECKED);
    log.clear();
    for (int id : {10, 11, 12, 21})
        QTest::mouseClick(Widget(h, id), Qt::LeftButton);
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(10, BN_CLICKED), Cmd(11, BN_CLICKED), Cmd(12, BN_CLICKED),
                                         Cmd(21, BN_CLICKED)}));
    EXPECT_EQ(checkSeen, BST_CHECKED);                   // the procedure sees the new state
    EXPECT_EQ(IsDlgButtonChecked(h, 12), BST_UNCHECKED);  // a plain check box is left to the program
    EXPECT_EQ(IsDlgButtonChecked(h, 21), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, 20), BST_UNCHECKED);  // same group
    EXPECT_EQ(IsDlgButtonChecked(h, 30), BST_CHECKED);    // another group
    // Clicking the checked automatic radio button keeps it checked.
    QTest::mouseClick(Widget(h, 21), Qt::LeftButton);
    EXPECT_EQ(IsDlgButtonChecked(h, 21), BST_CHECKED);

    // The arguments are the first and last id of the range and then the one to check; the others
    // in the range are cleared.
    EXPECT_TRUE(CheckRadioButton(h, 20, 21, 20));
    EXPECT_EQ(IsDlgButtonChecked(h, 20), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, 21), BST_UNCHECKED);
    EXPECT_TRUE(CheckDlgButton(h, 11, BST_INDETERMINATE));
    // The third state has to come back as itself and not be flattened to checked.
    EXPECT_EQ(IsDlgButtonChecked(h, 11), BST_INDETERMINATE);
    log.clear();
    EXPECT_TRUE(Take().empty());  // programmatic checks notify nothing
}

TEST_F(DialogTest, EditsNotifyChangesTypedOrSetAndTheirFocus)
{
    Hwnd h = Modeless(Tpl({
        Ctl("Edit", 5, WS_TABSTOP, 0, 0, 40, 12),
        Ctl("Edit", 6, WS_TABSTOP, 0, 20, 40, 12),
    }));
    Activate(h);
    // Drops the messages of creation and activation, among them the focus notice of the first
    // edit.
    log.clear();
    EXPECT_TRUE(SetDlgItemText(h, 6, "12"));
    EXPECT_TRUE(SetDlgItemText(h, 6, "12"));  // the same text notifies again
    // Each change sends EN_UPDATE and then EN_CHANGE. The toolkit stays silent when the text set
    // equals the old one, so the second pair does not come from its change signal alone.
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(6, EN_UPDATE), Cmd(6, EN_CHANGE), Cmd(6, EN_UPDATE), Cmd(6, EN_CHANGE)}));
    bool ok = false;
    EXPECT_EQ(GetDlgItemInt(h, 6, &ok), 12);
    EXPECT_TRUE(ok);

    // Edit 5 has had the focus since the dialog was activated, so this sends no EN_SETFOCUS. That
    // is why the list below starts with the first key.
    SetDlgItemFocus(h, 5);
    QTest::keyClicks(Widget(h, 5), "ab");
    SetDlgItemFocus(h, 6);
    // Two keys give two pairs of notices. When the focus moves, the field being left is told
    // before the one entered.
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(5, EN_UPDATE), Cmd(5, EN_CHANGE), Cmd(5, EN_UPDATE), Cmd(5, EN_CHANGE),
                                         Cmd(5, EN_KILLFOCUS), Cmd(6, EN_SETFOCUS)}));
    EXPECT_EQ(GetDlgItemText(h, 5), "ab");
    // Text that is no number gives 0, the same as a real zero. The flag is what tells them apart.
    EXPECT_EQ(GetDlgItemInt(h, 5, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(SetDlgItemInt(h, 5, -40));
    EXPECT_EQ(GetDlgItemInt(h, 5, &ok), -40);
    EXPECT_TRUE(ok);

    // Selecting all, as the framework does for a value out of range.
    SetDlgItemText(h, 5, "1234");
    EXPECT_TRUE(SelectDlgItemText(h, 5));
    EXPECT_EQ(static_cast<QLineEdit*>(Widget(h, 5))->selectedText().toStdString(), "1234");
    EXPECT_TRUE(SelectDlgItemText(h, 5, 1, 3));
    // The end is exclusive: positions 1 and 2 of "1234" are "23".
    EXPECT_EQ(static_cast<QLineEdit*>(Widget(h, 5))->selectedText().toStdString(), "23");
    SetDlgItemText(h, 5, "");
    EXPECT_TRUE(LimitDlgItemText(h, 5, 3));
    QTest::keyClicks(Widget(h, 5), "9876");
    // The fourth key is dropped once the limit of three is reached.
    EXPECT_EQ(GetDlgItemText(h, 5), "987");
}

TEST_F(DialogTest, ComboAndListBoxesNotifyUserChoicesOnly)
{
    // Lists 16 and 17 differ only in LBS_NOTIFY and in their place, so the clicks below show what
    // the style does.
    Hwnd h = Modeless(Tpl({
        Ctl("ComboBox", 15, CBS_DROPDOWNLIST | WS_TABSTOP, 0, 0, 60, 60),
        Ctl("ListBox", 16, LBS_NOTIFY | WS_TABSTOP, 0, 20, 60, 60),
        Ctl("ListBox", 17, WS_TABSTOP, 70, 20, 60, 60),
    }));
    Activate(h);
    ComboBoxControl combo(h, 15);
    ASSERT_TRUE(combo.Exists());
    // The answer is the index of the new item. The number passed along is data the program keeps
    // with it.
    EXPECT_EQ(combo.AddString("Pixels", 7), 0);
    EXPECT_EQ(combo.AddString("Inches", 2), 1);
    EXPECT_EQ(combo.AddString("Centimetres", 3), 2);
    // A combo box of the toolkit selects the first item added to it by itself. Here nothing is
    // chosen until the program or the user chooses.
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_TRUE(combo.SetCurSel(1));
    // Three items have indexes 0 to 2, so 3 is refused and the earlier choice stays.
    EXPECT_FALSE(combo.SetCurSel(3));
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetItemData(2), 3);
    EXPECT_EQ(combo.GetText(0), "Pixels");
    EXPECT_EQ(GetDlgItemText(h, 15), "Inches");
    EXPECT_TRUE(Take().empty());

    SetDlgItemFocus(h, 15);
    // One step down from "Inches", index 1, and this time by the user, so it notifies.
    QTest::keyClick(Widget(h, 15), Qt::Key_Down);
    EXPECT_EQ(combo.GetCurSel(), 2);
    auto* cb = static_cast<QComboBox*>(Widget(h, 15));
    // Opens and closes the list without choosing, which must give a close-up notice and no change
    // of selection.
    cb->showPopup();
    cb->hidePopup();
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(15, CBN_SELCHANGE), Cmd(15, CBN_CLOSEUP)}));
    combo.ResetContent();
    EXPECT_EQ(combo.Count(), 0);

    ListBoxControl list(h, 16), quiet(h, 17);
    for (const char* s : {"one", "two", "three"}) {
        list.AddString(s);
        quiet.AddString(s);
    }
    EXPECT_TRUE(list.SetCurSel(0));
    EXPECT_EQ(list.GetCurSel(), 0);
    // Adding items and choosing by program are silent for list boxes as well.
    EXPECT_TRUE(Take().empty());
    for (QListWidget* lw : {static_cast<QListWidget*>(Widget(h, 16)), static_cast<QListWidget*>(Widget(h, 17))}) {
        // Clicks the middle of the third row. The events go to the viewport because that is the
        // widget inside a list that takes the mouse.
        QRect r = lw->visualItemRect(lw->item(2));
        QTest::mouseClick(lw->viewport(), Qt::LeftButton, {}, r.center());
    }
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(quiet.GetCurSel(), 2);
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(16, LBN_SELCHANGE)}));  // 17 has no notify style
    EXPECT_EQ(list.GetText(1), "two");
}

TEST_F(DialogTest, TrackbarsAndScrollBarsSendScrollCodesWithEndOfTrack)
{
    // One level trackbar, one upright one and an upright scroll bar. The level one sends HScroll,
    // the other two VScroll.
    Hwnd h = Modeless(Tpl({
        Ctl("msctls_trackbar32", 30, WS_TABSTOP, 0, 0, 100, 15),
        Ctl("msctls_trackbar32", 31, TBS_VERT | WS_TABSTOP, 110, 0, 15, 100),
        Ctl("ScrollBar", 32, SBS_VERT | WS_TABSTOP, 130, 0, 10, 100),
    }));
    Activate(h);
    RangeControl track(h, 30);
    track.SetRange(0, 100);
    track.SetPos(10);
    // Steps of 5 and 25 differ from each other and from the defaults, so the results below show
    // which step a key took.
    track.SetLineSize(5);
    track.SetPageSize(25);
    track.ClearTicks();
    for (int t = 25; t < 100; t += 25)
        track.SetTick(t);
    EXPECT_EQ(track.Ticks(), (std::vector<int>{25, 50, 75}));
    EXPECT_EQ(track.GetPos(), 10);
    track.SetPos(500);
    EXPECT_EQ(track.GetPos(), 100);  // kept in the range
    track.SetPos(10);
    // Setting range, position and ticks by program sends no scroll message.
    EXPECT_TRUE(Take().empty());

    SetDlgItemFocus(h, 30);
    QTest::keyClick(Widget(h, 30), Qt::Key_Right);
    QTest::keyClick(Widget(h, 30), Qt::Key_PageDown);
    // Right takes 10 to 15. Page Down then goes 25 lower, which would be -10 and is held at 0. The
    // codes follow the value and not the key: a falling value is TB_PAGEUP even though Page Down
    // was pressed. Each step carries the position it reached and is closed by TB_ENDTRACK.
    EXPECT_EQ(Take(), (std::vector<Seen>{{MsgKind::HScroll, 30, TB_LINEDOWN, 15},
                                         {MsgKind::HScroll, 30, TB_ENDTRACK, 15},
                                         {MsgKind::HScroll, 30, TB_PAGEUP, 0},
                                         {MsgKind::HScroll, 30, TB_ENDTRACK, 0}}));

    // The keys move the thumb their way: on the level trackbar Up and Page Up
    // raise the value as Right does; on the upright one, whose minimum is at
    // the top, Up goes toward the minimum; a scroll bar keeps Up toward its
    // start.
    const struct {
        int id;
        Qt::Key key;
        // Where the thumb stands before the key and where it must stand after. Control 30 uses its
        // steps of 5 and 25; the others keep the defaults, which give 1 for a line and 20 for a
        // page on control 31.
        int from, to;
    } keys[] = {
        {30, Qt::Key_Up, 10, 15},    {30, Qt::Key_Down, 10, 5},     {30, Qt::Key_Right, 10, 15},
        {30, Qt::Key_Left, 10, 5},   {30, Qt::Key_PageUp, 10, 35},  {30, Qt::Key_PageDown, 40, 15},
        {30, Qt::Key_Home, 40, 0},   {30, Qt::Key_End, 40, 100},    {31, Qt::Key_Up, 50, 49},
        {31, Qt::Key_Down, 50, 51},  {31, Qt::Key_PageUp, 50, 30},  {31, Qt::Key_Right, 50, 51},
        {32, Qt::Key_Up, 50, 49},    {32, Qt::Key_Down, 50, 51},
    };
    for (const auto& k : keys) {
        RangeControl control(h, k.id);
        // Control 30 has had its range since the start of the test.
        if (k.id != 30)
            control.SetRange(0, 100);
        // Each case starts from its own position, so the cases do not depend on one another.
        control.SetPos(k.from);
        SetDlgItemFocus(h, k.id);
        QTest::keyClick(Widget(h, k.id), k.key);
        EXPECT_EQ(control.GetPos(), k.to) << "control " << k.id << ", key " << k.key;
    }
    (void)Take();
    // Leaves the level trackbar as it was before the table of keys.
    track.SetPos(10);

    // Dragging the thumb of the upright one: tracking, final position, end.
    auto* upright = static_cast<QSlider*>(Widget(h, 31));
    upright->setSliderDown(true);
    // Moving the slider while it is held down is what the toolkit does during a drag. This gives
    // the tracking message, and letting go gives the final position and the end.
    upright->setSliderPosition(40);
    upright->setSliderDown(false);
    EXPECT_EQ(Take(), (std::vector<Seen>{{MsgKind::VScroll, 31, TB_THUMBTRACK, 40},
                                         {MsgKind::VScroll, 31, TB_THUMBPOSITION, 40},
                                         {MsgKind::VScroll, 31, TB_ENDTRACK, 40}}));
    // The position stays where the thumb was released.
    EXPECT_EQ(RangeControl(h, 31).GetPos(), 40);

    RangeControl bar(h, 32);
    bar.SetRange(0, 10);
    bar.SetPos(3);
    SetDlgItemFocus(h, 32);
    QTest::keyClick(Widget(h, 32), Qt::Key_Down);
    // A scroll bar follows the same pattern with its own codes: the step from 3 to 4, then the end
    // of scrolling, both with the new position.
    EXPECT_EQ(Take(), (std::vector<Seen>{{MsgKind::VScroll, 32, SB_LINEDOWN, 4}, {MsgKind::VScroll, 32, SB_ENDSCROLL, 4}}));
}

TEST_F(DialogTest, UpDownStepsItsBuddyWithinTheRange)
{
    // The arrows follow the edit in the template, and UDS_AUTOBUDDY makes the control just before
    // them their buddy.
    Hwnd h = Modeless(Tpl({
        Ctl("Edit", 40, WS_TABSTOP, 10, 10, 40, 12),
        Ctl("msctls_updown32", 41, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 10, 12),
    }));
    UpDownControl ud(h, 41);
    ASSERT_TRUE(ud.Exists());
    EXPECT_EQ(ud.BuddyId(), 40);
    // The arrows took their width from the buddy's right end.
    EXPECT_EQ(GetDlgItemRect(h, 40), (Rect16{15, 16, 60, 36}));
    // The edit ran from 15 to 75. The arrows are 10 units, or 15 pixels, wide and take 60 to 75,
    // so the edit now ends at 60. They also take over its top and bottom.
    EXPECT_EQ(GetDlgItemRect(h, 41), (Rect16{60, 16, 75, 36}));
    ud.SetRange(0, 5);
    ud.SetPos(4);
    // With UDS_SETBUDDYINT the position is written into the edit as text.
    EXPECT_EQ(GetDlgItemText(h, 40), "4");
    log.clear();
    auto* arrows = static_cast<QWidget*>(Widget(h, 41));
    auto buttons = arrows->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The order in which the children are found says nothing about which arrow is which, so the
    // arrow type decides.
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
    up->click();
    up->click();  // at the maximum: nothing
    EXPECT_EQ(GetDlgItemText(h, 40), "5");
    // Two clicks but one pair of notices: the first goes from 4 to 5 and the second changes
    // nothing, so the buddy stays silent.
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(40, EN_UPDATE), Cmd(40, EN_CHANGE)}));
    // A number typed into the buddy is where the arrows go on from.
    SetDlgItemText(h, 40, "2");
    // Counts on from the typed 2 and not from the 5 the arrows had reached.
    down->click();
    EXPECT_EQ(GetDlgItemText(h, 40), "1");
    EXPECT_EQ(ud.GetPos(), 1);
    // Arrow keys in the buddy step only with UDS_ARROWKEYS.
    QTest::keyClick(Widget(h, 40), Qt::Key_Up);
    EXPECT_EQ(GetDlgItemText(h, 40), "1");

    Hwnd keyed = Modeless(Tpl({
        Ctl("Edit", 40, WS_TABSTOP, 10, 10, 40, 12),
        Ctl("msctls_updown32", 41, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 0, 10, 12),
    }));
    // A new UpDownControl for each call is enough, since range and position stay with the dialog.
    UpDownControl(keyed, 41).SetRange(0, 9);
    UpDownControl(keyed, 41).SetPos(3);
    QTest::keyClick(Widget(keyed, 40), Qt::Key_Up);
    QTest::keyClick(Widget(keyed, 40), Qt::Key_Up);
    QTest::keyClick(Widget(keyed, 40), Qt::Key_Down);
    // From 3 up twice and down once: 4, 5, 4.
    EXPECT_EQ(GetDlgItemText(keyed, 40), "4");

    // Without a range the up arrow counts down, as the classic control did.
    Hwnd h2 = Modeless(Tpl({
        Ctl("Edit", 40, WS_TABSTOP, 10, 10, 40, 12),
        Ctl("msctls_updown32", 41, UDS_AUTOBUDDY | UDS_SETBUDDYINT, 0, 0, 10, 12),
    }));
    UpDownControl fresh(h2, 41);
    fresh.SetPos(50);
    PDialog::FromHwnd(h2)->StepUpDown(41, true);
    // The classic control starts out with a lower limit of 100 and an upper limit of 0. Up moves
    // toward the upper limit, so 50 becomes 49.
    EXPECT_EQ(GetDlgItemText(h2, 40), "49");
}

TEST_F(DialogTest, ItemCallsOnMissingDialogsAndControlsDoNothing)
{
    Hwnd h = Modeless(Tpl({Ctl("Edit", 5, 0, 0, 0, 20, 10)}));
    EXPECT_FALSE(HasDlgItem(h, 6));
    // A missing id gives false, an empty text or -1, so callers can address controls that some
    // templates leave out.
    EXPECT_FALSE(SetDlgItemText(h, 6, "x"));
    EXPECT_EQ(GetDlgItemText(h, 6), "");
    EXPECT_FALSE(CheckDlgButton(h, 5, BST_CHECKED));  // not a button
    EXPECT_FALSE(EnableDlgItem(0, 5, true));
    // Control 5 exists but is an edit, so it cannot be used as a combo box. The answer is -1, the
    // same value that stands for no index elsewhere.
    EXPECT_EQ(ComboBoxControl(h, 5).AddString("x"), -1);
    EXPECT_FALSE(RangeControl(h, 5).Exists());
    EXPECT_FALSE(IsDialogWindow(0));
    EXPECT_TRUE(IsDialogWindow(h));
    EXPECT_FALSE(EndDialog(0, 1));
    // The answer says that the control was found, not whether it is visible now.
    EXPECT_TRUE(ShowDlgItem(h, 5, false));
    EXPECT_FALSE(IsDlgItemVisible(h, 5));
    EXPECT_TRUE(ShowDlgItem(h, 5, true));
    // This test does not show its dialog, so the answer concerns the control's own state and not
    // whether it can be seen on screen.
    EXPECT_TRUE(IsDlgItemVisible(h, 5));
}

TEST_F(DialogTest, ADialogDeletedAsAWidgetIsDestroyedWithItsProcedureStillInPlace)
{
    // Dock bars and parents delete their panels as widgets, not through DestroyWindow.
    Hwnd h = Modeless(Tpl({Ctl("Edit", 5, 0, 0, 0, 20, 10)}));
    log.clear();
    // Destroying the widget has to take the handle out of use and still reach the procedure, which
    // is where a program frees what belongs to the dialog.
    delete PDialog::FromHwnd(h);
    EXPECT_FALSE(IsWindow(h));
    // Exactly one message: the dialog must not report its end twice or send other notices on the
    // way down. TearDown finds the handle dead and skips it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, MsgKind::Destroy);
}

TEST_F(DialogTest, DefaultEraseFillsTheButtonFace)
{
    // 40 by 40 units are 60 by 65 pixels, room enough for the red square.
    Hwnd h = Modeless(Tpl({}, 40, 40));
    Activate(h);
    // Lets the first painting finish, so that it cannot wipe out the red drawn next.
    QCoreApplication::processEvents();
    Dc* dc = GetDC(h);
    dc->FillRect(Rect16{0, 0, 10, 10}, SolidBrush(Rgb(255, 0, 0)));
    ReleaseDC(h, dc);
    Rect16 part{0, 0, 5, 5};
    // True asks for the background to be erased. With no handler set the procedure answers 0, so
    // the default erase does the work.
    InvalidateRect(h, &part, true);
    UpdateWindow(h);
    Surface* s = WindowSurface(h);
    // The pixel at 4 lies inside the part made invalid and is erased. The one at 6 is red too, but
    // outside that part, and must stay as it was.
    EXPECT_EQ(s->GetPixel(4, 4), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(s->GetPixel(6, 6), Rgb(255, 0, 0));
}

// --- modal and modeless running ----------------------------------------------------------

DialogTemplate OkCancel()
{
    // A dialog for the keyboard tests. The edit comes first and so gets the focus, 1 is the
    // default button, 2 has the id of the cancel command, and 8 is a button that is neither.
    return Tpl({
        Ctl("Edit", 5, WS_TABSTOP, 10, 10, 60, 12),
        Ctl("Button", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 40, 50, 14, "OK"),
        Ctl("Button", 2, BS_PUSHBUTTON | WS_TABSTOP, 70, 40, 50, 14, "Cancel"),
        Ctl("Button", 8, BS_PUSHBUTTON | WS_TABSTOP, 130, 40, 50, 14, "Other"),
    });
}

// Ends the dialog with the id of any button command.
std::intptr_t EndOnButtons(const Msg& m)
{
    // Passes over other commands, such as the focus and change notices of the edit, which would
    // otherwise end the dialog too early.
    if (m.kind == MsgKind::Command && m.code == BN_CLICKED && (m.id == 1 || m.id == 2 || m.id == 8)) {
        // The id becomes the result of the modal run, so a test can tell from the number which
        // button was pressed.
        EndDialog(m.hwnd, static_cast<int>(m.id));
        return 1;
    }
    return 0;
}

TEST_F(DialogTest, ModalKeysAndCloseBoxRunTheDefaultAndCancelCommands)
{
    handler = EndOnButtons;
    struct Case {
        const char* name;
        // What the user does. It runs inside the modal loop, on the dialog's handle.
        std::function<void(Hwnd)> act;
        int expected;
    } cases[] = {
        {"Enter in the edit", [](Hwnd d) { QTest::keyClick(PDialog::FromHwnd(d)->FindControl(5)->widget, Qt::Key_Return); }, 1},
        {"Esc", [](Hwnd d) { QTest::keyClick(PDialog::FromHwnd(d)->FindControl(5)->widget, Qt::Key_Escape); }, 2},
        {"Enter on another button", [](Hwnd d) {
             QWidget* w = PDialog::FromHwnd(d)->FindControl(8)->widget;
             // The button must have the focus for Enter to press it instead of the default button.
             // The expected result is therefore 8 and not 1.
             w->setFocus();
             QTest::keyClick(w, Qt::Key_Enter);
         }, 8},
        {"close box", [](Hwnd d) { PDialog::FromHwnd(d)->close(); }, 2},
    };
    for (const Case& c : cases) {
        Hwnd running = kNoWindow;
        // DialogBoxIndirect does not return until the dialog ends, so the action is queued first
        // and runs from the dialog's own event loop. The references it captures stay valid because
        // the call below outlasts it.
        QTimer::singleShot(0, TestScope(), [&] {
            running = GetMainWindow();
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            auto* d = qobject_cast<PDialog*>(modal);
            ASSERT_NE(d, nullptr);
            // Kept so that the check after the run can tell whether the window is really gone.
            running = d->hwnd();
            c.act(running);
        });
        log.clear();
        // Blocks until the queued action has ended the dialog, then answers with the id given to
        // EndDialog.
        EXPECT_EQ(DialogBoxIndirect(OkCancel(), kNoWindow, Proc()), c.expected) << c.name;
        EXPECT_FALSE(IsWindow(running)) << c.name;
        ASSERT_FALSE(log.empty());
        // Destroy closes the log: nothing may reach the procedure after it.
        EXPECT_EQ(log.back().kind, MsgKind::Destroy) << c.name;
    }
}

// Access keys typed with Return right behind them, faster than the
// toolkit's press shows: each choice, check and button of a letter is
// chosen, checked and pressed before the OK that Return runs, and OK finds
// them so.
TEST_F(DialogTest, AccessKeysActBeforeTheReturnTypedRightAfterThem)
{
    constexpr int kApple = 20, kBanana = 21, kCrisp = 30, kDo = 8;
    Hwnd h = Modeless(Tpl({
        Ctl("Button", kApple, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 0, 60, 10, "&Apple"),
        Ctl("Button", kBanana, BS_AUTORADIOBUTTON, 0, 12, 60, 10, "&Banana"),
        Ctl("Button", kCrisp, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 24, 60, 10, "&Crisp"),
        Ctl("Button", kDo, BS_PUSHBUTTON | WS_TABSTOP, 0, 40, 50, 14, "&Do"),
        Ctl("Button", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14, "OK"),
    }), true);
    // Starts with Apple, so that Banana being checked at OK can come only from its letter.
    CheckRadioButton(h, kApple, kBanana, kApple);
    Activate(h);
    bool bananaAtOk = false, crispAtOk = false;
    // Takes the states at the moment OK arrives. Checked after the keys instead, a choice that
    // came too late would go unnoticed.
    handler = [&](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Command && m.id == 1) {
            bananaAtOk = IsDlgButtonChecked(h, kBanana) == BST_CHECKED;
            crispAtOk = IsDlgButtonChecked(h, kCrisp) == BST_CHECKED;
        }
        return 0;
    };
    log.clear();
    // Looks up the focus for every key, because an access key may have moved it just before.
    // Sending all of them to one fixed widget would not be what a keyboard does.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, k, m);
    };
    key(Qt::Key_B, Qt::AltModifier);
    key(Qt::Key_C, Qt::AltModifier);
    key(Qt::Key_D, Qt::AltModifier);
    key(Qt::Key_Return);
    // The order is that of the keys. Return comes while the focus is in the check box, which has
    // no use for it, so it goes to the default button.
    EXPECT_EQ(Take({MsgKind::Command}), (std::vector<Seen>{Cmd(kBanana, BN_CLICKED), Cmd(kCrisp, BN_CLICKED),
                                                           Cmd(kDo, BN_CLICKED), Cmd(1, BN_CLICKED)}));
    EXPECT_TRUE(bananaAtOk);
    EXPECT_TRUE(crispAtOk);
    // The choice and the check box took the focus as their letters came;
    // a push button's letter presses it and leaves the focus where it was.
    EXPECT_EQ(GetDlgFocusId(h), kCrisp);
}

// A user item that the template makes a Tab stop takes the focus and
// Space presses it: its dialog hears a press and a release in the item's
// middle, as from the mouse. One that is no Tab stop takes no focus.
TEST_F(DialogTest, AUserItemThatIsATabStopTakesTheFocusAndSpacePressesIt)
{
    constexpr int kSwatch = 40, kPicture = 41;
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14, "OK"),
        Ctl("UserItem", kSwatch, WS_TABSTOP, 10, 10, 30, 12),
        Ctl("UserItem", kPicture, 0, 50, 10, 30, 12),
    }), true);
    Activate(h);
    // Without WS_TABSTOP a user item is just a picture, and clicking it must not take the focus
    // from a field.
    EXPECT_EQ(Widget(h, kPicture)->focusPolicy(), Qt::NoFocus);
    SetDlgItemFocus(h, 1);
    // Tab goes from the button to the next stop in template order, the first user item.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(GetDlgFocusId(h), kSwatch);
    log.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The geometry is given relative to the dialog, the same coordinates that the mouse messages
    // use, so the two can be compared directly.
    const QPoint middle = Widget(h, kSwatch)->geometry().center();
    std::vector<std::pair<MsgKind, QPoint>> presses;
    for (const Msg& m : log)
        if (m.kind == MsgKind::LButtonDown || m.kind == MsgKind::LButtonUp)
            presses.emplace_back(m.kind, QPoint(m.pt.x, m.pt.y));
    // Press and release must both come, in this order and at the same point, because programs may
    // act on either of them.
    EXPECT_EQ(presses, (std::vector<std::pair<MsgKind, QPoint>>{{MsgKind::LButtonDown, middle},
                                                               {MsgKind::LButtonUp, middle}}));
    // The default button must not react to Space while the focus is elsewhere.
    EXPECT_TRUE(Take({MsgKind::Command}).empty()) << "Space pressed no button";
}

// A grid of choices (UIS_GRID) that is a Tab stop takes the focus, and the
// keys that move a choice reach its dialog with Shift and Control as they
// were held; Space presses nothing in it.
TEST_F(DialogTest, AGridUserItemHandsItsDialogTheArrowsHomeAndEndAndSpacePressesNothing)
{
    constexpr int kGrid = 40;
    Hwnd h = Modeless(Tpl({
        Ctl("Button", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14, "OK"),
        Ctl("UserItem", kGrid, UIS_GRID | WS_TABSTOP, 10, 10, 30, 12),
    }), true);
    Activate(h);
    SetDlgItemFocus(h, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(GetDlgFocusId(h), kGrid);
    log.clear();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The key code that the dialog should hear, followed by the modifier flags that should
        // come with it.
        std::uint32_t vk;
        std::uint16_t flags;
    } keys[] = {{Qt::Key_Right, Qt::NoModifier, VK_RIGHT, 0},
                {Qt::Key_Down, Qt::ShiftModifier, VK_DOWN, MK_SHIFT},
                {Qt::Key_Home, Qt::NoModifier, VK_HOME, 0},
                {Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, VK_END, MK_SHIFT | MK_CONTROL}};
    std::vector<std::pair<std::uint32_t, std::uint16_t>> want;
    for (const auto& k : keys) {
        // Sends the key and notes what should be heard, so both lists keep the same order.
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        want.emplace_back(k.vk, k.flags);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> heard;
    int presses = 0;
    for (const Msg& m : log) {
        // A key click with Shift or Control also sends those keys on their own, and Space is
        // judged by the presses below. All three are left out so that the list holds just the keys
        // that move a choice. The flags are cut down to Shift and Control for the same reason.
        if (m.kind == MsgKind::KeyDown && m.id != VK_SHIFT && m.id != VK_CONTROL && m.id != VK_SPACE)
            heard.emplace_back(m.id, static_cast<std::uint16_t>(m.keyFlags & (MK_SHIFT | MK_CONTROL)));
        // Counts presses and releases alike; either one would mean that Space acted as a click.
        presses += m.kind == MsgKind::LButtonDown || m.kind == MsgKind::LButtonUp;
    }
    EXPECT_EQ(heard, want);
    EXPECT_EQ(presses, 0) << "Space pressed the grid";
    EXPECT_TRUE(Take({MsgKind::Command}).empty()) << "Space pressed no button";
    EXPECT_EQ(GetDlgFocusId(h), kGrid) << "the keys left the focus in the grid";
}

TEST_F(DialogTest, CloseBoxBecomesCloseThenCancelUnlessHandled)
{
    Hwnd h = Modeless(OkCancel());
    log.clear();
    PDialog::FromHwnd(h)->close();
    // The close box sends a system command. Left unhandled, that becomes Close, and Close in turn
    // becomes the cancel command. A program can step in at any of the three stages.
    EXPECT_EQ(Take({MsgKind::SysCommand, MsgKind::Close, MsgKind::Command}),
              (std::vector<Seen>{{MsgKind::SysCommand, SC_CLOSE, 0, 0}, {MsgKind::Close, 0, 0, 0}, Cmd(IDCANCEL, 0)}));
    EXPECT_TRUE(IsWindow(h));  // never closes by itself

    // A procedure that handles the system command stops it there.
    handler = [](const Msg& m) -> std::intptr_t { return m.kind == MsgKind::SysCommand ? 1 : 0; };
    // An answer other than 0 ends the chain at once, so neither Close nor the cancel command
    // follows.
    PDialog::FromHwnd(h)->close();
    EXPECT_EQ(Take({MsgKind::SysCommand, MsgKind::Close, MsgKind::Command}),
              (std::vector<Seen>{{MsgKind::SysCommand, SC_CLOSE, 0, 0}}));

    // A disabled Cancel button turns Close into a beep.
    handler = nullptr;
    EnableDlgItem(h, 2, false);
    // Sent directly, so the test begins at the second stage, where Close looks at the Cancel
    // button.
    SendMsg(h, MakeMsg(MsgKind::Close));
    EXPECT_TRUE(Take({MsgKind::Command}).empty());
    // One beep and no command: the user learns that closing is refused, and the program is not
    // asked to do what its greyed button forbids.
    EXPECT_EQ(beeps, 1);
}

TEST_F(DialogTest, EnterOnADisabledDefaultButtonBeeps)
{
    Hwnd h = Modeless(OkCancel(), true);
    Activate(h);
    EnableDlgItem(h, 1, false);
    // The focus is set before the log is cleared, so its notices do not count in the check below.
    SetDlgItemFocus(h, 5);
    log.clear();
    QTest::keyClick(Widget(h, 5), Qt::Key_Return);
    // Return must not fall through to another button, nor press the greyed one.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(beeps, 1);
}

// The program can make another push button the default: Return from an
// edit presses that one, the old default is a plain button again, and an id
// that names no push button changes nothing.
TEST_F(DialogTest, AnotherButtonMadeDefaultTakesReturn)
{
    Hwnd h = Modeless(OkCancel(), true);
    Activate(h);
    // Both refused calls leave button 1 as the default, which the check after them confirms.
    EXPECT_FALSE(SetDefaultButton(h, 5)) << "an edit";
    EXPECT_FALSE(SetDefaultButton(h, 77)) << "no control";
    EXPECT_EQ(GetDefaultButtonId(h), 1);
    ASSERT_TRUE(SetDefaultButton(h, 8));
    EXPECT_EQ(GetDefaultButtonId(h), 8);
    // The toolkit draws the default button with its own frame, so its flag has to move along with
    // the id.
    EXPECT_FALSE(qobject_cast<QPushButton*>(Widget(h, 1))->isDefault());
    EXPECT_TRUE(qobject_cast<QPushButton*>(Widget(h, 8))->isDefault());
    SetDlgItemFocus(h, 5);
    log.clear();
    QTest::keyClick(Widget(h, 5), Qt::Key_Return);
    // A plain click notice from 8; button 1 hears nothing.
    EXPECT_EQ(Take({MsgKind::Command}), (std::vector<Seen>{Cmd(8, BN_CLICKED)}));
}

TEST_F(DialogTest, EndDialogDuringInitReturnsWithoutRunningAndTheOwnerIsBlockedMeanwhile)
{
    // The owner is an ordinary window with default handling. It is noted for TearDown because it
    // outlives both modal runs.
    Hwnd owner = CreatePWindow([](const Msg& m) { return DefWindowProc(m); });
    made.push_back(owner);
    handler = [](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::InitDialog)
            EndDialog(m.hwnd, 77);
        return 0;
    };
    // No timer is set to end this run. If the loop started in spite of the early EndDialog, the
    // test would hang here.
    EXPECT_EQ(DialogBoxIndirect(OkCancel(), owner, Proc()), 77);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // Starts as true, the wrong answer, so the check fails if the timer did not run.
    bool ownerEnabledDuring = true;
    handler = EndOnButtons;
    QTimer::singleShot(0, TestScope(), [&] {
        // Has to be read during the run, since the owner is enabled again by the time the call
        // returns.
        ownerEnabledDuring = IsWindowEnabled(owner);
        auto* d = qobject_cast<PDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Being a child of the owner's widget ties the dialog to that window in the toolkit too.
        EXPECT_EQ(d->parentWidget(), PWindow::FromHwnd(owner));
        QTest::keyClick(d->FindControl(5)->widget, Qt::Key_Escape);
    });
    EXPECT_EQ(DialogBoxIndirect(OkCancel(), owner, Proc()), 2);
    EXPECT_FALSE(ownerEnabledDuring);
    // The owner must come back to life after the run, or the user could no longer reach it.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, ModelessDialogKeysOnlyWhenAsked)
{
    Hwnd plain = Modeless(OkCancel());
    Activate(plain);
    SetDlgItemFocus(plain, 5);
    log.clear();
    QTest::keyClick(Widget(plain, 5), Qt::Key_Return);
    QTest::keyClick(Widget(plain, 5), Qt::Key_Escape);
    // Neither key ran a button's command, nor did either move the focus, as that would have sent
    // EN_KILLFOCUS.
    EXPECT_EQ(Take({MsgKind::Command}), (std::vector<Seen>{}));
    // Tab moves between its controls all the same.
    QTest::keyClick(Widget(plain, 5), Qt::Key_Tab);
    EXPECT_EQ(GetDlgFocusId(plain), 1);

    Hwnd keyed = Modeless(OkCancel(), true);
    Activate(keyed);
    SetDlgItemFocus(keyed, 5);
    log.clear();
    QTest::keyClick(Widget(keyed, 5), Qt::Key_Tab);
    EXPECT_EQ(GetDlgFocusId(keyed), 1);
    // Esc works from a button as well as from the edit, and it runs Cancel although OK has the
    // focus.
    QTest::keyClick(Widget(keyed, 1), Qt::Key_Escape);
    // The first entry comes from Tab leaving the edit. Buttons send no focus notice, so the cancel
    // command follows directly.
    EXPECT_EQ(Take({MsgKind::Command}), (std::vector<Seen>{Cmd(5, EN_KILLFOCUS), Cmd(IDCANCEL, BN_CLICKED)}));
}

// A modeless dialog held in another window (a bar of the main window):
// Tab and Shift+Tab go round its own stops in template order, passing over
// the controls that are no stop, greyed or hidden, and enter a group of
// choices at the one chosen; the focus never leaves for the window around.
TEST_F(DialogTest, TabGoesRoundTheStopsOfAModelessDialogHeldInAnotherWindow)
{
    // The host lives on the stack and ends with the test, taking the dialog inside it along.
    // TearDown then finds the handle dead and leaves it alone.
    QWidget host;
    auto* before = new QLineEdit(&host);
    Hwnd h = Modeless(Tpl({
        Ctl("Edit", 5, WS_TABSTOP, 0, 0, 40, 12),
        Ctl("msctls_updown32", 6, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, 40, 0, 10, 12),
        Ctl("Edit", 7, WS_TABSTOP, 60, 0, 40, 12),
        Ctl("Edit", 8, 0, 110, 0, 40, 12),
        Ctl("Button", 20, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 20, 40, 10, "A"),
        Ctl("Button", 21, BS_AUTORADIOBUTTON, 0, 30, 40, 10, "B"),
        Ctl("Edit", 9, WS_TABSTOP | WS_GROUP | WS_DISABLED, 60, 20, 40, 12),
        Ctl("Edit", 10, WS_TABSTOP, 60, 40, 40, 12),
        Ctl("Button", 11, BS_PUSHBUTTON | WS_TABSTOP, 110, 20, 40, 14, "Go"),
    }));
    PDialog* d = PDialog::FromHwnd(h);
    // Turns the dialog from a window of its own into a child of the host. The toolkit hides a
    // widget when its parent changes, so it is shown again below.
    d->setParent(&host, Qt::Widget);
    d->move(0, 30);
    // With one field made before the dialog came in and one after, the toolkit's own Tab order
    // would lead out of the dialog in either direction.
    auto* after = new QLineEdit(&host);
    after->move(0, 200);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, kPatienceMs));
    ShowWindow(h, SW_SHOWNORMAL);
    // Makes 21 the way into the group, although 20 is the one that carries WS_TABSTOP.
    CheckDlgButton(h, 21, BST_CHECKED);
    // From here 5, 7, the group and 11 remain. The arrows and field 8 are no stops, 9 is greyed
    // and 10 is hidden.
    Widget(h, 10)->hide();

    SetDlgItemFocus(h, 5);
    std::vector<int> forward;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(GetDlgFocusId(h));
    }
    // Starting from 5: the next edit, the chosen button, the push button, then round to the start
    // and once more to 7. The fifth step shows that the round repeats.
    EXPECT_EQ(forward, (std::vector<int>{7, 21, 11, 5, 7}));
    std::vector<int> back;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.push_back(GetDlgFocusId(h));
    }
    // Goes on from 7, where the forward round ended, and takes the same stops in reverse.
    EXPECT_EQ(back, (std::vector<int>{5, 11, 21, 7}));
    EXPECT_NE(QApplication::focusWidget(), before);
    EXPECT_NE(QApplication::focusWidget(), after);
    // Typed after Tab, the text replaces the field's.
    SetDlgItemText(h, 5, "15");
    SetDlgItemText(h, 7, "206");
    SetDlgItemFocus(h, 5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "7");
    // Tab selects the text of the edit it enters, so the key replaces "206". Without that
    // selection the digit would be added to it.
    EXPECT_EQ(GetDlgItemText(h, 7), "7");
    // The field that was left keeps its text.
    EXPECT_EQ(GetDlgItemText(h, 5), "15");
}

TEST_F(DialogTest, TabStopsAndArrowKeysWithinARadioGroup)
{
    Hwnd h = Modeless(Tpl({
                          Ctl("Static", -1, 0, 0, 0, 20, 10, "x"),
                          Ctl("Button", 20, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 10, 40, 10, "A"),
                          Ctl("Button", 21, BS_AUTORADIOBUTTON, 0, 20, 40, 10, "B"),
                          Ctl("Button", 22, BS_AUTORADIOBUTTON, 0, 30, 40, 10, "C"),
                          Ctl("Edit", 5, WS_TABSTOP | WS_GROUP, 0, 40, 40, 12),
                          Ctl("Edit", 6, WS_TABSTOP | WS_DISABLED, 0, 60, 40, 12),
                          Ctl("Edit", 7, 0, 0, 80, 40, 12),
                      }),
                      true);
    // Nothing is checked yet, so the group is entered at 20, its member with WS_TABSTOP. Edit 6 is
    // greyed and 7 is no stop.
    EXPECT_EQ(DlgTabStops(h), (std::vector<int>{20, 5}));
    Activate(h);
    SetDlgItemFocus(h, 20);
    CheckDlgButton(h, 20, BST_CHECKED);
    log.clear();
    // An arrow key moves the focus and the check together, and the program hears a click as if the
    // mouse had been used.
    QTest::keyClick(Widget(h, 20), Qt::Key_Down);
    EXPECT_EQ(GetDlgFocusId(h), 21);
    EXPECT_EQ(IsDlgButtonChecked(h, 21), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, 20), BST_UNCHECKED);
    QTest::keyClick(Widget(h, 21), Qt::Key_Up);
    QTest::keyClick(Widget(h, 20), Qt::Key_Up);  // wraps inside the group
    // Up from the first button goes to the last one of the group and not to a control outside it.
    EXPECT_EQ(GetDlgFocusId(h), 22);
    EXPECT_EQ(Take({MsgKind::Command}),
              (std::vector<Seen>{Cmd(21, BN_CLICKED), Cmd(20, BN_CLICKED), Cmd(22, BN_CLICKED)}));
    // The group's Tab stop is the choice checked, as the check moved it.
    EXPECT_EQ(DlgTabStops(h), (std::vector<int>{22, 5}));
    CheckRadioButton(h, 20, 22, 21);
    // A check made by program moves the stop as well, so Tab and the visible choice agree however
    // the check was made.
    EXPECT_EQ(DlgTabStops(h), (std::vector<int>{21, 5}));
}

// --- templates from the resource library ------------------------------------------------

TEST_F(DialogTest, TemplatesFromTheCompiledLibrary)
{
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // made.
    char pattern[] = "/tmp/dialog_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    {
        // The inner block ends the life of the stream, so the text is written out and the file
        // closed before the compiler reads it.
        std::ofstream rc(dir / "d.rc");
        rc << "136 DIALOGEX 0, 0, 220, 140\n"
              "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
              "CAPTION \"New Image\"\n"
              "FONT 8, \"MS Sans Serif\"\n"
              "BEGIN\n"
              "    DEFPUSHBUTTON   \"OK\", 1, 160, 6, 50, 14\n"
              "    PUSHBUTTON      \"Cancel\", 2, 160, 24, 50, 14\n"
              "    EDITTEXT        339, 60, 10, 40, 12, ES_AUTOHSCROLL\n"
              "    COMBOBOX        346, 110, 10, 48, 60, CBS_DROPDOWNLIST | WS_TABSTOP\n"
              "    AUTORADIOBUTTON \"RGB\", 343, 10, 60, 60, 10, WS_GROUP\n"
              "    CONTROL         \"\", 1651, \"UserItem\", 0, 10, 80, 40, 20\n"
              "    CONTROL         \"\", 1002, \"msctls_trackbar32\", TBS_AUTOTICKS, 10, 110, 100, 15\n"
              "END\n";
    }
    // The paths are quoted so that spaces in them do not split the command.
    std::string command = std::string("\"") + RESCOMP_PATH + "\" -o \"" + (dir / "pack").string() + "\" \"" +
                          (dir / "d.rc").string() + "\"";
    // A compiler that fails or cannot be found stops the test here, before there is a pack to
    // open.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ResourceLibrary library;
    ASSERT_EQ(library.open(dir / "pack"), kStatusOk);

    Hwnd h = kNoWindow;
    ASSERT_EQ(CreateDialogFromLibrary(library, 136, kNoWindow, Proc(), h), kStatusOk);
    made.push_back(h);
    // The same units as in the first test give the same pixels, so the way through the compiler
    // and the library changes no coordinate.
    EXPECT_EQ(GetDlgItemRect(h, 1), (Rect16{240, 10, 315, 33}));
    // 10 and 80 units become 15 and 130 pixels; the size of 40 by 20 becomes 60 by 32.5, rounded
    // to 33.
    EXPECT_EQ(GetDlgItemRect(h, 1651), (Rect16{15, 130, 75, 163}));
    EXPECT_EQ(GetDefaultButtonId(h), 1);
    EXPECT_TRUE(RangeControl(h, 1002).Exists());
    EXPECT_EQ(PDialog::FromHwnd(h)->windowTitle().toStdString(), "New Image");
    // The push button and edit statements are Tab stops without saying so, and the combo box asks
    // for it. The radio button, the user item and the trackbar name no WS_TABSTOP and are left
    // out.
    EXPECT_EQ(DlgTabStops(h), (std::vector<int>{1, 2, 339, 346}));

    // Starts with a value that is not kNoWindow, so the check below proves that a failed call
    // clears it.
    Hwnd none = 5;
    EXPECT_EQ(CreateDialogFromLibrary(library, 999, kNoWindow, Proc(), none), kStatusResourceMissing);
    EXPECT_EQ(none, kNoWindow);
    // A modal run has no status to give back, so a missing template shows as a result of its own.
    EXPECT_EQ(DialogBoxFromLibrary(library, 999, kNoWindow, Proc()), kDialogFailed);
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST_F(DialogTest, UserItemsAndStaticsLeaveTheMouseToTheDialog)
{
    // In pixels the user item covers 15 to 75 across and 130 to 163 down, and the label starts at
    // 90, 130. The two clicks below fall inside them.
    Hwnd h = Modeless(Tpl({
        Ctl("UserItem", 1651, 0, 10, 80, 40, 20),
        Ctl("Static", 17, SS_LEFT, 60, 80, 40, 10, "Label"),
    }));
    Activate(h);
    log.clear();
    QWidget* dialog = PDialog::FromHwnd(h);
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 140));
    QTest::mouseClick(dialog, Qt::RightButton, {}, QPoint(100, 135));
    std::vector<Seen> seen;
    std::vector<Point16> points;
    for (const Msg& m : log)
        if (m.kind == MsgKind::LButtonDown || m.kind == MsgKind::RButtonDown) {
            // The code field carries the key flags here, so that one comparison covers both the
            // button and the modifier.
            seen.push_back(Seen{m.kind, 0, m.keyFlags, 0});
            points.push_back(m.pt);
        }
    EXPECT_EQ(seen, (std::vector<Seen>{{MsgKind::LButtonDown, 0, MK_LBUTTON | MK_CONTROL, 0},
                                       {MsgKind::RButtonDown, 0, MK_RBUTTON, 0}}));
    EXPECT_EQ(points, (std::vector<Point16>{{30, 140}, {100, 135}}));
    // Over the user item the dialog's own widget is what the pointer hits.
    EXPECT_EQ(dialog->childAt(30, 140), nullptr);
    // childAt passes over widgets that let the mouse through. Null means that the dialog itself is
    // hit here, as it is over the user item.
    EXPECT_EQ(dialog->childAt(100, 135), nullptr);
}

// A label's access letter is shown underlined, and Alt with it puts the
// focus in the control after the label, passing over one greyed meanwhile,
// with an edit's text selected so that typing replaces it. A letter the
// program gives a label later works the same; a label that shows "&" as it
// is has no letter.
TEST_F(DialogTest, ALabelsAccessKeyFocusesTheControlAfterIt)
{
    // Four labels for four cases: a plain access key, a greyed control that must be passed over, a
    // letter given later, and a mark that is ordinary text.
    Hwnd h = Modeless(Tpl({
                          Ctl("Static", 3, SS_LEFT, 4, 4, 40, 10, "&Name:"),
                          Ctl("Edit", 5, WS_TABSTOP, 50, 4, 60, 12, "abc"),
                          Ctl("Static", -1, SS_LEFT, 4, 20, 40, 10, "&Size:"),
                          Ctl("Edit", 6, WS_TABSTOP | WS_DISABLED, 50, 20, 60, 12),
                          Ctl("ComboBox", 7, CBS_DROPDOWNLIST | WS_TABSTOP, 50, 36, 60, 40),
                          Ctl("Static", 9, SS_LEFT, 4, 56, 40, 10, "Plain"),
                          Ctl("Edit", 10, WS_TABSTOP, 50, 56, 60, 12),
                          Ctl("Static", -1, SS_LEFT | SS_NOPREFIX, 4, 72, 40, 10, "&Raw"),
                          Ctl("Edit", 11, WS_TABSTOP, 50, 72, 60, 12),
                      }),
                      true);
    Activate(h);
    // Starts in the last but one edit, so that reaching 5 cannot be mistaken for the focus the
    // dialog had at first.
    SetDlgItemFocus(h, 10);
    QTest::keyClick(Widget(h, 10), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(GetDlgFocusId(h), 5);
    // The whole text is selected, as it is after Tab, so typing replaces it.
    EXPECT_EQ(static_cast<QLineEdit*>(Widget(h, 5))->selectedText().toStdString(), "abc");
    EXPECT_EQ(GetDlgItemText(h, 10), "") << "the letter is not typed where the focus was";
    QTest::keyClick(Widget(h, 5), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(GetDlgFocusId(h), 7) << "past the greyed edit";
    QTest::keyClick(Widget(h, 7), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(GetDlgFocusId(h), 7) << "a label without prefixes has no letter";
    // The label had no letter when it was made. Its text has to be read for a mark again whenever
    // the program changes it.
    SetDlgItemText(h, 9, "&Plain");
    QTest::keyClick(Widget(h, 7), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(GetDlgFocusId(h), 10);

    // The letter is underlined: the label differs from one without the mark
    // only under its first letter.
    Hwnd plain = Modeless(Tpl({
        Ctl("Static", 3, SS_LEFT, 4, 4, 40, 10, "Name:"),
        Ctl("Edit", 5, WS_TABSTOP, 50, 4, 60, 12, "abc"),
    }));
    Activate(plain);
    const QImage marked = Widget(h, 3)->grab().toImage();
    const QImage unmarked = Widget(plain, 3)->grab().toImage();
    // Pixels can be compared by position only if both labels have the same size.
    ASSERT_EQ(marked.size(), unmarked.size());
    // The width of the first letter. The underline may not reach beyond it, apart from one pixel
    // allowed for rounding.
    const int letter = QFontMetrics(Widget(h, 3)->font()).horizontalAdvance(QStringLiteral("N"));
    int differ = 0, outside = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != unmarked.pixel(x, y)) {
                ++differ;
                // Adds one for a differing pixel to the right of the first letter, where the two
                // pictures should be the same.
                outside += x > letter + 1;
            }
    EXPECT_GT(differ, 0) << "no underline";
    EXPECT_EQ(outside, 0) << "the rest of the text is drawn as without the mark";
}

// A modal run must survive the end of its dialog from inside the procedure, during a command as
// well as during setup.
TEST_F(DialogTest, AProcedureThatDestroysItsModalDialogEndsTheRun)
{
    handler = [](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Command && m.id == IDOK) {
            // The result is given before the window goes. It must outlast the dialog, since the
            // run answers 5 only after both calls.
            EndDialog(m.hwnd, 5);
            DestroyWindow(m.hwnd);
        }
        return 0;
    };
    QTimer::singleShot(0, TestScope(), [] {
        auto* d = qobject_cast<PDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        QTest::keyClick(d->FindControl(5)->widget, Qt::Key_Return);
    });
    EXPECT_EQ(DialogBoxIndirect(OkCancel(), kNoWindow, Proc()), 5);
    // Carries out deletions put off to the event loop, so that the second run does not start among
    // remains of the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Destroyed while it initialises: the run answers at once.
    handler = [](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::InitDialog)
            DestroyWindow(m.hwnd);
        return 0;
    };
    // No timer ends this run. It has to notice that its window is gone and return 0, the result
    // when EndDialog was not called.
    EXPECT_EQ(DialogBoxIndirect(OkCancel(), kNoWindow, Proc()), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

namespace {

// A static asks its dialog for a background each time it is painted. An answer of 0 leaves it the
// colour of the button face.
TEST_F(DialogTest, StaticsAskTheProcedureForTheirBackground)
{
    Hwnd h = Modeless(Tpl({
        Ctl("Static", 17, SS_LEFT, 0, 0, 40, 10, ""),
        Ctl("Static", 18, SS_LEFT, 0, 20, 40, 10, ""),
    }));
    handler = [](const Msg& m) -> std::intptr_t {
        // Answers for 17 alone, so that 18 shows what happens without an answer. The colour is
        // wrapped by CtlColorAnswer because a bare 0 already means that there is none.
        return m.kind == MsgKind::CtlColorStatic && m.id == 17 ? CtlColorAnswer(Rgb(0, 0, 255)) : 0;
    };
    // Grabbing paints the widget at once, with the handler now in place. The labels are empty, so
    // the pixel shows background and not text.
    auto colourAt = [&](int id) {
        QImage image = Widget(h, id)->grab().toImage();
        QRgb p = image.pixel(2, 2);
        // The toolkit's pixel and ColorRef order their channels differently, so the colour is put
        // together again from its parts.
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    };
    EXPECT_EQ(colourAt(17), Rgb(0, 0, 255));
    EXPECT_EQ(colourAt(18), GetSysColor(COLOR_BTNFACE));
    bool asked17 = false;
    for (const Msg& m : log)
        asked17 = asked17 || (m.kind == MsgKind::CtlColorStatic && m.id == 17);
    EXPECT_TRUE(asked17);
}

}  // namespace

namespace {

// The procedure paints the button, and the states it is told about must follow the widget: up,
// pressed and disabled.
TEST_F(DialogTest, OwnerDrawnButtonsAreDrawnByTheProcedure)
{
    Hwnd h = Modeless(Tpl({Ctl("Button", 1160, BS_OWNERDRAW | WS_TABSTOP, 0, 0, 20, 14)}));
    std::vector<DrawItemInfo> asked;
    handler = [&](const Msg& m) -> std::intptr_t {
        if (m.kind != MsgKind::DrawItem)
            return 0;
        // Copies the contents, as the message holds just a pointer to them and the checks come
        // after it has been handled.
        asked.push_back(*m.drawItem);
        Rect16 inner = m.rect;
        // Leaves two pixels free at the left and top. The corner checked below therefore shows
        // what was painted before the procedure was asked.
        inner.left += 2;
        inner.top += 2;
        m.dc->FillRect(inner, SolidBrush((m.drawItem->state & ODS_SELECTED) ? Rgb(255, 0, 0) : Rgb(0, 128, 0)));
        return 1;
    };
    auto* button = qobject_cast<QAbstractButton*>(Widget(h, 1160));
    ASSERT_NE(button, nullptr);
    // Each call grabs the button and so asks the procedure to draw again. The last entry in the
    // list belongs to the latest call.
    auto colourAt = [&](int x, int y) {
        QRgb p = button->grab().toImage().pixel(x, y);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    };
    EXPECT_EQ(colourAt(5, 5), Rgb(0, 128, 0));
    EXPECT_EQ(colourAt(0, 0), GetSysColor(COLOR_BTNFACE));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().controlId, 1160u);
    // The rectangle is relative to the button: 20 by 14 units are 30 by 22.75 pixels, rounded to
    // 23.
    EXPECT_EQ(asked.back().rect, (Rect16{0, 0, 30, 23}));
    EXPECT_EQ(asked.back().state, 0);
    button->setDown(true);
    EXPECT_EQ(colourAt(5, 5), Rgb(255, 0, 0));
    EXPECT_EQ(asked.back().state, ODS_SELECTED);
    button->setDown(false);
    EnableDlgItem(h, 1160, false);
    // Called for the painting alone; the colour is of no interest here, only the state that the
    // procedure was given.
    colourAt(5, 5);
    EXPECT_EQ(asked.back().state, ODS_DISABLED);

    // Enabled again first, since a greyed button would not take the click.
    EnableDlgItem(h, 1160, true);
    Activate(h);
    log.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    // Owner drawing changes the looks only: a click still sends one ordinary notice.
    EXPECT_EQ(Take(), (std::vector<Seen>{Cmd(1160, BN_CLICKED)}));
}

}  // namespace

namespace {

TEST_F(DialogTest, OwnerDrawnCombosMeasureOnceAndDrawEntriesAndFace)
{
    Hwnd h = Modeless(Tpl({Ctl("ComboBox", 1415, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | WS_TABSTOP, 0, 0, 80, 60)}));
    int measured = 0;
    std::vector<DrawItemInfo> drawn;
    handler = [&](const Msg& m) -> std::intptr_t {
        // The height is asked for here and kept for all entries, as CBS_OWNERDRAWFIXED promises
        // that they are equally high.
        if (m.kind == MsgKind::MeasureItem) {
            ++measured;
            m.measureItem->itemHeight = 22;
            return 1;
        }
        if (m.kind == MsgKind::DrawItem) {
            drawn.push_back(*m.drawItem);
            // The colour depends on the data of the entry, so a picture shows which entry was
            // drawn.
            m.dc->FillRect(m.rect, SolidBrush(m.drawItem->itemData == 7 ? Rgb(255, 0, 0) : Rgb(0, 0, 255)));
            return 1;
        }
        return 0;
    };
    ComboBoxControl combo(h, 1415);
    combo.AddString("first", 7);
    combo.AddString("second", 9);
    combo.SetCurSel(0);
    auto* cb = static_cast<QComboBox*>(Widget(h, 1415));
    QImage face = cb->grab().toImage();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().itemId, 0);
    EXPECT_EQ(drawn.back().itemData, 7);
    // This flag marks the closed face. A procedure can use it to draw the chosen entry differently
    // there than in the list.
    EXPECT_TRUE(drawn.back().state & ODS_COMBOBOXEDIT);
    // Somewhere inside the face is the owner's red.
    bool red = false;
    // Scans the middle row and takes one red pixel as enough, because the frame and the arrow
    // around the entry belong to the style.
    for (int x = 0; x < face.width(); ++x)
        red = red || face.pixel(x, face.height() / 2) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);

    QAbstractItemView* view = cb->view();
    EXPECT_EQ(view->sizeHintForRow(0), 22);
    EXPECT_EQ(view->sizeHintForRow(1), 22);
    // Two rows were sized but the program was asked once. Asking again for each row would break
    // programs that count on a single question.
    EXPECT_EQ(measured, 1);
    // Forgets the drawing of the face, so that what follows comes from the open list.
    drawn.clear();
    cb->showPopup();
    // Grabbing the viewport paints the rows at once instead of waiting for the window system.
    view->viewport()->grab();
    cb->hidePopup();
    bool sawSecond = false;
    // Entry 1 is not the chosen one, so it can only have been drawn as a row of the list, without
    // the mark of the closed face.
    for (const DrawItemInfo& d : drawn)
        sawSecond = sawSecond || (d.itemId == 1 && d.itemData == 9 && !(d.state & ODS_COMBOBOXEDIT));
    EXPECT_TRUE(sawSecond);
}

// Every label, check box and radio button of every dialog the program ships
// shows its whole text: a clipped "Centr" or "Multipl" says nothing.
// The ids of every dialog template the program ships.
std::set<std::uint32_t> ProgramTemplateIds()
{
    namespace fs = std::filesystem;
    // A set, so an id that occurs in several scripts is loaded and checked once.
    std::set<std::uint32_t> ids;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VISTRL_SOURCE_DIR) / "resources")) {
        if (entry.path().extension() != ".rc")
            continue;
        std::ifstream in(entry.path());
        // A template starts with a line "<id> DIALOG" or "<id> DIALOGEX".
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string id, keyword;
            // On a line with fewer than two words the missing ones stay empty, and the test below
            // turns the line down.
            words >> id >> keyword;
            // Takes lines such as "136 DIALOGEX" whose first word is all digits. The check for an
            // empty word is needed because a search in an empty string finds no wrong character
            // either. A template named by a word is passed over.
            if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
                (keyword == "DIALOG" || keyword == "DIALOGEX"))
                ids.insert(static_cast<std::uint32_t>(std::stoul(id)));
        }
    }
    return ids;
}

TEST_F(DialogTest, EveryTemplateOfTheProgramShowsItsLabelsWhole)
{
    ResourceLibrary& library = ProgramLibrary();
    ASSERT_TRUE(library.isOpen());
    const std::set<std::uint32_t> ids = ProgramTemplateIds();
    // Guards against a scan that finds next to nothing, which would let the loop below pass
    // without checking much.
    ASSERT_GE(ids.size(), 10u);

    // Collects all the clipped texts, so one run names every control to mend instead of stopping
    // at the first.
    std::ostringstream clipped;
    for (std::uint32_t id : ids) {
        Hwnd h = kNoWindow;
        ASSERT_EQ(CreateDialogFromLibrary(library, id, kNoWindow, Proc(), h), kStatusOk) << id;
        made.push_back(h);
        for (const PDialog::Control& c : PDialog::FromHwnd(h)->controls()) {
            QWidget* w = c.widget.data();
            // Without a widget or without text there is nothing to clip.
            if (!w || c.text.empty())
                continue;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                const QFontMetrics metrics(label->font());
                // A label bound to a control shows its access mark as an
                // underline, not as a character.
                QString text = label->text();
                // A doubled mark stands for a real "&", so it is set aside as a character that no
                // label uses while the single marks are removed, and then put back. "R&&D &now" is
                // measured as "R&D now".
                if (label->buddy())
                    text = text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
                // A label that wraps is measured by the height its text needs at the given width,
                // with one pixel to spare. One that does not wrap is measured by the width of its
                // single line.
                const bool fits = label->wordWrap()
                                      ? metrics.boundingRect(QRect(0, 0, label->width(), 100000),
                                                             Qt::TextWordWrap, text).height() <= label->height() + 1
                                      : metrics.horizontalAdvance(text) <= label->width();
                if (!fits)
                    clipped << id << ":" << c.id << " \"" << c.text << "\" ";
            } else if (auto* box = qobject_cast<QAbstractButton*>(w);
                       box && (c.kind == PDialog::Kind::CheckBox || c.kind == PDialog::Kind::RadioButton) &&
                       !qobject_cast<QPushButton*>(w)) {
                // A push-like one has no mark: its text has the width inside a frame.
                const bool fits = (c.style & BS_PUSHLIKE)
                                      ? QFontMetrics(box->font()).horizontalAdvance(box->text().remove('&')) + 4 <=
                                            box->width()
                                      : box->sizeHint().width() <= box->width();
                if (!fits)
                    clipped << id << ":" << c.id << " \"" << c.text << "\" ";
            }
        }
    }
    // Comparing the list with an empty text makes a failure print it: the template, the control
    // and its text.
    EXPECT_EQ(clipped.str(), "");
}

// The arrows of every number field the program ships sit on the field's
// row, right after it (or inside it, when they are aligned to it), and
// inside the dialog: arrows on another row, beside another label, step a
// field the user cannot see them belong to.
TEST_F(DialogTest, EveryTemplateOfTheProgramHasItsArrowsBesideTheirField)
{
    ResourceLibrary& library = ProgramLibrary();
    ASSERT_TRUE(library.isOpen());
    int arrows = 0;
    std::ostringstream astray;
    for (std::uint32_t id : ProgramTemplateIds()) {
        Hwnd h = kNoWindow;
        ASSERT_EQ(CreateDialogFromLibrary(library, id, kNoWindow, Proc(), h), kStatusOk) << id;
        made.push_back(h);
        PDialog* d = PDialog::FromHwnd(h);
        for (const PDialog::Control& c : d->controls()) {
            if (c.kind != PDialog::Kind::UpDown || !c.widget)
                continue;
            // 0 means that the arrows have no buddy; such a control is skipped, as it has no field
            // to sit beside.
            const int buddyId = UpDownControl(h, c.id).BuddyId();
            const PDialog::Control* buddy = buddyId != 0 ? d->FindControl(buddyId) : nullptr;
            if (!buddy)
                continue;
            // Counts the pairs really compared, so that the check at the end can tell a clean
            // result from an empty one.
            ++arrows;
            const QRect a = c.widget->geometry(), b = buddy->widget->geometry();
            // Two spans overlap when each starts before the other ends. Arrows from 10 to 30 and a
            // field from 16 to 36 share a row; a field from 40 on would not.
            const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
            // A gap of a few dialog units at most.
            const bool after = a.left() >= b.left() && a.left() <= b.right() + 1 + MapDialogRect(0, 0, 6, 0).Width();
            // The whole of the arrows has to lie within the dialog, since a part beyond its edge
            // would be cut off.
            const bool inside = d->rect().contains(a);
            // For the side, the left edge of the arrows may lie anywhere from the field's own left
            // edge to 6 units, or 9 pixels, past its end. That takes in arrows that were cut out
            // of the field itself.
            if (!sameRow || !after || !inside)
                astray << id << ":" << c.id << " ";
        }
    }
    // With too few pairs the test would say nothing about the layouts, even if none was astray.
    EXPECT_GT(arrows, 10);
    EXPECT_EQ(astray.str(), "");
}

}  // namespace

}  // namespace dialog_box_test
