#include "shell/doc_templates.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "image_document/image_document_data.h"
#include "image_document/ports.h"
#include "document/image_project.h"
#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "formats/preview_loader.h"
#include "formats/save_dialog.h"
#include "document/clipboard.h"
#include "shell/held_image.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "shell/contact_sheet_window.h"
#include "shell/image_document.h"
#include "shell/image_frame.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "shell/image_view.h"
namespace {

struct ModuleState {
    MainFrame* mainFrame = nullptr;
    std::unique_ptr<DocManager> manager;
    DocTemplate* image = nullptr;
};

ModuleState& M()
{
    static ModuleState state;
    return state;
}

void CloseSplashNow()
{
    if (HVAppServices* services = AppServices())
        services->CloseSplash(1);
}

// A file that does not open is told with the warning icon, as the Open
// dialog tells a name it cannot open.
void TellCannotOpen(const std::string& text)
{
    MessageRequest tell;
    tell.text = text;
    tell.icon = MessageIcon::kWarning;
    (void)MessageShow(tell);
}

DocTemplate* TemplateOfKind(int kind)
{
    switch (kind) {
    case kDocumentKindImage:
    case kDocumentKindProject:
        return M().image;
    case kDocumentKindContactSheet:
        return ContactSheetTemplate();
    default:
        return nullptr;
    }
}

}  // namespace

bool CreateImageTemplate(MainFrame* mainFrame)
{
    ModuleState& m = M();
    if (!m.manager)
        m.manager = std::make_unique<DocManager>();
    m.mainFrame = mainFrame;
    m.image = &m.manager->Add(std::make_unique<DocTemplate>(
        kImageTemplateResource, LoadResString(kImageTemplateResource), mainFrame,
        [] { return std::unique_ptr<Document>(new HVImageMFCDoc); },
        [] { return std::unique_ptr<View>(new VistrlImageMFCView); }, &CreateImageFrame));
    return m.image != nullptr;
}

DocTemplate* ImageTemplate() { return M().image; }

Document* ActiveDocument(MainFrame* mainFrame)
{
    ChildFrame* child = mainFrame ? mainFrame->MdiGetActive() : nullptr;
    auto* view = child ? static_cast<View*>(child->tag()) : nullptr;
    return view ? view->document() : nullptr;
}

void DestroyDocTemplates()
{
    ModuleState& m = M();
    DestroyContactSheetTemplate();
    if (m.manager) {
        m.manager->CloseAllDocuments();
        m.manager.reset();
    }
    m.image = nullptr;
    m.mainFrame = nullptr;
}

Document* OpenDocumentByType(const std::string& path, int kind)
{
    CloseSplashNow();
    DocTemplate* docTemplate = TemplateOfKind(kind);
    if (!docTemplate)
        return nullptr;
    if (Document* open = docTemplate->FindDocument(path)) {
        if (!open->views().empty())
            if (ChildFrame* frame = open->views().front()->frame()) {
                frame->show();
                if (MainFrame* main = frame->mainFrame())
                    main->MdiActivate(frame);
            }
        return open;
    }
    const std::string full = AppPathInLastFolder(path);
    Document* document = docTemplate->OpenDocumentFile(full, true);
    if (document)
        AppSetLastFolder(full);
    return document;
}

