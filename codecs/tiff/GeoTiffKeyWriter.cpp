#include "codecs/tiff/GeoTiffKeyWriter.h"

#include <cmath>
#include <string>

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/TextConversion.h"

namespace {

// Frees the libgeotiff view on every path.
struct GeoTiffView {
    explicit GeoTiffView(TIFF* handle) : gtif(GTIFNew(handle)) {}
    ~GeoTiffView()
    {
        if (gtif)
            GTIFFree(gtif);
    }
    GeoTiffView(const GeoTiffView&) = delete;
    GeoTiffView& operator=(const GeoTiffView&) = delete;
    GTIF* gtif;
};

bool setShortKey(GTIF* gtif, geokey_t key, int value) { return GTIFKeySet(gtif, key, TYPE_SHORT, 1, value) != 0; }

} // namespace

bool isGeoTiffWritableUnit(int unit)
{
    return unit == Imbra::FormatCodecCorrelation::Metre || unit == Imbra::FormatCodecCorrelation::Foot ||
           unit == Imbra::FormatCodecCorrelation::Degree;
}

bool writeGeoTiffKeys(TIFF* handle, const Imbra::FormatCodecCorrelation& correlation)
{
    if (!handle)
        return false;
    uint32_t imageLength = 0;
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &imageLength);
    const double rows = imageLength;

    Imbra::Point3d position;
    Imbra::Vector2d pixelSize, scale;
    double rotation = 0;
    int unit = 0;
    correlation.getPosition(position);
    correlation.getPixelSize(pixelSize);
    correlation.getScale(scale);
    correlation.getRotation(rotation);
    correlation.getUnits(unit);
    const double sx = pixelSize.x * scale.x;
    const double sy = pixelSize.y * scale.y;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(rotation) || !std::isfinite(position.x) ||
        !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;

    int rasterType = RasterPixelIsArea;
    int horizontal = 0, vertical = 0, verticalUnits = 0;
    bool hasVertical = false, hasVerticalUnits = false;
    std::string citation;
    const Imbra::FormatCodecGeoCorrelation* geo = dynamic_cast<const Imbra::FormatCodecGeoCorrelation*>(&correlation);
    if (geo) {
        int type = 0;
        geo->getRasterType(type);
        rasterType = type == RasterPixelIsPoint ? RasterPixelIsPoint : RasterPixelIsArea;
        if (geo->hasHorizontalCoordinateSystem())
            geo->getHorizontalCoordinateSystem(horizontal);
        if ((hasVertical = geo->hasVerticalCoordinateSystem()))
            geo->getVerticalCoordinateSystem(vertical);
        if ((hasVerticalUnits = geo->hasVerticalUnits()))
            geo->getVerticalUnits(verticalUnits);
        if (geo->hasCitation()) {
            Imbra::StringBuffer text;
            geo->getCitation(text);
            citation = Imbra::utf8Text(text);
        }
    }

    // Holds the process-wide GeoTIFF lock while libgeotiff is used.
    GeoTIFFUtils lock(handle, true);

    // The position is the outer corner; a PixelIsPoint raster ties the
    // model to the centre of pixel (0, 0), half a pixel in from it.
    const double centre = rasterType == RasterPixelIsPoint ? 0.5 : 0.0;
    bool ok = true;
    if (rotation == 0) {
        double tiePoint[6] = {0, 0, 0, position.x + centre * sx, position.y + (rows - centre) * sy, position.z};
        double pixelScale[3] = {sx, sy, 0};
        ok = TIFFSetField(handle, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) == 1 &&
             TIFFSetField(handle, TIFFTAG_GEOPIXELSCALE, 3, pixelScale) == 1;
    } else {
        const double c = std::cos(rotation), s = std::sin(rotation);
        double matrix[16] = {sx * c, sy * s, 0, position.x - rows * sy * s,
                             sx * s, -sy * c, 0, position.y + rows * sy * c,
                             0, 0, 1, position.z,
                             0, 0, 0, 1};
        matrix[3] += centre * (matrix[0] + matrix[1]);
        matrix[7] += centre * (matrix[4] + matrix[5]);
        ok = TIFFSetField(handle, TIFFTAG_GEOTRANSMATRIX, 16, matrix) == 1;
    }
    if (!ok)
        return false;

    GeoTiffView view(handle);
    if (!view.gtif)
        return false;
    GTIF* gtif = view.gtif;
    ok = setShortKey(gtif, GTRasterTypeGeoKey, rasterType);
    const bool geographic = isGeographicCode(horizontal);
    if (geographic) {
        ok = ok && setShortKey(gtif, GTModelTypeGeoKey, ModelTypeGeographic) &&
             setShortKey(gtif, GeographicTypeGeoKey, horizontal);
    } else if (isProjectedCode(horizontal)) {
        ok = ok && setShortKey(gtif, GTModelTypeGeoKey, ModelTypeProjected) &&
             setShortKey(gtif, ProjectedCSTypeGeoKey, horizontal);
    }
    if (hasVertical)
        ok = ok && setShortKey(gtif, VerticalCSTypeGeoKey, vertical);
    if (!citation.empty())
        ok = ok && GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, citation.c_str()) != 0;
    ok = ok && setShortKey(gtif, geographic ? GeogAngularUnitsGeoKey : ProjLinearUnitsGeoKey, geoTiffCodeFromUnit(unit));
    if (hasVerticalUnits)
        ok = ok && setShortKey(gtif, VerticalUnitsGeoKey, geoTiffCodeFromUnit(verticalUnits));
    return ok && GTIFWriteKeys(gtif) != 0;
}
