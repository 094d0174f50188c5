/*
 * Sends commands through the application's router and checks both what each one does and how its
 * menu item then looks. The application is built but not taken through InitInstance, and hooks in
 * AppCommands() and AppSubsystems() stand in for the dialogs, so a dispatched command ends in
 * recorded calls. Hooks, options, preferences and the message sink are process-wide: SetUp
 * prepares them before the application exists, and TearDown puts them back once it is gone. A test
 * sets its hooks, dispatches, then compares the state with what Update reports.
 */
#include "shell/app_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image_document/image_document_data.h"
#include "document/image_record.h"
#include "formats/image_file.h"
#include "platform/commands.h"
#include "tests/support/fake_sinks.h"
#include "platform/profile.h"
#include "platform/qt/single_instance.h"
#include "shell/application.h"
#include "core/option_record.h"
#include "shell/doc_templates.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "store/file_spec.h"

namespace app_commands_test {

namespace {

// The application with the kind each opening by type was asked for, so the
// commands' choice of kind can be read back.
class RecordingApp : public CVstlApp {
public:
    using CVstlApp::CVstlApp;
    // The base is not called, so the paths in the tests need not exist and no document is built.
    int OpenDocumentByType(const std::string& path, int kind) override
    {
        openedByType.emplace_back(path, kind);
        return 1;
    }
    std::vector<std::pair<std::string, int>> openedByType;
};

// The hooks set here hold this fixture's pointer, and those set by tests hold references to
// locals, so neither may outlive its test.
class AppCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = MessageSinkSetCurrent(&messages);
        OptionsInitDefaults();
        AppCommandsResetForTests();
        AppCommandHooks& h = AppCommands();
        // The value is spelled as a 16-bit zero because the lambda's return type is deduced from
        // it.
        h.memorySettings = [this] {
            calls.emplace_back("memory");
            return std::int16_t{0};
        };
        h.about = [this] {
            calls.emplace_back("about");
            return 1;
        };
        h.newDocument = [this](int kind) {
            newKinds.push_back(kind);
            return true;
        };
        AppStartOptions options;
        // The options take plain pointers to two fixture members. Both are declared before app, so
        // they are destroyed after it.
        options.instanceGuard = &guard;
        options.profile = &profile;
        app = std::make_unique<RecordingApp>(std::move(options));
    }
    void TearDown() override
    {
        // The application goes first, while the hooks and the sink are still in place. Left to the
        // destructor, it would outlive calls and newKinds, which are declared after it.
        app.reset();
        // An opening that is merely recorded builds no document to take up a file object, so a
        // pending one is cleared here for the next test.
        SetPendingFileObject(nullptr);
        AppCommandsResetForTests();
        AppSubsystems() = {};
        PreferencesResetForTests();
        OptionsInitDefaults();
        MessageSinkSetCurrent(previousSink);
    }

    // The result says whether the command was handled, not whether it did anything: a cancelled
    // dialog still gives true, a disabled item gives false.
    bool Dispatch(std::uint32_t id) { return app->router().Dispatch(id); }
    // Starts from a new CmdUI on each call, so no check or enable state carries over from an
    // earlier update.
    CmdUI Update(std::uint32_t id)
    {
        CmdUI ui(id);
        app->router().DoUpdate(ui, true);
        return ui;
    }

    FakeMessageSink messages;
    MessageSink* previousSink = nullptr;
    FakeInstanceGuard guard{std::make_shared<FakeInstanceGuard::Registry>()};
    MemoryProfile profile;
    std::unique_ptr<RecordingApp> app;
    std::vector<std::string> calls;
    std::vector<int> newKinds;
};

// Both hooks append to one list, so the comparison also shows that each dialog ran once and in the
// order of the commands.
TEST_F(AppCommandsTest, MemorySettingsAndAboutRunTheirDialogs)
{
    EXPECT_TRUE(Dispatch(kCmdMemorySettings));
    EXPECT_TRUE(Dispatch(ID_APP_ABOUT));
    EXPECT_EQ(calls, (std::vector<std::string>{"memory", "about"}));
    EXPECT_TRUE(Update(kCmdMemorySettings).enabled());
    EXPECT_TRUE(Update(ID_APP_ABOUT).enabled());
}

