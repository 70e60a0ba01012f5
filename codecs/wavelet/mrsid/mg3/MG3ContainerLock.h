#ifndef CODECS_WAVELET_MRSID_MG3_MG3CONTAINERLOCK_H
#define CODECS_WAVELET_MRSID_MG3_MG3CONTAINERLOCK_H

// The lock of one MG3 container, held around every lookup in its packet
// database. It must be initialised once before use; using it before, or
// initialising it again, answers 3010.

#include "platform/sidkit/KitMutex.h"

namespace Sidkit {

class MG3ContainerLock {
public:
    int initialize();
    int lock();
    int unlock();

private:
    KitMutex mutex_;
    bool initialized_ = false;
};

} // namespace Sidkit

#endif
