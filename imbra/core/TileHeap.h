#ifndef IMBRA_CORE_TILEHEAP_H
#define IMBRA_CORE_TILEHEAP_H

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Imbra {

// A budgeted heap of fixed-size blocks for tile memory. Every run of blocks
// is one region; shortages answer null and the caller decides what to do.
class TileHeap {
public:
    virtual ~TileHeap() = default;
    // A region of `blocks` blocks within the budget, or null.
    virtual void* allocate(std::uint32_t blocks, int unused) = 0;
    void* allocate(std::uint32_t blocks) { return allocate(blocks, -1); }
    // A region even when the budget is spent (it still counts against it),
    // or null when no region can be made.
    virtual void* allocateAnyway(std::uint32_t blocks) = 0;
    // Releases the region and clears the caller's pointer.
    virtual void free(void*& region) = 0;
    virtual std::uint32_t freeBlocks() = 0;
    virtual std::uint32_t totalBlocks() = 0;
    virtual std::uint32_t blockBytes() = 0;
};

// The tile heap over anonymous memory mappings, at most 512 regions at once.
class PosixHeap : public TileHeap {
public:
    static constexpr int maximumRegions = 512;

    // A product of 0 selects the default budget of this machine.
    PosixHeap(std::uint32_t blockKilobytes, std::uint32_t blockCount);
    // Regions still allocated are not released here: their holders free them.
    ~PosixHeap() override = default;

    // The default budget in KB: the smaller of half the available virtual
    // address space and 30% of physical memory.
    static std::uint64_t defaultBudgetKilobytes(std::uint64_t availableVirtualKilobytes,
                                                std::uint64_t totalPhysicalKilobytes);
    // The process's available virtual address space in KB.
    static std::uint64_t availableVirtualKilobytes();
    // Total physical memory in KB.
    static std::uint64_t totalPhysicalKilobytes();

    void* allocate(std::uint32_t blocks, int unused) override;
    using TileHeap::allocate;
    void* allocateAnyway(std::uint32_t blocks) override;
    void free(void*& region) override;
    std::uint32_t freeBlocks() override;
    std::uint32_t totalBlocks() override { return totalBlocks_; }
    std::uint32_t blockBytes() override { return blockKilobytes_ * 1024u; }

private:
    void* allocateRegion(std::uint32_t blocks, bool withinBudget);

    struct Region {
        std::uint32_t blocks = 0;
        void* address = nullptr;
        std::size_t bytes = 0;
    };

    std::atomic<std::uint64_t> blocksInUse_{0};
    std::mutex mutex_;
    std::uint32_t blockKilobytes_;
    std::uint32_t totalBlocks_;
    int regionCount_ = 0;
    Region regions_[maximumRegions];
};

} // namespace Imbra

#endif
