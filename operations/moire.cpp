#include "operations/moire.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "core/progress.h"
#include "document/image_buffer_storage.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

constexpr std::uint8_t kUndoPlanes = 135;
constexpr bool kUndoQuiet = true;
constexpr int kEffectIdNone = 0;
constexpr std::uint8_t kFlagSmoothed = 0x80;
constexpr int kFirstLevelPasses = 2;

using LevelTable = std::array<std::uint8_t, 256>;

// T_t[d]: whether a difference d (mod 256, read as a signed byte) is small
// enough for level t.
LevelTable Table(int strength, int level)
{
    LevelTable t{};
    const int limit = strength - level + 1;
    for (int d = 0; d < 256; ++d) {
        const int signedD = d < 128 ? d : d - 256;
        t[static_cast<std::size_t>(d)] = std::abs(signedD) <= limit ? 1 : 0;
    }
    return t;
}

bool Accepts(const LevelTable& t, int a, int b) { return t[static_cast<std::size_t>((a - b) & 0xFF)] != 0; }

// One pass of the first level: 2 x 2 means of the inner pixels, the ring's
// own values standing in for the ring.
void FirstLevel(std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& flags, int w, int h, const LevelTable& t)
{
    std::vector<std::uint8_t> mean(data);
    auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x; };
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            mean[at(x, y)] = static_cast<std::uint8_t>(
                (data[at(x, y)] + data[at(x + 1, y)] + data[at(x, y + 1)] + data[at(x + 1, y + 1)] + 2) >> 2);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const int m = mean[at(x, y)];
            if (Accepts(t, m, mean[at(x - 1, y)]) && Accepts(t, m, mean[at(x + 1, y)]) &&
                Accepts(t, m, mean[at(x, y - 1)]) && Accepts(t, m, mean[at(x, y + 1)])) {
                data[at(x, y)] = static_cast<std::uint8_t>(m);
                flags[at(x, y)] |= kFlagSmoothed | (kFlagSmoothed >> 1);
            }
        }
}

void LaterLevel(std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& flags, int w, int h, int level,
                const LevelTable& t)
{
    const std::vector<std::uint8_t> copy(data);
    const std::vector<std::uint8_t> before(flags);
    const auto need = static_cast<std::uint8_t>(kFlagSmoothed >> (level - 1));
    const auto gain = static_cast<std::uint8_t>(kFlagSmoothed | (kFlagSmoothed >> level));
    auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x; };
    for (int y = level; y < h - level; ++y)
        for (int x = level; x < w - level; ++x) {
            const std::size_t c = at(x, y);
            const std::size_t n[4] = {at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
            if (!(before[c] & need))
                continue;
            bool ok = true;
            for (std::size_t i : n)
                ok = ok && (before[i] & need) && Accepts(t, copy[c], copy[i]);
            if (!ok)
                continue;
            data[c] = static_cast<std::uint8_t>((copy[n[0]] + copy[n[1]] + copy[n[2]] + copy[n[3]] + 2) >> 2);
            flags[c] |= gain;
        }
}

Status PlaneRead(TmmHandle plane, std::uint8_t* data, int top, int left, int rows, int columns)
{
    if (const Status s = TmmSelectPlane(plane); s < 0)
        return s;
    const Status s = TmmReadRect(data, static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(left),
                                 static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns));
    return s < 0 ? s : kStatusOk;
}

// One block of the rectangle, every colour channel: read with up to
// `levels` pixels of margin (clipped to the image), filtered, and its own
// area written. The scratch is the caller's (a worker's own).
struct BlockScratch {
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> area = std::vector<std::uint8_t>(static_cast<std::size_t>(kMoireBlock) * kMoireBlock);
};

