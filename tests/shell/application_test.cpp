/*
 * Takes the application through whole start-ups and shut-downs inside the test process, and checks
 * their order, their failures and the services in between. The fixture fills the AppSubsystems()
 * ports with recorders, supplies a clock the tests can move, and names a temporary spill folder in
 * a memory profile. Make builds an application without starting it; the test calls InitInstance,
 * works through the main frame or the router, and calls ExitInstance or leaves that to TearDown.
 * Applications of one test share an instance registry, so a second one started while the first
 * runs hands its files over. The final test parses command lines and needs no application.
 */
#include "shell/application.h"
#include "shell/app_commands.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QCoreApplication>
#include <QImage>
#include <QIcon>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <span>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "document/store_startup.h"
#include "formats/safe_save.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "tests/support/fake_sinks.h"
#include "platform/frame_host.h"
#include "platform/profile.h"
#include "platform/resource_library.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/single_instance.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "platform/window_tips.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "paint/tool_panel.h"
#include "shell/clipboard_owner.h"
#include "shell/main_frame.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "store/tile_store.h"
#include "tests/support/temp_folder.h"

namespace application_test {

namespace {

namespace fs = std::filesystem;

// Gives bare names in no particular order, which is enough here because the callers ask only
// whether the folder is empty.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Holds what the applications point to (guards, profile, spill folder) as well as the
// applications, and clears the process-wide ports, clock and sink after each test.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = MessageSinkSetCurrent(&messages);
        registry = std::make_shared<FakeInstanceGuard::Registry>();
        // Has to be in the profile before a start, since InitInstance reads the store's folder
        // from it.
        profile.writeString(kProfileVirtualMemory, kProfileSpillFile1, spill.path());
        // Time stands still unless a test adds to now, which makes the splash limits exact to the
        // millisecond.
        SetClockSource([this] { return now; });
        RecordSubsystemCalls();
    }
    void TearDown() override
    {
        // Ends applications the test left running. This comes before the ports are cleared,
        // because shut-down calls them.
        for (auto& app : apps)
            if (app->startupComplete())
                app->ExitInstance();
        apps.clear();
        AppSubsystems() = {};
        SetClockSource({});
        PreferencesResetForTests();
        MessageSinkSetCurrent(previousSink);
        // Objects handed to Qt's deleteLater wait for an event loop, and none runs between tests.
        // Sending the deferred deletes here keeps old windows out of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every subsystem entry records its name, so the order of start-up and
    // shut-down can be read back.
    void RecordSubsystemCalls()
    {
        AppSubsystemPorts& h = AppSubsystems();
        // Builds a recorder for a fixed name. The closure keeps the plain pointer, which is fine
        // for the string literals passed below.
        auto note = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        h.displayStartup = note("display start");
        h.displayShutdown = note("display stop");
        // The recorded name depends on whether the store is running, so the list of calls also
        // checks that the store came up first.
        h.toolManagerStartup = [this] {
            calls.emplace_back(TmmIsStarted() ? "tool manager (store up)" : "tool manager (no store)");
        };
        h.paintColorsReset = note("paint colours");
        h.loadPaperTexture = [this] {
            calls.emplace_back("paper texture");
            return 1;
        };
        h.tabletLoad = note("tablet load");
        h.tabletUnload = note("tablet unload");
        h.enginesStartup = note("engines");
        // In the same way, this name tells whether the main window was already set when the
        // palette opened.
        h.colorPaletteOpen = [this] {
            calls.emplace_back(GetMainWindow() != kNoWindow ? "palette open (main window)" : "palette open");
        };
        h.colorPaletteShow = [this](bool, Point16) { calls.emplace_back("palette show"); };
        h.colorPaletteClose = note("palette close");
        h.pixelInfoCreate = note("pixel info create");
        h.pixelInfoDestroy = note("pixel info destroy");
        h.pluginScan = note("plug-in scan");
        h.pluginFreeAll = note("plug-in free");
        h.scannerSetIdentity = [this](const std::string& identity) { calls.push_back("scanner " + identity); };
        h.scannerUnload = note("scanner unload");
        // Answers with openAnswer, so a test can make openings fail without replacing the hook.
        // Paths go to opened, not to calls.
        h.openDocumentFile = [this](const std::string& path) {
            opened.push_back(path);
            return openAnswer;
        };
    }

    // Builds an application and its guard but does not start it. The reference stays good when
    // more are made, since the vector holds pointers, and ends with apps.clear(). profileOverride
    // is read here, so a test must set it before the call.
    CVstlApp& Make(std::vector<std::string> arguments = {}, int show = SW_SHOWNORMAL, fs::path folder = VISTRL_BINARY_DIR)
    {
        guards.push_back(std::make_unique<FakeInstanceGuard>(registry));
        AppStartOptions options;
        options.arguments = std::move(arguments);
        options.showCommand = show;
        options.instanceGuard = guards.back().get();
        options.profile = profileOverride ? profileOverride : &profile;
        options.programFolder = std::move(folder);
        apps.push_back(std::make_unique<CVstlApp>(std::move(options)));
        return *apps.back();
    }

    FakeMessageSink messages;
    MessageSink* previousSink = nullptr;
    // Shared by the guards of one test and new for the next, so an application from an earlier
    // test cannot count as the first instance.
    std::shared_ptr<FakeInstanceGuard::Registry> registry;
    std::vector<std::unique_ptr<FakeInstanceGuard>> guards;
    std::vector<std::unique_ptr<CVstlApp>> apps;
    MemoryProfile profile;
    Profile* profileOverride = nullptr;  // the settings file of a test, in place of profile
    TempFolder spill;
    std::uint32_t now = 1000;
    std::vector<std::string> calls;
    std::vector<std::string> opened;
    bool openAnswer = true;
};

TEST_F(ApplicationTest, StartsEverythingInOrderAndStopsInOrder)
{
    profile.writeString(kProfilePreferences, kProfileImageResolution, "0");
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.startupComplete());
    EXPECT_TRUE(messages.shown.empty());

