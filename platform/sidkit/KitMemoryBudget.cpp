/*
 * Picks the session's codec limit when one is set, else a quarter of physical memory, measured
 * once and kept.
 */
#include "platform/sidkit/KitMemoryBudget.h"

#include <unistd.h>

#include "imbra/codec/CodecMemory.h"

namespace Sidkit {

namespace {

uint64_t quarterOfPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot give; 1 GiB is used then.
    if (pages <= 0 || pageSize <= 0)
        return uint64_t(1) << 30;
    return uint64_t(pages) * uint64_t(pageSize) / 4;
}

} // namespace

uint64_t kitMemoryBudget()
{
    const int64_t sessionLimit = Imbra::codecMemoryLimitBytes();
    if (sessionLimit != INT64_MAX)
        return uint64_t(sessionLimit);
    static const uint64_t quarter = quarterOfPhysicalMemory();
    return quarter;
}

} // namespace Sidkit
