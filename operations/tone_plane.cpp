#include "operations/tone_plane.h"

#include <bit>
#include <cstddef>

#include "core/progress.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "operations/tile_driver.h"
#include "operations/tone_engine.h"
#include "operations/tone_preview.h"

namespace {

constexpr std::uint16_t kLowByte = 0xFF;
constexpr std::uint8_t kInkChannels = 0x0F;

int PixelBytes(const FilterContext* c) { return std::popcount(static_cast<unsigned>(c->target.channelMask)); }

int TileFor(const FilterContext* c) { return c->mode == kFilterModeInk ? kTileSizeInk : kTileSize; }

// The driver's tiles hold the channels of the code alone (no mask byte): the
// store weights the write by the selection.
TileDriverOptions Options() { return TileDriverOptions{true, false, false, true, false}; }

Status StripTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void*)
{
    const int p = PixelBytes(c);
    const int columns = tile.right - tile.left;
    const int rows = tile.bottom - tile.top;
    // A single ink channel has no RGB form: it goes through the master in
    // the inverted space, as the lookup-table effect maps it.
    if (c->mode == kFilterModeInk && c->target.channelMask != kInkChannels) {
        const std::uint8_t* m = ToneCurrentTables().master;
        const std::size_t n = static_cast<std::size_t>(rows) * columns * p;
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(255 - m[255 - data[i]]);
        return kStatusOk;
    }
    ApplyToneTables(data, static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns),
                    static_cast<std::uint16_t>(columns * p), static_cast<std::uint16_t>(p), 0, c->mode,
                    c->target.channelMask, false);
    return kStatusOk;
}

Status RowTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t* source, void* user)
{
    const int p = PixelBytes(c);
    const int columns = tile.right - tile.left;
    for (int y = tile.top; y < tile.bottom; ++y) {
        const Rect16 row{tile.left, static_cast<std::int16_t>(y), tile.right, static_cast<std::int16_t>(y + 1)};
        const std::size_t at = static_cast<std::size_t>(y - tile.top) * columns * p;
        if (Status s = StripTile(c, data + at, row, source, user); s != kStatusOk)
            return s;
    }
    return kStatusOk;
}

Status Run(FilterContext* c, TileRoutine routine)
{
    if (!ToneCurrentTables().prepared)
        return kKernelRefused;
    ProgressSetText(kTextToneTables);
    return TileDriverRun(c, Options(), TileFor(c), routine, nullptr);
}

}  // namespace

Status StripApplyTables(FilterContext* context)
{
    if (!context || context->mode == kFilterModeInk)
        return kKernelRefused;
    return Run(context, &StripTile);
}

Status StripApplyTables32(FilterContext* context)
{
    if (!context || context->mode != kFilterModeInk)
        return kKernelRefused;
    return Run(context, &StripTile);
}

Status StripApplyTablesDirect(FilterContext* context)
{
    if (!context)
        return kKernelRefused;
    return Run(context, &RowTile);
}

Status EffectRunOnPlane(ImageRecord* image, std::uint16_t channelMode, std::int16_t operation)
{
    const ImageBuffer* plane = image ? &image->CurrentBuffer() : nullptr;
    if (!plane || plane->storeHandle <= 0 || plane->width == 0 || plane->height == 0) {
        ShowStatusError(kStatusNoMemory, kStatusNoFilterContext);
        return kStatusNoMemory;
    }
    const Rect16 bounds = plane->bounds;
    FilterContext context;
    if (Status s = DispatchContextInit(&context, *plane, bounds, *plane, bounds, channelMode & kLowByte, true, false,
                                       HasSelection(image));
        s != kStatusOk) {
        ShowStatusError(kStatusNoMemory, kStatusNoFilterContext);
        return kStatusNoMemory;
    }
    ProgressUpdate(kProgressBegin, 0);
    Status status;
    if (operation == kOpToneTablesOnPlane)
        status = plane->depth == 32 ? StripApplyTables32(&context) : StripApplyTables(&context);
    else
        status = StripApplyTablesDirect(&context);
    DispatchContextClear();
    ProgressUpdate(kProgressEnd, 0);
    return status;
}
