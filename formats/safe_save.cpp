#include "formats/safe_save.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/status_subject.h"
#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"
#include "platform/file.h"
#include "platform/system_info.h"
#include "store/spill_file.h"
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

// The names the files of a save have while it runs: the new file
// ("dava0000.tmp") and its companions and kept plates (".sav" and ".old" with
// six letters or digits).
bool IsSaveFileName(std::string_view name)
{
    auto all = [](std::string_view text, auto test) { return std::all_of(text.begin(), text.end(), test); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto alnum = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.size() == 12 && name.starts_with("dava") && name.ends_with(".tmp"))
        return all(name.substr(4, 4), digit);
    if (name.size() == 10 && (name.starts_with(kSafeSaveCompanionPrefix) || name.starts_with(kSafeSaveKeptPrefix)))
        return all(name.substr(4), alnum);
    return false;
}

// The record's folder key of a save's folder: absolute, ending in "/".
std::string RecordKey(const std::string& folder)
{
    std::error_code error;
    std::string key = std::filesystem::absolute(folder.empty() ? "." : folder, error).lexically_normal().string();
    if (error)
        return {};
    if (key.empty() || key.back() != '/')
        key += '/';
    // A line holds one folder: a name with a line break in it is not kept.
    return key.find('\n') == std::string::npos ? key : std::string();
}

std::vector<std::string> ReadRecord()
{
    std::vector<std::string> folders;
    std::ifstream in(SafeSaveRecordPath());
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::find(folders.begin(), folders.end(), line) == folders.end())
            folders.push_back(line);
    return folders;
}

// Writes the record whole through a new file renamed over it, so that a
// reader never meets half of it; an empty record is no file.
void WriteRecord(const std::vector<std::string>& folders)
{
    const std::string path = SafeSaveRecordPath();
    if (folders.empty()) {
        (void)FileDelete(path);
        return;
    }
    std::string made;
    File file;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (FileMakeTemp(folder, std::string(kSafeSaveRecordName) + ".", &made, &file) != 0)
        return;
    std::string text;
    for (const std::string& f : folders)
        text += f + "\n";
    const bool written = file.Write(std::as_bytes(std::span(text.data(), text.size()))) == 0 && file.Close() == 0;
    if (!written || FileRename(made, path, true) != 0)
        (void)FileDelete(made);
}

// A save about to make its first file in folder enters it in the record.
void RecordFolder(const std::string& folder)
{
    const std::string key = RecordKey(folder);
    if (key.empty())
        return;
    std::vector<std::string> folders = ReadRecord();
    if (std::find(folders.begin(), folders.end(), key) != folders.end())
        return;
    folders.push_back(key);
    WriteRecord(folders);
}

// A save whose files are put away takes its folder out of the record.
void ForgetFolder(const std::string& folder)
{
    const std::string key = RecordKey(folder);
    std::vector<std::string> folders = ReadRecord();
    const auto at = std::find(folders.begin(), folders.end(), key);
    if (key.empty() || at == folders.end())
        return;
    folders.erase(at);
    WriteRecord(folders);
}

// Whether the folder still holds a file with a save's name.
bool HoldsSaveFiles(const std::string& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (IsSaveFileName(it->path().filename().string()))
            return true;
    return false;
}

// A running save holds its files locked, so that no other copy of the
// program takes them for the left-overs of a killed one.
bool LockStream(CMfcFileStream& stream)
{
    File* handle = stream.GetHandle();
    return handle && handle->TryLock() == 0;
}

