// The engine's operations that write files: TIFF conversions and world files.

#include "facade/ImbraImageEngine.h"
#include "facade/TiffConversion.h"
#include "facade/WorldFileExport.h"

namespace Lumora {

// ConvertToTiff takes the tile height before the tile width, the reverse of the order here; both
// are ints, so the compiler would not notice a swap.
bool ImbraImageEngine::ConvertToTiledTiff(const ImbraImage& pImage, const std::string& outFile, int tileWidth,
                                          int tileHeight, double resolutionFactor)
{
    return ConvertToTiff(pImage, outFile, true, tileHeight, tileWidth, resolutionFactor);
}

bool ImbraImageEngine::ConvertToThumbnail(const ImbraImage& pImage, const std::string& outFile, double resolutionFactor)
{
    // The zero tile sizes are never looked at: convertRows checks and uses them only when tiled is
    // true.
    return ConvertToTiff(pImage, outFile, false, 0, 0, resolutionFactor);
}

bool ImbraImageEngine::ConvertToTiff(const ImbraImage& pImage, const std::string& outFile, bool tiled, int tileHeight,
                                     int tileWidth, double resolutionFactor)
{
    // convertImageToTiff takes a reference, so the pointer has to be checked before it is
    // dereferenced below.
    if (!pImage.m_image)
        return false;
    TiffConversionRequest request;
    request.tiled = tiled;
    request.tileWidth = tileWidth;
    request.tileHeight = tileHeight;
    request.resolutionFactor = resolutionFactor;
    // False covers the refusals, but exceptions leave convertImageToTiff as a thrown
    // Imbra::IMBRAException pointer and pass through here to the caller.
    return convertImageToTiff(*pImage.m_image, outFile, request);
}

std::optional<std::string> ImbraImageEngine::WriteWorldFile(const std::optional<GeoReference>& geoReference,
                                                            double imageMCSHeight,
                                                            const std::optional<std::string>& filePath)
{
    if (!geoReference)
        return std::nullopt;
    return exportWorldFile(*geoReference, imageMCSHeight, filePath);
}

} // namespace Lumora
