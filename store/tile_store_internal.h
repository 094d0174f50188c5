#pragma once
// Shared state and arena layout of the store's modules (core, plane access,
// 1-bit planes, versions). Not for use outside store/.
//
// Descriptors are reached by their arena offset, looked up anew through the
// offset table after any call that may create or free descriptors: addresses
// into the arena are never kept across such calls.

#include "platform/memory_block.h"
#include "store/tile_store.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---- Arena layout ----
// Offset table entries, page record fields, descriptor words and tile entries
// are all 32-bit: the arena grows with the images it describes.
constexpr int kTmmOffsetBytes = 4;
constexpr int kTmmRecordBytes = 20;
constexpr int kTmmDescHeaderWords = 13;
constexpr int kTmmDescWordBytes = 4;
constexpr int kTmmDescHeaderBytes = kTmmDescHeaderWords * kTmmDescWordBytes;
constexpr int kTmmEntryBytes = 4;
// Room the arena must keep beyond the offset table and the sentinel record.
constexpr int kTmmArenaSlack = 100;

// Page record flags.
constexpr std::uint8_t kTmmResident = 0x04;
constexpr std::uint8_t kTmmChanged = 0x20;

// Page record fields (byte offsets inside a record).
enum TmmRecordField : int {
    kRecFlags = 0,
    kRecRefs = 1,
    kRecFile = 2,
    kRecMemory = 4,     // memory block handle
    kRecSpillPage = 8,  // 1-based
    kRecNewer = 12,
    kRecOlder = 16,
};

// Plane descriptor words.
enum TmmDescWord : int {
    kDescSize = 0,  // bytes of the whole descriptor
    kDescBits = 1,  // low byte channel bits, second byte bits per sample
    kDescRows = 2,
    kDescColumns = 3,
    kDescTilesAcross = 4,
    kDescTileRows = 5,
    kDescTileWidth = 6,
    kDescAttached = 7,
    kDescColourSpace = 8,
    kDescOlder = 9,
    kDescNewer = 10,
    kDescRing = 11,
    kDescListLink = 12,
};

struct TmmLockSlot {
    std::uint32_t record = 0;
    BlockHandle memory = 0;
    std::uint8_t* address = nullptr;
};

struct TmmSpillState {
    int fd = -1;
    std::string path;
    std::int32_t sizePages = 0;  // 32-bit: a total above 32767 pages must not wrap
    std::int32_t usedPages = 0;
};

struct TmmState {
    bool started = false;
    BlockHandle arena = 0;
    std::uint8_t* base = nullptr;
    std::uint32_t arenaBytes = 0;  // the arena's size now
    std::uint32_t tableBytes = 0;
    std::uint32_t recordEnd = 0;
    std::uint32_t descTop = 0;
    std::uint32_t lruNewest = 0;
    std::uint32_t lruOldest = 0;
    std::uint32_t freeWithSlot = 0;
    std::uint32_t freeNoSlot = 0;
    std::int32_t residentCount = 0;
    std::int32_t pageLimit = 0;
    std::int32_t pageBudget = 0;
    TmmHandle discardHead = 0;
    TmmHandle pendingHead = 0;
    TmmSpillState spill[kTmmMaxSpillFiles];
    int spillCount = 0;
    TmmStartup settings;
    // Direct tile lock.
    std::uint32_t directRecord = 0;
    BlockHandle directMemory = 0;
    BlockHandle scratchPage = 0;
    bool directScratch = false;
};

// Never destroyed (see platform/never_destroyed.h): an image freed by an exit
// handler gives its pages back here.
extern TmmState& tmmState;

// What each thread keeps of the store for itself: its current plane, its two
// lock slots, the image it pins and whether it works as a worker on lent
// tiles. The thread that runs the store has the store's own; a worker starts
// with none.
struct TmmThreadState {
    TmmHandle currentPlane = 0;
    TmmLockSlot slots[2];
    // An image that must not be discarded while an operation is working on it.
    TmmHandle pinnedImage = 0;
    bool worker = false;
};

extern thread_local TmmThreadState tmmThread;

// Pages on their way to the spill file: slots taken and memory held on the
// store's thread, the bytes written where the caller likes (on a worker,
// beside the others' work), then the memory let go on the store's thread.
struct TmmSpillBatch {
    struct Page {
        std::uint32_t record = 0;
        std::uint64_t at = 0;  // file and spill page, in the order of the files' bytes
        BlockHandle memory = 0;
        const void* address = nullptr;
    };
    struct Run {
        int fd = -1;
        std::uint64_t offset = 0;
        std::size_t first = 0;
        std::size_t count = 0;
        bool written = false;
    };
    std::vector<Page> pages;             // to write, locked until the finish
    std::vector<const void*> addresses;  // of pages, in the same order
    std::vector<Run> runs;               // neighbouring slots of one file
    std::vector<Page> current;           // with copies on disk as current: nothing to write
    bool prepared = false;
    bool written = false;
};

// The open lend (TmmLendBegin .. TmmLendEnd), indexed by page record. Only
// the store's own thread changes it, and only while no worker runs.
struct TmmLendState {
    bool open = false;
    std::vector<std::uint8_t*> address;  // memory of a lent page, null when not lent
    std::vector<std::uint8_t> writable;  // 1: lent for writing
    // A fresh page's old bytes (its old page, or a page of its fill byte):
    // workers read these in its place (see TmmLendWrite).
    std::vector<const std::uint8_t*> shadow;
    std::vector<std::uint32_t> records;  // every record lent, for the end
    std::vector<int> images;             // images whose pages are lent: never discarded meanwhile
    struct Pending {
        std::uint8_t* to = nullptr;
        const std::uint8_t* from = nullptr;  // null: fill with the byte
        std::uint8_t fill = 0;
    };
    std::vector<Pending> pending;      // copies and fills the workers make
    std::vector<TmmEntry> releases;    // old pages dropped once their copies are made
    std::vector<TmmEntry> replaced;    // every old page the lend's writes let go (see TmmLendEndSpillingReplaced)
    TmmSpillBatch spill;               // those of them on their way to the spill file
};

