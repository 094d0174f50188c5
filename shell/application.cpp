#include "shell/application.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include <QGuiApplication>

#include "devices/mail.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "shell/contact_sheet_window.h"
#include "shell/new_image_dialog.h"
#include "operations/ui/option_dialogs.h"
#include "dialogs/progress_box.h"
#include "dialogs/dlg_ui_view.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "document/store_startup.h"
#include "document/undo_chain.h"
#include "formats/safe_save.h"
#include "image_document/image_document_data.h"
#include "platform/clock.h"
#include "platform/frame_host.h"
#include "platform/profile.h"
#include "platform/qt/app_main.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/resource_cursors.h"
#include "platform/qt/single_instance.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "shell/clipboard_owner.h"
#include "shell/document_commands.h"
#include "shell/image_document.h"
#include "shell/print_dialog.h"
#include "platform/printers.h"
#include "shell/image_frame.h"
#include "shell/doc_templates.h"
#include "shell/image_view.h"
#include "core/option_record.h"
#include "core/print_options.h"
#include "core/progress.h"
#include "core/status_subject.h"
#include "core/ui_state.h"
#include "paint/paint_startup.h"
#include "paint/tool_panel.h"
#include "shell/main_frame.h"
#include "shell/app_commands.h"
#include "shell/product_frame.h"
#include "shell/scan_files.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "store/separation.h"
#include "tools/text_object_list.h"

namespace {

constexpr std::uint32_t kCmdAppExit = 57665;
// How often a running mail helper is looked at, to tell how it ended.
constexpr std::uint32_t kMailPollMs = 250;

// The PDF that a file printed from the command line on the PDF file printer
// becomes: beside it, its name with ".pdf" for its extension, numbered when
// a file of that name is there already (nothing of the user's is replaced).
std::string PdfPathBeside(const std::string& file)
{
    std::filesystem::path base(file);
    base.replace_extension();
    std::error_code error;
    std::string path = base.string() + ".pdf";
    for (int n = 2; std::filesystem::exists(path, error) && n < 10000; ++n)
        path = base.string() + "-" + std::to_string(n) + ".pdf";
    return path;
}

bool IsMinimisedOrHidden(int show)
{
    return show == SW_HIDE || show == SW_SHOWMINIMIZED || show == SW_MINIMIZE || show == SW_SHOWMINNOACTIVE;
}

// Settings that were set aside, or that cannot be kept, vanish from the
// user's view: they are told once, with the file's name.
void ShowSettingsNotice(const Profile* profile)
{
    const auto* file = dynamic_cast<const IniFileProfile*>(profile);
    if (!file)
        return;
    std::uint32_t text = 0;
    std::string name = file->path();
    switch (file->notice()) {
    case IniFileProfile::Notice::kNone:
        return;
    case IniFileProfile::Notice::kSetAside:
        text = rid::str::kSettingsSetAside;
        name = file->setAside();
        break;
    case IniFileProfile::Notice::kNotKept:
        text = rid::str::kSettingsNotKept;
        break;
    case IniFileProfile::Notice::kNotOurs:
        text = rid::str::kSettingsNotOurs;
        break;
    }
    (void)MessageShowText(kApplicationName, LoadResString(text) + "\n" + name);
}

}  // namespace

AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments)
{
    AppCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-p") {
            line.command = AppCommandLine::Command::kPrint;
        } else if (a == "-pt") {
            line.command = AppCommandLine::Command::kPrintTo;
        } else if (a == "-nosplash") {
            line.showSplash = false;
        } else if (a == "--") {
            for (++i; i < arguments.size(); ++i)
                line.files.push_back(arguments[i]);
        } else if (line.command == AppCommandLine::Command::kPrintTo && !line.files.empty() && line.port.empty()) {
            // After the file come the printer, the driver and the port.
            (line.printer.empty() ? line.printer : line.driver.empty() ? line.driver : line.port) = a;
        } else {
            line.files.push_back(a);
        }
    }
    if (line.command == AppCommandLine::Command::kNew && !line.files.empty())
        line.command = AppCommandLine::Command::kOpen;
    return line;
}

void ShowHelp(std::uint32_t command)
{
    // Help pages are HTML beside the program; the help of the original system
    // has no Linux form, so where no page is installed the user is told so
    // rather than left with a command that does nothing.
    HelpService help(AppPaths().programFolder);
    const bool shown = command == ID_HELP_USING ? false : help.showFinder();
    if (!shown)
        MessageShowText({}, LoadResString(kStringHelpNotAvailable));
}

// The Help buttons of the dialogs, and F1 in them: the dialog's own page
// where one is installed, else what the Help menu says when it has none.
void ShowDialogHelp(std::int32_t helpId)
{
    HelpService help(AppPaths().programFolder);
    if (helpId <= 0 || !help.show(static_cast<std::uint32_t>(helpId)))
        MessageShowText({}, LoadResString(kStringHelpNotAvailable));
}

// ---- HVImageApp ------------------------------------------------------------------

