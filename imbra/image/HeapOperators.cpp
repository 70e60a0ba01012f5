/*
 * Routes new and delete of derived classes to the session's allocator, turning a null result into
 * std::bad_alloc before any constructor runs.
 */
#include "imbra/image/HeapOperators.h"

#include <new>

#include "imbra/core/IMBRASession.h"

namespace Imbra {

void* HeapOperators::operator new(std::size_t bytes)
{
    void* memory = theSession()->allocate(bytes);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void HeapOperators::operator delete(void* memory)
{
    if (memory)
        theSession()->free(memory);
}

} // namespace Imbra
