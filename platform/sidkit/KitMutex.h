#ifndef PLATFORM_SIDKIT_KITMUTEX_H
#define PLATFORM_SIDKIT_KITMUTEX_H

// The kit's mutex: recursive, so that an operation holding it may call
// another that takes it again on the same thread.

#include <mutex>

namespace Sidkit {

class KitMutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a kit mutex for its own lifetime.
class KitMutexHolder {
public:
    explicit KitMutexHolder(KitMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~KitMutexHolder() { mutex_.unlock(); }
    KitMutexHolder(const KitMutexHolder&) = delete;
    KitMutexHolder& operator=(const KitMutexHolder&) = delete;

private:
    KitMutex& mutex_;
};

} // namespace Sidkit

#endif
