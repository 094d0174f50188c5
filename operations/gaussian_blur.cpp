#include "operations/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "document/edit_commands.h"
#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/tile_driver.h"
#include "core/progress.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

// The row loops are written to vectorise; GCC's cheap cost model at the
// default optimisation would leave their widening sums scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define BLUR_VECTORISE [[gnu::optimize("O3")]]
#else
#define BLUR_VECTORISE
#endif

namespace {

// c[r]: the spread of the kernel of radius r, in squared pixels per halving.
constexpr std::array<std::int16_t, kBlurMaxRadius + 1> kSpread = {
    1,   1,   1,   2,   4,   5,   8,   10,  13,  16,  20,  23,  28,  32,  37,  42,  48,  53,  60,  66,  73,  80,
    88,  95,  104, 112, 121, 130, 140, 149, 160, 170, 181, 192, 204, 215, 228, 240, 253, 266, 280, 293, 308, 322,
    337, 352, 368, 383, 400, 416, 433, 450, 468, 485, 504, 522, 541, 560, 580, 599, 620, 640, 661, 682, 704};

// Region buffers hold up to four bytes a pixel of the longest line.
constexpr std::uint32_t kLineBytesPerPixel = 4;
// The output line is written through the selection; its flag byte marks it.
constexpr std::uint8_t kFlagByteSet = 255;
constexpr std::uint8_t kMaskChannel = 0x80;
constexpr std::uint8_t kColourChannels = 0x7F;
// Region colour spaces by depth.
constexpr std::uint8_t kSpaceGrey = 0;
constexpr std::uint8_t kSpaceRgb = 1;
constexpr std::uint8_t kSpaceFour = 4;
// Each pass is one half of the progress bar.
constexpr int kHalfPercent = 50;
// Unsharp factors: a = 100 - 49 x amount / 100.
constexpr int kUnsharpScale = 100;
constexpr int kUnsharpSlope = 49;
// The 3 x 3 filter reports progress every this many rows.
constexpr int kFilterProgressRows = 32;
constexpr int kFilterRowBuffers = 4;
// Outputs of a row are summed in chunks of this many bytes on the stack.
constexpr int kChunk = 256;
// The column pass reads and writes blocks of at most this many bytes, of at
// most this many columns.
constexpr std::size_t kColumnBlockBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxColumnBlock = 64;

struct BlurState {
    int radius = 0;  // 0: no kernel built
    std::array<std::int32_t, kBlurMaxRadius + 1> weights{};
    std::int32_t total = 0;
    // 1 / total, for the division of every output (see DivideByTotal).
    float reciprocal = 0.0f;
};

BlurState blur;

struct CombineState {
    int factor = kUnsharpScale;
    int threshold = 0;
};

int Width(const Rect16& r) { return r.right - r.left; }
int Height(const Rect16& r) { return r.bottom - r.top; }

// floor(sum / total) for 0 <= sum <= 255 x total. (sum + 0.5) / total lies at
// least 0.5 / total (>= 1 / 8192) inside the interval of its quotient, while
// single precision misses the exact value by less than 255 x 2^-22: the
// truncation is exact, and unlike an integer division it vectorises.
BLUR_VECTORISE inline std::uint8_t DivideByTotal(std::int32_t sum, float reciprocal)
{
    return static_cast<std::uint8_t>(static_cast<std::int32_t>((static_cast<float>(sum) + 0.5f) * reciprocal));
}

// One chunk of n bytes of a row: out[j] = (64 x centre[j] + sum of
// w[i] x (centre[j + i x N] + centre[j - i x N])) / total.
template <int N>
BLUR_VECTORISE void BlurChunk(std::uint8_t* out, const std::uint8_t* centre, int n)
{
    const int r = blur.radius;
    const std::int32_t* w = blur.weights.data();
    const float reciprocal = blur.reciprocal;
    std::int32_t acc[kChunk];
    for (int j = 0; j < n; ++j)
        acc[j] = kBlurCentreWeight * centre[j];
    for (int i = 1; i <= r; ++i) {
        const std::int32_t wi = w[i];
        const std::uint8_t* right = centre + i * N;
        const std::uint8_t* left = centre - i * N;
        for (int j = 0; j < n; ++j)
            acc[j] += wi * (right[j] + left[j]);
    }
    for (int j = 0; j < n; ++j)
        out[j] = DivideByTotal(acc[j], reciprocal);
}

// A row of pixels of N bytes; every channel byte is filtered alike, so the
// row is one run of bytes with the taps N bytes apart.
template <int N>
BLUR_VECTORISE void BlurRow(std::uint8_t* out, const std::uint8_t* in, int length)
{
    const int bytes = length * N;
    const std::uint8_t* centre = in + blur.radius * N;
    int start = 0;
    for (; start + kChunk <= bytes; start += kChunk)
        BlurChunk<N>(out + start, centre + start, kChunk);
    if (start < bytes)
        BlurChunk<N>(out + start, centre + start, bytes - start);
}

std::uint8_t ColourSpaceOf(const ImageBuffer& b)
{
    if (b.depth == 32)
        return kSpaceFour;
    return b.depth == 24 ? kSpaceRgb : kSpaceGrey;
}

// The code's channel set: 128 the mask plane, otherwise the code without bit 7.
std::uint8_t ChannelSetOf(std::uint16_t code)
{
    return code == kChannelCodeMask ? kMaskChannel : static_cast<std::uint8_t>(code & kColourChannels);
}

Status ReadLine(std::uint8_t set, TmmHandle plane, std::uint8_t* data, int top, int left, int rows, int columns)
{
    if (Status s = TmmSelectPlane(plane); s < 0)
        return s;
    const auto t = static_cast<std::uint16_t>(top);
    const auto l = static_cast<std::uint16_t>(left);
    const auto h = static_cast<std::uint16_t>(rows);
    const auto w = static_cast<std::uint16_t>(columns);
    if (set == kMaskChannel)
        return TmmReadRect(data, t, l, h, w);
    return TmmReadMasked(data, t, l, h, w, set);
}

// Copies the line's first pixel into the before margin and its last into the after margin.
void ReplicateEdges(std::uint8_t* line, int length, int before, int after, int bpp)
{
    const std::uint8_t* first = line + static_cast<std::size_t>(before) * bpp;
    const std::uint8_t* last = first + static_cast<std::size_t>(length - 1) * bpp;
    for (int i = 0; i < before; ++i)
        std::memcpy(line + static_cast<std::size_t>(i) * bpp, first, static_cast<std::size_t>(bpp));
    std::uint8_t* tail = line + static_cast<std::size_t>(before + length) * bpp;
    for (int i = 0; i < after; ++i)
        std::memcpy(tail + static_cast<std::size_t>(i) * bpp, last, static_cast<std::size_t>(bpp));
}

// Gathers one column of count pixels of N bytes, stride bytes apart, into a
// line, and scatters a line back: a fixed-size copy is a move or two, where
// a copy of a size known only at run time is a library call per pixel.
template <int N>
void GatherColumn(std::uint8_t* line, const std::uint8_t* from, std::size_t stride, int count)
{
    for (int r = 0; r < count; ++r, line += N, from += stride)
        std::memcpy(line, from, N);
}

template <int N>
void ScatterColumn(std::uint8_t* to, const std::uint8_t* line, std::size_t stride, int count)
{
    for (int r = 0; r < count; ++r, to += stride, line += N)
        std::memcpy(to, line, N);
}

using ColumnCopy = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t, int);

