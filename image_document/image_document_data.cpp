#include "image_document/image_document_data.h"
#include "image_document/ports.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "formats/format_codes.h"
#include "formats/journal_file.h"
#include "formats/reader_dispatch.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/ports.h"
#include "store/file_spec.h"
#include "store/store_versions.h"

namespace {

// The untitled title format is loaded with room for this many characters.
constexpr std::size_t kUntitledFormatChars = 9;

struct PendingState {
    ImageRecord* newSource = nullptr;
    std::unique_ptr<CImageFileBase> fileObject;
    std::unique_ptr<ImageProject> project;
    int replayMode = 0;
    int loadMode = 0;
    std::int16_t resolution = 0;
};

struct ModuleState {
    std::int16_t documentCount = 0;
    std::int16_t untitledCounter = 1;
    std::int32_t loadAtOnce = 1;
    PendingState pending;
};

ModuleState& M()
{
    static ModuleState state;
    return state;
}

void ShowMessage(std::uint32_t id) { MessageShowText({}, LoadResString(id)); }

// A file that does not load is told with the warning icon, as one that does
// not open is.
void TellLoadFailed(const std::string& text)
{
    MessageRequest tell;
    tell.text = text;
    tell.icon = MessageIcon::kWarning;
    (void)MessageShow(tell);
}

// The lowest status whose magnitude numbers a text that says why it failed:
// below it are the generic failures (-2, -3), whose numbers are the
// program's title and document strings. -1 is the readers' "the file ends
// early or is damaged", whose text is string 1.
constexpr int kFirstReasonText = 1000;

// A step of a project that did not replay is named with the project: the
// source read well, and its failure codes may mean something else of a file
// (a generic failure reads as a file that ends early).
std::string ReplayFailureText(const JournalReplayFailure& f, const std::string& projectPath)
{
    std::string text = LoadResString(kMsgProjectStepNotReplayed);
    std::string name = Journal::EntryName(f.category, f.subOperation);
    if (constexpr std::string_view prefix = "Journal::"; name.starts_with(prefix))
        name.erase(0, prefix.size());
    const std::string values[] = {projectPath, std::to_string(f.entryIndex + 1), name};
    std::size_t from = 0;
    for (const std::string& value : values) {
        const std::size_t at = text.find('%', from);
        if (at == std::string::npos || at + 1 >= text.size())
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    if (!f.neverReplays && -static_cast<int>(f.status) >= kFirstReasonText)
        if (const std::optional<std::string> reason = FindResString(static_cast<std::uint32_t>(-f.status));
            reason && !reason->empty())
            text += "\n" + *reason;
    return text;
}

// The load failure's message; a cancel was the user's own (or the failure
// was told already) and shows nothing. The box names the file and, where
// the status has a text of its own (a damaged file, a form of the format that
// is not supported, with the form named, no memory), the reason: a user with
// several files open must know which one failed and why.
void ReportLoadFailure(Status status, const ImageProject& project, const CImageFileBase* file)
{
    if (status == kStatusCancelled)
        return;
    if (const Journal* journal = project.GetJournal();
        journal && journal->LastReplayFailure().entryIndex >= 0 &&
        journal->LastReplayFailure().status != kStatusCancelled) {
        const JournalReplayFailure& f = journal->LastReplayFailure();
        const std::string projectPath = file && file->GetPathText() ? file->GetPathText() : "";
        TellLoadFailed(ReplayFailureText(f, projectPath));
        return;
    }
    std::string text = LoadResString(kMsgImageLoadFailed);
    if (const std::string path = project.SourcePath(); !path.empty())
        text += "\n\n" + path;
    const int magnitude = -static_cast<int>(status);
    std::optional<std::string> reason;
    if (status == kFormatDataEnds)
        reason = FindResString(rid::str::kFileEndsEarly);
    else if (magnitude >= kFirstReasonText)
        reason = FindResString(static_cast<std::uint32_t>(magnitude));
    if (reason && !reason->empty()) {
        text += "\n" + *reason;
        if (status == kStatusUnsupported)
            if (const std::string form = FormatRefusedFormText(); !form.empty())
                text += " " + form;
    }
    TellLoadFailed(text);
}

// The title of untitled document number n: the format, cut to its room,
// with the number in its first integer conversion. The title grows as the
// number needs rather than cutting it.
std::string UntitledTitle(std::int16_t number)
{
    std::string format = LoadResString(kStringUntitledTitle);
    if (format.size() > kUntitledFormatChars)
        format.resize(kUntitledFormatChars);
    return UiFormatTwoNumbers(format, number, 0);
}

// A project for the file object by its kind: a project file read whole, or
// an image file as the source of a project without entries. Null when it
// cannot be made or has a status.
std::unique_ptr<ImageProject> ProjectFor(CImageFileBase* file)
{
    if (!file)
        return nullptr;
    std::unique_ptr<ImageProject> project(new (std::nothrow) ImageProject);
    if (!project)
        return nullptr;
    Status status = kProjectStatusNotLoaded;
    if (file->kind == kImageFileKindProject) {
        status = project->OpenJournalFile(file->GetPathText());
    } else if (ImageDocumentLayer().sourceOf) {
        if (std::unique_ptr<ProjectSourceFile> source = ImageDocumentLayer().sourceOf(file))
            status = project->OpenSource(*source);
    }
    if (status != kStatusOk)
        return nullptr;
    return project;
}

// A damaged project file (cut short, say) is named as the file that failed:
// there is no source to name yet. One that is no project at all was never
// offered as one.
void ReportUnreadableProject(const CImageFileBase* file)
{
    const auto* project = dynamic_cast<const CJournalFile*>(file);
    if (!project || !project->Damaged())
        return;
    std::string text = LoadResString(kMsgImageLoadFailed);
    if (const char* path = file->GetPathText(); path && *path)
        text += std::string("\n\n") + path;
    if (const std::optional<std::string> reason = FindResString(rid::str::kFileEndsEarly); reason && !reason->empty())
        text += "\n" + *reason;
    TellLoadFailed(text);
}

// After a load: the load cannot be undone and the journal records no more.
void SettleLoadedImage(ImageProject& project)
{
    if (ImageRecord* image = project.GetImage())
        ImgBufFreeOlderVersions(&image->buffers[0]);
    project.GetJournal()->StopRecording();
}

void DropUndoHistory(ImageRecord* image)
{
    if (!image)
        return;
    ImgBufFreeOlderVersions(&image->buffers[0]);
    ImgBufFreeNewerVersions(&image->buffers[0]);
}

// Whether a file can be made or replaced at the path: its folder takes new
// files, and an existing file there may be written.
bool PathWritable(const std::string& path)
{
    std::string folder = CFileSpec(path.c_str()).GetFolder(false);
    if (folder.empty() || folder == path)
        folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    return ::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

CImageDocumentData* ImageDocumentOf(const ImageRecord* image)
{
    return image ? dynamic_cast<CImageDocumentData*>(image->owner) : nullptr;
}

int ImageLoadSavedCopy(ImageRecord* image)
{
    CImageDocumentData* document = ImageDocumentOf(image);
    if (!document || image->extraBufferPresent)
        return image && image->extraBufferPresent ? 1 : 0;
    ImageRecord* copy = document->LoadSessionImageCopy();
    if (!copy)
        return 0;
    // The copy's pixels stay under the copy's key, which the image releases
    // with its own storage; the copy's record goes.
    image->extraBuffer = copy->buffers[0];
    image->extraBufferKey = static_cast<std::int16_t>(copy->imageId);
    image->extraBufferPresent = 1;
    copy->buffers[0].storeHandle = 0;
    SelectionFreeMask(copy);
    FreeImageRecord(copy);
    return 1;
}

// ---- pending values ----------------------------------------------------------

void SetNewDocumentSource(ImageRecord* record) { M().pending.newSource = record; }

void SetPendingFileObject(CImageFileBase* file) { M().pending.fileObject.reset(file); }

bool HasPendingFileObject() { return M().pending.fileObject != nullptr; }

void SetPendingSession(ImageProject* project) { M().pending.project.reset(project); }

void SetPendingReplayMode(int mode) { M().pending.replayMode = mode; }

void SetPendingLoadMode(int mode, std::int16_t resolution)
{
    M().pending.loadMode = mode;
    M().pending.resolution = resolution;
}

void EndImmediateLoad() { M().loadAtOnce = 0; }

std::int16_t ImageDocumentCount() { return M().documentCount; }

// ---- the core ------------------------------------------------------------------

CImageDocumentData::CImageDocumentData()
{
    deferred_ = M().loadAtOnce ? 0 : 1;
    ++M().documentCount;
}

CImageDocumentData::~CImageDocumentData()
{
    project_.reset();
    image_ = nullptr;
    fileObject_.reset();
    --M().documentCount;
}

int CImageDocumentData::NewImage()
{
    ModuleState& m = M();
    if (ViewContextCount() >= kDocumentLimit) {
        ShowMessage(kMsgTooManyDocuments);
        return 0;
    }
    if (!m.pending.newSource)
        return 0;
    std::unique_ptr<ImageProject> project(new (std::nothrow) ImageProject);
    if (!project || project->FromImage(m.pending.newSource, false) != kStatusOk) {
        project_.reset();
        image_ = nullptr;
        return 0;
    }
    project->GetJournal()->StopRecording();
    project_ = std::move(project);
    image_ = project_->GetImage();
    image_->owner = this;
    m.pending.newSource = nullptr;

    image_->documentNumber = m.untitledCounter++;
    derivedWord = 1;
    SetModified(1);
    SetName(UntitledTitle(image_->documentNumber).c_str());
    openFlag = 1;
    loaded_ = 1;
    return 1;
}

int CImageDocumentData::OpenImage(void*)
{
    ModuleState& m = M();
    if (ViewContextCount() > kDocumentLimit) {
        ShowMessage(kMsgTooManyDocuments);
        return 0;
    }
    std::unique_ptr<ImageProject> project;
    if (m.pending.project) {
        project = std::move(m.pending.project);
        if (project->GetStatus() != kStatusOk)
            return 0;
    } else {
        // The document owns its file object from here, whatever follows: a
        // pending object left behind would be taken by the next document too.
        fileObject_ = std::move(m.pending.fileObject);
        project = ProjectFor(fileObject_.get());
        if (!project) {
            ReportUnreadableProject(fileObject_.get());
            return 0;
        }
    }
    project_ = std::move(project);
    image_ = project_->GetImage();
    if (image_)
        image_->owner = this;

    if (!deferred_ && !LoadPending())
        return 0;
    derivedWord = 0;
    SetModified(0);
    if (fileObject_)
        fileSpec = CFileSpec(fileObject_->GetPathText());
    openFlag = 1;
    return 1;
}

int CImageDocumentData::LoadPending()
{
    const PendingState& p = M().pending;
    LoadParams params;
    params.resolution = p.resolution;
    const void* parameters = p.loadMode == kLoadModeResolution ? &params : nullptr;
    const Status status = project_->OpenAndReplay(p.replayMode, p.loadMode, parameters);
    if (status < 0) {
        ReportLoadFailure(status, *project_, fileObject_.get());
        return 0;
    }
    SettleLoadedImage(*project_);
    loaded_ = 1;
    return 1;
}

int CImageDocumentData::OpenFromFileObject(CImageFileBase* file)
{
    SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
    SetPendingReplayMode(0);
    project_.reset();
    image_ = nullptr;
    fileObject_.reset(file);
    std::unique_ptr<ImageProject> project = ProjectFor(fileObject_.get());
    if (!project)
        return 0;
    if (ImageRecord* image = project->GetImage())
        image->owner = this;
    const Status status = project->OpenAndReplay(0, kLoadModeWhole, nullptr);
    if (status < 0) {
        ReportLoadFailure(status, *project, fileObject_.get());
        return 0;
    }
    project_ = std::move(project);
    image_ = project_->GetImage();
    openFlag = 1;
    loaded_ = 1;
    return 1;
}

void CImageDocumentData::LoadImmediately()
{
    deferred_ = 0;
    M().loadAtOnce = 1;
}

int CImageDocumentData::SaveModified()
{
    if (!IsModified())
        return 1;
    switch (AskSave()) {
    case 0:
        Save();
        return 1;
    case 2:
        return 0;
    default:
        return 1;
    }
}

void CImageDocumentData::SetModified(int flag)
{
    if (image_)
        image_->modified = flag;
}

int CImageDocumentData::IsModified() const { return image_ && image_->modified ? 1 : 0; }

void CImageDocumentData::SyncView()
{
    viewContext_ = GetViewContext();
    if (ImageDocumentLayer().viewSetCurrent)
        ImageDocumentLayer().viewSetCurrent(viewMembers_);
}

bool CImageDocumentData::HasSelection() const { return image_ && ::HasSelection(image_); }

bool CImageDocumentData::SaveAsAndCheck()
{
    SaveAs();
    return image_ && image_->documentNumber == 0;
}

void CImageDocumentData::Save()
{
    const ImageDocumentPorts& h = ImageDocumentLayer();
    SyncView();
    if (h.viewHoldUpdates)
        h.viewHoldUpdates(viewMembers_);
    if (image_ && image_->documentNumber != 0) {
        SaveAs();
    } else if (image_) {
        // Images read through a graphics import filter are never written
        // back under their name: the filter formats have no writer.
        bool ask = image_->formatCode == kFormatImport;
        if (fileObject_ && fileObject_->kind == kImageFileKindImage && h.sourceOf) {
            if (std::unique_ptr<ProjectSourceFile> source = h.sourceOf(fileObject_.get()))
                ask = ask || source->FormatCode() == kFormatPhotoCd;
        }
        // The save tells the user of its own failures, and the view is made
        // current again whether or not it wrote.
        if (h.runSaveAsDialog)
            (void)h.runSaveAsDialog(image_, ask ? kSaveModeAsk : kSaveModeCurrentName, 1, fileObject_.get());
        DisplayPaletteRebuild(viewContext_);
        if (h.viewCoreCommand)
            (void)h.viewCoreCommand(viewContext_, kViewCommandSaved);
    }
    if (h.viewResumeUpdates)
        h.viewResumeUpdates(viewMembers_);
    RefreshViews();
}

int CImageDocumentData::SaveJournal(CImageFileBase* file)
{
    int answer = -1;
    if (file && project_) {
        const std::string path = file->GetPathText();
        if (!PathWritable(path)) {
            ShowMessage(kMsgProjectOpenFailed);
        } else if (ProjectWritePath(*project_, path, true) != kStatusOk) {
            // The project is written beside the old file and replaces it only
            // when whole, so a failed write leaves the old file and the undo
            // history as they were.
            ShowMessage(kMsgProjectWriteFailed);
        } else {
            // What the project file holds is now the document: the steps that
            // led here are not undone from it.
            DropUndoHistory(image_);
            SetModified(0);
            if (!fileObject_)
                fileObject_.reset(new (std::nothrow) CJournalFile);
            if (fileObject_) {
                fileObject_->SetPath(path.c_str());
                fileObject_->kind = kImageFileKindProject;
            }
            answer = 1;
        }
    }
    if (fileObject_)
        fileSpec = CFileSpec(fileObject_->GetPathText());
    OnNameChanged();
    return answer;
}

void CImageDocumentData::AttachImageFile(CImageFileBase* file, std::int16_t formatCode, std::uint32_t formatOptions,
                                         SavedUndo undo)
{
    const ImageDocumentPorts& h = ImageDocumentLayer();
    if (undo == SavedUndo::kKeepLastStep && image_ && TmmPrevVersion(image_->buffers[0].storeHandle) > 0) {
        // The step before the file's picture stays; what led to it goes.
        ImageBuffer before = image_->buffers[0];
        before.storeHandle = TmmPrevVersion(before.storeHandle);
        ImgBufFreeOlderVersions(&before);
        ImgBufFreeNewerVersions(&image_->buffers[0]);
        // Undone, the picture stays the new file's, changed from what it holds.
        if (UndoPreviousTakesFile(image_) < 0)
            DropUndoHistory(image_);
    } else {
        DropUndoHistory(image_);
    }
    std::unique_ptr<CImageFileBase> made = h.makeImageFile ? h.makeImageFile() : nullptr;
    std::unique_ptr<ProjectSourceFile> source;
    if (made && file) {
        made->kind = kImageFileKindImage;
        made->SetPath(file->GetPathText());
        if (h.sourceOf)
            source = h.sourceOf(made.get());
        if (source)
            source->SetFormat(formatCode, formatOptions);
        fileObject_ = std::move(made);
    }
    if (std::unique_ptr<ImageProject> pending = std::move(M().pending.project))
        AdoptProject(std::move(pending));
    if (project_ && source)
        project_->RecordSource(*source);
    source.reset();
    SetModified(0);
    if (fileObject_)
        fileSpec = CFileSpec(fileObject_->GetPathText());
    OnNameChanged();
    UpdateAllViews(0);
    SyncView();
    if (h.viewRepaintNow && viewContext_)
        h.viewRepaintNow(viewContext_);
}

void CImageDocumentData::AdoptProject(std::unique_ptr<ImageProject> project)
{
    project_ = std::move(project);
    image_ = project_ ? project_->GetImage() : nullptr;
    if (image_)
        image_->owner = this;
}

std::unique_ptr<ImageProject> CImageDocumentData::LoadSessionFresh()
{
    // A document that was never read from a file has nothing to reload.
    if (!image_)
        return nullptr;
    std::unique_ptr<ImageProject> project = ProjectFor(fileObject_.get());
    if (!project)
        return nullptr;
    if (ImageRecord* image = project->GetImage())
        image->owner = this;
    LoadParams params;
    params.resolution = image_->resolutionX;
    const Status status = project->OpenAndReplay(0, kLoadModeResolution, &params);
    if (status < 0) {
        ReportLoadFailure(status, *project, fileObject_.get());
        return nullptr;
    }
    SelectionEnsureMask(project->GetImage());
    return project;
}

void CImageDocumentData::ReloadSession()
{
    ProgressSetText(kProgressReloadImage);
    std::unique_ptr<ImageProject> fresh = LoadSessionFresh();
    // The text began a run that the reader stepped: it ends with the load,
    // read or not, so that the status bar keeps neither the text nor its bar.
    ProgressUpdate(kProgressEnd, 0);
    if (!fresh)
        return;
    AdoptProject(std::move(fresh));
    if (viewContext_)
        viewContext_->image = image_;
    // The reload is a load as the opening was: a project's replayed steps
    // made the picture it reverts to, and undoing them would leave the bare
    // source under the project's name.
    SettleLoadedImage(*project_);
    // The picture is its file's again, as after the opening: a project's
    // replayed steps are no change of the user's.
    SetModified(0);
    UpdateAllViews(0);
}

ImageRecord* CImageDocumentData::LoadSessionImageCopy()
{
    std::unique_ptr<ImageProject> fresh = LoadSessionFresh();
    return fresh ? CloneImageRecord(fresh->GetImage()) : nullptr;
}

int CImageDocumentData::SavePaletteFile(const CFileSpec& path)
{
    return ImageDocumentLayer().paletteFileSave && ImageDocumentLayer().paletteFileSave(path) ? 1 : 0;
}

int CImageDocumentData::LoadPaletteFile(const CFileSpec& path)
{
    return ImageDocumentLayer().paletteFileLoad && ImageDocumentLayer().paletteFileLoad(path) ? 1 : 0;
}

// ---- documents without a document -----------------------------------------------

std::unique_ptr<ImageProject> OpenImageSession(CImageFileBase* file, int loadMode, const void* loadParameters)
{
    std::unique_ptr<ImageProject> project = ProjectFor(file);
    if (!project)
        return nullptr;
    if (ImageRecord* image = project->GetImage())
        image->owner = nullptr;
    const Status status = project->OpenAndReplay(0, loadMode, loadParameters);
    if (status < 0) {
        ReportLoadFailure(status, *project, file);
        return nullptr;
    }
    SettleLoadedImage(*project);
    if (ImageRecord* image = project->GetImage())
        image->modified = 0;
    return project;
}

std::unique_ptr<ImageProject> LoadSessionPreview(ImageProject* project, const void* loadParameters)
{
    if (!project)
        return nullptr;
    std::unique_ptr<ImageProject> copy(new (std::nothrow) ImageProject);
    if (!copy || copy->CopyFrom(*project) != kStatusOk)
        return nullptr;
    if (copy->OpenAndReplay(0, kLoadModeResolution, loadParameters) < 0)
        return nullptr;
    return copy;
}

// ---- registration ----------------------------------------------------------------

void ImageDocumentHandOverPageValue(ImageRecord* image, std::uint32_t value)
{
    CImageDocumentData* document = ImageDocumentOf(image);
    if (!document || !document->FileObject() || !ImageDocumentLayer().sourceOf)
        return;
    if (std::unique_ptr<ProjectSourceFile> source = ImageDocumentLayer().sourceOf(document->FileObject()))
        source->SetPageValue(value);
}

void ImageDocumentRegisterSubsystem()
{
    AppSubsystemPorts& app = AppSubsystems();
    app.setNewDocumentSource = [](ImageRecord* record) { SetNewDocumentSource(record); };
    app.openImageRecord = [](ImageRecord* record) {
        const ImageDocumentPorts& h = ImageDocumentLayer();
        SetNewDocumentSource(record);
        const bool made = h.createDocument && h.createDocument(false);
        // The caller keeps a record that no document took.
        if (M().pending.newSource == record)
            M().pending.newSource = nullptr;
        return made;
    };
    app.openDocumentFile = [](const std::string& path) {
        const ImageDocumentPorts& h = ImageDocumentLayer();
        std::unique_ptr<CImageFileBase> file = h.openImagePath ? h.openImagePath(path) : nullptr;
        if (!file || (file->kind != kImageFileKindImage && file->kind != kImageFileKindProject))
            return false;
        CImageFileBase* handed = file.release();
        SetPendingFileObject(handed);
        SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
        SetPendingReplayMode(0);
        const bool made = h.createDocument && h.createDocument(true);
        // An object that no document took is not left for the next one.
        if (M().pending.fileObject.get() == handed)
            M().pending.fileObject.reset();
        return made;
    };
}

void ImageDocumentResetForTests()
{
    ModuleState& m = M();
    m.pending.fileObject.reset();
    m.pending.project.reset();
    m.pending = PendingState{};
    m.untitledCounter = 1;
    m.loadAtOnce = 1;
}
