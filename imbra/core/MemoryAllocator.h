#ifndef IMBRA_CORE_MEMORYALLOCATOR_H
#define IMBRA_CORE_MEMORYALLOCATOR_H

#include "imbra/core/Locks.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace Imbra {

// A replaceable source of memory. Failures answer null; nothing throws.
class MemoryAllocatorInterface {
public:
    virtual ~MemoryAllocatorInterface() = default;
    virtual void* allocate(std::size_t bytes) = 0;
    virtual void free(void*& memory) = 0;
    virtual std::size_t granularity() = 0;
};

// Hands out blocks of one size; allocate() ignores its byte count.
class FixedBlockAllocatorInterface : public MemoryAllocatorInterface {
public:
    virtual std::size_t blockSize() = 0;
    virtual void* allocateBlock() = 0;
};

// Makes fixed-block allocators, owned by the caller (null when the block size
// is 0).
class FixedBlockHeapCreatorInterface {
public:
    virtual ~FixedBlockHeapCreatorInterface() = default;
    virtual FixedBlockAllocatorInterface* createAllocator(std::size_t blockSize, std::size_t initialBytes,
                                                          std::size_t maximumBlocks) = 0;
    virtual FixedBlockAllocatorInterface* createAllocator(std::size_t blockSize, std::size_t initialBytes) = 0;
};

} // namespace Imbra

// The object allocator: the C run time's heap.
class DefaultMemoryAllocator : public Imbra::MemoryAllocatorInterface {
public:
    void* allocate(std::size_t bytes) override;
    void free(void*& memory) override;
    std::size_t granularity() override { return 1; }
};

// The large-block allocator: every block is its own anonymous mapping, given
// back to the system when freed.
class DefaultLargeMemoryAllocator : public Imbra::MemoryAllocatorInterface {
public:
    void* allocate(std::size_t bytes) override;
    void free(void*& memory) override;
    std::size_t granularity() override;
};

// Blocks of 256 bytes or more, each from the C heap, tracked so that the
// allocator's end frees whatever is still allocated. A maximum of 0 blocks
// means no limit.
class DefaultFixedLargeBlockAllocator : public Imbra::FixedBlockAllocatorInterface {
public:
    DefaultFixedLargeBlockAllocator(std::size_t blockSize, std::size_t maximumBlocks);
    ~DefaultFixedLargeBlockAllocator() override;
    void* allocate(std::size_t bytes) override { return allocateBlock(); }
    void free(void*& memory) override;
    std::size_t granularity() override { return blockSize_; }
    std::size_t blockSize() override { return blockSize_; }
    void* allocateBlock() override;

private:
    std::size_t blockSize_;
    std::size_t maximumBlocks_;
    Light_Mutex lock_;
    std::unordered_set<void*> blocks_;
};

// Blocks below 256 bytes carved from pages of 8,183 data bytes, with one
// occupancy bit per block. Fresh pages are filled in address order; a page is
// given back as soon as its last block is freed.
class DefaultFixedSmallBlockAllocator : public Imbra::FixedBlockAllocatorInterface {
public:
    static constexpr std::size_t pageDataBytes = 8183;

    explicit DefaultFixedSmallBlockAllocator(std::size_t blockSize);
    ~DefaultFixedSmallBlockAllocator() override;
    void* allocate(std::size_t bytes) override { return allocateBlock(); }
    // Frees the block; the caller's pointer is left as it was.
    void free(void*& memory) override;
    std::size_t granularity() override { return blockSize_; }
    std::size_t blockSize() override { return blockSize_; }
    void* allocateBlock() override;

    std::size_t pageCount();
    std::size_t blocksPerPage() const { return capacity_; }

private:
    struct Page;
    Page* newPage();

    std::size_t blockSize_;
    std::size_t capacity_;
    Page* pages_ = nullptr;
    Light_Mutex lock_;
};

// Small-block allocators below 256 bytes, large-block ones from 256 up.
class DefaultFixedBlockHeapCreator : public Imbra::FixedBlockHeapCreatorInterface {
public:
    Imbra::FixedBlockAllocatorInterface* createAllocator(std::size_t blockSize, std::size_t initialBytes,
                                                         std::size_t maximumBlocks) override;
    Imbra::FixedBlockAllocatorInterface* createAllocator(std::size_t blockSize, std::size_t initialBytes) override
    {
        return createAllocator(blockSize, initialBytes, 0);
    }
};

#endif
