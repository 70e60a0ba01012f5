// What lumora info says beside gdalinfo: the coordinate system by its name
// and EPSG code, the corner convention of the georeference line, the number
// of frames, and every frame reached with --frame (info, tiled, thumbnail),
// converted to the pixels gdal_translate gives for that frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TiffPixels.h"

namespace {

// Makes TIFF and NITF files with the GDAL and libtiff tools and reads them back through lumora.
// The info tests pick single lines out of the printed block, with a marker text for lines that
// should be absent. The frame tests build files of several differently sized pictures, so that a
// width tells which frame was opened, and then compare one frame's converted pixels with GDAL's
// copy of it.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Needed since the paths pass through a shell; the path itself must hold no single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The value of the key's line in an info block; "(missing)" without one.
std::string valueOf(const std::string& info, const std::string& key)
{
    // The leading newline makes the whole key match, so "width" is not found inside "tile-width".
    // It also means that a key on the very first line of the output is not found.
    const size_t at = info.find("\n" + key + ": ");
    if (at == std::string::npos)
        return "(missing)";
    // Skips the newline, the colon and the space around the key: for "frames", 6 + 3 = 9
    // characters.
    const size_t start = at + key.size() + 3;
    return info.substr(start, info.find('\n', start) - start);
}

class LumoraInfoLikeGdalinfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first absent tool skips the test, and its name is given in the message.
        for (const char* tool : {"gdal_create", "gdal_translate", "tiffcp"})
            if (!lumora_test::haveTool(tool))
                GTEST_SKIP() << tool << " is not installed (gdal-bin, libtiff-tools)";
        ASSERT_TRUE(folder_.made());
    }
    std::string path(const std::string& name) const { return folder_.path(name); }
    // A picture whose every pixel differs from its neighbours, as a GeoTIFF-less TIFF.
    std::string pictureTiff(const std::string& name, int width, int height, int channels, int seed)
    {
        const std::string pnm = path(name + (channels == 3 ? ".ppm" : ".pgm"));
        {
            // The inner block ends the stream's life, which writes out its buffer before
            // gdal_translate reads the file.
            std::ofstream out(pnm, std::ios::binary);
            out << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
            // Neighbours differ by 13 along a row and by 7 down a column, modulo 256. The seed
            // shifts the whole pattern, so pictures of one file differ in content as well as size.
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c)
                    for (int k = 0; k < channels; ++k)
                        out.put(char((r * 7 + c * 13 + k * 60 + seed) % 256));
        }
        const std::string tif = path(name + ".tif");
        lumora_test::commandOutput("gdal_translate -q -of GTiff " + quoted(pnm) + " " + quoted(tif));
        return tif;
    }
    HostRun lumora(const std::string& arguments) const
    {
        return runHostCommand(kLumora + " " + arguments, folder_.path());
    }
    // The pixels of lumora's conversion of the frame beside those of
    // gdal_translate's copy of the same frame.
    void expectFrameConvertsAsGdalDoes(const std::string& file, int frame, const std::string& gdalSource)
    {
        // GDAL's copy is made once and serves both commands. gdalSource is GDAL's own name for the
        // frame, whose numbering may differ from lumora's; the caller has to match the two.
        const std::string theirs = path("theirs.tif");
        lumora_test::commandOutput("gdal_translate -q -of GTiff " + quoted(gdalSource) + " " + quoted(theirs));
        uint32_t theirWidth = 0, theirHeight = 0;
        const std::vector<uint32_t> expected = lumora_test::rgbaPixels(theirs, theirWidth, theirHeight);
        ASSERT_FALSE(expected.empty());
        for (const char* command : {"tiled", "thumbnail"}) {
            SCOPED_TRACE(command);
            const std::string ours = path(std::string("ours-") + command + ".tif");
            const HostRun run = lumora(std::string(command) + " --frame " + std::to_string(frame) + " " + quoted(file) +
                                       " " + quoted(ours));
            ASSERT_EQ(run.status, 0) << run.err;
            uint32_t width = 0, height = 0;
            const std::vector<uint32_t> got = lumora_test::rgbaPixels(ours, width, height);
            // The thumbnail too is expected at full size, which suits only small frames such as
            // the 41 by 23 and 21 by 11 ones used here.
            EXPECT_EQ(width, theirWidth);
            EXPECT_EQ(height, theirHeight);
            // Compared as a plain condition because EXPECT_EQ would print pixel values on a
            // mismatch. Alpha counts here as well.
            EXPECT_TRUE(got == expected);
        }
    }

    lumora_test::ScratchFolder folder_{"lumora-info-gdalinfo"};
};

} // namespace

