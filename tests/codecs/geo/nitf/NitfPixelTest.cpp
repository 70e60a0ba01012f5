// Reading an image's samples through the data set and the frames' row
// iterators: uncompressed blocks and spans of every image mode and sample
// size, bit-packed samples, composite pixels, block masks with pad values,
// VQ blocks, and JPEG blocks with and without their own tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;

namespace {

using Samples = std::vector<std::vector<uint64_t>>;

// Row r of a band as the row iterators deliver it: samples in host order.
Bytes expectedRow(const std::vector<uint64_t>& samples, int columns, int r, int nbpp, int first = 0, int last = -1)
{
    // A negative last stands for the last column of the image, so callers that want whole rows
    // leave out both ends.
    if (last < 0)
        last = columns - 1;
    Bytes row;
    if (nbpp == 1) {
        // The size is the number of samples divided by 8 and rounded up: columns 3 to 27 are 25
        // samples, and (24 + 8) / 8 = 4 bytes. Bits left over at the end stay 0.
        row.assign(size_t(last - first + 8) / 8, 0);
        for (int c = first; c <= last; ++c)
            if (samples[size_t(r) * size_t(columns) + size_t(c)])
                row[size_t(c - first) / 8] = static_cast<unsigned char>(row[size_t(c - first) / 8] | 0x80 >> ((c - first) % 8));
        return row;
    }
    // A 12-bit sample is delivered in a 16-bit word, so it takes 2 bytes here although it is
    // packed in the file.
    const int bytes = nbpp == 12 ? 2 : nbpp / 8;
    for (int c = first; c <= last; ++c) {
        const uint64_t value = samples[size_t(r) * size_t(columns) + size_t(c)];
        // The low byte goes first, the order of a little-endian host: 0x0102 becomes 02 01, where
        // the file stores 01 02.
        for (int i = 0; i < bytes; ++i)
            row.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    return row;
}

// The last byte is the opaque alpha that the reader adds to each composite pixel.
Bytes composite(unsigned char r, unsigned char g, unsigned char b) { return Bytes{r, g, b, 255}; }

class NitfPixelTest : public NitfTest {
protected:
    std::string single(const NitfImage& image, const std::string& name = "image.ntf")
    {
        NitfFile file;
        file.images.push_back(image);
        return fixture(name, file);
    }
};

TEST_F(NitfPixelTest, UncompressedSamplesOfEveryModeAndSize)
{
    for (char imode : {'S', 'B', 'P', 'R'})
        for (int nbpp : {8, 16, 32, 64, 1, 12}) {
            // The bit-packed sizes are tried with modes S and B, where the samples of one band in
            // a block lie in a single run. P and R interleave the bands inside a block and are
            // left to whole-byte samples, which makes 20 images in all.
            if ((nbpp == 1 || nbpp == 12) && (imode == 'P' || imode == 'R'))
                continue;
            const int bands = 2;
            // 13 rows and 21 columns in blocks 8 wide and 5 high give 3 x 3 blocks. The last
            // column of blocks holds 5 image columns and the last row 3 image rows, so padding
            // inside blocks has to be skipped in each mode.
            const NitfImage image = patternImage(13, 21, bands, nbpp, imode, 8, 5);
            const std::string name = single(image);
            // The image is not marked as colour, so its bands are not merged and band b is read as
            // frame b.
            for (int b = 0; b < bands; ++b) {
                const Rows rows = frameRows(name, b);
                ASSERT_EQ(rows.size(), 13u) << imode << nbpp;
                const std::vector<uint64_t> samples = patternSamples(13, 21, nbpp, b);
                for (int r = 0; r < 13; ++r) {
                    const Bytes expected = expectedRow(samples, 21, r, nbpp);
                    // The comparison covers as many bytes as the samples fill, 3 for 21 one-bit
                    // samples or 42 for 12-bit ones, and leaves out whatever a row holds beyond
                    // them.
                    ASSERT_EQ(Bytes(rows[size_t(r)].begin(), rows[size_t(r)].begin() + long(expected.size())),
                              expected)
                        << "mode " << imode << ", " << nbpp << " bits, band " << b << ", row " << r;
                }
            }
        }
}

// Rows are read a strip at a time: strips that end inside a row of blocks,
// rows of blocks that end inside a strip, partial blocks, and a region
// changed between two passes read the samples of every image mode.
TEST_F(NitfPixelTest, StripsOfRowsAcrossBlocksAndRegions)
{
    const int rows = 320, columns = 4200, bands = 2;
    for (char imode : {'S', 'B', 'P', 'R'}) {
        SCOPED_TRACE(imode);
        // Blocks 2048 wide and 300 high split 4200 columns into 2048, 2048 and 104, and 320 rows
        // into 300 and 20.
        const std::string name = single(patternImage(rows, columns, bands, 8, imode, 2048, 300));
        std::unique_ptr<Imbra::ReadImageFileInterface> file = open(name);
        for (int b = 0; b < bands; ++b) {
            const std::vector<uint64_t> samples = patternSamples(rows, columns, 8, b);
            std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(b));
            std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
            auto* region = dynamic_cast<Imbra::SubRegionRowIteratorInterface*>(iterator.get());
            ASSERT_NE(region, nullptr);
            // The first window is the whole image. The second crosses all three columns of blocks
            // and the block edge at row 300, starting and ending inside blocks. The third is 3
            // rows by 2 columns around the corner at row 300, column 2048, where four blocks meet.
            const struct {
                int firstRow, firstColumn, lastRow, lastColumn;
            } windows[] = {{0, 0, rows - 1, columns - 1}, {100, 1000, 310, 4150}, {299, 2047, 301, 2048}};
            for (const auto& w : windows) {
                // The same iterator serves all three windows, so setting a new region must discard
                // the rows it still holds from the last pass. Leftovers would show as samples from
                // the wrong place.
                region->setRegionStart(w.firstRow, w.firstColumn);
                region->setRegionEnd(w.lastRow, w.lastColumn);
                const Rows got = readRows(*region);
                ASSERT_EQ(int(got.size()), w.lastRow - w.firstRow + 1);
                // Mismatches are counted and checked once per window, since an assertion for each
                // of the 1,344,000 samples of the whole image would be slow and a failure would
                // flood the log.
                int mismatches = 0;
                for (int r = w.firstRow; r <= w.lastRow; ++r)
                    for (int c = w.firstColumn; c <= w.lastColumn; ++c)
                        mismatches += got[size_t(r - w.firstRow)][size_t(c - w.firstColumn)] !=
                                      samples[size_t(r) * columns + size_t(c)];
                EXPECT_EQ(mismatches, 0) << "band " << b << ", rows from " << w.firstRow;
            }
        }
    }
}

TEST_F(NitfPixelTest, SpansAreClampedAndBlocksComeInHostOrder)
{
    NitfImage image = patternImage(4, 6, 1, 16, 'B', 4, 4);
    image.nbpr = 2;
    // The samples are replaced by zeros for two blocks of 4 x 4 at 2 bytes each, 64 bytes in all.
    // The first sample is then stored high byte first as 01 02 and must come back as the number
    // 0x0102.
    image.data = Bytes(2 * 4 * 4 * 2, 0);
    image.data[0] = 0x01;
    image.data[1] = 0x02;
    NITFDataSet dataSet(fileSpec(single(image)));
    uint16_t samples[16] = {};
    // Columns -5 to 99 are clamped to 0 to 5, so 6 samples land in a buffer of 16; taken literally
    // the span would overrun it. A return of 0 means the samples were read.
    EXPECT_EQ(dataSet.readRowSpan(0, 0, -5, 99, samples), 0);
    EXPECT_EQ(samples[0], 0x0102);
    // Clamping does not rescue a span with no columns: first after last is refused with 2. So is
    // row 4 in the next call, the image ending at row 3.
    EXPECT_EQ(dataSet.readRowSpan(0, 0, 3, 2, samples), 2);
    EXPECT_EQ(dataSet.readRowSpan(0, 4, 0, 3, samples), 2);
    EXPECT_EQ(dataSet.readBlock(0, 0, 0, samples), 0);
    EXPECT_EQ(samples[0], 0x0102);
    // There are two blocks across, 0 and 1, so block 2 does not exist. The two calls after it name
    // a block that does exist but ask for a kind of data the image does not hold, and are answered
    // with 2 as well.
    EXPECT_EQ(dataSet.readBlock(0, 2, 0, samples), 2);
    EXPECT_EQ(dataSet.readBitBlock(0, 0, 0, samples), 2);     // not bit-packed
    EXPECT_EQ(dataSet.readVQBlock(0, 0, 0, reinterpret_cast<unsigned char*>(samples)), 2);

    // A 1-bit sub-region starting at column 3 puts column 3 in the top bit.
    const NitfImage bits = patternImage(9, 30, 1, 1, 'B', 16, 4);
    const std::string name = single(bits, "bits.ntf");
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(name);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_TRUE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::SubRegionRows));
    std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
    auto* region = dynamic_cast<Imbra::SubRegionRowIteratorInterface*>(iterator.get());
    ASSERT_NE(region, nullptr);
    // Rows 2 to 5 cross the block edge at row 4 and columns 3 to 27 the one at column 16. As 3 is
    // not a multiple of 8, each sample has to be shifted to a new bit position rather than copied
    // by bytes.
    region->setRegionStart(2, 3);
    region->setRegionEnd(5, 27);
    EXPECT_EQ(region->numberOfRows(), 4);
    EXPECT_EQ(region->numberOfColumns(), 25);
    const Rows rows = readRows(*region);
    const std::vector<uint64_t> samples1 = patternSamples(9, 30, 1, 0);
    for (int r = 0; r < 4; ++r) {
        // Region row r is image row r + 2. The expected 25 bits fill 4 bytes, the last of which
        // carries a single sample in its top bit.
        const Bytes expected = expectedRow(samples1, 30, r + 2, 1, 3, 27);
        EXPECT_EQ(Bytes(rows[size_t(r)].begin(), rows[size_t(r)].begin() + long(expected.size())), expected) << r;
    }
}

