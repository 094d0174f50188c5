#include "store/spill_file.h"

#include "platform/strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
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

// Batches of pages go to the file past the system's file cache: a page put
// there would take fresh memory of its own (on a virtual machine a call to
// the host for every page, slower than the disk itself), the very memory the
// spill gives back. A second descriptor of the same file serves them; the
// system keeps what the two see the same. Where the file system refuses it
// (tmpfs) or a page is not aligned as it wants, the cache serves as before.
constexpr std::uintptr_t kDirectAlign = 4096;

struct DirectFiles {
    std::mutex lock;
    std::map<int, int> direct;  // the spill file's descriptor -> its uncached one, or -1
};

DirectFiles& Direct()
{
    static DirectFiles files;
    return files;
}

// The uncached descriptor of fd, opened the first time: -1 when there is none.
int DirectFor(int fd)
{
    DirectFiles& d = Direct();
    std::lock_guard<std::mutex> hold(d.lock);
    auto it = d.direct.find(fd);
    if (it != d.direct.end()) {
        // A number closed without SpillFileClose and given to another file
        // must not write into the old one.
        struct stat a {}, b {};
        if (it->second < 0 || (fstat(fd, &a) == 0 && fstat(it->second, &b) == 0 && a.st_dev == b.st_dev &&
                               a.st_ino == b.st_ino))
            return it->second;
        close(it->second);
        d.direct.erase(it);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int direct;
    do {
        direct = open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    } while (direct < 0 && errno == EINTR);
    d.direct.emplace(fd, direct);
    return direct;
}

// After a refusal the file goes through the cache for good.
void GiveUpDirect(int fd)
{
    DirectFiles& d = Direct();
    std::lock_guard<std::mutex> hold(d.lock);
    auto it = d.direct.find(fd);
    if (it == d.direct.end() || it->second < 0)
        return;
    close(it->second);
    it->second = -1;
}

void ForgetDirect(int fd)
{
    DirectFiles& d = Direct();
    std::lock_guard<std::mutex> hold(d.lock);
    auto it = d.direct.find(fd);
    if (it == d.direct.end())
        return;
    if (it->second >= 0)
        close(it->second);
    d.direct.erase(it);
}

bool Aligned(std::uint64_t offset, std::span<const void* const> pages, std::size_t size)
{
    if (offset % kDirectAlign != 0 || size % kDirectAlign != 0)
        return false;
    for (const void* page : pages)
        if (reinterpret_cast<std::uintptr_t>(page) % kDirectAlign != 0)
            return false;
    return true;
}

// The pages in whole transfers past the cache: true when all were written,
// false when the file took none of them that way (the caller writes them
// through the cache then; a failure of the disk shows there again).
bool WritePagesDirect(int fd, std::uint64_t offset, std::span<const void* const> pages, std::size_t size)
{
    const int direct = DirectFor(fd);
    if (direct < 0)
        return false;
    std::vector<iovec> parts;
    for (std::size_t first = 0; first < pages.size();) {
        const std::size_t count = std::min<std::size_t>(pages.size() - first, IOV_MAX);
        parts.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            parts[i] = iovec{const_cast<void*>(pages[first + i]), size};
        ssize_t n;
        do {
            n = pwritev(direct, parts.data(), static_cast<int>(count), static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        // Refused, or short: what is left goes through the cache, from the
        // first page not wholly written.
        if (n <= 0 || static_cast<std::size_t>(n) % size != 0) {
            if (n < 0 && (errno == EINVAL || errno == EOPNOTSUPP))
                GiveUpDirect(fd);
            const std::size_t whole = n > 0 ? static_cast<std::size_t>(n) / size : 0;
            return SpillFileWritePages(fd, offset + std::uint64_t{whole} * size, pages.subspan(first + whole), size,
                                       false);
        }
        const std::size_t done = static_cast<std::size_t>(n) / size;
        first += done;
        offset += static_cast<std::uint64_t>(done) * size;
    }
    return true;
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

bool SpillFileWritePages(int fd, std::uint64_t offset, std::span<const void* const> pages, std::size_t size,
                         bool uncached)
{
    if (uncached && fd >= 0 && !pages.empty() && Aligned(offset, pages, size))
        return WritePagesDirect(fd, offset, pages, size);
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

bool SpillFileClose(int fd)
{
    if (fd < 0)
        return false;
    ForgetDirect(fd);
    return close(fd) == 0;
}

bool SpillFileDelete(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::uint64_t SpillFileFreeKB(int fd)
{
    struct statvfs info {};
    if (fd < 0 || fstatvfs(fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize) / 1024;
}