Status FilterOneBlock(const ImageBuffer& source, const ImageBuffer& target, int left, int top, int right, int bottom,
                      int strength, BlockScratch& scratch)
{
    const int levels = std::min(kMoireMaxLevels, strength);
    const std::uint8_t colours = target.modeCode & 0x0F;
    const int gl = std::max(0, left - levels), gt = std::max(0, top - levels);
    const int gr = std::min<int>(source.width, right + levels);
    const int gb = std::min<int>(source.height, bottom + levels);
    const int gw = gr - gl, gh = gb - gt;
    scratch.block.resize(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
    for (int k = 0; k < 8; ++k) {
        const auto bit = static_cast<std::uint8_t>(1 << k);
        if (!(colours & bit))
            continue;
        if (Status s = PlaneRead(ImgBufPlaneHandle(source, bit), scratch.block.data(), gt, gl, gh, gw); s != 0)
            return s;
        MoireFilterBlock(scratch.block.data(), gw, gh, strength);
        const int aw = right - left, ah = bottom - top;
        for (int y = 0; y < ah; ++y)
            std::memcpy(scratch.area.data() + static_cast<std::size_t>(y) * aw,
                        scratch.block.data() + static_cast<std::size_t>(y + top - gt) * gw + (left - gl),
                        static_cast<std::size_t>(aw));
        if (const Status s = TmmSelectPlane(ImgBufPlaneHandle(target, bit)); s < 0)
            return s;
        if (const Status s = TmmWriteRect(scratch.area.data(), static_cast<std::uint16_t>(top),
                                          static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(ah),
                                          static_cast<std::uint16_t>(aw));
            s < 0)
            return s;
    }
    return kStatusOk;
}

// The pages a lend of the blocks [left, right) x [top, bottom) holds: the
// target's colour plane written, the source's around it read.
std::int64_t PagesOf(const ImageBuffer& source, const ImageBuffer& target, int left, int top, int right, int bottom,
                     int levels)
{
    const TmmLendRect written{left, top, right, bottom};
    const TmmLendRect read{left - levels, top - levels, right + levels, bottom + levels};
    const std::int64_t pages = TmmLendPagesNeeded(static_cast<TmmHandle>(target.storeHandle & ~7), 0,
                                                  kTmmLendColourPlane, written);
    return pages == INT64_MAX ? pages
                              : pages + TmmLendPagesNeeded(static_cast<TmmHandle>(source.storeHandle & ~7),
                                                           kTmmLendColourPlane, 0, read);
}

// Lends the blocks [left, right) x [top, bottom): the target's colour plane
// for writing (each block writes every byte of its area in every channel,
// so the target's pages are not copied first when the filter takes all the
// target's channels), the source's around them for reading.
Status Lend(const ImageBuffer& source, const ImageBuffer& target, int left, int top, int right, int bottom,
            int levels)
{
    const auto targetImage = static_cast<TmmHandle>(target.storeHandle & ~7);
    TmmPlaneInfo plane;
    const bool whole = TmmPlaneDescOf(targetImage, &plane) == kStatusOk &&
                       (plane.channelBits & 0x0F) == (target.modeCode & 0x0F);
    if (Status s = TmmLendWrite(targetImage, kTmmLendColourPlane, TmmLendRect{left, top, right, bottom}, whole);
        s != kStatusOk)
        return s;
    if (Status s = TmmLendRead(static_cast<TmmHandle>(source.storeHandle & ~7), kTmmLendColourPlane,
                               TmmLendRect{left - levels, top - levels, right + levels, bottom + levels});
        s != kStatusOk)
        return s;
    TmmLendMaterialize();
    return kStatusOk;
}

// Row of blocks by row of blocks. The blocks of a row go across the workers
// in groups whose pages a lend may hold, when the source is another image
// than the target (in place, a block's margin would read what its
// neighbour wrote: only the loop's order gives one answer); a block that
// alone needs more runs on this thread as the loop ran. Progress is told
// block by block, in the loop's order.
Status Kernel(const ImageBuffer& source, const ImageBuffer& target, const Rect16& rect, int strength)
{
    const int levels = std::min(kMoireMaxLevels, strength);
    if (levels < 1)
        return kStatusOk;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return kStatusOk;
    const std::int64_t total = std::int64_t{width} * height;
    const bool apart = (source.storeHandle & ~7) != (target.storeHandle & ~7);
    const int blocksAcross = (width + kMoireBlock - 1) / kMoireBlock;
    std::vector<BlockScratch> scratch(static_cast<std::size_t>(WorkerCount()));
    std::vector<Status> statuses(static_cast<std::size_t>(blocksAcross), kStatusOk);
    const std::int64_t budget = TmmLendPageBudget();
    std::int64_t done = 0;
    for (int top = rect.top; top < rect.bottom; top += kMoireBlock) {
        const int bottom = std::min<int>(top + kMoireBlock, rect.bottom);
        auto leftOf = [&](int i) { return std::min<int>(rect.left + i * kMoireBlock, rect.right); };
        int group = apart && WorkerCount() > 1 ? blocksAcross : 1;
        for (int first = 0; first < blocksAcross;) {
            int end = std::min(first + group, blocksAcross);
            while (end - first > 1 && PagesOf(source, target, leftOf(first), top, leftOf(end), bottom, levels) > budget) {
                end = first + (end - first) / 2;
                group = end - first;  // the next groups of the row start at this size
            }
            for (int i = first; i < end; ++i) {
                (void)ProgressUpdate(kProgressStep, static_cast<int>(done * 100 / total));
                done += std::int64_t{leftOf(i + 1) - leftOf(i)} * (bottom - top);
                if (end - first == 1) {
                    statuses[static_cast<std::size_t>(i)] =
                        FilterOneBlock(source, target, leftOf(i), top, leftOf(i + 1), bottom, strength, scratch[0]);
                    if (Status s = statuses[static_cast<std::size_t>(i)]; s != kStatusOk)
                        return s;
                }
            }
            if (end - first > 1) {
                TmmLendScope lend;
                if (Status s = Lend(source, target, leftOf(first), top, leftOf(end), bottom, levels); s != kStatusOk)
                    return s;
                WorkersRun(end - first, [&](int w, int k) {
                    TmmWorkerScope worker;
                    const int i = first + k;
                    statuses[static_cast<std::size_t>(i)] = FilterOneBlock(
                        source, target, leftOf(i), top, leftOf(i + 1), bottom, strength, scratch[static_cast<std::size_t>(w)]);
                });
                for (int i = first; i < end; ++i)
                    if (Status s = statuses[static_cast<std::size_t>(i)]; s != kStatusOk)
                        return s;
            }
            first = end;
        }
    }
    return kStatusOk;
}

}  // namespace