TEST_F(NitfPixelTest, CompositePixelsOfRGBAndYCbCrImages)
{
    // Bands stored red first, and blue first as their letters say.
    struct Order {
        std::vector<std::string> letters;
        int red, green, blue;
    };
    // The numbers are the stored positions of the red, green and blue bands. For the letters B, G,
    // R red is band 2, so the pixels come out right only if the reader goes by the letters and not
    // by the storage order.
    for (const Order& order : {Order{{"R", "G", "B"}, 0, 1, 2}, Order{{"B", "G", "R"}, 2, 1, 0}})
        for (char imode : {'B', 'P', 'S', 'R'}) {
            const std::string what =
                std::string(1, imode) + " " + order.letters[0] + order.letters[1] + order.letters[2];
            NitfImage image = patternImage(6, 10, 3, 8, imode, 4, 4);
            image.irep = "RGB";
            image.bands.clear();
            for (const std::string& letter : order.letters)
                image.bands.push_back(NitfBand{letter, "", {}});
            const std::string name = single(image);
            const Rows rows = frameRows(name);
            ASSERT_EQ(rows.size(), 6u) << what;
            // Three bands make one frame here, and 10 columns of 4 bytes give 40 bytes a row.
            ASSERT_EQ(rows[0].size(), 40u);
            // The sample lists are put in the order red, green, blue whatever the storage order,
            // so the comparison below is the same for both orders.
            const Samples samples = {patternSamples(6, 10, 8, order.red), patternSamples(6, 10, 8, order.green),
                                     patternSamples(6, 10, 8, order.blue)};
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < 10; ++c) {
                    const size_t i = size_t(r) * 10 + size_t(c);
                    ASSERT_EQ(Bytes(rows[size_t(r)].begin() + 4 * c, rows[size_t(r)].begin() + 4 * c + 4),
                              composite(uint8_t(samples[0][i]), uint8_t(samples[1][i]), uint8_t(samples[2][i])))
                        << what << " " << r << " " << c;
                }
            NITFDataSet dataSet(fileSpec(name));
            uint32_t block[16] = {};
            EXPECT_EQ(dataSet.readBlock(0, 0, 0, block), 0);
            // A block of composite pixels is read as 32-bit words with alpha in the top byte and
            // red in the lowest. On a little-endian host this is the byte order R, G, B, 255 of
            // the rows.
            EXPECT_EQ(block[0] >> 24, 255u);
            EXPECT_EQ(block[0] & 0xFF, samples[0][0]) << what;
        }

    NitfImage ycc = patternImage(2, 2, 3, 8, 'P', 2, 2);
    ycc.irep = "YCbCr601";
    ycc.bands = {NitfBand{"Y", "", {}}, NitfBand{"Cb", "", {}}, NitfBand{"Cr", "", {}}};
    // Image mode P stores the three components of a pixel side by side, so these 12 bytes are the
    // four pixels listed again below. The first and last have neutral Cb and Cr of 128; the two
    // between are strongly coloured, so a channel may leave 0 to 255 and need the clamp.
    ycc.data = {100, 128, 128, 200, 90, 240, 20, 255, 0, 255, 128, 128};
    const Rows rows = frameRows(single(ycc, "ycc.ntf"));
    ASSERT_EQ(rows.size(), 2u);
    const unsigned char pixels[4][3] = {{100, 128, 128}, {200, 90, 240}, {20, 255, 0}, {255, 128, 128}};
    for (int i = 0; i < 4; ++i) {
        int r = 0, g = 0, b = 0;
        ycbcrToRGB(pixels[i][0], pixels[i][1], pixels[i][2], r, g, b);
        const Bytes expected = composite(uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                                         uint8_t(std::clamp(b, 0, 255)));
        // Pixel i of the 2 x 2 image is at row i / 2, column i % 2, so pixel 3 is the second one
        // of the second row.
        EXPECT_EQ(Bytes(rows[size_t(i / 2)].begin() + 4 * (i % 2), rows[size_t(i / 2)].begin() + 4 * (i % 2) + 4),
                  expected)
            << i;
    }
}

