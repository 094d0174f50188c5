#pragma once
// The memory and spill-file settings: the image store's memory figures and the
// one or two folders of its spill files, with the size each spill file must
// reach and the free space each must leave on its disk. The figures are
// checked against the machine's memory and the disks' free space, stored in
// the option record and written to the "Virtual Memory" settings; they take
// effect at the next start (the running store is not changed).
//
// Spill folders are folders, and "the same drive" is the same file system.
// An empty first folder stands for the user's cache folder.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "document/store_startup.h"
#include "platform/resource_table.h"

constexpr std::int16_t kMemoryDialogTemplate = rid::dlg::kMemory;
constexpr std::int32_t kMemoryDialogHelp = 250;

// Controls of the template.
constexpr int kMemoryMinSys = 16387;
constexpr int kMemoryMaxSys = 16388;
constexpr int kMemoryList1 = 16389;
constexpr int kMemoryFolder1 = 16390;
constexpr int kMemorySpill1Min = 16392;
constexpr int kMemorySpill1Reserve = 16393;
constexpr int kMemoryList2 = 16394;
constexpr int kMemoryFolder2 = 16395;
constexpr int kMemorySpill2Min = 16397;
constexpr int kMemorySpill2Reserve = 16398;
constexpr int kMemoryUseSecond = 16399;

// Texts by number: 1515 takes the smallest and the largest memory figure, 1517 and 1518 the free KB,
// the minimum and the reserve, in that order.
constexpr std::uint32_t kStringMemoryTakesEffect = rid::str::kMemoryTakesEffect;
constexpr std::uint32_t kStringMemoryRange = rid::str::kMemoryRange;
constexpr std::uint32_t kStringSpill1TooSmall = rid::str::kSpill1TooSmall;
constexpr std::uint32_t kStringSpill1NoRoom = rid::str::kSpill1NoRoom;
constexpr std::uint32_t kStringSpill2NoRoom = rid::str::kSpill2NoRoom;

// The smallest memory figure the dialog takes (the one the store starts
// with), and the smallest first spill file, in KB.
constexpr std::uint64_t kMemoryDialogFloorKB = kMemoryFloorKB;
constexpr std::uint64_t kMemoryDialogSpillFloorKB = 1024;

// Runs the dialog over the main window; above 0 after OK.
std::int16_t MemorySettingsDialog();

// Replaces the first integer conversions (%u, %lu, %d, %ld...) of a text by
// the values in order; "%%" gives "%", other conversions stand as written.
std::string FormatKilobytes(std::string_view format, std::initializer_list<std::uint64_t> values);
