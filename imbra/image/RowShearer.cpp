/*
 * Moves rows by part of a pixel by splitting every byte in two: its table weight goes to the pixel
 * handled next, the rest stays. Horizontal shears walk from the right end and pass the weight on
 * in a local carry. Vertical shears keep one carry per column in the caller's row, so output rows
 * must be produced in sequence with the same carries. The block variants process the right part of
 * a row and leave the remaining left pixels to the scalar tail loops. A row buffer must go back to
 * the shearer that allocated it, because the allocation schemes differ.
 */
#include "imbra/image/RowShearer.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace Imbra {

namespace {

// Copying through memcpy lets a pixel start at an address that is not a multiple of 4.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline void store32(uint8_t* p, uint32_t word) { std::memcpy(p, &word, 4); }

// The four bytes of a pixel through the table, in the same byte order.
inline uint32_t weights32(const uint8_t* pixel, const uint8_t* table)
{
    const uint8_t t[4] = {table[pixel[0]], table[pixel[1]], table[pixel[2]], table[pixel[3]]};
    return load32(t);
}

// Pixels [0, count) of an 8-bit row, right to left, with the carry of the
// pixel to their right.
inline void shear8Tail(uint8_t* dst, const uint8_t* src, const uint8_t* table, int count, uint8_t carry)
{
    // With a table for one half, the pixels 200, 101 become 150, 51: the right one gives 101 - 50
    // + 0 and passes on 50, the left one gives 200 - 100 + 50. The 100 it passes on is dropped at
    // the row's start. Reading src[i] before writing dst[i] is what permits a destination shifted
    // right.
    for (int i = count - 1; i >= 0; --i) {
        const uint8_t v = src[i];
        const uint8_t t = table[v];
        dst[i] = static_cast<uint8_t>(v - t + carry);
        carry = t;
    }
}

// Handles four byte lanes as one word. This equals bytewise arithmetic as long as no lane borrows
// from or carries into the next, which holds for a truncating table with a fraction from 0 to 1:
// T[v] is at most v, and v - T[v] + T[right] is at most 255.
inline void shear32Tail(uint8_t* dst, const uint8_t* src, const uint8_t* table, int pixels, uint32_t carry)
{
    for (int i = pixels - 1; i >= 0; --i) {
        const uint32_t v = load32(src + 4 * i);
        const uint32_t t = weights32(src + 4 * i, table);
        store32(dst + 4 * i, v - t + carry);
        carry = t;
    }
}

// A request for 0 or fewer bytes still yields a block, of 1 byte. The block must be freed through
// releaseAligned, since aligned new needs the matching aligned delete.
void* allocateAligned(int bytes)
{
    const std::size_t size = bytes > 0 ? static_cast<std::size_t>(bytes) : 1;
    return ::operator new(size, std::align_val_t(16));
}

void releaseAligned(void* buffer)
{
    if (buffer)
        ::operator delete(buffer, std::align_val_t(16));
}

void* allocatePlain(int bytes)
{
    return ::operator new(bytes > 0 ? static_cast<std::size_t>(bytes) : 1);
}

} // namespace

void EightBitRowShearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    shear8Tail(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), table, n_, 0);
}

// Neighbouring columns may come from different source rows. Each row pointer addresses column 0,
// so column i lies at offset i in whichever row is chosen, and its table starts at 256 i, for
// example at 768 for column 3.
void EightBitRowShearer::shearColumns(void* destination, const void* const* rows, const int* rowOfColumn,
                                      const uint8_t* tables, void* carries)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    uint8_t* carry = static_cast<uint8_t*>(carries);
    for (int i = 0; i < n_; ++i) {
        const uint8_t v = static_cast<const uint8_t*>(rows[rowOfColumn[i]])[i];
        const uint8_t t = tables[256 * static_cast<std::ptrdiff_t>(i) + v];
        dst[i] = static_cast<uint8_t>(v - t + carry[i]);
        // Replaced after its use above, so that the next output row receives this weight in the
        // same column. A carry of zero before the first row stands for an empty neighbour.
        carry[i] = t;
    }
}

void* EightBitRowShearer::allocateRow(int bytes)
{
    // While the built-in buffer is lent out, even a small request goes to the heap. The built-in
    // buffer is part of this object and must not be used after the shearer is gone.
    if (!builtInInUse_ && bytes <= BuiltInBytes) {
        builtInInUse_ = true;
        return builtIn_;
    }
    return allocatePlain(bytes);
}

void EightBitRowShearer::releaseRow(void* buffer)
{
    // The address tells the two origins apart. Null takes the second branch, where deleting it
    // does nothing.
    if (buffer == builtIn_)
        builtInInUse_ = false;
    else
        ::operator delete(buffer);
}

void EightBitRowMMXShearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    alignas(16) uint8_t weights[16] = {};
    int end = n_;
    uint8_t carry = 0;
    // Blocks are cut from the right end: 19 pixels give blocks at 11 and 3, then the tail loop
    // does pixels 2 to 0. A block is loaded in full before its result is stored, so an overlapping
    // destination to the right overwrites only source pixels already read.
    while (end >= 8) {
        const int at = end - 8;
        for (int k = 0; k < 8; ++k)
            weights[k] = table[src[at + k]];
        // With the carry behind the eight weights, a load from weights + 1 gives each lane the
        // weight of its right neighbour and the last lane the carry.
        weights[8] = carry;
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + at));
        const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights));
        const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + at), _mm_adds_epu8(_mm_subs_epu8(v, t), right));
        carry = weights[0];
        end = at;
    }
    shear8Tail(dst, src, table, end, carry);
}

