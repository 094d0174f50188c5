/*
 * Registers the handlers of the application-wide menu commands and carries those commands out,
 * from opening and saving images to unit choices, option toggles and floating windows.
 * AddAppCommands binds each command id to a lambda, and the lambdas call the helpers above or the
 * services directly. The helpers reach replaceable dialogs through hooks kept in one shared state,
 * together with the start-up flags and two toggles. Handlers go through H(), which fills empty
 * hooks first, while AppCommands() hands out the same hooks as they stand. AppRunStartupActions
 * dispatches command ids, so the handlers must be registered before it runs.
 */
#include "shell/app_commands.h"

#include <utility>
#include <vector>

#include "catalog/caption_options.h"
#include "dialogs/about_box.h"
#include "shell/folder_dialog.h"
#include "shell/memory_dialog.h"
#include "shell/open_chooser.h"
#include "shell/print_dialog.h"
#include "shell/print_options_dialog.h"
#include "image_document/image_document_data.h"
#include "formats/image_file.h"
#include "formats/open_dialog.h"
#include "platform/commands.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/qt/doc_template.h"
#include "shell/application.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "services/ports.h"
#include "shell/catalog_dialogs.h"
#include "shell/contact_sheet_window.h"
#include "shell/doc_templates.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "store/file_spec.h"
#include "tools/pattern_fill.h"
#include "tools/ui/text_tool.h"
#include "document/clipboard.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "platform/sinks.h"
#include "shell/held_image.h"
#include "shell/image_window.h"
#include "shell/view_commands.h"
#include "shell/view_members.h"
#include "store/separation.h"
#include "operations/ui/option_dialogs.h"
#include "view/pixel_info.h"

