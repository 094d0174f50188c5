#pragma once
// Movable memory blocks named by handle: the program's big buffers (rows,
// palettes, masks, dialog records, store pages) live in these. A block is
// locked to get its address and unlocked when done; while unlocked it may move
// on resize, so an address is only good between a lock and its unlock.
//
// Allocation failure is a null handle (callers turn it into kStatusNoMemory),
// and tests can make allocations fail on purpose. Every call may come from
// any thread (the workers of platform/worker_pool.h take blocks too); a
// block's address stays good while another thread allocates or frees others.

#include <cstddef>
#include <cstdint>

using BlockHandle = std::uint32_t;  // 0 = none

constexpr unsigned kBlockZeroInit = 1;

// A new block of size bytes (zero-filled with kBlockZeroInit); 0 when memory is refused.
BlockHandle BlockAlloc(std::size_t size, unsigned flags = 0);

// Frees the block; a null or stale handle is ignored. Locks need not be released first.
void BlockFree(BlockHandle block);

// The block's address, counting one more lock; nullptr for a null or stale handle.
void* BlockLock(BlockHandle block);

// Releases one lock; false for a bad handle or a block that was not locked.
bool BlockUnlock(BlockHandle block);

// Resizes the block, keeping min(old, new) bytes and zero-filling growth with
// kBlockZeroInit. The block may move, so a locked block is refused. On failure
// the block is unchanged and the answer is false.
bool BlockResize(BlockHandle block, std::size_t size, unsigned flags = 0);

// Size in bytes, 0 for a bad handle.
std::size_t BlockSize(BlockHandle block);

// Number of outstanding locks, 0 for a bad handle.
unsigned BlockLockCount(BlockHandle block);

bool BlockIsValid(BlockHandle block);

// Scoped lock: unlocks on every path out of a scope.
class BlockLockGuard {
public:
    explicit BlockLockGuard(BlockHandle block) : block_(block), data_(BlockLock(block)) {}
    ~BlockLockGuard()
    {
        if (data_)
            BlockUnlock(block_);
    }
    BlockLockGuard(const BlockLockGuard&) = delete;
    BlockLockGuard& operator=(const BlockLockGuard&) = delete;

    void* get() const { return data_; }
    template <typename T> T* as() const { return static_cast<T*>(data_); }
    explicit operator bool() const { return data_ != nullptr; }

private:
    BlockHandle block_;
    void* data_;
};

// ---- Accounting and failure injection, for tests and the memory settings ----

// Bytes held by live blocks, and their number.
std::size_t BlockBytesInUse();
std::size_t BlockCount();

// Refuse any allocation or growth that would take the bytes in use above the
// limit. SIZE_MAX (the default) means no limit.
void BlockSetLimit(std::size_t bytes);

// Make the n-th allocation or growth from now fail (1 = the next one); 0 turns it off.
void BlockFailAfter(unsigned n);

// Freed blocks of exactly `size` bytes keep their memory, up to `keep` of them,
// for the next allocation of that size. The image store frees and takes its
// pages by the thousand; memory given back to the system comes back as fresh
// pages that fault and are cleared one by one, which made a decode of a camera
// image several times slower than the decoder itself. Kept memory is not in
// use: it counts in neither BlockBytesInUse nor the limit. keep 0 frees it all.
void BlockSetRecycling(std::size_t size, std::size_t keep);

// Blocks' worth of memory kept for reuse.
std::size_t BlockSpareCount();

// Blocks of the recycled size from 16 KB up are cut from chunks of memory
// that the system maps in huge pages where it can: the bytes mapped for them,
// whether in use, kept or not yet handed out. A chunk is unmapped when the
// last of its blocks and spares is freed. The memory of a block freed beyond
// the spares goes back to the system in batches, a few hundred blocks' worth
// at most held meanwhile (kBlockFreedHeldMost); the latest freed is the first
// taken again.
constexpr std::size_t kBlockFreedHeldMost = 256;
std::size_t BlockPoolBytes();
