/*
 * Tests a DDS texture codec from end to end: files are built in memory, saved to a scratch path,
 * detected, opened and read back as pixel rows. DdsFile assembles header words and data, and the
 * fixture's helpers carry its bytes through the codec to a reader, then a frame, then a row
 * iterator, whose output is compared with bytes worked out by hand. Other tests look at mip
 * levels, cube maps, frame properties, the memory budget and the codec's place in the registry.
 * Damaged files have to be refused with an exception, which is thrown as a pointer and deleted by
 * the test that catches it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/dds/DdsFormatCodec.h"
#include "codecs/picture/dds/DdsProperty.h"
#include "codecs/picture/dds/DdsReadFile.h"
#include "codecs/picture/dds/DdsReader.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// These two go into header word 1. kMipCount has the same value as kLuminanceFlag below, but that
// one belongs to word 19, so they must not be exchanged between the words.
constexpr uint32_t kPitch = 0x8, kMipCount = 0x20000;
// Pixel format flags for header word 19. They decide whether the four-character code in word 20 or
// the bit count and masks in words 21 to 25 describe a pixel.
constexpr uint32_t kFourCCFlag = 0x4, kRgbFlag = 0x40, kLuminanceFlag = 0x20000, kAlphaFlag = 0x1;

// The first character lands in the lowest byte, so that writing the word low byte first puts the
// letters in the file in reading order.
uint32_t fourCC(const char* t) { return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24; }

// A small DDS writer: the magic, a 124-byte header and the data as given.
struct DdsFile {
    // Words are counted after the magic, so word i lies at file offset 4 + 4 * i; word 27, for
    // example, is at byte 112. Words a test does not set stay zero.
    uint32_t header[31] = {};
    Bytes data;

    // Sets just what the tested files have in common: the two structure sizes 124 and 32 and the
    // dimensions. A negative size wraps, so -1 is stored as 0xFFFFFFFF, which the damaged-file
    // test uses for the largest size.
    DdsFile(int width, int height)
    {
        header[0] = 124;
        header[2] = uint32_t(height);
        header[3] = uint32_t(width);
        header[18] = 32;
    }
    // Takes numeric codes such as 36 or 116, which are not letters; the overload below packs a
    // four-letter name and comes here. The bit count in word 21 stays 0.
    static DdsFile withFourCC(int width, int height, uint32_t code)
    {
        DdsFile file(width, height);
        file.header[19] = kFourCCFlag;
        file.header[20] = code;
        return file;
    }
    static DdsFile withFourCC(int width, int height, const char* code) { return withFourCC(width, height, fourCC(code)); }
    // The masks select bits of the pixel read as a little-endian number. A mask of 0 means that
    // the channel is not stored.
    static DdsFile withMasks(int width, int height, uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                             uint32_t a)
    {
        DdsFile file(width, height);
        file.header[19] = flags;
        file.header[21] = bits;
        file.header[22] = r;
        file.header[23] = g;
        file.header[24] = b;
        file.header[25] = a;
        return file;
    }
    // Sets the count together with its flag, since the count in word 6 is ignored without it. A
    // test that needs a count without the flag writes the word directly.
    void mipLevels(uint32_t count)
    {
        header[1] |= kMipCount;
        header[6] = count;
    }
    void append(const Bytes& more) { data.insert(data.end(), more.begin(), more.end()); }
    Bytes bytes() const
    {
        Bytes out{'D', 'D', 'S', ' '};
        // Shifting writes the low byte first whatever the byte order of the machine: 124 becomes
        // 7C 00 00 00.
        for (uint32_t word : header)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(word >> (8 * i)));
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// A DXT1 colour block: two 5-6-5 colours and 2-bit indices, pixel 0 lowest.
Bytes colourBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    // Each index byte covers one row of four pixels, with the leftmost pixel in its two lowest
    // bits. The low byte of the index word is therefore the top row, and index 0 throughout gives
    // sixteen pixels of c0.
    return Bytes{uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                 uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

// The left operand is a copy, so the caller's bytes stay as they are. The tests use this to put an
// alpha block in front of its colour block, the order DXT3 and DXT5 store them in.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes pixelAt(const Rows& rows, int row, int column, int bytesPerPixel = 4)
{
    // A bad row throws through at(), but the column is not checked and must lie within the row.
    const auto begin = rows.at(size_t(row)).begin() + column * bytesPerPixel;
    return Bytes(begin, begin + bytesPerPixel);
}

class DdsReadTest : public ScratchSessionTest {
protected:
    // Calls without a name all use image.dds, so a test that still reads through an earlier reader
    // should save the same bytes again. A second name is needed just for a file that has to stand
    // beside the image.
    std::string save(const Bytes& bytes, const std::string& name = "image.dds") { return fixture(name, bytes); }
    // Saves first and opens by path, so the codec goes through its normal file reading. For a file
    // that is not DDS, the exception leaves from here and no reader is returned.
    std::unique_ptr<ReadImageFileInterface> open(const DdsFile& file)
    {
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(save(file.bytes()))));
    }
    // All rows of one frame.
    Rows frameRows(const DdsFile& file, int level = 0)
    {
        // The locals are destroyed in reverse order: the row iterator before its frame, and the
        // frame before the reader it came from.
        std::unique_ptr<ReadImageFileInterface> read = open(file);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(level));
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        return readRows(*rows, 0xCD);
    }
    ImageFormatCodec::FormatDecodability detect(const Bytes& bytes)
    {
        return codec_.isDecodableFile(fileSpec(save(bytes)), nullptr);
    }

    // The test framework builds a new fixture for each test, so no codec state passes from one
    // test to the next.
    DDSFormatCodec codec_;
};

// Separates the two ways of saying no. A file whose header does not fit DDS is NotThisFormat; a
// proper DDS header with an unsupported pixel layout or too little data is NotDecodable.
TEST_F(DdsReadTest, DetectionAnswers)
{
    DdsFile good = DdsFile::withFourCC(4, 4, "DXT1");
    good.append(colourBlock(0, 0, 0));
    // The magic and header take 4 + 124 = 128 bytes, so this file ends where its data should
    // begin.
    Bytes exactly128 = DdsFile::withFourCC(4, 4, "DXT1").bytes();
    Bytes wrongMagic = good.bytes();
    wrongMagic[3] = 'X';
    DdsFile badSize = good;
    badSize.header[0] = 100;
    DdsFile badFormatSize = good;
    badFormatSize.header[18] = 24;
    DdsFile bump = good;
    bump.header[19] |= 0x80000;
    DdsFile unknown = DdsFile::withMasks(1, 1, kRgbFlag, 8, 0x0F, 0xF0, 0, 0);
    unknown.append(Bytes{1});
    DdsFile twoHalfFloats = DdsFile::withFourCC(1, 1, 112);
    twoHalfFloats.append(Bytes(4, 0));
    // 8 x 8 pixels need 2 x 2 blocks of 8 bytes, 32 in all, and one block of 8 is present.
    DdsFile shortData = DdsFile::withFourCC(8, 8, "DXT1");
    shortData.append(colourBlock(0, 0, 0));

    const struct {
        const char* name;
        Bytes bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"DXT1 block", good.bytes(), ImageFormatCodec::Decodable},
        {"exactly 128 bytes", exactly128, ImageFormatCodec::NotThisFormat},
        {"wrong magic", wrongMagic, ImageFormatCodec::NotThisFormat},
        {"header size not 124", badSize.bytes(), ImageFormatCodec::NotThisFormat},
        {"pixel format size not 32", badFormatSize.bytes(), ImageFormatCodec::NotThisFormat},
        {"bump format", bump.bytes(), ImageFormatCodec::NotThisFormat},
        {"unknown masks", unknown.bytes(), ImageFormatCodec::NotDecodable},
        {"two half floats", twoHalfFloats.bytes(), ImageFormatCodec::NotDecodable},
        {"data shorter than the levels", shortData.bytes(), ImageFormatCodec::NotDecodable},
        {"empty file", Bytes(), ImageFormatCodec::NotThisFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect(c.bytes), c.expected) << c.name;
    // Detection answers for a missing file instead of throwing, unlike opening it, which throws.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.dds")), nullptr), ImageFormatCodec::NotThisFormat);
}

// Colour formats and luminance with alpha come out as four bytes in red, green, blue, alpha order,
// while plain 8 and 16-bit luminance keeps its stored bytes and has a gray data model. Without an
// alpha mask alpha is 255, even where the spare byte holds 0x44. Narrow channels are widened by
// repeating their bits, so the 4-bit value 0xA becomes 0xAA, or 170.
TEST_F(DdsReadTest, MaskFormatsAreConvertedOrDeliveredAsStored)
{
    const struct {
        const char* name;
        uint32_t flags, bits, r, g, b, a;
        Bytes stored;
        int model;
        Bytes expected;
    } cases[] = {
        // A8R8G8B8 comes out in red, green, blue, alpha order.
        {"A8R8G8B8", kRgbFlag | kAlphaFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {0x33, 0x22, 0x11, 0x80},
         DataModel::KindRgb, {0x11, 0x22, 0x33, 0x80}},
        {"X8B8G8R8", kRgbFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0, {0x11, 0x22, 0x33, 0x44}, DataModel::KindRgb,
         {0x11, 0x22, 0x33, 255}},
        // Red 31 -> 255; green 32 (6 bits) -> 130 by replication; blue 1 -> 8.
        {"R5G6B5", kRgbFlag, 16, 0xF800, 0x07E0, 0x001F, 0, {0x01, 0xFC}, DataModel::KindRgb, {255, 130, 8, 255}},
        // A one-bit alpha fills the byte; red 16 -> 132.
        {"A1R5G5B5", kRgbFlag | kAlphaFlag, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0x00, 0xC0}, DataModel::KindRgb,
         {132, 0, 0, 255}},
        {"R3G3B2", kRgbFlag, 8, 0xE0, 0x1C, 0x03, 0, {0xE0}, DataModel::KindRgb, {255, 0, 0, 255}},
        // Luminance 0xA and alpha 5 of A4L4.
        {"A4L4", kLuminanceFlag | kAlphaFlag, 8, 0x0F, 0, 0, 0xF0, {0x5A}, DataModel::KindRgb, {170, 170, 170, 85}},
        {"L8 as stored", kLuminanceFlag, 8, 0xFF, 0, 0, 0, {0x7B}, DataModel::KindGray, {0x7B}},
        {"L16 as stored", kLuminanceFlag, 16, 0xFFFF, 0, 0, 0, {0x34, 0x12}, DataModel::KindGray16i, {0x34, 0x12}},
    };
    for (const auto& c : cases) {
        DdsFile file = DdsFile::withMasks(1, 1, c.flags, c.bits, c.r, c.g, c.b, c.a);
        file.append(c.stored);
        std::unique_ptr<ReadImageFileInterface> read = open(file);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), c.model) << c.name;
        // The model is checked as well as the bytes, because one stored luminance byte would look
        // the same under a wrong model.
        EXPECT_EQ(frameRows(file), Rows{c.expected}) << c.name;
    }
}

// Wide samples are neither reduced to eight bits nor reordered. The first format has 4 x 16 = 64
// bits per pixel, the second 4 x 32 = 128, so one pixel takes 8 and 16 bytes.
TEST_F(DdsReadTest, FloatAndWideFormatsKeepTheirSamples)
{
    DdsFile file = DdsFile::withFourCC(1, 1, 36); // four 16-bit integer channels
    const Bytes stored{1, 2, 3, 4, 5, 6, 7, 8};
    file.append(stored);
    std::unique_ptr<ReadImageFileInterface> read = open(file);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb16i);
    EXPECT_EQ(frame->dataType(), DataModel::SixtyFourBit);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 64);
    EXPECT_EQ(frameRows(file), Rows{stored});

    DdsFile floats = DdsFile::withFourCC(1, 1, 116); // four 32-bit float channels
    floats.append(Bytes(16, 9));
    read = open(floats);
    frame.reset(read->newFrame(0));
    EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb32f);
    EXPECT_EQ(frame->sampleFormat(), DataModel::Float);
    EXPECT_EQ(frameRows(floats), Rows{Bytes(16, 9)});
}

TEST_F(DdsReadTest, DXT1PalettesWithAndWithoutTransparency)
{
    // c0 > c1: red, blue, two thirds red, two thirds blue.
    DdsFile opaque = DdsFile::withFourCC(4, 1, "DXT1");
    // 0xE4 is 11 10 01 00 in binary; read from the lowest pair, pixels 0 to 3 take indices 0, 1, 2
    // and 3, which shows the whole palette in one row. Two thirds of 255 is 170 and one third is
    // 85.
    opaque.append(colourBlock(0xF800, 0x001F, 0xE4));
    EXPECT_EQ(frameRows(opaque), (Rows{Bytes{255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}}));

    // c0 <= c1: index 2 is the mean (127.5 truncated), index 3 transparent black.
    DdsFile transparent = DdsFile::withFourCC(2, 1, "DXT1");
    // The order of the two colours chooses the palette: blue 0x001F is less than red 0xF800, so
    // this is the one with transparency. 0x0E is 11 10 in its low bits, giving pixel 0 index 2 and
    // pixel 1 index 3.
    transparent.append(colourBlock(0x001F, 0xF800, 0x0E));
    EXPECT_EQ(frameRows(transparent), (Rows{Bytes{127, 0, 127, 255, 0, 0, 0, 0}}));
}

TEST_F(DdsReadTest, DXT3AndDXT5Alpha)
{
    // DXT3: all nibbles 15 give 255; the first row 1, 2 gives 17, 34.
    DdsFile explicitAlpha = DdsFile::withFourCC(2, 2, "DXT3");
    // Each alpha is a nibble, low one first, times 17. The first two bytes are the top row, so
    // 0x21 gives 1 * 17 and 2 * 17, and the second row starts at the third byte.
    explicitAlpha.append(Bytes{0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + colourBlock(0xFFFF, 0xFFFF, 0));
    const Rows dxt3 = frameRows(explicitAlpha);
    EXPECT_EQ(pixelAt(dxt3, 0, 0), (Bytes{255, 255, 255, 17}));
    EXPECT_EQ(pixelAt(dxt3, 0, 1), (Bytes{255, 255, 255, 34}));
    EXPECT_EQ(pixelAt(dxt3, 1, 1), (Bytes{255, 255, 255, 255}));

    // alpha0 10 <= alpha1 20: indices 7, 6, 2, 0 give 255, 0, 12, 10.
    // alpha0 200 > alpha1 4: indices 2, 7 give 1204 / 7 = 172 and 224 / 7 = 32.
    DdsFile interpolated = DdsFile::withFourCC(8, 1, "DXT5");
    // Indices are three bits each from the lowest bit up and may cross bytes. 0xB7 gives 7, then
    // 6, then 2, whose top bit is bit 0 of the next byte. With six levels index 2 is (4 * 10 + 20)
    // / 5 = 12, and 6 and 7 are the fixed values 0 and 255.
    interpolated.append(Bytes{10, 20, 0xB7, 0, 0, 0, 0, 0} + colourBlock(0xFFFF, 0xFFFF, 0));
    // This second block covers columns 4 to 7. With alpha0 the larger, index 2 is (6 * 200 + 4) /
    // 7 and index 7 is (200 + 6 * 4) / 7, both truncated.
    interpolated.append(Bytes{200, 4, 2 | 7 << 3, 0, 0, 0, 0, 0} + colourBlock(0xFFFF, 0xFFFF, 0));
    const Rows dxt5 = frameRows(interpolated);
    const int expected[] = {255, 0, 12, 10, 172, 32};
    const int columns[] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixelAt(dxt5, 0, columns[i])[3], expected[i]) << "column " << columns[i];
}

TEST_F(DdsReadTest, PartialBlocksAreCutAtTheLevelEdge)
{
    // 5 x 5 needs 2 x 2 blocks; the last block shows only its top-left pixel.
    DdsFile file = DdsFile::withFourCC(5, 5, "DXT1");
    for (int i = 0; i < 3; ++i)
        file.append(colourBlock(0x001F, 0, 0));
    file.append(colourBlock(0xF800, 0, 0));
    DDSReader reader;
    ASSERT_TRUE(reader.open(fileSpec(save(file.bytes()))));
    // The stored size counts whole blocks, 4 * 8 bytes, although the decoded rows hold five
    // pixels, or 20 bytes.
    EXPECT_EQ(reader.levelSize(0), 32);
    const Rows rows = frameRows(file);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].size(), 20u);
    EXPECT_EQ(pixelAt(rows, 4, 4), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(rows, 3, 3), (Bytes{0, 0, 255, 255}));
}

// A 256 x 256 DXT1 file whose level n is one colour of red n + 1.
DdsFile mipChain()
{
    DdsFile file = DdsFile::withFourCC(256, 256, "DXT1");
    file.mipLevels(9);
    for (int level = 0; level < 9; ++level) {
        // Level n is 256 >> n pixels wide and so 64 >> n blocks, but the 2 x 2 and 1 x 1 levels
        // still take a whole block. Without the lower bound of 1, levels 7 and 8 would have no
        // data.
        const int blocks = std::max(1, 64 >> level);
        for (int i = 0; i < blocks * blocks; ++i)
            file.append(colourBlock(uint16_t((level + 1) << 11), 0, 0));
    }
    return file;
}

// Widens a 5-bit red to 8 bits as the decoder is expected to, by repeating its top bits: level 8
// has red 9, which gives 72 | 2 = 74.
unsigned char redOfLevel(int level) { return static_cast<unsigned char>((level + 1) << 3 | (level + 1) >> 2); }

TEST_F(DdsReadTest, EveryMipLevelIsAFrame)
{
    std::unique_ptr<ReadImageFileInterface> read = open(mipChain());
    ASSERT_EQ(read->numberOfFrames(), 9);
    // A frame index outside 0 to 8 gives a null pointer, not an exception, so callers must test
    // the result.
    EXPECT_EQ(read->newFrame(9), nullptr);
    EXPECT_EQ(read->newFrame(-1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> last(read->newFrame(8));
    int rows = 0, columns = 0;
    last->dimensions(rows, columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(last->frameIndex(), 8);
    EXPECT_EQ(frameRows(mipChain(), 8), (Rows{Bytes{redOfLevel(8), 0, 0, 255}}));
    EXPECT_EQ(pixelAt(frameRows(mipChain(), 3), 31, 31), (Bytes{redOfLevel(3), 0, 0, 255}));

    DdsFile noFlag = DdsFile::withFourCC(4, 4, "DXT1");
    noFlag.header[6] = 5; // count without the flag
    noFlag.append(colourBlock(0, 0, 0));
    EXPECT_EQ(open(noFlag)->numberOfFrames(), 1);
    DdsFile zeroLevels = noFlag;
    // A count of 0 with the flag set is taken as written and gives no frames, whereas a missing
    // flag gives one.
    zeroLevels.mipLevels(0);
    EXPECT_EQ(open(zeroLevels)->numberOfFrames(), 0);
}

TEST_F(DdsReadTest, SubSamplingPicksAMipLevel)
{
    std::unique_ptr<ReadImageFileInterface> read = open(mipChain());
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
    SubSamplingInterface* subSampling = dynamic_cast<SubSamplingInterface*>(frame.get());
    ASSERT_NE(subSampling, nullptr);
    Size exact, nearest;
    // Factor 256 / 60: level 3 (32) is the first at or beyond it, level 2 (64) the last below.
    EXPECT_TRUE(subSampling->selectSubSampling(Size(256, 256), Size(60, 60), exact, nearest));
    EXPECT_EQ(exact.width, 32);
    EXPECT_EQ(nearest.width, 64);
    // The height alone would allow a reduction by 2.56, but a width of 300 is more than the level
    // has, so both answers stay at full size.
    EXPECT_TRUE(subSampling->selectSubSampling(Size(256, 256), Size(300, 100), exact, nearest));
    EXPECT_EQ(exact.width, 256);
    EXPECT_EQ(nearest.height, 256);

    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    SubSamplingRowIteratorInterface* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(rows.get());
    ASSERT_NE(reduced, nullptr);
    // The iterator belongs to frame 0, yet with this output size it reads level 2: 64 rows of 64 *
    // 4 = 256 bytes in that level's own colour.
    reduced->setOutputSize(Size(64, 64));
    const Rows level2 = readRows(*reduced);
    ASSERT_EQ(level2.size(), 64u);
    EXPECT_EQ(level2[0].size(), 256u);
    EXPECT_EQ(pixelAt(level2, 63, 63), (Bytes{redOfLevel(2), 0, 0, 255}));

    // The output size has to be cleared first, so that the region counts in full-size pixels
    // again. Region ends are inclusive and cut at the image: rows 10 to 255 are 246, columns 20 to
    // 29 are 10.
    reduced->clearOutputSize();
    reduced->setRegionStart(10, 20);
    reduced->setRegionEnd(1000, 29);
    EXPECT_EQ(reduced->numberOfRows(), 246);
    EXPECT_EQ(reduced->numberOfColumns(), 10);
}

TEST_F(DdsReadTest, CubeFacesAreStackedWithAbsentFacesEmpty)
{
    DdsFile full = DdsFile::withFourCC(64, 64, "DXT1");
    full.header[27] = 0x200 | 0xFC00;
    // Six faces of 16 x 16 blocks of 8 bytes. One frame shows them below each other, 6 * 64 = 384
    // rows.
    full.append(Bytes(size_t(6 * 16 * 16 * 8), 0));
    std::unique_ptr<ReadImageFileInterface> read = open(full);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 384);
    EXPECT_EQ(columns, 64);

    // Only +X and -Y stored: they fill slots 0 and 3 of six.
    DdsFile partial = DdsFile::withMasks(1, 1, kRgbFlag | kAlphaFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    partial.header[27] = 0x200 | 0x400 | 0x2000;
    partial.append(Bytes{1, 2, 3, 4});
    // Absent faces take no room in the data, so the second stored face follows the first directly
    // although it is shown in slot 3. The empty slots are zero in alpha too.
    partial.append(Bytes{5, 6, 7, 8});
    EXPECT_EQ(frameRows(partial), (Rows{{3, 2, 1, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {7, 6, 5, 8}, {0, 0, 0, 0},
                                        {0, 0, 0, 0}}));
}

TEST_F(DdsReadTest, FramePropertiesDescribeTheTexture)
{
    DdsFile cube = DdsFile::withFourCC(4, 4, "DXT1");
    cube.header[27] = 0x200 | 0xFC00;
    for (int face = 0; face < 6; ++face)
        cube.append(colourBlock(uint16_t(face), 0, 0));
    std::unique_ptr<ReadImageFileInterface> read = open(cube);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertySetIterator> properties(frame->newPropertySetIterator());
    // A compressed cube map has all three properties, in the fixed order checked below; the plain
    // uncompressed texture further on has just the image type.
    ASSERT_EQ(properties->count(), 3);
    std::vector<int> ids;
    for (properties->start(); !properties->isDone(); properties->next())
        ids.push_back(dynamic_cast<DDSCustomProperties*>(properties->current())->customId());
    EXPECT_EQ(ids, (std::vector<int>{DDSCustomProperties::ImageType, DDSCustomProperties::EncodedData,
                                     DDSCustomProperties::CubeMap}));
    properties->start();
    EXPECT_EQ(dynamic_cast<DDSImageTypeProperty*>(properties->current())->textureType(), DDSReader::CubeMap);
    properties->next();
    DDSEncodedDataProperty* encoded = dynamic_cast<DDSEncodedDataProperty*>(properties->current());
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(encoded->levelCount(), 1);
    EXPECT_EQ(encoded->levelSize(0), 8);
    // levelSize counts one face, 8 bytes, while levelData returns the level for all six faces, 48
    // bytes here.
    EXPECT_EQ(encoded->levelData(0), cube.data);
    EXPECT_EQ(DDSEncodedDataProperty(nullptr, 0, 1, 1, 0).levelCount(), 1);

    DdsFile plain = DdsFile::withMasks(1, 1, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    plain.append(Bytes(4, 0));
    read = open(plain);
    frame.reset(read->newFrame(0));
    properties.reset(frame->newPropertySetIterator());
    ASSERT_EQ(properties->count(), 1);
    properties->start();
    EXPECT_EQ(dynamic_cast<DDSImageTypeProperty*>(properties->current())->textureType(), DDSReader::Plain);
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
}

TEST_F(DdsReadTest, WorldFileBesideTheImageIsReadButNotAmongTheProperties)
{
    DdsFile image = DdsFile::withMasks(2, 1, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.append(Bytes{1, 2, 3, 0, 4, 5, 6, 0});
    const std::string path = save(image.bytes());
    const std::string world = "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n";
    save(Bytes(world.begin(), world.end()), "image.ddw");
    // Shows first that the world file is found through the image's path. Without this check, the
    // count of one property below would also pass if the world file were never read.
    ASSERT_GE(CorrelationPropertySetIterator(false, &codec_, fileSpec(path), nullptr).count(), 1);
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertySetIterator> properties(frame->newPropertySetIterator());
    EXPECT_EQ(properties->count(), 1);
    EXPECT_EQ(frameRows(image), (Rows{Bytes{3, 2, 1, 255, 6, 5, 4, 255}}));
}

TEST_F(DdsReadTest, DamagedAndHostileFilesThrow)
{
    // Huge sizes with one pixel of data: recognised, never allocated.
    DdsFile huge = DdsFile::withMasks(0x40000000, 0x40000000, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    // 2^30 x 2^30 pixels of 4 bytes are 2^62 bytes, which must be compared with the file's length
    // before any buffer is made.
    huge.append(Bytes(4, 0));
    // Largest sizes and bit count of a wide float format: sizes saturate.
    DdsFile widest = DdsFile::withFourCC(-1, -1, 116);
    widest.header[21] = 0xFFFFFFFF;
    widest.header[1] |= kMipCount;
    widest.header[6] = 32;
    widest.append(Bytes(16, 0));
    DdsFile widestPitch = DdsFile::withMasks(-1, -1, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    widestPitch.header[1] |= kPitch;
    widestPitch.header[4] = 0xFFFFFFFF;
    widestPitch.append(Bytes(4, 0));
    DdsFile hugeVolume = DdsFile::withMasks(1, 1, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    hugeVolume.header[27] = 0x200000;
    hugeVolume.header[5] = 0xFFFFFFFF;
    hugeVolume.append(Bytes(4, 0));
    DdsFile manyLevels = DdsFile::withFourCC(4, 4, "DXT1");
    manyLevels.mipLevels(0xFFFFFFFF);
    manyLevels.append(colourBlock(0, 0, 0));
    DdsFile truncated = mipChain();
    // The whole chain is 5463 blocks, 43,704 bytes; half of it is 21,852, less than the 32,768 of
    // level 0, so even the first frame cannot be read.
    truncated.data.resize(truncated.data.size() / 2);
    // A pitch smaller than the pixels it must hold.
    DdsFile smallPitch = DdsFile::withMasks(64, 1, kRgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    smallPitch.header[1] |= kPitch;
    smallPitch.header[4] = 4;
    smallPitch.append(Bytes(4, 0));
    // Formats delivered as stored: a pitch of 0 that makes rows of one byte
    // for half-float RGBA pixels 4,194,324 wide, and a bit count below the
    // format's, claim far more pixels than the file holds.
    DdsFile zeroPitch = DdsFile::withFourCC(4194324, 12, 113);
    zeroPitch.header[1] |= 0x100F;
    zeroPitch.append(Bytes(342, 0x5A));
    DdsFile smallBitCount = DdsFile::withFourCC(16, 16, 36);
    smallBitCount.header[21] = 16;
    // At 16 bits per pixel the 512 bytes would be enough, but four 16-bit channels need 16 * 16 *
    // 8 = 2048.
    smallBitCount.append(Bytes(16 * 16 * 2, 0));

    for (const DdsFile* file :
         {&huge, &widest, &widestPitch, &hugeVolume, &manyLevels, &truncated, &smallPitch, &zeroPitch, &smallBitCount}) {
        EXPECT_EQ(detect(file->bytes()), ImageFormatCodec::NotDecodable);
        // Opening and asking for a frame still succeed, although detection says no. The refusal
        // comes from firstRow, when pixel data is first needed.
        std::unique_ptr<ReadImageFileInterface> read = open(*file);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        try {
            rows->firstRow();
            ADD_FAILURE() << "no exception";
        } catch (FormatCodecException* exception) {
            EXPECT_EQ(exception->code(), FormatCodecException::CorruptFile);
            // Exceptions are thrown as pointers, so whoever catches one owns it and has to delete
            // it.
            delete exception;
        }
    }

    // Longer than magic and header together, so the file is refused for its contents and not for
    // its length. Here the reader cannot even be created.
    Bytes notDds(200, 'x');
    try {
        codec_.newReadImageFile(fileSpec(save(notDds)));
        ADD_FAILURE() << "no exception";
    } catch (FormatCodecException* exception) {
        EXPECT_EQ(exception->code(), FormatCodecException::CorruptFile);
        delete exception;
    }
    // A missing file gives the stream's exception, not the codec's.
    try {
        codec_.newReadImageFile(fileSpec(path("missing.dds")));
        ADD_FAILURE() << "no exception";
    } catch (IMBRAException* exception) {
        EXPECT_EQ(dynamic_cast<FormatCodecException*>(exception), nullptr);
        delete exception;
    }
}

// A texture larger than a buffer's share of the budget is still a DDS file
// the codec decodes: its frame refuses for the budget, and decodes as
// ImageMagick does once the budget allows.
TEST_F(DdsReadTest, ALevelBeyondTheBudgetSaysSo)
{
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string file = path("magick.dds");
    ASSERT_EQ(std::system(("convert -size 256x256 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=0 '"
                           + file + "' 2>/dev/null")
                              .c_str()),
              0);
    const Bytes theirs = commandBytes("convert '" + file + "[0]' -depth 8 rgba:- 2>/dev/null");
    // Checked before the comparison, so that a convert that fails and prints nothing is reported
    // here and not as a difference in pixels.
    ASSERT_EQ(theirs.size(), size_t(256) * 256 * 4);

    // One 16 KB block of tile memory: a share of 4 KB, where the level takes 256 KB.
    theSession()->setMemorySize(16);
    // Detection must not depend on the budget: too little memory is a passing state of the
    // session, not damage to the file.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    std::string message;
    EXPECT_TRUE(refusesForTheBudget([&] { rows->firstRow(); }, &message)) << message;
    theSession()->setMemorySize(0);
    // The same iterator is read again, so a refusal must leave it able to decode later. The new
    // memory size has to be set before this read.
    EXPECT_EQ(joinedRows(readRows(*rows), 256 * 4), theirs);
}

TEST_F(DdsReadTest, CodecAnswers)
{
    // The build number starts at -1 because 0 is the expected answer; starting at 0 would not show
    // that the codec wrote it.
    int major = 0, minor = 0, build = -1;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(codec_.capabilities(), 1);
    EXPECT_TRUE(codec_.supportsAccess(2));
    EXPECT_FALSE(codec_.supportsAccess(6));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer first, other;
    codec_.extension(0, first);
    // There is one extension, so index 3 is out of range; it gives the same text as index 0.
    codec_.extension(3, other);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(first == other);
}

TEST_F(DdsReadTest, BuiltInRegistryPlacesTheCodecBeforeRadianceAndDetectionChoosesIt)
{
    InternalFormatCodecLibrary::numberOfCodecs();
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::DDSKey);
    ASSERT_GE(index, 0);
    // The two codecs must be direct neighbours, so registering another one between them makes this
    // fail.
    EXPECT_EQ(index + 1, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::HDRKey));
    EXPECT_NE(dynamic_cast<DDSFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    const FormatCodecApiVersionInterface* version =
        InternalFormatCodecLibrary::codecApiVersion(InternalFormatCodecLibrary::DDSKey);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->majorVersion(), 6);

    registerAllCodecs();
    // Starts as null, so the check below fails if detection chooses no codec; the cast then tells
    // whether it was this one among all those registered.
    const ImageFormatCodec* codec = nullptr;
    FileReadDescriptor::isDecodableFile(fileSpec(save(mipChain().bytes())), codec);
    EXPECT_NE(dynamic_cast<const DDSFormatCodec*>(codec), nullptr);
}

} // namespace
