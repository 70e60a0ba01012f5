#include "platform/ecwkit/Jp2GeoBoxes.h"

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "imbra/core/Xml.h"

const uint8_t kGeoJp2Uuid[16] = {0xb1, 0x4b, 0xf8, 0xbd, 0x08, 0x3d, 0x4b, 0x43,
                                 0xa5, 0xae, 0x8c, 0xd7, 0xd5, 0xa6, 0xce, 0x03};

namespace {

constexpr const char* kXmlRoot = "Jp2GeoReference";
constexpr int kMetreCode = 9001, kFootCode = 9002, kUsSurveyFootCode = 9003, kDegreeCode = 9102;

// A TIFF file held in memory, for libtiff's client procedures.
struct MemoryTiff {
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
    const uint64_t from = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.bytes.size() : 0;
    const uint64_t target = from + offset;
    // Nothing libtiff writes for one pixel comes near this; a larger target is a bad offset.
    if (target < from || target > (uint64_t(1) << 30))
        return toff_t(-1);
    file.position = target;
    return target;
}

int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryTiff*>(handle)->bytes.size(); }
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
    XTIFFInitialize();
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietTiff, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 1 << 20);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("GeoJP2", mode, &file, memoryRead, memoryWrite,
                                                               memorySeek, memoryClose, memorySize, memoryMap,
                                                               memoryUnmap, options.get()));
}

// A double array tag, its count read in the width libtiff registered it with.
bool doubles(TIFF* tif, uint32_t tag, uint32_t& count, double*& values)
{
    count = 0;
    values = nullptr;
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    if (!field || !TIFFFieldPassCount(field) || TIFFFieldDataType(field) != TIFF_DOUBLE)
        return false;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2)
        return TIFFGetField(tif, tag, &count, &values) == 1 && values;
    uint16_t shortCount = 0;
    const bool found = TIFFGetField(tif, tag, &shortCount, &values) == 1 && values;
    count = shortCount;
    return found;
}

bool setShortKey(GTIF* gtif, geokey_t key, int value) { return GTIFKeySet(gtif, key, TYPE_SHORT, 1, value) != 0; }

bool shortKey(GTIF* gtif, geokey_t key, int& value)
{
    unsigned short stored = 0;
    if (GTIFKeyGet(gtif, key, &stored, 0, 1) != 1)
        return false;
    value = stored;
    return true;
}

} // namespace

std::vector<uint8_t> geoJp2Payload(const EcwFileInfo& info)
{
    MemoryTiff file;
    {
        auto handle = openMemoryTiff(file, "w");
        if (!handle)
            return {};
        TIFF* tif = handle.get();
        uint8_t pixel = 0;
        const bool degrees = info.cellUnits == EcwCellDegrees;
        const int unitCode = degrees ? kDegreeCode : info.cellUnits == EcwCellFeet ? kFootCode : kMetreCode;
        double tiePoint[6] = {0, 0, 0, info.originX, info.originY, 0};
        double pixelScale[3] = {std::fabs(info.cellIncrementX), std::fabs(info.cellIncrementY), 0};
        bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1) == 1 &&
                  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
                  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1) == 1 &&
                  TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) == 1 &&
                  TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, pixelScale) == 1;
        std::unique_ptr<GTIF, GtifFreer> gtif(ok ? GTIFNewEx(tif, quietGeoTiff, nullptr) : nullptr);
        ok = gtif && setShortKey(gtif.get(), GTModelTypeGeoKey, degrees ? ModelTypeGeographic : ModelTypeProjected) &&
             setShortKey(gtif.get(), GTRasterTypeGeoKey, RasterPixelIsArea) &&
             setShortKey(gtif.get(), degrees ? GeogAngularUnitsGeoKey : ProjLinearUnitsGeoKey, unitCode) &&
             GTIFWriteKeys(gtif.get()) != 0;
        gtif.reset();
        if (!ok || TIFFWriteScanline(tif, &pixel, 0, 0) != 1 || TIFFWriteDirectory(tif) != 1)
            return {};
    }
    return std::move(file.bytes);
}

bool readGeoJp2Payload(const std::vector<uint8_t>& payload, EcwFileInfo& info)
{
    MemoryTiff file;
    file.bytes = payload;
    auto handle = openMemoryTiff(file, "rm");
    if (!handle)
        return false;
    TIFF* tif = handle.get();
    uint32_t tieCount = 0, scaleCount = 0;
    double* tiePoints = nullptr;
    double* scales = nullptr;
    if (!doubles(tif, TIFFTAG_GEOTIEPOINTS, tieCount, tiePoints) || tieCount < 6 ||
        !doubles(tif, TIFFTAG_GEOPIXELSCALE, scaleCount, scales) || scaleCount < 2)
        return false;
    double column = tiePoints[0], row = tiePoints[1];
    const double x = tiePoints[3], y = tiePoints[4], sx = scales[0], sy = scales[1];
    if (!std::isfinite(column) || !std::isfinite(row) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sx) ||
        !std::isfinite(sy) || sx == 0 || sy == 0)
        return false;

    int model = 0, rasterType = RasterPixelIsArea, unit = 0;
    std::unique_ptr<GTIF, GtifFreer> gtif(GTIFNewEx(tif, quietGeoTiff, nullptr));
    if (gtif) {
        shortKey(gtif.get(), GTModelTypeGeoKey, model);
        shortKey(gtif.get(), GTRasterTypeGeoKey, rasterType);
        if (!shortKey(gtif.get(), ProjLinearUnitsGeoKey, unit))
            shortKey(gtif.get(), GeogAngularUnitsGeoKey, unit);
    }
    // A tie point on a pixel's centre places the outer corner half a pixel further out.
    if (rasterType == RasterPixelIsPoint) {
        column += 0.5;
        row += 0.5;
    }
    info.cellIncrementX = sx;
    info.cellIncrementY = -sy;
    info.originX = x - column * sx;
    info.originY = y + row * sy;
    if (model == ModelTypeGeographic || unit == kDegreeCode)
        info.cellUnits = EcwCellDegrees;
    else if (unit == kFootCode || unit == kUsSurveyFootCode)
        info.cellUnits = EcwCellFeet;
    else
        info.cellUnits = EcwCellMetres;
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
    const char* datum = document->name() == kXmlRoot ? Imbra::xmlAttribute(document, "datum") : nullptr;
    const char* projection = document->name() == kXmlRoot ? Imbra::xmlAttribute(document, "projection") : nullptr;
    const bool ours = datum && projection;
    if (ours) {
        // The record keeps at most 15 characters of each.
        info.datum = std::string(datum).substr(0, 15);
        info.projection = std::string(projection).substr(0, 15);
    }
    Imbra::xmlFree(document);
    return ours;
}
