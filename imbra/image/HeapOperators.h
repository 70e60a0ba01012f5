#ifndef IMBRA_IMAGE_HEAPOPERATORS_H
#define IMBRA_IMAGE_HEAPOPERATORS_H

#include <cstddef>

namespace Imbra {

// Base of the image-side objects (implementations, tile jobs, composers):
// they are created and freed through the session's object allocator.
// Allocation failure throws std::bad_alloc; deleting null does nothing.
class HeapOperators {
public:
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory);
};

} // namespace Imbra

#endif
