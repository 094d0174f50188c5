#pragma once
// Worker threads for pixel work that splits into independent pieces: the
// effects' tiles, the blur's rows and columns, the transforms' blocks, the
// conversions' bands, the display's rows. One pool for the program: one
// thread per core, or as many as the settings ask for ("Virtual Memory",
// "WorkerThreads"; 0 = every core).
//
// WorkersRun(count, task) calls task(worker, index) once for every index in
// [0, count) and returns when every call has returned. The calling thread
// takes part as worker 0; the pool's threads are workers 1 and up. Which
// worker runs which index is not fixed, so what a task produces must depend
// on its index alone; whatever a caller keeps per worker (scratch, a region
// buffer) is that worker's own for the call.
//
// The caller is blocked for the whole call, and a task never reports
// progress, tests for cancel, pumps messages, shows anything or writes the
// journal: the caller does that between calls, on its own thread. A task
// that calls WorkersRun again runs that inner call's indexes itself, one
// after the other, as the same worker.
//
// Calls come from one thread at a time (the program's user-interface
// thread); the pool's own threads are the only others that run tasks.
//
// An exception that escapes a task ends the other workers' share at their
// next index and is thrown again to the caller once every worker has stopped.

#include <functional>

// Workers that a call of WorkersRun uses, the calling thread included (>= 1).
int WorkerCount();

// Sets the number of workers: 0 one per core of the machine, else n (at
// least 1, at most kWorkersMost). Takes effect at once; the pool's threads
// are started when a call first needs them.
void WorkersSetCount(int n);
constexpr int kWorkersMost = 64;

// Cores of the machine (at least 1).
int WorkersCoreCount();

// Runs task(worker, index) for every index in [0, count); worker lies in
// [0, WorkerCount()). count <= 0 does nothing.
void WorkersRun(int count, const std::function<void(int worker, int index)>& task);

// The worker number of the calling thread inside a task (0 outside one).
int WorkersCurrent();

// Stops and joins the pool's threads (the next call starts them again).
// The program calls it at shut-down; tests call it to leave no thread behind.
void WorkersShutdown();
