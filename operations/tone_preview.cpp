#include "operations/tone_preview.h"

#include <algorithm>
#include <cstring>

#include "document/image_record.h"
#include "operations/ports.h"
#include "operations/tone_engine.h"
#include "operations/tone_pixels.h"
#include "platform/memory_block.h"
#include "core/progress.h"
#include "store/color_space.h"
#include "store/region_buffers.h"
#include "store/separation.h"

namespace {

constexpr std::uint8_t kLowBitsInk = 0x0F;
constexpr std::uint8_t kLowBitsRgb = 0x07;
constexpr std::uint8_t kMaskBit = 0x80;
constexpr std::uint8_t kMaskPlaneOnly = 0x80;
constexpr std::int16_t kImageModeIndexed = 2;
constexpr int kLumaRed = 77;
constexpr int kLumaGreen = 150;
constexpr int kLumaBlue = 29;
constexpr int kRampStep = 4;
constexpr int kInkBytes = 4;

std::uint8_t Weigh(const std::uint16_t* weights, std::uint8_t mask, std::uint8_t oldValue, std::uint8_t newValue)
{
    const int w = weights[mask];
    return static_cast<std::uint8_t>((w * newValue + (256 - w) * oldValue) / 256);
}

std::uint8_t Grey(const std::uint8_t* rgb)
{
    return static_cast<std::uint8_t>((kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2]) / 256);
}

// The block as rows of pixels.
struct Block {
    std::uint8_t* data;
    std::uint16_t rows;
    std::uint16_t columns;
    std::uint16_t rowStride;
    std::uint16_t pixelStride;
    std::uint8_t* Row(int y) const { return data + static_cast<std::size_t>(y) * rowStride; }
};

// A packed copy of a block's pixels (rows x columns x pixel stride), freed
// with the object; empty when memory is refused.
class BlockCopy {
public:
    explicit BlockCopy(const Block& b)
        : columns_(b.columns), stride_(b.pixelStride)
    {
        const std::size_t rowBytes = static_cast<std::size_t>(b.columns) * b.pixelStride;
        handle_ = BlockAlloc(rowBytes * b.rows);
        if (!handle_)
            return;
        data_ = static_cast<std::uint8_t*>(BlockLock(handle_));
        if (!data_)
            return;
        for (int y = 0; y < b.rows; ++y)
            std::memcpy(data_ + rowBytes * static_cast<std::size_t>(y), b.Row(y), rowBytes);
    }
    ~BlockCopy()
    {
        if (handle_) {
            if (data_)
                BlockUnlock(handle_);
            BlockFree(handle_);
        }
    }
    BlockCopy(const BlockCopy&) = delete;
    BlockCopy& operator=(const BlockCopy&) = delete;

    bool ok() const { return data_ != nullptr; }
    Block AsBlock(std::uint16_t rows) const
    {
        return Block{data_, rows, columns_, static_cast<std::uint16_t>(columns_ * stride_), stride_};
    }

private:
    BlockHandle handle_ = 0;
    std::uint8_t* data_ = nullptr;
    std::uint16_t columns_;
    std::uint16_t stride_;
};

// Every pixel of b moves its channels first..first+count-1 toward the copy
// by the weight of its mask byte (byte 0).
void WeighTowardCopy(const Block& b, const Block& copy, int first, int count)
{
    const std::uint16_t* weights = TmmGetMaskWeights();
    for (int y = 0; y < b.rows; ++y) {
        std::uint8_t* p = b.Row(y);
        const std::uint8_t* c = copy.Row(y);
        for (int x = 0; x < b.columns; ++x, p += b.pixelStride, c += copy.pixelStride)
            for (int k = first; k < first + count; ++k)
                p[k] = Weigh(weights, p[0], p[k], c[k]);
    }
}

// The three-channel work of a table type on every pixel of a block, without
// weighting; off is where R sits in the pixel.
void MapRgb(const ToneTablesState& s, const Block& b, int off, bool hasMask)
{
    for (int y = 0; y < b.rows; ++y) {
        std::uint8_t* row = b.Row(y);
        switch (s.type) {
        case kToneTypeChroma:
            for (int x = 0; x < b.columns; ++x) {
                std::uint8_t* p = row + static_cast<std::size_t>(x) * b.pixelStride + off;
                for (int k = 0; k < 3; ++k)
                    p[k] = s.master[p[k]];
            }
            ToneChromaGains(row + off - (hasMask ? 1 : 0), b.columns, b.pixelStride, hasMask);
            break;
        case kToneTypeHsb:
            ToneHsbTables(row + off - (hasMask ? 1 : 0), b.columns, b.pixelStride, hasMask);
            break;
        default:
            break;
        }
    }
}

