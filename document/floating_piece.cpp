#include "document/floating_piece.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "document/edit_commands.h"
#include "document/image_buffer_storage.h"
#include "document/image_convert.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/region_convert.h"
#include "store/store_versions.h"

namespace {

// Pixels moved by one region transfer: small enough that two buffers of the
// widest pixels fit the region pool beside any other borrower.
constexpr int kChunkBytes = 8192;
constexpr std::uint16_t kRangeFull = 255;
// Indexed images cannot blend: a pixel takes the piece at this opacity and
// coverage or more, else keeps the image.
constexpr int kIndexedOpacityMin = 50;
constexpr int kIndexedCoverageMin = 128;

// The marquee's draw steps while a piece is dragged.
constexpr int kMarqueeStepDraw = 0;
constexpr int kMarqueeStepErase = 2;

// Region views by depth: CMYK stays CMYK, RGB reads as itself.
constexpr std::uint8_t kViewCmyk = kTmmViewDeep;
constexpr std::uint8_t kViewRgb = kTmmViewRgb;

struct FloatState {
    FloatingOptions options{};
    // The drag.
    bool tracking = false;
    int dragMode = kFloatDragMove;
    Point16 startOrigin{};
    Point16 offset{};
    Point16 last{-1, -1};
    // The image the drag began on, and its record as it was then.
    ImageRecord* image = nullptr;
    ImageRecord saved{};
    // The overlay.
    bool overlayActive = false;
    bool merging = false;
    FloatingComposite composite{};
    TmmRegionDesc* region = nullptr;
    std::uint8_t regionCode = 0;
    int regionColumns = 0;
    // The merge switches.
    bool writeMask = false;
    bool compositeColour = true;
    // The paste conversion's target.
    TmmHandle pasteTarget = 0;
    std::int16_t pasteCode = 0;
    Rect16 pasteRect{};
};

const FloatingPorts& Hooks() { return DocumentEngine().floating; }

FloatState& S()
{
    static FloatState state;
    return state;
}

std::uint8_t ViewForDepth(int depth) { return depth == 32 ? kViewCmyk : depth == 24 ? kViewRgb : kTmmViewNative; }

int BytesOf(std::uint8_t code) { return std::popcount(static_cast<unsigned>(code)); }

// The code a lift accepts: a single channel with or without the mask bit
// (callers pass the view's channels with the mask bit added), or three or
// four channels with the mask. -1 otherwise.
int LiftCode(int code)
{
    code &= 0xFF;
    if (code == kFloatCodeRgb || code == kFloatCodeCmyk)
        return code;
    const int channels = code & 0x7F;
    if (channels != 0 && std::has_single_bit(static_cast<unsigned>(channels)))
        return 0x80 | channels;
    return -1;
}

// The region code of a piece's code for merging; unknown codes are mask only.
std::uint8_t MergeCode(int code)
{
    const int mapped = LiftCode(code);
    return mapped < 0 ? kFloatCodeMaskOnly : static_cast<std::uint8_t>(mapped);
}

Rect16 ClipToImage(const Rect16& r, const ImageBuffer& base)
{
    Rect16 c;
    c.left = std::max<std::int16_t>(r.left, 0);
    c.top = std::max<std::int16_t>(r.top, 0);
    c.right = static_cast<std::int16_t>(std::min<std::int32_t>(r.right, base.width));
    c.bottom = static_cast<std::int16_t>(std::min<std::int32_t>(r.bottom, base.height));
    return c;
}

bool IsEmpty(const Rect16& r) { return !(r.left < r.right && r.top < r.bottom); }

Rect16 PieceRect(const ImageBuffer& piece)
{
    Rect16 r = piece.bounds;
    r.left = static_cast<std::int16_t>(r.left + piece.x);
    r.right = static_cast<std::int16_t>(r.right + piece.x);
    r.top = static_cast<std::int16_t>(r.top + piece.y);
    r.bottom = static_cast<std::int16_t>(r.bottom + piece.y);
    return r;
}

Rect16 RowRect(int left, int top, int count)
{
    return {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(left + count),
            static_cast<std::int16_t>(top + 1)};
}

// Copies the rectangle of the base (its channels of baseCode with its mask)
// into the piece at (0, 0): the piece's mask becomes the selection's.
Status CopyThroughSelection(const ImageBuffer& piece, std::uint8_t pieceCode, const ImageBuffer& base,
                            std::uint8_t baseCode, const Rect16& rect)
{
    const int bytes = BytesOf(pieceCode);
    const int width = rect.right - rect.left;
    const int chunk = std::min(width, kChunkBytes / bytes);
    TmmRegionLoan region(base.storeHandle, static_cast<std::uint32_t>(chunk * bytes), ViewForDepth(base.depth));
    if (Status s = region.status(); s < 0)
        return s;
    for (int y = 0; y < rect.bottom - rect.top; ++y) {
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x);
            if (Status s = TmmRebindRegion(region.get(), base.storeHandle); s < 0)
                return s;
            region->requested = baseCode;
            region->rect = RowRect(rect.left + x, rect.top + y, n);
            if (Status s = TmmGetRegion(region.get()); s < 0)
                return s;
            if (Status s = TmmRebindRegion(region.get(), piece.storeHandle); s < 0)
                return s;
            region->requested = pieceCode;
            region->rect = RowRect(x, y, n);
            if (Status s = TmmPutRegion(region.get()); s < 0)
                return s;
        }
    }
    return kStatusOk;
}

