// Saving image documents through their File commands, and the question
// before unsaved images would be dropped at the end of the program.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <iterator>

#include "dialogs/dialog.h"
#include "dialogs/dlg_ui_view.h"
#include "dialogs/eps_options_dialog.h"
#include "dialogs/save_options_dialog.h"
#include "platform/qt/pdialog.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/memory_stream.h"
#include "tests/support/program_library.h"
#include "tests/support/temp_folder.h"

#include "formats/bmp_format.h"
#include "formats/eps_format.h"
#include "formats/gif_format.h"
#include "formats/jpeg_format.h"
#include "formats/targa_format.h"
#include "formats/pcx_format.h"
#include "document/undo_chain.h"
#include "formats/ports.h"
#include "formats/safe_save.h"
#include "formats/save_dialog.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "platform/commands.h"
#include "platform/strings.h"
#include "tests/support/fake_sinks.h"
#include "shell/app_commands.h"
#include "tests/shell/app/image_windows_fixture.h"
#include "tests/support/oracle.h"

namespace image_saving_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

using scripted_save_dialog::DialogScript;

// The save options dialog on the screen, null when none. Its title is the
// options' name, followed by the file's when it names one.
PDialog* ShownOptions()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible())
            for (const char* caption : {"TIFF Options", "Wallpaper Options", "JPEG Options", "EPS Options"})
                if (d->windowTitle() == caption || d->windowTitle().startsWith(QString(caption) + " - "))
                    return d;
    return nullptr;
}

template <typename W> W* ControlOf(PDialog* dialog, int id)
{
    const PDialog::Control* c = dialog ? dialog->FindControl(id) : nullptr;
    return c ? qobject_cast<W*>(c->widget.data()) : nullptr;
}

std::string Head(const std::string& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(n, '\0');
    in.read(text.data(), static_cast<std::streamsize>(n));
    return text.substr(0, static_cast<std::size_t>(in.gcount()));
}

// An environment variable put back as it was when the scope ends.
struct EnvironmentKept {
    explicit EnvironmentKept(const char* variable) : name(variable)
    {
        const char* v = std::getenv(variable);
        had = v != nullptr;
        value = v ? v : "";
    }
    ~EnvironmentKept()
    {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    bool had = false;
    std::string value;
};

// A small disk mounted for one test. It must unmount at the end: one the
// program keeps busy fails the test, and is then detached all the same, so
// that no run leaves a mount behind.
struct SmallDisk {
    std::string at;
    ~SmallDisk()
    {
        if (::umount(at.c_str()) == 0 || errno == EINVAL)  // EINVAL: the test unmounted it already
            return;
        ADD_FAILURE() << "the disk at " << at << " does not unmount: " << std::strerror(errno);
        ::umount2(at.c_str(), MNT_DETACH);
    }
};

class ImageSavingTest : public ImageWindowsTest {
protected:
    void SetUp() override
    {
        ImageWindowsTest::SetUp();
        previousSink = MessageSinkSetCurrent(&messages);
        AppCommandsResetForTests();
        FormatWriterResetForTests();
        TiffWriterResetForTests();
        TiffWriterRegister();
        ImageDocumentLayer().runSaveAsDialog = wired_.runSaveAsDialog;
        scripted_save_dialog::Current() = &script;
        Formats().runSaveDialog = &scripted_save_dialog::ScriptedSaveDialog;
        ASSERT_TRUE(ProgramLibrary().isOpen());
        DlgReset();
        DlgInit(&ProgramLibrary(), "Vistrl");
        EpsOptionsSetKept(0);
        // The options dialog is answered as the user would: the button the
        // test chose (none: as shown), then OK.
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            PDialog* d = ShownOptions();
            if (!d)
                return;
            ++optionsShown;
            optionsTitles.push_back(d->windowTitle().toStdString());
            if (optionsButton)
                if (auto* b = ControlOf<QRadioButton>(d, optionsButton))
                    b->click();
            if (optionsCheck)
                if (auto* box = ControlOf<QCheckBox>(d, optionsCheck); box && box->isEnabled() && !box->isChecked())
                    box->click();
            if (auto* ok = ControlOf<QAbstractButton>(d, IDOK))
                ok->click();
        });
        answerer.start();
    }
    void TearDown() override
    {
        answerer.stop();
        EpsOptionsSetKept(0);
        DlgReset();
        Formats().runSaveDialog = nullptr;
        scripted_save_dialog::Current() = nullptr;
        TiffWriterResetForTests();
        FormatWriterResetForTests();
        AppCommandsResetForTests();
        MessageSinkSetCurrent(previousSink);
        ImageWindowsTest::TearDown();
    }

    static bool Command(Document* d, std::uint32_t id)
    {
        CmdRequest request;
        request.kind = CmdRequest::Kind::Command;
        request.id = id;
        return d->OnCmdMsg(request);
    }

    // A 40 x 30 plasma written by ImageMagick as an uncompressed TIFF at
    // path and opened through the program's own formats (null on failure).
    Document* OpenPlasma(const std::string& path, int seed)
    {
        const std::string make = "convert-im6.q16 -size 40x30 -seed " + std::to_string(seed) +
                                 " plasma:fractal -depth 8 -compress None TIFF:'" + path + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0)
            return nullptr;
        UseProgramFileFormats();
        ImageDocumentLayer().runSaveAsDialog = wired_.runSaveAsDialog;
        TiffRegister();
        return OpenNamedFile(path);
    }

    // The RGB bytes ImageMagick decodes from the first image of a file (a
    // TIFF of ours also holds its preview).
    static std::vector<std::uint8_t> Decoded(const std::string& path)
    {
        std::string pixels;
        if (FILE* pipe = popen(("convert-im6.q16 '" + path + "[0]' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                pixels.append(buffer, n);
            pclose(pipe);
        }
        return std::vector<std::uint8_t>(pixels.begin(), pixels.end());
    }

    FakeMessageSink messages;
    MessageSink* previousSink = nullptr;
    DialogScript script;
    QTimer answerer;
    int optionsShown = 0;
    std::vector<std::string> optionsTitles;  // of each options dialog shown
    int optionsButton = 0;
    int optionsCheck = 0;  // a check box the options dialog gets checked
};

TEST_F(ImageSavingTest, SaveOfAnUntitledImageAsksForANameAndWritesTheFile)
{
    Document* d = NewDocument(30, 20);
    ASSERT_NE(d, nullptr);
    Image(d)->SetModified(1);
    script.path = files_ + "/Picture.TIF";
    optionsButton = kTiffOptionLzwPredictor;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE));
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(Image(d)->Image()->formatFlags, 0x242u);
    // The proposal is the untitled name with the format's extension.
    EXPECT_EQ(script.seen.fileName, "Image 1.tif");
    ASSERT_FALSE(script.seen.types.empty());
    EXPECT_EQ(script.seen.types[script.seen.typeRow].code, kFormatTiff);
    // The typed extension keeps its case.
    EXPECT_EQ(Head(files_ + "/Picture.TIF", 4), std::string("II*\0", 4));
    EXPECT_FALSE(Image(d)->ImageModified());
    EXPECT_EQ(d->pathName(), files_ + "/Picture.TIF");
    EXPECT_EQ(Image(d)->Image()->documentNumber, 0);

    // Saving again writes under that name without asking for one; the
    // options start from the image's own.
    Image(d)->SetModified(1);
    optionsButton = 0;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE));
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(optionsShown, 2);
    EXPECT_EQ(Image(d)->Image()->formatFlags, 0x242u);
    EXPECT_FALSE(Image(d)->ImageModified());
}

