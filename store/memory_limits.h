#pragma once
// The memory settings the store is started with, handed over by the start-up
// code before the image-buffer storage starts the store. Figures are kept in
// 64 bits: the machine's memory and disks are far beyond 16 bits of KB, and
// the store's own narrower fields are filled from them with a cap.

#include "store/tile_store.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct TmmMemoryLimits {
    std::uint64_t minimumKB = 0;  // memory the reservations count on besides the spill files
    std::uint64_t maximumKB = 0;  // the page limit is maximumKB / 48
    std::array<std::uint64_t, kTmmMaxSpillFiles> spillMinimumKB{};
    std::array<std::uint64_t, kTmmMaxSpillFiles> spillReserveKB{};
    int spillCount = 0;  // spill folders configured, 0..4
    std::array<std::string, kTmmMaxSpillFiles> spillFolder{};
};

// Memory figures in KB: minimum and maximum memory, per spill folder its
// minimum size and the free space spilling must leave on its disk.
void TmmSetMemoryLimits(std::uint64_t minimumKB, std::uint64_t maximumKB,
                        std::span<const std::uint64_t, kTmmMaxSpillFiles> spillMinimumKB,
                        std::span<const std::uint64_t, kTmmMaxSpillFiles> spillReserveKB);

// The spill folders (at most four are taken); an empty one means the user's
// cache folder.
void TmmSetSpillDrives(std::span<const std::string> folders);

const TmmMemoryLimits& TmmGetMemoryLimits();

// The page limit the maximum gives (capped at the largest 32-bit count).
std::int32_t TmmPageLimitFor(std::uint64_t maximumKB);

// The start-up record for TmmInit built from the limits; the 16-bit memory
// fields are capped at 65535 KB (the live page limit is set from the 64-bit
// maximum after start-up, see TmmPageLimitFor).
TmmStartup TmmStartupFromLimits();

// Back to no settings (tests).
void TmmMemoryLimitsReset();
