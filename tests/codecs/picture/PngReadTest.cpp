/*
 * Checks how the PNG codec recognises, opens and decodes files and streams. Images are described
 * as PngFixture values and written by libpng, then read back from file to frame to row iterator,
 * with readRows collecting the rows. Delivered rows have few layouts: packed bits for 1-bit grey,
 * one byte a pixel for other grey and for palette images, four bytes a pixel for colour. Where an
 * error appears matters as much as its code: a bad header fails on opening, while bad image data
 * fails only once rows are read.
 */
#include "tests/codecs/picture/PngTestSupport.h"

#include <zlib.h>

#include <cstring>

#include "imbra/codec/DataStream.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"
#include "tests/support/MemoryStream.h"

using namespace PngTesting;
using Imbra::DataModel;
using Imbra::ImageFormatCodec;

namespace {

// The pattern is laid down by byte and not by pixel, so at low depths one step covers several
// pixels. Row 1 starts with 37, 48, 59; different starts make swapped rows visible.
PngFixture grayImage(int width, int height, int bitDepth)
{
    PngFixture image;
    image.width = width;
    image.height = height;
    image.bitDepth = bitDepth;
    image.colorType = PNG_COLOR_TYPE_GRAY;
    // Rounds up to whole bytes: 19 pixels of 1 bit take 3 bytes.
    const int rowBytes = (width * bitDepth + 7) / 8;
    for (int r = 0; r < height; ++r) {
        std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
        for (int i = 0; i < rowBytes; ++i)
            row[static_cast<size_t>(i)] = static_cast<unsigned char>(r * 37 + i * 11);
        image.rows.push_back(row);
    }
    return image;
}

// Row, column and channel each add their own step, so mixed-up rows or channels show in a
// comparison: row 1, column 2, green is 50 + 14 + 60 = 124. Sums above 255 wrap around in the
// cast.
PngFixture rgbImage(int width, int height, bool alpha)
{
    PngFixture image;
    image.width = width;
    image.height = height;
    image.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    const int channels = alpha ? 4 : 3;
    for (int r = 0; r < height; ++r) {
        std::vector<unsigned char> row;
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < channels; ++k)
                row.push_back(static_cast<unsigned char>(r * 50 + c * 7 + k * 60));
        image.rows.push_back(row);
    }
    return image;
}

// A null file gives a null frame, so a failed opening is caught by the test's own check on the
// frame. The caller owns the result.
Imbra::ReadImageFileFrameInterface* frameOf(Imbra::ReadImageFileInterface* file)
{
    return file ? file->newFrame(0) : nullptr;
}

} // namespace

TEST_F(PngTest, CodecAnswersItsFixedValues)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 106);
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    // Reading without special flags and reading from a stream are supported; the access value 1 is
    // not.
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_TRUE(codec_.supportsAccess(ImageFormatCodec::StreamAccess));
    EXPECT_FALSE(codec_.supportsAccess(1));
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    Imbra::StringBuffer text;
    codec_.extension(0, text);
    EXPECT_EQ(Imbra::utf8Text(text), "png");
    codec_.formatName(text);
    EXPECT_EQ(Imbra::utf8Text(text), "PNG");

    // The notes are libpng's notice, single-byte with its terminator.
    codec_.formatNotes(text);
    EXPECT_EQ(text.characterType(), Imbra::StringBuffer::AnsiText);
    // The length includes the terminator, so anything above 1 means that the notice holds some
    // text.
    ASSERT_GT(text.length(), 1);
    EXPECT_EQ(text.data()[text.length() - 1], 0);
    // png_get_copyright does not use its argument, so no libpng structure is needed here.
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), png_get_copyright(nullptr));

}

