// lumora info on Arc/Info binary and ASCII grids and DTED cells against
// gdalinfo: the host's format names, the same size and the same corners
// (gdalinfo's geo-transform holds the upper-left origin and a negative y
// step, lumora gives the lower-left corner and positive sizes).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridWriter.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Makes grid files in a scratch folder and compares what lumora prints about them with what
// gdalinfo measures. The test writes a source, turns it into the format under test with the binary
// grid writer or gdal_translate, and passes the result to one shared check. That check runs both
// programs, splits lumora's lines into a map and converts gdalinfo's transform to lumora's corner
// convention before comparing.
const std::string kBin = LUMORA_BIN_DIR;

// Splits each line at its first ": ", so a value may itself contain that pair. Lines without it
// are dropped, and a repeated key keeps its last value. Callers read with at(), which throws on an
// absent key and so fails the test.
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

class LumoraGeoGridInfoTest : public ::testing::Test {
protected:
    // A fatal failure here keeps googletest from running the test body, so the tests can rely on
    // the folder.
    void SetUp() override { ASSERT_TRUE(folder_.made()); }
    std::string file(const std::string& name) const { return folder_.path(name); }
    HostRun run(const std::string& command) const { return runHostCommand(command, folder_.path()); }

    // lumora's block for the image against gdalinfo's report of the source.
    void expectGdalinfosSizeAndCorners(const std::string& image, const std::string& source, const char* format)
    {
        // The fatal checks below leave this helper but not the test that called it; the trace
        // tells which image a failure belongs to.
        SCOPED_TRACE(image);
        const HostRun info = run(kBin + "/lumora info '" + image + "'");
        ASSERT_EQ(info.status, 0) << info.err;
        const auto values = keys(info.out);
        EXPECT_EQ(values.at("format"), format);
        // gdalinfo gets its own path because the two may differ: the binary grid is named to
        // lumora by its hdr.adf and to gdalinfo by its folder.
        const HostRun gdal = run("gdalinfo -json '" + source + "'");
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        const std::vector<double> size = lumora_test::gdalinfoNumbers(gdal.out, "size", 2);
        const std::vector<double> transform = lumora_test::gdalinfoNumbers(gdal.out, "geoTransform", 6);
        ASSERT_EQ(size.size(), 2u);
        ASSERT_EQ(transform.size(), 6u);
        EXPECT_EQ(values.at("width"), std::to_string(int(size[0])));
        EXPECT_EQ(values.at("height"), std::to_string(int(size[1])));
        // Rotation starts at 1 so that the 0 expected below has to come from the parsed line.
        double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
        ASSERT_EQ(std::sscanf(values.at("georeference").c_str(), "%lf %lf %lf %lf %lf", &x, &y, &sx, &sy, &rotation), 5)
            << values.at("georeference");
        EXPECT_NEAR(x, transform[0], 1e-7);
        // Element 3 is the top edge and element 5 the negative step per row, so adding all rows
        // gives the bottom edge: a top of 4833575 with 23 rows of -25 gives 4833000.
        EXPECT_NEAR(y, transform[3] + size[1] * transform[5], 1e-7);
        EXPECT_NEAR(sx, transform[1], 1e-12);
        EXPECT_NEAR(sy, -transform[5], 1e-12);
        EXPECT_EQ(rotation, 0);
    }

    lumora_test::ScratchFolder folder_{"lumora-geo-info"};
};

