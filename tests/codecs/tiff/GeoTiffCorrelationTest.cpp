// GeoTIFF fixtures with known tie points, scales, rotations and EPSG codes,
// written through libgeotiff, read back as the frame's correlation.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/TiffReadFile.h"
#include "tests/codecs/tiff/GdalGridFixtures.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/GdalInfo.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Describes the GeoTIFF tags and keys that write() puts into a file. An empty vector, a zero or a
// null citation leaves its tag or key out, so a test sets just what it is about.
struct GeoFixture {
    std::vector<double> pixelScale;       // empty: no tag
    std::vector<double> tiePoints;        // empty: no tag
    std::vector<double> transformation;   // empty: no tag
    int modelType = 0;                    // 0: no key
    int projected = 0;
    int geographic = 0;
    int linearUnits = 0;
    int angularUnits = 0;
    // Reaches the file only when modelType is set, because write() stores both keys in the same
    // branch.
    int rasterType = RasterPixelIsArea;
    const char* citation = nullptr;
};

class GeoTiffCorrelationTest : public TiffSessionTest {
protected:
    // Writes a one-strip grey image carrying the fixture's geo information. The default 1000 rows
    // matter to the callers: the expected lower-left corners are computed from that height.
    void write(const std::string& name, const GeoFixture& g, uint32_t width = 100, uint32_t height = 1000)
    {
        // XTIFFOpen registers the GeoTIFF tags with libtiff; with plain TIFFOpen the TIFFSetField
        // calls for scale, tie points and matrix could meet unknown tags.
        TIFF* tif = XTIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        // The count is cast because TIFFSetField is variadic: a size_t passed as it is would not
        // match the integer type the library reads.
        if (!g.pixelScale.empty())
            TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, static_cast<int>(g.pixelScale.size()), g.pixelScale.data());
        if (!g.tiePoints.empty())
            TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, static_cast<int>(g.tiePoints.size()), g.tiePoints.data());
        if (!g.transformation.empty())
            TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, static_cast<int>(g.transformation.size()), g.transformation.data());
        GTIF* gtif = GTIFNew(tif);
        if (g.modelType) {
            GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, g.modelType);
            GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, g.rasterType);
        }
        if (g.projected)
            GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, g.projected);
        if (g.geographic)
            GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, g.geographic);
        if (g.linearUnits)
            GTIFKeySet(gtif, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, g.linearUnits);
        if (g.angularUnits)
            GTIFKeySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, g.angularUnits);
        // A count of 0 is enough for an ASCII key, as libgeotiff takes the length from the
        // terminating null.
        if (g.citation)
            GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, g.citation);
        // Until this call the keys live only in the GTIF handle. It has to run before the handle
        // is freed and before XTIFFClose writes the directory to disk.
        GTIFWriteKeys(gtif);
        GTIFFree(gtif);
        std::vector<uint8_t> row(width, 128);
        for (uint32_t y = 0; y < height; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
        XTIFFClose(tif);
    }

    // The frame's correlation property, null without one.
    std::unique_ptr<GeoTiffCorrelation> correlationOf(const std::string& name)
    {
        // The file and the frame are locals, so the returned correlation outlives both and the
        // tests read it after they are gone.
        TiffReadFile file(&codec(), fileSpec(path(name)), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
        if (!frame)
            return nullptr;
        std::unique_ptr<FormatCodecPropertyInterface> property(
            frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        // Ownership moves only if the cast succeeds. For a property of another class the cast
        // gives null, release() is skipped and the first pointer still deletes the object.
        GeoTiffCorrelation* correlation = dynamic_cast<GeoTiffCorrelation*>(property.get());
        if (correlation)
            property.release();
        return std::unique_ptr<GeoTiffCorrelation>(correlation);
    }

    // Gives -1 when there is no frame, a value none of the tests expects, so a file that fails to
    // open cannot pass as orientation 0.
    int orientationOf(const std::string& name)
    {
        TiffReadFile file(&codec(), fileSpec(path(name)), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
        return frame ? frame->orientation() : -1;
    }
};

// The tie point puts the top-left corner at (5000, 90000), while the correlation reports the
// lower-left one: 1000 rows of 30 give y = 90000 - 30000 = 60000. The upper right lies 100 columns
// of 30 further along, at x = 5000 + 3000 = 8000.
TEST_F(GeoTiffCorrelationTest, northUpTiePointAndScale)
{
    GeoFixture g;
    g.pixelScale = {30, 30, 0};
    g.tiePoints = {0, 0, 0, 5000, 90000, 0};
    g.modelType = ModelTypeProjected;
    g.projected = 32610;
    g.linearUnits = Linear_Meter;
    g.citation = "UTM test";
    write("north.tif", g);
    auto c = correlationOf("north.tif");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isValid());
    Point3d position;
    c->getPosition(position);
    EXPECT_DOUBLE_EQ(position.x, 5000);
    EXPECT_DOUBLE_EQ(position.y, 60000);
    Vector2d size;
    c->getPixelSize(size);
    EXPECT_DOUBLE_EQ(size.x, 30);
    EXPECT_DOUBLE_EQ(size.y, 30);
    // Starts at 1 so that the expected 0 shows that getRotation really stored a result.
    double rotation = 1;
    c->getRotation(rotation);
    EXPECT_EQ(rotation, 0);
    int unit = 0, code = 0;
    c->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::Metre);
    c->getHorizontalCoordinateSystem(code);
    EXPECT_EQ(code, 32610);
    // The text is the name belonging to code 32610 and not the file's citation, which is read
    // separately below.
    StringBuffer text;
    c->getCoordinateSystemText(text);
    EXPECT_EQ(utf8Text(text), "WGS 84 / UTM zone 10N");
    StringBuffer citation;
    c->getCitation(citation);
    EXPECT_EQ(utf8Text(citation), "UTM test");
    Point2d upperRight;
    c->getUpperRightCorner(upperRight);
    EXPECT_DOUBLE_EQ(upperRight.x, 8000);
    EXPECT_DOUBLE_EQ(upperRight.y, 90000);
    EXPECT_EQ(orientationOf("north.tif"), 0);
}

