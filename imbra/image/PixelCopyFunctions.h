#ifndef IMBRA_IMAGE_PIXELCOPYFUNCTIONS_H
#define IMBRA_IMAGE_PIXELCOPYFUNCTIONS_H

#include <cstdint>

namespace Imbra {

// Copies and fills of n pixels of one width; nothing happens for n below 1.
// Rows need no alignment; a fill of 64 or 128 bits writes the words in the
// order given, low first, so its bytes are those of the pixel value.
void copyPixels8(void* destination, const void* source, int n);
void fillPixels8(void* destination, uint8_t value, int n);
void copyPixels16(void* destination, const void* source, int n);
void fillPixels16(void* destination, uint16_t value, int n);
void copyPixels32(void* destination, const void* source, int n);
void fillPixels32(void* destination, uint32_t value, int n);
void copyPixels64(void* destination, const void* source, int n);
void fillPixels64(void* destination, uint32_t low, uint32_t high, int n);
void copyPixels128(void* destination, const void* source, int n);
void fillPixels128(void* destination, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int n);

} // namespace Imbra

#endif
