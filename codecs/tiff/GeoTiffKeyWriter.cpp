/*
 * Turns a correlation into the GeoTIFF tags and keys of an open TIFF directory. Position, pixel
 * size and rotation become a tie point with a pixel scale, or a 4 by 4 matrix, set straight
 * through libtiff. Coordinate systems, units and citation then go through a libgeotiff handle as
 * GeoKeys, which reach the directory in one write at the end. A refusal at one stage stops the
 * later ones.
 */
#include "codecs/tiff/GeoTiffKeyWriter.h"

#include <cmath>
#include <string>

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/GeoTiffCrsKeys.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/DebugLines.h"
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
    // A copy would free the same GTIF twice.
    GeoTiffView(const GeoTiffView&) = delete;
    GeoTiffView& operator=(const GeoTiffView&) = delete;
    GTIF* gtif;
};

// The value travels through GTIFKeySet's variable arguments, so TYPE_SHORT and the count of 1 have
// to match the int passed.
bool setShortKey(GTIF* gtif, geokey_t key, int value) { return GTIFKeySet(gtif, key, TYPE_SHORT, 1, value) != 0; }

} // namespace

// writeGeoTiffKeys does not make this test itself; it hands a known unit straight to
// geoTiffCodeFromUnit.
bool isGeoTiffWritableUnit(int unit)
{
    return unit == Imbra::FormatCodecCorrelation::Metre || unit == Imbra::FormatCodecCorrelation::Foot ||
           unit == Imbra::FormatCodecCorrelation::UsSurveyFoot || unit == Imbra::FormatCodecCorrelation::Degree ||
           unit == Imbra::FormatCodecCorrelation::UnknownUnit;
}

bool writeGeoTiffKeys(TIFF* handle, const Imbra::FormatCodecCorrelation& correlation)
{
    if (!handle)
        return false;
    // The row count leads from the lower-left corner given to the upper-left origin the tags need;
    // it stays 0 if ImageLength has not been set.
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
    // Infinite or NaN values are refused here, before a tag has been set on the handle.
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

    // A coordinate system without an EPSG code is described by its WKT, as
    // far as GeoKeys can describe it.
    GeoTiffCrsKeys described;
    // An EPSG code found for the WKT takes the same path below as one the correlation gives
    // directly.
    if (!isGeographicCode(horizontal) && !isProjectedCode(horizontal) && correlation.hasCoordinateSystemText()) {
        Imbra::StringBuffer text;
        correlation.getCoordinateSystemText(text);
        const std::string wkt = Imbra::utf8Text(text);
        if (isWktText(wkt)) {
            described = geoTiffCrsKeysOfWkt(wkt);
            if (described.epsg)
                horizontal = described.epsg;
            else if (!described.modelType)
                Imbra::writeWarningLine("the coordinate system is left out of the output: GeoTIFF keys cannot describe it");
        }
    }

    // Holds the process-wide GeoTIFF lock while libgeotiff is used.
    GeoTIFFUtils lock(handle, true);

    // The position is the outer corner; a PixelIsPoint raster ties the
    // model to the centre of pixel (0, 0), half a pixel in from it.
    const double centre = rasterType == RasterPixelIsPoint ? 0.5 : 0.0;
    bool ok = true;
    if (rotation == 0) {
        // With position (100, 200), 10 rows and 2 by 2 pixels, raster point (0, 0) is tied to
        // (100, 220) for PixelIsArea and to (101, 219) for PixelIsPoint.
        double tiePoint[6] = {0, 0, 0, position.x + centre * sx, position.y + (rows - centre) * sy, position.z};
        double pixelScale[3] = {sx, sy, 0};
        ok = TIFFSetField(handle, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) == 1 &&
             TIFFSetField(handle, TIFFTAG_GEOPIXELSCALE, 3, pixelScale) == 1;
    } else {
        const double c = std::cos(rotation), s = std::sin(rotation);
        // Row-major, taking (column, row, 0, 1) to model coordinates. With a quarter turn,
        // position (100, 200), 10 rows and 2 by 2 pixels, the origin is (80, 200), and row 10 of
        // column 0 comes back to (100, 200).
        double matrix[16] = {sx * c, sy * s, 0, position.x - rows * sy * s,
                             sx * s, -sy * c, 0, position.y + rows * sy * c,
                             0, 0, 1, position.z,
                             0, 0, 0, 1};
        // Moves the origin half a column step and half a row step along the rotated axes; in the
        // quarter turn above, from (80, 200) to (81, 201).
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
    // From here on, once a key is refused the remaining ones are skipped.
    ok = setShortKey(gtif, GTRasterTypeGeoKey, rasterType);
    // Picks the key for the unit further down: angular for a geographic system, linear otherwise.
    const bool geographic = isGeographicCode(horizontal) || (!horizontal && described.modelType == ModelTypeGeographic);
    if (isGeographicCode(horizontal)) {
        ok = ok && setShortKey(gtif, GTModelTypeGeoKey, ModelTypeGeographic) &&
             setShortKey(gtif, GeographicTypeGeoKey, horizontal);
    } else if (isProjectedCode(horizontal)) {
        ok = ok && setShortKey(gtif, GTModelTypeGeoKey, ModelTypeProjected) &&
             setShortKey(gtif, ProjectedCSTypeGeoKey, horizontal);
    } else if (described.modelType) {
        ok = ok && setShortKey(gtif, GTModelTypeGeoKey, described.modelType);
        for (const auto& key : described.shortKeys)
            ok = ok && setShortKey(gtif, key.first, key.second);
        for (const auto& key : described.doubleKeys)
            ok = ok && GTIFKeySet(gtif, key.first, TYPE_DOUBLE, 1, key.second) != 0;
        // For ASCII keys libgeotiff takes the length from the terminator, so the count is 0.
        for (const auto& key : described.textKeys)
            ok = ok && GTIFKeySet(gtif, key.first, TYPE_ASCII, 0, key.second.c_str()) != 0;
    }
    if (hasVertical) {
        // A code that is neither kind of vertical system is dropped without failing the write.
        const geokey_t verticalKey = verticalGeoKeyOf(vertical);
        if (verticalKey)
            ok = ok && setShortKey(gtif, verticalKey, vertical);
    }
    if (!citation.empty())
        ok = ok && GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, citation.c_str()) != 0;
    // An unknown unit writes no unit key: positions without a coordinate system.
    if (unit != Imbra::FormatCodecCorrelation::UnknownUnit)
        ok = ok && setShortKey(gtif, geographic ? GeogAngularUnitsGeoKey : ProjLinearUnitsGeoKey,
                               geoTiffCodeFromUnit(unit));
    if (hasVerticalUnits)
        ok = ok && setShortKey(gtif, VerticalUnitsGeoKey, geoTiffCodeFromUnit(verticalUnits));
    // GTIFKeySet holds the keys in memory; this call moves them into the TIFF tags, so it must run
    // before view frees the handle.
    return ok && GTIFWriteKeys(gtif) != 0;
}
