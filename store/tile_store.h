#pragma once
// The tiled image store: the pixels of every image, cut into tiles of one
// 49152-byte page each. Pages live in memory blocks while fewer than the page
// limit are resident; beyond it the least recently used page goes to a spill
// file. Pages are reference-counted so that versions of an image share every
// tile they have in common. All bookkeeping lives in one arena that starts at
// 65520 bytes and grows as images and pages need it; offsets, page numbers and
// tile entries are 32-bit, so only memory and the spill folders bound how much
// the store holds.
//
// Every operation answers a signed 16-bit status (0 success) unless its
// comment says otherwise.
//
// Threads. One thread runs the store: the program's user-interface thread
// (or a test's). It alone creates, versions and deletes images, gives pages
// memory, loads, evicts, copies and frees them, and grows the arena. Work on
// pixels may still be split over the workers of platform/worker_pool.h: the
// store's thread first lends the workers the tiles they will touch
// (TmmLendBegin .. TmmLendEnd below). A lend holds every lent page in memory,
// none of them is evicted and no lent image is discarded; a tile lent for
// writing is the image's own (private), in memory and marked changed. While
// the lend is open and no other store call runs, a thread inside a
// TmmWorkerScope may call, on the lent tiles only:
//   TmmSelectPlane, TmmCurrentPlane, TmmPlaneDescOf, TmmTileEntry,
//   TmmPlaneIsUniform (store/plane_access.h);
//   TmmReadRect, TmmReadRect8, TmmReadMasked, TmmReadMasked8 on tiles lent
//   for reading or writing, and TmmWriteRect, TmmWriteRect8, TmmWriteMasked,
//   TmmWriteMasked8 on tiles lent for writing (store/plane_access.h);
//   TmmGetRegion and TmmPutRegion on region buffers of the worker's own pool
//   (store/region_buffers.h), which call only the above.
// Each thread has its own current plane and lock slots. A worker's call that
// needs a tile not lent to it (or, to write, not lent for writing) answers
// -18 and moves nothing. No two workers may write the same byte, nor may one
// read a byte that another writes in the same lend.

#include "platform/status.h"

#include <array>
#include <cstdint>
#include <string>

// Image handle: a multiple of 8 from 8 to 2048 names an image, handle + 0..7
// its plane slots (0 the interleaved colour plane, 1..3 its channels 1..3,
// 4..7 single-channel planes, 7 the mask plane); 0 none, negative a status.
using TmmHandle = std::int16_t;

constexpr std::int32_t kTmmPageBytes = 49152;
constexpr std::int32_t kTmmArenaBytes = 65520;  // the arena's size at start-up
// The arena never grows past this: offsets and descriptor sizes are 32-bit,
// and a page record number must stay clear of the empty-tile bit.
constexpr std::uint32_t kTmmArenaMaxBytes = 0x7FFF0000u;
constexpr int kTmmMaxImageHandle = 2048;
constexpr int kTmmMaxPlane = kTmmMaxImageHandle + 7;
constexpr int kTmmMaxSpillFiles = 4;
// A tile entry: a page record number, or kTmmEmptyTile | fill byte for a tile
// without a page.
using TmmEntry = std::uint32_t;
constexpr TmmEntry kTmmEmptyTile = 0x80000000u;
constexpr std::uint8_t kTmmMaskBit = 0x80;       // channel bit of the mask plane (slot 7)

// ---- Status codes ----
constexpr Status kTmmNoPageMemory = -2;        // no page memory and nothing to evict
constexpr Status kTmmBrokenLinks = -3;         // broken version links; no arena at start-up
constexpr Status kTmmArenaFull = -4;           // the arena cannot grow for descriptors or page records
constexpr Status kTmmNoHandle = -5;            // no free image handle
constexpr Status kTmmBadHandle = -6;           // bad handle, plane, channel or channel set
constexpr Status kTmmOutOfRange = -8;          // rectangle or attached range outside the plane
constexpr Status kTmmBadArguments = -12;       // bad creation arguments
constexpr Status kTmmUnsupportedRegion = -13;  // region request the store cannot serve
constexpr Status kTmmRegionTooLarge = -14;
constexpr Status kTmmLockFailed = -18;         // page cannot be locked; nothing to purge
constexpr Status kTmmBadSpillGrowth = -19;     // spill growth asked to shrink, or no spill files
constexpr Status kTmmWriteFailed = -1;         // page write failed; spill file cannot be closed
constexpr Status kTmmEvictWriteFailed = -24577;
constexpr Status kTmmShortRead = -24578;
constexpr Status kTmmSpillSizeFailed = -24591;
constexpr Status kTmmSpillCreateFailed = -24592;
constexpr Status kTmmSpillSeekFailed = -28672;

