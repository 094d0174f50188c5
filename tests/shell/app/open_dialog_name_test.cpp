// The File name field of the Open dialog in the running program, typed into
// as a user types: a name, a full path into the folder the dialog shows, or
// a full path into another folder, then Return, opens that file.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <fstream>
#include <functional>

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

// Runs File > Open (or the command given), types the text into the name field key by key through
// the dialog's window (as the window system delivers keys, to a completer
// list when one is up) and presses Return once. A dialog still open after a
// while, or once `refused` holds, is cancelled, after noting what its field
// held.
Typed TypeIntoOpenDialog(CVstlApp& app, const QString& text, const std::function<bool()>& refused = {},
                         std::uint32_t command = ID_FILE_OPEN)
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
        // The dialog closes once the file is taken, or tells why it is not.
        (void)QTest::qWaitFor([&] { return !dialog->isVisible() || (refused && refused()); }, kPatienceMs);
        if (QApplication::activeModalWidget() == dialog && dialog->isVisible()) {
            typed.stillOpen = true;
            typed.fieldAfter = field->text().toStdString();
            dialog->reject();
        }
    });
    EXPECT_TRUE(app.router().Dispatch(command));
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

// A name the system will not open is told with the system's reason, as
// opening by path tells it, and the dialog stays up to correct the name: a
// loop of links was called a file not found.
TEST_F(OpenDialogNameProgramTest, ANameTheSystemWillNotOpenIsToldWithItsReason)
{
    const std::string folder = files.path();
    std::filesystem::create_symlink(folder + "/loopb.jpg", folder + "/loopa.jpg");
    std::filesystem::create_symlink(folder + "/loopa.jpg", folder + "/loopb.jpg");
    std::ofstream(folder + "/plain.txt") << "not a folder";
    // A picture for the list to show while the names are typed.
    std::ofstream(folder + "/shown.jpg") << "x";
    const struct {
        const char* what;
        std::string typed;
        int error;
    } cases[] = {
        {"a loop of links", "loopa.jpg", ELOOP},
        {"a name not there", "nowhere.jpg", ENOENT},
        {"a name under a file", "plain.txt/inside.jpg", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppSetLastFolder(folder + "/loopa.jpg");
        messages.shown.clear();
        const Typed typed = TypeIntoOpenDialog(*App(), QString::fromStdString(c.typed),
                                               [this] { return !messages.shown.empty(); });
        Pump();
        ASSERT_TRUE(typed.shown) << "the Open dialog showed";
        EXPECT_TRUE(typed.stillOpen) << "the dialog stays up for the name to be corrected";
        EXPECT_TRUE(Documents().empty());
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown[0].text;
        const std::string path = folder + "/" + c.typed;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(std::strerror(c.error)), std::string::npos) << text;
        EXPECT_EQ(text.find("not found"), std::string::npos) << text;
    }
}

