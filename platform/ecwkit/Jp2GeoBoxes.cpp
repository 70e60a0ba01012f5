/*
 * Carries the georeference of an EcwFileInfo record to and from the metadata of a JP2 file: a
 * one-pixel GeoTIFF, GML, and the kit's own XML for datum and projection. The GeoTIFF lives in a
 * MemoryTiff, which libtiff reaches through the memory callbacks. Both placement readers reduce
 * what they find to the outer corner of the first pixel and two step vectors, and putPlacement
 * turns these into the record's origin, cell sizes, rotation and units. The writer inverts that,
 * so the sign and rotation conventions of putPlacement and geoJp2Payload must change together.
 */
#include "platform/ecwkit/Jp2GeoBoxes.h"

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "imbra/codec/EpsgDefinition.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/GeoTiffKeys.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/core/Xml.h"

const uint8_t kGeoJp2Uuid[16] = {0xb1, 0x4b, 0xf8, 0xbd, 0x08, 0x3d, 0x4b, 0x43,
                                 0xa5, 0xae, 0x8c, 0xd7, 0xd5, 0xa6, 0xce, 0x03};

namespace {

constexpr const char* kXmlRoot = "Jp2GeoReference";
constexpr int kMetreCode = 9001, kFootCode = 9002, kDegreeCode = 9102;

// A TIFF file held in memory, for libtiff's client procedures.
struct MemoryTiff {
    // Grows as libtiff writes. The position may lie past the end after a seek; a read there gives
    // nothing, and a write fills the gap with zeros.
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryTiff& file = *static_cast<MemoryTiff*>(handle);
    if (size <= 0 || file.position >= file.bytes.size())
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(size), file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, size_t(count));
    file.position += count;
    return tmsize_t(count);
}

tmsize_t memoryWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryTiff& file = *static_cast<MemoryTiff*>(handle);
    if (size <= 0)
        return 0;
    const uint64_t end = file.position + uint64_t(size);
    if (end > file.bytes.size())
        file.bytes.resize(size_t(end));
    std::memcpy(file.bytes.data() + file.position, buffer, size_t(size));
    file.position = end;
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryTiff& file = *static_cast<MemoryTiff*>(handle);
    // toff_t is unsigned, so a sum that wraps comes out below its starting point and is refused by
    // the test that follows.
    const uint64_t from = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.bytes.size() : 0;
    const uint64_t target = from + offset;
    // Nothing libtiff writes for one pixel comes near this; a larger target is a bad offset.
    if (target < from || target > (uint64_t(1) << 30))
        return toff_t(-1);
    file.position = target;
    return target;
}

// There is nothing to close: the bytes belong to the caller, who still needs them after
// XTIFFClose.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryTiff*>(handle)->bytes.size(); }
// Refusing to map makes libtiff read through memoryRead; a map would point into a vector whose
// storage moves when it grows.
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

// libtiff's and libgeotiff's messages about the payload are not the user's concern.
int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }
void quietGeoTiff(GTIF*, int, const char*, ...) {}

struct TiffCloser {
    void operator()(TIFF* handle) const { XTIFFClose(handle); }
};
struct GtifFreer {
    void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffCloser> openMemoryTiff(MemoryTiff& file, const char* mode)
{
    // The GeoTIFF tags must be registered before the open, or libtiff would not know the tie
    // point, scale and key tags.
    XTIFFInitialize();
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietTiff, nullptr);
    // Caps a single allocation at 1 MiB, so that a damaged payload with huge counts fails instead
    // of taking the memory. The options can go once the file is open; the MemoryTiff, by contrast,
    // must outlive the handle returned.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 1 << 20);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("GeoJP2", mode, &file, memoryRead, memoryWrite,
                                                               memorySeek, memoryClose, memorySize, memoryMap,
                                                               memoryUnmap, options.get()));
}

bool setShortKey(GTIF* gtif, geokey_t key, int value) { return GTIFKeySet(gtif, key, TYPE_SHORT, 1, value) != 0; }

bool shortKey(TIFF* tif, geokey_t key, int& value)
{
    std::unique_ptr<GTIF, GtifFreer> gtif(GTIFNewEx(tif, quietGeoTiff, nullptr));
    unsigned short stored = 0;
    // A missing key leaves value as the caller set it.
    if (!gtif || GTIFKeyGet(gtif.get(), key, &stored, 0, 1) != 1)
        return false;
    value = stored;
    return true;
}

// A placement read from a box: the outer corner of the first pixel and the
// world steps of one column and one row.
struct Placement {
    Imbra::Point2d origin;
    Imbra::Vector2d column, row;
};

