#ifndef FACADE_TIFFCONVERSION_H
#define FACADE_TIFFCONVERSION_H

// Writes an image, optionally resampled, as a tiled or a plain TIFF file
// through the library's own TIFF codec: the engine's conversions and the
// raster catalogue's copies.

#include <string>

namespace Imbra {
class Image;
}

namespace Lumora {

struct TiffConversionRequest {
    bool tiled = false;
    int tileWidth = 0;
    int tileHeight = 0;
    // The output's sides are the image's times the factor, truncated; a
    // factor within 1e-10 of 1 keeps the image's own size.
    double resolutionFactor = 1.0;
};

// The size a factor gives; false for a factor that is not a positive
// number or a side that would fall below 1 or beyond the largest int.
bool scaledSize(int width, int height, double factor, int& scaledWidth, int& scaledHeight);

// True when the whole file was written. Nothing is written for a factor
// that scaledSize refuses, an unreadable image, a model the TIFF codec
// cannot write or a target it cannot open; a write that fails removes the
// file it created.
bool convertImageToTiff(Imbra::Image& image, const std::string& outFile, const TiffConversionRequest& request);

} // namespace Lumora

#endif
