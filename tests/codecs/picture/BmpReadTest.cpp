/*
 * Builds small BMP files from a set of header fields and pixel bytes, then checks what the codec
 * reports and delivers for them. Most tests fill a BmpParts, turn it into bytes, write those to a
 * fixture file, open frame 0 and compare the rows with values worked out by hand. The cases cover
 * the pixel depths, run-length codes, sub-regions, file detection, refusal of damaged or oversized
 * images, properties and caller-supplied streams. Damage is usually made by cutting or changing
 * the finished bytes. Opening a file object does not yet read the image; the errors appear when a
 * frame is asked for.
 */
#include <gtest/gtest.h>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/bmp/BmpProperty.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"
#include "tests/codecs/picture/BmpTestSupport.h"

using namespace Imbra;
using namespace BmpTesting;

namespace {

// Owns both objects. Members are destroyed in reverse order, so the frame goes before the file
// that made it; keep the frame declared last.
struct Opened {
    std::unique_ptr<ReadImageFileInterface> file;
    std::unique_ptr<ReadImageFileFrameInterface> frame;
};

class BmpReadTest : public BmpTest {
protected:
    // The frame stays null when either step gives null, so tests assert on it before use.
    // Exceptions from newFrame are not caught here, which is why the refusal tests make the file
    // object themselves.
    Opened open(const Bytes& bytes, const std::string& name = "image.bmp")
    {
        Opened o;
        o.file.reset(codec_.newReadImageFile(fileSpec(fixture(name, bytes))));
        if (o.file)
            o.frame.reset(o.file->newFrame(0));
        return o;
    }
    int detect(const Bytes& bytes) { return codec_.isDecodableFile(fileSpec(fixture("probe.bmp", bytes)), nullptr); }

    BmpFormatCodec codec_;
};

// Two rows of two pixels, stored bottom row first unless the height is negative.
BmpParts twoByTwo24(bool topDown)
{
    BmpParts p;
    p.width = 2;
    // The sign is the one difference between the two pictures. The stored bytes are the same, so
    // both tests get the same rows in the same order and differ in the reported orientation.
    p.height = topDown ? -2 : 2;
    p.bitCount = 24;
    // Stored row 0: (b,g,r) 1,2,3 and 4,5,6; stored row 1: 7,8,9 and 10,11,12.
    p.pixels = joined({padded({1, 2, 3, 4, 5, 6}), padded({7, 8, 9, 10, 11, 12})});
    return p;
}

TEST_F(BmpReadTest, TwentyFourBitRowsArriveLastStoredFirstAsRgba)
{
    Opened o = open(bmpBytes(twoByTwo24(false)));
    ASSERT_TRUE(o.frame);
    int rows = 0, columns = 0;
    o.frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(o.frame->dataModelType(), DataModel::KindRgb);
    // Pixels are delivered in four bytes although 24 bits are in use; the fourth is filled with
    // 255. The stored blue, green, red 7, 8, 9 therefore arrives as 9, 8, 7, 255.
    EXPECT_EQ(o.frame->dataType(), DataModel::ThirtyTwoBit);
    EXPECT_EQ(o.frame->bitsUsedPerPixel(), 24);
    EXPECT_EQ(o.frame->orientation(), ReadImageFileFrameInterface::TopLeft);
    EXPECT_TRUE(o.frame->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
    EXPECT_FALSE(o.frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));

    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 8), (Bytes{9, 8, 7, 255, 12, 11, 10, 255}));
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 8), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST_F(BmpReadTest, TopDownRowsArriveBottomFirstWithOrientationTwo)
{
    Opened o = open(bmpBytes(twoByTwo24(true)));
    ASSERT_TRUE(o.frame);
    // Rows are delivered from the last stored one in both layouts. In a top-down file that is the
    // bottom of the picture, so the orientation has to change for the caller to place the rows
    // correctly.
    EXPECT_EQ(o.frame->orientation(), ReadImageFileFrameInterface::BottomLeft);
    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    // The last stored row is the picture's bottom row.
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 4), (Bytes{9, 8, 7, 255}));
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 4), (Bytes{3, 2, 1, 255}));
}

TEST_F(BmpReadTest, OneBitRowsAreInvertedUnlessThePaletteIsWhiteThenBlack)
{
    // The stored byte is A5, binary 10100101, and its inverse is 5A. Red and blue are inverted
    // like black and white: only the exact white and black pair passes the bits through. The
    // palette itself is reported in stored order in all three cases.
    struct Case {
        std::vector<std::array<int, 3>> palette;
        unsigned char delivered;
    } cases[] = {
        {{{0, 0, 0}, {255, 255, 255}}, 0x5A},
        {{{255, 255, 255}, {0, 0, 0}}, 0xA5},
        {{{255, 0, 0}, {0, 0, 255}}, 0x5A},
    };
    for (const Case& c : cases) {
        BmpParts p;
        p.width = 8;
        p.height = 1;
        p.bitCount = 1;
        p.palette = storedPalette(c.palette);
        p.pixels = padded({0xA5});
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        EXPECT_EQ(o.frame->dataModelType(), DataModel::KindBitonal);
        EXPECT_EQ(o.frame->dataType(), DataModel::OneBit);
        EXPECT_EQ(o.frame->paletteSize(), 2);
        unsigned char rgb[6] = {};
        o.frame->getPalette(2, rgb);
        EXPECT_EQ(rgb[0], c.palette[0][0]);
        EXPECT_EQ(rgb[5], c.palette[1][2]);
        const std::vector<Bytes> got = readRows(*o.frame);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][0], c.delivered);
    }
}

