#pragma once
// The application's own menu commands: the ones that belong to no document
// (new, open, preferences, units, window toggles, the small settings dialogs)
// with their update rules, in the application's command map.
//
// The dialogs and the document making they start are reached through
// AppCommandHooks, so tests can answer them; the defaults are the program's
// own dialogs and templates.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/resource_table.h"

class CFileSpec;
class CImageFileBase;
class DocTemplate;
class HVImageApp;

// Command ids of the application's menu items.
constexpr std::uint32_t kCmdSelectScannerSource = 32771;
constexpr std::uint32_t kCmdAcquire = 32772;
constexpr std::uint32_t kCmdMemorySettings = 32779;
constexpr std::uint32_t kCmdUnitsInches = 32780;
constexpr std::uint32_t kCmdUnitsCentimetres = 32781;
constexpr std::uint32_t kCmdImageResolution0 = 32782;
constexpr std::uint32_t kCmdImageResolution1 = 32783;
constexpr std::uint32_t kCmdOpenChooser = 32831;
// The contact sheets' caption options dialog.
constexpr std::uint32_t kCmdCaptionOptions = 32872;
constexpr std::uint32_t kCmdAlwaysDisabledA = 32867;
constexpr std::uint32_t kCmdAlwaysDisabledB = 32868;
constexpr std::uint32_t kCmdPlainToggle = 32873;
constexpr std::uint32_t kCmdPcdResolutionFirst = 32874;  // ..32876
constexpr std::uint32_t kCmdStartupActions = 32884;
constexpr std::uint32_t kCmdWindowFlag1 = 32961;
constexpr std::uint32_t kCmdWindowFlag16 = 32962;
constexpr std::uint32_t kCmdUnitsPoints = 33243;
constexpr std::uint32_t kCmdUnitsPicas = 33244;
constexpr std::uint32_t kCmdUnitsPixels = 33245;
constexpr std::uint32_t kCmdOptionFlag = 33309;
constexpr std::uint32_t kCmdSaveAll = 32899;
constexpr std::uint32_t kCmdPluginFolder = 32869;
constexpr std::uint32_t kCmdPaletteWindow = 32871;
constexpr std::uint32_t kCmdPixelInfoWindow = 32821;
constexpr std::uint32_t kCmdCloseAll = 32870;
constexpr std::uint32_t kCmdSaveThumbnails = 33313;
// Choose the pattern of the fills and the shape tools from the tile folder.
constexpr std::uint32_t kCmdPatternList = 33124;
// The separation settings of printing: black generation, and the ink set
// with its impurities.
constexpr std::uint32_t kCmdSeparation = 32968;
constexpr std::uint32_t kCmdInkSet = 32969;
// The colour palette and the pixel-information window put back inside the
// main window.
constexpr std::uint32_t kCmdArrangeFloating = 32855;



// The Open dialog's paste button with nothing on the clipboard to open.
constexpr std::uint32_t kMsgClipboardNoPicture = rid::str::kClipboardNoPicture;

// Resolution handed with the pending load mode of the Open command.
constexpr std::int16_t kOpenLoadResolution = 72;

// Start-up action flags, chosen in the start-up actions dialog (template 369,
// check boxes 563..567) and never stored: a new run starts with none.
constexpr std::int16_t kStartupActionsTemplate = rid::dlg::kStartupActions;
constexpr int kStartupActionFirstItem = 563;
using StartupActionFlagSet = std::array<std::int16_t, 5>;
StartupActionFlagSet& StartupActionFlags();

struct AppCommandHooks {
    // The memory and spill-file settings dialog; its status.
    std::function<std::int16_t()> memorySettings;
    // The about box.
    std::function<int()> about;
    // The Open dialog as the File Open command runs it: the chosen file's
    // object, or none.
    std::function<std::unique_ptr<CImageFileBase>()> openDialog;
    // The open chooser: 1 with spec filled, 0 when nothing was chosen.
    std::function<int(CFileSpec& spec)> openChooser;
    // A new untitled document of a kind (1 image, 6 contact sheet); false
    // when nothing was made.
    std::function<bool(int kind)> newDocument;
    // The start-up actions dialog: true (OK) with flags changed.
    std::function<bool(StartupActionFlagSet& flags)> startupActionsDialog;
    // The plug-in folder chooser (FileDialogRun's kind): 1 with the answer
    // (the folder, "/", a type pattern) in buffer, 0 cancelled.
    std::function<int(std::string& buffer)> pluginFolderDialog;
    // Shows or hides the pixel-information window (the window belongs to
    // the pixel-information subsystem, which fills this in).
    std::function<void(bool shown)> pixelInfoShow;
    // The contact-sheet template, walked after the image template by Close
    // all; none by default.
    std::function<DocTemplate*()> contactSheetTemplate;
};
// The hooks in force; AddAppCommands fills the empty ones with the
// program's own.
AppCommandHooks& AppCommands();

// The File Open command's dialog: marks it as started by the command (so it
// offers the paste button) and runs it over every type.
std::unique_ptr<CImageFileBase> RunOpenDialog();

// Save all: text being typed goes into its picture, then every image
// document whose image is modified saves itself. AnyImageModified, or text
// being typed, enables the command.
void AppSaveAll();
bool AppAnyImageModified();
// Close all: the image documents, then the contact sheets, each asked to
// save first; a refusal stops the walk of that template only. Enabled while
// either template has a document.
void AppCloseAll();
// Before the program ends: every modified document asks whether to save it
// (Yes, No, Cancel), an image with text being typed counting as modified
// once the text is in it; false as soon as one is cancelled (or its save
// fails), and the program then keeps running.
bool AppAskToSaveBeforeExit();
bool AppAnyDocumentOpen();

// The start-up actions chosen for this run, as the splash closes: action 1
// runs the open chooser, action 4 the Open command; the others start nothing.
void AppRunStartupActions(HVImageApp& app);

class Profile;

// Puts the commands into the application's command map.
void AddAppCommands(HVImageApp& app);

// 1 while the pixel-information window is shown.
int AppPixelInfoFlag();
// The user closed the pixel-information window itself: it is no longer shown.
void AppPixelInfoClosed();
// The pixel-information window comes back as the last run left it, shown or
// hidden at its place (start-up), and is kept so at the exit. A window never
// placed in a run leaves what an earlier run kept.
void AppRestorePixelInfo(const Profile& profile);
void AppSavePixelInfo(Profile& profile);
// The plain toggle flag of command 32873 (nothing else reads it).
int AppPlainToggleFlag();
// Tests: hooks emptied, flags cleared.
void AppCommandsResetForTests();