    // The whole list is compared, so a new start-up step that calls a recorded port must be
    // entered here in its place.
    const std::vector<std::string> startup = {
        "display start",      "tool manager (store up)", "engines",      "palette open (main window)",
        "paint colours",      "pixel info create",       "palette show", "plug-in scan",
        "scanner Vistrl",     "tablet load",             "paper texture",
    };
    EXPECT_EQ(calls, startup);

    // The store runs on the spill folder of the "Virtual Memory" settings, and
    // the preferences were read.
    EXPECT_TRUE(TmmIsStarted());
    EXPECT_FALSE(FilesIn(spill.path()).empty());
    EXPECT_EQ(AppPrefs().imageResolution, 0);
    ASSERT_NE(app.mainFrame(), nullptr);
    EXPECT_EQ(GetMainWindow(), app.mainFrame()->hwnd());
    EXPECT_TRUE(IsWindowVisible(app.mainFrame()->hwnd()));
    EXPECT_FALSE(FrameMenuTitles(app.mainFrame()->frame()).empty());

    // Empties the list so that what follows holds the shut-down calls alone.
    calls.clear();
    app.ExitInstance();
    // This is not the start-up order reversed: the display stops before the tablet and the
    // plug-ins are let go.
    const std::vector<std::string> shutdown = {
        "scanner unload", "palette close", "pixel info destroy", "display stop",
        "tablet unload", "plug-in free",
    };
    EXPECT_EQ(calls, shutdown);
    EXPECT_FALSE(TmmIsStarted());
    EXPECT_TRUE(FilesIn(spill.path()).empty()) << "spill files must be removed";
    EXPECT_EQ(profile.getString(kProfilePreferences, kProfileImageResolution, ""), "0");
    // The default "*" is no placement, so getting something else back proves that shut-down wrote
    // the entry.
    EXPECT_NE(profile.getString("Settings", "WindowPos", "*"), "*");
    EXPECT_EQ(GetMainWindow(), kNoWindow);
}

TEST_F(ApplicationTest, MissingResourceLibraryShowsItsMessageAndStartsNothing)
{
    // An empty program folder is enough to make the library impossible to find.
    TempFolder empty;
    CVstlApp& app = Make({}, SW_SHOWNORMAL, empty.path());
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Unable to load resource DLL for application.");
    EXPECT_FALSE(app.handedOver());
    EXPECT_FALSE(TmmIsStarted());
    EXPECT_EQ(app.mainFrame(), nullptr);
    // Shut-down after a failed start-up does nothing at all.
    app.ExitInstance();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(profile.getString("Settings", "WindowPos", "*"), "*");
}

TEST_F(ApplicationTest, AFailedStartHoldsNoInstanceAndInstallsNothing)
{
    // The resource library is missing: the start ends before the store.
    TempFolder empty;
    // The failed application and its guard stay alive in the fixture, so its claim has to be given
    // up by InitInstance or ExitInstance, not by a destructor.
    CVstlApp& failed = Make({}, SW_SHOWNORMAL, empty.path());
    ASSERT_FALSE(failed.InitInstance());
    failed.ExitInstance();
    // The next start is the first instance, not a hand-over to the one that
    // gave up.
    CVstlApp& next = Make();
    EXPECT_TRUE(next.InitInstance());
    EXPECT_FALSE(next.handedOver());
    next.ExitInstance();

    // The spill disk is too small: the start ends after the interface layer
    // was installed, which must not keep pointing into the application.
    profile.writeString("Settings", "WindowPos", std::nullopt);
    // The entry is cleared above because the run that just ended saved its placement, which the
    // last check would otherwise find.
    SystemInfoOverrides fullDisk;
    // Reports 100 KB free for whatever folder is asked about, so the real disk plays no part.
    fullDisk.freeSpaceKb = [](const fs::path&) -> std::optional<std::uint64_t> { return 100; };
    SetSystemInfoOverrides(fullDisk);
    CVstlApp& small = Make();
    // The result is kept and the override withdrawn before it is asserted; a failing ASSERT leaves
    // the test at once and would carry the full disk into later ones.
    const bool started = small.InitInstance();
    SetSystemInfoOverrides({});
    ASSERT_FALSE(started);
    EXPECT_FALSE(TmmIsStarted());
    small.ExitInstance();
    // Setting a view returns the one it replaces, so null here means none was left installed.
    EXPECT_EQ(UiSetView(nullptr), nullptr);
    EXPECT_EQ(ProgressSetView(nullptr), nullptr);
    EXPECT_EQ(profile.getString("Settings", "WindowPos", "*"), "*") << "a failed start saves nothing";
}

TEST_F(ApplicationTest, TheResourceLibraryIsNotReachedAfterTheApplicationHasGone)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    DibView dib;
    // The same picture is found while the application runs, which shows that the later failure
    // comes from its going and not from the name.
    EXPECT_EQ(ResourceFindBitmap(kSplashBitmap, dib), kStatusOk);
    app.ExitInstance();
    // Destroys the application itself; app must not be used from here on.
    apps.clear();
    // The dialogs and the resource pictures answer "missing" rather than read
    // the library the application object took with it.
    EXPECT_EQ(ResourceFindBitmap(kSplashBitmap, dib), kStatusResourceMissing);
    const DialogHandle dialog = DlgCreate(0, 106, nullptr);
    Hwnd window = kNoWindow;
    // On failure the window variable keeps the value it was given, and the dialog handle still has
    // to be closed by its creator.
    EXPECT_EQ(DlgRunModeless(dialog, 106, &window, 1), kStatusResourceMissing);
    EXPECT_EQ(window, kNoWindow);
    DlgClose(dialog);
}

