// Plug-ins in the running program: the test module installed in the plug-in
// folder the settings name, its filters on the Effects menu's plug-in
// submenu run on an opened picture (pixels, undo, rollback, the journal's
// question), its acquire plug-in on File > Acquire opening new documents.

#include <QApplication>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/plugin_list.h"
#include "platform/strings.h"
#include "shell/app_commands.h"
#include "shell/contact_sheet_window.h"
#include "document/image_project.h"
#include "document/journal.h"
#include "services/preferences.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/oracle.h"

namespace plugins_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;

// A null menu gives an empty list, so a missing submenu shows up as a failed comparison with the
// expected texts and not as a crash. Separators count as "-", so a comparison also pins where they
// stand.
QStringList Texts(QMenu* menu)
{
    QStringList texts;
    if (menu)
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
}

// Each test starts with the module already copied and the setting already written. The program
// itself is not running until the test calls Start, directly or through OpenPicture, so anything
// it should find at start has to be prepared before that.
class PluginsProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use its files folder and its
        // settings.
        ProgramFixture::SetUp();
        const std::filesystem::path folder = files.path() + "/plug-ins";
        std::filesystem::create_directory(folder);
        const std::filesystem::path module = folder / "tests.8bf";
        std::filesystem::copy_file(VISTRL_TEST_PLUGINS, module);
        // The default option of permissions replaces the whole mode, so the copy ends up readable
        // and writable by its owner and with no execute bit, whatever bits copy_file carried over.
        std::filesystem::permissions(module,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        Settings().writeString(kProfilePlugins, kProfilePlugInPath, folder.string() + "/");
        ::unsetenv("VISTRL_TEST_ACQUIRE");
    }
    void TearDown() override
    {
        ::unsetenv("VISTRL_TEST_ACQUIRE");
        ProgramFixture::TearDown();
        PluginFreeAll();
    }

    // Starts the program on a colour picture; its image (null when it did not
    // open), its document in doc.
    ImageRecord* OpenPicture()
    {
        // Null comes back in three cases: the picture could not be written, the number of open
        // documents is not exactly one, or that document is of another class. In the last two, doc
        // is null as well.
        const std::string path = files.path() + "/picture.tif";
        if (!WritePicture(path, "TIFF", 90, 70))
            return nullptr;
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        Pump();
        doc = Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
        return doc ? doc->Image() : nullptr;
    }

    // False means only that the item is missing. A greyed item is recorded as a failure but still
    // returns true, and Qt's trigger does nothing on a disabled action, so the checks that follow
    // in the caller run on an unchanged program.
    bool Trigger(const std::vector<QString>& menu, const QString& item)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        EXPECT_NE(action, nullptr) << item.toStdString();
        if (!action)
            return false;
        EXPECT_TRUE(action->isEnabled()) << item.toStdString();
        action->trigger();
        Pump();
        return true;
    }

    HVImageMFCDoc* doc = nullptr;
};

