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

// The wallpaper's option flag: tiled, else centred. The BMP writer reads no
// such bit.
constexpr std::uint32_t kWallpaperFlagTile = 0x01;
// Told when the picture was saved as the wallpaper's file but is not the
// desktop's wallpaper (a format with one %s: the file).
constexpr std::uint32_t kMsgWallpaperNoDesktop = rid::str::kWallpaperNoDesktop;
constexpr std::uint32_t kMsgWallpaperFailed = rid::str::kWallpaperFailed;
constexpr std::uint32_t kMsgWallpaperProgramMissing = rid::str::kWallpaperProgramMissing;

// The saved BMP at path becomes the desktop's wallpaper, tiled or centred;
// where the desktop cannot take it the user is told, and the file stays.
void SetDesktopWallpaperTo(const std::string& path, bool tile);

// Writes the record with its option flags as the format to target. 1 on
// success, 0 on failure (a writer failure has been shown as -7003; a target
// that cannot be written as -7069; a cancel shows nothing). *status, when
// given, receives the status. The wallpaper's format (25) writes a BMP and
// then asks the desktop to show it, tiled when the option flags say so; when
// the desktop cannot, a message says so and the file stays saved.
int SaveImageAs(ImageRecord* record, std::int16_t code, const std::string& target, Status* status = nullptr);
