#include "imbra/image/FastCopy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imbra/image/SimdSupport.h"

namespace Imbra {

namespace {

// Below this the C library's copy serves; a block copy does not pay for its
// alignment step.
const unsigned kSmallCopy = 76;

// Leading bytes up to an aligned destination, whole 64-byte blocks, whole
// 8-byte words, trailing bytes. The streaming path aligns the destination to
// 16 bytes and writes each block with four 16-byte non-temporal stores,
// which bypass the cache (what pays for copies much larger than it) and are
// fenced before returning; the other path uses ordinary 8-byte moves.
void blockCopy(uint8_t* dst, const uint8_t* src, unsigned bytes, bool streaming)
{
    const uintptr_t alignment = streaming ? 16 : 8;
    while (reinterpret_cast<uintptr_t>(dst) % alignment != 0) {
        *dst++ = *src++;
        --bytes;
    }
    if (streaming) {
        for (; bytes >= 64; bytes -= 64, dst += 64, src += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(src + 64), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char*>(src + 96), _MM_HINT_NTA);
            const __m128i* in = reinterpret_cast<const __m128i*>(src);
            __m128i* out = reinterpret_cast<__m128i*>(dst);
            const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
            const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
            _mm_stream_si128(out, a);
            _mm_stream_si128(out + 1, b);
            _mm_stream_si128(out + 2, c);
            _mm_stream_si128(out + 3, d);
        }
        _mm_sfence();
    } else {
        for (; bytes >= 64; bytes -= 64, dst += 64, src += 64)
            std::memcpy(dst, src, 64);
    }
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
