#pragma once
// A limit on the memory that operator new hands out, for tests that show an
// engine running out of memory. A test program that uses it links
// allocation_limit.cpp, which replaces the global operator new and delete.
// While a limit is set, an allocation that would take the total handed out
// since then beyond it throws std::bad_alloc, as a full machine would.

#include <cstddef>
#include <optional>

#include "platform/status.h"

void AllocationLimitSet(std::size_t bytes);
void AllocationLimitClear();
// Whether an allocation was refused since the limit was set.
bool AllocationLimitHit();

// Sets a limit for the scope and clears it at its end.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes) { AllocationLimitSet(bytes); }
    ~AllocationLimit() { AllocationLimitClear(); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

// Runs a step that answers a status with at most `bytes` of new heap: its
// status, or nothing when it threw.
template <class Step>
std::optional<Status> StatusWithHeapOf(std::size_t bytes, Step&& step)
{
    AllocationLimit limit(bytes);
    try {
        return step();
    } catch (...) {
        return std::nullopt;
    }
}