// Takes a placement into the record; false for one that places nothing.
bool putPlacement(const Placement& p, int unit, EcwFileInfo& info)
{
    // Nothing is written to the record until the tests for finite values and for steps of some
    // length have passed, so a refused placement leaves it as it was.
    const double values[6] = {p.origin.x, p.origin.y, p.column.x, p.column.y, p.row.x, p.row.y};
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    // The record has one rotation, so only the row's length is kept and its direction is taken at
    // right angles to the column: column (0, 2) with row (2, 0) gives cells of 2 and -2 and a
    // quarter turn.
    const double sx = p.column.length(), sy = p.row.length();
    if (sx == 0 || sy == 0)
        return false;
    info.originX = p.origin.x;
    info.originY = p.origin.y;
    info.cellIncrementX = sx;
    info.cellIncrementY = -sy;
    // Rows run against the world's y axis: a north-up image has no rotation.
    info.rotation = p.column.angle();
    // A column that points a hair below the x axis has an angle just under a full turn. It counts
    // as no rotation, because the encoder and geoJp2Payload compare the rotation with exactly 0.
    if (info.rotation > 2 * M_PI - 1e-12)
        info.rotation = 0;
    info.cellUnits = unit == Imbra::FormatCodecCorrelation::Degree ? EcwCellDegrees
                     : unit == Imbra::FormatCodecCorrelation::Foot || unit == Imbra::FormatCodecCorrelation::UsSurveyFoot
                         ? EcwCellFeet
                         : EcwCellMetres;
    return true;
}

// The part of an element's name after its namespace prefix.
std::string localName(const std::string& name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

const Imbra::XmlNode* childNamed(const Imbra::XmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    for (const Imbra::XmlNode* child : node->children())
        if (localName(child->name()) == name)
            return child;
    return nullptr;
}

// The first element of that name at or below the node, depth first.
const Imbra::XmlNode* findNamed(const Imbra::XmlNode* node, const char* name, int depth = 0)
{
    // Bounds the recursion, since the depth of nesting comes from the file.
    if (!node || depth > 64)
        return nullptr;
    if (localName(node->name()) == name)
        return node;
    for (const Imbra::XmlNode* child : node->children())
        if (const Imbra::XmlNode* found = findNamed(child, name, depth + 1))
            return found;
    return nullptr;
}

const char* attributeNamed(const Imbra::XmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    for (const auto& attribute : node->attributes())
        if (localName(attribute.first) == name)
            return attribute.second.c_str();
    return nullptr;
}

// Two numbers of a GML position or vector ("x y", or "x,y").
bool twoNumbers(const Imbra::XmlNode* node, double& a, double& b)
{
    if (!node)
        return false;
    std::string text = node->text();
    // Commas become spaces, so "10.5,20" reads as 10.5 and 20; anything after the second number is
    // ignored. The classic locale keeps the point as the decimal sign whatever locale the program
    // runs in.
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return bool(in >> a >> b);
}

// The EPSG code of a GML srsName: "urn:ogc:def:crs:EPSG::4326",
// "urn:ogc:def:crs:EPSG:6.6:4326", "http://www.opengis.net/def/crs/EPSG/0/4326"
// or "EPSG:4326"; 0 for any other.
int epsgCodeOfSrsName(const char* srsName)
{
    if (!srsName)
        return 0;
    const std::string name(srsName);
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper.find("EPSG") == std::string::npos)
        return 0;
    // The code is what follows the last colon or slash, so a version in front of it does not
    // matter: "EPSG:6.6:4326" gives 4326.
    const size_t last = name.find_last_of(":/");
    if (last == std::string::npos || last + 1 >= name.size())
        return 0;
    const std::string digits = name.substr(last + 1);
    // Nine digits fit an int, so atoi cannot overflow; a last part with a letter in it gives 0.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::atoi(digits.c_str());
}