TEST_F(BmpReadTest, FourBitGrayPaletteGivesSeventeenStepsOtherPalettesGiveIndices)
{
    // The gray entries are 0 to 15, not spread over the byte range, yet the samples come out as
    // the index times 17: 1 gives 17, 14 gives 238 and 15 gives 255. The colour palette makes the
    // same bytes arrive as plain indices.
    std::vector<std::array<int, 3>> gray, colour;
    for (int i = 0; i < 16; ++i) {
        gray.push_back({i, i, i});
        colour.push_back({i * 16, 0, 255 - i});
    }
    // Five pixels 0, 1, 14, 15, 7: the odd last one from a high nibble.
    for (bool isGray : {true, false}) {
        BmpParts p;
        p.width = 5;
        p.height = 1;
        p.bitCount = 4;
        p.palette = storedPalette(isGray ? gray : colour);
        // Three bytes hold six nibbles, and the sixth lies past the width of 5. The last pixel, 7,
        // is the high half of its byte.
        p.pixels = padded({0x01, 0xEF, 0x70});
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        EXPECT_EQ(o.frame->dataModelType(), isGray ? DataModel::KindGray : DataModel::KindPalette);
        EXPECT_EQ(o.frame->dataType(), DataModel::EightBit);
        EXPECT_EQ(o.frame->bitsUsedPerPixel(), 4);
        EXPECT_EQ(o.frame->paletteSize(), 16);
        const std::vector<Bytes> got = readRows(*o.frame);
        ASSERT_EQ(got.size(), 1u);
        const Bytes expected = isGray ? Bytes{0, 17, 238, 255, 119} : Bytes{0, 1, 14, 15, 7};
        EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), expected);
    }
}

TEST_F(BmpReadTest, PaletteIsCappedAtTheEntriesAnIndexCanReach)
{
    BmpParts p;
    p.width = 4;
    p.height = 1;
    p.bitCount = 4;
    // Four bits can address 16 entries, so the claimed count is cut to 16 before it can size a
    // palette or move the read past the file.
    p.coloursUsed = 0x12345678;   // far beyond the file and beyond 16
    p.palette = storedPalette(std::vector<std::array<int, 3>>(16, {1, 2, 3}));
    p.pixels = padded({0x12, 0x34});
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    EXPECT_EQ(o.frame->paletteSize(), 16);
    EXPECT_EQ(o.frame->dataModelType(), DataModel::KindPalette);
}

TEST_F(BmpReadTest, SixteenBitLayoutFollowsTheGreenMask)
{
    // A green mask of 07E0 has six bits and gives packing 2 with 16 bits used. With 03E0, or with
    // no masks at all, green has five bits, the packing is 1 and 15 bits are used. In that layout
    // the spare top bit is delivered set, so the stored pixel 1234 arrives as 9234, low byte
    // first.
    struct Case {
        int compression;
        std::vector<uint32_t> masks;
        int bitsUsed, packing;
        bool topBit;
    } cases[] = {
        {3, {0xF800, 0x07E0, 0x001F}, 16, 2, false},
        {3, {0x7C00, 0x03E0, 0x001F}, 15, 1, true},
        {0, {}, 15, 1, true},
    };
    for (const Case& c : cases) {
        BmpParts p;
        p.width = 2;
        p.height = 1;
        p.bitCount = 16;
        p.compression = c.compression;
        p.masks = c.masks;
        p.pixels = padded({0x34, 0x12, 0xFF, 0x7F});
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        EXPECT_EQ(o.frame->dataModelType(), DataModel::KindRgb5);
        EXPECT_EQ(o.frame->dataType(), DataModel::SixteenBit);
        EXPECT_EQ(o.frame->sampleFormat(), 7);
        EXPECT_EQ(o.frame->bitsUsedPerPixel(), c.bitsUsed);
        EXPECT_EQ(o.frame->packing(), c.packing);
        // getProperty hands over an object the caller owns. The cast below rests on the identifier
        // asked for here, so the two must be changed together.
        std::unique_ptr<FormatCodecPropertyInterface> order(o.frame->getProperty(FormatCodecPropertyInterface::ChannelOrderProperty));
        ASSERT_TRUE(order);
        EXPECT_EQ(static_cast<FormatCodecChannelOrderProperty*>(order.get())->channelOrder(), 1);
        const std::vector<Bytes> got = readRows(*o.frame);
        ASSERT_EQ(got.size(), 1u);
        const unsigned char top = c.topBit ? 0x80 : 0;
        EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 4), (Bytes{0x34, static_cast<unsigned char>(0x12 | top), 0xFF, static_cast<unsigned char>(0x7F | top)}));
    }
}

