/*
 * Supplies memory from the C heap, from anonymous mappings and from two fixed-size block
 * allocators that a creator picks between by block size. Running out of memory is answered with
 * null, so a bad_alloc from a container is caught and its partial work undone. Each block
 * allocator guards its records with its own lock. Large blocks are separate heap allocations
 * remembered in a set, while small ones share linked pages that are added on demand.
 */
#include "imbra/core/MemoryAllocator.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

void* DefaultMemoryAllocator::allocate(std::size_t bytes) { return std::malloc(bytes); }

void DefaultMemoryAllocator::free(void*& memory)
{
    std::free(memory);
    memory = nullptr;
}

namespace {
// Room in front of each large block for the length of its mapping; 64 bytes
// keep the block itself aligned for any data.
constexpr std::size_t largeHeaderBytes = 64;
} // namespace

void* DefaultLargeMemoryAllocator::allocate(std::size_t bytes)
{
    // Without this check the sum could wrap: SIZE_MAX plus the header would come to only 63 bytes.
    if (bytes > SIZE_MAX - largeHeaderBytes)
        return nullptr;
    const std::size_t total = bytes + largeHeaderBytes;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    *static_cast<std::size_t*>(base) = total;
    // For 100 bytes, 164 are requested and the caller gets the address 64 past the base. free()
    // steps back the same 64 bytes and reads 164 as the length to unmap.
    return static_cast<unsigned char*>(base) + largeHeaderBytes;
}

void DefaultLargeMemoryAllocator::free(void*& memory)
{
    if (memory) {
        void* base = static_cast<unsigned char*>(memory) - largeHeaderBytes;
        munmap(base, *static_cast<std::size_t*>(base));
    }
    memory = nullptr;
}

std::size_t DefaultLargeMemoryAllocator::granularity()
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

DefaultFixedLargeBlockAllocator::DefaultFixedLargeBlockAllocator(std::size_t blockSize, std::size_t maximumBlocks)
    : blockSize_(blockSize), maximumBlocks_(maximumBlocks)
{
}

DefaultFixedLargeBlockAllocator::~DefaultFixedLargeBlockAllocator()
{
    for (void* block : blocks_)
        std::free(block);
}