Document* OpenNamedFile(const std::string& named)
{
    CloseSplashNow();
    if (named.empty() || named.front() == ' ')
        return nullptr;
    // A bare name is one in the last folder, wherever the program runs.
    const std::string path = AppPathInLastFolder(named);
    // A file that cannot be opened is told with the system's reason (no
    // such file, permission denied, too many levels of links); a folder is
    // called one, whatever its name says.
    std::error_code notFolder;
    if (std::filesystem::is_directory(path, notFolder)) {
        std::string text = LoadResString(kStringFolderNotFile);
        if (auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, path);
        TellCannotOpen(text);
        return nullptr;
    }
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        const std::string reason = std::strerror(errno);
        std::string text = LoadResString(kStringCannotOpenFileWhy);
        for (const std::string& value : {path, reason})
            if (auto at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, value);
        TellCannotOpen(text);
        return nullptr;
    }
    const ImageDocumentPorts& hooks = ImageDocumentLayer();
    std::unique_ptr<CImageFileBase> file = hooks.openImagePath ? hooks.openImagePath(path) : nullptr;
    if (!file) {
        // Several files may be opened at once (from the command line, or
        // dropped): the message names the one it is about.
        TellCannotOpen(LoadResString(kMsgUnknownFileFormat) + "\n" + path);
        return nullptr;
    }
    int kind = file->kind;
    switch (kind) {
    case kDocumentKindImage:
    case kDocumentKindProject:
        SetPendingFileObject(file.release());
        SetPendingLoadMode(AppPrefs().imageResolution, kOpenResolution);
        SetPendingReplayMode(0);
        kind = kDocumentKindImage;
        break;
    case 5:
    case kDocumentKindContactSheet:
    case 7:
    case 12:
    case 13:
        file.reset();
        break;
    default:
        return nullptr;
    }
    Document* document = OpenDocumentByType(path, kind);
    // A file object that no document took (the file was open already, or
    // opening failed) must not be read by the next document.
    SetPendingFileObject(nullptr);
    return document;
}

void RegisterDocumentTemplates()
{
    ImageDocumentRegisterSubsystem();
    AppSubsystemPorts& app = AppSubsystems();
    app.openDocumentFile = [](const std::string& path) { return OpenNamedFile(path) != nullptr; };
    app.framesIdle = [](int count) {
        const bool images = M().mainFrame && ImageFramesIdle(*M().mainFrame, count);
        return ContactSheetsIdle() || images;
    };
}

// The Open dialog's request shown in the toolkit's file dialog. A pattern
// stands in the name box only as the type list's choice, not as a name.
void RunOpenFileDialog(const OpenDialogRequest& request, OpenDialogAnswer* answer)
{
    FileDialogRequest dialog;
    dialog.title = request.title;
    dialog.folder = request.folder;
    if (request.fileName.find('*') == std::string::npos)
        dialog.fileName = request.fileName;
    // The toolkit shows each row's patterns after its label, so the label
    // leaves out the patterns a description names; a row whose text is
    // missing is shown by its short name (the toolkit cannot select a row
    // without one).
    for (const OpenTypeRow& row : request.types)
        dialog.filters.push_back({OpenTypeLabel(row), row.pattern});
    dialog.filterIndex = static_cast<int>(request.typeRow);
    // A name the system will not open is told with its reason, as opening
    // by path tells it, while the dialog stays up to correct the name.
    dialog.cannotOpen = LoadResString(kStringCannotOpenFileWhy);
    // The preview a file carries (a project's thumbnail, a TIFF file's
    // reduced image, a JPEG file's thumbnail, the thumbnail file beside it)
    // beside the list; made from the image when the user keeps thumbnails.
    dialog.preview = [](const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
        PreviewPicture picture;
        if (!LoadOrMakeFilePreview(path, &picture))
            return false;
        *width = picture.width;
        *height = picture.height;
        *rgb = std::move(picture.rgb);
        return true;
    };
    dialog.previewNone = LoadResString(kPlaceholderTextId);
    // A file that keeps no preview is read whole for one when the user asks:
    // an image file the program reads.
    dialog.previewLabel = LoadResString(kStringOpenPreviewButton);
    dialog.previewCanMake = [](const std::string& path) {
        const std::unique_ptr<CImageFileBase> file = OpenImagePath(path);
        return file && file->kind == kImageFileKindImage;
    };
    dialog.previewMake = [](const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
        PreviewPicture picture;
        if (!MakeFilePreview(path, &picture))
            return false;
        *width = picture.width;
        *height = picture.height;
        *rgb = std::move(picture.rgb);
        return true;
    };
    if (request.pasteAllowed) {
        dialog.pasteLabel = LoadResString(kStringOpenPasteButton);
        if (dialog.pasteLabel.empty())
            dialog.pasteLabel = "&Paste";
    }
    dialog.choice.label = kOpenPcdResolutionLabel;
    dialog.choice.items = {request.pcdResolutions};
    dialog.choice.selected = {static_cast<int>(request.pcdResolutionItem)};
    dialog.choice.appliesTo = [](const std::string& path) { return OpenDialogIsPhotoCd(path); };
    const FileDialogResult result = RunFileDialog(dialog);
    answer->accepted = result.accepted;
    answer->path = result.path;
    answer->typeRow = static_cast<std::size_t>(std::max(0, result.filterIndex));
    answer->pasted = result.pasted;
    // The clipboard's picture goes into the copy buffer, unless it holds one
    // already; the caller opens it from there.
    if (result.pasted && !ClipHeldExists())
        (void)PasteImageFromClipboard();  // a picture that cannot be read leaves the copy buffer empty
    answer->pcdResolutionItem = static_cast<std::size_t>(std::max(0, result.choiceShown));
}