// The matrix's translation is chosen so that raster position (0, 1000), the lower-left corner,
// lands on (1000, 2000). With scales of 2 and r = 0.5 the x translation is 1000 - 2000 * sin(0.5),
// about 41.15, and 1000 rows add the 958.85 back.
TEST_F(GeoTiffCorrelationTest, rotatedTransformation)
{
    // The unequal pair checks that each pixel size comes from its own matrix column: the first
    // column has length sx and the second sy, whatever the rotation.
    for (const auto& scales : {std::pair<double, double>(2, 2), std::pair<double, double>(3, 1.5)}) {
        const double sx = scales.first, sy = scales.second, r = 0.5, x = 1000, y = 2000, rows = 1000;
        GeoFixture g;
        g.transformation = {sx * std::cos(r), sy * std::sin(r), 0, x - rows * sy * std::sin(r),
                            sx * std::sin(r), -sy * std::cos(r), 0, y + rows * sy * std::cos(r),
                            0, 0, 1, 0,
                            0, 0, 0, 1};
        g.modelType = ModelTypeProjected;
        g.projected = 32610;
        write("rotated.tif", g);
        auto c = correlationOf("rotated.tif");
        ASSERT_NE(c, nullptr);
        double rotation = 0;
        c->getRotation(rotation);
        EXPECT_NEAR(rotation, 0.5, 1e-12);
        Vector2d size;
        c->getPixelSize(size);
        EXPECT_NEAR(size.x, sx, 1e-9);
        EXPECT_NEAR(size.y, sy, 1e-9);
        Point3d position;
        c->getPosition(position);
        EXPECT_NEAR(position.x, x, 1e-6);
        EXPECT_NEAR(position.y, y, 1e-6);
    }
}