// The gather and scatter of a pixel size of 1 to 4 bytes.
std::pair<ColumnCopy, ColumnCopy> ColumnCopiesFor(int bpp)
{
    switch (bpp) {
    case 1:
        return {GatherColumn<1>, ScatterColumn<1>};
    case 2:
        return {GatherColumn<2>, ScatterColumn<2>};
    case 3:
        return {GatherColumn<3>, ScatterColumn<3>};
    default:
        return {GatherColumn<4>, ScatterColumn<4>};
    }
}

Status PutLine(TmmRegionDesc* out, std::uint8_t set, const Rect16& rect)
{
    out->requested = set;
    out->rect = rect;
    out->columns = static_cast<std::uint16_t>(Width(rect));
    out->rows = static_cast<std::uint16_t>(Height(rect));
    return TmmPutRegion(out);
}

Status SeparablePasses(const ImageBuffer& buffer, std::uint16_t code, const Rect16& rect, int leftMargin,
                       int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine)
{
    const int width = Width(rect);
    const int height = Height(rect);
    if (width <= 0 || height <= 0)
        return kStatusOk;
    if (!routine || leftMargin < 0 || rightMargin < 0 || topMargin < 0 || bottomMargin < 0)
        return kKernelRefused;
    const std::uint8_t set = ChannelSetOf(code);
    const int bpp = std::popcount(static_cast<unsigned>(set));
    if (bpp < 1 || bpp > static_cast<int>(kLineBytesPerPixel))
        return kKernelRefused;

    const bool maskPlane = set == kMaskChannel;
    const int longest = std::max(width + leftMargin + rightMargin, height + topMargin + bottomMargin);
    const std::uint32_t bytes = kLineBytesPerPixel * static_cast<std::uint32_t>(longest);
    const std::uint8_t outMode =
        maskPlane ? kSpaceGrey : static_cast<std::uint8_t>(ColourSpaceOf(buffer) | kTmmModeBlend);
    const TmmHandle image = buffer.storeHandle;
    TmmRegionLoan work(image, bytes, outMode);
    TmmRegionLoan out(image, bytes, outMode);
    if (work.status() != kStatusOk || out.status() != kStatusOk)
        return kStatusNoMemory;
    out->callerFlag = maskPlane ? 0 : kFlagByteSet;
    const TmmHandle plane = ImgBufPlaneHandle(buffer, set);

    std::uint8_t* line = work->data;
    for (int row = 0; row < height; ++row) {
        const int y = rect.top + row;
        if (Status s = ReadLine(set, plane, line + static_cast<std::size_t>(leftMargin) * bpp, y, rect.left, 1, width);
            s < 0)
            return s;
        ReplicateEdges(line, width, leftMargin, rightMargin, bpp);
        routine(out->data, line, width);
        const Rect16 put{rect.left, static_cast<std::int16_t>(y), rect.right, static_cast<std::int16_t>(y + 1)};
        if (Status s = PutLine(out.get(), set, put); s < 0)
            return s;
        if (int answer = ProgressUpdate(kProgressStepTest, kHalfPercent * (row + 1) / height); answer != 0)
            return static_cast<Status>(answer);
    }
    // Columns go in blocks: one read and one write of a block walks each tile
    // a few times, where a column at a time walks it once per column.
    out.reset();
    const int group = static_cast<int>(std::clamp<std::size_t>(
        kColumnBlockBytes / (static_cast<std::size_t>(height) * bpp), 1, kMaxColumnBlock));
    const std::size_t blockBytes = static_cast<std::size_t>(height) * group * bpp;
    TmmRegionLoan block(image, static_cast<std::uint32_t>(blockBytes), outMode);
    if (block.status() != kStatusOk)
        return kStatusNoMemory;
    block->callerFlag = maskPlane ? 0 : kFlagByteSet;
    struct FreeOnExit {
        BlockHandle h;
        ~FreeOnExit() { BlockFree(h); }
    } columnsIn{BlockAlloc(blockBytes + static_cast<std::size_t>(height) * bpp)};
    BlockLockGuard columnsLock(columnsIn.h);
    if (!columnsLock)
        return kStatusNoMemory;
    std::uint8_t* in = columnsLock.as<std::uint8_t>();
    std::uint8_t* blurred = in + blockBytes;
    const auto [gather, scatter] = ColumnCopiesFor(bpp);
    for (int first = 0; first < width; first += group) {
        const int n = std::min(group, width - first);
        const std::size_t stride = static_cast<std::size_t>(n) * bpp;
        if (Status s = ReadLine(set, plane, in, rect.top, rect.left + first, height, n); s < 0)
            return s;
        auto putBlock = [&](int columns) {
            if (columns < n) {
                // A cancelled block writes back only the columns it finished.
                for (int r = 0; r < height; ++r)
                    std::memmove(block->data + static_cast<std::size_t>(r) * columns * bpp,
                                 block->data + static_cast<std::size_t>(r) * stride,
                                 static_cast<std::size_t>(columns) * bpp);
            }
            const Rect16 put{static_cast<std::int16_t>(rect.left + first), rect.top,
                             static_cast<std::int16_t>(rect.left + first + columns), rect.bottom};
            return PutLine(block.get(), set, put);
        };
        for (int c = 0; c < n; ++c) {
            gather(line + static_cast<std::size_t>(topMargin) * bpp, in + static_cast<std::size_t>(c) * bpp, stride,
                   height);
            ReplicateEdges(line, height, topMargin, bottomMargin, bpp);
            routine(blurred, line, height);
            scatter(block->data + static_cast<std::size_t>(c) * bpp, blurred, stride, height);
            const int column = first + c;
            if (int answer = ProgressUpdate(kProgressStepTest, kHalfPercent + kHalfPercent * (column + 1) / width);
                answer != 0) {
                if (Status s = putBlock(c + 1); s < 0)
                    return s;
                return static_cast<Status>(answer);
            }
        }
        if (Status s = putBlock(n); s < 0)
            return s;
    }
    return kStatusOk;
}

