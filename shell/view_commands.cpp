#include "platform/resource_table.h"
#include "shell/view_commands.h"

#include <algorithm>
#include <vector>

#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "store/plane_access.h"
#include "operations/auto_fix.h"
#include "platform/cursors.h"
#include "platform/window.h"
#include "operations/ui/adjust_dialogs.h"
#include "operations/ui/auto_fix_dialog.h"
#include "operations/ui/blur_dialogs.h"
#include "operations/ui/effect_gallery_dialog.h"
#include "operations/ui/floating_options_dialog.h"
#include "operations/effect_layer.h"
#include "operations/image_transform.h"
#include "operations/mode_convert.h"
#include "operations/ui/mode_dialogs.h"
#include "operations/selection_builder.h"
#include "operations/ui/size_dialogs.h"
#include "operations/tone_engine.h"
#include "paint/paint_tool_mouse.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "shell/held_image.h"
#include "shell/image_window.h"
#include "shell/shape_tools.h"
#include "shell/view_members.h"
#include "store/region_buffers.h"
#include "tools/ui/palette_window.h"
#include "tools/ui/selection_options.h"
#include "tools/text_object_list.h"
#include "view/pattern_sample.h"
#include "view/zoom.h"
#include "view/zoom_dialog.h"

namespace {

constexpr int kOpCutFillCode = 5045;
constexpr int kOpCancelPiece = 5047;
constexpr int kProgressTextModeConvert = rid::str::kProgressConvert;
constexpr std::uint16_t kModeMaskOnly = 128;

std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

CImageViewMembers* OwnerOf(ViewContext* view) { return static_cast<CImageViewMembers*>(view->owner); }

void InvalidateAll(ViewContext* view)
{
    if (CImageViewMembers* owner = OwnerOf(view))
        owner->Invalidate(nullptr);
}

bool OverlayOn() { return (OptionsGetViewFlags() & kViewFlagMarqueeBit0) != 0; }

// The mode byte the undo and floating operations act with: bit 7 is kept only
// for the mask view itself.
std::uint8_t ModeByteOf(std::uint16_t mode)
{
    const std::uint8_t low = static_cast<std::uint8_t>(mode & 0xFF);
    return low == kModeMaskOnly ? low : static_cast<std::uint8_t>(low & 0x7F);
}

// The view's zoomed size from its image's size.
void FitExtent(ViewContext* view)
{
    const ImageRecord* image = view->image;
    const int num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
    view->clientWidth = static_cast<std::uint16_t>(std::clamp(image->width * num / den, 0, 65535));
    view->clientHeight = static_cast<std::uint16_t>(std::clamp(image->height * num / den, 0, 65535));
}

void Undo(ViewContext* view, int code)
{
    ImageRecord* image = view->image;
    if (code == kViewUndo ? !UndoCanUndo(image) : !UndoCanRedo(image))
        return;
    const ImageBuffer before = image->buffers[0];
    const std::int16_t type = image->imageType, paletteWord = image->paletteValue;
    std::uint8_t modeByte = static_cast<std::uint8_t>(view->displayMode & 0xFF);
    Rect16 changed{};
    if (UndoStepVersion(image, &changed, code) != 0)
        return;
    const std::uint8_t newByte = ImageHasFloating(image) ? image->buffers[1].modeCode : modeByte;
    if (HasSelection(image))
        SelectionReset(image);
    const ImageBuffer& after = image->buffers[0];
    const bool sized = after.width != before.width || after.height != before.height;
    // Every window of the picture shows it at its new size: one whose zoomed
    // size stayed would go on reading past the picture's edge.
    if (sized)
        for (int i = 0; ViewContext* other = GetViewContextAt(i); ++i)
            if (other->image == image)
                FitExtent(other);
    if (after.depth == before.depth && image->imageType == type && image->paletteValue == paletteWord) {
        if (!sized && ImageHasFloating(image) && (image->floatingFlags & 0x0600))
            MarqueeCacheOptions();
        if (newByte != modeByte) {
            view->displayMode = static_cast<std::uint16_t>((view->displayMode & 0xFF00) | newByte);
            DisplayPaletteRebuild(view);
            // Other channels shown: the palette window follows them.
            PalWindowSyncImage(view);
        }
        if (sized) {
            ViewImageChanged(view, 0);
        } else {
            if (newByte != modeByte)
                ViewImageChanged(view, 0);
            ViewInvalidateImageRectOf(image, changed.IsEmpty() ? nullptr : &changed);
        }
    } else {
        view->displayMode = NaturalDisplayMode(image->bitsPerPixel);
        if (OverlayOn())
            view->displayMode |= kModeOverlayBit;
        DisplayPaletteRebuild(view);
        // Another depth or type shows other colours in the palette window.
        PalWindowSyncImage(view);
        ViewImageChanged(view, 0);
    }
    if (image->journal && image->journal->IsRecording()) {
        if (code == kViewUndo)
            image->journal->Undo();
        else
            image->journal->Redo();
    }
}

Status Crop(ViewContext* view, std::uint16_t mode)
{
    ImageRecord* image = view->image;
    ProgressSetText(kViewCrop);
    const Status status = ApplyFilterCommand(image, mode, kViewCrop);
    if (status == 0) {
        TextObjectsClipToRect(image, image->CurrentBuffer().bounds);
        FitExtent(view);
        ViewImageChanged(view, 0);
    }
    ProgressSetText(0);
    return status;
}

// The view follows an image whose size changed: its zoomed size, its layout.
void FollowNewSize(ViewContext* view)
{
    FitExtent(view);
    ViewImageChanged(view, 0);
}

// A transform of the view's image that a size command asked for.
Status ApplyTransform(ViewContext* view, const TransformGeometry& geometry, int progressText)
{
    ImageRecord* image = view->image;
    ProgressSetText(static_cast<std::uint32_t>(progressText));
    bool sized = false;
    const bool whole = TransformTurnsWholePicture(*image, geometry);
    const std::int32_t oldWidth = image->width, oldHeight = image->height;
    // One run of the progress around the whole transform: its end clears
    // a cancel, which would otherwise cancel the next work of the program
    // (the opening of a file) as soon as that looked.
    ProgressUpdate(kProgressBegin, 0);
    const Status status = RotateImageRegion(image, view->displayMode, geometry, &sized);
    ProgressUpdate(kProgressEnd, 100);
    ProgressSetText(0);
    if (status != 0)
        return status;
    if (whole)
        TextObjectsFollowTransform(image, oldWidth, oldHeight, geometry);
    if (sized)
        FollowNewSize(view);
    ViewInvalidateImageRectOf(image, nullptr);
    return 0;
}

Status SizeCommand(ViewContext* view, int code)
{
    const SizeDialogResult result = ImageSizeDialog(view, code);
    if (result.transform)
        return ApplyTransform(view, result.geometry, result.progressText);
    return 0;
}

Status FloatWholeImage(ViewContext* view, std::uint16_t mode)
{
    ImageRecord* image = view->image;
    if (UndoBeginChange(image, 0, static_cast<std::uint8_t>(ModeByteOf(mode) | 0x80), true) < 0)
        return 0;
    const std::uint32_t colour = SelectionPlaneColor(image, mode, kPlaneColorBackground);
    // The whole picture is lifted whatever part of it was selected: a lift
    // copies through the selection's mask within its bounds, so both become
    // the whole picture's first.
    const Status all = SelectionCommand(image, kSelectAll);
    const Rect16 rect = image->buffers[0].bounds;
    // A piece that could not be lifted leaves nothing changed: the checkpoint goes.
    if (all < 0 || ImageMakeFloating(image, static_cast<std::int16_t>(mode), 257, colour) < 0) {
        Rect16 unused{};
        (void)UndoStepVersion(image, &unused, kViewUndo);
        return 0;
    }
    // Lifted in place the picture is unchanged: the paste controls reach it
    // only when their dialog is opened on it.
    image->floatingFlags |= kFloatFlagPlain;
    (void)SelectionCommand(image, 17);
    // The piece shows its outline as any floating piece does: the picture
    // looks the same lifted, and without the marquee nothing tells the user
    // that a drag on it moves the whole picture.
    SelectionReset(image);
    ViewInvalidateImageRectOf(image, OverlayOn() ? nullptr : &rect);
    image->modified = 1;
    return 0;
}

}  // namespace

