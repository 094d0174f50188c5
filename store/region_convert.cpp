/*
 * Turns a rectangle of a stored image into the size, depth and channel layout of a destination and
 * passes the pixels to a consumer callback in bands, top to bottom. PixScaleConvert works out one
 * ConvertState, then reads same-size requests straight from the source and sends resized or
 * halftoned ones through a temporary image. Both ways end in ConvertPixels, which rewrites a
 * buffer in place, and Deliver, which describes it to the consumer. The band callback takes no
 * state parameter and finds it through the module's current pointer, which must therefore be set
 * before scaling starts and put back afterwards.
 */
#include "store/region_convert.h"

#include "platform/memory_block.h"
#include "platform/worker_pool.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "store/color_space.h"
#include "store/dither.h"
#include "store/plane_access.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/tone_curves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Ordered 4 x 4 thresholds of the bitmap converters, compared with grey >> 4.
constexpr std::uint8_t ORDERED_DITHER_4X4[4][4] = {
    {1, 9, 3, 11},
    {13, 5, 15, 7},
    {4, 12, 2, 10},
    {16, 8, 14, 6},
};

// In force only until PixSetHalftoneCluster picks 7, 11 or 19, and again after PixConvertReset.
constexpr int kHalftoneClusterStart = 6;
// The four colour planes of a channel mask, the same bits that ColourMaskOfDepth gives for depth
// 32.
constexpr std::uint8_t kColourBits = 0x0F;
// Starting best distance of the nearest-entry search: above any real one.
constexpr std::int32_t kFlattenStartDistance = 196608;

// Everything one conversion needs, living on the stack of PixScaleConvert. Once set up it is only
// read, apart from destinationTop, which advances as bands are delivered, and the contents of the
// buffers. The handles and blocks in it are released by Holdings, not by this type.
struct ConvertState {
    // The request.
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    Rect16 sourceRect;
    int sourceDepth = 8;
    std::int32_t destinationWidth = 0;
    std::int32_t destinationHeight = 0;
    std::int32_t destinationTop = 0;  // the next destination row to hand over
    int destinationDepth = 8;
    TmmHandle sourceHandle = 0;
    TmmHandle tempHandle = 0;
    bool scaling = false;
    bool converting = false;
    std::uint32_t flags = 0;
    // Planes to fetch from the source. It may hold the mask plane when destinationMask does not:
    // flattening reads the mask and then drops it.
    std::uint8_t sourceMask = 0;
    // Its kPixCodeMask bit decides whether each converted pixel starts with a mask byte.
    std::uint8_t destinationMask = 0;
    TmmRegionDesc* region = nullptr;
    PixConsumer consumer = nullptr;
    bool dithering = false;
    bool keepAspect = false;
    const std::uint8_t* inverseMap = nullptr;
    // PixScaleConvert lets each palette stand in for the other when one is null, so either both
    // are set or neither is.
    const PalEntry* sourcePalette = nullptr;
    const PalEntry* destinationPalette = nullptr;
    bool halftone = false;
    bool sourceIndexed = false;
    bool destinationIndexed = false;
    std::int16_t levelReduction = 0;

    // Derived once per conversion.
    std::uint8_t readMask = 0;   // what each read asks the store for
    std::uint8_t readMode = 0;
    int readBytes = 1;           // bytes of a pixel as the store delivers it
    int workBytes = 1;           // the widest pixel on the way to the destination layout
    BlockHandle rowBlock = 0;    // rows too wide for the region buffer are converted here
    std::uint8_t* rowData = nullptr;
};

// State that outlives a call. ConvertBand reaches its conversion through current, which points at
// a stack object and is valid only while that PixScaleConvert runs.
struct ModuleState {
    ConvertState* current = nullptr;
    std::int32_t bandBudget = 0;
    int clusterLength = kHalftoneClusterStart;
    bool hilbertBuilt = false;
    std::array<std::uint16_t, kPixHalftoneBlockBytes> hilbert{};
};

ModuleState& M()
{
    static ModuleState state;
    return state;
}

// Counts the planes of a mask, which is also the bytes of a pixel read with it, since each plane
// delivers one byte: 0x07 gives 3. Bits above the low eight are ignored.
int Bits(unsigned v) { return std::popcount(v & 0xFFu); }

// Widens before multiplying, so a large block cannot overflow int.
std::size_t Count(int rows, int columns) { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }

// Both conditions count: a palette type at another depth is not treated as indices.
bool Indexed(const PixImageDesc& d) { return d.type == kPixTypeIndexed && d.depth == 8; }

// A depth of 1 also answers 1, because the converters handle a bitmap pixel as a whole byte.
int ColourBytesOfDepth(int depth) { return depth == 24 ? 3 : depth == 32 ? 4 : 1; }

std::uint8_t ColourMaskOfDepth(int depth)
{
    return depth == 24 ? 0x07 : depth == 32 ? 0x0F : 0x01;
}

// Pixel after pixel, each of inBytes turned into outBytes by f(in, out),
// front to back (shrinking) or back to front (growing) so one buffer serves.
template <typename F>
void MapPixels(std::uint8_t* data, std::size_t n, int inBytes, int outBytes, bool hasMask, F f)
{
    // A mask byte sits in front of the colour bytes and travels with its pixel unchanged, so f
    // sees the colour bytes alone.
    const int lead = hasMask ? 1 : 0;
    const int in = inBytes + lead;
    const int out = outBytes + lead;
    // Going forward, pixel i writes no further than its own input, so later pixels are still
    // intact. Growing needs the reverse: from 1 to 3 bytes, pixel 1 writes bytes 3 to 5, which
    // would destroy pixels 3 to 5 if they had not been done already.
    if (out <= in) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* s = data + i * in;
            std::uint8_t* d = data + i * out;
            // The input is copied out first because a pixel's input and output may share bytes,
            // and f may write d[0] before it has read all of s. Five bytes hold the largest pixel,
            // four colours and a mask.
            std::uint8_t px[5];
            std::memcpy(px, s, static_cast<std::size_t>(in));
            if (hasMask)
                d[0] = px[0];
            f(px + lead, d + lead);
        }
    } else {
        for (std::size_t i = n; i-- > 0;) {
            std::uint8_t* s = data + i * in;
            std::uint8_t* d = data + i * out;
            std::uint8_t px[5];
            std::memcpy(px, s, static_cast<std::size_t>(in));
            if (hasMask)
                d[0] = px[0];
            f(px + lead, d + lead);
        }
    }
}

// The thresholding converters: one value per pixel from f, 0 or 255 by the
// ordered table at the pixel's row and column.
template <typename F>
void Threshold(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask, int inBytes, F grey)
{
    // The output is never wider than the input here, so a single forward pass works in place.
    const int lead = hasMask ? 1 : 0;
    const int in = inBytes + lead;
    const int out = 1 + lead;
    for (int r = 0; r < rows; ++r) {
        // The row is counted from the caller's rowIndex, not from the start of the buffer, so the
        // pattern runs on without a seam from one band to the next.
        const std::uint8_t* t = ORDERED_DITHER_4X4[(rowIndex + r) & 3];
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = Count(r, columns) + static_cast<std::size_t>(c);
            const std::uint8_t* s = data + i * in;
            std::uint8_t* d = data + i * out;
            const std::uint8_t m = s[0];
            // Grey and mask are both taken before the first write, since for the first pixel input
            // and output are the same bytes.
            const int g = grey(s + lead);
            if (hasMask)
                d[0] = m;
            // A grey of 128 gives 8. Against the first table row 1, 9, 3, 11 that yields 255, 0,
            // 255, 0, so about half the pixels are lit. Black gives 0, which is below every
            // threshold and so stays 0.
            d[lead] = (g >> 4) < t[c & 3] ? 0 : 255;
        }
    }
}

