/*
 * Carries out the copies and fills for the five pixel widths through two shared helpers. Copies
 * become one memmove of n times the pixel size. An 8-bit fill is a memset, and the wider fills lay
 * down one pixel's bytes and let the helper repeat them.
 */
#include "imbra/image/PixelCopyFunctions.h"

#include <cstddef>
#include <cstring>

namespace Imbra {

namespace {

// Fills n pixels of patternBytes bytes: the pattern is written once and then
// doubled forward, so each step is one block copy of what is already there.
void replicate(void* destination, const void* pattern, std::size_t patternBytes, int n)
{
    // Must come before the first memcpy, which would write one pixel even for n = 0; a negative n
    // would become a huge size_t.
    if (n < 1)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const std::size_t total = patternBytes * static_cast<std::size_t>(n);
    std::memcpy(out, pattern, patternBytes);
    std::size_t done = patternBytes;
    while (done < total) {
        // The step is at most what is already written, so source and destination of the memcpy do
        // not overlap, and at most what is left, so it ends exactly at total. Five 4-byte pixels:
        // done goes 4, 8, 16, then a last step of 4 reaches 20.
        const std::size_t step = done < total - done ? done : total - done;
        std::memcpy(out + done, out, step);
        done += step;
    }
}

void copyBytes(void* destination, const void* source, std::size_t pixelBytes, int n)
{
    // memmove: callers shifting a row within one buffer stay defined.
    if (n > 0)
        std::memmove(destination, source, pixelBytes * static_cast<std::size_t>(n));
}

} // namespace

void copyPixels8(void* destination, const void* source, int n) { copyBytes(destination, source, 1, n); }

void fillPixels8(void* destination, uint8_t value, int n)
{
    if (n > 0)
        std::memset(destination, value, static_cast<std::size_t>(n));
}

void copyPixels16(void* destination, const void* source, int n) { copyBytes(destination, source, 2, n); }

void fillPixels16(void* destination, uint16_t value, int n) { replicate(destination, &value, 2, n); }

void copyPixels32(void* destination, const void* source, int n) { copyBytes(destination, source, 4, n); }

void fillPixels32(void* destination, uint32_t value, int n) { replicate(destination, &value, 4, n); }

void copyPixels64(void* destination, const void* source, int n) { copyBytes(destination, source, 8, n); }

void fillPixels64(void* destination, uint32_t low, uint32_t high, int n)
{
    const uint32_t words[2] = {low, high};
    replicate(destination, words, sizeof words, n);
}

void copyPixels128(void* destination, const void* source, int n) { copyBytes(destination, source, 16, n); }

void fillPixels128(void* destination, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int n)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    replicate(destination, words, sizeof words, n);
}

} // namespace Imbra