TEST_F(AppCommandsTest, FileNewMakesADocumentOnlyWhenTheNewImageDialogSaysYes)
{
    // After the cancelled run this pointer may name a record that is already freed, so it is
    // compared and not followed.
    ImageRecord* shown = nullptr;
    ImageRecord* source = nullptr;
    bool answer = false;
    AppSubsystems().newImageDialog = [&](ImageRecord* record) {
        shown = record;
        return answer;
    };
    AppSubsystems().setNewDocumentSource = [&](ImageRecord* record) { source = record; };

    EXPECT_TRUE(Dispatch(ID_FILE_NEW));
    EXPECT_NE(shown, nullptr);
    EXPECT_TRUE(newKinds.empty());  // cancelled: no document

    answer = true;
    EXPECT_TRUE(Dispatch(ID_FILE_NEW));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source, shown);
    EXPECT_EQ(newKinds, std::vector<int>{kDocumentKindImage});
    // The hook took the record in place of a document, which leaves the test to free it.
    FreeImageRecord(source);
}

TEST_F(AppCommandsTest, FileOpenOpensTheChosenFileByItsKind)
{
    // An image and a project both open as an image document; the other kinds are passed on
    // unchanged, so 5 opens as 5.
    struct Case {
        std::int32_t resultKind;
        int openedKind;
    };
    const Case cases[] = {
        {kImageFileKindImage, kDocumentKindImage},   {kImageFileKindProject, kDocumentKindImage},
        {5, 5},   {kDocumentKindContactSheet, kDocumentKindContactSheet}, {7, 7}, {12, 12}, {13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resultKind);
        app->openedByType.clear();
        // The kind is part of the name, as in "/tmp/picture5.bmp", so a path left from another
        // case cannot match.
        const std::string path = "/tmp/picture" + std::to_string(c.resultKind) + ".bmp";
        CImageFileBase* handed = nullptr;
        // Set again in each round because it captures that round's path and handed by reference.
        AppCommands().openDialog = [&]() {
            auto file = std::make_unique<CImageFileBase>();
            file->SetPath(path.c_str());
            file->kind = c.resultKind;
            handed = file.get();
            return file;
        };
        EXPECT_TRUE(Dispatch(ID_FILE_OPEN));
        ASSERT_NE(handed, nullptr);
        ASSERT_EQ(app->openedByType.size(), 1u);
        EXPECT_EQ(app->openedByType[0].first, path);
        EXPECT_EQ(app->openedByType[0].second, c.openedKind);
    }

    // Cancelled: nothing opens.
    app->openedByType.clear();
    // An empty pointer is the dialog's answer for cancel; the command still counts as handled.
    AppCommands().openDialog = [] { return std::unique_ptr<CImageFileBase>(); };
    EXPECT_TRUE(Dispatch(ID_FILE_OPEN));
    EXPECT_TRUE(app->openedByType.empty());
}

TEST_F(AppCommandsTest, OpenChooserOpensTheChosenFolderAsAContactSheet)
{
    int answer = 0;
    // The folder is filled in even when the answer is 0, which shows that the answer alone decides
    // whether anything opens.
    AppCommands().openChooser = [&](CFileSpec& spec) {
        spec = CFileSpec("/photos/holiday/*.*");
        return answer;
    };
    EXPECT_TRUE(Dispatch(kCmdOpenChooser));
    EXPECT_TRUE(app->openedByType.empty());
    answer = 1;
    EXPECT_TRUE(Dispatch(kCmdOpenChooser));
    ASSERT_EQ(app->openedByType.size(), 1u);
    EXPECT_EQ(app->openedByType[0].first, "/photos/holiday/*.*");
    EXPECT_EQ(app->openedByType[0].second, kDocumentKindContactSheet);
}

