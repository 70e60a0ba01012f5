/*
 * Reads the geo-reference of a TIFF directory once, at construction, and answers later queries
 * mainly from the values cached then. The constructor takes the process-wide lock before read()
 * touches shared state: the PROJ context, the CSV hook and the path behind it. read() gathers the
 * raw tag arrays and image size first, then the normalised definition, and with a key directory
 * goes on to codes, text and units. computeUnits() depends on the horizontal code, so it runs
 * after that is settled.
 */
#include "imbra/codec/GeoTiffKeys.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <geotiff/geo_normalize.h>
#include <geotiff/cpl_serv.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <proj.h>
#include <proj_experimental.h>

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

// The GeoTIFF lock's slot: one mutex for the process, made on first use.
MutexLock* geoTiffLockSlot = nullptr;

// The PROJ context every look-up uses, made and silenced under the GeoTIFF
// lock, so that neither PROJ nor libgeotiff prints anything.
PJ_CONTEXT* silentProjContext()
{
    // The initialiser runs once per process. A failed creation is kept as null and not tried
    // again, so callers test the result before use.
    static PJ_CONTEXT* context = [] {
        PJ_CONTEXT* made = proj_context_create();
        if (made) {
            proj_log_func(made, nullptr, [](void*, int, const char*) {});
            proj_log_level(made, PJ_LOG_NONE);
        }
        return made;
    }();
    return context;
}

// Swallows the messages libgeotiff raises on the view that read() opens with this handler.
void silentGeoTiffError(GTIF*, int, const char*, ...) {}

// The path the CSV hook composes, kept under the GeoTIFF lock.
std::string& geoDataDirectoryPath()
{
    static std::string path;
    return path;
}

const char* csvFileNameHook(const char* table)
{
    static std::string composed;
    // The hook hands back a bare pointer, so the text lives in a static string and stays valid
    // only until the next call. Directory "/geo" and table "pcs.csv" give "/geo/pcs.csv".
    composed = geoDataDirectoryPath();
    if (!composed.empty() && composed.back() != '/' && composed.back() != '\\')
        composed += '/';
    composed += table ? table : "";
    return composed.c_str();
}

// A tag of doubles with its count, however libtiff registered it.
bool doubleArrayTag(TIFF* handle, uint32_t tag, int& count, double*& values)
{
    // Both outputs are reset first, so a failed look-up leaves no stale pointer from an earlier
    // tag. On success the array belongs to libtiff: callers copy from it and do not free it.
    count = 0;
    values = nullptr;
    const TIFFField* field = TIFFFieldWithTag(handle, tag);
    if (!field || !TIFFFieldPassCount(field) || TIFFFieldDataType(field) != TIFF_DOUBLE)
        return false;
    // TIFFGetField writes the count through an untyped argument, so the variable must have the
    // width of the registration: 32 bits for TIFF_VARIABLE2, 16 bits otherwise.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        uint32_t n = 0;
        if (!TIFFGetField(handle, tag, &n, &values))
            return false;
        // A count above 1000000 becomes 0 while the result stays true, so callers must check the
        // count before they use the values.
        count = n > 1000000 ? 0 : static_cast<int>(n);
    } else {
        uint16_t n = 0;
        if (!TIFFGetField(handle, tag, &n, &values))
            return false;
        count = n;
    }
    return true;
}

