/*
 * The byte routines wrap the C library, and the block routines pass straight through to the memory
 * blocks. Only fixed blocks carry state here: MemAllocFixed locks a block for its whole life and
 * records its address in state.fixed, which MemFreeFixed and MemResetFixed need to free the handle
 * behind it.
 */
#include "store/small_blocks.h"

#include <cstring>
#include <unordered_map>

namespace {

struct State {
    // Fixed blocks are memory blocks kept locked for their whole life; the
    // address finds the handle again when the block is freed.
    std::unordered_map<void*, BlockHandle> fixed;
} state;

}  // namespace

void* MemCopy(void* destination, const void* source, std::size_t n)
{
    // The C library wants valid pointers even for zero bytes, so an empty range with null pointers
    // must not reach it.
    if (n)
        std::memcpy(destination, source, n);
    return destination;
}

void* MemMove(void* destination, const void* source, std::size_t n)
{
    if (n)
        std::memmove(destination, source, n);
    return destination;
}

void* MemFill(void* destination, std::uint8_t value, std::size_t n)
{
    if (n)
        std::memset(destination, value, n);
    return destination;
}

int MemCompare(const void* a, const void* b, std::size_t n)
{
    if (n == 0)
        return 0;
    int r = std::memcmp(a, b, n);
    // memcmp promises only a sign; this narrows it to exactly -1, 0 or 1.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void* MemAllocFixed(std::uint16_t size)
{
    BlockHandle block = BlockAlloc(size);
    if (!block)
        return nullptr;
    void* data = BlockLock(block);
    // The map has no entry yet, so the handle would be lost if it were not freed here.
    if (!data) {
        BlockFree(block);
        return nullptr;
    }
    state.fixed[data] = block;
    return data;
}

void MemFreeFixed(void* block)
{
    auto it = state.fixed.find(block);
    if (it == state.fixed.end())
        return;
    BlockFree(it->second);
    state.fixed.erase(it);
}

void MemResetFixed()
{
    for (auto& [data, block] : state.fixed)
        BlockFree(block);
    state.fixed.clear();
}

BlockHandle MemAlloc(std::uint16_t size)
{
    return BlockAlloc(size);
}

void* MemLock(BlockHandle block)
{
    return BlockLock(block);
}

bool MemUnlock(BlockHandle block)
{
    return BlockUnlock(block);
}

void MemFree(BlockHandle block)
{
    BlockFree(block);
}

BlockHandle BufAlloc(std::uint16_t size)
{
    return BlockAlloc(size);
}

void* BufLock(BlockHandle block)
{
    return BlockLock(block);
}

bool BufUnlock(BlockHandle block)
{
    return BlockUnlock(block);
}

void BufFree(BlockHandle block)
{
    BlockFree(block);
}

int NullCallbackZero(void*)
{
    return 0;
}
