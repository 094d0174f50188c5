#include "operations/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "document/edit_commands.h"
#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/tile_driver.h"
#include "core/progress.h"
#include "platform/cpu_level.h"
#include "platform/memory_block.h"
#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

// The row loops are written to vectorise; GCC's cheap cost model at the
// default optimisation would leave their widening sums scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define BLUR_VECTORISE [[gnu::optimize("O3")]]
#define BLUR_BODY [[gnu::optimize("O3"), gnu::always_inline]] inline
#else
#define BLUR_VECTORISE
#define BLUR_BODY [[gnu::always_inline]] inline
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
// Across a block: at most this many columns (three vectors of bytes at RGB),
// and the rows written back this many at a time.
constexpr std::size_t kAcrossColumns = 32;
constexpr int kAcrossRows = 128;
// Across a block the rows are read this many at a time.
constexpr int kAcrossReadRows = 4 * kAcrossRows;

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
BLUR_BODY std::uint8_t DivideByTotal(std::int32_t sum, float reciprocal)
{
    return static_cast<std::uint8_t>(static_cast<std::int32_t>((static_cast<float>(sum) + 0.5f) * reciprocal));
}

// One chunk of n bytes of a row: out[j] = (64 x centre[j] + sum of
// w[i] x (centre[j + i x N] + centre[j - i x N])) / total.
template <int N>
BLUR_BODY void BlurChunk(std::uint8_t* out, const std::uint8_t* centre, int n)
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
BLUR_BODY void BlurRowBody(std::uint8_t* out, const std::uint8_t* in, int length)
{
    const int bytes = length * N;
    const std::uint8_t* centre = in + blur.radius * N;
    int start = 0;
    for (; start + kChunk <= bytes; start += kChunk)
        BlurChunk<N>(out + start, centre + start, kChunk);
    if (start < bytes)
        BlurChunk<N>(out + start, centre + start, bytes - start);
}

// The row routines at each instruction-set level (platform/cpu_level.h):
// the same sums, the same bytes.
template <int N>
BLUR_VECTORISE void BlurRow(std::uint8_t* out, const std::uint8_t* in, int length)
{
    BlurRowBody<N>(out, in, length);
}

