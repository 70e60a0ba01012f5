/*
 * Hands out integer indexes for pointers and reuses the slots of released ones. Null marks a free
 * slot, freeCount_ says how many there are, and hint_ remembers the slot released last, so that
 * add can try it before searching. Removal by pointer ends in release, which keeps both in step
 * with the slots. createLock needs a running session, because the mutex comes from its run time.
 */
#include "imbra/core/IndexedPointerList.h"

#include "imbra/core/IMBRASession.h"
#include "imbra/core/Locks.h"
#include "imbra/core/RunTimeInterface.h"

namespace Imbra {

IndexedPointerList::IndexedPointerList(int limit)
    : hint_(0), freeCount_(0), limit_(limit), lock_(nullptr)
{
}

IndexedPointerList::~IndexedPointerList() { destroy(); }

void IndexedPointerList::initialise(int limit)
{
    destroy();
    limit_ = limit;
}

void IndexedPointerList::createLock()
{
    if (!lock_)
        lock_ = theSession()->runTime()->createMutex();
}

void IndexedPointerList::lock()
{
    if (lock_)
        lock_->lock();
}

int IndexedPointerList::unlock()
{
    if (!lock_)
        return 0;
    lock_->unlock();
    return 1;
}

// With slots 0 to 2 filled, releasing 0 and then 2 leaves hint_ at 2: the next add answers 2, the
// one after it searches and answers 0, and a third appends slot 3. The pointer must not be null,
// or its slot would look free.
int IndexedPointerList::add(void* pointer)
{
    int size = this->size();
    if (hint_ < size) {
        if (!slots_[hint_]) {
            slots_[hint_] = pointer;
            --freeCount_;
            return hint_;
        }
        if (freeCount_ > 0) {
            for (int i = 0; i < size; ++i) {
                if (!slots_[i]) {
                    slots_[i] = pointer;
                    --freeCount_;
                    return i;
                }
            }
        }
    }
    slots_.push_back(pointer);
    hint_ = size + 1;
    return size;
}

int IndexedPointerList::count() const { return size() - freeCount_; }

int IndexedPointerList::size() const { return static_cast<int>(slots_.size()); }

void* IndexedPointerList::at(int index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    return slots_[index];
}

int IndexedPointerList::release(int index)
{
    if (index >= 0 && index < size() && slots_[index]) {
        slots_[index] = nullptr;
        ++freeCount_;
        hint_ = index;
    }
    return size();
}

void IndexedPointerList::remove(void* pointer)
{
    for (int i = 0; i < size(); ++i) {
        if (slots_[i] == pointer) {
            release(i);
            return;
        }
    }
}

int IndexedPointerList::limit() const { return limit_; }

void IndexedPointerList::destroy()
{
    delete lock_;
    lock_ = nullptr;
    slots_.clear();
    slots_.shrink_to_fit();
    hint_ = 0;
    freeCount_ = 0;
}

} // namespace Imbra
