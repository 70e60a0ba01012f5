#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3COLORTRANSFORM_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3COLORTRANSFORM_H

// The reversible colour lifting of MG3 images, run on the wavelet
// coefficients of the first three bands (a fourth is left as it is), with
// R(x) = floor((x + 8192) / 16384) and exact products:
//   forward  (c0, c1, c2): d0 = c0 - c1; d2 = c2 - c1; t = d0 + R(-22640 d2);
//            u = c1 + R(24279 d2 - 11469 d0); c0' = t + u;
//            c1' = d2 + R(19309 t); c2' = u + R(19637 c1') - c0'
//   inverse: undoes it exactly (and leaves (0, 0, 0) as it is).
// Colour-transform codes of an image: 1 none; 10 and 13 are undone by the
// inverse lifting, 4 and 7 by the forward one.

#include <cstddef>
#include <cstdint>

namespace Sidkit {

enum class MG3ColorLifting { None, Forward, Inverse };

// False for a code the decoder has no lifting for.
bool mg3ColorLiftingOf(uint32_t colorTransformCode, MG3ColorLifting& lifting);

// count coefficient triples, bands[b][i x step].
void mg3ColorTransform(int32_t* const* bands, size_t step, size_t count);
void mg3InverseColorTransform(int32_t* const* bands, size_t step, size_t count);

} // namespace Sidkit

#endif
