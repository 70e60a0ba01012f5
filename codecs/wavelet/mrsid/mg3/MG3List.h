#ifndef CODECS_WAVELET_MRSID_MG3_MG3LIST_H
#define CODECS_WAVELET_MRSID_MG3_MG3LIST_H

// The list the MG3 code keeps everything in (images, proxies, packets,
// metadata descriptors): insertion order, walked with its iterators. Storage
// that cannot be allocated throws LTUtilException with code 8, which the
// operations that can return a status turn back into one.

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

template <class T>
using MG3ListIterator = typename std::vector<T>::iterator;
template <class T>
using MG3ListConstIterator = typename std::vector<T>::const_iterator;

template <class T>
class MG3List {
public:
    MG3ListIterator<T> begin() { return items_.begin(); }
    MG3ListIterator<T> end() { return items_.end(); }
    MG3ListConstIterator<T> begin() const { return items_.begin(); }
    MG3ListConstIterator<T> end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }

    void append(T item)
    {
        try {
            items_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            throw LTUtilException(KitStatusOutOfMemory);
        } catch (const std::length_error&) {
            throw LTUtilException(KitStatusOutOfMemory);
        }
    }
    bool contains(const T& item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
    // Takes the first entry equal to item out; false when there is none.
    bool remove(const T& item)
    {
        const auto found = std::find(items_.begin(), items_.end(), item);
        if (found == items_.end())
            return false;
        items_.erase(found);
        return true;
    }
    MG3ListIterator<T> erase(MG3ListIterator<T> position) { return items_.erase(position); }
    void clear() { items_.clear(); }

private:
    std::vector<T> items_;
};

} // namespace Sidkit

#endif