namespace {

// Bits of the option record's window flags the menu toggles.
constexpr std::uint32_t kWindowFlagBit1 = 1;
// The value is a mask, not a bit number: 16 is binary 10000, so it selects the fifth bit.
constexpr std::uint32_t kWindowFlagBit16 = 16;

// The two ints hold 0 or 1 and are flipped with the ! operator. A value-initialized state has
// empty hooks, clear flags and both toggles off, which is what the test reset relies on.
struct AppCommandState {
    AppCommandHooks hooks;
    StartupActionFlagSet startupFlags{};
    int plainToggle = 0;
    int pixelInfo = 0;
};

// The state is built on the first call, so it does not depend on the order in which other globals
// are initialized. References into it stay valid for the whole run, because a reset assigns to the
// same object.
AppCommandState& S()
{
    static AppCommandState state;
    return state;
}

struct UnitCommand {
    std::uint32_t id;
    std::int16_t unit;
};
// The unit numbers jump from 4 to 7, so the unit cannot be worked out from a position and each
// command is paired with its number here.
constexpr UnitCommand kUnitCommands[] = {
    {kCmdUnitsPoints, 1}, {kCmdUnitsInches, 2}, {kCmdUnitsCentimetres, 3}, {kCmdUnitsPicas, 4}, {kCmdUnitsPixels, 7},
};

// The order matters: AddAppCommands gives entry i to the command id kCmdPcdResolutionFirst + i.
constexpr std::int16_t kPcdCommands[] = {kPcdCommand1, kPcdCommand4, kPcdCommand16};

// The hooks, the program's own filling any left empty (tests may reset them).
AppCommandHooks& H()
{
    // Only empty hooks are filled, so one set by a test or by other code is kept. pixelInfoShow
    // and startupActionsDialog get no default, so their callers must test them before calling.
    AppCommandHooks& h = S().hooks;
    if (!h.memorySettings)
        h.memorySettings = [] { return MemorySettingsDialog(); };
    if (!h.about)
        h.about = [] { return OnAppAbout(true); };
    if (!h.openDialog)
        h.openDialog = [] { return RunOpenDialog(); };
    if (!h.openChooser)
        h.openChooser = [](CFileSpec& spec) { return OpenChooserDialog(spec); };
    if (!h.pluginFolderDialog)
        h.pluginFolderDialog = [](std::string& buffer) { return FileDialogRun(buffer, kFolderPlugins); };
    // A kind other than image or contact sheet finds no template and gives false, as does a
    // template that opens no document.
    if (!h.newDocument)
        h.newDocument = [](int kind) {
            // A new contact sheet is a search with the application's criteria.
            DocTemplate* made = kind == kDocumentKindImage          ? ImageTemplate()
                                : kind == kDocumentKindContactSheet ? ContactSheetTemplate()
                                                                    : nullptr;
            return made && made->OpenDocumentFile("", true) != nullptr;
        };
    if (!h.contactSheetTemplate)
        h.contactSheetTemplate = [] { return ContactSheetTemplate(); };
    return h;
}

void ToggleWindowFlag(std::uint32_t bit)
{
    if (OptionRecord* options = OptionsGet())
        options->windowFlags ^= bit;
}

// With no option record the flag reads as clear, matching ToggleWindowFlag, which then does
// nothing.
bool WindowFlagSet(std::uint32_t bit)
{
    const OptionRecord* options = OptionsGet();
    return options && (options->windowFlags & bit) != 0;
}

void FileNew(HVImageApp& app)
{
    app.CloseSplash(1);
    int kind = 0;
    // NewImage reports the chosen kind through its argument, and a result of 0 ends the command
    // before that kind is used.
    if (app.NewImage(&kind) == 0)
        return;
    if (kind == kDocumentKindContactSheet || kind == kDocumentKindImage)
        H().newDocument(kind);
}

// The held image (the clipboard's picture after the Open dialog's paste
// button) opens as a new untitled image document of its own pixels.
void OpenHeldImage(HVImageApp& app)
{
    if (!ClipHeldExists()) {
        MessageShowText({}, LoadResString(kMsgClipboardNoPicture), MessageButtons::kOk);
        return;
    }
    const CopyBuffer& held = *ClipHeldBuffer();
    ImageRecord* record = CreateImageRecord();
    if (!record) {
        ShowStatusError(kStatusNoMemory);
        return;
    }
    // The record takes the held image's header; it keeps its own registry id,
    // under which its pixels are kept.
    const std::uint16_t id = record->imageId;
    ClipboardTemporaryRecord(record, held, kClipFormatDib);
    record->imageId = id;
    record->buffers[0].storeHandle = 0;
    record->formatCode = 0;
    record->formatFlags = 0;
    record->modified = 1;
    // Up to this point a failure frees the record alone with FreeImageRecord. Once the buffer is
    // shared, the later failures use FreeImage instead.
    if (ImgBufShare(held.buffer, &record->buffers[0], record->imageId) < 0) {
        FreeImageRecord(record);
        ShowStatusError(kStatusNoMemory);
        return;
    }
    // Another program's clear pixels show the new image's paper, white, as
    // that program shows them on its own; the held picture keeps them for
    // pasting.
    if (held.translucent) {
        if (const Status s = ClipFlattenOnWhite(record->buffers[0]); s < 0) {
            FreeImage(record);
            ShowStatusError(s);
            return;
        }
    }
    // A result of 0 means no document took the record, so it is freed here. After any other result
    // it must not be touched by this function.
    if (app.OpenImageRecord(record, 0) == 0)
        FreeImage(record);
}

void FileOpen(HVImageApp& app)
{
    app.CloseSplash(1);
    // The preference is handed over before the dialog runs, so the mode is already set when a
    // picture is loaded from the dialog's answer.
    SetPendingLoadMode(AppPrefs().imageResolution, kOpenLoadResolution);
    std::unique_ptr<CImageFileBase> result = H().openDialog();
    if (!result)
        return;
    // The dialog's paste button: the picture is in the held image already.
    if (result->clipboardMark) {
        OpenHeldImage(app);
        return;
    }
    // The path is copied into a string of its own and the kind into a local, because the object
    // behind them may be given away below. A null path text counts as empty and ends the command.
    const std::string path = result->GetPathText() ? result->GetPathText() : "";
    int kind = result->kind;
    if (path.empty())
        return;
    if (kind == kImageFileKindImage || kind == kImageFileKindProject) {
        // The document that opens next reads through this very object.
        SetPendingFileObject(result.release());
        // Project files also open as image documents, so both kinds become kDocumentKindImage. Any
        // other kind goes on unchanged, and its file object is destroyed when this function
        // returns.
        SetPendingReplayMode(0);
        kind = kDocumentKindImage;
    }
    app.OpenDocumentByType(path, kind);
}

void OpenChooser(HVImageApp& app)
{
    app.CloseSplash(1);
    CFileSpec spec;
    if (H().openChooser(spec) != 0)
        app.OpenDocumentByType(spec.GetPath(), kDocumentKindContactSheet);
}

// The folder goes to the settings only: plug-ins are scanned at start-up,
// so the change takes effect at the next start.
void ChoosePluginFolder()
{
    std::string answer;
    if (H().pluginFolderDialog(answer) == 0)
        return;
    // The answer is cut after its last slash, which is kept: for "/opt/plug/a.so" the slash is at
    // index 9, so the first 10 characters, "/opt/plug/", are stored. An answer without a slash
    // stores nothing and shows no message.
    const std::size_t slash = answer.find_last_of('/');
    if (slash == std::string::npos)
        return;
    ProfileCurrent().writeString(kProfilePlugins, kProfilePlugInPath, answer.substr(0, slash + 1));
    UiMessageBox(LoadResString(kStringMemoryTakesEffect));
}

void TogglePaletteWindow()
{
    OptionRecord* options = OptionsGet();
    // The flag is flipped before the window is told, so the test below passes on the new state,
    // and the stored position goes with it.
    options->windowFlags ^= kOptionsWindowPaletteShown;
    if (auto& show = AppSubsystems().colorPaletteShow)
        show((options->windowFlags & kOptionsWindowPaletteShown) != 0,
             Point16{static_cast<std::int16_t>(options->palettePos.x), static_cast<std::int16_t>(options->palettePos.y)});
}

// The palette goes to its place at the bottom left of the main window's client
// area and the pixel information to the top right, each as shown or hidden
// as it was.
void ArrangeFloatingWindows()
{
    if (auto& show = AppSubsystems().colorPaletteShow) {
        const OptionRecord* options = OptionsGet();
        // The shown bit is only read here, so arranging never opens a hidden palette or closes a
        // visible one.
        show((options->windowFlags & kOptionsWindowPaletteShown) != 0, Point16{0, 0});
    }
    PixelInfoWindowPlace();
}

// Runs a dialog of the separation settings; the open windows that show
// pixels through the separation tables are drawn again when it rebuilt them.
void RunSeparationDialog(void (*dialog)())
{
    // The serial is compared rather than a dialog result, so a dialog that left the tables alone
    // causes no repaint.
    const std::uint32_t before = SeparationTablesSerial();
    dialog();
    if (SeparationTablesSerial() != before)
        ViewRepaintThroughSeparation();
}

// Templates that do not exist are left out, so callers need no null test. Images come before
// contact sheets, which is also the order in which closing and the questions about saving proceed.
std::vector<DocTemplate*> DocumentTemplates()
{
    std::vector<DocTemplate*> templates;
    if (DocTemplate* image = ImageTemplate())
        templates.push_back(image);
    if (H().contactSheetTemplate)
        if (DocTemplate* sheets = H().contactSheetTemplate())
            templates.push_back(sheets);
    return templates;
}

// Builds a fresh list of pointers that the caller can walk while documents change. The pointers
// are not owned, and documents of another class are passed over by the cast.
std::vector<CImageDocumentData*> ModifiedImages()
{
    std::vector<CImageDocumentData*> images;
    if (DocTemplate* image = ImageTemplate())
        for (Document* d : image->documents())
            if (auto* core = dynamic_cast<CImageDocumentData*>(d); core && core->IsModified())
                images.push_back(core);
    return images;
}

}  // namespace

