/*
 * Turns image rows into the bytes that screen drawing takes: grey-and-flag bytes, palette indices
 * or colour pixels. DisplayRowsPrepare picks one of two paths from the view's mode and the image's
 * depth: a region read from the store, or blocks handed in by the caller and copied to a work
 * block. DisplayRowsRead runs a rectangle through that path, and DisplayRowsRelease frees what the
 * preparation took. The three share one static PrepState besides the caller's DisplayPrep, so only
 * one preparation can be open at a time. RenderRegion32 works apart from them and converts a
 * rectangle into a new memory block.
 */
#include "view/display_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "core/progress.h"
#include "store/color_space.h"
#include "store/region_convert.h"
#include "store/separation.h"
#include "view/display_device.h"
#include "view/ports.h"

namespace {

constexpr std::uint8_t kWhite = 255;
// Pixels converted per step where a conversion needs a side buffer.
constexpr std::size_t kRunPixels = 256;

// Holds what DisplayRowsRead needs but DisplayPrep does not carry. The work block stays locked
// from the preparation to the release.
struct PrepState {
    std::uint8_t tint[3] = {kWhite, kWhite, kWhite};
    int imageDepth = 8;
    int mode = 0;
    std::uint16_t modeWord = 0;
    int channelIndex = -1;  // 0..4 when one byte of each pixel is picked
    bool invertChannel = false;
    bool floatingCurrent = false;
    bool floatingBegun = false;
    BlockHandle work = 0;
    std::uint8_t* workData = nullptr;
    std::array<std::uint8_t, 4 + 3 * 256> paletteRecord{};
};

PrepState& S()
{
    static PrepState state;
    return state;
}

ImageBuffer& ShownBuffer(ImageRecord* image) { return image->buffers[0]; }

// A buffer depth of 0 falls back to the image's own depth, and 1-bit images count as 8-bit because
// their pixels are handled as whole bytes.
int ImageDepthOf(const ImageRecord* image)
{
    const int depth = image->buffers[0].depth ? image->buffers[0].depth : image->bitsPerPixel;
    return depth == 1 ? 8 : depth;
}

// Needs the selection bit 0x80 and the three lowest channel bits together, so 0x87 and 0x8F pass
// while a single channel such as 0x82 does not.
bool IsFullColourMode(int mode) { return (mode & 0x87) == 0x87; }

// Adds the selection bit 0x80 to a one-channel mode, so mode 4 gives 132 and the pixels arrive as
// (selection, value) pairs. Other modes ask for the selection byte alone.
int ChannelCodeOfMode(int mode)
{
    switch (mode) {
    case 1: return 129;
    case 2: return 130;
    case 4: return 132;
    case 8: return 136;
    case 16: return 144;
    case 32: return 160;
    case 64: return 192;
    default: return 128;
    }
}

// Gives the byte offset inside a pixel whose byte 0 is the selection: mode 4 reads byte 3. Other
// modes give 0, the selection itself.
int ChannelIndexOfMode(int mode)
{
    switch (mode) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
    }
}

// RGB to CMYK and back, as a print shows them; pixels are (selection, r, g, b).
void PrintPreviewRun(std::uint8_t* data, std::size_t count)
{
    // The side buffer holds one run of CMYK, so 600 pixels go in runs of 256, 256 and 88. The
    // selection byte at the start of each pixel is not touched.
    std::array<std::uint8_t, 4 * kRunPixels> cmyk{};
    for (std::size_t done = 0; done < count; done += kRunPixels) {
        const std::size_t n = std::min(kRunPixels, count - done);
        std::uint8_t* p = data + 4 * done;
        TmmRgbToCmyk(n, 4, p + 1, p + 2, p + 3, 4, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3]);
        TmmCmykToRgb(n, 4, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3], 4, p + 1, p + 2, p + 3);
    }
}

