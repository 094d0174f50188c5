#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // the pool's threads wait here for a call
    std::condition_variable done;  // the caller waits here for the threads
    std::vector<std::thread> threads;
    int wanted = 0;  // 0: every core

    // The call in progress, read by the threads after they are woken.
    const std::function<void(int, int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::uint64_t generation = 0;
    int busy = 0;  // pool threads still inside the call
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

// Runs indexes of the current call until none is left or one failed.
void Share(Pool& p, const std::function<void(int, int)>& task, int count, int worker)
{
    for (;;) {
        if (p.failed.load(std::memory_order_relaxed))
            return;
        const int i = p.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count)
            return;
        try {
            task(worker, i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(p.mutex);
            if (!p.error)
                p.error = std::current_exception();
            p.failed.store(true, std::memory_order_relaxed);
            return;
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
        Share(p, *task, count, worker);
        lock.lock();
        if (--p.busy == 0)
            p.done.notify_one();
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
    const int workers = std::min(Wanted(p), count);
    if (insideTask || workers <= 1) {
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
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.task = &task;
        p.count = count;
        p.next.store(0, std::memory_order_relaxed);
        p.failed.store(false, std::memory_order_relaxed);
        p.error = nullptr;
        // Every thread wakes for a call; those beyond the ones it needs find
        // no index left and go back to sleep at once.
        p.busy = static_cast<int>(p.threads.size());
        ++p.generation;
    }
    p.wake.notify_all();
    insideTask = true;
    Share(p, task, count, 0);
    insideTask = false;
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.done.wait(lock, [&] { return p.busy == 0; });
        p.task = nullptr;
        error = p.error;
        p.error = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

void WorkersShutdown() { StopThreads(ThePool()); }