// Types 1, 3 and 16 on RGB pixels, weighted pixel by pixel.
void ApplyRgbDirect(const ToneTablesState& s, const Block& b, int off, bool weighted)
{
    const std::uint16_t* weights = TmmGetMaskWeights();
    for (int y = 0; y < b.rows; ++y) {
        std::uint8_t* p = b.Row(y);
        for (int x = 0; x < b.columns; ++x, p += b.pixelStride) {
            std::uint8_t* v = p + off;
            std::uint8_t out[3];
            if (s.type == kToneTypeGreyMap) {
                out[0] = out[1] = out[2] = s.master[Grey(v)];
            } else {
                for (int k = 0; k < 3; ++k)
                    out[k] = s.type == kToneTypeThree ? s.master[s.channel[static_cast<std::size_t>(k)][v[k]]] : s.master[v[k]];
            }
            for (int k = 0; k < 3; ++k)
                v[k] = weighted ? Weigh(weights, p[0], v[k], out[k]) : out[k];
        }
    }
}

void ApplyThree(const ToneTablesState& s, const Block& b, std::uint8_t code, bool useMask)
{
    const bool hasMask = (code & kMaskBit) != 0;
    const int off = hasMask ? 1 : 0;
    const bool weighted = useMask && hasMask;
    switch (s.type) {
    case kToneTypeOne:
    case kToneTypeThree:
    case kToneTypeGreyMap:
        ApplyRgbDirect(s, b, off, weighted);
        break;
    case kToneTypeChroma:
    case kToneTypeHsb:
        if (weighted) {
            BlockCopy copy(b);
            if (!copy.ok())
                return;
            const Block c = copy.AsBlock(b.rows);
            MapRgb(s, c, off, hasMask);
            WeighTowardCopy(b, c, off, 3);
        } else {
            MapRgb(s, b, off, hasMask);
        }
        break;
    default:
        break;
    }
}

// Ink pixels through RGB: types 16, 32 and 64.
void MapInkThroughRgb(const ToneTablesState& s, const Block& b, bool hasMask)
{
    const int off = hasMask ? 1 : 0;
    for (int y = 0; y < b.rows; ++y) {
        std::uint8_t* row = b.Row(y);
        if (s.type == kToneTypeGreyMap) {
            SeparatePixelRun(b.columns, b.pixelStride, row, b.pixelStride, row, hasMask);
            for (int x = 0; x < b.columns; ++x) {
                std::uint8_t* v = row + static_cast<std::size_t>(x) * b.pixelStride + off;
                const std::uint8_t g = s.master[Grey(v)];
                v[0] = v[1] = v[2] = 0;
                v[3] = static_cast<std::uint8_t>(255 - g);
            }
            continue;
        }
        InkThroughRgb(row, b.columns, b.pixelStride, hasMask,
                      [&s, &b, off, hasMask](std::uint8_t* rgb, std::size_t count, std::ptrdiff_t) {
                          const Block run{rgb - off, 1, static_cast<std::uint16_t>(count), b.rowStride, b.pixelStride};
                          MapRgb(s, run, off, hasMask);
                      });
    }
}

void ApplyInkDirect(const ToneTablesState& s, const Block& b, int off, bool weighted)
{
    const std::uint16_t* weights = TmmGetMaskWeights();
    for (int y = 0; y < b.rows; ++y) {
        std::uint8_t* p = b.Row(y);
        for (int x = 0; x < b.columns; ++x, p += b.pixelStride) {
            for (int k = 0; k < kInkBytes; ++k) {
                const std::uint8_t v = p[off + k];
                const std::uint8_t in = static_cast<std::uint8_t>(255 - v);
                const std::uint8_t mapped =
                    s.type == kToneTypeFour ? s.master[s.channel[static_cast<std::size_t>(k)][in]] : s.master[in];
                const auto out = static_cast<std::uint8_t>(255 - mapped);
                p[off + k] = weighted ? Weigh(weights, p[0], v, out) : out;
            }
        }
    }
}

ToneTablesState Tables() { return ToneCurrentTables(); }

}  // namespace

// ---- pixels ----------------------------------------------------------------------------------