Status FloatingPieceCommand(ViewContext* view, int code)
{
    if (!view || !view->image || code != kFloatingPieceMergeDrop || !ImageHasFloating(view->image))
        return 0;
    ImageRecord* image = view->image;
    const ImageBuffer& piece = image->buffers[1];
    Rect16 rect{};
    ImgBufFullRect(&rect, &piece);
    rect = Rect16{static_cast<std::int16_t>(rect.left + piece.x), static_cast<std::int16_t>(rect.top + piece.y),
                  static_cast<std::int16_t>(rect.right + piece.x), static_cast<std::int16_t>(rect.bottom + piece.y)};
    const std::uint16_t flags = image->floatingFlags;
    if (const Status s = ImageMergeFloating(image); s < 0)
        return s;
    const bool marqueeChanged = ImageDropFloating(image);
    // A piece pasted into the selection left the selection as it was (the
    // paste does not turn it inside out), so there is nothing to turn back.
    if (flags & (kFloatFlag1 | kFloatFlag2))
        SelectionReset(image);
    // A piece that carried the selection's own outline changes the marquee
    // over the whole image; any other only its own rectangle.
    ViewInvalidateImageRectOf(image, marqueeChanged ? nullptr : &rect);
    return 0;
}

namespace {

Status ChannelCopy(ViewContext* view, int code)
{
    ImageRecord* image = view->image;
    const bool load = code <= 5093;
    const std::uint8_t bit = static_cast<std::uint8_t>(16 << ((code - 5091) % 3));
    if (Status s = UndoBeginChange(image, code, load ? 128 : bit, true); s < 0)
        return s;
    Status status = 0;
    // The mask is loaded into the image with the piece put down in it.
    if (load && image->currentPlane == kPlaneFloating)
        status = FloatingPieceCommand(view, kFloatingPieceMergeDrop);
    if (status >= 0) {
        if (load) {
            // The whole channel becomes the selection: read through the
            // selection's bounds it would only be cut to what is selected now.
            ImageBuffer whole = image->buffers[0];
            ImgBufFullRect(&whole.bounds, &whole);
            status = ImgBufCopyChannel(&whole, 128, whole, bit, 0);
        } else {
            status = ImgBufCopyChannel(&image->buffers[0], bit, image->CurrentBuffer(), 128, 0);
        }
    }
    if (status < 0) {
        Rect16 unused{};
        (void)UndoStepVersion(image, &unused, kViewUndo);
        return status;
    }
    image->modified = 1;
    if (load) {
        // The selection's bounds follow the mask the channel gave it, so
        // that a crop or a copy takes what is selected.
        (void)SelectionCommand(image, kSelectRebound);
        ProgressUpdate(kProgressEnd, 0);
        SelectionReset(image);
        ViewInvalidateImageRectOf(image, nullptr);
    }
    return 0;
}

void ActivateContext(ViewContext* view)
{
    ImageRecord* image = view->image;
    DisplayPaletteRebuild(view);
    // Soft edges of a selection blend what is written through them; an
    // indexed image's values cannot be blended, so there the mask is all or
    // nothing.
    TmmSetMaskCompositing(image->imageType == kImageTypeIndexed && image->bitsPerPixel == 8 ? 0 : 1);
    if (view != GetStaticViewContext()) {
        (void)SelectionEnsureMask(image);
        if (image->selectionActive)
            SelectionReset(image);
    }
    SetCurrentViewContext(view);
    // Put behind, its last steps were left to the store to drop first; in
    // front again, the steps Undo and Redo offer are kept.
    UndoKeepNeighbours(image);
    // The colour palette window follows the active image.
    PalWindowSyncImage(view);
}

void DeactivateContext(ViewContext* view)
{
    // Another window is active: this image's undo versions are the first
    // whose pages the store may drop.
    UndoRemarkVersions(view->image);
    MarqueeInvalidate(view);
    if (view != GetStaticViewContext())
        SelectionFreeMask(view->image);
    if (ShapeToolIsActive())
        (void)ShapeToolCancel();
}

void ReleaseContext(ViewContext* view)
{
    // The painting engine lets go of what it holds for the view (a clone
    // source, a stroke under way).
    (void)PaintToolMouse(view, kPaintViewClosing, 0, 0, 0);
    if (ShapeToolIsActive())
        (void)ShapeToolCancel();
    if (GetCurrentViewContext() == view)
        SetCurrentViewContext(nullptr);
}

// ---- the image-view dispatcher's own operations ----

int& CheckedTint()
{
    // The menu starts with this tint checked, whatever the option record holds.
    static int checked = 5086;
    return checked;
}

void CopyTintTo(ViewContext* view)
{
    const OptionRecord* options = OptionsGet();
    view->overlayColour[0] = options->viewByte;
    view->overlayColour[1] = options->twoBytes[0];
    view->overlayColour[2] = options->twoBytes[1];
}

template <class F>
void ForEachContext(F f)
{
    for (int i = 0;; ++i) {
        ViewContext* v = GetViewContextAt(i);
        if (!v)
            break;
        f(v);
    }
}

void ToggleOverlay()
{
    const int flags = OptionsGetViewFlags() ^ kViewFlagMarqueeBit0;
    OptionsSetViewFlags(flags);
    MarqueeCacheOptions();
    const bool on = (flags & kViewFlagMarqueeBit0) != 0;
    ForEachContext([on](ViewContext* v) {
        CopyTintTo(v);
        v->displayMode = on ? static_cast<std::uint16_t>(v->displayMode | kModeOverlayBit)
                            : static_cast<std::uint16_t>(v->displayMode & ~kModeOverlayBit);
        if (v->image && v == GetCurrentViewContext() && v->image->bitsPerPixel == 8)
            DisplayPaletteRebuild(v);
        if (v->image && SelectionIsEditable(v->image))
            InvalidateAll(v);
    });
}

void SetTintAll(int code)
{
    static constexpr std::uint8_t kTints[6][3] = {{128, 0, 0}, {0, 128, 0}, {0, 0, 128},
                                                  {0, 128, 128}, {128, 0, 128}, {128, 128, 0}};
    if (code == CheckedTint())
        return;
    CheckedTint() = code;
    OptionRecord* options = OptionsGet();
    options->viewByte = kTints[code - 5081][0];
    options->twoBytes[0] = kTints[code - 5081][1];
    options->twoBytes[1] = kTints[code - 5081][2];
    ForEachContext([](ViewContext* v) {
        CopyTintTo(v);
        if (v->image && v == GetCurrentViewContext() && v->image->bitsPerPixel <= 8)
            DisplayPaletteRebuild(v);
        if (v->image && SelectionIsEditable(v->image))
            InvalidateAll(v);
    });
}

void SetViewDisplayMode(ViewContext* view, int code)
{
    ImageRecord* image = view->image;
    const std::uint16_t base = OverlayOn() ? kModeOverlayBit : 0;
    std::uint16_t mode = 0;
    switch (code) {
    case 5240: mode = static_cast<std::uint16_t>(base + NaturalDisplayMode(image->bitsPerPixel)); break;
    case 5241: mode = 128; break;
    case 5242: case 5245: mode = static_cast<std::uint16_t>(base + 1); break;
    case 5243: case 5246: mode = static_cast<std::uint16_t>(base + 2); break;
    case 5244: case 5247: mode = static_cast<std::uint16_t>(base + 4); break;
    case 5248: mode = static_cast<std::uint16_t>(base + 8); break;
    case 5249: mode = 640; break;
    case 5268: mode = static_cast<std::uint16_t>(base + 16); break;
    case 5269: mode = static_cast<std::uint16_t>(base + 32); break;
    case 5270: mode = static_cast<std::uint16_t>(base + 64); break;
    default: return;
    }
    if (mode == view->displayMode)
        return;
    if (ImageHasFloating(image) && image->buffers[1].modeCode != (mode & 0xFF))
        (void)ViewCoreCommand(view, 5060);
    view->displayMode = mode;
    DisplayPaletteRebuild(view);
    (void)ViewCoreCommand(view, kViewCodeActivate);
    ViewImageChanged(view, 0);
    InvalidateAll(view);
}

}  // namespace

