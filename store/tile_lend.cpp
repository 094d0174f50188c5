// Lending tiles to worker threads: the store's thread makes every tile that
// the workers will touch resident (and, for writing, private and changed)
// and notes its address, so that the workers' reads and writes find their
// pages without changing any of the store's bookkeeping.

#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/plane_walk.h"
#include "store/tile_store.h"
#include "store/tile_store_internal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The lent planes, as slots of an image.
constexpr int kLendSlots[] = {0, 4, 5, 6, 7};
// Pages copied or filled by one task of the materializing run.
constexpr int kPagesPerTask = 8;

// Pages of one fill byte each, made when a lend first needs one and kept for
// the next lends: a fresh tile of an empty entry reads as its fill.
std::array<std::unique_ptr<std::uint8_t[]>, 256> fillPages;

const std::uint8_t* FillPage(std::uint8_t fill)
{
    std::unique_ptr<std::uint8_t[]>& page = fillPages[fill];
    if (!page) {
        page.reset(new (std::nothrow) std::uint8_t[kTmmPageBytes]);
        if (page)
            std::memset(page.get(), fill, kTmmPageBytes);
    }
    return page.get();
}

void Record(std::uint32_t record, std::uint8_t* address, bool writable)
{
    if (record >= tmmLend.address.size()) {
        const std::size_t size = std::max<std::size_t>(record + 1, TmmRecordCount());
        tmmLend.address.resize(size, nullptr);
        tmmLend.writable.resize(size, 0);
        tmmLend.shadow.resize(size, nullptr);
    }
    if (!tmmLend.address[record])
        tmmLend.records.push_back(record);
    tmmLend.address[record] = address;
    if (writable)
        tmmLend.writable[record] = 1;
}

void NoteImage(TmmHandle image)
{
    const int i = image & ~7;
    if (std::find(tmmLend.images.begin(), tmmLend.images.end(), i) == tmmLend.images.end())
        tmmLend.images.push_back(i);
}

// Calls f(plane view, top, left, rows, columns) for each plane of the set
// that the image has, with the rectangle cut to the plane.
template <class F>
Status ForEachPlane(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect, F&& f)
{
    for (int slot : kLendSlots) {
        if (!(planes & (1u << slot)))
            continue;
        const int plane = (image & ~7) + slot;
        if (plane <= 0 || plane > kTmmMaxPlane || !TmmPlaneOffset(plane))
            continue;
        TmmPlaneView v;
        if (Status s = TmmResolvePlane(plane, &v); s < 0)
            return s;
        const std::int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
        const std::int32_t right = std::min(rect.right, v.columns), bottom = std::min(rect.bottom, v.rows);
        if (left >= right || top >= bottom)
            continue;
        if (Status s = f(v, top, left, bottom - top, right - left); s != kStatusOk)
            return s;
    }
    return kStatusOk;
}

// Holds the lent page of a resident record in memory, for reading.
Status LendForReading(TmmEntry entry, int slot)
{
    if (TmmLendHolds(entry))
        return kStatusOk;
    if (Status s = TmmLoadBlock(entry, slot); s < 0)
        return s;
    Record(entry, TmmSlotAddress(slot), false);
    return kStatusOk;
}

void MakePending(std::size_t first, std::size_t last)
{
    for (std::size_t i = first; i < last; ++i) {
        const TmmLendState::Pending& p = tmmLend.pending[i];
        if (p.from)
            std::memcpy(p.to, p.from, kTmmPageBytes);
        else
            std::memset(p.to, p.fill, kTmmPageBytes);
    }
}

void ReleaseOld()
{
    for (TmmEntry entry : tmmLend.releases)
        TmmReleaseBlock(entry);
    tmmLend.releases.clear();
}

}  // namespace

void TmmLendBegin()
{
    TmmLendEnd();
    tmmLend.open = true;
}

bool TmmLendIsOpen() { return tmmLend.open; }