void ApplyToneTables(std::uint8_t* data, std::uint16_t rows, std::uint16_t columns, std::uint16_t rowStride,
                     std::uint16_t pixelStride, std::uint16_t valueOffset, std::int16_t imageMode,
                     std::uint8_t channelCode, bool useMask)
{
    if (!data || rows == 0 || columns == 0)
        return;
    const std::uint8_t low = channelCode & kLowBitsInk;
    if (low == kLowBitsInk) {
        ApplyToneTables4(data, rows, columns, rowStride, pixelStride, valueOffset, imageMode, channelCode, useMask);
        return;
    }
    const ToneTablesState s = Tables();
    if (!s.prepared)
        return;
    const Block b{data, rows, columns, rowStride, pixelStride};
    if (low == kLowBitsRgb) {
        ApplyThree(s, b, channelCode, useMask);
        return;
    }
    // An indexed image is adjusted through its palette, not its indices.
    if (imageMode == kImageModeIndexed)
        return;
    const bool weighted = useMask && channelCode != kMaskPlaneOnly && (channelCode & kMaskBit) != 0;
    const std::uint16_t* weights = TmmGetMaskWeights();
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* p = b.Row(y);
        for (int x = 0; x < columns; ++x, p += pixelStride) {
            const std::uint8_t v = p[valueOffset];
            p[valueOffset] = weighted ? Weigh(weights, p[0], v, s.master[v]) : s.master[v];
        }
    }
}

void ApplyToneTables4(std::uint8_t* data, std::uint16_t rows, std::uint16_t columns, std::uint16_t rowStride,
                      std::uint16_t pixelStride, std::uint16_t, std::int16_t, std::uint8_t channelCode, bool useMask)
{
    if (!data || rows == 0 || columns == 0)
        return;
    const ToneTablesState s = Tables();
    if (!s.prepared)
        return;
    const Block b{data, rows, columns, rowStride, pixelStride};
    const bool hasMask = (channelCode & kMaskBit) != 0;
    const int off = hasMask ? 1 : 0;
    const bool weighted = useMask && hasMask;
    switch (s.type) {
    case kToneTypeOne:
    case kToneTypeFour:
        ApplyInkDirect(s, b, off, weighted);
        break;
    case kToneTypeGreyMap:
    case kToneTypeChroma:
    case kToneTypeHsb:
        if (weighted) {
            BlockCopy copy(b);
            if (!copy.ok())
                return;
            const Block c = copy.AsBlock(b.rows);
            MapInkThroughRgb(s, c, hasMask);
            WeighTowardCopy(b, c, off, kInkBytes);
        } else {
            MapInkThroughRgb(s, b, hasMask);
        }
        break;
    default:
        break;
    }
}

void ApplyToneTablesRows(std::uint8_t* rows, int rowCount, int width, int rowBytes, int pixelBytes, int imageType,
                         int mode)
{
    if (rowCount <= 0 || width <= 0 || rowBytes <= 0 || pixelBytes <= 0)
        return;
    ApplyToneTables(rows, static_cast<std::uint16_t>(rowCount), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(rowBytes), static_cast<std::uint16_t>(pixelBytes), 1,
                    static_cast<std::int16_t>(imageType), static_cast<std::uint8_t>(mode), true);
}

void ToneChromaGains(std::uint8_t* pixels, std::size_t count, std::uint16_t pixelStride, bool hasMaskByte)
{
    const ToneTablesState s = Tables();
    ScaleChroma(pixels + (hasMaskByte ? 1 : 0), count, pixelStride, hasMaskByte ? pixels : nullptr, s.gain1, s.gain2);
}

void ToneHsbTables(std::uint8_t* pixels, std::size_t count, std::uint16_t pixelStride, bool hasMaskByte)
{
    const ToneTablesState s = Tables();
    HsbThroughTables(pixels + (hasMaskByte ? 1 : 0), count, pixelStride, hasMaskByte ? pixels : nullptr, s.channel[0],
                     s.channel[1], s.channel[2]);
}

// ---- palette preview ------------------------------------------------------------------------

void TonePreviewUpdate()
{
    const ToneTablesState s = Tables();
    if (!s.prepared || !s.paletteLive)
        return;
    std::array<std::uint8_t, kToneRampEntries> ramp{};
    std::array<std::uint8_t, kTonePaletteBytes> entries{};
    TonePaletteBase(ramp, entries);
    TonePaletteMap(ramp, entries);
    TonePaletteShow(ramp, entries);
}

