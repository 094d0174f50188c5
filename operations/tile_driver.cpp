/*
 * Splits a context's filter rectangle into square tiles and runs a caller's routine on each. A run
 * first turns the image mode and channel code into a channel mask and borrows the regions, then
 * lists all tiles as units, lets the caller's hook see the list, and hands it to the unit runner,
 * which calls back through a small adapter. Afterwards it translates the status and releases the
 * regions. File-level state keeps the completed-unit count of the last run and the shuffle
 * generator's state.
 */
#include "operations/tile_driver.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kMaskByteBit = 0x80;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr std::uint8_t kInkChannels = 0x0F;

struct DriverState {
    std::uint32_t randomState = kShuffleSeed;
    std::size_t completed = 0;  // units of the last run done before it stopped
};

DriverState driver;

// Accepts exactly one bit from 0 to 6, so the code can serve directly as a channel mask. Bit 7 is
// left out because it marks the mask byte.
bool IsSinglePlane(std::uint16_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

struct Setup {
    bool passes = false;  // one channel per pass
    int passCount = 1;
};

// Fills both requests for the first tile and borrows the regions. 1 when the
// image or the channel code is not one the driver handles.
Status TileDriverSetup(FilterContext* c, const TileDriverOptions& o, int tile, Setup* setup)
{
    const Rect16& f = c->filterRect;
    const int width = f.right - f.left;
    const int height = f.bottom - f.top;
    const Rect16 first{f.left, f.top, static_cast<std::int16_t>(f.left + std::min(width, tile)),
                       static_cast<std::int16_t>(f.top + std::min(height, tile))};
    c->source.wanted = o.sourceWanted ? 1 : 0;
    c->target.wanted = o.readTarget ? 1 : 0;
    c->source.rect = first;
    c->target.rect = first;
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
    case kFilterModeIndexed:
        // The mask channel is handled before the selection bit is added, so work on the mask
        // itself does not go through the selection. The colour modes below do the same.
        if (code == kChannelCodeMask) {
            mask = kMaskByteBit;
            mode = kRegionModeOneChannel;
            break;
        }
        mode = kRegionModeOneChannel | selection;
        // A single plane code names its plane; 129 is the one channel.
        if (IsSinglePlane(code))
            mask = static_cast<std::uint8_t>(code);
        else if (code == kChannelCodeOne)
            mask = 1;
        else
            return kKernelRefused;
        mask |= maskBit;
        break;
    case kFilterModeRgb:
    case kFilterModeInk:
    case 5:
    case 6: {
        const bool ink = c->mode == kFilterModeInk || c->mode == 6;
        mode = ink ? kRegionModeInk : kRegionModeRgb;
        if (code == kChannelCodeMask) {
            mask = kMaskByteBit;
            break;
        }
        mode |= selection;
        if (IsSinglePlane(code)) {
            mask = static_cast<std::uint8_t>(code);
        } else if (code == kChannelCodeRgb || code == kChannelCodeInk) {
            if (o.allChannels) {
                mask = code == kChannelCodeRgb ? kRgbChannels : kInkChannels;
            } else {
                // Only the first pass's channel is requested here; each unit later carries the
                // mask of its own pass. Every pass reports the full height, so 100 rows of RGB
                // make a total of 300.
                mask = 1;
                setup->passes = true;
                setup->passCount = ink ? 4 : 3;
                c->rowsTotal = height * setup->passCount;
            }
        } else {
            return kKernelRefused;
        }
        mask |= maskBit;
        break;
    }
    default:
        return kKernelRefused;
    }
    return FilterPrepareRegions(c, mode, mask);
}

// The tiles of one pass over the context's filter rectangle, row of tiles by
// row of tiles; the last of each row carries the row's height to the progress.
void AddTiles(const FilterContext* c, int tile, std::uint8_t channels, bool sectionEnds, std::vector<FilterUnit>* units)
{
    const Rect16 f = c->filterRect;
    // The counters are int, so a step past the 16-bit range is clipped by min before the cast:
    // 32704 + 64 = 32768 is cut back to the rectangle's edge. An empty rectangle adds no units.
    for (int top = f.top; top < f.bottom; top += tile) {
        const int bottom = std::min<int>(top + tile, f.bottom);
        for (int left = f.left; left < f.right; left += tile) {
            FilterUnit u;
            u.target = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                              static_cast<std::int16_t>(std::min<int>(left + tile, f.right)),
                              static_cast<std::int16_t>(bottom)};
            u.source = u.target;
            u.filter = c->filterRect;
            u.output = c->outputRect;
            u.channelMask = channels;
            // With a width of 150 and tiles of 64, the tiles start at 0, 64 and 128, and the
            // third, 22 wide, is the last. It alone reports the rows, so a row of tiles counts
            // once.
            const bool last = left + tile >= f.right;
            u.rowsDone = last ? bottom - top : 0;
            u.sectionEnd = last && sectionEnds;
            units->push_back(u);
        }
    }
}