template <int N>
BLUR_VECTORISE VISTRL_TARGET_AVX2 void BlurRowAvx2(std::uint8_t* out, const std::uint8_t* in, int length)
{
    BlurRowBody<N>(out, in, length);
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

// One output row of a column block from the block's rows with their margins:
// out[j] = (64 x c[j] + sum of w[i] x (c[j + i x stride] + c[j - i x stride]))
// / total, each byte a column of its own; the same sums as a column's row
// routine, taken across a row of the block, where they vectorise.
BLUR_BODY void BlurAcrossBody(std::uint8_t* out, const std::uint8_t* centre, int n, std::ptrdiff_t stride)
{
    const int r = blur.radius;
    const std::int32_t* w = blur.weights.data();
    const float reciprocal = blur.reciprocal;
    for (int start = 0; start < n; start += kChunk) {
        const int m = std::min(kChunk, n - start);
        const std::uint8_t* c = centre + start;
        std::int32_t acc[kChunk];
        for (int j = 0; j < m; ++j)
            acc[j] = kBlurCentreWeight * c[j];
        for (int i = 1; i <= r; ++i) {
            const std::int32_t wi = w[i];
            const std::uint8_t* below = c + i * stride;
            const std::uint8_t* above = c - i * stride;
            for (int j = 0; j < m; ++j)
                acc[j] += wi * (below[j] + above[j]);
        }
        for (int j = 0; j < m; ++j)
            out[start + j] = DivideByTotal(acc[j], reciprocal);
    }
}

BLUR_VECTORISE void BlurAcrossBaseline(std::uint8_t* out, const std::uint8_t* centre, int n, std::ptrdiff_t stride)
{
    BlurAcrossBody(out, centre, n, stride);
}

BLUR_VECTORISE VISTRL_TARGET_AVX2 void BlurAcrossAvx2(std::uint8_t* out, const std::uint8_t* centre, int n,
                                                     std::ptrdiff_t stride)
{
    BlurAcrossBody(out, centre, n, stride);
}

using BlurAcrossRoutine = void (*)(std::uint8_t*, const std::uint8_t*, int, std::ptrdiff_t);

BlurAcrossRoutine BlurAcrossFor(CpuLevel level)
{
    return level == CpuLevel::kAvx2 ? &BlurAcrossAvx2 : &BlurAcrossBaseline;
}

// What each worker of a pass keeps: its region buffers, from a pool of its
// own, and its scratch.
struct PassWorker {
    TmmRegionPool* pool = nullptr;
    TmmRegionLoan line;
    TmmRegionLoan out;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> blurred;
};

class PassWorkers {
public:
    explicit PassWorkers(int count) : workers_(static_cast<std::size_t>(count)) {}
    ~PassWorkers()
    {
        for (PassWorker& w : workers_) {
            {
                TmmRegionPoolScope scope(w.pool);
                w.line.reset();
                w.out.reset();
            }
            TmmRegionPoolDestroy(w.pool);
        }
    }
    PassWorkers(const PassWorkers&) = delete;
    PassWorkers& operator=(const PassWorkers&) = delete;

    bool MakePools()
    {
        for (PassWorker& w : workers_)
            if (!(w.pool = TmmRegionPoolCreate()))
                return false;
        return true;
    }
    PassWorker& operator[](int w) { return workers_[static_cast<std::size_t>(w)]; }
    int Count() const { return static_cast<int>(workers_.size()); }

private:
    std::vector<PassWorker> workers_;
};

// A worker's buffer of at least bytes, bound to the image (the pool is the
// worker's): 0, or -7001.
Status Borrow(TmmRegionLoan* loan, TmmHandle image, std::uint32_t bytes, std::uint8_t mode, std::uint8_t flag)
{
    if (*loan && (*loan)->size >= bytes)
        return kStatusOk;
    loan->reset();
    *loan = TmmRegionLoan(image, bytes, mode);
    if (loan->status() != kStatusOk)
        return kStatusNoMemory;
    (*loan)->callerFlag = flag;
    return kStatusOk;
}

// Runs task(worker, unit) for units [first, first + count) across the
// workers, each inside its worker scope and with its own pool; answers the
// first failing unit's status, in unit order. With spill, one worker first
// writes the pages the lend replaced (TmmLendWriteReplaced) while the others
// start on the units.
template <class Task>
Status RunSection(PassWorkers& workers, int first, int count, bool direct, Task&& task, bool spill = false)
{
    std::vector<Status> statuses(static_cast<std::size_t>(count), kStatusOk);
    const int extra = spill && !direct ? 1 : 0;
    auto one = [&](int w, int index) {
        if (index < extra) {
            TmmLendWriteReplaced();
            return;
        }
        const int i = index - extra;
        TmmRegionPoolScope pool(workers[w].pool);
        if (direct) {
            statuses[static_cast<std::size_t>(i)] = task(workers[w], first + i);
            return;
        }
        TmmWorkerScope worker;
        statuses[static_cast<std::size_t>(i)] = task(workers[w], first + i);
    };
    if (workers.Count() == 1 || direct) {
        for (int i = 0; i < count + extra; ++i)
            one(0, i);
    } else {
        WorkersRun(count + extra, one);
    }
    for (Status s : statuses)
        if (s != kStatusOk)
            return s;
    return kStatusOk;
}

// Lends a section of a pass: its planes for writing (with the mask plane,
// which a write through the selection puts back), every plane for reading.
// A section that needs more pages than a lend may hold runs without one.
bool PassFits(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect, bool maskPlane)
{
    const auto written = static_cast<std::uint8_t>(planes | (maskPlane ? 0 : kMaskChannel));
    return TmmLendPagesNeeded(image, kTmmLendAllPlanes, written, rect) <= TmmLendPageBudget();
}

Status LendPass(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect, bool whole, bool maskPlane)
{
    if (Status s = TmmLendWrite(image, planes, rect, whole); s < 0)
        return s;
    if (!maskPlane)
        if (Status s = TmmLendMaskForBlending(image, rect); s < 0)
            return s;
    if (Status s = TmmLendRead(image, kTmmLendAllPlanes, rect); s < 0)
        return s;
    TmmLendMaterialize();
    return kStatusOk;
}

// A pass works through the store in sections of about this many pixels, each
// lent to the workers at once; the progress and the cancel test come
// between sections.
constexpr std::int64_t kPassSectionPixels = std::int64_t{1} << 21;
constexpr int kRowUnitPixels = 1 << 15;

// With spillOlder, the pages each section's writes take from an older
// version go to the spill file: written beside the section's work and let go
// once it is done. The image as it was, kept for undo, is not read again by
// the passes.
Status SeparablePasses(const ImageBuffer& buffer, std::uint16_t code, const Rect16& rect, int leftMargin,
                       int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine, bool spillOlder)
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
    const std::uint8_t outMode =
        maskPlane ? kSpaceGrey : static_cast<std::uint8_t>(ColourSpaceOf(buffer) | kTmmModeBlend);
    const std::uint8_t flag = maskPlane ? 0 : kFlagByteSet;
    const TmmHandle image = buffer.storeHandle;
    const TmmHandle plane = ImgBufPlaneHandle(buffer, set);
    const std::uint8_t planes = TmmLendPlanesOf(set);
    TmmPlaneInfo info;
    if (Status s = TmmPlaneDescOf(image, &info); s < 0)
        return s;
    // A row pass reads each row before it writes it, and writes every channel
    // of its plane: a tile it covers need not be copied first.
    const bool wholeRows = maskPlane || (set & 0x0F) == (info.channelBits & 0x0F);

    PassWorkers workers(WorkerCount());
    if (!workers.MakePools())
        return kStatusNoMemory;
    const std::uint32_t rowBytes =
        kLineBytesPerPixel * static_cast<std::uint32_t>(std::max(width + leftMargin + rightMargin, 1));

    // Rows.
    const int unitRows = std::clamp(kRowUnitPixels / width, 1, height);
    const int rowUnits = (height + unitRows - 1) / unitRows;
    const int rowsPerSection =
        std::max<int>(unitRows * 2 * workers.Count(), static_cast<int>(kPassSectionPixels / width));
    auto rowUnit = [&](PassWorker& w, int unit) -> Status {
        if (Status s = Borrow(&w.line, image, rowBytes, outMode, flag); s != kStatusOk)
            return s;
        if (Status s = Borrow(&w.out, image, rowBytes, outMode, flag); s != kStatusOk)
            return s;
        std::uint8_t* line = w.line->data;
        const int first = rect.top + unit * unitRows;
        const int last = std::min<int>(first + unitRows, rect.bottom);
        for (int y = first; y < last; ++y) {
            if (Status s = ReadLine(set, plane, line + static_cast<std::size_t>(leftMargin) * bpp, y, rect.left, 1,
                                    width);
                s < 0)
                return s;
            ReplicateEdges(line, width, leftMargin, rightMargin, bpp);
            routine(w.out->data, line, width);
            const Rect16 put{rect.left, static_cast<std::int16_t>(y), rect.right, static_cast<std::int16_t>(y + 1)};
            if (Status s = PutLine(w.out.get(), set, put); s < 0)
                return s;
        }
        return kStatusOk;
    };
    for (int top = rect.top; top < rect.bottom;) {
        const int firstUnit = (top - rect.top) / unitRows;
        int lastUnit = std::min(rowUnits, firstUnit + std::max(1, rowsPerSection / unitRows));
        auto endOf = [&](int unit) { return std::min<int>(rect.bottom, rect.top + unit * unitRows); };
        while (lastUnit - firstUnit > 1 &&
               !PassFits(image, planes, {rect.left, top, rect.right, endOf(lastUnit)}, maskPlane))
            lastUnit = firstUnit + (lastUnit - firstUnit) / 2;
        const int end = endOf(lastUnit);
        const TmmLendRect lent{rect.left, top, rect.right, end};
        if (!PassFits(image, planes, lent, maskPlane)) {
            if (Status s = RunSection(workers, firstUnit, lastUnit - firstUnit, true, rowUnit); s < 0)
                return s;
        } else {
            TmmLendScope lend;
            if (Status s = LendPass(image, planes, lent, wholeRows, maskPlane); s < 0)
                return s;
            const bool spill = spillOlder && TmmLendPrepareSpill();
            if (Status s = RunSection(workers, firstUnit, lastUnit - firstUnit, false, rowUnit, spill); s < 0)
                return s;
            if (spillOlder)
                TmmLendEndSpillingReplaced();
        }
        // The loop's progress and cancel test after each row, as it ran.
        for (int y = top; y < end; ++y)
            if (int answer = ProgressUpdate(kProgressStepTest, kHalfPercent * (y - rect.top + 1) / height); answer != 0)
                return static_cast<Status>(answer);
        top = end;
    }

    // Columns, in blocks: one read and one write of a block walks each tile
    // a few times, where a column at a time walks it once per column. The
    // blur's own routine runs across the block's rows; another runs down
    // each column gathered into a line.
    const bool across = routine == BlurRowRoutineFor(bpp) && topMargin == blur.radius && bottomMargin == blur.radius;
    // Across a block the rows are written back a few at a time, so that a
    // worker holds one block of input and a little output.
    const int group = static_cast<int>(std::clamp<std::size_t>(
        kColumnBlockBytes / (static_cast<std::size_t>(height) * bpp), 1, across ? kAcrossColumns : kMaxColumnBlock));
    const int columnUnits = (width + group - 1) / group;
    const int outRows = across ? std::min(height, kAcrossRows) : height;
    const std::size_t blockBytes = static_cast<std::size_t>(outRows) * group * bpp;
    const std::uint32_t columnLine =
        kLineBytesPerPixel * static_cast<std::uint32_t>(height + topMargin + bottomMargin);
    auto columnUnit = [&](PassWorker& w, int unit) -> Status {
        const int first = unit * group;
        const int n = std::min(group, width - first);
        const std::size_t stride = static_cast<std::size_t>(n) * bpp;
        if (Status s = Borrow(&w.out, image, static_cast<std::uint32_t>(blockBytes), outMode, flag); s != kStatusOk)
            return s;
        if (across) {
            // The block's rows a chunk at a time: the buffer holds rows
            // [base - r, base + rows + r) of the block, the rows outside the
            // rectangle copies of its first or last. The pass writes in
            // place, so the rows above the next chunk are kept from this
            // one, never read back.
            const int r = topMargin;
            const int chunk = std::min(height, kAcrossReadRows);
            w.block.resize(static_cast<std::size_t>(chunk + 2 * r) * group * bpp);
            std::uint8_t* buf = w.block.data();
            int base = 0;
            int valid = 0;  // rows [base - r, valid) of the block are in the buffer
            auto at = [&](int y) { return buf + static_cast<std::size_t>(y - base + r) * stride; };
            static const BlurAcrossRoutine blurAcross = BlurAcrossFor(CpuBest());
            while (base < height) {
                const int chunkRows = std::min(chunk, height - base);
                const int need = base + chunkRows + r;
                const int realEnd = std::min(need, height);
                if (valid < realEnd) {
                    if (Status s = ReadLine(set, plane, at(valid), rect.top + valid, rect.left + first, realEnd - valid, n);
                        s < 0)
                        return s;
                }
                for (int y = std::max(valid, height); y < need; ++y)
                    std::memcpy(at(y), at(height - 1), stride);
                valid = need;
                if (base == 0)
                    for (int i = 1; i <= r; ++i)
                        std::memcpy(at(-i), at(0), stride);
                for (int top = 0; top < chunkRows; top += outRows) {
                    const int rows = std::min(outRows, chunkRows - top);
                    for (int y = 0; y < rows; ++y)
                        blurAcross(w.out->data + static_cast<std::size_t>(y) * stride, at(base + top + y),
                                   static_cast<int>(stride), static_cast<std::ptrdiff_t>(stride));
                    const Rect16 put{static_cast<std::int16_t>(rect.left + first),
                                     static_cast<std::int16_t>(rect.top + base + top),
                                     static_cast<std::int16_t>(rect.left + first + n),
                                     static_cast<std::int16_t>(rect.top + base + top + rows)};
                    if (Status s = PutLine(w.out.get(), set, put); s < 0)
                        return s;
                }
                base += chunkRows;
                if (base < height)
                    std::memmove(buf, buf + static_cast<std::size_t>(chunkRows) * stride,
                                 static_cast<std::size_t>(valid - base + r) * stride);
            }
            return kStatusOk;
        } else {
            w.block.resize(static_cast<std::size_t>(height + topMargin + bottomMargin) * group * bpp);
            std::uint8_t* in = w.block.data() + static_cast<std::size_t>(topMargin) * stride;
            if (Status s = ReadLine(set, plane, in, rect.top, rect.left + first, height, n); s < 0)
                return s;
            if (Status s = Borrow(&w.line, image, columnLine, outMode, flag); s != kStatusOk)
                return s;
            w.blurred.resize(static_cast<std::size_t>(height) * bpp);
            const auto [gather, scatter] = ColumnCopiesFor(bpp);
            for (int c = 0; c < n; ++c) {
                gather(w.line->data + static_cast<std::size_t>(topMargin) * bpp, in + static_cast<std::size_t>(c) * bpp,
                       stride, height);
                ReplicateEdges(w.line->data, height, topMargin, bottomMargin, bpp);
                routine(w.blurred.data(), w.line->data, height);
                scatter(w.out->data + static_cast<std::size_t>(c) * bpp, w.blurred.data(), stride, height);
            }
        }
        const Rect16 put{static_cast<std::int16_t>(rect.left + first), rect.top,
                         static_cast<std::int16_t>(rect.left + first + n), rect.bottom};
        return PutLine(w.out.get(), set, put);
    };
    const int unitsPerSection = std::max<int>(
        2 * workers.Count(), static_cast<int>(kPassSectionPixels / (static_cast<std::int64_t>(group) * height)));
    for (int firstUnit = 0; firstUnit < columnUnits;) {
        int lastUnit = std::min(columnUnits, firstUnit + unitsPerSection);
        auto lentOf = [&](int last) {
            return TmmLendRect{rect.left + firstUnit * group, rect.top,
                               std::min<int>(rect.right, rect.left + last * group), rect.bottom};
        };
        while (lastUnit - firstUnit > 1 && !PassFits(image, planes, lentOf(lastUnit), maskPlane))
            lastUnit = firstUnit + (lastUnit - firstUnit) / 2;
        const TmmLendRect lent = lentOf(lastUnit);
        if (!PassFits(image, planes, lent, maskPlane)) {
            if (Status s = RunSection(workers, firstUnit, lastUnit - firstUnit, true, columnUnit); s < 0)
                return s;
        } else {
            TmmLendScope lend;
            if (Status s = LendPass(image, planes, lent, false, maskPlane); s < 0)
                return s;
            const bool spill = spillOlder && TmmLendPrepareSpill();
            if (Status s = RunSection(workers, firstUnit, lastUnit - firstUnit, false, columnUnit, spill); s < 0)
                return s;
            if (spillOlder)
                TmmLendEndSpillingReplaced();
        }
        const int from = firstUnit * group;
        firstUnit = lastUnit;
        const int columns = std::min(width, firstUnit * group);
        for (int column = from; column < columns; ++column)
            if (int answer = ProgressUpdate(kProgressStepTest, kHalfPercent + kHalfPercent * (column + 1) / width);
                answer != 0)
                return static_cast<Status>(answer);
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

// Rows [top, bottom) of the rectangle filtered into out (width bytes a row),
// read from the current plane, which nobody writes meanwhile: a worker's
// band of a run across the workers. above: the row just above the band as it
// was (width bytes), where the plane's own row may have been written
// already; null to read it (or, at the rectangle's top, the border).
Status FilterBandInto(std::uint8_t* buffers, std::uint8_t* out, const Rect16& rect, int top, int bottom,
                      const std::uint8_t* above, std::uint8_t border, Filter3x3Prepare prepare, Filter3x3Routine filter)
{
    const int width = Width(rect);
    const std::size_t stride = static_cast<std::size_t>(width) + 2;
    std::uint8_t* rows[3] = {buffers, buffers + stride, buffers + 2 * stride};
    const auto left = static_cast<std::uint16_t>(rect.left);
    const auto columns = static_cast<std::uint16_t>(width);
    auto read = [&](std::uint8_t* row, int y) -> Status {
        if (Status s = TmmReadRect(row + 1, static_cast<std::uint16_t>(y), left, 1, columns); s < 0)
            return s;
        FinishRow(row, width, border, prepare);
        return kStatusOk;
    };
    if (Status s = read(rows[1], top); s < 0)
        return s;
    if (above) {
        std::memcpy(rows[0] + 1, above, static_cast<std::size_t>(width));
        FinishRow(rows[0], width, border, prepare);
    } else if (top > rect.top) {
        if (Status s = read(rows[0], top - 1); s < 0)
            return s;
    } else {
        OutsideRow(rows[0], rows[1], width, border, prepare);
    }
    for (int y = top; y < bottom; ++y) {
        if (y + 1 < rect.bottom) {
            if (Status s = read(rows[2], y + 1); s < 0)
                return s;
        } else {
            OutsideRow(rows[2], rows[1], width, border, prepare);
        }
        filter(out + static_cast<std::size_t>(y - top) * width, rows[0] + 1, rows[1] + 1, rows[2] + 1, width);
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
    }
    return kStatusOk;
}

// The row filter across the workers: sections of bands, each band filtered
// by a worker from the plane (lent for reading) into memory, then written
// back row after row on this thread with the loop's progress and cancel
// tests, so that a cancel leaves the rows not yet written as they were. The
// first band of a section takes the row above it as it was before the
// section before wrote it. False when the rows could not be had in memory
// or lent (nothing is written then): the caller runs the loop instead.
constexpr int kFilterBandRows = 64;
constexpr std::size_t kFilterSectionBytes = std::size_t{8} << 20;

Status FilterRowsAcross(TmmHandle plane, const Rect16& rect, std::uint8_t border, Filter3x3Prepare prepare,
                        Filter3x3Routine filter, bool* ran)
{
    *ran = false;
    const int width = Width(rect);
    const int height = Height(rect);
    const auto image = static_cast<TmmHandle>(plane & ~7);
    const int slot = plane & 7;
    const std::uint8_t planes = slot < 4 ? kTmmLendColourPlane : static_cast<std::uint8_t>(1u << slot);
    const int workers = WorkerCount();
    const int bandsMost = std::max(2, static_cast<int>(kFilterSectionBytes / (static_cast<std::size_t>(width) *
                                                                              kFilterBandRows)));
    std::vector<std::uint8_t> out, carry, buffers;
    try {
        out.resize(static_cast<std::size_t>(std::min(height, bandsMost * kFilterBandRows)) * width);
        carry.resize(static_cast<std::size_t>(width));
        buffers.resize((static_cast<std::size_t>(width) + 2) * 3 * static_cast<std::size_t>(workers));
    } catch (const std::bad_alloc&) {
        return kStatusOk;
    }
    const auto left = static_cast<std::uint16_t>(rect.left);
    const auto columns = static_cast<std::uint16_t>(width);
    std::vector<Status> statuses;
    for (int sectionTop = rect.top; sectionTop < rect.bottom;) {
        int bands = std::min((rect.bottom - sectionTop + kFilterBandRows - 1) / kFilterBandRows, bandsMost);
        auto sectionBottom = [&](int n) { return std::min<int>(rect.bottom, sectionTop + n * kFilterBandRows); };
        // The rows read: the section's and the one below it.
        auto lent = [&](int n) {
            return TmmLendRect{rect.left, sectionTop, rect.right, std::min<int>(rect.bottom, sectionBottom(n) + 1)};
        };
        while (bands > 1 && TmmLendPagesNeeded(image, planes, 0, lent(bands)) > TmmLendPageBudget())
            bands /= 2;
        if (bands < 2 && !*ran)
            return kStatusOk;  // the loop does it all, from the start
        const int bottom = sectionBottom(bands);
        statuses.assign(static_cast<std::size_t>(bands), kStatusOk);
        {
            TmmLendScope lend;
            if (TmmLendRead(image, planes, lent(bands)) != kStatusOk) {
                if (!*ran)
                    return kStatusOk;
                return kStatusNoMemory;
            }
            const bool first = sectionTop == rect.top;
            WorkersRun(bands, [&](int w, int band) {
                TmmWorkerScope worker;
                const int top = sectionTop + band * kFilterBandRows;
                std::uint8_t* rows = buffers.data() + (static_cast<std::size_t>(width) + 2) * 3 * static_cast<std::size_t>(w);
                if (Status s = TmmSelectPlane(plane); s < 0) {
                    statuses[static_cast<std::size_t>(band)] = s;
                    return;
                }
                statuses[static_cast<std::size_t>(band)] =
                    FilterBandInto(rows, out.data() + static_cast<std::size_t>(top - sectionTop) * width, rect, top,
                                   std::min(bottom, top + kFilterBandRows), band == 0 && !first ? carry.data() : nullptr,
                                   border, prepare, filter);
            });
        }
        *ran = true;
        for (Status s : statuses)
            if (s != kStatusOk)
                return s;
        if (Status s = TmmSelectPlane(plane); s < 0)
            return s;
        // The row above the next section, before this one's rows go back.
        if (bottom < rect.bottom) {
            if (Status s = TmmReadRect(carry.data(), static_cast<std::uint16_t>(bottom - 1), left, 1, columns); s < 0)
                return s;
        }
        for (int y = sectionTop; y < bottom; ++y) {
            if (Status s = TmmWriteRect(out.data() + static_cast<std::size_t>(y - sectionTop) * width,
                                        static_cast<std::uint16_t>(y), left, 1, columns);
                s < 0)
                return s;
            const int done = y - rect.top;
            if ((done + 1) % kFilterProgressRows == 0)
                if (int answer = ProgressUpdate(kProgressStepTest, (done + 1) * 100 / height); answer != 0)
                    return static_cast<Status>(answer);
        }
        sectionTop = bottom;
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

BlurRowRoutine BlurRowRoutineAt(CpuLevel level, int bytesPerPixel)
{
    const bool avx2 = level == CpuLevel::kAvx2;
    switch (bytesPerPixel) {
    case 1: return avx2 ? &BlurRowAvx2<1> : &BlurRow<1>;
    case 2: return avx2 ? &BlurRowAvx2<2> : &BlurRow<2>;
    case 3: return avx2 ? &BlurRowAvx2<3> : &BlurRow<3>;
    case 4: return avx2 ? &BlurRowAvx2<4> : &BlurRow<4>;
    default: return nullptr;
    }
}

BlurRowRoutine BlurRowRoutineFor(int bytesPerPixel) { return BlurRowRoutineAt(CpuBest(), bytesPerPixel); }

namespace {

Status SeparableRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int leftMargin,
                       int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine, bool spillOlder)
{
    ProgressUpdate(kProgressBegin, 0);
    const Status s = SeparablePasses(buffer, channelCode, rect, leftMargin, rightMargin, topMargin, bottomMargin,
                                     routine, spillOlder);
    ProgressUpdate(kProgressEnd, 0);
    return s;
}

}  // namespace

Status BlurSeparableRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int leftMargin,
                           int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine)
{
    return SeparableRegion(buffer, channelCode, rect, leftMargin, rightMargin, topMargin, bottomMargin, routine,
                           false);
}

Status BlurRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int radius)
{
    const int r = ClampRadius(radius);
    if (BlurBuildKernel(r) != kStatusOk)
        return kStatusNoMemory;
    const std::uint16_t code = BlurCode(channelCode);
    const int bpp = std::popcount(static_cast<unsigned>(ChannelSetOf(code)));
    // Nothing reads the older version after a blur but an undo.
    const Status s = SeparableRegion(buffer, code, rect, r, r, r, r, BlurRowRoutineFor(bpp), true);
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
            params.parallel = 1;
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
            bool across = false;
            s = kStatusOk;
            if (WorkerCount() > 1 && Height(rect) >= 2 * kFilterBandRows && !TmmLendIsOpen())
                s = FilterRowsAcross(plane, rect, border, prepare, filter, &across);
            if (!across)
                s = FilterRows(static_cast<std::uint8_t*>(rows.get()), rect, border, prepare, filter);
            ProgressUpdate(kProgressEnd, 0);
        }
    }
    BlockFree(block);
    return s;
}

Status FeatherSelection(ImageRecord* image, int width) { return SelectionFeather(image, kChannelCodeMask, width); }

void BlurResetForTests() { blur = BlurState{}; }