// The WKT of the system a normalised definition describes, through the
// PROJ string libgeotiff makes of it; a projection on a geographic system of
// an EPSG code is based on that system itself, which the string names by
// its ellipsoid alone. Empty when PROJ reads no system there.
std::string wktOfDefinition(PJ_CONTEXT* context, GTIFDefn* definition)
{
    char* projString = GTIFGetProj4Defn(definition);
    if (!projString)
        return std::string();
    // Without "+type=crs" PROJ would read the string as a coordinate operation instead of a
    // coordinate system.
    const std::string crsText = std::string(projString) + " +type=crs";
    GTIFFreeMemory(projString);
    PJ* crs = proj_create(context, crsText.c_str());
    if (crs && proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS && isGeographicCode(definition->GCS)) {
        const std::string code = std::to_string(definition->GCS);
        PJ* base = proj_create_from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
        // The altered system is a new object, so base can be released at once. If this step fails,
        // the projection stays on the ellipsoid-only system it was read with.
        PJ* based = base ? proj_crs_alter_geodetic_crs(context, crs, base) : nullptr;
        proj_destroy(base);
        if (based) {
            proj_destroy(crs);
            crs = based;
        }
    }
    if (!crs)
        return std::string();
    const char* wkt = proj_as_wkt(context, crs, PJ_WKT1_GDAL, nullptr);
    // The WKT pointer belongs to crs, so the text is copied before crs is destroyed.
    const std::string text = wkt ? wkt : "";
    proj_destroy(crs);
    return text;
}

// Turns a libgeotiff value name into readable text by dropping the prefix up to the first
// underscore and making the others spaces: "PCS_WGS84_UTM_zone_32N" becomes "WGS84 UTM zone 32N".
// A name without an underscore stays whole.
std::string valueNameText(const char* name)
{
    if (!name)
        return std::string();
    std::string text(name);
    const size_t underscore = text.find('_');
    if (underscore != std::string::npos)
        text = text.substr(underscore + 1);
    for (char& c : text)
        if (c == '_')
            c = ' ';
    return text;
}

} // namespace

// Several foot codes fold into one unit, so a round trip can change the code: 9005 becomes Foot,
// which geoTiffCodeFromUnit() writes as 9002.
int unitFromGeoTiffCode(int code)
{
    switch (code) {
    case 9001: return FormatCodecCorrelation::Metre;
    case 9002: case 9004: case 9005: case 9006: return FormatCodecCorrelation::Foot;
    case 9003: return FormatCodecCorrelation::UsSurveyFoot;
    case 9101: return FormatCodecCorrelation::Radian;
    case 9102: return FormatCodecCorrelation::Degree;
    case 9104: return FormatCodecCorrelation::ArcSecond;
    default: return FormatCodecCorrelation::UnknownUnit;
    }
}

// UnknownUnit maps to the user-defined code 32767, while a value outside the listed units gives 0.
int geoTiffCodeFromUnit(int unit)
{
    switch (unit) {
    case FormatCodecCorrelation::Metre: return 9001;
    case FormatCodecCorrelation::Foot: return 9002;
    case FormatCodecCorrelation::UsSurveyFoot: return 9003;
    case FormatCodecCorrelation::Degree: return 9102;
    case FormatCodecCorrelation::Radian: return 9101;
    case FormatCodecCorrelation::ArcSecond: return 9104;
    case FormatCodecCorrelation::UnknownUnit: return 32767;
    default: return 0;
    }
}

bool isGeographicCode(int code) { return code >= 4000 && code <= 4999; }
// The upper range stops at 32766 because 32767 marks a user-defined system, which computeUnits()
// handles in a branch of its own.
bool isProjectedCode(int code) { return (code >= 2000 && code <= 3999) || (code >= 20000 && code <= 32766); }

// --- GeoTIFFUtils

struct GeoTIFFUtils::Gtif {
    // Owns both libgeotiff objects. Either may be null when read() stopped early, so each is
    // tested before it is freed.
    GTIF* view = nullptr;
    GTIFDefn* definition = nullptr;
    ~Gtif()
    {
        if (definition)
            GTIFFreeDefn(definition);
        if (view)
            GTIFFree(view);
    }
};

GeoTIFFUtils::GeoTIFFUtils(TIFF* handle, bool forWriting)
    : GeoTIFFUtils(handle, StringBuffer(), forWriting)
{
}

