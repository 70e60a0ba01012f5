#pragma once

// The quantised coefficients of an ECW file: per stored level (level 0 the smallest) and band, the four sidebands
// of the level at its own size. Level 0 alone carries sideband 0 (LL); the level above the last stored one is the
// full-resolution image. A coefficient v of a band at a level stands for v x bin size / rate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora_test::ecw {

struct EcwLevelCoefficients {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> binSizes;                             // one per band
    std::vector<std::array<std::vector<int16_t>, 4>> sidebands; // [band][sideband], each width x height
};

struct EcwPyramid {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bands = 0;
    uint16_t rate = 1;
    std::vector<EcwLevelCoefficients> levels; // level 0 first

    // A pyramid of `levelCount` stored levels for a width x height image, every coefficient 0, bin sizes 1.
    static EcwPyramid zeros(uint32_t width, uint32_t height, uint16_t bands, uint8_t levelCount);

    // The image at `level` as the decoder rebuilds it from the dequantised coefficients: level 0 is the LL of
    // level 0, level k the synthesis of level k - 1 (at level k's size), levels.size() the full resolution.
    std::vector<float> reconstruct(uint16_t band, size_t level) const;

    // Dequantised sideband, as the decoder computes it in single precision.
    std::vector<float> dequantised(size_t level, uint16_t band, int sideband) const;
};

// Sizes of the levels of a width x height image with `levelCount` stored levels: entry k is level k, the last
// entry (index levelCount) the full resolution.
std::vector<std::array<uint32_t, 2>> levelSizes(uint32_t width, uint32_t height, size_t levelCount);

} // namespace lumora_test::ecw
