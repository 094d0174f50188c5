// Every kind of modal box and dialog takes the user's keys and clicks while
// the program's main window is disabled under it, as it always is while the
// program shows one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/dialog_box.h"
#include "platform/folder_chooser.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/sinks.h"
#include "platform/window.h"
#include "tests/platform/qt/support/dialog_controls.h"

namespace modal_input_test {

namespace {

// How the user answers the box: a key pressed in it, or a click on one of its
// buttons.
using Act = std::function<void(QWidget* modal)>;

// The widget is looked up when the act runs, because the box does not exist yet when the act is
// made. Keys go to the focused child as they would from a keyboard, or to the window itself if no
// child has the focus.
Act Key(Qt::Key key)
{
    return [key](QWidget* modal) {
        QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
        QTest::keyClick(target, key);
    };
}

// The push button of the modal window whose text (without its mnemonic
// mark) is `text`.
QPushButton* ButtonNamed(QWidget* modal, const QString& text)
{
    // Hidden buttons are passed over, since a click on one would not be what a user can do. text()
    // returns a copy, so removing the mark leaves the button's label alone.
    for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove(QLatin1Char('&')) == text)
            return b;
    return nullptr;
}

// The act keeps the pointer, not a copy of the text, so the string must outlive it; the callers
// pass literals. A missing button ends only the act, after which Soon closes the window and the
// test goes on to report.
Act Click(const char* text)
{
    return [text](QWidget* modal) {
        QPushButton* b = ButtonNamed(modal, QString::fromUtf8(text));
        ASSERT_NE(b, nullptr) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    };
}

// Gives each test a visible but disabled main window, and Soon to act inside a modal loop that
// blocks the test body.
class ModalInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        main_ = CreatePWindow([](const Msg& m) { return DefWindowProc(m); });
        ASSERT_NE(main_, kNoWindow);
        PWindow::FromHwnd(main_)->resize(400, 300);
        PWindow::FromHwnd(main_)->show();
        // Remembered so that TearDown can put it back before this window is destroyed, and the
        // main window setting never names a dead one.
        previousMain_ = GetMainWindow();
        SetMainWindow(main_);
        // What the program does before every box it shows.
        EnableWindow(main_, false);
    }

    void TearDown() override
    {
        SetMainWindow(previousMain_);
        if (IsWindow(main_))
            DestroyWindow(main_);
        // Objects given to deleteLater wait for an event loop, and none runs between tests.
        // Sending these events by hand deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    // Acts on the modal window once its nested loop runs. When the window is
    // still up after the act (its input was dropped), it is closed from here
    // and `stuck` is set, so the fault fails the test instead of hanging it.
    void Soon(Act act)
    {
        // Tests call this once per case, so the result of the case before has to be cleared.
        stuck = false;
        reached = false;
        // The act is captured by value, as Soon has long returned when the timer fires. With
        // context_ as receiver, a timer still pending when the fixture goes away is dropped.
        QTimer::singleShot(0, &context_, [this, act] {
            // The act may close and delete the window, and the guarded pointer then turns null
            // where a plain one would dangle.
            QPointer<QWidget> modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            reached = true;
            act(modal);
            // Queued after the act, so this check comes when the input has had its effect. It
            // looks at the window it was given and not at the active one: if it runs late, in the
            // loop of the next case, it finds its own window gone or hidden and leaves the new one
            // alone.
            QTimer::singleShot(0, &context_, [this, modal] {
                if (!modal || !modal->isVisible())
                    return;
                stuck = true;
                // A template dialog has to end through EndDialog; -99 is a result that no case
                // expects. Other dialogs are simply rejected.
                if (auto* d = qobject_cast<PDialog*>(modal.data()))
                    EndDialog(d->hwnd(), -99);
                else if (auto* q = qobject_cast<QDialog*>(modal.data()))
                    q->reject();
            });
        });
    }

    Hwnd main_ = kNoWindow;
    Hwnd previousMain_ = kNoWindow;
    QObject context_;
    bool stuck = false;
    // Tells a case whose act found a modal window from one where none was up, which `stuck` alone
    // would let pass.
    bool reached = false;
};

