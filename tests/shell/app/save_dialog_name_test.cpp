// The name and the type list of the Save As dialog in the running program,
// worked as a user works them: a type chosen in the list gives the name its
// extension at once, and a name typed afterwards with the extension of
// another listed type is saved as that type, under the name typed.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qt/pdialog.h"
#include "tests/support/oracle.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"

namespace save_dialog_name_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

class SaveDialogNameProgramTest : public ProgramFixture {};

std::string Head(const std::string& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return in.gcount() == static_cast<std::streamsize>(n) ? bytes : std::string();
}

// What the dialog showed while it was worked.
struct Worked {
    bool shown = false;
    std::string nameAfterTypeChange;
};

// In the Save As dialog: picks the row of the type list whose pattern is
// `pattern` with the keyboard, notes the name field, types `typed` into it
// and presses Return. The format's options dialog that may follow is taken
// as it opens (Return).
void WorkSaveDialog(Worked* worked, const QString& pattern, const QString& typed)
{
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [worked, pattern, typed, weak = std::weak_ptr<std::function<void(int)>>(step)](int turnsLeft) {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (auto again = weak.lock(); again && turnsLeft > 0)
                QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
            return;
        }
        worked->shown = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!types || !field) {
            ADD_FAILURE() << "the dialog has no type list or name field";
            dialog->reject();
            return;
        }
        int row = -1;
        for (int i = 0; i < types->count(); ++i)
            if (types->itemText(i).contains(pattern) && row < 0)
                row = i;
        if (row < 0) {
            ADD_FAILURE() << "no type " << pattern.toStdString();
            dialog->reject();
            return;
        }
        dialog->activateWindow();
        types->setFocus(Qt::OtherFocusReason);
        while (types->currentIndex() != row)
            QTest::keyClick(types, types->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up);
        QCoreApplication::processEvents();
        worked->nameAfterTypeChange = field->text().toStdString();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // The options dialog of the format, if any, as it comes up.
        auto options = std::make_shared<std::function<void(int)>>();
        *options = [weakOptions = std::weak_ptr<std::function<void(int)>>(options)](int left) {
            if (auto* d = qobject_cast<PDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) {
                QTest::keyClick(d, Qt::Key_Return);
                return;
            }
            if (auto again = weakOptions.lock(); again && left > 0)
                QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
        };
        QTimer::singleShot(0, TestScope(), [options] { (*options)(kPatienceTurns); });
    };
    QTimer::singleShot(0, TestScope(), [step] { (*step)(kPatienceTurns); });
}

TEST_F(SaveDialogNameProgramTest, AnExtensionTypedAfterTheTypeWasChosenChoosesItsType)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path();
    const std::string opened = folder + "/pic.tif";
    ASSERT_TRUE(WritePicture(opened, "TIFF", 24, 16));
    CVstlApp& app = Start({opened});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    Document* doc = Documents()[0];

    const struct {
        const char* what;
        QString pattern;
        QString typed;
        std::string nameShown;  // after the type change
        std::string written;
        std::string head;
    } cases[] = {
        {"the bitmap type chosen, a TIFF name typed", "*.bmp", "cm.tif", "pic.bmp", "/cm.tif", "II"},
        {"the TIFF type chosen, a name without extension typed", "*.tif", "plain", "cm.tif", "/plain.tif", "II"},
        {"the TIFF type chosen, a bitmap name typed", "*.tif", "drawn.bmp", "plain.tif", "/drawn.bmp", "BM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Worked worked;
        WorkSaveDialog(&worked, c.pattern, c.typed);
        EXPECT_TRUE(app.router().Dispatch(ID_FILE_SAVE_AS));
        Pump();
        ASSERT_TRUE(worked.shown) << "the Save As dialog showed";
        EXPECT_EQ(worked.nameAfterTypeChange, c.nameShown) << "the name takes the chosen type's extension";
        EXPECT_EQ(doc->pathName(), folder + c.written);
        EXPECT_TRUE(std::filesystem::exists(folder + c.written));
        EXPECT_EQ(Head(folder + c.written, 2), c.head) << "the file is of the type its name says";
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        messages.shown.clear();
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace save_dialog_name_test
