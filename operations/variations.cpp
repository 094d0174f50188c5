#include "operations/variations.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/print_options.h"
#include "core/progress.h"
#include "devices/print_job.h"
#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/tile_driver.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

// Bits a pixel above which the grid is kept as it is stored.
constexpr int kDepthInk = 32;
constexpr int kDepthRgb = 24;
constexpr int kDepthOne = 8;
// Channel codes (and store channel sets) of the three depths.
constexpr std::uint8_t kCodeInk = 0x0F;
constexpr std::uint8_t kCodeRgb = 0x07;
constexpr std::uint8_t kCodeOne = 0x01;
// The widest side a store rectangle may have.
constexpr int kLargestSide = INT16_MAX;
// Printing the sheet puts the word after the print record's leading word
// back to its start value.
constexpr std::int16_t kAfterOutputKindStart = 1;

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

std::uint8_t CodeOfDepth(int depth) { return depth >= kDepthInk ? kCodeInk : depth >= kDepthRgb ? kCodeRgb : kCodeOne; }

int BytesOfDepth(int depth) { return depth >= kDepthInk ? 4 : depth >= kDepthRgb ? 3 : 1; }

std::size_t CellBytes(const Rect16& r, int pixelBytes)
{
    return static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height()) *
           static_cast<std::size_t>(pixelBytes);
}

Status ReadCell(TmmHandle handle, const Rect16& r, std::uint8_t set, std::uint8_t* data)
{
    if (Status s = TmmSelectPlane(handle); s < 0)
        return s;
    return TmmReadMasked(data, static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(r.left),
                         static_cast<std::uint16_t>(r.Height()), static_cast<std::uint16_t>(r.Width()), set);
}

Status WriteCell(TmmHandle handle, const Rect16& r, std::uint8_t set, const std::uint8_t* data)
{
    if (Status s = TmmSelectPlane(handle); s < 0)
        return s;
    return TmmWriteMasked(data, static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(r.left),
                          static_cast<std::uint16_t>(r.Height()), static_cast<std::uint16_t>(r.Width()), set);
}

// The nine cells: the source everywhere, then each sharpened column against
// the untouched source, then each toned row.
Status RenderCells(const RectListImage& grid, const std::vector<std::uint8_t>& source, std::uint8_t code,
                   bool fourChannel)
{
    const ImageBuffer& b = grid.record.buffers[0];
    const TmmHandle handle = b.storeHandle;
    for (const Rect16& cell : grid.cells)
        if (Status s = WriteCell(handle, cell, code, source.data()); s != kStatusOk)
            return s;

    std::vector<std::uint8_t> work(source.size());
    for (int column = 1; column < kVariationColumns; ++column) {
        for (int row = 0; row < kVariationRows; ++row) {
            const Rect16& cell = grid.cells[static_cast<std::size_t>(VariationCellIndex(column, row))];
            if (Status s = BlurRegion(b, code, cell, kVariationBlurRadius[static_cast<std::size_t>(column)]);
                s != kStatusOk)
                return s;
            if (Status s = ReadCell(handle, cell, code, work.data()); s != kStatusOk)
                return s;
            for (std::size_t i = 0; i < work.size(); ++i)
                work[i] = UnsharpCombine(source[i], work[i], kVariationSharpenFactor, kVariationSharpenThreshold);
            if (Status s = WriteCell(handle, cell, code, work.data()); s != kStatusOk)
                return s;
        }
    }

    for (int row = 0; row < kVariationRows; ++row) {
        if (kVariationToneLevel[static_cast<std::size_t>(row)] < 0)
            continue;
        const ByteTable table = VariationToneTable(row, fourChannel);
        for (int column = 0; column < kVariationColumns; ++column) {
            const Rect16& cell = grid.cells[static_cast<std::size_t>(VariationCellIndex(column, row))];
            if (Status s = ReadCell(handle, cell, code, work.data()); s != kStatusOk)
                return s;
            for (std::uint8_t& v : work)
                v = table[v];
            if (Status s = WriteCell(handle, cell, code, work.data()); s != kStatusOk)
                return s;
        }
    }
    return kStatusOk;
}

// The tone pass of the whole-image effect: every byte through the table.
Status ToneRows(FilterContext* c, std::uint8_t* target, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* table = static_cast<const ByteTable*>(user);
    const std::size_t count = static_cast<std::size_t>(tile.Width()) * static_cast<std::size_t>(tile.Height()) *
                              static_cast<std::size_t>(std::popcount(static_cast<unsigned>(c->target.channelMask)));
    for (std::size_t i = 0; i < count; ++i)
        target[i] = (*table)[target[i]];
    return kStatusOk;
}

