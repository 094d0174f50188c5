#pragma once
// Finding a shown dialog and working its controls as a user would, for the
// tests that run dialogs offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/qt/pdialog.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"

namespace dialog_probe {

// The visible dialog with the caption, or null.
// A dialog that asks about a file names it after its own caption
// ("TIFF Options - photo.tif"); either title answers to the caption.
inline PDialog* ShownDialog(const std::string& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible()) {
            const std::string title = d->windowTitle().toStdString();
            if (title == caption || title.rfind(caption + " - ", 0) == 0)
                return d;
        }
    return nullptr;
}

template <typename W> W* Control(PDialog* dialog, int id)
{
    const PDialog::Control* c = dialog ? dialog->FindControl(id) : nullptr;
    return c ? qobject_cast<W*>(c->widget.data()) : nullptr;
}

inline void Click(PDialog* d, int id)
{
    auto* button = Control<QAbstractButton>(d, id);
    ASSERT_NE(button, nullptr) << id;
    // A radio button or check box takes clicks on its mark and its text
    // only, and the text of a short label ends well before the middle of
    // the control.
    const bool marked = qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button);
    const QPoint at = marked ? QPoint(6, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

inline bool Checked(PDialog* d, int id)
{
    auto* button = Control<QRadioButton>(d, id);
    return button && button->isChecked();
}

inline std::string Text(PDialog* d, int id)
{
    auto* edit = Control<QLineEdit>(d, id);
    return edit ? edit->text().toStdString() : "<none>";
}

// Replaces the edit's text by typing, so its change notices run.
inline void Type(PDialog* d, int id, const std::string& text)
{
    auto* edit = Control<QLineEdit>(d, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// Runs `run` (which opens a modal dialog) while `script` answers the dialog of
// the caption; a dialog the script leaves open is cancelled, so nothing
// hangs. The answer waits for the dialog turn by turn (a command may let
// events through before its dialog shows, and a loaded machine may take
// seconds), and stops once `run` returns. False when the dialog did not show.
inline bool RunAnswering(const std::string& caption, std::function<void(PDialog*)> script, const std::function<void()>& run)
{
    struct Answer {
        bool shown = false;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    auto turn = std::make_shared<std::function<void(int)>>();
    *turn = [caption, script, answer, weak = std::weak_ptr<std::function<void(int)>>(turn)](int turnsLeft) {
        if (answer->done)
            return;
        PDialog* d = ShownDialog(caption);
        if (!d) {
            if (auto again = weak.lock(); again && turnsLeft > 0)
                QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
            return;
        }
        answer->shown = true;
        script(d);
        QTimer::singleShot(0, TestScope(), [dialog = QPointer<PDialog>(d)] {
            if (dialog && dialog->isVisible())
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
    };
    QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
    run();
    answer->done = true;
    return answer->shown;
}

}  // namespace dialog_probe
