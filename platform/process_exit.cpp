#include "platform/process_exit.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <unistd.h>

// Present only in a build with the leak sanitizer; a weak declaration is null
// without it.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

// Runs while the exit handlers may be stuck holding any lock of the process
// (the allocator's, the locale's, the standard streams'): it sleeps and ends
// the process with system calls only.
void EndAfter(int code, std::chrono::milliseconds bound)
{
    const auto ms = bound.count() < 0 ? 0 : bound.count();
    timespec left{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    // Said with one system call: the standard streams' locks may be held.
    static constexpr char kSaid[] = "the exit handlers did not end the process in time; ending without them\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    // The handlers would have run the leak check last; it is the only one of
    // them worth having here. It runs once per process, so it does nothing if
    // the handlers got as far as running it.
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    ::_exit(code);
}

}  // namespace

void ExitProcess(int code, std::chrono::milliseconds bound)
{
    // Started before the handlers run, while starting a thread is still safe.
    std::thread(EndAfter, code, bound).detach();
    std::exit(code);
}
