// Files stored big-endian ("MM") read like their little-endian twins: every
// sample of 16 and 32 bits arrives in the machine's order through every way
// rows leave a frame (row iterators, sub-regions, band readers, reduced
// pages), for files libtiff writes in both orders and for the big-endian
// files of GDAL and tiffcp.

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

class TiffByteOrderTest : public TiffSessionTest {
protected:
    // Opens the file and keeps it in file_, since the frame reads from it. The next call closes
    // the file opened before, so an earlier frame must not be used after that; the tests hold one
    // frame at a time and let it go before they call again.
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& file, int index)
    {
        file_.reset(new TiffReadFile(&codec(), fileSpec(file), nullptr));
        return std::unique_ptr<ReadImageFileFrameInterface>(file_->newFrame(index));
    }

    // True for the letters MM at the start. Files of up to 2 bytes give false without a look at
    // their contents.
    static bool isBigEndian(const std::string& file)
    {
        const Bytes bytes = readBytes(file);
        return bytes.size() > 2 && bytes[0] == 'M' && bytes[1] == 'M';
    }

    std::unique_ptr<TiffReadFile> file_;
};

// The layout in tiles of 16 x 16; the last column and row of them are partial.
Layout tiles(Layout l)
{
    // An image of 37 x 11 becomes three tiles side by side, 48 x 16 pixels with the padding;
    // readers must drop the 11 columns and 5 rows beyond the image.
    l.tileWidth = l.tileLength = 16;
    return l;
}

// The given sample of every pixel of the written rows, bytes wide.
lumora_test::Rows samplesOf(const Layout& l, const std::vector<uint8_t>& data, int sample, int bytes)
{
    // The written data holds the samples of a pixel side by side, also for layouts stored as
    // separate planes, so one sample is picked out by stride. With 3 samples of 2 bytes, sample 1
    // of pixel 2 starts at (2 x 3 + 1) x 2 = 14 and ends before 16. Samples must fill whole bytes,
    // as the arithmetic has no bit offsets.
    lumora_test::Rows rows;
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint8_t* row = data.data() + y * l.rowBytes();
        rows.emplace_back();
        for (uint32_t x = 0; x < l.width; ++x)
            rows.back().insert(rows.back().end(), row + (x * l.samples + sample) * bytes,
                               row + (x * l.samples + sample + 1) * bytes);
    }
    return rows;
}

} // namespace

