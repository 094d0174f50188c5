#pragma once
// The temporary folder of one benchmark program: made on first use and
// removed, with whatever the run left in it (spill files of a store that was
// not shut down, inputs, outputs of the peer tools), when the program ends,
// and also when it is stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT: a bench
// stopped by hand or by a time limit leaves nothing in the temporary folder.
//
// The signal handler may only make system calls: it lists the folder with
// getdents64 and removes what it finds with unlinkat, then dies of the
// signal as it would have without the handler. Only the process that made
// the folder removes it; a forked child measuring a whole program dies of a
// signal without touching it.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace bench_folder_detail {

constexpr std::size_t kPathBytes = 256;

struct Cleanup {
    char path[kPathBytes] = {};
    pid_t owner = 0;
};

inline Cleanup& State()
{
    static Cleanup state;
    return state;
}

// Removes every entry of the folder open as fd (one level of subfolders
// too), with system calls only.
inline void EmptyFolder(int fd, int depth)
{
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        bool removed = false;
        for (long at = 0; at < n;) {
            struct Entry {
                unsigned long long inode;
                long long offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(buffer + at);
            at += e->length;
            const char* name = e->name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (e->type == DT_DIR) {
                if (depth > 0) {
                    const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (sub >= 0) {
                        EmptyFolder(sub, depth - 1);
                        close(sub);
                    }
                }
                removed |= unlinkat(fd, name, AT_REMOVEDIR) == 0;
            } else {
                removed |= unlinkat(fd, name, 0) == 0;
            }
        }
        // Entries removed while listing: list again from the start.
        if (removed)
            lseek(fd, 0, SEEK_SET);
        else
            return;
    }
}

inline void RemoveFolder(const char* path)
{
    if (path[0] == '\0')
        return;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        EmptyFolder(fd, 1);
        close(fd);
    }
    rmdir(path);
}

inline void OnSignal(int signal)
{
    Cleanup& c = State();
    if (c.owner == getpid())
        RemoveFolder(c.path);
    // Die of the signal, as without the handler.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

inline void InstallHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&action.sa_mask, s);
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

}  // namespace bench_folder_detail

inline const std::string& BenchFolder(const char* name)
{
    struct Folder {
        std::string path;
        ~Folder()
        {
            bench_folder_detail::Cleanup& c = bench_folder_detail::State();
            if (!path.empty() && c.owner == getpid())
                bench_folder_detail::RemoveFolder(path.c_str());
            c.path[0] = '\0';
        }
    };
    static Folder folder = [name] {
        std::string pattern = std::string("/tmp/vistrl-") + name + "-bench-XXXXXX";
        Folder f;
        bench_folder_detail::Cleanup& c = bench_folder_detail::State();
        if (pattern.size() < bench_folder_detail::kPathBytes) {
            if (const char* made = mkdtemp(pattern.data())) {
                f.path = made;
                std::memcpy(c.path, made, f.path.size() + 1);
                c.owner = getpid();
                bench_folder_detail::InstallHandlers();
            }
        }
        return f;
    }();
    return folder.path;
}
