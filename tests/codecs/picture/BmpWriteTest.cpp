/*
 * Writes tiny pictures through the BMP codec and checks them three ways: byte by byte against the
 * file layout, by reading them back with the same codec, and by netpbm's decoding. Most tests
 * follow one path: a writer is given its target, makes a frame, the frame is described, and
 * writeFrame pulls the rows from an iterator. The remaining tests cover what is refused, and
 * whether by exception, false, 0 or null, and what is left on disk when nothing was written.
 */
#include <gtest/gtest.h>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/bmp/BmpProperty.h"
#include "codecs/picture/bmp/BmpWriteFile.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/BmpTestSupport.h"

using namespace Imbra;
using namespace BmpTesting;

namespace {

// The top byte is widened before its shift because a byte of 128 or more, promoted to int, would
// run into the sign bit. The caller makes sure that four bytes exist at the offset.
uint32_t le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
int le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Holds the codec and the most recent reader. Members are destroyed in reverse order, so the
// reader goes before the codec that made it.
class BmpWriteTest : public BmpTest {
protected:
    // Describes a frame in the order the imaging core does.
    static void describe(WriteImageFileFrameInterface* frame, int model, int bitsUsed, int rows, int columns,
                         const Bytes& rgbPalette = {})
    {
        // The model comes before the bits used because the two are checked against each other:
        // gray accepts 8 bits but refuses 3.
        frame->setDataModelType(model);
        frame->setDimensions(rows, columns);
        // This is the size of a delivered pixel, not its depth: RGB arrives as four bytes, bitonal
        // as packed bits, and everything else as one byte, even gray of 2 bits.
        frame->setBitsPerPixel(model == DataModel::KindRgb ? 32 : model == DataModel::KindBitonal ? 1 : 8);
        frame->setBitsUsedPerPixel(bitsUsed);
        if (!rgbPalette.empty()) {
            // The palette is RGB triples, so nine bytes make three entries. Without a palette
            // neither setter is called.
            frame->setPaletteSize(static_cast<int>(rgbPalette.size() / 3));
            frame->setPalette(rgbPalette.data());
        }
    }

    // Writes the rows to a new file; the file's bytes.
    Bytes write(int model, int bitsUsed, const std::vector<Bytes>& rows, int columns, const Bytes& palette = {},
                const std::string& name = "out.bmp")
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path(name))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        describe(frame.get(), model, bitsUsed, static_cast<int>(rows.size()), columns, palette);
        // The width is passed separately because the row bytes do not give it for bitonal data:
        // the single byte 0xA8 stands for five pixels.
        MemoryRowIterator it(rows, columns);
        EXPECT_EQ(file->writeFrame(frame.get(), &it), 1);
        // The writer is still alive here, so the file has to be complete when writeFrame returns,
        // not only once the writer is destroyed.
        return readBytes(path(name));
    }

    std::vector<Bytes> readBack(const std::string& name, std::unique_ptr<ReadImageFileFrameInterface>* keep = nullptr)
    {
        // The reader stays in the fixture so that a frame handed out through keep still has its
        // file behind it. The next call replaces the reader, so finish with a kept frame before
        // then.
        read_.reset(codec_.newReadImageFile(fileSpec(path(name))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read_->newFrame(0));
        std::vector<Bytes> rows = readRows(*frame);
        if (keep)
            *keep = std::move(frame);
        return rows;
    }

    BmpFormatCodec codec_;
    std::unique_ptr<ReadImageFileInterface> read_;
};

TEST_F(BmpWriteTest, RgbWithThirtyTwoBitsUsedIsWrittenAsTwentyFourBitRowsBottomUp)
{
    // Two rows of three pixels, four bytes each. The fourth byte of a pixel has no place in a
    // 24-bit file.
    const std::vector<Bytes> rows = {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, {10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}};
    const Bytes bytes = write(DataModel::KindRgb, 32, rows, 3);
    // 54 is the 14-byte file header plus the 40-byte info header. A row of three pixels takes 9
    // bytes, padded to 12.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(le32(bytes, 2), bytes.size());
    EXPECT_EQ(le32(bytes, 10), 54u);
    EXPECT_EQ(le32(bytes, 14), 40u);
    EXPECT_EQ(le16(bytes, 28), 24);
    EXPECT_EQ(le32(bytes, 34), 24u);   // image size
    // The first picture row is stored last, blue first.
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 63), (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16}));
    // The second stored row starts at 54 + 12 = 66. Bytes 63 to 65 are the padding of the row
    // before it and are not compared.
    EXPECT_EQ(Bytes(bytes.begin() + 66, bytes.begin() + 75), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));

    const std::vector<Bytes> back = readBack("out.bmp");
    ASSERT_EQ(back.size(), 2u);
    // The fourth byte went in as 0 and comes back as 255, because the reader supplies it. Index 1
    // is again the second picture row, so the bottom-up storage does not show in the rows read.
    EXPECT_EQ(Bytes(back[1].begin(), back[1].begin() + 4), (Bytes{10, 11, 12, 255}));
}

