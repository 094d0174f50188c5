#include "store/spill_file.h"

#include "platform/strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Attempts at a fresh name before giving up: a collision needs another file of
// the same random suffix, so running out means the folder is hostile or broken.
constexpr int kNameAttempts = 64;

std::string BaseName()
{
    auto text = FindResString(kSpillFileNameText);
    if (!text || text->empty() || text->size() > kSpillFileNameMax || *text == "." || *text == ".." ||
        text->find('/') != std::string::npos)
        return std::string(kSpillFileDefaultName);
    return *text;
}

std::string RandomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32)};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(kSpillSuffixChars, 'x');
    for (char& c : suffix)
        c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

std::string SpillDefaultFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && home[0] ? home : "/tmp") + "/.cache";
    }
    // The cache folder may not exist on a fresh account: make every missing
    // level, private like the files.
    for (std::size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
        mkdir(folder.substr(0, at).c_str(), 0700);
        if (at == std::string::npos)
            break;
    }
    return folder;
}

int SpillFileCreateAt(const std::string& path)
{
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // The lock lives as long as the process holds the file open, and the
    // system drops it when the process dies however it dies: it tells a file
    // in use from one that a killed process left behind.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    return fd;
}

bool IsSpillFileName(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + 1 + kSpillSuffixChars || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string SpillTemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

int SpillRemoveStale(const std::string& folder)
{
    const std::string base = BaseName();
    const std::string dirPath = folder.empty() ? SpillDefaultFolder() : folder;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const uid_t self = getuid();
    while (const dirent* entry = readdir(dir)) {
        if (!IsSpillFileName(entry->d_name, base))
            continue;
        const std::string path = dirPath + (dirPath.back() == '/' ? "" : "/") + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only this user's own regular files, and only while nobody holds
        // their lock: a running copy of the program keeps its file locked.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == self &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

int SpillFileCreate(const std::string& folder, std::string* path)
{
    std::string prefix = folder.empty() ? SpillDefaultFolder() : folder;
    if (prefix.back() != '/')
        prefix += '/';
    prefix += BaseName();
    prefix += '.';
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = prefix + RandomSuffix();
        int fd = SpillFileCreateAt(candidate);
        if (fd >= 0) {
            *path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST && errno != ELOOP)
            return -1;
    }
    return -1;
}

bool SpillFileExtend(int fd, std::uint64_t length)
{
    if (fd < 0)
        return false;
    if (length == 0)
        return true;
    // Only the part past the present end is reserved: everything below it was
    // reserved when the file grew there. Asking again from the start costs
    // time in the whole length on file systems that walk every block of the
    // range (tmpfs, and the C library's write-a-byte-per-block fallback where
    // the system has no fallocate), and a file that grows one page at a time
    // then takes time in the square of its length.
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    const std::uint64_t end = static_cast<std::uint64_t>(st.st_size);
    if (length <= end)
        return true;
    int rc;
    do {
        rc = posix_fallocate(fd, static_cast<off_t>(end), static_cast<off_t>(length - end));
    } while (rc == EINTR);
    return rc == 0;
}

bool SpillFileWrite(int fd, std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SpillFileWritePages(int fd, std::uint64_t offset, std::span<const void* const> pages, std::size_t size)
{
    std::vector<iovec> parts;
    for (std::size_t first = 0; first < pages.size();) {
        const std::size_t count = std::min<std::size_t>(pages.size() - first, IOV_MAX);
        parts.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            parts[i] = iovec{const_cast<void*>(pages[first + i]), size};
        ssize_t n;
        do {
            n = pwritev(fd, parts.data(), static_cast<int>(count), static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        // A short transfer goes on page by page from where it stopped.
        const std::size_t whole = static_cast<std::size_t>(n) / size, part = static_cast<std::size_t>(n) % size;
        if (part != 0) {
            const char* rest = static_cast<const char*>(pages[first + whole]) + part;
            if (!SpillFileWrite(fd, offset + static_cast<std::uint64_t>(n), rest, size - part))
                return false;
        }
        const std::size_t done = whole + (part != 0 ? 1 : 0);
        first += done;
        offset += static_cast<std::uint64_t>(done) * size;
    }
    return true;
}

bool SpillFileRead(int fd, std::uint64_t offset, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SpillFileClose(int fd) { return fd >= 0 && close(fd) == 0; }

bool SpillFileDelete(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::uint64_t SpillFileFreeKB(int fd)
{
    struct statvfs info {};
    if (fd < 0 || fstatvfs(fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize) / 1024;
}