TEST_F(BmpReadTest, ThirtyTwoBitPixelsFollowTheirBitFieldMasks)
{
    // Stored little-endian pixel 0x11223344 read through three layouts.
    struct Case {
        // Without masks, red, green and blue are 22, 33 and 44, and the top byte 11 is dropped.
        // The third layout moves red to the top byte and drops 44. In all three the fourth
        // delivered byte is 255, not taken from the spare stored byte.
        int compression;
        std::vector<uint32_t> masks;
        Bytes rgba;
    } cases[] = {
        {0, {}, {0x22, 0x33, 0x44, 255}},
        {3, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x22, 0x33, 0x44, 255}},
        {3, {0xFF000000, 0x00FF0000, 0x0000FF00}, {0x11, 0x22, 0x33, 255}},
    };
    for (const Case& c : cases) {
        BmpParts p;
        p.width = 1;
        p.height = 1;
        p.bitCount = 32;
        p.compression = c.compression;
        p.masks = c.masks;
        p.pixels = {0x44, 0x33, 0x22, 0x11};
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        EXPECT_EQ(o.frame->bitsUsedPerPixel(), 32);
        const std::vector<Bytes> got = readRows(*o.frame);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 4), c.rgba);
    }
}

TEST_F(BmpReadTest, CoreHeaderReadsThreeByteEntriesAndSixteenBitSizes)
{
    BmpParts p;
    // A 12-byte header holds width and height in 16 bits, has three-byte palette entries without a
    // filler byte, and carries no resolution. The palette is therefore 768 bytes, and the density
    // property asked for below is null.
    p.headerSize = 12;
    p.width = 3;
    p.height = 2;
    p.bitCount = 8;
    Bytes palette(256 * 3, 0);
    palette[3 * 1] = 10;   // entry 1: blue 10, green 20, red 30
    palette[3 * 1 + 1] = 20;
    palette[3 * 1 + 2] = 30;
    p.palette = palette;
    p.pixels = joined({padded({1, 0, 1}), padded({0, 1, 0})});
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    int rows = 0, columns = 0;
    o.frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(o.frame->paletteSize(), 256);
    EXPECT_EQ(o.frame->dataModelType(), DataModel::KindPalette);
    unsigned char rgb[6] = {};
    o.frame->getPalette(2, rgb);
    EXPECT_EQ(Bytes(rgb + 3, rgb + 6), (Bytes{30, 20, 10}));
    EXPECT_EQ(o.frame->getProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 3), (Bytes{0, 1, 0}));
}

