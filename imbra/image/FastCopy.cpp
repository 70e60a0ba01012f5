#include "imbra/image/FastCopy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imbra/image/SimdSupport.h"

namespace Imbra {

namespace {

// Below this a block copy does not pay for the alignment step; from it on at
// least one 64-byte block follows that step.
const unsigned kSmallCopy = 76;

inline long long load64(const uint8_t* p)
{
    long long word;
    std::memcpy(&word, p, 8);
    return word;
}

// Leading bytes up to an 8-byte destination boundary, whole 64-byte blocks,
// whole 8-byte words, trailing bytes. Streaming stores bypass the cache,
// which pays for copies much larger than the cache and is why they are
// fenced before returning.
void blockCopy(uint8_t* dst, const uint8_t* src, unsigned bytes, bool streaming)
{
    while (reinterpret_cast<uintptr_t>(dst) % 8 != 0) {
        *dst++ = *src++;
        --bytes;
    }
    for (; bytes >= 64; bytes -= 64, dst += 64, src += 64) {
        long long w[8];
        if (streaming) {
            _mm_prefetch(reinterpret_cast<const char*>(src + 64), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char*>(src + 96), _MM_HINT_NTA);
        }
        for (int k = 0; k < 8; ++k)
            w[k] = load64(src + 8 * k);
        if (streaming) {
            for (int k = 0; k < 8; ++k)
                _mm_stream_si64(reinterpret_cast<long long*>(dst + 8 * k), w[k]);
        } else {
            std::memcpy(dst, w, 64);
        }
    }
    if (streaming)
        _mm_sfence();
    for (; bytes >= 8; bytes -= 8, dst += 8, src += 8)
        std::memcpy(dst, src, 8);
    while (bytes--)
        *dst++ = *src++;
}

} // namespace

void fastCopy(void* destination, const void* source, unsigned bytes)
{
    if (bytes == 0)
        return;
    if (bytes < kSmallCopy) {
        std::memcpy(destination, source, bytes);
        return;
    }
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    if (hasSse())
        blockCopy(dst, src, bytes, true);
    else if (hasMmx())
        blockCopy(dst, src, bytes, false);
    else
        std::memcpy(dst, src, bytes);
}

} // namespace Imbra
