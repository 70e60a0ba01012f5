/*
 * Writes small pictures through the Targa codec and checks them twice, as raw bytes at fixed file
 * offsets and as rows read back through the same codec. write() sets up a frame, feeds it rows
 * from memory and returns the bytes of out.tga; readBack() opens that same file in the test's
 * private folder, so it needs a finished write before it. Two tests call the frame setters and
 * writeFrame directly and check how bad calls are refused. The rest cover a stream supplied by the
 * caller and the data models the codec accepts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/targa/TargaProperty.h"
#include "codecs/picture/targa/TargaWriteFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/TargaTestSupport.h"

using namespace Imbra;
using namespace TargaTesting;

namespace {

using Pixels = std::vector<unsigned char>;

// A picture of the given bytes a pixel whose values differ by row and column.
Rows picture(int rows, int columns, int bytesPerPixel)
{
    Rows out;
    for (int r = 0; r < rows; ++r) {
        Pixels row;
        // c counts bytes, not pixels, so the channels of one pixel differ too. Row 2, byte 3 gives
        // 80 + 21 + 1 = 102; the largest picture used here, 3 rows of 16 bytes, ends at 186, so
        // nothing wraps at 256.
        for (int c = 0; c < columns * bytesPerPixel; ++c)
            row.push_back(static_cast<unsigned char>(r * 40 + c * 7 + 1));
        out.push_back(row);
    }
    return out;
}

class TargaWriteTest : public TargaTest {
protected:
    struct Setup {
        int model;
        int bitsUsed;
        bool transparency = false;
        int paletteSize = 0;
    };

    // Writes rows through a frame set up as asked; answers the file's bytes.
    Pixels write(const Setup& setup, const Rows& rows, int columns)
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path("out.tga"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(static_cast<int>(rows.size()), columns);
        frame->setDataModelType(setup.model);
        frame->setBitsUsedPerPixel(setup.bitsUsed);
        // setPalette gets a bare pointer without a length, so the entry count is set first. Entry
        // i holds 3i + 1, 3i + 2 and 3i + 3 cut to a byte: entry 0 is 1, 2, 3 and entry 85 wraps
        // to 0, 1, 2.
        if (setup.paletteSize > 0) {
            frame->setPaletteSize(setup.paletteSize);
            Pixels palette;
            for (int i = 0; i < setup.paletteSize * 3; ++i)
                palette.push_back(static_cast<unsigned char>(i + 1));
            frame->setPalette(palette.data());
        }
        // Comes after the model and the bits used, because the frame judges the property against
        // both.
        if (setup.transparency) {
            const TargaTransparency transparency;
            EXPECT_TRUE(frame->setProperty(&transparency));
        }
        // The row length is taken from rows[0], so callers must pass at least one row.
        MemoryRowIterator iterator(rows, columns, static_cast<int>(rows[0].size()));
        EXPECT_TRUE(file->writeFrame(frame.get(), &iterator));
        EXPECT_TRUE(iterator.finished);
        // The writer is destroyed before the file is read, so that nothing it holds until then is
        // missing from the bytes.
        file.reset();
        return readBytes(path("out.tga"));
    }

    // Rows come back in stored order, bottom row first, which the orientation check pins down for
    // callers that compare rows by index.
    DecodedImage readBack(int& bitsUsed, int& model)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("out.tga"))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        bitsUsed = frame->bitsUsedPerPixel();
        model = frame->dataModelType();
        EXPECT_EQ(frame->orientation(), ReadImageFileFrameInterface::BottomLeft);
        return readAllRows(*frame);
    }
};

} // namespace

TEST_F(TargaWriteTest, WrittenImagesReadBackBottomUp)
{
    // depth is the pixel depth expected in header byte 16. The two 32-bit cases differ in the
    // transparency property alone: without it the fourth byte of a pixel is dropped and the file
    // has 24 bits a pixel.
    struct Case {
        const char* name;
        Setup setup;
        int bytesPerPixel;
        int depth;
        int bitsUsedRead;
    } cases[] = {
        {"gray", {DataModel::KindGray, 8}, 1, 8, 8},
        {"palette", {DataModel::KindPalette, 8, false, 256}, 1, 8, 8},
        {"rgb", {DataModel::KindRgb, 24}, 4, 24, 24},
        {"rgb with 32 bits used only", {DataModel::KindRgb, 32}, 4, 24, 24},
        {"rgb with alpha", {DataModel::KindRgb, 32, true}, 4, 32, 32},
    };
    for (const Case& c : cases) {
        const Rows rows = picture(3, 4, c.bytesPerPixel);
        const Pixels bytes = write(c.setup, rows, 4);
        // An 18-byte header and a 26-byte footer are the least a file can have, which keeps the
        // fixed offsets below inside the vector. The footer ends in the 16-character signature, a
        // dot and a zero, hence the range from 18 to 2 bytes before the end.
        ASSERT_GE(bytes.size(), 18u + 26u) << c.name;
        EXPECT_EQ(bytes[16], c.depth) << c.name;
        EXPECT_EQ(std::string(bytes.end() - 18, bytes.end() - 2), "TRUEVISION-XFILE") << c.name;
        EXPECT_EQ(detect(bytes), ImageFormatCodec::Decodable) << c.name;
        int bitsUsed = 0, model = 0;
        const DecodedImage image = readBack(bitsUsed, model);
        EXPECT_EQ(model, c.setup.model) << c.name;
        EXPECT_EQ(bitsUsed, c.bitsUsedRead) << c.name;
        ASSERT_EQ(image.rows, 3) << c.name;
        for (int r = 0; r < 3; ++r) {
            Pixels expected = rows[static_cast<size_t>(2 - r)];
            // The fourth byte is not stored at depth 24 and reads back as 255, so picture bytes 1,
            // 8, 15, 22 are expected as 1, 8, 15, 255.
            if (c.bytesPerPixel == 4 && c.depth == 24)
                for (size_t k = 3; k < expected.size(); k += 4)
                    expected[k] = 255;
            EXPECT_EQ(image.data[static_cast<size_t>(r)], expected) << c.name << " row " << r;
        }
    }
}

TEST_F(TargaWriteTest, AlphaImagesGetAnExtensionArea)
{
    const Pixels bytes = write({DataModel::KindRgb, 32, true}, {{1, 2, 3, 4}}, 1);
    EXPECT_EQ(bytes[17], 8);
    // Pixels are stored blue, green, red, alpha.
    EXPECT_EQ(Pixels(bytes.begin() + 18, bytes.begin() + 22), (Pixels{3, 2, 1, 4}));
    // The footer opens with the little-endian offset of the extension area. Here that is 18 header
    // bytes plus one 4-byte pixel, 22, and the area's 495 bytes run up to the footer at 517.
    const size_t footer = bytes.size() - 26;
    const size_t extension = bytes[footer] | bytes[footer + 1] << 8 | bytes[footer + 2] << 16;
    ASSERT_EQ(extension, 22u);
    EXPECT_EQ(footer - extension, 495u);
    EXPECT_EQ(bytes[extension] | bytes[extension + 1] << 8, 495);
    EXPECT_EQ(bytes[extension + 494], 4);
}

TEST_F(TargaWriteTest, ShortPalettesAreStoredWhole)
{
    const Pixels bytes = write({DataModel::KindPalette, 8, false, 16}, {{0, 15}}, 2);
    ASSERT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 256);
    EXPECT_EQ(bytes[7], 24);
    // Entry 0 is (1, 2, 3) stored blue first; entries 16 to 255 are black.
    EXPECT_EQ(Pixels(bytes.begin() + 18, bytes.begin() + 21), (Pixels{3, 2, 1}));
    // The 16 supplied entries take 48 bytes and the full map 256 * 3 = 768, which leaves 720 zero
    // bytes. The pixel indices follow directly after the map.
    EXPECT_EQ(Pixels(bytes.begin() + 18 + 48, bytes.begin() + 18 + 768), Pixels(720, 0));
    EXPECT_EQ(Pixels(bytes.begin() + 18 + 768, bytes.begin() + 18 + 770), (Pixels{0, 15}));
}

TEST_F(TargaWriteTest, FrameSettersRefuseWhatTheFormatCannotHold)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindBitonal); }), FormatCodecException::InvalidParameter);
    frame->setDataModelType(DataModel::KindGray);
    // The verdict depends on the model set just before: 24 and 32 bits are accepted for RGB frames
    // in write() but refused for gray.
    for (int bits : {1, 24, 32}) {
        EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(bits); }), FormatCodecException::InvalidDataModel) << bits;
    }
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(24); }), FormatCodecException::InvalidDataModel);
    // A transparency is taken only while 32 bits are used by an RGB frame.
    const TargaTransparency transparency;
    // The frame is still gray here, so the property is refused by a false result, not by an
    // exception.
    EXPECT_FALSE(frame->setProperty(&transparency));
    EXPECT_EQ(frame->newProperty(FormatCodecPropertyInterface::TransparencyProperty), nullptr);
}

TEST_F(TargaWriteTest, WriteFrameChecksInOrder)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("checks.tga"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    const Rows rows = picture(2, 2, 1);
    MemoryRowIterator good(rows, 2, 2);
    // Its zero rows also differ from the frame's two, so the code expected below shows that the
    // check for emptiness comes before the comparison of sizes.
    MemoryRowIterator empty({}, 2, 2);
    MemoryRowIterator wrong(picture(2, 3, 1), 3, 3);
    std::unique_ptr<WriteImageFileFrameInterface> unset(file->newFrame());
    unset->setDimensions(2, 2);

    frame->setDimensions(2, 2);
    frame->setDataModelType(DataModel::KindGray);
    struct Case {
        const char* name;
        WriteImageFileFrameInterface* frame;
        RowIteratorInterface* rows;
        int code;
    } cases[] = {
        {"null frame", nullptr, &good, FormatCodecException::InvalidFrameAttributes},
        {"null rows", frame.get(), nullptr, FormatCodecException::InvalidFrameAttributes},
        {"no rows", frame.get(), &empty, FormatCodecException::InvalidRowIteratorDimensions},
        {"other size", frame.get(), &wrong, FormatCodecException::RowIteratorParameterMismatch},
        {"no model", unset.get(), &good, FormatCodecException::ParameterMismatch},
    };
    // These refusals must not use up the file's single frame: the valid write after the loop still
    // has to succeed.
    for (const Case& c : cases) {
        EXPECT_EQ(codecErrorCode([&] { file->writeFrame(c.frame, c.rows); }), c.code) << c.name;
    }
    EXPECT_TRUE(file->writeFrame(frame.get(), &good));
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &good); }, &message), FormatCodecException::MultipleFramesNotSupported);
    EXPECT_EQ(message, "Targa does not support multiple frames");
}

TEST_F(TargaWriteTest, WritesACallersStream)
{
    // The caller opens and closes the stream; the writer and its frame live in an inner block so
    // that they are gone before close().
    FormatStreamIo stream;
    stream.openFile(fileSpec(path("out.tga")), true);
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(&stream)));
        ASSERT_NE(file, nullptr);
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(1, 2);
        frame->setDataModelType(DataModel::KindGray);
        MemoryRowIterator rows({{5, 6}}, 2, 2);
        EXPECT_TRUE(file->writeFrame(frame.get(), &rows));
    }
    stream.close();
    int bitsUsed = 0, model = 0;
    EXPECT_EQ(readBack(bitsUsed, model).data.at(0), (Pixels{5, 6}));
    std::unique_ptr<WriteImageFileInterface> unnamed(codec_.newWriteImageFile());
    EXPECT_FALSE(unnamed->setFileSpecifier(FileSpecifier()));
}

TEST_F(TargaWriteTest, CompatibleModels)
{
    EXPECT_TRUE(codec_.isCompatibleDataModel(DataModel(DataModel::KindRgb, DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, 24), Size{4, 4}));
    EXPECT_TRUE(codec_.isCompatibleDataModel(DataModel(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8), Size{65534, 1}));
    // The longest side accepted is 65534, one less than the largest value of the header's 16-bit
    // size fields.
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8), Size{65535, 1}));
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindBitonal, DataModel::UnsignedInteger, DataModel::OneBit, 1), Size{4, 4}));
}