TEST_F(ImageSavingTest, SaveAsCancelledChangesNothingAndAnotherFormatGetsItsExtension)
{
    Document* d = NewDocument(10, 10);
    ASSERT_NE(d, nullptr);
    Image(d)->SetModified(1);
    script.accept = false;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_TRUE(Image(d)->ImageModified());
    EXPECT_NE(Image(d)->Image()->documentNumber, 0);

    // BMP is not registered in this test: only the formats with a writer are offered.
    for (const SaveTypeRow& row : script.seen.types)
        EXPECT_TRUE(FormatHasWriter(row.code)) << row.description;
    // A name typed with the extension of a type not written here is asked
    // about first; Yes saves the chosen type under the name with its own.
    script.accept = true;
    script.path = files_ + "/shot.pcx";
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(d->pathName(), files_ + "/shot.tif");
    EXPECT_EQ(Head(files_ + "/shot.tif", 2), "II");
}

// A file's name and its content agree, whatever type is chosen in the list
// and whatever extension is typed: an extension of a type the program
// writes saves that type under the name typed (d1.dcx is a DCX of one page,
// not a bare PCX that other programs refuse); one of no type the program
// knows is part of the name, which takes the chosen type's; one of a type
// it knows but does not write (a Photo CD image) is asked about before
// anything is written, and Yes saves the chosen type under the name with
// its extension. ImageMagick says what each file is.
TEST_F(ImageSavingTest, EveryTypedExtensionAndChosenTypeGiveAFileWhoseContentIsWhatItsNameSays)
{
    if (std::system("command -v identify-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    JpegRegister();
    BmpRegister();
    PcxRegister();
    TgaRegister();
    Document* d = OpenPlasma(files_ + "/start.tif", 9);
    ASSERT_NE(d, nullptr);
    const auto magick = [](const std::string& path) {
        std::string out;
        // The first image's: a TIFF of ours also holds its preview.
        if (FILE* pipe = popen(("identify-im6.q16 -format '%m' '" + path + "[0]' 2>/dev/null").c_str(), "r")) {
            char buffer[64];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    };
    const struct Chosen {
        std::int16_t code;
        const char* extension;
        const char* magick;
    } chosen[] = {{kFormatJpeg, "jpg", "JPEG"}, {kFormatTiff, "tif", "TIFF"}, {kFormatBmp, "bmp", "BMP"}};
    const struct Typed {
        const char* name;
        const char* magick;  // null: the chosen type's
        const char* written; // null: the name typed; else the name before the chosen type's extension
        bool asked;
    } typed[] = {
        {"d1.dcx", "DCX", nullptr, false},
        {"D2.DCX", "DCX", nullptr, false},
        {"paint.pcx", "PCX", nullptr, false},
        {"photo.jpg", "JPEG", nullptr, false},
        {"photo.jpeg", "JPEG", nullptr, false},
        {"scan.tif", "TIFF", nullptr, false},
        {"scan.tiff", "TIFF", nullptr, false},
        {"drawn.bmp", "BMP", nullptr, false},
        {"targa.tga", "TGA", nullptr, false},
        {"plain", nullptr, "plain.", false},
        {"v1.final", nullptr, "v1.final.", false},
        {"disc.pcd", nullptr, "disc.", true},
    };
    for (const Chosen& c : chosen)
        for (const Typed& t : typed) {
            SCOPED_TRACE(std::string(t.name) + " typed, " + c.magick + " chosen");
            const std::string folder = files_ + "/" + c.extension;
            std::filesystem::create_directories(folder);
            messages.shown.clear();
            if (t.asked)
                messages.queueAnswer(kAnswerYes);
            script.code = c.code;
            script.path = folder + "/" + t.name;
            ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
            const std::string written = folder + "/" + (t.written ? std::string(t.written) + c.extension : t.name);
            EXPECT_EQ(d->pathName(), written);
            // ImageMagick names the BMP of this version BMP3.
            const std::string kind = magick(written), want = t.magick ? t.magick : c.magick;
            EXPECT_EQ(kind.rfind(want, 0), 0u) << kind << " is not " << want;
            if (t.asked) {
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
                EXPECT_NE(messages.shown[0].text.find(t.name), std::string::npos) << messages.shown[0].text;
                EXPECT_NE(messages.shown[0].text.find(std::string(t.written) + c.extension), std::string::npos)
                    << messages.shown[0].text;
            } else {
                for (const MessageRequest& m : messages.shown)
                    ADD_FAILURE() << "told: " << m.text;
            }
            if (!t.written) {
                EXPECT_FALSE(std::filesystem::exists(folder + "/" + t.name + "." + c.extension));
            }
        }
    // The one-page DCX opens again, as its own first page.
    const std::string dcx = files_ + "/tif/d1.dcx";
    std::string listed;
    if (FILE* pipe = popen(("file -b '" + dcx + "'").c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            listed.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(listed.rfind("DCX multi-page", 0), 0u) << listed;
    EXPECT_EQ(Decoded(dcx).size(), std::size_t{40} * 30 * 3);
}

// A name typed with the extension of a type the program does not write is
// asked about; No goes back to the dialog on the name typed, and nothing
// is written until a name is given that agrees with its type.
TEST_F(ImageSavingTest, NoToATypedTypeNotWrittenGoesBackToTheDialogAndWritesNothing)
{
    Document* d = NewDocument(10, 10);
    ASSERT_NE(d, nullptr);
    script.code = kFormatTiff;
    script.path = files_ + "/scan.psd";
    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerNo);
    // The third run of the dialog is cancelled.
    int runs = 0;
    Formats().runSaveDialog = [&runs, this](const SaveDialogRequest& request, SaveDialogAnswer* answer) {
        scripted_save_dialog::ScriptedSaveDialog(request, answer);
        answer->accepted = ++runs < 3;
    };
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(script.seen.fileName, "scan.psd") << "back on the name typed";
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.shown[0].text.find("scan.tif"), std::string::npos) << messages.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(files_ + "/scan.tif"));
    EXPECT_FALSE(std::filesystem::exists(files_ + "/scan.psd"));
    EXPECT_NE(Image(d)->Image()->documentNumber, 0) << "nothing was saved";
}

// The depth chosen is the file's, and the picture's: Save As converts the
// open image to it, so that what the window shows is what the file holds,
// pixel for pixel. The conversion is left to undo.
TEST_F(ImageSavingTest, TheChosenDepthBecomesThePicturesAndIsLeftToUndo)
{
    Document* d = NewDocument(24, 16);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_EQ(image->bitsPerPixel, 8);
    Fill(image->buffers[0], Rect16{0, 0, 12, 16}, 0x30);
    Fill(image->buffers[0], Rect16{12, 0, 24, 16}, 0xC8);
    script.path = files_ + "/bw.tif";
    // The grey image in TIFF: 256 greys, black and white.
    script.depthItem = 1;
    optionsButton = kTiffOptionCcitt;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    ASSERT_EQ(script.seen.depths.size(), script.seen.types.size());
    const DepthChoice& offered = script.seen.depths[script.seen.typeRow];
    EXPECT_EQ(offered.kinds, (std::vector<int>{kDepthGrey, kDepthBitmap}));
    // The options were those of a 1-bit image (CCITT is offered for it only).
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(image->formatFlags, 0x0Au);
    // The image is the file's now, at the file's depth and with its pixels.
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_EQ(image->imageType, kImageTypeBitmap);
    const ImageBuffer& b = image->buffers[0];
    std::vector<std::uint8_t> bits(std::size_t{b.width} * b.height);
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(bits.data(), 0, 0, b.height, b.width, 1), kStatusOk);
    const std::vector<std::uint8_t> file = Decoded(files_ + "/bw.tif");
    ASSERT_EQ(file.size(), bits.size() * 3);
    int differ = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
        differ += file[3 * i] != bits[i];
    EXPECT_EQ(differ, 0) << "the picture is not the file's";
    EXPECT_NE(std::count(bits.begin(), bits.end(), 0), 0);
    EXPECT_NE(std::count(bits.begin(), bits.end(), 255), 0);
    EXPECT_EQ(d->pathName(), files_ + "/bw.tif");
    EXPECT_FALSE(Image(d)->ImageModified());
    EXPECT_NE(UndoCanUndo(image), 0) << "the conversion is left to undo";
    FILE* info = popen(("tiffinfo '" + files_ + "/bw.tif' 2>&1").c_str(), "r");
    ASSERT_NE(info, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, info))
        text += buffer;
    if (pclose(info) != 0 && text.find("not found") != std::string::npos)
        VISTRL_ORACLE_MISSING("libtiff-tools");
    EXPECT_NE(text.find("Bits/Sample: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("CCITT RLE"), std::string::npos) << text;
}

// A Save As at another depth that cannot write its file (its folder is
// gone) leaves the picture as it was: its depth, its pixels, its changed
// mark, and no conversion to redo.
TEST_F(ImageSavingTest, AFailedSaveAsLeavesThePictureAtItsDepth)
{
    Document* d = NewDocument(24, 16);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    Fill(image->buffers[0], Rect16{0, 0, 12, 16}, 0x30);
    Fill(image->buffers[0], Rect16{12, 0, 24, 16}, 0xC8);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_TRUE(Image(d)->ImageModified());
    script.path = files_ + "/gone/bw.tif";
    script.depthItem = 1;  // black and white
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(optionsShown, 1);
    EXPECT_FALSE(std::filesystem::exists(files_ + "/gone/bw.tif"));
    EXPECT_FALSE(messages.shown.empty()) << "the failure is told";
    EXPECT_EQ(image->bitsPerPixel, 8);
    EXPECT_EQ(image->imageType, kImageTypeGrey);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
    EXPECT_TRUE(Image(d)->ImageModified());
    EXPECT_NE(image->documentNumber, 0) << "the picture is still untitled";
    EXPECT_EQ(UndoCanRedo(image), 0) << "the conversion is left to redo";
}

// Save As GIF makes the open photo the GIF's 256 colours: the file and the
// picture hold the same pixels, and a later save in a format of full colour
// writes what the picture holds then.
TEST_F(ImageSavingTest, SaveAsGifMakesThePictureTheFilesColours)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    GifRegister();
    const std::string source = files_ + "/photo.tif";
    Document* d = OpenPlasma(source, 3);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_EQ(image->bitsPerPixel, 24);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(Decoded(source), before);

    script.code = kFormatGif;
    script.path = files_ + "/photo.gif";
    script.depthItem = 0;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    const auto gifRow = std::find_if(script.seen.types.begin(), script.seen.types.end(),
                                     [](const SaveTypeRow& row) { return row.code == kFormatGif; });
    ASSERT_NE(gifRow, script.seen.types.end());
    EXPECT_EQ(script.seen.depths[static_cast<std::size_t>(gifRow - script.seen.types.begin())].kinds.front(),
              kDepthPalette);
    EXPECT_EQ(Head(files_ + "/photo.gif", 4), "GIF8");
    const std::vector<std::uint8_t> gif = Decoded(files_ + "/photo.gif");
    ASSERT_EQ(gif.size(), before.size());
    EXPECT_NE(gif, before) << "a plasma has more than 256 colours";
    // The open image is the file's: 256 colours, the file's pixels.
    EXPECT_EQ(image->bitsPerPixel, 8);
    EXPECT_EQ(image->imageType, kImageTypeIndexed);
    const std::vector<std::uint8_t> indices = Pixels(image->buffers[0]);
    ASSERT_EQ(indices.size() * 3, gif.size());
    int differ = 0;
    for (std::size_t i = 0; i < indices.size(); ++i)
        for (int c = 0; c < 3; ++c)
            differ += image->palette[indices[i]][c] != gif[3 * i + static_cast<std::size_t>(c)];
    EXPECT_EQ(differ, 0) << "the picture is not the file's";
    EXPECT_EQ(d->pathName(), files_ + "/photo.gif");
    EXPECT_EQ(image->formatCode, kFormatGif);
    EXPECT_FALSE(Image(d)->ImageModified());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;

    // A later save in a format of full colour writes the picture as it is.
    script.code = kFormatTiff;
    script.path = files_ + "/again.tif";
    optionsButton = kTiffOptionNone;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(Decoded(files_ + "/again.tif"), gif);
}

// Save As JPEG: the file holds the picture as JPEG decodes it, but the open
// image keeps its own pixels (nothing is read back from the file); the
// document is the JPEG's now and, as after any Save As of an image file,
// nothing is left to undo.
TEST_F(ImageSavingTest, SaveAsJpegKeepsThePicturesPixelsAndLeavesNothingToUndo)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    JpegRegister();
    Document* d = OpenPlasma(files_ + "/photo.tif", 5);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_EQ(image->bitsPerPixel, 24);
    ASSERT_GE(UndoPushWholeImage(image), 0);
    ASSERT_NE(UndoCanUndo(image), 0);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);

    script.code = kFormatJpeg;
    script.path = files_ + "/photo.jpg";
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(Head(files_ + "/photo.jpg", 2), "\xFF\xD8");
    const std::vector<std::uint8_t> decoded = Decoded(files_ + "/photo.jpg");
    ASSERT_EQ(decoded.size(), before.size());
    EXPECT_NE(decoded, before) << "JPEG loses a little";
    EXPECT_EQ(Image(d)->Image(), image);
    EXPECT_EQ(Pixels(image->buffers[0]), before) << "the open image keeps its own pixels";
    EXPECT_EQ(d->pathName(), files_ + "/photo.jpg");
    EXPECT_EQ(image->formatCode, kFormatJpeg);
    EXPECT_FALSE(Image(d)->ImageModified());
    EXPECT_EQ(UndoCanUndo(image), 0) << "nothing to undo after Save As";
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// A 256-colour picture (an indexed GIF) saved as JPEG and as EPS: the
// formats write colour, so the Save dialog offers "24-bit colour" for it and
// stands on it; the file, decoded by ImageMagick and drawn by Ghostscript,
// holds the picture's colours, not their greys.
TEST_F(ImageSavingTest, AnIndexedPictureSavesInColourWhereTheFormatWritesColour)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1 && command -v gs >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    constexpr int kW = 40, kH = 30;
    constexpr std::uint8_t kStripes[4][3] = {{200, 30, 30}, {30, 160, 60}, {40, 60, 200}, {230, 210, 40}};
    const std::string ppm = files_ + "/stripes.ppm", gif = files_ + "/stripes.gif";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kW << " " << kH << "\n255\n";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.write(reinterpret_cast<const char*>(kStripes[x / 10]), 3);
    }
    ASSERT_EQ(std::system(("convert-im6.q16 '" + ppm + "' -density 72 -units PixelsPerInch GIF:'" + gif +
                           "' 2>/dev/null").c_str()),
              0);
    std::filesystem::remove(ppm);
    UseProgramFileFormats();
    GifRegister();
    JpegRegister();
    EpsRegister();
    // Ghostscript's drawing of an EPS file at 72 dpi as RGB bytes, with its size.
    const auto drawn = [](const std::string& eps, int* w, int* h) {
        std::string out;
        if (FILE* gs = popen(("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=- '" +
                              eps + "' 2>/dev/null").c_str(),
                             "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, gs)) > 0)
                out.append(buffer, n);
            pclose(gs);
        }
        std::vector<std::string> words;
        std::size_t at = 0;
        while (words.size() < 4 && at < out.size()) {
            if (out[at] == '#') {
                at = out.find('\n', at);
                at = at == std::string::npos ? out.size() : at + 1;
                continue;
            }
            const std::size_t start = out.find_first_not_of(" \n\r\t", at);
            if (start == std::string::npos || out[start] == '#') {
                at = start == std::string::npos ? out.size() : start;
                continue;
            }
            const std::size_t end = out.find_first_of(" \n\r\t", start);
            words.push_back(out.substr(start, end - start));
            at = end + 1;
        }
        if (words.size() < 4 || words[0] != "P6")
            return std::vector<std::uint8_t>{};
        *w = std::atoi(words[1].c_str());
        *h = std::atoi(words[2].c_str());
        return std::vector<std::uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
    };
    const struct {
        const char* what;
        std::int16_t code;
        const char* name;
    } cases[] = {{"JPEG", kFormatJpeg, "stripes.jpg"}, {"EPS", kFormatEps, "stripes.eps"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document* d = OpenNamedFile(gif);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Image(d)->Image()->imageType, kImageTypeIndexed);
        script.code = c.code;
        script.path = files_ + "/" + c.name;
        script.depthItem = SIZE_MAX;  // the list as it was shown
        ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
        const auto row = std::find_if(script.seen.types.begin(), script.seen.types.end(),
                                      [&](const SaveTypeRow& r) { return r.code == c.code; });
        ASSERT_NE(row, script.seen.types.end());
        const DepthChoice& offered = script.seen.depths[static_cast<std::size_t>(row - script.seen.types.begin())];
        ASSERT_FALSE(offered.kinds.empty());
        EXPECT_EQ(offered.kinds[offered.selected], kDepthColour) << "24-bit colour is offered and shown first";
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;

        int w = kW, h = kH;
        const std::vector<std::uint8_t> rgb = c.code == kFormatJpeg ? Decoded(script.path) : drawn(script.path, &w, &h);
        ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
        ASSERT_GE(w, kW / 2);  // drawn at the size its resolution gives, to a pixel
        for (int stripe = 0; stripe < 4; ++stripe) {
            const int x = (stripe * 10 + 5) * w / kW, y = h / 2;
            const std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], kStripes[stripe][k], 24) << "stripe " << stripe << ", channel " << k;
        }
        ASSERT_TRUE(Command(d, ID_FILE_CLOSE));
        Flush();
    }
}

