#pragma once
// The application object: start-up and shut-down of the whole program in
// their fixed order, the message loop's idle work, the splash, and the
// application's answers to the services that need real windows.
//
// HVImageApp carries the start-up and shut-down bodies (they are the first
// two operations of the services interface, so every subsystem reaches the
// application through the one services pointer). CVstlApp is the product:
// the splash, the default tool and the product main frame.
//
// Subsystems that start and stop with the application but live above the
// shell are reached through AppSubsystems() (services/ports.h).

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/recent_files.h"
#include "platform/resource_library.h"
#include "platform/resource_table.h"
#include "catalog/catalog_collection.h"
#include "services/app_services.h"

class CMainFrame;
class DlgProgressView;
class DlgUiView;
class InstanceGuard;
class IniFileProfile;
class MemoryProfile;
class Profile;
class SplashScreen;

// The application's name: the settings file's name and the message boxes'
// caption.
inline constexpr const char* kApplicationName = "Vistrl";
// Shown when the resource library cannot be loaded (no library, no texts).
inline constexpr const char* kResourceLibraryMissingText = "Unable to load resource DLL for application.";

// Menu, accelerators and tool-bar pictures of the main frame.
constexpr std::uint32_t kMainFrameResource = rid::menu::kMain;
// The splash picture, and how long the splash stays up at least.
constexpr std::uint32_t kSplashBitmap = rid::bmp::kSplash;
// The program's icon, shared by the main window and the document frames.
constexpr std::uint32_t kProgramIconBitmap = rid::bmp::kProgramIcon;
constexpr std::uint32_t kSplashMinimumMs = 5000;
// The scanner's identity text.
constexpr std::uint32_t kStringScannerIdentity = rid::str::kScannerIdentity;
// The painting tool pressed at start-up.
constexpr short kDefaultToolKind = 20;
// Shown when a file cannot be opened as a document (%1: the path).
constexpr std::uint32_t kStringCannotOpenDocument = rid::str::kCannotOpenDocument;
// A printer named on the command line that does not exist (%s: its name).
constexpr std::uint32_t kStringPrinterNotFound = rid::str::kPrinterNotFound;
constexpr std::uint32_t kStringPrintNoFile = rid::str::kPrintNoFile;
constexpr std::uint32_t kStringPrintToNoFile = rid::str::kPrintToNoFile;
constexpr std::uint32_t kStringPrintNoPrinter = rid::str::kPrintNoPrinter;
// Told when a help command finds no help pages to show.
constexpr std::uint32_t kStringHelpNotAvailable = rid::str::kHelpNotAvailable;
// Names of the journals opened as documents, numbered from 1.
inline constexpr const char* kJournalNameFormat = "Journal %d";

// What the program was started with, and what tests replace.
struct AppStartOptions {
    // The command line after the program name: files to open, "-p file" to
    // print, "-pt file printer driver port" to print to a printer,
    // "-nosplash" to start without the splash.
    std::vector<std::string> arguments;
    // How the main window is shown (SW_*); minimised or hidden starts show no
    // splash.
    int showCommand = 1;
    // The single-instance guard; null: the lock file and socket of the user's
    // runtime folder.
    InstanceGuard* instanceGuard = nullptr;
    // The settings; null: the settings file under the user's configuration
    // folder.
    Profile* profile = nullptr;
    // Where the resource library is looked for; empty: the program's folder.
    std::filesystem::path programFolder;
};

// The shell command of the command line.
struct AppCommandLine {
    enum class Command { kNew, kOpen, kPrint, kPrintTo };
    Command command = Command::kNew;
    std::vector<std::string> files;
    std::string printer, driver, port;
    bool showSplash = true;
};
AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments);

// The main frame's help commands: the help pages installed beside the program
// (their index), or a message that there is no help to show. "Using Help" has
// no pages of its own and always gives the message.
void ShowHelp(std::uint32_t command);

class HVImageApp : public CommandTarget, public HVAppServices {
public:
    explicit HVImageApp(AppStartOptions options);
    ~HVImageApp() override;

    // The class library's part: start-up (false ends the program), the loop,
    // and the end of the program (its exit code).
    virtual bool InitInstance();
    virtual int ExitInstance();
    int Run();

    // The application's own operations, in their fixed order.
    virtual int OpenDocumentByType(const std::string& path, int kind);
    virtual void LoadPreferences();
    virtual void AfterStartup();
    virtual void SavePreferences();
    virtual void RunStartupActions();
    virtual std::unique_ptr<CMainFrame> CreateMainFrame();

    // Services the application answers.
    int Startup() override;
    int Shutdown() override;
    int OpenFileSpec(const CFileSpec& spec, int documentKind) override;
    // The criteria of the last search, which the next new contact sheet copies.
    SearchCriteria* GetSearchCriteria() override { return searchCriteria_.get(); }
    int EndDrag(const Point16* screenPoint) override;
    int FindDropTarget(const Point16* screenPoint, DropRecord* record) override;
    int DragOver(const Point16* screenPoint) override;
    int Drop(DropRecord* record) override;
    void CancelDrop(DropRecord* record) override;
    int NextJournalName() override;
    // With no record: the file the last scan to file was written to.
    int OpenImageRecord(ImageRecord* record, int ignored) override;
    void ShowStatusId(std::uint32_t stringId) override;
    void ShowStatusText(const CTextString& text) override;
    void ShowPointStatus(const ViewContext* view, const Point16* point) override;
    void ShowPointColorStatus(const ViewContext* view, const Point16* point) override;
    void ShowRectStatus(const ViewContext* view, const Point16* pointA, const Point16* pointB,
                        const Point16* size) override;
    void ShowLineStatus(const ViewContext* view, const Point16* pointA, const Point16* pointB, double length,
                        double angleDegrees) override;
    void ClearStatus() override;
    void SetStatusIndicator(int flags) override;
    void SetStatusMode(int mode) override;
    void SetStatusImageIndex(int index) override;
    void SetStatusModeString(const std::string& text) override;
    void ClearStatusModeString() override;
    void SetClipboardOwner(ClipboardOwner* owner) override;
    ClipboardOwner* GetClipboardOwner() override;
    int ChooseTwainFileFormat(std::span<const std::int16_t> formats) override;
    int QueryAcquireFile(std::int16_t formatCode, std::string* path) override;