// Converts one pixel of any colour, not just grey. The inputs are taken by value, so cmyk may
// point at the bytes they came from.
void GreyToCmykPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t* cmyk)
{
    TmmRgbToCmyk(1, 1, &red, &green, &blue, 1, cmyk, cmyk + 1, cmyk + 2, cmyk + 3);
}

// ---- flattening ----

void FlattenMask(ConvertState& st, std::uint8_t* data, std::size_t n)
{
    // Each pixel arrives as a mask byte followed by its channels and leaves without the mask,
    // packed towards the front of the same buffer.
    const std::uint8_t* bg = OptionsGetBackColor();
    // Indices cannot be blended, so the background colour is replaced by the palette entry nearest
    // to it in squared RGB distance. The strict comparison keeps the lowest index among equals,
    // and an exact match ends the search.
    if (st.sourceIndexed) {
        const PalEntry* pal = st.sourcePalette;
        int fill = 0;
        // The largest possible distance is 3 x 255 x 255 = 195075, so the first entry is always
        // accepted and fill comes from a real comparison.
        std::int32_t best = kFlattenStartDistance;
        for (int i = 0; i < kPalEntries; ++i) {
            const int dr = pal[i].red - bg[0];
            const int dg = pal[i].green - bg[1];
            const int db = pal[i].blue - bg[2];
            const std::int32_t d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                fill = i;
                if (d == 0)
                    break;
            }
        }
        // Only a mask of exactly 255 keeps the pixel's index; any partial coverage becomes
        // background.
        for (std::size_t i = 0; i < n; ++i)
            data[i] = data[2 * i] == 255 ? data[2 * i + 1] : static_cast<std::uint8_t>(fill);
        return;
    }
    // The channels as read: RGB (a CMYK source is read as RGB), CMYK when both
    // sides are 32-bit, else one grey channel.
    const int channels = st.readBytes - 1;
    // The background has to be in the same colour space as the channels being blended, hence the
    // grey or CMYK form for one or four channels.
    std::uint8_t back[4] = {bg[0], bg[1], bg[2], 0};
    if (channels == 1)
        back[0] = static_cast<std::uint8_t>(PixGrey(bg[0], bg[1], bg[2]));
    else if (channels == 4)
        GreyToCmykPixel(bg[0], bg[1], bg[2], back);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = data + i * static_cast<std::size_t>(channels + 1);
        std::uint8_t* d = data + i * static_cast<std::size_t>(channels);
        // The mask must be read before the loop, because for the first pixel d[0] overwrites it.
        // After that each write lands below the next channel still to be read.
        const int m = s[0];
        for (int c = 0; c < channels; ++c)
            d[c] = static_cast<std::uint8_t>((s[c + 1] * m + (256 - m) * back[c]) >> 8);
    }
}

// ---- one read's worth of pixels ----

// Brings rows x width pixels of bytes per pixel (as read) to the destination
// layout; answers the bytes per pixel handed over, or a status.
int ConvertPixels(ConvertState& st, std::uint8_t* data, int rows, int width, int pixelBytes, std::int32_t rowIndex)
{
    // Flattening comes first, while the pixels are still in the layout of the read; level
    // reduction comes last, on the final values. The order cannot be swapped, as each step relies
    // on the pixel size the previous one left.
    const std::size_t n = Count(rows, width);
    if (st.flags & kPixFlattenMaskFlag) {
        FlattenMask(st, data, n);
        --pixelBytes;
    }

    // A scaled result needs no mending of its first row and column: the
    // scaling samples every destination pixel inside the source, so they are
    // the picture's own (a copy of their neighbours would lose a distinct edge).

    const bool hasMask = (st.destinationMask & kPixCodeMask) != 0;
    // Every converted size below is the colour bytes plus this one, so the answer matches what the
    // block converters leave in the buffer.
    const int lead = hasMask ? 1 : 0;
    const int row = static_cast<int>(rowIndex);
    if (st.converting) {
        const int from = st.sourceDepth;
        const int to = st.destinationDepth;
        // A 32-bit source arrives as RGB unless the destination is 32-bit too.
        const int arrives = from == 32 && to != 32 ? 24 : from;
        const PalEntry* pal = st.sourcePalette;
        // Without dithering the pair of depths picks a single block converter. Each converter
        // rewrites the buffer, and pixelBytes has to be updated along with it because the caller
        // copies and delivers by that number.
        if (!st.dithering) {
            if (arrives == 24 && to == 8) {
                PixBlockRgbToGray(data, rows, width, row, hasMask);
                pixelBytes = 1 + lead;
            } else if (arrives == 8 && to == 24) {
                if (st.sourceIndexed)
                    PixBlockIndexedToRgb(data, rows, width, row, hasMask, pal);
                else
                    PixBlockGrayToRgb(data, rows, width, row, hasMask);
                pixelBytes = 3 + lead;
            } else if (arrives == 1 && to == 24) {
                PixBlockBitmapToRgb(data, rows, width, row, hasMask);
                pixelBytes = 3 + lead;
            } else if (arrives == 24 && to == 32) {
                PixBlockRgbToCmyk(data, rows, width, row, hasMask);
                pixelBytes = 4 + lead;
            } else if (arrives == 8 && to == 8) {
                // The pixel size stays the same here, so pixelBytes is not touched. Only indices
                // going to grey are looked up; the other 8-bit pairs pass through as read.
                if (st.sourceIndexed && !st.destinationIndexed)
                    PixBlockIndexedToGray(data, rows, width, row, hasMask, pal);
            } else if (arrives == 8 && to == 32) {
                if (st.sourceIndexed)
                    PixBlockIndexedToCmyk(data, rows, width, row, hasMask, pal);
                else
                    PixBlockGrayToCmyk(data, rows, width, row, hasMask);
                pixelBytes = 4 + lead;
            } else if (arrives == 1 && to == 32) {
                PixBlockBitmapToCmyk(data, rows, width, row, hasMask);
                pixelBytes = 4 + lead;
            }
            // 1 to 8 and 32 to 24 need nothing more; other pairs are left as read.
        } else {
            // DitherRow is given RGB for the colour dithers and one grey channel otherwise, so the
            // pixels are first widened or narrowed to suit. Indexed pixels need their palette in
            // both cases.
            if (st.flags & (kPixDitherColourRgb | kDitherColourOrdered | kDitherColourDiffuse)) {
                if (st.sourceIndexed) {
                    PixBlockIndexedToRgb(data, rows, width, row, hasMask, pal);
                    pixelBytes = 3 + lead;
                } else if (arrives <= 8) {
                    PixBlockGrayToRgb(data, rows, width, row, hasMask);
                    pixelBytes = 3 + lead;
                }
            } else if (arrives >= 24) {
                PixBlockRgbToGray(data, rows, width, row, hasMask);
                pixelBytes = 1 + lead;
            } else if (st.sourceIndexed) {
                PixBlockIndexedToGray(data, rows, width, row, hasMask, pal);
            }
            // The row number keeps the dither pattern in step across reads. A negative answer is a
            // status, which the callers tell apart from a pixel size by its sign.
            const int s = DitherRow(data, rows, width, row, hasMask, st.inverseMap, st.destinationPalette);
            if (s < 0)
                return s;
            pixelBytes = 1 + lead;
        }
    }
    if (st.levelReduction == kPixTypeGrey16Levels)
        PixBlockGray16Levels(data, rows, width, row, hasMask);
    else if (st.levelReduction == kPixTypeRgb32Levels)
        PixBlockRgb32Levels(data, rows, width, row, hasMask);
    return pixelBytes;
}

