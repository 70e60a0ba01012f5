/*
 * Hands out tile memory as anonymous mappings measured in whole blocks and counts them against a
 * budget fixed at construction. Both allocation calls end in allocateRegion(), where they differ
 * only in the budget test; free() finds the address again in the same fixed table. The mutex
 * guards the table and its entry count, while the number of blocks in use is atomic so that
 * freeBlocks() can read it without the lock.
 */
#include "imbra/core/TileHeap.h"

#include <algorithm>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>

namespace Imbra {

namespace {
// User address space of a 64-bit Linux process (47 bits).
constexpr std::uint64_t addressSpaceKilobytes = (std::uint64_t(1) << 47) / 1024;

std::uint64_t mappedKilobytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) != 1)
        pages = 0;
    std::fclose(statm);
    // The first field of statm counts mapped pages, not resident ones: 2560 pages of 4096 bytes
    // make 10240 KB.
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}
} // namespace

std::uint64_t PosixHeap::defaultBudgetKilobytes(std::uint64_t availableVirtualKilobytes,
                                                std::uint64_t totalPhysicalKilobytes)
{
    const std::uint64_t halfVirtual = availableVirtualKilobytes / 2;
    // Multiplying first keeps the rounding loss below 1 KB: 16777216 KB of memory give 5033164 KB.
    const std::uint64_t physicalShare = totalPhysicalKilobytes * 3 / 10;
    return std::min(halfVirtual, physicalShare);
}

std::uint64_t PosixHeap::availableVirtualKilobytes()
{
    std::uint64_t limit = addressSpaceKilobytes;
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min<std::uint64_t>(limit, as.rlim_cur / 1024);
    const std::uint64_t used = mappedKilobytes();
    // The difference is unsigned and would wrap if usage passed the limit.
    return used < limit ? limit - used : 0;
}

std::uint64_t PosixHeap::totalPhysicalKilobytes()
{
    struct sysinfo info{};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit / 1024;
}

PosixHeap::PosixHeap(std::uint32_t blockKilobytes, std::uint32_t blockCount) : blockKilobytes_(blockKilobytes)
{
    std::uint64_t budgetKilobytes = std::uint64_t(blockKilobytes) * blockCount;
    if (budgetKilobytes == 0)
        budgetKilobytes = defaultBudgetKilobytes(availableVirtualKilobytes(), totalPhysicalKilobytes());
    // A block size of 0 gives a heap of no blocks instead of a division by zero. With 64 KB
    // blocks, a default budget of 5033164 KB makes 78643 blocks.
    const std::uint64_t blocks = blockKilobytes == 0 ? 0 : budgetKilobytes / blockKilobytes;
    totalBlocks_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, UINT32_MAX));
}

std::uint32_t PosixHeap::freeBlocks()
{
    const std::uint64_t used = blocksInUse_.load();
    // allocateAnyway() can push the use above the total, which reads as 0 free blocks rather than
    // a wrapped difference.
    return used >= totalBlocks_ ? 0 : static_cast<std::uint32_t>(totalBlocks_ - used);
}

void* PosixHeap::allocateRegion(std::uint32_t blocks, bool withinBudget)
{
    if (blocks == 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    if (regionCount_ >= maximumRegions)
        return nullptr;
    if (withinBudget && blocksInUse_.load() + blocks > totalBlocks_)
        return nullptr;
    const std::size_t bytes = std::size_t(blocks) * blockKilobytes_ * 1024u;
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    // The search cannot miss: regionCount_ is below the table size, and free() resets an entry to
    // a null address.
    Region* entry = std::find_if(std::begin(regions_), std::end(regions_),
                                 [](const Region& r) { return r.address == nullptr; });
    entry->blocks = blocks;
    entry->address = address;
    entry->bytes = bytes;
    ++regionCount_;
    blocksInUse_ += blocks;
    return address;
}

void* PosixHeap::allocate(std::uint32_t blocks, int) { return allocateRegion(blocks, true); }

void* PosixHeap::allocateAnyway(std::uint32_t blocks) { return allocateRegion(blocks, false); }

void PosixHeap::free(void*& region)
{
    // Unused entries have a null address too, so a null pointer would match one of them in the
    // search below.
    if (!region)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    Region* entry = std::find_if(std::begin(regions_), std::end(regions_),
                                 [region](const Region& r) { return r.address == region; });
    if (entry == std::end(regions_))
        return;
    munmap(entry->address, entry->bytes);
    blocksInUse_ -= entry->blocks;
    *entry = Region{};
    --regionCount_;
    region = nullptr;
}

} // namespace Imbra