// libtiff writes the machine's samples in the file's order ("wb" big-endian,
// "wl" little-endian); both files give back the samples written.
TEST_F(TiffByteOrderTest, BothByteOrdersGiveTheSamplesWrittenThroughEveryReader)
{
    const auto grey = [](uint16_t bits, uint16_t format, uint16_t compression) {
        return with(layout(37, 11, bits, 1, PHOTOMETRIC_MINISBLACK, compression), [&](Layout& l) {
            l.sampleFormat = format;
            // 11 rows make strips of 4, 4 and 3, so the last one is short.
            l.rowsPerStrip = 4;
        });
    };
    struct Case {
        const char* name;
        Layout layout;
        // Whether band reads are expected: true for the layouts of one sample a pixel, false for
        // those of three.
        bool bands;
    } cases[] = {
        {"UInt16 strips", grey(16, SAMPLEFORMAT_UINT, COMPRESSION_NONE), true},
        {"UInt16 deflate strips", grey(16, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE), true},
        {"Int16 strips", grey(16, SAMPLEFORMAT_INT, COMPRESSION_NONE), true},
        {"Int32 strips", grey(32, SAMPLEFORMAT_INT, COMPRESSION_NONE), true},
        {"Float32 strips", grey(32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE), true},
        {"Float32 LZW strips", grey(32, SAMPLEFORMAT_IEEEFP, COMPRESSION_LZW), true},
        {"UInt16 one strip", with(grey(16, SAMPLEFORMAT_UINT, COMPRESSION_NONE), [](Layout& l) { l.rowsPerStrip = 11; }),
         true},
        {"three 16-bit samples", with(layout(21, 7, 16, 3, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.rowsPerStrip = 3; }),
         false},
        {"three 16-bit planes", with(layout(21, 7, 16, 3, PHOTOMETRIC_MINISBLACK), [](Layout& l) {
             l.planar = PLANARCONFIG_SEPARATE;
             l.rowsPerStrip = 3;
         }),
         false},
        {"UInt16 tiles", tiles(grey(16, SAMPLEFORMAT_UINT, COMPRESSION_NONE)), true},
        {"Int32 tiles", tiles(grey(32, SAMPLEFORMAT_INT, COMPRESSION_NONE)), true},
        {"Float32 deflate tiles", tiles(grey(32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE)), true},
        {"three 16-bit planes in tiles", tiles(with(layout(21, 7, 16, 3, PHOTOMETRIC_MINISBLACK), [](Layout& l) {
             l.planar = PLANARCONFIG_SEPARATE;
         })),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern is in the machine's order and gives the expected values for both files, so a
        // swap missed or done twice shows up as wrong samples.
        const std::vector<uint8_t> data = patternData(c.layout);
        const int bytes = c.layout.bits / 8;
        for (const char* mode : {"wb", "wl"}) {
            SCOPED_TRACE(mode);
            const std::string file = path(std::string(mode) + ".tif");
            // libtiff swaps the buffer it writes from; each file gets its own copy.
            ASSERT_TRUE(writeTiff(file, c.layout, data, mode));
            // Makes sure the file has the order its mode asks for; otherwise the comparison would
            // say nothing about swapping.
            ASSERT_EQ(isBigEndian(file), mode[1] == 'b');
            // Each sample is a frame of its own, with the frame index equal to the sample number:
            // the layouts of three samples give frames 0, 1 and 2.
            for (int sample = 0; sample < c.layout.samples; ++sample) {
                SCOPED_TRACE(sample);
                auto frame = frameOf(file, sample);
                ASSERT_NE(frame, nullptr);
                expectEveryReaderGives(*frame, samplesOf(c.layout, data, sample, bytes), bytes, c.bands);
            }
        }
    }
}

TEST_F(TiffByteOrderTest, BigEndianFilesOfGdalAndTiffcpGiveGdalsValues)
{
    if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("tiffcp"))
        GTEST_SKIP() << "gdal_translate (gdal-bin) and tiffcp (libtiff-tools) make the files";
    for (GridSample sample : {GridSample::UInt16, GridSample::Int16, GridSample::Int32, GridSample::Float32}) {
        SCOPED_TRACE(gdalTypeName(sample));
        const Grid grid = makeGrid(sample, 37, 11);
        const lumora_test::Rows expected = gridRows(grid);
        const int bytes = sampleBytes(sample);
        for (const char* blocks : {"-co BLOCKYSIZE=4", "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16"}) {
            SCOPED_TRACE(blocks);
            ASSERT_TRUE(gdalTiffOfGrid(path("gdal.tif"), grid, "-co ENDIANNESS=BIG " + std::string(blocks)));
            // Left to itself GDAL writes the machine's order, so this file is the source for
            // tiffcp and also the little-endian case of the loop below. The -B makes tiffcp write
            // big-endian, and -c none keeps the copy uncompressed.
            ASSERT_TRUE(gdalTiffOfGrid(path("little.tif"), grid, blocks));
            lumora_test::commandOutput("tiffcp -B -c none '" + path("little.tif") + "' '" + path("tiffcp.tif") + "'");
            for (const char* name : {"gdal.tif", "tiffcp.tif", "little.tif"}) {
                SCOPED_TRACE(name);
                ASSERT_EQ(isBigEndian(path(name)), std::string(name) != "little.tif");
                auto frame = frameOf(path(name), 0);
                ASSERT_NE(frame, nullptr);
                expectEveryReaderGives(*frame, expected, bytes, true);
            }
        }
    }
}

// GDAL's overviews of a big-endian file are reduced pages in the same order.
TEST_F(TiffByteOrderTest, ReducedPagesOfABigEndianFileGiveTheirSamplesInTheMachinesOrder)
{
    if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdaladdo"))
        GTEST_SKIP() << "gdal_translate and gdaladdo (gdal-bin) make the file";
    const Grid grid = makeGrid(GridSample::UInt16, 40, 20);
    ASSERT_TRUE(gdalTiffOfGrid(path("big.tif"), grid, "-co ENDIANNESS=BIG"));
    lumora_test::commandOutput("gdaladdo -q -r nearest '" + path("big.tif") + "' 2");
    ASSERT_TRUE(isBigEndian(path("big.tif")));
    const Grid half = everySecondPixel(grid);

    auto frame = frameOf(path("big.tif"), 0);
    ASSERT_NE(frame, nullptr);
    // Asking first separates a reduced page that was not found from an iterator that lacks the
    // interface cast to below.
    ASSERT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(rows.get());
    ASSERT_NE(reduced, nullptr);
    reduced->setOutputSize(Size(20, 10));
    EXPECT_EQ(lumora_test::readRows(*reduced), gridRows(half));
    // Clearing the size takes the same iterator back to the full page after the reduced rows were
    // read to their end: 20 rows of 80 bytes follow 10 rows of 40.
    reduced->clearOutputSize();
    EXPECT_EQ(lumora_test::readRows(*reduced), gridRows(grid));
}
