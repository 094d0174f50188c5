#include "store/tile_store.h"

#include "platform/never_destroyed.h"
#include "platform/worker_pool.h"
#include "store/spill_file.h"
#include "store/tile_store_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <sys/stat.h>
#include <vector>

namespace {
// Not constinit: a string member's constructor is not a constant expression
// to every compiler of this library version. Made before main all the same,
// and never destroyed.
NeverDestroyed<TmmState> tmmStore;
NeverDestroyed<TmmLendState> tmmLendStore;
}  // namespace
constinit TmmState& tmmState = tmmStore.value;
thread_local TmmThreadState tmmThread;
constinit TmmLendState& tmmLend = tmmLendStore.value;

namespace {

// Slot numbers of a spill file are 1-based and held in 32 bits; a file's size
// in pages is a signed 32-bit count.
constexpr std::int32_t kMaxSpillPages = INT32_MAX;
// A spill file grows only when its disk has a page's worth of KB to spare.
constexpr std::uint32_t kPageKB = kTmmPageBytes / 1024;
// The budget word stands in for an unbounded budget when there is no spill file.
constexpr std::int32_t kUnboundedBudget = 32767;

std::int32_t info[kTmmInfoWords] = {192, 256, kTmmPageBytes, 8, kTmmMaxImageHandle, 8, 256};

std::int32_t Clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::uint8_t& Flags(std::uint32_t n) { return TmmRecord(n)[kRecFlags]; }
std::uint8_t& Refs(std::uint32_t n) { return TmmRecord(n)[kRecRefs]; }

void Unlink(std::uint32_t n)
{
    std::uint32_t newer = TmmRec32(n, kRecNewer);
    std::uint32_t older = TmmRec32(n, kRecOlder);
    if (newer)
        TmmSetRec32(newer, kRecOlder, older);
    else
        tmmState.lruNewest = older;
    if (older)
        TmmSetRec32(older, kRecNewer, newer);
    else
        tmmState.lruOldest = newer;
    TmmSetRec32(n, kRecNewer, 0);
    TmmSetRec32(n, kRecOlder, 0);
}

void LinkNewest(std::uint32_t n)
{
    TmmSetRec32(n, kRecNewer, 0);
    TmmSetRec32(n, kRecOlder, tmmState.lruNewest);
    if (tmmState.lruNewest)
        TmmSetRec32(tmmState.lruNewest, kRecNewer, n);
    else
        tmmState.lruOldest = n;
    tmmState.lruNewest = n;
}

void UnlockSlot(int slot)
{
    TmmLockSlot& s = tmmThread.slots[slot];
    if (s.memory)
        BlockUnlock(s.memory);
    s = TmmLockSlot{};
}

Status LockIntoSlot(std::uint32_t record, int slot)
{
    TmmLockSlot& s = tmmThread.slots[slot];
    BlockHandle memory = TmmRecMemory(record);
    if (s.memory == memory && s.address) {
        s.record = record;
        return kStatusOk;
    }
    UnlockSlot(slot);
    auto* address = static_cast<std::uint8_t*>(BlockLock(memory));
    if (!address)
        return kTmmLockFailed;
    s = TmmLockSlot{record, memory, address};
    return kStatusOk;
}

// Takes a resident page's memory away (the record keeps its spill slot).
void FreeRecordMemory(std::uint32_t n)
{
    BlockHandle memory = TmmRecMemory(n);
    for (int slot = 0; slot < 2; ++slot)
        if (tmmThread.slots[slot].memory == memory)
            UnlockSlot(slot);
    if (tmmState.directMemory == memory && !tmmState.directScratch) {
        BlockUnlock(memory);
        tmmState.directMemory = 0;
        tmmState.directRecord = 0;
    }
    if (TmmLendHolds(n)) {
        // No worker may reach memory that goes back.
        tmmLend.address[n] = nullptr;
        tmmLend.writable[n] = 0;
        tmmLend.shadow[n] = nullptr;
    }
    Unlink(n);
    BlockFree(memory);
    TmmSetRecMemory(n, 0);
    Flags(n) &= static_cast<std::uint8_t>(~kTmmResident);
    --tmmState.residentCount;
    ++tmmState.pageBudget;
}

void PushFree(std::uint32_t n)
{
    std::uint32_t& head = TmmRec32(n, kRecSpillPage) ? tmmState.freeWithSlot : tmmState.freeNoSlot;
    TmmSetRec32(n, kRecOlder, 0);
    TmmSetRec32(n, kRecNewer, head);
    head = n;
}

std::uint32_t PopFree(std::uint32_t& head)
{
    std::uint32_t n = head;
    if (n)
        head = TmmRec32(n, kRecNewer);
    return n;
}

// Whether a page is held where its memory must not change hands: the lock slot
// other than the one being loaded, or the direct tile lock.
bool IsPinned(std::uint32_t record, BlockHandle memory, int loadingSlot)
{
    return memory == tmmThread.slots[1 - loadingSlot].memory ||
           (tmmState.directMemory == memory && !tmmState.directScratch) || TmmLendHolds(record);
}

std::uint64_t SpillOffset(std::uint32_t page) { return static_cast<std::uint64_t>(page - 1) * kTmmPageBytes; }

// Gives the record a spill slot unless it has one; 0 or -1.
Status TakeSpillSlot(std::uint32_t n)
{
    if (tmmState.spillCount == 0)
        return kTmmWriteFailed;
    if (!TmmRec32(n, kRecSpillPage)) {
        int file = -1;
        for (int i = 0; i < tmmState.spillCount && file < 0; ++i) {
            TmmSpillState& s = tmmState.spill[i];
            if (s.usedPages < s.sizePages && s.usedPages < kMaxSpillPages)
                file = i;
        }
        // Every file is full: grow the first one whose disk can spare a page.
        for (int j = 0; j < tmmState.spillCount && file < 0; ++j) {
            TmmSpillState& s = tmmState.spill[j];
            if (s.sizePages >= kMaxSpillPages || TmmSpillFreeKB(j) < kPageKB)
                continue;
            if (!SpillFileExtend(s.fd, static_cast<std::uint64_t>(s.sizePages + 1) * kTmmPageBytes))
                continue;
            ++s.sizePages;
            file = j;
        }
        if (file < 0)
            return kTmmWriteFailed;
        TmmSpillState& s = tmmState.spill[file];
        ++s.usedPages;
        TmmRecord(n)[kRecFile] = static_cast<std::uint8_t>(file);
        TmmSetRec32(n, kRecSpillPage, static_cast<std::uint32_t>(s.usedPages));
    }
    return kStatusOk;
}

// Writes a changed page to its spill slot, giving it one first; 0 or -1.
Status WritePage(std::uint32_t n, const std::uint8_t* address)
{
    if (!(Flags(n) & kTmmChanged))
        return kStatusOk;
    if (Status s = TakeSpillSlot(n); s < 0)
        return s;
    const TmmSpillState& s = tmmState.spill[TmmRecord(n)[kRecFile]];
    return SpillFileWrite(s.fd, SpillOffset(TmmRec32(n, kRecSpillPage)), address, kTmmPageBytes) ? kStatusOk
                                                                                                 : kTmmWriteFailed;
}

void ResetState()
{
    TmmStartup settings = tmmState.settings;
    tmmState = TmmState{};
    tmmState.settings = std::move(settings);
    tmmThread = TmmThreadState{};
    tmmLend = TmmLendState{};
}

void CloseSpillFiles(Status* status)
{
    for (int n = 0; n < kTmmMaxSpillFiles; ++n) {
        TmmSpillState& s = tmmState.spill[n];
        if (s.fd >= 0 && !SpillFileClose(s.fd))
            *status = kTmmWriteFailed;
        SpillFileDelete(s.path);
        s = TmmSpillState{};
    }
    tmmState.spillCount = 0;
}

}  // namespace

