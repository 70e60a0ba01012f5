// The geo-reference of JPEG 2000 files that GDAL writes: a GeoJP2 box or a
// GMLJP2 coverage, from a UTM (area or point) and a latitude-first
// EPSG:4326 GeoTIFF, read
// as gdalinfo reads the same file (lower-left corner, pixel size, EPSG
// code); and the rotation of a correlation written by the codec, as gdalinfo
// reads it back.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "tests/codecs/wavelet/jpeg2000/Jpeg2000WriteSupport.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// Compares the geo-reference this codec reads from a JP2 file with what gdalinfo reports for the
// same file. In the first test GDAL writes the files from a small picture. In the second the codec
// writes a rotated one, which is then checked against computed terms, through gdalinfo and through
// the codec. Both sides must be brought to one convention: the codec's position is the lower-left
// corner with a positive pixel height, while a GDAL transform starts at the upper-left corner with
// a negative row step.
class Jpeg2000GeoReferenceTest : public ScratchSessionTest {
protected:
    // The correlation the codec's frame of the file gives, or null.
    std::unique_ptr<FormatCodecGeoCorrelation> correlationOf(const std::string& file)
    {
        // The locals are destroyed in reverse order, so the frame goes before the file it came
        // from. The correlation returned outlives both.
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file), nullptr));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read ? read->newFrame(0) : nullptr);
        // A file that could not be opened leaves frame null too, so this one test covers both
        // failures.
        if (!frame)
            return nullptr;
        std::unique_ptr<FormatCodecPropertyInterface> property(
            frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        // Ownership passes on after the cast has succeeded. When the property is of another type,
        // geo is null and property still deletes it.
        auto* geo = dynamic_cast<FormatCodecGeoCorrelation*>(property.get());
        if (geo)
            property.release();
        return std::unique_ptr<FormatCodecGeoCorrelation>(geo);
    }

    // A small RGB picture as a binary PPM file.
    std::string picture(int width, int height)
    {
        // The largest samples of a 64 x 48 picture are 63 * 4 = 252, 47 * 5 = 235 and 63 + 47 =
        // 110, so each fits a byte without wrapping.
        std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes += {char(x * 4), char(y * 5), char(x + y)};
        return fixture("picture.ppm", Bytes(bytes.begin(), bytes.end()));
    }

    Jpeg2000FormatCodec codec_;
};

// This has to be a macro used in the test body: GTEST_SKIP returns from the function it stands in,
// so inside a helper it would leave the helper and the test would run on.
#define REQUIRE_GDAL()                                                                                                 \
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))                                                          \
    GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) are not installed"