// Works on (selection, value) pairs and flips only the value, so (0, 200) becomes (0, 55).
void InvertValues(std::uint8_t* data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        data[2 * i + 1] = static_cast<std::uint8_t>(255 - data[2 * i + 1]);
}

bool PreviewOn(const ViewContext* view) { return view->viewWord != 0 && ViewLayer().rows.applyToneTables; }

}  // namespace

// ---- pixel routines -----------------------------------------------------------------

void PackGreyFlag8(std::uint8_t* data, std::size_t count, bool withMask, bool tintOn)
{
    // Without a mask the input is one byte per pixel, otherwise (selection, value) pairs. Packing
    // in place works forwards because pixel i is written at or before the bytes it is read from.
    if (!withMask) {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = static_cast<std::uint8_t>(data[i] >> 1);
        return;
    }
    // Halving frees the top bit, which marks an unselected pixel: with the tint on, (0, 200) packs
    // to 100 | 0x80 = 228 and (255, 200) to 100. The flag thus picks the TintMap half of the
    // greyTint table.
    if (tintOn) {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = static_cast<std::uint8_t>((data[2 * i + 1] >> 1) | (data[2 * i] == 0 ? 0x80 : 0));
    } else {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = static_cast<std::uint8_t>(data[2 * i + 1] >> 1);
    }
}

void TintOverlay(std::uint8_t* data, std::size_t count, const std::uint8_t tint[3])
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = data + 4 * i;
        if (p[0] != 0)
            continue;
        // Half of the brightest channel is added to the tint so that the picture shows through.
        // Tint (128, 0, 64) over (100, 60, 20) gives m = 50 and the result (178, 0, 114); a zero
        // tint channel stays 0.
        const int m = std::max({p[1], p[2], p[3]}) >> 1;
        for (int c = 0; c < 3; ++c)
            p[1 + c] = tint[c] == 0 ? 0 : static_cast<std::uint8_t>(std::min(tint[c] + m, 255));
    }
}

// Keeps the value whole, unlike PackGreyFlag8, because halving would turn a palette index into a
// different one.
void TakeIndex(std::uint8_t* data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        data[i] = data[2 * i + 1];
}

void ExpandIndexed(std::uint8_t* data, std::size_t count, const std::uint8_t (*palette)[3])
{
    // From the end backwards: each 2-byte pixel becomes 4 bytes in place.
    for (std::size_t i = count; i-- > 0;) {
        // The selection and the palette entry are fetched before any write, since for pixel 0 the
        // four output bytes cover its own input pair.
        const std::uint8_t selection = data[2 * i];
        const std::uint8_t* c = palette[data[2 * i + 1]];
        std::uint8_t* p = data + 4 * i;
        p[3] = c[2];
        p[2] = c[1];
        p[1] = c[0];
        p[0] = selection;
    }
}

void WidenMask(std::uint8_t* data, std::size_t count)
{
    // Runs backwards for the same reason as ExpandIndexed: going forwards, pixel 0 would overwrite
    // the mask byte of pixel 1 before it was read.
    for (std::size_t i = count; i-- > 0;)
        data[2 * i] = data[2 * i + 1] = data[i];
}

void PickChannel(std::uint8_t* target, const std::uint8_t* source, std::size_t count, int pixelBytes, int channel)
{
    for (std::size_t i = 0; i < count; ++i, source += pixelBytes) {
        target[2 * i] = source[0];
        target[2 * i + 1] = source[channel];
    }
}