TEST_F(ApplicationTest, IdleAsksForMoreOnlyWhileTheFramesHaveWork)
{
    // Without the splash, idle has the frames' work alone to answer for.
    CVstlApp& app = Make({"-nosplash"});
    ASSERT_TRUE(app.InitInstance());
    // Two thumbnails to load, one a turn.
    int thumbnails = 2;
    // The first turn takes the count from 2 to 1 and asks for another; the second takes it to 0
    // and answers that nothing is left.
    AppSubsystems().framesIdle = [&](int) {
        if (thumbnails > 0)
            --thumbnails;
        return thumbnails > 0;
    };
    EXPECT_TRUE(app.OnIdle(0));
    EXPECT_FALSE(app.OnIdle(1));
    EXPECT_EQ(thumbnails, 0);
}

TEST_F(ApplicationTest, ThePaletteWindowComesBackWhereItWasLeft)
{
    struct Shown {
        bool show;
        Point16 at;
    };
    std::vector<Shown> shown;
    // Takes the place of the fixture's recorder, and must be set before the start, because
    // InitInstance is what shows the palette.
    AppSubsystems().colorPaletteShow = [&](bool show, Point16 at) { shown.push_back({show, at}); };
    // The first number is shown or hidden, the other two the position. A hidden palette is still
    // told its position.
    for (const char* stored : {"0 20 30", "1 20 30"}) {
        shown.clear();
        profile.writeString("Settings", "PalettePos", stored);
        CVstlApp& app = Make();
        ASSERT_TRUE(app.InitInstance());
        ASSERT_EQ(shown.size(), 1u) << stored;
        EXPECT_EQ(shown[0].show, stored[0] == '1') << stored;
        // The settings keep screen coordinates while the palette is placed in the main window's
        // own, so 20, 30 is converted before it is compared.
        const Point16 client = ScreenToClient(app.mainFrame()->hwnd(), Point16{20, 30});
        EXPECT_EQ(shown[0].at.x, client.x) << stored;
        EXPECT_EQ(shown[0].at.y, client.y) << stored;
        // Ends this run before the next is made; otherwise the second would find an instance
        // running and hand over to it.
        app.ExitInstance();
    }
}

TEST_F(ApplicationTest, TheProgressGaugeLivesInTheMainFrameStatusBarUntilShutDown)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    // Swapping in null is how the installed view is read; it is put back at once because the
    // application still uses it.
    ProgressView* view = ProgressSetView(nullptr);
    ProgressSetView(view);
    ASSERT_NE(view, nullptr);
    MainFrame* frame = app.mainFrame()->frame();
    // Creating the gauge is what shows the progress part of the status bar, and destroying it
    // hides that part again.
    EXPECT_TRUE(view->createGaugeControl(Rect16{2, 2, 102, 18}));
    EXPECT_TRUE(FrameIsStatusProgressShown(frame));
    view->setGaugeControlPos(40);
    view->destroyGaugeControl();
    EXPECT_FALSE(FrameIsStatusProgressShown(frame));
    // Shut-down takes the view away with the frame it drew into.
    app.ExitInstance();
    EXPECT_EQ(ProgressSetView(nullptr), nullptr);
}

TEST_F(ApplicationTest, SecondInstanceHandsItsFilesToTheFirstAndEnds)
{
    CVstlApp& first = Make();
    ASSERT_TRUE(first.InitInstance());
    // Drops the first application's start-up calls, so an entry found later must come from the
    // second.
    calls.clear();
    CVstlApp& second = Make({"/pictures/a.jpg", "/pictures/b.tif"});
    EXPECT_FALSE(second.InitInstance());
    EXPECT_TRUE(second.handedOver());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(opened, (std::vector<std::string>{"/pictures/a.jpg", "/pictures/b.tif"}));
    // The second started nothing of its own.
    EXPECT_TRUE(calls.empty());
    // The list belongs to the first application, which shows who opened the files. The newest
    // stands first, so b.tif comes before a.jpg.
    EXPECT_TRUE(first.recentFiles().size() == 2 && first.recentFiles()[0] == "/pictures/b.tif");
}