// Blends the colour into the channels of channelCode through the selection
// mask, over the rectangle.
Status BlendFill(ImageRecord* image, const Rect16& rect, std::int16_t channelCode, std::uint32_t colour)
{
    const ImageBuffer& base = image->buffers[0];
    const auto channels = static_cast<std::uint8_t>(channelCode & 0x7F);
    const int bytes = BytesOf(channels);
    if (bytes == 0)
        return -1;
    const int width = rect.right - rect.left;
    const int chunk = std::min(width, kChunkBytes / bytes);
    TmmRegionLoan region(base.storeHandle, static_cast<std::uint32_t>(chunk * bytes),
                         static_cast<std::uint8_t>(ViewForDepth(base.depth) | kTmmModeBlend));
    if (Status s = region.status(); s < 0)
        return s;
    std::array<std::uint8_t, 4> value{};
    for (int k = 0; k < 4; ++k)
        value[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(colour >> (8 * k));
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x);
            region->requested = channels;
            region->rect = RowRect(rect.left + x, y, n);
            if (Status s = TmmGetRegion(region.get()); s < 0)
                return s;
            for (int p = 0; p < n; ++p)
                std::memcpy(region->data + p * bytes, value.data(), static_cast<std::size_t>(bytes));
            if (Status s = TmmPutRegion(region.get()); s < 0)
                return s;
        }
    }
    return kStatusOk;
}

int FillKindFor(int code) { return code == kFloatCodeCmyk ? 4 : code == kFloatCodeRgb ? 3 : 1; }

bool InRange(int value, const std::uint16_t pair[2]) { return value >= pair[0] && value <= pair[1]; }
bool IsFull(const std::uint16_t pair[2]) { return pair[0] == 0 && pair[1] == kRangeFull; }

int Grey(const std::uint8_t* rgb) { return PixGrey(rgb[0], rgb[1], rgb[2]); }

// The destination channel a single-channel piece of this code writes when the
// destination holds every channel (-1: none of the colour channels).
int SingleChannelIndex(std::uint8_t code)
{
    for (int bit = 0; bit < 4; ++bit)
        if (code & (1 << bit))
            return bit;
    return -1;
}

}  // namespace

// ---- options -----------------------------------------------------------------------

namespace {

// Whole opacity, normal mode, full ranges: the piece covers what lies under it.
FloatingOptions PlainOptions()
{
    FloatingOptions o{};
    o.set = 1;
    o.opacity = 100;
    o.mode = kFloatBlendNormal;
    for (int k = 0; k < 4; ++k) {
        o.pieceRanges[k][0] = o.imageRanges[k][0] = 0;
        o.pieceRanges[k][1] = o.imageRanges[k][1] = kRangeFull;
    }
    return o;
}

}  // namespace

void FloatingDefaults()
{
    FloatingOptions& o = S().options;
    if (!o.set)
        o = PlainOptions();
}

void FloatingSetDefaults(const FloatingOptions& options) { S().options = options; }

const FloatingOptions& FloatingGetOptions() { return S().options; }

namespace {

bool KeepsOwnOptions(const ImageRecord* image)
{
    FloatingOptions own{};
    std::memcpy(&own, image->pieceOptions, sizeof own);
    return own.set != 0;
}

}  // namespace

FloatingOptions FloatingOptionsOf(const ImageRecord* image)
{
    if (image && image->currentPlane == kPlaneFloating && KeepsOwnOptions(image)) {
        FloatingOptions own{};
        std::memcpy(&own, image->pieceOptions, sizeof own);
        return own;
    }
    FloatingDefaults();
    return S().options;
}

void FloatingSetOptionsOf(ImageRecord* image, const FloatingOptions& options)
{
    S().options = options;
    if (image && ImageHasFloating(image))
        std::memcpy(image->pieceOptions, &options, sizeof options);
}

void FloatingKeepOptions(ImageRecord* image)
{
    if (!image || !ImageHasFloating(image) || KeepsOwnOptions(image))
        return;
    FloatingDefaults();
    std::memcpy(image->pieceOptions, &S().options, sizeof(FloatingOptions));
}

void FloatingFollowControls(ImageRecord* image)
{
    if (ImageHasFloating(image))
        image->floatingFlags = static_cast<std::uint16_t>(image->floatingFlags & ~kFloatFlagPlain);
}

