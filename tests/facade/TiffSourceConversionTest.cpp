// TIFF sources as other programs write them, converted by the engine:
// big-endian samples, tiled samples of every width, BigTIFF, each to the
// values GDAL reads from the source; and the tiled output of every sample
// layout the conversions write, opened again and converted again.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "facade/TiffConversion.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/codecs/tiff/GdalGridFixtures.h"
#include "tests/codecs/tiff/TiffStoredRows.h"
#include "tests/facade/FacadeTestSupport.h"

using namespace FacadeTesting;
using namespace Lumora;
using TiffTesting::GridSample;

namespace {

class TiffSourceConversionTest : public FacadeTest {
protected:
    static bool haveGdal() { return haveTool("gdal_translate"); }
};

} // namespace

// Each source read the way its layout calls for: uncompressed big-endian
// strips by band readers, tiles of every sample width, BigTIFF offsets.
TEST_F(TiffSourceConversionTest, GdalSourcesConvertToGdalsValues)
{
    if (!haveGdal())
        GTEST_SKIP() << "gdal_translate (gdal-bin) makes the sources";
    const char* const layouts[] = {
        "-co ENDIANNESS=BIG",
        "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
        "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE -co ENDIANNESS=BIG",
        "-co BIGTIFF=YES -co BLOCKYSIZE=8",
    };
    for (GridSample sample :
         {GridSample::Byte, GridSample::UInt16, GridSample::Int16, GridSample::Int32, GridSample::Float32}) {
        const TiffTesting::Grid grid = TiffTesting::makeGrid(sample, 45, 37);
        const auto expected = TiffTesting::gridRows(grid);
        for (const char* options : layouts) {
            SCOPED_TRACE(std::string(TiffTesting::gdalTypeName(sample)) + " " + options);
            ASSERT_TRUE(TiffTesting::gdalTiffOfGrid(path("source.tif"), grid, options));
            const OpenedImage image = open(path("source.tif"));
            ASSERT_NE(image, nullptr);
            engine().ConvertToTiledTiff(*image, path("tiled.tif"), 32, 32, 1.0);
            engine().ConvertToThumbnail(*image, path("plain.tif"), 1.0);
            EXPECT_EQ(TiffTesting::storedRows(path("tiled.tif")), expected);
            EXPECT_EQ(TiffTesting::storedRows(path("plain.tif")), expected);
        }
    }
}

// What a tiled conversion writes, the engine opens as an image of the same
// pixel type and converts again to the same pixels.
TEST_F(TiffSourceConversionTest, TiledOutputsOfEveryLayoutOpenAndConvertAgain)
{
    struct Source {
        const char* name;
        std::string file;
        PixelType pixelType;
    };
    std::vector<Source> sources;
    // The layouts of other programs' grids, through GDAL.
    if (haveGdal()) {
        const struct {
            GridSample sample;
            PixelType type;
        } grids[] = {{GridSample::UInt16, PixelType::Data16},
                     {GridSample::Int16, PixelType::Data16},
                     {GridSample::Int32, PixelType::Data32},
                     {GridSample::Float32, PixelType::Data32}};
        for (const auto& g : grids) {
            const std::string file = path(std::string("grid-") + TiffTesting::gdalTypeName(g.sample) + ".tif");
            ASSERT_TRUE(TiffTesting::gdalTiffOfGrid(file, TiffTesting::makeGrid(g.sample, 70, 45), ""));
            sources.push_back({TiffTesting::gdalTypeName(g.sample), file, g.type});
        }
    }
    // Bitonal, palette and colour pictures, through the library's writer.
    std::vector<Imbra::RgbColor> colours;
    for (int i = 0; i < 256; ++i)
        colours.emplace_back(i, 255 - i, (i * 7) & 255);
    Imbra::BitonalModel bitonal;
    Imbra::RgbPaletteModel palette(8, 256, colours.data());
    Imbra::RgbModel rgb(false, 1);
    const struct {
        const char* name;
        const Imbra::DataModel* model;
        unsigned (*pixel)(int, int);
        PixelType type;
    } pictures[] = {
        {"bitonal", &bitonal, [](int r, int c) { return unsigned((r / 3 + c / 5) % 2); }, PixelType::Bitonal},
        {"palette", &palette, [](int r, int c) { return unsigned(r * 3 + c) & 255; }, PixelType::PalettedRgb},
        {"RGB", &rgb, [](int r, int c) { return unsigned(r * 7 + c * 3) * 0x10305u | 0xFF000000u; }, PixelType::Rgba},
    };
    for (const auto& p : pictures) {
        Imbra::Image image(new MemoryRowProvider(*p.model, 70, rowsOf(*p.model, 70, 45, p.pixel)),
                           Imbra::DataModel::TileChosenByImage);
        const std::string file = path(std::string("picture-") + p.name + ".tif");
        ASSERT_TRUE(convertImageToTiff(image, file, TiffConversionRequest()));
        sources.push_back({p.name, file, p.type});
    }

    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const OpenedImage source = open(s.file);
        ASSERT_NE(source, nullptr);
        engine().ConvertToTiledTiff(*source, path("tiled.tif"), 32, 16, 1.0);
        ASSERT_TRUE(tiffFacts(path("tiled.tif")).tiled);
        const OpenedImage tiled = open(path("tiled.tif"));
        ASSERT_NE(tiled, nullptr) << "the engine opens what it wrote";
        EXPECT_EQ(engine().GetPixelType(*tiled), s.pixelType);
        EXPECT_EQ(engine().GetPixelType(*source), s.pixelType);
        EXPECT_EQ(engine().GetWidth(*tiled), 70);
        EXPECT_EQ(engine().GetHeight(*tiled), 45);
        engine().ConvertToTiledTiff(*tiled, path("again.tif"), 64, 64, 1.0);
        engine().ConvertToThumbnail(*tiled, path("plain.tif"), 1.0);
        const auto pixels = TiffTesting::storedRows(path("tiled.tif"));
        EXPECT_EQ(TiffTesting::storedRows(path("again.tif")), pixels);
        EXPECT_EQ(TiffTesting::storedRows(path("plain.tif")), pixels);
        EXPECT_EQ(TiffTesting::storedRows(s.file), pixels);
    }
}
