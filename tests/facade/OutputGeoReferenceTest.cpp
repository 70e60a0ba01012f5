// Conversions keep the geo-reference: gdalinfo of the tiled and thumbnail
// outputs of each georeferenced source (made by GDAL) shows the source's
// EPSG code and corners, within half an output pixel; a source without a
// geo-reference gives outputs without one; the catalogue's copies keep it
// too. Coordinate systems known only by their WKT become GeoTIFF keys that
// GDAL reads as the same system.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/DebugOutput.h"
#include "facade/ImbraConvert.h"
#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "facade/RasterInfo.h"
#include "imbra/core/DebugLines.h"
#include "platform/host/HostTemporaryFolder.h"
#include "tests/codecs/geo/geospot/GeospotTestWriter.h"
#include "tests/codecs/tiff/GdalGridFixtures.h"
#include "tests/facade/FacadeTestSupport.h"
#include "tests/support/GdalInfo.h"

using namespace FacadeTesting;
using namespace Lumora;
using TiffTesting::Grid;
using TiffTesting::GridPlace;
using TiffTesting::GridSample;

namespace {

// What gdalinfo -json says of a file's placement.
struct Placement {
    bool georeferenced = false;
    int epsg = 0;                                   // 0: none or no EPSG code
    std::string proj;                               // the system as a PROJ string; empty without one
    std::vector<std::vector<double>> corners;       // upper left, lower left, upper right, lower right
    double pixel = 0;                               // the longer side of a pixel
};

Placement placementOf(const std::string& file)
{
    Placement p;
    const std::string json = commandOutput("gdalinfo -json '" + file + "'");
    const std::vector<double> transform = gdalinfoNumbers(json, "geoTransform", 6);
    p.georeferenced = transform.size() == 6;
    if (p.georeferenced)
        p.pixel = std::max(std::hypot(transform[1], transform[4]), std::hypot(transform[2], transform[5]));
    for (const char* corner : {"upperLeft", "lowerLeft", "upperRight", "lowerRight"})
        p.corners.push_back(gdalinfoNumbers(json, corner, 2));
    // The outermost identifier of the system's WKT, at its end.
    const size_t system = json.find("\"coordinateSystem\"");
    const size_t wkt = system == std::string::npos ? system : json.find("\"wkt\":\"", system);
    if (wkt != std::string::npos) {
        size_t end = wkt + 7;
        while (end < json.size() && !(json[end] == '"' && json[end - 1] != '\\'))
            ++end;
        const std::string text = json.substr(wkt + 7, end - wkt - 7);
        const size_t id = text.rfind("ID[\\\"EPSG\\\",");
        const size_t digits = id == std::string::npos ? id : text.find_first_not_of("0123456789", id + 12);
        if (digits != std::string::npos && text.compare(digits, std::string::npos, "]]") == 0)
            p.epsg = std::atoi(text.c_str() + id + 12);
    }
    if (p.georeferenced)
        for (char c : commandText("gdalsrsinfo -o proj4 '" + file + "' 2>/dev/null"))
            if (c != '\n')
                p.proj += c;
    return p;
}

// The output shows the source's system and corners within half an output pixel.
void expectSamePlacement(const std::string& output, const Placement& source)
{
    const Placement out = placementOf(output);
    ASSERT_EQ(out.georeferenced, source.georeferenced) << output;
    EXPECT_EQ(out.proj, source.proj) << output;
    // GDAL names some sources' systems by their parameters alone.
    if (source.epsg) {
        EXPECT_EQ(out.epsg, source.epsg) << output;
    }
    if (!source.georeferenced)
        return;
    for (size_t i = 0; i < source.corners.size(); ++i) {
        ASSERT_EQ(out.corners[i].size(), 2u) << output;
        EXPECT_NEAR(out.corners[i][0], source.corners[i][0], out.pixel / 2) << output << " corner " << i;
        EXPECT_NEAR(out.corners[i][1], source.corners[i][1], out.pixel / 2) << output << " corner " << i;
    }
}

using OutputGeoReferenceTest = FacadeTest;

// A grid of GDAL's rotated by a VRT's geo-transform, as a GeoTIFF: GDAL
// writes a model transformation.
bool writeRotatedGeoTiff(const std::string& file, const std::string& scratch)
{
    const Grid grid = TiffTesting::makeGrid(GridSample::Byte, 50, 30);
    if (!TiffTesting::gdalFileOfGrid(scratch + ".tif", grid, "-of GTiff"))
        return false;
    const double r = 0.3, size = 10;
    writeText(scratch + ".vrt",
              "<VRTDataset rasterXSize=\"50\" rasterYSize=\"30\">\n"
              "  <SRS>EPSG:32633</SRS>\n"
              "  <GeoTransform>500000, " + std::to_string(size * std::cos(r)) + ", " + std::to_string(size * std::sin(r)) +
                  ", 4600000, " + std::to_string(size * std::sin(r)) + ", " + std::to_string(-size * std::cos(r)) +
                  "</GeoTransform>\n"
                  "  <VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>\n"
                  "    <SourceFilename relativeToVRT=\"0\">" + scratch + ".tif</SourceFilename><SourceBand>1</SourceBand>\n"
                  "  </SimpleSource></VRTRasterBand>\n</VRTDataset>\n");
    int status = -1;
    commandText("gdal_translate -q '" + scratch + ".vrt' '" + file + "' 2>&1", &status);
    return status == 0;
}

} // namespace

