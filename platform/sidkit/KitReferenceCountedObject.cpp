/*
 * Counts the owners of a shared object atomically.
 */
#include "platform/sidkit/KitReferenceCountedObject.h"

namespace Sidkit {

void KitReferenceCountedObject::retain() const { references_.fetch_add(1, std::memory_order_relaxed); }

void KitReferenceCountedObject::release() const
{
    // fetch_sub returns the old count, so 1 means the last reference went. acq_rel makes other
    // owners' earlier writes visible before the delete.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int KitReferenceCountedObject::referenceCount() const { return references_.load(std::memory_order_acquire); }

} // namespace Sidkit
