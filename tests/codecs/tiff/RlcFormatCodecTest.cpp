/*
 * Writes small run-length picture files into the test's folder and checks what RlcFormatCodec
 * makes of them, from detection to pixels and properties. The data is big-endian 16-bit words:
 * rows, columns, then for each row a count of pairs followed by their start and end positions. A
 * trailer behind the runs can point to records that describe the image, name further files or hold
 * raster edits. The tests write a file first, then probe or open it and take frames from the open
 * file, which is declared before its frames and so outlives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/Ig4RlcProperty.h"
#include "codecs/tiff/RlcFormatCodec.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/DataStream.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/tiff/Ig4RlcFixtures.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

// Turns numbers into file bytes, high byte first, so 60000 becomes EA 60. Values have to fit 16
// unsigned bits. Nothing checks the list, which lets a test write counts and ends that do not
// belong together.
std::vector<unsigned char> runFile(const std::vector<int>& values)
{
    std::vector<unsigned char> bytes;
    for (int v : values)
        putBig16(bytes, v);
    return bytes;
}

class RlcCodecTest : public BitonalCodecTest {
protected:
    Bitmap pictureFromPbm(int rows, int columns)
    {
        writePbm(path("source.pbm"), testPicture(rows, columns));
        return readPbm(path("source.pbm"));
    }
    ImageFormatCodec::FormatDecodability detect(const std::string& name)
    {
        return codec_.isDecodableFile(fileSpec(path(name)), nullptr);
    }
    // Opens the file afresh for one frame. A null frame comes back as a default Bitmap, so callers
    // check the rows before they touch the bits; an exception from the codec passes through to the
    // test.
    Bitmap readFile(const std::string& name, int frameIndex = 0)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path(name))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(frameIndex));
        return frame ? readFrame(frame.get()) : Bitmap();
    }

    RlcFormatCodec codec_;
};

// A resolver that answers every name with one file.
class FixedResolver : public CompanionFileResolverInterface {
public:
    explicit FixedResolver(const std::string& path) : path_(path) {}
    bool resolveByExtension(const ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override
    {
        return false;
    }
    bool resolveByName(const ImageFormatCodec*, const FileSpecifier&, const FileSpecifier&, FileSpecifier& out) override
    {
        ++calls;
        out = fileSpec(path_);
        return true;
    }
    int calls = 0;

private:
    std::string path_;
};

} // namespace

TEST_F(RlcCodecTest, DetectionChecksTheRunData)
{
    struct Case {
        const char* name;
        // Rows, columns, then the run lists. In {2, 8, 0, 1, 2, 5} row 0 has no pairs and row 1
        // has (2, 5). In {1, 8, 2, 0, 4, 3, 6} the pair (3, 6) starts before (0, 4) ends. {3, 8,
        // 1, 0} stops before the end of its first pair. The 40000-column case has a valid pair, so
        // its width is what gets it refused.
        std::vector<int> values;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"four bytes", {1, 8}, ImageFormatCodec::NotThisFormat},
        {"one full row", {1, 8, 1, 0, 8}, ImageFormatCodec::Decodable},
        {"one empty row", {1, 8, 0, 0, 0}, ImageFormatCodec::NotThisFormat},
        {"two rows, one empty", {2, 8, 0, 1, 2, 5}, ImageFormatCodec::Decodable},
        {"end past the row", {1, 8, 1, 0, 9}, ImageFormatCodec::NotThisFormat},
        {"overlapping pairs", {1, 8, 2, 0, 4, 3, 6}, ImageFormatCodec::NotThisFormat},
        {"40000 columns", {1, 40000, 1, 0, 8}, ImageFormatCodec::NotThisFormat},
        {"no rows", {0, 8, 1, 0, 8}, ImageFormatCodec::NotThisFormat},
        {"truncated", {3, 8, 1, 0}, ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases) {
        writeBytes(path("probe.rlc"), runFile(c.values));
        EXPECT_EQ(detect("probe.rlc"), c.expected) << c.name;
    }
    writeBytes(path("probe.rlc"), runFile({1, 8, 1, 0, 8}));
    const Bitmap one = readFile("probe.rlc");
    ASSERT_EQ(one.rows, 1);
    EXPECT_EQ(one.bits[0], 0xFF);
}

TEST_F(RlcCodecTest, DetectionWithATrailerChecksTheFirstQuarterAndTellsDamage)
{
    // One set pixel a row gives one pair a row: a count, a start and an end of 2 bytes each. These
    // fixed 6 bytes let the test compute where a row lies.
    Bitmap picture(1000, 16);
    for (int r = 0; r < 1000; ++r)
        picture.set(r, r % 16, true);
    std::vector<unsigned char> bytes = rlcRunData(picture);
    const std::vector<unsigned char> trailer = trailerBytes(2, {{2, 0, 0, 0}});
    // Row 300 starts at 4 + 300 x 6 bytes; its end becomes 17.
    std::vector<unsigned char> late = bytes;
    // Bytes 1808 and 1809 hold the end of row 300. That row lies beyond the first 250 of 1000, the
    // quarter that detection checks, so the bad end goes unnoticed.
    late[4 + 300 * 6 + 4] = 0;
    late[4 + 300 * 6 + 5] = 17;
    append(late, trailer);
    writeBytes(path("late.rlc"), late);
    EXPECT_EQ(detect("late.rlc"), ImageFormatCodec::Decodable);

    // Row 0 follows the 4 header bytes and has its end at bytes 8 and 9, inside the part that
    // detection checks. The copy is taken before the trailer is appended, so both files share the
    // bad row and differ in the trailer alone: with it the file counts as damaged, without it as
    // another format.
    std::vector<unsigned char> early = bytes;
    early[4 + 4] = 0;
    early[4 + 5] = 17;
    std::vector<unsigned char> withoutTrailer = early;
    append(early, trailer);
    writeBytes(path("early.rlc"), early);
    EXPECT_EQ(detect("early.rlc"), ImageFormatCodec::DamagedFile);
    writeBytes(path("plain.rlc"), withoutTrailer);
    EXPECT_EQ(detect("plain.rlc"), ImageFormatCodec::NotThisFormat);
}

TEST_F(RlcCodecTest, RunsCountFromTheRightEdge)
{
    // Row 0 has the pair (0, 1), the rightmost of 16 pixels and so the lowest bit of the second
    // byte: 0x01. Row 1 has (15, 16), the leftmost pixel and so the highest bit of the first byte:
    // 0x80.
    writeBytes(path("right.rlc"), runFile({2, 16, 1, 0, 1, 1, 15, 16}));
    const Bitmap b = readFile("right.rlc");
    ASSERT_EQ(b.rows, 2);
    EXPECT_EQ(b.row(0)[0], 0x00);
    EXPECT_EQ(b.row(0)[1], 0x01);
    EXPECT_EQ(b.row(1)[0], 0x80);
    EXPECT_EQ(b.row(1)[1], 0x00);

    for (const auto& size : {std::pair<int, int>{37, 13}, {120, 333}, {1, 1}, {64, 8}}) {
        const Bitmap picture = pictureFromPbm(size.first, size.second);
        writeBytes(path("picture.rlc"), rlcRunData(picture));
        EXPECT_TRUE(readFile("picture.rlc") == picture) << size.first << "x" << size.second;
    }
}

TEST_F(RlcCodecTest, HostileRunListsStayInsideTheRow)
{
    // Pairs past the row, descending pairs and a count far beyond what a row
    // holds; the rows after them still decode.
    std::vector<int> values = {3, 8, 2, 6, 60000, 5, 2};
    // Row 1 claims 60000 pairs and does hold them, 240000 bytes of (0, 8). The decoder has to step
    // over the whole list to find row 2; losing its place would spoil the 0x01 expected there.
    values.push_back(60000);
    for (int k = 0; k < 60000; ++k) {
        values.push_back(0);
        values.push_back(8);
    }
    values.insert(values.end(), {1, 0, 1});
    writeBytes(path("hostile.rlc"), runFile(values));
    const Bitmap b = readFile("hostile.rlc");
    ASSERT_EQ(b.rows, 3);
    EXPECT_EQ(b.row(0)[0], 0xC0);   // (6, 8) clipped to the row: the first two pixels
    EXPECT_EQ(b.row(1)[0], 0xFF);
    EXPECT_EQ(b.row(2)[0], 0x01);

    // Truncated inside a row: what is missing stays blank.
    writeBytes(path("cut.rlc"), runFile({4, 8, 1, 0, 8, 3, 0}));
    // Row 1 announces 3 pairs but the data ends after one number, so not even its first pair is
    // complete. The bitmap still has the 4 rows of the header.
    const Bitmap cut = readFile("cut.rlc");
    ASSERT_EQ(cut.rows, 4);
    EXPECT_EQ(cut.row(0)[0], 0xFF);
    EXPECT_EQ(cut.row(1)[0], 0x00);

    writeBytes(path("zero.rlc"), runFile({0, 0, 0}));
    // Opening an image of 0 rows succeeds; the error comes when the frame is made. The delete
    // frees the frame should one be returned.
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("zero.rlc"))));
    EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), 8);
}

TEST_F(RlcCodecTest, TrailerNamesFurtherFilesBesideTheImage)
{
    const Bitmap own = pictureFromPbm(30, 40);
    const Bitmap other = testPicture(50, 21);
    writeBytes(path("other.rlc"), rlcRunData(other));
    std::system(("mkdir -p '" + path("folder.rlc") + "'").c_str());

    // Writes main.rlc as run data, a record for the picture itself, one record for each name, and
    // the trailer. An entry's offset is the size of bytes just before its record is appended, so
    // the size has to be read first. The trailer goes last because it needs the finished offsets.
    auto mainFile = [&](const std::vector<std::string>& names) {
        std::vector<unsigned char> bytes = rlcRunData(own);
        std::vector<TrailerEntrySpec> entries = {{2, 0, 0, 0}};
        ImageRecordSpec record;
        record.rows = 30;
        record.columns = 40;
        entries[0].offset = static_cast<uint32_t>(bytes.size());
        append(bytes, imageRecordV2(record));
        for (const std::string& name : names) {
            ImageRecordSpec v4;
            v4.fileName = name;
            v4.resolution = 100;
            entries.push_back({4, 0, static_cast<uint32_t>(bytes.size()), 0});
            append(bytes, imageRecordV4(v4));
        }
        append(bytes, trailerBytes(2, entries));
        writeBytes(path("main.rlc"), bytes);
    };

    mainFile({"other.rlc"});
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("main.rlc"))));
        ASSERT_EQ(file->numberOfFrames(), 2);
        EXPECT_EQ(file->numberOfFiles(), 2);
        EXPECT_EQ(utf8Text(file->getFile(1).path()), path("other.rlc"));
        EXPECT_EQ(file->newFrame(2), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> first(file->newFrame(0));
        EXPECT_TRUE(readFrame(first.get()) == own);
        std::unique_ptr<ReadImageFileFrameInterface> second(file->newFrame(1));
        EXPECT_EQ(second->frameIndex(), 1);
        EXPECT_TRUE(readFrame(second.get()) == other);
        std::unique_ptr<FormatCodecPropertyInterface> reference(second->getProperty(FormatCodecPropertyInterface::CodecSpecificProperty));
        const RlcImageReference* name = dynamic_cast<const RlcImageReference*>(reference.get());
        ASSERT_NE(name, nullptr);
        StringBuffer value;
        name->getValue(value);
        EXPECT_EQ(utf8Text(value), "other.rlc");
    }

    // Folders in the name are dropped; folders, missing files and names that
    // leave the folder give no frame.
    mainFile({"C:\\scans\\other.rlc", "../other.rlc", "folder.rlc", "missing.rlc", "..", ""});
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("main.rlc"))));
        // One frame is the image's own. Of the six names the first two both lead to other.rlc and
        // the other four give nothing, so 1 + 2 = 3; the repeated file is not merged into one
        // frame.
        ASSERT_EQ(file->numberOfFrames(), 3);
        EXPECT_EQ(utf8Text(file->getFile(1).path()), path("other.rlc"));
        EXPECT_EQ(utf8Text(file->getFile(2).path()), path("other.rlc"));
    }

    // A resolver is asked for names that are not found beside the image.
    mainFile({"missing.rlc"});
    FixedResolver resolver(path("other.rlc"));
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("main.rlc")), &resolver));
    // The count is already 1 before a frame is asked for, so the name is looked up while the file
    // is opened.
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_EQ(file->numberOfFrames(), 2);
}

TEST_F(RlcCodecTest, ImageRecordsAndRasterEditsBecomeProperties)
{
    const Bitmap picture = testPicture(100, 50);
    std::vector<unsigned char> bytes = rlcRunData(picture);
    ImageRecordSpec record;
    record.rows = 100;
    record.columns = 50;
    record.resolution = 1;
    record.scale = 1;
    record.x = 10;
    record.y = 20;
    record.quarterTurns = 2;
    record.foreground = 7;
    const uint32_t recordAt = static_cast<uint32_t>(bytes.size());
    append(bytes, imageRecordV2(record));
    const uint32_t editsAt = static_cast<uint32_t>(bytes.size());
    append(bytes, rasterEditRecord(1, 0, 3, {0, 0, 5, 0, 5, 5}));
    append(bytes, rasterEditRecord(1, 0, 11, {}));        // eleven points: skipped
    append(bytes, rasterEditRecord(9, 0, 0, {}));         // unknown shape: skipped
    append(bytes, rasterEditRecord(0, 4, 0, {1, 2, 3, 4}));
    // The first block is bounded by its size, the second claims far more
    // records and bytes than the file holds.
    append(bytes, trailerBytes(2, {{2, 0, recordAt, 0}, {5, 50, editsAt, 4 * 168}, {5, 30000, editsAt, 0xFFFFFFF0u}}));
    // Computed after the trailer is appended, so the bytes behind the four records count too. The
    // result is an upper bound for what the second block can give, whatever it claims.
    const int recordsInFile = static_cast<int>((bytes.size() - editsAt) / 168);
    writeBytes(path("props.rlc"), bytes);

    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("props.rlc"))));
    ASSERT_EQ(file->numberOfFrames(), 1);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const FormatCodecCorrelation* correlation = dynamic_cast<const FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    double rotation = 0;
    correlation->getRotation(rotation);
    EXPECT_EQ(rotation, M_PI);
    Point3d position;
    correlation->getPosition(position);
    EXPECT_EQ(position.x, 60);
    EXPECT_EQ(position.y, 120);
    int unit = 0;
    correlation->getUnits(unit);
    EXPECT_EQ(unit, 6);

    std::unique_ptr<FormatCodecPropertyInterface> density(frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    double x = 0, y = 0;
    static_cast<FormatCodecDensity*>(density.get())->getDensity(x, y);
    EXPECT_EQ(x, 1);

    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    std::vector<const RlcRasterEdits*> blocks;
    for (set->start(); !set->isDone(); set->next())
        if (const RlcRasterEdits* block = dynamic_cast<const RlcRasterEdits*>(set->current()))
            blocks.push_back(block);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_LE(blocks[1]->count(), recordsInFile);
    const RlcRasterEdits* edits = blocks[0];
    // The first block claims 50 records, but its 4 x 168 bytes hold 4. Two of those are skipped,
    // which leaves 2. Members are numbered by what is kept, so member 1 is the fourth record
    // written.
    ASSERT_EQ(edits->count(), 2);
    const RlcRasterEdit* polygon = dynamic_cast<const RlcRasterEdit*>(edits->member(0));
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->pointCount(), 3);
    double px = 0, py = 0;
    EXPECT_TRUE(polygon->getPoint(2, px, py));
    EXPECT_EQ(px, 5);
    EXPECT_EQ(py, 5);
    EXPECT_FALSE(polygon->getPoint(3, px, py));
    const RlcRasterEdit* rectangle = dynamic_cast<const RlcRasterEdit*>(edits->member(1));
    EXPECT_TRUE(rectangle->flag());
    // The record was written with 1, 2, 3, 4 at bytes 8, 16, 24 and 32. getValue gives the last
    // three in reverse, hence 1, 4, 3, 2.
    double values[4] = {};
    for (int i = 0; i < 4; ++i)
        rectangle->getValue(i, values[i]);
    EXPECT_EQ(values[0], 1);   // bytes 8, 32, 24, 16
    EXPECT_EQ(values[1], 4);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], 2);
}

TEST_F(RlcCodecTest, SeekableStreamsAreRead)
{
    const Bitmap picture = testPicture(12, 19);
    writeBytes(path("stream.rlc"), rlcRunData(picture));
    // The stream is passed by address and declared before the file, so it still exists while the
    // frame is read and when the file is destroyed.
    FormatStreamIo stream(fileSpec(path("stream.rlc")), false);
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(&stream));
    ASSERT_EQ(file->numberOfFrames(), 1);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    EXPECT_TRUE(readFrame(frame.get()) == picture);
}
