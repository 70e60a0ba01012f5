// lumora tiled, thumbnail, worldfile and catalog as the host calls them:
// outputs, printed lines, exit statuses and usage errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

struct Result {
    int status = -1;
    std::string out;
};

// Standard error is thrown away, so these tests judge a command by its status and standard output
// alone. The pipe is read to its end before pclose waits for the shell; a status of -1 stands for
// a shell that did not start or did not exit normally.
Result run(const std::string& command)
{
    Result result;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// For the tools that prepare or inspect files and have to succeed. A failure is recorded without
// ending the test, so the caller still gets whatever was printed.
std::string toolOutput(const std::string& command)
{
    const Result r = run(command);
    EXPECT_EQ(r.status, 0) << command << " failed (is the tool installed?)";
    return r.out;
}

class LumoraCommandsTest : public ::testing::Test {
protected:
    // Each test gets a new folder with its own two source images, so a test may write beside them
    // without disturbing another.
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is set but empty counts as unset. mkdtemp replaces the six X's in place,
        // so the string must be writable and holds the real folder name afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-commands-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        // A 300 x 200 RGB image and a 64 x 64 bitonal one, in strips.
        toolOutput("gdal_create -of GTiff -outsize 300 200 -bands 3 -burn 10 -burn 20 -burn 30 '" + path("rgb.tif") +
                   "'");
        toolOutput("gdal_create -of GTiff -outsize 64 64 -bands 1 -ot Byte -co NBITS=1 -burn 1 '" + path("bits.tif") +
                   "'");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string quoted(const std::string& name) const { return "'" + path(name) + "'"; }

    std::filesystem::path folder_;
};

} // namespace

TEST_F(LumoraCommandsTest, TiledAndThumbnailWriteTheTiffsAsked)
{
    // The two numbers after --tile are the width and then the length; unequal values show a swap.
    Result r = run(kLumora + " tiled " + quoted("rgb.tif") + " " + quoted("tiled.tif") + " --tile 256 128");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(toolOutput("tiffinfo " + quoted("tiled.tif")).find("Tile Width: 256 Tile Length: 128"),
              std::string::npos);

    // Without --tile the tiles are 256 x 256, even though the image, 300 x 200 halved to 150 x
    // 100, is smaller than one tile. The options also stand in other places here: --memory before
    // the command and --factor before the files.
    r = run(kLumora + " --memory 64 tiled --factor 0.5 " + quoted("rgb.tif") + " " + quoted("default.tif"));
    EXPECT_EQ(r.status, 0);
    const std::string info = toolOutput("tiffinfo " + quoted("default.tif"));
    EXPECT_NE(info.find("Image Width: 150 Image Length: 100"), std::string::npos) << info;
    EXPECT_NE(info.find("Tile Width: 256 Tile Length: 256"), std::string::npos) << info;

    // A quarter of 300 x 200 is 75 x 50. tiffinfo prints a tile width only for tiled files, so its
    // absence shows that the thumbnail is in strips.
    r = run(kLumora + " thumbnail " + quoted("rgb.tif") + " " + quoted("thumb.tif") + " --factor 0.25");
    EXPECT_EQ(r.status, 0);
    const std::string thumb = toolOutput("tiffinfo " + quoted("thumb.tif"));
    EXPECT_NE(thumb.find("Image Width: 75 Image Length: 50"), std::string::npos) << thumb;
    EXPECT_EQ(thumb.find("Tile Width"), std::string::npos) << thumb;

    // A bitonal source has to stay at one bit a sample when it is reduced.
    r = run(kLumora + " thumbnail " + quoted("bits.tif") + " " + quoted("bits-small.tif") + " --factor 0.25");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(toolOutput("tiffinfo " + quoted("bits-small.tif")).find("Bits/Sample: 1"), std::string::npos);
}