TEST_F(BmpReadTest, SubRegionsReadTheirColumnsFromTheFirstColumnOn)
{
    // Three rows of ten pixels at depths 1, 4, 8 and 24; the region is rows
    // 1..2 and columns 3..8.
    struct Case {
        int bitCount;
        std::vector<Bytes> stored;    // bottom row first
        std::vector<Bytes> expected;  // region rows, top first
    } cases[] = {
        {8,
         {padded({20, 21, 22, 23, 24, 25, 26, 27, 28, 29}), padded({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
          padded({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
         {{13, 14, 15, 16, 17, 18}, {23, 24, 25, 26, 27, 28}}},
        {4,
         {padded({0x01, 0x23, 0x45, 0x67, 0x89}), padded({0xFE, 0xDC, 0xBA, 0x98, 0x76}), padded({0, 0, 0, 0, 0})},
         {{0xC, 0xB, 0xA, 0x9, 0x8, 0x7}, {0x3, 0x4, 0x5, 0x6, 0x7, 0x8}}},
        {1,
         {padded({0xF0, 0x00}), padded({0x0F, 0xC0}), padded({0, 0})},
         {{0x7E}, {0x80}}},
    };
    for (const Case& c : cases) {
        BmpParts p;
        p.width = 10;
        p.height = 3;
        p.bitCount = c.bitCount;
        std::vector<std::array<int, 3>> entries(c.bitCount == 1 ? 2 : 16);
        // Entries with red alone are no gray ramp, so the four-bit case delivers indices instead
        // of steps of 17. The one-bit case takes white then black just below, which keeps its bits
        // from being inverted.
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = {int(i) * 7 + 1, 0, 0};
        if (c.bitCount == 1)
            entries = {{255, 255, 255}, {0, 0, 0}};
        if (c.bitCount != 8)
            p.palette = storedPalette(entries);
        else
            p.palette = storedPalette(std::vector<std::array<int, 3>>(256, {9, 9, 9}));
        p.pixels = joined(c.stored);
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        std::unique_ptr<RowIteratorInterface> it(o.frame->newRowIterator());
        // The cast pointer borrows the iterator, which stays owned by the unique_ptr above.
        SubRegionRowIteratorInterface* region = dynamic_cast<SubRegionRowIteratorInterface*>(it.get());
        ASSERT_NE(region, nullptr);
        region->setRegionStart(1, 3);
        region->setRegionEnd(2, 8);
        // Both ends of a region are inclusive: rows 1 to 2 make 2, and columns 3 to 8 make 6.
        EXPECT_EQ(region->numberOfRows(), 2);
        EXPECT_EQ(region->numberOfColumns(), 6);
        const std::vector<Bytes> got = readRows(*region);
        ASSERT_EQ(got.size(), 2u);
        for (size_t r = 0; r < 2; ++r)
            EXPECT_EQ(Bytes(got[r].begin(), got[r].begin() + c.expected[r].size()), c.expected[r]) << c.bitCount << " row " << r;

        // Row 99 becomes 2, the last row, and column -5 becomes 0. That end lies before the start
        // column 3, so the region is reset before its size is asked for again.
        region->setRegionEnd(99, -5);   // clamped into the frame
        int lastRow = 0, lastColumn = 0;
        region->getRegionEnd(lastRow, lastColumn);
        EXPECT_EQ(lastRow, 2);
        EXPECT_EQ(lastColumn, 0);
        region->resetRegion();
        EXPECT_EQ(region->numberOfColumns(), 10);
        EXPECT_EQ(region->numberOfRows(), 3);
    }
}

// --- run-length rows

Bytes grayPalette256()
{
    // Despite the name no entry is gray, since i never equals 255 - i. The rows therefore arrive
    // as palette indices and can be compared with the coded values directly.
    std::vector<std::array<int, 3>> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back({i, 255 - i, i});
    return storedPalette(entries);
}

TEST_F(BmpReadTest, RunLengthRowsDecodeEveryCodeKind)
{
    BmpParts p;
    p.width = 6;
    p.height = 3;
    p.bitCount = 8;
    p.compression = 1;
    p.palette = grayPalette256();
    // Row 0: an end of line before any pixel (passed over), a run of 2 fives,
    // a delta (passed over), an absolute run 1 2 3 (padded), end of line.
    // Row 1: a run of 6 sevens, end of line. Row 2: end of bitmap at once.
    p.pixels = {0, 0, 2, 5, 0, 2, 9, 9, 0, 3, 1, 2, 3, 0, 0, 0, 6, 7, 0, 0, 0, 1};
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    // Run-length rows can be decoded only in the order they are coded, bottom row first. They are
    // delivered in that order, and the orientation says so.
    EXPECT_EQ(o.frame->orientation(), ReadImageFileFrameInterface::BottomLeft);
    std::unique_ptr<RowIteratorInterface> it(o.frame->newRowIterator());
    ASSERT_TRUE(it);
    const std::vector<Bytes> got = readRows(*it);
    ASSERT_EQ(got.size(), 3u);
    // The codes set five of the six pixels: two fives, then 1, 2, 3. The delta's two 9 bytes
    // neither move the position nor become pixels, and the sixth pixel, with no row before it to
    // keep, is 0.
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 6), (Bytes{5, 5, 1, 2, 3, 0}));
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 6), (Bytes{7, 7, 7, 7, 7, 7}));
    // A row no code reaches keeps the row before.
    EXPECT_EQ(Bytes(got[2].begin(), got[2].begin() + 6), (Bytes{7, 7, 7, 7, 7, 7}));
}

// Writers code rows up to their stored width: the pixels past the row's end
// are dropped up to its end of line, and the next row starts at its own codes.
TEST_F(BmpReadTest, RunsPastTheRowsEndFillItAndTheRestOfTheRowIsDropped)
{
    // In the first case the run of 10 fills the six pixels, and its rest and the run of two sevens
    // are dropped up to the end of line. Row 1 is then 1, 2, 3 and three nines, and row 2, reached
    // by no code, repeats it. In the second case an extra end of line stands before row 2's pixels
    // and is passed over, so the two sixes still land in row 2, followed by four pixels kept from
    // row 1.
    struct Case {
        const char* what;
        int bitCount;
        Bytes codes;
        std::vector<Bytes> rows;   // the first 6 pixels of each row
    } cases[] = {
        {"RLE8, a run of 10 in a row of 6", 8, {10, 5, 2, 7, 0, 0, 0, 3, 1, 2, 3, 0, 3, 9, 0, 1},
         {{5, 5, 5, 5, 5, 5}, {1, 2, 3, 9, 9, 9}, {1, 2, 3, 9, 9, 9}}},
        {"RLE8, an absolute run across the end", 8,
         {4, 1, 0, 5, 2, 3, 4, 5, 6, 0, 1, 8, 0, 0, 6, 4, 0, 0, 0, 0, 2, 6, 0, 1},
         {{1, 1, 1, 1, 2, 3}, {4, 4, 4, 4, 4, 4}, {6, 6, 4, 4, 4, 4}}},
        {"RLE8, a padding run after a full row", 8, {6, 3, 2, 0, 0, 0, 6, 4, 2, 0, 0, 0, 6, 5, 2, 0, 0, 1},
         {{3, 3, 3, 3, 3, 3}, {4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5}}},
        {"RLE4, a run of 10 in a row of 6", 4, {10, 0x12, 2, 0x77, 0, 0, 0, 3, 0x34, 0x50, 3, 0x99, 0, 1},
         {{1, 2, 1, 2, 1, 2}, {3, 4, 5, 9, 9, 9}, {3, 4, 5, 9, 9, 9}}},
        {"RLE4, an absolute run across the end", 4,
         {4, 0x11, 0, 5, 0x23, 0x45, 0x60, 0, 1, 0x80, 0, 0, 6, 0x44, 0, 0, 0, 0, 2, 0x66, 0, 1},
         {{1, 1, 1, 1, 2, 3}, {4, 4, 4, 4, 4, 4}, {6, 6, 4, 4, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpParts p;
        p.width = 6;
        p.height = 3;
        p.bitCount = c.bitCount;
        p.compression = c.bitCount == 8 ? 1 : 2;
        // The four-bit palette must not be the ramp 0 to 15, or the expected indices would be
        // scaled by 17.
        p.palette = c.bitCount == 8 ? grayPalette256() : storedPalette(std::vector<std::array<int, 3>>(16, {1, 2, 3}));
        p.pixels = c.codes;
        Opened o = open(bmpBytes(p));
        ASSERT_TRUE(o.frame);
        const std::vector<Bytes> got = readRows(*o.frame);
        ASSERT_EQ(got.size(), c.rows.size());
        for (size_t r = 0; r < got.size(); ++r)
            EXPECT_EQ(Bytes(got[r].begin(), got[r].begin() + 6), c.rows[r]) << "row " << r;
    }
}

TEST_F(BmpReadTest, Rle4EndOfLineLeavesTheRestOfTheRowAndTheNextRowStartsAtItsFirstPixel)
{
    BmpParts p;
    // An odd width ends row 0 on the first nibble of the repeating pair: 1, 2, 1, 2, 1. Row 1 sets
    // three pixels, so its last two are still the 2 and 1 of row 0.
    p.width = 5;
    p.height = 2;
    p.bitCount = 4;
    p.compression = 2;
    p.palette = storedPalette(std::vector<std::array<int, 3>>(16, {1, 2, 3}));
    // Row 0: five pixels alternating 1 and 2, end of line. Row 1: an
    // absolute run 3 4 5, end of line, then end of bitmap.
    p.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 0, 0, 1};
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), (Bytes{1, 2, 1, 2, 1}));
    // The pixels no code reached keep the row before.
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 5), (Bytes{3, 4, 5, 2, 1}));
}