GeoTIFFUtils::GeoTIFFUtils(TIFF* handle, const StringBuffer& geoDataDirectory, bool)
    : lock_(geoTiffLockSlot, MutexHolder::CreateOnFirstUse()), handle_(handle), gtif_(new Gtif()),
      pixelScale_{0, 0, 0}, transformation_{}, tiePointCount_(0), hasPixelScale_(false), hasTiePoints_(false),
      hasTransformation_(false), hasKeyDirectory_(false), geocentric_(false), hasGeoDataDirectory_(false),
      columns_(0), rows_(0), horizontalCode_(0), hasHorizontalCode_(false), units_(0), hasUnits_(false),
      verticalUnits_(0), hasVerticalUnits_(false), xFlipped_(Unknown), yFlipped_(Unknown),
      hasCoordinateSystemText_(false)
{
    // The lock is already held here, as lock_ is initialised first. The flags all start false, so
    // an early return from read() leaves an object that reports nothing found.
    read(geoDataDirectory);
}

// The view and the definition go first, the lock last (it is the first member).
GeoTIFFUtils::~GeoTIFFUtils() { gtif_.reset(); }

void GeoTIFFUtils::read(const StringBuffer& geoDataDirectory)
{
    geoDataDirectoryPath() = geoDataDirectory.isEmpty() ? std::string() : utf8Text(geoDataDirectory);
    hasGeoDataDirectory_ = !geoDataDirectoryPath().empty();
    // The hook is global to the process, so it is set or cleared for every object; otherwise the
    // directory of an earlier one would carry over.
    SetCSVFilenameHook(hasGeoDataDirectory_ ? csvFileNameHook : nullptr);
    if (!handle_)
        return;
    gtif_->view = GTIFNewEx(handle_, silentGeoTiffError, nullptr);
    if (!gtif_->view)
        return;
    // Makes libgeotiff use the silenced context for the PROJ look-ups on this view.
    if (PJ_CONTEXT* context = silentProjContext())
        GTIFAttachPROJContext(gtif_->view, context);

    int count = 0;
    double* values = nullptr;
    if (doubleArrayTag(handle_, TIFFTAG_GEOPIXELSCALE, count, values)) {
        hasPixelScale_ = true;
        // The copy takes exactly three doubles, so a tag of another length counts as absent.
        if (count == 3)
            std::memcpy(pixelScale_, values, sizeof pixelScale_);
        else
            hasPixelScale_ = false;
    }
    if (doubleArrayTag(handle_, TIFFTAG_GEOTIEPOINTS, count, values)) {
        hasTiePoints_ = true;
        // A tie point is six doubles: 12 values make 2 points, while 7 values make 0 because the
        // array does not divide evenly.
        tiePointCount_ = count % 6 == 0 ? count / 6 : 0;
    }
    if (doubleArrayTag(handle_, TIFFTAG_GEOTRANSMATRIX, count, values)) {
        // Only a full 4x4 matrix is accepted, stored row by row: entries 0 to 3 are the first row.
        hasTransformation_ = count == 16;
        if (hasTransformation_)
            std::memcpy(transformation_, values, sizeof transformation_);
    }
    {
        // Only the presence of the key directory matters here; the keys themselves are read
        // through the view. The count variable again has to match the registered width.
        const TIFFField* field = TIFFFieldWithTag(handle_, TIFFTAG_GEOKEYDIRECTORY);
        uint16_t n = 0;
        uint16_t* keys = nullptr;
        uint32_t n32 = 0;
        if (field && TIFFFieldReadCount(field) == TIFF_VARIABLE2)
            hasKeyDirectory_ = TIFFGetField(handle_, TIFFTAG_GEOKEYDIRECTORY, &n32, &keys) != 0;
        else if (field)
            hasKeyDirectory_ = TIFFGetField(handle_, TIFFTAG_GEOKEYDIRECTORY, &n, &keys) != 0;
    }

    // The sizes start at 0, so a missing tag leaves 0, which getPixelSize() guards against before
    // it divides.
    uint32_t width = 0, length = 0;
    TIFFGetField(handle_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle_, TIFFTAG_IMAGELENGTH, &length);
    columns_ = width;
    rows_ = length;

    gtif_->definition = GTIFAllocDefn();
    if (gtif_->definition && !GTIFGetDefn(gtif_->view, gtif_->definition)) {
        // A definition libgeotiff cannot normalise still has its raw codes.
    }

    if (hasKeyDirectory_) {
        int model = 0;
        if (shortKey(GTModelTypeGeoKey, model)) {
            const char* valueName = nullptr;
            char* epsgName = nullptr;
            PJ_CONTEXT* context = silentProjContext();
            if (model == ModelTypeProjected && gtif_->definition) {
                // The code comes from the normalised definition and may be the user-defined value,
                // which is stored as it stands.
                horizontalCode_ = gtif_->definition->PCS;
                hasHorizontalCode_ = true;
                valueName = GTIFValueNameEx(gtif_->view, ProjectedCSTypeGeoKey, horizontalCode_);
                if (context)
                    GTIFGetPCSInfoEx(context, horizontalCode_, &epsgName, nullptr, nullptr, nullptr);
            } else if ((model == ModelTypeGeographic || model == ModelTypeGeocentric) && gtif_->definition) {
                horizontalCode_ = gtif_->definition->GCS;
                hasHorizontalCode_ = true;
                geocentric_ = model == ModelTypeGeocentric;
                valueName = GTIFValueNameEx(gtif_->view, GeographicTypeGeoKey, horizontalCode_);
                if (context)
                    GTIFGetGCSInfoEx(context, horizontalCode_, &epsgName, nullptr, nullptr, nullptr);
            }
            // The registry name wins over the libgeotiff value name. It is copied first, because
            // the next step frees it; valueName is not freed here.
            std::string text = epsgName ? std::string(epsgName) : valueNameText(valueName);
            if (epsgName)
                GTIFFreeMemory(epsgName);
            // A user-defined system is told by its WKT, which a writer can
            // turn back into keys.
            if (horizontalCode_ == KvUserDefined && gtif_->definition && context) {
                const std::string wkt = wktOfDefinition(context, gtif_->definition);
                // An empty WKT keeps the name found above.
                if (!wkt.empty())
                    text = wkt;
            }
            if (!text.empty()) {
                coordinateSystemText_.assign(AsciiStringBuffer(text.c_str()));
                hasCoordinateSystemText_ = true;
            }
        }
        // Runs even when the model type key is missing; the unit then comes from the definition's
        // length unit.
        computeUnits();
        int vertical = 0;
        if (shortKey(VerticalUnitsGeoKey, vertical)) {
            // An unlisted code is stored as UnknownUnit with the flag set, so a key that is
            // present but not understood differs from no key.
            verticalUnits_ = unitFromGeoTiffCode(vertical);
            hasVerticalUnits_ = true;
        }
    }
}