void* DefaultFixedLargeBlockAllocator::allocateBlock()
{
    Imbra::MutexHolder hold(&lock_);
    if (maximumBlocks_ != 0 && blocks_.size() >= maximumBlocks_)
        return nullptr;
    void* block = std::malloc(blockSize_);
    if (!block)
        return nullptr;
    try {
        // A block that cannot be recorded must not be handed out: free() would not recognise it
        // and the destructor would miss it.
        blocks_.insert(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void DefaultFixedLargeBlockAllocator::free(void*& memory)
{
    {
        Imbra::MutexHolder hold(&lock_);
        // Only an address found in the set reaches std::free; for any other, null included, the
        // caller's pointer is just cleared.
        if (blocks_.erase(memory) != 0)
            std::free(memory);
    }
    memory = nullptr;
}

// A page of equal blocks and its bookkeeping. used equals the number of set bits, and bits at or
// above highWater are clear because those blocks have not been handed out yet.
struct DefaultFixedSmallBlockAllocator::Page {
    Page* next = nullptr;
    std::uint16_t used = 0;
    std::uint16_t capacity = 0;
    std::uint16_t highWater = 0; // bits of the bitmap in use so far
    std::vector<std::uint32_t> bitmap;
    alignas(std::max_align_t) unsigned char data[pageDataBytes];

    bool bit(std::size_t i) const { return (bitmap[i / 32] >> (i % 32)) & 1u; }
    void setBit(std::size_t i) { bitmap[i / 32] |= 1u << (i % 32); }
    void clearBit(std::size_t i) { bitmap[i / 32] &= ~(1u << (i % 32)); }
};

DefaultFixedSmallBlockAllocator::DefaultFixedSmallBlockAllocator(std::size_t blockSize)
    : blockSize_(blockSize), capacity_(blockSize == 0 ? 0 : pageDataBytes / blockSize)
{
}

DefaultFixedSmallBlockAllocator::~DefaultFixedSmallBlockAllocator()
{
    Imbra::MutexHolder hold(&lock_);
    while (pages_) {
        Page* next = pages_->next;
        delete pages_;
        pages_ = next;
    }
}

DefaultFixedSmallBlockAllocator::Page* DefaultFixedSmallBlockAllocator::newPage()
{
    Page* page = new (std::nothrow) Page;
    if (!page)
        return nullptr;
    try {
        // The word count is rounded up. Blocks of 16 bytes give 8183 / 16 = 511 per page, and (511
        // + 31) / 32 = 16 words hold their bits.
        page->bitmap.assign((capacity_ + 31) / 32, 0u);
    } catch (const std::bad_alloc&) {
        delete page;
        return nullptr;
    }
    page->capacity = static_cast<std::uint16_t>(capacity_);
    return page;
}

void* DefaultFixedSmallBlockAllocator::allocateBlock()
{
    if (capacity_ == 0)
        return nullptr;
    Imbra::MutexHolder hold(&lock_);
    Page* last = nullptr;
    // Takes the first page with room. If there is none, last ends on the tail, where the new page
    // is linked.
    for (Page* page = pages_; page; last = page, page = page->next) {
        if (page->used >= page->capacity)
            continue;
        std::size_t index;
        // Untouched blocks go first, so freed ones are reused only once highWater reaches the
        // capacity. The scan below needs no bound because used is less than capacity, which
        // guarantees a clear bit.
        if (page->highWater < page->capacity) {
            index = page->highWater++;
        } else {
            index = 0;
            while (page->bit(index))
                ++index;
        }
        page->setBit(index);
        ++page->used;
        return page->data + index * blockSize_;
    }
    Page* page = newPage();
    if (!page)
        return nullptr;
    if (last)
        last->next = page;
    else
        pages_ = page;
    // The new page's first block is taken at once, so no page stays in the list with nothing in
    // use.
    page->highWater = 1;
    page->setBit(0);
    page->used = 1;
    return page->data;
}

void DefaultFixedSmallBlockAllocator::free(void*& memory)
{
    auto* address = static_cast<unsigned char*>(memory);
    Imbra::MutexHolder hold(&lock_);
    Page* previous = nullptr;
    for (Page* page = pages_; page; previous = page, page = page->next) {
        if (address < page->data || address >= page->data + pageDataBytes)
            continue;
        // Bytes left over after the last whole block are rejected by the next test. With 16-byte
        // blocks, 511 of them end at offset 8176, so offset 8180 gives index 511, which highWater
        // never exceeds.
        const std::size_t index = static_cast<std::size_t>(address - page->data) / blockSize_;
        if (index >= page->highWater || !page->bit(index))
            return; // not a block in use: nothing to free
        page->clearBit(index);
        if (--page->used == 0) {
            if (previous)
                previous->next = page->next;
            else
                pages_ = page->next;
            delete page;
        }
        return;
    }
}

std::size_t DefaultFixedSmallBlockAllocator::pageCount()
{
    Imbra::MutexHolder hold(&lock_);
    std::size_t n = 0;
    for (Page* page = pages_; page; page = page->next)
        ++n;
    return n;
}

Imbra::FixedBlockAllocatorInterface* DefaultFixedBlockHeapCreator::createAllocator(std::size_t blockSize,
                                                                                  std::size_t initialBytes,
                                                                                  std::size_t maximumBlocks)
{
    if (blockSize == 0)
        return nullptr;
    // A size of 255 gets the paged allocator and 256 the heap-backed one. The block limit is
    // passed only to the latter.
    if (blockSize < 256)
        return new (std::nothrow) DefaultFixedSmallBlockAllocator(blockSize);
    return new (std::nothrow) DefaultFixedLargeBlockAllocator(blockSize, maximumBlocks);
}
