#include "shell/image_document.h"
#include "shell/view_members.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "devices/plugin_list.h"
#include "paint/tool_manager.h"
#include "document/image_buffer_storage.h"
#include "document/image_project.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "document/edit_commands.h"
#include "dialogs/save_options_dialog.h"
#include "formats/format_codes.h"
#include "formats/open_image.h"
#include "formats/preview_loader.h"
#include "formats/save_dialog.h"
#include "formats/save_driver.h"
#include "formats/writer_dispatch.h"
#include "image_document/ports.h"
#include "shell/save_depth.h"
#include "platform/commands.h"
#include "core/ui_state.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/main_frame.h"
#include "platform/sinks.h"
#include "platform/window.h"
#include "platform/strings.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "shell/application.h"
#include "shell/document_commands.h"
#include "shell/file_info_dialog.h"
#include "shell/handle_tools.h"
#include "shell/image_frame.h"
#include "shell/view_commands.h"
#include "tools/ui/text_tool.h"
namespace {

constexpr std::uint32_t kStringPluginJournalQuestion = rid::str::kPluginJournalQuestion;
// The file's information, shown with the image as it is now.
constexpr std::uint32_t kCmdFileInformation = 32833;

bool IsToolCommand(std::uint32_t id)
{
    return id == kCmdCropTool || id == kCmdStraighten || id == kCmdResizeTool || id == kCmdRotateTool;
}

PaletteDialogRunner& PaletteRunner()
{
    static PaletteDialogRunner runner;
    return runner;
}

// "Name|patterns|...||" as rows of a file-type list.
std::vector<FileFilter> FilterRows(const std::string& text)
{
    std::vector<FileFilter> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nameEnd = text.find('|', at);
        if (nameEnd == std::string::npos || nameEnd == at)
            break;
        const std::size_t patternEnd = text.find('|', nameEnd + 1);
        if (patternEnd == std::string::npos)
            break;
        rows.push_back({text.substr(at, nameEnd - at), text.substr(nameEnd + 1, patternEnd - nameEnd - 1)});
        at = patternEnd + 1;
    }
    return rows;
}

std::string RunRealPaletteDialog(const PaletteDialogRequest& request)
{
    FileDialogRequest dialog;
    dialog.save = request.save;
    dialog.title = request.title;
    dialog.folder = request.folder;
    dialog.fileName = request.fileName;
    dialog.filters = FilterRows(request.filter);
    const FileDialogResult result = RunFileDialog(dialog);
    return result.accepted ? result.path : std::string();
}

int AskPalettePath(bool save, CFileSpec* path, const std::string& pictureFolder)
{
    PaletteDialogStart start = PaletteDialogStartOf(AppPaths().paletteFolder);
    // A palette folder that is not there (none ships beside the program)
    // would leave the dialog wherever the program was started: the picture's
    // own folder is the place to look then, as Save As and Open look there,
    // and the user's own folder for a picture never saved.
    std::error_code error;
    if (!std::filesystem::is_directory(start.folder, error)) {
        if (!pictureFolder.empty() && std::filesystem::is_directory(pictureFolder, error))
            start = PaletteDialogStart{pictureFolder, kPaletteFilePattern};
        else if (const char* home = std::getenv("HOME"); home && *home)
            start = PaletteDialogStart{home, kPaletteFilePattern};
    }
    PaletteDialogRequest request{save, LoadResString(save ? kStringPaletteSaveTitle : kStringPaletteLoadTitle),
                                 start.folder, start.fileName, LoadResString(kStringPaletteFilter)};
    std::string chosen = PaletteRunner() ? PaletteRunner()(request) : RunRealPaletteDialog(request);
    if (chosen.empty())
        return 0;
    // A name typed without an extension gets the palette files' own.
    if (std::filesystem::path(chosen).extension().empty())
        chosen += std::string(".") + kPaletteDefaultExtension;
    // The next palette dialog of this run starts where this one ended.
    if (const std::filesystem::path folder = std::filesystem::path(chosen).parent_path(); !folder.empty())
        AppPaths().paletteFolder = folder.string() + "/";
    if (path)
        *path = CFileSpec(chosen.c_str());
    return 1;
}

}  // namespace

