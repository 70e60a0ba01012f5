#ifndef TESTS_CODECS_TIFF_GDALGRIDFIXTURES_H
#define TESTS_CODECS_TIFF_GDALGRIDFIXTURES_H

// Rasters of known values as GDAL writes them: a grid of values is written
// as an Arc/Info ASCII grid, which gdal_translate turns into the TIFF a test
// asks for (any sample type, byte order, tiling, BigTIFF, raster type), and
// the library's rows of such a file are read back as values.

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"

namespace TiffTesting {

// GDAL's sample types that the TIFF reader takes as one sample a pixel.
enum class GridSample { Byte, UInt16, Int16, Int32, Float32 };

inline const char* gdalTypeName(GridSample sample)
{
    switch (sample) {
    case GridSample::Byte: return "Byte";
    case GridSample::UInt16: return "UInt16";
    case GridSample::Int16: return "Int16";
    case GridSample::Int32: return "Int32";
    case GridSample::Float32: return "Float32";
    }
    return "";
}

inline int sampleBytes(GridSample sample)
{
    switch (sample) {
    case GridSample::Byte: return 1;
    case GridSample::UInt16:
    case GridSample::Int16: return 2;
    default: return 4;
    }
}

// Values that fit the type, distinct from pixel to pixel, negative and
// fractional where the type holds them.
inline double gridValue(GridSample sample, int row, int column, int width)
{
    const int index = row * width + column;
    switch (sample) {
    case GridSample::Byte: return index % 251;
    case GridSample::UInt16: return (index * 7) % 65000;
    case GridSample::Int16: return (index * 7) % 30000 - 1000;
    case GridSample::Int32: return index * 70001.0 - 250000.0;
    case GridSample::Float32: return index * 0.25 - 17.5;
    }
    return 0;
}

struct Grid {
    int width = 0, height = 0;
    GridSample sample = GridSample::UInt16;
    // Row by row, top row first.
    std::vector<double> values;
};

inline Grid makeGrid(GridSample sample, int width, int height)
{
    Grid grid;
    grid.width = width;
    grid.height = height;
    grid.sample = sample;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid.values.push_back(gridValue(sample, r, c, width));
    return grid;
}

// What GDAL's nearest-pixel overview of a factor of 2 holds: every second
// pixel of every second row, from the first.
inline Grid everySecondPixel(const Grid& grid)
{
    Grid half;
    half.width = (grid.width + 1) / 2;
    half.height = (grid.height + 1) / 2;
    half.sample = grid.sample;
    for (int r = 0; r < half.height; ++r)
        for (int c = 0; c < half.width; ++c)
            half.values.push_back(grid.values[static_cast<size_t>(2 * r * grid.width + 2 * c)]);
    return half;
}

// Where a grid lies: its outer lower-left corner, its square cells, its
// coordinate system.
struct GridPlace {
    double x = 500000, y = 4599500, cell = 10;
    std::string srs = "EPSG:32633";
};

// The grid as an ASCII grid at the place.
inline void writeAsciiGrid(const std::string& path, const Grid& grid, const GridPlace& place = GridPlace())
{
    std::ostringstream text;
    text.precision(17);
    text << "ncols " << grid.width << "\nnrows " << grid.height << "\nxllcorner " << place.x << "\nyllcorner "
         << place.y << "\ncellsize " << place.cell << "\n";
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c)
            text << (c ? " " : "") << grid.values[static_cast<size_t>(r * grid.width + c)];
        text << "\n";
    }
    lumora_test::writeText(path, text.str());
}

// gdal_translate of the grid (written beside the output) with the options
// (a format among them), as the grid's sample type at the place; false
// when GDAL fails (its output tells why in the test's log).
inline bool gdalFileOfGrid(const std::string& output, const Grid& grid, const std::string& options,
                           const GridPlace& place = GridPlace())
{
    const std::string source = output + ".asc";
    writeAsciiGrid(source, grid, place);
    int status = -1;
    const std::string out = lumora_test::commandText("gdal_translate -q -a_srs " + place.srs + " -ot " +
                                                         std::string(gdalTypeName(grid.sample)) + " " + options +
                                                         " '" + source + "' '" + output + "' 2>&1",
                                                     &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
}

// The grid as a TIFF of GDAL's with the options, in EPSG:32633.
inline bool gdalTiffOfGrid(const std::string& output, const Grid& grid, const std::string& options)
{
    return gdalFileOfGrid(output, grid, "-of GTiff " + options);
}

// The rows as the library delivers the grid's samples: in the machine's order.
inline lumora_test::Rows gridRows(const Grid& grid)
{
    lumora_test::Rows rows;
    const int bytes = sampleBytes(grid.sample);
    for (int r = 0; r < grid.height; ++r) {
        std::vector<unsigned char> row(static_cast<size_t>(grid.width * bytes));
        for (int c = 0; c < grid.width; ++c) {
            const double v = grid.values[static_cast<size_t>(r * grid.width + c)];
            unsigned char* at = row.data() + c * bytes;
            switch (grid.sample) {
            case GridSample::Byte: *at = static_cast<unsigned char>(v); break;
            case GridSample::UInt16: { const uint16_t s = static_cast<uint16_t>(v); std::memcpy(at, &s, 2); break; }
            case GridSample::Int16: { const int16_t s = static_cast<int16_t>(v); std::memcpy(at, &s, 2); break; }
            case GridSample::Int32: { const int32_t s = static_cast<int32_t>(v); std::memcpy(at, &s, 4); break; }
            case GridSample::Float32: { const float s = static_cast<float>(v); std::memcpy(at, &s, 4); break; }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace TiffTesting

#endif
