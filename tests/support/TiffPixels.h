// The pixels of a TIFF file through libtiff's RGBA reader, for comparing
// the engine's TIFF outputs with those of outside tools.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_test {

// The pixels of a TIFF file of any layout as RGBA, top row first; empty when it cannot be read.
inline std::vector<uint32_t> rgbaPixels(const std::string& path, uint32_t& width, uint32_t& height)
{
    std::vector<uint32_t> pixels;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return pixels;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    pixels.resize(size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tif, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0))
        pixels.clear();
    TIFFClose(tif);
    return pixels;
}

} // namespace lumora_test