TEST_F(BmpWriteTest, PalettesAndPackingOfEachDepth)
{
    struct Case {
        const char* what;
        int model, bitsUsed;
        Bytes palette;          // RGB triples handed to the frame
        // Bitonal pixels are packed eight to a byte from the high bit down, so 0xA8 is 1, 0, 1, 0,
        // 1; the other models use one byte a pixel.
        Bytes row;              // one delivered row of five pixels
        // Gray gets an entry for every level, 4, 16 or 256, while a palette keeps the number
        // handed over: three entries stay three, although 4 bits could address sixteen.
        int coloursUsed;
        // Entries are blue, green, red, 255. Gray levels are spread over the full range, in steps
        // of 255 / 3 = 85 for 2 bits and 255 / 15 = 17 for 4 bits. For bitonal, entry 0 is white
        // and entry 1 black.
        Bytes firstEntries;     // the stored palette's first two entries
        // Of two pixels in a byte the left one takes the high half: 0, 1, 14, 15, 7 become 0x01,
        // 0xEF, 0x70, and one zero byte fills the row up to four.
        Bytes stored;           // the stored row, padding included
    } cases[] = {
        {"bitonal", DataModel::KindBitonal, 1, {}, {0xA8}, 2, {255, 255, 255, 255, 0, 0, 0, 255}, {0xA8, 0, 0, 0}},
        // Two bits a pixel are stored as four.
        {"gray of 2 bits", DataModel::KindGray, 2, {}, {0, 1, 2, 3, 1}, 4, {0, 0, 0, 255, 85, 85, 85, 255},
         {0x01, 0x23, 0x10, 0}},
        {"gray of 4 bits", DataModel::KindGray, 4, {}, {0, 1, 14, 15, 7}, 16, {0, 0, 0, 255, 17, 17, 17, 255},
         {0x01, 0xEF, 0x70, 0}},
        {"gray of 8 bits", DataModel::KindGray, 8, {}, {0, 1, 200, 255, 7}, 256, {0, 0, 0, 255, 1, 1, 1, 255},
         {0, 1, 200, 255, 7, 0, 0, 0}},
        {"palette of 4 bits", DataModel::KindPalette, 4, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {2, 1, 0, 1, 2}, 3,
         {30, 20, 10, 255, 60, 50, 40, 255}, {0x21, 0x01, 0x20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = write(c.model, c.bitsUsed, {c.row}, 5, c.palette);
        // Stops before the reads below run past the end: they reach byte 62, the end of the second
        // palette entry.
        ASSERT_GE(bytes.size(), 54u + 8);
        EXPECT_EQ(le32(bytes, 46), uint32_t(c.coloursUsed));
        // Pixels follow directly after the entries in use, four bytes each: with three colours
        // they start at 54 + 12 = 66.
        const size_t offset = 54 + 4 * size_t(c.coloursUsed);
        EXPECT_EQ(le32(bytes, 10), offset);
        EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 62), c.firstEntries);
        for (int i = 0; i < c.coloursUsed; ++i)
            EXPECT_EQ(bytes[54 + 4 * i + 3], 255) << i;
        // Has to hold before the comparison below, which takes everything from the offset to the
        // end of the file as the one stored row.
        ASSERT_EQ(bytes.size(), offset + c.stored.size());
        EXPECT_EQ(Bytes(bytes.begin() + offset, bytes.end()), c.stored);
    }
}

