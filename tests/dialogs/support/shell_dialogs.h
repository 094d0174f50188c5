#pragma once
// What the tests of the shell's own dialogs share: the program's real resource
// library compiled once, the framework started on it with a recording message
// sink, and finders for the dialog that a modal run has on the screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "tests/support/fake_sinks.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_library.h"
#include "tests/support/program_library.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"


// The top-level dialog on the screen with this caption; null when none.
inline PDialog* ShownDialog(const std::string& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible() && d->windowTitle().toStdString() == caption)
            return d;
    return nullptr;
}

template <typename W> W* ControlOf(PDialog* dialog, int id)
{
    const PDialog::Control* c = dialog ? dialog->FindControl(id) : nullptr;
    return c ? qobject_cast<W*>(c->widget.data()) : nullptr;
}

inline void Retype(QLineEdit* edit, const std::string& text)
{
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

inline void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    // A check box takes clicks on its box and label only.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Clicks the entry of a list box whose text is `text`; false when none has it.
inline bool ClickListEntry(QListWidget* list, const std::string& text)
{
    if (!list)
        return false;
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->scrollToItem(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    return true;
}

// A double click on the entry as the user makes it: the first press and
// release select it, the second press opens it, and its release ends it.
inline bool DoubleClickListEntry(QListWidget* list, const std::string& text)
{
    if (!ClickListEntry(list, text))
        return false;
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    const QPoint at = list->visualItemRect(found.front()).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

inline std::vector<std::string> ListEntries(QListWidget* list)
{
    std::vector<std::string> entries;
    for (int i = 0; list && i < list->count(); ++i)
        entries.push_back(list->item(i)->text().toStdString());
    return entries;
}

class ShellDialogTest : public ::testing::Test {
protected:
    static constexpr const char* kTitle = "Dialog Tester";

    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, kTitle, "/tmp");
        DlgInit(&ProgramLibrary(), kTitle);
        DrawSetLibrary(&ProgramLibrary());
        DlgSetBackgroundMode(0);
        OptionsInitDefaults();
        previousSink_ = MessageSinkSetCurrent(&messages_);
    }
    void TearDown() override
    {
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MessageSinkSetCurrent(previousSink_);
        DlgReset();
        DrawReset();
        UiReset();
        ProgressReset();
        ResetWindowsForTests();
        SetStringSource({});
    }

    // Runs script once the modal run has started, then answers what run
    // answers.
    template <typename Run> auto WhileShown(const std::string& caption, std::function<void(PDialog*)> script, Run run)
    {
        QTimer::singleShot(0, TestScope(), [caption, script] {
            PDialog* d = ShownDialog(caption);
            EXPECT_NE(d, nullptr) << caption << " is not shown";
            if (!d)
                return;
            script(d);
            // Looked at once the run had its turn: a dialog the script left
            // open is cancelled rather than left waiting.
            QTimer::singleShot(0, TestScope(), [dialog = QPointer<PDialog>(d)] {
                if (dialog && dialog->isVisible())
                    QTest::keyClick(dialog, Qt::Key_Escape);
            });
        });
        return run();
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : messages_.shown)
            texts.push_back(m.text);
        return texts;
    }

    FakeMessageSink messages_;
    MessageSink* previousSink_ = nullptr;
};
