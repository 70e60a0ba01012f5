// lumora info against gdalinfo on GeoTIFF files made with gdal_create, on
// PICT pictures made by ImageMagick, and its answers for files that are not
// images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "HostProgramRun.h"

namespace {

// Creates small files with command-line tools in a temporary folder, runs lumora on them and
// compares its text with an outside answer or a fixed one. For georeferenced files that answer is
// gdalinfo's text report, from which labelled numbers are cut and converted to lumora's corner and
// unit. For pictures it is ImageMagick's reading of the same pixels. Refused files are checked by
// exit status and error text, with nothing on standard output where info is run on them.
const std::string kBin = LUMORA_BIN_DIR;

using Result = HostRun;

Result run(const std::string& command, const std::filesystem::path& folder) { return runHostCommand(command, folder); }

// Turns one block into a map, cutting at the first ": " so that a value may contain another. Two
// blocks parsed together would overwrite each other's values, so output for several files has to
// be split first.
std::map<std::string, std::string> keys(const std::string& block)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

// A value of gdalinfo's text output: the numbers after a label.
std::string after(const std::string& text, const std::string& label)
{
    // The first occurrence counts, and the result runs to the end of that line: "Size is " on
    // "Size is 300, 200" gives "300, 200". A label that is not there gives an empty string.
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::string();
    const size_t end = text.find('\n', at);
    return text.substr(at + label.size(), end - at - label.size());
}

// lumora's georeference line against gdalinfo's upper-left origin and
// negative y pixel size (lumora gives the lower-left corner and positive
// sizes), gdalinfo's degrees times unit.
void expectGdalGeoReference(const std::string& georeference, const std::string& gdal, int height, double unit,
                            const std::string& name)
{
    // These stay 0 when gdalinfo printed no such label, because sscanf then stores nothing.
    double ox = 0, oy = 0, px = 0, py = 0;
    std::sscanf(after(gdal, "Origin = (").c_str(), "%lf,%lf", &ox, &oy);
    std::sscanf(after(gdal, "Pixel Size = (").c_str(), "%lf,%lf", &px, &py);
    double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
    // All five numbers are required. Rotation begins at 1, so the 0 expected below must have been
    // read.
    ASSERT_EQ(std::sscanf(georeference.c_str(), "%lf %lf %lf %lf %lf", &x, &y, &sx, &sy, &rotation), 5) << georeference;
    EXPECT_NEAR(x, ox * unit, 1e-9 * unit) << name;
    // py is negative, so adding all rows to the top gives the bottom edge. For tiled.tif, 4200000
    // + 800 * -30 = 4176000. The tolerances are scaled by unit too, so they mean the same distance
    // in degrees and arc-seconds.
    EXPECT_NEAR(y, (oy + height * py) * unit, 1e-6 * unit) << name;
    EXPECT_NEAR(sx, px * unit, 1e-12 * unit) << name;
    EXPECT_NEAR(sy, -py * unit, 1e-12 * unit) << name;
    EXPECT_EQ(rotation, 0) << name;
}

class LumoraInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, which is why this is a writable array
        // and not a string literal pointer. The resulting path has no blanks, so the commands
        // below can use file() without quotes.
        char pattern[] = "/tmp/lumora-info-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, so cleaning up
        // cannot fail a test.
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    std::filesystem::path folder_;
};