TEST_F(NitfPixelTest, MissingBlocksReadThePadValue)
{
    NitfImage image = patternImage(8, 8, 1, 16, 'B', 4, 4);
    image.ic = "NM";
    BlockMask mask;
    // The blocks are listed row by row, so the top right and the bottom left of the four are
    // missing.
    mask.missing = {false, true, true, false};
    mask.padBits = 16;
    mask.padValue = 0xBEEF;
    // A block takes 4 x 4 samples of 2 bytes, 32 bytes. The data is cut at that size so that
    // maskedData can treat the blocks one at a time.
    image.data = maskedData(splitBlocks(image.data, 32), mask);
    const std::string name = single(image);
    const Rows rows = frameRows(name);
    const std::vector<uint64_t> samples = patternSamples(8, 8, 16, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // A pixel is in a missing block when exactly one of the two conditions holds. Row 1,
            // column 6 gives true != false, so it must read 0xBEEF; row 1, column 2 gives true !=
            // true and keeps its sample.
            const bool missing = (r < 4) != (c < 4);
            const uint16_t value = missing ? 0xBEEF : uint16_t(samples[size_t(r) * 8 + size_t(c)]);
            uint16_t got = 0;
            // The row is a byte buffer, so the sample is copied out with memcpy and not read
            // through a cast pointer, which could break the alignment and aliasing rules.
            std::memcpy(&got, rows[size_t(r)].data() + 2 * c, 2);
            ASSERT_EQ(got, value) << r << " " << c;
        }
    NITFDataSet dataSet(fileSpec(name));
    uint16_t block[16] = {};
    // A missing block is told apart from a failed one: the return is 1, not 2, and the buffer is
    // still filled with the pad value down to its last sample.
    EXPECT_EQ(dataSet.readBlock(0, 1, 0, block), 1);
    EXPECT_EQ(block[15], 0xBEEF);

    // A composite frame without a pad value reads black opaque pixels there.
    NitfImage rgb = patternImage(8, 8, 3, 8, 'B', 4, 4);
    rgb.irep = "RGB";
    rgb.ic = "NM";
    rgb.bands = {NitfBand{"R", "", {}}, NitfBand{"G", "", {}}, NitfBand{"B", "", {}}};
    // The mask starts afresh so that the pad value 0xBEEF does not carry over into this image. A
    // block is now 4 x 4 x 3 = 48 bytes.
    mask = BlockMask();
    mask.missing = {true, false, false, false};
    rgb.data = maskedData(splitBlocks(rgb.data, 48), mask);
    const Rows colour = frameRows(single(rgb, "rgb.ntf"));
    EXPECT_EQ(Bytes(colour[0].begin(), colour[0].begin() + 4), composite(0, 0, 0));
    // Byte 16 is column 4, the first pixel of the second block. It must not be black, which shows
    // that the missing block alone is blanked.
    EXPECT_NE(Bytes(colour[0].begin() + 16, colour[0].begin() + 20), composite(0, 0, 0));

    // A truncated file reads what is there and fills the rest.
    NitfFile file;
    file.images.push_back(patternImage(8, 8, 1, 8, 'B', 8, 8));
    Bytes bytes = file.write().bytes;
    // The image data ends the file, so dropping 40 of its 64 bytes leaves 24, which is rows 0 to
    // 2. Row 2 is therefore the last with its own samples, and row 7 must read 0.
    bytes.resize(bytes.size() - 40);
    const Rows cut = frameRows(fixture("cut.ntf", bytes));
    ASSERT_EQ(cut.size(), 8u);
    EXPECT_EQ(cut[2], expectedRow(patternSamples(8, 8, 8, 0), 8, 2, 8));
    EXPECT_EQ(cut[7], Bytes(8, 0));
}

