// The replaced global operator new and delete of tests/support/allocation_limit.h.
#include "tests/support/allocation_limit.h"

#include <cstdlib>
#include <new>

namespace {

// One test thread sets and clears the limit; the counters are plain.
struct Limit {
    bool on = false;
    // Stays set after the limit is cleared, so a test can ask once the scope has ended; the next
    // AllocationLimitSet resets it.
    bool hit = false;
    std::size_t left = 0;
} limit;

void* Allocate(std::size_t size)
{
    if (limit.on) {
        // Compared before subtracting, since left is unsigned and would wrap. A refused request
        // costs nothing: with 100 set, 60 leaves 40, then 50 throws, yet 40 still fits.
        if (size > limit.left) {
            limit.hit = true;
            throw std::bad_alloc();
        }
        limit.left -= size;
    }
    // malloc(0) may return null, which would look like a full heap, so an empty request takes one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void AllocationLimitSet(std::size_t bytes)
{
    limit.on = true;
    limit.hit = false;
    limit.left = bytes;
}

void AllocationLimitClear() { limit.on = false; }

bool AllocationLimitHit() { return limit.hit; }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Pairs with the malloc in Allocate. Freed bytes are not added back to left.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
