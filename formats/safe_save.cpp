#include "formats/safe_save.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"
#include "platform/file.h"
#include "core/ui_state.h"

namespace {

// The folder of a path with its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path the save really replaces: a symbolic link is followed so that the
// link survives and its file gets the new bytes.
std::string ResolveTarget(const std::string& target)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error))
        return target;
    const std::filesystem::path resolved = std::filesystem::canonical(target, error);
    return error ? target : resolved.string();
}

Status Refuse()
{
    ShowStatusError(kStatusTargetNotWritable);
    return kStatusCancelled;
}

}  // namespace

bool SafeSaveSameFile(const std::string& a, const std::string& b)
{
    FileIdentity first;
    FileIdentity second;
    return FileIdentityOf(a, &first) == 0 && FileIdentityOf(b, &second) == 0 && first == second;
}

Status SafeSaveBegin(SafeSave* save, ImageRecord* record, const std::string& target, const std::string& oldPath)
{
    if (!save || !record || target.empty() || save->open)
        return Refuse();
    save->target = ResolveTarget(target);
    save->temporary.clear();
    save->replacesExisting = FileExists(save->target);
    save->overOwnFile = save->replacesExisting && !oldPath.empty() && SafeSaveSameFile(save->target, oldPath);

    std::error_code error;
    if (save->replacesExisting &&
        (!std::filesystem::is_regular_file(save->target, error) || !FileWritable(save->target)))
        return Refuse();
    const std::string folder = FolderOf(save->target);
    if (!FileWritable(folder.empty() ? "." : folder))
        return Refuse();

    // The new file keeps the old one's permissions; a new name gets the usual ones.
    unsigned permissions = FileDefaultPermissions();
    if (save->replacesExisting && FilePermissionsOf(save->target, &permissions) != 0)
        return Refuse();

    // Created only where no file of the name exists, so nothing is replaced.
    File created;
    for (int n = 0; n < kSafeSaveTemporaryNames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, kSafeSaveTemporaryFormat, n);
        const std::string candidate = folder + name;
        const FileError made = created.Open(candidate, FileMode::kCreateExclusive);
        if (made == 0) {
            save->temporary = candidate;
            break;
        }
        if (made != EEXIST)
            return Refuse();
    }
    if (save->temporary.empty())
        return Refuse();
    const bool ready = created.SetPermissions(permissions) == 0 && created.Close() == 0;
    save->stream.SetPath(CFileSpec(save->temporary.c_str()));
    if (!ready || !save->stream.Open(kFileModeReadWrite)) {
        FileDelete(save->temporary);
        save->temporary.clear();
        return Refuse();
    }
    save->open = true;
    save->keptFlags = record->formatFlags;
    RecordSetFile(record, &save->stream);
    return kStatusOk;
}

Status SafeSaveEnd(SafeSave* save, ImageRecord* record, Status status)
{
    if (!save || !save->open)
        return status;
    if (record)
        RecordSetFile(record, nullptr);
    save->open = false;
    if (status >= 0) {
        // The bytes are on the disk before the name moves to them.
        File* handle = save->stream.GetHandle();
        if (!handle || handle->Sync() != 0)
            status = kFormatFileFailed;
    }
    if (save->stream.Close() != 0 && status >= 0)
        status = kFormatFileFailed;
    if (status >= 0) {
        if (FileRename(save->temporary, save->target, true) != 0) {
            status = kFormatFileFailed;
        } else {
            // The rename itself survives a crash only once the folder is synced.
            (void)FileSyncFolder(FolderOf(save->target));
            save->temporary.clear();
            return kStatusOk;
        }
    }
    FileDelete(save->temporary);
    save->temporary.clear();
    return status;
}
