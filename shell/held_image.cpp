#include "platform/resource_table.h"
#include "shell/held_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/clipboard.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/effect_layer.h"
#include "operations/tile_driver.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "paint/tool_manager.h"
#include "shell/image_window.h"
#include "store/flip_engine.h"
#include "store/store_versions.h"

namespace {

constexpr int kCodeCut = 5042;
constexpr int kCodeCopy = 5043;
constexpr int kCodePaste = 5044;
constexpr int kCodeClear = 5045;
constexpr int kCodeDeletePiece = 5047;
constexpr int kCodePasteInto = 5052;
constexpr int kCodePasteVariant = 5059;
constexpr std::uint32_t kTextPaste = rid::str::kProgressPaste;
// The selection tool a paste leaves current, unless one is current already.
constexpr std::int16_t kToolRectangleSelection = 2;
constexpr std::uint8_t kCodeOneChannel = 129;
constexpr std::uint8_t kCodeRgb = 135;
constexpr std::uint8_t kCodeCmyk = 143;
constexpr std::uint8_t kColourChannels = 0x7F;

struct Held {
    CopyBuffer copy{};
    std::uint16_t sourceId = 0;
};

Held& H()
{
    static Held held;
    return held;
}

// The held code and the source code for a plane's mode byte: three or four
// channels stay as they are; one channel of any plane is held as one channel.
void ChannelCodes(std::uint8_t modeByte, std::uint8_t* held, std::uint8_t* source)
{
    if (modeByte == kCodeRgb || modeByte == kCodeCmyk) {
        *held = *source = modeByte;
        return;
    }
    *held = kCodeOneChannel;
    switch (modeByte) {
    case 1: case kCodeOneChannel: *source = kCodeOneChannel; break;
    case 2: *source = 130; break;
    case 4: *source = 132; break;
    case 8: *source = 136; break;
    case 16: *source = 144; break;
    case 32: *source = 160; break;
    case 64: *source = 192; break;
    default: *source = 128; break;
    }
}

// The journal entry of a cut, copy or paste, by its sub-operation.
void RecordJournal(ImageRecord* image, std::uint16_t mode, int code)
{
    if (!image->journal || !image->journal->IsRecording())
        return;
    std::uint16_t sub = 1;
    if (code == kCodePaste)
        sub = 2;
    else if (code == kCodePasteVariant)
        sub = 3;
    else if (code == kCodePasteInto)
        sub = 4;
    // A lost entry costs the replay, not the edit that already happened.
    (void)image->journal->Record(static_cast<std::int16_t>(mode), kJournalClipboard, sub, {});
}

Status Copy(ImageRecord* image, std::uint16_t mode, int code, bool toClipboard)
{
    ClipReleaseHeld();
    Held& h = H();
    const ImageBuffer& plane = image->CurrentBuffer();
    Rect16 area = plane.bounds;
    if (area.IsEmpty())
        area = Rect16{0, 0, static_cast<std::int16_t>(plane.width), static_cast<std::int16_t>(plane.height)};
    std::uint8_t heldCode = 0, sourceCode = 0;
    ChannelCodes(static_cast<std::uint8_t>(SelectionPlaneMode(image, mode) & 0xFF), &heldCode, &sourceCode);
    ImageBuffer b = plane;
    b.storeHandle = 0;
    b.width = static_cast<std::uint16_t>(area.right - area.left);
    b.height = static_cast<std::uint16_t>(area.bottom - area.top);
    b.x = static_cast<std::int16_t>(plane.x + area.left);
    b.y = static_cast<std::int16_t>(plane.y + area.top);
    b.bounds = Rect16{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
    h.copy.hasPalette = false;
    if (heldCode == kCodeOneChannel) {
        // One channel of a colour image is held as grey.
        if (b.depth > 23) {
            b.depth = 8;
            b.imageType = kImageTypeGrey;
        }
        if (b.imageType == kImageTypeIndexed) {
            std::memcpy(h.copy.palette, image->palette, sizeof h.copy.palette);
            h.copy.paletteValue = image->paletteValue;
            h.copy.colourCount = image->colourCount;
            h.copy.hasPalette = true;
        }
    }
    b.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t{b.width} * static_cast<std::uint32_t>(b.depth) + 7) / 8);
    if (ImgBufAlloc(&b, false, 0) <= 0 || b.storeHandle <= 0)
        return kStatusNoMemory;
    ProgressSetText(static_cast<std::uint32_t>(code));
    // The flip engine's plain copy moves the bytes of the rectangle unchanged.
    const std::uint8_t sourceChannels = static_cast<std::uint8_t>(sourceCode & kColourChannels);
    const Status copied = TmmFlipRegion(plane.storeHandle, sourceChannels, b.storeHandle,
                                        static_cast<std::uint8_t>(heldCode & kColourChannels), area, b.bounds,
                                        Point16{0, 0}, 0, 0, 256);
    // The selection goes with the pixels: a piece pasted from an ellipse is
    // an ellipse, its corners outside. Without a mask plane on either side
    // the whole rectangle is held, as selected.
    Status maskCopied = 0;
    const bool selected = HasSelection(image) || ImageHasFloating(image);
    if (copied == 0 && selected && (plane.modeCode & kTmmMaskBit) && (b.modeCode & kTmmMaskBit))
        maskCopied = TmmFlipRegion(ImgBufMaskHandle(plane), kTmmMaskBit, ImgBufMaskHandle(b), kTmmMaskBit, area,
                                   b.bounds, Point16{0, 0}, 0, 0, 256);
    if (copied != 0 || maskCopied != 0) {
        ImgBufFree(&b, false, 0);
        const Status failed = copied != 0 ? copied : maskCopied;
        return failed < 0 ? failed : kStatusCancelled;
    }
    h.copy.buffer = b;
    h.sourceId = image->imageId;
    RecordJournal(image, mode, code);
    if (code == kCodeCut) {
        // The cut's clearing is an operation of its own, recorded by itself:
        // the piece goes away whole, the base plane is cleared to the
        // background. A clearing refused or cancelled is no cut: nothing is
        // held and nothing goes to the clipboard.
        const bool piece = ImageHasFloating(image);
        const Status cleared = piece ? SelectionApplyCommand(image, static_cast<std::int16_t>(mode), kCodeDeletePiece)
                                     : ApplyFilterCommand(image, mode, static_cast<std::int16_t>(kCodeClear));
        if (piece ? cleared < 0 : !KernelDone(cleared)) {
            ClipReleaseHeld();
            return cleared;
        }
    }
    if (toClipboard)
        (void)CopyImageToClipboard();
    return 0;
}