struct LoopUser {
    const TileDriverOptions* options;
    TileRoutine routine;
    void* user;
};

// Unpacks the LoopUser that TileDriverRun passes as user, so that the routine receives its own
// caller's pointer instead.
Status TileUnit(FilterContext* w, const FilterUnit& unit, void* user)
{
    const auto* u = static_cast<const LoopUser*>(user);
    return FilterTileUnit(w, unit, u->routine, u->user, u->options->skipWrite);
}

}  // namespace

Status TileDriverRun(FilterContext* c, const TileDriverOptions& o, int tile, TileRoutine routine, void* user)
{
    // A tile size of 0 or less would keep the loops that step by it from ever ending. The context
    // is still untouched here.
    if (tile <= 0 || !routine)
        return kKernelRefused;
    Setup setup;
    if (Status s = TileDriverSetup(c, o, tile, &setup); s != 0) {
        c->errorDetail = s;
        // A refusal is the kernel's answer, not a failure to show.
        if (s != kKernelRefused)
            c->reportOutOfMemory(c);
        return s;
    }

    std::vector<FilterUnit> units;
    if (setup.passes) {
        const Rect16 filter = c->filterRect;
        const Rect16 output = c->outputRect;
        // Keeps the mask-byte bit for every pass: with it set, the second pass uses 0x02 | 0x80 =
        // 0x82.
        const std::uint8_t extra = c->target.channelMask & kMaskByteBit;
        for (int top = filter.top; top < filter.bottom; top += tile) {
            const int bottom = std::min<int>(top + tile, filter.bottom);
            // AddTiles takes its area from the context and copies both rectangles into each unit,
            // so they are narrowed to one band for the calls. The output band moves by the same
            // offset: with a filter top of 10, an output top of 0 and tiles of 64, the second band
            // starts at 74 and 64.
            c->filterRect = {filter.left, static_cast<std::int16_t>(top), filter.right, static_cast<std::int16_t>(bottom)};
            c->outputRect = {output.left, static_cast<std::int16_t>(output.top + (top - filter.top)), output.right,
                             static_cast<std::int16_t>(output.top + (bottom - filter.top))};
            // A band's channels stay in one section, so that it writes whole pixels.
            for (int pass = 0; pass < setup.passCount; ++pass)
                AddTiles(c, tile, static_cast<std::uint8_t>((1 << pass) | extra), pass + 1 == setup.passCount, &units);
        }
        // The full rectangles must be back before the hook and the run see the context.
        c->filterRect = filter;
        c->outputRect = output;
    } else {
        AddTiles(c, tile, c->target.channelMask, true, &units);
    }
    if (o.prepareUnits)
        o.prepareUnits(c, units, setup.passes, user);
    FilterRunOptions run;
    // A routine that reads its tile before writing it reads the old bytes
    // where they are; one that does not read it writes every byte.
    run.overwrite = !o.skipWrite && !o.maskByte;
    run.serial = o.serial;
    // Holds a pointer to the options and lives on this stack frame, so units may use it only while
    // FilterRunUnits is running.
    LoopUser loop{&o, routine, user};
    std::size_t completed = 0;
    Status status = FilterRunUnits(c, units, &TileUnit, &loop, run, &completed);
    // Stored for cancelled and failed runs too. A run that ends in setup does not get here, so the
    // count of the run before it remains.
    driver.completed = completed;

    // The loop's own cancel code becomes the kernel's, and a cancel is not reported to the user.
    if (status == kTileLoopCancelled) {
        status = kKernelCancelled;
        c->errorDetail = status;
    } else if (status != 0) {
        c->errorDetail = status;
        if (status != kKernelRefused)
            c->reportOutOfMemory(c);
    }
    (void)c->releaseRegions(c);  // releasing never fails
    return status;
}

std::size_t TileDriverCompletedUnits() { return driver.completed; }

std::uint32_t ShuffleRandomState() { return driver.randomState; }
void ShuffleRandomSeed(std::uint32_t seed) { driver.randomState = seed; }
// Advances the state modulo 2^32 by unsigned wrap-around and returns bits 16 to 30. From a state
// of 1 the next state is 2745024, which gives 41. The state is shared and unlocked, so draws must
// come from one thread at a time.
int ShuffleRandomNext()
{
    driver.randomState = driver.randomState * 214013u + 2531011u;
    return static_cast<int>((driver.randomState >> 16) & 32767u);
}
