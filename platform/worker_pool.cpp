#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The call in progress and its next index share one word, the call's
// number above the index: a thread takes an index only of the call it woke
// for, so one that wakes late never runs a later call's index with an
// earlier call's task.
constexpr int kIndexBits = 32;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // the pool's threads wait here for a call
    std::condition_variable done;  // the caller waits here for the indexes
    std::vector<std::thread> threads;
    int wanted = 0;  // 0: every core

    // The call in progress, read by the threads under the mutex when woken.
    const std::function<void(int, int)>* task = nullptr;
    int count = 0;
    std::uint64_t generation = 0;
    std::atomic<std::uint64_t> next{0};  // generation << 32 | next index
    std::atomic<int> finished{0};        // indexes run (or passed over after a failure)
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    bool stopping = false;
};

Pool& ThePool()
{
    // Never destroyed: a thread still parked at exit must not find it gone.
    static Pool* pool = new Pool;
    return *pool;
}

thread_local int currentWorker = 0;
thread_local bool insideTask = false;

int Cores()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, kWorkersMost));
}

int Wanted(const Pool& p) { return p.wanted == 0 ? Cores() : p.wanted; }

// Takes the next index of call `generation`, or answers false when that call
// has none left (or is over).
bool TakeIndex(Pool& p, std::uint64_t generation, int count, int* index)
{
    std::uint64_t v = p.next.load(std::memory_order_relaxed);
    for (;;) {
        if ((v >> kIndexBits) != (generation & kIndexMask) || static_cast<int>(v & kIndexMask) >= count)
            return false;
        if (p.next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            *index = static_cast<int>(v & kIndexMask);
            return true;
        }
    }
}

// Runs indexes of the call until none is left. After a failure the indexes
// are still taken, but passed over.
void Share(Pool& p, const std::function<void(int, int)>& task, std::uint64_t generation, int count, int worker)
{
    int i = 0;
    while (TakeIndex(p, generation, count, &i)) {
        if (!p.failed.load(std::memory_order_relaxed)) {
            try {
                task(worker, i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(p.mutex);
                if (!p.error)
                    p.error = std::current_exception();
                p.failed.store(true, std::memory_order_relaxed);
            }
        }
        // The last index done wakes the caller; the task is not touched after.
        if (p.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.done.notify_one();
        }
    }
}

// A thread starts having seen the calls made before it: it waits for the next.
void ThreadMain(int worker, std::uint64_t seen)
{
    Pool& p = ThePool();
    currentWorker = worker;
    insideTask = true;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.wake.wait(lock, [&] { return p.stopping || p.generation != seen; });
        if (p.stopping)
            return;
        seen = p.generation;
        const auto* task = p.task;
        const int count = p.count;
        lock.unlock();
        // A call that is over when this thread gets here has no index left.
        if (task)
            Share(p, *task, seen, count, worker);
        lock.lock();
    }
}

void StopThreads(Pool& p)
{
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stopping = true;
    }
    p.wake.notify_all();
    for (std::thread& t : p.threads)
        t.join();
    p.threads.clear();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stopping = false;
}

}  // namespace

int WorkerCount() { return Wanted(ThePool()); }

int WorkersCoreCount() { return Cores(); }

void WorkersSetCount(int n)
{
    Pool& p = ThePool();
    const int wanted = n <= 0 ? 0 : std::min(n, kWorkersMost);
    if (wanted == p.wanted)
        return;
    p.wanted = wanted;
    // Threads beyond the new count would sit idle; fewer are started on demand.
    if (static_cast<int>(p.threads.size()) > Wanted(p) - 1)
        StopThreads(p);
}

int WorkersCurrent() { return currentWorker; }

void WorkersRun(int count, const std::function<void(int, int)>& task)
{
    if (count <= 0)
        return;
    Pool& p = ThePool();
    if (insideTask || std::min(Wanted(p), count) <= 1) {
        for (int i = 0; i < count; ++i)
            task(currentWorker, i);
        return;
    }
    while (static_cast<int>(p.threads.size()) < Wanted(p) - 1) {
        const int worker = static_cast<int>(p.threads.size()) + 1;
        try {
            std::uint64_t generation;
            {
                std::lock_guard<std::mutex> lock(p.mutex);
                generation = p.generation;
            }
            p.threads.emplace_back(ThreadMain, worker, generation);
        } catch (const std::system_error&) {
            break;  // the threads there are carry the work
        }
    }
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        generation = ++p.generation;
        p.task = &task;
        p.count = count;
        p.finished.store(0, std::memory_order_relaxed);
        p.failed.store(false, std::memory_order_relaxed);
        p.error = nullptr;
        p.next.store((generation & kIndexMask) << kIndexBits, std::memory_order_release);
    }
    p.wake.notify_all();
    // The caller works too, and waits only for indexes others have taken:
    // never for a thread that has not woken yet.
    insideTask = true;
    Share(p, task, generation, count, 0);
    insideTask = false;
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.done.wait(lock, [&] { return p.finished.load(std::memory_order_acquire) == count; });
        p.task = nullptr;
        error = p.error;
        p.error = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

void WorkersShutdown() { StopThreads(ThePool()); }
