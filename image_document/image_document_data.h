#pragma once
// CImageDocumentData: the engine half of an image document. It owns the
// document's project (which owns the image record and its journal) and the
// image-file object that names the document's file. It makes a document new
// or opened, numbers and titles untitled documents, loads the image at once
// or leaves it for later, saves in place, writes project files and reloads
// the image from its file.
//
// The class-library document contains a core and creates it by itself, so
// what a new document is made from is handed over beforehand through the
// pending values below: the creating caller sets them, asks for a document,
// and the document's creation calls NewImage or OpenImage, which take them.
//
// What lives in layers built apart from this one (the image view and its
// members object, the Save As dialog, the catalog entry for image files,
// palette files, the image template) is reached through the ports of image_document/ports.h.

#include <cstdint>
#include <memory>
#include <string>

#include "document/document_data.h"
#include "document/image_project.h"
#include "document/image_record.h"
#include "formats/image_file.h"
#include "platform/resource_table.h"
#include "platform/status.h"

class CImageViewMembers;

// A new document is refused while this many image views are open; an opened
// one only while more are.
constexpr std::int16_t kDocumentLimit = 100;

// Messages by string id.
constexpr std::uint32_t kMsgTooManyDocuments = rid::str::kTooManyDocuments;
constexpr std::uint32_t kMsgImageLoadFailed = rid::str::kImageLoadFailed;
constexpr std::uint32_t kMsgProjectWriteFailed = rid::str::kProjectWriteFailed;
constexpr std::uint32_t kMsgProjectOpenFailed = rid::str::kProjectOpenFailed;
// A project's step that did not replay: the project's path, the step's
// number from 1 and its name.
constexpr std::uint32_t kMsgProjectStepNotReplayed = rid::str::kProjectStepNotReplayed;
// The title of an untitled document: a format with one number.
constexpr std::uint32_t kStringUntitledTitle = rid::str::kUntitledTitle;
// The progress text of reloading an image from its file.
constexpr std::uint32_t kProgressReloadImage = rid::str::kProgressReload;

// Load modes handed to the reader.
constexpr int kLoadModeWhole = 1;
constexpr int kLoadModeResolution = 2;
// The resolution the application's open path asks for.
constexpr std::int16_t kOpenResolution = 72;

// Modes of the Save As dialog: write under the current name without asking,
// or ask for a name.
constexpr int kSaveModeCurrentName = 5004;
constexpr int kSaveModeAsk = 5005;
// The view core command that follows a save.
constexpr int kViewCommandSaved = 8448;

// What a load at a given resolution hands to the reader.
struct LoadParams {
    std::int32_t reserved = 0;
    std::int16_t resolution = 0;
    std::int16_t one = 1;
};


class CImageDocumentData : public CDocumentData {
public:
    CImageDocumentData();
    ~CImageDocumentData() override;

    // Makes the document from the pending new-image source; 1, or 0 with nothing made.
    int NewImage() override;
    // Makes the document from the pending project or file object; 1 or 0.
    int OpenImage(void* argument = nullptr) override;
    // 1 when the document may close (saved, or nothing to save), 0 when cancelled.
    int SaveModified() override;
    void SetModified(int flag) override;
    int IsModified() const override;

    virtual void CloseDocument() {}
    // Opens the document from the file object, read at once (the document
    // takes the object, also on failure); 1 or 0.
    virtual int OpenFromFileObject(CImageFileBase* file);
    virtual int AskPaletteSavePath(CFileSpec* /*path*/) { return 0; }
    virtual int AskPaletteOpenPath(CFileSpec* /*path*/) { return 0; }
    virtual int SavePaletteFile(const CFileSpec& path);
    virtual int LoadPaletteFile(const CFileSpec& path);
    // Tells the members object of every view that the image changed.
    virtual void RefreshViews() = 0;
    virtual void SetViewMembers(CImageViewMembers* members) { viewMembers_ = members; }
    // Saves under the current name, or asks for one (command 57603).
    virtual void Save();
    // The Save As command; its body lives with the other command bodies.
    virtual void SaveAs() = 0;
    // Makes the document's path name and title follow its file (CFileSpec).
    virtual void OnNameChanged() {}
    // Binds the first view's members object and answers its view context.
    virtual ViewContext* GetViewContext() = 0;
    virtual void UpdateAllViews(int hint) = 0;

