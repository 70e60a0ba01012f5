#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3LIFTING_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3LIFTING_H

// The rounding of the reversible 5/3 lifting steps: a / 4 and a / 2 to the
// nearest integer, ties to even.
//   update:  X[2k]     = L[k] - rne4(H[k - 1] + H[k])
//   predict: X[2k + 1] = H[k] + rne2(X[2k] + X[2k + 2])
// Sums are formed in 64 bits, so that damaged coefficients cannot overflow.

#include <cstdint>

namespace Sidkit {

inline int64_t mg3Rne4(int64_t a)
{
    const uint64_t bits = uint64_t(a);
    const int64_t floor4 = a >= 0 ? a >> 2 : -((-(a + 1)) >> 2) - 1;
    return floor4 + int64_t((bits >> 1) & 1 & (bits | (bits >> 2)));
}

inline int64_t mg3Rne2(int64_t a)
{
    const uint64_t bits = uint64_t(a);
    const int64_t floor2 = a >= 0 ? a >> 1 : -((-(a + 1)) >> 1) - 1;
    return floor2 + int64_t(bits & 1 & (bits >> 1));
}

// Stores a 64-bit result in a coefficient; beyond 32 bits (damaged data
// only) it wraps.
inline int32_t mg3Coefficient(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

} // namespace Sidkit

#endif