// Reads the first value of a key of type SHORT. A missing key or another type gives false and
// leaves value untouched, so callers can preset a default.
bool GeoTIFFUtils::shortKey(int key, int& value) const
{
    if (!gtif_->view)
        return false;
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    if (GTIFKeyInfo(gtif_->view, static_cast<geokey_t>(key), &size, &type) <= 0 || type != TYPE_SHORT)
        return false;
    // GTIFKeyGet writes an unsigned short, so it needs a variable of that width; writing straight
    // into the int would fill only part of it.
    unsigned short v = 0;
    if (GTIFKeyGet(gtif_->view, static_cast<geokey_t>(key), &v, 0, 1) != 1)
        return false;
    value = v;
    return true;
}

void GeoTIFFUtils::computeUnits()
{
    const GTIFDefn* definition = gtif_->definition;
    int code = 0;
    bool found = false;
    if (hasHorizontalCode_) {
        const int cs = horizontalCode_;
        if (isGeographicCode(cs) || isProjectedCode(cs)) {
            const bool geographic = isGeographicCode(cs);
            // An explicit unit key takes precedence over whatever the coordinate system implies.
            found = shortKey(geographic ? GeogAngularUnitsGeoKey : ProjLinearUnitsGeoKey, code);
            if (!found && !hasGeoDataDirectory_) {
                // The unit of the coordinate system as the EPSG registry
                // (through PROJ) gives it; metres or degrees when unknown.
                short uom = 0;
                PJ_CONTEXT* context = silentProjContext();
                if (context && geographic)
                    GTIFGetGCSInfoEx(context, cs, nullptr, nullptr, nullptr, &uom);
                else if (context)
                    GTIFGetPCSInfoEx(context, cs, nullptr, nullptr, &uom, nullptr);
                // uom stays 0 without a context or a registry answer. Code 32632 then gives 9001,
                // hence Metre, and code 4326 gives 9102, hence Degree.
                code = uom > 0 ? uom : (geographic ? 9102 : 9001);
                found = true;
            } else if (!found && definition) {
                // With a geo data directory set, the unit comes from the definition instead of the
                // direct PROJ look-up above.
                code = geographic ? definition->UOMAngle : definition->UOMLength;
                found = true;
            }
        } else if (cs == KvUserDefined && definition) {
            code = definition->UOMLength;
            found = true;
        }
    } else if (definition) {
        code = definition->UOMLength;
        found = true;
    }
    // A horizontal code in neither range that is not user-defined finds no unit, and getUnits()
    // then returns false.
    if (found) {
        units_ = unitFromGeoTiffCode(code);
        hasUnits_ = true;
    }
}