// With alpha the pairs are (grey, alpha), and an alpha below 128 sets the flag bit: (200, 10)
// gives 228 and (200, 255) gives 100. Without alpha the input is one grey byte per pixel.
void CombineTwoChannel(std::uint8_t* data, std::size_t count, bool withAlpha)
{
    if (!withAlpha) {
        PackGreyFlag8(data, count, false, false);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<std::uint8_t>((data[2 * i] >> 1) | ((data[2 * i + 1] & 0x80) ? 0 : 0x80));
}

// ---- preparation ----------------------------------------------------------------------

const std::uint8_t* DisplayImagePaletteRecord(const ImageRecord* image)
{
    // The record lives in the shared state, so the next call overwrites it and callers must not
    // keep the pointer across calls.
    auto& r = S().paletteRecord;
    const auto identity = static_cast<std::uint16_t>(image->paletteValue);
    const int count = std::clamp<int>(image->colourCount, 0, 256);
    r[0] = static_cast<std::uint8_t>(identity & 0xFF);
    r[1] = static_cast<std::uint8_t>(identity >> 8);
    r[2] = static_cast<std::uint8_t>(count & 0xFF);
    r[3] = static_cast<std::uint8_t>(count >> 8);
    // All 256 colours are copied whatever the count says, so the entries past the count hold the
    // image's own palette bytes.
    std::memcpy(r.data() + 4, image->palette, 3 * 256);
    return r.data();
}

bool DisplayIndexedShownAsIndices(const ImageRecord* image)
{
    // Raw indices only mean the right colours while the animated screen palette is the one of this
    // very image; otherwise the pixels have to be expanded.
    return DisplayPaletteKind() == kPaletteKindPreview && DisplayPaletteIdentity() == image->paletteValue;
}

bool DisplayThroughSeparation(const ViewContext* view)
{
    return view && view->image &&
           (ImageDepthOf(view->image) >= 32 || (view->displayMode & kModeBitPrintPreview) != 0);
}

Status DisplayRowsPrepare(ViewContext* view, DisplayPrep* prep, bool forceRegion)
{
    PrepState& s = S();
    *prep = DisplayPrep{};
    ImageRecord* image = view->image;
    const ImageBuffer& buffer = ShownBuffer(image);
    std::memcpy(s.tint, view->overlayColour, 3);
    s.imageDepth = ImageDepthOf(image);
    s.modeWord = view->displayMode;
    s.channelIndex = -1;
    s.invertChannel = false;
    s.floatingBegun = false;
    int mode = view->displayMode & kModeLowByte;
    const bool overlay = (view->displayMode & kModeBitOverlay) != 0;
    // Mask mode with the overlay bit shows the picture itself with the mask as a tint, so the mode
    // becomes the full one for the image's depth.
    if (mode == kModeMask && overlay)
        mode = s.imageDepth >= 32 ? kModeCmyk : s.imageDepth >= 24 ? kModeRgb : kModeGrey;
    const int type = image->imageType;
    // A white overlay colour counts as no tint.
    const bool white = s.tint[0] == kWhite && s.tint[1] == kWhite && s.tint[2] == kWhite;
    bool tintOn = overlay && !white && mode != kModeMask;
    if ((view->displayMode & kModeBitPrintPreview) || type == 5 || type == kImageTypeGreyAlpha)
        tintOn = false;
    s.floatingCurrent = image->currentPlane == kPlaneFloating;
    // The region path is taken where blocks in the plain channel layout do not suffice: a floating
    // plane, 1-bit data, the mask or extra channels, or grey with alpha.
    bool useRegion = forceRegion || s.floatingCurrent || buffer.depth == 1 || mode == 16 || mode == 32 ||
                     mode == 64 || mode == kModeMask || type == kImageTypeGreyAlpha;
    // Indexed pixels either go out as indices or are expanded to colour through the region path.
    // The tint is dropped in both cases.
    if (type == kImageTypeIndexed && mode == kModeGrey) {
        if (DisplayIndexedShownAsIndices(image)) {
            prep->indexRows = true;
        } else {
            useRegion = true;
            prep->expandIndexed = true;
        }
        tintOn = false;
    }
    // Each set bit of the channel code stands for one byte per pixel, so popcount gives the pixel
    // size: 0x81 means two bytes, 0x87 four.
    int channelCode = 0;
    int outputDepth = 8;
    std::uint8_t regionMode = 1;
    if (s.imageDepth < 24) {
        outputDepth = prep->expandIndexed ? 32 : 8;
        if (type == kImageTypeGreyAlpha)
            channelCode = 3;
        else if (mode == 16 || mode == 32 || mode == 64 || mode == kModeMask)
            channelCode = mode | (useRegion ? 0x80 : 0);
        else
            channelCode = 129;
    } else {
        outputDepth = 32;
        channelCode = s.imageDepth >= 32 ? kModeCmyk : kModeRgb;
        if (!IsFullColourMode(mode)) {
            outputDepth = 8;
            if (useRegion) {
                channelCode = ChannelCodeOfMode(mode);
                if (mode == kModeMask)
                    tintOn = false;
            } else if (mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == kModeMask) {
                // On the block path the whole pixel arrives and DisplayRowsRead picks this one
                // byte, so the channel code stays the full one.
                s.channelIndex = ChannelIndexOfMode(mode);
            } else {
                channelCode = mode;
            }
        }
        if (s.imageDepth >= 32)
            regionMode = 4;
        // Single channels of 32-bit images are shown inverted, so a stored 0 appears as 255.
        if (s.imageDepth >= 32 && (mode == 1 || mode == 2 || mode == 4 || mode == 8))
            s.invertChannel = true;
    }
    s.mode = mode;

    if (useRegion) {
        TmmRegionDesc* region = TmmAllocRegion(buffer.storeHandle, kDisplayRegionBytes, regionMode);
        if (!region)
            return kStatusNoMemory;
        // An unbound region is accepted; other negative states fail here, before prep->region is
        // set, so the release does not see the freed region.
        if (region->status < 0 && region->status != kTmmRegionUnbound) {
            // Freeing only fails for a buffer that is not ours.
            (void)TmmFreeRegion(region);
            return kStatusNoMemory;
        }
        region->callerFlag = 0;
        region->requested = static_cast<std::uint8_t>(channelCode);
        prep->region = region;
        if (s.floatingCurrent && ViewLayer().rows.floatingBegin) {
            if (Status st = ViewLayer().rows.floatingBegin(view, mode); st < 0) {
                // Freeing only fails for a buffer that is not ours.
                (void)TmmFreeRegion(region);
                // Cleared so that a later DisplayRowsRelease does not free the region a second
                // time.
                prep->region = nullptr;
                return st;
            }
            // Remembered so that floatingEnd is called only after a floatingBegin that succeeded.
            s.floatingBegun = true;
        }
    } else {
        // This overwrites the previous handle, so an earlier preparation must have been released
        // by now.
        s.work = BlockAlloc(kDisplayWorkBytes);
        s.workData = s.work ? static_cast<std::uint8_t*>(BlockLock(s.work)) : nullptr;
        if (!s.workData) {
            if (s.work)
                BlockFree(s.work);
            s.work = 0;
            return kStatusNoMemory;
        }
    }

    bool needsConversion = true;
    // Print preview converts every colour, so it always needs the rows converted.
    if (s.imageDepth == 24 && outputDepth == 32 && !tintOn && view->viewWord == 0 &&
        !(view->displayMode & kModeBitPrintPreview))
        needsConversion = false;
    // A code with a single bit is one byte per pixel already and has nothing to separate.
    if (std::popcount(static_cast<unsigned>(channelCode)) == 1)
        needsConversion = false;
    // Unconverted blocks need no selection byte: a code of 0x87 becomes 0x07, and four bytes per
    // pixel become three.
    if (!useRegion && !needsConversion) {
        if (outputDepth == 32)
            outputDepth = 24;
        channelCode &= 0x7F;
    }
    prep->useRegion = useRegion;
    prep->needsConversion = needsConversion;
    prep->outputDepth = outputDepth;
    prep->channelCode = static_cast<std::uint8_t>(channelCode);
    prep->regionMode = regionMode;
    prep->tintOn = tintOn;
    prep->displayMode = mode;
    return kStatusOk;
}

namespace {

// The conversions shared by both paths, on pixels in the prepared channel
// code (or already reduced to pairs); answers the output bytes.
const std::uint8_t* Finish(ViewContext* view, DisplayPrep* prep, std::uint8_t* data, std::size_t pixels, int width,
                           bool withMaskBit)
{
    // The steps run in place and in a fixed order: palette expansion and tone tables, separation,
    // inversion, then tint or packing. The returned pointer is the one passed in.
    PrepState& s = S();
    ImageRecord* image = view->image;
    int mode = prep->displayMode;
    const int rows = width ? static_cast<int>(pixels / width) : 0;
    if (prep->expandIndexed && mode != kModeMask) {
        ExpandIndexed(data, pixels, image->palette);
        // Only the local mode changes, which sends the expanded pixels through the colour branch
        // below.
        mode = kModeRgb;
        if (PreviewOn(view))
            ViewLayer().rows.applyToneTables(data, rows, width, width * 4, 4, kImageTypeRgb, kModeRgb);
    } else if (PreviewOn(view) && !s.floatingCurrent) {
        const int bytes = std::popcount(static_cast<unsigned>(prep->channelCode));
        ViewLayer().rows.applyToneTables(data, rows, width, width * bytes, bytes, image->imageType, mode);
    }
    // Five-byte pixels shrink to four, selection first, so that CMYK can share the RGB steps
    // below.
    if (mode == kModeCmyk)
        SeparatePixelRun(pixels, 5, data, 4, data, true);
    // Comes after the tone tables, so these work on the stored values and not on the inverted
    // ones.
    if (s.invertChannel)
        InvertValues(data, pixels);
    // Has to return here: the code 3 carries no selection bit, and PackGreyFlag8 would read the
    // (grey, alpha) pairs as single pixels.
    if (image->imageType == kImageTypeGreyAlpha) {
        CombineTwoChannel(data, pixels, (prep->channelCode & 0x02) != 0);
        return data;
    }
    // Preparation clears tintOn for print preview, so at most one of the two steps below changes
    // the pixels.
    if (mode == kModeRgb || mode == kModeCmyk) {
        if (prep->tintOn)
            TintOverlay(data, pixels, s.tint);
        if (s.modeWord & kModeBitPrintPreview)
            PrintPreviewRun(data, pixels);
        return data;
    }
    if (prep->indexRows && mode == kModeGrey)
        TakeIndex(data, pixels);
    else
        PackGreyFlag8(data, pixels, withMaskBit, prep->tintOn);
    return data;
}

}  // namespace

const std::uint8_t* DisplayRowsRead(ViewContext* view, DisplayPrep* prep, const Rect16& rect,
                                    const std::uint8_t* blockData, int blockStride)
{
    // The result points into the region or the work block, so it holds only until the next read or
    // the release. A null answer means the read failed or the rectangle was too large.
    PrepState& s = S();
    const int width = rect.Width();
    const std::size_t pixels = static_cast<std::size_t>(width) * rect.Height();
    if (prep->useRegion) {
        TmmRegionDesc* r = prep->region;
        r->rect = rect;
        r->xScale = r->yScale = kTmmScaleOne;
        if (prep->displayMode == kModeMask) {
            if (s.floatingCurrent && ViewLayer().rows.floatingRows) {
                r->rows = static_cast<std::uint16_t>(rect.Height());
                r->columns = static_cast<std::uint16_t>(width);
                // Cleared first, so pixels that the hook leaves alone count as unselected.
                std::memset(r->data, 0, 2 * pixels);
                ViewLayer().rows.floatingRows(view, r, kModeMask, view->viewWord);
            } else {
                if (TmmGetRegion(r) < 0)
                    return nullptr;
                WidenMask(r->data, pixels);
            }
            // The mask alone always packs, with the pair's first byte as selection.
            PackGreyFlag8(r->data, pixels, true, false);
            return r->data;
        }
        if (TmmGetRegion(r) < 0)
            return nullptr;
        // Called after the stored pixels are in, so the hook has them in the region to work on.
        if (s.floatingCurrent && ViewLayer().rows.floatingRows)
            ViewLayer().rows.floatingRows(view, r, prep->displayMode, view->viewWord);
        return Finish(view, prep, r->data, pixels, width, (r->requested & 0x80) != 0);
    }

    // Block path: rows arrive as the store's blocks in the prepared channel code.
    const int inBytes = std::popcount(static_cast<unsigned>(prep->channelCode));
    std::uint8_t* work = s.workData;
    // Room is checked for the widest form the pixels take on the way: 1000 five-byte pixels need
    // 5000 bytes although they end as four-byte ones.
    const std::size_t widest = static_cast<std::size_t>(std::max({inBytes, 2, prep->outputDepth / 8}));
    if (!work || pixels * widest > kDisplayWorkBytes)
        return nullptr;
    const bool pick = (prep->outputDepth == 8 && s.imageDepth >= 24 && s.channelIndex >= 0) ||
                      (s.imageDepth == 8 && prep->displayMode == kModeMask);
    const int channel = s.imageDepth == 8 ? 0 : s.channelIndex;
    // Rows are packed without gaps, since the later steps treat the rectangle as one run of pixels
    // and know no stride.
    for (int y = 0; y < rect.Height(); ++y) {
        const std::uint8_t* from = blockData + static_cast<std::ptrdiff_t>(y) * blockStride;
        if (pick)
            PickChannel(work + static_cast<std::size_t>(y) * width * 2, from, static_cast<std::size_t>(width),
                        inBytes, channel);
        else
            std::memcpy(work + static_cast<std::size_t>(y) * width * inBytes, from,
                        static_cast<std::size_t>(width) * inBytes);
    }
    if (pick) {
        // Picked pairs are (selection, value): finish them as a one-channel view.
        DisplayPrep picked = *prep;
        // Set on a copy, because the caller's code must still describe the incoming blocks at the
        // next read. A 24-bit pixel (0, 10, 200, 30) in mode 2 becomes the pair (0, 200) and packs
        // to 100 without tint.
        picked.channelCode = 0x81;
        if (prep->displayMode == kModeMask) {
            PackGreyFlag8(work, pixels, true, false);
            return work;
        }
        return Finish(view, &picked, work, pixels, width, true);
    }
    return Finish(view, prep, work, pixels, width, (prep->channelCode & 0x80) != 0);
}

void DisplayRowsRelease(ViewContext* view, DisplayPrep* prep)
{
    // Each resource is tested and then cleared, so a second call finds nothing to free.
    PrepState& s = S();
    if (prep->region) {
        // Freeing only fails for a buffer that is not ours.
        (void)TmmFreeRegion(prep->region);
        prep->region = nullptr;
    }
    if (s.work) {
        BlockUnlock(s.work);
        BlockFree(s.work);
        s.work = 0;
        s.workData = nullptr;
    }
    if (s.floatingBegun && ViewLayer().rows.floatingEnd)
        ViewLayer().rows.floatingEnd(view);
    s.floatingBegun = false;
}

namespace {

// Where RenderRegion32's rows go; one rendering at a time.
struct RenderTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int pixelBytes = 1;  // as stored in the block
    int sourceBytes = 1;  // as the conversion delivers them
    int type = 0;
    int flag = 0;
};
// The conversion callback receives only a region, so the target reaches RenderRows through this
// variable, which is set just before the conversion and cleared after it.
RenderTarget gRender;

Status RenderRows(TmmRegionDesc* region)
{
    const RenderTarget& t = gRender;
    const Rect16& r = region->rect;
    const int columns = region->columns;
    for (int y = 0; y < region->rows; ++y) {
        const int row = r.top + y;
        // Rows or columns outside the block end the conversion with an error before anything is
        // written there.
        if (row < 0 || row >= t.height || r.left < 0 || r.left + columns > t.width)
            return kStatusUnsupported;
        const std::uint8_t* from = region->data + static_cast<std::size_t>(y) * columns * t.sourceBytes;
        // In a block 10 pixels wide with 4 bytes each, row 2 and left 3 start at (20 + 3) * 4 =
        // 92.
        std::uint8_t* to = t.data + (static_cast<std::size_t>(row) * t.width + r.left) * t.pixelBytes;
        // The source has no selection byte, so the colours go in from the second byte on and the
        // first is set to 255, selected.
        if (t.flag && t.type == kImageTypeCmyk) {
            SeparatePixelRun(static_cast<std::size_t>(columns), 4, from, 4, to + 1, false);
            for (int x = 0; x < columns; ++x)
                to[4 * x] = 255;
        } else if (t.flag && t.type == kImageTypeGrey) {
            // Halved like PackGreyFlag8 without a tint, so 200 is stored as 100.
            for (int x = 0; x < columns; ++x)
                to[x] = static_cast<std::uint8_t>(from[x] >> 1);
        } else {
            std::memcpy(to, from, static_cast<std::size_t>(columns) * t.pixelBytes);
        }
    }
    return kStatusOk;
}

}  // namespace

