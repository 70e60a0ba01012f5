// A picture that compresses as photographs do: smooth colour gradients
// with a fine grain that varies from place to place (value noise on 2-, 3-
// and 6-pixel lattices, faint in some areas and strong in others), so that
// LZW keeps little and JPEG much, unlike pure noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/PpmFile.h"

namespace photo_picture {

inline uint32_t latticeHash(uint32_t x, uint32_t y, uint32_t band)
{
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (band * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Value noise in -0.5 .. 0.5, bilinear between the points of a lattice of
// cells of the given side.
inline double latticeNoise(uint32_t x, uint32_t y, uint32_t band, uint32_t cell)
{
    const uint32_t cx = x / cell, cy = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto at = [&](uint32_t i, uint32_t j) { return double(latticeHash(i, j, band) % 1001) / 1000.0 - 0.5; };
    const double top = at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx;
    const double bottom = at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

inline uint8_t photoSample(uint32_t x, uint32_t y, int band)
{
    const double smooth = 110 + 60 * std::sin(x * 0.0031 + band) * std::cos(y * 0.0027 - band) +
                          30 * std::sin((x + y) * 0.021 + 2 * band);
    const double grain = 0.2 + std::fmax(0.0, std::sin(x * 0.0013 + 0.5) * std::cos(y * 0.0011 - 0.3));
    const uint32_t b = uint32_t(band);
    const double texture = grain * (16 * latticeNoise(x, y, b, 6) + 8 * latticeNoise(x, y, b + 7, 3) +
                                    8 * latticeNoise(x, y, b + 13, 2));
    return uint8_t(std::fmin(255.0, std::fmax(0.0, std::round(smooth + texture))));
}

inline void writePhotoPpm(const std::string& path, uint32_t width, uint32_t height)
{
    writePpm(path, width, height, photoSample);
}

} // namespace photo_picture