void SetPaletteDialogRunner(PaletteDialogRunner runner) { PaletteRunner() = std::move(runner); }

PaletteDialogStart PaletteDialogStartOf(const std::string& paletteFolder)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(paletteFolder + kPaletteFilePattern, error);
    if (error)
        full = paletteFolder + kPaletteFilePattern;
    full = full.lexically_normal();
    return PaletteDialogStart{full.parent_path().string(), full.filename().string()};
}

std::string UntitledImageName(int number)
{
    const std::string format = LoadResString(kStringUntitledTitle);
    char text[260];
    // The format comes from our own resource library and takes one number.
    std::snprintf(text, sizeof text, format.empty() ? "%d" : format.c_str(), number);
    return text;
}

bool HVImageMFCDoc::OnCmdMsg(const CmdRequest& request)
{
    if (request.kind != CmdRequest::Kind::Command && request.kind != CmdRequest::Kind::Update)
        return Document::OnCmdMsg(request);
    std::int32_t kind = 0;
    if (!PluginCommandKind(request.id, &kind)) {
        // A pending crop, shape or text edit is finished before any command
        // of the document acts on the image; the tool commands finish or
        // start the tools themselves.
        if (request.kind == CmdRequest::Kind::Command && !IsToolCommand(request.id) && HasCommand(request.id)) {
            SyncView();
            ToolFinishForCommand(CurrentViewContext());
            // Straighten holds the pointer without being the tool manager's
            // tool: a command on the picture ends it all the same.
            HandleToolDisarm(CurrentViewContext());
            if (ImageDocumentCommandPutsPieceDown(request.id))
                return RunOnPictureShown(request);
        }
        return Document::OnCmdMsg(request);
    }
    SyncView();
    PluginCommandContext context;
    context.view = CurrentViewContext();
    context.image = Image();
    context.project = Project();
    if (request.kind == CmdRequest::Kind::Update)
        return PluginUpdateCommand(request.id, request.ui, &context) || Document::OnCmdMsg(request);
    ToolFinishCurrent(context.view);
    HandleToolDisarm(context.view);
    Journal* journal = Project() ? Project()->GetJournal() : nullptr;
    if (kind == kPluginKindFilter && journal && journal->IsRecording()) {
        MessageRequest ask;
        ask.text = LoadResString(kStringPluginJournalQuestion);
        ask.buttons = MessageButtons::kOkCancel;
        ask.defaultButton = 1;
        ask.helpId = kStringPluginJournalQuestion;
        if (MessageShow(ask) != kAnswerOk)
            return true;
    }
    if (!PluginRunCommand(request.id, &context))
        return Document::OnCmdMsg(request);
    // A filter's change is not in the journal: replaying it would not give this image.
    if (kind == kPluginKindFilter) {
        if (journal)
            journal->StopRecording();
        RefreshViews();
    }
    return true;
}

bool HVImageMFCDoc::RunOnPictureShown(const CmdRequest& request)
{
    ViewContext* view = CurrentViewContext();
    ImageRecord* image = Image();
    // The command acts on what the window shows, never on the picture under
    // a floating piece: the piece goes down first, and with the command's
    // change it is one step to undo.
    FloatPutDown step;
    if (view && image) {
        if (const Status s = FloatPutDownBegin(image, static_cast<std::int16_t>(view->displayMode), &step); s < 0) {
            ShowStatusError(s);
            return true;
        }
    }
    const bool handled = Document::OnCmdMsg(request);
    if (FloatPutDownEnd(step))
        RefreshViews();
    return handled;
}