// ---------------------------------------------------------------- start-up

Status TmmInit(const TmmStartup& settings)
{
    // A spill file that would not close is forgotten by the shut-down all the
    // same: the new start does not depend on it.
    if (tmmState.started)
        (void)TmmShutdown();
    tmmState.settings = settings;
    tmmState.settings.spillCount = std::clamp(settings.spillCount, 0, kTmmMaxSpillFiles);
    info[kTmmInfoCreateSpill] = settings.createSpillFiles ? 1 : 0;
    info[kTmmInfoMayEvict] = settings.allowEviction ? 1 : 0;
    info[kTmmInfoPageLimit] = settings.maximumKB / kPageKB;
    info[kTmmInfoSlotOnWrite] = 1;
    std::int32_t sizes[kTmmMaxSpillFiles] = {};
    for (int n = 0; n < kTmmMaxSpillFiles; ++n) {
        std::uint64_t pages = (static_cast<std::uint64_t>(settings.spill[n].minimumKB) + kPageKB - 1) / kPageKB;
        sizes[n] = static_cast<std::int32_t>(std::min<std::uint64_t>(pages, kMaxSpillPages));
        info[kTmmInfoSpillSize0 + n] = Clamp32(sizes[n]);
    }

    ResetState();
    tmmState.pageLimit = info[kTmmInfoPageLimit];
    info[16] = 0;
    // Pages freed by closed images and discarded versions are taken again by
    // the next ones. Kept and resident pages together never pass the most
    // that was resident at once, since a new page takes a kept one first.
    BlockSetRecycling(kTmmPageBytes, static_cast<std::size_t>(std::max<std::int32_t>(tmmState.pageLimit, 0)));

    tmmState.arena = BlockAlloc(kTmmArenaBytes);
    if (!tmmState.arena)
        return kTmmBrokenLinks;
    tmmState.base = static_cast<std::uint8_t*>(BlockLock(tmmState.arena));
    tmmState.arenaBytes = kTmmArenaBytes;
    // Never smaller than the table of every plane the handles can name.
    tmmState.tableBytes =
        std::max(static_cast<std::uint32_t>((info[kTmmInfoHighestHandle] + 8) * kTmmOffsetBytes + 3) & ~3u,
                 static_cast<std::uint32_t>((kTmmMaxPlane + 1) * kTmmOffsetBytes + 3) & ~3u);
    if (!tmmState.base || tmmState.tableBytes + kTmmRecordBytes + kTmmArenaSlack >= kTmmArenaBytes) {
        BlockFree(tmmState.arena);
        ResetState();
        return kTmmArenaFull;
    }
    std::memset(tmmState.base, 0, kTmmArenaBytes);
    tmmState.recordEnd = tmmState.tableBytes + kTmmRecordBytes;  // the sentinel record 0
    tmmState.descTop = kTmmArenaBytes;

    std::int32_t total = 0;
    if (info[kTmmInfoCreateSpill]) {
        for (int n = 0; n < tmmState.settings.spillCount; ++n) {
            TmmSpillState& s = tmmState.spill[n];
            s.fd = SpillFileCreate(tmmState.settings.spill[n].folder, &s.path);
            Status failure = kStatusOk;
            if (s.fd < 0)
                failure = kTmmSpillCreateFailed;
            else if (!SpillFileExtend(s.fd, static_cast<std::uint64_t>(sizes[n]) * kTmmPageBytes))
                failure = kTmmSpillSizeFailed;
            if (failure != kStatusOk) {
                Status ignored = kStatusOk;
                CloseSpillFiles(&ignored);
                BlockFree(tmmState.arena);
                ResetState();
                return failure;
            }
            s.sizePages = sizes[n];
            total += sizes[n];
            tmmState.spillCount = n + 1;
        }
    }
    tmmState.pageBudget = total ? total : kUnboundedBudget;
    tmmState.started = true;
    info[kTmmInfoCalls] = 0;
    TmmGetInfo();
    return kStatusOk;
}

