// lumora info and lumora tiled on NITF files that gdal_translate writes:
// info gives gdalinfo's size, corner and pixel size, and the tiled TIFF
// holds the pixels of GDAL's GeoTIFF of the same file (JPEG within 1).
// Skips without gdal-bin.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TiffPixels.h"

namespace {

// Goes into the shell commands unquoted, so the build folder's path must hold no spaces.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

class LumoraNitfTest : public ::testing::Test {
protected:
    // The skip comes before the pictures are written. A skip or a fatal failure in SetUp also
    // keeps the test body from running.
    void SetUp() override
    {
        if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo is not installed (gdal-bin)";
        ASSERT_TRUE(folder_.made());
        // A 1100 x 1000 picture (over a million pixels, read tile by tile) and a small one.
        writePicture("large.ppm", 1100, 1000, 3);
        writePicture("small.pgm", 70, 50, 1);
    }
    // Writes a binary PPM for three channels and a PGM for one, both with samples of one byte,
    // interleaved by pixel and from the top row down.
    void writePicture(const std::string& name, int width, int height, int channels)
    {
        std::ofstream out(folder_.path(name), std::ios::binary);
        out << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
        // Row 20, column 40, channel 1 gives 60 + 200 + 70 + 1 * 2 = 332, stored as 76. The 70 per
        // channel shows up swapped channels. The product term is needed because 3 * 256 and 5 *
        // 256 are both 0 modulo 256: without it every 256 x 256 block would hold the same pixels,
        // and blocks put in the wrong place would go unnoticed.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < channels; ++k)
                    out.put(char((r * 3 + c * 5 + k * 70 + (r / 16) * (c / 16)) % 256));
    }
    std::string path(const std::string& name) const { return folder_.path(name); }
    // Gives the raw wait status, so it is only fit for comparison with 0: an exit with status 1
    // would read as 256. The command's output and errors are dropped.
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
    // The tolerance is the largest difference allowed in one colour byte. The expected pixels are
    // GDAL's decoding of the same NITF file and not the source picture, so loss from the
    // compression itself does not count, only the difference between two decoders.
    struct Case {
        const char* name;
        const char* source;
        const char* options;
        int tolerance;
    };
    // Several block sizes do not divide the picture, so the edge blocks reach past it: 70 x 50 in
    // blocks of 32 takes 3 x 2 blocks, and 1100 x 1000 in blocks of 512 x 128 takes 3 x 8.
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
    // Made here and not in SetUp because only the last case of this test reads it.
    writePicture("wide.ppm", 9000, 64, 3);
    for (const Case& c : cases) {
        const std::string nitf = path("image.ntf"), ours = path("ours.tif"), theirs = path("theirs.tif");
        // The cases share their file names, so the copy of the case before is removed and cannot
        // pass for this one's.
        std::remove(ours.c_str());
        // The options stand outside the quotes because the shell must split them into separate
        // arguments.
        ASSERT_EQ(status("gdal_translate -q -of NITF " + std::string(c.options) + " '" + path(c.source) + "' '" + nitf
                         + "'"),
                  0)
            << c.name;

        const std::string info = lumora_test::commandText(kLumora + " info '" + nitf + "'");
        const std::string gdal = lumora_test::commandText("gdalinfo '" + nitf + "'");
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(gdal.c_str() + gdal.find("Size is "), "Size is %d, %d", &width, &height), 2) << c.name;
        // The newline in the searched text ends the number, so a width of 70 is not found in 700.
        EXPECT_NE(info.find("width: " + std::to_string(width) + "\n"), std::string::npos) << c.name << "\n" << info;
        EXPECT_NE(info.find("height: " + std::to_string(height) + "\n"), std::string::npos) << c.name << "\n" << info;
        EXPECT_NE(info.find("format: Nitf\n"), std::string::npos) << c.name;