// ---- pieces ------------------------------------------------------------------------

bool ImageHasFloating(const ImageRecord* image)
{
    return image && image->imageType != kImageTypeReaderTarget && image->currentPlane > kPlaneImage;
}

Status ImageMakeFloating(ImageRecord* image, std::int16_t channelCode, int mode, std::uint32_t fillValue)
{
    if (!image)
        return -1;
    const int mapped = LiftCode(channelCode);
    if (mapped < 0)
        return -1;
    ImageBuffer& base = image->buffers[0];
    const Rect16 selection = ClipToImage(base.bounds, base);
    if (base.storeHandle <= 0 || IsEmpty(selection))
        return -1;

    ImageBuffer piece = base;
    piece.storeHandle = 0;
    piece.x = selection.left;
    piece.y = selection.top;
    piece.width = static_cast<std::uint16_t>(selection.right - selection.left);
    piece.height = static_cast<std::uint16_t>(selection.bottom - selection.top);
    ImgBufFullRect(&piece.bounds, &piece);
    const int bytes = BytesOf(static_cast<std::uint8_t>(mapped));
    if (bytes == 2 && piece.depth >= 24) {
        piece.depth = 8;
        piece.imageType = kImageTypeGrey;
    }
    piece.bytesPerRow = static_cast<std::uint32_t>((bytes - 1) * piece.width);
    if (ImgBufAlloc(&piece, true, image->imageId) <= 0)
        return kStatusNoMemory;

    ProgressSetText(kTextFloatLift);
    ProgressUpdate(kProgressBegin, 0);
    // A piece of three channels lifted from CMYK keeps them; otherwise the
    // piece holds every channel of its own depth.
    const std::uint8_t storageCode = bytes == 2 ? kFloatCodeSingle : static_cast<std::uint8_t>(mapped);
    Status st = CopyThroughSelection(piece, storageCode, base, static_cast<std::uint8_t>(mapped), selection);
    if (st >= 0 && mode == kFloatLiftCut) {
        ProgressUpdate(kProgressStep, 50);
        const std::int16_t kind = static_cast<std::int16_t>(FillKindFor(mapped));
        st = Hooks().solidFill ? Hooks().solidFill(image, selection, channelCode, kind, fillValue)
                                 : BlendFill(image, selection, channelCode, fillValue);
    }
    ProgressUpdate(kProgressEnd, 0);
    if (st < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return st;
    }
    // The piece is discarded together with its image: one that cannot join the
    // image's ring would outlive it, so the lift fails (the caller steps back).
    if (const Status s = TmmAttachLayer(base.storeHandle, piece.storeHandle); s < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return s;
    }
    image->buffers[1] = piece;
    image->currentPlane = kPlaneFloating;
    image->floatingFlags = static_cast<std::uint16_t>(kFloatFlag0 | (channelCode & 0xFF));
    FloatingDefaults();
    return kStatusOk;
}

bool ImageDropFloating(ImageRecord* image)
{
    if (!image)
        return false;
    const bool answer = SelectionFloatingHasFlags(image) && !(MarqueeOptions() & 1);
    ImageBuffer& piece = image->buffers[1];
    // Only this version goes: older versions of the piece belong to older
    // versions of the image, which undo returns to.
    if (piece.storeHandle > 0)
        ImgBufFree(&piece, true, image->imageId);
    piece = ImageBuffer{};
    image->currentPlane = kPlaneImage;
    // The next piece starts from the program's options.
    std::memset(image->pieceOptions, 0, sizeof image->pieceOptions);
    SelectionDeactivate(image);
    return answer;
}

Status ImageMergeFloating(ImageRecord* image)
{
    if (!image || image->buffers[1].storeHandle <= 0)
        return kStatusOk;
    auto& s = S();
    ProgressSetText(kTextFloatMerge);
    ProgressUpdate(kProgressBegin, 0);
    const ImageBuffer& base = image->buffers[0];
    const ImageBuffer& piece = image->buffers[1];
    std::uint8_t code = MergeCode(image->floatingFlags & 0xFF);
    // A mask-only piece is composited as mask and one value, as the screen shows it.
    const std::uint8_t baseCode = code == kFloatCodeMaskOnly ? kFloatCodeSingle : code;
    const Rect16 target = ClipToImage(PieceRect(piece), base);
    if (IsEmpty(target)) {
        ProgressUpdate(kProgressEnd, 0);
        return kStatusOk;
    }
    const int bytes = BytesOf(baseCode);
    const int width = target.right - target.left;
    const int chunk = std::min(width, kChunkBytes / bytes);
    Status st = kStatusOk;
    {
        TmmRegionLoan region(base.storeHandle, static_cast<std::uint32_t>(chunk * bytes), ViewForDepth(base.depth));
        st = region.status();
        if (st >= 0) {
            s.merging = true;
            st = FloatingOverlayBegin(image, code);
            s.merging = false;
        }
        const int rows = target.bottom - target.top;
        for (int y = target.top; st >= 0 && y < target.bottom; ++y) {
            for (int x = target.left; st >= 0 && x < target.right; x += chunk) {
                const int n = std::min(chunk, target.right - x);
                region->requested = baseCode;
                region->rect = RowRect(x, y, n);
                if ((st = TmmGetRegion(region.get())) < 0)
                    break;
                if ((st = FloatingOverlayRow(image, region->data, n, region->rect, false)) < 0)
                    break;
                st = TmmPutRegion(region.get());
            }
            ProgressUpdate(kProgressStep, (y - target.top + 1) * 100 / rows);
        }
        FloatingOverlayEnd();
    }
    ProgressUpdate(kProgressEnd, 0);
    return st < 0 ? st : kStatusOk;
}