HVImageMFCDoc::HVImageMFCDoc()
{
    AddImageDocumentCommands(*this);
    commands().On(ID_FILE_SAVE, [this](std::uint32_t) { Save(); });
    // An image saved as it is needs no Save (Save As stays for another name);
    // text being typed into it is a change that Save commits first.
    commands().OnUpdate(ID_FILE_SAVE, [this](CmdUI& ui) { ui.Enable(ImageModified() || TypingIn(nullptr, true)); });
    commands().On(ID_FILE_SAVE_AS, [this](std::uint32_t) { SaveAs(); });
    commands().On(kCmdFileInformation, [this](std::uint32_t) {
        if (const Status st = ShowListedFileInfo(FileObject(), Image() ? &Image()->buffers[0] : nullptr); st < 0)
            (void)MessageShowStatus(st);
    });
    commands().On(ID_FILE_CLOSE, [this](std::uint32_t) {
        if (AskToSaveModified())
            OnCloseDocument();
    });
}

bool HVImageMFCDoc::HasCommand(std::uint32_t id)
{
    CmdRequest probe;
    probe.kind = CmdRequest::Kind::Probe;
    probe.id = id;
    return Document::OnCmdMsg(probe);
}

void HVImageMFCDoc::SaveAs()
{
    SyncView();
    const ImageDocumentPorts& h = ImageDocumentLayer();
    if (h.runSaveAsDialog && Image())
        (void)h.runSaveAsDialog(Image(), kSaveModeAsk, 1, FileObject());  // a failure has been shown
    RefreshViews();
}

namespace {

// A project file holds the steps its journal recorded, and a journal stops
// recording once the picture is loaded: a picture changed since then is
// more than its project can say. Writing the project would keep the old
// steps beside a thumbnail of the new picture, and lose the change.
bool ProjectKeepsPicture(const ImageRecord& image)
{
    return !image.modified || (image.journal && image.journal->IsRecording());
}

// Whether the user wants the changed picture of a project saved as an image
// file; nothing is written when not.
bool AskToSaveProjectPictureAsImage()
{
    MessageRequest ask;
    ask.text = LoadResString(kStringProjectKeepsItsSteps);
    ask.buttons = MessageButtons::kOkCancel;
    ask.icon = MessageIcon::kQuestion;
    ask.helpId = kStringProjectKeepsItsSteps;
    return MessageShow(ask) == kAnswerOk;
}

}  // namespace

// A picture saved while the user keeps thumbnails gets its thumbnail file
// at once, made from the file as the Open dialog and the contact sheets
// make it. Before, only a preview of the file made it (a sheet drawing the
// file's cell, the Open dialog showing it): a picture whose cell no sheet
// drew again after the save (one out of sight, or no sheet of its folder
// open) never had one.
void KeepThumbnailOfSavedFile(const std::string& path)
{
    const HVAppServices* services = AppServices();
    if (!services || !services->GetSaveThumbnails())
        return;
    PreviewPicture picture;
    (void)MakeFilePreview(path, &picture);  // a picture that gives none is no failure of the save
}

// The versions a conversion for a file makes: the floating piece put down,
// then the conversion.
constexpr int kConversionStepsAtMost = 2;

Status RunImageSaveAs(ImageRecord* image, int mode, int /*flag*/, CImageFileBase* file)
{
    return RunImageSaveAsTitled(image, mode, file, kStringSaveAsTitle);
}

