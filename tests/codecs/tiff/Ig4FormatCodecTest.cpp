/*
 * Runs the IG4 codec on files assembled byte by byte from a known bitonal picture and compares
 * what it decodes with that picture. The tests follow the codec's own path: detection by the
 * trailer, opening the file, creating frame 0, then reading rows or properties. Opening does not
 * yet judge the block table; a bad table is reported when the frame is created, whereas damaged
 * block data still gives rows. In each test the reader is declared before its frame, so the frame
 * is destroyed first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/Ig4FormatCodec.h"
#include "codecs/tiff/Ig4RlcProperty.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"
#include "tests/codecs/tiff/Ig4RlcFixtures.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

class Ig4CodecTest : public BitonalCodecTest {
protected:
    // The picture as the tests get it: through a PBM file.
    Bitmap pictureFromPbm(int rows, int columns)
    {
        writePbm(path("source.pbm"), testPicture(rows, columns));
        return readPbm(path("source.pbm"));
    }
    // Returns the full path, ready for fileSpec(). ig4File also gets a scratch path in the test's
    // folder to work with.
    std::string writeIg4(const std::string& name, const Bitmap& b, const Ig4FileSpec& spec = Ig4FileSpec())
    {
        writeBytes(path(name), ig4File(b, spec, path("scratch.tif")));
        return path(name);
    }

    Ig4FormatCodec codec_;
};

} // namespace

TEST_F(Ig4CodecTest, DetectionWantsAWholeIg4Trailer)
{
    // A trailer with nothing before it is refused; the third file below has a single byte in front
    // of the same trailer and is accepted. That pins the smallest detectable file at 345 bytes.
    writeBytes(path("short.ig4"), trailerBytes(5, {}));   // exactly 344 bytes
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("short.ig4")), nullptr), ImageFormatCodec::NotThisFormat);
    // The same size as the accepted file, but with 2 instead of 5 passed for the trailer, so the
    // refusal depends on the trailer's content and not on the length.
    std::vector<unsigned char> bytes(1, 0);
    append(bytes, trailerBytes(2, {}));
    writeBytes(path("rlc.ig4"), bytes);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("rlc.ig4")), nullptr), ImageFormatCodec::NotThisFormat);
    bytes = std::vector<unsigned char>(1, 0);
    append(bytes, trailerBytes(5, {}));
    writeBytes(path("min.ig4"), bytes);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("min.ig4")), nullptr), ImageFormatCodec::Decodable);
    // A file that does not exist is simply not this format; detection must not throw for it. The
    // codec also only reads, so it offers neither a writer nor file creation.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("absent.ig4")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("new.ig4"))));
}

TEST_F(Ig4CodecTest, BlocksDecodeToThePicture)
{
    // The sizes cover the edges of the block split: 100 rows by 32 leave a last block of 4 rows,
    // 64 by 64 is exactly one block, 5 by 2 ends in a single row, and 300 by 100 divides evenly.
    // Widths of 77 and 1 do not fill their last byte.
    struct Case { int rows, columns, rowsPerBlock; } cases[] = {{100, 77, 32}, {64, 64, 64}, {5, 1, 2}, {300, 1728, 100}};
    for (const Case& c : cases) {
        const Bitmap picture = pictureFromPbm(c.rows, c.columns);
        Ig4FileSpec spec;
        spec.rowsPerBlock = c.rowsPerBlock;
        const std::string file = writeIg4("image.ig4", picture, spec);
        ASSERT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
        ASSERT_EQ(read->numberOfFrames(), 1);
        EXPECT_EQ(read->newFrame(1), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->dataModelType(), DataModel::KindBitonal);
        EXPECT_TRUE(readFrame(frame.get()) == picture) << c.rows << "x" << c.columns << " by " << c.rowsPerBlock;
    }
}

TEST_F(Ig4CodecTest, BlockTablesThatDoNotDescribeTheImageAreADamagedFile)
{
    const Bitmap picture = testPicture(100, 40);
    std::vector<uint32_t> offsets;
    uint32_t table = 0;
    const std::vector<unsigned char> good = ig4File(picture, Ig4FileSpec(), path("scratch.tif"), &offsets, &table);
    // 100 rows in blocks of 32 make four blocks. The cases below rely on it: 20 rows per block
    // would cover only 80 rows, and table + 8 + 12 is the fourth offset.
    ASSERT_EQ(offsets.size(), 4u);
    const size_t trailer = good.size() - 344;
    struct Case {
        const char* name;
        size_t at;
        int bytes;
        uint32_t value;
    } cases[] = {
        {"no blocks", table, 2, 0},
        {"257 blocks", table, 2, 257},
        {"negative count", table, 2, 0xFFFF},
        {"zero rows per block", table + 2, 2, 0},
        {"too few rows per block", table + 2, 2, 20},
        {"descending offsets", table + 8 + 4, 4, 3},
        {"offset past the end", table + 8 + 12, 4, 0x7FFFFFF0},
        {"end of data past the file", trailer + 24 + 12, 4, 0x7FFFFFF0},
        {"table past the file", trailer + 40 + 8, 4, static_cast<uint32_t>(good.size())},
        {"empty rows", 0, 2, 0},
    };
    // Each round starts from an intact copy, so exactly one field is wrong at a time.
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        // Position 0 marks the size header, which is big-endian unlike the table and trailer
        // fields; the case's value is not used here.
        if (c.bytes == 2 && c.at == 0) {
            bytes[0] = bytes[1] = 0;   // rows 0 in the big-endian size header
        } else if (c.bytes == 2) {
            setLittle16(bytes, c.at, static_cast<int>(c.value));
        } else {
            setLittle32(bytes, c.at, c.value);
        }
        writeBytes(path("bad.ig4"), bytes);
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path("bad.ig4"))));
        // The reader is created outside the checked call, so the error has to come from newFrame.
        // The delete frees the frame should no error be raised.
        EXPECT_EQ(codecErrorCode([&] { delete read->newFrame(0); }), 8) << c.name;
    }
}

TEST_F(Ig4CodecTest, DamagedBlockDataGivesRowsWithoutFailing)
{
    const Bitmap picture = testPicture(96, 50);
    std::vector<uint32_t> offsets;
    std::vector<unsigned char> bytes = ig4File(picture, Ig4FileSpec(), path("scratch.tif"), &offsets);
    // Overwrites only the second block, rows 32 to 63, and leaves the table alone. The noise
    // follows from the byte's position, so each run sees the same damage.
    for (uint32_t i = offsets[1]; i < offsets[2]; ++i)
        bytes[i] = static_cast<unsigned char>(i * 91 + 7);
    writeBytes(path("noise.ig4"), bytes);
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path("noise.ig4"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    const Bitmap got = readFrame(frame.get());
    ASSERT_EQ(got.rows, 96);
    // Blocks before and after the damaged one are intact.
    for (int r : {0, 31, 64, 95})
        EXPECT_TRUE(std::equal(picture.row(r), picture.row(r) + picture.rowBytes(), got.row(r))) << r;
}

TEST_F(Ig4CodecTest, TrailerPropertiesComeInEntryOrder)
{
    const Bitmap picture = testPicture(20, 20);
    ImageRecordSpec first;
    first.x = 10;
    first.y = 20;
    first.scale = 2;
    first.resolution = 200;
    // Wider than a byte on purpose: the colour read back below is 0xFF, the low byte.
    first.foreground = 0x1FF;
    ImageRecordSpec second;
    second.resolution = 0;
    Ig4FileSpec spec;
    append(spec.extraParts, imageRecordV2(first));
    append(spec.extraParts, imageRecordV2(second));
    append(spec.extraParts, rasterEditRecord(2, 4, 0, {1, 2, 3}));
    append(spec.extraParts, rasterEditRecord(0, 1, 0, {}));   // mode 1: skipped
    // The third number of an entry is where its part starts in extraParts, so these offsets (0,
    // 208, 416) depend on the order of the append calls above.
    spec.extraEntries = {{2, 0, 0, 0}, {2, 0, 208, 0}, {5, 2, 416, 336}};
    const std::string file = writeIg4("props.ig4", picture, spec);

    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    std::vector<int> identifiers;
    for (set->start(); !set->isDone(); set->next())
        identifiers.push_back(set->current()->identifier());
    // Each image record yields 7, 3 and 8, even the second with its resolution of 0, and the edit
    // block follows as 0. Looking a property up by kind gives the first record's, hence the
    // position (10, 20) and the pixel size 1 / 200 = 0.005 below.
    EXPECT_EQ(identifiers, (std::vector<int>{7, 3, 8, 7, 3, 8, 0}));

    std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const FormatCodecCorrelation* c = dynamic_cast<const FormatCodecCorrelation*>(correlation.get());
    ASSERT_NE(c, nullptr);
    Vector2d pixel;
    c->getPixelSize(pixel);
    EXPECT_DOUBLE_EQ(pixel.x, 0.005);
    Point3d position;
    c->getPosition(position);
    EXPECT_EQ(position.x, 10);
    EXPECT_EQ(position.y, 20);

    std::unique_ptr<FormatCodecPropertyInterface> colour(frame->getProperty(FormatCodecPropertyInterface::ColorProperty));
    ImagePixel pixelValue(0);
    int extra = -1;
    static_cast<FormatCodecColorProperty*>(colour.get())->getColor(pixelValue, extra);
    EXPECT_EQ(pixelValue.value()[0], 0xFF);
    EXPECT_EQ(pixelValue.pixelType(), 6);

    // The edits are found by name, and the name comes from the string resources, so the test loads
    // the same text instead of spelling it out.
    StringBuffer editsName;
    loadResourceString(6108, editsName);
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &editsName));
    std::unique_ptr<FormatCodecPropertyInterface> edits(frame->getProperty(editsName));
    const Ig4RasterEdits* block = dynamic_cast<const Ig4RasterEdits*>(edits.get());
    ASSERT_NE(block, nullptr);
    // Two edit records were written, but the one with mode 1 is skipped and leaves no empty member
    // behind.
    ASSERT_EQ(block->count(), 1);
    const Ig4RasterEdit* circle = dynamic_cast<const Ig4RasterEdit*>(block->member(0));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->shape(), 2);
    EXPECT_TRUE(circle->flag());
    double radius = 0;
    // Values count from 0, so index 2 of {1, 2, 3} is 3.
    EXPECT_TRUE(circle->getValue(2, radius));
    EXPECT_EQ(radius, 3);
}
