#pragma once
// Spill files of the tiled store: plain files that hold pages evicted from
// memory. Every page is one whole-page transfer at a page-aligned offset.
//
// The folder may be shared with other users (a temporary or cache folder), so a
// spill file is created under a fresh unique name, exclusively, never through a
// symbolic link, readable by its owner only; it holds pictures of the user.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/resource_table.h"

// Base of every spill file's name when the resource library gives none.
constexpr std::string_view kSpillFileDefaultName = "vistrl-spill";
// Text number of the spill file's base name in the resource library.
constexpr std::uint32_t kSpillFileNameText = rid::str::kSpillFileName;
// Longest base name taken from the resource library.
constexpr std::size_t kSpillFileNameMax = 19;
// A spill file's name is the base name, a dot and this many letters or digits.
constexpr std::size_t kSpillSuffixChars = 10;

// The folder used when the settings name none: the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), since the program's own folder is read-only.
std::string SpillDefaultFolder();

// The system's folder for temporary files ($TMPDIR when it is absolute, else
// /tmp): the spill folder of last resort.
std::string SpillTemporaryFolder();

// Creates a new spill file in folder under a unique name built on the base name.
// Returns the open descriptor and sets path, or -1 (path unchanged).
int SpillFileCreate(const std::string& folder, std::string* path);

// Creates exactly this path: O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600.
// An existing file or link of that name is refused (-1), never opened. The
// file stays locked while it is open, so other copies of the program see it
// is in use.
int SpillFileCreateAt(const std::string& path);

// Whether name is a spill file's name on this base name.
bool IsSpillFileName(std::string_view name, std::string_view base);

// Removes the spill files in folder (empty: the default folder) that killed
// copies of the program left: files of this user with a spill file's name
// that no running process holds. Nothing else is touched. Answers how many
// were removed.
int SpillRemoveStale(const std::string& folder);

// Sets the file's length to at least length bytes with the disk space really
// reserved, so that "disk full" shows here and not when a page is written.
// Only the growth is reserved, so the time taken follows the growth, not the
// file's length: the file must be one that only ever grew through here.
bool SpillFileExtend(int fd, std::uint64_t length);

// Whole-page transfers at a byte offset; false on any error or short transfer.
bool SpillFileWrite(int fd, std::uint64_t offset, const void* data, std::size_t size);
bool SpillFileRead(int fd, std::uint64_t offset, void* data, std::size_t size);
// Pages of size bytes each, from wherever they are in memory, to consecutive
// places from the offset, in as few system calls as the system allows. With
// uncached, past the system's file cache where the file system and the
// pages' alignment allow it (the pages' memory is not copied into fresh
// memory of the cache), through the cache otherwise.
bool SpillFileWritePages(int fd, std::uint64_t offset, std::span<const void* const> pages, std::size_t size,
                         bool uncached = true);

// Closes the descriptor; false when the system reports a failure.
bool SpillFileClose(int fd);

// Removes the file by its path; false when it cannot be removed.
bool SpillFileDelete(const std::string& path);

// Free space in KB of the file system holding the open file, in 64 bits (no
// wrap on large disks); 0 when it cannot be asked.
std::uint64_t SpillFileFreeKB(int fd);