TEST_F(LumoraCommandsTest, FailuresAndUsageErrorsHaveTheirStatus)
{
    struct Case {
        std::string arguments;
        int status;
    };
    // Status 2 is for a command line that is refused as written, such as a missing value, a factor
    // of 0 or an option the command does not take. Status 1 is for a well-formed command that
    // cannot be carried out: the factor 0.001 would leave 300 x 200 with less than one pixel a
    // side, and TIFF tile sides must be multiples of 16, which 100 is not. quoted("") names the
    // test's own folder, which exists, so that catalog case fails for its missing raster.
    const Case cases[] = {
        {"tiled " + quoted("none.tif") + " " + quoted("out.tif"), 1},
        {"tiled " + quoted("rgb.tif") + " " + quoted("rgb.tif"), 1},
        {"tiled " + quoted("rgb.tif") + " " + quoted("odd.tif") + " --tile 100 100", 1},
        {"tiled " + quoted("rgb.tif") + " " + quoted("small.tif") + " --factor 0.001", 1},
        {"tiled " + quoted("rgb.tif") + " " + quoted("out.tif") + " --factor 0", 2},
        {"tiled " + quoted("rgb.tif") + " " + quoted("out.tif") + " --factor x", 2},
        {"tiled " + quoted("rgb.tif") + " " + quoted("out.tif") + " --tile 256", 2},
        {"tiled " + quoted("rgb.tif"), 2},
        {"thumbnail " + quoted("rgb.tif") + " " + quoted("out.tif") + " --tile 16 16", 2},
        {"worldfile 1 2 3", 2},
        {"worldfile 1 2 3 4 5 six", 2},
        {"worldfile 1 2 3 4 5 6 " + quoted("missing/a.tif"), 1},
        {"catalog", 2},
        {"catalog --overlap sometimes " + quoted("rgb.tif"), 2},
        {"catalog --subsample -1 " + quoted("rgb.tif"), 2},
        {"catalog --dir " + quoted("missing") + " " + quoted("rgb.tif"), 1},
        {"catalog --dir " + quoted("") + " " + quoted("none.tif"), 1},
        {"--memory 0 info " + quoted("rgb.tif"), 2},
        {"tiled --help", 0},
        {"thumbnail --help", 0},
        {"worldfile --help", 0},
        {"catalog --help", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(kLumora + " " + c.arguments).status, c.status) << c.arguments;
    // The refused tile size must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(path("odd.tif")));
}

TEST_F(LumoraCommandsTest, WorldfilePrintsThePathWritten)
{
    // The lower left corner is at 100, 200 and the pixels are 2 units wide and high. The 200 rows
    // span 400 units, which puts the upper edge at 200 + 400 = 600, as gdalinfo has to show.
    Result r = run(kLumora + " worldfile 100 200 2 2 0 400 " + quoted("rgb.tif"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path("rgb.tfw") + "\n");
    const std::string info = toolOutput("gdalinfo " + quoted("rgb.tif"));
    EXPECT_NE(info.find("Upper Left  (     100.000,     600.000)"), std::string::npos) << info;

    // With no raster named, the program chooses the file itself and the printed line is the only
    // way to find it.
    r = run(kLumora + " worldfile 1 2 3 4 0 5");
    EXPECT_EQ(r.status, 0);
    // The ending ".tpw" and the newline take five characters, so a longer output has at least one
    // character of path before them. This also keeps the substr below from starting with an empty
    // string.
    ASSERT_GT(r.out.size(), 5u);
    const std::filesystem::path written(r.out.substr(0, r.out.size() - 1));
    EXPECT_EQ(written.extension(), ".tpw");
    EXPECT_TRUE(std::filesystem::exists(written));
    // TearDown removes only the test's folder, so this file is removed here.
    std::filesystem::remove(written);
}

TEST_F(LumoraCommandsTest, CatalogPrintsEveryEntryAndTheConfiguration)
{
    const std::string dir = path("catalog");
    std::filesystem::create_directory(dir);
    Result r = run(kLumora + " catalog --subsample 2 --overlap on --dir '" + dir + "' " + quoted("rgb.tif") + " " +
                   quoted("bits.tif"));
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // Two rasters give a raster line and a worldfile line each, and the configuration adds one: 2
    // x 2 + 1 = 5. The check ends the test on another count, as the indexes below rely on it.
    ASSERT_EQ(got.size(), 5u) << r.out;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(got[2 * i].rfind("raster: " + dir + "/ImageCatalogTempFile", 0), 0u) << got[2 * i];
        ASSERT_EQ(got[2 * i + 1].rfind("worldfile: " + dir + "/", 0), 0u) << got[2 * i + 1];
        // "raster: " is 8 characters long and "worldfile: " 11; what follows is the path.
        EXPECT_TRUE(std::filesystem::exists(got[2 * i].substr(8)));
        EXPECT_TRUE(std::filesystem::exists(got[2 * i + 1].substr(11)));
    }
    EXPECT_EQ(got[4], "config: " + dir + "/config.xml");
    // xmllint exits with an error when the XML is not well-formed, which toolOutput turns into a
    // test failure.
    toolOutput("xmllint --noout '" + dir + "/config.xml'");
    // A subsample of 2 takes 300 x 200 to 150 x 100.
    EXPECT_NE(toolOutput("tiffinfo '" + got[0].substr(8) + "'").find("Image Width: 150 Image Length: 100"),
              std::string::npos);

    // Without --dir the files go to a new folder of their own.
    r = run(kLumora + " catalog " + quoted("rgb.tif"));
    ASSERT_EQ(r.status, 0);
    // The 9 taken off the length is the 8 characters of "config: " and the final newline, so the
    // configuration must be the last line printed.
    const std::filesystem::path config(
        r.out.substr(r.out.find("config: ") + 8, r.out.size() - r.out.find("config: ") - 9));
    const std::filesystem::path own = config.parent_path();
    EXPECT_NE(own, std::filesystem::path(dir));
    // The folder must be open to its owner alone, with no permission for group or others. The mask
    // leaves out the set-id and sticky bits.
    EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The folder is not the one TearDown knows, so the test clears it away itself.
    std::filesystem::remove_all(own);
}
