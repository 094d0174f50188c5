#pragma once
// HVImageMFCDoc: the document of an image window. The document core
// (CImageDocumentData) does all the work on the image; this class ties it to
// the document/view core of the platform layer: it makes the core's document
// new or opened when a template asks, names and titles the document, asks
// about saving before it closes, and supplies the core's operations that need
// documents and views (closing, walking the views, naming).
//
// The document/view core and the image core both have a save question under
// one name (answering bool and int); the two small bases below give each its
// own name so that one body serves both.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_document/image_document_data.h"
#include "platform/qt/doc_template.h"
#include "platform/resource_table.h"

class CImageViewMembers;

// The view of an image document as the document sees it. The image view
// proper (what paints the pixels, its members object and view context) is
// built on this; the plain one paints nothing and has no view context.
class HVImageMFCView : public View {
public:
    virtual CImageViewMembers* Members() const { return nullptr; }
    virtual ViewContext* Context() const { return nullptr; }
    void OnInitialUpdate() override;
    // The image changed: repaint from it.
    virtual void OnImageChanged() { OnUpdate(nullptr, 0); }
    // The idle turn of the active view; true when it has more to do.
    virtual bool OnIdleTurn(int /*count*/) { return false; }
};

// The save question: a format with one "%1" for the document's name.
constexpr std::uint32_t kStringAskToSaveImage = rid::str::kAskToSaveImage;
// Save of a project whose picture changed since it was opened: OK saves the
// picture as an image file instead.
constexpr std::uint32_t kStringProjectKeepsItsSteps = rid::str::kProjectKeepsItsSteps;
// The file types of the palette dialogs: "name|patterns|" pairs, ending "||".
constexpr std::uint32_t kStringPaletteFilter = rid::str::kPaletteFilter;
constexpr std::uint32_t kStringPaletteLoadTitle = rid::str::kPaletteLoadTitle;
constexpr std::uint32_t kStringPaletteSaveTitle = rid::str::kPaletteSaveTitle;
inline constexpr const char* kPaletteFilePattern = "*.pal";
inline constexpr const char* kPaletteDefaultExtension = "pal";

// One palette file dialog: Save (asking before it overwrites) or Open, in a
// folder with a name; the path chosen, or empty when cancelled.
struct PaletteDialogRequest {
    bool save = false;
    std::string title;  // "Save Palette" or "Load Palette"
    std::string folder;
    std::string fileName;
    std::string filter;  // string 17000
};
using PaletteDialogRunner = std::function<std::string(const PaletteDialogRequest& request)>;
// Tests replace the file dialog; an empty runner puts the real one back.
void SetPaletteDialogRunner(PaletteDialogRunner runner);

// Where the palette dialogs start: the palette folder text with "*.pal"
// appended directly, made absolute, split into its folder and its name. A
// folder text ending in "/" starts in that folder with "*.pal"; one without
// starts in the folder above with its last part followed by "*.pal".
struct PaletteDialogStart {
    std::string folder;
    std::string fileName;
};
PaletteDialogStart PaletteDialogStartOf(const std::string& paletteFolder);

class ImageDocViewHalf : public Document {
public:
    bool SaveModified() final { return AskToSaveModified() != 0; }

protected:
    virtual int AskToSaveModified() = 0;
};

class ImageDocCoreHalf : public CImageDocumentData {
public:
    int SaveModified() final { return AskToSaveModifiedCore(); }

protected:
    virtual int AskToSaveModifiedCore() = 0;
};

class HVImageMFCDoc : public ImageDocViewHalf, public ImageDocCoreHalf {
public:
    HVImageMFCDoc();
    ~HVImageMFCDoc() override;

    // A new untitled image from the pending new-image source; false when the
    // core made nothing (it has said why).
    bool OnNewDocument() override;
    // The image the pending values name; false when it cannot be read.
    bool OnOpenDocument(const std::string& path) override;
    // Untitled images are named by their number; the core's name follows.
    void SetPathName(std::string path) override;

    // ---- the core's operations that need the document/view core ----
    void CloseDocument() override;
    void RefreshViews() override;
    void OnNameChanged() override;
    ViewContext* GetViewContext() override;
    void UpdateAllViews(int hint) override;
    // The windows left are titled anew (a window alone loses its number).
    void OnCloseDocument() override;
    void OnViewClosed() override;
    // Asks for a name and a format and saves under them.
    void SaveAs() override;
    // The palette file dialogs of the palette commands; 1 with the path, 0
    // when cancelled.
    int AskPaletteSavePath(CFileSpec* path) override;
    // The folder of the picture's file; empty for a picture never saved.
    std::string PictureFolder();
    int AskPaletteOpenPath(CFileSpec* path) override;

    // 1: the document may close; 0: it stays (Cancel, or a Save that did not
    // leave the image saved). Text being typed in a window of the image goes
    // into it first, so that the question counts it.
    int AskToSaveModified() override;
    // Closing the frame's window commits text typed in it first, as File >
    // Close does, then asks about saving when it is the image's last window.
    bool CanCloseFrame(ChildFrame* frame) override;
    // Text is being typed in a window of the image (in the frame's, when
    // one is given): whether the edit box holds anything but blanks counts
    // only when `withText`.
    bool TypingIn(const ChildFrame* frame, bool withText) const;
    // Commits text being typed in a window of the image (in the frame's,
    // when one is given) into a text object of the image.
    void CommitTypedText(const ChildFrame* frame);
    int AskToSaveModifiedCore() override { return AskToSaveModified(); }

    // The image's modified flag (the one commands set), not the view core's.
    bool ImageModified() const { return CImageDocumentData::IsModified() != 0; }

    // Plug-in commands, whose ids the plug-in list gives at run time, go to
    // the plug-in host with this document's view and image before the map.
    bool OnCmdMsg(const CmdRequest& request) override;

private:
    // The document's own map has a command handler for the id.
    bool HasCommand(std::uint32_t id);
    // Runs a command that acts on the picture as the window shows it, with a
    // floating piece put down first.
    bool RunOnPictureShown(const CmdRequest& request);
};

// Writes the thumbnail file of a file just saved when the user keeps
// thumbnails (made from the file, as a preview of it is); nothing otherwise.
void KeepThumbnailOfSavedFile(const std::string& path);
// The Save and Save As of one image (the document core's Save As dialog):
// plain Save writes under the image's name and format unless the image is
// untitled or mode asks; the document then names the file written. 0 after a
// save, -12345 when cancelled, or the failure (already shown).
Status RunImageSaveAs(ImageRecord* image, int mode, int flag, CImageFileBase* file);
// The same with the dialog titled by the text titleId (the last line of a
// command's text: its name).
Status RunImageSaveAsTitled(ImageRecord* image, int mode, CImageFileBase* file, std::uint32_t titleId);

// The text of an untitled image's name: string 8500 with the number.
std::string UntitledImageName(int number);