TEST_F(NitfPixelTest, VQBlocksExpandThroughTheLookUpTables)
{
    // Each code stands for a cell of 4 x 4 pixels, so 64 x 64 codes fill a block of 256 x 256.
    // Numbering the codes by position uses each of the 4096 table entries once.
    const std::string name = fixture("vq.ntf", rpfVQFile([](int row, int column) { return (row * 64 + column) % 4096; }));
    NITFDataSet dataSet(fileSpec(name));
    ASSERT_EQ(dataSet.frameCount(), 1);
    const std::vector<Bytes> tables = vqTables();
    std::vector<unsigned char> block(256 * 256);
    EXPECT_EQ(dataSet.readVQBlock(0, 0, 0, block.data()), 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Each of the four tables gives one line of a cell, 4 pixels per code. Pixel y = 5, x
            // = 10 is in cell row 1, column 2: code 1 * 64 + 2 = 66, so its value is entry 4 * 66
            // + 2 = 266 of table 1.
            const int code = (y / 4 * 64 + x / 4) % 4096;
            ASSERT_EQ(block[size_t(y) * 256 + size_t(x)], tables[size_t(y % 4)][size_t(4 * code + x % 4)]) << y << " " << x;
        }
    const Rows rows = frameRows(name);
    ASSERT_EQ(rows.size(), 256u);
    EXPECT_EQ(Bytes(rows[77].begin(), rows[77].begin() + 256), Bytes(block.begin() + 77 * 256, block.begin() + 78 * 256));

    const std::string zeros = fixture("zeros.ntf", rpfVQFile([](int, int) { return 0; }));
    NITFDataSet zero(fileSpec(zeros));
    EXPECT_EQ(zero.readVQBlock(0, 0, 0, block.data()), 0);
    // With code 0 throughout, each cell repeats the first entry of the tables. Column 9 is the
    // second pixel of its cell, so line y must show entry 1 of table y % 4.
    for (int y = 0; y < 256; ++y)
        ASSERT_EQ(block[size_t(y) * 256 + 9], tables[size_t(y % 4)][1]) << y;
    std::fill(block.begin(), block.end(), 0xEE);
    EXPECT_EQ(zero.readVQBlock(0, 1, 0, block.data()), 0);    // the second block holds codes 0 too
    EXPECT_EQ(zero.readVQBlock(0, 2, 0, block.data()), 2);

    // Without its look-up tables, or with blocks other than 256 x 256, a VQ image gives no frame.
    EXPECT_EQ(NITFDataSet(fileSpec(fixture("notables.ntf", rpfVQFile([](int, int) { return 0; }, false)))).frameCount(), 0);
}