Status Deliver(ConvertState& st, int rows, std::int32_t left, int columns)
{
    // Describes the region's buffer in destination coordinates, replacing the source coordinates
    // left by the read. The casts to 16 bits hold because PixScaleConvert refuses destinations
    // beyond 32767 on either side.
    TmmRegionDesc* r = st.region;
    r->rows = static_cast<std::uint16_t>(rows);
    r->columns = static_cast<std::uint16_t>(columns);
    r->rect = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(st.destinationTop),
               static_cast<std::int16_t>(left + columns), static_cast<std::int16_t>(st.destinationTop + rows)};
    // A 32-bit destination is marked deep even when the pixels were read in RGB view, since they
    // are CMYK by now; for other depths the mode of the read stays.
    r->mode = st.destinationDepth == 32 ? kTmmViewDeep : r->mode;
    return st.consumer(r);
}

// Reads rows x columns at (top, left) of the handle into the region buffer.
Status ReadRegion(ConvertState& st, TmmHandle handle, std::int32_t top, std::int32_t left, int rows, int columns)
{
    // The same region serves the source and the temporary image, and Deliver overwrites its
    // rectangle, so all of its fields are set again and it is bound to the handle before each
    // read.
    TmmRegionDesc* r = st.region;
    r->rows = static_cast<std::uint16_t>(rows);
    r->columns = static_cast<std::uint16_t>(columns);
    r->rect = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(left + columns),
               static_cast<std::int16_t>(top + rows)};
    r->requested = st.readMask;
    if (TmmRebindRegion(r, handle) < 0)
        return kPixConvertReadFailed;
    // One row's worth of the buffer is set to 255 before the read, counted at the depth being read
    // and capped at the buffer's size. At depth 1, 10 pixels count as (10 + 7) / 8 = 2 bytes.
    if (st.destinationMask & kPixCodePrefill) {
        const int depth = st.converting ? st.sourceDepth : st.destinationDepth;
        const std::size_t rowBytes = depth == 1 ? static_cast<std::size_t>((st.destinationWidth + 7) / 8)
                                                : static_cast<std::size_t>(st.destinationWidth) * depth / 8;
        std::memset(r->data, 255, std::min<std::size_t>(rowBytes, r->size));
    }
    r->mode = st.readMode;
    return TmmGetRegion(r) < 0 ? kPixConvertReadFailed : kStatusOk;
}

// Rows that fit the region buffer at the widest pixel of the conversion; 0
// when not even one row does.
int RowsPerRead(const ConvertState& st)
{
    // Dividing by workBytes rather than readBytes leaves room for pixels that grow in place. Were
    // the buffer 32768 bytes, 1000 columns read as 1 byte but widened to 4 would allow 8 rows, not
    // 32. Both factors are at least 1, so the division is defined.
    return static_cast<int>(kPixRegionBytes / (static_cast<std::int32_t>(st.workBytes) * st.destinationWidth));
}

// One band of rows from the handle (top in the handle's rows), converted and
// handed over; the destination row advances.
int ConvertBand(TmmHandle handle, std::int32_t top, std::int32_t rows)
{
    // Also called back from TmmScaleRegion, whose callback carries no user data, so the state
    // comes from the module.
    ConvertState& st = *M().current;
    if (rows <= 0)
        return kStatusOk;
    // The temporary image is halftoned in place before it is read. Without a kept aspect it is a
    // single strip of blocks high, so one block side covers it; with a kept aspect it holds the
    // whole picture.
    if (st.halftone) {
        if (Status s = PixHalftoneBlocks(handle, M().clusterLength, (st.flags & kPixToneTable) != 0, 0, 0,
                                         st.keepAspect ? static_cast<int>(rows) : kPixHalftoneSide,
                                         st.destinationWidth);
            s < 0)
            return s;
    }
    // A scaled band lies at the top of the temporary image.
    const bool fromTemp = st.scaling || st.halftone;
    // The source rectangle's offset applies only when reading the source itself.
    const std::int32_t left = fromTemp ? 0 : st.sourceRect.left;
    if (fromTemp)
        top = 0;
    const std::int32_t width = st.destinationWidth;
    const int perRead = RowsPerRead(st);
    std::int32_t done = 0;
    while (done < rows) {
        if (perRead >= 1) {
            // Reads are cut to the buffer, so one band may reach the consumer in several calls.
            const int n = static_cast<int>(std::min<std::int32_t>(perRead, rows - done));
            if (Status s = ReadRegion(st, handle, top + done, left, n, width); s < 0)
                return s;
            // destinationTop is passed as the row index, so ordered patterns continue over reads
            // and bands. It must therefore advance only after the rows are converted and
            // delivered.
            const int out = ConvertPixels(st, st.region->data, n, width, st.readBytes, st.destinationTop);
            if (out < 0)
                return out;
            if (Status s = Deliver(st, n, 0, width); s < 0)
                return s;
            st.destinationTop += n;
            done += n;
            continue;
        }
        // A row wider than the region buffer: gathered piece by piece into the
        // row block, converted whole (dithering sees the whole row), and
        // handed over in pieces.
        const std::int32_t piece = std::max<std::int32_t>(1, kPixRegionBytes / st.workBytes);
        for (std::int32_t x = 0; x < width; x += piece) {
            const int columns = static_cast<int>(std::min<std::int32_t>(piece, width - x));
            if (Status s = ReadRegion(st, handle, top + done, left + x, 1, columns); s < 0)
                return s;
            // Pieces are packed at readBytes apart, so the row is contiguous for the conversion.
            // The block was allocated at workBytes a pixel, which leaves the room to grow.
            std::memcpy(st.rowData + static_cast<std::size_t>(x) * st.readBytes, st.region->data,
                        static_cast<std::size_t>(columns) * st.readBytes);
        }
        const int out = ConvertPixels(st, st.rowData, 1, width, st.readBytes, st.destinationTop);
        if (out < 0)
            return out;
        for (std::int32_t x = 0; x < width; x += piece) {
            const int columns = static_cast<int>(std::min<std::int32_t>(piece, width - x));
            // Offsets now count in out, the converted pixel size, which can differ from readBytes.
            // Each piece goes out with its own left edge, on the same destination row.
            std::memcpy(st.region->data, st.rowData + static_cast<std::size_t>(x) * out,
                        static_cast<std::size_t>(columns) * out);
            if (Status s = Deliver(st, 1, x, columns); s < 0)
                return s;
        }
        ++st.destinationTop;
        ++done;
    }
    return kStatusOk;
}

// ---- the direct loop across the workers ----

// Smaller conversions are not worth the workers' start.
constexpr std::int64_t kAcrossLeastPixels = std::int64_t{1} << 15;
// Reads a section holds per worker: the progress and the consumer come
// between sections.
constexpr int kAcrossSectionReads = 8;