    // The start-up and shut-down bodies; AppStartup answers 1 when started.
    int AppStartup();
    int AppShutdown();
    // The idle turn; answers whether there is more idle work.
    bool OnIdle(int count);
    // Command routing: plug-in commands come first.
    bool OnCmdMsg(const CmdRequest& request) override;
    // Whether a long redraw should stop: input other than keys for the main
    // window is waiting.
    bool AppUserInterrupt();
    // Opens a file given on the command line or handed over by a second
    // instance; answers whether a document was opened.
    virtual bool OpenDocumentFile(const std::string& path);
    // A recent-file command of the File menu; a file that cannot be opened
    // leaves the list.
    void OpenRecentFile(std::uint32_t id);

    // The drag under way: a copy of its drop record, kept while a drag of
    // the program runs as the system's drag, so that a contact sheet of the
    // program it reaches can see where it came from and write the drop in.
    void SetDragRecord(const DropRecord& record)
    {
        dragRecord_ = record;
        dragRecordValid_ = true;
    }
    void ClearDragRecord() { dragRecordValid_ = false; }
    bool HasDragRecord() const { return dragRecordValid_; }
    const DropRecord& GetDragRecord() const { return dragRecord_; }
    // The held record, for the window that takes the drop to write into.
    DropRecord& GetDragRecord() { return dragRecord_; }

    CMainFrame* mainFrame() const { return mainFrame_.get(); }
    const ResourceLibrary& library() const { return library_; }
    Profile& profile() const { return *profile_; }
    RecentFileList& recentFiles() { return recentFiles_; }
    CommandRouter& router() { return router_; }
    bool startupComplete() const { return startupComplete_; }
    // The files went to the instance already running; this one ends.
    bool handedOver() const { return handedOver_; }
    // A start that printed (-p, -pt): the exit code of the print run, 0 when
    // every file was printed; none for any other start.
    std::optional<int> printExitCode() const { return printExitCode_; }
    int countryCode() const { return countryCode_; }
    bool monochrome() const { return monochrome_; }
    const AppCommandLine& commandLine() const { return commandLine_; }

protected:
    AppStartOptions options_;
    AppCommandLine commandLine_;
    bool splashFlag_ = false;
    // Image records at the last idle turn: fewer now means some were freed.
    int imagesAtLastIdle_ = 0;

private:
    // The file the source was last asked to write a scan to.
    std::string acquiredFile_;
    bool StartInstanceGuard();
    bool RunShellCommand();
    // Prints the command line's files without asking and answers the exit
    // code of the run.
    int PrintCommandLineFiles();
    void ShowMainWindow();
    int EngineStartup();
    void EngineShutdown();
    void InstallInterfaceViews();
    void RemoveInterfaceViews();
    // Takes back what start-up handed to the rest of the process that points
    // into this object (the interface views, the instance guard's hand-over,
    // the resource library); safe to call more than once.
    void ReleaseProcessState();

    CommandRouter router_;
    ResourceLibrary library_;
    std::unique_ptr<IniFileProfile> ownProfile_;
    // A print run's settings: the file's, kept in memory only.
    std::unique_ptr<MemoryProfile> printProfile_;
    Profile* profile_ = nullptr;
    Profile* previousProfile_ = nullptr;
    std::unique_ptr<InstanceGuard> ownGuard_;
    InstanceGuard* guard_ = nullptr;
    std::unique_ptr<CMainFrame> mainFrame_;
    std::unique_ptr<SearchCriteria> searchCriteria_;
    std::unique_ptr<DlgUiView> uiView_;
    std::unique_ptr<DlgProgressView> progressView_;
    RecentFileList recentFiles_;
    std::uint16_t journalCounter_ = 1;
    ClipboardOwner* clipboardOwner_ = nullptr;
    DropRecord dragRecord_;
    bool dragRecordValid_ = false;
    bool startupComplete_ = false;
    bool imageStoreStarted_ = false;
    bool instanceHeld_ = false;
    bool libraryHandedOut_ = false;
    bool handedOver_ = false;
    std::optional<int> printExitCode_;
    bool monochrome_ = false;
    int countryCode_ = 1;
};

class CVstlApp : public HVImageApp {
public:
    explicit CVstlApp(AppStartOptions options);
    ~CVstlApp() override;

    bool InitInstance() override;
    int ExitInstance() override;
    std::unique_ptr<CMainFrame> CreateMainFrame() override;

    int NewImage(int* documentKind) override;
    void ShowSplash() override;
    void CloseSplash(int force) override;

    bool splashShown() const { return splash_ != nullptr; }
    SplashScreen* splash() const { return splash_; }

private:
    SplashScreen* splash_ = nullptr;
    std::uint32_t splashStart_ = 0;
};

// The program: the application object over the toolkit, from main().
// started runs once the application has started, before its message loop.
int RunVistrl(int argc, char** argv, const std::function<void()>& started = {});