TEST_F(NitfPixelTest, JpegBlocksOfOneBandAcrossPartialBlocks)
{
    // 1000 columns in blocks of 256: the last block gives 232 columns.
    NitfImage image;
    image.rows = 20;
    image.columns = 1000;
    // Four blocks of 256 cover 1024 columns, and the blocks are 24 rows high for an image of 20,
    // so both the right and the bottom edge cut through a block.
    image.nbpr = 4;
    image.nppbh = 256;
    image.nppbv = 24;
    image.ic = "C3";
    image.comrat = "00.2";
    std::vector<Bytes> expected;
    for (int c = 0; c < 4; ++c) {
        Bytes pixels(256 * 24);
        // The slope along a row is c + 1, so it differs from block to block and blocks in the
        // wrong order would be noticed. Values above 255 wrap in the cast.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>((i % 256) * (c + 1) + i / 256 * 5);
        const Bytes stream = jpegStream(256, 24, 1, pixels);
        int w = 0, h = 0, n = 0;
        // JPEG does not keep the samples exact, so the expected pixels are those decoded from the
        // stream and not the ones it was made from.
        expected.push_back(jpegPixels(stream, w, h, n));
        // The streams follow one another with no table of offsets, so reading block 3 requires
        // finding where the three before it end.
        image.data.insert(image.data.end(), stream.begin(), stream.end());
    }
    const std::string name = single(image);
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(name);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    // This image offers neither regions nor direct tiles and is read by rows alone. The
    // single-block JPEG image in the colour test does offer direct tiles.
    EXPECT_FALSE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::SubRegionRows));
    EXPECT_FALSE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::DirectTiles));
    const Rows rows = frameRows(name);
    ASSERT_EQ(rows.size(), 20u);
    ASSERT_EQ(rows[0].size(), 1000u);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 1000; ++c)
            ASSERT_EQ(rows[size_t(r)][size_t(c)], expected[size_t(c / 256)][size_t(r) * 256 + size_t(c % 256)]) << r << " " << c;
}