// A PixelIsPoint raster ties its model positions to pixel centres; the
// correlation's position is the outer corner, half a pixel out.
TEST_F(GeoTiffCorrelationTest, pixelIsPointPlacesTheOuterCornerHalfAPixelOut)
{
    // The scales differ, so a half-pixel shift that mixed up the two axes would show in the
    // north-up case.
    GeoFixture north;
    north.pixelScale = {30, 20, 0};
    north.tiePoints = {0, 0, 0, 5000, 90000, 0};
    north.modelType = ModelTypeProjected;
    north.projected = 32610;
    north.rasterType = RasterPixelIsPoint;
    const double r = 0.5, sx = 3, sy = 1.5, rows = 1000;
    // Copying keeps the model type, the code and the raster type; scale and tie points are then
    // cleared so that the matrix alone places the image.
    GeoFixture rotated = north;
    rotated.pixelScale.clear();
    rotated.tiePoints.clear();
    rotated.transformation = {sx * std::cos(r), sy * std::sin(r), 0, 1000 - rows * sy * std::sin(r),
                              sx * std::sin(r), -sy * std::cos(r), 0, 2000 + rows * sy * std::cos(r),
                              0, 0, 1, 0,
                              0, 0, 0, 1};
    // For the north-up case the expected corner is x = 5000 - 15 = 4985 and y = 90000 - 19990 =
    // 70010. Read as PixelIsArea, the same tags would give (5000, 70000).
    struct Case {
        const char* name;
        GeoFixture fixture;
        // Where the model puts raster position (-0.5, rows - 0.5).
        double x, y;
    } cases[] = {
        {"north up", north, 5000 - 15, 90000 - 20 * 999.5},
        {"rotated", rotated, 1000 - 0.5 * sx * std::cos(r) - 0.5 * sy * std::sin(r),
         2000 - 0.5 * sx * std::sin(r) + 0.5 * sy * std::cos(r)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("point.tif", c.fixture);
        auto correlation = correlationOf("point.tif");
        ASSERT_NE(correlation, nullptr);
        Point3d position;
        correlation->getPosition(position);
        EXPECT_NEAR(position.x, c.x, 1e-6);
        EXPECT_NEAR(position.y, c.y, 1e-6);
        // The raster type is still reported as the file states it, although the position has
        // already been moved to the outer corner.
        int type = 0;
        correlation->getRasterType(type);
        EXPECT_EQ(type, FormatCodecGeoCorrelation::PixelIsPoint);
    }
}

// GDAL's elevation grids are often PixelIsPoint: the same lower-left corner
// and pixel size as gdalinfo.
TEST_F(GeoTiffCorrelationTest, gdalsPixelIsPointGridsGiveGdalinfosCorner)
{
    if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) make and measure the file";
    const Grid grid = makeGrid(GridSample::Int16, 37, 11);
    ASSERT_TRUE(gdalTiffOfGrid(path("point.tif"), grid, "-mo AREA_OR_POINT=Point"));
    const std::string json = lumora_test::commandOutput("gdalinfo -json '" + path("point.tif") + "'");
    // Makes sure GDAL really marked the file as Point; otherwise the corners could agree without
    // the half-pixel shift being exercised.
    ASSERT_NE(json.find("\"AREA_OR_POINT\":\"Point\""), std::string::npos) << json;
    const std::vector<double> lowerLeft = lumora_test::gdalinfoNumbers(json, "lowerLeft", 2);
    const std::vector<double> transform = lumora_test::gdalinfoNumbers(json, "geoTransform", 6);
    ASSERT_EQ(lowerLeft.size(), 2u);
    ASSERT_EQ(transform.size(), 6u);
    auto correlation = correlationOf("point.tif");
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    Vector2d size;
    correlation->getPosition(position);
    correlation->getPixelSize(size);
    EXPECT_NEAR(position.x, lowerLeft[0], 1e-6);
    EXPECT_NEAR(position.y, lowerLeft[1], 1e-6);
    EXPECT_NEAR(size.x, transform[1], 1e-9);
    // The sixth number of GDAL's geotransform is the step in y per row, negative for a north-up
    // raster, whereas the correlation's pixel size is positive.
    EXPECT_NEAR(size.y, -transform[5], 1e-9);
}

TEST_F(GeoTiffCorrelationTest, unitsOfGeographicAndUnitlessProjectedFiles)
{
    GeoFixture geographic;
    geographic.pixelScale = {0.01, 0.01, 0};
    geographic.tiePoints = {0, 0, 0, -120, 45, 0};
    geographic.modelType = ModelTypeGeographic;
    geographic.geographic = 4326;
    geographic.angularUnits = Angular_Degree;
    write("geo.tif", geographic);
    auto c = correlationOf("geo.tif");
    ASSERT_NE(c, nullptr);
    int unit = 0, code = 0;
    c->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::Degree);
    c->getHorizontalCoordinateSystem(code);
    EXPECT_EQ(code, 4326);
    // Without the key the registry's angular unit of 4326 is not one the
    // library names.
    geographic.angularUnits = 0;
    write("geo-nokey.tif", geographic);
    auto n = correlationOf("geo-nokey.tif");
    ASSERT_NE(n, nullptr);
    // The variable still holds Degree from the first file, so this also shows that getUnits
    // overwrites it when the unit is unknown.
    n->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::UnknownUnit);

    // No linear-units key: the coordinate system's own unit (US survey feet).
    GeoFixture feet;
    feet.pixelScale = {1, 1, 0};
    feet.tiePoints = {0, 0, 0, 6000000, 2000000, 0};
    feet.modelType = ModelTypeProjected;
    feet.projected = 2227;
    write("feet.tif", feet);
    auto f = correlationOf("feet.tif");
    ASSERT_NE(f, nullptr);
    f->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::UsSurveyFoot);
}