TEST_F(PluginsProgramTest, FiltersFromTheirSubmenuChangeThePictureAndUndo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenPicture();
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> before = ImagePixels(image);

    const std::vector<QString> filters = {"Effe&cts", "&Plug-in Filters"};
    // The lists are compared whole, so order matters, and an extra item or a separator would fail
    // too.
    EXPECT_EQ(Texts(MenuAt(filters)),
              (QStringList{"Two Planes", "Call Host", "Look Only", "Fail Halfway", "Invert"}));
    EXPECT_EQ(Texts(MenuAt({"&File", "Export wit&h Plug-in"})), QStringList{"Exporter"});
    EXPECT_EQ(Texts(MenuAt({"&File", "Acquire with Plu&g-in"})), QStringList{"Gradient"});

    // A filter that fails half-way leaves the picture as it was.
    ASSERT_TRUE(Trigger(filters, "Fail Halfway"));
    EXPECT_EQ(ImagePixels(image), before);
    EXPECT_EQ(doc->title().find('*'), std::string::npos) << "nothing changed";

    ASSERT_TRUE(Trigger(filters, "Invert"));
    const std::vector<Pixel> after = ImagePixels(image);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(after.size(), before.size());
    int wrong = 0;
    // Mismatches are counted so that a broken filter gives one failure and not one for each
    // channel. A channel of 200 must come out as 55; the subtraction is done in int, so nothing
    // wraps.
    for (std::size_t i = 0; i < after.size(); ++i)
        for (int c = 0; c < 3; ++c)
            wrong += after[i][c] != 255 - before[i][c];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(doc->title().find('*'), std::string::npos) << "the inverted picture is unsaved";
    // No message has been shown since the start, so the filter that failed half-way was silent
    // too. The count of one after Call Host relies on this.
    EXPECT_TRUE(messages.shown.empty());

    ASSERT_TRUE(App()->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ImagePixels(image), before);

    // A plug-in that calls the host is stopped with a message.
    ASSERT_TRUE(Trigger(filters, "Call Host"));
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(ImagePixels(image), before);
}