// One read of the loop: its rows, and where its converted pixels wait.
struct AcrossRead {
    // The destination row is worked out from this, because nothing is scaled on this path.
    std::int32_t top = 0;  // in the source's rows
    int rows = 0;
    // Zero until the read has run. A failure is kept here until the delivery reaches this read.
    int pixelBytes = 0;    // as converted, or a status
};

// What a worker reads with: a region buffer of a pool of its own, bound to
// the source as the loop's own is.
struct AcrossWorker {
    TmmRegionPool* pool = nullptr;
    TmmRegionDesc* region = nullptr;
};

// The direct loop with its reads and conversions shared out among the
// workers, a section of bands at a time; the store's thread lends each
// section's source tiles, then hands every band to the consumer in order,
// with the cancel test before it and the progress after it as the loop does.
// The same reads of the same rows (the same bands, cut into the same reads)
// and the same conversions as the loop, so the same bytes reach the
// consumer. Only where each read's rows stand alone: no error diffusion, no
// row wider than the region buffer. *ran false: the loop does the work.
Status DirectLoopAcross(ConvertState& st, int rowsPerBand, bool* ran)
{
    *ran = false;
    // Every return before *ran becomes true has delivered nothing and changed nothing in st, so
    // the caller can start the ordinary loop from the first row.
    const int perRead = RowsPerRead(st);
    const std::int32_t width = st.destinationWidth;
    // The work stays on one thread when there are fewer than two workers, when this is already
    // running on a worker, when a lend is open, or when the picture is small: 200 x 150 is 30000
    // pixels, under the 32768 needed.
    if (WorkerCount() < 2 || WorkersCurrent() != 0 || TmmLendIsOpen() || perRead < 1 ||
        (st.dithering && DitherMethod() == kDitherMethodDiffuse) ||
        std::int64_t{width} * st.sourceHeight < kAcrossLeastPixels)
        return kStatusOk;
    // Only the lend calls use the handle with its low three bits cleared; the regions are bound to
    // st.sourceHandle as it stands.
    const auto image = static_cast<TmmHandle>(st.sourceHandle & ~7);
    const std::int32_t left = st.sourceRect.left;
    const std::int32_t bottom = st.sourceRect.bottom;
    auto lendRect = [&](std::int32_t from, std::int32_t to) { return TmmLendRect{left, from, left + width, to}; };
    // A band whose tiles alone pass the lend's budget goes through the loop.
    if (TmmLendPagesNeeded(image, kTmmLendAllPlanes, 0,
                           lendRect(st.sourceRect.top, std::min(bottom, st.sourceRect.top + rowsPerBand))) >
        TmmLendPageBudget())
        return kStatusOk;

    const int workers = WorkerCount();
    std::vector<AcrossWorker> crew(static_cast<std::size_t>(workers));
    // Runs on every return below, including those taken when only some workers have been set up. A
    // region is freed with its own pool in scope, and before that pool is destroyed.
    struct Cleanup {
        std::vector<AcrossWorker>& crew;
        ~Cleanup()
        {
            for (AcrossWorker& w : crew) {
                if (w.region) {
                    TmmRegionPoolScope scope(w.pool);
                    (void)TmmFreeRegion(w.region);  // ours: freeing cannot fail
                }
                TmmRegionPoolDestroy(w.pool);
            }
        }
    } cleanup{crew};
    const auto regionMode = static_cast<std::uint8_t>(kTmmViewRgb | (st.sourceMask & kPixCodePrefill));
    for (AcrossWorker& w : crew) {
        w.pool = TmmRegionPoolCreate();
        if (!w.pool)
            return kStatusOk;
        TmmRegionPoolScope scope(w.pool);
        w.region = TmmAllocRegion(st.sourceHandle, kPixRegionBytes, regionMode);
        // Failing to set up a worker is not an error for the conversion, as the single-threaded
        // loop needs none of this.
        if (!w.region || w.region->status < 0)
            return kStatusOk;
    }
    // One slot takes any read, since RowsPerRead already limits rows x width x workBytes to the
    // region buffer.
    const std::size_t slotBytes = kPixRegionBytes;
    const std::size_t sectionReads = static_cast<std::size_t>(kAcrossSectionReads) * workers;
    std::vector<std::uint8_t> converted;
    std::vector<AcrossRead> reads;
    std::vector<int> bandEnds;  // reads of each band of the section, cumulative
    try {
        // The gathering loop tests the count before adding a whole band, so a section can
        // overshoot by nearly one band's reads. With 4 workers the target is 32; a band of 10 rows
        // at 4 a read adds 3, so 31 can become 34, and the 10 / 4 + 1 = 3 spare slots make 35.
        converted.resize(slotBytes * (sectionReads + static_cast<std::size_t>(rowsPerBand / perRead + 1)));
    } catch (const std::bad_alloc&) {
        return kStatusOk;
    }
    *ran = true;

    std::int32_t top = st.sourceRect.top;
    int lastPercent = -1;
    while (top < bottom) {
        // Whole bands, until the section has its reads or its tiles would
        // pass the lend's budget.
        reads.clear();
        bandEnds.clear();
        std::int32_t end = top;
        while (end < bottom && reads.size() < sectionReads) {
            const auto rows = std::min<std::int32_t>(rowsPerBand, bottom - end);
            // The first band is taken whatever its tiles need. Otherwise a section could stay
            // empty, top would never move and the outer loop would not end.
            if (!bandEnds.empty() &&
                TmmLendPagesNeeded(image, kTmmLendAllPlanes, 0, lendRect(top, end + rows)) > TmmLendPageBudget())
                break;
            // Cuts each band afresh from its first row, just as ConvertBand does, so a short read
            // ends every band whose rows are not a multiple of perRead.
            for (std::int32_t done = 0; done < rows;) {
                const int n = static_cast<int>(std::min<std::int32_t>(perRead, rows - done));
                reads.push_back(AcrossRead{end + done, n, 0});
                done += n;
            }
            bandEnds.push_back(static_cast<int>(reads.size()));
            end += rows;
        }
        {
            // Held only while the workers read. The scope closes before the bands are delivered,
            // so the consumer runs without an open lend.
            TmmLendScope lend;
            if (Status s = TmmLendRead(image, kTmmLendAllPlanes, lendRect(top, end)); s < 0)
                return s;
            // A worker uses its own region and pool, and each read has its own entry and slot, so
            // no two tasks write the same memory. ReadRegion and Deliver are avoided here because
            // both write to st.region, which all workers would share.
            WorkersRun(static_cast<int>(reads.size()), [&](int w, int i) {
                TmmWorkerScope worker;
                AcrossWorker& aw = crew[static_cast<std::size_t>(w)];
                TmmRegionPoolScope pool(aw.pool);
                AcrossRead& read = reads[static_cast<std::size_t>(i)];
                TmmRegionDesc* r = aw.region;
                r->rows = static_cast<std::uint16_t>(read.rows);
                r->columns = static_cast<std::uint16_t>(width);
                r->rect = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(read.top),
                           static_cast<std::int16_t>(left + width), static_cast<std::int16_t>(read.top + read.rows)};
                r->requested = st.readMask;
                if (st.destinationMask & kPixCodePrefill) {
                    const int depth = st.converting ? st.sourceDepth : st.destinationDepth;
                    const std::size_t rowBytes = depth == 1 ? static_cast<std::size_t>((width + 7) / 8)
                                                            : static_cast<std::size_t>(width) * depth / 8;
                    std::memset(r->data, 255, std::min<std::size_t>(rowBytes, r->size));
                }
                r->mode = st.readMode;
                if (TmmGetRegion(r) < 0) {
                    // Only recorded here. The delivery returns it when it gets to this read, so
                    // the rows above it still reach the consumer first.
                    read.pixelBytes = kPixConvertReadFailed;
                    return;
                }
                // The destination row of the read, as the loop counts it.
                const std::int32_t row = read.top - st.sourceRect.top;
                read.pixelBytes = ConvertPixels(st, r->data, read.rows, width, st.readBytes, row);
                // The worker's region is reused for its next read, so the result has to move to
                // its slot now.
                if (read.pixelBytes > 0)
                    std::memcpy(converted.data() + slotBytes * static_cast<std::size_t>(i), r->data,
                                static_cast<std::size_t>(read.rows) * width * read.pixelBytes);
            });
        }
        // The bands in order, as the loop hands them over.
        int first = 0;
        for (int bandEnd : bandEnds) {
            // Tested before each band rather than each section, so a cancel takes effect without
            // delivering the rest of the section.
            if (ProgressPump())
                return kStatusCancelled;
            for (int i = first; i < bandEnd; ++i) {
                const AcrossRead& read = reads[static_cast<std::size_t>(i)];
                if (read.pixelBytes < 0)
                    return read.pixelBytes;
                // The consumer receives the same region as in the loop, set up as ReadRegion would
                // leave it. The status is written by hand since no read has run on this region.
                TmmRegionDesc* r = st.region;
                r->requested = st.readMask;
                if (TmmRebindRegion(r, st.sourceHandle) < 0)
                    return kPixConvertReadFailed;
                r->mode = st.readMode;
                r->status = kStatusOk;
                std::memcpy(r->data, converted.data() + slotBytes * static_cast<std::size_t>(i),
                            static_cast<std::size_t>(read.rows) * width * read.pixelBytes);
                if (Status s = Deliver(st, read.rows, 0, static_cast<int>(width)); s < 0)
                    return s;
                st.destinationTop += read.rows;
            }
            first = bandEnd;
            // The end of the band's last read is the first source row not yet delivered; it takes
            // the place of the loop's top in the percentage.
            const std::int32_t done = reads[static_cast<std::size_t>(bandEnd - 1)].top +
                                      reads[static_cast<std::size_t>(bandEnd - 1)].rows;
            const int percent = static_cast<int>((done - st.sourceRect.top) * 100 / st.sourceHeight);
            if (percent != lastPercent) {
                ProgressUpdate(kProgressStep, percent);
                lastPercent = percent;
            }
        }
        top = end;
    }
    ProgressUpdate(kProgressStep, 100);
    return kStatusOk;
}

