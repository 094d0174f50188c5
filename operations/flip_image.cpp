#include "operations/flip_image.h"

#include "core/progress.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "platform/resource_table.h"
#include "store/flip_engine.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace {

constexpr std::uint8_t kColourChannels = 0x0F;
constexpr std::uint8_t kMaskOnly = kTmmMaskBit;
// The mask plane flips in the first half of the bar, the channels in the
// second (256 is the whole bar).
constexpr int kHalfBar = 128;
constexpr int kWholeBar = 256;
constexpr int kSecondHalf = 50;
constexpr std::uint32_t kTextFlip = rid::str::kProgressFlip;
// The channel codes that carry every channel of a plane.
constexpr std::uint8_t kCodeOne = 129, kCodeRgb = 135, kCodeCmyk = 143;
// A lifted selection is filled behind (the vacated area) with the colour.
constexpr std::int16_t kLiftCut = 257;

std::uint8_t ColourMask(const ImageBuffer& b) { return static_cast<std::uint8_t>(b.modeCode & kColourChannels); }
bool HasMaskPlane(const ImageBuffer& b) { return (b.modeCode & kTmmMaskBit) != 0; }

Rect16 WholeRect(const ImageBuffer& b)
{
    return Rect16{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
}

// One plane set flipped from the source rectangle into the target's, at the
// target rectangle's corner; a cancel (27) is passed on as it is.
Status FlipPlanes(TmmHandle source, std::uint8_t sourceMask, TmmHandle target, std::uint8_t targetMask,
                  const Rect16& sourceRect, const Rect16& targetRect, int direction, int progressBase, int share)
{
    ProgressSetText(kTextFlip);
    return TmmFlipRegion(source, sourceMask, target, targetMask, sourceRect, targetRect,
                         Point16{targetRect.left, targetRect.top}, static_cast<std::uint16_t>(direction), progressBase,
                         share);
}

// The mask plane and then the channels of a buffer flipped in place.
Status FlipInPlace(const ImageBuffer& b, int direction)
{
    const Rect16 all = WholeRect(b);
    if (HasMaskPlane(b))
        if (const Status s = FlipPlanes(ImgBufMaskHandle(b), kMaskOnly, ImgBufMaskHandle(b), kMaskOnly, all, all,
                                        direction, 0, kHalfBar);
            s != kStatusOk)
            return s;
    return FlipPlanes(b.storeHandle, ColourMask(b), b.storeHandle, ColourMask(b), all, all, direction, kSecondHalf,
                      kHalfBar);
}

// The selected part lifts (the colour fills the place it leaves) and comes
// back mirrored as a floating piece over the same rectangle, with its mask
// mirrored too: what lies outside the selection stays where it was.
Status FlipSelection(ImageRecord* image, std::uint16_t code, int direction, std::uint32_t colour)
{
    ImageBuffer& base = image->buffers[0];
    // The picture and the selection as they were before this change.
    ImageBuffer before = base;
    before.storeHandle = TmmPrevVersion(base.storeHandle);
    if (before.storeHandle <= 0)
        return kStatusNoMemory;
    const Rect16 selection = base.bounds;

    ImageBuffer piece = base;
    piece.storeHandle = 0;
    piece.x = selection.left;
    piece.y = selection.top;
    piece.width = static_cast<std::uint16_t>(selection.right - selection.left);
    piece.height = static_cast<std::uint16_t>(selection.bottom - selection.top);
    const std::uint8_t channel = static_cast<std::uint8_t>(code & 0xFF);
    const bool whole = channel == kCodeOne || channel == kCodeRgb || channel == kCodeCmyk;
    // One channel of a colour picture flips as a grey piece of that channel.
    if (!whole && piece.depth >= 24) {
        piece.depth = 8;
        piece.imageType = kImageTypeGrey;
    }
    piece.bytesPerRow = (std::uint32_t{piece.width} * static_cast<std::uint32_t>(piece.depth) + 7) / 8;

    if (const Status s = ImageMakeFloating(image, static_cast<std::int16_t>(code), kLiftCut, colour); s != kStatusOk)
        return s;
    // Only the hole the lift leaves is kept: the piece comes from the picture
    // as it was, mirrored.
    ImgBufFree(&image->buffers[1], true, image->imageId);
    image->buffers[1] = ImageBuffer{};
    image->currentPlane = kPlaneImage;
    Status s = SelectionCommand(image, kSelectAll);
    ProgressUpdate(kProgressEnd, 0);
    if (s < 0)
        return s;

    if (ImgBufAlloc(&piece, true, image->imageId) <= 0 || piece.storeHandle <= 0)
        return kStatusNoMemory;
    const Rect16 pieceRect = WholeRect(piece);
    s = TmmSelectPlane(ImgBufMaskHandle(piece));
    if (s >= 0)
        s = TmmFillRect(0, 0, 0, piece.height, piece.width);
    if (s >= 0 && HasMaskPlane(before))
        s = FlipPlanes(ImgBufMaskHandle(before), kMaskOnly, ImgBufMaskHandle(piece), kMaskOnly, selection, pieceRect,
                       direction, 0, kHalfBar);
    if (s >= 0) {
        const std::uint8_t from = whole ? ColourMask(before) : static_cast<std::uint8_t>(channel & kColourChannels);
        s = FlipPlanes(before.storeHandle, from, piece.storeHandle, ColourMask(piece), selection, pieceRect, direction,
                       kSecondHalf, kHalfBar);
    }
    if (s == kStatusOk)
        s = TmmAttachLayer(base.storeHandle, piece.storeHandle);
    if (s != kStatusOk) {
        ImgBufFree(&piece, true, image->imageId);
        return s;
    }
    image->buffers[1] = piece;
    image->currentPlane = kPlaneFloating;
    // The piece carries its own mask, written back when it is put down, and
    // covers the hole whole: it is the picture, not a paste.
    image->floatingFlags = static_cast<std::uint16_t>(kFloatFlag0 | kFloatFlagPlain | (channel & 0x7F) | 0x80);
    SelectionReset(image);
    return kStatusOk;
}

}  // namespace

Status FlipImage(ImageRecord* image, std::uint16_t code, int direction, std::uint32_t colour)
{
    if (!image || (direction != kFlipDirectionVertical && direction != kFlipDirectionHorizontal))
        return 0;
    // The direction codes are the flip engine's own row and column bits.
    static_assert(kFlipDirectionVertical == kTmmFlipRows && kFlipDirectionHorizontal == kTmmFlipColumns);
    if (ImageHasFloating(image)) {
        const Status s = FlipInPlace(image->buffers[1], direction);
        if (s == kStatusOk)
            SelectionReset(image);
        return s;
    }
    ImageBuffer& buffer = image->buffers[0];
    if (buffer.storeHandle == 0)
        return 0;
    if (HasSelection(image) && !buffer.bounds.IsEmpty())
        return FlipSelection(image, code, direction, colour);
    // Without a selection the whole plane's channels of the code flip; the
    // mask, which selects everything, stays.
    const Rect16 all = WholeRect(buffer);
    const std::uint8_t channels = static_cast<std::uint8_t>(code & 0x7F);
    return FlipPlanes(buffer.storeHandle, channels, buffer.storeHandle, channels, all, all, direction, 0, kWholeBar);
}
