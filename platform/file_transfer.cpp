#include "platform/file_transfer.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

std::string FolderOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

// The source's bytes into a new private file beside the target; its path
// on success, and nothing left behind otherwise.
FileError CopyToTemporary(const std::string& from, const std::string& to, std::string* temporary)
{
    File in;
    if (FileError e = in.Open(from, FileMode::kRead))
        return e;
    struct stat st;
    if (::fstat(in.Descriptor(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    File out;
    std::string path;
    if (FileError e = FileMakeTemp(FolderOf(to), ".vistrl-copy", &path, &out))
        return e;
    auto fail = [&](FileError e) {
        (void)out.Close();
        (void)FileDelete(path);
        return e;
    };
    std::array<std::byte, kCopyChunk> buffer;
    for (;;) {
        std::size_t done = 0;
        if (FileError e = in.Read(buffer, &done))
            return fail(e);
        if (done == 0)
            break;
        if (FileError e = out.Write(std::span<const std::byte>(buffer.data(), done)))
            return fail(e);
        if (done < buffer.size())
            break;
    }
    if (FileError e = out.SetPermissions(st.st_mode & 07777))
        return fail(e);
    if (FileError e = out.Sync())
        return fail(e);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out.Descriptor(), times);
    if (FileError e = out.Close())
        return fail(e);
    *temporary = path;
    return 0;
}

}  // namespace

FileError FileCopyTo(const std::string& from, const std::string& to, bool replace)
{
    if (!replace && FileExists(to))
        return EEXIST;
    std::string temporary;
    if (FileError e = CopyToTemporary(from, to, &temporary))
        return e;
    if (FileError e = FileRename(temporary, to, replace)) {
        (void)FileDelete(temporary);
        return e;
    }
    (void)FileSyncFolder(FolderOf(to));
    return 0;
}

FileError FileMoveTo(const std::string& from, const std::string& to, bool replace)
{
    const FileError renamed = FileRename(from, to, replace);
    if (renamed != EXDEV)
        return renamed;
    // Another file system: the whole copy first, the source last.
    if (FileError e = FileCopyTo(from, to, replace))
        return e;
    // A source that cannot be deleted leaves two copies, and the move is
    // reported failed: both stay rather than risk neither.
    return FileDelete(from);
}