TEST_F(PngTest, SupportsThePropertiesItCarries)
{
    using Id = Imbra::FormatCodecPropertyInterface;
    // For these identifiers no name is needed; the name matters only for the codec-specific ones
    // below.
    for (Id::PropertyIdentifier id : {Id::CompressionProperty, Id::DensityProperty, Id::TransparencyProperty,
                                      Id::CorrelationProperty, Id::ColorProperty})
        EXPECT_TRUE(codec_.supportsProperty(id, nullptr)) << id;
    EXPECT_FALSE(codec_.supportsProperty(Id::DataOrganizationProperty, nullptr));

    Imbra::StringBuffer name;
    // Valid kinds run from 0 to 16, so the two ends are accepted and both neighbours, 17 and -1,
    // are refused.
    ASSERT_TRUE(PngFormatCodec::propertyName(16, name));
    EXPECT_TRUE(codec_.supportsProperty(Id::CodecSpecificProperty, &name));
    ASSERT_TRUE(PngFormatCodec::propertyName(0, name));
    EXPECT_TRUE(codec_.supportsProperty(Id::CodecSpecificProperty, &name));
    EXPECT_FALSE(PngFormatCodec::propertyName(17, name));
    EXPECT_FALSE(PngFormatCodec::isPropertyKind(-1));
    const Imbra::StringBuffer other = Imbra::utf16Buffer("Not a PNG property");
    EXPECT_FALSE(codec_.supportsProperty(Id::CodecSpecificProperty, &other));
    // A codec-specific property is identified by its name alone, so a missing name is refused like
    // an unknown one.
    EXPECT_FALSE(codec_.supportsProperty(Id::CodecSpecificProperty, nullptr));
}

