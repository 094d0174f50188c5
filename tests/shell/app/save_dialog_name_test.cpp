// The name and the type list of the Save As dialog in the running program,
// worked as a user works them: a type chosen in the list gives the name its
// extension at once, and a name typed afterwards with the extension of
// another listed type is saved as that type, under the name typed.
#include "tests/shell/app/image_view_fixture.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "dialogs/save_options_dialog.h"
#include "platform/qt/pdialog.h"
#include "platform/strings.h"
#include "tests/support/dialog_probe.h"
#include "formats/preview_loader.h"
#include "formats/save_dialog.h"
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
    std::string title, folder, nameAtOpen;
    std::string nameAfterTypeChange;
};

// In the Save As dialog: picks the row of the type list whose pattern is
// `pattern` with the keyboard (none: the type stays), notes the name field,
// types `typed` into it (none: the name stays) and presses Return. The
// format's options dialog that may follow is taken as it opens (Return).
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
        worked->title = dialog->windowTitle().toStdString();
        worked->folder = dialog->directory().absolutePath().toStdString();
        worked->nameAtOpen = field->text().toStdString();
        int row = pattern.isEmpty() ? types->currentIndex() : -1;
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
        if (!typed.isEmpty()) {
            field->selectAll();
            QTest::keyClicks(field, typed);
        }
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