TEST_F(ModalInputTest, MessageBoxesAnswerKeysAndClicks)
{
    QtMessageSink sink("Picture Program");
    MessageSink* before = MessageSinkSetCurrent(&sink);
    // Escape on a box with a lone OK button counts as OK, while a box that has Cancel answers with
    // that.
    struct Case {
        const char* name;
        MessageButtons buttons;
        Act act;
        MessageAnswer expected;
    } cases[] = {
        {"Return on OK", MessageButtons::kOk, Key(Qt::Key_Return), kAnswerOk},
        {"Esc on OK", MessageButtons::kOk, Key(Qt::Key_Escape), kAnswerOk},
        {"Space on OK", MessageButtons::kOk, Key(Qt::Key_Space), kAnswerOk},
        {"click on OK", MessageButtons::kOk, Click("OK"), kAnswerOk},
        {"Esc on OK, Cancel", MessageButtons::kOkCancel, Key(Qt::Key_Escape), kAnswerCancel},
        {"click on No", MessageButtons::kYesNoCancel, Click("No"), kAnswerNo},
        {"click on Retry", MessageButtons::kRetryCancel, Click("Retry"), kAnswerRetry},
    };
    for (const Case& c : cases) {
        MessageRequest r;
        r.text = "The image file cannot be read.";
        r.buttons = c.buttons;
        // Has to come before MessageShow, which does not return until the box is answered.
        Soon(c.act);
        EXPECT_EQ(MessageShow(r), c.expected) << c.name;
        EXPECT_TRUE(reached) << c.name;
        EXPECT_FALSE(stuck) << c.name << ": the box ignored its input";
    }
    MessageSinkSetCurrent(before);
    EXPECT_FALSE(IsWindowEnabled(main_)) << "the box leaves the owner's state to its caller";
}

TEST_F(ModalInputTest, FolderChooserAnswersKeysAndClicks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The chooser's answer is compared as a string, so links in the path of the temporary folder
    // are resolved first; otherwise two spellings of one folder could differ.
    const std::string folder = QDir(dir.path()).canonicalPath().toStdString();
    struct Case {
        const char* name;
        Act act;
        bool chosen;
    } cases[] = {
        {"Return", Key(Qt::Key_Return), true},
        {"Esc", Key(Qt::Key_Escape), false},
        {"click on OK", Click("OK"), true},
        {"click on Cancel", Click("Cancel"), false},
    };
    for (const Case& c : cases) {
        FolderChooserRequest request;
        request.title = "Plug-in Folder";
        // Nothing is typed or selected in the chooser, so accepting it must give back this folder.
        request.initialFolder = folder;
        request.owner = main_;
        Soon(c.act);
        const FolderChooserAnswer answer = RunFolderChooserDialog(request);
        EXPECT_TRUE(reached) << c.name;
        EXPECT_FALSE(stuck) << c.name << ": the chooser ignored its input";
        EXPECT_EQ(answer.chosen, c.chosen) << c.name;
        if (c.chosen) {
            EXPECT_EQ(answer.folder, folder) << c.name;
        }
    }
}

TEST_F(ModalInputTest, FileDialogsAnswerKeysAndClicks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).canonicalPath() + "/photo.bmp";
    {
        // The inner scope closes the file before a dialog is asked to open it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BM");
    }
    struct Case {
        const char* name;
        Act act;
        bool accepted;
    } cases[] = {
        {"Return", Key(Qt::Key_Return), true},
        {"Esc", Key(Qt::Key_Escape), false},
        {"click on Open", Click("Open"), true},
        {"click on Cancel", Click("Cancel"), false},
    };
    for (const Case& c : cases) {
        FileDialogRequest request;
        request.title = "Open";
        request.folder = QFileInfo(path).absolutePath().toStdString();
        // Folder and name are both filled in beforehand, so Return or Open alone is enough to
        // accept.
        request.fileName = "photo.bmp";
        Soon(c.act);
        const FileDialogResult result = RunFileDialog(request, PWindow::FromHwnd(main_));
        EXPECT_TRUE(reached) << c.name;
        EXPECT_FALSE(stuck) << c.name << ": the dialog ignored its input";
        EXPECT_EQ(result.accepted, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(result.path, path.toStdString()) << c.name;
        }
    }
}

