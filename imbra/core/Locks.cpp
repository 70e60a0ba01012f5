/*
 * Provides mutual exclusion and signalling between threads, plus scoped holders that lock in their
 * constructors and unlock in their destructors. An OwnerLock keeps the key of its owning thread, 0
 * meaning free; a contender goes from one atomic attempt to spinning, then to sleeping on a
 * semaphore that the releasing thread posts. The read-write lock and the event instead keep plain
 * state under a std::mutex and sleep on a condition variable. Both MutexHolder classes can also
 * create the lock for an empty shared slot.
 */
#include "imbra/core/Locks.h"

#include "imbra/core/IMBRASession.h"
#include "imbra/core/IndexedPointerList.h"
#include "imbra/core/RunTimeInterface.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <semaphore.h>
#include <thread>

namespace Imbra {

std::uint32_t currentThreadKey()
{
    // Keys start at 1 because the locks store 0 to mean that nobody owns them.
    static std::atomic<std::uint32_t> nextKey{1};
    thread_local const std::uint32_t key = nextKey.fetch_add(1);
    return key;
}

unsigned processorCount()
{
    static const unsigned count = [] {
        unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 1u : n;
    }();
    return count;
}

namespace {
// Tells the processor that this is a spin-wait loop.
inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

struct OwnerLock::Semaphore {
    sem_t handle;
    Semaphore() { sem_init(&handle, 0, 0); }
    ~Semaphore() { sem_destroy(&handle); }
};

// On a single processor the owner cannot run while another thread spins, so contenders go straight
// to sleep.
OwnerLock::OwnerLock() : spinCount_(processorCount() > 1 ? 10000 : 0) {}

OwnerLock::~OwnerLock() { delete semaphore_.load(); }

bool OwnerLock::isHeldByCaller() const
{
    // Relaxed order is enough: only the calling thread stores its own key, so another thread's
    // change cannot make this comparison true.
    return owner_.load(std::memory_order_relaxed) == currentThreadKey();
}

bool OwnerLock::tryTake(std::uint32_t self)
{
    std::uint32_t expected = 0;
    return owner_.compare_exchange_strong(expected, self);
}

OwnerLock::Semaphore* OwnerLock::semaphore()
{
    Semaphore* installed = semaphore_.load();
    if (installed)
        return installed;
    auto* made = new Semaphore;
    if (semaphore_.compare_exchange_strong(installed, made))
        return made;
    delete made; // another thread installed one first
    // The failed exchange has written the winner's pointer into installed.
    return installed;
}

bool OwnerLock::waitForLock(std::uint32_t self, int milliseconds)
{
    Semaphore* sem = semaphore();
    timespec deadline{};
    if (milliseconds >= 0) {
        // The deadline is absolute, so repeated waits do not stretch the limit. One carry is
        // enough because the nanosecond sum stays below two seconds: 2,750 ms after 5 s
        // 400,000,000 ns gives 7 s 1,150,000,000 ns, then 8 s 150,000,000 ns.
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    // Counting ourselves before the last attempt means a releaser that frees
    // the lock after that attempt sees us and posts the semaphore.
    waiters_.fetch_add(1);
    bool taken = false;
    // A wake-up only hints that the lock may be free, as a spinning or newly arrived thread can
    // take it first. Each one therefore leads back to an attempt, and so does a wait interrupted
    // by a signal.
    for (;;) {
        if (tryTake(self)) {
            taken = true;
            break;
        }
        int rc;
        if (milliseconds < 0)
            rc = sem_wait(&sem->handle);
        else
            rc = sem_clockwait(&sem->handle, CLOCK_MONOTONIC, &deadline);
        if (rc == -1 && errno == ETIMEDOUT) {
            taken = tryTake(self);
            break;
        }
    }
    waiters_.fetch_sub(1);
    return taken;
}

void OwnerLock::lock()
{
    const std::uint32_t self = currentThreadKey();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    if (!tryTake(self)) {
        bool taken = false;
        for (int i = 0; i < spinCount_ && !taken; ++i) {
            pause();
            taken = owner_.load(std::memory_order_relaxed) == 0 && tryTake(self);
        }
        if (!taken)
            waitForLock(self, -1);
    }
    depth_ = 1;
}

bool OwnerLock::tryLock(int& acquired, int milliseconds)
{
    const std::uint32_t self = currentThreadKey();
    if (owner_.load(std::memory_order_relaxed) == self) {
        // The depth is not raised here, so the caller must pair this with unlockIfAcquired(), not
        // unlock(). With depth 1, acquired is 0, the paired call does nothing and the outer hold
        // stays at 1.
        acquired = 0;
        return true;
    }
    bool taken = tryTake(self);
    // A limit of zero or less gets only the attempt above; a negative value does not mean an
    // endless wait here as it does in waitForLock().
    for (int i = 0; i < spinCount_ && !taken && milliseconds > 0; ++i) {
        pause();
        taken = owner_.load(std::memory_order_relaxed) == 0 && tryTake(self);
    }
    if (!taken && milliseconds > 0)
        taken = waitForLock(self, milliseconds);
    acquired = taken ? 1 : 0;
    if (taken)
        depth_ = 1;
    return taken;
}

void OwnerLock::unlockIfAcquired(int acquired)
{
    if (acquired == 1)
        unlock();
}

void OwnerLock::unlock()
{
    if (--depth_ > 0)
        return;
    // The order matters: this thread frees the lock and then reads the count, while a waiter
    // counts itself and then tries the lock. Either the waiter finds it free or it is seen here. A
    // counted waiter has already installed the semaphore, so the pointer loaded below is not null.
    owner_.store(0);
    const int waiting = waiters_.load();
    if (waiting > 0) {
        Semaphore* sem = semaphore_.load();
        int pending = 0;
        sem_getvalue(&sem->handle, &pending);
        // A pending post already guarantees a wake-up; more would only spin.
        if (pending < waiting)
            sem_post(&sem->handle);
    }
}

bool PosixReadWriteLock::readLock(int)
{
    std::unique_lock<std::mutex> hold(mutex_);
    // Only an active writer blocks readers; a waiting one does not hold back new arrivals.
    changed_.wait(hold, [this] { return writer_ == 0; });
    ++readers_;
    return true;
}

void PosixReadWriteLock::readUnlock()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Writers alone wait on the reader count, and only its fall to zero can let one in.
    if (--readers_ == 0)
        changed_.notify_all();
}

bool PosixReadWriteLock::writeLock(int)
{
    const std::uint32_t self = currentThreadKey();
    std::unique_lock<std::mutex> hold(mutex_);
    if (writer_ == self) {
        ++writerDepth_;
        return true;
    }
    changed_.wait(hold, [this] { return writer_ == 0 && readers_ == 0; });
    writer_ = self;
    writerDepth_ = 1;
    return true;
}

void PosixReadWriteLock::writeUnlock()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (--writerDepth_ > 0)
        return;
    writer_ = 0;
    changed_.notify_all();
}

bool PosixEvent::wait(int milliseconds)
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (milliseconds < 0) {
        signalled_.wait(hold, [this] { return state_; });
        return true;
    }
    // Answers the state found at wake-up or at timeout, so a limit of 0 simply polls the event.
    return signalled_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return state_; });
}