Status RunImageSaveAsTitled(ImageRecord* image, int mode, CImageFileBase* file, std::uint32_t titleId)
{
    if (!image)
        return kStatusCancelled;
    CImageDocumentData* document = ImageDocumentOf(image);
    const bool untitled = image->documentNumber != 0;
    std::int16_t code = image->formatCode;
    std::string path;
    if (untitled) {
        code = kFormatTiff;
        path = UntitledImageName(image->documentNumber);
        SetExtensionForFormat(path, code);
    } else {
        path = file ? std::string(file->GetPathText()) : std::string(image->path);
    }
    // A project is written back as a project, unless that would lose the
    // picture: it is then saved as an image file, if the user wants.
    if (!untitled && file && file->kind == kImageFileKindProject && mode != kSaveModeAsk) {
        if (ProjectKeepsPicture(*image))
            return document && document->SaveJournal(file) > 0 ? kStatusOk : kFormatFileFailed;
        if (!AskToSaveProjectPictureAsImage())
            return kStatusCancelled;
        mode = kSaveModeAsk;
        if (!FormatHasWriter(code))
            code = kFormatTiff;
        SetExtensionForFormat(path, code);
    }
    if (code == kFormatImport) {
        code = kFormatTiff;
        path = std::filesystem::path(path).stem().string();
        SetExtensionForFormat(path, code);
    }
    const std::int16_t oldCode = image->formatCode;
    const int depth = image->buffers[0].depth ? image->buffers[0].depth : image->bitsPerPixel;
    const int imageKind = ImageDepthKind(depth, image->imageType);
    // Plain Save writes the picture as the windows show it, at the default
    // depth of its kind in its format; Save As asks.
    const DepthChoice offered = ChooseDepthKinds(imageKind, code);
    int depthKind = offered.defaultKind;
    const bool ask = mode == kSaveModeAsk || untitled || !FormatHasWriter(code);
    if (ask && !RunSaveFileDialog(&path, &code, imageKind, &depthKind, titleId, true))
        return kStatusCancelled;
    const DepthConversion conversion = DepthConversionFor(depthKind, depth, image->imageType);
    // The options start from the image's own only when plain Save keeps its
    // format; they are offered for the depth the file will have.
    const bool keepOptions = mode != kSaveModeAsk && !untitled && code == oldCode;
    const std::int16_t ownDepth = image->buffers[0].depth;
    const std::int16_t ownBits = image->bitsPerPixel;
    const std::int16_t ownType = image->imageType;
    image->buffers[0].depth = conversion.depth;
    image->bitsPerPixel = conversion.depth;
    image->imageType = conversion.imageType;
    const int accepted = SaveOptionsDialog(image, code, keepOptions ? kSaveOptionsCommandSave : kSaveModeAsk,
                                           std::filesystem::path(path).filename().string());
    image->buffers[0].depth = ownDepth;
    image->bitsPerPixel = ownBits;
    image->imageType = ownType;
    if (!accepted)
        return kStatusCancelled;
    // The picture itself takes the file's depth, so that the windows, their
    // titles and the file's information show what the file holds. The
    // conversion is an undo step of its own, the one a save leaves to undo.
    ViewContext* view = document ? document->GetViewContext() : nullptr;
    Status prepared = PrepareImageForSave(image, view, {});
    if (prepared < 0)
        return prepared;
    // Without a file written, the picture goes back to the depth it had, with
    // the piece that floated on it when the conversion put it down.
    const TmmHandle unconverted = image->buffers[0].storeHandle;
    const std::int32_t wasModified = image->modified;
    const auto unconvert = [&] {
        if (!view || image->buffers[0].storeHandle == unconverted)
            return;
        for (int step = 0; step < kConversionStepsAtMost && image->buffers[0].storeHandle != unconverted &&
                           UndoCanUndo(image);
             ++step)
            (void)ViewCoreCommand(view, kViewUndo);
        ImgBufFreeNewerVersions(&image->buffers[0]);
        image->modified = wasModified;
        if (document)
            document->RefreshViews();
    };
    if (prepared = ConvertImageForFile(image, view, conversion); prepared < 0) {
        ShowStatusError(prepared);
        unconvert();
        return prepared;
    }
    const bool converted = image->imageType != ownType || image->bitsPerPixel != ownBits;
    if (converted && document)
        document->RefreshViews();
    Status status = kStatusOk;
    ImageRecord* written = ImageForFile(image, &status);
    // The wallpaper is a BMP file that the desktop is then asked to show:
    // the document goes on as that file's, a BMP, and the desktop is asked
    // once the document has its new name (a later Save writes the BMP and
    // leaves the desktop alone).
    const bool wallpaper = code == kFormatWallpaper;
    const bool tile = (image->formatFlags & kWallpaperFlagTile) != 0;
    if (wallpaper)
        code = kFormatBmp;
    const int saved = written ? SaveImageAs(written, code, path, &status) : 0;
    if (!written)
        ShowStatusError(status);
    if (written && written != image) {
        // The file holds the copy with the piece put down; the image is now
        // that file's.
        if (saved) {
            std::memcpy(image->path, written->path, sizeof image->path);
            image->formatCode = written->formatCode;
            image->formatFlags = written->formatFlags;
            image->documentNumber = 0;
            image->modified = 0;
        }
        FreeImage(written);
    }
    if (!saved) {
        unconvert();
        return status;
    }
    if (document) {
        CImageFormatFile file;
        file.SetPathText(path.c_str());
        document->AttachImageFile(&file, code, image->formatFlags,
                                  converted && view ? CImageDocumentData::SavedUndo::kKeepLastStep
                                                    : CImageDocumentData::SavedUndo::kDropAll);
    }
    KeepThumbnailOfSavedFile(path);
    if (wallpaper)
        SetDesktopWallpaperTo(path, tile);
    return kStatusOk;
}

