#ifndef CODECS_WAVELET_MRSID_MG2_MG2OUTPUTCONVERSION_H
#define CODECS_WAVELET_MRSID_MG2_MG2OUTPUTCONVERSION_H

// From the colour planes of a decoded MG2 strip to kit samples, in single
// precision. Gray is plane 0. RGB comes from planes P0, P1, P2:
//   R = P0 + 0.9452161 P1 + 0.6327161 P2
//   G = P0 - 0.2893519 P1 - 0.6018519 P2
//   B = P0 - 1.0995370 P1 + 1.7129630 P2.
// CMYK takes R, G, B from the first three planes and its black from the
// fourth: c = 2 (max - R) (likewise m, y), each clamped to [0, 2 max]; with
// low the least of the three, k' = P3 clamped to [0, low] and g = low - k',
// the samples are c - g, m - g, y - g and g.
// Integer samples get 0.5 added, are clamped to [0, max] and truncated
// (max 255 or 65535); floating-point samples are clamped to [0, largest
// float] as they are, since they are not truncated.

#include <cstdint>

#include "codecs/wavelet/mrsid/mg2/Array2D.h"
#include "platform/sidkit/KitSceneBuffer.h"

namespace Sidkit {

// Writes the planes' width x height samples into the first columns and
// rows of the buffer, by the image's band count (1, 3 or 4) and the
// buffer's data type (unsigned 8 or 16-bit, or float). 8118 for 4 bands as
// floating point, 8019 for a buffer with fewer bands, 8018 for one too
// small; any other count or type writes nothing and succeeds.
int mg2ConvertToBuffer(const Array2D<float>& planes, uint32_t bands, KitSceneBuffer& buffer);

} // namespace Sidkit

#endif
