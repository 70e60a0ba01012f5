#pragma once

// The wavelet step of the ECW pyramid, both ways.
//
// The decoder rebuilds a level of W x H samples from four sidebands of ceil(W/2) x ceil(H/2) coefficients with
// fixed four-case formulas, repeating the edge coefficients outside the level. Those formulas are the tensor product
// of one line synthesis,
//     x[2n]     = L[n] - (H[n-1] + H[n]) / 2          (H[-1] = H[0])
//     x[2n + 1] = H[n] + (L[n] + L[n+1]) / 2          (L[w] = L[w-1])
// applied down the columns and along the rows. Its inverse is not a finite filter, so the analysis solves that
// synthesis as one tridiagonal system per line (rows first, then columns). A line of odd length has one
// coefficient no sample depends on (its last H); it is set to 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora_test::ecw {

// Size of the level below a level of `size` samples.
inline uint32_t lowerLevelSize(uint32_t size) { return (size + 1) / 2; }

// The four sidebands of one level of one band, each width x height, row-major: 0 LL, 1 vertical detail (odd rows),
// 2 horizontal detail (odd columns), 3 diagonal detail.
struct EcwSidebandPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<std::vector<float>, 4> planes;
};

// Splits a line of `size` samples into `lowerLevelSize(size)` low and as many high coefficients.
void analyseLine(const double* line, size_t size, double* low, double* high);

// Splits an image of width x height samples into the sidebands of the level below it.
EcwSidebandPlanes analyseLevel(const std::vector<float>& image, uint32_t width, uint32_t height);

// The decoder's synthesis, formula by formula: the width x height level above the sidebands.
std::vector<float> synthesiseLevel(const EcwSidebandPlanes& sidebands, uint32_t width, uint32_t height);

// In-place analysis on a workspace of 2 x lowerLevelSize(width) columns by 2 x lowerLevelSize(height) rows (row
// stride `stride`) whose top-left width x height samples hold the image and whose spare column and row are 0.
// Afterwards sideband s of coefficient (m, n) sits at row 2m + (s & 1), column 2n + (s >> 1).
void analyseLevelInPlace(float* workspace, size_t stride, uint32_t width, uint32_t height);

} // namespace lumora_test::ecw
