/*
 * Exercises the CALS codec from detection to pixels: bitmaps go out through a write file and its
 * frame, come back through a read file and its frame, and are compared with the source picture.
 * The tests rely on a layout of a 2048-byte header made of 128-byte records, with the image data
 * behind it, so they can forge header records and spoil data bytes separately. A write file gets
 * its target first, either by file specifier or as a stream handed over at creation, then the
 * frame's dimensions, then the rows. Refusals appear as false, a null pointer, a zero count or a
 * thrown codec error code, and the tests pin down which one applies.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/CalsFormatCodec.h"
#include "codecs/tiff/CalsHeader.h"
#include "codecs/tiff/CalsProperty.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/WorldFile.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/tiff/BitonalCodecTestSupport.h"
#include "tests/support/MemoryStream.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

// Blanks fill the record up to 128 bytes. The text must not be longer than that, because the
// subtraction is unsigned and would wrap to a huge count.
std::string padded(const std::string& text) { return text + std::string(128 - text.size(), ' '); }

// Starts from 16 blank records, so a record that is not listed stays blank. The number in each
// pair is the record index: index 6 fills bytes 768 to 895. An index given twice keeps the later
// text.
std::vector<unsigned char> headerWith(const std::vector<std::pair<int, std::string>>& records)
{
    std::vector<unsigned char> bytes(2048, ' ');
    for (const auto& r : records) {
        const std::string text = padded(r.second);
        std::copy(text.begin(), text.end(), bytes.begin() + r.first * 128);
    }
    return bytes;
}

// Holds one codec for both directions, so a test can write and read back by file name alone. The
// helpers work through the codec's public interfaces, which puts the factory methods under test as
// well.
class CalsCodecTest : public BitonalCodecTest {
protected:
    // Writes the bitmap through the codec's write file; the writeFrame result.
    int writeCals(WriteImageFileInterface* file, const Bitmap& b)
    {
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(b.rows, b.columns);
        frame->setDataModelType(DataModel::KindBitonal);
        frame->setBitsPerPixel(1);
        MemoryRowIterator rows = bitmapRows(b);
        return file->writeFrame(frame.get(), &rows);
    }
    // The check on the specifier is an EXPECT because an ASSERT returns without a value, which a
    // function returning int does not allow.
    int writeCalsFile(const std::string& name, const Bitmap& b)
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path(name))));
        return writeCals(file.get(), b);
    }
    // A null frame becomes an empty bitmap, so the caller's comparison fails instead of the test
    // crashing. The frame is declared after the file and is therefore destroyed before it.
    Bitmap readCalsFile(const std::string& name)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path(name))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        return frame ? readFrame(frame.get()) : Bitmap();
    }

    CalsFormatCodec codec_;
};

} // namespace

// Separates two kinds of refusal. NotThisFormat means the identifying records are absent, while
// NotDecodable means the file is recognised as CALS but has a raster type other than 1. An
// identifier in either of the first two records is enough. The type must stand in record 6: the
// same text in record 7 does not count.
TEST_F(CalsCodecTest, DetectionLooksAtTheFirstTwoRecordsAndTheTypeRecord)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> records;
        size_t size;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"source first", {{0, "srcdocid: a"}, {1, "whatever"}, {6, "rtype: 1"}}, 2048, ImageFormatCodec::Decodable},
        {"destination second", {{0, "junk"}, {1, "dstdocid: b"}, {6, "rtype: 1"}}, 2048, ImageFormatCodec::Decodable},
        {"neither", {{0, "junk"}, {1, "junk"}, {6, "rtype: 1"}}, 2048, ImageFormatCodec::NotThisFormat},
        {"type 2", {{0, "srcdocid: a"}, {6, "rtype: 2"}}, 2048, ImageFormatCodec::NotDecodable},
        {"no type record", {{0, "srcdocid: a"}, {7, "rtype: 1"}}, 2048, ImageFormatCodec::NotThisFormat},
        {"shorter than 896 bytes", {{0, "srcdocid: a"}, {6, "rtype: 1"}}, 895, ImageFormatCodec::NotThisFormat},
        {"empty", {}, 0, ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = headerWith(c.records);
        // Cuts the 2048-byte header to the size of the case. Record 6 ends at byte 896 (7 * 128),
        // so 895 leaves the type record one byte short, and 0 gives an empty file.
        bytes.resize(c.size);
        writeBytes(path("probe.cal"), bytes);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("probe.cal")), nullptr), c.expected) << c.name;
    }
    // A file that does not exist gets the same answer as foreign content, not an exception.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.cal")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(path("probe.cal")), FileSpecifier::StorageDescription),
                                     nullptr),
              ImageFormatCodec::NotThisFormat);
}

// Compares the whole header byte for byte, including the blank padding and the unused records,
// then checks the frame's description and its pixels.
TEST_F(CalsCodecTest, WrittenFileHasTheDefaultHeaderAndRoundTrips)
{
    const Bitmap picture = testPicture(2200, 1728);
    ASSERT_EQ(writeCalsFile("page.cal", picture), 1);
    const std::vector<unsigned char> bytes = readBytes(path("page.cal"));
    // Must hold before the slice below, which takes 2048 bytes from the start of the vector. The
    // strict comparison also demands image data behind the header.
    ASSERT_GT(bytes.size(), 2048u);
    // The pel count record names columns before rows, the reverse of the (rows, columns) order
    // used by testPicture: 2200 rows of 1728 columns become "001728, 002200".
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 2048),
              headerWith({{0, "srcdocid: NONE"}, {1, "dstdocid: NONE"}, {2, "txtfilid: NONE"}, {3, "figid: NONE"},
                          {4, "srcgph: NONE"}, {5, "doccls: NONE"}, {6, "rtype: 1"}, {7, "rorient: 000, 270"},
                          {8, "rpelcnt: 001728, 002200"}, {9, "rdensty: 0300"}, {10, "notes: NONE"}}));

    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("page.cal"))));
    ASSERT_EQ(file->numberOfFrames(), 1);
    // A CALS file has a single frame, so index 1 yields null and there is nothing to delete.
    EXPECT_EQ(file->newFrame(1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 2200);
    EXPECT_EQ(columns, 1728);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindBitonal);
    EXPECT_EQ(frame->dataType(), DataModel::OneBit);
    std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
    // 1728 columns at one bit each make 1728 / 8 = 216 bytes.
    EXPECT_EQ(it->rowBytes(), 216);
    // Gives up this iterator before readFrame goes through the same frame.
    it.reset();
    EXPECT_TRUE(readFrame(frame.get()) == picture);
}

// The pairs are rows and columns. None of the widths 1, 2, 13, 9 and 333 is a multiple of 8, so
// the last byte of a row is only partly used: 13 columns take two bytes and leave three bits over.
TEST_F(CalsCodecTest, OddSizesAndTinyImagesRoundTrip)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {37, 13}, {64, 9}, {101, 333}};
    for (const auto& size : sizes) {
        Bitmap picture = testPicture(size.first, size.second);
        ASSERT_EQ(writeCalsFile("small.cal", picture), 1) << size.first << "x" << size.second;
        EXPECT_TRUE(readCalsFile("small.cal") == picture) << size.first << "x" << size.second;
        // Worst case for the coder: every pixel differs from its neighbours.
        for (int r = 0; r < picture.rows; ++r)
            for (int c = 0; c < picture.columns; ++c)
                picture.set(r, c, (r + c) % 2 == 0);
        ASSERT_EQ(writeCalsFile("checker.cal", picture), 1);
        EXPECT_TRUE(readCalsFile("checker.cal") == picture) << size.first << "x" << size.second;
    }
}

// Properties set on a write frame must survive in the header and come back from a read frame,
// looked up by name or by id. The second half checks how the two angles of the orientation record
// map to an orientation number.
TEST_F(CalsCodecTest, HeaderPropertiesAndOrientationReachTheReadFrame)
{
    const Bitmap picture = testPicture(20, 30);
    {
        // The inner block destroys the frame and the write file before the same path is opened for
        // reading.
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("props.cal"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(20, 30);
        CalsStringProperty notes("notes:", 1115, "");
        ASSERT_TRUE(notes.setValue(AsciiStringBuffer("scanned twice")));
        EXPECT_TRUE(frame->setProperty(&notes));
        // The read frame below reports 400, the second argument. The first, 200, is the default
        // density and is not what reaches the file.
        CalsDensityProperty density(200, 400, CalsDensityProperty::MessageName, false);
        EXPECT_TRUE(frame->setProperty(&density));
        CalsCompatabilityProperty flag(true);
        EXPECT_TRUE(frame->setProperty(&flag));
        // A property of a type the CALS frame does not store is refused with false, not with an
        // exception.
        FormatCodecIntProperty other(0, 9, 1);
        EXPECT_FALSE(frame->setProperty(&other));
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        // A lower bound, not an exact count, so additional entries do not break the test.
        EXPECT_GE(set->count(), 9);
        MemoryRowIterator rows = bitmapRows(picture);
        ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
        // One write file takes one image. A second writeFrame raises code 5 even though the frame
        // and the rows are the ones just accepted.
        EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &rows); }), 5);
    }
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("props.cal"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> notes(frame->getProperty(AsciiStringBuffer("notes:")));
    // Stops the test if the lookup gave null or another type, since the next line casts without
    // checking.
    ASSERT_NE(dynamic_cast<CalsStringProperty*>(notes.get()), nullptr);
    EXPECT_EQ(static_cast<CalsStringProperty*>(notes.get())->text(), "scanned twice");
    std::unique_ptr<FormatCodecPropertyInterface> density(frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    double x = 0, y = 0;
    static_cast<FormatCodecDensity*>(density.get())->getDensity(x, y);
    EXPECT_EQ(x, 400);
    // No correlation was set on the written frame, so the read frame has none to offer.
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    EXPECT_EQ(frame->orientation(), 0);   // 0 and 270 as written

    // Each entry holds the pel path angle, the line progression angle and the expected number. An
    // angle outside the known pairs, such as 45, falls back to 0, the same result as the default
    // pair 0 and 270.
    struct Orientation { int pel, line, expected; } orientations[] = {
        {90, 270, 6}, {180, 90, 1}, {0, 90, 2}, {90, 90, 4}, {180, 0, 3}, {270, 90, 7}, {270, 270, 5}, {45, 90, 0}};
    for (const Orientation& o : orientations)
        EXPECT_EQ(CalsReadFileFrame::orientationOf(o.pel, o.line), o.expected) << o.pel << " " << o.line;
}

// The five records give zero columns, a negative row count, a column count above the six digits of
// the field, a row count too large for an int, and no numbers at all. Each must be rejected when
// the frame is created, before any rows are decoded.
TEST_F(CalsCodecTest, ImplausiblePelCountsAreADamagedFile)
{
    const char* counts[] = {"rpelcnt: 000000, 000010", "rpelcnt: 000010, -00010", "rpelcnt: 2000000, 10",
                            "rpelcnt: 10, 99999999999", "rpelcnt:"};
    for (const char* count : counts) {
        std::vector<unsigned char> bytes = headerWith({{0, "srcdocid: a"}, {6, "rtype: 1"}, {8, count}});
        // Appends 52 zero bytes behind the header, so the file does have image data and the pel
        // counts are what the test turns on.
        bytes.resize(2100, 0);
        writeBytes(path("bad.cal"), bytes);
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("bad.cal"))));
        std::string message;
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }, &message), 8) << count;
        EXPECT_EQ(message, "Corrupt image file");
    }
}

// Once the header is plausible, bad image data is not an error: the frame still delivers the
// number of rows the header promises.
TEST_F(CalsCodecTest, DamagedOrTruncatedImageDataGivesRowsWithoutFailing)
{
    const Bitmap picture = testPicture(300, 200);
    ASSERT_EQ(writeCalsFile("whole.cal", picture), 1);
    std::vector<unsigned char> bytes = readBytes(path("whole.cal"));
    // Keeps the full header and the first half of the data. With 1000 data bytes, for instance,
    // the cut falls after byte 2548.
    std::vector<unsigned char> truncated(bytes.begin(), bytes.begin() + 2048 + (bytes.size() - 2048) / 2);
    writeBytes(path("truncated.cal"), truncated);
    const Bitmap half = readCalsFile("truncated.cal");
    // Has to stop the test on failure, because the comparison below reads from half.bits without a
    // length check of its own.
    ASSERT_EQ(half.rows, 300);
    // Only the first ten rows are compared. They come from data well before the cut, while rows
    // behind it have no content the test could predict.
    EXPECT_TRUE(std::equal(picture.bits.begin(), picture.bits.begin() + 10 * picture.rowBytes(), half.bits.begin()));

    // Starts at 2048 to leave the header valid. The pattern is fixed, so a failure can be
    // repeated: the first bytes are 11, 48 and 85, and because 37 is odd it runs through all 256
    // byte values before repeating.
    for (size_t i = 2048; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    writeBytes(path("garbage.cal"), bytes);
    EXPECT_EQ(readCalsFile("garbage.cal").rows, 300);
}

// Covers three stages of failure: values refused by the frame's setters, a frame that does not
// match its rows, and output that breaks while it is being written.
TEST_F(CalsCodecTest, WriterRefusesBadFramesAndReportsFailedWrites)
{
    const Bitmap picture = testPicture(16, 24);
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("refused.cal"))));
    EXPECT_FALSE(file->setFileSpecifier(FileSpecifier(utf16Buffer("<x/>"), FileSpecifier::StorageDescription)));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindGray); }), 6);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(8); }), 7);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(2); }), 7);
    MemoryRowIterator rows = bitmapRows(picture);
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(nullptr, &rows); }), 0);
    // The picture has 24 columns, so a frame of 25 disagrees with the row iterator and writeFrame
    // raises code 3.
    frame->setDimensions(16, 25);
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &rows); }), 3);
    // The refusals above must come before the output is opened, or an empty file would be left
    // behind.
    EXPECT_FALSE(fileExists(path("refused.cal")));

    // Stream mode: the header write fails, then a later data write fails.
    for (int allowed : {0, 1}) {
        MemoryStream stream;
        stream.failWritesAfter = allowed;
        std::unique_ptr<WriteImageFileInterface> streamFile(codec_.newWriteImageFile(&stream));
        // A write file made for a stream already has its target and accepts no file specifier.
        EXPECT_FALSE(streamFile->setFileSpecifier(fileSpec(path("x.cal"))));
        // Failed stream writes are reported by a return value of 0, not by an exception. The
        // stream must still be closed exactly once.
        EXPECT_EQ(writeCals(streamFile.get(), testPicture(50, 300)), 0) << allowed;
        EXPECT_EQ(stream.closes, 1);
    }

    // A file that cannot be created fails with the stream's exception.
    std::unique_ptr<WriteImageFileInterface> nowhere(codec_.newWriteImageFile());
    // Setting the specifier does not touch the disk, so the missing folder shows up only when the
    // frame is written.
    ASSERT_TRUE(nowhere->setFileSpecifier(fileSpec(path("no/such/folder.cal"))));
    bool thrown = false;
    // The exception is thrown as a pointer, so the handler owns it and has to delete it.
    try {
        writeCals(nowhere.get(), picture);
    } catch (IMBRAException* e) {
        delete e;
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}

TEST_F(CalsCodecTest, StreamsAreReadAndWrittenWhereTheyStand)
{
    const Bitmap picture = testPicture(40, 70);
    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(codec_.newWriteImageFile(&stream));
    ASSERT_EQ(writeCals(writer.get(), picture), 1);
    ASSERT_GT(stream.bytes.size(), 2048u);
    // The reader begins at the stream's current position, so the stream is put back to the start
    // of the header first.
    stream.position = 0;
    std::unique_ptr<ReadImageFileInterface> reader(codec_.newReadImageFile(&stream));
    EXPECT_EQ(reader->fileSpecifier().type(), FileSpecifier::Unspecified);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->newFrame(0));
    EXPECT_TRUE(readFrame(frame.get()) == picture);
    // The cast selects the stream overload, as a bare nullptr would not say which one is meant. A
    // null stream gives no reader.
    EXPECT_EQ(codec_.newReadImageFile(static_cast<DataStreamInterface*>(nullptr)), nullptr);
}

// Exchange with an independent CALS implementation: the GDAL tools.
TEST_F(CalsCodecTest, FilesExchangeWithGdal)
{
    // Without the tool there is nothing to compare with, so the test counts as skipped, not as
    // failed.
    if (!haveTool("gdal_translate"))
        GTEST_SKIP() << "gdal_translate is not installed";
    const Bitmap picture = testPicture(123, 211);

    // Ours to GDAL: GDAL turns it into an 8-bit GeoTIFF whose samples are the bits.
    ASSERT_EQ(writeCalsFile("ours.cal", picture), 1);
    // The quotes keep a path with blanks in one argument. An exit status of 0 is required before
    // the output is opened.
    ASSERT_EQ(std::system(("gdal_translate -q -of GTiff -ot Byte '" + path("ours.cal") + "' '" + path("gdal.tif")
                           + "' >/dev/null 2>&1").c_str()),
              0);
    TIFF* tif = TIFFOpen(path("gdal.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    ASSERT_EQ(width, 211u);
    ASSERT_EQ(length, 123u);
    std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    Bitmap seen(123, 211);
    for (uint32_t r = 0; r < length; ++r) {
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), r, 0), 1);
        // Each sample is one byte wide, so the column is also the index into the line.
        for (uint32_t c = 0; c < width; ++c)
            seen.set(static_cast<int>(r), static_cast<int>(c), line[c] != 0);
    }
    TIFFClose(tif);
    // GDAL's colour table for CALS images makes index 1 black.
    EXPECT_TRUE(seen == picture);

    // GDAL's to ours: a grey TIFF of 0 (black) and 1 (white) through
    // gdal_translate -of CALS.
    tif = TIFFOpen(path("source.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 211);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 123);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (int r = 0; r < 123; ++r) {
        // Writes a set pixel as 0 and a clear one as 1, the inverse of the bits, because 0 is
        // black in this TIFF. The line buffer is reused from the first half, which had the same
        // width of 211.
        for (int c = 0; c < 211; ++c)
            line[static_cast<size_t>(c)] = picture.pixel(r, c) ? 0 : 1;
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), 0), 1);
    }
    // Closing completes the TIFF on disk, which must happen before gdal_translate opens it.
    TIFFClose(tif);
    ASSERT_EQ(std::system(("gdal_translate -q -of CALS '" + path("source.tif") + "' '" + path("gdal.cal")
                           + "' >/dev/null 2>&1").c_str()),
              0);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("gdal.cal")), nullptr), ImageFormatCodec::Decodable);
    EXPECT_TRUE(readCalsFile("gdal.cal") == picture);
}

// A correlation has no record in the CALS header, so it travels in a world file next to the image.
TEST_F(CalsCodecTest, WorldFileCorrelationIsWrittenAfterTheImageAndReadBack)
{
    const Bitmap picture = testPicture(40, 60);
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("geo.cal"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(40, 60);
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        std::unique_ptr<FormatCodecWorldCorrelation> world;
        // Finds the correlation by its type, not its position in the set. The clone is a separate
        // object that can be filled in without altering the set's own entry.
        for (set->start(); !set->isDone(); set->next())
            if (auto* found = dynamic_cast<FormatCodecWorldCorrelation*>(set->current()))
                world.reset(found->clone());
        ASSERT_NE(world, nullptr);
        EXPECT_FALSE(frame->setProperty(world.get()));   // not valid before it has values
        world->setPosition(Point3d(1000.0, 2000.0, 0.0));
        world->setPixelSize(Vector2d(0.5, 0.5));
        EXPECT_TRUE(frame->setProperty(world.get()));
        MemoryRowIterator rows = bitmapRows(picture);
        ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    }
    // The world file takes the image's name with the extension clw in place of cal.
    EXPECT_TRUE(fileExists(path("geo.clw")));
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("geo.cal"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const FormatCodecCorrelation* correlation = dynamic_cast<const FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    Vector2d pixel;
    correlation->getPixelSize(pixel);
    EXPECT_DOUBLE_EQ(pixel.x, 0.5);
    EXPECT_TRUE(readFrame(frame.get()) == picture);
}