HVImageApp::HVImageApp(AppStartOptions options)
    : options_(std::move(options)), searchCriteria_(std::make_unique<SearchCriteria>())
{
    // Each command is one action of the user on the pictures: one that
    // leaves them as they were leaves their Undo and Redo as they were.
    router_.SetActionHooks(UndoActionBegin, UndoActionEnd);
    // So is each input a window takes itself (text typed into a box, a key
    // or a double click in an image window, a click in the palette window).
    SetInputActionHooks(UndoActionBegin, UndoActionEnd);
    router_.SetChain([this] {
        // The active document window's view and document come first.
        std::vector<CommandTarget*> chain = ActiveDocumentTargets();
        if (mainFrame_)
            chain.push_back(mainFrame_.get());
        // The active image window's document takes its own commands (Save, Save As, Close).
        if (Document* active = mainFrame_ ? ActiveDocument(mainFrame_->frame()) : nullptr)
            chain.push_back(active);
        chain.push_back(this);
        return chain;
    });
    commands().On(kCmdAppExit, [this](std::uint32_t) {
        if (mainFrame_)
            PostMsg(mainFrame_->hwnd(), MakeMsg(MsgKind::Close));
    });
    AddAppCommands(*this);
    const std::uint32_t lastRecent = recentFiles_.firstId() + static_cast<std::uint32_t>(recentFiles_.capacity()) - 1;
    commands().OnRange(recentFiles_.firstId(), lastRecent, [this](std::uint32_t id) { OpenRecentFile(id); });
    commands().OnUpdateRange(recentFiles_.firstId(), lastRecent, [this](CmdUI& ui) {
        const auto index = recentFiles_.IndexOfCommand(ui.id());
        ui.Enable(index && *index < recentFiles_.size());
    });
}

void HVImageApp::OpenRecentFile(std::uint32_t id)
{
    const auto index = recentFiles_.IndexOfCommand(id);
    if (!index || *index >= recentFiles_.size())
        return;
    // A copy: opening moves the file to the top of the list.
    const std::string path = recentFiles_[*index];
    // A file that cannot be opened any more (it was moved or deleted) has been
    // reported and leaves the list, as the class library's list does.
    if (OpenDocumentFile(path))
        return;
    for (std::size_t i = 0; i < recentFiles_.size(); ++i)
        if (recentFiles_[i] == path) {
            recentFiles_.Remove(i);
            break;
        }
}

HVImageApp::~HVImageApp()
{
    ReleaseProcessState();
    // The services part frees what other subsystems left with it.
    HVAppServices::Shutdown();
    // Give the process its earlier settings back, unless someone else's are
    // in force by now.
    if (profile_) {
        Profile* current = ProfileSetCurrent(previousProfile_);
        if (current != profile_)
            ProfileSetCurrent(current);
    }
}

bool HVImageApp::InitInstance() { return Startup() != 0; }

int HVImageApp::ExitInstance()
{
    Shutdown();
    return 0;
}

int HVImageApp::Run() { return RunMessageLoop(); }

int HVImageApp::Startup() { return AppStartup(); }

int HVImageApp::Shutdown() { return AppShutdown(); }

bool HVImageApp::StartInstanceGuard()
{
    guard_ = options_.instanceGuard;
    if (!guard_) {
        ownGuard_ = std::make_unique<SingleInstanceGuard>(kApplicationName);
        guard_ = ownGuard_.get();
    }
    std::vector<std::string> files = commandLine_.files;
    if (commandLine_.command == AppCommandLine::Command::kPrint ||
        commandLine_.command == AppCommandLine::Command::kPrintTo) {
        // A print start prints its files and ends: handed to a running copy
        // they would open there and print nothing. It goes on beside any
        // copy and serves no later start, whose files it would not open.
        return true;
    }
    if (!SingleInstanceStart(*guard_, files)) {
        handedOver_ = true;
        return false;
    }
    instanceHeld_ = true;
    guard_->SetActivateHandler(MakeActivateHandler([this](const std::string& file) { OpenDocumentFile(file); }));
    return true;
}