TEST_F(BmpWriteTest, WrittenTwoBitFourBitAndBitonalFilesReadBackAsWritten)
{
    write(DataModel::KindGray, 4, {{0, 1, 14, 15, 7}, {3, 3, 3, 3, 3}}, 5, {}, "gray4.bmp");
    std::unique_ptr<ReadImageFileFrameInterface> frame;
    std::vector<Bytes> back = readBack("gray4.bmp", &frame);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 4);
    EXPECT_EQ(frame->paletteSize(), 16);
    // Only the five pixels of the width are compared; the check says nothing about bytes a
    // delivered row may hold beyond them.
    EXPECT_EQ(Bytes(back[0].begin(), back[0].begin() + 5), (Bytes{0, 1, 14, 15, 7}));
    EXPECT_EQ(Bytes(back[1].begin(), back[1].begin() + 5), (Bytes{3, 3, 3, 3, 3}));

    // Pixels of 2 bits come back from their 4-bit rows with their palette.
    const Bytes bytes = write(DataModel::KindPalette, 2, {{0, 1, 2, 3, 1}, {3, 2, 1, 0, 3}}, 5,
                              {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, "palette2.bmp");
    EXPECT_EQ(le16(bytes, 28), 4);
    back = readBack("palette2.bmp", &frame);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindPalette);
    // Four entries, not the sixteen that the stored depth allows, so the number of colours
    // survives the step from 2 to 4 bits. The assertion also protects the 12-byte buffer filled
    // next.
    ASSERT_EQ(frame->paletteSize(), 4);
    Bytes palette(12);
    frame->getPalette(4, palette.data());
    // Back in RGB order, although the file stores each entry blue first.
    EXPECT_EQ(palette, (Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    EXPECT_EQ(Bytes(back[0].begin(), back[0].begin() + 5), (Bytes{0, 1, 2, 3, 1}));
    EXPECT_EQ(Bytes(back[1].begin(), back[1].begin() + 5), (Bytes{3, 2, 1, 0, 3}));

    // Nine pixels need a second byte, of which only the top bit is a pixel: 0xF0, 0x80 is four
    // set, four clear, one set.
    write(DataModel::KindBitonal, 1, {{0xF0, 0x80}, {0x0F, 0x00}}, 9, {}, "bits.bmp");
    back = readBack("bits.bmp", &frame);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindBitonal);
    EXPECT_EQ(Bytes(back[0].begin(), back[0].begin() + 2), (Bytes{0xF0, 0x80}));
    EXPECT_EQ(Bytes(back[1].begin(), back[1].begin() + 2), (Bytes{0x0F, 0x00}));
}

TEST_F(BmpWriteTest, BitCountsTheFormatCannotHoldAreRefused)
{
    struct Case {
        const char* what;
        int model;
        int bitsUsed;
    } cases[] = {
        {"16 bits used", DataModel::KindRgb, 16}, {"rgb of 8 bits", DataModel::KindRgb, 8},
        {"palette of 1 bit", DataModel::KindPalette, 1}, {"gray of 3 bits", DataModel::KindGray, 3},
        {"bitonal of 8 bits", DataModel::KindBitonal, 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        // The model itself is accepted, so the exception has to come from the bit count set after
        // it.
        frame->setDataModelType(c.model);
        std::string message;
        EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(c.bitsUsed); }, &message),
                  FormatCodecException::InvalidDataModel) << c.what;
        EXPECT_EQ(message, "Invalid Bits Per Pixel") << c.what;
    }
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    // This model is refused by itself, before any bit count has been set on the frame.
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindRgb5); }), FormatCodecException::InvalidDataModel);
    // Five bits pass while no model has been accepted. The conflict appears on the next line,
    // where gray is refused: whichever of the two is set second gets the exception.
    frame->setBitsUsedPerPixel(5);
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindGray); }), FormatCodecException::InvalidDataModel);
}