Status RotateRightAngleNow(ViewContext* view, int angle)
{
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    // The marquee stays still while the picture turns under it.
    const std::int32_t field = SelectionSetMaskField(image, 0);
    ProgressSetText(rid::str::kProgressRotate);
    bool sized = false;
    const TransformGeometry geometry = TransformRightAngleGeometry(*image, static_cast<std::int16_t>(angle));
    const bool whole = TransformTurnsWholePicture(*image, geometry);
    const std::int32_t oldWidth = image->width, oldHeight = image->height;
    const Status status = RotateImageRightAngle(image, view->displayMode, static_cast<std::int16_t>(angle), &sized);
    ProgressSetText(0);
    (void)SelectionSetMaskField(image, field);
    if (status != 0)
        return status;
    if (whole)
        TextObjectsFollowTransform(image, oldWidth, oldHeight, geometry);
    FollowNewSize(view);
    ViewInvalidateImageRectOf(image, nullptr);
    return 0;
}

Status EffectGalleryNow(ViewContext* view, int mode, int kind)
{
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    const std::uint16_t width = image->width;
    const std::uint16_t height = image->height;
    const Status status = EffectPreviewDialogRun(image, mode, kind, view);
    if (status != 0) {
        if (status != kStatusCancelled)
            ShowStatusError(status);
        return status;
    }
    if (image->width != width || image->height != height)
        FollowNewSize(view);
    ViewInvalidateImageRectOf(image, nullptr);
    return 0;
}

