#ifndef IMBRA_CORE_INDEXEDPOINTERLIST_H
#define IMBRA_CORE_INDEXEDPOINTERLIST_H

// Object pointers with stable integer indexes: an entry keeps its index
// until it is released, and freed slots are reused by later additions. The
// list does not own what it points to. It is not thread-safe by itself;
// users that share one create its lock and hold it around add and remove.

#include <climits>
#include <vector>

class Light_Mutex;

namespace Imbra {

class IndexedPointerList {
public:
    explicit IndexedPointerList(int limit = INT_MAX);
    ~IndexedPointerList();
    IndexedPointerList(const IndexedPointerList&) = delete;
    IndexedPointerList& operator=(const IndexedPointerList&) = delete;

    // Empties the list (the lock is deleted) and keeps the limit.
    void initialise(int limit);
    // Creates the list's lock through the session's run time, once.
    void createLock();
    // Without a lock both do nothing; unlock answers 0 then, 1 otherwise.
    void lock();
    int unlock();

    // The entry's index: the last released slot when it is still free, else
    // the first free slot, else a new slot at the end.
    int add(void* pointer);
    // Number of entries.
    int count() const;
    // Number of slots, free ones included: walks go from 0 to size().
    int size() const;
    // The slot's content, null for a free slot or an index outside the list.
    void* at(int index) const;
    // Frees the slot; answers size(). A slot that holds nothing is left as
    // it is.
    int release(int index);
    // Frees the first slot holding the pointer, if any.
    void remove(void* pointer);
    int limit() const;
    // Deletes the lock and frees the slots (not the objects).
    void destroy();

private:
    int hint_;
    std::vector<void*> slots_;
    int freeCount_;
    int limit_;
    Light_Mutex* lock_;
};

} // namespace Imbra

#endif