int HVImageApp::AppStartup()
{
    HVAppServices::Startup();
    // One instance; the command line; the settings; the last folder.
    commandLine_ = ParseAppCommandLine(options_.arguments);
    // Files are named from where the program was started; once the
    // preferences are loaded, a bare name would be read in the last folder
    // used.
    for (std::string& file : commandLine_.files) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(file, error);
        if (!error)
            file = absolute.string();
    }
    // The PDF file printer's port is the file it writes.
    if (commandLine_.printer == kPdfPrinterName && !commandLine_.port.empty()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(commandLine_.port, error);
        if (!error)
            commandLine_.port = absolute.string();
    }
    const bool printing = commandLine_.command == AppCommandLine::Command::kPrint ||
                          commandLine_.command == AppCommandLine::Command::kPrintTo;
    if (!StartInstanceGuard())
        return 0;
    profile_ = options_.profile;
    if (!profile_) {
        ownProfile_ = std::make_unique<IniFileProfile>(ProfileDefaultPath(kApplicationName));
        profile_ = ownProfile_.get();
        if (printing) {
            // A print run reads the settings and writes none back: a copy
            // running beside it keeps its own, and the run changes nothing
            // the user chose.
            printProfile_ = std::make_unique<MemoryProfile>();
            (void)printProfile_->fromIniText(ownProfile_->toIniText());
            profile_ = printProfile_.get();
        }
    }
    previousProfile_ = ProfileSetCurrent(profile_);
    AppInitFolders();

    // The program's folder and its resource library.
    std::filesystem::path folder = options_.programFolder.empty() ? ProgramFolder() : options_.programFolder;
    AppPaths().programFolder = folder.string();
    if (AppPaths().programFolder.empty() || AppPaths().programFolder.back() != '/')
        AppPaths().programFolder += '/';
    if (library_.open((folder / kResourceLibraryName).string()) != kStatusOk) {
        // The program's message boxes also write their text on stderr.
        MessageShowText(kApplicationName, kResourceLibraryMissingText);
        return 0;
    }
    library_.installAsStringSource();
    ShowSettingsNotice(profile_);
    if (std::span<const std::byte> icon; library_.bitmapDib(kProgramIconBitmap, icon) == kStatusOk)
        PlatformSetProgramIcon(icon);

    // Option defaults, the interface layer and the dialog framework, the
    // user-interface settings and the country.
    OptionsInitDefaults();
    // The marquee keeps the display flags it reads: it starts from this
    // run's, not from what an earlier run in this process left.
    MarqueeCacheOptions();
    monochrome_ = profile_->getInt(kProfileUserInterface, kProfileMonochromeUi, 0) != 0;
    InterfaceStartup(&library_, kApplicationName, AppPaths().programFolder, monochrome_);
    DlgSetHelpHandler(&ShowDialogHelp);
    libraryHandedOut_ = true;
    // The tools' cursors are pictures of the library.
    InstallResourceCursors(&library_);
    InstallInterfaceViews();
    ImageRegistryInit();
    countryCode_ = GetLocaleInfo().countryCode > 0 ? GetLocaleInfo().countryCode : 1;

    // Screen palette and display converters.
    if (auto& display = AppSubsystems().displayStartup)
        display();

    // The image store and the engines.
    if (StartImageStore() < 0)
        return 0;
    imageStoreStarted_ = true;
    if (const int engines = EngineStartup(); engines < 0) {
        ShowStatusError(static_cast<Status>(engines));
        // The store's spill files must not outlive a start that failed.
        EngineShutdown();
        return 0;
    }

    // The splash, unless the program starts minimised or hidden.
    if (commandLine_.showSplash && !IsMinimisedOrHidden(options_.showCommand))
        ShowSplash();

    // Preferences; from here on shut-down has work to do.
    LoadPreferences();
    startupComplete_ = true;

    // The main frame.
    mainFrame_ = CreateMainFrame();
    if (!mainFrame_) {
        CloseSplash(1);
        // Its bars and menus come from the resource library, which opened but
        // holds a record that cannot be read.
        ShowStatusError(kStatusResourceDamaged, kStatusResourceDamaged, (folder / kResourceLibraryName).string());
        return 0;
    }
    // Closing the main window ends the program only once every modified
    // document has been asked about; Cancel keeps everything running.
    mainFrame_->SetCloseHandler([] {
        if (AppAskToSaveBeforeExit())
            PostQuitMessage(0);
    });
    mainFrame_->SetIdleHandler([this](int count) { OnIdle(count); });
    // A mail program's compose window that takes the keyboard ends the wait
    // for its helper, which may last as long as that window.
    static QMetaObject::Connection mailWindowShown;
    if (!mailWindowShown)
        mailWindowShown = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                                           [](Qt::ApplicationState state) {
                                               if (state != Qt::ApplicationActive)
                                                   MailEndWait();
                                           });
    mainFrame_->SetOpenFileHandler([this](const std::string& path) { OpenDocumentFile(path); });
    mainFrame_->SetHelpHandler([](std::uint32_t id) { ShowHelp(id); });
    FrameSetTitle(mainFrame_->frame(), kApplicationName);
    FrameSetRecentFiles(mainFrame_->frame(), &recentFiles_, [] { return AppGetLastFolder(); });
    // The image template opens its documents in child frames of the main frame.
    CreateImageTemplate(mainFrame_->frame());
    // Contact sheets open in child frames of the main frame as well.
    CreateContactSheetTemplate(mainFrame_->frame());
    if (progressView_) {
        CMainFrame* frame = mainFrame_.get();
        progressView_->setGaugeHost(DlgProgressView::GaugeHost{
            [frame](const Rect16& rect) { return FrameShowStatusProgress(frame->frame(), rect); },
            [frame] { FrameHideStatusProgress(frame->frame()); },
            [frame](int percent) { FrameSetStatusProgress(frame->frame(), percent); },
            {},
        });
    }

    // The main window for the interface layer; the floating windows.
    SetMainWindow(mainFrame_->hwnd());
    UiSetMainWindow(mainFrame_->hwnd());
    AppSubsystemPorts& hooks = AppSubsystems();
    if (hooks.mainWindowReady)
        hooks.mainWindowReady(mainFrame_->hwnd());
    if (hooks.colorPaletteOpen)
        hooks.colorPaletteOpen();
    if (hooks.paintColorsReset)
        hooks.paintColorsReset();
    if (hooks.pixelInfoCreate)
        hooks.pixelInfoCreate();
    std::array<std::uint8_t, 4> fore{}, back{};
    std::copy_n(OptionsGetForeColor(), 4, fore.begin());
    std::copy_n(OptionsGetBackColor(), 4, back.begin());
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    AfterStartup();

    // The shell command, then the main window as it was left.
    if (!RunShellCommand()) {
        CloseSplash(1);
        return 0;
    }
    FrameAcceptFiles(mainFrame_->frame(), true);
    ShowMainWindow();

    // Plug-ins, the scanner's identity and the tablet.
    if (hooks.pluginScan) {
        hooks.pluginScan();
        ReloadDocumentMenu(*mainFrame_->frame());
    }
    if (hooks.scannerSetIdentity)
        hooks.scannerSetIdentity(LoadResString(kStringScannerIdentity));
    if (hooks.scannerForwardMessage) {
        // The enabled scanner source sees every message first, the input the
        // toolkit delivers and the messages posted to the program's windows.
        auto forward = [](const Msg& message) {
            auto& port = AppSubsystems().scannerForwardMessage;
            return port && port(message);
        };
        SetPreTranslateHook(forward);
        SetPostedMessageFilter(forward);
    }
    if (hooks.tabletLoad)
        hooks.tabletLoad();

    // The splash stays until it has been up long enough.
    CloseSplash(0);
    IdleScheduler::Instance().SetHandler([this](int count) { return OnIdle(count); });
    return 1;
}