Status AutoFixNow(ViewContext* view, int step)
{
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    const std::uint16_t width = image->width, height = image->height;
    const std::uint16_t code = static_cast<std::uint16_t>(view->displayMode & 0xFF);
    switch (step) {
    case kAutoFixDialogStep: (void)AutoFixCommand(image, code); break;
    case kAutoStraighten: (void)AutoStraighten(image, code); break;
    case kAutoCrop: (void)AutoCropBounds(image, code); break;
    case kAutoBrightness:
    case kAutoContrast: (void)AutoLevels(image, code); break;
    case kAutoColour: (void)AutoColorBalance(image, code); break;
    case kAutoSharpen: (void)AutoSharpen(image, code); break;
    default: (void)AutoUnsharp(image, code); break;
    }
    ProgressSetText(0);
    if (image->width != width || image->height != height)
        FollowNewSize(view);
    ViewInvalidateImageRectOf(image, nullptr);
    return 0;
}

namespace {

// After a conversion the windows show the picture it made: one of another
// size (the quarter-size grey) lays every window of the picture out anew,
// the zoomed size having followed the picture.
void ShowConverted(ViewContext* view, std::uint16_t oldWidth, std::uint16_t oldHeight)
{
    ImageRecord* image = view->image;
    if (image->width != oldWidth || image->height != oldHeight)
        ViewImageChanged(view, 0);
    ViewInvalidateImageRectOf(image, nullptr);
}

}  // namespace

