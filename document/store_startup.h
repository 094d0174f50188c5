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
// Smallest memory figure the store starts with, in KB: the memory settings
// are raised to it at start-up, and the Memory dialog takes none below it, so
// that what the dialog accepts is what the next start uses.
constexpr std::uint64_t kMemoryFloorKB = 1024;
// Smallest spill file the program starts with, in KB.
constexpr std::uint64_t kMinimumSpillKB = 1024;

// The memory the program may count on, in KB: physical memory less what the
// system keeps (2560 KB), at least 1024; 2048 when the machine reports none.
std::uint64_t PhysicalMemoryFigure(std::uint64_t physicalKB);

// Reads the "Virtual Memory" section into the option record. SpillFile1
// defaults to the user's cache folder (StartImageStore tries the folders). The figures are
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
// of the image records. The first spill folder is the one the settings name
// when a file can be made there and it has room for its minimum (at least
// 1024 KB) beside its reserve; else the user's cache folder, else the
// system's temporary folder, and the option record names the one in use
// (empty for the cache folder). A second folder is used only beside the
// named first one, on another file system, and when it can take a file too.
// Folders refused are named with their reasons in one message. 0, or the
// failure after its message naming the spill folders (-6001 when no folder
// can take the first spill file; the store's own status when it cannot
// start).
Status StartImageStore();
// Whether the last start refused a spill folder the settings name, so that
// the option record holds another: the memory dialog then stores what it
// shows even when the user changes nothing, and SpillFoldersSettled says the
// settings match again.
bool SpillFoldersReplacedAtStart();
void SpillFoldersSettled();

// Stops the image-buffer storage (the store deletes its spill files) and the
// worker threads.
void StopImageStore();