TEST_F(OutputGeoReferenceTest, OutputsShowTheSourcesSystemAndCorners)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) make and measure the files";
    GridPlace geographic;
    geographic.x = 15 - 1.0 / 240;
    geographic.y = 45 - 1.0 / 240;
    geographic.cell = 1.0 / 120;
    geographic.srs = "EPSG:4326";
    // DEM posts lie on multiples of their spacing.
    GridPlace dem;
    dem.x = 499995;
    dem.y = 4599495;
    dem.cell = 30;
    struct Source {
        const char* name;
        const char* file;
        std::function<bool(const std::string&)> make;
        // Signed 16-bit samples are not resampled: their thumbnail keeps the size.
        double thumbnailFactor;
    };
    const Source sources[] = {
        {"GeoTIFF, UTM", "utm.tif",
         [](const std::string& f) {
             return TiffTesting::gdalTiffOfGrid(f, TiffTesting::makeGrid(GridSample::UInt16, 70, 45), "");
         },
         0.5},
        {"GeoTIFF, PixelIsPoint", "point.tif",
         [](const std::string& f) {
             return TiffTesting::gdalTiffOfGrid(f, TiffTesting::makeGrid(GridSample::Float32, 70, 45),
                                                "-mo AREA_OR_POINT=Point");
         },
         0.3},
        {"DTED cell", "cell.dt0",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Int16, 121, 121), "-of DTED",
                                                geographic);
         },
         1},
        {"USGS DEM", "utm.dem",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Int16, 60, 40), "-of USGSDEM",
                                                dem);
         },
         1},
        // GDAL writes geographic DEMs in arc-seconds; GeoTIFF keys hold degrees.
        {"geographic USGS DEM", "geographic.dem",
         [&](const std::string& f) {
             GridPlace arcSeconds = geographic;
             arcSeconds.x = 15 - 1.0 / 120;
             arcSeconds.y = 45 - 1.0 / 120;
             arcSeconds.cell = 1.0 / 60;
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Int16, 61, 61), "-of USGSDEM",
                                                arcSeconds);
         },
         1},
        // GDAL gives a NITF its four corners (IGEOLO): geographic ones (G), and
        // UTM ones (N) for a UTM system.
        {"NITF with geographic corners", "geographic.ntf",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Byte, 61, 41), "-of NITF",
                                                geographic);
         },
         0.5},
        {"NITF with UTM corners", "utm.ntf",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Byte, 70, 45), "-of NITF",
                                                GridPlace());
         },
         0.5},
        // GDAL's JPEG 2000 files carry the GeoTIFF keys in a GeoJP2 box, or a GML
        // description (latitude first for EPSG:4326) in a GMLJP2 box.
        {"GeoJP2, UTM", "utm.jp2",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Byte, 70, 45),
                                                "-of JP2OpenJPEG -co GeoJP2=YES -co GMLJP2=NO", GridPlace());
         },
         0.5},
        {"GMLJP2, geographic", "geographic.jp2",
         [&](const std::string& f) {
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Byte, 61, 41),
                                                "-of JP2OpenJPEG -co GeoJP2=NO -co GMLJP2=YES", geographic);
         },
         0.5},
        // GDAL writes a system without an EPSG code as GeoTIFF's user-defined keys.
        {"GeoTIFF of a user-defined Transverse Mercator", "custom.tif",
         [&](const std::string& f) {
             GridPlace custom;
             custom.srs = "'+proj=tmerc +lat_0=12 +lon_0=10.5 +k=0.9996 +x_0=400000 +y_0=100 +datum=WGS84 +units=m'";
             return TiffTesting::gdalFileOfGrid(f, TiffTesting::makeGrid(GridSample::Byte, 70, 45), "-of GTiff", custom);
         },
         0.5},
        {"rotated GeoTIFF", "rotated.tif",
         [&](const std::string& f) { return writeRotatedGeoTiff(f, path("unrotated")); }, 0.5},
        // A world file places an image without a coordinate system.
        {"TIFF with a world file", "world.tif",
         [&](const std::string& f) {
             int status = -1;
             writeText(path("world.tfw"), "10\n0\n0\n-10\n500005\n4599995\n");
             return TiffTesting::gdalTiffOfGrid(path("geo.tif"), TiffTesting::makeGrid(GridSample::Byte, 70, 45), "") &&
                    (commandText("tiffcp '" + path("geo.tif") + "' '" + f + "' 2>&1", &status), status == 0);
         },
         0.5},
        // tiffcp leaves the GeoTIFF tags out of its copy.
        {"TIFF without a geo-reference", "plain.tif",
         [&](const std::string& f) {
             int status = -1;
             return TiffTesting::gdalTiffOfGrid(path("geo.tif"), TiffTesting::makeGrid(GridSample::Byte, 70, 45), "") &&
                    (commandText("tiffcp '" + path("geo.tif") + "' '" + f + "' 2>&1", &status), status == 0);
         },
         0.5},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const std::string file = path(s.file);
        ASSERT_TRUE(s.make(file));
        const Placement source = placementOf(file);
        ASSERT_EQ(source.georeferenced, std::string(s.file) != "plain.tif");
        const OpenedImage image = open(file);
        ASSERT_NE(image, nullptr);
        std::vector<std::string> outputs = {path("tiled.tif"), path("thumbnail.tif")};
        engine().ConvertToTiledTiff(*image, outputs[0], 32, 32, 1.0);
        engine().ConvertToThumbnail(*image, outputs[1], s.thumbnailFactor);
        if (s.thumbnailFactor < 1) {
            outputs.push_back(path("half.tif"));
            engine().ConvertToTiledTiff(*image, outputs[2], 16, 16, 0.5);
        }
        for (const std::string& output : outputs) {
            SCOPED_TRACE(output);
            ASSERT_TRUE(fileExists(output));
            expectSamePlacement(output, source);
            std::filesystem::remove(output);
        }
    }
}