bool GeoTIFFUtils::hasGeoInformation() const
{
    return gtif_->view && (hasKeyDirectory_ || hasPixelScale_ || hasTiePoints_ || hasTransformation_);
}

bool GeoTIFFUtils::isGeoreferenced() const
{
    // A single tie point anchors a pixel scale; with two or more, the scale does not count as a
    // georeference.
    return gtif_->view && !geocentric_
           && (hasTransformation_ || (hasPixelScale_ && hasTiePoints_ && tiePointCount_ == 1));
}

void GeoTIFFUtils::transformationAxes(Vector2d& xAxis, Vector2d& yAxis) const
{
    // The first two matrix columns are the model steps per pixel column and row. Multiplied by the
    // image size they span the whole raster: m[0] = 2 with 100 columns gives an x of 200.
    const double* m = transformation_;
    xAxis = Vector2d(m[0] * columns_, m[4] * columns_);
    yAxis = Vector2d(m[1] * rows_, m[5] * rows_);
}

bool GeoTIFFUtils::isXFlipped()
{
    // The answer is worked out on first call and kept. Only a negative pixel scale counts; a
    // raster with just a transformation reports No.
    if (xFlipped_ == Unknown)
        xFlipped_ = hasPixelScale_ && pixelScale_[0] < 0 ? Yes : No;
    return xFlipped_ == Yes;
}

bool GeoTIFFUtils::isYFlipped()
{
    if (yFlipped_ == Unknown) {
        if (hasPixelScale_) {
            yFlipped_ = pixelScale_[1] < 0 ? Yes : No;
        } else if (hasTransformation_) {
            Vector2d xAxis, yAxis;
            transformationAxes(xAxis, yAxis);
            // The sign of the cross product tells the handedness of the axes. On a 100 by 100
            // raster, m[0] = 2 and m[5] = -2 give 40000, so No; m[5] = 2 gives -40000, so Yes.
            yFlipped_ = xAxis.y * yAxis.x - xAxis.x * yAxis.y < 0 ? Yes : No;
        } else {
            yFlipped_ = No;
        }
    }
    return yFlipped_ == Yes;
}

bool GeoTIFFUtils::getCorners(Point2d corners[4])
{
    // A PixelIsPoint raster ties its model positions to pixel centres: the
    // outer corners lie half a pixel out from them.
    int rasterType = 0;
    // For 100 columns the outer edges are then -0.5 and 99.5 instead of 0 and 100. Without a
    // raster type key the offset is 0.
    const double c = getRasterType(rasterType) && rasterType == RasterPixelIsPoint ? -0.5 : 0.0;
    const double pixels[4][2] = {{c, c}, {columns_ + c, c}, {c, rows_ + c}, {columns_ + c, rows_ + c}};
    if (hasPixelScale_ && gtif_->view) {
        for (int i = 0; i < 4; ++i) {
            double x = pixels[i][0], y = pixels[i][1];
            // libgeotiff applies the scale and tie points itself. A failure part way returns false
            // with the earlier corners already written.
            if (!GTIFImageToPCS(gtif_->view, &x, &y))
                return false;
            corners[i] = Point2d(x, y);
        }
        return true;
    }
    if (hasTransformation_) {
        const double* m = transformation_;
        const double j = isYFlipped() ? -1.0 : 1.0;
        for (int i = 0; i < 4; ++i) {
            const double px = pixels[i][0], py = pixels[i][1];
            corners[i] = Point2d(m[0] * px + j * m[1] * py + m[3], m[4] * px + j * m[5] * py + m[7]);
        }
        return true;
    }
    return false;
}

