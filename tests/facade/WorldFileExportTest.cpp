// World files written from host geo-references: beside an image, in the
// temporary folder, and where they cannot be written.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/WorldFileExport.h"
#include "platform/host/GeoReference.h"
#include "platform/host/HostTemporaryFolder.h"
#include "tests/facade/FacadeTestSupport.h"

using namespace FacadeTesting;
using namespace Lumora;

namespace {

// Reads numbers up to the end of the file or the first token that is not one. A file that does not
// open gives an empty vector, so check the size before indexing.
std::vector<double> worldNumbers(const std::string& file)
{
    std::ifstream in(file);
    std::vector<double> numbers;
    double value;
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

class WorldFileExportTest : public FacadeTest {
protected:
    void TearDown() override
    {
        // The path is set through a static call, so without this reset one test's folder would
        // carry over into the next.
        HostTemporaryFolder::SetPath("");
        FacadeTest::TearDown();
    }
};

} // namespace

TEST_F(WorldFileExportTest, TheWorldFileOfAnImageLiesBesideIt)
{
    const GeoReference geo(5000, 60000, 30, 20, 0);
    // The second argument is the image's height in world units: 1000 rows of 20 make 20000.
    const std::string written = exportWorldFile(geo, 20 * 1000, path("map.tif"));
    EXPECT_EQ(written, path("map.tfw"));
    const std::vector<double> numbers = worldNumbers(written);
    // Stops the test here, as the indexing below would run past a shorter vector.
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_DOUBLE_EQ(numbers[0], 30);
    EXPECT_DOUBLE_EQ(numbers[1], 0);
    EXPECT_DOUBLE_EQ(numbers[2], 0);
    EXPECT_DOUBLE_EQ(numbers[3], -20);
    // The centre of the top-left pixel of an image whose top edge is
    // Y + height.
    EXPECT_DOUBLE_EQ(numbers[4], 5015);
    // The top edge is 60000 + 20000 = 80000; half a pixel height of 20 below it lies 79990.
    EXPECT_DOUBLE_EQ(numbers[5], 80000 - 10);
}

TEST_F(WorldFileExportTest, WithoutAPathANewTpwFileIsMadeInTheTemporaryFolder)
{
    HostTemporaryFolder::SetPath(folder_.path());
    const std::string first = exportWorldFile(GeoReference(1, 2, 3, 4, 0), 8, std::nullopt);
    const std::string second = exportWorldFile(GeoReference(1, 2, 3, 4, 0), 8, std::nullopt);
    // Both calls pass equal arguments, so the name must be new on each call.
    EXPECT_NE(first, second);
    for (const std::string& written : {first, second}) {
        const std::filesystem::path file(written);
        EXPECT_EQ(file.parent_path(), std::filesystem::path(folder_.path()));
        EXPECT_EQ(file.extension(), ".tpw");
        EXPECT_EQ(worldNumbers(written).size(), 6u);
        // A copy, because replace_extension changes the path it is called on.
        std::filesystem::path reserved = file;
        EXPECT_FALSE(fileExists(reserved.replace_extension(".tmp").string()));
    }
}

TEST_F(WorldFileExportTest, AFailedWriteStillAnswersThePath)
{
    // The test never creates the subfolder "missing", so the returned path does not prove that a
    // file exists.
    const std::string written = exportWorldFile(GeoReference(), 1, path("missing/map.tif"));
    EXPECT_EQ(written, path("missing/map.tfw"));
    EXPECT_FALSE(fileExists(written));
}