TEST_F(ApplicationTest, FilesOnTheCommandLineOpenAndAFailureDoesNotEndTheStart)
{
    CVstlApp& app = Make({"/pictures/a.jpg"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(opened, std::vector<std::string>{"/pictures/a.jpg"});
    // The first run has to end here, or the next application would hand its files over instead of
    // opening them.
    app.ExitInstance();

    // The opening reports its own failure; the files after it still open and
    // the main window comes up.
    opened.clear();
    // Still records the path but fails those containing "broken", so one start sees a failure
    // followed by a success.
    AppSubsystems().openDocumentFile = [this](const std::string& path) {
        opened.push_back(path);
        return path.find("broken") == std::string::npos;
    };
    CVstlApp& next = Make({"/pictures/broken.jpg", "/pictures/b.bmp"});
    ASSERT_TRUE(next.InitInstance());
    EXPECT_EQ(opened, (std::vector<std::string>{"/pictures/broken.jpg", "/pictures/b.bmp"}));
    ASSERT_NE(next.mainFrame(), nullptr);
    EXPECT_TRUE(IsWindowVisible(next.mainFrame()->hwnd()));
    next.ExitInstance();
    EXPECT_FALSE(TmmIsStarted());
}

// A resource library that opens but holds a picture the main frame cannot
// read: the start cannot go on, and says why.
TEST_F(ApplicationTest, ADamagedResourceLibraryIsReportedWithItsName)
{
    // Works on a copy, so the library the other tests start from is left alone.
    TempFolder folder;
    const fs::path library = fs::path(folder.path()) / kResourceLibraryName;
    fs::copy_file(fs::path(VISTRL_BINARY_DIR) / kResourceLibraryName, library);
    ResourceLibrary pack;
    ASSERT_EQ(pack.open(library.string()), kStatusOk);
    // Spoil the main tool bar's picture: its header claims two planes.
    std::span<const std::byte> dib;
    ASSERT_EQ(pack.bitmapDib(kMainToolBarBitmap, dib), kStatusOk);
    std::vector<char> bytes;
    {
        std::ifstream in(library, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first 40 bytes of the picture are its bitmap header. They serve as a pattern to find
    // where it lies in the file, since the library gives its data but not its offset.
    const auto header = std::span(reinterpret_cast<const char*>(dib.data()), 40);
    const auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
    ASSERT_NE(at, bytes.end());
    // In a bitmap header the size, width and height take 4 bytes each, so the plane count starts
    // at byte 12. Its low byte comes first, and writing 2 there changes 1 plane to 2.
    at[12] = 2;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the application opens the library.
    std::ofstream(library, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    CVstlApp& app = Make({}, SW_SHOWNORMAL, folder.path());
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.mainFrame(), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message has to carry the status number and the full path as well as the reason.
    const std::string& text = messages.shown[0].text;
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("(-267)"), std::string::npos) << text;
    EXPECT_NE(text.find(library.string()), std::string::npos) << text;
    app.ExitInstance();
    EXPECT_FALSE(TmmIsStarted());
}

// Settings that reset or are not kept must not vanish silently: the start
// names the file once, and a file that is not the program's stays as it was.
TEST_F(ApplicationTest, ASettingsFileSetAsideOrNotTheProgramsIsNamedOnceAtTheStart)
{
    struct Case {
        const char* what;
        std::uint32_t text;
        bool link;
    };
    const Case cases[] = {
        {"damaged file", rid::str::kSettingsSetAside, false},
        {"link to another file", rid::str::kSettingsNotOurs, true},
    };
    for (const Case& c : cases) {
        TempFolder config;
        const std::string path = config.path() + "/Vistrl.ini";
        const std::string target = config.path() + "/target";
        // For the link, the target holds valid settings, so it is the link and not the content
        // that is objected to. The other case puts unreadable text at the path itself.
        std::ofstream(c.link ? target : path) << (c.link ? "[S]\nk=v\n" : "not settings\n");
        if (c.link)
            fs::create_symlink(target, path);
        IniFileProfile file(path);
        (void)file.writeString(kProfileVirtualMemory, kProfileSpillFile1, spill.path());
        // Points at an object of this round, so the applications are destroyed and the pointer
        // cleared before the round ends.
        profileOverride = &file;
        messages.shown.clear();
        CVstlApp& app = Make();
        ASSERT_TRUE(app.InitInstance()) << c.what;
        ASSERT_EQ(messages.shown.size(), 1u) << c.what;
        const std::string& text = messages.shown[0].text;
        // Searching backwards from position 0 finds the text at the very start or nowhere, so this
        // asks whether the message begins with it.
        EXPECT_EQ(text.rfind(LoadResString(c.text), 0), 0u) << c.what << ": " << text;
        // A link is named by its own path; a damaged file by the name it was moved to, the path
        // with ".damaged" added.
        EXPECT_NE(text.find(c.link ? path : path + ".damaged"), std::string::npos) << c.what << ": " << text;
        app.ExitInstance();
        apps.clear();
        profileOverride = nullptr;
        EXPECT_EQ(messages.shown.size(), 1u) << c.what << ": told once";
        if (c.link) {
            // The link must still be a link, and its target must not hold the spill entry written
            // above.
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << c.what;
            std::ifstream in(target);
            std::string all((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(all, "[S]\nk=v\n") << c.what;
        }
    }
}

// A save killed part way left its new file (a whole image) beside the file
// it was saving; the next start removes it from the folders of the recent
// files, and nothing a running save may hold.
TEST_F(ApplicationTest, TheStartRemovesWhatKilledSavesLeftBesideTheRecentFiles)
{
    TempFolder work;
    // One hour back is earlier than this process, so files with this time cannot belong to a save
    // running in it.
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"dava0000.tmp", "dava0001.tmp", "photo.tif"}) {
        std::ofstream(work.path() + "/" + name) << "x";
        // dava0001.tmp keeps the present time. photo.tif is made as old as dava0000.tmp, so its
        // survival shows that age alone does not get a file removed.
        if (std::string(name) != "dava0001.tmp")
            fs::last_write_time(work.path() + "/" + name, before);
    }
    profile.writeString("Recent File List", "File1", work.path() + "/photo.tif");
    // The recent file's folder becomes the last folder, which the start
    // cleans; the current folder is put back in case a start moves it.
    const fs::path folder = fs::current_path();
    CVstlApp& app = Make();
    // The result is asserted only after the current folder is put back, so a failed start cannot
    // leave later tests in another folder.
    const bool ok = app.InitInstance();
    fs::current_path(folder);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(fs::exists(work.path() + "/dava0000.tmp"));
    EXPECT_TRUE(fs::exists(work.path() + "/dava0001.tmp")) << "made since this process started";
    EXPECT_TRUE(fs::exists(work.path() + "/photo.tif"));
    app.ExitInstance();
}

// A save killed in a folder that no recent file leads to (the first save
// there, in a run that ended with it) left its new file; the next start finds
// the folder in the record of running saves and removes the file.
TEST_F(ApplicationTest, TheStartRemovesWhatAKilledSaveLeftWhereNoRecentFileLeads)
{
    // The record lies in the first folder and names the second. No recent file is written to the
    // profile, so the record alone leads there.
    TempFolder cache, work;
    // The user's cache folder, where the record is, a folder of the test's
    // own while it runs.
    struct CacheScope {
        // The value is copied before the constructor's body changes the variable, because the
        // pointer from getenv may no longer hold the old text afterwards. Later the pointer only
        // tells set from unset.
        const char* was = std::getenv("XDG_CACHE_HOME");
        std::string before = was ? was : "";
        explicit CacheScope(const std::string& folder) { ::setenv("XDG_CACHE_HOME", folder.c_str(), 1); }
        // Unset and empty are different states, so a variable that was not there is removed again
        // rather than set to "".
        ~CacheScope()
        {
            if (was)
                ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
        }
    } scope(cache.path());
    {
        // The record holds one folder to a line, each with its closing slash.
        std::ofstream(cache.path() + "/" + kSafeSaveRecordName) << work.path() << "/\n";
        std::ofstream(work.path() + "/dava0000.tmp") << "a whole image";
        // Comes after the writing, which would set the time to the present again.
        fs::last_write_time(work.path() + "/dava0000.tmp", fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // Makes sure the record is read before the start; without this, the empty list checked at the
    // end would prove nothing.
    ASSERT_EQ(SafeSaveRecordedFolders(), std::vector<std::string>{work.path() + "/"});
    const fs::path folder = fs::current_path();
    CVstlApp& app = Make();
    const bool ok = app.InitInstance();
    fs::current_path(folder);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs::exists(work.path() + "/dava0000.tmp"));
    EXPECT_TRUE(SafeSaveRecordedFolders().empty());
    app.ExitInstance();
}

TEST_F(ApplicationTest, ARelativeFileOnTheCommandLineIsTheOneBesideWhereTheProgramStarted)
{
    // Loading the preferences makes the last file's folder the last folder;
    // a file named relative to where the user started the program is still
    // the one there, and the program stays in that folder.
    TempFolder started, last;
    const fs::path before = fs::current_path();
    fs::current_path(started.path());
    // Read back from the system, because the temporary path may run through a symbolic link and
    // the current folder is reported resolved.
    const std::string here = fs::current_path().string();
    // Puts the last folder somewhere other than the starting folder, so the two cannot be mistaken
    // for each other.
    profile.writeString("Recent File List", "File1", last.path() + "/old.jpg");
    CVstlApp& app = Make({"a.jpg"});
    const bool ok = app.InitInstance();
    // Taken before the test goes back to its own folder, since it is where the start left the
    // program that counts.
    const fs::path after = fs::current_path();
    fs::current_path(before);
    ASSERT_TRUE(ok);
    EXPECT_EQ(after, fs::path(here)) << "the last folder is remembered, not entered";
    EXPECT_EQ(AppGetLastFolder(), last.path());
    // The opener gets a full path, made from the folder the program was started in.
    EXPECT_EQ(opened, std::vector<std::string>{here + "/a.jpg"});
}

TEST_F(ApplicationTest, WithoutDocumentsAFileCannotBeOpenedAndTheUserIsTold)
{
    // An empty function stands for a program that cannot open documents, unlike openAnswer =
    // false, where the opener runs and fails.
    AppSubsystems().openDocumentFile = {};
    CVstlApp& app = Make({"/pictures/a.jpg"});
    // The start goes on without the document.
    EXPECT_TRUE(app.InitInstance());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Unable to open document /pictures/a.jpg.");
    app.ExitInstance();
}

TEST_F(ApplicationTest, SplashStaysFiveSecondsThenIdleClosesIt)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.splashShown());
    EXPECT_TRUE(SplashIsShown(app.splash()));
    // One millisecond short of the limit the splash must stay; adding the last one closes it, so
    // the limit itself counts as reached.
    now += kSplashMinimumMs - 1;
    EXPECT_FALSE(app.OnIdle(0)) << "idle must not ask for more while only waiting";
    EXPECT_TRUE(app.splashShown());
    now += 1;
    app.OnIdle(1);
    EXPECT_FALSE(app.splashShown());
}

TEST_F(ApplicationTest, OpeningAMenuOrADocumentClosesTheSplashAtOnce)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.splashShown());
    // No time has passed on the test's clock, so the closing is due to the opening and not to the
    // splash's age.
    app.OpenDocumentFile("/pictures/a.jpg");
    EXPECT_FALSE(app.splashShown());
    app.ExitInstance();

    CVstlApp& again = Make();
    ASSERT_TRUE(again.InitInstance());
    ASSERT_TRUE(again.splashShown());
    // Sends the frame the message for a menu being opened, so no real menu has to be shown.
    SendMsg(again.mainFrame()->hwnd(), MakeMsg(MsgKind::InitMenu));
    EXPECT_FALSE(again.splashShown()) << "an open menu must not lie under the splash";
}

TEST_F(ApplicationTest, ClickingTheSplashTakesItAwayAndTheNextCloseReleasesIt)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    SplashClick(app.splash());
    // A click hides the window while the application still holds the splash, so the two questions
    // give different answers until an idle turn lets it go.
    EXPECT_FALSE(SplashIsShown(app.splash()));
    EXPECT_TRUE(app.splashShown());
    now += kSplashMinimumMs;
    app.OnIdle(0);
    EXPECT_FALSE(app.splashShown());
}

