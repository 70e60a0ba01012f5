/*
 * Guards a mutex with a flag that initialize sets once; lock and unlock test it before touching
 * the mutex, so a call made too early returns a status.
 */
#include "codecs/wavelet/mrsid/mg3/MG3ContainerLock.h"

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

int MG3ContainerLock::initialize()
{
    if (initialized_)
        return MG3StatusLockMisuse;
    initialized_ = true;
    return MG3StatusSuccess;
}

int MG3ContainerLock::lock()
{
    if (!initialized_)
        return MG3StatusLockMisuse;
    mutex_.lock();
    return MG3StatusSuccess;
}

int MG3ContainerLock::unlock()
{
    if (!initialized_)
        return MG3StatusLockMisuse;
    mutex_.unlock();
    return MG3StatusSuccess;
}

} // namespace Sidkit