void HVImageApp::InstallInterfaceViews()
{
    uiView_ = std::make_unique<DlgUiView>();
    UiSetView(uiView_.get());
    progressView_ = std::make_unique<DlgProgressView>(&library_);
    ProgressSetView(progressView_.get());
}

void HVImageApp::ReleaseProcessState()
{
    // The message hooks call into subsystems that stop with this object.
    SetPreTranslateHook({});
    SetPostedMessageFilter({});
    RemoveInterfaceViews();
    if (instanceHeld_) {
        guard_->SetActivateHandler({});
        guard_->Release();
        instanceHeld_ = false;
    }
    if (libraryHandedOut_) {
        InstallResourceCursors(nullptr);
        DrawSetLibrary(nullptr);
        DlgInit(nullptr, kApplicationName);
        libraryHandedOut_ = false;
    }
}

void HVImageApp::RemoveInterfaceViews()
{
    if (progressView_) {
        ProgressSetView(nullptr);
        progressView_.reset();
    }
    if (uiView_) {
        UiSetView(nullptr);
        uiView_.reset();
    }
}

int HVImageApp::EngineStartup()
{
    AppSubsystemPorts& hooks = AppSubsystems();
    if (hooks.toolManagerStartup)
        hooks.toolManagerStartup();
    // The stored print block seeds the print settings.
    LoadPrintSettings(*profile_);
    OptionsInitPrintDefaults();
    // Printing and the CMYK conversions read the tables: without them the
    // program does not start.
    if (const Status s = BuildSeparationTables(*PrintOptionsGet()); s < 0)
        return s;
    if (hooks.enginesStartup)
        hooks.enginesStartup();
    return 0;
}

void HVImageApp::EngineShutdown()
{
    SeparationTablesFree();
    if (imageStoreStarted_) {
        StopImageStore();
        imageStoreStarted_ = false;
    }
}

bool HVImageApp::RunShellCommand()
{
    switch (commandLine_.command) {
    case AppCommandLine::Command::kNew:
        return true;  // no empty document at start-up
    case AppCommandLine::Command::kOpen:
        // A file that cannot be opened has been reported; it must not keep
        // the others closed or end the start.
        for (const std::string& file : commandLine_.files)
            OpenDocumentFile(file);
        return true;
    case AppCommandLine::Command::kPrint:
    case AppCommandLine::Command::kPrintTo:
        // Printing a file opens it, prints it and then ends the start-up.
        printExitCode_ = PrintCommandLineFiles();
        return false;
    }
    return false;
}

