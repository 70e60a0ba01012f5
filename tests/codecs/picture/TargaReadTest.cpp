/*
 * Checks the TGA reader end to end: tests assemble small files byte by byte, write them to a
 * scratch folder, open them with the codec and compare the decoded rows, palettes and properties
 * with values worked out by hand. Control runs from codec to file object to frame to rows, and
 * damage in the image layout is expected to surface when the frame is requested, not when the file
 * is opened. Codec exceptions are thrown as pointers, so a test that catches one deletes it. Later
 * tests compare sample files with PNM sources, feed in damaged copies and check the codec's place
 * in the registry.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/targa/TargaProperty.h"
#include "codecs/picture/targa/TargaReadFile.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/TargaTestSupport.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/PnmImage.h"

using namespace Imbra;
using namespace TargaTesting;

namespace {

using Pixels = std::vector<unsigned char>;

// Shortens the two steps that nearly every test needs, opening built bytes and taking frame 0, and
// puts the raw pointers the codec returns under unique_ptr ownership.
class TargaReadTest : public TargaTest {
protected:
    // Each call writes to the same name, image.tga, so a second call in one test replaces the
    // bytes on disk. The fixed base name also matters to the world file test, which puts image.tgw
    // beside it.
    std::unique_ptr<ReadImageFileInterface> open(const TargaBytes& file)
    {
        return std::unique_ptr<ReadImageFileInterface>(
            codec_.newReadImageFile(fileSpec(fixture("image.tga", file.bytes))));
    }
    // The result is empty when newFrame returns null, as it does once the rows have been read.
    // Callers keep the file in a variable declared before the frame, so the frame is destroyed
    // first.
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(ReadImageFileInterface& file)
    {
        return std::unique_ptr<ReadImageFileFrameInterface>(file.newFrame(0));
    }
};

} // namespace

TEST_F(TargaReadTest, DetectionJudgesHeaderAndFooter)
{
    // Two 24-bit pixels in one row take 6 bytes, which is the payload most cases below share.
    const auto rgb = [] { return TargaBytes(2, 2, 1, 24).addRepeated(6, 0); };
    // The expectations separate two kinds of refusal: NotThisFormat for bytes that do not pass as
    // TGA, and NotDecodable for TGA layouts the reader does not handle. The interleaved case
    // differs from the one before it only by descriptor bit 0x40, and that alone changes the
    // answer. In the 300-entry case the 902 bytes are 300 * 3 for the map plus 2 for the pixels,
    // so the size of the map is at issue, not missing data.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"plain true colour", rgb().bytes, ImageFormatCodec::Decodable},
        {"colour-map type 2 with footer", TargaBytes(2, 2, 1, 24, 0, 2).addRepeated(6, 0).addFooter().bytes,
         ImageFormatCodec::Decodable},
        {"colour-map type 2 without footer", TargaBytes(2, 2, 1, 24, 0, 2).addRepeated(6, 0).bytes,
         ImageFormatCodec::NotThisFormat},
        {"interleaved without footer", TargaBytes(2, 2, 1, 24, 0x40, 2).addRepeated(6, 0).bytes,
         ImageFormatCodec::NotDecodable},
        {"coded colour map of 300 entries", TargaBytes(9, 2, 1, 8, 0, 1, 300, 24).addRepeated(902, 0).bytes,
         ImageFormatCodec::NotDecodable},
        {"gray of 16 bits", TargaBytes(3, 2, 1, 16).addRepeated(4, 0).bytes, ImageFormatCodec::NotThisFormat},
        {"unknown image type", TargaBytes(4, 2, 1, 8).addRepeated(2, 0).bytes, ImageFormatCodec::NotThisFormat},
        {"zero width", TargaBytes(2, 0, 1, 24).addRepeated(8, 0).bytes, ImageFormatCodec::NotThisFormat},
        {"shorter than a header", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, ImageFormatCodec::NotThisFormat},
        {"empty file", {}, ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect(c.bytes), c.expected) << c.name;
    // Detection answers for a missing file instead of throwing, unlike newReadImageFile on the
    // same path.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.tga")), nullptr), ImageFormatCodec::NotThisFormat);
    // TGA has no magic number at its start and the footer is optional, so a match rests on
    // plausible header fields.
    EXPECT_TRUE(codec_.hasWeakSignature());
}

TEST_F(TargaReadTest, TrueColourDepthsBecomeRgba)
{
    // Pixels are stored blue first and must come out as red, green, blue, alpha. With a descriptor
    // of 0 the fourth byte of a 32-bit pixel is not taken as alpha: 1, 2, 3, 9 becomes 3, 2, 1,
    // 255. The 16-bit values are little-endian and 5-bit channels are stretched to 8, so 0x1F,
    // 0x00 is 0x001F, full blue, and 0x00, 0x7C is 0x7C00, full red.
    struct Case {
        const char* name;
        TargaBytes file;
        int bitsUsed;
        Pixels row;
    } cases[] = {
        {"24 bits", TargaBytes(2, 2, 1, 24).add({1, 2, 3, 4, 5, 6}), 24, {3, 2, 1, 255, 6, 5, 4, 255}},
        {"32 bits with alpha", TargaBytes(2, 2, 1, 32, 8).add({1, 2, 3, 9, 4, 5, 6, 10}), 32,
         {3, 2, 1, 9, 6, 5, 4, 10}},
        {"32 bits without alpha", TargaBytes(2, 2, 1, 32, 0).add({1, 2, 3, 9, 4, 5, 6, 10}), 24,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        // Red in bits 10-14, green in 5-9, blue in 0-4; bit 15 is ignored.
        {"16 bits", TargaBytes(2, 2, 1, 16).add({0xFF, 0xFF, 0x1F, 0x00}), 24, {255, 255, 255, 255, 0, 0, 255, 255}},
        {"15 bits", TargaBytes(2, 2, 1, 15).add({0x00, 0x7C, 0xE0, 0x03}), 24, {255, 0, 0, 255, 0, 255, 0, 255}},
    };
    for (Case& c : cases) {
        auto file = open(c.file);
        auto frame = frameOf(*file);
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb) << c.name;
        EXPECT_EQ(frame->dataType(), DataModel::ThirtyTwoBit) << c.name;
        // The data type stays at 32 bits for every depth, so this count is what tells real alpha
        // (32) from a filled-in 255 (24).
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bitsUsed) << c.name;
        const DecodedImage image = readAllRows(*frame);
        EXPECT_EQ(image.rowBytes, 8) << c.name;
        EXPECT_EQ(image.data.at(0), c.row) << c.name;
        std::unique_ptr<FormatCodecPropertyInterface> transparency(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
        EXPECT_EQ(transparency != nullptr, c.bitsUsed == 32) << c.name;
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        // The set must agree with getProperty: transparency is its single entry when alpha is
        // present, and otherwise it is empty.
        EXPECT_EQ(set->count(), c.bitsUsed == 32 ? 1 : 0) << c.name;
    }
}

TEST_F(TargaReadTest, ExtensionAreaAttributesMarkAlpha)
{
    // The descriptor declares no alpha bits, which on its own would give 24 used bits and an alpha
    // of 255, as in the previous test. Here the extension area has to overrule it.
    TargaBytes file(2, 1, 1, 32, 0);
    file.add({10, 20, 30, 40});
    // The extension must be appended before the footer, because the footer carries its offset and
    // is the way to find it.
    const int offset = file.addExtension(4);
    file.addFooter(offset);
    auto read = open(file);
    auto frame = frameOf(*read);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 32);
    std::unique_ptr<FormatCodecPropertyInterface> transparency(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    // Fatal on a mismatch, since the next line uses an unchecked static_cast.
    ASSERT_NE(dynamic_cast<TargaTransparency*>(transparency.get()), nullptr);
    // The property exists because the alpha bytes are kept, yet its type is NoTransparency;
    // presence and type are separate answers.
    EXPECT_EQ(static_cast<TargaTransparency*>(transparency.get())->type(), FormatCodecTransparency::NoTransparency);
    EXPECT_EQ(readAllRows(*frame).data.at(0), (Pixels{30, 20, 10, 40}));
}

TEST_F(TargaReadTest, DescriptorBitsGiveOrientation)
{
    const int expected[4] = {ReadImageFileFrameInterface::BottomLeft, ReadImageFileFrameInterface::BottomRight,
                             ReadImageFileFrameInterface::TopLeft, ReadImageFileFrameInterface::TopRight};
    // Descriptor bit 4 selects right-to-left and bit 5 top-to-bottom, so the loop value shifted by
    // 4 covers all four corners. For example, 2 << 4 is 0x20, which gives TopLeft.
    for (int bits = 0; bits < 4; ++bits) {
        auto file = open(TargaBytes(3, 1, 1, 8, bits << 4).add({7}));
        EXPECT_EQ(frameOf(*file)->orientation(), expected[bits]) << bits;
    }
}

TEST_F(TargaReadTest, ColourMapEntriesOfEachSize)
{
    // The map comes first in the data, followed by one index byte per pixel. Entries follow the
    // same rules as pixels: 0xFF, 0x7F is 0x7FFF and gives white, and the fourth byte of a 32-bit
    // entry is dropped because the palette holds three bytes per entry.
    struct Case {
        const char* name;
        TargaBytes file;
        Pixels palette;
    } cases[] = {
        {"16-bit entries", TargaBytes(1, 2, 1, 8, 0, 1, 2, 16).add({0xFF, 0x7F, 0x1F, 0x00}).add({1, 0}),
         {255, 255, 255, 0, 0, 255}},
        {"24-bit entries", TargaBytes(1, 2, 1, 8, 0, 1, 2, 24).add({1, 2, 3, 4, 5, 6}).add({1, 0}), {3, 2, 1, 6, 5, 4}},
        {"32-bit entries", TargaBytes(1, 2, 1, 8, 0, 1, 2, 32).add({1, 2, 3, 0, 4, 5, 6, 0}).add({1, 0}),
         {3, 2, 1, 6, 5, 4}},
    };
    for (Case& c : cases) {
        auto file = open(c.file);
        auto frame = frameOf(*file);
        EXPECT_EQ(frame->dataModelType(), DataModel::KindPalette) << c.name;
        EXPECT_EQ(frame->dataType(), DataModel::EightBit) << c.name;
        EXPECT_EQ(frame->bitsUsedPerPixel(), 8) << c.name;
        ASSERT_EQ(frame->paletteSize(), 2) << c.name;
        // getPalette fills a buffer the caller provides, here 2 entries of 3 bytes.
        Pixels palette(6, 0);
        frame->getPalette(2, palette.data());
        EXPECT_EQ(palette, c.palette) << c.name;
        // Indexes come back as stored, not looked up; the caller applies the palette.
        EXPECT_EQ(readAllRows(*frame).data.at(0), (Pixels{1, 0})) << c.name;
    }
}

TEST_F(TargaReadTest, RunLengthPacketsCrossRowEnds)
{
    // A run of 10 pixels fills the 6-column first row and begins the second;
    // a raw packet of 4 finishes it and the third row starts inside a raw
    // packet of 8.
    TargaBytes gray(11, 6, 3, 8);
    // The high bit marks a run and the low seven bits hold the count less one, so 0x80 | 9 repeats
    // 50 ten times.
    gray.add({0x80 | 9, 50});
    gray.add({0x03, 1, 2, 3, 4});
    // The image needs 18 pixels and the first two packets give 14, so only 11 to 14 are used. The
    // packet's last four values lie past the end of the image and must not appear in any row.
    gray.add({0x07, 11, 12, 13, 14, 15, 16, 17, 18});
    auto file = open(gray);
    auto frame = frameOf(*file);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindGray);
    const DecodedImage image = readAllRows(*frame);
    ASSERT_EQ(image.rows, 3);
    EXPECT_EQ(image.data[0], (Pixels{50, 50, 50, 50, 50, 50}));
    EXPECT_EQ(image.data[1], (Pixels{50, 50, 50, 50, 1, 2}));
    // The 3 and 4 are the tail of the raw packet of 4, so the decoder has to carry a half-used raw
    // packet over a row end as well as a run.
    EXPECT_EQ(image.data[2], (Pixels{3, 4, 11, 12, 13, 14}));

    // True colour runs are reordered like stored pixels.
    TargaBytes rgb(10, 2, 2, 24);
    // 0x82 is a run of three pixels and 0x00 a raw packet of one. The run's third pixel opens the
    // second row, so its value must survive the row change in the right channel order.
    rgb.add({0x82, 1, 2, 3, 0x00, 4, 5, 6});
    auto rgbFile = open(rgb);
    const DecodedImage rgbImage = readAllRows(*frameOf(*rgbFile));
    EXPECT_EQ(rgbImage.data[0], (Pixels{3, 2, 1, 255, 3, 2, 1, 255}));
    EXPECT_EQ(rgbImage.data[1], (Pixels{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST_F(TargaReadTest, TruncatedPixelDataNeverOverruns)
{
    // Stored and coded data that end early, and a run whose value is cut
    // (each still as much data as could make the image: see the next test).
    const TargaBytes files[] = {TargaBytes(2, 64, 4, 32).addRepeated(17, 1), TargaBytes(10, 64, 1, 24).add({0xFF, 1}),
                                TargaBytes(9, 8, 8, 8, 0, 1, 1, 24).add({1, 2, 3, 0x7F, 1, 2})};
    for (const TargaBytes& bytes : files) {
        auto file = open(bytes);
        auto frame = frameOf(*file);
        const DecodedImage image = readAllRows(*frame);
        // Only the number of rows is checked. What stands in for the lost pixels is left open; the
        // point is that reading reaches the last row.
        EXPECT_EQ(static_cast<int>(image.data.size()), image.rows);
    }
}

// A claim beyond what the data could make is damage: 128 pixels from one run
// packet, and stored rows no more than 64 times the data a cut file holds.
TEST_F(TargaReadTest, ImagesLargerThanTheirDataCouldMakeAreRefused)
{
    // Cases come in pairs on either side of the limit. Two stored bytes allow 2 * 64 = 128 bytes
    // of rows, so 64 x 2 gray passes and 65 x 2, needing 130, is refused. Two coded packets allow
    // 256 pixels, so 128 x 2 passes and 128 x 3 does not.
    const struct {
        TargaBytes bytes;
        bool refused;
    } cases[] = {
        {TargaBytes(11, 128, 1, 8).add({0xFF, 7}), false},    // one run of 128 gray pixels
        {TargaBytes(11, 129, 1, 8).add({0xFF, 7}), true},
        {TargaBytes(10, 128, 2, 24).add({0xFF, 1, 2, 3, 0xFF, 1, 2, 3}), false},
        {TargaBytes(10, 128, 3, 24).add({0xFF, 1, 2, 3, 0xFF, 1, 2, 3}), true},
        {TargaBytes(3, 64, 2, 8).add({1, 2}), false},
        {TargaBytes(3, 65, 2, 8).add({1, 2}), true},
        {TargaBytes(3, 65535, 65535, 8).addRepeated(300, 1), true},
    };
    for (const auto& c : cases) {
        auto file = open(c.bytes);
        // Opening stays outside the lambda, so the refusal is pinned to newFrame, before any row
        // is read. An expected -1 stands for no exception, and the delete frees the frame in the
        // accepted cases.
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), c.refused ? FormatCodecException::CorruptFile : -1);
    }
}

TEST_F(TargaReadTest, UndecodablePixelLayoutsAreRefused)
{
    // In order: gray of 16 bits, colour-map indexes of 16 bits, true colour of 8 bits, and a
    // colour-mapped image without a map. Opening does not reject them even where detection would,
    // as it does for 16-bit gray; newFrame has to.
    const TargaBytes files[] = {TargaBytes(3, 2, 1, 16).add({1, 2, 3, 4}), TargaBytes(1, 2, 1, 16, 0, 1, 2, 24),
                                TargaBytes(2, 2, 1, 8).add({1, 2}), TargaBytes(1, 2, 1, 8, 0, 0, 0, 0).add({1, 2})};
    for (const TargaBytes& bytes : files) {
        auto file = open(bytes);
        try {
            file->newFrame(0);
            ADD_FAILURE() << "no exception";
        } catch (FormatCodecException* e) {
            EXPECT_EQ(e->code(), FormatCodecException::CorruptFile);
            delete e;
        }
    }
}

TEST_F(TargaReadTest, RowsAreReadOnce)
{
    auto file = open(TargaBytes(3, 2, 1, 8).add({4, 5}));
    EXPECT_EQ(file->numberOfFrames(), 1);
    EXPECT_EQ(file->numberOfFiles(), 1);
    // An index past the only frame gives null, not an exception.
    EXPECT_EQ(file->newFrame(1), nullptr);
    auto frame = frameOf(*file);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(readAllRows(*frame).data.at(0), (Pixels{4, 5}));
    // Reading the rows uses up the frame: the count drops from 1 to 0 and index 0 now gives null.
    // A second pass needs the file opened again.
    EXPECT_EQ(file->numberOfFrames(), 0);
    EXPECT_EQ(file->newFrame(0), nullptr);
}

TEST_F(TargaReadTest, ReadsACallersStream)
{
    fixture("stream.tga", TargaBytes(3, 3, 1, 8).add({7, 8, 9}).bytes);
    // The stream lives on the stack and is declared before the reader, so the reader is destroyed
    // first and must not delete the stream.
    FormatStreamIo stream(fileSpec(path("stream.tga")), false);
    // The cast selects the overload that takes a stream.
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(static_cast<DataStreamInterface*>(&stream)));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSpecifier().type(), FileSpecifier::Type(1));
    auto frame = frameOf(*file);
    EXPECT_EQ(readAllRows(*frame).data.at(0), (Pixels{7, 8, 9}));
}

TEST_F(TargaReadTest, MissingFileThrowsTheStreamException)
{
    try {
        // The failure comes from opening itself, before there is any file object. The catch uses
        // the base type IMBRAException, so the particular error code is not checked.
        codec_.newReadImageFile(fileSpec(path("missing.tga")));
        ADD_FAILURE() << "no exception";
    } catch (IMBRAException* e) {
        delete e;
    }
}

TEST_F(TargaReadTest, FilesOfAnotherWriterMatchTheirSources)
{
    const std::string data = std::string(LUMORA_TEST_DATA) + "/targa/";
    const PnmImage rgb = readPnm(data + "source.ppm");
    const PnmImage gray = readPnm(data + "gray.pgm");
    ASSERT_TRUE(rgb);
    ASSERT_TRUE(gray);
    struct Case {
        const char* name;
        // A reference, so the cases share the two images loaded above instead of copying them.
        const PnmImage& source;
        int model;
    } cases[] = {
        {"rgb-rle.tga", rgb, DataModel::KindRgb},   {"rgb.tga", rgb, DataModel::KindRgb},
        {"cmap.tga", rgb, DataModel::KindPalette}, {"cmap-plain.tga", rgb, DataModel::KindPalette},
        {"gray-rle.tga", gray, DataModel::KindGray}, {"gray.tga", gray, DataModel::KindGray},
    };
    for (const Case& c : cases) {
        const FileSpecifier spec = fileSpec(data + c.name);
        EXPECT_EQ(codec_.isDecodableFile(spec, nullptr), ImageFormatCodec::Decodable) << c.name;
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(spec));
        auto frame = frameOf(*file);
        ASSERT_EQ(frame->dataModelType(), c.model) << c.name;
        // Room for every index an 8-bit pixel can hold. The palette is requested for all models
        // but consulted only for the palette ones.
        Pixels palette(256 * 3, 0);
        frame->getPalette(256, palette.data());
        const bool bottomUp = frame->orientation() == ReadImageFileFrameInterface::BottomLeft;
        const DecodedImage image = readAllRows(*frame);
        // Both sizes must match before the loops below index the rows and the source samples by
        // them.
        ASSERT_EQ(image.rows, c.source.height) << c.name;
        ASSERT_EQ(image.columns, c.source.width) << c.name;
        for (int r = 0; r < image.rows; ++r) {
            // Rows arrive in stored order while the PNM source runs top down, so a bottom-up image
            // is read from its end: with 4 rows, source row 0 is stored row 3.
            const Pixels& stored = image.data[static_cast<size_t>(bottomUp ? image.rows - 1 - r : r)];
            for (int x = 0; x < image.columns; ++x) {
                const unsigned char* expected =
                    c.source.samples.data() + (static_cast<size_t>(r) * c.source.width + x) * c.source.channels;
                // Finds the pixel by model: RGB rows take 4 bytes a pixel, a palette index is
                // scaled by 3 into the palette, and gray is the byte itself. The comparison runs
                // over the source's channels, so the alpha byte of an RGB row is not compared.
                const unsigned char* got = c.model == DataModel::KindRgb       ? &stored[4 * static_cast<size_t>(x)]
                                           : c.model == DataModel::KindPalette ? &palette[3 * stored[static_cast<size_t>(x)]]
                                                                               : &stored[static_cast<size_t>(x)];
                for (int k = 0; k < c.source.channels; ++k)
                    ASSERT_EQ(got[k], expected[k]) << c.name << " row " << r << " column " << x;
            }
        }
    }
}

TEST_F(TargaReadTest, WorldFileCorrelationIsReportedByTheFrame)
{
    // Opened and asked before the side file is written, to show that the property is absent
    // without one.
    auto plain = open(TargaBytes(3, 2, 1, 8).add({1, 2}));
    std::unique_ptr<FormatCodecPropertyInterface> none(frameOf(*plain)->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_EQ(none, nullptr);

    // The side file is matched by base name, image.tgw beside image.tga.
    writeText(path("image.tgw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    auto file = open(TargaBytes(3, 2, 1, 8).add({1, 2}));
    // A second frame can be had only because no rows are read here; reading them would use up the
    // file's single frame.
    for (int k = 0; k < 2; ++k) {   // every frame has the side files
        auto frame = frameOf(*file);
        std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        ASSERT_NE(correlation, nullptr) << k;
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr) << k;
    }
}

TEST_F(TargaReadTest, MutatedFilesAreReadOrRefusedCleanly)
{
    const std::string data = std::string(LUMORA_TEST_DATA) + "/targa/";
    for (const char* name : {"rgb-rle.tga", "cmap.tga", "gray-rle.tga"}) {
        const Pixels original = readBytes(data + name);
        // An empty original would leave nothing to damage, and the loop could pass without testing
        // anything.
        ASSERT_FALSE(original.empty());
        // Every byte set to a few hostile values, and every length cut.
        for (const Pixels& bytes : damagedCopies(original, {0x00, 0x7F, 0x80, 0xFF}))
            readOrRefuse(codec_, fixture("image.tga", bytes), name);
    }
}

TEST_F(TargaReadTest, CodecAnswersAndRegistryPlace)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    // Folds three numbers into one comparison; 1, 1 and 6, for example, give 1000 + 100 + 6.
    EXPECT_EQ(major * 1000 + minor * 100 + build, 1106);
    EXPECT_EQ(codec_.capabilities(), 17);
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_TRUE(codec_.supportsAccess(6));
    EXPECT_FALSE(codec_.supportsAccess(4));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    // False although frames with alpha do return a transparency property, so this answer must not
    // be used to predict what a frame offers.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::TransparencyProperty, nullptr));
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer first, later;
    codec_.extension(0, first);
    // Index 5 is past the only extension and must give the same text as index 0.
    codec_.extension(5, later);
    EXPECT_TRUE(first == later);
    EXPECT_EQ(utf8Text(first), "tga");

    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    ASSERT_NE(dynamic_cast<TargaFormatCodec*>(ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::TargaKey)), nullptr);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::TargaKey);
    // Together with the next check this fixes the registry order as Rlc, Targa, Png with nothing
    // between them; a codec inserted there fails the test.
    EXPECT_EQ(index, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::RlcKey) + 1);
    EXPECT_EQ(index + 1, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PngKey));
    EXPECT_NE(ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::TargaKey), nullptr);
}
