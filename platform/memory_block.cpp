#include "platform/memory_block.h"
#include "platform/never_destroyed.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VISTRL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VISTRL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define VISTRL_SANITIZED 1
#else
#define VISTRL_POISON(p, n) ((void)(p), (void)(n))
#define VISTRL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// A handle packs a slot index (plus one, so 0 stays "none") in its low bits and
// the slot's generation in the high bits, so a handle kept after its block was
// freed is recognised as stale instead of reaching a newer block in the slot.
constexpr unsigned kIndexBits = 20;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

struct Slot {
    void* data = nullptr;
    std::size_t size = 0;
    unsigned locks = 0;
    std::uint32_t generation = 0;
    bool live = false;
};

// Blocks of the recycled size (the image store's pages), when they are big,
// are cut from chunks of their own mapped on huge-page boundaries and marked
// for huge pages: a camera image takes thousands of pages, and memory new to
// the process costs a fault per 4 KB page on first touch (on a virtual
// machine, where each fault also costs the host, that was more than the
// decoding and scaling of the image together), but one per 2 MB. A chunk goes
// back to the system when its last piece is freed.
constexpr std::size_t kPoolSmallest = 16384;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPiecesPerChunk = 128;
#ifdef VISTRL_SANITIZED
// Poisoned space after each piece, so that the sanitizer still sees a run
// past a page's end.
constexpr std::size_t kPieceGuard = 4096;
#else
constexpr std::size_t kPieceGuard = 0;
#endif

struct Chunk {
    char* base = nullptr;
    std::size_t bytes = 0;
    std::size_t stride = 0;    // piece size and guard
    std::uint32_t pieces = 0;  // how many fit
    std::uint32_t fresh = 0;   // pieces never handed out begin here
    std::uint32_t out = 0;     // handed out (to a block or as a spare)
    std::vector<std::uint32_t> free;  // given back; room for every piece, so that freeing never allocates
    // The last this many of free still hold their memory: the system has not
    // been told yet that they are unused.
    std::uint32_t held = 0;
};

struct State {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::size_t bytesInUse = 0;
    std::size_t count = 0;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    unsigned failAfter = 0;
    // Kept memory of freed blocks of one size; poisoned under the address
    // sanitizer, so a use after free is still caught.
    std::size_t recycleSize = 0;
    std::size_t recycleKeep = 0;
    std::vector<void*> spares;
    std::vector<Chunk> chunks;  // by base address
    std::size_t poolBytes = 0;  // mapped by the chunks
    std::size_t held = 0;       // freed pieces of every chunk whose memory is still held
};

// Never destroyed: objects of other files that hold blocks (a chosen pattern)
// may be destroyed after this file's when the program ends without its own
// shut-down (the display connection broke, a signal), and their destructors
// free their blocks here.
constinit NeverDestroyed<State> table;
constinit State& state = table.value;

// Workers allocate too (a region buffer's own block, a scratch row), so every
// public call holds the module's one lock; none of them calls another.
std::mutex mutex;

Slot* Find(BlockHandle block)
{
    std::uint32_t index = block & kIndexMask;
    if (index == 0 || index > state.slots.size())
        return nullptr;
    Slot& slot = state.slots[index - 1];
    if (!slot.live || slot.generation != (block >> kIndexBits))
        return nullptr;
    return &slot;
}

// Whether growth by extra bytes may go ahead, counting down an injected failure.
bool MayGrow(std::size_t extra)
{
    if (state.failAfter > 0 && --state.failAfter == 0)
        return false;
    return extra <= state.limit && state.bytesInUse <= state.limit - extra;
}

bool Pooled(std::size_t size) { return size >= kPoolSmallest && size == state.recycleSize; }

// The chunk holding p, or the end.
std::vector<Chunk>::iterator ChunkOf(const void* p)
{
    const char* c = static_cast<const char*>(p);
    auto it = std::upper_bound(state.chunks.begin(), state.chunks.end(), c,
                               [](const char* a, const Chunk& k) { return a < k.base; });
    if (it == state.chunks.begin())
        return state.chunks.end();
    --it;
    return c < it->base + it->bytes ? it : state.chunks.end();
}

