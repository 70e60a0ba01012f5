// Coordinate systems known by their WKT alone, written as GeoTIFF keys:
// GDAL reads each file back as the system the WKT describes (the same PROJ
// string), by its EPSG code where one is equivalent, else through the
// user-defined keys; a system the keys cannot describe is left out with a
// warning line.

#include <memory>
#include <string>
#include <vector>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/GeoTiffCrsKeys.h"
#include "codecs/tiff/GeoTiffKeyWriter.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/TextConversion.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/Commands.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Files are written through the library's own key writer and read back by GDAL's tools, so an
// error shared by the library's writer and reader cannot hide itself.
class GeoTiffCrsKeysTest : public TiffSessionTest {
protected:
    // A 20 x 10 grey image whose keys describe the WKT, positioned in metres
    // (degrees for a geographic system); the warning lines written meanwhile.
    std::vector<std::string> writeWithWkt(const std::string& file, const std::string& wkt, int unit)
    {
        std::vector<std::string> warnings;
        // Installed before the file is opened, so that warnings from any of the following steps
        // are collected. Lines that are not warnings are dropped.
        const DebugLineSink previous = setDebugLineSink([&](const std::string& line) {
            if (isWarningLine(line))
                warnings.push_back(line);
        });
        TIFF* tif = XTIFFOpen(file.c_str(), "w");
        EXPECT_NE(tif, nullptr);
        if (!tif)
            return warnings;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 20);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 10);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 10);
        std::unique_ptr<GeoTiffCorrelation> correlation(newGeoTiffCorrelation(tif, true));
        const bool degrees = unit == FormatCodecCorrelation::Degree;
        // This is the lower-left corner, not the top: with 10 rows of 30 metres the image reaches
        // up to 5000300. The Robinson test looks for exactly these coordinates in gdalinfo's
        // output.
        correlation->setPosition(Point3d(degrees ? 10 : 400000, degrees ? 50 : 5000000, 0));
        correlation->setPixelSize(Vector2d(degrees ? 0.01 : 30, degrees ? 0.01 : 30));
        correlation->setUnits(unit);
        // Only the text is set, never a code, so an EPSG code found in the file must have been
        // derived from the WKT.
        correlation->setCoordinateSystemText(utf16Buffer(wkt));
        EXPECT_TRUE(writeGeoTiffKeys(tif, *correlation));
        std::vector<uint8_t> row(20, 100);
        for (uint32_t y = 0; y < 10; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
        // The directory with the keys reaches the disk here at the latest, so GDAL's tools can
        // read the file only after this call.
        XTIFFClose(tif);
        setDebugLineSink(previous);
        return warnings;
    }

    // Takes either a WKT or a file path, as gdalsrsinfo accepts both. The single quotes keep the
    // WKT's double quotes intact in the shell, so the argument must not contain a single quote
    // itself. Error output is discarded, which is why callers have to check that a PROJ string
    // came back.
    static std::string projOf(const std::string& what)
    {
        return lumora_test::commandText("gdalsrsinfo -o proj4 '" + what + "' 2>/dev/null");
    }
};

// Has no AUTHORITY entry, so 4326 can be found only by comparing the definition. It is a test case
// itself and also the base of each system that projected() builds.
const char kWgs84[] = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

// The parameters must end with a comma, as those from parameter() do, because the UNIT entry
// follows them directly.
std::string projected(const std::string& projection, const std::string& parameters)
{
    return "PROJCS[\"custom\"," + std::string(kWgs84) + ",PROJECTION[\"" + projection + "\"]," + parameters +
           "UNIT[\"metre\",1],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";
}

// std::to_string writes six decimals, so 0.9996 becomes 0.999600; a value needing more digits
// would be rounded before GDAL or the library sees it.
std::string parameter(const char* name, double value)
{
    return "PARAMETER[\"" + std::string(name) + "\"," + std::to_string(value) + "],";
}

} // namespace