// A row whose codes are longer than one block of input is decoded whole.
TEST_F(BmpReadTest, Rle8RowsLongerThanTheInputBlockAreDecodedWhole)
{
    BmpParts p;
    p.width = 20000;
    p.height = 2;
    p.bitCount = 8;
    p.compression = 1;
    p.palette = grayPalette256();
    // The pattern repeats after 251 pixels while a run holds 250, so a run lost, repeated or moved
    // by a few bytes changes the row. Row 1 is shifted by one value, which tells the rows apart.
    std::vector<Bytes> rows(2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < p.width; ++c)
            rows[r].push_back(static_cast<unsigned char>((c * 7 + r) % 251));
        // Absolute runs of 250 pixels: 252 bytes each, 20160 bytes a row.
        for (int c = 0; c < p.width; c += 250) {
            // A count of 250 is even, so no padding byte follows the pixels. Eighty such runs make
            // up the 20000 pixels of a row.
            p.pixels.push_back(0);
            p.pixels.push_back(250);
            p.pixels.insert(p.pixels.end(), rows[r].begin() + c, rows[r].begin() + c + 250);
        }
        p.pixels.insert(p.pixels.end(), {0, 0});
    }
    p.pixels.insert(p.pixels.end(), {0, 1});
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(Bytes(got[r].begin(), got[r].begin() + p.width), rows[r]) << "row " << r;
}

TEST_F(BmpReadTest, RunLengthDecodingNeverRunsPastItsRowOrItsData)
{
    // Encoded and absolute runs longer than a row of a narrow image, a delta,
    // an absolute run cut off by the end of the file, and a 1-bit image
    // whose row buffer is smaller than its width in bytes.
    const std::vector<std::pair<int, Bytes>> streams = {
        {1, {255, 1, 255, 2, 0, 2, 5, 5, 0, 200, 1, 2}},
        {2, {255, 0x12, 0, 255, 0x11, 0x22}},
        {1, {0, 0, 0, 0, 0, 250}},
    };
    for (const auto& s : streams) {
        // Depth and compression are mismatched on purpose. At one bit a row of 40 pixels fits in 5
        // bytes, or 8 with padding, so a decoder that writes one byte for each pixel and checks
        // against the width alone would overrun it.
        for (int bitCount : {8, 1}) {
            BmpParts p;
            p.width = 40;
            p.height = 4;
            p.bitCount = bitCount;
            p.compression = s.first;
            p.palette = storedPalette(std::vector<std::array<int, 3>>(bitCount == 1 ? 2 : 256, {0, 0, 0}));
            p.pixels = s.second;
            Opened o = open(bmpBytes(p));
            ASSERT_TRUE(o.frame);
            const std::vector<Bytes> got = readRows(*o.frame);
            // The content is left open for such streams; the rows must be delivered in full number
            // without the decoder leaving its buffers.
            EXPECT_EQ(got.size(), 4u);
        }
    }
}