Status FloatingMergeAndDrop(ImageRecord* copy)
{
    if (Status st = ImageMergeFloating(copy); st < 0)
        return st;
    ImageDropFloating(copy);
    return kStatusOk;
}

Status ImageFloatingToSelection(ImageRecord* image)
{
    if (!image || image->buffers[1].storeHandle <= 0)
        return kStatusOk;
    auto& s = S();
    ProgressUpdate(kProgressBegin, 0);
    const int toolKind = Hooks().currentToolKind ? Hooks().currentToolKind() : 0;
    const std::uint16_t flags = image->floatingFlags;
    const bool ownMask = (flags & kFloatFlag0) != 0;
    const bool outline = (flags & kFloatFlag3) != 0;
    ImageBuffer& base = image->buffers[0];
    // The piece's own mask replaces the selection: a selection that cannot be
    // cleared first would be merged into, so the piece stays and the failure shows.
    if (ownMask && toolKind != kToolKindSelect) {
        if (const Status st = SelectionCommand(image, kSelectNone); st < 0) {
            ProgressUpdate(kProgressEnd, 0);
            return st;
        }
    }
    s.writeMask = true;
    s.compositeColour = true;
    ProgressSetText(kTextFloatToSelection);
    if (toolKind == kToolKindSelect) {
        if (outline) {
            // A mask not cleared first would keep the old selection beside the
            // piece's outline: the piece stays and the failure shows.
            if (TmmSelectPlane(static_cast<TmmHandle>(base.storeHandle + ImgBufMaskPlaneIndex())) >= 0) {
                if (const Status st = TmmFillRect(0, 0, 0, base.height, base.width); st < 0) {
                    s.writeMask = false;
                    ProgressUpdate(kProgressEnd, 0);
                    return st;
                }
            }
            s.compositeColour = false;
        } else {
            s.writeMask = false;
        }
    }
    const Status st = ImageMergeFloating(image);
    s.writeMask = false;
    s.compositeColour = true;
    if (st < 0) {
        // The piece stays: dropping it now would lose what it holds.
        ProgressUpdate(kProgressEnd, 0);
        return st;
    }
    base.bounds = ClipToImage(PieceRect(image->buffers[1]), base);
    ImageDropFloating(image);
    SelectionReset(image);
    if (toolKind == kToolKindSelect && !outline)
        ImgBufFullRect(&base.bounds, &base);
    ProgressUpdate(kProgressEnd, 0);
    return kStatusOk;
}

// ---- compositing ---------------------------------------------------------------------