Status DirectLoop(ConvertState& st)
{
    // The budget is in pixels, so dividing by the width gives rows: 12000 pixels at 500 across
    // make 24 rows.
    int rowsPerBand = static_cast<int>(M().bandBudget / st.sourceWidth);
    // Sources of 8 bits or fewer going to an indexed destination get a third of the rows, so 24
    // becomes 8.
    if (st.sourceDepth <= 8 && st.destinationIndexed)
        rowsPerBand = std::max(1, rowsPerBand / 3);
    // Rows wider than the budget go one at a time (in pieces, inside the band).
    rowsPerBand = std::max(1, rowsPerBand);
    // When the workers took the job their status is final, even if it is an error: part of the
    // picture may have been delivered, and the loop would send it again.
    bool across = false;
    if (Status s = DirectLoopAcross(st, rowsPerBand, &across); across)
        return s;
    std::int32_t top = st.sourceRect.top;
    const std::int32_t bottom = st.sourceRect.bottom;
    int lastPercent = -1;
    while (top < bottom) {
        if (ProgressPump())
            return kStatusCancelled;
        // The last band is cut at the rectangle's bottom, so no row outside the request is read.
        const auto rows = std::min<std::int32_t>(rowsPerBand, bottom - top);
        if (Status s = static_cast<Status>(ConvertBand(st.sourceHandle, top, rows)); s < 0)
            return s;
        top += rows;
        // Reported only when the whole number changes. Row 50 of 200 gives 25, and the product
        // stays small because a 16-bit rectangle is at most 65535 rows high.
        const int percent = static_cast<int>((top - st.sourceRect.top) * 100 / st.sourceHeight);
        if (percent != lastPercent) {
            ProgressUpdate(kProgressStep, percent);
            lastPercent = percent;
        }
    }
    ProgressUpdate(kProgressStep, 100);
    return kStatusOk;
}

Status ScaledPath(ConvertState& st)
{
    std::uint8_t mask = st.sourceMask;
    // A request for three channels of a 32-bit source is widened to all four, which matches the
    // planes the temporary image is created with.
    if (st.sourceDepth == 32 && (mask & 0x7F) == 0x07)
        mask |= 0x08;
    const int pixelSize = Bits(mask);
    // Without a kept aspect, ConvertBand is called as each strip of the result is ready in the
    // small temporary image. With one, the temporary image holds the full height, no callback is
    // set, and the conversion follows in a single call below.
    TmmSetRotateOptions(pixelSize, nullptr, st.keepAspect ? nullptr : ConvertBand);
    // Weighting would average palette indices, and the mean of entries 3 and 7 is entry 5, which
    // may be any colour at all. Nearest sampling only ever picks existing indices.
    TmmSetInterpolation(st.sourceIndexed ? kPixNearest : kPixWeighted);
    ProgressUpdate(kProgressBegin, 0);
    const Rect16 clip{0, 0, static_cast<std::int16_t>(st.destinationWidth),
                      static_cast<std::int16_t>(st.destinationHeight)};
    Rect16 out;
    // The source fills the destination exactly, each side by its own ratio
    // (a kept aspect is already in the destination's size): a scale rounded
    // to 1/256 would leave its edge columns sampling beyond the picture.
    Status s = TmmScaleRegion(st.sourceHandle, mask, st.tempHandle, mask, 0, st.sourceRect, clip, 0, &out, clip, 0,
                              256 / pixelSize, true);
    // The scaler reports a cancel with the progress module's code; callers of PixScaleConvert get
    // the same status as from the direct loop.
    if (s == kProgressCancelled)
        s = kStatusCancelled;
    if (s >= 0 && st.keepAspect)
        s = static_cast<Status>(ConvertBand(st.tempHandle, 0, st.destinationHeight));
    // Reached after success, failure and cancel alike, so the begin above is always matched by an
    // end.
    ProgressUpdate(kProgressEnd, 0);
    return s < 0 ? s : kStatusOk;
}

// What a call holds, given back on every path out. A conversion started from
// inside another's progress report leaves the band callback's state pointing
// at the other's again.
struct Holdings {
    ConvertState* state = nullptr;
    ConvertState* outer = nullptr;
    ~Holdings()
    {
        // Nothing to do until PixScaleConvert has attached its state. Each resource below is
        // checked on its own, because a call can stop after acquiring only some of them.
        if (!state)
            return;
        if (state->dithering)
            DitherDone();
        if (state->tempHandle > 0)
            TmmDeleteImage(state->tempHandle);
        // Freeing only fails for a buffer that is not ours: nothing to undo.
        if (state->region)
            (void)TmmFreeRegion(state->region);
        if (state->rowBlock) {
            BlockUnlock(state->rowBlock);
            BlockFree(state->rowBlock);
        }
        M().current = outer;
    }
};

}  // namespace