TEST_F(PngTest, DetectionTellsPngFromOtherFiles)
{
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    writeBytes(path("signature.png"), std::vector<unsigned char>(signature, signature + 8));
    // Five of the eight signature bytes are too few to claim the format, even though they all
    // match.
    writeBytes(path("short.png"), std::vector<unsigned char>(signature, signature + 5));
    writeBytes(path("text.png"), std::vector<unsigned char>(20, 'x'));
    ASSERT_TRUE(writePng(path("good.png"), grayImage(5, 3, 8)));
    std::vector<unsigned char> badCrc = readBytes(path("good.png"));
    // Offset 29 follows from the layout: 8 signature bytes, 4 of chunk length, 4 of chunk type and
    // 13 of IHDR data. Flipping the bits of one checksum byte damages the header and leaves the
    // signature whole.
    badCrc[29] ^= 0xFF;   // the IHDR checksum
    writeBytes(path("badcrc.png"), badCrc);

    // The three answers separate two questions. A complete signature makes the file a PNG, and a
    // broken header then gives NotDecodable. Without the signature, or without a readable file,
    // the answer is NotThisFormat.
    const struct {
        const char* name;
        ImageFormatCodec::FormatDecodability answer;
    } cases[] = {
        {"good.png", ImageFormatCodec::Decodable},
        {"signature.png", ImageFormatCodec::NotDecodable},   // libpng fails on the missing IHDR
        {"badcrc.png", ImageFormatCodec::NotDecodable},
        {"short.png", ImageFormatCodec::NotThisFormat},
        {"text.png", ImageFormatCodec::NotThisFormat},
        {"missing.png", ImageFormatCodec::NotThisFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(path(c.name)), nullptr), c.answer) << c.name;
    // A specifier that names no file is answered like a missing file, without an exception.
    EXPECT_EQ(codec_.isDecodableFile(Imbra::FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(PngTest, OpeningRefusesWhatIsNotAReadablePng)
{
    // EXPECT_THROW matches only the type of the thrown pointer, so the message is checked in an
    // inner handler, which then throws the exception on for the macro to see.
    EXPECT_THROW(
        {
            try {
                codec_.newReadImageFile(fileSpec(path("missing.png")));
            } catch (Imbra::IMBRAException* e) {
                Imbra::ExceptionGuard guard(e);
                EXPECT_EQ(Imbra::utf8Text(e->message()), "Bad File name. Cannot open file.");
                throw;
            }
        },
        Imbra::IMBRAException*);

    writeBytes(path("text.png"), std::vector<unsigned char>(64, 'x'));
    std::string message;
    // The delete matters only if the opening wrongly succeeds; the file object would leak
    // otherwise. Unlike the missing file, a file with foreign content is reported through a codec
    // error code.
    EXPECT_EQ(codecErrorCode([&] { delete codec_.newReadImageFile(fileSpec(path("text.png"))); }, &message),
              Imbra::FormatCodecException::CorruptFile);
    EXPECT_EQ(message, "Corrupt image file");
}

// Per colour type and bit depth: the frame's model and the bytes of a row.
TEST_F(PngTest, FramesDescribeEachColourTypeAndBitDepth)
{
    // The images are 10 pixels wide, so a row has 10 bytes for grey and palette, 40 for colour and
    // 2 for bitonal, where 10 bits round up. 16-bit samples shrink to 8, and grey with alpha loses
    // its alpha. RGB without alpha fills 32 bits a pixel but reports 24 as used, and a palette
    // image reports its stored depth although each index takes a whole byte.
    const struct {
        int colorType, bitDepth;
        int model, dataType, bitsUsed, rowBytes;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, DataModel::KindBitonal, DataModel::OneBit, 1, 2},
        {PNG_COLOR_TYPE_GRAY, 2, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_GRAY, 4, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_GRAY, 8, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_GRAY, 16, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, DataModel::KindGray, DataModel::EightBit, 8, 10},
        {PNG_COLOR_TYPE_RGB, 8, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 40},
        {PNG_COLOR_TYPE_RGB, 16, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 40},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 40},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 40},
        {PNG_COLOR_TYPE_PALETTE, 1, DataModel::KindPalette, DataModel::EightBit, 1, 10},
        {PNG_COLOR_TYPE_PALETTE, 2, DataModel::KindPalette, DataModel::EightBit, 2, 10},
        {PNG_COLOR_TYPE_PALETTE, 4, DataModel::KindPalette, DataModel::EightBit, 4, 10},
        {PNG_COLOR_TYPE_PALETTE, 8, DataModel::KindPalette, DataModel::EightBit, 8, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorType) + "/" + std::to_string(c.bitDepth));
        PngFixture image;
        image.width = 10;
        image.height = 3;
        image.colorType = c.colorType;
        image.bitDepth = c.bitDepth;
        const int channels = c.colorType == PNG_COLOR_TYPE_RGB ? 3
                             : c.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                             : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        // This is the stored size, which differs from the delivered one: 16-bit RGB takes 10 * 3 *
        // 16 / 8 = 60 bytes. The zero bytes are valid for every type, as palette index 0 always
        // exists.
        image.rows.assign(3, std::vector<unsigned char>(static_cast<size_t>((10 * channels * c.bitDepth + 7) / 8)));
        if (c.colorType == PNG_COLOR_TYPE_PALETTE)
            image.palette.assign(static_cast<size_t>(1 << c.bitDepth), png_color{1, 2, 3});
        std::unique_ptr<Imbra::ReadImageFileInterface> file = open("frame.png", image);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->numberOfFrames(), 1);
        // A PNG holds one image, so index 0 is the only valid frame, and a higher one gives null,
        // not an exception.
        EXPECT_EQ(file->newFrame(1), nullptr);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(columns, 10);
        EXPECT_EQ(frame->dataModelType(), c.model);
        EXPECT_EQ(frame->dataType(), c.dataType);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bitsUsed);
        EXPECT_EQ(frame->sampleFormat(), 3);
        EXPECT_EQ(frame->orientation(), 0);
        // The size is the number of entries written, 1 << bitDepth: 2, 4, 16 or 256. Other colour
        // types report 0.
        EXPECT_EQ(frame->paletteSize(), c.colorType == PNG_COLOR_TYPE_PALETTE ? 1 << c.bitDepth : 0);
        EXPECT_TRUE(frame->supportsReadMode(0));
        EXPECT_FALSE(frame->supportsReadMode(1));
        const std::vector<std::vector<unsigned char>> decoded = readRows(*frame);
        ASSERT_EQ(decoded.size(), 3u);
        EXPECT_EQ(decoded[0].size(), static_cast<size_t>(c.rowBytes));
    }
}