// Save As offers the desktop's wallpaper: the picture is written as a BMP,
// its placement asked (it is not the screen's size), and the desktop's own
// settings tool (a stand-in here) is given the file and the tiling. Where
// the desktop has no such command the message says so and the file stays.
TEST_F(ImageSavingTest, SaveAsWallpaperHandsTheFileAndTheTilingToTheDesktop)
{
    TempFolder bin;
    const std::string calls = bin / "calls";
    {
        std::ofstream out(bin / "gsettings");
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s ' \"$a\"; done >> '" << calls << "'\necho >> '" << calls
            << "'\n";
    }
    ASSERT_EQ(::chmod((bin / "gsettings").c_str(), 0755), 0);
    const EnvironmentKept path("PATH"), desktop("XDG_CURRENT_DESKTOP");
    ::setenv("PATH", (bin.path() + ":" + path.value).c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    BmpRegister();

    Document* d = NewDocument(30, 20);
    ASSERT_NE(d, nullptr);
    script.code = kFormatWallpaper;
    script.path = files_ + "/wall";
    optionsButton = kWallpaperOptionTile;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    const bool offered = std::any_of(script.seen.types.begin(), script.seen.types.end(),
                                     [](const SaveTypeRow& row) { return row.code == kFormatWallpaper; });
    EXPECT_TRUE(offered);
    EXPECT_EQ(optionsShown, 1) << "the placement is asked";
    const std::string file = files_ + "/wall.bmp";
    EXPECT_EQ(Head(file, 2), "BM");
    EXPECT_EQ(d->pathName(), file);
    std::ifstream recorded(calls);
    const std::string text((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("set org.gnome.desktop.background picture-uri file://" + file + " \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("set org.gnome.desktop.background picture-options wallpaper \n"), std::string::npos) << text;
    EXPECT_TRUE(messages.shown.empty());

    // A desktop without a command the program knows: told, the file kept.
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    script.path = files_ + "/other.bmp";
    optionsButton = kWallpaperOptionCentre;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(Head(files_ + "/other.bmp", 2), "BM");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(files_ + "/other.bmp"), std::string::npos) << messages.shown[0].text;
}

// On a GNOME desktop whose settings tool is not installed, Save As "Desktop
// wallpaper" keeps the file and names the program the user lacks, instead
// of saying that the desktop offers no way.
TEST_F(ImageSavingTest, AWallpaperSaveWithoutTheDesktopsProgramNamesIt)
{
    TempFolder empty;
    const EnvironmentKept path("PATH"), desktop("XDG_CURRENT_DESKTOP");
    ::setenv("PATH", empty.path().c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    BmpRegister();
    Document* d = NewDocument(30, 20);
    ASSERT_NE(d, nullptr);
    script.code = kFormatWallpaper;
    script.path = files_ + "/wall.bmp";
    optionsButton = kWallpaperOptionCentre;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(Head(files_ + "/wall.bmp", 2), "BM") << "the picture is saved";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Saved in " + files_ + "/wall.bmp; gsettings is missing.");
}

// Save As EPS with "Include a TIFF preview" checked: one file whose DOS
// binary header points at the PostScript and at a TIFF of the picture
// behind it. Ghostscript draws the picture from the file, libtiff and
// ImageMagick read the preview, the program opens the file again, and
// nothing of the save is left beside it.
TEST_F(ImageSavingTest, SaveAsEpsWithAPreviewJoinsATiffOfThePictureBehindTheHeader)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1 && command -v gs >/dev/null 2>&1 && "
                    "command -v tiffinfo >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick, Ghostscript or libtiff-tools");
    const std::string source = files_ + "/photo.tif";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 40x30 -seed 9 plasma:fractal -depth 8 -density 72 -units "
                           "PixelsPerInch -compress None TIFF:'" + source + "' 2>/dev/null").c_str()),
              0);
    UseProgramFileFormats();
    TiffRegister();
    EpsRegister();
    Document* d = OpenNamedFile(source);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_EQ(image->bitsPerPixel, 24);
    const std::vector<std::uint8_t> picture = Pixels(image->buffers[0]);

    script.code = kFormatEps;
    script.path = files_ + "/photo.eps";
    optionsCheck = kEpsOptionPreview;
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(optionsShown, 1);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    const std::string eps = files_ + "/photo.eps";
    EXPECT_EQ(d->pathName(), eps);
    EXPECT_EQ(Head(eps, 4), "\xC5\xD0\xD3\xC6");

    std::ifstream in(eps, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemoryFileStream stream(file);
    std::uint32_t psOffset = 0, psLength = 0, tiffOffset = 0, tiffLength = 0;
    ASSERT_TRUE(EpsHeaderSection(&stream, 0, &psOffset, &psLength));
    ASSERT_TRUE(EpsHeaderSection(&stream, 1, &tiffOffset, &tiffLength));
    EXPECT_EQ(psOffset, kEpsPreviewHeaderBytes);
    EXPECT_EQ(tiffOffset, psOffset + psLength);
    EXPECT_EQ(std::size_t{tiffOffset} + tiffLength, file.size());

    // The preview, cut out, in libtiff and ImageMagick: the picture itself
    // at 72 dpi.
    const std::string preview = files_ + "/../preview.tif";
    {
        std::ofstream out(preview, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()) + tiffOffset, tiffLength);
    }
    std::string said;
    if (FILE* info = popen(("tiffinfo '" + preview + "' 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, info))
            said += buffer;
        pclose(info);
    }
    EXPECT_NE(said.find("Image Width: 40 Image Length: 30"), std::string::npos) << said;
    EXPECT_EQ(said.find("arning"), std::string::npos) << said;
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    EXPECT_EQ(Decoded(preview), picture);
    std::filesystem::remove(preview);

    // Ghostscript draws the picture from the PostScript behind the header.
    std::string drawn;
    if (FILE* gs = popen(("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=- '" + eps +
                          "' 2>/dev/null")
                             .c_str(),
                         "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, gs)) > 0)
            drawn.append(buffer, n);
        pclose(gs);
    }
    // Its header without the comment lines Ghostscript puts in.
    std::string head;
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < drawn.size();) {
        const std::size_t end = drawn.find('\n', at);
        if (end == std::string::npos)
            break;
        if (drawn[at] != '#') {
            head += drawn.substr(at, end + 1 - at);
            ++lines;
        }
        at = end + 1;
    }
    ASSERT_EQ(head, "P6\n40 30\n255\n");
    ASSERT_EQ(drawn.size(), at + picture.size());
    int worst = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(drawn[at + i])) - int(picture[i])));
    EXPECT_LE(worst, 1);

    // The save left the two files and nothing else.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(files_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"photo.eps", "photo.tif"}));

    // And the program opens it again, past its header, with the picture.
    ASSERT_TRUE(Command(d, ID_FILE_CLOSE));
    Flush();
    Document* again = OpenNamedFile(eps);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Pixels(Image(again)->Image()->buffers[0]), picture);
}