int HVImageApp::PrintCommandLineFiles()
{
    // What the command line lacks is said (in a box, and on stderr as every
    // box of the program) before anything is opened.
    const bool printTo = commandLine_.command == AppCommandLine::Command::kPrintTo;
    if (commandLine_.files.empty()) {
        // The form of the command given is the one quoted.
        MessageShowText({}, LoadResString(printTo ? kStringPrintToNoFile : kStringPrintNoFile));
        return 1;
    }
    if (printTo && commandLine_.printer.empty()) {
        MessageShowText({}, LoadResString(kStringPrintNoPrinter));
        return 1;
    }
    PrinterSetup setup = PrintCurrentSetup();
    if (printTo) {
        // The driver names the printer's driver, which the print system
        // chooses by itself; the port of the PDF file printer is its file.
        setup.name = commandLine_.printer;
        if (!PrinterExists(setup.name)) {
            std::string text = LoadResString(kStringPrinterNotFound);
            if (const auto at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, setup.name);
            MessageShowText({}, text);
            return 1;
        }
    }
    bool all = true;
    for (const std::string& file : commandLine_.files) {
        std::string pdf;
        if (setup.name == kPdfPrinterName)
            pdf = printTo && !commandLine_.port.empty() ? commandLine_.port : PdfPathBeside(file);
        PrintSetDirectPrinter(&setup, pdf);
        Document* document = ::OpenNamedFile(file);
        auto* image = dynamic_cast<HVImageMFCDoc*>(document);
        const bool printed = image && PrintImageDocument(*image);
        PrintSetDirectPrinter(nullptr);
        if (document)
            document->OnCloseDocument();
        all = all && printed;
    }
    return all ? 0 : 1;
}

void HVImageApp::ShowMainWindow()
{
    const Hwnd main = mainFrame_->hwnd();
    const int show = options_.showCommand;
    if (show != SW_SHOWNORMAL || !mainFrame_->RestoreWindowPos()) {
        // A first start: three quarters of the screen, centred, as the window
        // system would place a new main window.
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        const int w = cx * 3 / 4, h = cy * 3 / 4;
        MoveWindow(main, Rect16{static_cast<std::int16_t>((cx - w) / 2), static_cast<std::int16_t>((cy - h) / 2),
                                static_cast<std::int16_t>((cx + w) / 2), static_cast<std::int16_t>((cy + h) / 2)});
        ShowWindow(main, show);
    }
    const bool paletteShown = LoadPalettePosition(*profile_, [main](OptionPoint p) {
        Point16 c = ScreenToClient(main, Point16{static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y)});
        return OptionPoint{c.x, c.y};
    });
    if (auto& show = AppSubsystems().colorPaletteShow) {
        const OptionPoint at = OptionsGet()->palettePos;
        show(paletteShown, Point16{static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y)});
    }
    AppRestorePixelInfo(*profile_);
}

int HVImageApp::AppShutdown()
{
    if (!startupComplete_) {
        // Nothing was started that needs stopping, but the hand-overs to the
        // rest of the process must not outlive a failed start: the next start
        // would hand its files to this one, and the dialogs and the interface
        // layer would keep pointers into it.
        ReleaseProcessState();
        return 0;
    }
    AppSubsystemPorts& hooks = AppSubsystems();
    // A mail helper still looking for a mail program keeps no wait cursor
    // past the program's windows.
    MailEndWait();
    // The pixel-information window's place is read while its owner, the main
    // window, still stands.
    AppSavePixelInfo(*profile_);
    // The main frame goes first, as its window is destroyed before the
    // application exits.
    if (mainFrame_) {
        IdleScheduler::Instance().SetHandler({});
        if (progressView_)
            progressView_->setGaugeHost({});
        // A loop ended some other way than by closing the frame: the frame
        // still saves its bars and placement.
        if (IsWindowVisible(mainFrame_->hwnd())) {
            mainFrame_->SetCloseHandler({});
            mainFrame_->OnClose();
        }
        // Documents own image records; they go before the image registry.
        DestroyDocTemplates();
        mainFrame_.reset();
        UiSetMainWindow(0);
        SetMainWindow(kNoWindow);
    }
    SavePreferences();
    if (hooks.scannerUnload)
        hooks.scannerUnload();
    if (hooks.colorPaletteClose)
        hooks.colorPaletteClose();
    if (hooks.pixelInfoDestroy)
        hooks.pixelInfoDestroy();
    if (hooks.displayShutdown)
        hooks.displayShutdown();
    DlgShutdown();
    if (hooks.tabletUnload)
        hooks.tabletUnload();
    // What the tools keep (the current pattern is an image of the store)
    // goes while the store and the image records are still there; the
    // services' own shut-down later finds nothing left to free.
    RunReleaseHooks();
    EngineShutdown();
    if (hooks.pluginFreeAll)
        hooks.pluginFreeAll();
    ImageRegistryShutdown();
    SetClipboardOwner(nullptr);
    ReleaseProcessState();
    startupComplete_ = false;
    return 0;
}

