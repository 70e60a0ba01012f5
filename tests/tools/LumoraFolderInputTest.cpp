// A folder given to lumora goes to the codecs like a file: an Arc/Info
// binary grid is its folder, which info, tiled, thumbnail and catalog take;
// a folder that no codec claims is refused as no image.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Runs the lumora program on folder paths and checks exit status, output and error text. One
// scratch folder serves the whole test: it holds a copied grid, an empty folder, the converted
// pictures and the catalog folder, which is made before the catalog commands name it. The grid
// goes through the four commands first, then the empty folder through info, tiled and catalog.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Single quotes keep the shell from splitting or expanding the path, which must itself hold no
// single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace

TEST(LumoraFolderInput, AnArcInfoBinaryGridIsReadFromItsFolder)
{
    lumora_test::ScratchFolder folder("lumora-folder-input");
    ASSERT_TRUE(folder.made());
    const std::string grid = folder.path("elevation");
    // Called without options, copy makes the target folder and copies the files directly inside
    // the source, not its subfolders.
    std::filesystem::copy(std::string(LUMORA_TEST_DATA) + "/codec-samples/internal-7", grid);
    std::filesystem::create_directory(folder.path("empty"));

    HostRun run = runHostCommand(kLumora + " info " + quoted(grid), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("format: BinaryGrid\n"), std::string::npos) << run.out;
    if (lumora_test::haveTool("gdalinfo")) {
        const std::vector<double> size =
            lumora_test::gdalinfoNumbers(lumora_test::commandOutput("gdalinfo -json " + quoted(grid)), "size", 2);
        ASSERT_EQ(size.size(), 2u);
        // Both lines are sought as one string, so height has to follow width directly.
        EXPECT_NE(
            run.out.find("width: " + std::to_string(int(size[0])) + "\nheight: " + std::to_string(int(size[1])) + "\n"),
            std::string::npos)
            << run.out;
    }
    for (const std::string command : {"tiled", "thumbnail"}) {
        const std::string out = folder.path(command + ".tif");
        // The trailing slash tries the other spelling of a folder path; info above got it without
        // one.
        run = runHostCommand(kLumora + " " + command + " " + quoted(grid + "/") + " " + quoted(out), folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(out)) << command;
    }
    std::filesystem::create_directory(folder.path("catalog"));
    run = runHostCommand(kLumora + " catalog --dir " + quoted(folder.path("catalog")) + " " + quoted(grid),
                         folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The match stops at ImageCatalogTempFile, so whatever follows in the raster's name is left
    // open.
    EXPECT_NE(run.out.find("raster: " + folder.path("catalog") + "/ImageCatalogTempFile"), std::string::npos)
        << run.out;

    for (const std::string& words :
         {"info " + quoted(folder.path("empty")), "tiled " + quoted(folder.path("empty")) + " " + quoted("o.tif"),
          "catalog --dir " + quoted(folder.path("catalog")) + " " + quoted(folder.path("empty"))}) {
        SCOPED_TRACE(words);
        run = runHostCommand(kLumora + " " + words, folder.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(folder.path("empty") + ": a folder that is no image of a known format\n"),
                  std::string::npos)
            << run.err;
    }
}