bool PosixEvent::wait() { return wait(-1); }

void PosixEvent::set(bool signalled)
{
    std::lock_guard<std::mutex> hold(mutex_);
    state_ = signalled;
    if (signalled)
        signalled_.notify_all();
}

MutexHolder::MutexHolder(MutexLock* lock) : lock_(lock)
{
    if (lock_)
        lock_->lock();
}

namespace {
MutexLock* processWideLock = nullptr;

// The slot is read without a lock first; the acquire and release pair makes
// a lock stored by one thread complete for every thread that sees it.
MutexLock* fillSlot(MutexLock*& slot)
{
    MutexLock* lock = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (lock)
        return lock;
    IMBRASession* session = theSession();
    MutexHolder creation(session->creationLock());
    lock = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!lock) {
        lock = session->runTime()->createMutex();
        __atomic_store_n(&slot, lock, __ATOMIC_RELEASE);
    }
    return lock;
}
} // namespace

// The creation lock is released when fillSlot() returns, so it is not held while waiting for the
// slot's own lock.
MutexHolder::MutexHolder(MutexLock*& slot, CreateOnFirstUse) : lock_(fillSlot(slot)) { lock_->lock(); }

MutexHolder::MutexHolder() : MutexHolder(processWideLock, CreateOnFirstUse{}) {}

MutexHolder::~MutexHolder()
{
    if (lock_)
        lock_->unlock();
}

ListLockHolder::ListLockHolder(IndexedPointerList& list) : list_(list), held_(true) { list_.lock(); }

ListLockHolder::~ListLockHolder() { unlock(); }

void ListLockHolder::unlock()
{
    // The flag lets an early unlock() be followed by the destructor without releasing the list
    // twice.
    if (held_)
        list_.unlock();
    held_ = false;
}

} // namespace Imbra

namespace InternalFormats {

namespace {
std::mutex codecSlotCreation;
Imbra::MutexLock* processWideCodecLock = nullptr;

Imbra::MutexLock* fillSlot(Imbra::MutexLock*& slot)
{
    // Every call takes this mutex, so the slot needs no atomic access, and filling it needs no
    // session.
    std::lock_guard<std::mutex> hold(codecSlotCreation);
    if (!slot)
        slot = new Light_Mutex;
    return slot;
}
} // namespace

MutexHolder::MutexHolder(Imbra::MutexLock* lock) : lock_(lock)
{
    if (lock_)
        lock_->lock();
}

MutexHolder::MutexHolder(Imbra::MutexLock*& slot, CreateOnFirstUse) : lock_(fillSlot(slot))
{
    lock_->lock();
}

MutexHolder::MutexHolder() : MutexHolder(processWideCodecLock, CreateOnFirstUse{}) {}

MutexHolder::~MutexHolder()
{
    if (lock_)
        lock_->unlock();
}

} // namespace InternalFormats