Status TmmLendRead(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect)
{
    if (!tmmLend.open || tmmThread.worker)
        return kTmmLockFailed;
    TmmSlotsGuard unlock;
    TmmPinGuard pin(image);
    NoteImage(image);
    return ForEachPlane(image, planes, rect, [&](const TmmPlaneView& v, int top, int left, int rows, int columns) {
        return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int, int, int, int, int, int) {
            const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
            if (entry & kTmmEmptyTile)
                return kStatusOk;
            return LendForReading(entry, 0);
        });
    });
}

Status TmmLendWrite(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect, bool overwrite)
{
    if (!tmmLend.open || tmmThread.worker)
        return kTmmLockFailed;
    TmmSlotsGuard unlock;
    TmmPinGuard pin(image);
    NoteImage(image);
    return ForEachPlane(image, planes, rect, [&](const TmmPlaneView& v, int top, int left, int rows, int columns) {
        return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int, int) {
            const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
            if (!(entry & kTmmEmptyTile) && TmmBlockRefCount(entry) == 1) {
                if (!TmmLendHolds(entry) || !tmmLend.writable[entry]) {
                    if (Status s = TmmLoadBlock(entry, 0); s < 0)
                        return s;
                    Record(entry, TmmSlotAddress(0), true);
                }
                TmmMarkChanged(entry);
                return kStatusOk;
            }
            // Tiles that reach past the plane's edge keep the fill of their
            // outside part, so only a whole tile goes without its bytes.
            const bool fresh = overwrite && rowIn == 0 && columnIn == 0 && h == v.tileRows && w == v.tileWidth;
            TmmLendState::Pending pending;
            if (entry & kTmmEmptyTile) {
                pending.fill = static_cast<std::uint8_t>(entry & 0xFF);
            } else {
                // Held until its copy is made, or while workers read it in
                // place of the new page; the new page cannot take its memory.
                if (Status s = LendForReading(entry, 1); s < 0)
                    return s;
                pending.from = tmmLend.address[entry];
            }
            const std::uint8_t* shadow = nullptr;
            if (fresh) {
                shadow = pending.from ? pending.from : FillPage(pending.fill);
                if (!shadow)
                    return kStatusNoMemory;
            }
            const std::int32_t made = TmmNewPage();
            if (made < 0)
                return static_cast<Status>(made);
            const auto record = static_cast<std::uint32_t>(made);
            // Looked up anew: a new page may have grown the arena or discarded versions.
            TmmPlaneEntries(v.plane)[tile] = record;
            pending.to = TmmSlotAddress(0);
            Record(record, pending.to, true);
            if (fresh)
                tmmLend.shadow[record] = shadow;
            else
                tmmLend.pending.push_back(pending);
            if (!(entry & kTmmEmptyTile)) {
                tmmLend.releases.push_back(entry);
                tmmLend.replaced.push_back(entry);
            }
            return kStatusOk;
        });
    });
}

std::int64_t TmmLendPagesNeeded(TmmHandle image, std::uint8_t readPlanes, std::uint8_t writePlanes,
                                const TmmLendRect& rect)
{
    std::int64_t pages = 0;
    const Status s = ForEachPlane(image, static_cast<std::uint8_t>(readPlanes | writePlanes), rect,
                                  [&](const TmmPlaneView& v, int top, int left, int rows, int columns) {
        const bool written = (writePlanes & (1u << (v.plane & 7))) != 0;
        return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int, int, int, int, int, int) {
            const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
            // A written tile may need a page of its own beside the one it shares.
            pages += (entry & kTmmEmptyTile) ? (written ? 1 : 0) : (written ? 2 : 1);
            return kStatusOk;
        });
    });
    return s < 0 ? INT64_MAX : pages;
}

std::int64_t TmmLendPageBudget()
{
    // Half the limit: the pages of the store's own work (the caller's, and
    // what other images keep in memory) need the rest.
    return std::max<std::int64_t>(tmmState.pageLimit / 2, 0);
}