// A new chunk for pieces of size bytes: nullptr when the system refuses.
Chunk* MapChunk(std::size_t size)
{
    const std::size_t stride = size + kPieceGuard;
    const std::size_t bytes = (stride * kPiecesPerChunk + kHugePage - 1) / kHugePage * kHugePage;
    try {
        state.chunks.reserve(state.chunks.size() + 1);
        Chunk chunk;
        chunk.free.reserve(bytes / stride);
        // Mapped with room to start on a huge-page boundary, the rest unmapped.
        void* mapped = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        char* start = static_cast<char*>(mapped);
        char* base = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) &
                                             ~static_cast<std::uintptr_t>(kHugePage - 1));
        if (base > start)
            munmap(start, static_cast<std::size_t>(base - start));
        if (base + bytes < start + bytes + kHugePage)
            munmap(base + bytes, static_cast<std::size_t>(start + bytes + kHugePage - (base + bytes)));
        // Advice only: without huge pages the chunk works the same.
        (void)madvise(base, bytes, MADV_HUGEPAGE);
        VISTRL_POISON(base, bytes);
        chunk.base = base;
        chunk.bytes = bytes;
        chunk.stride = stride;
        chunk.pieces = static_cast<std::uint32_t>(bytes / stride);
        auto at = std::upper_bound(state.chunks.begin(), state.chunks.end(), base,
                                   [](const char* a, const Chunk& k) { return a < k.base; });
        state.poolBytes += bytes;
        return &*state.chunks.insert(at, std::move(chunk));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

// A piece of the recycled size from the chunks, the fullest first so that
// the emptier ones can drain and go back: nullptr when none can be had.
void* TakePiece(std::size_t size)
{
    Chunk* best = nullptr;
    for (Chunk& c : state.chunks) {
        if (c.stride != size + kPieceGuard || (c.free.empty() && c.fresh == c.pieces))
            continue;
        if (!best || c.out > best->out)
            best = &c;
    }
    if (!best)
        best = MapChunk(size);
    if (!best)
        return nullptr;
    std::uint32_t index;
    if (!best->free.empty()) {
        // The latest freed first: while its memory is still held, taking it
        // costs no fault and no clearing of fresh memory.
        index = best->free.back();
        best->free.pop_back();
        if (best->held > 0) {
            --best->held;
            --state.held;
        }
    } else {
        index = best->fresh++;
    }
    ++best->out;
    char* piece = best->base + std::size_t{index} * best->stride;
    VISTRL_UNPOISON(piece, size);
    return piece;
}

// Freed pieces whose memory the chunks may hold before the system is told:
// telling it costs a system call and a flush of the address translations of
// every processor (on a virtual machine, a call to the host), and a closing
// store frees its pages by the thousand. Told in batches, runs of neighbours
// go in one call, and a chunk that empties first is unmapped without any.
constexpr std::size_t kHeldPiecesMost = kBlockFreedHeldMost;
static_assert(kHeldPiecesMost == 2 * kPiecesPerChunk);

// Tells the system that the held free pieces of c are unused: their memory
// goes back, and comes back cleared when a piece is taken again.
void Unhold(Chunk& c)
{
    if (c.held == 0)
        return;
    const auto tail = c.free.end() - c.held;
    std::sort(tail, c.free.end());
    constexpr std::uintptr_t kPage = 4096;
    const std::size_t size = c.stride - kPieceGuard;
    for (auto run = tail; run != c.free.end();) {
        auto end = run + 1;
        while (end != c.free.end() && *end == *(end - 1) + 1)
            ++end;
        // From the first piece's start to the last one's end: the guards
        // between neighbours are never used either.
        const auto start = reinterpret_cast<std::uintptr_t>(c.base + std::size_t{*run} * c.stride);
        const auto stop = reinterpret_cast<std::uintptr_t>(c.base + std::size_t{*(end - 1)} * c.stride + size);
        const auto first = (start + kPage - 1) & ~(kPage - 1);
        const auto last = stop & ~(kPage - 1);
        if (last > first)
            (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);  // advice: kept if refused
        run = end;
    }
    state.held -= c.held;
    c.held = 0;
}

// Gives back the memory of a block: to its chunk, or to the standard allocator.
void Release(void* data, std::size_t size)
{
    auto it = ChunkOf(data);
    if (it == state.chunks.end()) {
        std::free(data);
        return;
    }
    VISTRL_POISON(data, size);
    const auto index = static_cast<std::uint32_t>((static_cast<char*>(data) - it->base) / it->stride);
    if (--it->out == 0) {
        // The sanitizer's marks go with the mapping: the system may hand the
        // addresses to someone else.
        VISTRL_UNPOISON(it->base, it->bytes);
        munmap(it->base, it->bytes);
        state.poolBytes -= it->bytes;
        state.held -= it->held;
        state.chunks.erase(it);
        return;
    }
    // Its memory goes back to the system soon, as a freed block's would: what
    // the process holds stays bounded by the blocks in use, the spares and
    // kHeldPiecesMost pieces, whichever pieces are freed.
    it->free.push_back(index);
    ++it->held;
    if (++state.held > kHeldPiecesMost)
        for (Chunk& c : state.chunks)
            Unhold(c);
}

}  // namespace