void FloatingCompositeRow(const FloatingComposite& c, std::uint8_t* destination, const std::uint8_t* piece,
                          int count)
{
    const FloatingOptions& o = c.options;
    const std::uint8_t code = static_cast<std::uint8_t>(c.codeWord & 0xFF);
    const std::uint16_t flags = c.codeWord;
    const bool maskOnly = code == kFloatCodeMaskOnly;
    const bool ownMask = (flags & kFloatFlag0) != 0;
    const bool followImageMask = (flags & (kFloatFlag1 | kFloatFlag2)) != 0;
    const int channels = c.pieceBytes - 1;
    const bool singleValue = c.pieceBytes == 2;
    const std::uint8_t mappedCode = MergeCode(code);
    const bool pasteControls = (c.depth == 8 && mappedCode == kFloatCodeSingle) ||
                               (c.depth == 24 && mappedCode == kFloatCodeRgb);
    bool narrowSingle = false;
    bool narrowColour = false;
    if (pasteControls) {
        narrowSingle = !IsFull(o.pieceRanges[c.rangePair]) || !IsFull(o.imageRanges[c.rangePair]);
        for (int k = 0; k < 4; ++k)
            narrowColour = narrowColour || !IsFull(o.pieceRanges[k]) || !IsFull(o.imageRanges[k]);
    }
    // Where the piece's channels go in the destination.
    const bool destinationWhole = c.destinationBytes > 2;
    const int singleIndex = SingleChannelIndex(code);
    std::array<std::uint8_t, 4> value{};

    for (int i = 0; i < count; ++i, destination += c.destinationBytes, piece += c.pieceBytes) {
        if (c.target == kFloatCodeMaskOnly) {
            destination[0] = 255;
            destination[1] = maskOnly ? piece[1] : piece[0];
            continue;
        }
        // The piece's values and the image's values under them.
        std::memcpy(value.data(), piece + 1, static_cast<std::size_t>(channels));
        std::uint8_t* image = nullptr;
        if (channels == 1)
            image = destinationWhole ? (singleIndex >= 0 && 1 + singleIndex < c.destinationBytes
                                            ? destination + 1 + singleIndex
                                            : nullptr)
                                     : destination + 1;
        else
            image = destination + 1;

        if (pasteControls && image) {
            if (singleValue && !c.indexed) {
                if (narrowSingle &&
                    (!InRange(image[0], o.imageRanges[c.rangePair]) || !InRange(value[0], o.pieceRanges[c.rangePair])))
                    value[0] = image[0];
                if ((o.mode == kFloatBlendLighter && image[0] > value[0]) ||
                    (o.mode == kFloatBlendDarker && image[0] < value[0]))
                    value[0] = image[0];
            } else {
                const std::uint8_t* imageRgb = c.indexed ? c.palette[image[0]] : image;
                const std::uint8_t* pieceRgb = c.indexed ? c.palette[value[0]] : value.data();
                if (narrowColour) {
                    bool keep = InRange(std::max({imageRgb[0], imageRgb[1], imageRgb[2]}), o.imageRanges[0]) &&
                                InRange(std::max({pieceRgb[0], pieceRgb[1], pieceRgb[2]}), o.pieceRanges[0]);
                    for (int k = 0; k < 3 && keep; ++k)
                        keep = InRange(imageRgb[k], o.imageRanges[k + 1]) && InRange(pieceRgb[k], o.pieceRanges[k + 1]);
                    if (!keep)
                        std::memcpy(value.data(), image, static_cast<std::size_t>(channels));
                }
                const std::uint8_t* nowRgb = c.indexed ? c.palette[value[0]] : value.data();
                const int imageGrey = Grey(imageRgb);
                const int pieceGrey = Grey(nowRgb);
                if ((o.mode == kFloatBlendLighter && imageGrey > pieceGrey) ||
                    (o.mode == kFloatBlendDarker && imageGrey < pieceGrey))
                    std::memcpy(value.data(), image, static_cast<std::size_t>(channels));
            }
        }

        const std::uint8_t m = maskOnly ? piece[1] : piece[0];
        if (c.writeMask && ownMask)
            destination[0] = m;
        if (!image)
            continue;

        if (c.indexed) {
            const std::uint8_t coverage = ownMask ? m : destination[0];
            if (o.opacity >= kIndexedOpacityMin && coverage >= kIndexedCoverageMin && (!ownMask || c.compositeColour))
                image[0] = value[0];
            continue;
        }
        if (!c.compositeColour)
            continue;
        int g = maskOnly ? 100 : m == 255 ? o.opacity : m == 0 ? 0 : (o.opacity * m) >> 8;
        // A wholly selected pixel keeps the weight, as a wholly covered one
        // does above: scaled by 255/256 it lost a percent of the piece.
        if (followImageMask && !maskOnly && destination[0] != 255)
            g = (g * destination[0]) >> 8;
        if (g <= 0)
            continue;
        if (g >= 100) {
            std::memcpy(image, value.data(), static_cast<std::size_t>(channels));
            continue;
        }
        for (int k = 0; k < channels; ++k)
            image[k] = static_cast<std::uint8_t>((image[k] * (100 - g) + value[static_cast<std::size_t>(k)] * g + 50) /
                                                 100);
    }
}