// The rectangle a blur of the plane works on: the buffer's working rectangle,
// for the mask plane grown by the radius and kept inside the image.
Rect16 WorkingRect(const ImageBuffer& buffer, std::uint16_t code, int radius)
{
    Rect16 rect = buffer.bounds;
    if (code == kChannelCodeMask) {
        const int grow = std::clamp(radius, 0, static_cast<int>(INT16_MAX));
        const Rect16 image{0, 0, static_cast<std::int16_t>(buffer.width), static_cast<std::int16_t>(buffer.height)};
        rect = Rect16{static_cast<std::int16_t>(std::max(0, rect.left - grow)),
                      static_cast<std::int16_t>(std::max(0, rect.top - grow)),
                      static_cast<std::int16_t>(std::min<int>(image.right, rect.right + grow)),
                      static_cast<std::int16_t>(std::min<int>(image.bottom, rect.bottom + grow))};
    }
    return rect;
}

int ClampRadius(int radius) { return std::clamp(radius, kBlurMinRadius, kBlurMaxRadius); }

std::uint16_t BlurCode(std::uint16_t code)
{
    return code == kChannelCodeMask ? code : static_cast<std::uint16_t>(code & kColourChannels);
}

void RebuildSelection(ImageRecord* record, ImageBuffer* buffer, const Rect16& rect)
{
    // Only recomputes the selection's bounds; when it fails the old bounds stay
    // until the next selection command.
    (void)SelectionMaskBounds(buffer, rect);
    SelectionReset(record);
}

