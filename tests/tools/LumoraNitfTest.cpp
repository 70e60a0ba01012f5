// lumora info and lumora tiled on NITF files that gdal_translate writes:
// info gives gdalinfo's size, and the tiled TIFF holds the pixels of GDAL's
// GeoTIFF of the same file (JPEG within 1). Skips without gdal-bin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TiffPixels.h"

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

class LumoraNitfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo is not installed (gdal-bin)";
        ASSERT_TRUE(folder_.made());
        // A 1100 x 1000 picture (over a million pixels, read tile by tile) and a small one.
        writePicture("large.ppm", 1100, 1000, 3);
        writePicture("small.pgm", 70, 50, 1);
    }
    void writePicture(const std::string& name, int width, int height, int channels)
    {
        std::ofstream out(folder_.path(name), std::ios::binary);
        out << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < channels; ++k)
                    out.put(char((r * 3 + c * 5 + k * 70 + (r / 16) * (c / 16)) % 256));
    }
    std::string path(const std::string& name) const { return folder_.path(name); }
    static int status(const std::string& command)
    {
        int result = -1;
        lumora_test::commandText(command + " 2>&1", &result);
        return result;
    }

    lumora_test::ScratchFolder folder_{"lumora-nitf"};
};

TEST_F(LumoraNitfTest, InfoGivesGdalinfosSizeAndTiledGivesGdalsPixels)
{
    struct Case {
        const char* name;
        const char* source;
        const char* options;
        int tolerance;
    };
    const Case cases[] = {
        {"grey", "small.pgm", "", 0},
        {"grey in blocks", "small.pgm", "-co BLOCKSIZE=32", 0},
        {"large colour", "large.ppm", "", 0},
        {"large colour in square blocks", "large.ppm", "-co BLOCKSIZE=256", 0},
        {"large JPEG", "large.ppm", "-co IC=C3 -co BLOCKSIZE=256", 1},
        {"masked JPEG", "large.ppm", "-co IC=M3 -co BLOCKXSIZE=512 -co BLOCKYSIZE=128", 1},
        {"grey JPEG 2000", "small.pgm", "-co IC=C8", 0},
        {"large JPEG 2000 in square blocks", "large.ppm", "-co IC=C8 -co BLOCKSIZE=256", 0},
        {"9000 wide in one block", "wide.ppm", "", 0},
    };
    writePicture("wide.ppm", 9000, 64, 3);
    for (const Case& c : cases) {
        const std::string nitf = path("image.ntf"), ours = path("ours.tif"), theirs = path("theirs.tif");
        std::remove(ours.c_str());
        ASSERT_EQ(status("gdal_translate -q -of NITF " + std::string(c.options) + " '" + path(c.source) + "' '" + nitf
                         + "'"),
                  0)
            << c.name;

        const std::string info = lumora_test::commandText(kLumora + " info '" + nitf + "'");
        const std::string gdal = lumora_test::commandText("gdalinfo '" + nitf + "'");
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(gdal.c_str() + gdal.find("Size is "), "Size is %d, %d", &width, &height), 2) << c.name;
        EXPECT_NE(info.find("width: " + std::to_string(width) + "\n"), std::string::npos) << c.name << "\n" << info;
        EXPECT_NE(info.find("height: " + std::to_string(height) + "\n"), std::string::npos) << c.name << "\n" << info;
        EXPECT_NE(info.find("format: Nitf\n"), std::string::npos) << c.name;

        ASSERT_EQ(status(kLumora + " tiled '" + nitf + "' '" + ours + "'"), 0) << c.name;
        ASSERT_EQ(status("gdal_translate -q -of GTiff '" + nitf + "' '" + theirs + "'"), 0) << c.name;
        uint32_t ourWidth = 0, ourHeight = 0, theirWidth = 0, theirHeight = 0;
        const std::vector<uint32_t> a = lumora_test::rgbaPixels(ours, ourWidth, ourHeight);
        const std::vector<uint32_t> b = lumora_test::rgbaPixels(theirs, theirWidth, theirHeight);
        ASSERT_FALSE(a.empty()) << c.name;
        ASSERT_EQ(ourWidth, theirWidth) << c.name;
        ASSERT_EQ(ourHeight, theirHeight) << c.name;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

// The four ICORDS kinds GDAL writes: info gives the lower-left group of
// gdalinfo's NITF_IGEOLO (the centre of the corner pixel, as GDAL writes it).
TEST_F(LumoraNitfTest, InfoGivesTheLowerLeftGroupOfGdalsCornerCoordinates)
{
    struct Case {
        const char* icords;
        const char* system;
        const char* corners;
        const char* options;
    };
    const Case cases[] = {
        {"G", "EPSG:4326", "-120.6 35.4 -120.5 35.3", ""},
        {"D", "EPSG:4326", "-120.6 35.4 -120.5 35.3", "-co ICORDS=D"},
        {"N", "EPSG:32631", "440000 5420000 440700 5419500", ""},
        {"S", "EPSG:32733", "440000 7420000 440700 7419500", ""},
    };
    for (const Case& c : cases) {
        const std::string source = path("source.tif"), nitf = path("corners.ntf");
        ASSERT_EQ(status("gdal_translate -q -a_srs " + std::string(c.system) + " -a_ullr " + c.corners + " '"
                         + path("small.pgm") + "' '" + source + "'"),
                  0)
            << c.icords;
        ASSERT_EQ(status("gdal_translate -q -of NITF " + std::string(c.options) + " '" + source + "' '" + nitf + "'"), 0)
            << c.icords;
        const std::string gdal = lumora_test::commandText("gdalinfo '" + nitf + "'");
        ASSERT_NE(gdal.find("NITF_ICORDS=" + std::string(c.icords)), std::string::npos) << gdal;
        const size_t at = gdal.find("NITF_IGEOLO=");
        ASSERT_NE(at, std::string::npos) << c.icords;
        const std::string lowerLeft = gdal.substr(at + 12 + 45, 15);
        double x = 0, y = 0;
        if (c.icords[0] == 'G') {
            int d = 0, m = 0, s = 0, dd = 0, mm = 0, ss = 0;
            char north = 0, east = 0;
            ASSERT_EQ(std::sscanf(lowerLeft.c_str(), "%2d%2d%2d%c%3d%2d%2d%c", &d, &m, &s, &north, &dd, &mm, &ss, &east),
                      8);
            y = (d + m / 60.0 + s / 3600.0) * (north == 'S' ? -1 : 1);
            x = (dd + mm / 60.0 + ss / 3600.0) * (east == 'W' ? -1 : 1);
        } else if (c.icords[0] == 'D') {
            y = std::atof(lowerLeft.substr(0, 7).c_str());
            x = std::atof(lowerLeft.substr(7).c_str());
        } else {
            x = std::atof(lowerLeft.substr(2, 6).c_str());
            y = std::atof(lowerLeft.substr(8).c_str());
        }
        const std::string info = lumora_test::commandText(kLumora + " info '" + nitf + "'");
        const size_t georeference = info.find("georeference: ");
        ASSERT_NE(georeference, std::string::npos) << info;
        double ourX = 0, ourY = 0;
        ASSERT_EQ(std::sscanf(info.c_str() + georeference, "georeference: %lf %lf", &ourX, &ourY), 2) << info;
        EXPECT_NEAR(ourX, x, 1e-9) << c.icords << "\n" << info;
        EXPECT_NEAR(ourY, y, 1e-9) << c.icords << "\n" << info;
    }
}

} // namespace
