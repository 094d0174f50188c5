/*
 * Carries out file operations on a named file and notes failures in an error word. The base class
 * works through whatever File GetHandle answers and does nothing without one, while the concrete
 * class calls its own file_ directly. The name comes first, then Open, transfers and Close; Delete
 * and Rename work by name and close an open file before they act. The name is held twice, in name_
 * for the path queries and in fileName_ for the system calls, and the concrete SetPath sets both
 * together.
 */
#include "store/file_stream.h"

#include <cerrno>
#include <cstddef>
#include <span>

namespace {

constexpr std::int16_t kStreamFailed = -1;
constexpr int kAccessMask = 0x0003;
// The extension value holds at most this many bytes, the dot included.
constexpr std::size_t kExtensionBytes = 4;

int CountChars(std::string_view text)
{
    // Continuation bytes are skipped, so a two-byte character counts once.
    int n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

// ---- CFileStream: the defaults ----

void CFileStream::SetPath(const CFileSpec& path)
{
    name_.Assign(path);
}

// A failure shows only in the answer here; the base leaves the error word alone.
int CFileStream::Close()
{
    File* file = GetHandle();
    if (!file)
        return 0;
    return file->Close() == 0 ? 0 : -1;
}

void CFileStream::SeekToStart()
{
    if (File* file = GetHandle())
        file->Seek(0, FileOrigin::kStart);
}

std::int64_t CFileStream::SeekToEnd()
{
    File* file = GetHandle();
    std::int64_t at = -1;
    if (!file || file->Seek(0, FileOrigin::kEnd, &at) != 0)
        return -1;
    return at;
}

std::int64_t CFileStream::Seek(std::int64_t offset)
{
    File* file = GetHandle();
    std::int64_t at = -1;
    if (!file || file->Seek(offset, FileOrigin::kStart, &at) != 0)
        return -1;
    return at;
}

// The length is found by seeking, so a caller in the middle of a file must seek back afterwards.
// CMfcFileStream inherits this version, which does not touch the error word.
std::int64_t CFileStream::Length()
{
    File* file = GetHandle();
    std::int64_t at = -1;
    if (!file || file->Seek(0, FileOrigin::kEnd, &at) != 0)
        return -1;
    return at;
}

std::uint32_t CFileStream::Read(void* buffer, std::uint32_t count)
{
    File* file = GetHandle();
    if (!file)
        return 0;
    // The base moves less than 64 KB per call. A larger count fails before any
    // byte moves, so the file position stays where the caller left it.
    std::size_t done = 0;
    // A short read fails as a whole: 100 bytes asked with 40 left answers 0, not 40. Success does
    // not clear an earlier error, so one check after several transfers still finds it.
    if (count > kFileStreamBaseMaxTransfer ||
        file->Read(std::span(static_cast<std::byte*>(buffer), count), &done) != 0 || done != count) {
        error_ = kStreamFailed;
        return 0;
    }
    return count;
}

std::uint32_t CFileStream::Write(const void* buffer, std::uint32_t count)
{
    File* file = GetHandle();
    if (!file)
        return 0;
    if (count > kFileStreamBaseMaxTransfer ||
        file->Write(std::span(static_cast<const std::byte*>(buffer), count)) != 0) {
        error_ = kStreamFailed;
        return 0;
    }
    return count;
}

std::uint32_t CFileStream::ReadHuge(void* buffer, std::uint32_t count)
{
    // A virtual call, so a stream that overrides only Read gets its own version here, and the base
    // limit applies only where the base Read runs.
    return Read(buffer, count);
}

std::uint32_t CFileStream::WriteHuge(const void* buffer, std::uint32_t count)
{
    return Write(buffer, count);
}

void CFileStream::Delete() {}

void CFileStream::Rename(const CFileSpec&) {}

bool CFileStream::Exists()
{
    return false;
}

void CFileStream::ChangePath(const CFileSpec& path)
{
    // Rename has to run while the stream still holds the old name, which is the file it renames;
    // setting the new path first would lose it.
    Rename(path);
    SetPath(path);
}

void CFileStream::GetPath(CFileSpec* out) const
{
    out->Assign(name_);
}

void CFileStream::SetPathText(const char* text)
{
    name_.Assign(CFileSpec(text));
}

std::string CFileStream::GetPathTextShort(int n) const
{
    std::string_view path = name_.GetPath();
    // Tested before GetShortDisplay because that answers an empty string for any n below 9: a
    // 4-character path with n = 6 still comes back whole.
    if (CountChars(path) < n)
        return std::string(path);
    return name_.GetShortDisplay(n);
}

const char* CFileStream::GetPathText() const
{
    return name_.GetPath();
}

std::uint32_t CFileStream::GetExtension()
{
    return 0;
}

std::int64_t CFileStream::GetSize()
{
    return 0;
}

std::int64_t CFileStream::GetModifiedTime()
{
    return 0;
}

std::int64_t CFileStream::GetCreatedTime()
{
    return 0;
}

std::int64_t CFileStream::GetAccessedTime()
{
    return 0;
}

// ---- CMfcFileStream ----

void CMfcFileStream::SetPath(const CFileSpec& path)
{
    // Only the names change. A file that is already open stays open, and the new name takes effect
    // with the next Open or operation by name.
    CFileStream::SetPath(path);
    fileName_ = GetPathText();
}

// The name shown and the file opened never differ: a caller that names a file
// by text opens that file.
void CMfcFileStream::SetPathText(const char* text) { SetPath(CFileSpec(text)); }

bool CMfcFileStream::Open(int mode)
{
    // The sharing and binary flags are not looked at. For example 0x3002 is create plus keep with
    // read-write access: kReadWrite is tried first, then kCreate if the file is missing.
    int access = mode & kAccessMask;
    bool create = (mode & kFileModeCreate) != 0;
    bool keep = (mode & kFileModeNoTruncate) != 0;
    FileMode plain = access == kFileModeWrite ? FileMode::kWrite
                     : access == kFileModeReadWrite ? FileMode::kReadWrite
                                                    : FileMode::kRead;
    // Read access with create uses kCreate, the same mode as read-write access.
    FileMode emptying = access == kFileModeWrite ? FileMode::kCreateWrite : FileMode::kCreate;

    // Opened aside first: a failed open leaves a file that is already open as it was.
    File opened;
    FileError error = EINVAL;
    // Both access bits set is no valid access and fails with EINVAL, unless the name is empty,
    // which is tested first.
    if (fileName_.empty() || access == kAccessMask) {
        error = fileName_.empty() ? ENOENT : EINVAL;
    } else if (!create) {
        error = opened.Open(fileName_, plain);
    } else if (keep) {
        error = opened.Open(fileName_, access == kFileModeRead ? FileMode::kReadWrite : plain);
        // Only a missing file may fall through to the emptying mode. After any other error, such
        // as denied access, the file may exist and its bytes must be kept.
        if (error == ENOENT)
            error = opened.Open(fileName_, emptying);
    } else {
        error = opened.Open(fileName_, emptying);
    }
    if (error != 0) {
        error_ = kStreamFailed;
        return false;
    }
    file_ = std::move(opened);
    error_ = 0;
    return true;
}

int CMfcFileStream::Close()
{
    error_ = file_.Close() == 0 ? 0 : kStreamFailed;
    // The answer and the error word are the same value, which lets CloseBeforeChange test the
    // answer and leave the failure recorded.
    return error_;
}

void CMfcFileStream::SeekToStart()
{
    error_ = file_.Seek(0, FileOrigin::kStart) == 0 ? 0 : kStreamFailed;
}

std::int64_t CMfcFileStream::SeekToEnd()
{
    std::int64_t at = -1;
    if (file_.Seek(0, FileOrigin::kEnd, &at) != 0) {
        error_ = kStreamFailed;
        return -1;
    }
    error_ = 0;
    return at;
}

std::int64_t CMfcFileStream::Seek(std::int64_t offset)
{
    std::int64_t at = -1;
    if (file_.Seek(offset, FileOrigin::kStart, &at) != 0) {
        error_ = kStreamFailed;
        return -1;
    }
    error_ = 0;
    return at;
}

std::uint32_t CMfcFileStream::Read(void* buffer, std::uint32_t count)
{
    std::size_t done = 0;
    if (file_.Read(std::span(static_cast<std::byte*>(buffer), count), &done) != 0) {
        error_ = kStreamFailed;
        return 0;
    }
    error_ = 0;
    // Unlike the base, a short read succeeds: 40 bytes left of 100 asked answers 40 with error 0.
    // An answer of 0 can mean the end of the file or a failure, and the error word tells which.
    return static_cast<std::uint32_t>(done);
}

std::uint32_t CMfcFileStream::Write(const void* buffer, std::uint32_t count)
{
    if (file_.Write(std::span(static_cast<const std::byte*>(buffer), count)) != 0) {
        error_ = kStreamFailed;
        return 0;
    }
    error_ = 0;
    return count;
}

std::uint32_t CMfcFileStream::ReadHuge(void* buffer, std::uint32_t count)
{
    // The qualified name bypasses virtual dispatch, so a further derived class that overrides Read
    // must override ReadHuge as well.
    return CMfcFileStream::Read(buffer, count);
}

std::uint32_t CMfcFileStream::WriteHuge(const void* buffer, std::uint32_t count)
{
    return CMfcFileStream::Write(buffer, count);
}

bool CMfcFileStream::CloseBeforeChange()
{
    if (!file_.IsOpen())
        return true;
    // A failed close stops the change, and the failure stays in the error
    // word: a caller must not take the file for deleted or renamed.
    return Close() == 0;
}

void CMfcFileStream::Delete()
{
    if (!CloseBeforeChange())
        return;
    // Both names are kept after the deletion, so the stream can still be asked about the file or
    // opened again.
    error_ = FileDelete(fileName_) == 0 ? 0 : kStreamFailed;
}

void CMfcFileStream::Rename(const CFileSpec& path)
{
    if (!CloseBeforeChange())
        return;
    // Never over another file: a rename that would replace one fails instead.
    error_ = FileRename(fileName_, path.GetPath(), false) == 0 ? 0 : kStreamFailed;
}

bool CMfcFileStream::Exists()
{
    // Leaves the error word as it was, so a missing file does not count as a failure.
    return !fileName_.empty() && FileExists(fileName_);
}

std::uint32_t CMfcFileStream::GetExtension()
{
    // Searched backwards over the whole name, folders included, never looking
    // at the first character: a name such as ".profile" has no extension.
    std::size_t dot = fileName_.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return 0;
    std::uint32_t value = 0;
    // ".tif" packs to 0x6669742E, the dot in the lowest byte. Characters past the fourth are
    // dropped, so ".jpeg" and ".jpe" give the same value, and case is kept, so ".TIF" differs from
    // ".tif". The cast to unsigned char keeps bytes above 0x7F from spilling sign bits into the
    // higher ones.
    for (std::size_t i = 0; i < kExtensionBytes && dot + i < fileName_.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(fileName_[dot + i])) << (8 * i);
    return value;
}

std::int64_t CMfcFileStream::GetSize()
{
    std::int64_t size = 0;
    // Asks by name, so the file need not be open. An empty file and a failure both answer 0; the
    // error word tells them apart.
    if (fileName_.empty() || FileSizeOf(fileName_, &size) != 0) {
        error_ = kStreamFailed;
        return 0;
    }
    error_ = 0;
    return size;
}

bool CMfcFileStream::GetTimes(FileTimes* times)
{
    // Only a failure is recorded here; on success the error word is left to the caller.
    if (fileName_.empty() || FileGetTimes(fileName_, times) != 0) {
        error_ = kStreamFailed;
        return false;
    }
    return true;
}

std::int64_t CMfcFileStream::GetModifiedTime()
{
    FileTimes times;
    if (!GetTimes(&times))
        return 0;
    error_ = 0;
    return times.modified;
}

std::int64_t CMfcFileStream::GetCreatedTime()
{
    FileTimes times;
    if (!GetTimes(&times))
        return 0;
    // A time of 0 stands for unknown, so created 0 with modified 1000 answers 1000.
    return times.created != 0 ? times.created : times.modified;
}

std::int64_t CMfcFileStream::GetAccessedTime()
{
    FileTimes times;
    if (!GetTimes(&times))
        return 0;
    return times.accessed != 0 ? times.accessed : times.modified;
}