Status ConvertModeNow(ViewContext* view, int code)
{
    const std::uint16_t width = view->image->width, height = view->image->height;
    ProgressUpdate(kProgressBegin, 0);
    ProgressSetText(kProgressTextModeConvert);
    const Status s = ConvertImageMode(view, view->image, code);
    ProgressUpdate(kProgressEnd, 100);
    if (s < 0) {
        if (s != kStatusCancelled)
            ShowStatusError(s);
        return s;
    }
    // The windows are drawn anew under the wait cursor before the command
    // ends: at camera size drawing the converted picture (the CMYK inks
    // through the separation tables) takes a second of its own, which would
    // otherwise come once the program looked idle.
    const WaitCursorScope busy;
    ShowConverted(view, width, height);
    for (int i = 0; ViewContext* shown = GetViewContextAt(i); ++i)
        if (shown->image == view->image && shown->window)
            (void)UpdateWindow(static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(shown->window)));
    return s;
}

namespace {

void ConvertMode(ViewContext* view, int code)
{
    ImageRecord* image = view->image;
    const ModeTarget* target = ModeTargetFor(code);
    if (target && target->type == image->imageType)
        return;
    if (code == kConvertIndexedChoose && image->imageType == kImageTypeIndexed)
        return;
    const bool needsDialog = code == kConvertBitmapThreshold || code == kConvertIndexedChoose ||
                             (code == kConvertGrey && (image->bitsPerPixel == 1 || image->bitsPerPixel >= 24));
    if (!needsDialog) {
        (void)ConvertModeNow(view, code);
        return;
    }
    // The dialog converts after its OK, with its progress then; a cancelled
    // one shows nothing.
    const std::uint16_t width = image->width, height = image->height;
    const Status s = ModeConvertDialog(view, code);
    if (s < 0 && s != kStatusCancelled)
        ShowStatusError(s);
    if (s >= 0)
        ShowConverted(view, width, height);
}

// Every byte of the image's selection mask; empty when it cannot be read.
std::vector<std::uint8_t> MaskBytes(const ImageRecord& image)
{
    const ImageBuffer& b = image.buffers[0];
    std::vector<std::uint8_t> bytes(std::size_t{b.width} * b.height);
    if (bytes.empty() || TmmSelectPlane(ImgBufMaskHandle(b)) < 0 ||
        TmmReadRect(bytes.data(), 0, 0, b.height, b.width) < 0)
        return {};
    return bytes;
}

// Grows or trims the selection by its colours, or selects every pixel of
// them, as one undoable step.
Status MaskConversion(ViewContext* view, std::uint16_t mode, int code)
{
    ImageRecord* image = view->image;
    if (!HasSelection(image))
        return 0;
    const bool lifted = ImageHasFloating(image);
    // A piece put down changes the picture too, so the step keeps it then.
    const auto planes = static_cast<std::uint8_t>(ImageHasFloating(image) ? (mode & 0xFF) | kTmmMaskBit : kTmmMaskBit);
    if (Status st = UndoBeginChangeSingle(image, code, planes, true); st < 0)
        return st;
    if (ImageHasFloating(image)) {
        // A piece with a mask of its own becomes the selection; any other is
        // put down where it lies first.
        Status st = kStatusOk;
        if (image->floatingFlags & kFloatFlag0)
            st = ImageFloatingToSelection(image);
        else if ((st = ImageMergeFloating(image)) >= 0)
            ImageDropFloating(image);
        if (st < 0) {
            Rect16 unused{};
            (void)UndoStepVersion(image, &unused, kViewUndo);
            return st;
        }
    }
    const std::vector<std::uint8_t> outline = lifted ? MaskBytes(*image) : std::vector<std::uint8_t>{};
    const Status st = ConvertImageType(image, static_cast<std::int16_t>(mode), code);
    if (st < 0) {
        Rect16 unused{};
        (void)UndoStepVersion(image, &unused, kViewUndo);
        return st;
    }
    // Grown or trimmed by nothing, the selection is still the piece's
    // outline: the piece floats on as it was, and the step goes.
    if (lifted && !outline.empty() && MaskBytes(*image) == outline) {
        Rect16 unused{};
        if (UndoStepVersion(image, &unused, kViewUndo) == kStatusOk)
            ImgBufFreeNewerVersions(&image->buffers[0]);
        if (HasSelection(image))
            SelectionReset(image);
        ViewInvalidateImageRectOf(image, nullptr);
        return 0;
    }
    image->modified = 1;
    ViewInvalidateImageRectOf(image, nullptr);
    return 0;
}

}  // namespace