// The floating flag that each paste gives its piece.
std::uint16_t PasteFlag(int code)
{
    return code == kCodePasteInto ? kFloatFlag2 : code == kCodePasteVariant ? kFloatFlag1 : kFloatFlag0;
}

// The held image becomes a new floating piece of the image. The caller has
// taken the undo checkpoint.
Status Paste(ImageRecord* image, std::uint16_t mode, int code, bool interactive)
{
    Held& h = H();
    if (!ClipHeldExists())
        return 0;
    const ImageBuffer held = h.copy.buffer;
    if (ImageHasFloating(image)) {
        if (code == kCodePaste) {
            if (Status s = ImageMergeFloating(image); s < 0)
                return s;
            ProgressSetText(kTextPaste);
            (void)ImageDropFloating(image);
        } else if (Status s = ImageFloatingToSelection(image); s < 0) {
            return s;
        }
    }
    ProgressSetText(kTextPaste);
    // A paste covers the whole image. A paste into keeps the selection as
    // its mask: the piece's opacity follows the image's mask under it, so it
    // shows only inside the selection.
    const ImageBuffer& base = image->buffers[0];
    const Rect16 selected = base.bounds;
    if (code == kCodePaste) {
        if (Status s = SelectionCommand(image, kSelectAll); s < 0)
            return s;
    }
    SelectionDeactivate(image);

    const std::uint8_t modeByte = static_cast<std::uint8_t>(mode & 0xFF);
    ImageBuffer piece = base;
    piece.storeHandle = 0;
    piece.width = held.width;
    piece.height = held.height;
    std::int16_t channelCode = kCodeOneChannel;
    if (modeByte == kCodeRgb) {
        piece.imageType = kImageTypeRgb;
        piece.depth = 24;
        channelCode = kCodeRgb;
    } else if (modeByte == kCodeCmyk) {
        piece.imageType = kImageTypeCmyk;
        piece.depth = 32;
        channelCode = kCodeCmyk;
    } else if (image->imageType == kImageTypeIndexed) {
        piece.imageType = kImageTypeIndexed;
        piece.depth = 8;
    } else if (base.depth == 1) {
        piece.imageType = kImageTypeBitmap;
        piece.depth = 1;
    } else {
        piece.imageType = kImageTypeGrey;
        piece.depth = 8;
    }
    piece.bytesPerRow = (std::uint32_t{piece.width} * static_cast<std::uint32_t>(piece.depth) + 7) / 8;
    if (ImgBufAlloc(&piece, true, image->imageId) <= 0 || piece.storeHandle <= 0)
        return kStatusNoMemory;

    Rect16 place{};
    if (code == kCodePaste) {
        place = ClipPastePosition(image);
    } else {
        place.left = static_cast<std::int16_t>(base.x + (selected.left + selected.right) / 2 - piece.width / 2);
        place.top = static_cast<std::int16_t>(base.y + (selected.top + selected.bottom) / 2 - piece.height / 2);
    }
    ProgressSetText(kTextPaste);
    std::array<PalEntry, kPalEntries> palette{};
    if (h.copy.hasPalette)
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = PalEntry{h.copy.palette[i][0], h.copy.palette[i][1], h.copy.palette[i][2], 0};
    const Status converted =
        FloatingConvertForPaste(&piece, held, channelCode, h.copy.hasPalette ? palette.data() : nullptr, image);
    if (converted < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return converted;
    }
    piece.x = place.left;
    piece.y = place.top;
    // The piece is discarded together with its image: one that cannot join
    // the image's ring would outlive it, so the paste fails (the caller
    // steps back).
    if (const Status s = TmmAttachLayer(image->buffers[0].storeHandle, piece.storeHandle); s < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return s;
    }
    image->buffers[1] = piece;
    image->currentPlane = kPlaneFloating;
    image->floatingFlags = static_cast<std::uint16_t>(PasteFlag(code) | modeByte);
    FloatingDefaults();
    SelectionReset(image);
    if (interactive) {
        ProgressUpdate(kProgressEnd, 100);
        ViewInvalidateImageRectOf(image, nullptr);
        switch (CurrentToolKind()) {
        case 2: case 3: case 13: case 14: case 15: break;
        default: (void)ToolPressButton(kToolRectangleSelection); break;
        }
    }
    RecordJournal(image, mode, code);
    return 0;
}

