/*
 * Maps an image's colour-transform code to a lifting direction and runs that lifting in place over
 * three coefficient bands. Both transforms walk the bands in lockstep with one shared stride. They
 * use the same rounding helper on 64-bit products, so a term added by one is subtracted again by
 * the other.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3ColorTransform.h"

namespace Sidkit {

namespace {

// Halves round up for both signs: 8192 gives 1, while -8192 gives 0.
int64_t rounded(int64_t x)
{
    const int64_t y = x + 8192;
    // floor division by 16384 for either sign.
    return y >= 0 ? y >> 14 : -((-(y + 1)) >> 14) - 1;
}

} // namespace

bool mg3ColorLiftingOf(uint32_t code, MG3ColorLifting& lifting)
{
    switch (code) {
    case 1:
        lifting = MG3ColorLifting::None;
        return true;
    case 10:
    case 13:
        lifting = MG3ColorLifting::Inverse;
        return true;
    case 4:
    case 7:
        lifting = MG3ColorLifting::Forward;
        return true;
    default:
        return false;
    }
}

void mg3ColorTransform(int32_t* const* bands, size_t step, size_t count)
{
    int32_t *b0 = bands[0], *b1 = bands[1], *b2 = bands[2];
    for (size_t i = 0; i < count; ++i, b0 += step, b1 += step, b2 += step) {
        const int64_t c0 = *b0, c1 = *b1, c2 = *b2;
        const int64_t d0 = c0 - c1;
        const int64_t d2 = c2 - c1;
        // For (5, 4, 4), d0 is 1 and d2 is 0, so t = 1 and u = 3, and the triple is stored as (4,
        // 1, 0).
        const int64_t t = d0 + rounded(-22640 * d2);
        const int64_t u = c1 + rounded(24279 * d2 - 11469 * d0);
        const int64_t o0 = t + u;
        const int64_t o1 = d2 + rounded(19309 * t);
        const int64_t o2 = u + rounded(19637 * o1) - o0;
        // Values beyond 32 bits only come from damaged data; they wrap.
        *b0 = int32_t(uint32_t(o0));
        *b1 = int32_t(uint32_t(o1));
        *b2 = int32_t(uint32_t(o2));
    }
}

void mg3InverseColorTransform(int32_t* const* bands, size_t step, size_t count)
{
    int32_t *b0 = bands[0], *b1 = bands[1], *b2 = bands[2];
    for (size_t i = 0; i < count; ++i, b0 += step, b1 += step, b2 += step) {
        const int64_t o0 = *b0, o1 = *b1, o2 = *b2;
        if (o0 == 0 && o1 == 0 && o2 == 0)
            continue;
        // The forward steps are undone last to first, since each rounded term needs a value
        // recovered just before it; o0 - u is the forward t.
        const int64_t u = o2 + o0 - rounded(19637 * o1);
        const int64_t d2 = o1 - rounded(19309 * (o0 - u));
        const int64_t d0 = o0 - u - rounded(-22640 * d2);
        const int64_t c1 = u - rounded(24279 * d2 - 11469 * d0);
        *b0 = int32_t(uint32_t(d0 + c1));
        *b1 = int32_t(uint32_t(c1));
        *b2 = int32_t(uint32_t(d2 + c1));
    }
}

} // namespace Sidkit
