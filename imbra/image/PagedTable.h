#ifndef IMBRA_IMAGE_PAGEDTABLE_H
#define IMBRA_IMAGE_PAGEDTABLE_H

// One entry per tile of an image, held in pages of 256 entries that are made
// when an entry of theirs is first asked for: an image of any claimed size
// costs its directory (one pointer a page) until its tiles are used. Pages
// are made by one thread at a time (the owner's lock); an entry may be
// looked up without that lock, since a page, once made, stays until the
// table is reset.

#include <atomic>
#include <cstdint>
#include <new>

namespace Imbra {

template <class Entry>
class PagedTable {
public:
    static constexpr int PageShift = 8;
    static constexpr int PageEntries = 1 << PageShift;

    PagedTable() = default;
    ~PagedTable() { clear(); }
    PagedTable(const PagedTable&) = delete;
    PagedTable& operator=(const PagedTable&) = delete;

    // Empties the table and makes room for the directory of `count`
    // entries (std::bad_alloc when there is none).
    void reset(std::int64_t count)
    {
        clear();
        const std::int64_t pages = (count + PageEntries - 1) / PageEntries;
        if (pages <= 0)
            return;
        directory_ = new std::atomic<Entry*>[std::size_t(pages)]();
        pages_ = pages;
    }

    // The entry, or null while its page was never made.
    Entry* find(std::int64_t index) const
    {
        const std::int64_t page = index >> PageShift;
        if (index < 0 || page >= pages_)
            return nullptr;
        Entry* entries = directory_[page].load(std::memory_order_acquire);
        return entries ? entries + (index & (PageEntries - 1)) : nullptr;
    }

    // The entry, its page made (value-initialised) when it has none; the
    // caller holds the owner's lock. The index lies inside the table.
    Entry& at(std::int64_t index)
    {
        std::atomic<Entry*>& slot = directory_[index >> PageShift];
        Entry* entries = slot.load(std::memory_order_acquire);
        if (!entries) {
            entries = new Entry[PageEntries]();
            slot.store(entries, std::memory_order_release);
        }
        return entries[index & (PageEntries - 1)];
    }

    // Calls visit(index, entry) for every entry of every page made, in
    // index order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (std::int64_t page = 0; page < pages_; ++page)
            if (Entry* entries = directory_[page].load(std::memory_order_acquire))
                for (int i = 0; i < PageEntries; ++i)
                    visit((page << PageShift) + i, entries[i]);
    }

    void clear()
    {
        for (std::int64_t page = 0; page < pages_; ++page)
            delete[] directory_[page].load(std::memory_order_relaxed);
        delete[] directory_;
        directory_ = nullptr;
        pages_ = 0;
    }

private:
    std::atomic<Entry*>* directory_ = nullptr;
    std::int64_t pages_ = 0;
};

} // namespace Imbra

#endif
