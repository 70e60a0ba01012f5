// BigTIFF files (8-byte offsets and counts) read like their classic twins:
// detection and refusals, every sample layout through every reader, reduced
// pages; for files libtiff writes both ways and for the BigTIFFs of GDAL
// and tiffcp.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffReadFile.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "tests/codecs/tiff/GdalGridFixtures.h"
#include "tests/codecs/tiff/TiffFrameReaders.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

class TiffBigTiffTest : public TiffSessionTest {
protected:
    static bool isBigTiff(const std::string& file)
    {
        const Bytes bytes = readBytes(file);
        // The version number follows the two byte-order letters: 42 in a classic TIFF, 43 in a
        // BigTIFF. Its low byte comes second in a big-endian file (4D 4D 00 2B) and first in a
        // little-endian one (49 49 2B 00), hence index 3 or 2. The length test comes first so that
        // a short or empty file gives false before a byte is read.
        return bytes.size() > 4 && bytes[bytes[0] == 'M' ? 3 : 2] == 43;
    }
};

} // namespace

TEST_F(TiffBigTiffTest, BigTiffsReadLikeTheirClassicTwinsThroughEveryReader)
{
    const auto strips = [](Layout l) {
        // The heights of 11, 19 and 7 rows are no multiples of 4, so the last strip is short: 11 =
        // 4 + 4 + 3.
        l.rowsPerStrip = 4;
        return l;
    };
    const auto tiles = [](Layout l) {
        l.tileWidth = l.tileLength = 16;
        return l;
    };
    struct Case {
        const char* name;
        Layout layout;
        int pixelBytes;   // as delivered; 0 for bitonal rows
    } cases[] = {
        {"UInt16 strips", strips(layout(37, 11, 16, 1, PHOTOMETRIC_MINISBLACK)), 2},
        {"grey LZW tiles", tiles(layout(37, 21, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)), 1},
        {"RGB deflate strips", strips(layout(37, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE)), 4},
        {"Float32 tiles", tiles(with(layout(37, 21, 32, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) {
             // Without this the 32-bit samples would count as unsigned, a layout the codec
             // refuses.
             l.sampleFormat = SAMPLEFORMAT_IEEEFP;
         })),
         4},
        {"bitonal Group 4 strips", strips(layout(45, 19, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4)), 0},
        {"three 16-bit planes", strips(with(layout(21, 7, 16, 3, PHOTOMETRIC_MINISBLACK), [](Layout& l) {
             l.planar = PLANARCONFIG_SEPARATE;
         })),
         2},
    };
    for (const Case& c : cases) {
        for (const std::string order : {"l", "b"}) {
            SCOPED_TRACE(std::string(c.name) + (order == "b" ? ", big-endian" : ", little-endian"));
            const std::vector<uint8_t> data = patternData(c.layout);
            // Both files come from the same layout and data; the 8 in the mode is what makes
            // libtiff write a BigTIFF.
            ASSERT_TRUE(writeTiff(path("classic.tif"), c.layout, data, ("w" + order).c_str()));
            ASSERT_TRUE(writeTiff(path("big.tif"), c.layout, data, ("w8" + order).c_str()));
            // If both files were of the same kind, the comparison below would pass without testing
            // anything.
            ASSERT_TRUE(isBigTiff(path("big.tif")));
            ASSERT_FALSE(isBigTiff(path("classic.tif")));
            EXPECT_EQ(codec().isDecodableFile(fileSpec(path("big.tif")), nullptr), ImageFormatCodec::Decodable);
            TiffReadFile classic(&codec(), fileSpec(path("classic.tif")), nullptr);
            TiffReadFile big(&codec(), fileSpec(path("big.tif")), nullptr);
            ASSERT_EQ(big.numberOfFrames(), classic.numberOfFrames());
            for (int index = 0; index < classic.numberOfFrames(); ++index) {
                SCOPED_TRACE(index);
                std::unique_ptr<ReadImageFileFrameInterface> twin(classic.newFrame(index));
                std::unique_ptr<ReadImageFileFrameInterface> frame(big.newFrame(index));
                ASSERT_NE(twin, nullptr);
                ASSERT_NE(frame, nullptr);
                // Bitonal rows hold 8 pixels a byte, rounded up: 45 pixels take (45 + 7) / 8 = 6
                // bytes. RGB pixels are stored in 3 bytes but delivered in 4, so 37 of them take
                // 148.
                const size_t rowBytes = c.pixelBytes ? c.layout.width * c.pixelBytes : (c.layout.width + 7) / 8;
                const lumora_test::Rows expected = lumora_test::cutRows(lumora_test::readRows(*twin), rowBytes);
                // The classic file is the reference, so it must deliver its full height first; two
                // readers that both gave no rows would otherwise agree.
                ASSERT_EQ(expected.size(), c.layout.height);
                // The last argument expects band reads exactly where the classic twin gives them.
                expectEveryReaderGives(*frame, expected, c.pixelBytes, !frameBandRows(*twin, rowBytes).empty());
            }
        }
    }
}

