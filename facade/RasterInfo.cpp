/*
 * Builds catalogue entries whose texts start empty or are copied in; destruction runs Finalize,
 * which does nothing.
 */
#include "facade/RasterInfo.h"

namespace Lumora {

RasterInfo::RasterInfo() = default;

RasterInfo::RasterInfo(const std::string& imageName, const std::string& imagePath, const std::string& geoReference)
    : sImageName(imageName), sImagePath(imagePath), sGeoReference(geoReference)
{
}

RasterInfo::~RasterInfo() { Finalize(); }

void RasterInfo::Finalize() {}

} // namespace Lumora