// Every dialog that opens a file tells a name the system will not open as
// the Open dialog does, with the system's reason, and stays up: Load
// Palette's among them, which gave the toolkit's own "File not found".
TEST_F(OpenDialogNameProgramTest, LoadPaletteTellsANameTheSystemWillNotOpenAsOpenDoes)
{
    constexpr std::uint32_t kCmdLoadPalette = 33115;
    const std::string folder = files.path();
    const std::string picture = folder + "/picture.bmp";
    {
        // A 16 x 16 blue picture: 24 bits, rows of 48 bytes.
        std::string bmp = "BM";
        const auto put = [&bmp](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        put(54 + 16 * 48, 4), put(0, 4), put(54, 4);
        put(40, 4), put(16, 4), put(16, 4), put(1, 2), put(24, 2), put(0, 4), put(16 * 48, 4);
        put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
        for (int i = 0; i < 16 * 16; ++i)
            bmp += std::string("\xFF\x00\x00", 3);
        std::ofstream(picture, std::ios::binary) << bmp;
    }
    // A palette for the list to show while the name is typed.
    std::ofstream(folder + "/shown.pal") << "x";
    ASSERT_TRUE(App()->OpenDocumentFile(picture));
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    const std::string typed = folder + "/nowhere.pal";
    const Typed answer = TypeIntoOpenDialog(
        *App(), QString::fromStdString(typed), [this] { return !messages.shown.empty(); }, kCmdLoadPalette);
    Pump();
    ASSERT_TRUE(answer.shown) << "the palette's Open dialog showed";
    EXPECT_TRUE(answer.stillOpen) << "the dialog stays up for the name to be corrected";
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].text;
    EXPECT_NE(text.find(typed), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
}

// The files a file dialog lists for each type named in `want`, read as the
// user reads the list: by the first row of the type list whose text begins
// with the type's name, chosen with the keyboard. Folders are left out.
std::map<std::string, std::set<std::string>> ListedByType(QFileDialog* dialog,
                                                          const std::map<std::string, std::set<std::string>>& want)
{
    std::map<std::string, std::set<std::string>> listed;
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!types || !list) {
        ADD_FAILURE() << "the dialog has no type list or file list";
        return listed;
    }
    const auto read = [list, dialog] {
        const QString folder = dialog->directory().absolutePath();
        std::set<std::string> files;
        const QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex at = model->index(row, 0, root);
            const QString name = at.data().toString();
            if ((at.flags() & Qt::ItemIsEnabled) && !QFileInfo(folder + QLatin1Char('/') + name).isDir())
                files.insert(name.toStdString());
        }
        return files;
    };
    types->setFocus(Qt::OtherFocusReason);
    for (const auto& [text, files] : want) {
        const QString name = QString::fromStdString(text);
        int row = -1;
        for (int i = 0; i < types->count() && row < 0; ++i)
            if (types->itemText(i).startsWith(name + QStringLiteral(" (")))
                row = i;
        if (row < 0) {
            ADD_FAILURE() << "no type " << name.toStdString();
            continue;
        }
        while (types->currentIndex() != row)
            QTest::keyClick(types, types->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up);
        // The list follows the type as the folder's entries are read and
        // sorted: it is read once it shows the files wanted, or has had time.
        (void)QTest::qWaitFor([&] { return read() == files; }, kPatienceMs);
        listed[text] = read();
    }
    return listed;
}

// The Open and Save dialogs list every file of a type, whatever the case of
// its name and by every extension the type's files go by: "PCX and DCX"
// missed Q5.DCX, JPEG missed .jpeg, TIFF missed .tiff and .TIFF.
TEST_F(OpenDialogNameProgramTest, TheTypeListsMatchEveryExtensionOfTheTypeInAnyCase)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/kinds";
    std::filesystem::create_directories(folder + "/sub.jpg");
    ASSERT_TRUE(WritePicture(folder + "/pic.bmp", "BMP3", 12, 8));
    for (const char* name : {"a.jpg", "b.jpeg", "c.Jpeg", "D.JPG", "e.jpe", "p.pcx", "e_dcx.dcx", "Q5.DCX", "t.tif",
                             "u.tiff", "V.TIFF", "w.TIF", "x.txt"})
        std::ofstream(folder + "/" + name) << "x";
    const std::map<std::string, std::set<std::string>> want = {
        {"JPEG", {"a.jpg", "b.jpeg", "c.Jpeg", "D.JPG", "e.jpe"}},
        {"PCX and DCX", {"p.pcx", "e_dcx.dcx", "Q5.DCX"}},
        {"TIFF", {"t.tif", "u.tiff", "V.TIFF", "w.TIF"}},
    };
    const auto look = [&](std::uint32_t command) {
        std::map<std::string, std::set<std::string>> listed;
        bool shown = false;
        QTimer::singleShot(0, TestScope(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
            dialog->setDirectory(QString::fromStdString(folder));
            listed = ListedByType(dialog, want);
            dialog->reject();
        });
        EXPECT_TRUE(App()->router().Dispatch(command));
        Pump();
        EXPECT_TRUE(shown);
        return listed;
    };

    SCOPED_TRACE("Open");
    EXPECT_EQ(look(ID_FILE_OPEN), want);
    Document* doc = OpenNamedFile(folder + "/pic.bmp");
    ASSERT_NE(doc, nullptr);
    Pump();
    SCOPED_TRACE("Save As");
    EXPECT_EQ(look(ID_FILE_SAVE_AS), want);
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

}  // namespace
}  // namespace image_view_program

}  // namespace open_dialog_name_test