void AppSaveAll()
{
    // Text on the screen is saved with its picture, as File > Save saves it.
    if (ViewContext* typing = TextEditBoxView())
        (void)TextEditBoxCommit(typing);
    // Each save makes its own picture's view current (its dialogs and the
    // conversions it makes belong to it); the picture in front is given
    // back its place afterwards, whether the last save wrote or not, or the
    // palette window and the paint would go on following a picture behind it.
    CImageViewMembers* front = CImageViewMembers::GetCurrent();
    ViewContext* frontContext = GetCurrentViewContext();
    // The list is made once, after the typed text was committed, so a picture modified only by
    // that text is included.
    for (CImageDocumentData* core : ModifiedImages())
        core->Save();
    // Nothing is restored if no view was in front, if the front view is still current, or if the
    // remembered view object no longer belongs to the remembered context.
    ViewContext* now = GetCurrentViewContext();
    if (!frontContext || now == frontContext || !front || front->GetContext() != frontContext)
        return;
    // The view left current by the last save is deactivated first, then the front view is made
    // current, and only then is its context activated.
    if (now)
        (void)ViewCoreCommand(now, kViewCodeDeactivate);
    CImageViewMembers::SetCurrent(front);
    (void)ViewCoreCommand(frontContext, kViewCodeActivate);
}