Status TmmShutdown()
{
    if (!tmmState.base) {
        ResetState();
        return kStatusOk;
    }
    tmmState.started = false;
    TmmUnlockSlots();
    if (tmmState.directMemory)
        BlockUnlock(tmmState.directMemory);
    tmmState.directMemory = 0;
    tmmState.directRecord = 0;
    // Every page goes to the kept ones first, so that the memory goes back
    // to the system in one ordered sweep rather than a page at a time.
    BlockSetRecycling(kTmmPageBytes, BlockSpareCount() + static_cast<std::size_t>(std::max<std::int64_t>(
                                                             tmmState.residentCount, 0)));
    for (std::uint32_t n = tmmState.lruOldest; n; n = TmmRec32(n, kRecNewer))
        BlockFree(TmmRecMemory(n));
    // Every file is removed even when closing one fails: the pictures they hold
    // must not outlive the program.
    Status status = kStatusOk;
    CloseSpillFiles(&status);
    BlockFree(tmmState.arena);
    BlockFree(tmmState.scratchPage);
    BlockSetRecycling(kTmmPageBytes, 0);
    ResetState();
    return status;
}

bool TmmIsStarted() { return tmmState.started; }

const TmmStartup& TmmSettings() { return tmmState.settings; }

void TmmResetPageLimit() { tmmState.pageLimit = info[kTmmInfoPageLimit]; }

