// Internal: the process-wide pool that runs queues and tasks.
#pragma once

#include <cstddef>
#include <functional>

namespace qor::platform {

// The process-wide pool that runs the global queue, serial queues and tasks. It keeps about one running thread
// per processor the process may run on (at least four), and adds a thread whenever one of its threads blocks in
// a runtime wait while work is queued, so a job waiting for another job does not starve the pool, up to
// threadLimit() threads. Past the limit queued work waits for a blocked thread to be free: work that can wait for
// the network or a delay without a thread (started transfers, clock jobs) keeps far from it.
class WorkerPool {
public:
    static WorkerPool& shared();

    void submit(std::function<void()> job);
    // For work that may wait: submitted from a running worker, it wakes no thread, and runs when the workers
    // have no other work: after that worker's job ends, or on another thread once that worker starts to wait
    // (BlockingScope). From any other thread it is submitted as usual, behind the queued jobs.
    void submitDeferred(std::function<void()> job);

    std::size_t threadCount() const;
    // Threads waiting in a runtime wait (BlockingScope) now.
    std::size_t blockedCount() const;
    // Jobs submitted and waiting for a thread now (deferred work not counted).
    bool hasWaitingJobs() const;
    std::size_t targetConcurrency() const;
    // 128 plus four per processor of the target: the most threads the pool runs, blocked ones included.
    std::size_t threadLimit() const;
    static bool isWorkerThread();

    // Called by the runtime's blocking waits; see BlockingScope.
    void willBlock();
    void didUnblock();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    friend void endBriefJob();

    WorkerPool();
    // Ends the brief part of the job running on this thread (see BriefSubmitScope).
    void leaveBriefJob();

    struct Impl;
    Impl* impl_;
};

// Marks the current thread as blocked for its lifetime, so the pool can replace it while it waits.
// A no-op on threads that are not pool workers.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool active_;
};

// Jobs submitted to the worker pool from this thread while the scope lives are brief: until such a job calls
// endBriefJob() or starts a runtime wait (BlockingScope), it runs no caller's code and waits for nothing. A
// brief job wakes no parked worker while the workers running brief jobs can take it within a few jobs each, so
// a burst of them keeps to a few warm threads; once a running job's brief part ends, the jobs queued behind it
// get threads of their own.
class BriefSubmitScope {
public:
    BriefSubmitScope();
    ~BriefSubmitScope();
    BriefSubmitScope(const BriefSubmitScope&) = delete;
    BriefSubmitScope& operator=(const BriefSubmitScope&) = delete;

private:
    bool previous_;
};

// Ends the brief part of the job running on this thread; elsewhere a no-op.
void endBriefJob();

}  // namespace qor::platform