Status FloatingOverlayBegin(ImageRecord* image, std::uint8_t targetCode)
{
    auto& s = S();
    s.overlayActive = false;
    // While a drag is under way the record's piece may be the image itself.
    if ((s.tracking && !s.merging) || !image || image->buffers[1].storeHandle <= 0)
        return kStatusOk;
    const ImageBuffer& piece = image->buffers[1];
    FloatingComposite c;
    c.target = targetCode;
    c.codeWord = image->floatingFlags;
    if ((c.codeWord & 0xFF) == kFloatCodeCmyk && targetCode == kFloatCodeRgb)
        c.codeWord = static_cast<std::uint16_t>((c.codeWord & 0xFF00) | kFloatCodeRgb);
    c.depth = piece.depth;
    std::uint8_t view = kTmmViewNative;
    std::uint8_t regionCode = kFloatCodeSingle;
    const std::uint8_t pieceCode = static_cast<std::uint8_t>(c.codeWord & 0xFF);
    if (piece.depth == 24 || piece.depth == 32) {
        view = ViewForDepth(piece.depth);
        if (targetCode == kFloatCodeMaskOnly) {
            regionCode = kFloatCodeSingle;
        } else if (piece.depth == 24 && targetCode == kFloatCodeRgb) {
            regionCode = kFloatCodeRgb;
            c.rangePair = 1;
        } else if (piece.depth == 32 && (targetCode == kFloatCodeCmyk || targetCode == kFloatCodeRgb)) {
            regionCode = pieceCode == kFloatCodeRgb ? kFloatCodeRgb : kFloatCodeCmyk;
            c.rangePair = 1;
        } else {
            return kStatusOk;
        }
    } else {
        if (targetCode == kFloatCodeRgb || targetCode == kFloatCodeCmyk)
            return kStatusOk;
        c.indexed = piece.imageType == kImageTypeIndexed && targetCode != kFloatCodeMaskOnly;
        c.palette = image->palette;
    }
    c.pieceBytes = BytesOf(regionCode);
    c.destinationBytes = targetCode == kFloatCodeMaskOnly ? 2 : BytesOf(targetCode);
    c.writeMask = s.writeMask;
    c.compositeColour = s.compositeColour;
    if (!s.options.set)
        FloatingDefaults();
    // The paste controls are for what is pasted or lifted by hand; a piece a
    // transform made stands for the picture itself and covers what it lies on.
    c.options = (c.codeWord & kFloatFlagPlain) ? PlainOptions() : FloatingOptionsOf(image);
    const int columns = std::max(1, std::min<int>(piece.width, kChunkBytes / c.pieceBytes));
    TmmRegionDesc* region =
        TmmAllocRegion(piece.storeHandle, static_cast<std::uint32_t>(columns * c.pieceBytes), view);
    if (!region)
        return kStatusNoMemory;
    if (region->status < 0 && region->status != kTmmRegionUnbound) {
        // Freeing only fails for a buffer that is not ours.
        (void)TmmFreeRegion(region);
        return kStatusNoMemory;
    }
    region->requested = regionCode;
    s.composite = c;
    s.region = region;
    s.regionCode = regionCode;
    s.regionColumns = columns;
    s.overlayActive = true;
    return kStatusOk;
}

Status FloatingOverlayRow(ImageRecord* image, std::uint8_t* destination, int rowLength, const Rect16& band,
                          bool convert)
{
    auto& s = S();
    if (!s.overlayActive || !image || !destination)
        return kStatusOk;
    const ImageBuffer& piece = image->buffers[1];
    Rect16 area = PieceRect(piece);
    area.left = std::max(area.left, band.left);
    area.top = std::max(area.top, band.top);
    area.right = std::min(area.right, band.right);
    area.bottom = std::min(area.bottom, band.bottom);
    if (IsEmpty(area))
        return kStatusOk;
    const FloatingComposite& c = s.composite;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; x += s.regionColumns) {
            const int n = std::min(s.regionColumns, area.right - x);
            s.region->requested = s.regionCode;
            s.region->rect = RowRect(x - piece.x, y - piece.y, n);
            if (Status st = TmmGetRegion(s.region); st < 0)
                return st;
            if (convert && Hooks().applyToneTables)
                Hooks().applyToneTables(s.region->data, n, c.pieceBytes);
            const std::ptrdiff_t at =
                (static_cast<std::ptrdiff_t>(y - band.top) * rowLength + (x - band.left)) * c.destinationBytes;
            FloatingCompositeRow(c, destination + at, s.region->data, n);
        }
    }
    return kStatusOk;
}

void FloatingOverlayEnd()
{
    auto& s = S();
    // Freeing only fails for a buffer that is not ours.
    if (s.region)
        (void)TmmFreeRegion(s.region);
    s.region = nullptr;
    s.overlayActive = false;
}

int FloatingOverlayDestinationBytes() { return S().overlayActive ? S().composite.destinationBytes : 0; }

Status FloatingReadShown(ImageRecord* image, std::uint8_t targetCode, const Rect16& rect, std::uint8_t* out)
{
    if (!image || !out || IsEmpty(rect) ||
        (targetCode != kFloatCodeSingle && targetCode != kFloatCodeRgb && targetCode != kFloatCodeCmyk))
        return -1;
    const ImageBuffer& base = image->buffers[0];
    const int bytes = BytesOf(targetCode);
    const auto size = static_cast<std::size_t>(rect.right - rect.left) * (rect.bottom - rect.top) * bytes;
    {
        TmmRegionLoan region(base.storeHandle, static_cast<std::uint32_t>(size), ViewForDepth(base.depth));
        if (Status s = region.status(); s < 0)
            return s;
        region->requested = targetCode;
        region->rect = rect;
        if (Status s = TmmGetRegion(region.get()); s < 0)
            return s;
        std::memcpy(out, region->data, size);
    }
    if (!ImageHasFloating(image))
        return kStatusOk;
    // The overlay's state is the display's too: it is taken and given back
    // between two paints.
    if (Status s = FloatingOverlayBegin(image, targetCode); s < 0)
        return s;
    const Status s = FloatingOverlayRow(image, out, rect.right - rect.left, rect, false);
    FloatingOverlayEnd();
    return s;
}

