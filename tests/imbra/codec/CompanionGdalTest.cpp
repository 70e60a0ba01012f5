// A world file we write must be understood by an outside reader: gdalinfo
// (from gdal-bin, which scripts/install-deps installs) reads it beside a TIFF
// image and must report the corners we meant.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "imbra/codec/WorldFile.h"
#include "tests/imbra/codec/CompanionTestSupport.h"

using namespace Imbra;
using namespace companion_test;

namespace {

// The two numbers of "name": [x, y] in gdalinfo's JSON output.
bool cornerOf(const std::string& json, const std::string& name, double& x, double& y)
{
    const std::size_t at = json.find("\"" + name + "\"");
    if (at == std::string::npos)
        return false;
    const std::size_t open = json.find('[', at);
    if (open == std::string::npos)
        return false;
    char* end = nullptr;
    x = std::strtod(json.c_str() + open + 1, &end);
    const std::size_t comma = json.find(',', open);
    if (comma == std::string::npos)
        return false;
    y = std::strtod(json.c_str() + comma + 1, &end);
    return true;
}

TEST(CompanionGdal, GdalinfoReadsOurWorldFileWithTheSameCorners)
{
    if (!haveTool("gdalinfo") || !haveTool("ppm2tiff"))
        GTEST_SKIP() << "gdalinfo (gdal-bin) or ppm2tiff (libtiff-tools) is not installed";

    ScratchFolder folder;
    const int columns = 40, rows = 30;
    std::string pgm = "P5\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n255\n";
    pgm += std::string(static_cast<std::size_t>(columns * rows), '\x80');
    writeText(folder / "scene.pgm", pgm);
    ASSERT_EQ(std::system(("ppm2tiff '" + (folder / "scene.pgm") + "' '" + (folder / "scene.tif") + "'").c_str()), 0);

    struct Case {
        double rotation;
        double sx, sy;
    };
    for (const Case& c : {Case{0.0, 2.0, 3.0}, Case{0.35, 1.5, 2.5}, Case{4.2, 0.5, 0.5}}) {
        const Point3d lowerLeft(500000.0, 4100000.0, 0.0);
        FormatCodecWorldCorrelation world(fileSpec(folder / "scene.tif"));
        world.setImageSize(rows, columns);
        world.setPosition(lowerLeft);
        world.setRotation(c.rotation);
        world.setPixelSize(Vector2d(c.sx, c.sy));
        world.write();
        ASSERT_TRUE(fileExists(folder / "scene.tfw"));

        const std::string json =
            commandText("GDAL_PAM_ENABLED=NO gdalinfo -json '" + (folder / "scene.tif") + "' 2>/dev/null");
        ASSERT_NE(json.find("cornerCoordinates"), std::string::npos) << json;

        // Our corners: the image's x axis turned by the rotation, its y axis
        // (upwards on the ground) a quarter turn further.
        const double cx = std::cos(c.rotation), sn = std::sin(c.rotation);
        const double wx = columns * c.sx * cx, wy = columns * c.sx * sn;
        const double hx = -rows * c.sy * sn, hy = rows * c.sy * cx;
        struct Corner {
            const char* name;
            double x, y;
        };
        const Corner corners[] = {
            {"lowerLeft", lowerLeft.x, lowerLeft.y},
            {"lowerRight", lowerLeft.x + wx, lowerLeft.y + wy},
            {"upperLeft", lowerLeft.x + hx, lowerLeft.y + hy},
            {"upperRight", lowerLeft.x + wx + hx, lowerLeft.y + wy + hy},
        };
        for (const Corner& corner : corners) {
            double x = 0, y = 0;
            ASSERT_TRUE(cornerOf(json, corner.name, x, y)) << corner.name << "\n" << json;
            // gdalinfo prints corners with three decimals.
            EXPECT_NEAR(x, corner.x, 6e-4) << corner.name << " rotation " << c.rotation;
            EXPECT_NEAR(y, corner.y, 6e-4) << corner.name << " rotation " << c.rotation;
        }
    }
}

} // namespace