// Each fixture fails for its own reason: too many tie points, a scale with nothing to anchor it,
// and no geo tags at all. The answer is a null property and not an invalid object.
TEST_F(GeoTiffCorrelationTest, unusableGeoInformationGivesNoCorrelation)
{
    GeoFixture twoTies;
    // Six numbers make one tie point, so these are two. They agree with the scale of 1, since (5,
    // 5) falls on (10 + 5, 20 - 5) = (15, 15); the file is refused although the points do not
    // contradict each other.
    twoTies.tiePoints = {0, 0, 0, 10, 20, 0, 5, 5, 0, 15, 15, 0};
    twoTies.pixelScale = {1, 1, 0};
    twoTies.modelType = ModelTypeProjected;
    write("two.tif", twoTies);
    EXPECT_EQ(correlationOf("two.tif"), nullptr);

    GeoFixture scaleOnly;
    scaleOnly.pixelScale = {1, 1, 0};
    write("scale.tif", scaleOnly);
    EXPECT_EQ(correlationOf("scale.tif"), nullptr);

    write("plain.tif", GeoFixture());
    EXPECT_EQ(correlationOf("plain.tif"), nullptr);
}

// One negative scale mirrors the image along that axis and gives orientation 1 for x or 2 for y.
// Two negative scales amount to a half turn without mirroring, and the orientation stays 0.
TEST_F(GeoTiffCorrelationTest, flippedScalesGiveOrientations)
{
    GeoFixture g;
    g.tiePoints = {0, 0, 0, 100, 100, 0};
    g.modelType = ModelTypeProjected;
    g.pixelScale = {-1, 1, 0};
    write("x.tif", g);
    EXPECT_EQ(orientationOf("x.tif"), 1);
    g.pixelScale = {1, -1, 0};
    write("y.tif", g);
    EXPECT_EQ(orientationOf("y.tif"), 2);
    g.pixelScale = {-1, -1, 0};
    write("xy.tif", g);
    EXPECT_EQ(orientationOf("xy.tif"), 0);
}

TEST(GeoTiffUnits, mapBothWays)
{
    // Each pair is a GeoTIFF unit code and the library's unit number, and must convert in both
    // directions.
    const int pairs[][2] = {{9001, 4}, {9002, 7}, {9003, 8}, {9101, 23}, {9102, 25}, {9104, 24}};
    for (const auto& p : pairs) {
        EXPECT_EQ(unitFromGeoTiffCode(p[0]), p[1]);
        EXPECT_EQ(geoTiffCodeFromUnit(p[1]), p[0]);
    }
    // Several codes can share a unit: 9005 gives 7 as 9002 does, but 7 converts back to 9002, so
    // 9005 cannot stand among the pairs. A code without a counterpart gives 0.
    EXPECT_EQ(unitFromGeoTiffCode(9005), 7);
    EXPECT_EQ(unitFromGeoTiffCode(9108), 0);
    // Unit 0 becomes 32767, GeoTIFF's user-defined value, while unit 6, which has no code, gives
    // 0. Callers have to tell the two results apart.
    EXPECT_EQ(geoTiffCodeFromUnit(0), 32767);
    EXPECT_EQ(geoTiffCodeFromUnit(6), 0);
    EXPECT_TRUE(isGeographicCode(4326));
    EXPECT_FALSE(isGeographicCode(5000));
    EXPECT_TRUE(isProjectedCode(2227));
    // The upper end of the range: 32766 still counts as a projected code, but 32767 is the
    // user-defined marker and does not.
    EXPECT_TRUE(isProjectedCode(32766));
    EXPECT_FALSE(isProjectedCode(32767));
}

} // namespace