// ---- block converters ----

void PixBlockRgbToGray(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    // Three bytes shrink to one, or four to two when a mask byte leads.
    MapPixels(data, Count(rows, columns), 3, 1, hasMask,
              [](const std::uint8_t* s, std::uint8_t* d) { d[0] = static_cast<std::uint8_t>(PixGrey(s[0], s[1], s[2])); });
}

// The threshold row comes from rowIndex, so pass the picture's row and not the row within the
// buffer.
void PixBlockRgbToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask)
{
    Threshold(data, rows, columns, rowIndex, hasMask, 3, [](const std::uint8_t* s) { return PixGrey(s[0], s[1], s[2]); });
}

void PixBlockGrayToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask)
{
    Threshold(data, rows, columns, rowIndex, hasMask, 1, [](const std::uint8_t* s) { return int{s[0]}; });
}

// The threshold is applied to the grey of the palette entry, not to the index. Without a palette
// the data is left untouched.
void PixBlockIndexedToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask,
                             const PalEntry* palette)
{
    if (!palette)
        return;
    Threshold(data, rows, columns, rowIndex, hasMask, 1, [palette](const std::uint8_t* s) {
        const PalEntry& e = palette[s[0]];
        return PixGrey(e.red, e.green, e.blue);
    });
}

// The pixels grow in place, so data must have room for 3 bytes a pixel, or 4 with a mask.
void PixBlockGrayToRgb(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    MapPixels(data, Count(rows, columns), 1, 3, hasMask,
              [](const std::uint8_t* s, std::uint8_t* d) { d[0] = d[1] = d[2] = s[0]; });
}

// A bitmap arrives as one byte per pixel, so it can be treated as grey.
void PixBlockBitmapToRgb(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask)
{
    PixBlockGrayToRgb(data, rows, columns, rowIndex, hasMask);
}

// Bitmap pixels already have the one-byte layout of grey, so there is nothing to change.
void PixBlockBitmapToGray(std::uint8_t*, int, int, int, bool) {}

// A null palette leaves the indices as they are. In a conversion this cannot happen, as
// PixScaleConvert refuses indexed images when neither palette is given.
void PixBlockIndexedToGray(std::uint8_t* data, int rows, int columns, int, bool hasMask, const PalEntry* palette)
{
    if (!palette)
        return;
    MapPixels(data, Count(rows, columns), 1, 1, hasMask, [palette](const std::uint8_t* s, std::uint8_t* d) {
        const PalEntry& e = palette[s[0]];
        d[0] = static_cast<std::uint8_t>(PixGrey(e.red, e.green, e.blue));
    });
}

// Needs room for three colour bytes a pixel. With a null palette nothing is expanded, so a caller
// that counts on the wider layout must supply one.
void PixBlockIndexedToRgb(std::uint8_t* data, int rows, int columns, int, bool hasMask, const PalEntry* palette)
{
    if (!palette)
        return;
    MapPixels(data, Count(rows, columns), 1, 3, hasMask, [palette](const std::uint8_t* s, std::uint8_t* d) {
        const PalEntry& e = palette[s[0]];
        d[0] = e.red;
        d[1] = e.green;
        d[2] = e.blue;
    });
}

// Source and target are the same buffer with different steps, 3 and 4 bytes without a mask, so
// this relies on TmmRunRgbToCmyk growing pixels in place. The buffer must hold the wider result.
void PixBlockRgbToCmyk(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    const int lead = hasMask ? 1 : 0;
    TmmRunRgbToCmyk(Count(rows, columns), 3 + lead, data, 4 + lead, data, hasMask);
}

// Grey goes through the RGB conversion as three equal components, so the same separation applies
// as for colour pixels.
void PixBlockGrayToCmyk(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    MapPixels(data, Count(rows, columns), 1, 4, hasMask,
              [](const std::uint8_t* s, std::uint8_t* d) { GreyToCmykPixel(s[0], s[0], s[0], d); });
}

void PixBlockBitmapToCmyk(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask)
{
    PixBlockGrayToCmyk(data, rows, columns, rowIndex, hasMask);
}

// Each index becomes four bytes in place, so data needs 4 bytes a pixel, or 5 with a mask.
void PixBlockIndexedToCmyk(std::uint8_t* data, int rows, int columns, int, bool hasMask, const PalEntry* palette)
{
    if (!palette)
        return;
    MapPixels(data, Count(rows, columns), 1, 4, hasMask, [palette](const std::uint8_t* s, std::uint8_t* d) {
        const PalEntry& e = palette[s[0]];
        GreyToCmykPixel(e.red, e.green, e.blue, d);
    });
}

// Keeps the top four bits and spreads the 16 levels over the full range: 200 gives 12, then 12 x
// 17 = 204, while 0 and 255 stay as they are.
void PixBlockGray16Levels(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    MapPixels(data, Count(rows, columns), 1, 1, hasMask,
              [](const std::uint8_t* s, std::uint8_t* d) { d[0] = static_cast<std::uint8_t>((s[0] >> 4) * 17); });
}

// Keeps the top five bits and copies the highest three into the freed low bits, so the ends of the
// range survive: 200 becomes 200 | 6 = 206, 255 stays 255 and 0 stays 0.
void PixBlockRgb32Levels(std::uint8_t* data, int rows, int columns, int, bool hasMask)
{
    MapPixels(data, Count(rows, columns), 3, 3, hasMask, [](const std::uint8_t* s, std::uint8_t* d) {
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<std::uint8_t>((s[c] & 0xF8) | (s[c] >> 5));
    });
}

// ---- the conversion ----