// Answers an unlocked block that the caller must free, or 0 for an empty rectangle, lack of memory
// or a failed conversion.
BlockHandle RenderRegion32(const ImageBuffer& buffer, const Rect16& rect, int flag)
{
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
        return 0;
    // Four bytes per pixel are reserved at every depth. An 8-bit rectangle of 100 by 50 fills the
    // first 5000 of 20000 bytes, and the rest stay 255.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return 0;
    auto* data = static_cast<std::uint8_t*>(BlockLock(block));
    if (!data) {
        BlockFree(block);
        return 0;
    }
    std::memset(data, 255, bytes);
    ProgressUpdate(kProgressBegin, 0);
    // Indexed pixels are kept as indices: both sides are described as grey so
    // that no palette is looked up.
    const int type = buffer.imageType == kImageTypeIndexed ? static_cast<int>(kImageTypeGrey) : static_cast<int>(buffer.imageType);
    const int depth = buffer.depth >= 32 ? 32 : buffer.depth >= 24 ? 24 : 8;
    const std::int16_t code = depth == 32 ? 15 : depth == 24 ? 7 : 1;
    gRender = RenderTarget{};
    gRender.data = data;
    gRender.width = width;
    gRender.height = height;
    gRender.sourceBytes = depth / 8;
    gRender.pixelBytes = flag && type == kImageTypeCmyk ? 4 : depth / 8;
    gRender.type = buffer.imageType;
    gRender.flag = flag;
    PixImageDesc source{static_cast<std::int16_t>(type), buffer.depth, buffer.storeHandle, buffer.width, buffer.height};
    PixImageDesc target{static_cast<std::int16_t>(type), static_cast<std::int16_t>(depth), 0, width, height};
    const Status s =
        PixScaleConvert(source, rect, target, 0, code, 0, RenderRows, nullptr, nullptr, nullptr);
    // Sent before the result is tested, so the progress display is closed after a failure too.
    ProgressUpdate(kProgressEnd, 100);
    BlockUnlock(block);
    gRender = RenderTarget{};
    if (s < 0) {
        BlockFree(block);
        return 0;
    }
    return block;
}


// Frees only the work block; a region belongs to the caller's DisplayPrep and still needs
// DisplayRowsRelease. The row hooks are cleared as well and must be installed again.
void DisplayRowsReset()
{
    PrepState& s = S();
    if (s.work) {
        BlockUnlock(s.work);
        BlockFree(s.work);
    }
    s = PrepState{};
    ViewLayer().rows = {};
}
