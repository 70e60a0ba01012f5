// vecturo's progress: a percentage redrawn on one line of a terminal, as
// lumora draws it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"

namespace {

const std::string kBin = LUMORA_BIN_DIR;

} // namespace

TEST(VecturoProgress, APercentageRedrawnOnATerminal)
{
    if (!lumora_test::haveTool("ogr2ogr"))
        GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X characters, so
    // pattern has to be a modifiable string and names the real folder only after the call.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vecturo-progress-XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    const std::filesystem::path folder = pattern;
    {
        // The stream has a block of its own so that it is flushed and closed before ogr2ogr reads
        // the file.
        std::ofstream csv(folder / "points.csv");
        csv << "ID,X,Y\n";
        // The points form a grid 50 wide and 10 high: i = 123 gives X 23 and Y 2.
        for (int i = 0; i < 500; ++i)
            csv << i << "," << i % 50 << "," << i / 50 << "\n";
    }
    const std::string shp = (folder / "points.shp").string();
    ASSERT_EQ(std::system(("ogr2ogr -f 'ESRI Shapefile' '" + shp + "' '" + (folder / "points.csv").string() +
                           "' -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -select ID >/dev/null 2>&1")
                              .c_str()),
              0);

    const HostRun run = runOnTerminal(kBin + "/vecturo", {"convert", shp, (folder / "points.sdf").string()});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<int> shown = percentagesShown(run.out, "vecturo convert: ");
    ASSERT_GE(shown.size(), 3u) << run.out;
    // The growth must be strict, so a percentage drawn twice in a row fails as well as one that
    // falls.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(run.out.substr(run.out.size() - 6), "100%\r\n"); // the terminal turns \n into \r\n

    // With an error_code, remove_all reports a failed clean-up there instead of throwing out of
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