DialogTemplate OkCancel()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.rect = DialogUnitsRect{0, 0, 160, 60};
    t.caption = "New Image";
    t.controls = {
        Ctl("Edit", 5, WS_TABSTOP, 6, 6, 60, 12),
        Ctl("Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 6, 50, 14, "OK"),
        Ctl("Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 100, 24, 50, 14, "Cancel"),
    };
    return t;
}

std::intptr_t EndOnButtons(const Msg& m)
{
    // The button's id becomes the dialog's result. Checking the code keeps other notifications
    // from the same controls from ending the dialog.
    if (m.kind == MsgKind::Command && (m.id == IDOK || m.id == IDCANCEL) && m.code == BN_CLICKED)
        EndDialog(m.hwnd, static_cast<int>(m.id));
    return 0;
}

TEST_F(ModalInputTest, TemplateDialogsAnswerKeysAndClicks)
{
    struct Case {
        const char* name;
        Act act;
        int expected;
    } cases[] = {
        {"Return", Key(Qt::Key_Return), IDOK},
        {"Esc", Key(Qt::Key_Escape), IDCANCEL},
        {"click on OK", Click("OK"), IDOK},
        {"click on Cancel", Click("Cancel"), IDCANCEL},
    };
    for (const Case& c : cases) {
        Soon(c.act);
        EXPECT_EQ(DialogBoxIndirect(OkCancel(), main_, EndOnButtons), c.expected) << c.name;
        EXPECT_TRUE(reached) << c.name;
        EXPECT_FALSE(stuck) << c.name;
    }
}

// A failure message shown while a dialog runs (a figure out of range): the
// box comes over the dialog and takes its input; the dialog then takes its own.
TEST_F(ModalInputTest, AMessageBoxOverATemplateDialogTakesItsInput)
{
    QtMessageSink sink("Picture Program");
    MessageSink* before = MessageSinkSetCurrent(&sink);
    MessageAnswer boxAnswer = kAnswerNone;
    QWidget* boxParent = nullptr;
    QWidget* dialogAtBox = nullptr;
    // Clicking OK shows the box from inside the dialog's own procedure, so two modal loops are
    // nested. This branch returns without ending the dialog, which stays up for the Esc that
    // follows; that arrives as IDCANCEL and goes through EndOnButtons.
    const WindowProc proc = [&](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Command && m.id == IDOK && m.code == BN_CLICKED) {
            MessageRequest r;
            r.text = "Width is out of range.";
            // Capturing by reference works here because the timer fires inside MessageShow, while
            // the procedure and the test body are both still on the stack.
            QTimer::singleShot(0, &context_, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
                boxParent = box->parentWidget();
                QTest::keyClick(box, Qt::Key_Return);
                // A box that ignored Return is rejected from here, or MessageShow would never
                // return.
                if (box->isVisible()) {
                    stuck = true;
                    qobject_cast<QMessageBox*>(box)->reject();
                }
            });
            // Read before the box is shown, while the dialog is still the active modal window.
            dialogAtBox = QApplication::activeModalWidget();
            boxAnswer = MessageShow(r);
            return 0;
        }
        return EndOnButtons(m);
    };
    QTimer::singleShot(0, &context_, [this] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // This call returns only after the box has been answered, since MessageShow runs within
        // the click. The timer below is therefore queued when the dialog is on top again.
        QTest::mouseClick(ButtonNamed(dialog, "OK"), Qt::LeftButton);
        // The box has been answered; the dialog is still up and takes Esc.
        QTimer::singleShot(0, &context_, [] {
            QWidget* still = QApplication::activeModalWidget();
            ASSERT_NE(qobject_cast<PDialog*>(still), nullptr);
            QTest::keyClick(still->focusWidget() ? still->focusWidget() : still, Qt::Key_Escape);
        });
    });
    EXPECT_EQ(DialogBoxIndirect(OkCancel(), main_, proc), IDCANCEL);
    EXPECT_FALSE(stuck) << "the box ignored its input";
    EXPECT_EQ(boxAnswer, kAnswerOk);
    EXPECT_NE(qobject_cast<PDialog*>(dialogAtBox), nullptr) << "the dialog is the modal window when the box comes";
    EXPECT_NE(qobject_cast<PDialog*>(boxParent), nullptr) << "the box stacks over the dialog, not under it";
    MessageSinkSetCurrent(before);
}

}  // namespace

}  // namespace modal_input_test