BlockHandle BlockAlloc(std::size_t size, unsigned flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!MayGrow(size))
        return 0;
    if (state.freeSlots.empty()) {
        if (state.slots.size() >= kIndexMask)
            return 0;
        // The free list has room for every slot, so that freeing a block never
        // allocates; a new slot waits on the free list until it is used.
        try {
            if (state.freeSlots.capacity() <= state.slots.size())
                state.freeSlots.reserve(2 * state.slots.size() + 16);
            state.slots.emplace_back();
        } catch (const std::bad_alloc&) {
            return 0;
        }
        state.freeSlots.push_back(static_cast<std::uint32_t>(state.slots.size() - 1));
    }
    const std::uint32_t index = state.freeSlots.back();
    void* data = nullptr;
    if (size != 0 && size == state.recycleSize && !state.spares.empty()) {
        data = state.spares.back();
        state.spares.pop_back();
        VISTRL_UNPOISON(data, size);
    } else {
        if (Pooled(size))
            data = TakePiece(size);
        // malloc(0) may answer null; a zero-size block still needs an identity.
        if (!data)
            data = std::malloc(size ? size : 1);
    }
    if (!data)
        return 0;
    if (flags & kBlockZeroInit)
        std::memset(data, 0, size);
    state.freeSlots.pop_back();
    Slot& slot = state.slots[index];
    slot.data = data;
    slot.size = size;
    slot.locks = 0;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    slot.live = true;
    state.bytesInUse += size;
    ++state.count;
    return (slot.generation << kIndexBits) | (index + 1);
}

void BlockFree(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot* slot = Find(block);
    if (!slot)
        return;
    // Only into room already there: a free must never allocate.
    if (slot->size != 0 && slot->size == state.recycleSize && state.spares.size() < state.recycleKeep &&
        state.spares.size() < state.spares.capacity()) {
        VISTRL_POISON(slot->data, slot->size);
        state.spares.push_back(slot->data);
    } else {
        Release(slot->data, slot->size);
    }
    state.bytesInUse -= slot->size;
    --state.count;
    *slot = Slot{nullptr, 0, 0, slot->generation, false};
    state.freeSlots.push_back((block & kIndexMask) - 1);
}

void* BlockLock(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot* slot = Find(block);
    if (!slot)
        return nullptr;
    ++slot->locks;
    return slot->data;
}

bool BlockUnlock(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot* slot = Find(block);
    if (!slot || slot->locks == 0)
        return false;
    --slot->locks;
    return true;
}

bool BlockResize(BlockHandle block, std::size_t size, unsigned flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot* slot = Find(block);
    // A locked block's address is in use: moving it would leave its holder
    // writing into freed memory.
    if (!slot || slot->locks > 0)
        return false;
    if (size > slot->size && !MayGrow(size - slot->size))
        return false;
    void* data = nullptr;
    if (ChunkOf(slot->data) != state.chunks.end()) {
        // A piece of a chunk cannot grow or shrink where it is.
        data = std::malloc(size ? size : 1);
        if (!data)
            return false;
        std::memcpy(data, slot->data, std::min(size, slot->size));
        Release(slot->data, slot->size);
    } else {
        data = std::realloc(slot->data, size ? size : 1);
    }
    if (!data)
        return false;
    if ((flags & kBlockZeroInit) && size > slot->size)
        std::memset(static_cast<char*>(data) + slot->size, 0, size - slot->size);
    state.bytesInUse = state.bytesInUse - slot->size + size;
    slot->data = data;
    slot->size = size;
    return true;
}

std::size_t BlockSize(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Slot* slot = Find(block);
    return slot ? slot->size : 0;
}

unsigned BlockLockCount(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Slot* slot = Find(block);
    return slot ? slot->locks : 0;
}

bool BlockIsValid(BlockHandle block)
{
    std::lock_guard<std::mutex> lock(mutex);
    return Find(block) != nullptr;
}

std::size_t BlockBytesInUse()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.bytesInUse;
}

std::size_t BlockCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.count;
}

void BlockSetLimit(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.limit = bytes;
}

void BlockFailAfter(unsigned n)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.failAfter = n;
}

void BlockSetRecycling(std::size_t size, std::size_t keep)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Spares of another size are no use to the new one.
    const std::size_t kept = size == state.recycleSize ? keep : 0;
    if (state.spares.size() > kept) {
        // Freed lowest address first, each block joins the free one below it
        // and the heap's top is reached once: freed from the top down, every
        // block would shrink the heap on its own (a system call and a TLB
        // flush per block, thousands of them when a store of pages closes).
        std::sort(state.spares.begin(), state.spares.end(), std::greater<>());
    }
    while (state.spares.size() > kept) {
        VISTRL_UNPOISON(state.spares.back(), state.recycleSize);
        Release(state.spares.back(), state.recycleSize);
        state.spares.pop_back();
    }
    state.recycleSize = size;
    state.recycleKeep = keep;
    try {
        state.spares.reserve(keep);
    } catch (const std::bad_alloc&) {
        // Fewer spares are kept; freeing works the same.
    } catch (const std::length_error&) {
    }
}

std::size_t BlockSpareCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.spares.size();
}

std::size_t BlockPoolBytes()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.poolBytes;
}