Status ViewCoreCommand(ViewContext* view, int code)
{
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    const std::uint16_t mode = view->displayMode;
    if (code == kOpCutFillCode && TextObjectsHasSelection(image)) {
        (void)TextObjectsDoCommand(view, kOpCutFillCode);
        return 0;
    }
    switch (code) {
    case kViewUndo:
    case kViewRedo:
        Undo(view, code);
        return 0;
    case kViewCut:
    case kViewCopy:
    case kViewPaste:
    case kViewPasteInto:
    case kViewPasteVariant:
        return ClipCommand(image, mode, code);
    case kViewClear:
        if (view == GetStaticViewContext())
            return 0;
        if (ImageHasFloating(image)) {
            (void)SelectionApplyCommand(image, static_cast<std::int16_t>(mode), kOpCancelPiece);
            return 0;
        }
        return ApplyFilterCommand(image, mode, kViewClear);
    case 5046:
    case 5053:
    case 5060: {
        const Rect16 plane = image->CurrentBuffer().bounds;
        return FloatApplyCommand(image, static_cast<std::int16_t>(mode), code, Point16{plane.left, plane.top});
    }
    case kOpCancelPiece:
    case 5077:
    case 5090:
        return SelectionApplyCommand(image, static_cast<std::int16_t>(mode), code);
    case kViewCrop:
        return Crop(view, mode);
    case kViewSelectAll:
    case kViewSelectAllAlt:
        if (image->imageType != 5 && view != GetStaticViewContext())
            (void)SelectionApplyCommand(image, static_cast<std::int16_t>(mode), kViewSelectAll);
        return 0;
    case kViewSelectNone:
        return SelectionApplyCommand(image, static_cast<std::int16_t>(mode), kViewSelectNone);
    case kViewFloatAll:
        return FloatWholeImage(view, mode);
    case kViewInvert:
        if (HasSelection(image)) {
            (void)SelectionApplyCommand(image, static_cast<std::int16_t>(mode), kViewInvert);
            if (mode & kModeOverlayBit)
                ViewInvalidateImageRectOf(image, nullptr);
        }
        return 0;
    case kSelGrowByColour:
    case kSelTrimByColour:
    case kSelSimilarColours:
        return MaskConversion(view, mode, code);
    case kViewMarqueeRepaint: {
        Rect16 bounds{};
        if (SelectionGetBounds(image, &bounds))
            ViewInvalidateImageRectOf(image, &bounds);
        return 0;
    }
    case 5091: case 5092: case 5093: case 5094: case 5095: case 5096:
        return ChannelCopy(view, code);
    case kViewPatternSample:
        if (const Status st = SampleBufferFromSelection(image->buffers[0]); st != kStatusOk)
            ShowStatusError(st);
        return 0;
    case 5100: case 5101: case 5102: case 5103: case 5104:
        (void)ToneCommand(view, static_cast<std::int16_t>(code));
        return 0;
    case kViewCodeActivate:
        ActivateContext(view);
        return 0;
    case kViewCodeDeactivate:
        DeactivateContext(view);
        return 0;
    case kViewCodeRelease:
        ReleaseContext(view);
        return 0;
    default:
        break;
    }
    if ((code >= 5130 && code <= 5144) || code == 5162 || code == 5163 || (code >= 5170 && code <= 5173))
        return ApplyFilterCommand(image, mode, static_cast<std::int16_t>(code));
    return 0;
}