std::int16_t Get16(std::span<const std::byte> b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<std::uint8_t>(b[at]) |
                                     (std::to_integer<std::uint8_t>(b[at + 1]) << 8));
}

}  // namespace

Rect16 VariationCellRect(int width, int height, int cell)
{
    const int left = kVariationEdge + VariationColumnOf(cell) * (width + kVariationCellGap);
    const int top = kVariationEdge + VariationRowOf(cell) * (height + kVariationCellGap);
    return Rect16{S16(left), S16(top), S16(left + width), S16(top + height)};
}

ByteTable VariationToneTable(int row, bool fourChannel)
{
    ByteTable table{};
    const int level = row >= 0 && row < kVariationRows ? kVariationToneLevel[static_cast<std::size_t>(row)] : -1;
    if (level < 0) {
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        return table;
    }
    // The same curve the store's tone table builds for this level and kind,
    // made here so that the printer's table is left alone.
    ToneCurveFromPercent(table, ToneLevelPercent(level, kVariationToneKind), fourChannel);
    return table;
}

void VariationGridFree(RectListImage& grid)
{
    if (grid.built && grid.record.buffers[0].storeHandle > 0)
        (void)TmmDeleteImage(grid.record.buffers[0].storeHandle);
    grid = RectListImage{};
}

Status VariationGrid(RectListImage& grid, const ImageRecord& image, const Rect16& requested)
{
    VariationGridFree(grid);
    const ImageBuffer& base = image.buffers[0];
    if (base.depth < kDepthOne || base.imageType == kImageTypeIndexed || base.storeHandle <= 0)
        return kStatusUnsupported;
    const Rect16 source{S16(std::max<int>(requested.left, 0)), S16(std::max<int>(requested.top, 0)),
                        S16(std::min<int>(requested.right, base.width)), S16(std::min<int>(requested.bottom, base.height))};
    const int w = source.Width();
    const int h = source.Height();
    if (w <= 0 || h <= 0)
        return kStatusNoMemory;
    const int gridWidth = kVariationColumns * w + 2 * kVariationEdge + kVariationFarEdge;
    const int gridHeight = kVariationRows * h + 2 * kVariationEdge + kVariationFarEdge;
    if (gridWidth > kLargestSide || gridHeight > kLargestSide)
        return kStatusNoMemory;

    const std::uint8_t code = CodeOfDepth(base.depth);
    const int pixelBytes = BytesOfDepth(base.depth);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(CellBytes(source, pixelBytes));
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    if (ReadCell(base.storeHandle, source, code, pixels.data()) != kStatusOk)
        return kStatusNoMemory;

    const TmmHandle handle =
        ImgBufAllocTemp(static_cast<std::uint16_t>(gridWidth), static_cast<std::uint16_t>(gridHeight), base.depth, true);
    if (handle <= 0)
        return kStatusNoMemory;

    // The grid image is an image of its own: no selection, floating piece,
    // text objects, journal or document.
    CopyImageRecord(&grid.record, &image);
    ImageRecord& r = grid.record;
    r.width = static_cast<std::uint16_t>(gridWidth);
    r.height = static_cast<std::uint16_t>(gridHeight);
    r.currentPlane = kPlaneImage;
    r.floatingFlags = 0;
    r.selectionActive = 0;
    r.mask = 0;
    r.sideBlock = 0;
    r.sideBlockSize = 0;
    r.textObjectWord = 0;
    r.extraBufferPresent = 0;
    r.extraBuffer = ImageBuffer{};
    r.owner = nullptr;
    r.journal = nullptr;
    r.buffers[1] = ImageBuffer{};
    r.buffers[2] = ImageBuffer{};
    ImageBuffer& b = r.buffers[0];
    b.serial = 0;
    b.storeHandle = handle;
    b.width = static_cast<std::uint16_t>(gridWidth);
    b.height = static_cast<std::uint16_t>(gridHeight);
    b.x = 0;
    b.y = 0;
    b.bytesPerRow = static_cast<std::uint32_t>((gridWidth * b.depth + 7) / 8);
    b.bounds = Rect16{0, 0, S16(gridWidth), S16(gridHeight)};
    for (int i = 0; i < kVariationCells; ++i)
        grid.cells[static_cast<std::size_t>(i)] = VariationCellRect(w, h, i);
    grid.source = source;
    grid.built = true;

    ProgressUpdate(kProgressBegin, 0);
    const Status s = RenderCells(grid, pixels, code, base.depth >= kDepthInk);
    ProgressUpdate(kProgressEnd, 0);
    if (s != kStatusOk) {
        VariationGridFree(grid);
        return kStatusNoMemory;
    }
    return kStatusOk;
}