extern TmmLendState& tmmLend;

// Whether the page record is lent (held in memory for workers).
inline bool TmmLendHolds(std::uint32_t record)
{
    return tmmLend.open && record < tmmLend.address.size() && tmmLend.address[record] != nullptr;
}

// ---- Page records ----
inline std::uint8_t* TmmRecord(std::uint32_t n)
{
    return tmmState.base + tmmState.tableBytes + static_cast<std::size_t>(n) * kTmmRecordBytes;
}
inline std::uint32_t TmmRecordCount() { return (tmmState.recordEnd - tmmState.tableBytes) / kTmmRecordBytes; }
inline std::uint32_t TmmRec32(std::uint32_t n, int field)
{
    std::uint32_t v;
    std::memcpy(&v, TmmRecord(n) + field, 4);
    return v;
}
inline void TmmSetRec32(std::uint32_t n, int field, std::uint32_t v) { std::memcpy(TmmRecord(n) + field, &v, 4); }
inline BlockHandle TmmRecMemory(std::uint32_t n) { return TmmRec32(n, kRecMemory); }
inline void TmmSetRecMemory(std::uint32_t n, BlockHandle v) { TmmSetRec32(n, kRecMemory, v); }

// ---- Descriptors ----
inline std::uint32_t TmmPlaneOffset(int plane)
{
    std::uint32_t v;
    std::memcpy(&v, tmmState.base + plane * kTmmOffsetBytes, 4);
    return v;
}
inline void TmmSetPlaneOffset(int plane, std::uint32_t offset)
{
    std::memcpy(tmmState.base + plane * kTmmOffsetBytes, &offset, 4);
}
// Descriptor words at an arena offset (offsets are multiples of 4 and the arena aligned).
inline std::uint32_t* TmmDescAt(std::uint32_t offset) { return reinterpret_cast<std::uint32_t*>(tmmState.base + offset); }
// Plane-0 descriptor of an image handle, or null.
inline std::uint32_t* TmmImageDesc(int image)
{
    std::uint32_t offset = TmmPlaneOffset(image);
    return offset ? TmmDescAt(offset) : nullptr;
}
inline int TmmDescTileCount(const std::uint32_t* desc)
{
    const std::uint32_t tileRows = desc[kDescTileRows];
    return static_cast<int>((desc[kDescRows] + tileRows - 1) / tileRows * desc[kDescTilesAcross]);
}
// Tile and attached entries that follow the header.
inline int TmmDescEntryCount(const std::uint32_t* desc)
{
    return static_cast<int>((desc[kDescSize] - kTmmDescHeaderBytes) / kTmmEntryBytes);
}

// ---- Core services shared by the modules ----
// Gives the record memory in the slot (no read from disk).
Status TmmGetPageMemory(std::uint32_t record, int slot);
// A new record with a page of memory in slot 0, changed, reference count 1,
// its bytes as the memory had them (neither filled nor copied). Returns the
// record or a status.
std::int32_t TmmNewPage();
// Readies the resident pages of the records that are still held for the
// spill file, as far as the spill files have room (grown once for all):
// slots taken, memory locked, the writes ordered. Pages held where their
// memory must stay (a lock, the direct tile; a lend unless lent says the
// lend is the caller's own) are left out.
void TmmSpillPrepare(TmmSpillBatch* batch, const std::vector<std::uint32_t>& records, bool lent);
// Writes the batch's pages; touches none of the store's bookkeeping, so one
// worker may run it while others work on a lend.
void TmmSpillWrite(TmmSpillBatch* batch);
// On the store's thread: writes the batch unless it was written, then lets
// the memory of every page whose copy on disk is current go.
void TmmSpillFinish(TmmSpillBatch* batch);
// Lets the batch go without writing: its pages stay in memory, changed.
void TmmSpillAbandon(TmmSpillBatch* batch);
// Makes sure the free middle of the arena holds at least bytes, growing the
// arena when it does not. Growing moves the descriptors and may move the
// arena itself: descriptor and record addresses taken before are stale.
// False when the arena cannot grow that far.
bool TmmArenaMakeRoom(std::uint64_t bytes);

// ---- Versions module, called by the core ----
// Discards the oldest discardable version; 1 when one was discarded.
int TmmDiscardOldest();
TmmHandle TmmDeleteImage(TmmHandle image);
bool TmmIsPendingFree(int image);
bool TmmIsDiscardable(int image);
// Frees the descriptors of every image waiting on the pending-free list.
void TmmFreePendingDescriptors();

// Pins an image against discarding for the length of a scope.
class TmmPinGuard {
public:
    explicit TmmPinGuard(int image) : saved_(tmmThread.pinnedImage)
    {
        tmmThread.pinnedImage = static_cast<TmmHandle>(image & ~7);
    }
    ~TmmPinGuard() { tmmThread.pinnedImage = saved_; }
    TmmPinGuard(const TmmPinGuard&) = delete;
    TmmPinGuard& operator=(const TmmPinGuard&) = delete;

private:
    TmmHandle saved_;
};

// Unlocks both slots on every path out of a public operation.
struct TmmSlotsGuard {
    TmmSlotsGuard() = default;
    ~TmmSlotsGuard() { TmmUnlockSlots(); }
    TmmSlotsGuard(const TmmSlotsGuard&) = delete;
    TmmSlotsGuard& operator=(const TmmSlotsGuard&) = delete;
};