std::int32_t* TmmGetInfo()
{
    if (!tmmState.started)
        return info;
    info[kTmmInfoCalls] = Clamp32(std::int64_t{info[kTmmInfoCalls]} + 1);
    info[kTmmInfoRecordsInUse] = Clamp32(static_cast<std::int64_t>(TmmRecordCount()) - 1);
    for (int n = 0; n < kTmmMaxSpillFiles; ++n) {
        info[kTmmInfoSpillUsed0 + n] = Clamp32(tmmState.spill[n].usedPages);
        if (n < tmmState.spillCount)
            info[kTmmInfoSpillSize0 + n] = Clamp32(tmmState.spill[n].sizePages);
    }
    info[kTmmInfoArenaFree] = Clamp32(static_cast<std::int64_t>(tmmState.descTop) - tmmState.recordEnd);
    info[kTmmInfoResident] = Clamp32(tmmState.residentCount);
    int freeRecords = 0;
    for (std::uint32_t head : {tmmState.freeWithSlot, tmmState.freeNoSlot})
        for (std::uint32_t n = head; n; n = TmmRec32(n, kRecNewer))
            ++freeRecords;
    info[kTmmInfoFreeRecords] = Clamp32(freeRecords);
    int discardable = 0;
    for (int image = tmmState.discardHead; image; image = static_cast<int>(TmmImageDesc(image)[kDescListLink]))
        ++discardable;
    int pending = 0;
    for (int image = tmmState.pendingHead; image; image = static_cast<int>(TmmImageDesc(image)[kDescListLink]))
        ++pending;
    // An image discarded is gone; only its descriptor waits for the arena to
    // be free to move, and the next creation takes its handle first.
    int used = -pending;
    for (int image = 8; image <= kTmmMaxImageHandle; image += 8)
        used += TmmPlaneOffset(image) != 0;
    info[kTmmInfoPlanesInUse] = 8 * used;
    info[kTmmInfoPlanesFree] = 8 * (kTmmMaxImageHandle / 8 - used);
    info[kTmmInfoDiscardable] = discardable;
    info[kTmmInfoPendingFree] = pending;
    info[kTmmInfoPageBudget] = Clamp32(tmmState.pageBudget);
    return info;
}

// ---------------------------------------------------------------- spill files