Status VariationGridCellPixels(const RectListImage& grid, int cell, std::span<std::uint8_t> out)
{
    if (!grid.built || cell < 0 || cell >= kVariationCells)
        return kStatusUnsupported;
    const ImageBuffer& b = grid.record.buffers[0];
    const Rect16& r = grid.cells[static_cast<std::size_t>(cell)];
    if (out.size() < CellBytes(r, BytesOfDepth(b.depth)))
        return kStatusUnsupported;
    return ReadCell(b.storeHandle, r, CodeOfDepth(b.depth), out.data());
}

Status VariationGridPrint(RectListImage& grid)
{
    if (!grid.built)
        return -1;
    PrintOptionRecord* options = PrintOptionsGet();
    options->tone_correction = 0;
    options->variation_column = 0;
    options->variation_row_code = 0;
    options->after_output_kind = kAfterOutputKindStart;
    PrintJobRecord job;
    MiniRecordScope scope(job);
    ProgressUpdate(kProgressBegin, 0);
    int printed = 0;
    if (PrintJobBegin(job, kPrintLayoutImages, &grid.record)) {
        printed = PrintImagePage(&grid.record, 1);
        PrintJobEnd(0);
    }
    ProgressUpdate(kProgressEnd, 0);
    return printed == 1 ? kStatusOk : Status{-1};
}

std::array<std::byte, kVariationBlockBytes> VariationBlock(int column, int row)
{
    std::array<std::byte, kVariationBlockBytes> b{};
    b[0] = static_cast<std::byte>(column & 0xFF);
    b[1] = static_cast<std::byte>((column >> 8) & 0xFF);
    b[2] = static_cast<std::byte>(row & 0xFF);
    b[3] = static_cast<std::byte>((row >> 8) & 0xFF);
    return b;
}

Status VariationApplyToBuffer(ImageRecord* record, std::uint16_t code, std::span<const std::byte> block)
{
    if (!record || block.size() < kVariationBlockBytes)
        return kKernelRefused;
    const int column = Get16(block, 0);
    const int row = Get16(block, 2);
    if (column < 0 || column >= kVariationColumns || row < 0 || row >= kVariationRows)
        return kKernelRefused;
    if (const int radius = kVariationBlurRadius[static_cast<std::size_t>(column)]; radius > 0) {
        const Status s = UnsharpMaskRun(record, code, static_cast<std::int16_t>(kVariationUnsharpAmount),
                                        static_cast<std::int16_t>(radius),
                                        static_cast<std::int16_t>(kVariationSharpenThreshold));
        if (s != kStatusOk)
            return s;
    }
    if (kVariationToneLevel[static_cast<std::size_t>(row)] < 0)
        return kStatusOk;
    ByteTable table = VariationToneTable(row, record->bitsPerPixel >= kDepthInk);
    // The tone goes over the pixels as the sharpening left them, in the same
    // version.
    const ImageBuffer target = record->CurrentBuffer();
    const Rect16 rect = target.bounds;
    RowCallbackParams params;
    params.allChannels = 1;
    params.maskByte = 0;
    params.routine = &ToneRows;
    params.sourceWanted = 0;
    params.readTarget = 1;
    params.skipWrite = 0;
    params.user = &table;
    params.parallel = 1;
    return ApplyEffectById(target, rect, target, rect, code, true, false, HasSelection(record), kEffectRowCallback,
                           EffectBlockOf(params));
}

Status VariationApply(ImageRecord* record, std::uint16_t code, int cell)
{
    if (!record || cell < 0 || cell >= kVariationCells)
        return kKernelRefused;
    const int column = VariationColumnOf(cell);
    const int row = VariationRowOf(cell);
    // The cell that keeps both the sharpness and the tone gives every pixel
    // back as it is: choosing it is no change, so no step, no journal entry,
    // and the steps undone before stay to redo.
    if (kVariationBlurRadius[static_cast<std::size_t>(column)] == 0 &&
        kVariationToneLevel[static_cast<std::size_t>(row)] < 0)
        return kStatusOk;
    const auto block = VariationBlock(column, row);
    return ApplyEffectToRecord(record, code, kEffectVariation, block);
}
