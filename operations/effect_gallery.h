#pragma once
// The effect gallery's model, apart from its dialog: the table of effect
// kinds and the picker's lists of them, the rule of which kinds an image can
// take, the session that makes everything applied between the gallery's
// opening and OK one undoable step (or undoes all of it on Cancel), and the
// geometry of the before and after panes and of the picker's buttons.

#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "store/tile_store.h"
#include "platform/geometry.h"
#include "platform/status.h"

struct JournalEntry;

constexpr int kGalleryKinds = 44;

// One kind of the gallery: its name string, icon in the shared 24-pixel
// image list (-1 none), the help id the dialog takes while it shows, and
// the image document's command that opens the gallery on it (0 none).
struct GalleryKindInfo {
    int kind;
    std::uint32_t nameString;
    int icon;
    std::int32_t helpId;
    std::uint32_t command;
};
// The entry of a kind (null for a number outside 0..43).
const GalleryKindInfo* GalleryKind(int kind);
// The kinds the picker lists in a mode (0..3; others list mode 3's).
std::span<const int> GalleryModeKinds(int mode);
// Whether the image can take the kind: 32 and 36 at 24 bits or more or for
// grey and indexed images; the others at 24 bits or more or for grey. A
// bitmap takes none: the previews and the kernels work on 8-bit samples.
bool GalleryCanUseKind(const ImageRecord* image, int kind);
// The first kind of the mode's list that the image can take and `built`
// accepts (null: every kind), or -1 when there is none.
int GalleryFirstUsableKind(const ImageRecord* image, int mode, bool (*built)(int kind) = nullptr);

// ---- the session ------------------------------------------------------------------

// Everything applied while the gallery is open. Begin keeps the image's
// buffer as it was (its version protected from discarding), sets aside the
// steps undone before it (so that an apply, which drops what Redo holds,
// cannot take them) and marks the journal; Ok keeps what was applied as one
// step after the saved version; Cancel and Reset give back the saved
// version, its size and the journal as it was at the mark. A gallery closed
// with nothing applied leaves the versions, Redo's among them, and the
// journal exactly as they were.
class GallerySession {
public:
    void Begin(ImageRecord* image);
    // OK: the versions made meanwhile become one step; the journal keeps them.
    // The steps set aside come back when nothing was kept; after a change
    // they go, as after any change.
    void Ok();
    // Cancel: the image, its size, its versions and its journal as before Begin.
    void Cancel();
    // Reset: as Cancel, but the gallery stays open.
    void Reset();
    ImageRecord* Image() const { return image_; }
    const ImageBuffer& Saved() const { return saved_; }
    bool Active() const { return image_ != nullptr; }

private:
    void CollapseVersions();
    void RestoreSaved();
    // The steps set aside follow the current version again (Redo's), or are
    // deleted.
    void GiveBackRedo();
    void DropRedo();
    ImageRecord* image_ = nullptr;
    ImageBuffer saved_{};
    // The first of the steps undone before the gallery, unlinked (0 none).
    TmmHandle redo_ = 0;
    // The journal's last entry at the opening: entries after it are the
    // gallery's own.
    const JournalEntry* journalLast_ = nullptr;
};

// ---- the panes ----------------------------------------------------------------------

// A buffer shown scaled into a dialog item, and the previewed rectangle on it.
struct PreviewPaneGeometry {
    Rect16 itemRect;   // the item shrunk by 1
    Rect16 placement;  // where the scaled picture lies
    double scale = 1;  // item pixels per buffer pixel
    int width = 0;     // buffer size
    int height = 0;
    Rect16 bufferRect;  // the buffer's own rectangle (a selection's bounds)
    Rect16 sourceRect;  // previewed rectangle, in buffer pixels
    Rect16 marquee;     // the same in item coordinates
};
// Fits a buffer of width x height (its rectangle bufferRect) into the item.
void PaneLayout(PreviewPaneGeometry& pane, const Rect16& item, int width, int height, const Rect16& bufferRect);
// Whether the buffer's rectangle is a part of it.
bool PaneHasSubRect(const PreviewPaneGeometry& pane);
// The buffer's rectangle when it is a part, else a 64 x 64 square in the middle.
void PaneResetSourceRect(PreviewPaneGeometry& pane);
void PaneUseBufferRect(PreviewPaneGeometry& pane);
void PaneUpdateMarquee(PreviewPaneGeometry& pane);
// A dragged marquee (item coordinates) becomes the previewed rectangle: cut
// to the buffer, at least 16 pixels each way where the buffer allows.
void PaneTakeMarquee(PreviewPaneGeometry& pane, const Rect16& marquee);
// The previewed rectangle follows a flip or a right-angle turn of the buffer
// (the pane is laid out for the buffer after the transform).
void PaneTransformSource(PreviewPaneGeometry& pane, int flipHorizontal, int flipVertical, int degrees);

// ---- the picker ---------------------------------------------------------------------

struct PickerGeometry {
    Rect16 listRect;
    int visibleCount = 0;
    int count = 0;
    int top = 0;
};
// Buttons that fit in a list of that height.
int PickerVisibleCount(int listHeight);
// The rectangle of the button at list position i.
Rect16 PickerButtonRect(const PickerGeometry& picker, int i);
// The first top that shows position i with as many buttons as fit.
int PickerTopFor(const PickerGeometry& picker, int i);