TEST_F(AppCommandsTest, UnitCommandsSetTheDefaultUnitAndCheckExactlyThatOne)
{
    // The unit numbers are not consecutive (pixels are 7), so they cannot be worked out from the
    // order of the commands.
    const std::pair<std::uint32_t, std::int16_t> units[] = {
        {kCmdUnitsPoints, 1}, {kCmdUnitsInches, 2}, {kCmdUnitsCentimetres, 3}, {kCmdUnitsPicas, 4}, {kCmdUnitsPixels, 7},
    };
    for (const auto& [id, unit] : units) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Dispatch(id));
        EXPECT_EQ(HVAppServices::GetDefaultUnits(), unit);
        int checked = 0;
        for (const auto& other : units) {
            const CmdUI ui = Update(other.first);
            ASSERT_TRUE(ui.check().has_value());
            if (*ui.check() == 1) {
                ++checked;
                EXPECT_EQ(other.first, id);
            }
        }
        // The loop catches a check on the wrong item; this count catches the case where no item is
        // checked.
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(AppCommandsTest, ChoiceCommandsSetTheirPreferenceAndCheckTheChosenItem)
{
    EXPECT_TRUE(Dispatch(kCmdImageResolution0));
    EXPECT_EQ(AppPrefs().imageResolution, 0);
    EXPECT_EQ(Update(kCmdImageResolution0).check(), 1);
    EXPECT_EQ(Update(kCmdImageResolution1).check(), 0);
    EXPECT_TRUE(Dispatch(kCmdImageResolution1));
    EXPECT_EQ(AppPrefs().imageResolution, 1);
    EXPECT_EQ(Update(kCmdImageResolution0).check(), 0);
    EXPECT_EQ(Update(kCmdImageResolution1).check(), 1);

    // The preference holds these command values, not the index 0 to 2 that is added to the first
    // menu id.
    const std::int16_t pcd[] = {kPcdCommand1, kPcdCommand4, kPcdCommand16};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Dispatch(kCmdPcdResolutionFirst + i));
        EXPECT_EQ(AppPrefs().pcdResolution, pcd[i]);
        for (std::uint32_t j = 0; j < 3; ++j)
            EXPECT_EQ(Update(kCmdPcdResolutionFirst + j).check(), i == j ? 1 : 0);
    }
}

TEST_F(AppCommandsTest, TogglesFlipTheirFlagAndShowItAsTheCheck)
{
    struct Toggle {
        std::uint32_t id;
        std::function<int()> read;
    };
    const Toggle toggles[] = {
        {kCmdPlainToggle, [] { return AppPlainToggleFlag(); }},
        {kCmdWindowFlag1, [] { return static_cast<int>(OptionsGet()->windowFlags & 1u); }},
        {kCmdWindowFlag16, [] { return static_cast<int>(OptionsGet()->windowFlags & 16u); }},
        {kCmdOptionFlag, [this] { return app->GetOptionFlag(); }},
        {kCmdSaveThumbnails, [this] { return app->GetSaveThumbnails(); }},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.id);
        // 17 is 16 + 1, the two window flags toggled here. Masking them out leaves the bits that
        // no toggle may touch: flags of 19 would leave 2.
        const std::uint32_t otherBits = OptionsGet()->windowFlags & ~17u;
        const bool before = t.read() != 0;
        EXPECT_EQ(Update(t.id).check(), before ? 1 : 0);
        EXPECT_TRUE(Dispatch(t.id));
        // Compared as true or false because the reader for flag 16 gives 16, not 1, when the bit
        // is set.
        EXPECT_EQ(t.read() != 0, !before);
        EXPECT_EQ(Update(t.id).check(), before ? 0 : 1);
        EXPECT_TRUE(Dispatch(t.id));
        EXPECT_EQ(t.read() != 0, before);
        EXPECT_EQ(OptionsGet()->windowFlags & ~17u, otherBits);
    }
}

TEST_F(AppCommandsTest, PixelInfoCommandShowsAndHidesItsWindowWithTheCheck)
{
    std::vector<bool> shows;
    // Records the state passed at each call, so the final list also proves that updating the menu
    // item does not call it.
    AppCommands().pixelInfoShow = [&](bool shown) { shows.push_back(shown); };
    EXPECT_EQ(Update(kCmdPixelInfoWindow).check(), 0);
    EXPECT_TRUE(Dispatch(kCmdPixelInfoWindow));
    EXPECT_EQ(AppPixelInfoFlag(), 1);
    EXPECT_EQ(Update(kCmdPixelInfoWindow).check(), 1);
    EXPECT_TRUE(Dispatch(kCmdPixelInfoWindow));
    EXPECT_EQ(AppPixelInfoFlag(), 0);
    EXPECT_EQ(shows, (std::vector<bool>{true, false}));
}

TEST_F(AppCommandsTest, ReservedItemsAreAlwaysDisabled)
{
    for (std::uint32_t id : {kCmdAlwaysDisabledA, kCmdAlwaysDisabledB}) {
        EXPECT_FALSE(Update(id).enabled());
        EXPECT_FALSE(Dispatch(id));
    }
}

TEST_F(AppCommandsTest, SaveAllAndCloseAllAreDisabledWithoutDocuments)
{
    EXPECT_FALSE(Update(kCmdSaveAll).enabled());
    EXPECT_FALSE(Update(kCmdCloseAll).enabled());
    EXPECT_FALSE(Dispatch(kCmdSaveAll));
    EXPECT_FALSE(Dispatch(kCmdCloseAll));
}

