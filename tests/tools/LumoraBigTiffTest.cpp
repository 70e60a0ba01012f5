// lumora tiled of an image whose output passes 4 GB: a BigTIFF that
// gdalinfo reads with the source's checksum. The output takes 4.3 GB of
// disk and the run about a minute and a half, so the test runs only where
// the scratch folder's file system has room to spare.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "HostProgramRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";
constexpr std::uint64_t kRoomNeeded = std::uint64_t(10) << 30;

std::uint64_t freeBytes(const std::filesystem::path& folder)
{
    struct statvfs volume {};
    if (statvfs(folder.c_str(), &volume) != 0)
        return 0;
    return std::uint64_t(volume.f_bavail) * volume.f_frsize;
}

// The checksums gdalinfo prints, one a band, in order.
std::string checksums(const std::string& gdalinfo)
{
    std::string all;
    const std::regex checksum("Checksum=([0-9]+)");
    for (std::sregex_iterator it(gdalinfo.begin(), gdalinfo.end(), checksum), end; it != end; ++it)
        all += (*it)[1].str() + " ";
    return all;
}

class LumoraBigTiff : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.made()); }
    std::string path(const std::string& name) const { return folder_.path(name); }
    std::string quoted(const std::string& name) const { return "'" + path(name) + "'"; }
    HostRun run(const std::string& command) const { return runHostCommand(command, folder_.path()); }

    lumora_test::ScratchFolder folder_{"lumora-bigtiff"};
};

} // namespace

TEST_F(LumoraBigTiff, AnOutputPastFourGigabytesIsABigTiffWithTheSourcesPixels)
{
    if (std::system("command -v gdal_translate >/dev/null 2>&1 && command -v gdalinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GDAL's gdal_translate and gdalinfo are not installed";
    if (freeBytes(folder_.path()) < kRoomNeeded)
        GTEST_SKIP() << "fewer than 10 GB free under " << folder_.path() << " for a 4.3 GB output";
    // 38,000 x 38,000 RGB is 4.33 GB: GDAL enlarges a small pattern into a
    // deflated tiled TIFF of a few tens of MB (gdalinfo's checksum does not
    // take a band of more than 2^31 pixels, so the image is RGB, not grey).
    {
        std::ofstream ppm(path("pattern.ppm"), std::ios::binary);
        const int side = 190;
        ppm << "P6\n" << side << " " << side << "\n255\n";
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c)
                    ppm.put(static_cast<char>((x * 7 + y * 3 + c * 50) % 251));
    }
    ASSERT_EQ(run("gdal_translate -q -outsize 38000 38000 -r nearest -co TILED=YES -co COMPRESS=DEFLATE "
                  "-co ZLEVEL=1 " + quoted("pattern.ppm") + " " + quoted("source.tif"))
                  .status,
              0);
    const HostRun source = run("gdalinfo -checksum " + quoted("source.tif"));
    ASSERT_EQ(source.status, 0);
    const std::string expected = checksums(source.out);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), ' '), 3) << source.out;
    std::error_code ignored;
    std::filesystem::remove(path("pattern.ppm"), ignored);

    const HostRun converted = run(kLumora + " tiled " + quoted("source.tif") + " " + quoted("big.tif"));
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::ifstream big(path("big.tif"), std::ios::binary);
    char header[4] = {};
    big.read(header, 4);
    EXPECT_EQ(header[2], 43) << "a BigTIFF header";
    EXPECT_GT(std::filesystem::file_size(path("big.tif")), std::uintmax_t(4) << 30);
    const HostRun output = run("gdalinfo -checksum " + quoted("big.tif"));
    ASSERT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(checksums(output.out), expected);
    EXPECT_NE(output.out.find("Block=256x256"), std::string::npos) << output.out;
}
