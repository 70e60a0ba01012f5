#ifndef CODECS_TIFF_GEOTIFFCORRELATION_H
#define CODECS_TIFF_GEOTIFFCORRELATION_H

// The geo-reference of a TIFF directory read from its GeoTIFF tags and keys,
// through GeoTIFFUtils (imbra/codec/GeoTiffKeys.h).

#include <tiffio.h>

#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/GeoTiffKeys.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/StringBuffer.h"

namespace Imbra {
class ImageFormatCodec;
}

class GeoTiffCorrelation : public Imbra::FormatCodecGeoCorrelation {
public:
    GeoTiffCorrelation(TIFF* handle, bool forWriting);
    GeoTiffCorrelation(TIFF* handle, const Imbra::StringBuffer& geoDataDirectory, bool forWriting);
    GeoTiffCorrelation(const GeoTiffCorrelation& other) = default;
    Imbra::FormatCodecPropertyInterface* clone() const override;

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;
    // For writing: the system's WKT, which the keys describe where the
    // correlation has no EPSG code.
    void setCoordinateSystemText(const Imbra::StringBuffer& text);
    virtual void getUpperLeftCorner(Imbra::Point2d& out) const;
    virtual void getUpperRightCorner(Imbra::Point2d& out) const;
    virtual void getLowerLeftCorner(Imbra::Point2d& out) const;
    virtual void getLowerRightCorner(Imbra::Point2d& out) const;
    // 1 when the directory was georeferenced.
    int status() const { return status_; }

private:
    void read(TIFF* handle, bool forWriting);

    Imbra::StringBuffer coordinateSystemText_;
    Imbra::StringBuffer geoDataDirectory_;
    Imbra::Point2d corners_[4];
    int status_;
};

// A new correlation of the handle's current directory; the codec form passes
// the TIFF codec's geo data directory.
GeoTiffCorrelation* newGeoTiffCorrelation(TIFF* handle, bool forWriting);
GeoTiffCorrelation* newGeoTiffCorrelation(TIFF* handle, const Imbra::ImageFormatCodec* codec, bool forWriting);

#endif