TEST_F(ApplicationTest, NoSplashWhenStartedMinimisedHiddenOrAskedNotTo)
{
    struct Case {
        int show;
        std::vector<std::string> arguments;
    };
    // The first four rows differ in the show command alone; the last starts normally and is
    // silenced by its argument.
    const Case cases[] = {
        {SW_SHOWMINIMIZED, {}}, {SW_MINIMIZE, {}}, {SW_SHOWMINNOACTIVE, {}}, {SW_HIDE, {}}, {SW_SHOWNORMAL, {"-nosplash"}},
    };
    for (const Case& c : cases) {
        CVstlApp& app = Make(c.arguments, c.show);
        ASSERT_TRUE(app.InitInstance()) << c.show;
        EXPECT_FALSE(app.splashShown()) << c.show;
        app.ExitInstance();
    }
}

TEST_F(ApplicationTest, WindowPlacementIsRestoredFromTheSettingsAndSavedAgain)
{
    // The last four numbers are left, top, right and bottom of the window, so the width asked for
    // is 740 - 40 = 700. The check below lets the window come out up to 19 pixels wider.
    const std::string placement = "0 1 -1 -1 -1 -1 40 50 740 550";
    profile.writeString("Settings", "WindowPos", placement);
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    const Rect16 r = GetWindowRect(app.mainFrame()->hwnd());
    EXPECT_GE(r.right - r.left, 700);
    EXPECT_LT(r.right - r.left, 720);
    app.ExitInstance();
    // The text comes back unchanged, number for number, so a placement does not drift from one run
    // to the next.
    EXPECT_EQ(profile.getString("Settings", "WindowPos", ""), placement);

    // Nine numbers are not a placement: the window gets the first-start size.
    profile.writeString("Settings", "WindowPos", "0 1 -1 -1 -1 -1 40 50 440");
    CVstlApp& again = Make();
    ASSERT_TRUE(again.InitInstance());
    const Rect16 d = GetWindowRect(again.mainFrame()->hwnd());
    // The rejected placement had a width of at most 400; more than half the screen shows the
    // first-start size was used.
    EXPECT_GT(d.right - d.left, GetSystemMetrics(SM_CXSCREEN) / 2);
}

