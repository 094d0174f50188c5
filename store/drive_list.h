#pragma once
// The list of places the user can search and save to, in place of drive
// letters: one entry per mounted real file system, numbered from 0 in mount
// table order. Each entry has a display name (the mount point, two spaces,
// then the volume label of a fixed or RAM file system or the source of a
// network one) and a kind (2 removable, 3 fixed, 4 network, 5 optical disc,
// 7 RAM). Also the free space of a folder's file system and the check of 8.3
// file-name patterns used by the contact-sheet search.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/text_string.h"

constexpr std::int32_t kDriveRemovable = 2;
constexpr std::int32_t kDriveFixed = 3;
constexpr std::int32_t kDriveNetwork = 4;
constexpr std::int32_t kDriveCdRom = 5;
constexpr std::int32_t kDriveRamDisk = 7;

struct DriveEntry {
    CTextString* name = nullptr;  // display name, owned
    std::int32_t kind = 0;
    std::int16_t drive = 0;  // entry number, 0 = first
    std::string mountPoint;  // the folder where the file system is mounted

    DriveEntry() = default;
    DriveEntry(const DriveEntry&) = delete;
    DriveEntry& operator=(const DriveEntry&) = delete;
    ~DriveEntry() { FreeName(); }

    std::int16_t GetDrive() const { return drive; }
    CTextString* GetName() const { return name; }
    // Destroys the name; the destructor does it too when it was not done.
    void FreeName()
    {
        delete name;
        name = nullptr;
    }
};

// The iterator owns its current entry; a caller that keeps an entry moves it out.
struct DriveIterator {
    std::int16_t next = 0;
    std::unique_ptr<DriveEntry> current;
};

// Starts at the first entry; false for a null iterator or an empty list.
bool DriveFirst(DriveIterator* iterator);
// Drops the current entry and steps to the next; false when none is left.
bool DriveNext(DriveIterator* iterator);
// The entry numbered drive; null when there is none.
std::unique_ptr<DriveEntry> DriveGet(int drive);
// The entry of the file system that holds the process's current folder.
std::unique_ptr<DriveEntry> DriveCurrent();
// The entry of the file system that holds folder (the deepest mount point
// that contains it); null when none does.
std::unique_ptr<DriveEntry> DriveOfFolder(const std::string& folder);

// Free bytes of the file system holding folder; 0 when it cannot be queried.
std::uint64_t DriveFreeBytes(const std::string& folder);

// True when name is a valid 8.3 file name; * and ? pass only with allowWildcards.
bool ValidateShortName(const char* name, bool allowWildcards);

// ---- For tests ----
// Where the mount table text comes from (an empty function restores the system's).
void DriveSetMountTableSource(std::function<std::string()> source);
// The folder of label links (by default /dev/disk/by-label).
void DriveSetLabelFolder(const std::string& folder);
void DriveResetForTests();
