#pragma once
// What a decoder should rebuild from a written MG2 file at a resolution
// level, and how far an exact one may be from it.
//
// Levels are the file's own (0 full size, k > 0 halved k times, k < 0
// magnified with zero detail subbands); a cropped file's presented level p is
// level p + crop level here, cut to Mg2File::presented(p). Planes are the
// file's colour planes (Mg2ColourTransform.h turns them into samples).

#include "Mg2Writer.h"

#include <vector>

namespace mg2writer {

// Per subband (file order) and colour band: the values a decoder at `level`
// gives each coefficient: the dequantised value with the effective step of
// that level, less the dither of band 0 (the file's dither table), 0 where the
// file holds no code-block. Subbands not used at that level are empty planes.
std::vector<std::vector<Plane>> dequantisedSubbands(const Mg2File& file, int level);

// The planes the file's unquantised coefficients stand for at a level: the
// source planes at level 0 (less whatever bands the file leaves out).
std::vector<Plane> referencePlanes(const Mg2File& file, int level);

// The planes the dequantised coefficients give at a level, by the inverse
// lifting in double precision.
std::vector<Plane> reconstructedPlanes(const Mg2File& file, int level);

// Per plane and pixel, the most |reconstructed - reference| can be: every
// coefficient is within 0.56 of its effective step of its unquantised value
// (plus ditherMismatch steps in band 0 of a dithered file, for a decoder whose
// dither table differs from the file's: 0.25 for the default table against a
// table bounded by 0.25), carried through the synthesis by the absolute
// values of its basis function. Single-precision arithmetic of a decoder and
// its output rounding come on top.
std::vector<Plane> errorBound(const Mg2File& file, int level, double ditherMismatch = 0.0);

// The columns of the 1-D synthesis matrix from one subband axis to a level:
// for each coefficient c of the band of `depth` on an axis of full size n
// (low- or high-pass), the (output index, |weight|) pairs of its basis function
// at `level` (after the inverse lifting, without any scaling).
std::vector<std::vector<std::pair<std::size_t, double>>> synthesisColumns(std::uint32_t n, int depth, bool high,
                                                                          int level);

} // namespace mg2writer
