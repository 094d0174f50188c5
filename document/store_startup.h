#pragma once
// Starting the image store from the "Virtual Memory" settings: the settings are
// read through the profile into the option record, checked against the
// machine's memory and the spill folders' free space, handed to the store, and
// the image-buffer storage is started with them.

#include <cstdint>

#include "platform/profile.h"
#include "platform/status.h"
#include "core/option_record.h"

constexpr const char* kMemorySection = "Virtual Memory";
// Reported when the first spill folder cannot give its minimum size.
constexpr Status kStatusSpillTooSmall = -6001;
// Smallest spill file the program starts with, in KB.
constexpr std::uint64_t kMinimumSpillKB = 1024;

// The memory the program may count on, in KB: physical memory less what the
// system keeps (2560 KB), at least 1024; 2048 when the machine reports none.
std::uint64_t PhysicalMemoryFigure(std::uint64_t physicalKB);

// Reads the "Virtual Memory" section into the option record. SpillFile1
// defaults to the user's cache folder. A spill folder in which no file can be
// made empties both (the user's cache folder is then used). The figures are
// scanned one after another into one number: one that does not scan keeps
// the figure read before it. Figures are clamped: MinSysMemory 1024..4096, MaxSysMemory (0 = 75 %
// of physical) 1024..physical and 2048 on a machine under 8 MB, reserves and
// minimum spill sizes 1024..physical.
void LoadMemorySettings(const Profile& profile, OptionRecord* options, std::uint64_t physicalFigureKB);

// The number of worker threads for pixel work (platform/worker_pool.h):
// "Virtual Memory" / "WorkerThreads", 0 (the default, and anything that does
// not scan as a positive number) one per core, else that many, at most
// kWorkersMost. The store's start-up puts it in force.
inline constexpr const char* kWorkerThreadsValue = "WorkerThreads";
int LoadWorkerSetting(const Profile& profile);

// Reads the settings of the current profile, works out the spill folders and
// their figures, starts the image-buffer storage and installs the storage seam
// of the image records. 0, or the failure after its message naming the spill
// folders (-6001 when the first spill folder has less than 1024 KB to give;
// the store's own status when it cannot start, a spill file that cannot be
// made among them).
Status StartImageStore();
// Stops the image-buffer storage (the store deletes its spill files) and the
// worker threads.
void StopImageStore();