Status UnsharpCombineRows(FilterContext* c, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source,
                          void* user)
{
    const auto* state = static_cast<const CombineState*>(user);
    const std::size_t count = static_cast<std::size_t>(Width(tile)) * Height(tile) *
                              static_cast<std::size_t>(std::popcount(static_cast<unsigned>(c->target.channelMask)));
    for (std::size_t i = 0; i < count; ++i)
        target[i] = UnsharpCombine(source[i], target[i], state->factor, state->threshold);
    return kStatusOk;
}

bool ConstantBorder(std::uint8_t border) { return border == 0 || border == 255; }

// Sets a row's two end bytes (the border, or its own first and last pixel)
// and prepares it.
void FinishRow(std::uint8_t* row, int width, std::uint8_t border, Filter3x3Prepare prepare)
{
    if (ConstantBorder(border)) {
        row[0] = border;
        row[width + 1] = border;
    } else {
        row[0] = row[1];
        row[width + 1] = row[width];
    }
    if (prepare)
        prepare(row, width);
}

// The row beyond the rectangle's edge next to row: all border bytes
// (prepared), or a copy of the row.
void OutsideRow(std::uint8_t* out, const std::uint8_t* row, int width, std::uint8_t border, Filter3x3Prepare prepare)
{
    if (ConstantBorder(border)) {
        std::memset(out, border, static_cast<std::size_t>(width) + 2);
        if (prepare)
            prepare(out, width);
    } else {
        std::memcpy(out, row, static_cast<std::size_t>(width) + 2);
    }
}

