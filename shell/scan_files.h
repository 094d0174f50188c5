#pragma once
// Scans to file, the application's side. Whether Acquire asks the source to
// write files, and the format it prefers, are settings ("Scanner" section:
// "AcquireToFile" 0 or 1, "FileFormat" a format code, none at first). When
// the source does not write the preferred format the user chooses one of
// those it writes, which becomes the preferred one; each scanned image then
// goes to the file the user names in a save dialog of that format, and the
// program opens it from there.

#include <cstdint>
#include <span>
#include <string>

class HVAppServices;
class Profile;

// Reads the two settings into the services.
void ScanFilesLoadSettings(const Profile& profile, HVAppServices& services);

// The format chooser: the position (from 1) in formats of the one chosen, 0
// when the user cancelled. The choice is kept as the preferred format, in the
// services and the settings.
int ScanFilesChooseFormat(std::span<const std::int16_t> formats, Profile& profile, HVAppServices& services);

// The output-file query: 1 with the path of the file the user named (given
// the format's extension when typed without one), 3 when the user cancelled.
int ScanFilesQueryOutput(std::int16_t formatCode, std::string* path);
