// Conversions within the session's memory budget: tiled sources whose row
// of tiles takes more than a buffer's share of the budget convert to their
// own pixels, tiled and in strips, at their size and resampled; a source
// whose single tile takes more is refused as a budget too small.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "facade/TiffConversion.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/Image.h"
#include "tests/facade/FacadeTestSupport.h"
#include "tests/support/PnmImage.h"

using namespace FacadeTesting;
using namespace Lumora;

namespace {

class TiffConversionBudgetTest : public FacadeTest {
protected:
    void TearDown() override { Imbra::theSession()->setMemorySize(0); }

    static void setBudget(int megabytes) { Imbra::theSession()->setMemorySize(megabytes * 1024); }

    static std::unique_ptr<Imbra::Image> imageOfFile(const std::string& file)
    {
        Imbra::FileReadDescriptor descriptor(fileSpec(file));
        return std::make_unique<Imbra::Image>(descriptor, Imbra::DataModel::TileChosenByImage);
    }

    // A picture of smooth gradients with a fine texture, as GDAL writes it
    // in LZW tiles of the size given.
    std::string tiledSource(const std::string& name, int width, int height, int tile)
    {
        RgbPicture picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    picture.pixels[(static_cast<size_t>(y) * width + x) * 3 + c] =
                        static_cast<unsigned char>(x * (c + 1) / 5 + y / (c + 2) + ((x * 7 + y * 13 + c) % 5));
        writeBytes(path(name + ".ppm"), ppmBytes(picture));
        int status = -1;
        commandText("gdal_translate -q -co TILED=YES -co COMPRESS=LZW -co BLOCKXSIZE=" + std::to_string(tile) +
                        " -co BLOCKYSIZE=" + std::to_string(tile) + " '" + path(name + ".ppm") + "' '" +
                        path(name + ".tif") + "'",
                    &status);
        EXPECT_EQ(status, 0);
        return path(name + ".tif");
    }

    // GDAL's reading of a TIFF, as a PPM.
    Bytes gdalPixels(const std::string& file)
    {
        const std::string out = file + ".ppm";
        int status = -1;
        commandText("gdal_translate -q -of PNM '" + file + "' '" + out + "'", &status);
        EXPECT_EQ(status, 0) << file;
        const PnmImage image = readPnm(out);
        return image.samples;
    }
};

TiffConversionRequest tiledRequest()
{
    TiffConversionRequest request;
    request.tiled = true;
    request.tileWidth = request.tileHeight = 256;
    return request;
}

} // namespace

TEST_F(TiffConversionBudgetTest, TiledSourcesConvertToTheirPixelsAtEveryBudget)
{
    if (!haveTool("gdal_translate"))
        GTEST_SKIP() << "GDAL's gdal_translate is not installed";
    // A row of 256-pixel tiles of 1024 RGB pixels is 768 KB: a buffer's
    // share (a quarter) of budgets below 3 MB holds part of it, of 4 MB and
    // above all of it. The last row of tiles is partial.
    const std::string source = tiledSource("source", 1024, 320, 256);
    const Bytes expected = gdalPixels(source);
    ASSERT_EQ(expected.size(), size_t(1024) * 320 * 3);
    TiffConversionRequest thumbnail, reduced;
    reduced.resolutionFactor = 0.3;
    Bytes reducedAtLargeBudget;
    for (int megabytes : {64, 4, 3, 2, 1}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        setBudget(megabytes);
        for (const auto& request : {tiledRequest(), thumbnail}) {
            SCOPED_TRACE(request.tiled ? "tiled" : "thumbnail");
            const std::string out = path("out.tif");
            ASSERT_TRUE(convertImageToTiff(*imageOfFile(source), out, request));
            EXPECT_EQ(tiffFacts(out).tiled, request.tiled);
            EXPECT_TRUE(gdalPixels(out) == expected);
        }
        // Resampled, the rows of every budget give the same thumbnail.
        ASSERT_TRUE(convertImageToTiff(*imageOfFile(source), path("reduced.tif"), reduced));
        const Bytes pixels = gdalPixels(path("reduced.tif"));
        if (reducedAtLargeBudget.empty())
            reducedAtLargeBudget = pixels;
        EXPECT_TRUE(pixels == reducedAtLargeBudget);
    }
}

TEST_F(TiffConversionBudgetTest, ATileBeyondABuffersShareOfTheBudgetIsRefusedAsSuch)
{
    if (!haveTool("gdal_translate"))
        GTEST_SKIP() << "GDAL's gdal_translate is not installed";
    // One 512 x 512 RGB tile is 768 KB: more than a quarter of 2 MB.
    const std::string source = tiledSource("big-tiles", 600, 520, 512);
    for (const auto& request : {tiledRequest(), TiffConversionRequest()}) {
        SCOPED_TRACE(request.tiled ? "tiled" : "thumbnail");
        setBudget(2);
        std::string message;
        try {
            convertImageToTiff(*imageOfFile(source), path("refused.tif"), request);
        } catch (Imbra::IMBRAException* e) {
            Imbra::ExceptionGuard guard(e);
            EXPECT_NE(dynamic_cast<Imbra::MemoryBudgetException*>(e), nullptr);
            message = Imbra::utf8Text(e->message());
        }
        EXPECT_EQ(message, "the memory budget of 2 MB is too small for this image");
        EXPECT_FALSE(fileExists(path("refused.tif")));
        // Four times as much holds it.
        setBudget(4);
        ASSERT_TRUE(convertImageToTiff(*imageOfFile(source), path("held.tif"), request));
        EXPECT_TRUE(gdalPixels(path("held.tif")) == gdalPixels(source));
    }
}
