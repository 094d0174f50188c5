#pragma once
// The save driver: writes one image record to a target path in a format,
// through the safe overwrite and the writer dispatcher. The record takes the
// target as its path and the format as its code on success, loses its
// untitled number and its modified flag; on failure it is as it was and the
// file that was at the target is untouched.

#include <cstdint>
#include <string>

#include "document/image_record.h"
#include "platform/resource_table.h"
#include "platform/status.h"

// The progress text of a save.
constexpr std::uint32_t kProgressSaveText = rid::str::kProgressProcessing;

// Writes the record with its option flags as the format to target. 1 on
// success, 0 on failure (a writer failure has been shown as -7003; a target
// that cannot be written as -7069; a cancel shows nothing). *status, when
// given, receives the status.
int SaveImageAs(ImageRecord* record, std::int16_t code, const std::string& target, Status* status = nullptr);