// --- detection and refusals

TEST_F(BmpReadTest, DetectionAnswers)
{
    BmpParts good = twoByTwo24(false);
    BmpParts bitFields24 = good;
    bitFields24.compression = 3;
    BmpParts compression5 = good;
    compression5.compression = 5;
    Bytes cut = bmpBytes(good);
    cut.resize(cut.size() - 3);
    // Two rows of two 8-bit pixels would take 8 bytes uncompressed and there are 2 here.
    // Run-length data may rightly be shorter than the picture, so detection must not measure it as
    // plain rows.
    BmpParts rle = good;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.pixels = {2, 0};
    Bytes notBmp = bmpBytes(good);
    notBmp[1] = 'A';
    Bytes headersOnly = bmpBytes(good);
    // The file header and a 40-byte header take 14 + 40 = 54 bytes, so 50 cut into the headers
    // themselves.
    headersOnly.resize(50);
    // The width and height, 3 and 8, sit side by side as 16-bit values. Taken as one 32-bit width
    // they would read 3 + 8 * 65536 = 524291, so the header size has to be looked at before the
    // sizes are.
    BmpParts core;
    core.headerSize = 12;
    core.width = 3;
    core.height = 8;
    core.bitCount = 24;
    core.pixels = joined(std::vector<Bytes>(8, padded({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    // The bytes where a 40-byte header keeps its sizes look like a large image.
    core.pixels.insert(core.pixels.begin(), {0, 0, 0xFF, 0xFF});
    Bytes coreCut = bmpBytes(core);
    // Ten bytes go, more than the four inserted in front of the pixels, so the 8 rows of 12 bytes
    // no longer fit.
    coreCut.resize(coreCut.size() - 10);
    // Row bytes times rows beyond 2^63: a fuzzed header.
    BmpParts huge = good;
    // A row takes about 6.4e9 bytes, and 2^31 rows of that come to about 1.4e19, above the signed
    // 64-bit limit of 9.2e18. A wrapped product could turn negative and look smaller than the
    // file.
    huge.width = 0x7FFFFFFF;
    huge.height = 0x7FFFFFFF;

    struct Case {
        const char* what;
        Bytes bytes;
        int answer;
    } cases[] = {
        {"uncompressed", bmpBytes(good), ImageFormatCodec::Decodable},
        {"bit fields of 24 bits", bmpBytes(bitFields24), ImageFormatCodec::NotDecodable},
        {"compression 5", bmpBytes(compression5), ImageFormatCodec::NotDecodable},
        {"cut inside its pixels", cut, ImageFormatCodec::DamagedFile},
        {"run-length, shorter than uncompressed", bmpBytes(rle), ImageFormatCodec::Decodable},
        {"12-byte header", bmpBytes(core), ImageFormatCodec::Decodable},
        {"12-byte header cut inside its pixels", coreCut, ImageFormatCodec::DamagedFile},
        {"sizes whose byte count passes 2^63", bmpBytes(huge), ImageFormatCodec::DamagedFile},
        {"no signature", notBmp, ImageFormatCodec::NotThisFormat},
        {"shorter than its headers", headersOnly, ImageFormatCodec::NotThisFormat},
        {"empty", Bytes{}, ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect(c.bytes), c.answer) << c.what;

    // A file that is missing and a specifier that names none both get an answer instead of an
    // exception.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.bmp")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(BmpReadTest, FramesOfImpossibleImagesAreRefusedAsCorrupt)
{
    BmpParts zeroWidth = twoByTwo24(false);
    zeroWidth.width = 0;
    BmpParts negativeWidth = twoByTwo24(false);
    negativeWidth.width = -5;
    BmpParts huge = twoByTwo24(false);
    // Rows of 9,000,000 bytes times 2,000,000 make 1.8e13 bytes, which fits in 64 bits, so this
    // size has to be refused as too large and not as an overflow.
    huge.width = 3000000;
    huge.height = 2000000;
    BmpParts zeroBits = twoByTwo24(false);
    zeroBits.bitCount = 0;
    Bytes truncatedHeader = bmpBytes(twoByTwo24(false));
    truncatedHeader.resize(40);

    for (const Bytes& bytes : {bmpBytes(zeroWidth), bmpBytes(negativeWidth), bmpBytes(huge), bmpBytes(zeroBits), truncatedHeader}) {
        // The file object is made even for these images, since the headers are read in newFrame.
        // That is where the refusal is expected.
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("bad.bmp", bytes))));
        ASSERT_TRUE(file);
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), FormatCodecException::CorruptFile);
    }
}

// Sizes weighed against the data: stored rows may fall 64 times short of
// the claim, run-length rows are at most 64 a byte of data (a delta code of
// four bytes moves 255 rows down), a run-length image of more than 2^20
// pixels has at most 2,048 a byte, and a row takes at most a buffer's share.
TEST_F(BmpReadTest, ClaimsBeyondTheDataAreRefusedAsCorrupt)
{
    // The largest row allowed follows from the session's memory, so it is set here before any
    // frame is made and the wide row case does not hang on another setting.
    theSession()->setMemorySize(64 * 1024);
    BmpParts tall = twoByTwo24(false);
    // The claim is 1,000,000 rows of 8 bytes. The 16 stored bytes justify at most 16 * 64 = 1024
    // bytes.
    tall.height = 1000000;
    BmpParts rle;
    rle.width = 40;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = storedPalette(std::vector<std::array<int, 3>>(256, {0, 0, 0}));
    rle.pixels = {0, 2, 10, 255, 0, 1};
    BmpParts rleTall = rle;
    rleTall.height = 100000;
    BmpParts rleWide = rle;
    rleWide.width = 20000000;
    rleWide.height = 1;
    BmpParts rleFits = rle;
    // Exactly at the limit: 6 bytes of codes allow 384 rows. The 100000 rows of the tall case have
    // the same 6 bytes behind them.
    rleFits.height = 6 * 64;
    // Rows ended at once by end-of-line codes: 1,028 bytes of codes.
    BmpParts rleLines = rle;
    // 514 pairs of zeros, the last one changed to 0, 1: that is 513 end-of-line codes and an end
    // of bitmap.
    rleLines.pixels.assign(2 * 514, 0);
    rleLines.pixels.back() = 1;
    rleLines.width = 1 << 20;
    rleLines.height = 4;
    BmpParts rleFewLines = rleLines;
    // The 1,028 bytes allow 2048 * 1028 = 2,105,344 pixels, and four rows of 526,336 are exactly
    // that many. The wider version has 4 * 2^20 = 4,194,304 and is refused. Both are above 2^20
    // pixels, where this limit begins to apply.
    rleFewLines.width = 2048 * 1028 / 4;

    struct Case {
        const char* what;
        Bytes bytes;
        int error;
    } cases[] = {
        {"uncompressed rows far beyond the data", bmpBytes(tall), FormatCodecException::CorruptFile},
        {"run-length rows far beyond the data", bmpBytes(rleTall), FormatCodecException::CorruptFile},
        {"a run-length row above the buffer share", bmpBytes(rleWide), FormatCodecException::CorruptFile},
        {"run-length rows that a delta can skip", bmpBytes(rleFits), -1},
        {"millions of run-length pixels left to end-of-line codes", bmpBytes(rleLines), FormatCodecException::CorruptFile},
        {"as many pixels as such codes may rightly leave", bmpBytes(rleFewLines), -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("claim.bmp", c.bytes))));
        ASSERT_TRUE(file);
        // The result is the code of the exception, or -1 when none was thrown. The delete frees
        // the frame in the cases that are accepted.
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), c.error) << c.what;
    }
}

