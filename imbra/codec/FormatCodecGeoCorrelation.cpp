/*
 * Keeps geo-reference details of a raster: its type, coordinate system codes, size, vertical units
 * and resolution, and a citation. Most optional values mark their own absence by 0 or an empty
 * text, while the vertical resolution needs a separate flag. Values are stored as given, so a
 * caller should ask the matching has method before relying on a getter.
 */
#include "imbra/codec/FormatCodecGeoCorrelation.h"

namespace Imbra {

FormatCodecGeoCorrelation::FormatCodecGeoCorrelation()
    : rasterType_(PixelIsArea), horizontalCoordinateSystem_(0), verticalCoordinateSystem_(0),
      rasterSize_{0, 0}, verticalUnits_(0), verticalResolution_(1.0),
      hasVerticalResolution_(false)
{
}

FormatCodecGeoCorrelation::FormatCodecGeoCorrelation(const FormatCodecGeoCorrelation& other) = default;

FormatCodecPropertyInterface* FormatCodecGeoCorrelation::clone() const
{
    return new FormatCodecGeoCorrelation(*this);
}

void FormatCodecGeoCorrelation::getRasterType(int& out) const { out = rasterType_; }
void FormatCodecGeoCorrelation::setRasterType(int type) { rasterType_ = type; }

// Code 0 stands for no system: setting 4326 makes this true, and setting 0 makes it false again.
// The vertical system and vertical units follow the same rule.
bool FormatCodecGeoCorrelation::hasHorizontalCoordinateSystem() const
{
    return horizontalCoordinateSystem_ != 0;
}

void FormatCodecGeoCorrelation::getHorizontalCoordinateSystem(int& out) const
{
    out = horizontalCoordinateSystem_;
}

void FormatCodecGeoCorrelation::setHorizontalCoordinateSystem(int epsg)
{
    horizontalCoordinateSystem_ = epsg;
}

bool FormatCodecGeoCorrelation::hasVerticalCoordinateSystem() const
{
    return verticalCoordinateSystem_ != 0;
}

void FormatCodecGeoCorrelation::getVerticalCoordinateSystem(int& out) const
{
    out = verticalCoordinateSystem_;
}

void FormatCodecGeoCorrelation::setVerticalCoordinateSystem(int epsg)
{
    verticalCoordinateSystem_ = epsg;
}

// The array parameter is really a pointer, so the caller must supply room for two ints;
// setRasterSize likewise reads two.
void FormatCodecGeoCorrelation::getRasterSize(int out[2]) const
{
    out[0] = rasterSize_[0];
    out[1] = rasterSize_[1];
}

void FormatCodecGeoCorrelation::setRasterSize(const int size[2])
{
    rasterSize_[0] = size[0];
    rasterSize_[1] = size[1];
}

bool FormatCodecGeoCorrelation::hasVerticalUnits() const { return verticalUnits_ != 0; }
void FormatCodecGeoCorrelation::getVerticalUnits(int& out) const { out = verticalUnits_; }
void FormatCodecGeoCorrelation::setVerticalUnits(int unit) { verticalUnits_ = unit; }
bool FormatCodecGeoCorrelation::hasVerticalResolution() const { return hasVerticalResolution_; }

void FormatCodecGeoCorrelation::getVerticalResolution(double& out) const
{
    out = verticalResolution_;
}

void FormatCodecGeoCorrelation::setVerticalResolution(const double& resolution)
{
    verticalResolution_ = resolution;
    // The default 1.0 is also a legitimate resolution, so only this flag tells a set value from an
    // unset one. Setting 1.0 counts as set, and no later call to this setter undoes it.
    hasVerticalResolution_ = true;
}

// Presence is read from the text itself, so assigning an empty citation removes it.
bool FormatCodecGeoCorrelation::hasCitation() const { return !citation_.isEmpty(); }
void FormatCodecGeoCorrelation::getCitation(StringBuffer& out) const { out.assign(citation_); }
void FormatCodecGeoCorrelation::setCitation(const StringBuffer& citation) { citation_.assign(citation); }

} // namespace Imbra