int HVImageApp::OpenDocumentByType(const std::string& path, int kind)
{
    // A contact sheet's path is a folder pattern or a disc, no file to read.
    if (kind == kDocumentKindContactSheet) {
        CloseSplash(1);
        return ::OpenDocumentByType(path, kind) ? 1 : 0;
    }
    // A file object chosen already (the Open dialog's, a contact sheet's
    // entry) is what the document reads: looking at the path again would
    // take a project file for a picture of no known format.
    if (HasPendingFileObject()) {
        CloseSplash(1);
        Document* document = ::OpenDocumentByType(path, kind);
        // One that no document took (the file was open already) must not
        // be read by the next document.
        SetPendingFileObject(nullptr);
        if (!document)
            return 0;
        recentFiles_.Add(path);
        return 1;
    }
    return OpenDocumentFile(path) ? 1 : 0;
}

bool HVImageApp::OpenDocumentFile(const std::string& path)
{
    CloseSplash(1);
    if (auto& open = AppSubsystems().openDocumentFile) {
        if (open(path)) {
            recentFiles_.Add(path);
            return true;
        }
        return false;
    }
    std::string text = LoadResString(kStringCannotOpenDocument);
    if (auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, path);
    MessageRequest tell;
    tell.text = text;
    tell.icon = MessageIcon::kWarning;
    (void)MessageShow(tell);
    return false;
}

void HVImageApp::LoadPreferences()
{
    ::LoadPreferences(*profile_, *this);
    ScanFilesLoadSettings(*profile_, *this);
    recentFiles_.Read([this](const std::string& section, const std::string& entry) -> std::optional<std::string> {
        std::string value = profile_->getString(section, entry, "");
        if (value.empty())
            return std::nullopt;
        return value;
    });
    // Chosen for one run only: nothing of them is kept in the settings.
    StartupActionFlags() = {};
    // Saves killed in the folders the user works in left their new files
    // there, an image each; they go now, as the spill files of killed copies do.
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < recentFiles_.size(); ++i) {
        const std::string folder = std::filesystem::path(recentFiles_[i]).parent_path().string();
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        (void)SafeSaveRemoveLeftovers(folder);
    // And in the folders where saves were running when they were killed,
    // which a first save in a folder has made no recent file of yet.
    (void)SafeSaveRemoveRecordedLeftovers();
}

void HVImageApp::SavePreferences()
{
    // Dozens of values: one save of the file for all of them.
    ProfileBatch batch(*profile_);
    ::SavePreferences(*profile_, *this);
    recentFiles_.Write([this](const std::string& section, const std::string& entry,
                              const std::optional<std::string>& value) {
        if (value)
            profile_->writeString(section, entry, *value);
        else
            profile_->writeString(section, entry, std::nullopt);
    });
}

void HVImageApp::AfterStartup() {}

void HVImageApp::RunStartupActions()
{
    // The start-up actions are chosen in a dialog of the application commands
    // and never stored, so a fresh start has none to run.
    AppRunStartupActions(*this);
}

std::unique_ptr<CMainFrame> HVImageApp::CreateMainFrame()
{
    auto frame = std::make_unique<CMainFrame>(&router_, &library_, profile_, this);
    if (!frame->LoadFrame())
        return nullptr;
    FrameLoadMenu(frame->frame(), library_, kMainFrameResource, &AddPluginMenuItems);
    return frame;
}

bool HVImageApp::OnIdle(int count)
{
    if (splashFlag_)
        CloseSplash(0);
    bool more = false;
    if (auto& frames = AppSubsystems().framesIdle)
        more = frames(count);
    if (mainFrame_)
        if (CToolPanel* tool = mainFrame_->GetCurrentTool())
            tool->EndLayoutChange();
    // An image gone (a document closed, a copy dropped) may have been the
    // last to refer to some text objects.
    if (const int images = ImageRecordCount(); images < imagesAtLastIdle_)
        TextObjectsCollect();
    imagesAtLastIdle_ = ImageRecordCount();
    // A mail helper that has not ended yet is looked at again a little later;
    // its end is told without the windows ever waiting for it.
    if (MailCollectFinished() > 0)
        IdleScheduler::Instance().WakeAfter(kMailPollMs);
    // Only the frames' work asks for another turn: the splash's closing time
    // wakes the loop by itself.
    return more;
}

bool HVImageApp::OnCmdMsg(const CmdRequest& request)
{
    if (mainFrame_) {
        AppSubsystemPorts& hooks = AppSubsystems();
        if (request.kind == CmdRequest::Kind::Command && hooks.pluginRunCommand &&
            hooks.pluginRunCommand(request.id) != 0)
            return true;
        if (request.kind == CmdRequest::Kind::Update && hooks.pluginUpdateCommand &&
            hooks.pluginUpdateCommand(request.id, request.ui) != 0)
            return true;
    }
    return CommandTarget::OnCmdMsg(request);
}

bool HVImageApp::AppUserInterrupt()
{
    return InputPending(mainFrame_ ? mainFrame_->hwnd() : kNoWindow);
}

int HVImageApp::OpenFileSpec(const CFileSpec& spec, int documentKind)
{
    OpenDocumentByType(spec.GetPath(), documentKind);
    return 0;
}

