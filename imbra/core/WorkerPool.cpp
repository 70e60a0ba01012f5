#include "imbra/core/WorkerPool.h"

#include <algorithm>
#include <memory>

#include <sched.h>

#include "imbra/core/IMBRAException.h"

namespace Imbra {

namespace {

thread_local WorkerPool* currentPool = nullptr;

} // namespace

// One run or start: the tasks, the next index to hand out, and how it went.
// Guarded by the pool's mutex, except task and the counts fixed at start.
struct WorkerPool::Batch {
    Task task;
    int count = 0;
    int next = 0;
    int running = 0;
    // Threads (not the caller) that may take tasks of this batch.
    int threadSlots = 0;
    bool failed = false;
    std::exception_ptr error;
};

WorkerPool::WorkerPool(int threads) : wanted_(std::max(0, threads)) {}

void WorkerPool::startThreads()
{
    if (threadsStarted_)
        return;
    threadsStarted_ = true;
    threads_.reserve(static_cast<std::size_t>(wanted_));
    try {
        for (int i = 0; i < wanted_; ++i)
            threads_.emplace_back([this, i] { work(i + 1); });
    } catch (...) {
        // A thread that cannot be made leaves the pool smaller.
    }
}

WorkerPool::~WorkerPool()
{
    // A batch left running by a caller that was unwound is waited for, and
    // its failure dropped.
    try {
        wait();
    } catch (IMBRAException* e) {
        delete e;
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::record(Batch& batch)
{
    // Called with the mutex held, inside the handler of a task's exception.
    if (!batch.failed) {
        batch.failed = true;
        batch.error = std::current_exception();
        return;
    }
    try {
        throw;
    } catch (IMBRAException* later) {
        delete later;
    } catch (...) {
    }
}

void WorkerPool::drain(Batch& batch, int worker, std::unique_lock<std::mutex>& hold)
{
    // The mutex is held from the test to the count, so that wait() never
    // sees a batch idle while a worker is about to take a task of it.
    while (!batch.failed && batch.next < batch.count) {
        const int index = batch.next++;
        ++batch.running;
        hold.unlock();
        try {
            batch.task(index, worker);
            hold.lock();
        } catch (...) {
            hold.lock();
            record(batch);
        }
        --batch.running;
    }
}

void WorkerPool::work(int worker)
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this, worker] {
            return stopping_ ||
                   (batch_ && batch_->threadSlots >= worker && batch_->next < batch_->count && !batch_->failed);
        });
        if (stopping_)
            return;
        drain(*batch_, worker, hold);
        done_.notify_all();
    }
}

void WorkerPool::start(int count, Task task, int concurrency)
{
    startThreads();
    std::unique_ptr<Batch> batch(new Batch());
    batch->task = std::move(task);
    batch->count = std::max(0, count);
    batch->threadSlots = std::min(static_cast<int>(threads_.size()), std::max(1, concurrency));
    std::unique_lock<std::mutex> hold(mutex_);
    if (batch_)
        throw new IMBRAException(AsciiStringBuffer("WorkerPool::start: a batch is still running"));
    batch_ = batch.release();
    if (threads_.empty()) {
        drain(*batch_, 0, hold);
        return;
    }
    hold.unlock();
    wake_.notify_all();
}

void WorkerPool::wait()
{
    std::unique_ptr<Batch> batch;
    {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!batch_)
            return;
        done_.wait(hold, [this] { return batch_->running == 0 && (batch_->failed || batch_->next >= batch_->count); });
        batch.reset(batch_);
        batch_ = nullptr;
    }
    if (batch->error)
        std::rethrow_exception(batch->error);
}

void WorkerPool::finish()
{
    {
        std::unique_lock<std::mutex> hold(mutex_);
        if (batch_)
            drain(*batch_, 0, hold);
    }
    wait();
}

void WorkerPool::run(int count, const Task& task, int concurrency)
{
    // The caller is one of the workers: the threads take one fewer. A run
    // asked for from inside a task of a batch still running (a decoder that
    // shares out its own work) runs here alone.
    int helpers = std::max(0, std::min(concurrency, workers()) - 1);
    if (helpers > 0) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (batch_)
            helpers = 0;
    }
    if (helpers > 0)
        startThreads();
    if (helpers == 0) {
        for (int index = 0; index < count; ++index)
            task(index, 0);
        return;
    }
    start(count, task, helpers);
    {
        std::unique_lock<std::mutex> hold(mutex_);
        drain(*batch_, 0, hold);
    }
    wait();
}

bool WorkerPool::busy()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return batch_ != nullptr;
}

WorkerPool* WorkerPool::current() { return currentPool; }

WorkerPool::Scope::Scope(WorkerPool& pool) : previous_(currentPool) { currentPool = &pool; }

WorkerPool::Scope::~Scope() { currentPool = previous_; }

int WorkerPool::processorsAllowed()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    // A mask larger than the set (a machine of very many processors).
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int WorkerPool::threadsFor(std::int64_t allowance, std::int64_t bytesPerWorker)
{
    const std::int64_t processors = processorsAllowed();
    const std::int64_t affordable = bytesPerWorker > 0 ? allowance / bytesPerWorker : processors;
    return static_cast<int>(std::max<std::int64_t>(0, std::min(processors, affordable) - 1));
}

} // namespace Imbra
