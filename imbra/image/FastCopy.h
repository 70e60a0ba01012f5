#ifndef IMBRA_IMAGE_FASTCOPY_H
#define IMBRA_IMAGE_FASTCOPY_H

namespace Imbra {

// Block copy of non-overlapping memory. From 76 bytes on, with SSE
// available, whole 64-byte blocks are written past the cache, which pays for
// copies much larger than the cache; otherwise the C library's copy.
void fastCopy(void* destination, const void* source, unsigned bytes);

} // namespace Imbra

#endif
