/*
 * Checks how the allocators place, reuse and give back memory, using block addresses, page counts
 * and byte patterns as evidence. Small blocks come from shared pages that appear on demand and
 * vanish when their last block is freed. Larger sizes go to a different allocator, which can be
 * given a maximum number of blocks. Pointers are passed to free by reference, since some
 * allocators clear them and the small block allocator does not.
 */
#include "imbra/core/MemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(SmallBlockAllocator, FillsPagesInAddressOrderAndStartsANewPageWhenFull)
{
    DefaultFixedSmallBlockAllocator allocator(32);
    ASSERT_EQ(allocator.blocksPerPage(), 255u);
    std::vector<void*> blocks;
    for (int i = 0; i < 255; ++i)
        blocks.push_back(allocator.allocateBlock());
    for (int i = 1; i < 255; ++i)
        EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 32);
    EXPECT_EQ(allocator.pageCount(), 1u);
    // All 255 blocks of the first page are in use, so this request has to open a second page.
    void* extra = allocator.allocateBlock();
    EXPECT_EQ(allocator.pageCount(), 2u);

    // A block freed in the middle of the full first page is handed out next.
    void* middle = blocks[100];
    allocator.free(blocks[100]);
    EXPECT_EQ(blocks[100], middle) << "the caller's pointer is left as it was";
    EXPECT_EQ(allocator.allocateBlock(), middle);

    // The freed middle block was handed out again, so the first page is full and extra is the sole
    // block of the second. Freeing it empties that page.
    allocator.free(extra);
    EXPECT_EQ(allocator.pageCount(), 1u) << "an emptied page is given back";
}

TEST(SmallBlockAllocator, FreeingEveryBlockDeletesThePageAndBlocksDoNotOverlap)
{
    DefaultFixedSmallBlockAllocator allocator(40);
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < allocator.blocksPerPage(); ++i) {
        blocks.push_back(allocator.allocateBlock());
        // Each block is filled over its whole length with its own index. If the blocks overlapped,
        // filling block i + 1 would overwrite the last byte of block i, which is byte 39 and the
        // one checked below.
        std::memset(blocks.back(), static_cast<int>(i), 40);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[39], static_cast<unsigned char>(i));
    for (void*& b : blocks)
        allocator.free(b);
    EXPECT_EQ(allocator.pageCount(), 0u);
    // free needs a pointer variable it can refer to, hence the local. The address lies on the
    // stack and so belongs to no page.
    void* unknown = &blocks;
    allocator.free(unknown); // an address in no page is ignored
    void* fresh = allocator.allocateBlock();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(allocator.pageCount(), 1u);
    allocator.free(fresh);
}

TEST(HeapCreator, ChoosesTheAllocatorByBlockSize)
{
    DefaultFixedBlockHeapCreator creator;
    struct Case { std::size_t blockSize; bool small; std::size_t perPage; };
    // 255 and 256 stand on either side of the limit between the two kinds. The page count of 0 in
    // the larger cases is not compared with anything.
    for (Case c : {Case{255, true, 32}, Case{256, false, 0}, Case{32, true, 255}, Case{4096, false, 0}}) {
        std::unique_ptr<Imbra::FixedBlockAllocatorInterface> allocator(creator.createAllocator(c.blockSize, 50));
        ASSERT_NE(allocator, nullptr);
        EXPECT_EQ(allocator->blockSize(), c.blockSize);
        EXPECT_EQ(allocator->granularity(), c.blockSize);
        auto* small = dynamic_cast<DefaultFixedSmallBlockAllocator*>(allocator.get());
        EXPECT_EQ(small != nullptr, c.small) << c.blockSize;
        if (small) {
            EXPECT_EQ(small->blocksPerPage(), c.perPage);
        }
    }
    // A block size of zero yields no allocator, so callers have to check for null.
    EXPECT_EQ(creator.createAllocator(0, 50), nullptr);
}

TEST(Allocators, FreeClearsTheCallersPointerExceptForSmallBlocks)
{
    DefaultMemoryAllocator objects;
    DefaultLargeMemoryAllocator large;
    // A maximum of 0 does not forbid allocation: a block is handed out below. Compare the maximum
    // of 2 in the next test.
    DefaultFixedLargeBlockAllocator fixedLarge(1024, 0);
    for (Imbra::MemoryAllocatorInterface* allocator :
         std::vector<Imbra::MemoryAllocatorInterface*>{&objects, &large, &fixedLarge}) {
        void* p = allocator->allocate(3000);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, 1000); // fixed blocks are 1024 bytes
        allocator->free(p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(objects.granularity(), 1u);
    EXPECT_GE(large.granularity(), 4096u);
}

TEST(Allocators, FixedLargeBlockAllocatorKeepsItsMaximumAndFreesLeftoversAtTheEnd)
{
    DefaultFixedLargeBlockAllocator allocator(512, 2);
    void* a = allocator.allocateBlock();
    void* b = allocator.allocateBlock();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // Both permitted blocks are out, so the answer is null and not an exception. Freeing a makes
    // room for exactly one more.
    EXPECT_EQ(allocator.allocateBlock(), nullptr);
    allocator.free(a);
    EXPECT_NE(allocator.allocateBlock(), nullptr);
    // b and the third block are released by the destructor (LeakSanitizer checks).
}

} // namespace
