#ifndef IMBRA_CODEC_GEOTIFFKEYS_H
#define IMBRA_CODEC_GEOTIFFKEYS_H

// The geo-reference of a TIFF directory as its GeoTIFF tags and keys hold
// it, read over libgeotiff (and PROJ underneath): tie points, pixel scale or
// model transformation, the coordinate systems by EPSG code, units, raster
// type and citation. The TIFF codecs read their files with it, and any codec
// that finds a GeoTIFF inside its own format (a JPEG 2000 GeoJP2 box) reads
// that. Every GeoTIFFUtils holds the process-wide GeoTIFF lock for its whole
// life.

#include <memory>

#include <tiffio.h>

#include "imbra/core/Geometry.h"
#include "imbra/core/Locks.h"
#include "imbra/core/StringBuffer.h"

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

#endif