TEST_F(BmpReadTest, ShortPixelDataLeavesTheRestOfTheRowAsItWas)
{
    BmpParts p = twoByTwo24(false);
    Bytes bytes = bmpBytes(p);
    // Of the 16 pixel bytes 11 are left: the first stored row whole, and 3 bytes, one pixel, of
    // the second.
    bytes.resize(bytes.size() - 5);   // the top stored row loses its padding and last pixel
    Opened o = open(bytes);
    ASSERT_TRUE(o.frame);
    const std::vector<Bytes> got = readRows(*o.frame);
    ASSERT_EQ(got.size(), 2u);
    // EE is what the row buffer held before the read. The missing pixel is not written at all, not
    // even its fourth byte, and the short row does not stop the complete one after it.
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 8), (Bytes{9, 8, 7, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 8), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST_F(BmpReadTest, AnUnreadableFileLetsTheStreamExceptionPass)
{
    // Making the file object succeeds for a path that does not exist; the failure comes when the
    // frame opens the stream. It is caught as the library's base exception type and the message is
    // compared.
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("missing.bmp"))));
    ASSERT_TRUE(file);
    bool thrown = false;
    try {
        delete file->newFrame(0);
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        thrown = true;
        EXPECT_EQ(utf8Text(e->message()), "Bad File name. Cannot open file.");
    }
    EXPECT_TRUE(thrown);
}

TEST_F(BmpReadTest, OtherBitCountsHaveNoRowIterator)
{
    BmpParts p = twoByTwo24(false);
    // A depth of 2 still gives a frame with its sizes and type. The null iterator is the one sign
    // that its rows cannot be read, so callers have to check for it.
    p.bitCount = 2;
    p.pixels = joined({padded({0}), padded({0})});
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    EXPECT_EQ(o.frame->dataModelType(), DataModel::KindRgb);
    EXPECT_EQ(o.frame->bitsUsedPerPixel(), 2);
    EXPECT_EQ(o.frame->newRowIterator(), nullptr);
}

// --- properties and streams

