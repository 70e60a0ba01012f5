#pragma once
// Ordered collection of reference-counted objects; the collection holds a
// reference to each item.

#include <vector>

#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

template <class T>
class FdoCollection : public FdoIDisposable {
public:
    FdoInt32 GetCount() const { return static_cast<FdoInt32>(m_items.size()); }

    // A new reference to item index; throws FdoException when out of range.
    T* GetItem(FdoInt32 index) const
    {
        if (index < 0 || index >= GetCount())
            throw FdoException::Create(u"collection index out of range");
        return FdoAddRef(m_items[static_cast<size_t>(index)].get());
    }

    // Returns the index of the new item; a null item is refused.
    FdoInt32 Add(T* item)
    {
        if (!item)
            throw FdoException::Create(u"a null item cannot be added to a collection");
        m_items.emplace_back(FdoAddRef(item));
        return GetCount() - 1;
    }

    void Clear() { m_items.clear(); }

protected:
    FdoCollection() = default;
    const std::vector<FdoPtr<T>>& Items() const { return m_items; }

private:
    std::vector<FdoPtr<T>> m_items;
};