bool AppAnyImageModified() { return !ModifiedImages().empty(); }

void AppCloseAll()
{
    for (DocTemplate* t : DocumentTemplates()) {
        // Closing takes the document out of the template's list.
        const std::vector<Document*> documents = t->documents();
        for (Document* d : documents) {
            // A false answer leaves this document and the rest of its template's list open. The
            // break ends only the inner loop, so the next template's documents are still asked.
            if (!d->SaveModified())
                break;
            d->OnCloseDocument();
        }
    }
}

// Documents are asked about but not closed here. The first refusal gives false at once, and later
// templates are not asked.
bool AppAskToSaveBeforeExit()
{
    for (DocTemplate* t : DocumentTemplates())
        if (!t->SaveAllModified())
            return false;
    return true;
}

bool AppAnyDocumentOpen()
{
    for (DocTemplate* t : DocumentTemplates())
        if (!t->documents().empty())
            return true;
    return false;
}

void AppRunStartupActions(HVImageApp& app)
{
    // The flags are copied first, so a command run from here cannot change which actions follow.
    // Only entries 0 and 3 are read, and the chooser runs before the open dialog.
    const StartupActionFlagSet flags = S().startupFlags;
    if (flags[0] != 0)
        app.router().Dispatch(kCmdOpenChooser);
    if (flags[3] != 0)
        app.router().Dispatch(ID_FILE_OPEN);
}

StartupActionFlagSet& StartupActionFlags() { return S().startupFlags; }

AppCommandHooks& AppCommands() { return S().hooks; }

int AppPixelInfoFlag() { return S().pixelInfo; }

// Only the flag is cleared and the hook is not called. The menu tick and the state saved later
// then show the window as closed.
void AppPixelInfoClosed() { S().pixelInfo = 0; }

void AppRestorePixelInfo(const Profile& profile)
{
    const FloatingWindowPlace place = LoadPixelInfoPosition(profile);
    // Positions are clamped to what 16 bits can hold before the cast, so 40000 becomes 32767
    // instead of wrapping to a negative number. The place is applied even when the window stays
    // hidden.
    if (place.placed)
        PixelInfoWindowMoveTo(Point16{static_cast<std::int16_t>(std::clamp(place.screenPos.x, -32768, 32767)),
                                      static_cast<std::int16_t>(std::clamp(place.screenPos.y, -32768, 32767))});
    if (!place.shown)
        return;
    S().pixelInfo = 1;
    if (H().pixelInfoShow)
        H().pixelInfoShow(true);
}

void AppSavePixelInfo(Profile& profile)
{
    Point16 at{};
    // Without a known place nothing is written, not even the shown state, so the profile keeps its
    // earlier entry.
    if (PixelInfoWindowPlaced(&at))
        SavePixelInfoPosition(profile, S().pixelInfo != 0, OptionPoint{at.x, at.y});
}

int AppPlainToggleFlag() { return S().plainToggle; }

// Assigns a fresh state in place. Handlers already registered go on working, since they look the
// state up on every run, and H() fills the hooks again at its next call.
void AppCommandsResetForTests() { S() = {}; }