void TonePaletteBase(std::span<std::uint8_t, kToneRampEntries> ramp, std::span<std::uint8_t, kTonePaletteBytes> entries)
{
    for (int i = 0; i < kToneRampEntries - 1; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kRampStep * i);
    ramp[kToneRampEntries - 1] = 255;
    const ToneTablesState s = Tables();
    if (s.kind == kToneKindOne)
        return;
    if (s.kind == kToneKindIndexed && s.paletteLive && s.savedPalette) {
        std::memcpy(entries.data(), s.savedPalette, kTonePaletteBytes);
        return;
    }
    std::fill(entries.begin(), entries.end(), std::uint8_t{0});
    for (int r = 0; r < kToneCubeLevels; ++r)
        for (int g = 0; g < kToneCubeLevels; ++g)
            for (int b = 0; b < kToneCubeLevels; ++b) {
                std::uint8_t* e = &entries[static_cast<std::size_t>(4 * (36 * r + 6 * g + b))];
                e[0] = static_cast<std::uint8_t>(kToneCubeStep * r);
                e[1] = static_cast<std::uint8_t>(kToneCubeStep * g);
                e[2] = static_cast<std::uint8_t>(kToneCubeStep * b);
            }
}

void TonePaletteMap(std::span<std::uint8_t, kToneRampEntries> ramp, std::span<std::uint8_t, kTonePaletteBytes> entries)
{
    const ToneTablesState s = Tables();
    for (std::uint8_t& v : ramp)
        v = s.master[v];
    if (s.kind == kToneKindOne)
        return;
    if (s.type == kToneTypeFour || (s.type == kToneTypeOne && s.kind == kToneKindInk)) {
        std::array<std::uint8_t, kTonePaletteEntries * kInkBytes> ink{};
        SeparateRow(kTonePaletteEntries, 4, entries.data(), kInkBytes, ink.data(), false);
        const Block b{ink.data(), 1, kTonePaletteEntries, static_cast<std::uint16_t>(ink.size()), kInkBytes};
        ApplyInkDirect(s, b, 0, false);
        SeparatePixelRun(kTonePaletteEntries, kInkBytes, ink.data(), 4, entries.data(), false);
        return;
    }
    const Block b{entries.data(), 1, kTonePaletteEntries, static_cast<std::uint16_t>(kTonePaletteBytes), 4};
    ApplyThree(s, b, kLowBitsRgb, false);
}

void TonePaletteShow(std::span<const std::uint8_t, kToneRampEntries> ramp,
                     std::span<const std::uint8_t, kTonePaletteBytes> entries)
{
    const TonePorts& display = OperationsLayer().tone;
    if (!display.paletteCopy)
        return;
    const ToneTablesState s = Tables();
    if (s.kind == kToneKindOne)
        display.paletteCopy(ramp, kTonePaletteShowRamp);
    else if (s.kind == kToneKindIndexed && s.paletteLive)
        display.paletteCopy(entries, kTonePaletteShowImage);
    else
        display.paletteCopy(entries, kTonePaletteShowCube);
}

void TonePaletteRestore()
{
    std::array<std::uint8_t, kToneRampEntries> ramp{};
    std::array<std::uint8_t, kTonePaletteBytes> entries{};
    TonePaletteBase(ramp, entries);
    TonePaletteShow(ramp, entries);
}

void TonePaletteSetLive(bool on)
{
    const ToneTablesState s = Tables();
    if (!s.prepared || s.paletteLive == on)
        return;
    TonePaletteRestore();
    ToneSetPaletteLive(on);
    ViewContext* view = s.view;
    if (!on) {
        view->viewWord = 1;
        return;
    }
    view->viewWord = 0;
    ProgressUpdate(kProgressBegin, 0);
    if (const TonePorts& display = OperationsLayer().tone; display.bandDraw) {
        const int before = display.bandModeSwap ? display.bandModeSwap(0) : 0;
        const Rect16 window{0, 0, static_cast<std::int16_t>(view->clientWidth), static_cast<std::int16_t>(view->clientHeight)};
        display.bandDraw(view, window);
        if (display.bandModeSwap)
            display.bandModeSwap(before);
    }
    ProgressUpdate(kProgressEnd, 0);
}

void TonePreviewRedraw(ViewContext* view)
{
    if (!view || !view->image)
        return;
    const ImageBuffer& b = view->image->CurrentBuffer();
    Rect16 r = b.bounds;
    r.left = static_cast<std::int16_t>(r.left + b.x);
    r.right = static_cast<std::int16_t>(r.right + b.x);
    r.top = static_cast<std::int16_t>(r.top + b.y);
    r.bottom = static_cast<std::int16_t>(r.bottom + b.y);
    ProgressUpdate(kProgressBegin, 0);
    OperationsLayer().tone.invalidateImageRect(view->image, &r);
    ProgressUpdate(kProgressEnd, 0);
    ToneSetRedrawn(true);
}
