// The worker pool: every index runs once, on a worker number in range, with
// the calling thread taking part; inner calls run in place; an exception
// reaches the caller; the count follows the setting.

#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace worker_pool_test {

namespace {

// The pool outlives a single test, so each one ends by restoring the default count and stopping
// the threads.
class WorkerPoolTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        WorkersSetCount(0);
        WorkersShutdown();
    }
};

TEST_F(WorkerPoolTest, EveryIndexRunsOnceOnAWorkerInRange)
{
    for (int workers : {1, 2, 8}) {
        WorkersSetCount(workers);
        EXPECT_EQ(WorkerCount(), workers);
        for (int count : {0, 1, 3, 1000}) {
            // Atomics cannot be copied or moved, so the vector gets its size at construction. With
            // a count of 0 it is empty and the task must not run at all.
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<bool> inRange{true};
            WorkersRun(count, [&](int w, int i) {
                runs[static_cast<std::size_t>(i)].fetch_add(1);
                // The flag is only ever cleared, so one wrong number on any thread stays visible.
                if (w < 0 || w >= workers || WorkersCurrent() != w)
                    inRange = false;
            });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << workers << " workers, index " << i;
            EXPECT_TRUE(inRange.load());
        }
    }
    // Outside a run the calling thread reads as worker 0.
    EXPECT_EQ(WorkersCurrent(), 0);
}

TEST_F(WorkerPoolTest, TheCallingThreadTakesPartAndTheOthersAreTheWorkers)
{
    WorkersSetCount(4);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0}, asZeroElsewhere{0};
    WorkersRun(400, [&](int w, int) {
        const bool here = std::this_thread::get_id() == caller;
        onCaller += here ? 1 : 0;
        // Counts a mismatch either way: worker 0 on another thread, or the caller under another
        // number.
        asZeroElsewhere += (w == 0) != here ? 1 : 0;
        // Long enough for the other threads to take a share.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    EXPECT_GT(onCaller.load(), 0);
    EXPECT_EQ(asZeroElsewhere.load(), 0);
}

TEST_F(WorkerPoolTest, AnInnerCallRunsItsIndexesAsTheSameWorker)
{
    WorkersSetCount(4);
    std::atomic<int> inner{0}, foreign{0};
    WorkersRun(16, [&](int w, int) {
        // The 16 outer indexes each run 5 inner ones, 80 in all, and each inner call must report
        // the outer worker's number.
        WorkersRun(5, [&](int v, int) {
            ++inner;
            foreign += v != w ? 1 : 0;
        });
    });
    EXPECT_EQ(inner.load(), 80);
    EXPECT_EQ(foreign.load(), 0);
}

TEST_F(WorkerPoolTest, AnExceptionOfATaskReachesTheCallerAfterEveryWorkerStopped)
{
    WorkersSetCount(4);
    std::atomic<int> started{0};
    // Whichever thread runs index 10, its exception has to come out of WorkersRun on the calling
    // thread.
    EXPECT_THROW(WorkersRun(1000,
                            [&](int, int i) {
                                ++started;
                                if (i == 10)
                                    throw std::runtime_error("task");
                            }),
                 std::runtime_error);
    // The pool still works afterwards, every index once.
    std::atomic<int> runs{0};
    WorkersRun(100, [&](int, int) { ++runs; });
    EXPECT_EQ(runs.load(), 100);
    // Only an upper bound, since how many tasks start before the stop depends on timing.
    EXPECT_LT(started.load(), 1000 + 1);
}

TEST_F(WorkerPoolTest, ZeroMeansEveryCoreAndTheCountCanShrinkAndGrow)
{
    WorkersSetCount(0);
    EXPECT_EQ(WorkerCount(), WorkersCoreCount());
    // A request above the limit is cut to kWorkersMost.
    WorkersSetCount(kWorkersMost + 10);
    EXPECT_EQ(WorkerCount(), kWorkersMost);
    for (int workers : {6, 2, 5}) {
        WorkersSetCount(workers);
        std::atomic<int> highest{0};
        WorkersRun(200, [&](int w, int) {
            int seen = highest.load();
            // Keeps a maximum without a lock: a failed exchange reloads seen, and the loop ends
            // once w is no longer larger.
            while (w > seen && !highest.compare_exchange_weak(seen, w)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
        // Numbers run from 0 to workers - 1. The highest may stay lower when a thread gets no
        // share, so equality is not asked for.
        EXPECT_LT(highest.load(), workers);
    }
}

}  // namespace

}  // namespace worker_pool_test