Status TmmLendMaskForBlending(TmmHandle image, const TmmLendRect& rect)
{
    if (!tmmLend.open)
        return kStatusOk;
    // The uniform test answers 1 (all 255), which ends the walk of the one plane.
    static constexpr Status kWhollySelected = 1;
    auto selected = [](const TmmPlaneView& v, int top, int left, int rows, int columns) {
        return TmmPlaneIsUniform(static_cast<TmmHandle>(v.plane), static_cast<std::uint16_t>(top),
                                 static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(rows),
                                 static_cast<std::uint16_t>(columns), 0xFF) == 1
                   ? kWhollySelected
                   : kStatusOk;
    };
    const Status s = ForEachPlane(image, kTmmMaskBit, rect, selected);
    if (s == kWhollySelected)
        return kStatusOk;
    return s < 0 ? s : TmmLendWrite(image, kTmmMaskBit, rect, false);
}

void TmmLendMaterialize()
{
    const std::size_t n = tmmLend.pending.size();
    if (n > 0) {
        const int tasks = static_cast<int>((n + kPagesPerTask - 1) / kPagesPerTask);
        WorkersRun(tasks, [n](int, int task) {
            const std::size_t first = static_cast<std::size_t>(task) * kPagesPerTask;
            MakePending(first, std::min(n, first + kPagesPerTask));
        });
        tmmLend.pending.clear();
    }
    ReleaseOld();
}

void TmmLendEnd()
{
    if (!tmmLend.open)
        return;
    // Pages readied for the spill file and never finished stay in memory.
    TmmSpillAbandon(&tmmLend.spill);
    // A page promised a copy never goes without it, even when the workers
    // never started.
    MakePending(0, tmmLend.pending.size());
    tmmLend.pending.clear();
    ReleaseOld();
    for (std::uint32_t record : tmmLend.records) {
        if (record < tmmLend.address.size()) {
            tmmLend.address[record] = nullptr;
            tmmLend.writable[record] = 0;
            tmmLend.shadow[record] = nullptr;
        }
    }
    tmmLend.records.clear();
    tmmLend.images.clear();
    tmmLend.replaced.clear();
    tmmLend.open = false;
}

bool TmmLendPrepareSpill()
{
    if (!tmmLend.open || tmmThread.worker)
        return false;
    TmmSpillPrepare(&tmmLend.spill, tmmLend.replaced, true);
    return !tmmLend.spill.runs.empty();
}

void TmmLendWriteReplaced() { TmmSpillWrite(&tmmLend.spill); }

void TmmLendEndSpillingReplaced()
{
    if (!tmmLend.open || tmmThread.worker)
        return;
    if (!tmmLend.spill.prepared)
        TmmSpillPrepare(&tmmLend.spill, tmmLend.replaced, true);
    // Out of the lend, whose end lets an unfinished batch go; the pages'
    // memory goes once no lend holds them.
    TmmSpillBatch batch;
    std::swap(batch, tmmLend.spill);
    TmmLendEnd();
    TmmSpillFinish(&batch);
    // Back, with the vectors' room, for the next lend.
    std::swap(batch, tmmLend.spill);
}

TmmWorkerScope::TmmWorkerScope() : savedPlane_(tmmThread.currentPlane), savedWorker_(tmmThread.worker)
{
    // The store's thread holds no lock between calls; whatever its slots
    // still name is let go before they serve as a worker's.
    if (!tmmThread.worker)
        TmmUnlockSlots();
    tmmThread.worker = true;
    tmmThread.currentPlane = 0;
}

TmmWorkerScope::~TmmWorkerScope()
{
    // A worker's slots hold no lock of their own: they are only forgotten.
    tmmThread.slots[0] = TmmLockSlot{};
    tmmThread.slots[1] = TmmLockSlot{};
    tmmThread.currentPlane = savedPlane_;
    tmmThread.worker = savedWorker_;
}
