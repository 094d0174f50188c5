/*
 * Keeps the scanner's file settings and asks the user for a format and a target file. The settings
 * pass from the profile to the services at load, and a format choice is written to both, so that
 * they agree. The small type table links a format code to its display name and extension for both
 * dialogs.
 */
#include "shell/scan_files.h"

#include <filesystem>
#include <vector>

#include "formats/format_codes.h"
#include "platform/profile.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/scanner_dialogs.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "services/app_services.h"
#include "services/preferences.h"

namespace {

constexpr const char* kProfileScanner = "Scanner";
constexpr const char* kProfileAcquireToFile = "AcquireToFile";
constexpr const char* kProfileFileFormat = "FileFormat";
// No format preferred yet: the first scan to file asks.
constexpr int kNoPreferredFormat = -1;
constexpr int kQueryCancelled = 3;

struct ScanFileType {
    std::int16_t code;
    std::uint32_t name;
    const char* extension;
};

constexpr ScanFileType kTypes[] = {
    {kFormatTiff, rid::str::kFormatTiff, "tif"},
    {kFormatJpeg, rid::str::kFormatJfif, "jpg"},
    {kFormatBmp, rid::str::kFormatBmp, "bmp"},
};

// A code outside the table gets the first entry, TIFF, so callers have a name and an extension
// whatever the source reports. Keep that entry first.
const ScanFileType& TypeOf(std::int16_t code)
{
    for (const ScanFileType& type : kTypes)
        if (type.code == code)
            return type;
    return kTypes[0];
}

}  // namespace

void ScanFilesLoadSettings(const Profile& profile, HVAppServices& services)
{
    // Any non-zero number in the settings counts as on and is stored as 1.
    services.SetTwainFileTransfer(profile.getInt(kProfileScanner, kProfileAcquireToFile, 0) != 0 ? 1 : 0);
    services.SetTwainFileFormat(
        static_cast<std::int16_t>(profile.getInt(kProfileScanner, kProfileFileFormat, kNoPreferredFormat)));
}

int ScanFilesChooseFormat(std::span<const std::int16_t> formats, Profile& profile, HVAppServices& services)
{
    // The names keep the order of formats, because the chooser's answer is used as an index into
    // both.
    std::vector<std::string> names;
    for (std::int16_t code : formats)
        names.push_back(LoadResString(TypeOf(code).name));
    const int chosen = ChooseScanFileFormat(names);
    // A negative or too large index counts as a cancel, and nothing is stored. Otherwise index 1
    // picks formats[1] and the answer is 2, which leaves 0 free for the cancel.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= formats.size())
        return 0;
    const std::int16_t code = formats[static_cast<std::size_t>(chosen)];
    services.SetTwainFileFormat(code);
    (void)profile.writeInt(kProfileScanner, kProfileFileFormat, code);
    return chosen + 1;
}

int ScanFilesQueryOutput(std::int16_t formatCode, std::string* path)
{
    const ScanFileType& type = TypeOf(formatCode);
    FileDialogRequest dialog;
    dialog.save = true;
    dialog.title = LoadResString(rid::str::kScannerFileTitle);
    dialog.folder = AppGetLastFolder();
    dialog.fileName = LoadResString(rid::str::kScannerFileName) + "." + type.extension;
    dialog.filters = {FileFilter{LoadResString(type.name), std::string("*.") + type.extension}};
    const FileDialogResult result = RunFileDialog(dialog);
    if (!result.accepted || result.path.empty()) {
        // The path is emptied on a cancel, so no earlier value can be taken for the user's choice.
        path->clear();
        return kQueryCancelled;
    }
    *path = result.path;
    // For JPEG, "scan" becomes "scan.jpg", while an extension the user typed stays, even one of
    // another format.
    if (std::filesystem::path(*path).extension().empty())
        *path += std::string(".") + type.extension;
    // Reached after an accepted dialog only; a cancel leaves the remembered folder alone.
    AppSetLastFolder(*path);
    return 1;
}