TEST_F(LumoraInfoLikeGdalinfoTest, CoordinateSystemsAreNamedWithTheirEpsgCodes)
{
    struct Case {
        const char* name;
        std::string options;
        std::string system;
    };
    // The expected text is the complete value, except that one ending in '[' is just its
    // beginning.
    const Case cases[] = {
        {"utm", "-a_srs EPSG:32633 -a_ullr 500000 4600000 500300 4599800", "WGS 84 / UTM zone 33N (EPSG:32633)"},
        {"geographic", "-a_srs EPSG:4326 -a_ullr 10 50 11 49", "WGS 84 (EPSG:4326)"},
        {"nad83", "-a_srs EPSG:26918 -a_ullr 500000 4600000 500300 4599800", "NAD83 / UTM zone 18N (EPSG:26918)"},
        // Without an EPSG code the system is its WKT, on one line.
        {"user-defined", "-a_srs '+proj=tmerc +lon_0=10 +k=0.9996 +x_0=500000 +datum=WGS84' -a_ullr 0 200 30 0",
         "PROJCS["},
        {"none", "", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".tif");
        lumora_test::commandOutput("gdal_create -q -of GTiff -outsize 30 20 -bands 1 " + c.options + " " +
                                   quoted(file));
        const HostRun run = lumora("info " + quoted(file));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string system = valueOf(run.out, "coordinate-system");
        // back() needs a non-empty string, so a new case must give some expected text.
        if (c.system.back() == '[') {
            EXPECT_EQ(system.rfind(c.system, 0), 0u) << system;
            // The beginning alone would fit any projected system; the meridian of 10 shows that
            // the parameters given to gdal_create came through, and on the same line.
            EXPECT_NE(system.find("\"central_meridian\",10]"), std::string::npos) << system;
        } else {
            EXPECT_EQ(system, c.system);
        }
        // Without -a_ullr the file has no place on the ground, and then the corner line must be
        // absent, not empty.
        const bool placed = c.options.find("-a_ullr") != std::string::npos;
        EXPECT_EQ(valueOf(run.out, "georeference-corner"), placed ? "lower-left" : "(missing)");
        EXPECT_EQ(valueOf(run.out, "frames"), "1");
    }
    // The line's corner is the lower-left one: 4599800 where gdalinfo's upper-left is at 4600000.
    const HostRun utm = lumora("info " + quoted(path("utm.tif")));
    // 300 by 200 metres over 30 by 20 pixels gives steps of 10, and 4600000 - 20 * 10 = 4599800.
    EXPECT_EQ(valueOf(utm.out, "georeference"), "500000 4599800 10 10 0");
    const HostRun help = lumora("info --help");
    EXPECT_NE(help.out.find("LOWER-LEFT"), std::string::npos) << help.out;
}

TEST_F(LumoraInfoLikeGdalinfoTest, EveryPageOfATiffIsAFrame)
{
    const std::string pages = path("pages.tif");
    // tiffcp writes its inputs as pages in the order given, so widths 30, 41 and 17 belong to
    // frames 0, 1 and 2.
    lumora_test::commandOutput("tiffcp " + quoted(pictureTiff("p0", 30, 20, 1, 0)) + " " +
                               quoted(pictureTiff("p1", 41, 23, 3, 50)) + " " +
                               quoted(pictureTiff("p2", 17, 9, 1, 99)) + " " + quoted(pages));
    HostRun run = lumora("info " + quoted(pages));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(valueOf(run.out, "frames"), "3");
    EXPECT_EQ(valueOf(run.out, "width"), "30");
    // Without --frame the first page is described and no frame line is printed, though frames
    // still gives the total.
    EXPECT_EQ(valueOf(run.out, "frame"), "(missing)");

    // Uses the joined spelling --frame=2; the other calls put the number in a separate word.
    run = lumora("info --frame=2 " + quoted(pages));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(valueOf(run.out, "width"), "17");
    EXPECT_EQ(valueOf(run.out, "frame"), "2");

    // Frames count from 0, so 3 is the first number beyond a file of three pages.
    for (const char* command : {"info --frame 3 ", "tiled --frame 3 ", "thumbnail --frame 7 "}) {
        SCOPED_TRACE(command);
        // info takes no output path, while tiled and thumbnail need one.
        const std::string out = std::string(command).rfind("info", 0) == 0 ? "" : " " + quoted(path("o.tif"));
        run = lumora(std::string(command) + quoted(pages) + out);
        EXPECT_EQ(run.status, 1);
        // The whole error text is compared. The command's name is the part before the first space:
        // "tiled --frame 3 " gives "tiled".
        EXPECT_EQ(run.err, "lumora " + std::string(command).substr(0, std::string(command).find(' ')) + ": " + pages +
                               " has 3 frames\n");
    }
    // GDAL counts TIFF directories from 1, so lumora's frame 1 is GTIFF_DIR:2.
    expectFrameConvertsAsGdalDoes(pages, 1, "GTIFF_DIR:2:" + pages);
}

TEST_F(LumoraInfoLikeGdalinfoTest, EveryImageSegmentOfANitfIsAFrame)
{
    const std::string nitf = path("two.ntf");
    // NUMI=2 reserves a second image segment in the file header, which the APPEND_SUBDATASET call
    // below fills; the two calls cannot change places.
    lumora_test::commandOutput("gdal_translate -q -of NITF -co NUMI=2 " + quoted(pictureTiff("grey", 40, 30, 1, 5)) +
                               " " + quoted(nitf));
    lumora_test::commandOutput("gdal_translate -q -of NITF -co APPEND_SUBDATASET=YES " +
                               quoted(pictureTiff("colour", 21, 11, 3, 70)) + " " + quoted(nitf));
    HostRun run = lumora("info " + quoted(nitf));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(valueOf(run.out, "frames"), "2");
    EXPECT_EQ(valueOf(run.out, "color-type"), "GrayModel");
    run = lumora("info --frame 1 " + quoted(nitf));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(valueOf(run.out, "width"), "21");
    EXPECT_EQ(valueOf(run.out, "color-type"), "RgbModel");
    // NITF_IM counts from 0 as lumora does, so here both numbers are 1.
    expectFrameConvertsAsGdalDoes(nitf, 1, "NITF_IM:1:" + nitf);
}
