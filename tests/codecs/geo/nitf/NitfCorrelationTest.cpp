// The geo-references of NITF images: the lower-left group of the corner
// coordinates for every ICORDS kind, groups that do not parse, the RPC
// model's ground position on its own and beside the corners, and that
// position against gdaltransform -rpc.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFCoordinates.h"
#include "codecs/geo/nitf/NITFCorrelation.h"
#include "codecs/geo/nitf/NITFDataSet.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/TextConversion.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;
using Imbra::FormatCodecPropertyInterface;

namespace {

// Four corner groups with the lower-left one given.
std::string corners(const std::string& upperLeft, const std::string& upperRight, const std::string& lowerRight,
                    const std::string& lowerLeft)
{
    // The order runs clockwise from the upper left, so the lower-left group is the last 15 of the
    // 60 characters. An empty string stands for a group left blank, and the padding keeps the
    // groups after it in their places.
    return padded(upperLeft, 15) + padded(upperRight, 15) + padded(lowerRight, 15) + padded(lowerLeft, 15);
}

// Four equal groups span no distance, so neither a pixel size nor a rotation can be worked out
// from them.
std::string fourTimes(const std::string& group) { return corners(group, group, group, group); }

// An RPC00B model around (-120.5, 45.25): 70 x 50 samples over 0.02 degrees.
const std::string kModel = rpc00b('1', {0, 0.05, -1, 0, 0, 0, 0, 0, 0.02}, {1}, {0, 1, 0.03, 0, 0.01}, {1},
                                  "000024"
                                  "00032"
                                  "+45.2500"
                                  "-120.5000"
                                  "+0100"
                                  "000024"
                                  "00032"
                                  "+00.0100"
                                  "+000.0100"
                                  "+0500");

// Each test builds a NitfImage, has correlationsOf write it and read it back through the library's
// reader, then checks the properties that come out. The tests therefore cover the path from header
// text to frame property, not the parser alone.
class NitfCorrelationTest : public NitfTest {
protected:
    // The correlations of the frame's set (identifier 7), and its set of
    // both (identifier 16) when it has one.
    struct Found {
        std::vector<std::unique_ptr<FormatCodecPropertyInterface>> correlations;
        std::unique_ptr<FormatCodecPropertyInterface> both;
    };
    // Writes a one-image file and walks the properties of its frame 0. The version only matters as
    // 20 or not 20. Each call writes geo.ntf again, so a test may change its image and call again.
    Found correlationsOf(const NitfImage& image, int version = 21)
    {
        NitfFile file;
        file.version20 = version == 20;
        file.images.push_back(image);
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(fixture("geo.ntf", file));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        Found found;
        // The iterator, frame and reader are local and end with this function, while the result is
        // used afterwards, so clones are kept. Correlations stay in the order the iterator gives
        // them, which lets the tests check both how many there are and which they are.
        for (set->start(); !set->isDone(); set->next()) {
            if (set->current()->identifier() == FormatCodecPropertyInterface::CorrelationProperty)
                found.correlations.emplace_back(set->current()->clone());
            if (set->current()->identifier() == FormatCodecPropertyInterface::CorrelationSetProperty)
                found.both.reset(set->current()->clone());
        }
        return found;
    }
    // The 64 bytes fill an image of 8 by 8 one-byte pixels. A test that changes the rows or
    // columns must resize the data to match, for example 6 rows of 8 to 48 bytes.
    static NitfImage imageWith(char icords, const std::string& igeolo)
    {
        NitfImage image;
        image.data = Bytes(64, 1);
        image.icords = icords;
        image.igeolo = igeolo;
        return image;
    }
};

// The cast to a reference throws std::bad_cast for a property of another type, so a wrong type
// fails the test instead of giving a null pointer. The property itself must not be null, hence the
// size checks before the calls.
const NITFCorrelation& asNitf(const std::unique_ptr<FormatCodecPropertyInterface>& property)
{
    return dynamic_cast<const NITFCorrelation&>(*property);
}

// Corners that fix no pixel size (one point four times, or groups that do
// not parse) give the lower-left group's point and a pixel of 1 by 1.
TEST_F(NitfCorrelationTest, TheLowerLeftGroupOfEveryKindOfCornerCoordinates)
{
    struct Case {
        const char* name;
        char icords;
        std::string igeolo;
        double x, y;
        int units, epsg;
        const char* system;
    };
    // Degrees, minutes and seconds add up as 35 + 15/60 + 30/3600 = 35.258333, and W or S makes
    // the value negative. The UTM group 314482515411932 splits into zone 31, easting 448251 and
    // northing 5411932. In the MGRS form the letters DQ supply the 400000 and 5400000 that 48251
    // and 11932 are added to. A northing of 9900000 is expected in the southern zone, 32731, even
    // though the kind is N.
    const Case cases[] = {
        {"G", 'G', fourTimes("351530N1203045W"), -120.5125, 35.25833333333333, 25, 4326, "WGS84 Geographic"},
        {"G south east", 'G', corners("", "", "", "100000S0204530E"), 20.758333333333333, -10, 25, 4326,
         "WGS84 Geographic"},
        {"C", 'C', fourTimes("450000N0100000E"), 10, geocentricToGeodetic(45), 25, 4326, "WGS84 Geographic"},
        {"D", 'D', fourTimes("+35.258-120.512"), -120.512, 35.258, 25, 4326, "WGS84 Geographic"},
        {"N", 'N', fourTimes("314482515411932"), 448251, 5411932, 4, 32631, "WGS84 Projection code 31"},
        {"N far below the equator", 'N', corners("314482514500000", "", "314482514400000", "314482519900000"), 448251,
         9900000, 4, 32731, "WGS84 Coordinate system code 31"},
        {"S", 'S', fourTimes("334482517411932"), 448251, 7411932, 4, 32733, "WGS84 Coordinate system code 33"},
        {"U", 'U', fourTimes("31UDQ4825111932"), 448251, 5411932, 4, 32631, "WGS84 Projection code 31"},
    };
    for (const Case& c : cases) {
        NitfImage image = imageWith(c.icords, c.igeolo);
        // Six rows against eight columns make a swapped width and height show up in the raster
        // size check.
        image.rows = 6;
        image.data.resize(48);
        // A magnification of 2.0 is expected back as its inverse, the scale of 0.5 checked below.
        image.imag = "2.0 ";
        Found found = correlationsOf(image);
        ASSERT_EQ(found.correlations.size(), 1u) << c.name;
        EXPECT_EQ(found.both, nullptr);
        const NITFCorrelation& correlation = asNitf(found.correlations[0]);
        // Number 40 marks the correlation made from the corner coordinates; the one made from the
        // RPC model has 41.
        EXPECT_EQ(correlation.number(), 40);
        Imbra::Point3d position;
        correlation.getPosition(position);
        EXPECT_NEAR(position.x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(position.y, c.y, 1e-9) << c.name;
        EXPECT_EQ(position.z, 0) << c.name;
        // The vertical units are expected to be 0, so they start at -1: a getter that leaves its
        // argument alone fails the check.
        int units = 0, epsg = 0, rasterType = 0, verticalUnits = -1, size[2] = {};
        correlation.getUnits(units);
        EXPECT_EQ(units, c.units) << c.name;
        correlation.getHorizontalCoordinateSystem(epsg);
        EXPECT_EQ(epsg, c.epsg) << c.name;
        ASSERT_TRUE(correlation.hasCoordinateSystemText());
        Imbra::StringBuffer system;
        correlation.getCoordinateSystemText(system);
        EXPECT_EQ(Imbra::utf8Text(system), c.system) << c.name;
        correlation.getRasterType(rasterType);
        EXPECT_EQ(rasterType, Imbra::FormatCodecGeoCorrelation::PixelIsArea);
        correlation.getVerticalUnits(verticalUnits);
        EXPECT_EQ(verticalUnits, 0);
        correlation.getRasterSize(size);
        EXPECT_EQ(size[0], 8);
        EXPECT_EQ(size[1], 6);
        Imbra::Vector2d scale, pixelSize;
        correlation.getScale(scale);
        correlation.getPixelSize(pixelSize);
        EXPECT_EQ(scale.x, 0.5);
        EXPECT_EQ(scale.y, 0.5);
        EXPECT_EQ(pixelSize.x, 1);
        EXPECT_FALSE(correlation.firstFlag());
    }
}

// The four groups are the centres of the corner pixels: they fix the pixel
// size and rotation, and the outer lower-left corner lies half a pixel out
// from the lower-left group's point.
TEST_F(NitfCorrelationTest, TheFourCornersFixThePixelSizeAndRotation)
{
    const double second = 1 / 3600.0;
    struct Case {
        const char* name;
        char icords;
        std::string igeolo;
        double x, y, width, height, rotation, tolerance;
    };
    // Seven column steps and five row steps lie between the centres of 8 by 6 pixels. In the G
    // case 70 seconds / 7 = 10 and 100 seconds / 5 = 20. Half a pixel out from 35 22 10 N, 120 35
    // 55 W is then 35 22 00 N, 120 36 00 W, which is 35.4 degrees less 120 seconds and -120.6.
    const Case cases[] = {
        {"G", 'G', corners("352350N1203555W", "352350N1203445W", "352210N1203445W", "352210N1203555W"), -120.6,
         35.4 - 120 * second, 10 * second, 20 * second, 0, 1e-12},
        {"D", 'D', corners("+35.390-120.595", "+35.390-120.525", "+35.290-120.525", "+35.290-120.595"), -120.6, 35.28,
         0.01, 0.02, 0, 1e-12},
        {"N", 'N', corners("314400055419995", "314400755419995", "314400755419945", "314400055419945"), 440000, 5419940,
         10, 10, 0, 1e-9},
        {"S", 'S', corners("334400057419995", "334400757419995", "334400757419945", "334400057419945"), 440000, 7419940,
         10, 10, 0, 1e-9},
        {"U", 'U', corners("31UDQ4000519995", "31UDQ4007519995", "31UDQ4007519945", "31UDQ4000519945"), 440000, 5419940,
         10, 10, 0, 1e-9},
        // Turned 30 degrees anticlockwise, 100 m pixels, corners to the metre.
        {"N turned", 'N', corners("314500005400000", "314506065400350", "314508565399917", "314502505399567"),
         450000 - 0.5 * 86.60254 + 5.5 * 50, 5400000 - 0.5 * 50 - 5.5 * 86.60254, 100, 100, M_PI / 6, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NitfImage image = imageWith(c.icords, c.igeolo);
        image.rows = 6;
        image.data.resize(48);
        Found found = correlationsOf(image);
        ASSERT_EQ(found.correlations.size(), 1u);
        const NITFCorrelation& correlation = asNitf(found.correlations[0]);
        Imbra::Point3d position;
        Imbra::Vector2d pixelSize;
        // Most cases expect a rotation of 0, so the start value of -1 shows that getRotation
        // really wrote a result.
        double rotation = -1;
        correlation.getPosition(position);
        correlation.getPixelSize(pixelSize);
        correlation.getRotation(rotation);
        // The turned corners are rounded to the metre. Over sides of 500 and 700 m that moves the
        // angle by about a thousandth of a radian, so the exact tolerance only suits the cases
        // without rotation.
        const double angleTolerance = c.rotation == 0 ? 1e-12 : 2e-3;
        // An error of one metre spread over five row steps is 0.2 m per pixel.
        const double sizeTolerance = c.rotation == 0 ? 1e-12 : 0.2;
        EXPECT_NEAR(pixelSize.x, c.width, sizeTolerance);
        EXPECT_NEAR(pixelSize.y, c.height, sizeTolerance);
        EXPECT_NEAR(rotation, c.rotation, angleTolerance);
        EXPECT_NEAR(position.x, c.x, c.tolerance);
        EXPECT_NEAR(position.y, c.y, c.tolerance);
    }
}

// A group that does not parse gives no correlation rather than one at 0, 0.
TEST_F(NitfCorrelationTest, GroupsThatDoNotParseGiveNoCorrelation)
{
    struct Case {
        const char* name;
        char icords;
        std::string lowerLeft;
    };
    const Case cases[] = {
        {"MGRS with the letter I", 'U', "31IDQ4825111932"},
        {"MGRS of a polar zone", 'U', "ZAB4825111932"},
        {"MGRS with odd digits", 'U', "31UDQ482511193"},
        {"blank G", 'G', ""},
        {"G without hemisphere", 'G', "3515301120304501"},
        {"G with letters", 'G', "35AB30N1203045W"},
        {"blank D", 'D', ""},
        {"D with letters", 'D', "+35.2x8-120.512"},
        {"N without zone", 'N', "  4482515411932"},
        {"N with zone 61", 'N', "614482515411932"},
        {"S with letters", 'S', "33448251741193X"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(correlationsOf(imageWith(c.icords, corners("", "", "", c.lowerLeft))).correlations.empty())
            << c.name;
    // In a NITF 2.0 file N means no corner coordinates.
    EXPECT_TRUE(correlationsOf(imageWith('N', fourTimes("314482515411932")), 20).correlations.empty());
}

// The same image is read three times: with the model alone, with UTM corners added, and with
// geographic corners instead. The expected position comes from the data set's own rpcGroundPoint.
TEST_F(NitfCorrelationTest, TheRpcModelsGroundPositionAloneAndBesideTheCorners)
{
    // A blank ICORDS means no corner coordinates, so the model is the only source of a position.
    NitfImage image = imageWith(' ', "");
    image.rows = 50;
    image.columns = 70;
    image.data = Bytes(50 * 70, 1);
    image.udid = tre("RPC00B", kModel);
    NITFDataSet dataSet(fileSpec(fixture("model.ntf", [&] {
        NitfFile file;
        file.images.push_back(image);
        return file;
    }())));
    double longitude = 0, latitude = 0, height = 0;
    ASSERT_TRUE(dataSet.rpcGroundPoint(0, longitude, latitude, height));

    Found found = correlationsOf(image);
    ASSERT_EQ(found.correlations.size(), 1u);
    EXPECT_EQ(found.both, nullptr);
    const NITFCorrelation& rpc = asNitf(found.correlations[0]);
    EXPECT_EQ(rpc.number(), 41);
    Imbra::Point3d position;
    rpc.getPosition(position);
    // Exact equality is meant here: the property has to carry the very numbers rpcGroundPoint
    // returned, with no rounding on the way.
    EXPECT_EQ(position.x, longitude);
    EXPECT_EQ(position.y, latitude);
    // The height is the model's height offset, written as +0100 in kModel.
    EXPECT_EQ(position.z, 100);
    int units = 0, epsg = 0;
    rpc.getUnits(units);
    rpc.getHorizontalCoordinateSystem(epsg);
    EXPECT_EQ(units, 25);
    EXPECT_EQ(epsg, 4326);

    // UTM corners and the model: the model's correlation, then the set of both.
    image.icords = 'N';
    image.igeolo = fourTimes("314482515411932");
    found = correlationsOf(image);
    ASSERT_EQ(found.correlations.size(), 1u);
    EXPECT_EQ(asNitf(found.correlations[0]).number(), 41);
    ASSERT_NE(found.both, nullptr);
    const auto& both = dynamic_cast<const Imbra::FormatCodecCorrelationSet&>(*found.both);
    ASSERT_EQ(both.count(), 2);
    // The order inside the set is part of what is checked: the model's correlation comes first and
    // that of the corners second.
    EXPECT_EQ(dynamic_cast<const NITFCorrelation*>(both.correlation(0))->number(), 41);
    EXPECT_EQ(dynamic_cast<const NITFCorrelation*>(both.correlation(1))->number(), 40);
    both.correlation(1)->getPosition(position);
    EXPECT_EQ(position.x, 448251);

    // Geographic corners take the model's ground position, and give no
    // correlation of the model of their own.
    image.icords = 'G';
    // On their own these corners would give longitude -120.5125 and height 0. The checks below
    // expect number 40 still, but with the model's longitude and its height of 100.
    image.igeolo = fourTimes("351530N1203045W");
    found = correlationsOf(image);
    ASSERT_EQ(found.correlations.size(), 1u);
    EXPECT_EQ(found.both, nullptr);
    EXPECT_EQ(asNitf(found.correlations[0]).number(), 40);
    asNitf(found.correlations[0]).getPosition(position);
    EXPECT_EQ(position.x, longitude);
    EXPECT_EQ(position.z, 100);
}

// GDAL counts pixel corners, the model pixel centres: the model's sample
// 0.5, line NROWS - 1.5 is GDAL's 1.0, NROWS - 1.0. Asked for a tight
// threshold, GDAL's inversion agrees to well within 1e-6 degree.
TEST_F(NitfCorrelationTest, TheGroundPositionAgreesWithGdaltransform)
{
    if (!haveTool("gdaltransform"))
        GTEST_SKIP() << "gdaltransform is not installed (gdal-bin)";
    NitfImage image = imageWith(' ', "");
    image.rows = 50;
    image.columns = 70;
    image.data = Bytes(50 * 70, 1);
    image.udid = tre("RPC00B", kModel);
    NitfFile file;
    file.images.push_back(image);
    const std::string name = fixture("model.ntf", file);
    // This reads geo.ntf, written from the same image, while gdaltransform is given model.ntf;
    // both hold the same model and size.
    const Found found = correlationsOf(image);
    ASSERT_EQ(found.correlations.size(), 1u);
    Imbra::Point3d position;
    asNitf(found.correlations[0]).getPosition(position);

    const std::string out = path("ground.txt");
    ASSERT_TRUE(
        run("echo '1 49 100' | gdaltransform -rpc -to RPC_PIXEL_ERROR_THRESHOLD=1e-9 '" + name + "' > '" + out + "'"));
    std::ifstream ground(out);
    double longitude = 0, latitude = 0;
    // Only the first two numbers of the output are needed. Empty or unreadable output stops the
    // test here, before the zeros could be compared.
    ASSERT_TRUE(ground >> longitude >> latitude);
    EXPECT_NEAR(position.x, longitude, 1e-6);
    EXPECT_NEAR(position.y, latitude, 1e-6);
}

} // namespace
