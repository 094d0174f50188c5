#pragma once
// The two command entries of an image view. ViewCoreCommand carries out the
// operations that act on the view's image directly (undo and redo with the
// relayout they need, selection and floating-piece operations, crop, channel
// and mask copies, tone and filter operations without a dialog) and the
// activate, deactivate and release notifications. ImageViewCommand adds the
// operations with a dialog, the display options of every view, the display
// modes and fit modes of one view, zoom, and hands the rest to the core.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ImageRecord;
struct ViewContext;

// Operation codes.
constexpr int kViewUndo = 5040;
constexpr int kViewRedo = 5041;
constexpr int kViewCut = 5042;
constexpr int kViewCopy = 5043;
constexpr int kViewPaste = 5044;
constexpr int kViewClear = 5045;
constexpr int kViewCrop = rid::str::kProgressCrop;
constexpr int kViewPasteInto = 5052;
constexpr int kViewSelectAll = 5056;
constexpr int kViewSelectNone = 5057;
constexpr int kViewFloatAll = 5058;
constexpr int kViewPasteVariant = 5059;
constexpr int kViewInvert = 5072;
constexpr int kViewOverlayToggle = 5073;
constexpr int kViewMarqueeRepaint = 5079;
// The selection's rectangle (at most 32 pixels a side) becomes the pattern
// sample of the image's depth.
constexpr int kViewPatternSample = 5200;
constexpr int kViewFitNone = 5340;
constexpr int kViewFitWidth = 5341;
constexpr int kViewFitWindow = 5342;
constexpr int kViewBoxFilter = 5343;
constexpr int kViewSelectAllAlt = 5380;

// Fit bits of the display mode.
constexpr std::uint16_t kModeFitWidth = 0x2000;
constexpr std::uint16_t kModeFitWindow = 0x4000;
constexpr std::uint16_t kModeBoxFilter = 0x1000;
// Reductions of a fit stop here.
constexpr int kFitMaxReduce = 16;

// 0, or the status of the operation that ran; a null context, or one without
// an image, does nothing.
Status ViewCoreCommand(ViewContext* view, int code);
// The view follows its image's new size: its zoomed size and its layout.
void ViewFollowNewSize(ViewContext* view);
// Every view of the image follows its new size.
void ViewsFollowImageSize(const ImageRecord* image);
// Always 0: the operations report their own failures.
Status ImageViewCommand(ViewContext* view, int code);
// Converts the view's image to the mode of the conversion code at once (no
// options asked), with progress; a failure shows its message, a success
// repaints the image's views. Answers the conversion's status.
Status ConvertModeNow(ViewContext* view, int code);
// Turns the view's image by 1800, 900 (clockwise) or -900 tenths of a degree
// as one undo step; the view follows its new size. 0 or the status.
Status RotateRightAngleNow(ViewContext* view, int angle);
// Runs the effect gallery on the view's image with the picker's list of the
// mode, starting on kind; the view follows a new size and repaints.
// 0, or the status of merging a floating piece before the gallery.
Status EffectGalleryNow(ViewContext* view, int mode, int kind);
// The automatic fixes on the view's image: the dialog (kAutoFixDialogStep)
// or one step alone (the steps of operations/auto_fix.h; the levels pair
// runs as one); the view follows a new size and repaints.
constexpr int kAutoFixDialogStep = -1;
Status AutoFixNow(ViewContext* view, int step);
// Ends the floating piece of the view's image before a mask operation: the
// piece is merged into the image and dropped; a piece pasted through the
// selection (flag bit 1 or 2) gives the selection back. The only code is
// kFloatingPieceMergeDrop; 0, or the merge's status.
constexpr int kFloatingPieceMergeDrop = 5053;
Status FloatingPieceCommand(ViewContext* view, int code);
// Recomputes the zoom for the view's fit bits.
void ZoomToFit(ViewContext* view);

// A text object of the image is selected (clear then deletes it).
bool ImageHasSelectedText(const ImageRecord* image);