TEST_F(ApplicationTest, CommandsReachTheFrameAndExitClosesIt)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.mainFrame();
    ASSERT_TRUE(FrameIsBarVisible(frame->frame(), AFX_IDW_STATUS_BAR));
    EXPECT_TRUE(app.router().Dispatch(kCmdToggleStatusBar));
    EXPECT_FALSE(FrameIsBarVisible(frame->frame(), AFX_IDW_STATUS_BAR));

    // The product frame's bars and tools answer through the same routing. The
    // start-up pressed the painting tool.
    auto* product = dynamic_cast<CVstlFrame*>(frame);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(product->GetCurrentTool(), nullptr);
    EXPECT_EQ(product->GetCurrentTool()->GetCommandId(), 33014u);  // the Paintbrush
    // A tool's prompt reaches the status bar through the services.
    product->GetCurrentTool()->NotifyHost(1);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), "Paint with soft strokes");
    // Command 33106 is a toggle: the first dispatch hides the palette bar and the second shows it
    // again.
    ASSERT_TRUE(FrameIsBarVisible(frame->frame(), kToolPaletteBarId));
    EXPECT_TRUE(app.router().Dispatch(33106));
    EXPECT_FALSE(FrameIsBarVisible(frame->frame(), kToolPaletteBarId));
    EXPECT_TRUE(app.router().Dispatch(33106));
    EXPECT_TRUE(FrameIsBarVisible(frame->frame(), kToolPaletteBarId));
    product->SelectToolByKind(2);
    EXPECT_EQ(product->GetCurrentTool()->GetCommandId(), 32999u);

    // Plug-in commands come before the application's own.
    std::vector<std::uint32_t> pluginCommands;
    // Returning 1 claims the command. Ids other than 40100 are declined, which lets them go on to
    // the application.
    AppSubsystems().pluginRunCommand = [&](std::uint32_t id) {
        pluginCommands.push_back(id);
        return id == 40100 ? 1 : 0;
    };
    CmdRequest request;
    request.id = 40100;
    EXPECT_TRUE(app.OnCmdMsg(request));
    EXPECT_EQ(pluginCommands, std::vector<std::uint32_t>{40100});

    // Exit closes the main frame, which saves its placement and ends the loop.
    profile.writeString("Settings", "WindowPos", std::nullopt);
    EXPECT_TRUE(app.router().Dispatch(57665));
    // Closing the frame may leave work in the event queue, and no loop runs in this test, so the
    // queue is emptied by hand before the results are read.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_NE(profile.getString("Settings", "WindowPos", "*"), "*");
    // The Exit asked the application's loop to end while none ran; the
    // request waits for the loop, so take it back here rather than leave it
    // to end a later test's loop.
    EXPECT_EQ(TakePendingQuit(), std::optional<int>(0));
}

TEST_F(ApplicationTest, ServicesTheApplicationAnswers)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.mainFrame();

    // Journals open as image documents named in turn.
    EXPECT_EQ(app.NextJournalName(), 0);
    EXPECT_EQ(app.NextJournalName(), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"Journal 1", "Journal 2"}));

    // Pointer texts go to the mode pane; pixels print as integers.
    HVAppServices::SetDefaultUnits(7);
    const Point16 a{3, 4}, b{10, 20}, size{7, 16};
    app.ShowPointStatus(nullptr, &a);
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), "(3,4)");
    // The size is passed separately and matches the points: 10 - 3 = 7 and 20 - 4 = 16.
    app.ShowRectStatus(nullptr, &a, &b, &size);
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), "(10,20)-(3,4)  (7 x 16)") << "point B, point A, the size";
    app.ClearStatusModeString();
    // The cleared pane holds a single space, not an empty text.
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), " ");

    // A drop over a contact sheet's window goes to that sheet.
    const Hwnd sheet = frame->hwnd();
    int sheetView = 0;  // stands for the sheet view's drop interface
    // This pointer is compared and passed along but must not be followed, as there is no drop
    // interface behind it.
    auto* target = reinterpret_cast<ContactSheetDropTarget*>(&sheetView);
    int delivered = 0;
    AppSubsystems().contactSheetViewOf = [&](UiWindow w) -> ContactSheetDropTarget* {
        return w == sheet ? target : nullptr;
    };
    AppSubsystems().contactSheetDrop = [&](ContactSheetDropTarget* t, DropRecord&) {
        delivered += t == target;
        // 7 is a value of the test's own, so getting it from Drop shows that the sheet's answer is
        // passed back.
        return 7;
    };
    const Rect16 r = GetWindowRect(sheet);
    // The middle of the window, narrowed to the 16-bit coordinates a point holds.
    const Point16 inside{static_cast<std::int16_t>((r.left + r.right) / 2),
                         static_cast<std::int16_t>((r.top + r.bottom) / 2)};
    DropRecord record;
    // Makes sure no other window covers the point, since the search below starts from the window
    // under it.
    ASSERT_EQ(WindowFromPoint(inside), sheet);
    {
        // FindDropTarget fills in the record and Drop goes by what it finds there, so the two have
        // to be called in this order with the same record.
        EXPECT_EQ(app.FindDropTarget(&inside, &record), 1);
        EXPECT_EQ(record.kind, kDropKindContactSheet);
        EXPECT_EQ(record.target, target);
        EXPECT_EQ(app.Drop(&record), 7);
        EXPECT_EQ(delivered, 1);
    }
    // The drag under way is kept as a copy until it is cleared.
    EXPECT_FALSE(app.HasDragRecord());
    DropRecord dragged;
    dragged.dragMode = 3;
    app.SetDragRecord(dragged);
    // Changes the original after it was handed over; reading 3 and not 5 shows the application has
    // its own copy.
    dragged.dragMode = 5;
    ASSERT_TRUE(app.HasDragRecord());
    EXPECT_EQ(app.GetDragRecord().dragMode, 3);
    app.ClearDragRecord();
    EXPECT_FALSE(app.HasDragRecord());

    // Far outside the screen, so there is no window of the program under it.
    const Point16 outside{-30000, -30000};
    DropRecord nothing;
    EXPECT_EQ(app.FindDropTarget(&outside, &nothing), 0);
    EXPECT_EQ(nothing.target, nullptr);
    // A record without a target is answered with 1 rather than the 7 of the sheet's hook.
    EXPECT_EQ(app.Drop(&nothing), 1);
}

