#ifndef IMBRA_CORE_LOCKS_H
#define IMBRA_CORE_LOCKS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Imbra {

class IndexedPointerList;

// A lock that its owner may take several times; unlock once per lock.
class MutexLock {
public:
    virtual ~MutexLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Shared (read) and exclusive (write) access to one resource. The integer
// arguments are accepted for compatibility and ignored; both lock calls
// answer true.
class ReadManyWriteOneLock {
public:
    virtual ~ReadManyWriteOneLock() = default;
    virtual bool readLock(int unused = -1) = 0;
    virtual void readUnlock() = 0;
    virtual bool writeLock(int unused = -1) = 0;
    virtual void writeUnlock() = 0;
};

// A manual-reset event.
class Event {
public:
    virtual ~Event() = default;
    // True when the event was signalled within the limit (milliseconds).
    virtual bool wait(int milliseconds) = 0;
    // Waits until the event is signalled; answers true.
    virtual bool wait() = 0;
    // True signals the event, false resets it.
    virtual void set(bool signalled) = 0;
};

// Small, process-unique identifier of the calling thread (never 0).
std::uint32_t currentThreadKey();

// Number of processors, read once per process.
unsigned processorCount();

// The owner-thread lock: one compare-exchange when uncontended, then a spin
// on multi-processor machines, then a sleep on a semaphore that is created at
// the first contention. Re-entrant for its owner.
class OwnerLock {
public:
    OwnerLock();
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    void lock();
    void unlock();
    // Tries for at most `milliseconds` (0: no waiting). `acquired` becomes 1
    // when this call took the lock and 0 when the caller already held it.
    bool tryLock(int& acquired, int milliseconds);
    void unlockIfAcquired(int acquired);
    bool isHeldByCaller() const;

private:
    bool tryTake(std::uint32_t self);
    // Waits for the lock; a negative limit waits without end.
    bool waitForLock(std::uint32_t self, int milliseconds);
    struct Semaphore;
    Semaphore* semaphore();

    std::atomic<std::uint32_t> owner_{0};
    int spinCount_;
    std::atomic<Semaphore*> semaphore_{nullptr};
    std::atomic<int> waiters_{0};
    int depth_ = 0;
};

// A read-many-write-one lock whose waiters sleep. Readers are admitted while
// no writer holds the lock; a writer waits until every reader has left. The
// writer may enter again while it holds the lock; a reader must not ask for
// the write lock it would wait for itself.
class PosixReadWriteLock : public ReadManyWriteOneLock {
public:
    PosixReadWriteLock() = default;
    bool readLock(int unused = -1) override;
    void readUnlock() override;
    bool writeLock(int unused = -1) override;
    void writeUnlock() override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readers_ = 0;
    std::uint32_t writer_ = 0;
    int writerDepth_ = 0;
};

// A manual-reset event, created not signalled.
class PosixEvent : public Event {
public:
    PosixEvent() = default;
    bool wait(int milliseconds) override;
    bool wait() override;
    void set(bool signalled) override;

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool state_ = false;
};

// Scoped holder of a MutexLock.
class MutexHolder {
public:
    struct CreateOnFirstUse {};
    // Locks `lock` when it is not null.
    explicit MutexHolder(MutexLock* lock);
    // Fills an empty slot once (checked again under the session's creation
    // lock) with a lock from the run time, then locks it.
    MutexHolder(MutexLock*& slot, CreateOnFirstUse);
    // Locks the library's process-wide lock.
    MutexHolder();
    ~MutexHolder();
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

private:
    MutexLock* lock_;
};

// Holds the lock of an IndexedPointerList until the holder ends or unlock().
class ListLockHolder {
public:
    explicit ListLockHolder(IndexedPointerList& list);
    ~ListLockHolder();
    ListLockHolder(const ListLockHolder&) = delete;
    ListLockHolder& operator=(const ListLockHolder&) = delete;
    void unlock();

private:
    IndexedPointerList& list_;
    bool held_;
};

} // namespace Imbra

// The library's owner-thread lock (made by RunTimeInterface::createMutex).
class Light_Mutex : public Imbra::MutexLock {
public:
    void lock() override { core_.lock(); }
    void unlock() override { core_.unlock(); }
    bool tryLock(int& acquired, int milliseconds) { return core_.tryLock(acquired, milliseconds); }
    void unlockIfAcquired(int acquired) { core_.unlockIfAcquired(acquired); }

private:
    Imbra::OwnerLock core_;
};

namespace InternalFormats {

// The codecs' own owner-thread lock; behaves as ::Light_Mutex.
class Light_Mutex : public Imbra::MutexLock {
public:
    void lock() override { core_.lock(); }
    void unlock() override { core_.unlock(); }
    bool tryLock(int& acquired, int milliseconds) { return core_.tryLock(acquired, milliseconds); }
    void unlockIfAcquired(int acquired) { core_.unlockIfAcquired(acquired); }

private:
    Imbra::OwnerLock core_;
};

// Scoped holder over InternalFormats::Light_Mutex; the process-wide form
// serialises the codecs that call into non-reentrant libraries.
class MutexHolder {
public:
    struct CreateOnFirstUse {};
    explicit MutexHolder(Imbra::MutexLock* lock);
    MutexHolder(Imbra::MutexLock*& slot, CreateOnFirstUse);
    MutexHolder();
    ~MutexHolder();
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

private:
    Imbra::MutexLock* lock_;
};

} // namespace InternalFormats

#endif