// The default quantisation table of COMRAT quality level 2.
const unsigned short kLevelTwo[64] = {8,  36,  36,  36,  39,  45,  53,  65,  36,  36,  36,  37,  41,  47,  56,  68,
                                      36, 36,  38,  42,  47,  54,  64,  78,  36,  37,  42,  50,  59,  69,  81,  98,
                                      39, 41,  47,  59,  63,  89,  108, 130, 45,  47,  54,  69,  89,  115, 144, 178,
                                      53, 56,  64,  81,  108, 144, 190, 243, 65,  68,  78,  98,  130, 178, 243, 255};

TEST_F(NitfPixelTest, JpegStreamsWithoutTablesTakeTheComratDefaults)
{
    NitfImage image;
    image.rows = image.columns = 16;
    image.ic = "C3";
    Bytes pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 % 251);
    JpegOptions options;
    // Both streams are quantised with the level 2 table. The full one carries it, the abbreviated
    // one leaves its tables out, so decoding the latter properly depends on the reader supplying
    // the same values; the size check confirms that something was left out.
    options.quantisation = kLevelTwo;
    const Bytes full = jpegStream(16, 16, 1, pixels, options);
    options.abbreviated = true;
    const Bytes abbreviated = jpegStream(16, 16, 1, pixels, options);
    ASSERT_LT(abbreviated.size(), full.size());
    int w = 0, h = 0, n = 0;
    const Bytes expected = jpegPixels(full, w, h, n);
    image.data = abbreviated;
    image.comrat = "00.2";
    // Bytes 80 to 95 are row 5 of the 16 x 16 image. The match with the full stream's pixels holds
    // only when COMRAT 00.2 leads to the table used for encoding.
    EXPECT_EQ(frameRows(single(image, "level2.ntf"))[5], Bytes(expected.begin() + 80, expected.begin() + 96));
    image.comrat = "00.7";
    // The same stream under 00.7 gives a row of zeros instead of pixels scaled by the wrong table.
    EXPECT_EQ(frameRows(single(image, "level7.ntf"))[5], Bytes(16, 0));

    // A block of the wrong size is not decoded.
    image.data = full;
    // The stream still decodes to 16 x 16 while the subheader now states a block of 8 x 8. The
    // buffer below has room for 64 bytes, so writing out all 256 would overrun it.
    image.rows = image.columns = 8;
    image.nppbh = image.nppbv = 8;
    NITFDataSet dataSet(fileSpec(single(image, "size.ntf")));
    unsigned char block[64];
    EXPECT_EQ(dataSet.readJpegBlock(0, 0, 0, block), 2);
    // The buffer was never initialised, so the zeros prove that the reader clears the block even
    // when it refuses the stream.
    EXPECT_EQ(Bytes(block, block + 64), Bytes(64, 0));
}