// ---- pasting ---------------------------------------------------------------------------

namespace {

Status FloatingWriteBand(TmmRegionDesc* region)
{
    auto& s = S();
    const TmmHandle own = region->image;
    const Rect16 converted = region->rect;
    if (TmmRebindRegion(region, s.pasteTarget) < 0) {
        // Back to its own image as well as it goes; the failure answered is the first.
        (void)TmmRebindRegion(region, own);
        return -1;
    }
    region->requested = static_cast<std::uint8_t>(s.pasteCode);
    // The band's rectangle is in the target's own pixels; wide rows come in
    // column pieces, so its columns are taken as they are.
    region->rect = converted;
    region->rect.Offset(s.pasteRect.left, s.pasteRect.top);
    const Status written = TmmPutRegion(region);
    region->rect = converted;
    // A buffer left unbound answers its own failure at its next transfer.
    (void)TmmRebindRegion(region, own);
    return written < 0 ? -1 : 1;
}

}  // namespace

Status FloatingConvertForPaste(ImageBuffer* target, const ImageBuffer& copy, std::int16_t channelCode,
                               const PalEntry* copyPalette, const ImageRecord* targetPalette)
{
    if (!target || target->storeHandle <= 0 || copy.storeHandle <= 0)
        return kStatusNoMemory;
    auto& s = S();
    s.pasteTarget = target->storeHandle;
    s.pasteCode = channelCode;
    s.pasteRect = target->bounds;
    std::uint32_t flags = 0x1;
    if (target->depth == 1)
        flags = 0x10;
    else if (target->imageType == kImageTypeIndexed)
        flags = 0x1000;
    const std::uint8_t* inverse = PalGetInverseMap();
    bool builtMap = false;
    std::array<PalEntry, kPalEntries> destination{};
    const PalEntry* destinationPalette = nullptr;
    if (target->imageType == kImageTypeIndexed && targetPalette) {
        const int count = std::clamp<int>(targetPalette->colourCount, 0, kPalEntries);
        inverse = PalBuildInverseMap(std::span<const PalTriple>(targetPalette->palette, kPalEntries), count);
        builtMap = true;
        for (int i = 0; i < count; ++i)
            destination[static_cast<std::size_t>(i)] = {targetPalette->palette[i][0], targetPalette->palette[i][1],
                                                        targetPalette->palette[i][2], 0};
        destinationPalette = destination.data();
    }
    Rect16 source;
    ImgBufFullRect(&source, &copy);
    const Status st = ImageScaleConvert(copy, source, *target, flags, channelCode, 0, FloatingWriteBand, inverse,
                                        copyPalette, destinationPalette);
    if (st != 0)
        ProgressUpdate(kProgressEnd, 0);
    if (builtMap)
        PalFree();
    s.pasteTarget = 0;
    if (st < 0 && st != kStatusCancelled)
        return kStatusNoMemory;
    return st;
}

// ---- dragging ---------------------------------------------------------------------------

bool FloatingIsTracking() { return S().tracking; }

void FloatingCancelTrack()
{
    auto& s = S();
    if (!s.tracking)
        return;
    s.tracking = false;
    s.dragMode = kFloatDragMove;
    // The image gets back the record it had before the drag (the piece where
    // it was), unless it is gone meanwhile.
    if (ImageRecordIsLive(s.image) && s.image->imageId == s.saved.imageId)
        *s.image = s.saved;
    s.image = nullptr;
}

