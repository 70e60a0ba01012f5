// TIFF files written by libtiff in every layout the reader handles, read
// back through the read descriptor and compared with what was written.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffReadFile.h"
#include "codecs/tiff/TiffRowIterator.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/MemoryStream.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

using Row = std::vector<uint8_t>;
using Expect = std::function<Row(const Layout&, const std::vector<uint8_t>&, uint32_t)>;

// Rows lie one after another without gaps, so row 2 of a 29 pixel RGB layout starts at byte 2 x 87
// = 174.
const uint8_t* rowOf(const Layout& l, const std::vector<uint8_t>& data, uint32_t y)
{
    return data.data() + y * l.rowBytes();
}

Row asStored(const Layout& l, const std::vector<uint8_t>& data, uint32_t y)
{
    return Row(rowOf(l, data, y), rowOf(l, data, y) + l.rowBytes());
}

// Grey is delivered with 0 as black and bitonal with 1 as black. So this is the expectation for
// min-is-white grey and for min-is-black bilevel, while the opposite pairs use asStored.
Row inverted(const Layout& l, const std::vector<uint8_t>& data, uint32_t y)
{
    Row r = asStored(l, data, y);
    for (auto& b : r)
        b = static_cast<uint8_t>(~b);
    // Bits beyond the last pixel of a 1-bit row are not compared.
    return r;
}

// RGB without alpha is delivered as four bytes a pixel, the fourth 255, so 29 pixels grow from 87
// to 116 bytes.
Row rgbWithOpaqueAlpha(const Layout& l, const std::vector<uint8_t>& data, uint32_t y)
{
    Row r;
    const uint8_t* p = rowOf(l, data, y);
    for (uint32_t x = 0; x < l.width; ++x) {
        r.insert(r.end(), p + 3 * x, p + 3 * x + 3);
        r.push_back(255);
    }
    return r;
}

// Picks one sample out of interleaved pixels. For sample 1 of 3 at 2 bytes each, pixel 2 is taken
// from bytes (2 x 3 + 1) x 2 = 14 and 15.
Expect sampleOf(int sample, int bytes)
{
    // The arguments are captured by value because the returned function outlives this call.
    return [=](const Layout& l, const std::vector<uint8_t>& data, uint32_t y) {
        Row r;
        const uint8_t* p = rowOf(l, data, y);
        for (uint32_t x = 0; x < l.width; ++x)
            r.insert(r.end(), p + (x * l.samples + sample) * bytes, p + (x * l.samples + sample + 1) * bytes);
        return r;
    };
}

// Gives the 8-bit row expected from samples of 2 or 4 bits. Grey is stretched to the full range,
// palette indices keep their value, and inversion comes after the stretching.
Expect widened(int bits, bool palette, bool invert)
{
    return [=](const Layout& l, const std::vector<uint8_t>& data, uint32_t y) {
        Row r;
        const uint8_t* p = rowOf(l, data, y);
        const int maximum = (1 << bits) - 1;
        for (uint32_t x = 0; x < l.width; ++x) {
            // Samples are packed from the high bit down. With 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0; with 2 bits, pixel 1 is shifted by 8 - 2 - 2 = 4.
            const int shift = 8 - bits - static_cast<int>((x * bits) % 8);
            const int v = (p[x * bits / 8] >> shift) & maximum;
            // A 4-bit 9 becomes 9 x 255 / 15 = 153 and a 2-bit 2 becomes 170, or 85 when inverted.
            // Scaling an index would point it at another palette entry.
            uint8_t out = static_cast<uint8_t>(palette ? v : v * 255 / maximum);
            r.push_back(invert ? static_cast<uint8_t>(~out) : out);
        }
        return r;
    };
}

// One row of the round trip table: what is written, how a row is expected back, and what the data
// model must say about it.
struct RoundTrip {
    const char* name;
    Layout layout;
    // Computes the expected row y from the written data, independently of the reader. It may
    // return more bytes than are compared, since the test cuts the row to length.
    Expect expect;
    int modelType;
    int dataType;
    // Can be less than the data type holds: RGB without alpha uses 24 of 32 bits, and a 4-bit
    // palette image uses 4 of 8.
    int bitsUsed;
    // In effect the delivered bits per pixel: 1 for bitonal, 8 for grey and palette, 32 for RGB.
    int deliveredBytesPerPixelTimes8;   // bytes compared per row: columns x this / 8
};

// The layout in tiles of 16 x 16, the last column and row of them partial
// for 40 x 35 pixels.
Layout tiles(Layout l)
{
    // 40 x 35 pixels make 3 x 3 tiles, with 8 columns used in the last tile column and 3 rows in
    // the last tile row.
    l.tileWidth = l.tileLength = 16;
    return l;
}