    // Clears this document's deferred load and turns immediate loading back on.
    void LoadImmediately();
    bool IsLoaded() const { return loaded_ != 0; }
    bool IsDeferred() const { return deferred_ != 0; }
    // The view context becomes GetViewContext(), and the view members current.
    void SyncView();
    bool HasSelection() const;
    // Runs SaveAs; true when the image carries no untitled number afterwards.
    bool SaveAsAndCheck();
    // Writes the project to the file object's path (the Save As dialog's
    // call); 1 after a write, -1 when nothing was written.
    int SaveJournal(CImageFileBase* file);
    // Binds the document to a new image-file object for the path just written.
    // The undo history goes with the old file, except the last step when the
    // save asks to keep it (the conversion to the file's depth, which the
    // user may take back).
    enum class SavedUndo { kDropAll, kKeepLastStep };
    void AttachImageFile(CImageFileBase* file, std::int16_t formatCode, std::uint32_t formatOptions,
                         SavedUndo undo = SavedUndo::kDropAll);
    // Reloads the image from the document's file in place of the current one.
    void ReloadSession();
    // A copy of the image as its file holds it; null on failure.
    ImageRecord* LoadSessionImageCopy();

    ImageProject* Project() { return project_.get(); }
    ImageRecord* Image() { return image_; }
    const ImageRecord* Image() const { return image_; }
    ViewContext* CurrentViewContext() { return viewContext_; }
    CImageFileBase* FileObject() { return fileObject_.get(); }
    CImageViewMembers* ViewMembers() { return viewMembers_; }
    bool TitleGenerated() const { return derivedWord != 0; }

private:
    int LoadPending();
    std::unique_ptr<ImageProject> LoadSessionFresh();
    void AdoptProject(std::unique_ptr<ImageProject> project);

    CImageViewMembers* viewMembers_ = nullptr;
    std::unique_ptr<ImageProject> project_;
    ImageRecord* image_ = nullptr;
    ViewContext* viewContext_ = nullptr;
    std::unique_ptr<CImageFileBase> fileObject_;
    std::int32_t deferred_ = 0;
    std::int32_t loaded_ = 0;
};

// The document core that owns the image (the Save As dialog calls back the
// owner of the image it wrote); null for an image of no document.
CImageDocumentData* ImageDocumentOf(const ImageRecord* image);
// Reads the image of a document again from its file and keeps it with the
// image as its saved source copy (what the whiteout paints back); 1 when the
// copy is there, 0 when the image has no document or its file cannot be read.
int ImageLoadSavedCopy(ImageRecord* image);

// ---- pending values of the next document -----------------------------------

// The image record that the next NewImage adopts.
void SetNewDocumentSource(ImageRecord* record);
// The file object the next OpenImage reads; the pending values own it until a
// document takes it (a replaced one is deleted).
void SetPendingFileObject(CImageFileBase* file);
// A file object waits for the next document.
bool HasPendingFileObject();
// A ready project that the next OpenImage (or AttachImageFile) takes over.
void SetPendingSession(ImageProject* project);
void SetPendingReplayMode(int mode);
void SetPendingLoadMode(int mode, std::int16_t resolution);
// Documents made from now on leave their image unread.
void EndImmediateLoad();
// The image document cores in existence.
std::int16_t ImageDocumentCount();

// A project for a file without a document, loaded; null on failure.
std::unique_ptr<ImageProject> OpenImageSession(CImageFileBase* file, int loadMode, const void* loadParameters);
// A duplicate of the project loaded at the parameters' resolution; null on failure.
std::unique_ptr<ImageProject> LoadSessionPreview(ImageProject* project, const void* loadParameters);

// A project's source page value handed to the file object of the document
// that owns the image (nothing when no document owns it).
void ImageDocumentHandOverPageValue(ImageRecord* image, std::uint32_t value);
// Fills the application's hooks that make documents: the source of a new
// document, an image record opened as a document, a file opened as a document.
void ImageDocumentRegisterSubsystem();

// Tests: pending values, counters, switches and hooks back to the start.
void ImageDocumentResetForTests();