void MoireFilterBlock(std::uint8_t* data, int width, int height, int strength)
{
    const int levels = std::min(kMoireMaxLevels, strength);
    if (levels < 1 || width < 3 || height < 3)
        return;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> work(data, data + size);
    std::vector<std::uint8_t> flags(size, 0);
    const LevelTable first = Table(strength, 1);
    for (int pass = 0; pass < kFirstLevelPasses; ++pass)
        FirstLevel(work, flags, width, height, first);
    for (int level = 2; level <= levels; ++level)
        LaterLevel(work, flags, width, height, level, Table(strength, level));
    std::memcpy(data, work.data(), size);
}

Status MoireSetup(const ImageBuffer& source, const ImageBuffer& target, const Rect16& rect, std::int16_t strength)
{
    const Rect16 whole{0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    Rect16 area = rect;
    if (!area.Intersect(whole))
        return kStatusOk;
    try {
        return Kernel(source, target, area, strength) == kStatusOk ? kStatusOk : kMoireFailed;
    } catch (const std::bad_alloc&) {
        return kMoireFailed;
    }
}

Status RemoveMoire(ImageRecord* image, std::int16_t strength, const Rect16* rect)
{
    if (!image)
        return kMoireFailed;
    const ImageBuffer before = image->buffers[0];
    if (const Status s = UndoBeginChange(image, kEffectIdNone, kUndoPlanes, kUndoQuiet); s != 0)
        return s < 0 ? s : kMoireFailed;
    const ImageBuffer& target = image->buffers[0];
    Rect16 area = rect ? *rect : target.bounds;
    // A recorded rectangle from another image size must stay on this one.
    const Rect16 whole{0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    if (!area.Intersect(whole))
        area = Rect16{0, 0, 0, 0};
    Status s = kMoireFailed;
    ProgressUpdate(kProgressBegin, 0);
    try {
        s = Kernel(before, target, area, strength);
    } catch (const std::bad_alloc&) {
        s = kStatusNoMemory;
    }
    ProgressUpdate(kProgressEnd, 0);
    if (s != kStatusOk) {
        Rect16 changed;
        (void)UndoStepVersion(image, &changed, kUndoCommandUndo);  // back to the version before
        ImgBufFreeNewerVersions(&image->buffers[0]);
        return s < 0 ? s : kMoireFailed;
    }
    image->modified = 1;
    CleanupData data{{strength, 0}, area};
    // The clean-up stays applied: a journal that cannot take the entry costs
    // the replay, not the change the user asked for.
    (void)JournalRecordCleanup(image, 0, kEffectMoire, data);
    return kStatusOk;
}