Status FilterRows(std::uint8_t* buffers, const Rect16& rect, std::uint8_t border, Filter3x3Prepare prepare,
                  Filter3x3Routine filter)
{
    const int width = Width(rect);
    const int height = Height(rect);
    const std::size_t stride = static_cast<std::size_t>(width) + 2;
    std::uint8_t* above = buffers;
    std::uint8_t* row = buffers + stride;
    std::uint8_t* below = buffers + 2 * stride;
    std::uint8_t* out = buffers + 3 * stride;
    const auto left = static_cast<std::uint16_t>(rect.left);
    const auto columns = static_cast<std::uint16_t>(width);
    if (Status s = TmmReadRect(row + 1, static_cast<std::uint16_t>(rect.top), left, 1, columns); s < 0)
        return s;
    FinishRow(row, width, border, prepare);
    OutsideRow(above, row, width, border, prepare);
    for (int done = 0; done < height; ++done) {
        const int y = rect.top + done;
        if (done + 1 < height) {
            if (Status s = TmmReadRect(below + 1, static_cast<std::uint16_t>(y + 1), left, 1, columns); s < 0)
                return s;
            FinishRow(below, width, border, prepare);
        } else {
            OutsideRow(below, row, width, border, prepare);
        }
        filter(out, above + 1, row + 1, below + 1, width);
        if (Status s = TmmWriteRect(out, static_cast<std::uint16_t>(y), left, 1, columns); s < 0)
            return s;
        std::swap(above, row);
        std::swap(row, below);
        if ((done + 1) % kFilterProgressRows == 0)
            if (int answer = ProgressUpdate(kProgressStepTest, (done + 1) * 100 / height); answer != 0)
                return static_cast<Status>(answer);
    }
    return kStatusOk;
}


}  // namespace

int BlurSpread(int r) { return kSpread[static_cast<std::size_t>(std::clamp(r, 0, kBlurMaxRadius))]; }

int BlurGaussWeight(int i, int j, int c)
{
    return static_cast<int>(64.0 * std::pow(2.0, -static_cast<double>(i * i + j * j) / static_cast<double>(c)));
}

Status BlurBuildKernel(int radius)
{
    const int r = ClampRadius(radius);
    blur.radius = r;
    blur.weights.fill(0);
    blur.weights[0] = kBlurCentreWeight;
    std::int32_t sum = 0;
    for (int i = 1; i <= r; ++i) {
        blur.weights[static_cast<std::size_t>(i)] = BlurGaussWeight(i, 0, BlurSpread(r));
        sum += blur.weights[static_cast<std::size_t>(i)];
    }
    blur.total = kBlurCentreWeight + 2 * sum;
    blur.reciprocal = 1.0f / static_cast<float>(blur.total);
    return kStatusOk;
}

void BlurFreeKernel() { blur = BlurState{}; }
int BlurKernelRadius() { return blur.radius; }
int BlurKernelWeight(int i) { return i >= 0 && i <= blur.radius ? blur.weights[static_cast<std::size_t>(i)] : 0; }
int BlurKernelTotal() { return blur.total; }

BlurRowRoutine BlurRowRoutineFor(int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1: return &BlurRow<1>;
    case 2: return &BlurRow<2>;
    case 3: return &BlurRow<3>;
    case 4: return &BlurRow<4>;
    default: return nullptr;
    }
}

Status BlurSeparableRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int leftMargin,
                           int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine)
{
    ProgressUpdate(kProgressBegin, 0);
    const Status s =
        SeparablePasses(buffer, channelCode, rect, leftMargin, rightMargin, topMargin, bottomMargin, routine);
    ProgressUpdate(kProgressEnd, 0);
    return s;
}

Status BlurRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int radius)
{
    const int r = ClampRadius(radius);
    if (BlurBuildKernel(r) != kStatusOk)
        return kStatusNoMemory;
    const std::uint16_t code = BlurCode(channelCode);
    const int bpp = std::popcount(static_cast<unsigned>(ChannelSetOf(code)));
    const Status s = BlurSeparableRegion(buffer, code, rect, r, r, r, r, BlurRowRoutineFor(bpp));
    BlurFreeKernel();
    return s;
}

Status BlurImagePlane(ImageRecord* record, std::uint16_t channelCode, int radius)
{
    if (!record)
        return kKernelRefused;
    ImageBuffer& buffer = record->CurrentBuffer();
    const Rect16 rect = WorkingRect(buffer, channelCode, radius);
    const Status s = BlurRegion(buffer, channelCode, rect, radius);
    if (s == kStatusOk && channelCode == kChannelCodeMask)
        RebuildSelection(record, &buffer, rect);
    return s;
}