TEST_F(LumoraInfoTest, reportsWhatGdalinfoReports)
{
    // tiled is the yes or no that lumora should print for a file made with these gdal_create
    // options.
    struct Case {
        const char* name;
        const char* options;
        const char* tiled;
    } cases[] = {
        {"tiled.tif",
         "-outsize 1000 800 -bands 1 -ot Byte -a_srs EPSG:32610 -a_ullr 500000 4200000 530000 4176000 "
         "-co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256",
         "yes"},
        {"rgb.tif", "-outsize 300 200 -bands 3 -ot Byte -a_srs EPSG:4326 -a_ullr -122.5 38.0 -122.2 37.8", "no"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("gdal_create -q -of GTiff " + std::string(c.options) + " " + file(c.name), folder_).status, 0)
            << c.name;
        const Result info = run(kBin + "/lumora info " + file(c.name), folder_);
        ASSERT_EQ(info.status, 0) << c.name << ": " << info.err;
        const auto values = keys(info.out);
        const Result gdal = run("gdalinfo " + file(c.name), folder_);
        ASSERT_EQ(gdal.status, 0);

        // Size: "Size is W, H".
        int width = 0, height = 0;
        // The width is only compared, but the height is also needed below to get from gdalinfo's
        // top edge to lumora's bottom edge.
        std::sscanf(after(gdal.out, "Size is ").c_str(), "%d, %d", &width, &height);
        EXPECT_EQ(values.at("width"), std::to_string(width)) << c.name;
        EXPECT_EQ(values.at("height"), std::to_string(height)) << c.name;
        EXPECT_EQ(values.at("tiled"), c.tiled) << c.name;
        // gdalinfo prints a Block size for striped files as well, where it is the strip's shape,
        // so the tile lines are checked only for the tiled file.
        if (std::string(c.tiled) == "yes") {
            int blockX = 0, blockY = 0;
            std::sscanf(after(gdal.out, "Block=").c_str(), "%dx%d", &blockX, &blockY);
            EXPECT_EQ(values.at("tile-width"), std::to_string(blockX)) << c.name;
            EXPECT_EQ(values.at("tile-height"), std::to_string(blockY)) << c.name;
        }
        EXPECT_EQ(values.at("format"), "Tiff") << c.name;

        expectGdalGeoReference(values.at("georeference"), gdal.out, height, 1, c.name);
    }
}