TEST_F(GeoTiffCrsKeysTest, SystemsOfAWktAloneReadBackAsTheSameSystem)
{
    if (!lumora_test::haveTool("gdalsrsinfo"))
        GTEST_SKIP() << "gdalsrsinfo (gdal-bin) reads the files' systems";
    // None of these values is a default (0, or 1 for the scale), so a parameter lost on the way to
    // the keys changes the PROJ string and fails the comparison.
    const std::string naturalOrigin = parameter("latitude_of_origin", 12) + parameter("central_meridian", 10.5) +
                                      parameter("scale_factor", 0.9996) + parameter("false_easting", 400000) +
                                      parameter("false_northing", 100);
    // The four angles all differ, so two keys written in each other's place would show up as well.
    const std::string twoParallels = parameter("standard_parallel_1", 40) + parameter("standard_parallel_2", 55) +
                                     parameter("latitude_of_origin", 30) + parameter("central_meridian", 12) +
                                     parameter("false_easting", 500000) + parameter("false_northing", 20);
    struct Case {
        const char* name;
        std::string wkt;
        // Also decides whether writeWithWkt places the image in degrees or metres, so it has to
        // match the kind of system in the WKT.
        int unit;
        int expectedEpsg;   // 0: user-defined keys
    } cases[] = {
        {"ESRI WKT of UTM 33N",
         "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
         "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
         "PARAMETER[\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
         "UNIT[\"Meter\",1.0]]",
         FormatCodecCorrelation::Metre, 32633},
        {"WGS 84", kWgs84, FormatCodecCorrelation::Degree, 4326},
        {"custom Transverse Mercator", projected("Transverse_Mercator", naturalOrigin), FormatCodecCorrelation::Metre, 0},
        {"custom Mercator", projected("Mercator_1SP", parameter("central_meridian", 10.5) + parameter("scale_factor", 0.99) +
                                                         parameter("false_easting", 1000) + parameter("false_northing", 5)),
         FormatCodecCorrelation::Metre, 0},
        {"custom Lambert 1SP", projected("Lambert_Conformal_Conic_1SP", naturalOrigin), FormatCodecCorrelation::Metre, 0},
        {"custom Lambert 2SP", projected("Lambert_Conformal_Conic_2SP", twoParallels), FormatCodecCorrelation::Metre, 0},
        {"custom Albers", projected("Albers_Conic_Equal_Area", twoParallels), FormatCodecCorrelation::Metre, 0},
        {"custom polar stereographic",
         projected("Polar_Stereographic", parameter("latitude_of_origin", 90) + parameter("central_meridian", -45) +
                                              parameter("scale_factor", 0.994) + parameter("false_easting", 2000000) +
                                              parameter("false_northing", 2000000)),
         FormatCodecCorrelation::Metre, 0},
        {"custom Lambert azimuthal",
         projected("Lambert_Azimuthal_Equal_Area", parameter("latitude_of_center", 52) +
                                                       parameter("longitude_of_center", 10) +
                                                       parameter("false_easting", 4321000) +
                                                       parameter("false_northing", 3210000)),
         FormatCodecCorrelation::Metre, 0},
        {"custom ellipsoid and meridian",
         "GEOGCS[\"custom\",DATUM[\"custom\",SPHEROID[\"custom\",6378000,300]],PRIMEM[\"custom\",2.5],"
         "UNIT[\"degree\",0.0174532925199433]]",
         FormatCodecCorrelation::Degree, 0},
        {"custom sphere",
         "GEOGCS[\"sphere\",DATUM[\"sphere\",SPHEROID[\"sphere\",6371000,0]],PRIMEM[\"Greenwich\",0],"
         "UNIT[\"degree\",0.0174532925199433]]",
         FormatCodecCorrelation::Degree, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the choice of keys by itself, before a file is involved: an equivalent registered
        // system has to be found even under ESRI's different names, and 0 has to come back for the
        // custom ones.
        EXPECT_EQ(geoTiffCrsKeysOfWkt(c.wkt).epsg, c.expectedEpsg);
        const std::string file = path("crs.tif");
        // An empty list matters here, since a warning would mean that the system had been left out
        // of the file.
        EXPECT_TRUE(writeWithWkt(file, c.wkt, c.unit).empty());
        const std::string expected = projOf(c.wkt);
        // Without this check two failed gdalsrsinfo runs would both give empty text and compare as
        // equal.
        ASSERT_NE(expected.find("+proj="), std::string::npos) << "gdalsrsinfo reads the WKT:\n" << c.wkt;
        // PROJ strings carry the parameters and not the system's name, so names may differ between
        // the WKT and the file without failing the test.
        EXPECT_EQ(projOf(file), expected);
    }
}

TEST_F(GeoTiffCrsKeysTest, SystemsTheKeysCannotDescribeAreLeftOutWithAWarning)
{
    if (!lumora_test::haveTool("gdalinfo"))
        GTEST_SKIP() << "gdalinfo (gdal-bin) reads the file";
    // A well-formed WKT whose projection the key writer does not support, so it fails for the
    // projection and not for its syntax.
    const std::string robinson = projected("Robinson", parameter("central_meridian", 0) +
                                                           parameter("false_easting", 0) + parameter("false_northing", 0));
    const std::vector<std::string> warnings = writeWithWkt(path("robinson.tif"), robinson, FormatCodecCorrelation::Metre);
    // Has to be an ASSERT, as the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("coordinate system"), std::string::npos) << warnings[0];
    // The position stays, in metres of no geodetic system.
    const std::string info = lumora_test::commandOutput("gdalinfo '" + path("robinson.tif") + "'");
    // gdalinfo pads each coordinate to twelve characters, hence two blanks before 400000.000 and
    // one before 5000000.000.
    EXPECT_NE(info.find("Lower Left  (  400000.000, 5000000.000)"), std::string::npos) << info;
    EXPECT_EQ(info.find("PROJCRS"), std::string::npos) << info;
    EXPECT_EQ(info.find("GEOGCRS"), std::string::npos) << info;

    // Names and descriptions are no WKT.
    EXPECT_FALSE(isWktText("WGS 84 / UTM zone 33N"));
    // Blanks before the keyword are accepted; what counts is a WKT keyword with its bracket, not
    // the mere mention of a system.
    EXPECT_TRUE(isWktText("  PROJCRS[\"x\"]"));
    // For text that is no WKT the result is empty keys with model type 0, not an error.
    EXPECT_EQ(geoTiffCrsKeysOfWkt("Geographic (WGS 84)").modelType, 0);
}

// A vertical code can name a whole height system or only a datum, and GeoTIFF has a separate key
// for each. A horizontal code such as 4326, or no code at all, gives 0, meaning no key to write.
TEST_F(GeoTiffCrsKeysTest, VerticalCodesGoToTheKeyOfTheirKind)
{
    EXPECT_EQ(verticalGeoKeyOf(5773), VerticalCSTypeGeoKey);   // EGM96 height
    EXPECT_EQ(verticalGeoKeyOf(5100), VerticalDatumGeoKey);    // mean sea level
    EXPECT_EQ(verticalGeoKeyOf(4326), 0);
    EXPECT_EQ(verticalGeoKeyOf(0), 0);
}
