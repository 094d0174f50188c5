// Saving image documents through their File commands, and the question
// before unsaved images would be dropped at the end of the program.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "dialogs/dialog.h"
#include "dialogs/save_options_dialog.h"
#include "platform/qt/pdialog.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/program_library.h"

#include "formats/ports.h"
#include "formats/save_dialog.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "platform/commands.h"
#include "tests/support/fake_sinks.h"
#include "shell/app_commands.h"
#include "tests/shell/app/image_windows_fixture.h"
#include "tests/support/oracle.h"

namespace image_saving_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

using scripted_save_dialog::DialogScript;

// The save options dialog on the screen, null when none.
PDialog* ShownOptions()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible() && d->windowTitle() == "TIFF Options")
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
        // The options dialog is answered as the user would: the button the
        // test chose (none: as shown), then OK.
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            PDialog* d = ShownOptions();
            if (!d)
                return;
            ++optionsShown;
            if (optionsButton)
                if (auto* b = ControlOf<QRadioButton>(d, optionsButton))
                    b->click();
            if (auto* ok = ControlOf<QAbstractButton>(d, IDOK))
                ok->click();
        });
        answerer.start();
    }
    void TearDown() override
    {
        answerer.stop();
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

    FakeMessageSink messages;
    MessageSink* previousSink = nullptr;
    DialogScript script;
    QTimer answerer;
    int optionsShown = 0;
    int optionsButton = 0;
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
    script.accept = true;
    script.path = files_ + "/shot.pcx";
    ASSERT_TRUE(Command(d, ID_FILE_SAVE_AS));
    EXPECT_EQ(d->pathName(), files_ + "/shot.tif");
    EXPECT_EQ(Head(files_ + "/shot.tif", 2), "II");
}

TEST_F(ImageSavingTest, TheChosenDepthConvertsTheImageBeforeItIsWritten)
{
    Document* d = NewDocument(24, 16);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_EQ(image->bitsPerPixel, 8);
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
    // The image took the file's depth, and the file holds it.
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_EQ(image->imageType, kImageTypeBitmap);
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