// The message names the file: a save of several pictures at once (Save All,
// Exit) would otherwise leave the user guessing which one failed.
Status Refuse(std::string_view target)
{
    ShowStatusError(kStatusTargetNotWritable, kStatusTargetNotWritable, target);
    return kStatusCancelled;
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The DOS binary header: the PostScript's and the TIFF's offsets and lengths.
bool WriteEpsHeader(CFileStream& file, std::uint32_t psLength, std::uint32_t tiffOffset, std::uint32_t tiffLength)
{
    std::uint8_t h[kEpsPreviewHeaderBytes] = {0xC5, 0xD0, 0xD3, 0xC6};
    PutU32(h + 4, kEpsPreviewHeaderBytes);
    PutU32(h + 8, psLength);
    PutU32(h + 20, tiffOffset);
    PutU32(h + 24, tiffLength);
    h[28] = 0xFF;
    h[29] = 0xFF;
    return file.Seek(0) == 0 && file.Write(h, sizeof h) == sizeof h;
}

// A new, empty companion file in folder (permissions as the main file's),
// open for reading and writing.
bool OpenCompanion(SafeSaveCompanion& companion, const std::string& folder, unsigned permissions)
{
    File created;
    if (FileMakeTemp(folder.empty() ? "." : folder, kSafeSaveCompanionPrefix, &companion.temporary, &created) != 0)
        return false;
    const bool ready = created.SetPermissions(permissions) == 0 && created.Close() == 0;
    companion.stream.SetPath(CFileSpec(companion.temporary.c_str()));
    if (!ready || !companion.stream.Open(kFileModeReadWrite) || !LockStream(companion.stream)) {
        (void)companion.stream.Close();
        FileDelete(companion.temporary);
        companion.temporary.clear();
        return false;
    }
    companion.open = true;
    return true;
}

// Closes a companion, its file put on the disk first when it is kept: false
// when that fails.
bool CloseCompanion(SafeSaveCompanion& companion, bool keep)
{
    if (!companion.open)
        return true;
    companion.open = false;
    bool ok = true;
    if (keep) {
        File* handle = companion.stream.GetHandle();
        ok = handle && handle->Sync() == 0;
    }
    return companion.stream.Close() == 0 && ok;
}

void DropCompanion(SafeSaveCompanion& companion)
{
    (void)CloseCompanion(companion, false);
    if (!companion.temporary.empty())
        FileDelete(companion.temporary);
    companion.temporary.clear();
}

// Puts the preview behind the PostScript and fills in the header.
bool AppendPreview(CFileStream& main, SafeSaveCompanion& preview)
{
    const std::int64_t end = main.Length();
    const std::int64_t previewLength = preview.stream.Length();
    if (end < kEpsPreviewHeaderBytes || previewLength <= 0 || end + previewLength > 0xFFFFFFFFll)
        return false;
    if (main.Seek(end) != end || preview.stream.Seek(0) != 0)
        return false;
    std::vector<std::uint8_t> buffer(16384);
    for (std::int64_t left = previewLength; left > 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        if (preview.stream.Read(buffer.data(), n) != n || main.Write(buffer.data(), n) != n)
            return false;
        left -= n;
    }
    return WriteEpsHeader(main, static_cast<std::uint32_t>(end - kEpsPreviewHeaderBytes),
                          static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(previewLength));
}

// A hard link to an existing target under a new name, so that it can be put
// back if a later file of the same set cannot take its name. Empty when
// there is no target.
std::string KeepOld(const std::string& target, bool* ok)
{
    *ok = true;
    if (!FileExists(target))
        return {};
    std::string name;
    std::error_code error;
    // The name is made by creating a file, which the link then needs gone.
    if (FileMakeTemp(FolderOf(target).empty() ? "." : FolderOf(target), kSafeSaveKeptPrefix, &name) != 0 ||
        FileDelete(name) != 0) {
        *ok = false;
        return {};
    }
    std::filesystem::create_hard_link(target, name, error);
    if (error) {
        *ok = false;
        return {};
    }
    return name;
}

}  // namespace

std::string DcsPlatePath(const std::string& target, int plate)
{
    const auto slash = target.rfind('/');
    const auto dot = target.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? target.substr(0, dot)
                                 : target;
    return stem + "." + kDcsPlateLetters[plate & 3];
}