TEST_F(TiffBigTiffTest, RefusedLayoutsOfBigTiffsSayWhy)
{
    Layout unsigned32 = layout(16, 8, 32, 1, PHOTOMETRIC_MINISBLACK);
    ASSERT_TRUE(writeTiff(path("u32.tif"), unsigned32, patternData(unsigned32), "w8"));
    std::string why;
    // The call returns true for a refusal and puts the reason into why. The text has to name the
    // sample layout, not the 8-byte offsets.
    EXPECT_TRUE(codec().refusedLayout(fileSpec(path("u32.tif")), why));
    EXPECT_EQ(why, "32 bits a sample, unsigned");
}

TEST_F(TiffBigTiffTest, BigTiffsOfGdalAndTiffcpGiveGdalsValues)
{
    if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdaladdo") ||
        !lumora_test::haveTool("tiffcp"))
        GTEST_SKIP() << "gdal_translate, gdaladdo (gdal-bin) and tiffcp (libtiff-tools) make the files";
    for (GridSample sample : {GridSample::Byte, GridSample::Int16, GridSample::Float32}) {
        SCOPED_TRACE(gdalTypeName(sample));
        const Grid grid = makeGrid(sample, 40, 20);
        const lumora_test::Rows expected = gridRows(grid);
        for (const char* blocks : {"-co BLOCKYSIZE=4", "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=LZW"}) {
            SCOPED_TRACE(blocks);
            // GDAL writes a file this small as classic TIFF unless BIGTIFF=YES asks otherwise. The
            // classic file is the source that tiffcp -8 rewrites with 8-byte offsets, which gives
            // a second writer for the same grid.
            ASSERT_TRUE(gdalTiffOfGrid(path("gdal.tif"), grid, "-co BIGTIFF=YES " + std::string(blocks)));
            ASSERT_TRUE(gdalTiffOfGrid(path("classic.tif"), grid, blocks));
            lumora_test::commandOutput("tiffcp -8 '" + path("classic.tif") + "' '" + path("tiffcp.tif") + "'");
            for (const char* name : {"gdal.tif", "tiffcp.tif"}) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(isBigTiff(path(name)));
                TiffReadFile file(&codec(), fileSpec(path(name)), nullptr);
                std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
                ASSERT_NE(frame, nullptr);
                expectEveryReaderGives(*frame, expected, sampleBytes(sample), true);
            }
        }
    }

    // GDAL's overviews of a BigTIFF are reduced pages of the same file.
    const Grid grid = makeGrid(GridSample::UInt16, 40, 20);
    ASSERT_TRUE(gdalTiffOfGrid(path("overviews.tif"), grid, "-co BIGTIFF=YES"));
    // Nearest keeps samples of the full grid instead of averaging them, so the 20 x 10 page can be
    // compared exactly with every second pixel.
    lumora_test::commandOutput("gdaladdo -q -r nearest '" + path("overviews.tif") + "' 2");
    const Grid half = everySecondPixel(grid);
    TiffReadFile file(&codec(), fileSpec(path("overviews.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(rows.get());
    ASSERT_NE(reduced, nullptr);
    // The size has to be set before the rows are read. It equals that of the reduced page, and
    // reduced points to the iterator that rows owns.
    reduced->setOutputSize(Size(20, 10));
    EXPECT_EQ(lumora_test::readRows(*reduced), gridRows(half));
}