TEST_F(BmpWriteTest, NetpbmReadsTheWrittenFilesAsTheirPixels)
{
    // One row of five pixels per depth, and the colours they stand for.
    struct Case {
        const char* what;
        int model, bitsUsed;
        Bytes palette;
        Bytes row;
        // Set bits are black, so the bitonal row 0xA8 reads 0, 255, 0, 255, 0.
        std::vector<int> grays;   // gray level of each pixel; -1: see rgb
        Bytes rgb;
    } cases[] = {
        {"bitonal", DataModel::KindBitonal, 1, {}, {0xA8}, {0, 255, 0, 255, 0}, {}},
        {"gray of 2 bits", DataModel::KindGray, 2, {}, {0, 1, 2, 3, 1}, {0, 85, 170, 255, 85}, {}},
        {"gray of 4 bits", DataModel::KindGray, 4, {}, {0, 1, 14, 15, 7}, {0, 17, 238, 255, 119}, {}},
        {"gray of 8 bits", DataModel::KindGray, 8, {}, {0, 1, 200, 255, 7}, {0, 1, 200, 255, 7}, {}},
        {"palette of 2 bits", DataModel::KindPalette, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {2, 1, 0, 1, 2}, {},
         {70, 80, 90, 40, 50, 60, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"rgb", DataModel::KindRgb, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0}, {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    // A missing converter fails the test here. Without this check it would look like a file netpbm
    // cannot read, since referenceOf discards the converter's error output.
    ASSERT_EQ(std::system("command -v bmptopnm >/dev/null 2>&1"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.model, c.bitsUsed, {c.row}, 5, c.palette, "netpbm.bmp");
        RgbPicture seen;
        ASSERT_TRUE(referenceOf("bmptopnm", path("netpbm.bmp"), seen));
        ASSERT_EQ(seen.width, 5);
        ASSERT_EQ(seen.height, 1);
        // A case fills either rgb or grays and leaves the other empty, so appending each gray
        // level three times gives the RGB samples for both kinds.
        Bytes expected = c.rgb;
        for (int g : c.grays)
            expected.insert(expected.end(), 3, static_cast<unsigned char>(g));
        EXPECT_EQ(seen.pixels, expected);
    }
}

// A frame from outside the codec. It ignores what it is told and claims that its required
// properties are set, so writeFrame has to refuse it for what it is, not for calling itself
// incomplete.
class ForeignFrame : public WriteImageFileFrameInterface {
public:
    void setDimensions(int, int) override {}
    void setDataModelType(int) override {}
    void setBitsPerPixel(int) override {}
    void setBitsUsedPerPixel(int) override {}
    void setPaletteSize(int) override {}
    void setPalette(const unsigned char*) override {}
    FormatCodecPropertySetIterator* newPropertySetIterator() override { return nullptr; }
    FormatCodecPropertyInterface* getProperty(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* newProperty(FormatCodecPropertyInterface::PropertyIdentifier) override { return nullptr; }
    bool setProperty(const FormatCodecPropertyInterface*) override { return false; }
    void clearProperties() override {}
    bool requiredPropertiesSet() override { return true; }
};

TEST_F(BmpWriteTest, WriteFrameChecksItsArgumentsInOrder)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("checked.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    describe(frame.get(), DataModel::KindGray, 8, 2, 3);
    std::unique_ptr<WriteImageFileFrameInterface> rgbWithPalette(file->newFrame());
    describe(rgbWithPalette.get(), DataModel::KindRgb, 24, 2, 3);
    // The setter accepts a palette size on an RGB frame; the contradiction is reported only when
    // the frame is written.
    rgbWithPalette->setPaletteSize(4);
    ForeignFrame foreign;
    MemoryRowIterator good({{1, 2, 3}, {4, 5, 6}}, 3);
    MemoryRowIterator empty({}, 3);
    // The row count matches the frame's two, but the rows are two pixels wide where the frame says
    // three.
    MemoryRowIterator narrow({{1, 2}, {3, 4}}, 2);

    // Each case has one thing wrong and is otherwise a valid call, so the code and message can be
    // tied to that argument.
    struct Case {
        const char* message;
        WriteImageFileFrameInterface* frame;
        RowIteratorInterface* rows;
        int code;
    } cases[] = {
        {"NULL parameter", nullptr, &good, FormatCodecException::InvalidFrameAttributes},
        {"NULL parameter", frame.get(), nullptr, FormatCodecException::InvalidFrameAttributes},
        {"Invalid Frame Attributes", &foreign, &good, FormatCodecException::InvalidFrameAttributes},
        {"Invalid RowIterator dimensions", frame.get(), &empty, FormatCodecException::InvalidRowIteratorDimensions},
        {"RowIterator-Set Parameters mismatch", frame.get(), &narrow, FormatCodecException::RowIteratorParameterMismatch},
        {"Parameters Set mismatch", rgbWithPalette.get(), &good, FormatCodecException::ParameterMismatch},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(codecErrorCode([&] { file->writeFrame(c.frame, c.rows); }, &message), c.code) << c.message;
        EXPECT_EQ(message, c.message);
    }
    // All the refusals went to one writer, and none of them may have created its file.
    EXPECT_FALSE(fileExists(path("checked.bmp")));

    // The same writer still works after being refused six times. This success uses up its one
    // frame, so repeating the identical call below throws.
    EXPECT_EQ(file->writeFrame(frame.get(), &good), 1);
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &good); }, &message),
              FormatCodecException::MultipleFramesNotSupported);
    EXPECT_EQ(message, "BMP does not support multiple frames");
    // Destroying the writer after the refused second frame must not take away the file that the
    // first frame produced.
    file.reset();
    EXPECT_TRUE(fileExists(path("checked.bmp")));
}