TEST_F(ApplicationTest, NewImageDescribesAFreshRecordAndHandsItToTheNextDocument)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    ImageRecord* shown = nullptr;
    ImageRecord* source = nullptr;
    bool answer = false;
    AppSubsystems().newImageDialog = [&](ImageRecord* record) {
        shown = record;
        return answer;
    };
    AppSubsystems().setNewDocumentSource = [&](ImageRecord* record) { source = record; };

    int kind = 0;
    // Counted before the first call, so a record leaked on cancel or made twice on OK would show
    // as a wrong number.
    const int records = ImageRecordCount();
    EXPECT_EQ(app.NewImage(&kind), 0);  // cancelled: the record is freed again
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(ImageRecordCount(), records);
    EXPECT_EQ(source, nullptr);
    // A cancelled dialog must leave the caller's kind as it was.
    EXPECT_EQ(kind, 0);

    answer = true;
    EXPECT_EQ(app.NewImage(&kind), 1);
    EXPECT_EQ(source, shown);
    EXPECT_EQ(kind, kDocumentKindImage);
    // The one extra record now belongs to whoever received it through the hook, here the test,
    // which frees it.
    EXPECT_EQ(ImageRecordCount(), records + 1);
    FreeImageRecord(source);
}

TEST_F(ApplicationTest, ClipboardOwnerIsReleasedAndFreedWhenReplaced)
{
    // Counts releases and deletions separately, because a replaced owner must get both. The counts
    // live in the test, so they can be read after the owner is gone.
    struct Owner : ClipboardOwner {
        explicit Owner(int& released, int& freed) : released_(released), freed_(freed) {}
        ~Owner() override { ++freed_; }
        void Release() override { ++released_; }
        int& released_;
        int& freed_;
    };
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    int released = 0, freed = 0;
    // Given as a plain pointer that the application then owns and deletes; the test must not
    // delete it.
    auto* first = new Owner(released, freed);
    app.SetClipboardOwner(first);
    app.SetClipboardOwner(first);  // the same owner again changes nothing
    EXPECT_EQ(freed, 0);
    // Replacing the first owner brings both counts to 1, and the new one adds nothing until it is
    // let go itself.
    app.SetClipboardOwner(new Owner(released, freed));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(freed, 1);
    // Shut-down lets the last one go.
    app.ExitInstance();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(app.GetClipboardOwner(), nullptr);
}

TEST_F(ApplicationTest, TheWindowsShowTheProgramsOwnIcon)
{
    const QIcon before = QApplication::windowIcon();
    // Clears the icon shared by the whole process, which a window without its own falls back on.
    // One left by an earlier test could otherwise pass for the program's.
    QApplication::setWindowIcon(QIcon());
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    const QImage icon = PWindow::FromHwnd(app.mainFrame()->hwnd())->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    // The colour compared includes full opacity, so a transparent pixel of the same colour would
    // fail.
    EXPECT_EQ(icon.pixel(20, 16), qRgb(255, 222, 120)) << "the sun of the program's picture";
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "its light grey is transparent";
    app.ExitInstance();
    QApplication::setWindowIcon(before);
}

TEST_F(ApplicationTest, TheToolPalettesButtonsNameTheirTools)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    ToolPaletteBar* palette = frame->paletteBar();
    ASSERT_NE(palette, nullptr);
    // Without this a palette with no groups would pass, as the loop would check nothing.
    ASSERT_GT(palette->GroupCount(), 0);
    for (int i = 0; i < palette->GroupCount(); ++i) {
        FlyoutButton* group = palette->Group(i);
        ASSERT_NE(group, nullptr);
        const std::string tip = CommandTip(group->ControlId());
        EXPECT_FALSE(tip.empty()) << group->ControlId();
        EXPECT_EQ(GetWindowTip(group->GetHwnd()), tip) << group->ControlId();
    }
    // Another tool of a group shown on the button: the tip follows it.
    FlyoutButton* group = nullptr;
    // Stops at the first group with more than one tool, since switching tools needs a second one.
    for (int i = 0; i < palette->GroupCount() && !group; ++i)
        if (palette->Group(i)->ToolCount() > 1)
            group = palette->Group(i);
    ASSERT_NE(group, nullptr);
    group->SelectIndex(1);
    // The control id is asked for again after the switch, so the tip is compared with the button
    // as it now is.
    EXPECT_EQ(GetWindowTip(group->GetHwnd()), CommandTip(group->ControlId()));
}