Status PixScaleConvert(const PixImageDesc& source, const Rect16& sourceRect, const PixImageDesc& destination,
                       std::uint32_t flags, std::int16_t channelCode, int keepAspect, PixConsumer consumer,
                       const std::uint8_t* inverseMap, const PalEntry* sourcePalette,
                       const PalEntry* destinationPalette)
{
    // The sides are computed in 32 bits, because a rectangle from -1000 to 32000 is 33000 wide,
    // more than its 16-bit fields can hold.
    const std::int32_t sourceWidth = std::int32_t{sourceRect.right} - sourceRect.left;
    const std::int32_t sourceHeight = std::int32_t{sourceRect.bottom} - sourceRect.top;
    // An empty side would make a scale of 0 and a division by it.
    if (sourceWidth <= 0 || sourceHeight <= 0 || destination.width <= 0 || destination.height <= 0 ||
        destination.width > 32767 || destination.height > 32767 || !consumer)
        return kPixConvertBadArguments;

    ConvertState st;
    st.sourceWidth = sourceWidth;
    st.sourceHeight = sourceHeight;
    st.sourceRect = sourceRect;
    st.sourceDepth = source.depth;
    st.destinationWidth = destination.width;
    st.destinationHeight = destination.height;
    st.destinationDepth = destination.depth;
    st.sourceHandle = source.handle;
    st.flags = flags;
    st.consumer = consumer;
    st.keepAspect = keepAspect != 0;
    st.inverseMap = inverseMap;
    st.sourceIndexed = Indexed(source);
    st.destinationIndexed = Indexed(destination);
    st.sourcePalette = sourcePalette ? sourcePalette : destinationPalette;
    st.destinationPalette = destinationPalette ? destinationPalette : sourcePalette;
    // Testing one palette is enough: after the two lines above, a null here means that both were
    // null.
    if ((st.sourceIndexed || st.destinationIndexed) && !st.sourcePalette)
        return kPixConvertNoPalette;
    st.levelReduction = destination.type == kPixTypeGrey16Levels || destination.type == kPixTypeRgb32Levels
                            ? destination.type
                            : 0;

    const auto code = static_cast<std::uint8_t>(channelCode & 0xFF);
    // Here the channel code itself names the planes on both sides and the source takes the
    // destination's depth, so a difference in depth leads to no conversion. Flattening adds the
    // mask to the source side only, since it is consumed on the way.
    if ((Bits(code) == 1 && flags == 0) || source.depth == destination.depth) {
        st.sourceMask = st.destinationMask = code;
        st.sourceDepth = destination.depth;
        if (flags & kPixFlattenMaskFlag)
            st.sourceMask |= kPixCodeMask;
    } else {
        // With differing depths, all colour planes of each side take part and the code contributes
        // only its mask bit.
        st.sourceMask = ColourMaskOfDepth(source.depth);
        if ((code & kPixCodeMask) || (flags & kPixFlattenMaskFlag))
            st.sourceMask |= kPixCodeMask;
        st.destinationMask = static_cast<std::uint8_t>(ColourMaskOfDepth(destination.depth) | (code & kPixCodeMask));
    }
    st.halftone = (flags & kPixHalftoneAny) != 0;
    st.scaling = destination.width != sourceWidth || destination.height != sourceHeight;
    // Equal depths still count as converting when either 8-bit side is indexed, because the bytes
    // then mean something other than grey.
    st.converting = st.sourceDepth != st.destinationDepth ||
                    (st.sourceDepth == 8 && (st.sourceIndexed || st.destinationIndexed));
    st.dithering = false;

    // What a read asks for, and the widest pixel on the way.
    st.readMode = st.sourceDepth == 32 && st.destinationDepth == 32 ? kTmmViewDeep : kTmmViewRgb;
    st.readMask = static_cast<std::uint8_t>(st.sourceMask & ~kPixCodePrefill);
    if (st.readMode == kTmmViewRgb && st.sourceDepth == 32 && (st.readMask & kColourBits) == kColourBits)
        st.readMask = static_cast<std::uint8_t>((st.readMask & ~kColourBits) | 0x07);
    st.readBytes = std::max(1, Bits(st.readMask));
    {
        const int lead = (st.destinationMask & kPixCodeMask) ? 1 : 0;
        // The maximum over every stage, not just the first and last. Indexed to indexed with a
        // colour dither reads 1 byte and ends with 1, yet passes through RGB and needs 3. Grey to
        // CMYK with a mask reads 2 and needs 5.
        int widest = st.readBytes;
        if (st.converting) {
            const bool dither = (flags & kPixDitherAny) != 0;
            if (dither && (flags & (kPixDitherColourRgb | kDitherColourOrdered | kDitherColourDiffuse)))
                widest = std::max(widest, 3 + lead);
            widest = std::max(widest, (dither ? 1 : ColourBytesOfDepth(st.destinationDepth)) + lead);
        }
        st.workBytes = widest;
    }

    // The band budget: pixels of the widest kind that fit the region buffer.
    int n = Bits(code);
    if (st.converting && (source.depth == 24 || destination.depth == 24))
        n = 4;
    if (st.converting && (source.depth == 32 || destination.depth == 32))
        n = 5;
    if (flags & kPixFlattenMaskFlag)
        ++n;
    M().bandBudget = kPixRegionBytes / std::max(1, n);

    // Declared after st, so it is destroyed first and still finds the state alive. From here on
    // every return releases what has been stored in st and restores the outer conversion.
    Holdings hold;
    hold.state = &st;
    hold.outer = std::exchange(M().current, &st);

    if (st.scaling || st.halftone) {
        std::int32_t tempWidth = st.destinationWidth;
        // With a kept aspect the whole result is held at once; otherwise a strip is enough, since
        // ConvertBand empties it before the next one is written.
        std::int32_t tempHeight = st.keepAspect ? st.destinationHeight : std::min(st.destinationHeight, kPixTempRows);
        if (st.halftone) {
            // Halftoning reads and writes whole squares, so the sides are rounded up to a multiple
            // of the block. Were the side 16, a width of 100 would become 112.
            tempWidth = (st.destinationWidth + kPixHalftoneSide - 1) / kPixHalftoneSide * kPixHalftoneSide;
            tempHeight = st.keepAspect ? (st.destinationHeight + kPixHalftoneSide - 1) / kPixHalftoneSide *
                                             kPixHalftoneSide
                                       : kPixHalftoneSide;
        }
        // Tested again because the rounding can lift a side that was within the limit to just
        // above it.
        if (tempWidth > 32767 || tempHeight > 32767)
            return kStatusNoMemory;
        std::uint8_t tempMask = ColourMaskOfDepth(st.sourceDepth);
        if (st.sourceMask & kPixCodeMask)
            tempMask |= kTmmMaskBit;
        // One-bit planes are created with their columns counted in bytes, so 10 pixels take 2.
        const int bitsPerSample = st.sourceDepth == 1 ? 1 : 8;
        const auto columns = static_cast<std::uint16_t>(bitsPerSample == 1 ? (tempWidth + 7) / 8 : tempWidth);
        const TmmHandle temp =
            TmmCreateImage(static_cast<std::uint16_t>(tempHeight), columns, 255, 0, bitsPerSample, tempMask);
        if (temp <= 0)
            return kStatusNoMemory;
        // Stored straight away, so a later failure still deletes the image.
        st.tempHandle = temp;
    }

    st.region = TmmAllocRegion(st.sourceHandle, kPixRegionBytes,
                               static_cast<std::uint8_t>(kTmmViewRgb | (st.sourceMask & kPixCodePrefill)));
    if (!st.region)
        return kStatusNoMemory;
    // An unbound region is acceptable, because ReadRegion binds it before each read. Any other
    // negative status ends the call, and Holdings frees the region.
    if (st.region->status < 0 && st.region->status != kTmmRegionUnbound)
        return kStatusNoMemory;
    st.region->requested = st.readMask;
    st.region->columns = static_cast<std::uint16_t>(std::min<std::int32_t>(st.destinationWidth, 65535));
    st.region->rows = 1;

    // Not even one row fits the region buffer at its widest pixel, so ConvertBand will need a
    // block for a whole row.
    if (RowsPerRead(st) < 1) {
        const std::size_t bytes = static_cast<std::size_t>(st.destinationWidth) * st.workBytes;
        st.rowBlock = BlockAlloc(bytes);
        if (!st.rowBlock)
            return kStatusNoMemory;
        st.rowData = static_cast<std::uint8_t*>(BlockLock(st.rowBlock));
        // Freed and cleared by hand, because Holdings would otherwise unlock a block that was
        // never locked.
        if (!st.rowData) {
            BlockFree(st.rowBlock);
            st.rowBlock = 0;
            return kStatusNoMemory;
        }
    }

    if (flags & kPixDitherAny) {
        // The flag is set only after the setup succeeds, so Holdings calls DitherDone only for a
        // setup that worked. The depth tells it whether rows will arrive as colour or grey.
        if (Status s = DitherSetup(flags, (flags & kPixDitherColour) ? 24 : 8, st.destinationWidth); s < 0)
            return s;
        st.dithering = true;
    }
    if (st.halftone)
        PixSetHalftoneCluster(flags);

    // Halftoning goes through the temporary image even at equal size, because the blocks are
    // rewritten in place and that must not happen to the source.
    if (!st.scaling && !st.halftone)
        return DirectLoop(st);
    return ScaledPath(st);
}