bool FindProjectSourceAgain(std::string* path)
{
    CImageFormatFile file;
    file.SetPathText(path->c_str());
    if (!OpenImageDialogFor(&file))
        return false;
    *path = file.GetPathText();
    return true;
}

void RunSaveFileDialogOverToolkit(const SaveDialogRequest& request, SaveDialogAnswer* answer)
{
    FileDialogRequest dialog;
    dialog.save = true;
    // The file written takes its format's extension after the dialog: the
    // callers ask about that file, not about the name typed.
    dialog.confirmOverwrite = false;
    dialog.title = request.title;
    dialog.folder = request.folder;
    dialog.fileName = request.fileName;
    for (const SaveTypeRow& row : request.types)
        dialog.filters.push_back(FileFilter{SaveTypeLabel(row), row.pattern});
    dialog.filterIndex = static_cast<int>(request.typeRow);
    // A type chosen in the list gives the name its extension at once, so
    // that the name shown is the file written; an extension of another type
    // in the name at OK was then typed, and chooses that type.
    dialog.nameForFilter = [types = request.types](const std::string& name, int index) {
        std::string text = name;
        if (index >= 0 && index < static_cast<int>(types.size()))
            SetExtensionForFormat(text, types[static_cast<std::size_t>(index)].code);
        return text;
    };
    if (!request.depths.empty()) {
        dialog.choice.label = LoadResString(kStringDepthLabel);
        if (dialog.choice.label.empty())
            dialog.choice.label = "Depth:";
        for (const DepthChoice& depths : request.depths) {
            std::vector<std::string> items;
            for (int kind : depths.kinds)
                items.push_back(DepthKindText(kind));
            dialog.choice.items.push_back(items);
            dialog.choice.selected.push_back(static_cast<int>(depths.selected));
        }
    }
    const FileDialogResult result = RunFileDialog(dialog);
    answer->accepted = result.accepted;
    answer->path = result.path;
    answer->typeRow = static_cast<std::size_t>(std::max(0, result.filterIndex));
    answer->depthItem = result.choice < 0 ? SIZE_MAX : static_cast<std::size_t>(result.choice);
}

std::vector<CommandTarget*> ActiveDocumentTargets()
{
    ModuleState& m = M();
    std::vector<CommandTarget*> targets;
    if (!m.mainFrame || !m.manager)
        return targets;
    ChildFrame* active = m.mainFrame->MdiGetActive();
    if (!active)
        return targets;
    std::vector<Document*> documents = m.manager->Documents();
    if (DocTemplate* sheets = ContactSheetTemplate())
        documents.insert(documents.end(), sheets->documents().begin(), sheets->documents().end());
    for (Document* document : documents)
        for (View* view : document->views())
            if (view->frame() == active) {
                targets.push_back(view);
                targets.push_back(document);
                return targets;
            }
    return targets;
}