void ZoomToFit(ViewContext* view)
{
    if (!view || !view->image)
        return;
    const ImageBuffer& b = view->image->buffers[0];
    const int W = std::max<int>(b.width, 1), H = std::max<int>(b.height, 1);
    const bool fitWidth = view->displayMode & kModeFitWidth, fitWindow = view->displayMode & kModeFitWindow;
    // The picture is fitted to the room the window may give it, not to the
    // view's client now, which is cut to the picture as it is shown and less
    // the scroll bars it shows now. A picture fitted to the width that comes
    // out taller than the window is scrolled up and down, and the bar for
    // that takes its width from the room.
    const CImageViewMembers* owner = OwnerOf(view);
    const auto roomOf = [&](bool scrolled) {
        return owner ? owner->FitRoom(scrolled) : CImageViewMembers::ClientRoom(*view, scrolled);
    };
    Rect16 room = roomOf(false);
    if (fitWidth) {
        const Rect16 scrolledRoom = roomOf(true);
        if (static_cast<std::int64_t>(b.height) * (room.right - room.left) / W > scrolledRoom.bottom - scrolledRoom.top)
            room = scrolledRoom;
    }
    const int w = room.right - room.left, h = room.bottom - room.top;
    int num = 1, den = 1, zw = b.width, zh = b.height;
    // A client without area (a frame collapsed to its title) cannot be fitted.
    if ((fitWidth || fitWindow) && w > 0 && h > 0) {
        // The quotients are compared in full width: cut to 16 bits they chose
        // the wrong side for very tall or wide images.
        const std::uint32_t across = static_cast<std::uint32_t>(W) * 256u / static_cast<std::uint32_t>(w);
        const std::uint32_t down = static_cast<std::uint32_t>(H) * 256u / static_cast<std::uint32_t>(h);
        if (fitWidth || down <= across) {
            num = w;
            den = W;
            zw = w;
            zh = static_cast<int>(static_cast<std::int64_t>(b.height) * w / W);
            if (!fitWidth)
                zh = std::min(zh, h);
        } else {
            num = h;
            den = H;
            zh = h;
            zw = std::min(static_cast<int>(static_cast<std::int64_t>(b.width) * h / H), w);
        }
        if (den < num) {
            num = den = 1;
            zw = b.width;
            zh = b.height;
            view->displayMode = static_cast<std::uint16_t>(view->displayMode & ~(kModeFitWidth | kModeFitWindow));
        } else if ((den + num - 1) / num > kFitMaxReduce) {
            num = 1;
            den = kFitMaxReduce;
            zw = b.width / kFitMaxReduce;
            zh = b.height / kFitMaxReduce;
        }
        // Ratios are kept as they are (300 : 6000, say) but must fit 16 bits.
        while (num > 32767 || den > 32767) {
            num = (num + 1) / 2;
            den = (den + 1) / 2;
        }
        view->visible = Rect16{0, 0, Clamp16(std::min(w, zw)), Clamp16(std::min(h, zh))};
    } else if (fitWidth || fitWindow) {
        return;
    }
    view->clientWidth = static_cast<std::uint16_t>(std::clamp(zw, 0, 65535));
    view->clientHeight = static_cast<std::uint16_t>(std::clamp(zh, 0, 65535));
    view->zoomNumerator = static_cast<std::int16_t>(num);
    view->zoomDenominator = static_cast<std::int16_t>(den);
    view->zoomCode = ZoomIndexOf(num, den);
    ViewImageChanged(view, 0);
}