        ASSERT_EQ(status(kLumora + " tiled '" + nitf + "' '" + ours + "'"), 0) << c.name;
        ASSERT_EQ(status("gdal_translate -q -of GTiff '" + nitf + "' '" + theirs + "'"), 0) << c.name;
        uint32_t ourWidth = 0, ourHeight = 0, theirWidth = 0, theirHeight = 0;
        const std::vector<uint32_t> a = lumora_test::rgbaPixels(ours, ourWidth, ourHeight);
        const std::vector<uint32_t> b = lumora_test::rgbaPixels(theirs, theirWidth, theirHeight);
        // An empty list would let the loop below pass without comparing a pixel. The equal sizes
        // asserted next are needed because that loop reads b at the indexes of a.
        ASSERT_FALSE(a.empty()) << c.name;
        ASSERT_EQ(ourWidth, theirWidth) << c.name;
        ASSERT_EQ(ourHeight, theirHeight) << c.name;
        // Keeps the largest difference of all pixels, so a mismatch is reported once and not for
        // each pixel. Shifts 0, 8 and 16 pick the three colour bytes; alpha at 24 is left out.
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

// A row of JPEG blocks (three of 512 x 128) that takes more than a quarter
// of the budget is refused as a budget too small, never as a damaged file.
TEST_F(LumoraNitfTest, ARowOfJpegBlocksBeyondTheBudgetIsABudgetTooSmall)
{
    // The picture is 1100 wide, so a row takes three blocks: 3 * 512 * 128 * 3 bytes = 589824. A
    // quarter of 2 MB is about 524000 bytes, which is too little, and a quarter of 4 MB is about
    // 1048000, which is enough. A change to the block size or the picture's width has to keep the
    // row between these two.
    const std::string nitf = path("blocks.ntf"), out = path("out.tif");
    ASSERT_EQ(status("gdal_translate -q -of NITF -co IC=C3 -co BLOCKXSIZE=512 -co BLOCKYSIZE=128 '" +
                     path("large.ppm") + "' '" + nitf + "'"),
              0);
    int result = -1;
    const std::string refused =
        lumora_test::commandText(kLumora + " --memory 2 tiled '" + nitf + "' '" + out + "' 2>&1", &result);
    // commandText leaves a wait status in result, so the exit status has to be taken out of it
    // first.
    EXPECT_EQ(WEXITSTATUS(result), 1) << refused;
    EXPECT_NE(refused.find("the memory budget of 2 MB is too small for this image"), std::string::npos) << refused;
    // The same file converts with the larger budget, which shows that the refusal was about memory
    // and not about the file.
    EXPECT_EQ(status(kLumora + " --memory 4 tiled '" + nitf + "' '" + out + "'"), 0);
}

// GDAL's corner coordinates of every ICORDS kind (MGRS put in place of
// GDAL's UTM groups, since GDAL reads U but does not write it): info gives
// gdalinfo's lower-left corner and pixel size.
TEST_F(LumoraNitfTest, InfoGivesGdalinfosCornerAndPixelSizeForEveryKindOfCorners)
{
    // The corners are left, top, right and bottom, in the order -a_ullr takes them.
    struct Case {
        const char* icords;
        const char* system;
        const char* corners;
        const char* options;
    };
    // The metric cases span 700 x 500 m over 70 x 50 pixels, which makes pixels of 10 m. The U
    // case starts as the same file as N and is rewritten below.
    const Case cases[] = {
        {"G", "EPSG:4326", "-120.6 35.4 -120.5 35.3", ""},
        {"D", "EPSG:4326", "-120.6 35.4 -120.5 35.3", "-co ICORDS=D"},
        {"N", "EPSG:32631", "440000 5420000 440700 5419500", ""},
        {"S", "EPSG:32733", "440000 7420000 440700 7419500", ""},
        {"U", "EPSG:32631", "440000 5420000 440700 5419500", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icords);
        const std::string source = path("source.tif"), nitf = path("corners.ntf");
        ASSERT_EQ(status("gdal_translate -q -a_srs " + std::string(c.system) + " -a_ullr " + c.corners + " '" +
                         path("small.pgm") + "' '" + source + "'"),
                  0);
        ASSERT_EQ(status("gdal_translate -q -of NITF " + std::string(c.options) + " '" + source + "' '" + nitf + "'"),
                  0);
        if (c.icords[0] == 'U') {
            // GDAL's groups 314400055419995 ... of 10 m pixels, as MGRS.
            std::fstream file(nitf, std::ios::in | std::ios::out | std::ios::binary);
            // The iterators read from the stream's buffer and do not set its end-of-file flag, so
            // the stream can still be written to afterwards.
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const size_t at = bytes.find("314400055419995");
            ASSERT_NE(at, std::string::npos);
            // The byte before the first corner is the ICORDS letter. Finding N there confirms that
            // the match is the corner field and not the same digits elsewhere.
            ASSERT_EQ(bytes[at - 1], 'N');
            // Moves to the letter itself. A file stream also needs a seek between reading and
            // writing.
            file.seekp(std::streamoff(at - 1));
            // One letter and four groups of 15 characters replace exactly 61 bytes, so nothing
            // after them moves. The groups are pixel centres, clockwise from the upper left:
            // 440000 + 5 becomes 40005 and 5420000 - 5 becomes 19995, with the leading digits
            // carried by the square DQ. The stream closes at the end of this block, which puts the
            // bytes on disk before gdalinfo reads them.
            file << "U31UDQ4000519995"
                 << "31UDQ4069519995"
                 << "31UDQ4069519505"
                 << "31UDQ4000519505";
        }
        // gdalinfo reads the corners themselves, not a side file of the source's.
        std::remove((nitf + ".aux.xml").c_str());
        const std::string gdal = lumora_test::commandText("gdalinfo -json '" + nitf + "'");
        // Makes sure GDAL itself sees the intended kind of corners, above all the letter written
        // by hand.
        ASSERT_NE(gdal.find("\"NITF_ICORDS\":\"" + std::string(c.icords) + "\""), std::string::npos) << gdal;
        const std::vector<double> size = lumora_test::gdalinfoNumbers(gdal, "size", 2);
        const std::vector<double> transform = lumora_test::gdalinfoNumbers(gdal, "geoTransform", 6);
        ASSERT_EQ(size.size(), 2u);
        ASSERT_EQ(transform.size(), 6u);

        const std::string info = lumora_test::commandText(kLumora + " info '" + nitf + "'");
        const size_t georeference = info.find("georeference: ");
        ASSERT_NE(georeference, std::string::npos) << info;
        // The rotation starts at 1, so the zero expected below can only come from the parsed line.
        double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
        ASSERT_EQ(
            std::sscanf(info.c_str() + georeference, "georeference: %lf %lf %lf %lf %lf", &x, &y, &sx, &sy, &rotation),
            5)
            << info;
        // Degrees need a finer tolerance than metres. Pixel sizes get a hundredth of it because
        // their error adds up across the image: 70 columns at 1e-8 stay within 1e-6.
        const double tolerance = c.system == std::string("EPSG:4326") ? 1e-9 : 1e-6;
        EXPECT_NEAR(x, transform[0], tolerance) << info;
        // GDAL gives the top edge and a negative row height, lumora the bottom edge and a positive
        // one. For case N this is 5420000 + 50 * -10 = 5419500.
        EXPECT_NEAR(y, transform[3] + size[1] * transform[5], tolerance) << info;
        EXPECT_NEAR(sx, transform[1], tolerance * 1e-2) << info;
        EXPECT_NEAR(sy, -transform[5], tolerance * 1e-2) << info;
        EXPECT_EQ(rotation, 0) << info;
    }
}

} // namespace