// Reads the placement of a GeoJP2 payload under the GeoTIFF lock.
bool readGeoTiff(const std::vector<uint8_t>& payload, EcwFileInfo& info, Jp2GeoReference& geo)
{
    MemoryTiff file;
    file.bytes = payload;
    auto handle = openMemoryTiff(file, "rm");
    if (!handle)
        return false;
    GeoTIFFUtils keys(handle.get(), false);
    Imbra::Point2d corners[4];
    if (!keys.hasGeoInformation() || !keys.isGeoreferenced() || !keys.getCorners(corners))
        return false;
    // The payload is an image of one pixel: its outer corners (half a pixel
    // out from a PixelIsPoint tie point) give the steps of a column and of a
    // row.
    Placement placement;
    placement.origin = corners[0];
    placement.column = Imbra::Vector2d(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    placement.row = Imbra::Vector2d(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
    int unit = Imbra::FormatCodecCorrelation::Metre, model = 0;
    keys.getUnits(unit);
    // A geographic system of its own (no EPSG code) counts in degrees whatever unit it names.
    if (shortKey(handle.get(), GTModelTypeGeoKey, model) && model == ModelTypeGeographic)
        unit = Imbra::FormatCodecCorrelation::Degree;
    if (!putPlacement(placement, unit, info))
        return false;
    int code = 0;
    geo = Jp2GeoReference();
    // 32767 is GeoTIFF's mark for a user-defined system, which has no EPSG code. Code and name
    // then both stay at their defaults, and only the placement is taken.
    if (keys.getHorizontalCoordinateSystem(code) && code > 0 && code < 32767)
        geo.epsg = code;
    Imbra::StringBuffer name;
    if (geo.epsg && keys.getCoordinateSystemText(name))
        geo.coordinateSystem = Imbra::utf8Text(name);
    return true;
}

} // namespace

std::vector<uint8_t> geoJp2Payload(const EcwFileInfo& info)
{
    // The inner block closes the TIFF before the bytes are moved out, since XTIFFClose may still
    // write through the callbacks.
    MemoryTiff file;
    {
        auto handle = openMemoryTiff(file, "w");
        if (!handle)
            return {};
        TIFF* tif = handle.get();
        uint8_t pixel = 0;
        const bool degrees = info.cellUnits == EcwCellDegrees;
        const int unitCode = degrees ? kDegreeCode : info.cellUnits == EcwCellFeet ? kFootCode : kMetreCode;
        const double sx = std::fabs(info.cellIncrementX), sy = std::fabs(info.cellIncrementY);
        bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1) == 1 &&
                  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
                  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1) == 1;
        if (info.rotation != 0) {
            // A column steps (cos, sin) x sx, a row (sin, -cos) x sy.
            const double c = std::cos(info.rotation), s = std::sin(info.rotation);
            // Takes column and row to the world, x from the first four values and y from the next
            // four. A quarter turn with cells of 2 gives x = originX + 2 x row and y = originY + 2
            // x column.
            double matrix[16] = {c * sx, s * sy, 0, info.originX, s * sx, -c * sy, 0, info.originY,
                                 0,      0,      0, 0,            0,      0,       0, 1};
            ok = ok && TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, 16, matrix) == 1;
        } else {
            // Ties the outer corner of pixel (0, 0) to the origin. GeoTIFF scales are positive and
            // y falls as rows go down from the tie point, hence the absolute cell sizes.
            double tiePoint[6] = {0, 0, 0, info.originX, info.originY, 0};
            double pixelScale[3] = {sx, sy, 0};
            ok = ok && TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) == 1 &&
                 TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, pixelScale) == 1;
        }
        std::unique_ptr<GTIF, GtifFreer> gtif(ok ? GTIFNewEx(tif, quietGeoTiff, nullptr) : nullptr);
        // RasterPixelIsArea says that the tie point is a pixel's corner and not its centre, which
        // matches the record's origin.
        ok = gtif && setShortKey(gtif.get(), GTModelTypeGeoKey, degrees ? ModelTypeGeographic : ModelTypeProjected) &&
             setShortKey(gtif.get(), GTRasterTypeGeoKey, RasterPixelIsArea) &&
             setShortKey(gtif.get(), degrees ? GeogAngularUnitsGeoKey : ProjLinearUnitsGeoKey, unitCode) &&
             GTIFWriteKeys(gtif.get()) != 0;
        // GTIFWriteKeys has put the keys into the TIFF's tags, so it has to come before
        // TIFFWriteDirectory; the key handle is freed while the TIFF is still open.
        gtif.reset();
        if (!ok || TIFFWriteScanline(tif, &pixel, 0, 0) != 1 || TIFFWriteDirectory(tif) != 1)
            return {};
    }
    return std::move(file.bytes);
}

bool readGeoJp2Payload(const std::vector<uint8_t>& payload, EcwFileInfo& info, Jp2GeoReference& geo)
{
    // The kit's exceptions arrive as pointers, so the handler has to delete the one it catches;
    // the caller just sees a payload that places nothing.
    try {
        return readGeoTiff(payload, info, geo);
    } catch (Imbra::IMBRAException* exception) {
        // Without a session there is no GeoTIFF lock to read under.
        delete exception;
        return false;
    }
}