TEST_F(OutputGeoReferenceTest, TheCataloguesCopiesKeepTheGeoReference)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) make and measure the files";
    ASSERT_TRUE(TiffTesting::gdalTiffOfGrid(path("utm.tif"), TiffTesting::makeGrid(GridSample::Byte, 70, 45), ""));
    const Placement source = placementOf(path("utm.tif"));
    const std::filesystem::path temporary = path("catalogue");
    std::filesystem::create_directory(temporary);
    HostTemporaryFolder::SetPath(temporary);
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    convert.ConvertData({RasterInfo("utm", path("utm.tif"), "")}, "", 1.0, ImbraConvert::OVERLAPNONE, copies, worlds);
    HostTemporaryFolder::SetPath("");
    ASSERT_EQ(copies.size(), 1u);
    expectSamePlacement(copies[0].string(), source);
}

// A unit GeoTIFF keys have no code for (the inches of a GeoSPOT header):
// the output keeps the figures of its placement without a unit, and says so.
TEST_F(OutputGeoReferenceTest, AUnitWithoutAGeoTiffCodeKeepsThePlacementAndSaysSo)
{
    if (!haveTool("gdalinfo"))
        GTEST_SKIP() << "gdalinfo (gdal-bin) measures the output";
    spot_test::SpotLayout layout;
    layout.columns = 20;
    layout.rows = 10;
    writeText(path("spot.hdr"),
              spot_test::headerText(layout, "ULXMAP 1000\nULYMAP 2000\nXDIM 10\nYDIM 5\nMAPUNITS INCHES\n"));
    writeBytes(path("spot.bil"), spot_test::rawImage(layout, [](int band, int row, int column) {
                   return spot_test::patternSample(8, band, row, column);
               }));
    std::vector<std::string> warnings;
    const DebugSink previous = SetDebugSink([&](const std::string& line) {
        if (Imbra::isWarningLine(line))
            warnings.push_back(line);
    });
    {
        const OpenedImage image = open(path("spot.bil"));
        ASSERT_NE(image, nullptr);
        engine().ConvertToTiledTiff(*image, path("spot.tif"), 32, 32, 1.0);
    }
    SetDebugSink(previous);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("unit"), std::string::npos) << warnings[0];
    const std::string json = commandOutput("gdalinfo -json '" + path("spot.tif") + "'");
    // ULXMAP and ULYMAP place the centre of the upper-left pixel.
    EXPECT_EQ(gdalinfoNumbers(json, "lowerLeft", 2), (std::vector<double>{995, 2002.5 - 10 * 5}));
    EXPECT_EQ(json.find("PROJCRS"), std::string::npos);
}