// The table varies one thing at a time from a few base layouts: compression, polarity, bit depth,
// sample format, planes and tiles. A new row needs a unique name, because the name becomes both
// the file name and the test name.
std::vector<RoundTrip> roundTrips()
{
    // 37 x 21 is no multiple of a tile or strip size, so the strips of 5 rows end with a strip of
    // a single row.
    const auto grey = [](uint16_t compression) { return layout(37, 21, 8, 1, PHOTOMETRIC_MINISBLACK, compression); };
    // 45 columns end inside a byte: five full bytes and 5 bits of a sixth, so the handling of the
    // row's end is tested too.
    const auto bilevel = [](uint16_t photometric, uint16_t compression) {
        return layout(45, 19, 1, 1, photometric, compression);
    };
    const auto rgb = [](uint16_t compression) { return layout(29, 13, 8, 3, PHOTOMETRIC_RGB, compression); };
    // Compression, fill order and tiling must not change what arrives, so the rows of a group
    // share an expectation. 16-bit and 32-bit samples are expected unscaled in a generic model,
    // whether unsigned, signed or floating point.
    return {
        {"grey8_none", grey(COMPRESSION_NONE), asStored, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_lzw", grey(COMPRESSION_LZW), asStored, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_packbits", grey(COMPRESSION_PACKBITS), asStored, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_deflate", grey(COMPRESSION_ADOBE_DEFLATE), asStored, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_strips_of_5", with(grey(COMPRESSION_ADOBE_DEFLATE), [](Layout& l) { l.rowsPerStrip = 5; }), asStored,
         DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_minIsWhite", with(grey(COMPRESSION_NONE), [](Layout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; }),
         inverted, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_minIsWhite_lzw", with(grey(COMPRESSION_LZW), [](Layout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; }),
         inverted, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"bilevel_minIsWhite_none", bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE), asStored, DataModel::KindBitonal,
         DataModel::OneBit, 1, 1},
        {"bilevel_minIsBlack_none", bilevel(PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), inverted, DataModel::KindBitonal,
         DataModel::OneBit, 1, 1},
        {"bilevel_packbits", bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS), asStored, DataModel::KindBitonal,
         DataModel::OneBit, 1, 1},
        {"bilevel_g3_1d", bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), asStored, DataModel::KindBitonal,
         DataModel::OneBit, 1, 1},
        {"bilevel_g3_2d", with(bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3),
                               [](Layout& l) { l.group3Options = GROUP3OPT_2DENCODING; }),
         asStored, DataModel::KindBitonal, DataModel::OneBit, 1, 1},
        {"bilevel_g4", bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), asStored, DataModel::KindBitonal,
         DataModel::OneBit, 1, 1},
        {"bilevel_g4_lsb_first", with(bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4),
                                      [](Layout& l) { l.fillOrder = FILLORDER_LSB2MSB; }),
         asStored, DataModel::KindBitonal, DataModel::OneBit, 1, 1},
        {"bilevel_modified_huffman", bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE), asStored,
         DataModel::KindBitonal, DataModel::OneBit, 1, 1},
        {"grey4", layout(23, 7, 4, 1, PHOTOMETRIC_MINISBLACK), widened(4, false, false), DataModel::KindGray,
         DataModel::EightBit, 8, 8},
        {"grey2_minIsWhite", layout(23, 7, 2, 1, PHOTOMETRIC_MINISWHITE), widened(2, false, true),
         DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey16", layout(19, 9, 16, 1, PHOTOMETRIC_MINISBLACK), asStored, DataModel::KindGeneric,
         DataModel::SixteenBit, 16, 16},
        {"grey16_deflate", layout(19, 9, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), asStored,
         DataModel::KindGeneric, DataModel::SixteenBit, 16, 16},
        {"int16_signed", with(layout(19, 9, 16, 1, PHOTOMETRIC_MINISBLACK),
                              [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; }),
         asStored, DataModel::KindGeneric, DataModel::SixteenBit, 16, 16},
        {"float32", with(layout(11, 6, 32, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
         asStored, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, 32},
        {"int32_lzw", with(layout(11, 6, 32, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
                           [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; }),
         asStored, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, 32},
        {"rgb_none", rgb(COMPRESSION_NONE), rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgb_lzw", rgb(COMPRESSION_LZW), rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgb_packbits", rgb(COMPRESSION_PACKBITS), rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgb_separate_none", with(rgb(COMPRESSION_NONE), [](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; }),
         rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgb_separate_deflate", with(rgb(COMPRESSION_ADOBE_DEFLATE), [](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; }),
         rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgba_unassociated", with(layout(29, 13, 8, 4, PHOTOMETRIC_RGB),
                                   [](Layout& l) { l.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
         asStored, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 32},
        {"rgba_deflate", with(layout(29, 13, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE),
                              [](Layout& l) { l.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
         asStored, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 32},
        {"grey8_tiles_partial", with(grey(COMPRESSION_NONE), [](Layout& l) { l.width = 40; l.height = 35; l.tileWidth = 16; l.tileLength = 16; }),
         asStored, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey8_tiles_deflate_minIsWhite",
         with(grey(COMPRESSION_ADOBE_DEFLATE), [](Layout& l) {
             // 64 x 64 tiles cut 100 x 70 pixels into two by two, leaving 36 columns and 6 rows in
             // the edge tiles.
             l.width = 100; l.height = 70; l.tileWidth = 64; l.tileLength = 64; l.photometric = PHOTOMETRIC_MINISWHITE; }),
         inverted, DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"bilevel_tiles", with(bilevel(PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE),
                               [](Layout& l) { l.width = 50; l.height = 40; l.tileWidth = 32; l.tileLength = 16; }),
         asStored, DataModel::KindBitonal, DataModel::OneBit, 1, 1},
        {"bilevel_tiles_g4_minIsBlack", with(bilevel(PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4),
                                             [](Layout& l) { l.width = 50; l.height = 40; l.tileWidth = 32; l.tileLength = 32; }),
         inverted, DataModel::KindBitonal, DataModel::OneBit, 1, 1},
        {"rgb_tiles_none", with(rgb(COMPRESSION_NONE), [](Layout& l) { l.width = 40; l.height = 20; l.tileWidth = 16; l.tileLength = 16; }),
         rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"rgb_tiles_deflate", with(rgb(COMPRESSION_ADOBE_DEFLATE), [](Layout& l) { l.width = 40; l.height = 20; l.tileWidth = 16; l.tileLength = 16; }),
         rgbWithOpaqueAlpha, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 32},
        {"grey3samples_sample0", layout(17, 5, 8, 3, PHOTOMETRIC_MINISBLACK), sampleOf(0, 1), DataModel::KindGray,
         DataModel::EightBit, 8, 8},
        // Tiles of every sample layout that strips are read in.
        {"grey4_tiles", tiles(layout(40, 35, 4, 1, PHOTOMETRIC_MINISBLACK)), widened(4, false, false),
         DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"grey2_tiles_deflate_minIsWhite", tiles(layout(40, 35, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE)),
         widened(2, false, true), DataModel::KindGray, DataModel::EightBit, 8, 8},
        {"palette4_tiles_lzw", tiles(withBlankColormap(layout(40, 35, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW))),
         widened(4, true, false), DataModel::KindPalette, DataModel::EightBit, 4, 8},
        {"grey16_tiles", tiles(layout(40, 35, 16, 1, PHOTOMETRIC_MINISBLACK)), asStored, DataModel::KindGeneric,
         DataModel::SixteenBit, 16, 16},
        {"int16_tiles_lzw", tiles(with(layout(40, 35, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
                                       [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; })),
         asStored, DataModel::KindGeneric, DataModel::SixteenBit, 16, 16},
        {"float32_tiles_deflate", tiles(with(layout(40, 35, 32, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE),
                                             [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_IEEEFP; })),
         asStored, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, 32},
        {"int32_tiles", tiles(with(layout(40, 35, 32, 1, PHOTOMETRIC_MINISBLACK),
                                   [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; })),
         asStored, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, 32},
    };
}

// GoogleTest finds this by the parameter's namespace, so it must stay beside RoundTrip. Without it
// a failure would print the struct as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

class TiffRoundTripTest : public TiffSessionTest, public ::testing::WithParamInterface<RoundTrip> {};

// Writes the pattern with libtiff, lets the descriptor find the codec and the model by itself,
// then compares row by row with the table's expectation.
TEST_P(TiffRoundTripTest, rowsReadBackAsWritten)
{
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> data = patternData(c.layout);
    const std::string file = path(std::string(c.name) + ".tif");
    ASSERT_TRUE(writeTiff(file, c.layout, data));

    FileReadDescriptor descriptor(fileSpec(file));
    // A different codec would mean that the file was recognised as something else, and the checks
    // below would say nothing about the TIFF reader.
    ASSERT_EQ(descriptor.formatCodec(), &codec());
    ASSERT_NE(descriptor.dataModel(), nullptr);
    EXPECT_EQ(descriptor.dataModel()->dataModelType(), c.modelType);
    EXPECT_EQ(descriptor.dataModel()->dataType(), c.dataType);
    EXPECT_EQ(descriptor.dataModel()->bitsUsedPerPixel(), c.bitsUsed);
    Size size;
    descriptor.size(size);
    EXPECT_EQ(size.width, static_cast<int>(c.layout.width));
    EXPECT_EQ(size.height, static_cast<int>(c.layout.height));

    // Rounded up to whole bytes: 45 bitonal columns give (45 + 7) / 8 = 6 bytes, and 29 RGB
    // columns give (928 + 7) / 8 = 116.
    const int bytes = static_cast<int>((int64_t(c.layout.width) * c.deliveredBytesPerPixelTimes8 + 7) / 8);
    const auto rows = readRows(descriptor, bytes);
    ASSERT_EQ(rows.size(), c.layout.height);
    for (uint32_t y = 0; y < c.layout.height; ++y) {
        Row expected = c.expect(c.layout, data, y);
        expected.resize(static_cast<size_t>(bytes));
        Row actual = rows[y];
        // The padding bits after the last pixel carry no image data, and inverted flips them as
        // well, so both sides are masked before comparing.
        if (c.dataType == DataModel::OneBit && c.layout.width % 8) {
            // For 45 columns, 5 bits are valid and the mask is 0xF8. A width that is a multiple of
            // 8 would shift by 8 and clear a valid byte, which is why the condition leaves it out.
            const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - c.layout.width % 8));
            expected.back() &= mask;
            actual.back() &= mask;
        }
        // Stops at the first wrong row, as one misplaced strip would otherwise report a failure
        // for each row after it.
        ASSERT_EQ(actual, expected) << "row " << y;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, which is why the table
// uses underscores and no spaces.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffRoundTripTest, ::testing::ValuesIn(roundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

class TiffReadTest : public TiffSessionTest {};

// A page of grey samples is one image per sample; each frame picks its own,
// from strips or tiles, and direct tile reads take its own plane.
TEST_F(TiffReadTest, greySamplesBecomeFramesOfTheirOwn)
{
    // The loops give eight files of three samples: strips or tiles, samples together or in planes,
    // 8 or 16 bits.
    for (bool tiled : {false, true})
        for (uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
            for (uint16_t bits : {8, 16}) {
                SCOPED_TRACE(std::string(tiled ? "tiles" : "strips") + " planar " + std::to_string(planar) + " bits " +
                             std::to_string(bits));
                // 13 x 6 pixels fit into one 16 x 16 tile, so the tile is partial in both
                // directions.
                Layout l = layout(13, 6, bits, 3, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
                l.planar = planar;
                if (tiled)
                    l.tileWidth = l.tileLength = 16;
                const auto data = patternData(l);
                const std::string file = path("samples.tif");
                ASSERT_TRUE(writeTiff(file, l, data));
                FileReadDescriptor descriptor(fileSpec(file));
                ASSERT_EQ(descriptor.numberOfFrames(), 3);
                // The descriptor delivers rows for the selected frame, while this second reader on
                // the same file gives access to the frames' tile interface.
                TiffReadFile tiff(&codec(), fileSpec(file), nullptr);
                for (int frame = 0; frame < 3; ++frame) {
                    // The frame must be selected before the rows are read, since readRows gets
                    // only the descriptor.
                    ASSERT_TRUE(descriptor.selectFrame(frame));
                    const auto rows = readRows(descriptor, 13 * bits / 8);
                    ASSERT_EQ(rows.size(), 6u);
                    for (uint32_t y = 0; y < 6; ++y)
                        EXPECT_EQ(rows[y], sampleOf(frame, bits / 8)(l, data, y)) << "frame " << frame << " row " << y;

                    // newFrame hands over a plain pointer that the caller has to delete.
                    std::unique_ptr<ReadImageFileFrameInterface> own(tiff.newFrame(frame));
                    auto* tiles = dynamic_cast<DirectTileReadInterface*>(own.get());
                    ASSERT_NE(tiles, nullptr);
                    // Only a plane of its own is a tile of the frame's pixels.
                    ASSERT_EQ(tiles->tileSize(256), tiled && planar == PLANARCONFIG_SEPARATE ? 16 : 0);
                    // In tiles with the samples together, a tile holds all three samples, not one
                    // frame's pixels. The frame then reports tile size 0 and there is no tile to
                    // read directly.
                    if (tiles->tileSize(256) == 0)
                        continue;
                    // The buffer must hold the full tile, 256 or 512 bytes, although only 13 x 6
                    // pixels of it are image.
                    std::vector<char> tile(16 * 16 * bits / 8);
                    ASSERT_TRUE(tiles->readTile(0, 0, tile.data()));
                    for (uint32_t y = 0; y < 6; ++y) {
                        const Row expected = sampleOf(frame, bits / 8)(l, data, y);
                        // Tile rows are 16 pixels apart but only 13 are compared. With 16 bits,
                        // row 2 covers bytes 64 up to 90.
                        EXPECT_EQ(Row(tile.begin() + y * 16 * bits / 8, tile.begin() + (y * 16 + 13) * bits / 8),
                                  expected)
                            << "direct tile of frame " << frame << " row " << y;
                    }
                }
            }
        }
}

TEST_F(TiffReadTest, paletteFramesDeliverIndicesAndThePalette)
{
    Layout l = layout(20, 4, 8, 1, PHOTOMETRIC_PALETTE);
    // A TIFF colour map holds all reds, then all greens, then all blues, in 16 bits. Multiplying
    // by 257 spreads 8 bits over 16, so 255 becomes 65535 and the high byte is the original value.
    for (int i = 0; i < 256; ++i) {
        l.colormap.push_back(static_cast<uint16_t>(i * 257));
    }
    // Green runs backwards and blue at half speed, so a palette with swapped channels could not
    // pass.
    for (int i = 0; i < 256; ++i)
        l.colormap.push_back(static_cast<uint16_t>((255 - i) * 257));
    for (int i = 0; i < 256; ++i)
        l.colormap.push_back(static_cast<uint16_t>((i / 2) * 257));
    const auto data = patternData(l);
    ASSERT_TRUE(writeTiff(path("palette.tif"), l, data));
    FileReadDescriptor descriptor(fileSpec(path("palette.tif")));
    ASSERT_EQ(descriptor.dataModel()->dataModelType(), DataModel::KindPalette);
    TiffReadFile file(&codec(), fileSpec(path("palette.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    ASSERT_EQ(frame->paletteSize(), 256);
    // The palette comes back interleaved, three bytes an entry, unlike the file's separate
    // channels.
    unsigned char rgb[3 * 256];
    frame->getPalette(256, rgb);
    // Entry 10 was written as red 10, green 255 - 10 = 245 and blue 10 / 2 = 5.
    EXPECT_EQ(rgb[3 * 10], 10);
    EXPECT_EQ(rgb[3 * 10 + 1], 245);
    EXPECT_EQ(rgb[3 * 10 + 2], 5);
    // The rows must still hold the stored indices and not the colours they stand for.
    const auto rows = readRows(descriptor, 20);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(rows[y], asStored(l, data, y));
}

TEST_F(TiffReadTest, paletteShapesDecideTheModel)
{
    // A 4-bit map stays a palette of 16 entries, a 1-bit map becomes bitonal without a palette,
    // and a map with equal channels becomes grey but still reports its 256 entries.
    struct Case {
        uint16_t bits;
        bool grey;
        int modelType;
        int paletteSize;
    } cases[] = {
        {4, false, DataModel::KindPalette, 16},
        {1, false, DataModel::KindBitonal, 0},
        {8, true, DataModel::KindGray, 256},
    };
    for (const Case& c : cases) {
        Layout l = layout(8, 2, c.bits, 1, PHOTOMETRIC_PALETTE);
        const int n = 1 << c.bits;
        // The channel loop is the outer one to match the colour map's order. Adding channel x 999
        // makes the three channels differ, so the map is not grey; the grey case leaves the
        // channel out.
        for (int channel = 0; channel < 3; ++channel)
            for (int i = 0; i < n; ++i)
                l.colormap.push_back(static_cast<uint16_t>(c.grey ? i * 257 : (i * 4099 + channel * 999) & 0xFFFF));
        ASSERT_TRUE(writeTiff(path("p.tif"), l, patternData(l)));
        TiffReadFile file(&codec(), fileSpec(path("p.tif")), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->dataModelType(), c.modelType) << c.bits;
        EXPECT_EQ(frame->paletteSize(), c.paletteSize) << c.bits;
    }
}

// Bits used tell whether the fourth RGB sample counts: unassociated alpha gives 32, associated
// alpha only 24. For 16-bit grey they follow the largest sample value.
TEST_F(TiffReadTest, framesReportBitsUsedAndAlpha)
{
    struct Case {
        const char* name;
        Layout layout;
        int bits;
    } cases[] = {
        {"rgb+unassociated", with(layout(8, 2, 8, 4, PHOTOMETRIC_RGB), [](Layout& l) { l.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }), 32},
        {"rgb+associated", with(layout(8, 2, 8, 4, PHOTOMETRIC_RGB), [](Layout& l) { l.extraSamples = {EXTRASAMPLE_ASSOCALPHA}; }), 24},
        {"grey16 max 4095", with(layout(8, 2, 16, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) {
             // 4095 is 2 to the power of 12 minus 1, so 12 of the 16 bits are in use. The callback
             // sets the tag on the handle while the file is written.
             l.extraTags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, 4095); }; }), 12},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeTiff(path("b.tif"), c.layout, patternData(c.layout)));
        TiffReadFile file(&codec(), fileSpec(path("b.tif")), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bits) << c.name;
    }
}

TEST_F(TiffReadTest, orientationTagsMapToFrameOrientations)
{
    // Indexed by the tag, so entry 0 is unused. The results are not simply the tag minus one: tag
    // 3, a half turn, gives 3 and tag 4, a vertical flip, gives 2, and tags 7 and 8 are crossed in
    // the same way. Tags 5 to 8, which swap the axes, give 4 or more.
    const int expected[9] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    for (uint16_t tag = 1; tag <= 8; ++tag) {
        Layout l = layout(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK);
        l.orientation = tag;
        const auto data = patternData(l);
        ASSERT_TRUE(writeTiff(path("o.tif"), l, data));
        FileReadDescriptor descriptor(fileSpec(path("o.tif")));
        EXPECT_EQ(descriptor.orientation(), expected[tag]) << tag;
        // Rows arrive in stored order; the descriptor's users reorient them.
        TiffReadFile file(&codec(), fileSpec(path("o.tif")), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        // One 8 pixel grey row. The first row alone is enough to show whether the reader has
        // turned or mirrored anything.
        DataBuffer row(8);
        // The iterator is placed on the first row before a row is fetched.
        rows->firstRow();
        rows->getRow(row);
        EXPECT_EQ(Row(row.data(), row.data() + 8), asStored(l, data, 0)) << tag;
    }
}

// The RGBA readers reorient by themselves; the rows must still arrive in
// stored order, since the frame reports the orientation too.
TEST_F(TiffReadTest, rgbaReadersDeliverStoredOrderInEveryOrientation)
{
    // Tags 1 to 4 are the orientations that keep rows as rows; the others would swap width and
    // height.
    for (uint16_t tag = 1; tag <= 4; ++tag) {
        Layout l = layout(12, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
        l.planar = PLANARCONFIG_SEPARATE;
        // Ten rows in strips of 4 leave a short last strip of 2 rows, where a reader that flips
        // strips could easily place rows wrongly.
        l.rowsPerStrip = 4;
        l.orientation = tag;
        const auto data = patternData(l);
        ASSERT_TRUE(writeTiff(path("rgba.tif"), l, data));
        FileReadDescriptor descriptor(fileSpec(path("rgba.tif")));
        // 12 pixels at four delivered bytes make 48, although the planes hold 12 bytes each.
        const auto rows = readRows(descriptor, 48);
        ASSERT_EQ(rows.size(), 10u);
        for (uint32_t y = 0; y < 10; ++y)
            EXPECT_EQ(rows[y], rgbWithOpaqueAlpha(l, data, y)) << "orientation " << tag << " row " << y;
    }
}

// JPEG loses detail, so this test compares within a tolerance instead of for equality and needs
// image data of its own.
TEST_F(TiffReadTest, jpegImagesDecodeCloseToWhatWasWritten)
{
    struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"grey strips", with(layout(64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG), [](Layout& l) { l.rowsPerStrip = 16; })},
        {"ycbcr strips", with(layout(64, 32, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG), [](Layout& l) {
             // In this colour mode libtiff takes and returns RGB and converts to YCbCr itself.
             // With its default subsampling, a strip needs a multiple of 16 rows.
             l.rowsPerStrip = 16; l.jpegColorMode = JPEGCOLORMODE_RGB; })},
        {"rgb tiles", with(layout(80, 40, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG), [](Layout& l) {
             // 80 x 40 pixels in 32 x 32 tiles leave 16 columns and 8 rows in the edge tiles.
             l.tileWidth = 32; l.tileLength = 32; })},
    };
    for (const auto& c : cases) {
        // Smooth pixels survive JPEG with small errors.
        std::vector<uint8_t> data(static_cast<size_t>(c.layout.rowBytes() * c.layout.height));
        // The value rises by one per pixel and per row, with the samples 20 apart. The largest, 40
        // + 79 + 39 + 40 = 198 in the tiled case, stays below 256, so no wrap adds a sharp edge
        // that JPEG would blur.
        for (uint32_t y = 0; y < c.layout.height; ++y)
            for (int64_t x = 0; x < c.layout.rowBytes(); ++x)
                data[static_cast<size_t>(y * c.layout.rowBytes() + x)] =
                    static_cast<uint8_t>(40 + x / c.layout.samples + y + 20 * (x % c.layout.samples));
        ASSERT_TRUE(writeTiff(path("j.tif"), c.layout, data)) << c.name;
        FileReadDescriptor descriptor(fileSpec(path("j.tif")));
        // Grey arrives as one byte a pixel, colour as four, so the written and the read rows need
        // different strides below.
        const int pixelBytes = c.layout.samples == 1 ? 1 : 4;
        const auto rows = readRows(descriptor, static_cast<int>(c.layout.width) * pixelBytes);
        ASSERT_EQ(rows.size(), c.layout.height) << c.name;
        // Keeps the largest error of the whole image, so that one check decides instead of one for
        // each pixel.
        int worst = 0;
        for (uint32_t y = 0; y < c.layout.height; ++y)
            for (uint32_t x = 0; x < c.layout.width; ++x)
                for (int s = 0; s < c.layout.samples; ++s) {
                    // The loop ends at the written samples, so the added alpha byte of the colour
                    // cases is not compared.
                    const int written = data[static_cast<size_t>(y * c.layout.rowBytes() + x * c.layout.samples + s)];
                    const int read = rows[y][x * pixelBytes + s];
                    worst = std::max(worst, std::abs(written - read));
                }
        EXPECT_LE(worst, 12) << c.name;
    }
}

TEST_F(TiffReadTest, directTileReadsFillTheCallersTile)
{
    // 100 x 70 pixels in tiles of 64 make two tile rows and two tile columns, and tile (1, 1) is
    // partial both ways.
    Layout l = layout(100, 70, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE);
    l.tileWidth = l.tileLength = 64;
    const auto data = patternData(l);
    ASSERT_TRUE(writeTiff(path("t.tif"), l, data));
    TiffReadFile file(&codec(), fileSpec(path("t.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    ASSERT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));
    // The tile interface is reached by a cast from the frame. The pointer owns nothing and is
    // valid only as long as the frame.
    DirectTileReadInterface* tiles = dynamic_cast<DirectTileReadInterface*>(frame.get());
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->tileSize(256), 64);
    // The caller provides room for the full 64 x 64 tile even where the image ends inside it.
    std::vector<char> tile(64 * 64);
    ASSERT_TRUE(tiles->readTile(1, 1, tile.data()));
    // Min-is-white grey tiles are inverted; the edge tile's valid part
    // holds rows 64 .. 69 and columns 64 .. 99.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 36; ++x)
            ASSERT_EQ(static_cast<uint8_t>(tile[static_cast<size_t>(y * 64 + x)]),
                      static_cast<uint8_t>(~data[static_cast<size_t>((64 + y) * 100 + 64 + x)]));
    // Tile rows and columns run from 0 to 1 here. An index past the end or below zero must be
    // refused with false rather than read.
    EXPECT_FALSE(tiles->readTile(2, 0, tile.data()));
    EXPECT_FALSE(tiles->readTile(0, -1, tile.data()));
}

// The first argument of readTile is the tile row: with 40 rows and tiles of 32, tile row 1 holds
// the last 8 image rows.
TEST_F(TiffReadTest, jpegDirectTilesPutTheValidRowsOfThePartialTileRowAtTheTop)
{
    Layout l = layout(64, 40, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG);
    l.tileWidth = l.tileLength = 32;
    // A flat image keeps the JPEG error small, so any visible difference comes from where the rows
    // were put.
    std::vector<uint8_t> data(static_cast<size_t>(l.rowBytes() * l.height), 200);
    ASSERT_TRUE(writeTiff(path("jt.tif"), l, data));
    TiffReadFile file(&codec(), fileSpec(path("jt.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    DirectTileReadInterface* tiles = dynamic_cast<DirectTileReadInterface*>(frame.get());
    ASSERT_NE(tiles, nullptr);
    // Filled with 1 beforehand, so the zeros expected below the valid rows prove that the reader
    // cleared them and did not just leave them alone.
    std::vector<char> tile(32 * 32 * 4, 1);
    ASSERT_TRUE(tiles->readTile(1, 0, tile.data()));
    for (int y = 0; y < 32; ++y) {
        // The decoded tile has four bytes a pixel, so a row takes 32 x 4 = 128 bytes and this is
        // the first byte of row y.
        const uint8_t red = static_cast<uint8_t>(tile[static_cast<size_t>(y * 128)]);
        if (y < 8)
            EXPECT_NEAR(red, 200, 4) << y;
        else
            EXPECT_EQ(red, 0) << y;
    }
}

TEST_F(TiffReadTest, subRegionsOfUncompressedStrips)
{
    // 40 columns of 1 bit make rows of exactly 5 bytes.
    Layout l = layout(40, 12, 1, 1, PHOTOMETRIC_MINISWHITE);
    const auto data = patternData(l);
    ASSERT_TRUE(writeTiff(path("r1.tif"), l, data));
    FileReadDescriptor bitonal(fileSpec(path("r1.tif")));
    FileReadDescriptorImp* imp = dynamic_cast<FileReadDescriptorImp*>(bitonal.imp());
    // This is the descriptor's own mode number; the frames in readModesFollowTheLayout refuse 3
    // and accept 2.
    ASSERT_TRUE(imp->supportsReadMode(3));
    // 8 x 3 pixels at column 8, row 2. The region starts on a byte boundary, so each of its rows
    // is a single byte.
    std::unique_ptr<RowProviderInterface> region(imp->newSubRegionRowProvider(Size(8, 3), Offset(8, 2)));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->size().width, 8);
    DataBuffer row(region->rowBytes());
    for (int y = 0; y < 3; ++y) {
        region->getNextRow(row);
        // Column 8 is byte 1 of a row, so the first region row is byte 2 x 5 + 1 = 11 of the
        // written data.
        EXPECT_EQ(row.data()[0], data[static_cast<size_t>((2 + y) * 5 + 1)]) << y;
    }

    Layout rgb = layout(10, 6, 8, 3, PHOTOMETRIC_RGB);
    const auto pixels = patternData(rgb);
    ASSERT_TRUE(writeTiff(path("r3.tif"), rgb, pixels));
    FileReadDescriptor colour(fileSpec(path("r3.tif")));
    FileReadDescriptorImp* colourImp = dynamic_cast<FileReadDescriptorImp*>(colour.imp());
    // 3 x 2 pixels at column 4, row 1. Stored rows take 30 bytes, so the region begins at byte 30
    // + 4 x 3 = 42.
    std::unique_ptr<RowProviderInterface> part(colourImp->newSubRegionRowProvider(Size(3, 2), Offset(4, 1)));
    ASSERT_NE(part, nullptr);
    DataBuffer line(part->rowBytes());
    part->getNextRow(line);
    // The region is delivered with four bytes a pixel like full rows, so the strides are 4 for the
    // result and 3 for the source. Red and the added alpha are compared.
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(line.data()[4 * x], pixels[static_cast<size_t>(30 + (4 + x) * 3)]);
        EXPECT_EQ(line.data()[4 * x + 3], 255);
    }
}

TEST_F(TiffReadTest, readModesFollowTheLayout)
{
    struct Case {
        const char* name;
        Layout layout;
        // Whether direct tile reads are expected. It decides both the answer for mode 1 and
        // whether the tile size is 32 or 0, which must agree.
        bool tiles;
    } cases[] = {
        {"square tiles", with(layout(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.tileWidth = l.tileLength = 32; }), true},
        {"oblong tiles", with(layout(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.tileWidth = 256; l.tileLength = 128; }), false},
        {"raw strips", layout(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK), false},
        {"deflate strips", layout(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), false},
        {"raw 4-bit", layout(64, 64, 4, 1, PHOTOMETRIC_MINISBLACK), false},
        {"16-bit tiles", with(layout(64, 64, 16, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.tileWidth = l.tileLength = 32; }), true},
        // Tiles whose decoded pixels are not the frame's go through the row iterators.
        {"4-bit tiles", with(layout(64, 64, 4, 1, PHOTOMETRIC_MINISBLACK), [](Layout& l) { l.tileWidth = l.tileLength = 32; }), false},
        {"RGB planes in tiles", with(layout(64, 64, 8, 3, PHOTOMETRIC_RGB), [](Layout& l) {
             // Each tile holds a single colour here, so no tile can be handed out as finished RGB
             // pixels.
             l.tileWidth = l.tileLength = 32;
             l.planar = PLANARCONFIG_SEPARATE;
         }),
         false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeTiff(path("m.tif"), c.layout, patternData(c.layout)));
        TiffReadFile file(&codec(), fileSpec(path("m.tif")), nullptr);
        // The cast is needed to ask the TIFF frame itself. If it gave null, the assertion below
        // would stop the test before the pointer is used.
        std::unique_ptr<TiffReadFileFrame> frame(dynamic_cast<TiffReadFileFrame*>(file.newFrame(0)));
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_TRUE(frame->supportsReadMode(0)) << c.name;
        EXPECT_EQ(frame->supportsReadMode(1), c.tiles) << c.name;
        // Every layout's rows give sub-regions, some out of whole decoded rows.
        EXPECT_TRUE(frame->supportsReadMode(2)) << c.name;
        EXPECT_FALSE(frame->supportsReadMode(3)) << c.name;
        EXPECT_EQ(frame->tileSize(64), c.tiles ? 32 : 0) << c.name;
    }
}

TEST_F(TiffReadTest, framesOutsideTheFileAreNull)
{
    Layout l = layout(8, 2, 8, 1, PHOTOMETRIC_MINISBLACK);
    ASSERT_TRUE(writeTiff(path("a.tif"), l, patternData(l)));
    // Mode "a" appends a second image to the file just written, so the file has the two frames 0
    // and 1.
    ASSERT_TRUE(writeTiff(path("a.tif"), l, patternData(l, 3), "a"));
    TiffReadFile file(&codec(), fileSpec(path("a.tif")), nullptr);
    ASSERT_EQ(file.numberOfFrames(), 2);
    // Index 2 is one past the last frame. Both it and -1 must give null and not throw.
    EXPECT_EQ(file.newFrame(2), nullptr);
    EXPECT_EQ(file.newFrame(-1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> second(file.newFrame(1));
    ASSERT_NE(second, nullptr);
    // The frame must know its own index, as an append mix-up could otherwise pass unnoticed.
    EXPECT_EQ(second->frameIndex(), 1);
}

TEST_F(TiffReadTest, readsFromASeekableStreamAndRefusesOthers)
{
    Layout l = layout(16, 5, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    const auto data = patternData(l);
    ASSERT_TRUE(writeTiff(path("s.tif"), l, data));
    // The file's bytes in a stream that rewinds when it is opened again, as
    // the read file and each frame do.
    MemoryStream stream(readBytes(path("s.tif")));
    stream.rewindsOnOpen = true;
    // A stream has no file name, and the codec is passed in here instead of being found by the
    // descriptor.
    FileReadDescriptor descriptor(&stream, &codec());
    const auto rows = readRows(descriptor, 16);
    ASSERT_EQ(rows.size(), 5u);
    for (uint32_t y = 0; y < 5; ++y)
        EXPECT_EQ(rows[y], asStored(l, data, y));

    ForwardStream oneWay;
    try {
        // Held in a unique_ptr so that a reader returned by mistake is freed before FAIL reports
        // it.
        std::unique_ptr<ReadImageFileInterface> file(codec().newReadImageFile(&oneWay));
        FAIL() << "a stream that cannot seek was accepted";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        // The exact text is compared, so rewording the message in the codec breaks this test.
        EXPECT_STREQ(reinterpret_cast<const char*>(e->message().data()), "Non-seekable streaming interface used");
    }
}

// Damaged files: nothing crashes, and the descriptor reports the file as
// one it cannot open.
TEST_F(TiffReadTest, damagedFilesFailCleanly)
{
    Layout l = layout(300, 200, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    // 200 rows in strips of 20 make ten strips, so a cut or garbled file can lose some of them and
    // keep others.
    l.rowsPerStrip = 20;
    const auto data = patternData(l);
    ASSERT_TRUE(writeTiff(path("whole.tif"), l, data));
    const Bytes bytes = readBytes(path("whole.tif"));
    ASSERT_FALSE(bytes.empty());
    const auto save = [&](const std::string& name, const Bytes& content) { fixture(name, content); };
    // Cut through the strips: the rows that remain readable are read, the
    // rest arrive without failing.
    save("cut.tif", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    Bytes garbled = bytes;
    // Every seventh byte from 200 up to the middle is changed. A nonzero mask alters each byte it
    // meets, and the file header before it stays intact, so the damage is not refused on the
    // signature alone.
    for (size_t i = 200; i < garbled.size() / 2; i += 7)
        garbled[i] = static_cast<unsigned char>(garbled[i] ^ 0x5A);
    save("garbled.tif", garbled);
    // Both outcomes are accepted here, rows or an exception of the library. A crash or an
    // exception of another type fails the test.
    for (const char* name : {"cut.tif", "garbled.tif"}) {
        try {
            FileReadDescriptor descriptor(fileSpec(path(name)));
            readRows(descriptor, 300);
        } catch (IMBRAException* e) {
            // The library throws pointers, so the handler has to delete what it catches.
            delete e;
        }
    }
    save("empty.tif", {});
    save("text.tif", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // Eight bytes are the header alone, whose offset to the first directory now points beyond the
    // end of the file.
    save("header-only.tif", Bytes(bytes.begin(), bytes.begin() + 8));
    // The codec must decline these files when asked, and opening them must fail as well, since
    // callers may do either.
    for (const char* name : {"empty.tif", "text.tif", "header-only.tif"}) {
        EXPECT_EQ(codec().isDecodableFile(fileSpec(path(name)), nullptr), ImageFormatCodec::NotThisFormat) << name;
        // The descriptor throws a pointer, which EXPECT_THROW would catch without deleting it. The
        // inner handler takes charge of it and throws a plain runtime_error for the macro to see.
        EXPECT_THROW(
            {
                try {
                    FileReadDescriptor descriptor(fileSpec(path(name)));
                } catch (FileDescriptorException* e) {
                    ExceptionGuard guard(e);
                    throw std::runtime_error("refused");
                }
            },
            std::runtime_error)
            << name;
    }
}

} // namespace

namespace {

// Strips above 10 MB are read a scanline at a time (or, for CCITT data, by
// the library's own decoder), never buffered whole.
TEST_F(TiffReadTest, bigStripsAreReadRowByRow)
{
    struct Case {
        const char* name;
        Layout layout;
        // Counted in sixty-fourths of a byte, as the division further down shows: 64 is one byte a
        // pixel, 256 is four, and 8 is one bit. 20000 bilevel columns give 20000 x 8 / 64 = 2500
        // bytes.
        int pixelBytesTimes8;
        Expect expect;
    } cases[] = {
        {"grey deflate", with(layout(4000, 3000, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE),
                              [](Layout& l) { l.rowsPerStrip = 3000; }),
         64, asStored},
        // libtiff cuts uncompressed strips into small ones when it reads them;
        // PackBits strips stay whole.
        {"rgb packbits", with(layout(2000, 1400, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS),
                              [](Layout& l) { l.rowsPerStrip = 1400; }), 256,
         rgbWithOpaqueAlpha},
        {"bilevel g4", with(layout(20000, 5000, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4),
                            [](Layout& l) { l.rowsPerStrip = 5000; }),
         8, asStored},
    };
    // The grey strip holds 12,000,000 bytes and the bilevel one 12,500,000. The RGB strip is
    // 8,400,000 bytes as stored and 11,200,000 at the four bytes a pixel it is delivered in.
    for (const Case& c : cases) {
        // Rows that compress: a few bands of the pattern repeated.
        std::vector<uint8_t> data(static_cast<size_t>(c.layout.rowBytes() * c.layout.height));
        // Four rows of pattern are enough, as the loop below repeats them by taking the index
        // modulo the band's size.
        const std::vector<uint8_t> band = patternData(with(c.layout, [](Layout& l) { l.height = 4; }));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (i / static_cast<size_t>(c.layout.rowBytes())) % 97 == 0 ? band[i % band.size()] : 0;
        ASSERT_TRUE(writeTiff(path("big.tif"), c.layout, data)) << c.name;
        TiffReadFile file(&codec(), fileSpec(path("big.tif")), nullptr);
        std::unique_ptr<TiffReadFileFrame> frame(dynamic_cast<TiffReadFileFrame*>(file.newFrame(0)));
        ASSERT_NE(frame, nullptr) << c.name;
        // Makes sure the case really takes the path for big strips; if the limit were raised, the
        // rows could still match without testing it.
        EXPECT_TRUE(frame->isBigStrip()) << c.name;
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        ASSERT_NE(rows, nullptr) << c.name;
        // The buffer is 8 bytes longer than a row, and only the bytes of the pixels are compared.
        DataBuffer row(rows->rowBytes() + 8);
        const int bytes = static_cast<int>(int64_t(c.layout.width) * c.pixelBytesTimes8 / 64);
        rows->firstRow();
        // All rows are fetched in order, although few are compared, so the scanline decoder has to
        // keep its place through the whole strip.
        for (uint32_t y = 0; y < c.layout.height; ++y) {
            rows->getRow(row);
            rows->nextRow();
            // Multiples of 97 are the rows that carry the pattern, so a reader that is off by one
            // row would deliver zeros there. The last row shows that the strip was decoded to its
            // end.
            if (y % 97 == 0 || y == c.layout.height - 1) {
                Row expected = c.expect(c.layout, data, y);
                expected.resize(static_cast<size_t>(bytes));
                ASSERT_EQ(Row(row.data(), row.data() + bytes), expected) << c.name << " row " << y;
            }
        }
    }
}

} // namespace