// ---- Information block: words by index ----
// The words are 32-bit: page counts and limits pass 32767 on a machine with a
// few gigabytes, and no file records the block.
enum TmmInfoWord : int {
    kTmmInfoTileRows = 0,          // 192, fixed
    kTmmInfoTileWidth = 1,         // 256, fixed
    kTmmInfoPageBytes = 2,         // 49152, fixed
    kTmmInfoHighestHandle = 4,     // 2048
    kTmmInfoCreateSpill = 8,       // 1: spill files are created at start-up
    kTmmInfoMayEvict = 9,          // 1: a full store may evict the least recently used page
    kTmmInfoPageLimit = 10,        // configured page limit; TmmResetPageLimit makes it live
    kTmmInfoSlotOnWrite = 11,      // 1: a page gets its spill slot when first written out
    kTmmInfoSpillSize0 = 12,       // 12..15: spill file sizes in pages
    kTmmInfoRecordsInUse = 22,
    kTmmInfoSpillUsed0 = 23,       // 23..26: slots handed out per spill file
    kTmmInfoArenaFree = 27,
    kTmmInfoResident = 29,
    kTmmInfoFreeRecords = 30,
    kTmmInfoPlanesInUse = 31,
    kTmmInfoPlanesFree = 32,
    kTmmInfoDiscardable = 33,
    kTmmInfoPendingFree = 34,
    kTmmInfoCalls = 35,
    kTmmInfoPageBudget = 36,
    kTmmInfoWords = 64,
};

// One spill folder of the settings. An empty folder means the user's cache
// folder. Sizes are in KB, as the memory settings hold them.
struct TmmSpillSetting {
    std::string folder;
    std::uint32_t minimumKB = 0;  // size the file is given at start-up
    std::uint32_t reserveKB = 0;  // free space that spilling must leave on its disk
};

// What the store needs at start-up; the settings module fills it.
struct TmmStartup {
    std::uint16_t minimumKB = 0;     // kept for the memory reservation of image buffers
    std::uint16_t maximumKB = 4096;  // page limit = maximumKB / 48
    int spillCount = 0;              // 0..4 spill files; 0 keeps every page in memory
    std::array<TmmSpillSetting, kTmmMaxSpillFiles> spill{};
    bool createSpillFiles = true;
    bool allowEviction = true;
    // The most the arena may grow to (kTmmArenaBytes: it never grows).
    std::uint32_t arenaLimitBytes = kTmmArenaMaxBytes;
};

// (Re)starts the store with these settings; a started store is shut down first.
// -3 no memory for the arena, -4 arena too small, -24592 a spill file cannot be
// created, -24591 its space cannot be reserved.
Status TmmInit(const TmmStartup& settings);

// Frees every page and the arena, closes and removes the spill files; 0, or -1
// when a spill file cannot be closed (the files after it stay open).
Status TmmShutdown();

bool TmmIsStarted();

// The settings given to the last TmmInit (the memory reservation reads them).
const TmmStartup& TmmSettings();

// The information block after recomputing its statistics (when started).
std::int32_t* TmmGetInfo();

// Live page limit := information word 10. Callers that need memory of their own
// for a while lower word 10, call this, and restore both afterwards.
void TmmResetPageLimit();

// Frees memory: deletes the oldest discardable image, or writes out and frees
// one resident page. -18 when nothing is resident.
Status TmmPurgeOne();

// Grows the spill files until their sizes add up to totalPages.
Status TmmGrowSpillFiles(std::int32_t totalPages);

// Free KB of spill file n's disk beyond its reserve (0 when none); their sum.
std::uint32_t TmmSpillFreeKB(int n);
std::uint32_t TmmSpillFreeKBTotal();

// Path of spill file n ("" when there is none), for diagnostics and tests.
std::string TmmSpillPath(int n);

// ---- Page services for the store's own modules (region buffers, engines) ----
// block = page record number (> 0); slot = lock slot 0 or 1.

// Makes the page resident and locks it into the slot; counts as a use.
Status TmmLoadBlock(std::uint32_t block, int slot);
// Address of the page locked in the slot (null when none).
std::uint8_t* TmmSlotAddress(int slot);
// A new private page copied from a tile entry (or filled from an empty entry),
// resident in slot 0, changed, reference count 1. Returns the record (> 0) or a
// status; the caller stores it into its entry, looking the descriptor up anew.
// The caller overwrites the whole page at once with fresh: the new page's
// memory is then neither filled nor copied.
std::int32_t TmmPrivateTile(TmmEntry entry, bool fresh = false);
// Drops one reference; entries that are empty tiles or 0 are ignored.
void TmmReleaseBlock(TmmEntry entry);
// Marks a page written to since it was last written out.
void TmmMarkChanged(std::uint32_t block);
// Reference count of a page (0 for a free or bad record).
int TmmBlockRefCount(std::uint32_t block);
// Unlocks both slots; every public operation that locked pages calls it.
void TmmUnlockSlots();

