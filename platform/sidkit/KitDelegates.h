#ifndef PLATFORM_SIDKIT_KITDELEGATES_H
#define PLATFORM_SIDKIT_KITDELEGATES_H

// Callbacks a user hands to an image stage: told how far a scene read has
// come, and asked whether it should stop.

namespace Sidkit {

class KitProgressDelegate {
public:
    virtual ~KitProgressDelegate() = default;
    // A fraction from 0 to 1.
    virtual void setProgress(double fraction) = 0;
};

class KitInterruptDelegate {
public:
    virtual ~KitInterruptDelegate() = default;
    // True stops the work; the stage then answers KitStatusInterrupted.
    virtual bool isInterrupted() = 0;
};

} // namespace Sidkit

#endif