int FloatingTrackMouse(ViewContext* view, int message, int x, int y)
{
    auto& s = S();
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    const int numerator = view->zoomNumerator > 0 ? view->zoomNumerator : 1;
    const int denominator = view->zoomDenominator > 0 ? view->zoomDenominator : 1;
    Point16 point{static_cast<std::int16_t>((view->visible.left + x) * denominator / numerator),
                  static_cast<std::int16_t>((view->visible.top + y) * denominator / numerator)};
    switch (message) {
    case kMouseLeftDown:
    case kMouseRightDown: {
        if (!SelectionHitTest(image, point))
            return 0;
        // A drag whose release never came (the window closed, the pointer
        // was taken) is given up first: its record goes back to its own
        // image, never to this one.
        if (s.tracking && s.image != image)
            FloatingCancelTrack();
        if (!s.tracking) {
            const bool left = message == kMouseLeftDown;
            s.saved = *image;
            s.image = image;
            s.tracking = true;
            SetToolCursor(kFloatDragCursor);
            image->modified = 1;
            if (image->currentPlane == kPlaneImage) {
                ImageBuffer piece = image->buffers[0];
                const Rect16 selection = image->buffers[0].bounds;
                piece.x = selection.left;
                piece.y = selection.top;
                piece.width = static_cast<std::uint16_t>(std::max(0, selection.right - selection.left));
                piece.height = static_cast<std::uint16_t>(std::max(0, selection.bottom - selection.top));
                ImgBufFullRect(&piece.bounds, &piece);
                image->buffers[1] = piece;
                image->currentPlane = kPlaneFloating;
                s.dragMode = left ? kFloatDragLiftMove : kFloatDragLiftCopy;
            } else {
                s.dragMode = left ? kFloatDragMove : kFloatDragDuplicate;
            }
            const ImageBuffer& piece = image->buffers[1];
            s.startOrigin = {piece.x, piece.y};
            s.offset = {static_cast<std::int16_t>(point.x - piece.x), static_cast<std::int16_t>(point.y - piece.y)};
            s.last = {-1, -1};
        }
        return 1;
    }
    case kMouseMove: {
        if (!s.tracking || s.image != image)
            return 0;
        SetToolCursor(kFloatDragCursor);
        point.x = static_cast<std::int16_t>(std::clamp<int>(point.x, 0, image->width));
        point.y = static_cast<std::int16_t>(std::clamp<int>(point.y, 0, image->height));
        if (point.x == s.last.x && point.y == s.last.y)
            return 1;
        // The marquee is only drawn: a failed step leaves the screen as it
        // was. The first move has none to erase.
        if (s.last.x != -1 || s.last.y != -1)
            (void)DrawMarquee(view, kMarqueeStepErase);
        const Point16 windowPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        if (Hooks().pointNeedsScroll && Hooks().autoScroll && Hooks().pointNeedsScroll(view, windowPoint))
            Hooks().autoScroll(view, windowPoint);
        ImageBuffer& piece = image->buffers[1];
        // At least this much of the piece stays inside: 16 pixels, or all of a
        // smaller piece or image, so the limits never cross.
        auto place = [](int origin, int pieceSize, int imageSize) {
            const int keep = std::min({kFloatDragKeepInside, pieceSize, imageSize});
            return std::clamp(origin, keep - pieceSize, imageSize - keep);
        };
        piece.x = static_cast<std::int16_t>(place(point.x - s.offset.x, piece.width, image->width));
        piece.y = static_cast<std::int16_t>(place(point.y - s.offset.y, piece.height, image->height));
        (void)DrawMarquee(view, kMarqueeStepDraw);
        s.last = point;
        return 1;
    }
    case kMouseLeftUp:
    case kMouseRightUp: {
        if (!s.tracking)
            return 0;
        if (s.image != image) {
            FloatingCancelTrack();
            return 0;
        }
        // Only a marquee the moves drew is erased: inverting one that was
        // never drawn would leave the piece's box inverted on the screen.
        if (s.last.x != -1 || s.last.y != -1)
            (void)DrawMarquee(view, kMarqueeStepErase);
        s.tracking = false;
        s.image = nullptr;
        const Point16 end{image->buffers[1].x, image->buffers[1].y};
        *image = s.saved;
        // A release where the press was (a click, or a drag brought back)
        // changes no pixels: nothing is lifted, stamped or moved, so the
        // paste controls' options meet nothing they should not.
        if (end.x == s.startOrigin.x && end.y == s.startOrigin.y) {
            s.dragMode = kFloatDragMove;
            return 1;
        }
        int code = kFloatCodeMove;
        switch (s.dragMode) {
        case kFloatDragDuplicate: code = kFloatCodePlaceCopy; break;
        case kFloatDragLiftMove: code = kFloatCodeCut; break;
        case kFloatDragLiftCopy: code = kFloatCodeCopy; break;
        default: code = kFloatCodeMove; break;
        }
        if (code != kFloatCodeCopy)
            ProgressSetText(kTextFloatDrag);
        s.dragMode = kFloatDragMove;
        const auto channelCode = static_cast<std::int16_t>(view->displayMode & 0xFF);
        const Status st = Hooks().applyCommand ? Hooks().applyCommand(image, channelCode, code, end)
                                               : FloatApplyCommand(image, channelCode, code, end);
        return st == kStatusOk ? 1 : 0;
    }
    default: return 0;
    }
}

void FloatingRedrawOutline(ViewContext* view)
{
    if (!view || !view->image || !Hooks().xorRectangle)
        return;
    const ImageBuffer& piece = view->image->buffers[1];
    const int numerator = view->zoomNumerator > 0 ? view->zoomNumerator : 1;
    const int denominator = view->zoomDenominator > 0 ? view->zoomDenominator : 1;
    auto toWindow = [&](int v, int scroll) {
        return static_cast<std::int16_t>(v * numerator / denominator - scroll);
    };
    const Rect16 r{toWindow(piece.x, view->visible.left), toWindow(piece.y, view->visible.top),
                   toWindow(piece.x + piece.width, view->visible.left),
                   toWindow(piece.y + piece.height, view->visible.top)};
    Hooks().xorRectangle(view, r);
}

void FloatingResetForTests()
{
    FloatingOverlayEnd();
    S() = FloatState{};
}