// USGS DEM files of gdal_translate: gdalinfo's size and corners, in
// arc-seconds for geographic files.
TEST_F(LumoraInfoTest, reportsDemFilesAsGdalinfoDoes)
{
    // The first grid is in degrees and the second in metres; the coordinate system chosen here
    // later decides the unit of the comparison.
    const char* grids[][2] = {
        {"EPSG:4326", "ncols 5\nnrows 3\nxllcorner -77.5\nyllcorner 38.5\ncellsize 0.000833333333333333\n"},
        {"EPSG:26918", "ncols 3\nnrows 4\nxllcorner 299985\nyllcorner 4199985\ncellsize 30\n"},
    };
    for (const auto& grid : grids) {
        const bool geographic = std::string(grid[0]) == "EPSG:4326";
        const std::string name = geographic ? "geographic" : "utm";
        std::string text = std::string(grid[1]) + "NODATA_value -32767\n";
        // Writes 20 numbers, from -30 to 103, which is enough for both headers: 5 * 3 = 15 cells
        // and 3 * 4 = 12.
        for (int i = 0; i < 20; ++i)
            text += std::to_string(i * 7 - 30) + (i % 5 == 4 ? "\n" : " ");
        std::FILE* out = std::fopen(file(name + ".asc").c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(text.c_str(), out);
        std::fclose(out);
        // Goes by way of a GeoTIFF, which stores the coordinate system given with -a_srs for the
        // DEM writer to read. The && passes a failure of the first step on to the status.
        ASSERT_EQ(run("gdal_translate -q -of GTiff -ot Float32 -a_srs " + std::string(grid[0]) + " " +
                          file(name + ".asc") + " " + file(name + ".tif") + " && gdal_translate -q -of USGSDEM " +
                          file(name + ".tif") + " " + file(name + ".dem"),
                      folder_).status,
                  0);
        const Result info = run(kBin + "/lumora info " + file(name + ".dem"), folder_);
        ASSERT_EQ(info.status, 0) << name << ": " << info.err;
        const auto values = keys(info.out);
        const Result gdal = run("gdalinfo " + file(name + ".dem"), folder_);
        ASSERT_EQ(gdal.status, 0);
        int width = 0, height = 0;
        std::sscanf(after(gdal.out, "Size is ").c_str(), "%d, %d", &width, &height);
        EXPECT_EQ(values.at("width"), std::to_string(width)) << name;
        EXPECT_EQ(values.at("height"), std::to_string(height)) << name;
        EXPECT_EQ(values.at("pixel-type"), "Data32") << name;
        EXPECT_EQ(values.at("format"), "Dem") << name;
        // A degree has 3600 arc-seconds, so the geographic cell size of 0.000833333 degrees is
        // expected as 3; metres stay as they are.
        expectGdalGeoReference(values.at("georeference"), gdal.out, height, geographic ? 3600 : 1, name);
    }
}

TEST_F(LumoraInfoTest, blocksForEveryFileAndNoneWithoutGeoReference)
{
    // The two files differ in depth and band count, so blocks in the wrong order or mixed together
    // would fail the checks below.
    ASSERT_EQ(run("gdal_create -q -of GTiff -outsize 40 30 -bands 1 -ot UInt16 " + file("a.tif"), folder_).status, 0);
    ASSERT_EQ(run("gdal_create -q -of GTiff -outsize 20 10 -bands 4 -ot Byte " + file("b.tif"), folder_).status, 0);
    const Result info = run(kBin + "/lumora info " + file("a.tif") + " " + file("b.tif"), folder_);
    ASSERT_EQ(info.status, 0) << info.err;
    // An empty line parts the blocks. The first ends at the gap, and the second starts 2
    // characters later, past both newlines.
    const size_t gap = info.out.find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    const auto first = keys(info.out.substr(0, gap));
    const auto second = keys(info.out.substr(gap + 2));
    EXPECT_EQ(first.at("file"), file("a.tif"));
    EXPECT_EQ(first.at("bits-per-pixel"), "B16");
    // A file without a place on the ground still gets the line, with the word none.
    EXPECT_EQ(first.at("georeference"), "none");
    EXPECT_EQ(second.at("color-type"), "RgbModel");
    EXPECT_EQ(second.at("pixel-type"), "Rgba");
    // Four bands of 8 bits make 32; the fourth band turns the pixel type into Rgba while the
    // colour type stays RgbModel.
    EXPECT_EQ(second.at("bits-per-pixel"), "B32");
}

// PICT pictures made by ImageMagick: RGB and palette images, a tiled TIFF of
// the pixels ImageMagick reads from the picture, and a cut picture refused.
TEST_F(LumoraInfoTest, picturesAreReadAndConverted)
{
    if (run("command -v convert", folder_).status != 0)
        GTEST_SKIP() << "ImageMagick's convert makes the pictures";
    // The fixed seed makes ImageMagick's random plasma repeatable.
    ASSERT_EQ(run("convert -size 150x70 -seed 3 plasma:fractal -depth 8 " + file("source.ppm"), folder_).status, 0);
    ASSERT_EQ(run("convert " + file("source.ppm") + " PICT:" + file("rgb.pict"), folder_).status, 0);
    // Limiting the picture to 20 colours and asking for the Palette type makes convert write an
    // indexed picture, the other kind checked below.
    ASSERT_EQ(run("convert " + file("source.ppm") + " -colors 20 -type Palette -depth 8 PICT:" + file("indexed.pict"),
                  folder_)
                  .status,
              0);
    const Result info = run(kBin + "/lumora info " + file("rgb.pict") + " " + file("indexed.pict"), folder_);
    ASSERT_EQ(info.status, 0) << info.err;
    const size_t gap = info.out.find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    const auto rgb = keys(info.out.substr(0, gap));
    const auto indexed = keys(info.out.substr(gap + 2));
    EXPECT_EQ(rgb.at("format"), "Pict");
    EXPECT_EQ(rgb.at("width"), "150");
    EXPECT_EQ(rgb.at("height"), "70");
    EXPECT_EQ(rgb.at("color-type"), "RgbModel");
    EXPECT_EQ(rgb.at("bits-used"), "24");
    EXPECT_EQ(rgb.at("georeference"), "none");
    EXPECT_EQ(indexed.at("color-type"), "PalettedRgbModel");
    EXPECT_EQ(indexed.at("bits-used"), "8");

    // 150 by 70 is no multiple of 64: it takes 3 tiles across and 2 down, so the right and bottom
    // tiles are partly filled and must not add pixels to the image.
    ASSERT_EQ(run(kBin + "/lumora tiled " + file("rgb.pict") + " " + file("rgb.tif") + " --tile 64 64", folder_).status,
              0);
    // Both files are decoded by the same program to 8-bit PPM, and the checksums of that text and
    // pixel data are compared. Alpha is switched off for the TIFF so that only colours count.
    const Result tiff = run("convert " + file("rgb.tif") + " -alpha off -depth 8 ppm:- | md5sum", folder_);
    const Result picture = run("convert " + file("rgb.pict") + " -depth 8 ppm:- | md5sum", folder_);
    ASSERT_EQ(tiff.status, 0);
    EXPECT_EQ(tiff.out, picture.out);

    // The first 700 bytes are kept, so the file still begins like the picture but ends early.
    ASSERT_EQ(run("head -c 700 " + file("rgb.pict") + " > " + file("cut.pict"), folder_).status, 0);
    const Result cut = run(kBin + "/lumora info " + file("cut.pict"), folder_);
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find(file("cut.pict")), std::string::npos) << cut.err;
}

