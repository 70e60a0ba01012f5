/*
 * Writes DDS files through the codec and checks them twice: by header fields and sizes in the raw
 * bytes, and by reading the rows back. Uncompressed rows come from a computed byte pattern, pass
 * through the fixture's write helper into a scratch folder and return through frameRows, so the
 * expected data can be computed again. Block-compressed images take another path: a source file is
 * read, its frame properties are handed to the writer, and the blocks have to arrive unchanged.
 * Further tests cover refused arguments, failing sources and devices, and damaged input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/dds/DdsFileWriter.h"
#include "codecs/picture/dds/DdsFormatCodec.h"
#include "codecs/picture/dds/DdsProperty.h"
#include "codecs/picture/dds/DdsReader.h"
#include "codecs/picture/dds/DdsWriteFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;

namespace {

using lumora_test::Bytes;
using lumora_test::fileExists;
using lumora_test::fileSpec;
using lumora_test::readBytes;
using lumora_test::readRows;
using lumora_test::Rows;
using MemoryRows = lumora_test::MemoryRowIterator;

// Packs four characters with the first in the lowest byte, the way a little-endian field holds
// them: "DXT1" gives 0x31545844. The string must have at least four characters, as its length is
// not checked.
uint32_t fourCC(const char* t) { return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24; }

// An iterator whose source fails half way.
class FailingRows : public MemoryRows {
public:
    using MemoryRows::MemoryRows;
    void getRow(DataBuffer& row) override
    {
        // The counter goes up before the test, so the first row is delivered and the second call
        // throws. A source of two or more rows therefore fails after the writer has already
        // received data.
        if (++calls_ > 1)
            throw new FormatCodecException(AsciiStringBuffer("source failed"), FormatCodecException::CorruptFile);
        MemoryRows::getRow(row);
    }

private:
    int calls_ = 0;
};

// Each byte is r * 31 + b * 7 + seed, cut to eight bits: row 1, byte 2 with seed 1 gives 31 + 14 +
// 1 = 46. Equal arguments give equal rows, so tests call it again for the expected data.
Rows pattern(int rows, int rowBytes, int seed)
{
    Rows out;
    for (int r = 0; r < rows; ++r) {
        Bytes row;
        for (int b = 0; b < rowBytes; ++b)
            row.push_back(static_cast<unsigned char>(r * 31 + b * 7 + seed));
        out.push_back(row);
    }
    return out;
}

// Offsets count from the start of the 124-byte header, so the four bytes of "DDS " are skipped
// here: offset 76 reads file bytes 80 to 83. The file must reach that far; nothing checks it.
uint32_t headerField(const Bytes& file, int offset) { return littleEndian32(file.data() + 4 + offset); }

// A DXT file of the given FourCC, size and levels, every block a pattern.
Bytes dxtFile(const char* code, int width, int height, int levels, int depth = 1)
{
    Bytes file = {'D', 'D', 'S', ' '};
    // Thirty-one words make 124 bytes, which with the four bytes before them put the block data at
    // byte 128. Word i is what headerField reads at offset 4 * i, so word 20 is offset 80. Words
    // not set below, such as word 4 at offset 16, stay zero.
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1007 | 0x80000 | (levels > 1 ? 0x20000 : 0) | (depth > 1 ? 0x800000 : 0);
    header[2] = uint32_t(height);
    header[3] = uint32_t(width);
    header[5] = uint32_t(depth);
    header[6] = uint32_t(levels);
    header[18] = 32;
    header[19] = 0x4;
    header[20] = fourCC(code);
    header[26] = 0x1000;
    header[27] = depth > 1 ? 0x200000 : 0;
    // The words are split by shifting, lowest byte first, so the file comes out the same whatever
    // the byte order of the host.
    for (uint32_t word : header)
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<unsigned char>(word >> (8 * i)));
    const int blockBytes = std::string(code) == "DXT1" ? 8 : 16;
    // The counter runs on through levels and slices instead of starting again, so data taken from
    // the wrong level or slice differs from the expected data.
    int seed = 0;
    for (int slice = 0; slice < depth; ++slice)
        for (int level = 0; level < levels; ++level) {
            // A block covers 4 by 4 pixels, and a level smaller than that still takes a whole
            // block. An 8 by 8 image with four levels has 4, 1, 1 and 1 blocks, which is 56 bytes
            // for DXT1 and 112 for the others.
            const int blocks = std::max(1, (width >> level) / 4) * std::max(1, (height >> level) / 4);
            for (int b = 0; b < blocks * blockBytes; ++b)
                file.push_back(static_cast<unsigned char>(seed++ * 13 + 5));
        }
    return file;
}

// Fixture that keeps one codec for both directions. The write, open and frameRows helpers take a
// bare name and add the scratch path themselves, while save returns a value that can go to
// fileSpec directly.
class DdsWriteTest : public lumora_test::ScratchSessionTest {
protected:
    std::string save(const Bytes& bytes, const std::string& name) { return fixture(name, bytes); }
    // Writes the rows with the model and the properties; the writer's answer.
    int write(const std::string& name, int model, RowIteratorInterface& rows,
              const std::vector<const FormatCodecPropertyInterface*>& properties = {})
    {
        // The codec hands out raw pointers that the caller owns. The file is declared before the
        // frame, so the frame is destroyed first. Model and properties have to be set before
        // writeFrame, which is the call that uses them.
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path(name))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDataModelType(model);
        for (const FormatCodecPropertyInterface* property : properties)
            EXPECT_TRUE(frame->setProperty(property));
        return file->writeFrame(frame.get(), &rows);
    }
    std::unique_ptr<ReadImageFileInterface> open(const std::string& name)
    {
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(path(name))));
    }
    Rows frameRows(const std::string& name, int level = 0)
    {
        // Every call opens the file afresh, so what it returns comes from the disk and not from a
        // writer's memory. Iterator, frame and file are released in that order when the function
        // returns.
        std::unique_ptr<ReadImageFileInterface> file = open(name);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(level));
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        return readRows(*rows);
    }

    DDSFormatCodec codec_;
};

TEST_F(DdsWriteTest, AnRgbaImageGetsItsHeadAndData)
{
    // The second argument is the number of columns: 16 bytes a row over 4 columns makes four bytes
    // a pixel.
    MemoryRows rows(pattern(2, 16, 1), 4);
    ASSERT_EQ(write("rgba.dds", DataModel::KindRgb, rows), 1);
    const Bytes file = readBytes(path("rgba.dds"));
    // 128 bytes precede the data, 4 for the signature and 124 for the header. The data are 2 rows
    // of 16 bytes with no padding.
    ASSERT_EQ(file.size(), 128u + 32);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
    EXPECT_EQ(headerField(file, 0), 124u);
    EXPECT_EQ(headerField(file, 4), 0x100Fu);
    EXPECT_EQ(headerField(file, 8), 2u);
    EXPECT_EQ(headerField(file, 12), 4u);
    // For uncompressed data this field holds the bytes of one row, 4 pixels of 4 bytes. For block
    // data the same field holds the size of the whole level, as the pass-through test checks.
    EXPECT_EQ(headerField(file, 16), 16u);
    EXPECT_EQ(headerField(file, 72), 32u);
    EXPECT_EQ(headerField(file, 76), 0x41u);
    EXPECT_EQ(headerField(file, 84), 32u);
    // The four masks cover the bytes of a pixel in memory order, since the first byte is the
    // lowest of a little-endian word. That is why the rows can be stored without swapping
    // channels.
    EXPECT_EQ(headerField(file, 88), 0xFFu);
    EXPECT_EQ(headerField(file, 92), 0xFF00u);
    EXPECT_EQ(headerField(file, 96), 0xFF0000u);
    EXPECT_EQ(headerField(file, 100), 0xFF000000u);
    EXPECT_EQ(headerField(file, 104), 0x1000u);
    EXPECT_EQ(frameRows("rgba.dds"), pattern(2, 16, 1));
}

TEST_F(DdsWriteTest, EveryWritableModelReadsBackAsWritten)
{
    // Each entry gives a model, its pixel size and the header fields expected for it. Formats
    // named by a number in the fourCC field have a bit count of zero, while the others have a bit
    // count and a fourCC of zero.
    const struct {
        int model, bytesPerPixel;
        uint32_t formatFlags, bitCount, fourCC;
    } cases[] = {
        {DataModel::KindRgb, 4, 0x41, 32, 0},
        {DataModel::KindGray, 1, 0x20000, 8, 0},
        {DataModel::KindRgb16i, 8, 0x4, 0, 36},
        {DataModel::KindRgb16f, 8, 0x4, 0, 113},
        {DataModel::KindRgb32f, 16, 0x4, 0, 116},
        {DataModel::KindGray16i, 2, 0x20000, 16, 0},
        {DataModel::KindGray16f, 2, 0x40, 16, 0},
        {DataModel::KindGray32f, 4, 0x4, 0, 114},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Five columns and three rows give row sizes that are often no multiple of four, such as 5
        // bytes for gray, so padding added to a row would show. The model number is the seed, so a
        // file left from the previous pass cannot match.
        const Rows rows = pattern(3, 5 * c.bytesPerPixel, c.model);
        MemoryRows source(rows, 5);
        ASSERT_EQ(write("model.dds", c.model, source), 1);
        const Bytes file = readBytes(path("model.dds"));
        EXPECT_EQ(headerField(file, 76), c.formatFlags);
        EXPECT_EQ(headerField(file, 84), c.bitCount);
        EXPECT_EQ(headerField(file, 80), c.fourCC);
        if (c.fourCC) {
            EXPECT_EQ(headerField(file, 88), 0u);
        }
        std::unique_ptr<ReadImageFileInterface> read = open("model.dds");
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), c.model);
        EXPECT_EQ(frameRows("model.dds"), rows);
    }
    // Packed 5-bit RGB is read back converted: red 31 with the alpha bit.
    MemoryRows packed(Rows{{0x00, 0xFC}}, 1);
    // The bytes 0x00, 0xFC form the word 0xFC00: the top bit set, five ones, then ten zeros.
    // Reading widens this to four bytes a pixel, so the rows differ in size from those written.
    ASSERT_EQ(write("rgb5.dds", DataModel::KindRgb5, packed), 1);
    EXPECT_EQ(frameRows("rgb5.dds"), (Rows{{255, 0, 0, 255}}));
}

TEST_F(DdsWriteTest, CompatibilityFollowsTheDataModelType)
{
    for (int type = 0; type <= 14; ++type) {
        // Types 0 to 12 are writable except 2, 4 and 6. The loop goes on to 14 so that the upper
        // bound is tested as well.
        const bool expected = type <= 12 && type != 2 && type != 4 && type != 6;
        EXPECT_EQ(DDSFormatCodec::isWritableModel(type), expected) << type;
    }
    EXPECT_TRUE(codec_.isCompatibleDataModel(RgbModel(true, 1), Size(100000, 3)));
    // Generic rows would be written in a format they are not.
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 16),
                                              Size(4, 4)));
    EXPECT_EQ(codec_.capabilities(), 1);
}

TEST_F(DdsWriteTest, DxtDataPassThroughUnchanged)
{
    for (const char* code : {"DXT1", "DXT3", "DXT5"}) {
        SCOPED_TRACE(code);
        // The source has four levels although only the first is copied, so the test can tell a
        // copy of one level from a copy of the whole file.
        const Bytes source = dxtFile(code, 8, 8, 4);
        save(source, "source.dds");
        const Rows original = frameRows("source.dds");
        std::unique_ptr<WriteImageFileInterface> out(codec_.newWriteImageFile());
        ASSERT_TRUE(out->setFileSpecifier(fileSpec(path("copy.dds"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(out->newFrame());
        {
            // The properties of the source's frame 0, the source closed
            // before the copy is written.
            std::unique_ptr<ReadImageFileInterface> read = open("source.dds");
            // Set, frame and reader are destroyed at the end of this block, so the write below can
            // rest only on what the new frame took over in setProperty.
            std::unique_ptr<ReadImageFileFrameInterface> sourceFrame(read->newFrame(0));
            std::unique_ptr<FormatCodecPropertySetIterator> set(sourceFrame->newPropertySetIterator());
            for (set->start(); !set->isDone(); set->next())
                frame->setProperty(set->current());
        }
        // With the generic model the writer takes the blocks from the properties. An iterator is
        // still required, which is why the decoded rows are passed too.
        frame->setDataModelType(DataModel::KindGeneric);
        MemoryRows rows(original, 8);
        ASSERT_EQ(out->writeFrame(frame.get(), &rows), 1);
        const Bytes copy = readBytes(path("copy.dds"));
        // Level 0 of an 8 by 8 image is 4 blocks, hence 4 * 8 = 32 bytes for DXT1 and 4 * 16 = 64
        // for the others.
        const size_t levelBytes = std::string(code) == "DXT1" ? 32 : 64;
        ASSERT_EQ(copy.size(), 128 + levelBytes);
        EXPECT_TRUE(std::equal(copy.begin() + 128, copy.end(), source.begin() + 128));
        // The source's flags also contain 0x20000, which dxtFile sets for more than one level. The
        // copy has a single level, so that bit must be gone.
        EXPECT_EQ(headerField(copy, 4), 0x81007u);
        EXPECT_EQ(headerField(copy, 16), levelBytes);
        EXPECT_EQ(headerField(copy, 76), 0x4u);
        EXPECT_EQ(headerField(copy, 80), fourCC(code));
        EXPECT_EQ(open("copy.dds")->numberOfFrames(), 1);
        EXPECT_EQ(frameRows("copy.dds"), original);
    }
}

TEST_F(DdsWriteTest, CubeMapsTakeSixStackedFaces)
{
    // Six faces of 3 by 2 pixels lie one below the other, making 12 rows of 12 bytes. The header
    // must give the height of one face, 12 / 6 = 2, while the reader reports all 12 rows again.
    const Rows faces = pattern(6 * 2, 3 * 4, 9);
    MemoryRows rows(faces, 3);
    const DDSImageTypeProperty cube(DDSReader::CubeMap);
    const DDSImageTypeProperty plain(DDSReader::Plain);
    // The type set last wins, whatever came before it.
    ASSERT_EQ(write("cube.dds", DataModel::KindRgb, rows, {&cube}), 1);
    const Bytes file = readBytes(path("cube.dds"));
    EXPECT_EQ(headerField(file, 8), 2u);
    EXPECT_EQ(headerField(file, 104), 0x1008u);
    EXPECT_EQ(headerField(file, 108), 0xFE00u);
    EXPECT_EQ(file.size(), 128u + 6 * 2 * 12);
    std::unique_ptr<ReadImageFileInterface> read = open("cube.dds");
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    int frameRowsCount = 0, columns = 0;
    frame->dimensions(frameRowsCount, columns);
    EXPECT_EQ(frameRowsCount, 12);
    EXPECT_EQ(frameRows("cube.dds"), faces);

    MemoryRows seven(pattern(7, 12, 1), 3);
    // Seven rows cannot be divided into six faces. The refusal also shows that the later cube
    // property replaced the plain one, since a plain image may have seven rows.
    EXPECT_EQ(lumora_test::codecErrorCode([&] { write("seven.dds", DataModel::KindRgb, seven, {&plain, &cube}); }),
              FormatCodecException::InvalidRowIteratorDimensions);
    EXPECT_FALSE(fileExists(path("seven.dds")));
}

TEST_F(DdsWriteTest, VolumesKeepTheirSlices)
{
    // Block data of three slices pass through; a volume from rows has one.
    save(dxtFile("DXT1", 4, 4, 1, 3), "volume.dds");
    const Rows slices = frameRows("volume.dds");
    ASSERT_EQ(slices.size(), 12u);
    std::unique_ptr<ReadImageFileInterface> read = open("volume.dds");
    std::unique_ptr<ReadImageFileFrameInterface> sourceFrame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertySetIterator> set(sourceFrame->newPropertySetIterator());
    // These pointers are borrowed from the set, so the set, its frame and the reader stay alive
    // until the write is over.
    std::vector<const FormatCodecPropertyInterface*> properties;
    for (set->start(); !set->isDone(); set->next())
        properties.push_back(set->current());
    MemoryRows rows(slices, 4);
    ASSERT_EQ(write("copy.dds", DataModel::KindGeneric, rows, properties), 1);
    const Bytes copy = readBytes(path("copy.dds"));
    // Three slices of one 4 by 4 block each decode to 12 stacked rows, and the copy must still
    // give the depth as 3 and not turn the rows into one tall image.
    EXPECT_EQ(headerField(copy, 20), 3u);
    EXPECT_EQ(headerField(copy, 108), 0x200000u);
    EXPECT_EQ(frameRows("copy.dds"), slices);

    const DDSImageTypeProperty volume(DDSReader::Volume);
    MemoryRows flat(pattern(2, 8, 3), 2);
    ASSERT_EQ(write("flat.dds", DataModel::KindRgb, flat, {&volume}), 1);
    EXPECT_EQ(headerField(readBytes(path("flat.dds")), 20), 1u);
    EXPECT_EQ(frameRows("flat.dds"), pattern(2, 8, 3));
}

TEST_F(DdsWriteTest, MipCountsGoIntoTheHeader)
{
    DDSFileWriter writer;
    // The header is built directly, without writing a file. The count of 9 is a full chain for 256
    // pixels: 256, 128 and so on down to 1.
    writer.buildHeader(DDSReader::Plain, 15, 256, 256, 1, 9, 1024, 1024);
    // This pointer starts after the "DDS " signature, so the offsets are those of headerField
    // without its extra 4.
    const unsigned char* header = writer.header();
    EXPECT_EQ(littleEndian32(header + 4) & 0x20000u, 0x20000u);
    EXPECT_EQ(littleEndian32(header + 24), 9u);
    EXPECT_EQ(littleEndian32(header + 104), 0x401000u);
}

TEST_F(DdsWriteTest, ArgumentsThatDoNotFitAreRefused)
{
    // One writer serves all the calls below, so each refusal must also leave it able to write its
    // frame later.
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("refused.dds"))));
    EXPECT_FALSE(file->setFileSpecifier(FileSpecifier()));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDataModelType(DataModel::KindRgb);
    MemoryRows rows(pattern(1, 4, 0), 1);
    MemoryRows empty(Rows{}, 0);
    MemoryRows narrow(pattern(1, 3, 0), 1); // three bytes for a four-byte pixel
    auto codeOf = [&](WriteImageFileFrameInterface* f, RowIteratorInterface* r) {
        return lumora_test::codecErrorCode([&] { file->writeFrame(f, r); });
    };
    EXPECT_EQ(codeOf(nullptr, &rows), FormatCodecException::InvalidFrameAttributes);
    EXPECT_EQ(codeOf(frame.get(), nullptr), FormatCodecException::InvalidFrameAttributes);
    EXPECT_EQ(codeOf(frame.get(), &empty), FormatCodecException::InvalidRowIteratorDimensions);
    EXPECT_EQ(codeOf(frame.get(), &narrow), FormatCodecException::ParameterMismatch);
    frame->setDataModelType(DataModel::KindPalette);
    EXPECT_EQ(codeOf(frame.get(), &rows), FormatCodecException::ParameterMismatch);
    frame->setDataModelType(DataModel::KindGeneric); // without block data
    EXPECT_EQ(codeOf(frame.get(), &rows), FormatCodecException::ParameterMismatch);
    EXPECT_FALSE(fileExists(path("refused.dds")));
    frame->setDataModelType(DataModel::KindRgb);
    // A result of -1 means that nothing was thrown. The refused calls before it have not used up
    // the one frame that the file can take, whereas this successful write does, so the next call
    // fails.
    EXPECT_EQ(codeOf(frame.get(), &rows), -1);
    std::string message;
    EXPECT_EQ(lumora_test::codecErrorCode([&] { file->writeFrame(frame.get(), &rows); }, &message),
              FormatCodecException::MultipleFramesNotSupported);
    EXPECT_EQ(message, "DDS does not support multiple frames");
}

TEST_F(DdsWriteTest, FailedWritesAreReportedAndLeaveOthersFilesAlone)
{
    // A device that refuses every byte.
    MemoryRows rows(pattern(2, 8, 0), 2);
    std::unique_ptr<WriteImageFileInterface> full(codec_.newWriteImageFile());
    // On Linux /dev/full can be opened but fails each write for lack of space. A failed write is
    // reported by the result 0, not by an exception, and cleaning up must not remove the device.
    ASSERT_TRUE(full->setFileSpecifier(fileSpec("/dev/full")));
    std::unique_ptr<WriteImageFileFrameInterface> frame(full->newFrame());
    frame->setDataModelType(DataModel::KindRgb);
    EXPECT_EQ(full->writeFrame(frame.get(), &rows), 0);
    EXPECT_TRUE(fileExists("/dev/full"));

    // A source that fails leaves no file of the writer's making.
    FailingRows failing(pattern(3, 8, 0), 2);
    // The first of three rows is already delivered when the source throws. The source's own error
    // code must come through, and the partly written file must be gone.
    EXPECT_EQ(lumora_test::codecErrorCode([&] { write("partial.dds", DataModel::KindRgb, failing); }),
              FormatCodecException::CorruptFile);
    EXPECT_FALSE(fileExists(path("partial.dds")));

    // A write file given up unwritten keeps a file it did not make.
    save(Bytes{1, 2, 3}, "kept.dds");
    {
        std::unique_ptr<WriteImageFileInterface> unused(codec_.newWriteImageFile());
        ASSERT_TRUE(unused->setFileSpecifier(fileSpec(path("kept.dds"))));
    }
    EXPECT_EQ(readBytes(path("kept.dds")), (Bytes{1, 2, 3}));

    MemoryRows more(pattern(2, 8, 0), 2);
    std::string message;
    // A file that cannot be created is reported by an exception with code -2, unlike a write that
    // fails later, which returns 0.
    EXPECT_EQ(lumora_test::codecErrorCode([&] { write("missing/folder.dds", DataModel::KindRgb, more); }, &message),
              -2);
    EXPECT_EQ(message, "Bad File name. Cannot open file.");
}

TEST_F(DdsWriteTest, ImageMagickReadsTheFilesWritten)
{
    if (!lumora_test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const Rows grey = pattern(3, 5, 7);
    MemoryRows greyRows(grey, 5);
    ASSERT_EQ(write("grey.dds", DataModel::KindGray, greyRows), 1);
    Bytes expected;
    for (const Bytes& row : grey)
        expected.insert(expected.end(), row.begin(), row.end());
    // The raw output has no header and no row padding, so it can be compared with the rows joined
    // end to end.
    EXPECT_EQ(lumora_test::commandBytes("convert '" + path("grey.dds") + "' -depth 8 gray:- 2>/dev/null"), expected);

    // ImageMagick takes every 32-bit file for blue, green, red, alpha bytes
    // whatever its masks say, so red and blue are not compared.
    const Rows rgba = pattern(3, 5 * 4, 7);
    MemoryRows rows(rgba, 5);
    ASSERT_EQ(write("rgba.dds", DataModel::KindRgb, rows), 1);
    const Bytes shown = lumora_test::commandBytes("convert '" + path("rgba.dds") + "' -depth 8 rgba:- 2>/dev/null");
    ASSERT_EQ(shown.size(), 5u * 3 * 4);
    for (size_t n = 0; n < 15; ++n) {
        // Pixel n lies in row n / 5 and column n % 5. For n = 7 the second byte is shown[29] and
        // is compared with rgba[1][9].
        EXPECT_EQ(shown[4 * n + 1], rgba[n / 5][4 * (n % 5) + 1]) << n;
        EXPECT_EQ(shown[4 * n + 3], rgba[n / 5][4 * (n % 5) + 3]) << n;
    }

    // Block data ImageMagick made, passed through, decode as ImageMagick's own.
    for (const char* compression : {"dxt1", "dxt5"}) {
        SCOPED_TRACE(compression);
        ASSERT_EQ(std::system(("convert -size 16x8 gradient:red-blue -define dds:compression=" + std::string(compression)
                               + " -define dds:mipmaps=2 '" + path("magick.dds") + "' 2>/dev/null")
                                  .c_str()),
                  0);
        std::unique_ptr<ReadImageFileInterface> read = open("magick.dds");
        std::unique_ptr<ReadImageFileFrameInterface> sourceFrame(read->newFrame(0));
        std::unique_ptr<FormatCodecPropertySetIterator> set(sourceFrame->newPropertySetIterator());
        std::vector<const FormatCodecPropertyInterface*> properties;
        for (set->start(); !set->isDone(); set->next())
            properties.push_back(set->current());
        const Rows original = frameRows("magick.dds");
        MemoryRows copyRows(original, 16);
        ASSERT_EQ(write("passed.dds", DataModel::KindGeneric, copyRows, properties), 1);
        // The source holds further levels, which ImageMagick treats as more images, so [0] picks
        // the first. The passed file needs no such index because only one level was written.
        const Bytes theirs = lumora_test::commandBytes("convert '" + path("magick.dds") + "[0]' -depth 8 rgba:- 2>/dev/null");
        // Without this check two failed commands would both give no bytes and the comparison below
        // would pass.
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(lumora_test::commandBytes("convert '" + path("passed.dds") + "' -depth 8 rgba:- 2>/dev/null"), theirs);
        Bytes ours;
        for (const Bytes& row : frameRows("passed.dds"))
            ours.insert(ours.end(), row.begin(), row.end());
        EXPECT_EQ(ours, theirs);
    }
}

} // namespace

namespace {

TEST_F(DdsWriteTest, CutAndAlteredFilesAreReadSafely)
{
    MemoryRows rows(pattern(12, 2 * 4, 3), 2);
    const DDSImageTypeProperty cube(DDSReader::CubeMap);
    ASSERT_EQ(write("cube.dds", DataModel::KindRgb, rows, {&cube}), 1);
    const std::vector<Bytes> sources = {readBytes(path("cube.dds")), dxtFile("DXT5", 8, 8, 4), dxtFile("DXT1", 4, 4, 1, 3)};
    // Whatever opens is decoded: ASan and UBSan watch every access.
    auto exercise = [&](const Bytes& bytes) {
        const std::string file = save(bytes, "probe.dds");
        if (codec_.isDecodableFile(fileSpec(file), nullptr) != ImageFormatCodec::Decodable)
            return;
        lumora_test::refusedCleanly([&] {
            std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
            // A damaged header may claim any number of frames, so at most four are tried to keep
            // the run short.
            for (int level = 0; level < std::min(read->numberOfFrames(), 4); ++level) {
                std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(level));
                int frameRowCount = 0, columns = 0;
                frame->dimensions(frameRowCount, columns);
                // The product is formed in 64 bits because damaged dimensions can overflow an int:
                // 50000 by 50000 is 2,500,000,000. Larger images are opened and measured, but
                // their rows are not read.
                if (int64_t(frameRowCount) * columns <= 65536)
                    readRows(*frame);
            }
        }, "a damaged DDS file");
    };
    for (const Bytes& source : sources)
        for (const Bytes& copy : lumora_test::damagedCopies(source, {0xFF}))
            exercise(copy);
}

} // namespace
