#ifndef IMBRA_CORE_PAGEDTABLE_H
#define IMBRA_CORE_PAGEDTABLE_H

// A table of one entry per tile (or per row of tiles) of an image, that
// holds memory only for the entries in use: entries live in pages of 256,
// and page pointers in chunks of 256, each made when an entry of theirs is
// first asked for. An empty table costs one pointer per 65,536 entries, so
// that an image of any claimed size costs next to nothing until its tiles
// are used. Pages and chunks are made by one thread at a time (the owner's
// lock); an entry may be looked up without that lock, since a page, once
// made, stays until the table is reset.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace Imbra {

template <class Entry>
class PagedTable {
public:
    static constexpr int PageShift = 8;
    static constexpr int PageEntries = 1 << PageShift;
    static constexpr int ChunkShift = 8;
    static constexpr int ChunkPages = 1 << ChunkShift;

    PagedTable() = default;
    ~PagedTable() { clear(); }
    PagedTable(const PagedTable&) = delete;
    PagedTable& operator=(const PagedTable&) = delete;
    PagedTable(PagedTable&& other) noexcept { swap(other); }
    PagedTable& operator=(PagedTable&& other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }

    // Empties the table and makes room for the directory of `count`
    // entries (std::bad_alloc when there is none).
    void reset(std::int64_t count)
    {
        clear();
        const std::int64_t chunks = (count + ChunkEntries - 1) / ChunkEntries;
        if (chunks <= 0)
            return;
        chunks_ = new std::atomic<std::atomic<Page*>*>[std::size_t(chunks)]();
        chunkCount_ = chunks;
    }

    // The entry, or null while its page was never made.
    Entry* find(std::int64_t index) const
    {
        const std::int64_t chunk = index >> (PageShift + ChunkShift);
        if (index < 0 || chunk >= chunkCount_)
            return nullptr;
        std::atomic<Page*>* pages = chunks_[chunk].load(std::memory_order_acquire);
        if (!pages)
            return nullptr;
        Page* page = pages[(index >> PageShift) & (ChunkPages - 1)].load(std::memory_order_acquire);
        return page ? page->entries + (index & (PageEntries - 1)) : nullptr;
    }

    // The entry, its page made (value-initialised) when it has none; the
    // caller holds the owner's lock. The index lies inside the table.
    Entry& at(std::int64_t index)
    {
        std::atomic<std::atomic<Page*>*>& chunk = chunks_[index >> (PageShift + ChunkShift)];
        std::atomic<Page*>* pages = chunk.load(std::memory_order_acquire);
        if (!pages) {
            pages = new std::atomic<Page*>[ChunkPages]();
            chunk.store(pages, std::memory_order_release);
        }
        std::atomic<Page*>& slot = pages[(index >> PageShift) & (ChunkPages - 1)];
        Page* page = slot.load(std::memory_order_acquire);
        if (!page) {
            page = new Page();
            slot.store(page, std::memory_order_release);
        }
        return page->entries[index & (PageEntries - 1)];
    }

    // Calls visit(index, entry) for every entry of every page made, in
    // index order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (std::int64_t chunk = 0; chunk < chunkCount_; ++chunk) {
            std::atomic<Page*>* pages = chunks_[chunk].load(std::memory_order_acquire);
            for (int p = 0; pages && p < ChunkPages; ++p)
                if (Page* page = pages[p].load(std::memory_order_acquire))
                    for (int i = 0; i < PageEntries; ++i)
                        visit((((chunk << ChunkShift) + p) << PageShift) + i, page->entries[i]);
        }
    }

    void clear()
    {
        for (std::int64_t chunk = 0; chunk < chunkCount_; ++chunk)
            if (std::atomic<Page*>* pages = chunks_[chunk].load(std::memory_order_relaxed)) {
                for (int p = 0; p < ChunkPages; ++p)
                    delete pages[p].load(std::memory_order_relaxed);
                delete[] pages;
            }
        delete[] chunks_;
        chunks_ = nullptr;
        chunkCount_ = 0;
    }

private:
    static constexpr std::int64_t ChunkEntries = std::int64_t(PageEntries) * ChunkPages;

    struct Page {
        Entry entries[PageEntries]{};
    };

    void swap(PagedTable& other) noexcept
    {
        std::swap(chunks_, other.chunks_);
        std::swap(chunkCount_, other.chunkCount_);
    }

    std::atomic<std::atomic<Page*>*>* chunks_ = nullptr;
    std::int64_t chunkCount_ = 0;
};

} // namespace Imbra

#endif
