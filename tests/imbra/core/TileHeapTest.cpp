/*
 * Checks a heap that hands out regions measured in blocks, here of 16 KB, against a budget of
 * blocks. Two limits act separately: the budget, which allocateAnyway may exceed, and a fixed
 * table of regions, which it may not. Freeing a region returns both its blocks and its table
 * entry.
 */
#include "imbra/core/TileHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(TileHeap, DefaultBudgetIsTheSmallerOfHalfTheAddressSpaceAndThirtyPercentOfMemory)
{
    struct Case { std::uint64_t virtualKb, physicalKb, budgetKb; };
    // In the first row half the address space is 1048576 KB and 30% of memory is 314572.8, so the
    // smaller wins, rounded down.
    const Case cases[] = {
        {2ull * 1024 * 1024, 1024 * 1024, 314572},        // 1 GB of memory, 2 GB of address space
        {512 * 1024, 4ull * 1024 * 1024, 256 * 1024},     // a small address space wins
        // Values past 32 bits: 64 GB of memory on a 128 TB address space.
        {128ull << 30, 64ull << 20, (64ull << 20) * 3 / 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Imbra::PosixHeap::defaultBudgetKilobytes(c.virtualKb, c.physicalKb), c.budgetKb);
    EXPECT_EQ(314572u / 16, 19660u);
}

TEST(TileHeap, DefaultHeapOfThisMachineHasAPlausibleBudget)
{
    // A budget of 0 selects the default.
    Imbra::PosixHeap heap(16, 0);
    const std::uint64_t expected = Imbra::PosixHeap::defaultBudgetKilobytes(
                                       Imbra::PosixHeap::availableVirtualKilobytes(),
                                       Imbra::PosixHeap::totalPhysicalKilobytes()) / 16;
    EXPECT_GT(heap.totalBlocks(), 0u);
    // The slack covers rounding and figures that shift between the two readings.
    EXPECT_NEAR(double(heap.totalBlocks()), double(expected), double(expected) * 0.01 + 1);
    EXPECT_EQ(heap.blockBytes(), 16384u);
}

TEST(TileHeap, BudgetAllocateAnywayAndFree)
{
    Imbra::PosixHeap heap(16, 100);
    EXPECT_EQ(heap.totalBlocks(), 100u);
    void* a = heap.allocate(60);
    ASSERT_NE(a, nullptr);
    std::memset(a, 1, 60 * 16384);
    // Only 40 of the 100 blocks are left.
    EXPECT_EQ(heap.allocate(50), nullptr);
    void* b = heap.allocateAnyway(50);
    ASSERT_NE(b, nullptr);
    // With 110 blocks out, the free count stops at zero instead of wrapping.
    EXPECT_EQ(heap.freeBlocks(), 0u);
    heap.free(b);
    EXPECT_EQ(b, nullptr);
    heap.free(a);
    EXPECT_EQ(heap.freeBlocks(), 100u);
    void* stranger = &heap;
    heap.free(stranger); // not a region: nothing changes
    EXPECT_EQ(stranger, static_cast<void*>(&heap));
}

TEST(TileHeap, TheRegionTableHoldsAtMost512Regions)
{
    // The budget leaves 488 blocks after 512 regions, so the refusals below come from the full
    // table.
    Imbra::PosixHeap heap(16, 1000);
    std::vector<void*> regions;
    for (int i = 0; i < 512; ++i) {
        regions.push_back(heap.allocate(1));
        ASSERT_NE(regions.back(), nullptr) << i;
    }
    EXPECT_GT(heap.freeBlocks(), 0u);
    EXPECT_EQ(heap.allocate(1), nullptr);
    EXPECT_EQ(heap.allocateAnyway(1), nullptr);
    heap.free(regions[7]);
    // The new pointer goes back into the list so that the final loop frees it.
    EXPECT_NE(regions[7] = heap.allocate(1), nullptr);
    for (void*& r : regions)
        heap.free(r);
    EXPECT_EQ(heap.freeBlocks(), 1000u);
}

} // namespace
