#ifndef CODECS_TIFF_GEOTIFFCORRELATION_H
#define CODECS_TIFF_GEOTIFFCORRELATION_H

// The geo-reference of a TIFF directory read from its GeoTIFF tags and keys.
// GeoTIFFUtils does the work over libgeotiff (and PROJ underneath); every
// instance holds the process-wide GeoTIFF lock for its whole life.

#include <memory>

#include <tiffio.h>

#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/Locks.h"
#include "imbra/core/StringBuffer.h"

namespace Imbra {
class ImageFormatCodec;
}

// Library unit codes of GeoTIFF unit codes and back.
int unitFromGeoTiffCode(int code);
int geoTiffCodeFromUnit(int unit);
bool isGeographicCode(int code);
bool isProjectedCode(int code);

class GeoTIFFUtils {
public:
    // Reads the handle's current directory; the first form uses libgeotiff's
    // own look-ups, the second a geo data directory (empty: none).
    GeoTIFFUtils(TIFF* handle, bool forWriting);
    GeoTIFFUtils(TIFF* handle, const Imbra::StringBuffer& geoDataDirectory, bool forWriting);
    virtual ~GeoTIFFUtils();
    GeoTIFFUtils(const GeoTIFFUtils&) = delete;
    GeoTIFFUtils& operator=(const GeoTIFFUtils&) = delete;

    bool hasGeoInformation() const;
    // A model transformation, or a pixel scale with exactly one tie point.
    bool isGeoreferenced() const;
    bool isXFlipped();
    bool isYFlipped();
    // Model positions of pixels (0, 0), (columns, 0), (0, rows), (columns, rows).
    bool getCorners(Imbra::Point2d corners[4]);
    bool getRotation(double& radians);
    bool getPixelSize(double& x, double& y);
    bool getUnits(int& unit);
    bool getVerticalUnits(int& unit);
    bool getHorizontalCoordinateSystem(int& code);
    bool getVerticalCoordinateSystem(int& code);
    bool getRasterType(int& type);
    bool getCitation(Imbra::StringBuffer& out);
    bool getCoordinateSystemText(Imbra::StringBuffer& out);

private:
    enum Tristate { Unknown = -1, No = 0, Yes = 1 };

    void read(const Imbra::StringBuffer& geoDataDirectory);
    bool shortKey(int key, int& value) const;
    void transformationAxes(Imbra::Vector2d& xAxis, Imbra::Vector2d& yAxis) const;
    void computeUnits();

    Imbra::MutexHolder lock_;
    TIFF* handle_;
    struct Gtif;
    std::unique_ptr<Gtif> gtif_;
    double pixelScale_[3];
    double transformation_[16];
    int tiePointCount_;
    bool hasPixelScale_, hasTiePoints_, hasTransformation_, hasKeyDirectory_;
    bool geocentric_;
    bool hasGeoDataDirectory_;
    double columns_, rows_;
    int horizontalCode_;
    bool hasHorizontalCode_;
    int units_;
    bool hasUnits_;
    int verticalUnits_;
    bool hasVerticalUnits_;
    Tristate xFlipped_, yFlipped_;
    Imbra::StringBuffer coordinateSystemText_;
    bool hasCoordinateSystemText_;
};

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