bool GeoTIFFUtils::getRotation(double& radians)
{
    // A pixel scale has no rotation terms, and without a transformation there is nothing to
    // measure, so both cases report 0.
    if (hasPixelScale_ || !hasTransformation_) {
        radians = 0;
        return true;
    }
    radians = Vector2d(transformation_[0], transformation_[4]).angle();
    return true;
}

bool GeoTIFFUtils::getPixelSize(double& x, double& y)
{
    if (hasPixelScale_) {
        // The sign is dropped here; isXFlipped() and isYFlipped() report it.
        x = std::fabs(pixelScale_[0]);
        y = std::fabs(pixelScale_[1]);
    } else if (hasTransformation_ && columns_ > 0 && rows_ > 0) {
        Vector2d xAxis, yAxis;
        transformationAxes(xAxis, yAxis);
        // Dividing the full axis by the column count gives the length of one step: m[0] = 3 and
        // m[4] = 4 over 100 columns give 500 / 100 = 5, whatever the rotation.
        x = xAxis.length() / columns_;
        y = yAxis.length() / rows_;
    } else {
        // Without usable georeferencing a pixel counts as one unit each way, and the call still
        // succeeds.
        x = 1;
        y = 1;
    }
    return true;
}

bool GeoTIFFUtils::getUnits(int& unit)
{
    // The output is written only when a unit was found, so the caller's value survives a false
    // result.
    if (hasUnits_)
        unit = units_;
    return hasUnits_;
}

bool GeoTIFFUtils::getVerticalUnits(int& unit)
{
    if (hasVerticalUnits_)
        unit = verticalUnits_;
    return hasVerticalUnits_;
}

bool GeoTIFFUtils::getHorizontalCoordinateSystem(int& code)
{
    if (hasHorizontalCode_)
        code = horizontalCode_;
    return hasHorizontalCode_;
}

bool GeoTIFFUtils::getVerticalCoordinateSystem(int& code) { return hasKeyDirectory_ && shortKey(VerticalCSTypeGeoKey, code); }

bool GeoTIFFUtils::getRasterType(int& type)
{
    int value = 0;
    // Only values 1 and 2 are accepted; anything else is treated like a missing key and leaves
    // type untouched.
    if (!hasKeyDirectory_ || !shortKey(GTRasterTypeGeoKey, value) || (value != 1 && value != 2))
        return false;
    type = value;
    return true;
}

bool GeoTIFFUtils::getCitation(StringBuffer& out)
{
    if (!hasKeyDirectory_ || !gtif_->view)
        return false;
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    const int count = GTIFKeyInfo(gtif_->view, GTCitationGeoKey, &size, &type);
    if (count <= 0 || type != TYPE_ASCII)
        return false;
    // The text is cut at 1024 characters, with one more byte for the terminator: a count of 2000
    // gives a buffer of 1025, of which 1024 may be filled.
    std::vector<char> text(static_cast<size_t>(std::min(count, 1024)) + 1, '\0');
    if (GTIFKeyGet(gtif_->view, GTCitationGeoKey, text.data(), 0, static_cast<int>(text.size()) - 1) <= 0)
        return false;
    // Ends the text even when the key filled the whole requested length.
    text.back() = '\0';
    out.assign(AsciiStringBuffer(text.data()));
    return true;
}

bool GeoTIFFUtils::getCoordinateSystemText(StringBuffer& out)
{
    // Holds either a name or, for a user-defined system, its WKT when one could be made.
    if (hasCoordinateSystemText_)
        out.assign(coordinateSystemText_);
    return hasCoordinateSystemText_;
}
