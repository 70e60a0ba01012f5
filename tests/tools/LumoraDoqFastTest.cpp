// lumora info on USGS DOQ files and Landsat Fast-L7A products of the
// test-side writers, against gdalinfo: the same size, and corners within
// half a pixel (the DOQ and FAST headers place pixel centres, which GDAL and
// the codecs take apart by half a pixel). Products that cannot be read give
// exit status 1.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/codecs/geo/doq/DoqTestWriter.h"
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Splits each line at its first ": ", so a value may itself contain one: "width: 640" gives the
// key width with the value 640. Lines without the separator are skipped, and a repeated key keeps
// its last value.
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

class LumoraDoqFastTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, for all tests of the class, including the one
    // that calls lumora alone.
    void SetUp() override
    {
        if (!lumora_test::haveTool("gdalinfo"))
            GTEST_SKIP() << "gdalinfo (gdal-bin) is not installed";
        ASSERT_TRUE(folder_.made());
    }
    std::string file(const std::string& name) const { return folder_.path(name); }
    // Every run writes its output files into the folder that also holds the products, so a product
    // must not use their names.
    HostRun run(const std::string& command) const { return runHostCommand(command, folder_.path()); }

    // lumora info and gdalinfo agree on the file's size and corners.
    void expectGdalinfoAgrees(const std::string& path, double pixel, const std::string& format)
    {
        // Names the file in each failure below, since one test may compare several files.
        SCOPED_TRACE(path);
        const HostRun info = run(kLumora + " info '" + path + "'");
        ASSERT_EQ(info.status, 0) << info.err;
        const auto values = keys(info.out);
        // A key that lumora did not print makes at() throw, which GoogleTest reports as a failure
        // of the test.
        EXPECT_EQ(values.at("format"), format);
        const HostRun gdal = run("gdalinfo -json '" + path + "'");
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        const std::vector<double> size = lumora_test::gdalinfoNumbers(gdal.out, "size", 2);
        ASSERT_EQ(size.size(), 2u) << gdal.out;
        EXPECT_EQ(values.at("width"), std::to_string(int(size[0])));
        EXPECT_EQ(values.at("height"), std::to_string(int(size[1])));

        // The georeference line holds the lower left corner, the pixel size in x and y, and the
        // rotation, in that order. All five must be read before any is used.
        double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
        ASSERT_EQ(std::sscanf(values.at("georeference").c_str(), "%lf %lf %lf %lf %lf", &x, &y, &sx, &sy, &rotation),
                  5)
            << values.at("georeference");
        // The corners below are worked out from the size and pixel size alone, which holds only
        // without rotation.
        EXPECT_EQ(rotation, 0);
        const double width = size[0], height = size[1];
        // The y axis points up, so the upper corners add the full height. For 640 x 510 pixels of
        // 2.5 units, the upper right corner lies 1600 units right of and 1275 above the lower left
        // one.
        const struct {
            const char* key;
            double x, y;
        } corners[] = {{"upperLeft", x, y + height * sy},
                       {"lowerLeft", x, y},
                       {"upperRight", x + width * sx, y + height * sy},
                       {"lowerRight", x + width * sx, y}};
        for (const auto& corner : corners) {
            const std::vector<double> theirs = lumora_test::gdalinfoNumbers(gdal.out, corner.key, 2);
            ASSERT_EQ(theirs.size(), 2u) << corner.key << "\n" << gdal.out;
            // Half a pixel is 1.25 units for the DOQ files and 14.25 for the FAST product. The
            // small addition keeps a difference of exactly half a pixel from failing through
            // rounding.
            EXPECT_LE(std::fabs(corner.x - theirs[0]), pixel / 2 + 1e-6) << corner.key;
            EXPECT_LE(std::fabs(corner.y - theirs[1]), pixel / 2 + 1e-6) << corner.key;
        }
    }

    lumora_test::ScratchFolder folder_;
};

} // namespace

TEST_F(LumoraDoqFastTest, DoqFilesShowGdalinfosSizeAndCorners)
{
    // Two rounds are enough to take both the colour and the crlf setting through both of their
    // values, as they change together.
    for (bool rgb : {false, true}) {
        doq_test::DoqImage image;
        image.samples = 640;
        image.lines = 510;
        image.rgb = rgb;
        image.crlf = rgb;
        // The resolution is left out of the usual records and given as an extra one instead; its
        // 2.5 is the pixel size handed to the comparison. The other extra record starts with a
        // blank, and reading must get past it.
        image.without = {"HORIZONTAL_RESOLUTION"};
        image.extraRecords = {"HORIZONTAL_RESOLUTION 2.5", " A RECORD THAT BEGINS WITH A BLANK"};
        const std::string path = file(rgb ? "rgb.doq" : "grey.doq");
        lumora_test::writeBytes(path, doq_test::doqFileBytes(image));
        expectGdalinfoAgrees(path, 2.5, "Doq");
    }
}

TEST_F(LumoraDoqFastTest, FastProductsShowGdalinfosSizeAndCornersFromAnyOfTheirFiles)
{
    fast_test::FastProduct product;
    product.pixels = 90;
    product.lines = 70;
    product.pixelSize = 28.5;
    product.crlf = true;
    // The returned path is that of the header, the file given to both programs first.
    const std::string header = fast_test::writeFastProduct(folder_.path() + "/", product);
    expectGdalinfoAgrees(header, 28.5, "Fast");
    // Naming one of the band files instead of the header must lead to the same product, so the
    // width is again its 90 pixels.
    const HostRun band = run(kLumora + " info '" + file(fast_test::bandsOf(product)[1].fileName) + "'");
    ASSERT_EQ(band.status, 0) << band.err;
    EXPECT_EQ(keys(band.out).at("width"), "90");
}

TEST_F(LumoraDoqFastTest, ProductsWithAShortOrNoBandFileAreRefused)
{
    fast_test::FastProduct product;
    const std::string header = fast_test::writeFastProduct(folder_.path() + "/", product);
    const std::string second = file(fast_test::bandsOf(product)[1].fileName);
    // Only the second band is cut down, to 20 bytes, while the header and the other bands stay as
    // written. The refusal therefore has to come from comparing the band with what the header
    // declares.
    lumora_test::writeBytes(second, lumora_test::Bytes(20, 1));
    HostRun info = run(kLumora + " info '" + header + "'");
    EXPECT_EQ(info.status, 1);
    // The message names the file the user gave, the header, although the fault lies in a band.
    EXPECT_NE(info.err.find(header), std::string::npos) << info.err;
    // Now the header stands alone, with the short band gone too, and must be refused in the same
    // way.
    for (const fast_test::FastBand& band : fast_test::bandsOf(product))
        std::remove(file(band.fileName).c_str());
    info = run(kLumora + " info '" + header + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find(header), std::string::npos) << info.err;
}
