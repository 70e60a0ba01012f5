// Palette TIFFs written by lumora tiled show their source's colours in other
// readers: GDAL's expansion of the written file to RGB gives exactly the
// colours of the source.

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PnmImage.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestSuites.h"

using namespace lumora_test;

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

class LumoraPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("gdal_translate"))
            GTEST_SKIP() << "gdal_translate, whose reading of the outputs is the check, is not installed";
    }

    // GDAL's picture of the file with its palette applied; empty when it reads none.
    RgbPicture expanded(const std::string& file)
    {
        const std::string ppm = folder_.path("expanded.ppm");
        if (runHostCommand("gdal_translate -q -expand rgb -of PNM '" + file + "' '" + ppm + "'", folder_.path())
                .status != 0)
            return RgbPicture();
        return rgbOf(parsePnm(readBytes(ppm)));
    }

    // Writes the source as a tiled TIFF and checks GDAL's colours of it.
    void expectSourceColours(const std::string& source, const RgbPicture& colours)
    {
        SCOPED_TRACE(source);
        ASSERT_GT(colours.width, 0) << "no colours for the source";
        const std::string out = folder_.path("out.tif");
        const HostRun tiled = runHostCommand(kLumora + " tiled '" + source + "' '" + out + "'", folder_.path());
        ASSERT_EQ(tiled.status, 0) << tiled.err;
        const RgbPicture written = expanded(out);
        ASSERT_EQ(written.width, colours.width);
        ASSERT_EQ(written.height, colours.height);
        EXPECT_TRUE(written.pixels == colours.pixels) << "GDAL shows other colours than the source's";
    }

    ScratchFolder folder_;
};

// Sources of 8-bit palettes, whose colours GDAL reads as they are.
TEST_F(LumoraPaletteTest, PicturePalettesAndGdalsPaletteGeoTiffKeepTheirColours)
{
    if (!haveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert, which makes the sources, is not installed";
    // White, near-black and the levels between, as palettes of each format.
    const std::string picture = "-size 40x30 gradient:white-black -colors 100";
    const std::string png = folder_.path("palette.png"), gif = folder_.path("palette.gif"),
                      bmp = folder_.path("palette.bmp"), geotiff = folder_.path("palette-geo.tif");
    for (const std::string& command :
         {"convert " + picture + " PNG8:'" + png + "'", "convert " + picture + " '" + gif + "'",
          "convert " + picture + " -type Palette BMP3:'" + bmp + "'",
          "gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr 10 50 11 49 '" + png + "' '" + geotiff + "'"})
        ASSERT_EQ(runHostCommand(command, folder_.path()).status, 0) << command;
    for (const std::string& source : {png, gif, bmp, geotiff})
        expectSourceColours(source, expanded(source));
}

// The TIFF library's palette images have 16-bit colour maps that are no
// multiples of 257: their 8-bit colours are the high bytes, as this system
// reads them (GDAL's division by 257 gives one level less for some).
TEST_F(LumoraPaletteTest, TheTiffLibrarysPaletteImagesKeepTheirColours)
{
    const std::string suite = testSuitePath("libtiff-images");
    LUMORA_SKIP_WITHOUT_SUITE(suite);
    for (const char* name : {"palette-1c-4b.tiff", "palette-1c-8b.tiff"}) {
        const std::string source = suite + "/" + name;
        TIFF* tif = XTIFFOpen(source.c_str(), "r");
        ASSERT_NE(tif, nullptr) << source;
        uint32_t width = 0, height = 0;
        uint16_t bits = 0;
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue));
        RgbPicture colours;
        colours.width = static_cast<int>(width);
        colours.height = static_cast<int>(height);
        std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t r = 0; r < height; ++r) {
            ASSERT_EQ(TIFFReadScanline(tif, line.data(), r, 0), 1);
            for (uint32_t c = 0; c < width; ++c) {
                const int index = bits == 4 ? (line[c / 2] >> (c % 2 ? 0 : 4)) & 15 : line[c];
                for (const uint16_t* map : {red, green, blue})
                    colours.pixels.push_back(static_cast<unsigned char>(map[index] >> 8));
            }
        }
        XTIFFClose(tif);
        expectSourceColours(source, colours);
    }
}

} // namespace
