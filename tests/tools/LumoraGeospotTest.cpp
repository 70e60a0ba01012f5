// lumora info and lumora tiled on GeoSPOT sets: those gdal_translate -of
// EHdr writes and those of the test-side writer (world files with rotation,
// pixel- and band-sequential layouts). info gives gdalinfo's size and
// corners; the tiled TIFF holds the pixels of GDAL's GeoTIFF of the set,
// over a million pixels included (read tile by tile). Skips without
// gdal-bin.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/codecs/geo/geospot/GeospotTestWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TiffPixels.h"

namespace {

// Builds raster sets in a scratch folder and checks lumora's answers for them against GDAL's. The
// sets come either from a picture converted by gdal_translate or from the test-side writer, which
// fills header and pixels from one layout. Two shared checks then take an image path: one compares
// size and four corners, the other converts the image with both programs and compares pixels. The
// setup has to pass first, since it looks for the GDAL tools and the scratch folder that the rest
// depends on.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Guards blanks and shell characters in a path; a single quote inside it would end the quoting.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The value of "key: " in lumora's output.
std::string infoValue(const std::string& info, const std::string& key)
{
    // An absent key gives an empty string, which then fails the caller's comparison or number
    // parsing.
    const size_t at = info.find(key + ": ");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() + 2;
    // On a last line without a newline, find gives npos and the count stays so large that substr
    // stops at the end of the text.
    return info.substr(start, info.find('\n', start) - start);
}

class LumoraGeospotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test starts without the
        // tools.
        if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo is not installed (gdal-bin)";
        ASSERT_TRUE(folder_.made());
        TIFFSetWarningHandler(nullptr); // GDAL's GeoTIFF tags are unknown to plain libtiff
    }
    std::string path(const std::string& name) const { return folder_.path(name); }
    void writeText(const std::string& name, const std::string& text) const { lumora_test::writeText(path(name), text); }
    // A picture of netpbm's kind with a smooth pattern.
    std::string writePicture(const std::string& name, int width, int height, int channels) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
        // Channels are 70 apart, so swapped channels would show, and the last term changes from
        // one 16 by 16 block to the next. For r = 16, c = 32, k = 1 the sum is 48 + 160 + 70 + 2 =
        // 280, stored as 24.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < channels; ++k)
                    out.put(char((r * 3 + c * 5 + k * 70 + (r / 16) * (c / 16)) % 256));
        return path(name);
    }
    // A set of the test writer; the image's path.
    std::string writeSet(const std::string& name, const spot_test::SpotLayout& l, const std::string& more = "") const
    {
        // Header and samples come from the same layout and must stay in step. The image is named
        // .bil for BIP and BSQ sets too, so the header has to tell the real order.
        writeText(name + ".hdr", spot_test::headerText(l, more));
        const int bits = l.bits;
        lumora_test::writeBytes(path(name + ".bil"), spot_test::rawImage(l, [bits](int b, int r, int c) {
                                    return spot_test::patternSample(bits, b, r, c);
                                }));
        return path(name + ".bil");
    }
    // lumora info's size and corners against gdalinfo's.
    void expectGdalinfosSizeAndCorners(const std::string& image) const
    {
        SCOPED_TRACE(image);
        int status = -1;
        const std::string info = lumora_test::commandText(kLumora + " info " + quoted(image), &status);
        ASSERT_EQ(status, 0) << info;
        const std::string json = lumora_test::commandOutput("gdalinfo -json " + quoted(image));
        const std::vector<double> size = lumora_test::gdalinfoNumbers(json, "size", 2);
        ASSERT_EQ(size.size(), 2u) << json;
        EXPECT_EQ(infoValue(info, "format"), "Geospot");
        EXPECT_EQ(infoValue(info, "width"), std::to_string(int(size[0])));
        EXPECT_EQ(infoValue(info, "height"), std::to_string(int(size[1])));
        double x = 0, y = 0, scaleX = 0, scaleY = 0, rotation = 0;
        ASSERT_EQ(std::sscanf(infoValue(info, "georeference").c_str(), "%lf %lf %lf %lf %lf", &x, &y, &scaleX, &scaleY,
                              &rotation),
                  5)
            << info;
        // The georeference gives the lower-left corner, pixel sizes and an angle in radians. (ex,
        // ey) is the unit vector along a row, and (-ey, ex) points up the columns. For the rotated
        // set below, 40 by 30 pixels of size 2 at 30 degrees, the lower-right corner lies (69.28,
        // 40) and the upper-left (-30, 51.96) from the lower-left.
        const double width = size[0] * scaleX, height = size[1] * scaleY;
        const double ex = std::cos(rotation), ey = std::sin(rotation);
        const double corners[4][2] = {
            {x, y},
            {x + width * ex, y + width * ey},
            {x - height * ey, y + height * ex},
            {x + width * ex - height * ey, y + width * ey + height * ex},
        };
        // Same order as the rows of corners, since one index walks both.
        const char* names[4] = {"lowerLeft", "lowerRight", "upperLeft", "upperRight"};
        for (int i = 0; i < 4; ++i) {
            const std::vector<double> gdal = lumora_test::gdalinfoNumbers(json, names[i], 2);
            ASSERT_EQ(gdal.size(), 2u) << names[i];
            // The tolerance grows with the coordinate: 1e-6 at zero, about 0.001 at 1000.
            EXPECT_NEAR(corners[i][0], gdal[0], 1e-6 * (1 + std::fabs(gdal[0]))) << names[i];
            EXPECT_NEAR(corners[i][1], gdal[1], 1e-6 * (1 + std::fabs(gdal[1]))) << names[i];
        }
    }
    // lumora tiled's pixels against those of GDAL's GeoTIFF of the set.
    void expectGdalsPixels(const std::string& image) const
    {
        SCOPED_TRACE(image);
        const std::string ours = path("ours.tif"), theirs = path("theirs.tif");
        // The output names are reused by each call, so a picture left from the previous image must
        // not stand in for a conversion that wrote nothing.
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        ASSERT_EQ(std::system((kLumora + " tiled " + quoted(image) + " " + quoted(ours)).c_str()), 0);
        lumora_test::commandOutput("gdal_translate -q -of GTiff " + quoted(image) + " " + quoted(theirs));
        uint32_t ourWidth = 0, ourHeight = 0, theirWidth = 0, theirHeight = 0;
        const std::vector<uint32_t> a = lumora_test::rgbaPixels(ours, ourWidth, ourHeight);
        const std::vector<uint32_t> b = lumora_test::rgbaPixels(theirs, theirWidth, theirHeight);
        ASSERT_FALSE(a.empty());
        // Equal sizes are required before the loop, which indexes b by the length of a.
        ASSERT_EQ(ourWidth, theirWidth);
        ASSERT_EQ(ourHeight, theirHeight);
        // Differences are counted so that a mismatch gives one failure with a number, not one per
        // pixel. The mask leaves out the top byte, where libtiff's packed RGBA pixels keep alpha.
        size_t differing = 0;
        for (size_t i = 0; i < a.size(); ++i)
            differing += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u);
    }

    lumora_test::ScratchFolder folder_{"lumora-geospot"};
};