// A save to a disk that fills up says so, naming the cause; the document
// keeps its name and its changes, and the disk holds nothing of the save.
TEST_F(ImageSavingTest, ASaveToAFullDiskSaysTheDiskIsFull)
{
    const std::string disk = files_ + "/disk";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    SmallDisk unmount{disk};
    // The messages the program's resource library has.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        std::string text;
        return ProgramLibrary().string(id, text) == kStatusOk ? std::optional<std::string>(text) : std::nullopt;
    });
    std::string diskFull;
    ASSERT_EQ(ProgramLibrary().string(kUiStringDiskFull, diskFull), kStatusOk);
    ASSERT_NE(diskFull.find("disk is full"), std::string::npos) << diskFull;
    // The interface layer's view as the program's start installs it: its
    // last file error is the file layer's.
    struct ViewScope {
        DlgUiView view;
        UiView* before = UiSetView(&view);
        ~ViewScope() { UiSetView(before); }
    } scope;

    Document* d = NewDocument(300, 300);  // 90 000 bytes uncompressed: more than the disk holds
    ASSERT_NE(d, nullptr);
    Image(d)->SetModified(1);
    const std::string before = d->pathName();
    script.path = disk + "/big.tif";
    optionsButton = kTiffOptionNone;
    messages.shown.clear();
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, diskFull + " (-7003)\n" + script.path) << "the message names the file";
    EXPECT_EQ(d->pathName(), before);
    EXPECT_TRUE(Image(d)->ImageModified());
    EXPECT_TRUE(std::filesystem::is_empty(disk));

    // A failure of another cause after it is not taken for a full disk.
    messages.shown.clear();
    script.path = files_ + "/nowhere/x.tif";
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.find(diskFull), std::string::npos) << messages.shown[0].text;
}

