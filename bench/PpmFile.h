// The benchmarks' pictures as binary PPM files for the outside tools.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Writes the RGB picture whose sample(x, y, band) is each 8-bit sample.
template <typename Sample>
void writePpm(const std::string& path, uint32_t width, uint32_t height, Sample sample)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < 3; ++b)
                row[size_t(x) * 3 + b] = sample(x, y, b);
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