TEST_F(Jpeg2000GeoReferenceTest, GdalsGeoJp2AndGmlJp2FilesGiveGdalinfosCornerPixelSizeAndCode)
{
    REQUIRE_GDAL();
    const std::string source = picture(64, 48);
    // Pixels of two sizes, so that a swap of the axes shows.
    // A PixelIsPoint raster's GeoJP2 box ties its first pixel's centre.
    const struct {
        const char* name;
        int epsg;
        // Upper-left x and y, then lower-right x and y. Over 64 x 48 pixels the UTM extent gives
        // 640 / 64 = 10 by 960 / 48 = 20 metres, the geographic one 0.32 / 64 = 0.005 by 0.192 /
        // 48 = 0.004 degrees.
        const char* corners;   // -a_ullr
        int unit;
        const char* options;
    } systems[] = {{"utm", 32611, "500000 4600000 500640 4599040", FormatCodecCorrelation::Metre, ""},
                   {"geographic", 4326, "-117.5 34.25 -117.18 34.058", FormatCodecCorrelation::Degree, ""},
                   {"utm-point", 32611, "500000 4600000 500640 4599040", FormatCodecCorrelation::Metre,
                    " -mo AREA_OR_POINT=Point"}};
    // Each entry turns one box on and the other off, so a pass cannot come from reading the other
    // box.
    const struct {
        const char* name;
        const char* options;
    } boxes[] = {{"GeoJP2", "-co GeoJP2=YES -co GMLJP2=NO"}, {"GMLJP2", "-co GeoJP2=NO -co GMLJP2=YES"}};
    for (const auto& system : systems) {
        const std::string tif = path(std::string(system.name) + ".tif");
        commandOutput("gdal_translate -q -a_srs EPSG:" + std::to_string(system.epsg) + " -a_ullr " + system.corners +
                      system.options + " " + source + " " + tif);
        for (const auto& box : boxes) {
            SCOPED_TRACE(std::string(system.name) + " in " + box.name);
            const std::string jp2 = path(std::string(system.name) + "-" + box.name + ".jp2");
            commandOutput("gdal_translate -q -of JP2OpenJPEG " + std::string(box.options) + " " + tif + " " + jp2);
            const std::string json = commandOutput("gdalinfo -json " + jp2);
            const std::vector<double> lowerLeft = gdalinfoNumbers(json, "lowerLeft", 2);
            // GDAL's order is origin x, x per column, x per row, origin y, y per column, y per
            // row. Terms 1 and 5 are therefore the pixel width and the negative pixel height.
            const std::vector<double> transform = gdalinfoNumbers(json, "geoTransform", 6);
            ASSERT_EQ(lowerLeft.size(), 2u) << json;
            ASSERT_EQ(transform.size(), 6u) << json;

            const auto correlation = correlationOf(jp2);
            ASSERT_NE(correlation, nullptr);
            Point3d position;
            Vector2d size;
            // Starts away from the expected 0, so a getter that leaves it untouched fails the
            // test.
            double rotation = 1;
            int unit = 0, code = 0;
            correlation->getPosition(position);
            correlation->getPixelSize(size);
            correlation->getRotation(rotation);
            correlation->getUnits(unit);
            correlation->getHorizontalCoordinateSystem(code);
            // A millionth of a pixel width, so the limit follows the units: 1e-5 for the 10 metre
            // pixels and 5e-9 for those of 0.005 degrees.
            const double tolerance = std::fabs(transform[1]) * 1e-6;
            EXPECT_NEAR(position.x, lowerLeft[0], tolerance);
            EXPECT_NEAR(position.y, lowerLeft[1], tolerance);
            EXPECT_NEAR(size.x, transform[1], tolerance);
            EXPECT_NEAR(size.y, -transform[5], tolerance);
            EXPECT_NEAR(rotation, 0, 1e-9);
            EXPECT_EQ(unit, system.unit);
            EXPECT_EQ(code, system.epsg);
            EXPECT_TRUE(correlation->hasCoordinateSystemText());
        }
    }
}

TEST_F(Jpeg2000GeoReferenceTest, ARotatedCorrelationIsWrittenAndReadBackAsGdalinfoSeesIt)
{
    REQUIRE_GDAL();
    const int width = 40, height = 30;
    const double rotation = 0.25, sx = 2, sy = 3;
    const Point3d lowerLeft(1000, 5000, 0);
    GeoReference geo;
    geo.x = lowerLeft.x;
    geo.y = lowerLeft.y;
    geo.sizeX = sx;
    geo.sizeY = sy;
    geo.rotation = rotation;
    geo.unit = FormatCodecCorrelation::Metre;
    const std::string jp2 = writeJp2(codec_, path("rotated.jp2"), gradientRows(width, height, 1), width, height, 1, 0, &geo);

    // A column steps (cos, sin) x sx, a row (sin, -cos) x sy, from the
    // upper-left corner, which lies height rows above the lower-left one.
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Climbing the left edge by 30 rows of 3 units moves 90 units along (-sin, cos). With sin 0.25
    // = 0.2474 and cos 0.25 = 0.9689 the corner is about (977.73, 5087.20).
    const double upperLeftX = lowerLeft.x - height * s * sy, upperLeftY = lowerLeft.y + height * c * sy;
    const std::vector<double> transform = gdalinfoNumbers(commandOutput("gdalinfo -json " + jp2), "geoTransform", 6);
    // About 977.73, 1.94, 0.74, 5087.20, 0.49 and -2.91. The unequal pixel sizes keep the two
    // cosine terms apart, and the two sine terms, so exchanged axes would show.
    const std::vector<double> expected = {upperLeftX, c * sx, s * sy, upperLeftY, s * sx, -c * sy};
    ASSERT_EQ(transform.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(transform[size_t(i)], expected[size_t(i)], 1e-6) << "term " << i;

    // The same file through the codec's own reader, which has to undo the move to the upper-left
    // corner and split the terms into angle and sizes again.
    const auto back = correlationOf(jp2);
    ASSERT_NE(back, nullptr);
    Point3d position;
    Vector2d size;
    double angle = 0;
    back->getPosition(position);
    back->getPixelSize(size);
    back->getRotation(angle);
    EXPECT_NEAR(position.x, lowerLeft.x, 1e-6);
    EXPECT_NEAR(position.y, lowerLeft.y, 1e-6);
    EXPECT_NEAR(size.x, sx, 1e-9);
    EXPECT_NEAR(size.y, sy, 1e-9);
    EXPECT_NEAR(angle, rotation, 1e-9);
}

} // namespace