bool readGmlJp2(const std::string& text, EcwFileInfo& info, Jp2GeoReference& geo)
{
    // At most 1 MiB is parsed, which also keeps the length within an int.
    Imbra::XmlDocument* document = Imbra::xmlParseString(text.data(), int(std::min<size_t>(text.size(), 1 << 20)));
    const Imbra::XmlNode* grid = findNamed(document, "RectifiedGrid");
    const Imbra::XmlNode* origin = childNamed(grid, "origin");
    const Imbra::XmlNode* point = childNamed(origin, "Point");
    const Imbra::XmlNode* position = childNamed(point, "pos");
    if (!position)
        position = childNamed(point, "coordinates");
    std::vector<const Imbra::XmlNode*> vectors;
    if (grid)
        for (const Imbra::XmlNode* child : grid->children())
            if (localName(child->name()) == "offsetVector")
                vectors.push_back(child);
    Placement placement;
    // Exactly two vectors are wanted, the first taken as the column step and the second as the row
    // step; a grid with a third axis is refused.
    bool read = vectors.size() == 2 && twoNumbers(position, placement.origin.x, placement.origin.y) &&
                twoNumbers(vectors[0], placement.column.x, placement.column.y) &&
                twoNumbers(vectors[1], placement.row.x, placement.row.y);
    // The coordinate system is looked for on the point, then on the grid, then on the first
    // Envelope anywhere in the document.
    const char* srsName = attributeNamed(point, "srsName");
    if (!srsName)
        srsName = attributeNamed(grid, "srsName");
    if (!srsName)
        srsName = attributeNamed(findNamed(document, "Envelope"), "srsName");
    // Worked out before xmlFree, because srsName points into the document.
    const int code = epsgCodeOfSrsName(srsName);
    Imbra::xmlFree(document);
    if (!read)
        return false;
    EpsgDefinition definition;
    const bool known = code > 0 && lookUpEpsgDefinition(code, definition);
    // Some systems list the northing first. The record wants x first, so a position "50 10"
    // becomes x 10 and y 50, and both steps must swap with it.
    if (known && definition.northingFirst) {
        std::swap(placement.origin.x, placement.origin.y);
        std::swap(placement.column.x, placement.column.y);
        std::swap(placement.row.x, placement.row.y);
    }
    // The origin is the centre of the first pixel.
    placement.origin.x -= (placement.column.x + placement.row.x) / 2;
    // With steps (1, 0) and (0, -1), a centre at (100.5, 199.5) moves to the corner (100, 200):
    // half a column back and half a row up.
    placement.origin.y -= (placement.column.y + placement.row.y) / 2;
    // Without a known definition the steps are taken as metres.
    if (!putPlacement(placement, known ? definition.unit : int(Imbra::FormatCodecCorrelation::Metre), info))
        return false;
    geo = Jp2GeoReference();
    if (known) {
        geo.epsg = code;
        geo.coordinateSystem = definition.name;
    }
    return true;
}

bool hasDatumOrProjection(const EcwFileInfo& info) { return info.datum != "RAW" || info.projection != "RAW"; }

std::string datumProjectionXml(const EcwFileInfo& info)
{
    Imbra::XmlDocument* document = Imbra::xmlNew(kXmlRoot);
    Imbra::xmlSetAttribute(document, "datum", info.datum.c_str());
    Imbra::xmlSetAttribute(document, "projection", info.projection.c_str());
    std::string text = Imbra::xmlToText(document);
    Imbra::xmlFree(document);
    return text;
}

bool readDatumProjectionXml(const std::string& text, EcwFileInfo& info)
{
    Imbra::XmlDocument* document = Imbra::xmlParseString(text.data(), int(std::min<size_t>(text.size(), 1 << 20)));
    // Another root name means that the XML is not the kit's; the record is then left alone, as it
    // is when either attribute is missing.
    const char* datum = document->name() == kXmlRoot ? Imbra::xmlAttribute(document, "datum") : nullptr;
    const char* projection = document->name() == kXmlRoot ? Imbra::xmlAttribute(document, "projection") : nullptr;
    const bool ours = datum && projection;
    if (ours) {
        // The record keeps at most 15 characters of each.
        info.datum = std::string(datum).substr(0, 15);
        info.projection = std::string(projection).substr(0, 15);
    }
    // The attribute texts belong to the document, so they are copied into the record before it is
    // freed.
    Imbra::xmlFree(document);
    return ours;
}
