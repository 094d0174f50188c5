#include "platform/process_exit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

using namespace std::chrono_literals;

// An exit handler that never returns, as one that waits for a lock which an
// ended thread still holds.
void WaitsForEver()
{
    for (;;)
        ::pause();
}

void SaysItRan() { std::fputs("exit handler ran\n", stderr); }

// Should the guard fail, the child ends by this signal after a minute instead
// of keeping the test waiting for ever, and the exit code check fails.
void EndByAlarmIfStillHere() { ::alarm(60); }

// Memory nothing points to any more.
[[gnu::noinline]] void Leak()
{
    static volatile char* kept;
    kept = static_cast<char*>(std::malloc(4321));
    kept[0] = 1;
    kept = nullptr;
}

class ProcessExitTest : public ::testing::Test {
protected:
    // The death tests start a fresh process of this program: a forked copy of
    // this one would inherit its threads' locks.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A handler that blocks for ever does not keep the process: it ends with the
// program's own exit code.
TEST_F(ProcessExitTest, AHandlerThatNeverReturnsDoesNotKeepTheProcess)
{
    for (const int code : {0, 1, 42}) {
        SCOPED_TRACE(code);
        EXPECT_EXIT(
            {
                EndByAlarmIfStillHere();
                std::atexit(&WaitsForEver);
                ExitProcess(code, 200ms);
            },
            ::testing::ExitedWithCode(code), "did not end the process in time");
    }
}

// Handlers that end run as before: the guard ends nothing early, and a handler
// registered first (run last) still runs after the others.
TEST_F(ProcessExitTest, HandlersThatEndAllRunAndTheCodeIsKept)
{
    EXPECT_EXIT(
        {
            std::atexit(&SaysItRan);
            ExitProcess(3, 60s);
        },
        ::testing::ExitedWithCode(3),
        ::testing::AllOf(::testing::HasSubstr("exit handler ran"),
                         ::testing::Not(::testing::HasSubstr("did not end the process in time"))));
}

// The guard's end comes after the handlers that did run: what they wrote is
// there, then the process ends with its code.
TEST_F(ProcessExitTest, HandlersBeforeTheBlockingOneHaveRun)
{
    EXPECT_EXIT(
        {
            EndByAlarmIfStillHere();
            std::atexit(&WaitsForEver);
            std::atexit(&SaysItRan);
            ExitProcess(5, 200ms);
        },
        ::testing::ExitedWithCode(5), "exit handler ran");
}

// In a build with the leak check, an end past the blocked handlers still
// checks for leaks first: a leak is reported and fails the end as it would
// have at a normal exit.
TEST_F(ProcessExitTest, AnEndPastBlockedHandlersStillChecksForLeaks)
{
    if (!__lsan_do_leak_check)
        GTEST_SKIP() << "a build without the leak check";
    if (const char* options = std::getenv("ASAN_OPTIONS"); options && std::strstr(options, "detect_leaks=0"))
        GTEST_SKIP() << "the leak check is turned off";
    EXPECT_EXIT(
        {
            EndByAlarmIfStillHere();
            Leak();
            std::atexit(&WaitsForEver);
            ExitProcess(0, 200ms);
        },
        [](int status) {
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const bool stuck = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
            return !clean && !stuck;
        },
        "LeakSanitizer");
}

}  // namespace