TEST_F(AppCommandsTest, StartupActionsRunOnlyTheOpenChooserAndTheOpenCommand)
{
    std::vector<std::string> started;
    AppCommands().openChooser = [&](CFileSpec&) {
        started.emplace_back("chooser");
        return 0;
    };
    AppCommands().openDialog = [&] {
        started.emplace_back("open");
        return std::unique_ptr<CImageFileBase>();
    };
    struct Case {
        StartupActionFlagSet flags;
        std::vector<std::string> started;
    };
    // The first flag runs the chooser and the fourth the open command, in that order. The last row
    // sets the other three and expects nothing to run.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {}},
        {{1, 0, 0, 0, 0}, {"chooser"}},
        {{0, 0, 0, 1, 0}, {"open"}},
        {{1, 0, 0, 1, 0}, {"chooser", "open"}},
        {{0, 1, 1, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        started.clear();
        StartupActionFlags() = c.flags;
        app->RunStartupActions();
        EXPECT_EQ(started, c.started);
    }
}

TEST_F(AppCommandsTest, StartupActionsDialogKeepsTheFlagsOnlyOnOk)
{
    bool ok = false;
    AppCommands().startupActionsDialog = [&](StartupActionFlagSet& flags) {
        // Writes its flags whether or not it is then confirmed, so the command has to keep them
        // apart from the stored set until the answer is known.
        flags = {1, 1, 0, 0, 1};
        return ok;
    };
    EXPECT_TRUE(Dispatch(kCmdStartupActions));
    EXPECT_EQ(StartupActionFlags(), (StartupActionFlagSet{0, 0, 0, 0, 0}));
    ok = true;
    EXPECT_TRUE(Dispatch(kCmdStartupActions));
    EXPECT_EQ(StartupActionFlags(), (StartupActionFlagSet{1, 1, 0, 0, 1}));
}

TEST_F(AppCommandsTest, PluginFolderIsWrittenWithItsSeparatorAndTakesEffectAtTheNextStart)
{
    // The test reads the entry back from this profile, so it is made the current one for the
    // command and replaced again at the end.
    Profile* before = ProfileSetCurrent(&profile);
    std::string answer;
    int chosen = 0;
    AppCommands().pluginFolderDialog = [&](std::string& buffer) {
        buffer = answer;
        return chosen;
    };
    answer = "/opt/filters/*.8B?";
    EXPECT_TRUE(Dispatch(kCmdPluginFolder));  // cancelled
    EXPECT_EQ(profile.getString("Plugins", "PlugInPath", "none"), "none");
    EXPECT_TRUE(messages.shown.empty());

    chosen = 1;
    EXPECT_TRUE(Dispatch(kCmdPluginFolder));
    EXPECT_EQ(profile.getString("Plugins", "PlugInPath", "none"), "/opt/filters/");
    EXPECT_EQ(messages.shown.size(), 1u);
    ProfileSetCurrent(before);
}

TEST_F(AppCommandsTest, PaletteWindowCommandShowsOrHidesThePaletteWhereItWasLeft)
{
    std::vector<std::pair<bool, Point16>> shows;
    AppSubsystems().colorPaletteShow = [&](bool shown, Point16 at) { shows.emplace_back(shown, at); };
    // Starts from a shown palette, so the first dispatch hides it and the second has to bring it
    // back at the stored position.
    OptionsGet()->windowFlags |= kOptionsWindowPaletteShown;
    OptionsGet()->palettePos = {30, 40};
    EXPECT_EQ(Update(kCmdPaletteWindow).check(), 1);
    EXPECT_TRUE(Dispatch(kCmdPaletteWindow));
    EXPECT_EQ(OptionsGet()->windowFlags & kOptionsWindowPaletteShown, 0u);
    EXPECT_EQ(Update(kCmdPaletteWindow).check(), 0);
    EXPECT_TRUE(Dispatch(kCmdPaletteWindow));
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_FALSE(shows[0].first);
    EXPECT_TRUE(shows[1].first);
    EXPECT_EQ(shows[1].second.x, 30);
    EXPECT_EQ(shows[1].second.y, 40);
    EXPECT_TRUE(Update(kCmdPaletteWindow).enabled());
}

TEST_F(AppCommandsTest, PaletteWindowCommandIsDisabledWhileThereIsNoPaletteWindow)
{
    AppSubsystems().colorPaletteShow = {};
    const CmdUI ui = Update(kCmdPaletteWindow);
    // Shows that the update set the state itself, rather than leaving a CmdUI nobody had touched.
    EXPECT_TRUE(ui.enableChanged());
    EXPECT_FALSE(ui.enabled());
}

}  // namespace

}  // namespace app_commands_test