TEST_F(ApplicationTest, HelpCommandsSayThatNoHelpIsInstalled)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    for (std::uint32_t id : {ID_HELP_FINDER, ID_HELP_USING, ID_HELP}) {
        SCOPED_TRACE(id);
        // Emptied for each command, so a count of 1 means that this command spoke exactly once.
        messages.shown.clear();
        EXPECT_TRUE(app.router().Dispatch(id));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, LoadResString(kStringHelpNotAvailable));
        // Checks the wording too, because two empty texts would also have been equal.
        EXPECT_NE(messages.shown[0].text.find("Help is not available"), std::string::npos);
    }
}

TEST_F(ApplicationTest, RecentFilesFromTheSettingsAreOnTheFileMenuAndOpen)
{
    for (int i = 1; i <= 3; ++i)
        profile.writeString("Recent File List", "File" + std::to_string(i), "/pictures/p" + std::to_string(i) + ".bmp");
    // Lies in a folder of its own, so its entry has to show the full path where the other three
    // show bare names.
    profile.writeString("Recent File List", "File4", "/elsewhere/p4.bmp");
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    const std::vector<std::string> file = FrameMenuItems(app.mainFrame()->frame(), 0);
    // The first file's folder is the last folder: the files in it show by
    // the bare names that would be read there.
    for (const char* entry : {"&1 p1.bmp", "&2 p2.bmp", "&3 p3.bmp", "&4 /elsewhere/p4.bmp"})
        EXPECT_NE(std::find(file.begin(), file.end(), entry), file.end()) << entry << " missing or grey";
    // The second opens; one that cannot be opened any more leaves the list.
    EXPECT_TRUE(app.router().Dispatch(ID_FILE_MRU_FILE1 + 1));
    EXPECT_EQ(opened, std::vector<std::string>{"/pictures/p2.bmp"});
    // An opened file moves to the front, which leaves p2, p1, p3, p4.
    EXPECT_EQ(app.recentFiles()[0], "/pictures/p2.bmp");
    // The fourth entry, p4, now fails to open and is dropped. Three files remain, so the fourth
    // menu id has nothing behind it and must be disabled.
    openAnswer = false;
    EXPECT_TRUE(app.router().Dispatch(ID_FILE_MRU_FILE1 + 3));
    EXPECT_EQ(app.recentFiles().size(), 3u);
    CmdUI ui(ID_FILE_MRU_FILE1 + 3);
    app.router().DoUpdate(ui, true);
    EXPECT_FALSE(ui.enabled());
}

TEST_F(ApplicationTest, StartupActionsAreForgottenWhenThePreferencesAreRead)
{
    // Sets every flag first, so the zeros found after the start can only come from the start
    // itself.
    StartupActionFlags() = {1, 1, 1, 1, 1};
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(StartupActionFlags(), (StartupActionFlagSet{0, 0, 0, 0, 0}));
}

TEST_F(ApplicationTest, TheMainMenuOffersTheApplicationCommandsAndTheApplicationHandlesThem)
{
    CVstlApp& app = Make();
    ASSERT_TRUE(app.InitInstance());
    std::vector<MenuResourceItem> menu;
    // Read from the resource library rather than the window, so the list is what the menu offers
    // before updates change its items.
    ASSERT_EQ(app.library().menu(kMainFrameResource, menu), kStatusOk);
    std::vector<std::uint32_t> ids;
    // Declared as a std::function because the lambda calls itself by name to go into submenus,
    // however deep they lie.
    std::function<void(const std::vector<MenuResourceItem>&)> walk = [&](const std::vector<MenuResourceItem>& items) {
        for (const MenuResourceItem& item : items) {
            // Entries with id 0 carry no command to look for, but their submenus are still walked.
            if (item.id != 0)
                ids.push_back(item.id);
            walk(item.items);
        }
    };
    walk(menu);
    for (std::uint32_t id : {ID_FILE_NEW, ID_FILE_OPEN, kCmdOpenChooser, kCmdSaveAll, kCmdCloseAll, kCmdUnitsPoints,
                             kCmdUnitsInches, kCmdUnitsCentimetres, kCmdUnitsPicas, kCmdUnitsPixels,
                             kCmdImageResolution0, kCmdImageResolution1, kCmdPcdResolutionFirst,
                             kCmdPcdResolutionFirst + 1, kCmdPcdResolutionFirst + 2, kCmdPaletteWindow,
                             kCmdSaveThumbnails, kCmdMemorySettings, kCmdPluginFolder, ID_APP_ABOUT}) {
        SCOPED_TRACE(id);
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
        // Being on the menu and having a handler are checked together, so an item that does
        // nothing is caught as well as a command that cannot be reached.
        EXPECT_TRUE(app.router().HasHandler(id));
    }
}

TEST(AppCommandLineTest, ParsesTheShellCommands)
{
    using Command = AppCommandLine::Command;
    struct Case {
        std::vector<std::string> arguments;
        Command command;
        std::vector<std::string> files;
        bool splash;
        std::string printer;
    };
    // Files alone mean open, and nothing at all means new. After "-pt" come the file, the printer
    // and two more words that are not taken as files, so "drv" and "lp0" must not appear in the
    // list. "--" ends the options, which makes the "-p" after it a file name.
    const Case cases[] = {
        {{}, Command::kNew, {}, true, ""},
        {{"a.jpg", "b.jpg"}, Command::kOpen, {"a.jpg", "b.jpg"}, true, ""},
        {{"-p", "a.jpg"}, Command::kPrint, {"a.jpg"}, true, ""},
        {{"-pt", "a.jpg", "Laser", "drv", "lp0"}, Command::kPrintTo, {"a.jpg"}, true, "Laser"},
        {{"-nosplash"}, Command::kNew, {}, false, ""},
        {{"--", "-p"}, Command::kOpen, {"-p"}, true, ""},
    };
    for (const Case& c : cases) {
        // The parser gets the arguments without the program's name, so the first one is already an
        // option or a file.
        AppCommandLine line = ParseAppCommandLine(c.arguments);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.showSplash, c.splash);
        EXPECT_EQ(line.printer, c.printer);
    }
}

}  // namespace

}  // namespace application_test