// A picture saved to a removable disk leaves the disk free to unmount while
// the program runs and the picture stays open: the program remembers the
// folder it saved to but does not work in it. A bare name is still read in
// that folder.
TEST_F(ImageSavingTest, TheDiskAPictureWasSavedToUnmountsWhileTheProgramRuns)
{
    const std::string disk = files_ + "/disk";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    SmallDisk mounted{disk};
    UseProgramFileFormats();
    ImageDocumentLayer().runSaveAsDialog = wired_.runSaveAsDialog;
    TiffRegister();
    const std::filesystem::path started = std::filesystem::current_path();

    Document* d = NewDocument(40, 30);
    ASSERT_NE(d, nullptr);
    const std::vector<std::uint8_t> picture = Pixels(Image(d)->Image()->buffers[0]);
    script.path = disk + "/photo.tif";
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    ASSERT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    ASSERT_EQ(d->pathName(), disk + "/photo.tif");
    EXPECT_EQ(AppGetLastFolder(), disk);
    EXPECT_EQ(std::filesystem::current_path(), started);

    // Opened again by its bare name, with the program's current directory
    // elsewhere: the name is read in the last folder.
    ASSERT_TRUE(Command(d, ID_FILE_CLOSE));
    Flush();
    ASSERT_EQ(DocumentCount(), 0u);
    Document* again = OpenNamedFile("photo.tif");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pathName(), disk + "/photo.tif");
    EXPECT_EQ(Pixels(Image(again)->Image()->buffers[0]), picture);
    EXPECT_EQ(std::filesystem::current_path(), started);

    // With the picture still open, the disk unmounts.
    EXPECT_EQ(::umount(disk.c_str()), 0) << "the disk is busy: " << std::strerror(errno);
    EXPECT_EQ(Image(again)->Image()->width, 40);
}

