#include "tools/palette_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/byte_io.h"
#include "platform/file.h"

namespace {

constexpr std::size_t kTaggedHeaderBytes = 6;
constexpr std::size_t kTaggedRecordBytes = 8;
constexpr std::size_t kTaggedColourBytes = 3;
constexpr std::size_t kCopyChunk = 64 * 1024;
// The name the new file has in the target's folder while it is written.
inline constexpr const char* kTemporaryPrefix = ".pal";

FileError ReadAt(File& file, std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t* done)
{
    if (const FileError e = file.Seek(offset, FileOrigin::kStart); e != 0)
        return e;
    return file.Read(std::as_writable_bytes(bytes), done);
}

// Reads exactly bytes.size() bytes at offset; false when the file is shorter.
bool ReadExactly(File& file, std::int64_t offset, std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    return ReadAt(file, offset, bytes, &done) == 0 && done == bytes.size();
}

void WhiteFrom(std::uint8_t colours[kPalWindowColours][kPalColourBytes], int first)
{
    for (int i = first; i < kPalWindowColours; ++i) {
        std::memset(colours[i], 255, 3);
        colours[i][3] = 0;
    }
}

Status ReadOwn(File& file, std::uint16_t count, std::uint8_t out[kPalWindowColours][kPalColourBytes], int* got)
{
    // The count is the file's word: a list longer than the window is cut to
    // its first 256 colours, and only what is read is allocated.
    const int n = std::min<int>(count, kPalWindowColours);
    if (n <= 0)
        return kStatusPaletteUnreadable;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * kPalColourBytes);
    if (!ReadExactly(file, kPaletteFileHeaderBytes, bytes))
        return kStatusPaletteUnreadable;
    for (int i = 0; i < n; ++i) {
        std::memcpy(out[i], &bytes[static_cast<std::size_t>(i) * kPalColourBytes], 3);
        out[i][3] = 0;
    }
    WhiteFrom(out, n);
    *got = n;
    return kStatusOk;
}

Status ReadTagged(File& file, std::uint16_t records, std::uint8_t out[kPalWindowColours][kPalColourBytes],
                  int* got)
{
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(records) * kTaggedRecordBytes);
    if (!ReadExactly(file, kTaggedHeaderBytes, directory))
        return kStatusPaletteUnreadable;
    ByteReader r(directory);
    std::uint16_t bestCount = 0;
    std::uint32_t bestOffset = 0;
    for (std::uint16_t i = 0; i < records; ++i) {
        const std::uint16_t count = r.U16();
        const std::uint16_t type = r.U16();
        const std::uint32_t offset = r.U32();
        if (type == kPaletteTaggedColourType && count > bestCount) {
            bestCount = count;
            bestOffset = offset;
        }
    }
    const int n = std::min<int>(bestCount, kPalWindowColours);
    if (!r.Ok() || n <= 0)
        return kStatusPaletteUnreadable;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * kTaggedColourBytes);
    if (!ReadExactly(file, bestOffset, bytes))
        return kStatusPaletteUnreadable;
    for (int i = 0; i < n; ++i) {
        std::memcpy(out[i], &bytes[static_cast<std::size_t>(i) * kTaggedColourBytes], 3);
        out[i][3] = 0;
    }
    WhiteFrom(out, n);
    *got = n;
    return kStatusOk;
}

// Where the new file goes: a link is written through, so the file it leads
// to is replaced and the link stays.
std::string RealTarget(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        if (!error)
            return real.string();
    }
    return path;
}

// Copies what an existing file holds after the colours into the new file.
bool CopyTail(const std::string& from, File& to)
{
    File old;
    if (old.Open(from, FileMode::kRead) != 0)
        return true;  // nothing there (or nothing readable) to keep
    std::int64_t length = 0;
    if (old.Length(&length) != 0)
        return false;
    if (length <= static_cast<std::int64_t>(kPaletteFileBytes))
        return true;
    if (old.Seek(static_cast<std::int64_t>(kPaletteFileBytes), FileOrigin::kStart) != 0)
        return false;
    std::vector<std::byte> chunk(kCopyChunk);
    for (;;) {
        std::size_t done = 0;
        if (old.Read(chunk, &done) != 0)
            return false;
        if (done == 0)
            return true;
        if (to.Write(std::span<const std::byte>(chunk.data(), done)) != 0)
            return false;
    }
}

}  // namespace

Status PaletteFileWrite(const std::string& path, const std::uint8_t colours[kPalWindowColours][kPalColourBytes])
{
    if (path.empty() || !colours)
        return kStatusPaletteUnwritable;
    const std::string target = RealTarget(path);
    std::uint8_t bytes[kPaletteFileBytes];
    ByteWriter w(bytes);
    w.U32(kPaletteFileSignature);
    w.U16(kPaletteFileEntries);
    w.U16(kPaletteFileEntries);  // colour count
    w.U32(kPaletteFileVersion);
    for (int i = 0; i < kPalWindowColours; ++i) {
        w.Bytes(colours[i], 3);
        w.U8(0);
    }
    if (!w.Ok())
        return kStatusPaletteUnwritable;

    std::string folder = std::filesystem::path(target).parent_path().string();
    if (folder.empty())
        folder = ".";
    std::string temporary;
    File file;
    if (FileMakeTemp(folder, kTemporaryPrefix, &temporary, &file) != 0)
        return kStatusPaletteUnwritable;
    unsigned permissions = FileDefaultPermissions();
    if (FileExists(target))
        (void)FilePermissionsOf(target, &permissions);  // a file we cannot stat keeps the default bits
    const bool written = file.Write(std::as_bytes(std::span<const std::uint8_t>(bytes))) == 0 &&
                         CopyTail(target, file) && file.SetPermissions(permissions) == 0 && file.Sync() == 0 &&
                         file.Close() == 0 && FileRename(temporary, target, true) == 0;
    if (!written) {
        (void)file.Close();
        (void)FileDelete(temporary);  // the target is untouched; a leftover would only be litter
        return kStatusPaletteUnwritable;
    }
    (void)FileSyncFolder(folder);  // the rename is done; losing it in a power cut only loses the new palette
    return kStatusOk;
}

Status PaletteFileRead(const std::string& path, std::uint8_t out[kPalWindowColours][kPalColourBytes], int* count)
{
    if (!out || !count)
        return kStatusPaletteUnreadable;
    // Reading needs no write access: palettes on read-only media load too.
    File file;
    if (file.Open(path, FileMode::kRead) != 0)
        return kStatusPaletteUnreadable;
    std::uint8_t header[kPaletteFileHeaderBytes];
    std::size_t done = 0;
    if (ReadAt(file, 0, header, &done) != 0 || done < kTaggedHeaderBytes)
        return kStatusPaletteUnreadable;
    ByteReader r(std::span<const std::uint8_t>(header, done));
    const std::uint32_t signature = r.U32();
    const std::uint16_t word = r.U16();
    std::uint8_t colours[kPalWindowColours][kPalColourBytes];
    int got = 0;
    Status status = kStatusPaletteUnreadable;
    if (signature == kPaletteFileSignature && word == kPaletteFileEntries && done == kPaletteFileHeaderBytes)
        status = ReadOwn(file, r.U16(), colours, &got);
    else if (signature == kPaletteTaggedSignature)
        status = ReadTagged(file, word, colours, &got);
    if (status != kStatusOk)
        return status;
    std::memcpy(out, colours, sizeof colours);
    *count = got;
    return kStatusOk;
}
