// lumora info and lumora tiled on PICT pictures made by ImageMagick: what
// info reports, the pixels of the tiled TIFF against ImageMagick's reading
// of the picture, and a cut picture refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "HostProgramRun.h"

namespace {

// Makes PICT pictures with convert in a folder of its own, runs the lumora binary on them through
// the shell, and checks its text output, its TIFF pixels and its exit status. The fixture supplies
// the folder, quoted paths and a runner, while keys turns the text of info into a map for the
// expectations. The steps build on each other: source.ppm feeds both PICT files, and rgb.pict then
// feeds the TIFF copy and the cut picture.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

std::map<std::string, std::string> keys(const std::string& block)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // The value starts two characters after the colon. The min keeps substr from throwing when
        // the colon ends the line: "format:" has length 7 and its colon at 6, so substr(7) gives
        // an empty value.
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(std::min(line.size(), colon + 2));
    }
    return values;
}

class LumoraPictFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array, and it holds the
        // real folder name afterwards.
        char pattern[] = "/tmp/lumora-pict-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string file(const std::string& name) const { return "'" + (folder_ / name).string() + "'"; }
    HostRun run(const std::string& command) const { return runHostCommand(command, folder_); }

    std::filesystem::path folder_;
};

TEST_F(LumoraPictFilesTest, InfoAndTiledReadPictures)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert makes the pictures";
    ASSERT_EQ(run("convert -size 150x70 -seed 3 plasma:fractal -depth 8 " + file("source.ppm")).status, 0);
    ASSERT_EQ(run("convert " + file("source.ppm") + " PICT:" + file("rgb.pict")).status, 0);
    ASSERT_EQ(run("convert " + file("source.ppm") + " -colors 20 -type Palette -depth 8 PICT:" + file("indexed.pict"))
                  .status,
              0);

    const HostRun rgb = run(kLumora + " info " + file("rgb.pict"));
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    std::map<std::string, std::string> info = keys(rgb.out);
    EXPECT_EQ(info["width"], "150");
    EXPECT_EQ(info["height"], "70");
    EXPECT_EQ(info["color-type"], "RgbModel");
    EXPECT_EQ(info["bits-used"], "24");
    EXPECT_EQ(info["georeference"], "none");
    EXPECT_EQ(info.count("format"), 1u);

    const HostRun indexed = run(kLumora + " info " + file("indexed.pict"));
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    info = keys(indexed.out);
    EXPECT_EQ(info["color-type"], "PalettedRgbModel");
    EXPECT_EQ(info["bits-used"], "8");

    ASSERT_EQ(run(kLumora + " tiled " + file("rgb.pict") + " " + file("rgb.tif") + " --tile 64 64").status, 0);
    // Both files are turned into 8-bit PPM before hashing. The PPM header carries the size, so
    // equal sums cover dimensions as well as pixels.
    const HostRun tiff = run("convert " + file("rgb.tif") + " -alpha off -depth 8 ppm:- | md5sum");
    const HostRun picture = run("convert " + file("rgb.pict") + " -depth 8 ppm:- | md5sum");
    ASSERT_EQ(tiff.status, 0);
    EXPECT_EQ(tiff.out, picture.out);

    ASSERT_EQ(run("head -c 700 " + file("rgb.pict") + " > " + file("cut.pict")).status, 0);
    const HostRun cut = run(kLumora + " info " + file("cut.pict"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cut.pict"), std::string::npos) << cut.err;
}

} // namespace
