// Where a key goes while a field has the focus: the keys a field edits with
// are its own whatever shortcuts the frame holds for them, the frame's other
// shortcuts still run from inside a field, and Alt with a letter nobody took
// is no text.

#include "platform/qt/field_keys.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/qt/menus.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "tests/platform/qt/support/dialog_controls.h"

namespace field_keys_test {

namespace {

constexpr int kEdit = 5, kEditableCombo = 6, kListCombo = 7, kMultiEdit = 8;
constexpr std::uint32_t kCmdNew = 100;

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::uint32_t vk;
    std::uint8_t accelFlags;
};

// The editing keys, each also a shortcut of the frame (as the picture's
// Clear, Select All, Copy... are).
const Key kEditingKeys[] = {
    {"Delete", Qt::Key_Delete, Qt::NoModifier, VK_DELETE, FVIRTKEY},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, VK_BACK, FVIRTKEY},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, 'A', FVIRTKEY | FCONTROL},
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, 'C', FVIRTKEY | FCONTROL},
    {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, 'V', FVIRTKEY | FCONTROL},
    {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, 'X', FVIRTKEY | FCONTROL},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, 'Z', FVIRTKEY | FCONTROL},
    {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, 'Y', FVIRTKEY | FCONTROL},
    {"Left", Qt::Key_Left, Qt::NoModifier, VK_LEFT, FVIRTKEY},
    {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, VK_RIGHT, FVIRTKEY | FSHIFT},
    {"Up", Qt::Key_Up, Qt::NoModifier, VK_UP, FVIRTKEY},
    {"Down", Qt::Key_Down, Qt::NoModifier, VK_DOWN, FVIRTKEY},
    {"Home", Qt::Key_Home, Qt::NoModifier, VK_HOME, FVIRTKEY},
    {"End", Qt::Key_End, Qt::NoModifier, VK_END, FVIRTKEY},
    {"a typed character", Qt::Key_Q, Qt::NoModifier, 'q', 0},
};

class FieldKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        SetBeepHandler([this] { ++beeps; });
        frame = CreatePWindow([this](const Msg& m) {
            if (m.kind == MsgKind::Command)
                commands.push_back(m.id);
            return DefWindowProc(m);
        });
        PWindow::FromHwnd(frame)->resize(400, 200);
        PWindow::FromHwnd(frame)->show();
        // A bar's panel held inside the frame, with a field of each kind.
        DialogTemplate t;
        t.style = WS_CHILD;
        t.rect = DialogUnitsRect{0, 0, 200, 40};
        t.controls = {
            Ctl("Edit", kEdit, WS_TABSTOP, 2, 2, 40, 12, "7"),
            Ctl("ComboBox", kEditableCombo, CBS_DROPDOWN | WS_TABSTOP, 46, 2, 40, 60),
            Ctl("ComboBox", kListCombo, CBS_DROPDOWNLIST | WS_TABSTOP, 90, 2, 40, 60),
            Ctl("Edit", kMultiEdit, ES_MULTILINE | WS_TABSTOP, 134, 2, 60, 30, "line"),
        };
        panel = CreateDialogIndirect(t, frame, DefWindowProc);
        ASSERT_NE(panel, kNoWindow);
        holder = new QDockWidget(PWindow::FromHwnd(frame));
        holder->setWidget(PWindow::FromHwnd(panel));
        holder->show();
        for (int id : {kEditableCombo, kListCombo}) {
            ComboBoxControl combo(panel, id);
            combo.AddString("one");
            combo.AddString("two");
            combo.SetCurSel(0);
        }
    }
    void TearDown() override
    {
        DestroyWindow(panel);
        delete holder;
        DestroyWindow(frame);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetBeepHandler({});
        ResetWindowsForTests();
    }
    QWidget* Field(int id) { return PDialog::FromHwnd(panel)->FindControl(id)->widget; }

    Hwnd frame = kNoWindow;
    Hwnd panel = kNoWindow;
    QDockWidget* holder = nullptr;
    std::vector<std::uint32_t> commands;
    int beeps = 0;
};

// Each editing key typed into each kind of field: the frame's shortcut for
// the same key does not run. The same keys on the frame itself do run it.
TEST_F(FieldKeysTest, AFieldsEditingKeysAreItsOwnAndNotTheFramesShortcuts)
{
    for (const Key& k : kEditingKeys) {
        AcceleratorTable accel(frame, {{k.vk, 1, k.accelFlags}}, nullptr);
        for (int id : {kEdit, kEditableCombo, kListCombo, kMultiEdit}) {
            commands.clear();
            Field(id)->setFocus();
            QTest::keyClick(Field(id), k.key, k.modifiers);
            EXPECT_TRUE(commands.empty()) << k.name << " in field " << id;
        }
        commands.clear();
        QTest::keyClick(PWindow::FromHwnd(frame), k.key, k.modifiers);
        EXPECT_EQ(commands, std::vector<std::uint32_t>{1}) << k.name << " on the frame";
    }
}

// What an editing key does, it does to the field: Ctrl+A then Delete empties
// the edit, Down moves the list's choice.
TEST_F(FieldKeysTest, TheFieldDoesWhatItsKeysSay)
{
    AcceleratorTable accel(frame, {{'A', 1, FVIRTKEY | FCONTROL}, {VK_DELETE, 2, FVIRTKEY}, {VK_DOWN, 3, FVIRTKEY}},
                           nullptr);
    auto* edit = static_cast<QLineEdit*>(Field(kEdit));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, "12");
    EXPECT_EQ(edit->text().toStdString(), "12");
    auto* list = static_cast<QComboBox*>(Field(kListCombo));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_TRUE(commands.empty());
}

// The frame's other shortcuts (Ctrl+N here) still run from inside every
// field, and keys the field has no use for go on as before.
TEST_F(FieldKeysTest, TheFramesOtherShortcutsRunFromInsideAField)
{
    AcceleratorTable accel(frame, {{'N', kCmdNew, FVIRTKEY | FCONTROL}, {VK_F1 + 4, kCmdNew + 1, FVIRTKEY}}, nullptr);
    for (int id : {kEdit, kEditableCombo, kListCombo, kMultiEdit}) {
        commands.clear();
        Field(id)->setFocus();
        QTest::keyClick(Field(id), Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(Field(id), Qt::Key_F5);
        EXPECT_EQ(commands, (std::vector<std::uint32_t>{kCmdNew, kCmdNew + 1})) << id;
    }
}

// Alt and a letter that no control or menu took is no text: the field keeps
// what it held, and the program beeps.
TEST_F(FieldKeysTest, AltAndALetterNobodyTookIsNotTyped)
{
    auto* edit = static_cast<QLineEdit*>(Field(kEdit));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(edit->text().toStdString(), "7");
    EXPECT_EQ(beeps, 1);
    auto* multi = static_cast<QPlainTextEdit*>(Field(kMultiEdit));
    multi->setFocus();
    QTest::keyClick(multi, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(multi->toPlainText().toStdString(), "line");
    EXPECT_EQ(beeps, 2);
}

}  // namespace

}  // namespace field_keys_test