std::unique_ptr<CImageFileBase> RunOpenDialog()
{
    OpenDialogMarkCommand();
    return OpenImageDialog(0);
}

// Many handlers capture the application by reference, so it must outlive its command map.
void AddAppCommands(HVImageApp& app)
{
    // The result is not needed: the call fills the defaults now, so AppCommands() shows complete
    // hooks even before a command has run.
    H();
    CommandMap& map = app.commands();
    map.On(ID_FILE_NEW, [&app](std::uint32_t) { FileNew(app); });
    map.On(ID_FILE_OPEN, [&app](std::uint32_t) { FileOpen(app); });
    map.On(kCmdOpenChooser, [&app](std::uint32_t) { OpenChooser(app); });
    map.On(kCmdSheetSearch, [&app](std::uint32_t) {
        app.CloseSplash(1);
        if (SearchCriteriaDialog(app.GetSearchCriteria()))
            H().newDocument(kDocumentKindContactSheet);
    });
    map.On(kCmdCaptionOptions, [](std::uint32_t) {
        // Captions are saved and open sheets laid out again only when the dialog is accepted.
        if (CaptionOptionsDialog()) {
            ContactSheetCaptionSave(ProfileCurrent());
            RelayoutContactSheets();
        }
    });
    map.On(ID_APP_ABOUT, [](std::uint32_t) { H().about(); });
    map.On(kCmdMemorySettings, [](std::uint32_t) { H().memorySettings(); });
    map.On(ID_FILE_PRINT_SETUP, [](std::uint32_t) { PrintSetup(); });
    map.On(kCmdHalftoneScreens, [](std::uint32_t) { HalftoneScreenDialog(); });
    map.On(kCmdTransferCurves, [](std::uint32_t) { TransferCurvesDialog(); });
    map.On(kCmdSeparation, [](std::uint32_t) { RunSeparationDialog(&SeparationDialogRun); });
    map.On(kCmdInkSet, [](std::uint32_t) { RunSeparationDialog(&InkSetDialogRun); });
    map.On(kCmdArrangeFloating, [](std::uint32_t) { ArrangeFloatingWindows(); });

    for (const UnitCommand& c : kUnitCommands) {
        // The unit is captured by value, because the handlers run long after this loop has ended.
        const std::int16_t unit = c.unit;
        map.On(c.id, [unit](std::uint32_t) { HVAppServices::SetDefaultUnits(unit); });
        map.OnUpdate(c.id, [unit](CmdUI& ui) { UpdateUiStateSetUnitsCheck(ui, unit); });
    }
    for (int value = 0; value < 2; ++value) {
        // The id offset is the preference value itself: kCmdImageResolution0 + 1 stores 1 and is
        // ticked while the preference is 1.
        const std::uint32_t id = kCmdImageResolution0 + static_cast<std::uint32_t>(value);
        map.On(id, [value](std::uint32_t) { AppPrefs().imageResolution = value; });
        map.OnUpdate(id, [value](CmdUI& ui) { ui.SetCheck(AppPrefs().imageResolution == value ? 1 : 0); });
    }
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t id = kCmdPcdResolutionFirst + static_cast<std::uint32_t>(i);
        // For i = 2 the id is kCmdPcdResolutionFirst + 2 and the stored value is kPcdCommand16.
        const std::int16_t command = kPcdCommands[i];
        map.On(id, [command](std::uint32_t) { AppPrefs().pcdResolution = command; });
        map.OnUpdate(id, [command](CmdUI& ui) { ui.SetCheck(AppPrefs().pcdResolution == command ? 1 : 0); });
    }
    for (std::uint32_t id : {kCmdAlwaysDisabledA, kCmdAlwaysDisabledB})
        map.OnUpdate(id, [](CmdUI& ui) { ui.Enable(false); });

    map.On(kCmdPlainToggle, [](std::uint32_t) { S().plainToggle = !S().plainToggle; });
    map.OnUpdate(kCmdPlainToggle, [](CmdUI& ui) { ui.SetCheck(S().plainToggle ? 1 : 0); });
    map.On(kCmdWindowFlag1, [](std::uint32_t) { ToggleWindowFlag(kWindowFlagBit1); });
    map.OnUpdate(kCmdWindowFlag1, [](CmdUI& ui) { ui.SetCheck(WindowFlagSet(kWindowFlagBit1) ? 1 : 0); });
    map.On(kCmdWindowFlag16, [](std::uint32_t) { ToggleWindowFlag(kWindowFlagBit16); });
    map.OnUpdate(kCmdWindowFlag16, [](CmdUI& ui) { ui.SetCheck(WindowFlagSet(kWindowFlagBit16) ? 1 : 0); });
    map.On(kCmdOptionFlag, [&app](std::uint32_t) { app.SetOptionFlag(app.GetOptionFlag() ? 0 : 1); });
    map.OnUpdate(kCmdOptionFlag, [&app](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(app.GetOptionFlag() ? 1 : 0);
    });
    map.On(kCmdSaveThumbnails, [&app](std::uint32_t) { app.SetSaveThumbnails(app.GetSaveThumbnails() ? 0 : 1); });
    map.OnUpdate(kCmdSaveThumbnails, [&app](CmdUI& ui) { ui.SetCheck(app.GetSaveThumbnails() ? 1 : 0); });

    map.On(kCmdSelectScannerSource, [](std::uint32_t) {
        if (auto& select = AppSubsystems().scannerSelectSource)
            select();
    });
    map.On(kCmdAcquire, [](std::uint32_t) {
        if (auto& acquire = AppSubsystems().scannerAcquire)
            acquire();
    });
    for (std::uint32_t id : {kCmdSelectScannerSource, kCmdAcquire})
        map.OnUpdate(id, [](CmdUI& ui) {
            // The port is looked up at each update, so the two scanner commands become available
            // once it is filled and answers true. An empty port greys them out.
            auto& enabled = AppSubsystems().scannerCommandsEnabled;
            ui.Enable(enabled && enabled());
        });

    map.On(kCmdPluginFolder, [](std::uint32_t) { ChoosePluginFolder(); });
    map.On(kCmdPaletteWindow, [](std::uint32_t) { TogglePaletteWindow(); });
    map.OnUpdate(kCmdPaletteWindow, [](CmdUI& ui) {
        // Until a palette window exists the command would only flip its tick.
        ui.Enable(static_cast<bool>(AppSubsystems().colorPaletteShow));
        ui.SetCheck(WindowFlagSet(kOptionsWindowPaletteShown) ? 1 : 0);
    });

    map.On(kCmdPixelInfoWindow, [](std::uint32_t) {
        // The flag changes even when no show hook is set, so the menu tick follows the command in
        // either case.
        S().pixelInfo = !S().pixelInfo;
        if (H().pixelInfoShow)
            H().pixelInfoShow(S().pixelInfo != 0);
    });
    map.OnUpdate(kCmdPixelInfoWindow, [](CmdUI& ui) { ui.SetCheck(S().pixelInfo ? 1 : 0); });

    map.On(kCmdSaveAll, [](std::uint32_t) { AppSaveAll(); });
    // Text still being typed also enables the command, because AppSaveAll commits it to its
    // picture before collecting the modified images.
    map.OnUpdate(kCmdSaveAll, [](CmdUI& ui) { ui.Enable(AppAnyImageModified() || TextEditBoxHoldsText()); });
    map.On(kCmdCloseAll, [](std::uint32_t) { AppCloseAll(); });
    map.OnUpdate(kCmdCloseAll, [](CmdUI& ui) { ui.Enable(AppAnyDocumentOpen()); });
    map.On(kCmdPatternList, [](std::uint32_t) { (void)LoadPatternList(); });

    map.On(kCmdStartupActions, [](std::uint32_t) {
        // The dialog edits a copy, so cancelling it leaves the stored flags as they were. Without
        // a dialog hook the command does nothing.
        StartupActionFlagSet flags = S().startupFlags;
        if (H().startupActionsDialog && H().startupActionsDialog(flags))
            S().startupFlags = flags;
    });
}