// ---- Lending tiles to workers ----

// A rectangle in pixels (right and bottom excluded), cut to each plane.
struct TmmLendRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Plane slots of a lend: bit 0 the colour plane (slots 0..3), bits 4..7 the
// single planes 4..7. TmmLendPlanesOf turns a channel mask into its planes.
constexpr std::uint8_t kTmmLendColourPlane = 0x01;
constexpr std::uint8_t kTmmLendAllPlanes = 0xF1;
constexpr std::uint8_t TmmLendPlanesOf(std::uint8_t channelMask)
{
    return static_cast<std::uint8_t>(((channelMask & 0x0F) ? kTmmLendColourPlane : 0) | (channelMask & 0xF0));
}

// Opens a lend; one at a time. Lends nothing yet.
void TmmLendBegin();
// Lends for reading every tile of the image's planes (those of the set that
// the image has) that the rectangle touches. Tiles without a page (empty
// tiles) read as their fill byte and need nothing.
Status TmmLendRead(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect);
// Lends for writing every such tile: one the image shares with another
// version, or that has no page, gets a page of its own. Its bytes come from
// the old page or the fill byte by TmmLendMaterialize, unless overwrite says
// that the workers write every byte of each tile wholly inside the rectangle
// and read no byte of it after writing it: such a tile's new page is neither
// copied nor filled, and the workers' reads of it go to its old bytes (the
// old page, or a page of its fill) for the rest of the lend. Tiles the
// rectangle only cuts are always copied. So a tile is touched once: read
// from where it was, written where it goes.
Status TmmLendWrite(TmmHandle image, std::uint8_t planes, const TmmLendRect& rect, bool overwrite);
// The pages a lend of the rectangle would hold in memory: one for each tile
// with a page of the planes read, two for each tile of a plane written (its
// own and the one it shares). A lend holds them all at once, so a caller
// keeps a lend within TmmLendPageBudget() and works without one (on its own
// thread, loading and evicting as it goes) where one part alone needs more.
std::int64_t TmmLendPagesNeeded(TmmHandle image, std::uint8_t readPlanes, std::uint8_t writePlanes,
                                const TmmLendRect& rect);
std::int64_t TmmLendPageBudget();
// Lends the image's mask plane for writing where a put through the
// selection writes it back (store/region_buffers.h): wherever in the
// rectangle it is not all 255, since a blend through a wholly selected area
// writes the pixels alone.
Status TmmLendMaskForBlending(TmmHandle image, const TmmLendRect& rect);
// Makes the copies and fills that TmmLendWrite asked for, across the
// workers, and lets the old pages go. Call it after the last TmmLendWrite
// and before the workers start on the pixels.
void TmmLendMaterialize();
// Ends the lend: the pages may be evicted again.
void TmmLendEnd();
// Sending the pages a lend's writes replaced, which other versions still
// hold, to the spill file: for a pass whose image replaced the older version
// kept for undo, so that version's pages wait on disk until an undo reads
// them back and their memory takes the next section's new pages. Pages stay
// in memory when there is no spill file or no room on its disk.
//
// TmmLendPrepareSpill readies them (after TmmLendMaterialize, before the
// workers start): answers whether there are pages to write.
// TmmLendWriteReplaced writes them; one worker may run it beside the others'
// work on the lend, since the old pages are only read. Once per lend.
// TmmLendEndSpillingReplaced ends the lend as TmmLendEnd does and lets the
// written pages' memory go, readying and writing them first where that was
// not done.
bool TmmLendPrepareSpill();
void TmmLendWriteReplaced();
void TmmLendEndSpillingReplaced();
bool TmmLendIsOpen();

// Marks the calling thread as a worker on lent tiles for the scope's life
// (see Threads above); its current plane and lock slots start empty and are
// dropped at the end.
class TmmWorkerScope {
public:
    TmmWorkerScope();
    ~TmmWorkerScope();
    TmmWorkerScope(const TmmWorkerScope&) = delete;
    TmmWorkerScope& operator=(const TmmWorkerScope&) = delete;

private:
    TmmHandle savedPlane_;
    bool savedWorker_;
};

// A lend that ends with its scope.
class TmmLendScope {
public:
    TmmLendScope() { TmmLendBegin(); }
    ~TmmLendScope() { TmmLendEnd(); }
    TmmLendScope(const TmmLendScope&) = delete;
    TmmLendScope& operator=(const TmmLendScope&) = delete;
};

// Checks every invariant of the arena, the page records, the lists and the spill
// bookkeeping. Answers an empty string when all hold, else what is broken.
std::string TmmCheckInvariants();
