#pragma once
// Safe overwrite: every save writes a new file in the target's folder and
// only a complete file takes the target's name, by an atomic rename. Until
// then whatever was on disk under that name stays untouched, whether the
// save is over the image's own file or over any other; a save that fails (a
// writer error, a full disk) leaves no new file behind.
//
// The new file's name is made in the target's folder from a four-digit
// number, and it is created only where no file of that name exists, so no
// other file is ever replaced by it. A target that is a symbolic link is
// written through: the file it leads to is replaced, the link stays.

#include <cstdint>
#include <string>

#include "document/image_record.h"
#include "platform/status.h"
#include "store/file_stream.h"

// The status message of a target that cannot be written.
constexpr Status kStatusTargetNotWritable = -7069;
// Names of the new file while it is written: the number runs 0..9999.
inline constexpr const char* kSafeSaveTemporaryFormat = "dava%04d.tmp";
constexpr int kSafeSaveTemporaryNames = 10000;

// One save's files; the caller holds it from SafeSaveBegin to SafeSaveEnd.
struct SafeSave {
    std::string target;     // where the file ends up
    std::string temporary;  // the new file while it is written
    CMfcFileStream stream;  // open on the temporary file
    bool open = false;
    bool replacesExisting = false;  // a file of the target's name was there
    bool overOwnFile = false;       // and it is the file the image came from
    std::uint32_t keptFlags = 0;    // the record's option flags at the start
};

// Opens the save of record to target: the new file is created and becomes
// the record's file (RecordSetFile). oldPath is the file the image came from
// (empty for none). 0, or -12345 after showing -7069 when the target or its
// folder cannot be written or no new file can be made there.
Status SafeSaveBegin(SafeSave* save, ImageRecord* record, const std::string& target, const std::string& oldPath);

// Ends the save with the writer's status. Success: the new file is put on
// the disk and renamed over the target; answers 0, or -7003 when that fails
// (the target is then as it was). Failure: the new file is deleted and the
// status is answered. The record's file is cleared either way. Nothing is
// done when no save is open.
Status SafeSaveEnd(SafeSave* save, ImageRecord* record, Status status);

// True when both paths lead to one file (the same device and inode).
bool SafeSaveSameFile(const std::string& a, const std::string& b);