TEST_F(PngTest, RgbRowsCarryAnOpaqueOrStoredAlpha)
{
    PngFixture rgb = rgbImage(3, 2, false);
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("rgb.png", rgb);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    std::vector<std::vector<unsigned char>> rows = readRows(*frame);
    // Stored pixels are 3 bytes apart and delivered ones 4, so column 2 moves from byte 6 to byte
    // 8. The added fourth byte is 255, opaque.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(rows[r][4 * c + k], rgb.rows[r][3 * c + k]);
            EXPECT_EQ(rows[r][4 * c + 3], 255);
        }

    PngFixture rgba = rgbImage(3, 2, true);
    file = open("rgba.png", rgba);
    frame.reset(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    rows = readRows(*frame);
    // With stored alpha the layouts agree, so the rows must match byte for byte; the colours are
    // not multiplied by their alpha.
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(rows[r], rgba.rows[r]);
}

TEST_F(PngTest, RgbKeyColourBecomesTransparent)
{
    PngFixture image = rgbImage(4, 1, false);
    // Pixels 0 and 2 equal the key. The last one differs from it by 1 in blue and must stay
    // opaque, so the match has to be exact.
    image.rows[0] = {10, 20, 30, 1, 2, 3, 10, 20, 30, 10, 20, 31};
    image.chunks = [](png_structp png, png_infop info) {
        png_color_16 key{};
        key.red = 10;
        key.green = 20;
        key.blue = 30;
        png_set_tRNS(png, info, nullptr, 0, &key);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("key.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    // The key does not change the description of the frame: 24 bits are reported although the
    // fourth byte now varies.
    EXPECT_EQ(frame->bitsUsedPerPixel(), 24);
    const std::vector<unsigned char> row = readRows(*frame)[0];
    const std::vector<unsigned char> expected = {10, 20, 30, 0, 1, 2, 3, 255, 10, 20, 30, 0, 10, 20, 31, 255};
    EXPECT_EQ(row, expected);
}

TEST_F(PngTest, LowDepthGreyIsScaledToBytesEvenWithATransparentLevel)
{
    PngFixture image = grayImage(4, 1, 4);
    image.rows[0] = {0x0F, 0x35};   // levels 0, 15, 3, 5
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("grey4.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    // Each level is multiplied by 255 / 15 = 17, so 3 becomes 51 and 5 becomes 85.
    const std::vector<unsigned char> expected = {0, 255, 51, 85};
    EXPECT_EQ(readRows(*frame)[0], expected);

    image.chunks = [](png_structp png, png_infop info) {
        png_color_16 level{};
        // Level 3 occurs in the row, as its third pixel, so treating it specially would change the
        // result.
        level.gray = 3;
        png_set_tRNS(png, info, nullptr, 0, &level);
    };
    file = open("grey4t.png", image);
    frame.reset(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame->newRowIterator());
    // Four pixels still give four bytes: a transparent level does not add an alpha byte to grey
    // rows. It is reported through the transparency property instead.
    EXPECT_EQ(rows->rowBytes(), 4);
    // The iterator is released before readRows goes through the frame again.
    rows.reset();
    EXPECT_EQ(readRows(*frame)[0], expected);
}

TEST_F(PngTest, SixteenBitGreyDeliversTheHighByte)
{
    PngFixture image = grayImage(2, 1, 16);
    // PNG stores 16-bit samples with the high byte first, so these are 0x1234 and 0xABCD, and the
    // second byte of each is dropped.
    image.rows[0] = {0x12, 0x34, 0xAB, 0xCD};
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("grey16.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    const std::vector<unsigned char> expected = {0x12, 0xAB};
    EXPECT_EQ(readRows(*frame)[0], expected);
}

TEST_F(PngTest, OneBitGreyIsBitonalAndInverted)
{
    PngFixture image = grayImage(10, 2, 1);
    // In PNG a 1 bit is white in 1-bit grey; the delivered bits are the opposite. 0xA5 is 10100101
    // and becomes 01011010, 0x5A.
    image.rows[0] = {0xA5, 0xC0};
    image.rows[1] = {0x00, 0x40};
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("bits.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    const std::vector<std::vector<unsigned char>> rows = readRows(*frame);
    ASSERT_EQ(rows[0].size(), 2u);
    // Only the 10 pixels' bits are compared; padding bits are free.
    EXPECT_EQ(rows[0][0], 0x5A);
    // Ten pixels fill one byte and the top two bits of the next, which the mask 0xC0 keeps. The
    // stored 11 becomes 00 here, and the stored 01 of the second row becomes 10, 0x80.
    EXPECT_EQ(rows[0][1] & 0xC0, 0x00);
    EXPECT_EQ(rows[1][0], 0xFF);
    EXPECT_EQ(rows[1][1] & 0xC0, 0x80);
}

TEST_F(PngTest, TwoBitPaletteDeliversOneIndexAByte)
{
    PngFixture image;
    image.width = 5;
    image.height = 1;
    image.bitDepth = 2;
    image.colorType = PNG_COLOR_TYPE_PALETTE;
    image.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // 0x1B is 00 01 10 11, the first four indices, and the top bits 10 of 0x80 are the fifth; the
    // other six bits are padding.
    image.rows = {{0x1B, 0x80}};   // indices 0, 1, 2, 3, 2
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("palette.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 2);
    ASSERT_EQ(frame->paletteSize(), 4);
    // The buffer has room for five entries, one more than the palette, and is filled with a marker
    // value. After a request for five entries, the marker at byte 12 must be intact.
    unsigned char palette[3 * 5];
    std::memset(palette, 0xEE, sizeof palette);
    frame->getPalette(5, palette);
    const unsigned char expectedPalette[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    EXPECT_EQ(std::memcmp(palette, expectedPalette, 12), 0);
    EXPECT_EQ(palette[12], 0xEE);   // never more than the entries
    const std::vector<unsigned char> expected = {0, 1, 2, 3, 2};
    EXPECT_EQ(readRows(*frame)[0], expected);
}

TEST_F(PngTest, InterlacedImageDeliversTheRowsOfItsPlainTwin)
{
    for (bool alpha : {false, true}) {
        // 13 x 11 is no multiple of the 8 x 8 block that Adam7 interlacing works in, so the passes
        // end in incomplete blocks at the right and bottom edges.
        PngFixture plain = rgbImage(13, 11, alpha);
        PngFixture interlaced = plain;
        interlaced.interlaced = true;
        // The two files need different names, because both are open while their rows are compared.
        std::unique_ptr<Imbra::ReadImageFileInterface> plainFile = open("plain.png", plain);
        std::unique_ptr<Imbra::ReadImageFileInterface> interlacedFile = open("adam7.png", interlaced);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> plainFrame(frameOf(plainFile.get()));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> interlacedFrame(frameOf(interlacedFile.get()));
        ASSERT_NE(plainFrame, nullptr);
        ASSERT_NE(interlacedFrame, nullptr);
        EXPECT_EQ(readRows(*interlacedFrame), readRows(*plainFrame));
    }
    // One-bit pixels are the harder case: a pass has to place single bits inside shared bytes, not
    // whole bytes.
    PngFixture bits = grayImage(19, 9, 1);
    PngFixture bitsInterlaced = bits;
    bitsInterlaced.interlaced = true;
    std::unique_ptr<Imbra::ReadImageFileInterface> a = open("bits.png", bits);
    std::unique_ptr<Imbra::ReadImageFileInterface> b = open("bits7.png", bitsInterlaced);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> fa(frameOf(a.get())), fb(frameOf(b.get()));
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(readRows(*fb), readRows(*fa));
}

TEST_F(PngTest, DamagedImageDataThrowsWhileRowsAreRead)
{
    PngFixture image = rgbImage(64, 64, false);
    // The values change from byte to byte, unlike a flat colour, so that enough compressed data
    // remains for half the file to end within it.
    for (int r = 0; r < 64; ++r)
        for (size_t i = 0; i < image.rows[r].size(); ++i)
            image.rows[r][i] = static_cast<unsigned char>((r * 7919 + i * 104729) >> 3);
    ASSERT_TRUE(writePng(path("whole.png"), image));
    const std::vector<unsigned char> whole = readBytes(path("whole.png"));
    // The plain and the interlaced image are decoded in different ways, so the cut is tried on
    // both. The second turn writes whole.png again with interlacing.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        if (interlaced) {
            image.interlaced = true;
            ASSERT_TRUE(writePng(path("whole.png"), image));
        }
        const std::vector<unsigned char> bytes = readBytes(path("whole.png"));
        // Cut inside IDAT: the header still reads.
        writeBytes(path("cut.png"), std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("cut.png"))));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(frameOf(file.get()));
        // Opening the file and taking the frame must succeed, as they need only the header, which
        // lies before the cut.
        ASSERT_NE(frame, nullptr);
        // The rows before the damage are not handed back as a shorter image; the read ends with
        // the error.
        EXPECT_EQ(codecErrorCode([&] { readRows(*frame); }), Imbra::FormatCodecException::CorruptFile);
    }
    EXPECT_GT(whole.size(), 100u);
}

namespace {

// A caller's stream that hands out its bytes in small pieces.
MemoryStream pieceStream(std::vector<unsigned char> bytes)
{
    MemoryStream stream(std::move(bytes));
    stream.readOnly = true;
    // Seven is less than the 8-byte signature, so even the first thing read from the file takes
    // more than one read. A reader that took a short read for the end of the data would fail here.
    stream.largestRead = 7;
    return stream;
}

} // namespace

TEST_F(PngTest, ReadsACallersStreamAndClosesIt)
{
    PngFixture image = rgbImage(6, 5, true);
    image.interlaced = true;
    ASSERT_TRUE(writePng(path("stream.png"), image));
    MemoryStream stream = pieceStream(readBytes(path("stream.png")));
    {
        // The stream lives on the test's stack, so the codec may close it but must not delete it.
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(&stream));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->fileSpecifier().type(), Imbra::FileSpecifier::Unspecified);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        ASSERT_NE(frame, nullptr);
        // The image has stored alpha, so the delivered rows equal the fixture's rows without any
        // conversion.
        EXPECT_EQ(readRows(*frame), image.rows);
        // The stream has to stay open while the file and frame exist, since rows are read from it
        // on demand; the close is seen only after both are destroyed.
        EXPECT_EQ(stream.closes, 0);
    }
    EXPECT_GT(stream.closes, 0);
    // The cast selects the overload that takes a stream. A null stream gives a null file, not an
    // exception.
    EXPECT_EQ(codec_.newReadImageFile(static_cast<Imbra::DataStreamInterface*>(nullptr)), nullptr);

    // An existing stream without any bytes is a different case from the null one: it counts as a
    // corrupt file.
    MemoryStream empty;
    EXPECT_EQ(codecErrorCode([&] { delete codec_.newReadImageFile(&empty); }), Imbra::FormatCodecException::CorruptFile);
}

TEST_F(PngTest, ReopenReadsTheSameFileAgain)
{
    PngFixture image = rgbImage(4, 3, false);
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("again.png", image);
    ASSERT_NE(file, nullptr);
    // The reopened file is a second object with its own frame, and the first one stays open and
    // usable beside it.
    std::unique_ptr<Imbra::ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> first(file->newFrame(0)), second(again->newFrame(0));
    EXPECT_EQ(readRows(*first), readRows(*second));
    EXPECT_EQ(file->numberOfFiles(), 1);
}

// A header may claim far more pixels than its compressed data can hold: an
// interlaced image is decoded whole, so it is refused before any allocation.
TEST_F(PngTest, InterlacedImageLargerThanItsDataIsRefused)
{
    PngFixture image = grayImage(8, 8, 8);
    image.interlaced = true;
    ASSERT_TRUE(writePng(path("small.png"), image));
    std::vector<unsigned char> bytes = readBytes(path("small.png"));
    // Claim 900000 x 900000 RGBA pixels in IHDR and mend its checksum.
    const unsigned char claim[8] = {0x00, 0x0D, 0xBB, 0xA0, 0x00, 0x0D, 0xBB, 0xA0};
    // Width and height are the first 8 bytes of the IHDR data, which starts at offset 16;
    // 0x000DBBA0 is 900000. The size stays below libpng's default limit of 1000000 a side, so the
    // header itself is accepted.
    std::memcpy(&bytes[16], claim, 8);
    // The data holds width, height, bit depth and then colour type, so the type is at 16 + 4 + 4 +
    // 1 = 25. Four channels bring the claim to 3.24 * 10^12 bytes.
    bytes[25] = PNG_COLOR_TYPE_RGB_ALPHA;
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. It is stored behind them at offset 29, high byte first. Without it the file would
    // fail on opening and the refusal of the size would not be reached.
    const uLong crc = crc32(crc32(0L, nullptr, 0), &bytes[12], 17);
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    writeBytes(path("huge.png"), bytes);
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("huge.png"))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(columns, 900000);
    std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
    // Opening, the frame and even the iterator are still granted; the refusal comes with the first
    // request for a row.
    EXPECT_EQ(codecErrorCode([&] { iterator->firstRow(); }), Imbra::FormatCodecException::CorruptFile);
}