TEST_F(BmpWriteTest, DensityIsStoredInPixelsPerMetreAndReadsBack)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("dense.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    describe(frame.get(), DataModel::KindGray, 8, 1, 4);
    std::unique_ptr<FormatCodecPropertyInterface> density(frame->newProperty(FormatCodecPropertyInterface::DensityProperty));
    ASSERT_TRUE(density);
    static_cast<FormatCodecDensity*>(density.get())->setDensity(28.35, 28.35);
    EXPECT_TRUE(frame->setProperty(density.get()));
    // A new density property starts from what the frame currently holds, which is how the test
    // sees that setProperty took effect.
    std::unique_ptr<FormatCodecPropertyInterface> again(frame->newProperty(FormatCodecPropertyInterface::DensityProperty));
    double x = 0, y = 0;
    static_cast<FormatCodecDensity*>(again.get())->getDensity(x, y);
    EXPECT_DOUBLE_EQ(x, 28.35);
    EXPECT_DOUBLE_EQ(y, 28.35);
    FormatCodecChannelOrderProperty foreign(1);
    // A property of a kind this frame does not take, and a null one, are answered with false, not
    // with an exception.
    EXPECT_FALSE(frame->setProperty(&foreign));
    EXPECT_FALSE(frame->setProperty(nullptr));

    MemoryRowIterator rows({{1, 2, 3, 4}}, 4);
    ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    const Bytes bytes = readBytes(path("dense.bmp"));
    // The header counts per metre and the property per centimetre: 28.35 * 100 = 2835.
    EXPECT_EQ(le32(bytes, 38), 2835u);
    EXPECT_EQ(le32(bytes, 42), 2835u);

    std::unique_ptr<ReadImageFileFrameInterface> read;
    readBack("dense.bmp", &read);
    std::unique_ptr<FormatCodecPropertyInterface> stored(read->getProperty(FormatCodecPropertyInterface::DensityProperty));
    ASSERT_TRUE(stored);
    static_cast<FormatCodecDensity*>(stored.get())->getDensity(x, y);
    EXPECT_DOUBLE_EQ(x, 28.35);

    // Clearing affects the frame only, after its file was written; a property made from it now
    // starts at 0 again.
    frame->clearProperties();
    std::unique_ptr<FormatCodecPropertyInterface> cleared(frame->newProperty(FormatCodecPropertyInterface::DensityProperty));
    static_cast<FormatCodecDensity*>(cleared.get())->getDensity(x, y);
    EXPECT_EQ(x, 0);
}

TEST_F(BmpWriteTest, AWriteFileThatNeverWroteLeavesNoFileAndSparesAnExistingOne)
{
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("never.bmp"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        // Naming the target and describing a frame must not touch the disk. The scope ends here so
        // that the writer's destructor has run before the check.
        describe(frame.get(), DataModel::KindRgb, 24, 1, 1);
    }
    EXPECT_FALSE(fileExists(path("never.bmp")));

    // Three bytes that are no BMP, so truncating, rewriting or deleting the file would each show
    // up in the comparison.
    writeBytes(path("keep.bmp"), Bytes{1, 2, 3});
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("keep.bmp"))));
    }
    EXPECT_EQ(readBytes(path("keep.bmp")), (Bytes{1, 2, 3}));

    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    EXPECT_FALSE(file->setFileSpecifier(FileSpecifier()));
}