bool EpsHeaderSection(CFileStream* file, int which, std::uint32_t* offset, std::uint32_t* length)
{
    std::uint8_t h[kEpsPreviewHeaderBytes];
    const std::int64_t size = file ? file->Length() : -1;
    if (size < static_cast<std::int64_t>(sizeof h) || file->Seek(0) != 0 || file->Read(h, sizeof h) != sizeof h ||
        h[0] != 0xC5 || h[1] != 0xD0 || h[2] != 0xD3 || h[3] != 0xC6)
        return false;
    const std::uint32_t o = GetU32(h + (which == 0 ? 4 : 20));
    const std::uint32_t n = GetU32(h + (which == 0 ? 8 : 24));
    if (o < sizeof h || n == 0 || std::int64_t{o} + n > size)
        return false;
    *offset = o;
    *length = n;
    return true;
}

int SafeSaveRemoveLeftovers(const std::string& folder)
{
    return FileRemoveLeftovers(folder.empty() ? "." : folder, IsSaveFileName);
}

std::string SafeSaveRecordPath() { return SpillDefaultFolder() + "/" + kSafeSaveRecordName; }

std::vector<std::string> SafeSaveRecordedFolders() { return ReadRecord(); }

int SafeSaveRemoveRecordedLeftovers()
{
    int removed = 0;
    std::vector<std::string> kept;
    for (const std::string& folder : ReadRecord()) {
        removed += SafeSaveRemoveLeftovers(folder);
        // A save still running there (its files locked) keeps its line.
        if (HoldsSaveFiles(folder))
            kept.push_back(folder);
    }
    WriteRecord(kept);
    return removed;
}

bool SafeSaveSameFile(const std::string& a, const std::string& b)
{
    FileIdentity first;
    FileIdentity second;
    return FileIdentityOf(a, &first) == 0 && FileIdentityOf(b, &second) == 0 && first == second;
}