void EightBitRowSSE2Shearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    alignas(16) uint8_t weights[32] = {};
    int end = n_;
    uint8_t carry = 0;
    while (end >= 16) {
        const int at = end - 16;
        for (int k = 0; k < 16; ++k)
            weights[k] = table[src[at + k]];
        weights[16] = carry;
        // Loaded unaligned because at counts back from the row's end: with 20 pixels the block
        // starts at 4, even in an aligned buffer. The weights array is aligned, but weights + 1 is
        // not.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_add_epi8(_mm_sub_epi8(v, t), right));
        carry = weights[0];
        end = at;
    }
    shear8Tail(dst, src, table, end, carry);
}

// Overridden together with releaseRow, since aligned memory must not reach the plain delete of the
// base class.
void* EightBitRowSSE2Shearer::allocateRow(int bytes) { return allocateAligned(bytes); }

void EightBitRowSSE2Shearer::releaseRow(void* buffer) { releaseAligned(buffer); }

void ThirtyTwoBitRowShearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    shear32Tail(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), table, pixels(), 0);
}

void ThirtyTwoBitRowShearer::shearColumns(void* destination, const void* const* rows,
                                          const int* rowOfColumn, const uint8_t* tables, void* carries)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    uint8_t* carry = static_cast<uint8_t*>(carries);
    // The table is chosen by pixel index and serves all four bytes: pixel 2 lies at byte 8 and
    // uses the table at 512.
    for (int i = 0; i < pixels(); ++i) {
        const uint8_t* pixel = static_cast<const uint8_t*>(rows[rowOfColumn[i]]) + 4 * i;
        const uint32_t t = weights32(pixel, tables + 256 * static_cast<std::ptrdiff_t>(i));
        store32(dst + 4 * i, load32(pixel) - t + load32(carry + 4 * i));
        store32(carry + 4 * i, t);
    }
}

void* ThirtyTwoBitRowShearer::allocateRow(int bytes) { return allocatePlain(bytes); }

void ThirtyTwoBitRowShearer::releaseRow(void* buffer) { ::operator delete(buffer); }

void ThirtyTwoBitRowMMXShearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    alignas(16) uint8_t weights[16] = {};
    int end = pixels();
    uint32_t carry = 0;
    while (end >= 2) {
        const int at = end - 2;
        store32(weights, weights32(src + 4 * at, table));
        store32(weights + 4, weights32(src + 4 * at + 4, table));
        // The right neighbour is one pixel away, so the shifted load starts at byte 4 and finds
        // the carry at bytes 8 to 11 for the right pixel of the pair.
        store32(weights + 8, carry);
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * at));
        const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights));
        const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * at), _mm_adds_epu8(_mm_subs_epu8(v, t), right));
        carry = load32(weights);
        end = at;
    }
    shear32Tail(dst, src, table, end, carry);
}

void ThirtyTwoBitRowSSE2Shearer::shearRow(void* destination, const void* source, const uint8_t* table)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    alignas(16) uint8_t weights[32] = {};
    int end = pixels();
    uint32_t carry = 0;
    while (end >= 4) {
        const int at = end - 4;
        for (int k = 0; k < 4; ++k)
            store32(weights + 4 * k, weights32(src + 4 * (at + k), table));
        store32(weights + 16, carry);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * at));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * at), _mm_add_epi32(_mm_sub_epi32(v, t), right));
        // The weight of the block's leftmost pixel belongs to the pixel just left of it, which the
        // next block or the tail handles.
        carry = load32(weights);
        end = at;
    }
    shear32Tail(dst, src, table, end, carry);
}

void ThirtyTwoBitRowSSE2Shearer::shearColumns(void* destination, const void* const* rows,
                                              const int* rowOfColumn, const uint8_t* tables, void* carries)
{
    uint8_t* dst = static_cast<uint8_t*>(destination);
    uint8_t* carry = static_cast<uint8_t*>(carries);
    alignas(16) uint8_t values[16];
    alignas(16) uint8_t weights[16];
    const int count = pixels();
    int i = 0;
    // Four pixels are gathered into values first, because each may lie in a different row. With 10
    // pixels this loop covers 0 to 7 and the scalar loop below 8 and 9.
    for (; i + 4 <= count; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const uint8_t* pixel = static_cast<const uint8_t*>(rows[rowOfColumn[i + k]]) + 4 * (i + k);
            std::memcpy(values + 4 * k, pixel, 4);
            store32(weights + 4 * k, weights32(pixel, tables + 256 * static_cast<std::ptrdiff_t>(i + k)));
        }
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(values));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
        // The carry row is read unaligned: a buffer that did not come from
        // allocateRow still works.
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carry + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_add_epi32(_mm_sub_epi32(v, t), c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(carry + 4 * i), t);
    }
    for (; i < count; ++i) {
        const uint8_t* pixel = static_cast<const uint8_t*>(rows[rowOfColumn[i]]) + 4 * i;
        const uint32_t t = weights32(pixel, tables + 256 * static_cast<std::ptrdiff_t>(i));
        store32(dst + 4 * i, load32(pixel) - t + load32(carry + 4 * i));
        store32(carry + 4 * i, t);
    }
}

void* ThirtyTwoBitRowSSE2Shearer::allocateRow(int bytes) { return allocateAligned(bytes); }

void ThirtyTwoBitRowSSE2Shearer::releaseRow(void* buffer) { releaseAligned(buffer); }

} // namespace Imbra