TEST_F(LumoraGeospotTest, InfoGivesGdalinfosSizeAndCornersOfGdalsSets)
{
    struct Case {
        const char* name;
        const char* source;
        const char* options;
    };
    writePicture("small.pgm", 70, 50, 1);
    writePicture("small.ppm", 33, 21, 3);
    // The -a_ullr numbers are left, top, right and bottom. The 70 by 50 picture gets square
    // pixels, (1700 - 1000) / 70 = (2000 - 1500) / 50 = 10, while the colour one gets 1/33 by
    // 0.5/21 of a degree, so exchanged x and y sizes would show.
    const Case cases[] = {
        {"grey", "small.pgm", "-a_ullr 1000 2000 1700 1500"},
        {"colour", "small.ppm", "-a_ullr -120.5 45.25 -119.5 44.75"},
        {"16-bit", "small.pgm", "-ot UInt16 -a_ullr 500000 4100000 502100 4098500"},
        {"float", "small.pgm", "-ot Float32 -a_ullr 0 10 7 5"},
    };
    for (const Case& c : cases) {
        const std::string image = path(std::string(c.name) + ".bil");
        lumora_test::commandOutput("gdal_translate -q -of EHdr " + std::string(c.options) + " " +
                                   quoted(path(c.source)) + " " + quoted(image));
        expectGdalinfosSizeAndCorners(image);
    }
}

TEST_F(LumoraGeospotTest, InfoGivesGdalinfosSizeAndCornersOfWorldFilesAndEveryLayout)
{
    spot_test::SpotLayout l;
    l.columns = 40;
    l.rows = 30;
    writeSet("north", l);
    // A world file gives the centre of the upper-left pixel, so the outer corner is half a pixel
    // away: 1000.25 - 1.25 = 999 and 5000.75 + 1.25 = 5002. Thirty rows of 2.5 put the bottom at
    // 4927.
    writeText("north.blw", "2.5\n0\n0\n-2.5\n1000.25\n5000.75\n");
    expectGdalinfosSizeAndCorners(path("north.bil"));
    writeSet("rotated", l);
    // The first two numbers are the step along a row, (1.732, 1): length 2 at 30 degrees. The next
    // two are the step down a column, at a right angle to it.
    writeText("rotated.wld", "1.7320508075688772\n1\n1\n-1.7320508075688772\n300000\n4200000\n");
    expectGdalinfosSizeAndCorners(path("rotated.bil"));

    for (const char* layout : {"BIP", "BSQ"}) {
        spot_test::SpotLayout bands = l;
        bands.layout = layout;
        bands.bands = 3;
        // 17 is no multiple of the three bands, so reading that ignored the skip would also mix up
        // the bands.
        bands.skipBytes = 17;
        // Here the place comes from the header instead of a world file. ULXMAP and ULYMAP name the
        // centre of the upper-left pixel, so the left edge is 10 - 0.25 = 9.75 and the top 20 +
        // 0.125 = 20.125.
        const std::string image = writeSet(layout, bands, "ULXMAP 10\nULYMAP 20\nXDIM 0.5\nYDIM 0.25\n");
        expectGdalinfosSizeAndCorners(image);
        expectGdalsPixels(image);
    }
}

TEST_F(LumoraGeospotTest, TiledGivesGdalsPixelsOfLargeAndSmallSets)
{
    // Over a million pixels: read tile by tile through sub-regions.
    writePicture("large.ppm", 1100, 1000, 3);
    writePicture("large.pgm", 1100, 1000, 1);
    for (const char* source : {"large.ppm", "large.pgm"}) {
        // The source's extension stays in the name, giving large.ppm.bil and large.pgm.bil, so the
        // two sets do not overwrite each other.
        const std::string image = path(std::string(source) + ".bil");
        lumora_test::commandOutput("gdal_translate -q -of EHdr " + quoted(path(source)) + " " + quoted(image));
        expectGdalsPixels(image);
    }
}

} // namespace