TEST_F(ImageSavingTest, CloseAsksAndCancelKeepsTheDocument)
{
    Document* d = NewDocument(10, 10);
    ASSERT_NE(d, nullptr);
    Image(d)->SetModified(1);
    messages.queueAnswer(kAnswerCancel);
    ASSERT_TRUE(Command(d, ID_FILE_CLOSE));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(DocumentCount(), 1u);
    EXPECT_TRUE(Image(d)->ImageModified());
    messages.queueAnswer(kAnswerNo);
    ASSERT_TRUE(Command(d, ID_FILE_CLOSE));
    Flush();
    EXPECT_EQ(DocumentCount(), 0u);
}

TEST_F(ImageSavingTest, ExitAsksForEveryModifiedImageAndCancelKeepsThemAll)
{
    Document* clean = NewDocument(8, 8);
    Document* a = NewDocument(10, 10);
    Document* b = NewDocument(12, 10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(clean, nullptr);
    Image(clean)->SetModified(0);
    Image(a)->SetModified(1);
    Image(b)->SetModified(1);

    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerCancel);
    EXPECT_FALSE(AppAskToSaveBeforeExit());
    ASSERT_EQ(messages.shown.size(), 2u) << "one question per modified image, none for the clean one";
    EXPECT_NE(messages.shown[0].text.find("Image 2"), std::string::npos) << messages.shown[0].text;
    EXPECT_NE(messages.shown[1].text.find("Image 3"), std::string::npos) << messages.shown[1].text;
    EXPECT_EQ(DocumentCount(), 3u);
    EXPECT_TRUE(Image(a)->ImageModified());
    EXPECT_TRUE(Image(b)->ImageModified());

    // Yes saves (through the dialog, the images being untitled), No drops.
    messages.shown.clear();
    script.path = files_ + "/first.tif";
    messages.queueAnswer(kAnswerYes);
    messages.queueAnswer(kAnswerNo);
    EXPECT_TRUE(AppAskToSaveBeforeExit());
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_FALSE(Image(a)->ImageModified());
    EXPECT_EQ(Head(files_ + "/first.tif", 2), "II");
}

}  // namespace
}  // namespace image_windows

}  // namespace image_saving_test