TEST_F(NitfPixelTest, JpegColourFromInterleavedAndSeparateStreams)
{
    const int side = 16;
    Bytes rgb(side * side * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 13 % 256);

    // Image mode P: one three-component stream.
    NitfImage interleaved;
    interleaved.rows = interleaved.columns = side;
    interleaved.ic = "C3";
    interleaved.imode = 'P';
    interleaved.irep = "RGB";
    interleaved.bands = {NitfBand{"R", "", {}}, NitfBand{"G", "", {}}, NitfBand{"B", "", {}}};
    interleaved.data = jpegStream(side, side, 3, rgb);
    int w = 0, h = 0, n = 0;
    const Bytes decoded = jpegPixels(interleaved.data, w, h, n);
    const Rows rows = frameRows(single(interleaved, "p.ntf"));
    ASSERT_EQ(rows.size(), size_t(side));
    for (int c = 0; c < side; ++c) {
        // The decoded pixels are 3 bytes each with no alpha, so column c of row 3 starts at 3 * (3
        // * 16 + c); column 2 is at byte 150.
        const unsigned char* p = decoded.data() + 3 * (3 * side + c);
        EXPECT_EQ(Bytes(rows[3].begin() + 4 * c, rows[3].begin() + 4 * c + 4), composite(p[0], p[1], p[2])) << c;
    }

    // Image mode S: three grey streams.
    NitfImage separate = interleaved;
    separate.imode = 'S';
    separate.data.clear();
    std::vector<Bytes> planes;
    for (int k = 0; k < 3; ++k) {
        Bytes plane(side * side);
        // Plane k takes each third byte starting at k. The planes are compressed one by one and
        // appended in band order, which is the layout the reader has to expect for mode S.
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = rgb[3 * i + size_t(k)];
        const Bytes stream = jpegStream(side, side, 1, plane);
        planes.push_back(jpegPixels(stream, w, h, n));
        separate.data.insert(separate.data.end(), stream.begin(), stream.end());
    }
    const std::string name = single(separate, "s.ntf");
    const Rows colour = frameRows(name);
    for (int c = 0; c < side; ++c) {
        const size_t i = 5 * side + size_t(c);
        EXPECT_EQ(Bytes(colour[5].begin() + 4 * c, colour[5].begin() + 4 * c + 4),
                  composite(planes[0][i], planes[1][i], planes[2][i]))
            << c;
    }
    // Its direct tile is the same block.
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(name);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_TRUE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::DirectTiles));
    auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(frame.get());
    ASSERT_NE(tiles, nullptr);
    // The tile size is the block's side of 16, even though 64 is passed in.
    EXPECT_EQ(tiles->tileSize(64), side);
    std::vector<char> tile(side * side * 4);
    EXPECT_TRUE(tiles->readTile(0, 0, tile.data()));
    // At 4 bytes a pixel and 16 pixels a line, row 5 is bytes 320 to 383 of the tile.
    EXPECT_EQ(Bytes(tile.begin() + 4 * 5 * side, tile.begin() + 4 * 6 * side), colour[5]);

    // Bands marked blue first give their colours by the letters, in a
    // stream of three components or in three streams, rows and tiles alike.
    const std::vector<NitfBand> blueFirst = {NitfBand{"B", "", {}}, NitfBand{"G", "", {}}, NitfBand{"R", "", {}}};
    // The copies keep the compressed data and change just the band letters, so the first component
    // is now blue. Each expected pixel is therefore the earlier one with red and blue exchanged.
    NitfImage reversed = interleaved;
    reversed.bands = blueFirst;
    NitfImage reversedSeparate = separate;
    reversedSeparate.bands = blueFirst;
    for (const NitfImage* image : {&reversed, &reversedSeparate}) {
        const bool sequential = image->imode == 'S';
        const std::string reversedName = single(*image, sequential ? "bgr-s.ntf" : "bgr-p.ntf");
        const Rows reversedRows = frameRows(reversedName);
        ASSERT_EQ(reversedRows.size(), size_t(side)) << image->imode;
        for (int c = 0; c < side; ++c) {
            const size_t i = 5 * side + size_t(c);
            const Bytes expected = sequential ? composite(planes[2][i], planes[1][i], planes[0][i])
                                              : composite(decoded[3 * i + 2], decoded[3 * i + 1], decoded[3 * i]);
            EXPECT_EQ(Bytes(reversedRows[5].begin() + 4 * c, reversedRows[5].begin() + 4 * c + 4), expected)
                << image->imode << " " << c;
        }
        std::unique_ptr<Imbra::ReadImageFileInterface> reversedFile = open(reversedName);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> reversedFrame(reversedFile->newFrame(0));
        auto* reversedTiles = dynamic_cast<Imbra::DirectTileReadInterface*>(reversedFrame.get());
        ASSERT_NE(reversedTiles, nullptr) << image->imode;
        // The tile is checked against the rows just verified, so a reader that ordered the colours
        // in one path and not in the other would fail here.
        EXPECT_TRUE(reversedTiles->readTile(0, 0, tile.data()));
        EXPECT_EQ(Bytes(tile.begin() + 4 * 5 * side, tile.begin() + 4 * 6 * side), reversedRows[5]) << image->imode;
    }

    // A masked JPEG image with a missing block reads 0 there.
    NitfImage masked = interleaved;
    masked.ic = "M3";
    // The image becomes two blocks, one above the other, both made from the same stream. The upper
    // one is marked missing.
    masked.rows = 2 * side;
    masked.nbpc = 2;
    masked.nppbv = side;
    BlockMask mask;
    mask.missing = {true, false};
    masked.data = maskedData({interleaved.data, interleaved.data}, mask);
    const Rows maskedRows = frameRows(single(masked, "m3.ntf"));
    ASSERT_EQ(maskedRows.size(), size_t(2 * side));
    EXPECT_EQ(Bytes(maskedRows[3].begin(), maskedRows[3].begin() + 4), composite(0, 0, 0));
    // Row 19 is row 3 of the lower block and must equal row 3 of the unmasked image, which shows
    // that the missing block does not shift the one after it.
    EXPECT_EQ(maskedRows[side + 3], rows[3]);
}

} // namespace