namespace {

// The status bar's place of the pointer (or size of a drag) was read in one
// of the picture's windows: once a window closes it no longer holds, and the
// next move over a window shows that window's own.
void ForgetPointerPlace()
{
    if (HVAppServices* services = AppServices())
        services->ClearStatusModeString();
}

}  // namespace

HVImageMFCDoc::~HVImageMFCDoc()
{
    ImageFramesForgetDocument(this);
    // The image goes with the document; a view that the event loop has not
    // deleted yet must not reach it through its context meanwhile.
    if (const ImageRecord* image = Image())
        for (int i = 0; ViewContext* view = GetViewContextAt(i); ++i)
            if (view->image == image)
                view->image = nullptr;
    // The last image window gone: the tools that depend on an open image
    // are told that no view is left.
    if (ViewContextCount() == 0)
        if (HVAppServices* services = AppServices())
            services->NotifyViewKind(0);
}

bool HVImageMFCDoc::OnNewDocument()
{
    if (!Document::OnNewDocument())
        return false;
    if (!NewImage())
        return false;
    const std::string name = GetName().Text();
    SetTitle(name);
    SetPathName(name);
    return true;
}

bool HVImageMFCDoc::OnOpenDocument(const std::string& path)
{
    if (path.empty())
        return Document::OnOpenDocument(path);
    // The core opens what the pending values name; the path only names it.
    fileSpec = CFileSpec(path.c_str());
    if (!OpenImage())
        return false;
    // An image read through a graphics import filter has no writer of its
    // format, so it counts as changed until it is saved in another.
    if (FileObject() && Image() && Image()->formatCode == kFormatImport)
        SetModified(1);
    return true;
}

void HVImageMFCDoc::SetPathName(std::string path)
{
    const ImageRecord* image = Image();
    const bool untitled = image && image->documentNumber != 0;
    if (untitled)
        path = UntitledImageName(image->documentNumber);
    Document::SetPathName(path);
    if (untitled) {
        // The view core titles by file name; an untitled name is all title.
        SetTitle(path);
        SetName(path.c_str());
    } else {
        SetName(CFileSpec(path.c_str()).GetFileName().c_str());
    }
}

void HVImageMFCDoc::CloseDocument() { OnCloseDocument(); }

void HVImageMFCDoc::RefreshViews()
{
    for (View* v : views())
        if (auto* image = dynamic_cast<HVImageMFCView*>(v))
            image->OnImageChanged();
}

void HVImageMFCDoc::OnNameChanged()
{
    const std::string path = fileSpec.GetPath();
    SetPathName(path);
    // A file saved under a name is one the user may want again, as one
    // opened is: the File menu lists it. An untitled image has no file yet,
    // and one whose load is deferred has not been read.
    const ImageRecord* image = Image();
    if (path.empty() || !image || image->documentNumber != 0 || IsDeferred())
        return;
    if (auto* app = dynamic_cast<HVImageApp*>(AppServices()))
        app->recentFiles().Add(path);
}

