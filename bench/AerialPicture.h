// The picture the wavelet benchmarks decode: a smooth landscape with
// texture, like an aerial photograph, of any size, as RGB samples or as a
// binary PPM file for the outside tools.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/PpmFile.h"

inline uint8_t aerialSample(uint32_t x, uint32_t y, int band)
{
    const double smooth = 110 + 60 * std::sin(x * 0.0031 + band) * std::cos(y * 0.0027 - band) +
                          30 * std::sin((x + y) * 0.021 + 2 * band);
    const uint32_t hash = (x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(band) * 83492791u);
    const double texture = double(hash % 21) - 10;
    return uint8_t(std::fmin(255.0, std::fmax(0.0, smooth + texture)));
}

// Interleaved RGB.
inline std::vector<uint8_t> aerialPicture(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < 3; ++b)
                rgb[(size_t(y) * width + x) * 3 + b] = aerialSample(x, y, b);
    return rgb;
}

inline void writeAerialPpm(const std::string& path, uint32_t width, uint32_t height)
{
    writePpm(path, width, height, aerialSample);
}

// The interleaved RGB samples of an 8-bit binary PPM file.
inline std::vector<uint8_t> readAerialPpm(const std::string& path, uint32_t& width, uint32_t& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255)
        throw std::runtime_error(path + " is not an 8-bit binary PPM");
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    if (!in)
        throw std::runtime_error(path + " is short");
    return rgb;
}
