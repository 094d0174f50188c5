// The File name field of the Open dialog in the running program, typed into
// as a user types: a name, a full path into the folder the dialog shows, or
// a full path into another folder, then Return, opens that file.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "tests/support/oracle.h"
#include "tests/support/test_scope.h"

namespace open_dialog_name_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

class OpenDialogNameProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        CVstlApp& app = Start({});
        ASSERT_TRUE(app.InitInstance());
        Pump();
    }
};

// What the dialog looked like after the text and Return reached it.
struct Typed {
    bool shown = false;
    bool stillOpen = false;  // the dialog had not closed after Return
    std::string fieldAfter;  // the name field then
};

// Runs File > Open, types the text into the name field key by key through
// the dialog's window (as the window system delivers keys, to a completer
// list when one is up) and presses Return once. A dialog still open after a
// while is cancelled, after noting what its field held.
Typed TypeIntoOpenDialog(CVstlApp& app, const QString& text)
{
    Typed typed;
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        typed.shown = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        dialog->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QWindow* window = dialog->windowHandle();
        for (const QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
            // The list of completions follows the typing as the folder is
            // read, while the user types on at a typist's pace.
            QTest::qWait(5);
        }
        // Return once the folder typed into is read, as a user presses it
        // with the list of its completions up.
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QFileInfo typedName(text);
        const QString folder = typedName.isAbsolute() ? typedName.absolutePath() : dialog->directory().absolutePath();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }, kPatienceMs));
        QCoreApplication::processEvents();
        QTest::keyClick(window, Qt::Key_Return);
        // The dialog closes once the file is taken.
        (void)QTest::qWaitFor([&] { return !dialog->isVisible(); }, kPatienceMs);
        if (QApplication::activeModalWidget() == dialog && dialog->isVisible()) {
            typed.stillOpen = true;
            typed.fieldAfter = field->text().toStdString();
            dialog->reject();
        }
    });
    EXPECT_TRUE(app.router().Dispatch(ID_FILE_OPEN));
    return typed;
}

TEST_F(OpenDialogNameProgramTest, ANameOrAFullPathTypedInTheNameFieldOpensTheFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A folder of one letter: typing its full path passes through the
    // folder's own name, which the dialog then selects in its list.
    const std::string shown = files.path() + "/D";
    const std::string other = files.path() + "/E";
    std::filesystem::create_directories(shown);
    std::filesystem::create_directories(other);
    ASSERT_TRUE(WritePicture(shown + "/draw.bmp", "BMP3", 12, 8));
    ASSERT_TRUE(WritePicture(shown + "/drawing.bmp", "BMP3", 12, 8));
    ASSERT_TRUE(WritePicture(other + "/far.bmp", "BMP3", 12, 8));
    const struct {
        const char* what;
        std::string typed;
        std::string opened;
    } cases[] = {
        {"the name alone", "draw.bmp", shown + "/draw.bmp"},
        {"a full path into the folder shown", shown + "/draw.bmp", shown + "/draw.bmp"},
        {"a full path into another folder", other + "/far.bmp", other + "/far.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog starts in the folder of the last file opened.
        AppSetLastFolder(shown + "/drawing.bmp");
        const Typed typed = TypeIntoOpenDialog(*App(), QString::fromStdString(c.typed));
        Pump();
        ASSERT_TRUE(typed.shown) << "the Open dialog showed";
        EXPECT_FALSE(typed.stillOpen) << "Return left the dialog up, its field holding \"" << typed.fieldAfter << "\"";
        const std::vector<Document*> open = Documents();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0]->pathName(), c.opened);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        messages.shown.clear();
        open[0]->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Pump();
        ASSERT_TRUE(Documents().empty());
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace open_dialog_name_test