ViewContext* HVImageMFCDoc::GetViewContext()
{
    if (views().empty())
        return nullptr;
    auto* view = dynamic_cast<HVImageMFCView*>(views().front());
    SetViewMembers(view ? view->Members() : nullptr);
    return view ? view->Context() : nullptr;
}

void HVImageMFCDoc::UpdateAllViews(int) { Document::UpdateAllViews(nullptr, 0); }

void HVImageMFCDoc::OnCloseDocument()
{
    // Before the windows go: the last one leaves a status bar without a
    // document's texts.
    ForgetPointerPlace();
    Document::OnCloseDocument();  // deletes this document
}

void HVImageMFCDoc::OnViewClosed()
{
    ForgetPointerPlace();
    // One view titles every window of the image.
    for (View* v : views())
        if (auto* view = dynamic_cast<HVImageMFCView*>(v); view && view->Members()) {
            view->Members()->UpdateTitle();
            return;
        }
}

std::string HVImageMFCDoc::PictureFolder()
{
    std::string file;
    if (CImageFileBase* f = FileObject(); f && f->GetPathText())
        file = f->GetPathText();
    if (file.empty())
        file = pathName();
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string();
}

int HVImageMFCDoc::AskPaletteSavePath(CFileSpec* path) { return AskPalettePath(true, path, PictureFolder()); }

int HVImageMFCDoc::AskPaletteOpenPath(CFileSpec* path) { return AskPalettePath(false, path, PictureFolder()); }

bool HVImageMFCDoc::TypingIn(const ChildFrame* frame, bool withText) const
{
    const ViewContext* typing = TextEditBoxView();
    if (!typing || (withText && !TextEditBoxHoldsText()))
        return false;
    for (View* v : views())
        if (const auto* view = dynamic_cast<const HVImageMFCView*>(v);
            view && view->Context() == typing && (!frame || view->frame() == frame))
            return true;
    return false;
}

void HVImageMFCDoc::CommitTypedText(const ChildFrame* frame)
{
    if (TypingIn(frame, false))
        (void)TextEditBoxCommit(TextEditBoxView());
}

bool HVImageMFCDoc::CanCloseFrame(ChildFrame* frame)
{
    // The text on the screen is the user's: the window takes it into the
    // picture before it goes, whichever way it is closed, and the other
    // windows of the picture then show it.
    CommitTypedText(frame);
    return Document::CanCloseFrame(frame);
}

int HVImageMFCDoc::AskToSaveModified()
{
    CommitTypedText(nullptr);
    if (!ImageModified())
        return 1;
    std::string name = pathName();
    if (name.empty())
        name = UntitledImageName(Image() ? Image()->documentNumber : 0);
    std::string text = LoadResString(kStringAskToSaveImage);
    if (auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, name);
    MessageRequest request;
    request.text = text;
    request.buttons = MessageButtons::kYesNoCancel;
    request.icon = MessageIcon::kQuestion;
    request.helpId = kStringAskToSaveImage;
    switch (MessageShow(request)) {
    case kAnswerYes:
        Save();
        return ImageModified() ? 0 : 1;
    case kAnswerNo:
        return 1;
    default:
        return 0;
    }
}

void HVImageMFCView::OnInitialUpdate()
{
    View::OnInitialUpdate();
    // The frame lays its view out (and fits itself to the image) once the
    // view is in it.
    if (ChildFrame* f = frame()) {
        const Rect16 client = GetClientRect(f->clientHwnd());
        Msg m = MakeMsg(MsgKind::Size);
        m.pt = Point16{static_cast<std::int16_t>(client.right - client.left),
                       static_cast<std::int16_t>(client.bottom - client.top)};
        SendMsg(f->clientHwnd(), m);
    }
}