namespace {

// The drop targets the window system and the contact sheets know of.
class AppDropLookup final : public DropWindowLookup {
public:
    UiWindow WindowAt(Point16 screenPoint) override { return WindowFromPoint(screenPoint); }
    ContactSheetDropTarget* ContactSheetViewOf(UiWindow window) override
    {
        auto& viewOf = AppSubsystems().contactSheetViewOf;
        return viewOf ? viewOf(window) : nullptr;
    }
    bool ContactSheetRefuses(UiWindow window) override
    {
        auto& refuses = AppSubsystems().contactSheetRefuses;
        return refuses && refuses(window);
    }
    Point16 ScreenToClient(UiWindow window, Point16 screenPoint) override
    {
        return ::ScreenToClient(static_cast<Hwnd>(window), screenPoint);
    }
    int DeliverDrop(ContactSheetDropTarget* target, DropRecord& record) override
    {
        auto& drop = AppSubsystems().contactSheetDrop;
        return drop ? drop(target, record) : 1;
    }
};

}  // namespace

int HVImageApp::EndDrag(const Point16*) { return AppEndDrag(*this); }

int HVImageApp::DragOver(const Point16*) { return AppDragNoTarget(*this); }

int HVImageApp::FindDropTarget(const Point16* screenPoint, DropRecord* record)
{
    if (!screenPoint || !record)
        return AppDragNoTarget(*this);
    AppDropLookup lookup;
    return AppFindDropTarget(*this, lookup, *screenPoint, *record);
}

int HVImageApp::Drop(DropRecord* record)
{
    if (!record) {
        ResetDropFeedback();
        return 1;
    }
    AppDropLookup lookup;
    return AppDrop(*this, lookup, *record);
}

void HVImageApp::CancelDrop(DropRecord*) { ResetDropFeedback(); }

int HVImageApp::NextJournalName()
{
    char name[32];
    std::snprintf(name, sizeof name, kJournalNameFormat, journalCounter_++);
    OpenDocumentByType(name, kDocumentKindImage);
    return 0;
}

int HVImageApp::OpenImageRecord(ImageRecord* record, int)
{
    if (!record) {
        // Each scanned file is opened once: the next scan names its own.
        const std::string file = std::exchange(acquiredFile_, std::string());
        return !file.empty() && OpenDocumentFile(file) ? 1 : 0;
    }
    auto& open = AppSubsystems().openImageRecord;
    return open && open(record) ? 1 : 0;
}

int HVImageApp::ChooseTwainFileFormat(std::span<const std::int16_t> formats)
{
    return ScanFilesChooseFormat(formats, *profile_, *this);
}

int HVImageApp::QueryAcquireFile(std::int16_t formatCode, std::string* path)
{
    const int answer = ScanFilesQueryOutput(formatCode, path);
    acquiredFile_ = *path;
    return answer;
}

void HVImageApp::ShowPointStatus(const ViewContext* view, const Point16* point)
{
    if (point)
        SetStatusModeString(StatusPointText(GetDefaultUnits(), StatusResolutionOf(view), *point));
}

void HVImageApp::ShowPointColorStatus(const ViewContext* view, const Point16* point)
{
    if (!point)
        return;
    std::uint8_t colour[3] = {};
    auto& colourAt = AppSubsystems().pixelColourAt;
    if (!colourAt || !colourAt(view, *point, colour)) {
        // Without the display's reading of the pixel only its place is known.
        ShowPointStatus(view, point);
        return;
    }
    SetStatusModeString(StatusPointColorText(GetDefaultUnits(), StatusResolutionOf(view), *point, colour));
}

void HVImageApp::ShowRectStatus(const ViewContext* view, const Point16* pointA, const Point16* pointB,
                                const Point16* size)
{
    if (pointA && pointB && size)
        SetStatusModeString(StatusRectText(GetDefaultUnits(), StatusResolutionOf(view), *pointA, *pointB, *size));
}

void HVImageApp::ShowLineStatus(const ViewContext* view, const Point16* pointA, const Point16* pointB,
                                double length, double angleDegrees)
{
    if (pointA && pointB)
        SetStatusModeString(
            StatusLineText(GetDefaultUnits(), StatusResolutionOf(view), *pointA, *pointB, length, angleDegrees));
}

void HVImageApp::ShowStatusId(std::uint32_t stringId)
{
    if (mainFrame_)
        mainFrame_->ShowStatusString(stringId);
}

void HVImageApp::ShowStatusText(const CTextString& text)
{
    if (mainFrame_)
        mainFrame_->SetStatusText(text.Text());
}

void HVImageApp::ClearStatus()
{
    if (mainFrame_)
        mainFrame_->ClearStatusText();
}

void HVImageApp::SetStatusIndicator(int flags)
{
    if (mainFrame_)
        mainFrame_->SetIndicator(flags);
}

void HVImageApp::SetStatusMode(int mode)
{
    if (mainFrame_)
        mainFrame_->SetMode(mode);
}