TEST_F(BmpWriteTest, WritesToACallersStreamAndAnswersFalseWhenItDoesNotOpen)
{
    MemoryStream stream;
    // The cast picks the stream overload. The stream is declared before the writer and therefore
    // outlives it.
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(&stream)));
    ASSERT_TRUE(file);
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    describe(frame.get(), DataModel::KindGray, 8, 2, 2);
    MemoryRowIterator rows({{1, 2}, {3, 4}}, 2);
    ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    // Closed exactly once, and already when writeFrame has returned, since the writer still
    // exists.
    EXPECT_EQ(stream.closes, 1);
    // Headers, 256 palette entries of four bytes, and two rows of two pixels, each padded to four
    // bytes: 1086 in all.
    ASSERT_EQ(stream.bytes.size(), 54u + 1024 + 8);
    // 1078 is 54 + 1024, the start of the pixels; the bottom row 3, 4 comes first.
    EXPECT_EQ(Bytes(stream.bytes.begin() + 1078, stream.bytes.end()), (Bytes{3, 4, 0, 0, 1, 2, 0, 0}));

    MemoryStream closed;
    closed.opens = false;
    std::unique_ptr<WriteImageFileInterface> refused(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(&closed)));
    // The writer and its frame are made even though the stream will not open; the failure shows
    // only as the 0 from writeFrame.
    std::unique_ptr<WriteImageFileFrameInterface> second(refused->newFrame());
    describe(second.get(), DataModel::KindGray, 8, 2, 2);
    EXPECT_EQ(refused->writeFrame(second.get(), &rows), 0);
    // With a null stream no writer is made at all.
    EXPECT_EQ(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(nullptr)), nullptr);
}

TEST_F(BmpWriteTest, ACorrelationSetOnTheFrameWritesItsWorldFile)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("geo.bmp"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    describe(frame.get(), DataModel::KindRgb, 24, 1, 2);
    std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->newProperty(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_TRUE(correlation);
    // Only the position is set; the rest of the correlation stays as newProperty delivered it.
    static_cast<FormatCodecCorrelation*>(correlation.get())->setPosition(Point3d(100, 200, 0));
    EXPECT_TRUE(frame->setProperty(correlation.get()));
    MemoryRowIterator rows({{1, 2, 3, 0, 4, 5, 6, 0}}, 2);
    ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    // One of three names next to the image is enough, so the test does not fix the extension. The
    // file has to exist while the writer is still alive.
    EXPECT_TRUE(fileExists(path("geo.bpw")) || fileExists(path("geo.bmpw")) || fileExists(path("geo.wld")));
}

TEST_F(BmpWriteTest, CompatibleDataModels)
{
    using M = DataModel;
    struct Case {
        // The third argument is the size of a delivered pixel and the fourth the bits used. The
        // verdict turns on the latter: gray in eight-bit pixels passes with 4 bits used and fails
        // with 3, as it does in the frame's setters.
        DataModel model;
        // The last two cases repeat the accepted 24-bit model, so only the size can refuse them: a
        // width of zero, and the largest 32-bit int, whose rows would need over six billion bytes
        // each.
        Size size;
        bool compatible;
    } cases[] = {
        {DataModel(M::KindRgb, M::UnsignedInteger, M::ThirtyTwoBit, 24), {4, 4}, true},
        {DataModel(M::KindRgb, M::UnsignedInteger, M::ThirtyTwoBit, 32), {4, 4}, true},
        {DataModel(M::KindRgb, M::UnsignedInteger, M::SixteenBit, 16), {4, 4}, false},
        {DataModel(M::KindBitonal, M::UnsignedInteger, M::OneBit, 1), {4, 4}, true},
        {DataModel(M::KindGray, M::UnsignedInteger, M::EightBit, 4), {4, 4}, true},
        {DataModel(M::KindPalette, M::UnsignedInteger, M::EightBit, 2), {4, 4}, true},
        {DataModel(M::KindGray, M::UnsignedInteger, M::EightBit, 3), {4, 4}, false},
        {DataModel(M::KindRgb5, M::UnsignedInteger, M::SixteenBit, 15), {4, 4}, false},
        {DataModel(M::KindRgb, M::UnsignedInteger, M::ThirtyTwoBit, 24), {0, 4}, false},
        {DataModel(M::KindRgb, M::UnsignedInteger, M::ThirtyTwoBit, 24), {2147483647, 4}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec_.isCompatibleDataModel(c.model, c.size), c.compatible) << c.model.dataModelType() << " " << c.model.bitsUsedPerPixel();
}

} // namespace
