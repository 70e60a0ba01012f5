#ifndef PLATFORM_SIDKIT_KITMEMORYBUDGET_H
#define PLATFORM_SIDKIT_KITMEMORYBUDGET_H

// How much memory one piece of the kit's work (a decoder's strip buffers, an
// index built from a file) may take: what the codecs allow one buffer of the
// session's memory budget, or, without a session, a quarter of physical
// memory.

#include <cstdint>

namespace Sidkit {

uint64_t kitMemoryBudget();

} // namespace Sidkit

#endif