Status SafeSaveBegin(SafeSave* save, ImageRecord* record, const std::string& target, const std::string& oldPath)
{
    if (!save || !record || target.empty() || save->open)
        return Refuse(target);
    // What a failure of this save's files says of its cause, not an older one.
    SetLastFileError(0);
    save->target = ResolveTarget(target);
    save->temporary.clear();
    save->replacesExisting = FileExists(save->target);
    save->overOwnFile = save->replacesExisting && !oldPath.empty() && SafeSaveSameFile(save->target, oldPath);

    std::error_code error;
    if (save->replacesExisting &&
        (!std::filesystem::is_regular_file(save->target, error) || !FileWritable(save->target)))
        return Refuse(target);
    const std::string folder = FolderOf(save->target);
    if (!FileWritable(folder.empty() ? "." : folder))
        return Refuse(target);

    // The new file keeps the old one's permissions; a new name gets the usual ones.
    unsigned permissions = FileDefaultPermissions();
    if (save->replacesExisting && FilePermissionsOf(save->target, &permissions) != 0)
        return Refuse(target);

    // What saves killed here left behind (their new files, which hold a
    // whole image each) goes before this one adds its own; and the folder
    // goes into the record, so that if this save is killed the next start
    // finds what it left.
    (void)SafeSaveRemoveLeftovers(folder);
    RecordFolder(folder);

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
        if (made != EEXIST) {
            ForgetFolder(folder);
            return Refuse(target);
        }
    }
    if (save->temporary.empty()) {
        ForgetFolder(folder);
        return Refuse(target);
    }
    const bool ready = created.SetPermissions(permissions) == 0 && created.Close() == 0;
    save->stream.SetPath(CFileSpec(save->temporary.c_str()));
    if (!ready || !save->stream.Open(kFileModeReadWrite) || !LockStream(save->stream)) {
        (void)save->stream.Close();
        FileDelete(save->temporary);
        save->temporary.clear();
        ForgetFolder(folder);
        return Refuse(target);
    }
    save->open = true;
    save->keptFlags = record->formatFlags;

    // The companions of EPS and DCS. Any of them that cannot be made ends
    // the save before a byte is written.
    const std::int16_t code = record->formatCode;
    bool companions = true;
    if ((code == kFormatEps || code == kFormatDcs) && (record->formatFlags & kEpsFlagPreviewMask)) {
        companions = OpenCompanion(save->preview, folder, permissions) &&
                     WriteEpsHeader(save->stream, 0, 0, 0);
    }
    if (companions && code == kFormatDcs) {
        for (int k = 0; k < 4 && companions; ++k) {
            SafeSaveCompanion& plate = save->plates[k];
            plate.target = DcsPlatePath(save->target, k);
            std::error_code ignored;
            unsigned platePermissions = FileDefaultPermissions();
            if (FileExists(plate.target) && (!std::filesystem::is_regular_file(plate.target, ignored) ||
                                             !FileWritable(plate.target) ||
                                             FilePermissionsOf(plate.target, &platePermissions) != 0)) {
                companions = false;
                break;
            }
            companions = OpenCompanion(plate, folder, platePermissions);
        }
    }
    if (!companions) {
        DropCompanion(save->preview);
        for (SafeSaveCompanion& plate : save->plates)
            DropCompanion(plate);
        save->open = false;
        (void)save->stream.Close();
        FileDelete(save->temporary);
        save->temporary.clear();
        ForgetFolder(folder);
        return Refuse(target);
    }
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
    if (status >= 0 && save->preview.open && !AppendPreview(save->stream, save->preview))
        status = kFormatFileFailed;
    DropCompanion(save->preview);
    for (SafeSaveCompanion& plate : save->plates)
        if (!CloseCompanion(plate, status >= 0) && status >= 0)
            status = kFormatFileFailed;
    if (status >= 0) {
        // The bytes are on the disk before the name moves to them.
        File* handle = save->stream.GetHandle();
        if (!handle || handle->Sync() != 0)
            status = kFormatFileFailed;
    }
    if (save->stream.Close() != 0 && status >= 0)
        status = kFormatFileFailed;

    // A set's files take their names one by one, the master last: until the
    // master has its name, any failure puts back every plate that was there
    // (and removes the ones that were not), so no mixed set is left.
    struct Placed {
        std::string target;
        std::string old;
    };
    std::vector<Placed> placed;
    auto undoPlaced = [&placed] {
        for (const Placed& p : placed) {
            if (p.old.empty())
                FileDelete(p.target);
            else
                (void)FileRename(p.old, p.target, true);  // best effort: the old plate is kept under its link otherwise
        }
        placed.clear();
    };
    if (status >= 0) {
        for (SafeSaveCompanion& plate : save->plates) {
            if (plate.temporary.empty())
                continue;
            bool kept = false;
            std::string old = KeepOld(plate.target, &kept);
            if (!kept || FileRename(plate.temporary, plate.target, true) != 0) {
                if (!old.empty())
                    FileDelete(old);
                status = kFormatFileFailed;
                break;
            }
            plate.temporary.clear();
            placed.push_back(Placed{plate.target, old});
        }
    }
    if (status >= 0 && FileRename(save->temporary, save->target, true) != 0)
        status = kFormatFileFailed;
    if (status >= 0) {
        for (const Placed& p : placed)
            if (!p.old.empty())
                FileDelete(p.old);
        // The rename itself survives a crash only once the folder is synced.
        (void)FileSyncFolder(FolderOf(save->target));
        save->temporary.clear();
        ForgetFolder(FolderOf(save->target));
        return kStatusOk;
    }
    undoPlaced();
    for (SafeSaveCompanion& plate : save->plates)
        DropCompanion(plate);
    FileDelete(save->temporary);
    save->temporary.clear();
    ForgetFolder(FolderOf(save->target));
    return status;
}