TEST_F(BmpReadTest, DensityIsReadInPixelsPerCentimetre)
{
    BmpParts p = twoByTwo24(false);
    // The header counts pixels per metre, so 2835 is divided by 100 to give 28.35.
    p.pixelsPerMetreX = 2835;
    p.pixelsPerMetreY = 1417;
    Opened o = open(bmpBytes(p));
    ASSERT_TRUE(o.frame);
    std::unique_ptr<FormatCodecPropertyInterface> byId(o.frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    ASSERT_TRUE(byId);
    double x = 0, y = 0;
    static_cast<FormatCodecDensity*>(byId.get())->getDensity(x, y);
    EXPECT_DOUBLE_EQ(x, 28.35);
    EXPECT_DOUBLE_EQ(y, 14.17);
    BmpDensityProperty unit(1, 1);
    EXPECT_FALSE(unit.setUnit(2));
    EXPECT_TRUE(unit.setUnit(1));
    EXPECT_EQ(unit.unitCapability(), 3);

    StringBuffer name;
    BmpDensityProperty::messageName(name);
    // The same property can be reached by identifier or by message name. A name or identifier the
    // frame does not hold gives null, as the plain image below shows.
    std::unique_ptr<FormatCodecPropertyInterface> byName(o.frame->getProperty(name));
    EXPECT_TRUE(byName);
    std::unique_ptr<FormatCodecPropertySetIterator> set(o.frame->newPropertySetIterator());
    ASSERT_EQ(set->count(), 2);
    // The set has to be started before current is used. What current returns stays with the set,
    // unlike the objects from getProperty, which the caller frees.
    set->start();
    EXPECT_EQ(set->current()->identifier(), FormatCodecPropertyInterface::DensityProperty);
    set->next();
    EXPECT_EQ(set->current()->identifier(), FormatCodecPropertyInterface::ChannelOrderProperty);
    EXPECT_EQ(o.frame->getProperty(FormatCodecPropertyInterface::DataOrganizationProperty), nullptr);

    // A file name of its own keeps this image apart from image.bmp, which is still open. Its
    // resolution fields were not set, so density is absent and the channel order is all that is
    // left in the set.
    Opened none = open(bmpBytes(twoByTwo24(false)), "plain.bmp");
    EXPECT_EQ(none.frame->getProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
    EXPECT_EQ(none.frame->getProperty(name), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> plainSet(none.frame->newPropertySetIterator());
    EXPECT_EQ(plainSet->count(), 1);
}

TEST_F(BmpReadTest, ReadsACallersStream)
{
    MemoryStream stream;
    stream.bytes = bmpBytes(twoByTwo24(false));
    // The cast picks the overload that takes a stream. The stream lives on this function's stack
    // and stays the caller's, so the codec must neither delete nor close it; the count of closes
    // is checked after frame and file are gone.
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(static_cast<DataStreamInterface*>(&stream)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileSpecifier().type(), FileSpecifier::Unspecified);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_TRUE(frame);
    const std::vector<Bytes> got = readRows(*frame);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 4), (Bytes{3, 2, 1, 255}));
    frame.reset();
    file.reset();
    EXPECT_EQ(stream.closes, 0);

    MemoryStream closed;
    closed.opens = false;
    // The bytes are valid, so the null frame can come only from the stream refusing to open. That
    // case gives null, whereas a missing file makes newFrame throw.
    closed.bytes = stream.bytes;
    std::unique_ptr<ReadImageFileInterface> refused(codec_.newReadImageFile(static_cast<DataStreamInterface*>(&closed)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->newFrame(0), nullptr);
    EXPECT_EQ(codec_.newReadImageFile(static_cast<DataStreamInterface*>(nullptr)), nullptr);
}

TEST_F(BmpReadTest, WorldFileCorrelationIsReportedByTheFrame)
{
    const std::string image = fixture("geo.bmp", bmpBytes(twoByTwo24(false)));
    // A world file shares the image's base name. Its six lines are the pixel width, two rotation
    // terms, the pixel height, negative because rows run downwards, and the position of the top
    // left pixel. It is written before the codec opens the image.
    writeText(path("geo.bpw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
    ASSERT_TRUE(file);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_TRUE(frame);
    std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_TRUE(correlation);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    // A second frame has a set of its own.
    std::unique_ptr<ReadImageFileFrameInterface> second(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> again(second->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_TRUE(again);
}

TEST_F(BmpReadTest, CodecAnswers)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 106);
    EXPECT_EQ(codec_.capabilities(), 17);
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_TRUE(codec_.supportsAccess(6));
    EXPECT_FALSE(codec_.supportsAccess(1));
    // This answer is for the format as a whole. A given frame may still lack the density, as
    // images with no resolution do.
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::DensityProperty, nullptr));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CompressionProperty, nullptr));
    EXPECT_EQ(codec_.numberOfExtensions(), 3);
    StringBuffer first, second, beyond, expected;
    codec_.extension(0, first);
    codec_.extension(1, second);
    // Index 7 is past the three extensions and falls back to the first one, so it is compared with
    // the same resource text.
    codec_.extension(7, beyond);
    loadResourceString(101, expected);
    EXPECT_TRUE(first == expected);
    EXPECT_TRUE(beyond == expected);
    EXPECT_FALSE(second == expected);
    StringBuffer notes;
    codec_.formatNotes(notes);
    EXPECT_TRUE(notes.isEmpty());
}

} // namespace
