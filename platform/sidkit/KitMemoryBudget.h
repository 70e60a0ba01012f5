#ifndef PLATFORM_SIDKIT_KITMEMORYBUDGET_H
#define PLATFORM_SIDKIT_KITMEMORYBUDGET_H

// How much memory one piece of the kit's work (a decoder's buffers, an index
// built from a file) may take: the session's memory budget when a session
// runs, else a quarter of physical memory.

#include <cstdint>

namespace Sidkit {

uint64_t kitMemoryBudget();

// True when bytes fit in the budget.
inline bool kitFitsMemoryBudget(uint64_t bytes) { return bytes <= kitMemoryBudget(); }

} // namespace Sidkit

#endif