// Writes a 24-bit bitmap of the pixels the function gives.
bool WriteBmp24(const std::string& path, int width, int height, const std::function<Rgb8(int x, int y)>& pixel)
{
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t size = 54u + static_cast<std::uint32_t>(stride * height);
    std::string out(54, '\0');
    const auto put = [&out](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const Rgb8 p = pixel(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<char>(p.b);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(p.g);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(p.r);
        }
        out += row;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return file.good();
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A type typed in the name is written exactly as the same type chosen in the
// list: the same depth, the same palette, byte for byte (EPS files differ
// only in the time they were made). A 24-bit picture of 39 colours typed as
// GIF while JPEG was chosen came out on the uniform palette, with 16 of its
// colours and hundreds of pixels changed; chosen in the list it keeps every
// colour on a palette made for it.
TEST_F(SaveDialogNameProgramTest, ATypeTypedInTheNameIsWrittenAsIfChosenInTheList)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path();
    const std::string source = folder + "/colours.bmp";
    // 39 colours in bands, far from the uniform palette's steps.
    const auto colour = [](int x, int y) {
        const int band = (x / 3 + y / 4 * 7) % 39;
        return Rgb8{static_cast<std::uint8_t>(20 + band * 5), static_cast<std::uint8_t>(200 - band * 4),
                    static_cast<std::uint8_t>(37 + (band * 97) % 180)};
    };
    constexpr int kW = 48, kH = 30;
    ASSERT_TRUE(WriteBmp24(source, kW, kH, colour));
    std::filesystem::create_directories(folder + "/listed");
    std::filesystem::create_directories(folder + "/typed");
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();

    // Saves the source picture through the dialog, a fresh copy each time
    // (a save gives the picture the file's depth).
    const auto save = [&](const QString& pattern, const std::string& typed) {
        Document* doc = OpenNamedFile(source);
        ASSERT_NE(doc, nullptr);
        Pump();
        Worked worked;
        WorkSaveDialog(&worked, pattern, QString::fromStdString(typed));
        EXPECT_TRUE(app.router().Dispatch(ID_FILE_SAVE_AS));
        Pump();
        ASSERT_TRUE(worked.shown) << "the Save As dialog showed";
        EXPECT_EQ(doc->pathName(), typed);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        messages.shown.clear();
        doc->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Pump();
        ASSERT_TRUE(Documents().empty());
    };
    // The lines of an EPS file but the time it was made.
    const auto withoutDate = [](std::string text) {
        if (const std::size_t at = text.find("%%CreationDate:"); at != std::string::npos)
            text.erase(at, text.find('\n', at) - at);
        return text;
    };
    const struct {
        QString listed;   // the type's row
        QString another;  // the row chosen before its name is typed
        const char* extension;
    } cases[] = {
        {"*.gif", "*.jpg", "gif"}, {"*.gif", "*.bmp", "gif"}, {"*.bmp", "*.jpg", "bmp"}, {"*.jpg", "*.bmp", "jpg"},
        {"*.pcx", "*.jpg", "pcx"}, {"*.pct", "*.jpg", "pct"}, {"*.tga", "*.jpg", "tga"}, {"*.tif", "*.jpg", "tif"},
        {"*.eps", "*.jpg", "eps"},
    };
    for (const auto& c : cases) {
        const std::string name = "/pic" + std::to_string(&c - cases) + "." + c.extension;
        SCOPED_TRACE(c.another.toStdString() + " chosen, " + name + " typed");
        save(c.listed, folder + "/listed" + name);
        save(c.another, folder + "/typed" + name);
        const std::string listed = Contents(folder + "/listed" + name), typed = Contents(folder + "/typed" + name);
        ASSERT_FALSE(listed.empty());
        EXPECT_TRUE(withoutDate(listed) == withoutDate(typed)) << "the typed type's file differs from the listed one's";
    }

    // GIF keeps every one of the 39 colours, however it was chosen, as
    // another program reads it.
    std::string rgb;
    if (FILE* pipe = popen(("convert-im6.q16 '" + folder + "/typed/pic0.gif' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            rgb.append(buffer, n);
        pclose(pipe);
    }
    ASSERT_EQ(rgb.size(), std::size_t{kW} * kH * 3);
    int differ = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb8 want = colour(x, y);
            const auto* got = reinterpret_cast<const std::uint8_t*>(&rgb[(std::size_t(y) * kW + x) * 3]);
            differ += !(Rgb8{got[0], got[1], got[2]} == want);
        }
    EXPECT_EQ(differ, 0) << "pixels of the GIF differ from the picture";
}

// Save Selection As offers a new name beside the picture, in its format,
// under the command's own title: Enter took the picture's own name, and Yes
// then replaced the whole picture's file with the part. A name in use is
// passed over; the picture and its file stay as they were.
TEST_F(SaveDialogNameProgramTest, SaveSelectionAsOffersANewNameBesideThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr std::uint32_t kCmdSaveSelectionAs = 33121;
    const std::string folder = files.path();
    const std::string opened = folder + "/whole.bmp";
    ASSERT_TRUE(WritePicture(opened, "BMP3", 40, 30));
    const std::string before = Contents(opened);
    CVstlApp& app = Start({opened});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    Document* doc = Documents()[0];
    const std::string untitled = LoadResString(kStringUntitledTitle);
    ASSERT_NE(untitled.find("%d"), std::string::npos);
    const auto named = [&untitled](int number) {
        std::string name = untitled;
        name.replace(name.find("%d"), 2, std::to_string(number));
        return name + ".bmp";
    };
    std::string command = LoadResString(kStringSaveSelectionAsCommand);
    command.erase(0, command.rfind('\n') + 1);
    ASSERT_FALSE(command.empty());

    const struct {
        const char* what;
        std::string proposed;
    } cases[] = {
        {"the first new name", named(1)},
        {"the next, the first being taken", named(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SelectRectangleWithTool(doc, QPoint(5, 4), QPoint(5 + 11, 4 + 7));
        Worked worked;
        WorkSaveDialog(&worked, QString(), QString());
        EXPECT_TRUE(app.router().Dispatch(kCmdSaveSelectionAs));
        Pump();
        ASSERT_TRUE(worked.shown) << "the Save dialog showed";
        EXPECT_EQ(worked.title, command);
        EXPECT_EQ(worked.folder, folder);
        EXPECT_EQ(worked.nameAtOpen, c.proposed);
        const std::string written = folder + "/" + c.proposed;
        EXPECT_EQ(Head(written, 2), "BM") << "the part was written under the name offered, in the picture's format";
        EXPECT_EQ(std::system(("test \"$(identify-im6.q16 -format %wx%h '" + written + "')\" = 12x8").c_str()), 0);
        EXPECT_EQ(Contents(opened), before) << "the picture's file is untouched";
        EXPECT_EQ(doc->pathName(), opened);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        messages.shown.clear();
    }
}

// The JPEG Options quality slider, worked with the keys: Up and Right
// raise the quality, Down and Left lower it, Page Up and Page Down by a
// page, Home and End to the ends (Up lowered it and Down raised it). The
// value shown beside it follows, and the file is written at it.
TEST_F(SaveDialogNameProgramTest, TheQualitySliderRisesWithUpAndRight)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path();
    const std::string opened = folder + "/pic.bmp";
    ASSERT_TRUE(WritePicture(opened, "BMP3", 32, 24));
    CVstlApp& app = Start({opened});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);

    scripted_save_dialog::DialogScript script;
    script.code = kFormatJpeg;
    script.path = folder + "/pic.jpg";
    scripted_save_dialog::ScriptScope scope(script);
    struct Step {
        Qt::Key key;
        int value;
    };
    const Step steps[] = {
        {Qt::Key_Home, 50}, {Qt::Key_Up, 51},   {Qt::Key_Up, 52},       {Qt::Key_Up, 53},
        {Qt::Key_Down, 52}, {Qt::Key_Right, 53}, {Qt::Key_Left, 52},    {Qt::Key_End, 100},
        {Qt::Key_Down, 99}, {Qt::Key_Home, 50},  {Qt::Key_PageUp, -1}, {Qt::Key_PageDown, 50},
        {Qt::Key_Up, 51},   {Qt::Key_Up, 52},    {Qt::Key_Up, 53},      {Qt::Key_Up, 54}, {Qt::Key_Up, 55},
    };
    std::vector<std::string> seen;
    const bool shown = dialog_probe::RunAnswering(
        "JPEG Options",
        [&](PDialog* d) {
            auto* slider = dialog_probe::Control<QAbstractSlider>(d, kJpegOptionQuality);
            ASSERT_NE(slider, nullptr);
            slider->setFocus();
            int page = 0;
            for (const Step& step : steps) {
                const int was = slider->value();
                QTest::keyClick(slider, step.key);
                QCoreApplication::processEvents();
                if (step.key == Qt::Key_PageUp) {
                    page = slider->value() - was;
                    EXPECT_GT(page, 0) << "Page Up raises the quality";
                    continue;
                }
                EXPECT_EQ(slider->value(), step.value) << "after key " << step.key;
                const auto* value = dialog_probe::Control<QWidget>(d, kJpegOptionQualityValue);
                ASSERT_NE(value, nullptr);
                seen.push_back(value->property("text").toString().toStdString());
                EXPECT_EQ(seen.back(), std::to_string(step.value)) << "the value shown beside the slider";
            }
            dialog_probe::Click(d, IDOK);
        },
        [&] { EXPECT_TRUE(app.router().Dispatch(ID_FILE_SAVE_AS)); });
    Pump();
    ASSERT_TRUE(shown) << "the JPEG Options showed";
    ASSERT_TRUE(std::filesystem::exists(script.path));
    std::string quality;
    if (FILE* pipe = popen(("identify-im6.q16 -format %Q '" + script.path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[64];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            quality.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(quality, "55") << "the file is written at the quality shown";
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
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