std::uint32_t TmmSpillFreeKB(int n)
{
    if (n < 0 || n >= tmmState.spillCount)
        return 0;
    std::uint64_t free = SpillFileFreeKB(tmmState.spill[n].fd);
    std::uint64_t reserve = tmmState.settings.spill[n].reserveKB;
    if (free <= reserve)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(free - reserve, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t TmmSpillFreeKBTotal()
{
    std::uint64_t total = 0;
    for (int n = 0; n < tmmState.spillCount; ++n)
        total += TmmSpillFreeKB(n);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::string TmmSpillPath(int n) { return n >= 0 && n < tmmState.spillCount ? tmmState.spill[n].path : std::string(); }

namespace {

// Grows the spill files by need pages, the first files first, as far as
// their disks can spare room: 0, or -1 when not every page was had.
Status GrowSpillFilesBy(std::int32_t need)
{
    for (int j = 0; j < tmmState.spillCount && need > 0; ++j) {
        TmmSpillState& s = tmmState.spill[j];
        std::int32_t k = static_cast<std::int32_t>(std::min<std::uint32_t>(need, TmmSpillFreeKB(j) / kPageKB));
        k = std::min(k, kMaxSpillPages - s.sizePages);
        if (k <= 0)
            continue;
        if (!SpillFileExtend(s.fd, static_cast<std::uint64_t>(s.sizePages + k) * kTmmPageBytes))
            return kTmmSpillSizeFailed;
        s.sizePages += k;
        tmmState.pageBudget += k;
        need -= k;
    }
    return need > 0 ? kTmmSpillSizeFailed : kStatusOk;
}

}  // namespace

Status TmmGrowSpillFiles(std::int32_t totalPages)
{
    std::int32_t current = 0;
    for (int n = 0; n < tmmState.spillCount; ++n)
        current += tmmState.spill[n].sizePages;
    if (totalPages < current || current == 0)
        return kTmmBadSpillGrowth;
    return GrowSpillFilesBy(totalPages - current);
}

// ---------------------------------------------------------------- arena

bool TmmArenaMakeRoom(std::uint64_t bytes)
{
    if (tmmState.descTop - tmmState.recordEnd >= bytes)
        return true;
    const std::uint64_t used = tmmState.recordEnd + (static_cast<std::uint64_t>(tmmState.arenaBytes) - tmmState.descTop);
    const std::uint64_t least = used + bytes + kTmmArenaSlack;
    const std::uint64_t limit = std::clamp<std::uint32_t>(tmmState.settings.arenaLimitBytes, kTmmArenaBytes,
                                                           kTmmArenaMaxBytes);
    if (least > limit)
        return false;
    // Doubling keeps the moves of a growing store to a constant share of its work.
    const std::uint64_t wanted = std::min<std::uint64_t>(std::max<std::uint64_t>(least, 2ull * tmmState.arenaBytes), limit);
    const std::uint32_t oldBytes = tmmState.arenaBytes;
    const auto newBytes = static_cast<std::uint32_t>(wanted & ~std::uint64_t{3});
    BlockUnlock(tmmState.arena);
    const bool grown = BlockResize(tmmState.arena, newBytes);
    tmmState.base = static_cast<std::uint8_t*>(BlockLock(tmmState.arena));
    if (!grown)
        return false;
    const std::uint32_t delta = newBytes - oldBytes;
    const std::uint32_t descBytes = oldBytes - tmmState.descTop;
    std::memmove(tmmState.base + tmmState.descTop + delta, tmmState.base + tmmState.descTop, descBytes);
    std::memset(tmmState.base + tmmState.descTop, 0, delta);
    for (int plane = 0; plane <= kTmmMaxPlane; ++plane)
        if (std::uint32_t offset = TmmPlaneOffset(plane))
            TmmSetPlaneOffset(plane, offset + delta);
    tmmState.descTop += delta;
    tmmState.arenaBytes = newBytes;
    return true;
}

// ---------------------------------------------------------------- pages

std::uint8_t* TmmSlotAddress(int slot) { return tmmThread.slots[slot].address; }

void TmmUnlockSlots()
{
    UnlockSlot(0);
    UnlockSlot(1);
}

void TmmMarkChanged(std::uint32_t block) { Flags(block) |= kTmmChanged; }

int TmmBlockRefCount(std::uint32_t block)
{
    if (!tmmState.started || block == 0 || (block & kTmmEmptyTile) || block >= TmmRecordCount())
        return 0;
    return Refs(block);
}

Status TmmGetPageMemory(std::uint32_t record, int slot)
{
    if (Flags(record) & kTmmResident) {
        if (tmmState.lruNewest != record) {
            Unlink(record);
            LinkNewest(record);
        }
        return LockIntoSlot(record, slot);
    }
    BlockHandle memory = 0;
    for (;;) {
        if (tmmState.residentCount < tmmState.pageLimit) {
            memory = BlockAlloc(kTmmPageBytes);
            if (memory)
                break;
        }
        if (!TmmDiscardOldest())
            break;
    }
    if (!memory) {
        if (!tmmState.lruOldest || !info[kTmmInfoMayEvict] || tmmState.spillCount == 0)
            return kTmmNoPageMemory;
        std::uint32_t victim = tmmState.lruOldest;
        while (victim && IsPinned(victim, TmmRecMemory(victim), slot))
            victim = TmmRec32(victim, kRecNewer);
        if (victim) {
            if (Status s = LockIntoSlot(victim, slot); s < 0)
                return s;
            if (WritePage(victim, tmmThread.slots[slot].address) < 0)
                return kTmmEvictWriteFailed;  // the victim keeps its memory
            TmmSetRecMemory(record, TmmRecMemory(victim));
            TmmSetRecMemory(victim, 0);
            Flags(victim) &= static_cast<std::uint8_t>(~kTmmResident);
            Unlink(victim);
            Flags(record) |= kTmmResident;
            LinkNewest(record);
            tmmThread.slots[slot].record = record;
            return kStatusOk;
        }
        // Every resident page is held by a lock: borrow one page beyond the
        // limit rather than take memory out from under its holder.
        memory = BlockAlloc(kTmmPageBytes);
        if (!memory)
            return kTmmNoPageMemory;
    }
    TmmSetRecMemory(record, memory);
    Flags(record) |= kTmmResident;
    ++tmmState.residentCount;
    --tmmState.pageBudget;
    LinkNewest(record);
    return LockIntoSlot(record, slot);
}

Status TmmLoadBlock(std::uint32_t block, int slot)
{
    if (tmmThread.worker) {
        // A worker only reaches pages lent to it, and changes nothing shared.
        if (!TmmLendHolds(block))
            return kTmmLockFailed;
        const std::uint8_t* shadow = tmmLend.shadow[block];
        // A slot's address is writable for the page's own writers; a worker
        // only reads through a slot it loaded.
        tmmThread.slots[slot] =
            TmmLockSlot{block, 0, shadow ? const_cast<std::uint8_t*>(shadow) : tmmLend.address[block]};
        return kStatusOk;
    }
    if (Flags(block) & kTmmResident) {
        if (tmmState.lruNewest != block) {
            Unlink(block);
            LinkNewest(block);
        }
        return LockIntoSlot(block, slot);
    }
    if (Status s = TmmGetPageMemory(block, slot); s < 0)
        return s;
    std::uint32_t page = TmmRec32(block, kRecSpillPage);
    const TmmSpillState& file = tmmState.spill[TmmRecord(block)[kRecFile]];
    Status status = kStatusOk;
    if (!page || file.fd < 0)
        status = kTmmSpillSeekFailed;
    else if (!SpillFileRead(file.fd, SpillOffset(page), tmmThread.slots[slot].address, kTmmPageBytes))
        status = kTmmShortRead;
    if (status < 0) {
        // The memory holds no valid copy: a resident page would be believed.
        FreeRecordMemory(block);
        return status;
    }
    Flags(block) &= static_cast<std::uint8_t>(~kTmmChanged);
    return kStatusOk;
}

std::int32_t TmmNewPage()
{
    std::uint32_t record = 0;
    for (;;) {
        record = PopFree(tmmState.freeWithSlot);
        if (!record)
            record = PopFree(tmmState.freeNoSlot);
        // A record number must stay clear of the empty-tile bit of an entry.
        if (!record && TmmRecordCount() < kTmmEmptyTile - 1 && TmmArenaMakeRoom(kTmmRecordBytes + 1)) {
            record = TmmRecordCount();
            tmmState.recordEnd += kTmmRecordBytes;
            std::memset(TmmRecord(record), 0, kTmmRecordBytes);
        }
        if (record)
            break;
        if (!TmmDiscardOldest())
            return kTmmArenaFull;
    }
    Flags(record) = kTmmChanged;
    Refs(record) = 1;
    TmmSetRec32(record, kRecNewer, 0);
    TmmSetRec32(record, kRecOlder, 0);
    auto giveBack = [record] {
        Refs(record) = 0;
        Flags(record) = 0;
        PushFree(record);
    };
    if (Status s = TmmGetPageMemory(record, 0); s < 0) {
        giveBack();
        return s;
    }
    return static_cast<std::int32_t>(record);
}

std::int32_t TmmPrivateTile(TmmEntry entry, bool fresh)
{
    const std::int32_t made = TmmNewPage();
    if (made < 0)
        return made;
    const auto record = static_cast<std::uint32_t>(made);
    auto giveBack = [record] {
        Refs(record) = 0;
        Flags(record) = 0;
        PushFree(record);
    };
    if (entry & kTmmEmptyTile) {
        if (!fresh)
            std::memset(tmmThread.slots[0].address, entry & 0xFF, kTmmPageBytes);
    } else {
        if (!fresh) {
            if (Status s = TmmLoadBlock(entry, 1); s < 0) {
                FreeRecordMemory(record);
                giveBack();
                return s;
            }
            std::memcpy(tmmThread.slots[0].address, tmmThread.slots[1].address, kTmmPageBytes);
        }
        TmmReleaseBlock(entry);
    }
    return static_cast<std::int32_t>(record);
}

void TmmReleaseBlock(TmmEntry entry)
{
    if (entry == 0 || (entry & kTmmEmptyTile) || Refs(entry) == 0)
        return;
    if (--Refs(entry) != 0)
        return;
    if (Flags(entry) & kTmmResident)
        FreeRecordMemory(entry);
    if (tmmState.directRecord == entry)
        tmmState.directRecord = 0;
    Flags(entry) = 0;
    PushFree(entry);
}

Status TmmPurgeOne()
{
    if (tmmState.discardHead) {
        TmmHandle saved = tmmThread.currentPlane;
        Status s = TmmDeleteImage(tmmState.discardHead);
        tmmThread.currentPlane = saved;
        return s;
    }
    for (std::uint32_t n = 1; n < TmmRecordCount(); ++n) {
        if (!(Flags(n) & kTmmResident))
            continue;
        BlockHandle memory = TmmRecMemory(n);
        if ((tmmState.directMemory == memory && !tmmState.directScratch) || TmmLendHolds(n))
            continue;
        if (Flags(n) & kTmmChanged) {
            if (Status s = LockIntoSlot(n, 0); s < 0)
                return s;
            Status s = WritePage(n, tmmThread.slots[0].address);
            UnlockSlot(0);
            if (s < 0)
                return kTmmEvictWriteFailed;
        }
        FreeRecordMemory(n);
        return kStatusOk;
    }
    return kTmmLockFailed;
}

void TmmSpillPrepare(TmmSpillBatch* batch, const std::vector<std::uint32_t>& records, bool lent)
{
    TmmSpillAbandon(batch);
    if (tmmState.spillCount == 0)
        return;
    // The store's thread holds no page between calls.
    TmmUnlockSlots();
    auto spillable = [lent](std::uint32_t n) {
        if (n == 0 || n >= TmmRecordCount() || Refs(n) == 0 || !(Flags(n) & kTmmResident) ||
            (!lent && TmmLendHolds(n)))
            return false;
        const BlockHandle memory = TmmRecMemory(n);
        return !(tmmState.directMemory == memory && !tmmState.directScratch) && BlockLockCount(memory) == 0;
    };
    // The files grow once for every page that needs a slot, not a page at a time.
    std::int64_t slots = 0;
    for (std::uint32_t n : records)
        if (spillable(n) && (Flags(n) & kTmmChanged) && !TmmRec32(n, kRecSpillPage))
            ++slots;
    std::int64_t room = 0;
    for (int f = 0; f < tmmState.spillCount; ++f)
        room += tmmState.spill[f].sizePages - tmmState.spill[f].usedPages;
    // Growth is advice: a page without room stays in memory below.
    if (slots > room)
        (void)GrowSpillFilesBy(Clamp32(slots - room));
    try {
        batch->pages.reserve(records.size());
        batch->addresses.reserve(records.size());
        batch->runs.reserve(records.size());
        batch->current.reserve(records.size());
    } catch (const std::bad_alloc&) {
        return;  // nothing goes out; the pages stay as they were
    }
    batch->prepared = true;
    for (std::uint32_t n : records) {
        if (!spillable(n))
            continue;
        // Locked until the finish: the lock also keeps a record listed twice from going twice.
        const BlockHandle memory = TmmRecMemory(n);
        const void* address = BlockLock(memory);
        if (!address)
            continue;
        if (!(Flags(n) & kTmmChanged) && TmmRec32(n, kRecSpillPage)) {
            batch->current.push_back(TmmSpillBatch::Page{n, 0, memory, address});
            continue;
        }
        if (TakeSpillSlot(n) < 0) {
            BlockUnlock(memory);
            break;  // the disk is full: the rest stay in memory
        }
        const std::uint64_t at = (std::uint64_t{TmmRecord(n)[kRecFile]} << 32) | TmmRec32(n, kRecSpillPage);
        batch->pages.push_back(TmmSpillBatch::Page{n, at, memory, address});
    }
    std::vector<TmmSpillBatch::Page>& pages = batch->pages;
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (const TmmSpillBatch::Page& page : pages)
        batch->addresses.push_back(page.address);
    // Runs of neighbouring slots go in one transfer each.
    for (std::size_t first = 0; first < pages.size();) {
        std::size_t end = first + 1;
        while (end < pages.size() && pages[end].at == pages[end - 1].at + 1)
            ++end;
        const std::uint32_t n = pages[first].record;
        batch->runs.push_back(TmmSpillBatch::Run{tmmState.spill[TmmRecord(n)[kRecFile]].fd,
                                                 SpillOffset(TmmRec32(n, kRecSpillPage)), first, end - first, false});
        first = end;
    }
}

void TmmSpillWrite(TmmSpillBatch* batch)
{
    if (!batch->prepared || batch->written)
        return;
    for (TmmSpillBatch::Run& run : batch->runs)
        run.written = SpillFileWritePages(
            run.fd, run.offset, std::span<const void* const>(batch->addresses).subspan(run.first, run.count),
            kTmmPageBytes);
    batch->written = true;
}

void TmmSpillFinish(TmmSpillBatch* batch)
{
    if (!batch->prepared)
        return;
    TmmSpillWrite(batch);
    auto release = [](std::uint32_t n, BlockHandle memory, bool current) {
        BlockUnlock(memory);
        // Looked at anew: whatever held the page may have let it go meanwhile.
        if (!current || Refs(n) == 0 || !(Flags(n) & kTmmResident) || TmmRecMemory(n) != memory || TmmLendHolds(n))
            return;
        Flags(n) &= static_cast<std::uint8_t>(~kTmmChanged);
        FreeRecordMemory(n);
    };
    for (const TmmSpillBatch::Run& run : batch->runs)
        for (std::size_t i = run.first; i < run.first + run.count; ++i)
            release(batch->pages[i].record, batch->pages[i].memory, run.written);
    for (const TmmSpillBatch::Page& page : batch->current)
        release(page.record, page.memory, true);
    batch->pages.clear();
    batch->current.clear();
    TmmSpillAbandon(batch);
}

void TmmSpillAbandon(TmmSpillBatch* batch)
{
    // Written or not, the pages stay as they are, changed: a copy on disk
    // that nothing marked current is never believed.
    for (const TmmSpillBatch::Page& page : batch->pages)
        BlockUnlock(page.memory);
    for (const TmmSpillBatch::Page& page : batch->current)
        BlockUnlock(page.memory);
    batch->pages.clear();
    batch->addresses.clear();
    batch->runs.clear();
    batch->current.clear();
    batch->prepared = false;
    batch->written = false;
}

// ---------------------------------------------------------------- invariants

std::string TmmCheckInvariants()
{
    if (!tmmState.started)
        return "";
    std::string faults;
    auto fail = [&faults](const std::string& what) { faults += what + "; "; };
    const std::uint32_t count = TmmRecordCount();

    std::vector<std::uint8_t> seen(count, 0);  // 1 LRU, 2 free with slot, 3 free without
    int lru = 0;
    std::uint32_t newer = 0;
    for (std::uint32_t n = tmmState.lruNewest; n; n = TmmRec32(n, kRecOlder)) {
        if (n >= count || seen[n]) {
            fail("LRU list broken at " + std::to_string(n));
            break;
        }
        seen[n] = 1;
        ++lru;
        if (TmmRec32(n, kRecNewer) != newer)
            fail("LRU back link of " + std::to_string(n));
        if (!(Flags(n) & kTmmResident) || Refs(n) == 0)
            fail("LRU record " + std::to_string(n) + " not resident or unreferenced");
        newer = n;
    }
    if (newer != tmmState.lruOldest)
        fail("LRU oldest end");
    if (lru != tmmState.residentCount)
        fail("resident count " + std::to_string(tmmState.residentCount) + " vs LRU " + std::to_string(lru));
    for (int list = 0; list < 2; ++list) {
        std::uint32_t head = list == 0 ? tmmState.freeWithSlot : tmmState.freeNoSlot;
        for (std::uint32_t n = head; n; n = TmmRec32(n, kRecNewer)) {
            if (n >= count || seen[n]) {
                fail("free list broken at " + std::to_string(n));
                break;
            }
            seen[n] = static_cast<std::uint8_t>(2 + list);
            if (Refs(n) != 0 || (Flags(n) & kTmmResident))
                fail("free record " + std::to_string(n) + " in use");
            if ((TmmRec32(n, kRecSpillPage) != 0) != (list == 0))
                fail("free record " + std::to_string(n) + " on the wrong list");
        }
    }
    std::vector<int> references(count, 0);
    for (int image = 8; image <= kTmmMaxImageHandle; image += 8) {
        if (!TmmPlaneOffset(image) || TmmIsPendingFree(image))
            continue;
        for (int plane = image; plane < image + 8; ++plane) {
            std::uint32_t offset = TmmPlaneOffset(plane);
            if (!offset || (plane > image && plane < image + 4))
                continue;
            if (offset < tmmState.descTop || offset >= tmmState.arenaBytes) {
                fail("descriptor of plane " + std::to_string(plane) + " outside the descriptor area");
                continue;
            }
            const std::uint32_t* desc = TmmDescAt(offset);
            const int entries = TmmDescEntryCount(desc);
            if (entries != TmmDescTileCount(desc) + static_cast<int>(desc[kDescAttached]))
                fail("descriptor size of plane " + std::to_string(plane));
            for (int e = 0; e < entries; ++e) {
                TmmEntry entry = desc[kTmmDescHeaderWords + e];
                if (entry & kTmmEmptyTile)
                    continue;
                if (entry == 0 || entry >= count)
                    fail("bad entry in plane " + std::to_string(plane));
                else
                    ++references[entry];
            }
        }
        const std::uint32_t* desc = TmmImageDesc(image);
        const int older = static_cast<int>(desc[kDescOlder]), newerImage = static_cast<int>(desc[kDescNewer]);
        if (older && (!TmmImageDesc(older) || TmmImageDesc(older)[kDescNewer] != static_cast<std::uint32_t>(image)))
            fail("version links of " + std::to_string(image));
        if (newerImage && (!TmmImageDesc(newerImage) || TmmImageDesc(newerImage)[kDescOlder] != static_cast<std::uint32_t>(image)))
            fail("version links of " + std::to_string(image));
        if (TmmIsDiscardable(image) && TmmIsPendingFree(image))
            fail("image on both lists");
    }
    std::int32_t slotsHeld[kTmmMaxSpillFiles] = {};
    int resident = 0;
    for (std::uint32_t n = 1; n < count; ++n) {
        if (Refs(n) != references[n])
            fail("record " + std::to_string(n) + " counts " + std::to_string(Refs(n)) + " references of " +
                 std::to_string(references[n]));
        if (Refs(n) == 0 && seen[n] < 2)
            fail("record " + std::to_string(n) + " lost");
        if (Flags(n) & kTmmResident) {
            ++resident;
            if (seen[n] != 1)
                fail("resident record " + std::to_string(n) + " not on the LRU list");
        } else if (Refs(n) && !TmmRec32(n, kRecSpillPage)) {
            fail("page " + std::to_string(n) + " neither in memory nor on disk");
        }
        if (TmmRec32(n, kRecSpillPage))
            ++slotsHeld[TmmRecord(n)[kRecFile] & 3];
    }
    if (resident != tmmState.residentCount)
        fail("resident records");
    for (int f = 0; f < kTmmMaxSpillFiles; ++f) {
        const TmmSpillState& s = tmmState.spill[f];
        if (slotsHeld[f] != s.usedPages)
            fail("spill file " + std::to_string(f) + " slots");
        if (s.usedPages > s.sizePages)
            fail("spill file " + std::to_string(f) + " overfull");
        struct stat st {};
        if (s.fd >= 0 && (fstat(s.fd, &st) != 0 || st.st_size < static_cast<off_t>(s.sizePages) * kTmmPageBytes))
            fail("spill file " + std::to_string(f) + " shorter than its size");
    }
    if (tmmState.descTop < tmmState.recordEnd)
        fail("records and descriptors overlap");
    return faults;
}
