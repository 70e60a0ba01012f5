/*
 * Checks the PCX codec's writer by writing tiny pictures to a scratch file and looking at the raw
 * bytes, the picture read back, or the error code of a refusal. A round trip goes through write(),
 * which builds a file writer with one frame, feeds it rows from memory and returns the file's
 * bytes, and then readBack(), which opens the same path again. That path is shared within a test,
 * so readBack() sees the result of the latest write(). The tests of refusals, density and streams
 * drive the codec's interfaces directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "codecs/picture/pcx/PcxWriteFile.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

using Pixels = std::vector<unsigned char>;

class PcxWriteTest : public ScratchSessionTest {
protected:
    std::string out() const { return path("out.pcx"); }
    Pixels load() const { return readBytes(out()); }
    // Writes the rows as the given model; answers the file's bytes.
    Pixels write(int model, int bitsUsed, int columns, const Rows& rows, const Pixels& palette = {})
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(out())));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        // The height comes from the rows, but the width is passed apart: a bitonal row packs eight
        // pixels to a byte, so two bytes could mean 9 to 16 columns.
        frame->setDimensions(static_cast<int>(rows.size()), columns);
        frame->setDataModelType(model);
        frame->setBitsUsedPerPixel(bitsUsed);
        // setPalette() gets a bare pointer, so the entry count has to be set first. 768 bytes of
        // RGB triples give 256 entries.
        if (!palette.empty()) {
            frame->setPaletteSize(static_cast<int>(palette.size() / 3));
            frame->setPalette(palette.data());
        }
        MemoryRowIterator iterator(rows, columns);
        EXPECT_TRUE(file->writeFrame(frame.get(), &iterator));
        // The writer is destroyed before the file is loaded, so the bytes returned do not depend
        // on when it flushes or closes its output.
        file.reset();
        return load();
    }
    Rows readBack(int& model, Pixels& palette)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(out())));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        model = frame->dataModelType();
        // Room for 256 RGB triples, zeroed so that entries the reader leaves unfilled compare as 0
        // and not as leftovers of an earlier case.
        palette.assign(768, 0);
        frame->getPalette(256, palette.data());
        return readRows(*frame);
    }

    PcxFormatCodec codec_;
};

} // namespace

TEST_F(PcxWriteTest, WrittenImagesReadBack)
{
    // Mixes runs with single values, and includes 200, 254 and 255, which have both top bits set.
    // PCX uses those bits to mark a run count, so such values cannot be stored as plain bytes.
    const Rows bytes = {{0, 200, 200, 7, 7, 7}, {255, 254, 1, 1, 1, 1}};
    Pixels palette;
    // Entry i is (i, 255 - i, 9), so no two entries are equal and a shifted index or swapped
    // channels would show.
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 9});

    // The bitonal rows hold 12 pixels in two bytes. The low four bits of the second byte are
    // padding and are 0 here, because whole bytes are compared after reading.
    struct Case {
        const char* name;
        int model;
        int bits;
        int columns;
        Rows rows;
        Pixels palette;
    } cases[] = {
        {"gray", DataModel::KindGray, 8, 6, bytes, {}},
        {"palette", DataModel::KindPalette, 8, 6, bytes, palette},
        {"bitonal", DataModel::KindBitonal, 1, 12, {{0xF0, 0x30}, {0x0F, 0xA0}}, {}},
    };
    for (const Case& c : cases) {
        const Pixels file = write(c.model, c.bits, c.columns, c.rows, c.palette);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(out()), nullptr), ImageFormatCodec::Decodable) << c.name;
        // 128 header bytes and a 769-byte trailer (one marker plus 256 * 3 palette bytes) must
        // leave room for some row data. The assertion also keeps the index on the next line within
        // the file.
        ASSERT_GT(file.size(), 128u + 769u) << c.name;
        EXPECT_EQ(file[file.size() - 769], 12) << c.name;
        int model = 0;
        Pixels readPalette;
        const Rows rows = readBack(model, readPalette);
        EXPECT_EQ(model, c.model) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
        if (!c.palette.empty()) {
            EXPECT_EQ(readPalette, c.palette) << c.name;
        }
        // Bitonal files carry a palette too, with black first and white second, so a clear bit is
        // black and a set bit is white.
        if (c.model == DataModel::KindBitonal) {
            EXPECT_EQ(Pixels(readPalette.begin(), readPalette.begin() + 6), (Pixels{0, 0, 0, 255, 255, 255}));
        }
    }
}

TEST_F(PcxWriteTest, RowsAreRunLengthCodedOnTheirOwn)
{
    // A run byte is 0xC0 plus a count of at most 63, so 100 equal bytes split into 63 + 37, that
    // is 0xFF and 0xE5. The lone 0xC0 needs a run of one (0xC1 0xC0), as it would otherwise read
    // as a count, while 0x05 is stored plain.
    Pixels first(100, 0x41);
    first.push_back(0xC0);
    first.push_back(0x05);
    Pixels secondRow(102, 0x41);
    const Pixels file = write(DataModel::KindGray, 8, 102, {first, secondRow});
    const Pixels expected = {0xFF, 0x41, 0xE5, 0x41, 0xC1, 0xC0, 0x05,   // row 1
                             0xFF, 0x41, 0xE7, 0x41};                    // row 2: 63 + 39
    EXPECT_EQ(Pixels(file.begin() + 128, file.begin() + 128 + 11), expected);
    // Bytes 66 and 67 hold the bytes per line, low byte first.
    EXPECT_EQ(file[66] | file[67] << 8, 102);
    EXPECT_EQ(file.size(), 128u + 11u + 769u);
}

TEST_F(PcxWriteTest, FrameAndWriteRefusals)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(out())));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    // The refused calls on this frame must leave it usable: the same frame is written successfully
    // further down.
    EXPECT_EQ(codecErrorCode([&] { frame->setDimensions(1, 70000); }), FormatCodecException::InvalidBitsPerPixel);
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindRgb); }), FormatCodecException::InvalidParameter);
    frame->setDataModelType(DataModel::KindGray);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(1); }), FormatCodecException::InvalidDataModel);

    // These values pass the setters, which run outside the error check, and are refused when the
    // frame is written.
    struct Case {
        const char* name;
        int model;
        int rows;
        int columns;
        int paletteSize;
        int code;
    } cases[] = {
        {"one column", DataModel::KindGray, 2, 1, 0, FormatCodecException::ParameterMismatch},
        {"one row", DataModel::KindGray, 1, 2, 0, FormatCodecException::ParameterMismatch},
        {"short palette", DataModel::KindPalette, 2, 2, 16, FormatCodecException::ParameterMismatch},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WriteImageFileFrameInterface> f(file->newFrame());
        f->setDimensions(c.rows, c.columns);
        f->setDataModelType(c.model);
        // 0 leaves the palette size unset.
        if (c.paletteSize)
            f->setPaletteSize(c.paletteSize);
        MemoryRowIterator rows(Rows(static_cast<size_t>(c.rows), Pixels(static_cast<size_t>(c.columns), 0)),
                               c.columns);
        EXPECT_EQ(codecErrorCode([&] { file->writeFrame(f.get(), &rows); }), c.code) << c.name;
    }
    // The frame is 2 columns wide and the iterator delivers 3, so the two disagree.
    frame->setDimensions(2, 2);
    MemoryRowIterator wrong({{0, 0, 0}, {0, 0, 0}}, 3);
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &wrong); }), FormatCodecException::RowIteratorParameterMismatch);
    MemoryRowIterator good({{1, 2}, {3, 4}}, 2);
    // The refused writes above must not count as the file's one frame. This write succeeds, and
    // the next one is refused.
    EXPECT_TRUE(file->writeFrame(frame.get(), &good));
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &good); }, &message), FormatCodecException::MultipleFramesNotSupported);
    EXPECT_EQ(message, "PCX does not support multiple frames");
}

TEST_F(PcxWriteTest, DensityIsWrittenToTheHeader)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(out())));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(2, 2);
    frame->setDataModelType(DataModel::KindGray);
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->newProperty(FormatCodecPropertyInterface::DensityProperty));
    PcxDensityProperty* density = dynamic_cast<PcxDensityProperty*>(property.get());
    ASSERT_NE(density, nullptr);
    // 300 is 0x012C and needs both bytes of its field, and the unequal values tell the horizontal
    // density at byte 12 from the vertical one at byte 14.
    ASSERT_TRUE(density->setDensity(300, 150));
    EXPECT_TRUE(frame->setProperty(density));
    MemoryRowIterator rows({{1, 2}, {3, 4}}, 2);
    EXPECT_TRUE(file->writeFrame(frame.get(), &rows));
    file.reset();
    const Pixels bytes = load();
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 300);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 150);
}

// What the writer would refuse (fewer than two rows or columns, a palette
// short of 256 entries) is not accepted in the first place.
TEST_F(PcxWriteTest, CompatibleModels)
{
    using M = DataModel;
    std::vector<RgbColor> colours(256, RgbColor(1, 2, 3));
    const M gray(M::KindGray, M::UnsignedInteger, M::EightBit, 8);
    const M bitonal(M::KindBitonal, M::UnsignedInteger, M::OneBit, 1);
    const M rgb(M::KindRgb, M::UnsignedInteger, M::ThirtyTwoBit, 24);
    const M indexed(M::KindPalette, M::UnsignedInteger, M::EightBit, 8);
    const RgbPaletteModel full(8, 256, colours.data());
    const RgbPaletteModel sixteen(8, 16, colours.data());
    struct Case {
        const char* what;
        // Held by reference because copying a palette model into a plain DataModel would cut off
        // its palette part, which decides two of the cases.
        const DataModel& model;
        // Width comes first: Size(1, 5) is one column of five rows.
        Size size;
        bool compatible;
    } cases[] = {
        {"gray, widest", gray, Size(65536, 2), true},
        {"bitonal", bitonal, Size(2, 2), true},
        {"gray, too wide", gray, Size(65537, 2), false},
        {"gray, one column", gray, Size(1, 5), false},
        {"bitonal, one row", bitonal, Size(5, 1), false},
        {"rgb", rgb, Size(2, 2), false},
        {"palette of 256", full, Size(3, 3), true},
        {"palette of 16", sixteen, Size(3, 3), false},
        {"palette kind without entries", indexed, Size(3, 3), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec_.isCompatibleDataModel(c.model, c.size), c.compatible) << c.what;
}

TEST_F(PcxWriteTest, ReadsAndWritesCallersStreams)
{
    {
        // The inner scope ends the writer before the stream it writes to, as locals are destroyed
        // in reverse order, and both are gone before the file is opened again for reading.
        FormatStreamIo stream;
        stream.openFile(fileSpec(out()), true);
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(&stream)));
        ASSERT_NE(file, nullptr);
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(2, 3);
        frame->setDataModelType(DataModel::KindGray);
        MemoryRowIterator rows({{1, 2, 3}, {4, 5, 6}}, 3);
        EXPECT_TRUE(file->writeFrame(frame.get(), &rows));
    }
    FormatStreamIo stream(fileSpec(out()), false);
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(static_cast<DataStreamInterface*>(&stream)));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindGray);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    // The iterator states its own row size, which may exceed the three pixels, so only the first
    // three bytes are compared below.
    DataBuffer buffer(rows->rowBytes());
    rows->firstRow();
    rows->nextRow();
    rows->getRow(buffer);
    EXPECT_EQ(Pixels(buffer.data(), buffer.data() + 3), (Pixels{4, 5, 6}));
}