TEST_F(LumoraGeoGridInfoTest, gridsAndCellsReportGdalinfosSizeAndCorners)
{
    // The shell's command -v fails for a program it cannot find, and && makes either absence skip
    // the test.
    if (run("command -v gdalinfo && command -v gdal_translate").status != 0)
        GTEST_SKIP() << "gdalinfo and gdal_translate measure and make the files";

    // A binary grid of the test-side writer, named by one of its files.
    baigrid_test::BinaryGrid grid;
    grid.columns = 45;
    grid.rows = 23;
    grid.minimumX = 630000;
    grid.minimumY = 4833000;
    grid.cellWidth = grid.cellHeight = 25;
    // Gives 45 * 23 = 1035 cells with values from -20 to 279, so negative cells occur too.
    for (int k = 0; k < grid.columns * grid.rows; ++k)
        grid.cells.push_back(k % 300 - 20);
    std::filesystem::create_directories(file("elevation"));
    ASSERT_TRUE(baigrid_test::writeBinaryGrid(file("elevation"), grid));
    expectGdalinfosSizeAndCorners(file("elevation/hdr.adf"), file("elevation"), "BinaryGrid");

    // An ASCII grid and a DTED cell of gdal_translate, from one source grid.
    std::string source =
        "ncols 121\nnrows 121\nxllcorner -120.00416666666667\nyllcorner 37.995833333333334\n"
        "cellsize 0.0083333333333333332\nNODATA_value -32767\n";
    // Values run from -50 to 649, one text line per row, with a newline instead of a space after
    // column 120.
    for (int r = 0; r < 121; ++r)
        for (int c = 0; c < 121; ++c)
            source += std::to_string((r * 11 + c * 3) % 700 - 50) + (c < 120 ? " " : "\n");
    {
        std::FILE* out = std::fopen(file("source.asc").c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(source.c_str(), out);
        // Closing flushes the text to disk before gdal_translate opens the file.
        std::fclose(out);
    }
    ASSERT_EQ(run("gdal_translate -q -of AAIGrid -ot Float32 '" + file("source.asc") + "' '" + file("float.asc") + "'")
                  .status,
              0);
    expectGdalinfosSizeAndCorners(file("float.asc"), file("float.asc"), "AsciiGrid");
    // A small grid, shorter than the 1,024 bytes the header is read in.
    ASSERT_EQ(
        run("gdal_translate -q -of AAIGrid -srcwin 3 5 6 4 '" + file("source.asc") + "' '" + file("small.asc") + "'")
            .status,
        0);
    // Guards the premise of this case: a file of 1,024 bytes or more would no longer try the short
    // read.
    ASSERT_LT(std::filesystem::file_size(file("small.asc")), 1024u);
    expectGdalinfosSizeAndCorners(file("small.asc"), file("small.asc"), "AsciiGrid");
    // The source's corner lies half a cell outside the whole degree, so the cell centres fall on
    // the posts: -120.0041667 + 0.0083333 / 2 = -120, and 121 posts with 120 steps between them
    // span one degree.
    ASSERT_EQ(run("gdal_translate -q -of DTED -ot Int16 -a_srs EPSG:4326 '" + file("source.asc") + "' '" +
                  file("w120n38.dt0") + "'")
                  .status,
              0);
    expectGdalinfosSizeAndCorners(file("w120n38.dt0"), file("w120n38.dt0"), "Dted");

    // Above 50 degrees a level-0 cell's posts lie wider apart along the
    // longitude: 60 seconds at N55, 90 seconds at N72 (latitude 30 seconds).
    const struct {
        const char* name;
        double west, south;
        int columns;
    } high[] = {{"e010n55.dt0", 10, 55, 61}, {"w150n72.dt0", -150, 72, 41}};
    for (const auto& cell : high) {
        // Posts sit on both edges of the degree, so there is one step fewer than columns: 61
        // columns give 1/60 of a degree, 41 give 1/40.
        const double dx = 1.0 / (cell.columns - 1), dy = 1.0 / 120;
        char head[200];
        // The header wants the outer corner, half a step beyond the first post: for west 10 and 61
        // columns, 10 - 1/120 = 9.9916667. Separate dx and dy are needed because the cells are not
        // square, and 17 significant digits carry a double through text unchanged.
        std::snprintf(head, sizeof head, "ncols %d\nnrows 121\nxllcorner %.17g\nyllcorner %.17g\ndx %.17g\ndy %.17g\n",
                      cell.columns, cell.west - dx / 2, cell.south - dy / 2, dx, dy);
        std::string grid = head;
        for (int r = 0; r < 121; ++r)
            for (int c = 0; c < cell.columns; ++c)
                grid += std::to_string((r * 5 + c * 7) % 900) + (c + 1 < cell.columns ? " " : "\n");
        // Both cells reuse this source name; opening with "w" empties the previous text.
        std::FILE* out = std::fopen(file("high.asc").c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(grid.c_str(), out);
        std::fclose(out);
        ASSERT_EQ(run("gdal_translate -q -of DTED -ot Int16 -a_srs EPSG:4326 '" + file("high.asc") + "' '" +
                      file(cell.name) + "'")
                      .status,
                  0);
        expectGdalinfosSizeAndCorners(file(cell.name), file(cell.name), "Dted");
    }
}

} // namespace