// ---- halftone ----

void PixSetHalftoneCluster(std::uint32_t flags)
{
    // The longest cluster wins if several flags are set, and 7 is used when neither 19 nor 11 is
    // asked for.
    M().clusterLength = (flags & kPixHalftone19) ? 19 : (flags & kPixHalftone11) ? 11 : 7;
}

int PixHalftoneCluster() { return M().clusterLength; }

// Maps a position along a Hilbert curve to an offset in the block. Successive positions are
// adjacent cells, so a run of them forms a compact patch. The table is built on the first call and
// kept from then on.
const std::uint16_t* PixHilbertOrder()
{
    ModuleState& m = M();
    if (!m.hilbertBuilt) {
        for (int d = 0; d < kPixHalftoneBlockBytes; ++d) {
            int x = 0;
            int y = 0;
            int t = d;
            // Each pass uses two bits of the position to choose a quadrant of twice the size,
            // after turning the part built so far to fit. Position 2 gives rx = 1 and ry = 1, so x
            // = 1 and y = 1, and its offset is one row plus one.
            for (int s = 1; s < kPixHalftoneSide; s *= 2) {
                const int rx = 1 & (t / 2);
                const int ry = 1 & (t ^ rx);
                if (ry == 0) {
                    if (rx == 1) {
                        x = s - 1 - x;
                        y = s - 1 - y;
                    }
                    std::swap(x, y);
                }
                x += s * rx;
                y += s * ry;
                t /= 4;
            }
            m.hilbert[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(y * kPixHalftoneSide + x);
        }
        m.hilbertBuilt = true;
    }
    return m.hilbert.data();
}

// Works through the block cluster by cluster along the curve, replacing the values of each with as
// many 255s as its sum is worth. A negative length gives the same cluster size but switches off
// the centring on bright or dark spots; 0 counts as 1.
void PixHalftoneBlock(std::uint8_t* block, int clusterLength)
{
    const std::uint16_t* order = PixHilbertOrder();
    const bool adaptive = clusterLength > 0;
    const int length = std::max(1, clusterLength < 0 ? -clusterLength : clusterLength);
    // Carries the rounding error from one cluster to the next, so the block's overall brightness
    // is preserved. It starts at zero for every block.
    std::int16_t accumulator = 0;
    for (int first = 0; first < kPixHalftoneBlockBytes; first += length) {
        // The last cluster can be shorter than the rest, which is why everything below uses n and
        // not length.
        const int n = std::min(length, kPixHalftoneBlockBytes - first);
        const std::uint16_t* at = order + first;
        int maximum = -1;
        int minimum = 256;
        int maxPos = 0;
        int minPos = 0;
        for (int i = n - 1; i >= 0; --i) {
            const int v = block[at[i]];
            accumulator = static_cast<std::int16_t>(accumulator + v);
            // Walking backwards, >= keeps the first position along the curve.
            if (v >= maximum) {
                maximum = v;
                maxPos = i;
            }
            if (v <= minimum) {
                minimum = v;
                minPos = i;
            }
        }
        // Rounds to the nearest number of lit pixels. Seven values of 100 sum to 700, so count is
        // 828 / 255 = 3 and 700 - 765 = -65 is carried on. The carry stays between -128 and 126,
        // so the dividend is never negative and count never exceeds n.
        const int count = (accumulator + 128) / 255;
        const int average = accumulator / n;
        accumulator = static_cast<std::int16_t>(accumulator - count * 255);
        const int spread = maximum - minimum;
        // Moving the lit pixels to the detail pays only where there is some: the cluster must be
        // mixed and have a spread above 10. A spread up to 40 also needs a single lit or unlit
        // pixel, or a very light or dark average. Otherwise the run starts at the cluster's first
        // position.
        const bool centred = adaptive && count > 0 && n > count && spread > 10 &&
                             (spread > 40 || n - count == 1 || count == 1 || average > 230 || average < 30);
        int start = 0;
        int run = count;
        std::uint8_t runValue = 255;
        std::uint8_t restValue = 0;
        // The smaller group is the one placed, lit pixels around the brightest value here. With n
        // = 7, count = 3 and the maximum at position 5, start is 4 and positions 4 to 6 are lit.
        // The clamp keeps the full run inside the cluster, so the count is unchanged.
        if (centred && count <= (n >> 1)) {
            start = std::clamp(maxPos - count / 2, 0, n - count);
        } else if (centred) {
            // More than half are lit, so the roles swap and the unlit pixels gather around the
            // darkest value.
            run = n - count;
            start = std::clamp(minPos - run / 2, 0, n - run);
            runValue = 0;
            restValue = 255;
        }
        for (int i = 0; i < n; ++i)
            block[at[i]] = i >= start && i < start + run ? runValue : restValue;
    }
}

Status PixHalftoneBlocks(TmmHandle plane, int clusterLength, bool toneFlag, int firstRow, int firstColumn, int endRow,
                         int endColumn)
{
    // The plane is selected before anything is allocated, so this return has nothing to free.
    if (TmmHandle s = TmmSelectPlane(plane); s < 0)
        return s;
    const BlockHandle block = BlockAlloc(kPixHalftoneBlockBytes);
    if (!block)
        return kPixHalftoneNoBlock;
    Status result = kStatusOk;
    {
        // The inner braces end the lock before BlockFree is called.
        BlockLockGuard lock(block);
        auto* data = lock.as<std::uint8_t>();
        if (!data)
            result = kPixHalftoneNoBlock;
        // Blocks are always whole squares, so the last ones may reach past endRow or endColumn;
        // the plane must extend that far, as the rounded temporary image does. The test of result
        // stops the outer loop after an error has broken out of the inner one.
        for (int top = firstRow; result == kStatusOk && top < endRow; top += kPixHalftoneSide)
            for (int left = firstColumn; left < endColumn; left += kPixHalftoneSide) {
                const auto t = static_cast<std::uint16_t>(top);
                const auto l = static_cast<std::uint16_t>(left);
                if (Status s = TmmReadRect(data, t, l, kPixHalftoneSide, kPixHalftoneSide); s < 0) {
                    result = s;
                    break;
                }
                // Tones have to be adjusted first, since only 0 and 255 remain after the halftone.
                if (toneFlag)
                    ToneLutApply(data, kPixHalftoneBlockBytes);
                PixHalftoneBlock(data, clusterLength);
                if (Status s = TmmWriteRect(data, t, l, kPixHalftoneSide, kPixHalftoneSide); s < 0) {
                    result = s;
                    break;
                }
            }
    }
    BlockFree(block);
    return result;
}

// In pixels, as set by the latest conversion to pass its checks; it is not restored when a nested
// conversion ends.
std::int32_t PixBandBudget() { return M().bandBudget; }

// Not to be called while a conversion runs, because ConvertBand dereferences the current pointer
// cleared here. The Hilbert table is kept, as it depends on constants alone.
void PixConvertReset()
{
    ModuleState& m = M();
    m.current = nullptr;
    m.bandBudget = 0;
    m.clusterLength = kHalftoneClusterStart;
}
