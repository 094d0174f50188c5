/*
 * Holds one process-wide set of memory and spill limits in 64-bit KB and narrows the values only
 * when handing them out. The startup record is a copy of what is stored at that moment, so both
 * setters must run before it is built.
 */
#include "store/memory_limits.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kPageKB = kTmmPageBytes / 1024;  // 48

struct LimitsState {
    TmmMemoryLimits limits;
};

LimitsState& S()
{
    static LimitsState state;
    return state;
}

template <typename T>
T Cap(std::uint64_t value)
{
    // Saturates instead of wrapping: 70000 becomes 65535 in 16 bits, where a plain cast would give
    // 4464.
    return static_cast<T>(std::min<std::uint64_t>(value, std::numeric_limits<T>::max()));
}

}  // namespace

void TmmSetMemoryLimits(std::uint64_t minimumKB, std::uint64_t maximumKB,
                        std::span<const std::uint64_t, kTmmMaxSpillFiles> spillMinimumKB,
                        std::span<const std::uint64_t, kTmmMaxSpillFiles> spillReserveKB)
{
    TmmMemoryLimits& l = S().limits;
    l.minimumKB = minimumKB;
    l.maximumKB = maximumKB;
    std::copy(spillMinimumKB.begin(), spillMinimumKB.end(), l.spillMinimumKB.begin());
    std::copy(spillReserveKB.begin(), spillReserveKB.end(), l.spillReserveKB.begin());
}

void TmmSetSpillDrives(std::span<const std::string> folders)
{
    TmmMemoryLimits& l = S().limits;
    l.spillCount = static_cast<int>(std::min<std::size_t>(folders.size(), kTmmMaxSpillFiles));
    // Slots past the count are emptied, so a shorter list leaves no folder of an earlier one.
    for (int n = 0; n < kTmmMaxSpillFiles; ++n)
        l.spillFolder[n] = n < l.spillCount ? folders[n] : std::string();
}

// The reference stays live: later setter calls and the reset show through it.
const TmmMemoryLimits& TmmGetMemoryLimits() { return S().limits; }

// Rounds down to whole pages: 100 KB gives 2, less than 48 KB gives 0.
std::int32_t TmmPageLimitFor(std::uint64_t maximumKB) { return Cap<std::int32_t>(maximumKB / kPageKB); }

TmmStartup TmmStartupFromLimits()
{
    const TmmMemoryLimits& l = S().limits;
    TmmStartup startup;
    startup.minimumKB = Cap<std::uint16_t>(l.minimumKB);
    startup.maximumKB = Cap<std::uint16_t>(l.maximumKB);
    startup.spillCount = l.spillCount;
    for (int n = 0; n < kTmmMaxSpillFiles; ++n) {
        startup.spill[n].folder = l.spillFolder[n];
        // Sizes stored for a slot without a folder go out as 0.
        startup.spill[n].minimumKB = n < l.spillCount ? Cap<std::uint32_t>(l.spillMinimumKB[n]) : 0;
        startup.spill[n].reserveKB = n < l.spillCount ? Cap<std::uint32_t>(l.spillReserveKB[n]) : 0;
    }
    return startup;
}

void TmmMemoryLimitsReset() { S().limits = TmmMemoryLimits{}; }
