/*
 * Saves one image record to a path in a given format. SaveImageAs points the record at the target,
 * lets SafeSaveBegin prepare the streams, runs the writer dispatcher for an optional preview and
 * then for the file itself, and passes the result through SafeSaveEnd. The final status decides
 * whether the record keeps its new path and format or gets its old state back. A wallpaper save
 * ends by handing the finished file to the desktop.
 */
#include "formats/save_driver.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/eps_format.h"
#include "formats/format_codes.h"
#include "formats/safe_save.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "core/progress.h"
#include "core/status_subject.h"
#include "core/ui_state.h"
#include "platform/desktop_wallpaper.h"
#include "platform/sinks.h"
#include "platform/strings.h"

namespace {

// The copy stops one byte short of the zeroed field, so the path stays terminated. A longer path
// would be cut, which is why SaveImageAs turns such a target away first.
void SetPath(ImageRecord* record, const std::string& path)
{
    std::memset(record->path, 0, sizeof record->path);
    std::strncpy(record->path, path.c_str(), sizeof record->path - 1);
}

}  // namespace

void SetDesktopWallpaperTo(const std::string& path, bool tile)
{
    const WallpaperOutcome outcome = DesktopSetWallpaper(path, tile);
    if (outcome == WallpaperOutcome::kSet)
        return;
    std::uint32_t message = kMsgWallpaperFailed;
    std::vector<std::string> values{path};
    if (outcome == WallpaperOutcome::kNoCommand) {
        message = kMsgWallpaperNoDesktop;
    } else if (outcome == WallpaperOutcome::kProgramMissing) {
        // The desktop has a way; the program it needs is what the user lacks.
        message = kMsgWallpaperProgramMissing;
        values.push_back(DesktopWallpaperProgram());
    }
    std::string text = LoadResString(message);
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        // The search resumes after the inserted text, so a path that itself contains %s is not
        // taken for the next place to fill.
        at += value.size();
    }
    MessageShowText({}, text);
}

int SaveImageAs(ImageRecord* record, std::int16_t code, const std::string& target, Status* out)
{
    if (!record || target.empty() || target.size() >= sizeof record->path) {
        if (out)
            *out = kStatusCancelled;
        return 0;
    }
    // What a failed save puts back.
    const std::int16_t untitled = record->documentNumber;
    const std::int32_t modified = record->modified;
    const std::int16_t oldCode = record->formatCode;
    const std::uint32_t oldFlags = record->formatFlags;
    const std::string oldPath(record->path, strnlen(record->path, sizeof record->path));

    SetPath(record, target);
    record->formatCode = code;
    SafeSave save;
    // A nonzero document number marks an untitled image, for which an empty string is passed in
    // place of the old path.
    Status status = SafeSaveBegin(&save, record, target, untitled ? std::string() : oldPath);
    ProgressSetText(kProgressSaveText);
    if (status == kStatusOk) {
        bool shown = false;
        // Read after SafeSaveBegin, unlike oldFlags. The passes below change the flags and come
        // back to this value, while a failed save restores the earlier one.
        const std::uint32_t kept = record->formatFlags;
        if (save.preview.open) {
            // The preview: the image as a 72 dpi TIFF into its own file,
            // with the small reduced image the Open dialog shows.
            record->formatCode = kFormatTiff;
            record->formatFlags = kTiffFlagPreviewPass | kTiffFlagPreview;
            RecordSetFile(record, &save.preview.stream);
            status = ImageWriterDispatch(record, 0, nullptr);
            record->formatCode = code;
            record->formatFlags = kept;
            RecordSetFile(record, &save.stream);
            // shown keeps the general message after SafeSaveEnd from following this one.
            if (status < kFormatDataEnds && status != kStatusCancelled) {
                ShowStatusError(status, status, target);
                shown = true;
            }
        }
        if (status >= 0) {
            if (code == kFormatDcs) {
                // The master and its plates first; then, when asked for, the
                // composite in the master.
                std::array<CFileStream*, 4> plates{};
                for (int k = 0; k < 4; ++k)
                    plates[static_cast<std::size_t>(k)] = &save.plates[k].stream;
                // The plates pass runs with no option flags; they return before the composite
                // pass, which depends on them.
                record->formatFlags = 0;
                status = ImageWriterDispatchWithPlates(record, 0, nullptr, plates);
                record->formatFlags = kept;
                if (status >= 0 && (kept & (kDcsFlagCompositeGrey | kDcsFlagCompositeCmyk)))
                    status = ImageWriterDispatch(record, 0, nullptr);
            } else {
                status = ImageWriterDispatch(record, 0, nullptr);
            }
        }
        // Called after a failed write too, and its result replaces the status, so a failure at
        // this last step also restores the record.
        status = SafeSaveEnd(&save, record, status);
        if (status < 0 && status != kStatusCancelled && !shown)
            ShowStatusError(kFormatFileFailed, kFormatFileFailed, target);
    }
    if (status < 0) {
        record->documentNumber = untitled;
        record->modified = modified;
        record->formatCode = oldCode;
        record->formatFlags = oldFlags;
        SetPath(record, oldPath);
    } else {
        record->documentNumber = 0;
        record->modified = 0;
    }
    ProgressUpdate(0, 0);
    // This waits until the save has ended well; the desktop's answer does not change the status
    // returned.
    if (status >= 0 && code == kFormatWallpaper)
        SetDesktopWallpaperTo(target, (record->formatFlags & kWallpaperFlagTile) != 0);
    if (out)
        *out = status;
    return status >= 0 ? 1 : 0;
}