Status ImageViewCommand(ViewContext* view, int code)
{
    if (!view || !view->image)
        return 0;
    switch (code) {
    case kViewOverlayToggle:
        ToggleOverlay();
        return 0;
    case kViewMarqueeRepaint: {
        int flags = OptionsGetViewFlags();
        if (flags & kViewFlagMarquee) {
            flags &= ~kViewFlagMarquee;
            (void)ViewCoreCommand(view, kViewMarqueeRepaint);
        } else {
            flags |= kViewFlagMarquee;
        }
        OptionsSetViewFlags(flags);
        // The marquee reads the flags it keeps, not the option record: it
        // takes them again now, or it would march on as before.
        MarqueeCacheOptions();
        return 0;
    }
    case 5081: case 5082: case 5083: case 5084: case 5085: case 5086:
        SetTintAll(code);
        return 0;
    case 5077:
        (void)SelFeatherDialog(view);
        return 0;
    case kOpPasteControls:
        (void)ToneRangeDialog(view);
        return 0;
    case kSizeRotate:
    case kSizeResample:
    case kSizeCanvas:
    case kSizeResolution:
    case kSizeNothing:
    case kSizePrint:
        (void)SizeCommand(view, code);
        return 0;
    case 5090:
        (void)SelBorderDialog(view);
        return 0;
    case 5105: case 5106: case 5107: case 5108: case 5109: case 5110: case 5111: case 5112: case 5113: case 5114:
    case 5117: case 5118:
        // A preparation that runs out of memory opens nothing: say why.
        if (const Status s = AdjustDialog(view, static_cast<std::int16_t>(code)); s < 0)
            ShowStatusError(s);
        return 0;
    case 5143:
        (void)GaussianBlurDialog(view);
        return 0;
    case 5144:
        (void)UnsharpMaskDialog(view);
        return 0;
    case 5180: case 5181: case 5182:
        if (ViewContext* current = GetCurrentViewContext()) {
            (void)ImageWindowProc(current, kMousePress, -1, -1);
            (void)ImageWindowProc(current, kMouseRelease, -1, -1);
        }
        return 0;
    case 5240: case 5241: case 5242: case 5243: case 5244: case 5245: case 5246: case 5247: case 5248:
    case 5249: case 5268: case 5269: case 5270:
        SetViewDisplayMode(view, code);
        return 0;
    case 5250: case 5251: case 5252: case 5256: case 5257: case 5261: case 5263: case 5264: case 5265:
        ConvertMode(view, code);
        return 0;
    case kViewFitNone:
    case kViewFitWidth:
    case kViewFitWindow:
        view->displayMode = static_cast<std::uint16_t>(view->displayMode & ~(kModeFitWidth | kModeFitWindow));
        if (code == kViewFitWidth)
            view->displayMode |= kModeFitWidth;
        else if (code == kViewFitWindow)
            view->displayMode |= kModeFitWindow;
        ZoomToFit(view);
        return 0;
    case kViewBoxFilter:
        view->displayMode ^= kModeBoxFilter;
        if (view->zoomDenominator > view->zoomNumerator)
            InvalidateAll(view);
        return 0;
    case kZoomCmdIn: case kZoomCmdOut: case kZoomCmdActual: case kZoomCmdReset:
        (void)ZoomCommand(view, code);
        return 0;
    case kZoomCmdDialog:
        (void)ZoomDialog(view);
        return 0;
    default:
        break;
    }
    const bool forward = (code >= 5040 && code <= 5047) || code == 5051 || code == 5052 ||
                         (code >= 5056 && code <= 5059) || code == 5072 || (code >= 5087 && code <= 5089) ||
                         (code >= 5091 && code <= 5096) || (code >= 5100 && code <= 5104) ||
                         (code >= 5130 && code <= 5142) || code == 5162 || code == 5163 ||
                         (code >= 5170 && code <= 5173) || code == 5200 || code == 5285 || code == 5380 ||
                         code == 7943 || code == 7944 || code == 8064 || code == 8065 || (code >= 8067 && code <= 8079);
    if (forward)
        (void)ViewCoreCommand(view, code);
    return 0;
}

bool ImageHasSelectedText(const ImageRecord* image) { return image && TextObjectsHasSelection(image); }

void ViewFollowNewSize(ViewContext* view)
{
    if (view && view->image)
        FollowNewSize(view);
}

void ViewsFollowImageSize(const ImageRecord* image)
{
    if (!image)
        return;
    for (int i = 0;; ++i) {
        ViewContext* view = GetViewContextAt(i);
        if (!view)
            break;
        if (view->image == image)
            FollowNewSize(view);
    }
}
