// The conversion's worker pool: every task runs once on a worker of its
// own at a time, the caller among them; the first failure comes back on the
// calling thread after every task stopped; start lets the caller work beside
// the threads; the pool is current only inside its scope.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/WorkerPool.h"

using namespace Imbra;

TEST(WorkerPoolTest, RunsEveryTaskOnceOnAtMostTheWorkersAskedFor)
{
    WorkerPool pool(3);
    EXPECT_EQ(pool.workers(), 4);
    for (int concurrency : {1, 2, 4, 9}) {
        std::vector<std::atomic<int>> runs(200);
        std::mutex guard;
        std::set<int> workers;
        std::vector<std::atomic<int>> busy(4);
        std::atomic<bool> overlapped{false};
        pool.run(static_cast<int>(runs.size()), [&](int index, int worker) {
            // No worker takes a second task before its first returned.
            if (busy[static_cast<size_t>(worker)]++ != 0)
                overlapped = true;
            ++runs[static_cast<size_t>(index)];
            {
                std::lock_guard<std::mutex> hold(guard);
                workers.insert(worker);
            }
            --busy[static_cast<size_t>(worker)];
        }, concurrency);
        for (const std::atomic<int>& count : runs)
            EXPECT_EQ(count.load(), 1) << concurrency;
        EXPECT_FALSE(overlapped);
        EXPECT_LE(static_cast<int>(workers.size()), std::min(concurrency, pool.workers()));
        EXPECT_GE(*workers.begin(), 0);
        EXPECT_LT(*workers.rbegin(), pool.workers());
        if (concurrency == 1) {
            EXPECT_EQ(workers, std::set<int>{0}) << "one worker is the caller";
        }
    }
}

TEST(WorkerPoolTest, WithoutThreadsEverythingRunsOnTheCaller)
{
    WorkerPool pool(0);
    EXPECT_EQ(pool.workers(), 1);
    const std::thread::id caller = std::this_thread::get_id();
    int ran = 0;
    pool.run(5, [&](int, int worker) {
        EXPECT_EQ(worker, 0);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++ran;
    });
    pool.start(3, [&](int, int) { ++ran; }, 4);
    pool.wait();
    EXPECT_EQ(ran, 8);
}

TEST(WorkerPoolTest, TheFirstFailureReachesTheCallerAndLaterOnesAreDropped)
{
    WorkerPool pool(3);
    std::atomic<int> started{0};
    IMBRAException* caught = nullptr;
    try {
        pool.run(1000, [&](int index, int) {
            ++started;
            if (index % 7 == 3)
                throw new IMBRAException(AsciiStringBuffer("task failed"));
        });
    } catch (IMBRAException* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    ExceptionGuard guard(caught);
    // The tasks not yet begun when one failed never run.
    EXPECT_LT(started.load(), 1000);
    // The pool is usable again, and foreign exceptions travel too.
    EXPECT_THROW(pool.run(4, [](int index, int) {
        if (index == 2)
            throw std::runtime_error("foreign");
    }), std::runtime_error);
    int ran = 0;
    pool.run(4, [&](int, int) { ++ran; }, 1);
    EXPECT_EQ(ran, 4);
}

TEST(WorkerPoolTest, StartedTasksRunOnTheThreadsWhileTheCallerWorks)
{
    WorkerPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> done{0};
    std::atomic<bool> onCaller{false};
    pool.start(50, [&](int, int worker) {
        if (std::this_thread::get_id() == caller || worker < 1 || worker > 2)
            onCaller = true;
        ++done;
    }, 2);
    pool.wait();
    EXPECT_EQ(done.load(), 50);
    EXPECT_FALSE(onCaller);
    // A failure of a started batch comes back from wait.
    pool.start(5, [](int index, int) {
        if (index == 0)
            throw new IMBRAException(AsciiStringBuffer("started task failed"));
    }, 2);
    try {
        pool.wait();
        ADD_FAILURE() << "no failure reported";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
    }
}

TEST(WorkerPoolTest, APoolLeftWithARunningBatchWaitsForItAndDropsItsFailure)
{
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        pool.start(20, [&](int index, int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++done;
            if (index == 1)
                throw new IMBRAException(AsciiStringBuffer("never heard"));
        }, 2);
    }
    EXPECT_GE(done.load(), 1);
}

TEST(WorkerPoolTest, IsCurrentOnlyInsideItsScopeAndOnItsThread)
{
    EXPECT_EQ(WorkerPool::current(), nullptr);
    WorkerPool outer(1), inner(1);
    {
        WorkerPool::Scope a(outer);
        EXPECT_EQ(WorkerPool::current(), &outer);
        {
            WorkerPool::Scope b(inner);
            EXPECT_EQ(WorkerPool::current(), &inner);
        }
        EXPECT_EQ(WorkerPool::current(), &outer);
        WorkerPool* elsewhere = &outer;
        std::thread([&] { elsewhere = WorkerPool::current(); }).join();
        EXPECT_EQ(elsewhere, nullptr);
    }
    EXPECT_EQ(WorkerPool::current(), nullptr);
}

TEST(WorkerPoolTest, ThreadsAreBoundedByTheProcessorsAndTheAllowance)
{
    const int processors = WorkerPool::processorsAllowed();
    ASSERT_GE(processors, 1);
    EXPECT_EQ(WorkerPool::threadsFor(int64_t(1) << 40, 1 << 20), processors - 1);
    EXPECT_EQ(WorkerPool::threadsFor(3 << 20, 1 << 20), std::min(processors, 3) - 1);
    EXPECT_EQ(WorkerPool::threadsFor(1 << 19, 1 << 20), 0);
    EXPECT_EQ(WorkerPool::threadsFor(0, 1 << 20), 0);
}

TEST(WorkerPoolTest, TheProcessorsAreThoseTheThreadMayRunOn)
{
    // A thread of its own, confined to one and then to two of the
    // processors it may run on, as taskset or a container confines a process.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            cpus.push_back(cpu);
    EXPECT_EQ(WorkerPool::processorsAllowed(), static_cast<int>(cpus.size()));
    std::thread([&] {
        for (size_t count = 1; count <= std::min<size_t>(2, cpus.size()); ++count) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < count; ++i)
                CPU_SET(cpus[i], &some);
            ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(WorkerPool::processorsAllowed(), static_cast<int>(count));
            EXPECT_EQ(WorkerPool::threadsFor(int64_t(1) << 40, 1 << 20), static_cast<int>(count) - 1);
        }
    }).join();
}

TEST(WorkerPoolTest, FinishTakesTheStartedTasksLeftOnTheCaller)
{
    WorkerPool pool(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> done{0}, onCaller{0};
    std::atomic<bool> callerAsOtherWorker{false};
    // The thread is held on its first task until the caller has run one.
    pool.start(20, [&](int index, int worker) {
        if (std::this_thread::get_id() == caller) {
            ++onCaller;
            callerAsOtherWorker = callerAsOtherWorker || worker != 0;
        } else if (index == 0) {
            while (onCaller.load() == 0)
                std::this_thread::yield();
        }
        ++done;
    }, 1);
    pool.finish();
    EXPECT_EQ(done.load(), 20);
    EXPECT_GT(onCaller.load(), 0);
    EXPECT_FALSE(callerAsOtherWorker);
}
