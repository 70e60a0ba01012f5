/*
 * Fills a geo-correlation property from the GeoTIFF data of a TIFF handle. Both constructors end
 * in read(), which sets the defaults, then returns early when the directory has no georeference or
 * no corners, and otherwise copies what GeoTIFFUtils can tell. The getters answer from those
 * copies, so here the handle is used only during construction.
 */
#include "codecs/tiff/GeoTiffCorrelation.h"

#include "codecs/tiff/TiffFormatCodec.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kCorrelationName = 14177, kCorrelationDescription = 14178, kUnknownCoordinateSystem = 14179 };

} // namespace

// --- GeoTiffCorrelation

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* handle, bool forWriting) : status_(0) { read(handle, forWriting); }

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* handle, const StringBuffer& geoDataDirectory, bool forWriting)
    : geoDataDirectory_(geoDataDirectory), status_(0)
{
    // geoDataDirectory_ must be set by now, because read() hands it to GeoTIFFUtils.
    read(handle, forWriting);
}

FormatCodecPropertyInterface* GeoTiffCorrelation::clone() const { return new GeoTiffCorrelation(*this); }

void GeoTiffCorrelation::read(TIFF* handle, bool forWriting)
{
    setUnits(Metre);
    setVerticalUnits(Metre);
    // A correlation for writing is valid even when read() returns early; one for reading becomes
    // valid only at the end.
    setValid(forWriting);
    StringBuffer text;
    loadResourceString(kCorrelationName, text);
    setName(text);
    loadResourceString(kCorrelationDescription, text);
    setDescription(text);

    GeoTIFFUtils utils(handle, geoDataDirectory_, forWriting);
    if (!utils.hasGeoInformation() || !utils.isGeoreferenced())
        return;
    Point2d corners[4];
    if (!utils.getCorners(corners))
        return;
    status_ = 1;
    // TIFFGetField leaves its argument alone when the tag is absent, so the size then stays 0.
    uint32_t width = 0, length = 0;
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &length);
    const int size[2] = {static_cast<int>(width), static_cast<int>(length)};
    setRasterSize(size);
    for (int i = 0; i < 4; ++i)
        corners_[i] = corners[i];
    // corners_ runs upper left, upper right, lower left, lower right, so the position is the upper
    // left corner when the utilities report a flipped y and the lower left one otherwise.
    const Point2d& origin = utils.isYFlipped() ? corners_[0] : corners_[2];
    setPosition(Point3d(origin.x, origin.y, 0.0));
    double rotation = 0;
    utils.getRotation(rotation);
    setRotation(rotation);
    double px = 1, py = 1;
    utils.getPixelSize(px, py);
    setPixelSize(Vector2d(px, py));
    int unit = 0;
    // An unknown unit becomes 0 here; the Metre set above survives only an early return.
    setUnits(utils.getUnits(unit) ? unit : 0);
    int vertical = 0;
    setVerticalUnits(utils.getVerticalUnits(vertical) ? vertical : 0);
    int code = 0;
    setHorizontalCoordinateSystem(utils.getHorizontalCoordinateSystem(code) ? code : 0);
    code = 0;
    setVerticalCoordinateSystem(utils.getVerticalCoordinateSystem(code) ? code : 0);
    int rasterType = 0;
    if (utils.getRasterType(rasterType))
        setRasterType(rasterType);
    StringBuffer citation;
    if (utils.getCitation(citation) && !citation.isEmpty())
        setCitation(citation);
    // The message text stands in for a system that cannot be described.
    if (!utils.getCoordinateSystemText(coordinateSystemText_))
        loadResourceString(kUnknownCoordinateSystem, coordinateSystemText_);
    setValid(true);
}

bool GeoTiffCorrelation::hasCoordinateSystemText() const { return true; }
void GeoTiffCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }
void GeoTiffCorrelation::setCoordinateSystemText(const StringBuffer& text) { coordinateSystemText_.assign(text); }
void GeoTiffCorrelation::getUpperLeftCorner(Point2d& out) const { out = corners_[0]; }
void GeoTiffCorrelation::getUpperRightCorner(Point2d& out) const { out = corners_[1]; }
void GeoTiffCorrelation::getLowerLeftCorner(Point2d& out) const { out = corners_[2]; }
void GeoTiffCorrelation::getLowerRightCorner(Point2d& out) const { out = corners_[3]; }

GeoTiffCorrelation* newGeoTiffCorrelation(TIFF* handle, bool forWriting)
{
    return new GeoTiffCorrelation(handle, forWriting);
}

GeoTiffCorrelation* newGeoTiffCorrelation(TIFF* handle, const ImageFormatCodec* codec, bool forWriting)
{
    // A null codec or one of another type fails the cast and takes the plain form, without a
    // directory.
    if (dynamic_cast<const TiffFormatCodec*>(codec)) {
        StringBuffer directory;
        TiffFormatCodec::geoDataDirectory(directory);
        return new GeoTiffCorrelation(handle, directory, forWriting);
    }
    return newGeoTiffCorrelation(handle, forWriting);
}
