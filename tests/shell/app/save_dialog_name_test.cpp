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
#include "formats/preview_loader.h"
#include "formats/thumbnail_file.h"
#include "services/app_services.h"
#include "tests/shell/app/scripted_save_dialog.h"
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
        // DCX files are read as PCX: the name is written as a DCX of one
        // page, not as a bare PCX that other programs refuse by that name.
        {"the JPEG type chosen, a DCX name typed", "*.jpg", "d1.dcx", "drawn.jpg", "/d1.dcx", "\xB1\x68"},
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

// With Save Thumbnails on, every save writes the picture's thumbnail file
// beside it, whether or not a contact sheet of its folder is open: a
// camera-like photograph straightened, cropped and sharpened, saved as JPEG
// (Save As, then Save after another change), gets its .!JG file each time,
// a thumbnail of the file as saved. (It was written only when a sheet drew
// the file's cell or the Open dialog showed it, so a picture whose cell was
// out of sight never had one.) With the preference off none is written.
TEST_F(SaveDialogNameProgramTest, WithSaveThumbnailsOnEverySaveWritesTheThumbnailFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path();
    const std::string photo = folder + "/DSC0001.JPG";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 1500x1000 -seed 4 plasma:fractal -rotate 4 -gravity center "
                           "-extent 1500x1000 JPEG:'" + photo + "' 2>/dev/null").c_str()),
              0);
    CVstlApp& app = Start({photo});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    // The JPEG options dialog, taken as it comes up.
    const auto answerOptions = [] {
        auto options = std::make_shared<std::function<void(int)>>();
        *options = [weak = std::weak_ptr<std::function<void(int)>>(options)](int left) {
            if (auto* d = qobject_cast<PDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) {
                QTest::keyClick(d, Qt::Key_Return);
                return;
            }
            if (auto again = weak.lock(); again && left > 0)
                QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
        };
        QTimer::singleShot(0, TestScope(), [options] { (*options)(kPatienceTurns); });
    };
    constexpr std::uint32_t kCmdStraighten = 33070, kCmdCropToSelection = 32786, kCmdSharpen = 33067;
    const auto run = [&](std::uint32_t id) {
        EXPECT_TRUE(app.router().Dispatch(id));
        Pump();
    };
    // A thumbnail file of the file as it is now: readable, not older than it.
    const auto thumbnailOf = [](const std::string& path) {
        PreviewPicture picture;
        const std::string companion = ThumbnailFilePath(path);
        if (!std::filesystem::exists(companion) ||
            std::filesystem::last_write_time(companion) < std::filesystem::last_write_time(path))
            return PreviewPicture{};
        (void)ReadThumbnailFile(path, &picture);
        return picture;
    };

    // Off: nothing is written beside the file.
    scripted_save_dialog::DialogScript script;
    script.code = kFormatJpeg;
    scripted_save_dialog::ScriptScope scope(script);
    script.path = folder + "/off.jpg";
    answerOptions();
    run(ID_FILE_SAVE_AS);
    ASSERT_TRUE(std::filesystem::exists(script.path));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFilePath(script.path)));

    ASSERT_TRUE(app.router().Dispatch(kCmdSaveThumbnails));
    ASSERT_TRUE(AppServices()->GetSaveThumbnails());
    run(kCmdStraighten);
    SelectRectangleWithTool(doc, QPoint(40, 30), QPoint(40 + 1032, 30 + 663));
    run(kCmdCropToSelection);
    run(kCmdSharpen);
    const ImageRecord* image = doc->Image();
    ASSERT_NE(image->width, 1500) << "the picture was cropped";
    script.path = folder + "/chain.jpg";
    answerOptions();
    run(ID_FILE_SAVE_AS);
    ASSERT_EQ(doc->pathName(), script.path);
    PreviewPicture first = thumbnailOf(script.path);
    EXPECT_GT(first.width, 0) << "Save As wrote the thumbnail file";
    EXPECT_EQ(first.width, image->width >= image->height ? 96 : 96 * image->width / image->height);

    // Changed again and saved under its name: the thumbnail file follows.
    run(kCmdSharpen);
    ASSERT_TRUE(doc->ImageModified());
    std::filesystem::last_write_time(ThumbnailFilePath(script.path),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    answerOptions();
    run(ID_FILE_SAVE);
    ASSERT_FALSE(doc->ImageModified());
    EXPECT_GT(thumbnailOf(script.path).width, 0) << "Save wrote the thumbnail file again";
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

}  // namespace
}  // namespace image_view_program

}  // namespace save_dialog_name_test
