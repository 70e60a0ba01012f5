#ifndef IMBRA_CORE_WORKERPOOL_H
#define IMBRA_CORE_WORKERPOOL_H

// Worker threads of one conversion. The library starts no thread of its
// own anywhere else: a conversion makes a pool for the length of its call,
// makes it current on its thread for that time, and the pool's destructor
// joins every thread before the conversion returns. Code that can share its
// work out (band decoders and encoders, resampling passes) asks for the
// current pool and, without one, does the work alone as before:
//
//     WorkerPool pool(WorkerPool::threadsFor(allowance, bytesPerWorker));
//     WorkerPool::Scope scope(pool);
//     ...
//     if (WorkerPool* workers = WorkerPool::current())
//         workers->run(bands, [&](int band, int worker) { decode(band, scratch[worker]); });
//
// Tasks must not touch what another task writes; a task that throws stops
// the tasks not yet begun, and the first exception is thrown again on the
// calling thread once every running task has returned (a library exception
// of a later task is deleted).

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Imbra {

class WorkerPool {
public:
    using Task = std::function<void(int index, int worker)>;

    // threads: the workers besides the calling thread, started when the
    // first batch needs them; 0 runs every task on the caller.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Workers a run may use: the threads and the caller.
    int workers() const { return (threadsStarted_ ? static_cast<int>(threads_.size()) : wanted_) + 1; }

    // Runs task(index, worker) for index 0 .. count - 1 on at most
    // concurrency workers, the calling thread among them, and returns when
    // all are done. worker is 0 .. workers() - 1, one task at a time each.
    // Called while a batch of the pool runs, it runs every task on the
    // caller, as worker 0.
    void run(int count, const Task& task, int concurrency);
    void run(int count, const Task& task) { run(count, task, workers()); }

    // Starts the tasks on the threads alone (worker 1 .. workers() - 1;
    // with no threads they run here and now), so that the caller can work
    // beside them; wait() returns when they are done. One batch at a time.
    void start(int count, Task task, int concurrency);
    void wait();
    // Takes the tasks of the started batch that no thread has begun on the
    // calling thread (as worker 0), then waits as wait() does.
    void finish();
    // Whether a batch runs (started and not yet waited for, or running).
    bool busy();

    // The pool made current on this thread, or null.
    static WorkerPool* current();

    // Makes a pool current on this thread for its lifetime.
    class Scope {
    public:
        explicit Scope(WorkerPool& pool);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WorkerPool* previous_;
    };

    // The threads a pool needs beside the caller so that each worker has
    // bytesPerWorker of allowance: at most the processors the calling
    // thread may run on (its affinity mask: a container's or a core
    // limit's), at least none. The allowance wins over the processors.
    static int threadsFor(std::int64_t allowance, std::int64_t bytesPerWorker);
    // The processors the calling thread may run on.
    static int processorsAllowed();

private:
    struct Batch;
    void work(int worker);
    // Takes and runs the batch's tasks until none is left.
    void drain(Batch& batch, int worker, std::unique_lock<std::mutex>& hold);
    void record(Batch& batch);

    void startThreads();

    int wanted_;
    bool threadsStarted_ = false;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Batch* batch_ = nullptr;
    bool stopping_ = false;
};

} // namespace Imbra

#endif