// A stream that fails by throwing once its first bytes are read: the failure
// ends libpng's data instead of unwinding through it.
class ThrowingStream : public MemoryStream {
public:
    // `allowed` is the number of bytes the stream delivers before it starts to throw.
    ThrowingStream(std::vector<unsigned char> bytes, int allowed) : MemoryStream(std::move(bytes)), allowed_(allowed)
    {
        readOnly = true;
        largestRead = 7;
    }
    // A request is cut down to what is left of the allowance, so the limit is met exactly: with 3
    // bytes left, a request for 10 yields at most 3, and the next call throws.
    void read(int count, void* buffer, int& got) override
    {
        if (allowed_ <= 0)
            throw new Imbra::IMBRAException(Imbra::AsciiStringBuffer("device gone"));
        MemoryStream::read(std::min(count, allowed_), buffer, got);
        // A negative count from a failed read must not raise the allowance, hence the lower bound
        // of 0.
        allowed_ -= std::max(got, 0);
    }

private:
    int allowed_;
};

TEST_F(PngTest, StreamThatThrowsGivesACorruptFile)
{
    ASSERT_TRUE(writePng(path("throw.png"), rgbImage(40, 40, false)));
    const std::vector<unsigned char> bytes = readBytes(path("throw.png"));
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so 20 bytes end inside the header
    // and the opening itself fails.
    ThrowingStream early(bytes, 20);
    EXPECT_EQ(codecErrorCode([&] { delete codec_.newReadImageFile(&early); }), Imbra::FormatCodecException::CorruptFile);
    // 60 bytes are enough for the header but not for the image data, so the file opens and the
    // failure waits until the rows are read. The caller sees CorruptFile in both cases, not the
    // stream's own exception.
    ThrowingStream late(bytes, 60);
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(&late));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    EXPECT_EQ(codecErrorCode([&] { readRows(*frame); }), Imbra::FormatCodecException::CorruptFile);
}