Status GaussianBlurRun(ImageRecord* record, std::uint16_t channelCode, std::int16_t radius)
{
    ProgressSetText(kTextGaussianBlur);
    return BlurImagePlane(record, channelCode, radius);
}

Status SelectionFeather(ImageRecord* record, std::uint16_t channelCode, int radius)
{
    ProgressSetText(kTextFeather);
    return BlurImagePlane(record, channelCode, radius);
}

int UnsharpAmountFactor(int amount)
{
    // Beyond 100 the divisor 2a - 100 of the combine would reach zero.
    const int a = std::clamp(amount, 0, kUnsharpMaxAmount);
    return kUnsharpScale - kUnsharpSlope * a / kUnsharpScale;
}

std::uint8_t UnsharpCombine(int original, int blurred, int factor, int threshold)
{
    if (std::abs(blurred - original) <= threshold)
        return static_cast<std::uint8_t>(original);
    const int v = (factor * original - (kUnsharpScale - factor) * blurred) / (2 * factor - kUnsharpScale);
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

Status UnsharpMaskRun(ImageRecord* record, std::uint16_t channelCode, std::int16_t amount, std::int16_t radius,
                      std::int16_t threshold)
{
    if (!record)
        return kKernelRefused;
    const int r = ClampRadius(radius);
    const CombineState combine{UnsharpAmountFactor(amount), threshold};
    if (BlurBuildKernel(r) != kStatusOk)
        return kStatusNoMemory;
    ImageBuffer& current = record->CurrentBuffer();
    const Rect16 rect = WorkingRect(current, channelCode, radius);
    const std::uint16_t code = BlurCode(channelCode);
    const int bpp = std::popcount(static_cast<unsigned>(ChannelSetOf(code)));

    ProgressSetText(kTextUnsharpMask);
    const int stage = ProgressPushStage(2);
    // The blur works in place on the new version the caller took.
    Status s = BlurSeparableRegion(current, code, rect, r, r, r, r, BlurRowRoutineFor(bpp));
    BlurFreeKernel();
    ProgressSetStagePart(stage, 1);
    ProgressUpdate(kProgressEnd, 0);
    if (s == kStatusOk) {
        const ImageBuffer target = current;
        ImageBuffer source = current;
        source.storeHandle = TmmPrevVersion(current.storeHandle);
        if (source.storeHandle <= 0) {
            // Without the image as it was there is nothing to sharpen against.
            s = kKernelRefused;
        } else {
            CombineState user = combine;
            RowCallbackParams params;
            params.allChannels = 1;
            params.maskByte = 0;
            params.routine = &UnsharpCombineRows;
            params.sourceWanted = 1;
            params.readTarget = 1;
            params.skipWrite = 0;
            params.user = &user;
            s = ApplyEffectById(target, rect, source, rect, static_cast<std::uint16_t>(code | kMaskChannel), true,
                                false, false, kEffectRowCallback, EffectBlockOf(params));
        }
    }
    if (s == kStatusOk && code == kChannelCodeMask)
        RebuildSelection(record, &current, rect);
    ProgressSetDepth(stage);
    ProgressUpdate(kProgressEnd, 0);
    return s;
}

Status Filter3x3Rows(TmmHandle plane, const Rect16& rect, std::uint8_t border, Filter3x3Prepare prepare,
                     Filter3x3Routine filter)
{
    const int width = Width(rect);
    if (width <= 0 || Height(rect) <= 0)
        return kStatusOk;
    if (!filter)
        return kKernelRefused;
    BlockHandle block = BlockAlloc((static_cast<std::size_t>(width) + 2) * kFilterRowBuffers);
    if (!block)
        return kStatusNoMemory;
    Status s;
    {
        BlockLockGuard rows(block);
        if (!rows) {
            s = kStatusNoMemory;
        } else if (Status selected = TmmSelectPlane(plane); selected < 0) {
            s = selected;
        } else {
            ProgressUpdate(kProgressBegin, 0);
            s = FilterRows(static_cast<std::uint8_t*>(rows.get()), rect, border, prepare, filter);
            ProgressUpdate(kProgressEnd, 0);
        }
    }
    BlockFree(block);
    return s;
}

Status FeatherSelection(ImageRecord* image, int width) { return SelectionFeather(image, kChannelCodeMask, width); }

void BlurResetForTests() { blur = BlurState{}; }