// A paste as one undoable change: a failure leaves the image as it was.
Status PasteAsChange(ImageRecord* image, std::uint16_t mode, int code, bool interactive)
{
    if (!ClipHeldExists())
        return 0;
    const Status begun =
        UndoBeginChangeSingle(image, 0, static_cast<std::uint8_t>((mode & 0xFF) | 0x80), true);
    if (begun < 0)
        return begun;
    const Status status = Paste(image, mode, code, interactive);
    if (status < 0) {
        if (interactive)
            ProgressUpdate(kProgressEnd, 0);
        // Without a version to go back to (memory was short and the user
        // went on) there is nothing to step back.
        Rect16 changed{};
        if (begun == 0 && UndoStepVersion(image, &changed, kUndoCommandUndo) == kStatusOk)
            ImgBufFreeNewerVersions(&image->buffers[0]);
        ViewInvalidateImageRectOf(image, nullptr);
        return status;
    }
    image->modified = 1;
    return 0;
}

}  // namespace

Status ClipCommand(ImageRecord* image, std::uint16_t mode, int code)
{
    if (!image)
        return 0;
    Status status = 0;
    switch (code) {
    case kCodeCut:
    case kCodeCopy: status = Copy(image, mode, code, true); break;
    case kCodePaste:
    case kCodePasteInto:
    case kCodePasteVariant: status = PasteAsChange(image, mode, code, true); break;
    default: return 0;
    }
    if (status < 0 && status != kStatusCancelled)
        ShowStatusError(status);
    return status;
}

Status ClipReplayOperation(ImageRecord* image, std::uint16_t mode, std::uint16_t subOperation)
{
    if (!image)
        return 0;
    switch (subOperation) {
    // The clearing of a cut replays from its own entry.
    case 1: return Copy(image, mode, kCodeCopy, false);
    case 2: return PasteAsChange(image, mode, kCodePaste, false);
    case 3: return PasteAsChange(image, mode, kCodePasteVariant, false);
    case 4: return PasteAsChange(image, mode, kCodePasteInto, false);
    default: return 0;
    }
}

Rect16 ClipPastePosition(const ImageRecord* image)
{
    const ImageBuffer& held = H().copy.buffer;
    const int w = held.width, h = held.height;
    Rect16 place{held.x, held.y, static_cast<std::int16_t>(held.x + w), static_cast<std::int16_t>(held.y + h)};
    const ViewContext* view = FindViewContextByImage(image);
    if (!view || view->zoomNumerator <= 0 || view->zoomDenominator <= 0)
        return place;
    const int num = view->zoomNumerator, den = view->zoomDenominator;
    const int left = view->visible.left * den / num, top = view->visible.top * den / num;
    const int right = (view->visible.right * den + num - 1) / num;
    const int bottom = (view->visible.bottom * den + num - 1) / num;
    const bool meets = place.left < right && place.right > left && place.top < bottom && place.bottom > top;
    if (meets)
        return place;
    place.left = static_cast<std::int16_t>(left + (right - left) / 2 - w / 2);
    place.top = static_cast<std::int16_t>(top + (bottom - top) / 2 - h / 2);
    place.right = static_cast<std::int16_t>(place.left + w);
    place.bottom = static_cast<std::int16_t>(place.top + h);
    return place;
}

bool ClipHeldExists() { return H().copy.buffer.storeHandle > 0; }

void ClipReleaseHeld()
{
    Held& h = H();
    if (h.copy.buffer.storeHandle > 0)
        ImgBufFree(&h.copy.buffer, false, 0);
    h.copy = CopyBuffer{};
}

CopyBuffer* ClipHeldBuffer() { return &H().copy; }