// TIFFs that no codec reads (GDAL writes such tiled files for elevation
// grids) are told apart from files of no known format, with the reason.
TEST_F(LumoraInfoTest, refusedTiffLayoutsSayWhy)
{
    // why is the end of the expected message, which names the sample layout that was refused.
    struct Case {
        const char* name;
        const char* options;
        const char* why;
    } cases[] = {
        {"tiled12.tif", "-ot UInt16 -co NBITS=12 -co TILED=YES", "12 bits a sample, unsigned"},
        {"unsigned32.tif", "-ot UInt32", "32 bits a sample, unsigned"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("gdal_create -q -of GTiff -outsize 300 200 -bands 1 " + std::string(c.options) + " " +
                          file(c.name),
                      folder_)
                      .status,
                  0)
            << c.name;
        const Result info = run(kBin + "/lumora info " + file(c.name), folder_);
        EXPECT_EQ(info.status, 1) << c.name;
        EXPECT_EQ(info.out, "") << c.name;
        // The whole error text is compared for info, so a second line or another prefix would
        // fail.
        EXPECT_EQ(info.err, "lumora info: " + file(c.name) + ": a TIFF layout this system does not read: " + c.why +
                                "\n");
        const Result tiled = run(kBin + "/lumora tiled " + file(c.name) + " " + file("out.tif"), folder_);
        EXPECT_EQ(tiled.status, 1) << c.name;
        // For tiled only the reason is searched for, since the text around it is not part of this
        // check.
        EXPECT_NE(tiled.err.find(std::string("a TIFF layout this system does not read: ") + c.why), std::string::npos)
            << tiled.err;
    }
}

// Files that are not images: exit 1 and one line naming the file.
TEST_F(LumoraInfoTest, filesThatAreNotImagesFailWithOneLine)
{
    ASSERT_EQ(run("gdal_create -q -of GTiff -outsize 64 64 -bands 1 -ot Byte " + file("whole.tif"), folder_).status, 0);
    // Keeps 40 bytes of a real TIFF, so the file starts correctly but lacks most of its content.
    ASSERT_EQ(run("head -c 40 " + file("whole.tif") + " > " + file("cut.tif"), folder_).status, 0);
    ASSERT_EQ(run("printf 'plain text\\n' > " + file("text.tif"), folder_).status, 0);
    // The shell's no-op with a redirection creates a file of zero bytes.
    ASSERT_EQ(run(": > " + file("empty.tif"), folder_).status, 0);
    // A valid little-endian TIFF header whose first directory is at offset 8, followed by an entry
    // count of 65535 with no entries behind it. The signature alone must not be enough to accept a
    // file.
    ASSERT_EQ(run("printf 'II*\\000\\010\\000\\000\\000\\377\\377' > " + file("garbage.tif"), folder_).status, 0);
    // missing.tif is not created above, so it stands for a path that does not exist.
    for (const char* name : {"cut.tif", "text.tif", "empty.tif", "garbage.tif", "missing.tif"}) {
        const Result info = run(kBin + "/lumora info " + file(name), folder_);
        EXPECT_EQ(info.status, 1) << name;
        EXPECT_EQ(info.out, "") << name;
        EXPECT_NE(info.err.find(file(name)), std::string::npos) << name << ": " << info.err;
        // Exactly one newline means one message per failed file, without extra lines from a
        // library or a second report.
        EXPECT_EQ(std::count(info.err.begin(), info.err.end(), '\n'), 1) << name << ": " << info.err;
    }
    // A call without files is a usage mistake and exits with 2, apart from the 1 for a file that
    // cannot be read; asking for help counts as success.
    EXPECT_EQ(run(kBin + "/lumora info", folder_).status, 2);
    EXPECT_EQ(run(kBin + "/lumora info --help", folder_).status, 0);
}

} // namespace