TEST_F(PluginsProgramTest, AFilterOnARecordingJournalAsksFirstAndEndsTheRecording)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenPicture();
    ASSERT_NE(image, nullptr);
    Journal* journal = doc->Project() ? doc->Project()->GetJournal() : nullptr;
    ASSERT_NE(journal, nullptr);
    journal->Init();
    journal->SetImage(image);
    ASSERT_TRUE(journal->IsRecording());
    const std::vector<Pixel> before = ImagePixels(image);
    const std::vector<QString> filters = {"Effe&cts", "&Plug-in Filters"};

    // The answer is queued before the trigger because the question is put while the command runs.
    messages.queueAnswer(kAnswerCancel);
    ASSERT_TRUE(Trigger(filters, "Invert"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(ImagePixels(image), before) << "Cancel runs nothing";
    EXPECT_TRUE(journal->IsRecording());

    messages.queueAnswer(kAnswerOk);
    ASSERT_TRUE(Trigger(filters, "Invert"));
    // The list of messages is not cleared between runs, so two means one new question.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(ImagePixels(image), before);
    EXPECT_FALSE(journal->IsRecording());

    // The recording has ended: the next filter asks nothing.
    ASSERT_TRUE(Trigger(filters, "Invert"));
    EXPECT_EQ(messages.shown.size(), 2u);
    // Inverting twice restores each value, 255 - (255 - v) = v, so equality with the first pixels
    // proves that this second inversion really ran.
    EXPECT_EQ(ImagePixels(image), before);
}

TEST_F(PluginsProgramTest, AcquireOpensEachImageAsANewDocument)
{
    ::setenv("VISTRL_TEST_ACQUIRE", "again", 1);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_TRUE(Documents().empty());
    ASSERT_TRUE(Trigger({"&File", "Acquire with Plu&g-in"}, "Gradient"));
    // One trigger gives two documents here, with the variable set to "again" before the start;
    // without it the contact sheet test below gets one.
    ASSERT_EQ(Documents().size(), 2u);
    for (Document* d : Documents()) {
        auto* acquired = dynamic_cast<HVImageMFCDoc*>(d);
        ASSERT_NE(acquired, nullptr);
        const ImageRecord* image = acquired->Image();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, 40);
        ASSERT_EQ(image->height, 30);
        const std::vector<Pixel> pixels = ImagePixels(image);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const Pixel p = pixels[std::size_t(y) * 40 + x];
                // Rows lie one after another, 40 pixels each: x 5, y 10 is entry 405 and must be
                // 30, 80, 100. The largest values, 39 * 6 = 234 and 29 * 8 = 232, fit a byte, so
                // the casts lose nothing.
                ASSERT_EQ(p, (Pixel{std::uint8_t(x * 6), std::uint8_t(y * 8), 100})) << x << ", " << y;
            }
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PluginsProgramTest, OnAContactSheetAcquireRunsOnceAndExportReadsEachSelectedFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string sheet = files.path() + "/sheet", log = files.path() + "/plugin.log";
    std::filesystem::create_directory(sheet);
    ASSERT_TRUE(WritePicture(sheet + "/a.bmp", "BMP3", 20, 10));
    ASSERT_TRUE(WritePicture(sheet + "/b.bmp", "BMP3", 20, 10));
    ::setenv("VISTRL_TEST_PLUGIN_LOG", log.c_str(), 1);
    // A failed ASSERT returns from the test at once; the destructor still clears the variable, so
    // it cannot reach later tests.
    struct Unset {
        ~Unset() { ::unsetenv("VISTRL_TEST_PLUGIN_LOG"); }
    } unset;
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    // Stands in for the chooser dialog and names the sheet's folder. The folder string is captured
    // by copy, so the hook does not depend on the local variable.
    AppCommands().openChooser = [sheet](CFileSpec& spec) {
        spec = CFileSpec((sheet + "/*.*").c_str());
        return 1;
    };
    struct Forget {
        ~Forget() { AppCommands().openChooser = {}; }
    } forget;
    ASSERT_TRUE(App()->router().Dispatch(kCmdOpenChooser));
    Pump();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_TRUE(sheets && sheets->documents().size() == 1 && !sheets->documents()[0]->views().empty());
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 2);

    // Filters never run on a sheet; export wants a selected file.
    const std::vector<QString> filters = {"Effe&cts", "&Plug-in Filters"};
    // The item is looked up afresh on each call, so the same check can be made before and after
    // the selection changes.
    auto enabled = [](const std::vector<QString>& menu, const QString& text) {
        QAction* a = ItemOf(MenuAt(menu), text);
        EXPECT_NE(a, nullptr) << text.toStdString();
        return a && a->isEnabled();
    };
    EXPECT_TRUE(enabled({"&File", "Acquire with Plu&g-in"}, "Gradient"));
    EXPECT_FALSE(enabled({"&File", "Export wit&h Plug-in"}, "Exporter"));
    EXPECT_FALSE(enabled(filters, "Invert"));
    view->Grid().SelectAll();
    EXPECT_TRUE(enabled({"&File", "Export wit&h Plug-in"}, "Exporter"));
    EXPECT_FALSE(enabled(filters, "Invert"));

    // Export reads each selected file (the plug-in itself is listed, never
    // called); a file that cannot be read is told and ends the run.
    ASSERT_TRUE(Trigger({"&File", "Export wit&h Plug-in"}, "Exporter"));
    EXPECT_TRUE(messages.shown.empty());
    const std::string spoilt = sheet + "/" + view->Grid().Collection()->GetEntryFileName(view->Grid().Selection()[0]);
    {
        const auto written = std::filesystem::last_write_time(spoilt);
        // Opening for both reading and writing keeps the existing content. Only the first two
        // bytes, the "BM" signature of a BMP file, are overwritten, so the length stays the same.
        std::fstream file(spoilt, std::ios::in | std::ios::out | std::ios::binary);
        file.write("XX", 2);
        file.close();
        // The file must be closed first, since the buffered bytes reach it at the latest on
        // closing and would set a new time. Afterwards size and time are as before, and only the
        // content differs.
        std::filesystem::last_write_time(spoilt, written);
    }
    ASSERT_TRUE(Trigger({"&File", "Export wit&h Plug-in"}, "Exporter"));
    ASSERT_EQ(messages.shown.size(), 1u) << "told once, and the next file not read";
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kImageLoadFailed));
    EXPECT_FALSE(std::filesystem::exists(log)) << "the export plug-in was called";
    EXPECT_TRUE(Documents().empty()) << "what was read is no document";

    // Acquire brings in its own image once, whatever is selected.
    messages.shown.clear();
    ASSERT_TRUE(Trigger({"&File", "Acquire with Plu&g-in"}, "Gradient"));
    EXPECT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace image_view_program

}  // namespace plugins_test
