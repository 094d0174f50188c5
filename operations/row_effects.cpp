/*
 * Changes the rows of a filter rectangle in place: shifts them in a zigzag, averages them with
 * themselves at a distance, smears them in one direction or adds a tiled texture. An effect checks
 * its parameters, fills StripOptions and hands a row routine to RunStrips, which calls Setup, then
 * Loop, then releases the regions. Loop cuts the rectangle into units; for each row StripUnit
 * reads the target, calls the routine and writes the bytes back. Routines share the strip state,
 * which Loop fills before the first unit, so one run must finish before the next starts.
 */
#include "operations/row_effects.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/progress.h"
#include "platform/worker_pool.h"
#include "store/pixel_rows.h"
#include "store/plane_access.h"
#include "operations/tile_driver.h"

namespace {

constexpr std::uint8_t kMaskByteBit = 0x80;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr std::uint8_t kInkChannels = 0x0F;
// The blend's weight of the pixel itself, out of 255: 52 - 2 x strength.
constexpr int kBlendWeightBase = 52;
// The weights of pixel and neighbour add up to this, so blending two equal values v gives v back,
// apart from the lift below.
constexpr int kBlendScale = 255;
// A blended value of exactly 5 is stored as 6.
constexpr int kBlendLiftFrom = 5;

struct StripState {
    // Holds the row walked just before, already changed; it is filled only when the options ask
    // for keepRow.
    std::vector<std::uint8_t> stored;
    int pixelBytes = 1;
};

// One instance serves the whole process: Loop sets it, and the row routines read it while units
// run.
StripState strip;

// The int16 cast restores the sign: bytes FF FF read as -1, not 65535.
std::int16_t Get16(EffectBlock b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

// Low byte first. The value is assembled unsigned so that the top byte can be shifted by 24
// without overflowing a signed int.
std::int32_t Get32(EffectBlock b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= std::uint32_t{std::to_integer<std::uint8_t>(b[at + k])} << (8 * k);
    return static_cast<std::int32_t>(v);
}

// Low byte first, the inverse of Get16; masking also stores negative values in two's complement,
// so -2 becomes FE FF.
void Put16(std::byte* p, int v)
{
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
}

bool IsSinglePlane(std::uint16_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

// Checks the rectangle, turns image mode and channel code into a region mode and a channel mask,
// and prepares the regions. passCount is written only when the channels are split over several
// passes, so the caller must start it at 1.
Status Setup(FilterContext* c, const StripOptions& o, int* passCount)
{
    const Rect16& f = c->filterRect;
    const int width = f.right - f.left;
    const int height = f.bottom - f.top;
    // A width of at least the parameter keeps the routines inside the row: QuakeRow loops to width
    // - p, and ZigZagRow shifts by up to p / 2.
    if (o.parameter <= 0 || width < o.parameter || height <= 0)
        return kKernelRefused;
    // Only the target is read, because each row is changed where it lies.
    c->source.wanted = 0;
    c->target.wanted = 1;
    c->target.rect = Rect16{f.left, f.top, f.right, static_cast<std::int16_t>(f.top + 1)};
    c->source.rect = c->target.rect;
    c->errorDetail = 0;
    c->rowsDone = 0;
    c->rowsTotal = height;

    const std::uint16_t code = c->channelCode;
    const std::uint8_t maskBit = o.maskByte ? kMaskByteBit : 0;
    const std::uint8_t selection = c->hasSelection ? kRegionModeThroughMask : 0;
    std::uint8_t mode = 0;
    std::uint8_t mask = 0;
    switch (c->mode) {
    case kFilterModeBilevel:
    case kFilterModeGrey:
        mode = kRegionModeOneChannel;
        // When the mask plane itself is being changed, its bit stands alone and maskBit adds
        // nothing.
        if (code == kChannelCodeMask)
            mask = kMaskByteBit;
        else if (code == kChannelCodeOne)
            mask = 1 | maskBit;
        else if (IsSinglePlane(code))
            mask = static_cast<std::uint8_t>(code | maskBit);
        else
            return kKernelRefused;
        break;
    case kFilterModeRgb:
    case kFilterModeInk: {
        const bool ink = c->mode == kFilterModeInk;
        mode = ink ? kRegionModeInk : kRegionModeRgb;
        if (code == kChannelCodeMask) {
            mask = kMaskByteBit;
        } else if (IsSinglePlane(code)) {
            mask = static_cast<std::uint8_t>(code | maskBit);
        } else if (code == kChannelCodeRgb || code == kChannelCodeInk) {
            if (o.allChannels) {
                mask = static_cast<std::uint8_t>((code == kChannelCodeRgb ? kRgbChannels : kInkChannels) | maskBit);
            } else {
                // Only the first pass's mask is prepared here; RunStrips derives the others from
                // it.
                mask = static_cast<std::uint8_t>(1 | maskBit);
                *passCount = code == kChannelCodeRgb ? 3 : 4;
                // Each pass reports its own rows, so 100 rows of a three-channel image count as
                // 300.
                c->rowsTotal = height * *passCount;
            }
        } else {
            return kKernelRefused;
        }
        break;
    }
    default:
        // Indexed images (and anything else) carry no values to shift or blend.
        return kKernelRefused;
    }
    // Changes to the mask plane are not put through the selection.
    if (code != kChannelCodeMask)
        mode |= selection;
    return FilterPrepareRegions(c, mode, mask);
}

// Rows of one unit: about this many pixels of output each.
constexpr int kUnitPixels = 1 << 16;
constexpr int kUnitRowsMost = 64;

// Travels through the driver's single user pointer; the options and the routine's own data belong
// to the caller and must outlive the run.
struct StripRun {
    const StripOptions* options = nullptr;
    StripRowRoutine routine = nullptr;
    void* user = nullptr;
};

// The rows of one unit, in the order of the loop (bottom up when asked).
Status StripUnit(FilterContext* c, const FilterUnit& unit, void* user)
{
    const auto* run = static_cast<const StripRun*>(user);
    const StripOptions& o = *run->options;
    const Rect16 f = c->filterRect;
    const int width = f.right - f.left;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * strip.pixelBytes;
    const int rows = unit.target.bottom - unit.target.top;
    for (int i = 0; i < rows; ++i) {
        // Bottom up, a unit covering rows 10 to 12 is walked 12, 11, 10. Together with the unit
        // order built in Loop this makes one unbroken walk over the rectangle.
        const int y = o.bottomUp ? unit.target.bottom - 1 - i : unit.target.top + i;
        c->target.rect = Rect16{f.left, static_cast<std::int16_t>(y), f.right, static_cast<std::int16_t>(y + 1)};
        if (Status s = c->readRegions(c); s != 0)
            return s;
        // The first row of the walk is blended with a copy of itself.
        if (o.keepRow && y == (o.bottomUp ? f.bottom - 1 : f.top))
            std::memcpy(strip.stored.data(), c->target.data, rowBytes);
        run->routine(c->target.data, c->target.rect, width, run->user);
        // Copied after the routine has run, so the next row blends with an already blended one and
        // the smear carries on across the whole rectangle.
        if (o.keepRow)
            std::memcpy(strip.stored.data(), c->target.data, rowBytes);
        if (Status s = c->writeTarget(c); s != 0)
            return s;
    }
    return kStatusOk;
}

// Every row in units of a few rows, each unit with every channel pass of its
// rows; a walk that keeps the row before (the blend) goes one row after the
// other, in its direction, on the caller's thread.
Status Loop(FilterContext* c, const StripOptions& o, StripRowRoutine routine, void* user,
            const std::vector<std::uint8_t>& passes, TmmHandle alsoRead)
{
    const Rect16 f = c->filterRect;
    const int width = f.right - f.left;
    // Each pass selects the same number of channels, so the first one gives the bytes a pixel for
    // all. A mask bit counts as a byte too: 0x87 gives 4.
    strip.pixelBytes = std::popcount(static_cast<unsigned>(passes.front()));
    // There is room for one row of one pass. A walk that keeps its row therefore needs all its
    // channels in a single pass, since the units of different passes alternate.
    if (o.keepRow)
        strip.stored.assign(static_cast<std::size_t>(width) * strip.pixelBytes, 0);
    // A row 4000 pixels wide gives 65536 / 4000 = 16 rows a unit; rows of 1024 pixels or fewer
    // reach the limit of 64, and very wide ones still get 1.
    const int unitRows = std::clamp(kUnitPixels / std::max(width, 1), 1, kUnitRowsMost);
    std::vector<FilterUnit> units;
    const int height = f.bottom - f.top;
    for (int done = 0; done < height; done += unitRows) {
        const int n = std::min(unitRows, height - done);
        // Bottom up, the units are laid from the lower edge: rows 0 to 149 in units of 64 become
        // 86..149, 22..85 and 0..21, the short one last.
        const int top = o.bottomUp ? f.bottom - done - n : f.top + done;
        for (std::size_t pass = 0; pass < passes.size(); ++pass) {
            FilterUnit u;
            u.target = Rect16{f.left, static_cast<std::int16_t>(top), f.right, static_cast<std::int16_t>(top + n)};
            u.source = u.target;
            u.filter = c->filterRect;
            u.output = c->outputRect;
            u.channelMask = passes[pass];
            u.rowsDone = n;
            // Marks the last pass over these rows, after which they are complete in every channel.
            u.sectionEnd = pass + 1 == passes.size();
            u.reportEachRow = true;
            units.push_back(u);
        }
    }
    FilterRunOptions options;
    // Each row is read, changed and written whole.
    options.overwrite = true;
    // The stored row links each row to the one before, so these units cannot run side by side or
    // out of order.
    options.serial = o.keepRow;
    options.alsoRead = alsoRead;
    StripRun run{&o, routine, user};
    const Status s = FilterRunUnits(c, units, &StripUnit, &run, options);
    // Translates the driver's cancel code into the one RunStrips tests, which keeps a cancel from
    // being reported as lack of memory.
    return s == kTileLoopCancelled ? kStripsCancelled : s;
}

// ---- the row effects ----

void ZigZagRow(std::uint8_t* row, const Rect16& rect, int width, void* user)
{
    const int p = *static_cast<const int*>(user);
    // The shift falls and rises again over each period: with p = 8, rows 0 to 7 move by 4, 3, 2,
    // 1, 0, 1, 2, 3. It depends on the row's own coordinate, not on its distance from the
    // rectangle's top.
    const int s = std::abs(rect.top % p - p / 2);
    if (s <= 0 || s >= width)
        return;
    // Pixels and bytes are the same here because the effect runs one channel a pass. The ranges
    // overlap, hence memmove.
    std::memmove(row + s, row, static_cast<std::size_t>(width - s));
    // The move leaves row[0] intact and puts its copy at row[s]; filling the gap between them
    // repeats the first pixel along the left edge.
    std::memset(row + 1, row[0], static_cast<std::size_t>(s - 1));
}

void QuakeRow(std::uint8_t* row, const Rect16&, int width, void* user)
{
    const int p = *static_cast<const int*>(user);
    // Going left to right, row[i + p] is still unchanged when it is read. The last p pixels have
    // no partner and stay as they were; 100 and 51 give 75.
    for (int i = 0; i < width - p; ++i)
        row[i] = static_cast<std::uint8_t>((row[i] + row[i + p]) >> 1);
}

struct Blend {
    int weight = 0;
    int direction = 0;
};

// Mixes neighbour e with the pixel's own value g at weight w, rounding down: e = 100, g = 200, w =
// 52 gives (20300 + 10400) / 255 = 120.
std::uint8_t Mix(int e, int g, int w)
{
    const int out = (e * (kBlendScale - w) + g * w) / kBlendScale;
    return static_cast<std::uint8_t>(out == kBlendLiftFrom ? kBlendLiftFrom + 1 : out);
}

// Picks a neighbour for each pixel by direction and mixes it in. Directions 0 to 2 take it from
// the row below and 5 to 7 from the row above, both through the stored row; the other two take it
// from the row being changed.
void BlendRow(std::uint8_t* row, const Rect16&, int width, void* user)
{
    const Blend& b = *static_cast<const Blend*>(user);
    const int n = strip.pixelBytes;
    const std::uint8_t* stored = strip.stored.data();
    // These directions look at x + 1, so they start at the right edge, where the first pixel has
    // no such neighbour. For direction 3 the order also ensures that the neighbour is already
    // blended.
    const bool backwards = b.direction == 0 || b.direction == 3 || b.direction == 5;
    for (int i = 0; i < width; ++i) {
        const int x = backwards ? width - 1 - i : i;
        const bool first = i == 0;
        for (int k = 0; k < n; ++k) {
            std::uint8_t* g = row + static_cast<std::size_t>(x) * n + k;
            int e = *g;
            switch (b.direction) {
            case 0:
            case 5:
                // At the edge the diagonal neighbour would lie outside the row, so the pixel
                // straight across in the stored row stands in.
                e = stored[static_cast<std::size_t>(first ? x : x + 1) * n + k];
                break;
            case 1:
            case 6:
                e = stored[static_cast<std::size_t>(x) * n + k];
                break;
            case 2:
            case 7:
                e = stored[static_cast<std::size_t>(first ? x : x - 1) * n + k];
                break;
            case 3:
                // The first pixel mixes with itself; each later one takes its neighbour's new
                // value, so colour is dragged along the row.
                e = first ? *g : row[static_cast<std::size_t>(x + 1) * n + k];
                break;
            default:
                e = first ? *g : row[static_cast<std::size_t>(x - 1) * n + k];
                break;
            }
            *g = Mix(e, *g, b.weight);
        }
    }
}

// The description is the same for all workers, but row and converted are scratch space, so each
// worker needs its own copy of the whole struct.
struct Texture {
    const TextureDescriptor* descriptor = nullptr;
    TmmHandle image = 0;
    int width = 0, height = 0;
    int bytes = 1;        // the texture's bytes a pixel
    std::uint8_t set = 1;  // its channels
    int channels = 1;     // the image's colour bytes a pixel
    std::vector<std::uint8_t> row;        // one texture row as stored
    std::vector<std::uint8_t> converted;  // the same in the image's colours
};

// One texture row in the image's colours: false when it cannot be read or
// converted (the image row then stays as it was).
bool TextureRow(Texture& t, int y)
{
    const auto w = static_cast<std::size_t>(t.width);
    if (TmmSelectPlane(t.image) < 0 ||
        TmmReadMasked(t.row.data(), static_cast<std::uint16_t>(y), 0, 1, static_cast<std::uint16_t>(t.width), t.set) < 0)
        return false;
    std::uint8_t* out = t.converted.data();
    std::uint8_t* in = t.row.data();
    // bytes and channels are each 1, 3 or 4 as TextureEffect sets them, and the branches cover all
    // nine pairs.
    if (t.bytes == t.channels)
        std::memcpy(out, in, w * static_cast<std::size_t>(t.bytes));
    else if (t.bytes == 1 && t.channels == 3)
        PixGrayToRgb(out, in, w);
    else if (t.bytes == 4 && t.channels == 3)
        PixCmykToRgb(out, in, w);
    else if (t.bytes == 4 && t.channels == 1)
        PixCmykToGray(out, in, w);
    else if (t.bytes == 3 && t.channels == 1)
        PixRgbToGray(out, in, w);
    else if (t.bytes == 1 && t.channels == 4)
        PixGrayToCmyk(out, in, w);
    else if (t.bytes == 3 && t.channels == 4)
        PixRgbToCmyk(out, in, w);
    else
        return false;
    return true;
}

void TextureRowRoutine(std::uint8_t* row, const Rect16& rect, int width, void* user)
{
    // Each worker reads and converts texture rows into rows of its own.
    Texture& t = (*static_cast<std::vector<Texture>*>(user))[static_cast<std::size_t>(WorkersCurrent())];
    // The texture repeats from the image's origin, not the rectangle's: with a height of 64, row
    // 100 uses texture row 36. On failure the image row is written back unchanged.
    if (!TextureRow(t, rect.top % t.height))
        return;
    const int n = strip.pixelBytes;  // the mask byte, then the channels
    for (int i = 0; i < width; ++i) {
        const std::uint8_t* tex =
            t.converted.data() + static_cast<std::size_t>((rect.left + i) % t.width) * static_cast<std::size_t>(t.channels);
        std::uint8_t* px = row + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
        // Starts at 1 to leave the mask byte alone, which is why tex is indexed by k - 1. The
        // texture value selects an offset, and the sum is clamped: 250 plus an offset of 10 stores
        // 255.
        for (int k = 1; k < n && k - 1 < t.channels; ++k)
            px[k] = static_cast<std::uint8_t>(std::clamp(px[k] + t.descriptor->offsets[tex[k - 1]], 0, 255));
    }
}

}  // namespace

// Meaningful only inside a run with keepRow, since RunStrips empties the buffer at its end.
const std::uint8_t* StripStoredRow() { return strip.stored.data(); }
int StripPixelBytes() { return strip.pixelBytes; }

namespace {

// Runs a row routine from preparation to release. Setup and loop failures share one exit, so the
// regions are released even after a refusal in Setup; only a missing routine returns earlier.
Status RunStrips(FilterContext* c, const StripOptions& o, StripRowRoutine routine, void* user, TmmHandle alsoRead)
{
    if (!routine)
        return kKernelRefused;
    int passCount = 1;
    Status status = Setup(c, o, &passCount);
    if (status == kStatusOk) {
        std::vector<std::uint8_t> passes;
        if (passCount > 1) {
            // Carries the mask byte into each pass: three channels give 0x81, 0x82, 0x84 with it
            // and 1, 2, 4 without.
            const std::uint8_t extra = c->target.channelMask & kMaskByteBit;
            for (int pass = 0; pass < passCount; ++pass)
                passes.push_back(static_cast<std::uint8_t>((1 << pass) | extra));
        } else {
            passes.push_back(c->target.channelMask);
        }
        status = Loop(c, o, routine, user, passes, alsoRead);
    }
    if (status != kStatusOk) {
        c->errorDetail = status;
        // A cancel or a refusal is left to the caller through the status; other failures are
        // reported as lack of memory.
        if (status != kStripsCancelled && status != kKernelRefused)
            c->reportOutOfMemory(c);
    }
    strip.stored.clear();
    strip.stored.shrink_to_fit();
    (void)c->releaseRegions(c);  // releasing never fails
    return status;
}

}  // namespace

Status ProcessStrips(FilterContext* c, const StripOptions& o, StripRowRoutine routine, void* user)
{
    return RunStrips(c, o, routine, user, 0);
}

Status ZigZagEffect(FilterContext* c, std::int16_t period)
{
    // A period of 1 would shift no row, so this counts as done without touching the image.
    if (period <= 1)
        return kStatusOk;
    ProgressSetText(kTextZigZag);
    int p = period;
    StripOptions o;
    // Makes Setup refuse a rectangle narrower than one period.
    o.parameter = p;
    o.allChannels = false;
    return ProcessStrips(c, o, &ZigZagRow, &p);
}

Status QuakeEffect(FilterContext* c, std::int16_t distance)
{
    if (distance <= 1)
        return kStatusOk;
    ProgressSetText(kTextQuake);
    int p = distance;
    StripOptions o;
    o.parameter = p;
    // One channel a pass lets QuakeRow treat neighbouring bytes as neighbouring pixels.
    o.allChannels = false;
    return ProcessStrips(c, o, &QuakeRow, &p);
}

Status DirectionalBlendEffect(FilterContext* c, EffectBlock block)
{
    if (block.size() < kDirectionalBlendParamsBytes)
        return kKernelRefused;
    // The strength is clamped while an unknown direction is refused, because BlendRow's default
    // branch would otherwise accept it.
    const int strength = std::clamp<int>(Get16(block, 0), 0, kDirectionalBlendMaxStrength);
    const std::int32_t direction = Get32(block, 2);
    if (direction < 0 || direction >= kDirectionCount)
        return kKernelRefused;
    // A higher strength leaves the pixel less weight: 10 gives 52 - 20 = 32 out of 255, and the
    // neighbour gets 223.
    Blend blend{kBlendWeightBase - 2 * strength, direction};
    ProgressSetText(kTextDirectionalBlend);
    StripOptions o;
    o.parameter = 1;
    o.allChannels = true;
    // Directions 0 to 2 need the row below finished first, so the walk starts at the bottom.
    o.bottomUp = direction <= 2;
    o.keepRow = true;
    return ProcessStrips(c, o, &BlendRow, &blend);
}

// Packs the parameters in the layout DirectionalBlendEffect reads: strength in bytes 0 and 1,
// direction in bytes 2 to 5. Nothing is clamped or checked here; strength 10 and direction 6 give
// 0A 00 06 00 00 00.
std::array<std::byte, kDirectionalBlendParamsBytes> DirectionalBlendBlock(std::int16_t strength,
                                                                          std::int32_t direction)
{
    std::array<std::byte, kDirectionalBlendParamsBytes> b{};
    Put16(&b[0], strength);
    for (int k = 0; k < 4; ++k)
        b[2 + static_cast<std::size_t>(k)] = static_cast<std::byte>((static_cast<std::uint32_t>(direction) >> (8 * k)) & 0xFF);
    return b;
}

Status TextureEffect(FilterContext* c, const TextureParams& params)
{
    const TextureDescriptor* d = params.texture;
    if (!d || !d->texture)
        return kTextureUnavailable;
    const ImageBuffer& b = d->texture->buffers[0];
    Texture t;
    t.descriptor = d;
    t.image = b.storeHandle;
    t.width = b.width;
    t.height = b.height;
    if (t.image <= 0 || t.width <= 0 || t.height <= 0)
        return kTextureUnavailable;
    t.bytes = b.depth == 32 ? 4 : b.depth == 24 ? 3 : 1;
    t.set = static_cast<std::uint8_t>(b.depth == 32 ? kInkChannels : b.depth == 24 ? kRgbChannels : 1);
    // The texture walks whole pixels of the image: a single plane of a colour
    // image is not one of its layouts.
    const std::uint16_t code = c->channelCode;
    if (c->mode == kFilterModeGrey || c->mode == kFilterModeBilevel)
        t.channels = 1;
    else if (c->mode == kFilterModeRgb && code == kChannelCodeRgb)
        t.channels = 3;
    else if (c->mode == kFilterModeInk && code == kChannelCodeInk)
        t.channels = 4;
    else
        return kKernelRefused;
    // Grey and bilevel images are taken only with the code for their one channel, so a mask or
    // another plane is refused.
    if (t.channels == 1 && code != kChannelCodeOne)
        return kKernelRefused;
    // Four bytes a pixel is the widest layout on either side of the conversion.
    t.row.assign(static_cast<std::size_t>(t.width) * 4, 0);
    t.converted.assign(static_cast<std::size_t>(t.width) * 4, 0);
    // Copied after the buffers are sized, so each worker starts with full rows of its own.
    std::vector<Texture> perWorker(static_cast<std::size_t>(WorkerCount()), t);
    ProgressSetText(static_cast<std::uint32_t>(params.textId));
    StripOptions o;
    o.parameter = 1;
    o.allChannels = true;
    // Asks for the mask byte ahead of the channels, the layout TextureRowRoutine relies on.
    o.maskByte = true;
    return RunStrips(c, o, &TextureRowRoutine, &perWorker, t.image);
}