void HVImageApp::SetStatusImageIndex(int index)
{
    if (mainFrame_)
        mainFrame_->SetImageIndex(index);
}

void HVImageApp::SetStatusModeString(const std::string& text)
{
    if (mainFrame_)
        mainFrame_->SetModeString(text);
}

void HVImageApp::ClearStatusModeString() { SetStatusModeString(" "); }

void HVImageApp::SetClipboardOwner(ClipboardOwner* owner)
{
    // The application owns the clipboard's owner. Handing in the one it
    // already holds must not destroy it.
    if (owner && owner == clipboardOwner_)
        return;
    if (clipboardOwner_) {
        clipboardOwner_->Release();
        delete clipboardOwner_;
    } else {
        EmptyAppClipboard();
    }
    clipboardOwner_ = owner;
}

ClipboardOwner* HVImageApp::GetClipboardOwner() { return clipboardOwner_; }

// ---- CVstlApp --------------------------------------------------------------------

CVstlApp::CVstlApp(AppStartOptions options) : HVImageApp(std::move(options)) {}

CVstlApp::~CVstlApp()
{
    if (splash_)
        SplashDestroy(splash_);
}

bool CVstlApp::InitInstance()
{
    if (!HVImageApp::InitInstance())
        return false;
    if (auto& texture = AppSubsystems().loadPaperTexture)
        texture();
    if (CMainFrame* frame = mainFrame())
        frame->SelectToolByKind(kDefaultToolKind);
    SplashRaise(splash_);
    return true;
}

int CVstlApp::ExitInstance()
{
    if (splash_) {
        SplashDestroy(splash_);
        splash_ = nullptr;
        splashFlag_ = false;
    }
    return HVImageApp::ExitInstance();
}

std::unique_ptr<CMainFrame> CVstlApp::CreateMainFrame()
{
    auto frame = std::make_unique<CVstlFrame>(&router(), &library(), &profile(), this);
    if (!frame->LoadFrame())
        return nullptr;
    FrameLoadMenu(frame->frame(), library(), kMainFrameResource, &AddPluginMenuItems);
    return frame;
}

int CVstlApp::NewImage(int* documentKind)
{
    ImageRecord* record = CreateImageRecord();
    if (!record) {
        ShowStatusError(kStatusNoMemory);
        return 0;
    }
    AppSubsystemPorts& hooks = AppSubsystems();
    if (hooks.newImageDialog && hooks.setNewDocumentSource && hooks.newImageDialog(record)) {
        hooks.setNewDocumentSource(record);
        if (documentKind)
            *documentKind = kDocumentKindImage;
        return 1;
    }
    FreeImageRecord(record);
    return 0;
}

void CVstlApp::ShowSplash()
{
    splash_ = SplashCreate(library(), kSplashBitmap, [this] {
        // A click takes the splash away at once; the object goes at the next
        // CloseSplash.
        SplashHide(splash_);
        if (CMainFrame* frame = mainFrame(); frame && IsWindowVisible(frame->hwnd()))
            SetForegroundWindow(frame->hwnd());
    });
    if (!splash_)
        return;
    splashStart_ = TickCount();
    splashFlag_ = true;
    IdleScheduler::Instance().WakeAfter(kSplashMinimumMs);
}

void CVstlApp::CloseSplash(int force)
{
    if (TickCount() - splashStart_ < kSplashMinimumMs && force == 0)
        return;
    if (!splash_)
        return;
    SplashDestroy(splash_);
    splash_ = nullptr;
    splashFlag_ = false;
    RunStartupActions();
}

// ---- the program ----------------------------------------------------------------

int RunVistrl(int argc, char** argv, const std::function<void()>& started)
{
    return PlatformMain(argc, argv, [&started](const std::vector<std::string>& args) {
        PlatformInstallMessageBoxes(kApplicationName);
        AppStartOptions options;
        options.arguments = args;
        CVstlApp app(std::move(options));
        // Files open as documents of the image template.
        RegisterDocumentTemplates();
        // Ending the session or `kill` closes the main window as the user
        // Would, so settings are saved and spill files removed.
        // Modified images ask first, as the close box does; without a display
        // nobody can answer, so the program keeps running rather than drop them.
        SetTerminationHandler([&app] {
            if (CMainFrame* frame = app.mainFrame()) {
                if (!PlatformHasDisplay() && AppAnyImageModified()) {
                    std::fprintf(stderr, "vistrl: modified images are open and nobody can be asked about "
                                         "them; not ending (save them, or end the program by force)\n");
                    return;
                }
                PostMsg(frame->hwnd(), MakeMsg(MsgKind::Close));
            } else {
                PostQuitMessage(0);
            }
        });
        if (!app.InitInstance()) {
            app.ExitInstance();
            if (const std::optional<int> printed = app.printExitCode())
                return *printed;
            // A start that handed its files to the running instance is a success.
            return app.handedOver() ? 0 : 1;
        }
        if (started)
            started();
        app.Run();
        return app.ExitInstance();
    });
}
