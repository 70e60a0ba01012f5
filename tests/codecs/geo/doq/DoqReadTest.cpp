// The DOQ codec, its read file, frame and rows: answers, detection, grey and
// RGB rows whole and in sub-regions, the frame's data model for each band
// layout, damaged and hostile headers, and the registry's place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/doq/DoqFormatCodec.h"
#include "codecs/geo/doq/DoqPropertySet.h"
#include "codecs/geo/doq/DoqReadFile.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/doq/DoqTestWriter.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace doq_test;
using namespace geo_test;

namespace {

// The rows of the image's region as the file stores them, delivered as the
// frame gives them: one byte a grey pixel, R, G, B, 255 an RGB pixel.
Rows expectedRows(const DoqImage& image, int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    // Each expected row is as long as a whole image row, even for a region. Bytes past the
    // region's last column keep 0xEE, so a region matches only if those bytes read 0xEE too. With
    // 37 grey samples and columns 10 to 20, 11 bytes are pixels and 26 stay 0xEE.
    Rows rows;
    const int rowBytes = image.rgb ? 4 * image.samples : image.samples;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::vector<unsigned char> out(static_cast<size_t>(rowBytes), 0xEE);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // Region rows are packed from byte 0, so a pixel's place counts from the region's
            // first column, while its sample value comes from its column in the image.
            const int at = column - firstColumn;
            if (image.rgb) {
                for (int channel = 0; channel < 3; ++channel)
                    out[size_t(4 * at + channel)] = doqSample(column, row, channel);
                out[size_t(4 * at + 3)] = 255;
            } else {
                out[size_t(at)] = doqSample(column, row, 0);
            }
        }
        rows.push_back(out);
    }
    return rows;
}

// Each test saves an image, opens it through the codec and asks the file for frame 0. The raw
// pointers these calls return go straight into unique_ptr, so the test owns file and frame. Tests
// declare file, frame and iterator in that order, so they are destroyed in reverse.
class DoqReadTest : public ScratchSessionTest {
protected:
    std::string save(const DoqImage& image, const std::string& name = "image.doq")
    {
        return fixture(name, doqFileBytes(image));
    }
    std::unique_ptr<ReadImageFileInterface> open(const std::string& file)
    {
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }
    // A null from newFrame becomes an empty pointer, so callers check the result before using it.
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(ReadImageFileInterface& file)
    {
        return std::unique_ptr<ReadImageFileFrameInterface>(file.newFrame(0));
    }

    // GoogleTest builds a new fixture for each test, so no codec state carries over, and the codec
    // outlives the files and frames that are locals of the test body.
    DoqFormatCodec codec_;
};

std::string text(const StringBuffer& buffer) { return utf8Text(buffer); }

} // namespace

TEST_F(DoqReadTest, AnswersItsCodecQuestions)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 106);
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind == 0 || kind == 2 || kind == 3) << kind;
    ASSERT_EQ(codec_.numberOfExtensions(), 5);
    StringBuffer extension;
    // Extensions are numbered from 0, so 4 is the last of five. The same buffer is then passed
    // with index 5 and must come back empty, which shows that an index out of range clears the
    // previous text.
    codec_.extension(4, extension);
    EXPECT_EQ(text(extension), internalMessage(16107));
    codec_.extension(5, extension);
    EXPECT_TRUE(extension.isEmpty());
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindGray, DataModel::UnsignedInteger,
                                                         DataModel::EightBit, 8),
                                               Size(10, 10)));

    // Properties by name: the names of the numbers 1 to 17.
    StringBuffer name;
    for (int number = 1; number <= 17; ++number) {
        ASSERT_TRUE(codec_.propertyName(number, name)) << number;
        EXPECT_FALSE(name.isEmpty()) << number;
        EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &name)) << number;
    }
    // Property numbers start at 1, unlike the extension indexes, so both 0 and 18 lie just outside
    // the range and are refused.
    EXPECT_FALSE(codec_.propertyName(0, name));
    EXPECT_FALSE(codec_.propertyName(18, name));
    codec_.propertyName(1, name);
    EXPECT_EQ(text(name), internalMessage(16115));
    codec_.propertyName(17, name);
    EXPECT_EQ(text(name), internalMessage(16157));
    const StringBuffer other = utf16Buffer("no such property");
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &other));
    // These are identifiers of the general property list, asked for without a name, and not the
    // codec's own numbers used above. Of the first 17 only 2 to 6 are supported.
    for (int id = 1; id <= 17; ++id)
        EXPECT_EQ(codec_.supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier(id), nullptr),
                  id >= 2 && id <= 6)
            << id;
}

TEST_F(DoqReadTest, DetectsFilesWhoseHeaderValidates)
{
    DoqImage image;
    image.samples = 20;
    image.lines = 10;
    const std::string file = save(image);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    // The same valid file is refused when its path comes as a storage description, so the kind of
    // the specifier counts as well as the content.
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(file), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
    // Dropping this one record is enough to fail detection. BYTE_COUNT is computed from the
    // records that remain, so the rest of the header stays consistent.
    image.without = {"BITS_PER_PIXEL"};
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(save(image, "nobits.doq")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.doq")), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(DoqReadTest, ReadsGreyAndInterleavedRgbRowsWholeAndInRegions)
{
    for (bool rgb : {false, true})
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(rgb ? "RGB" : "grey") + (crlf ? ", CR LF" : ", LF"));
            DoqImage image;
            image.samples = 37;
            image.lines = 23;
            image.rgb = rgb;
            // A padded record takes 80 bytes with LF and 81 with CR LF, so the line break moves
            // the start of the pixels by one byte for each record. A reader that assumed 80 would
            // deliver shifted samples.
            image.crlf = crlf;
            std::unique_ptr<ReadImageFileInterface> file = open(save(image));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->numberOfFiles(), 1);
            EXPECT_EQ(file->numberOfFrames(), 1);
            EXPECT_EQ(file->newFrame(1), nullptr);
            std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
            ASSERT_NE(frame, nullptr);
            int rows = 0, columns = 0;
            frame->dimensions(rows, columns);
            EXPECT_EQ(rows, 23);
            EXPECT_EQ(columns, 37);
            EXPECT_EQ(frame->dataModelType(), rgb ? DataModel::KindRgb : DataModel::KindGray);
            // An RGB pixel takes three bytes in the file but four in a delivered row, because the
            // frame adds a fourth byte of 255. Hence 32 bits here and 4 * 37 = 148 bytes a row
            // below.
            EXPECT_EQ(frame->dataType(), rgb ? DataModel::ThirtyTwoBit : DataModel::EightBit);
            EXPECT_EQ(frame->bitsUsedPerPixel(), rgb ? 32 : 8);
            EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
            EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
            EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
            EXPECT_FALSE(frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));

            std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
            ASSERT_NE(iterator, nullptr);
            EXPECT_EQ(iterator->rowBytes(), rgb ? 4 * 37 : 37);
            EXPECT_EQ(readRows(*iterator), expectedRows(image, 0, 0, 22, 36));
            // The bounds are first row, first column, last row, last column, all inclusive: rows 5
            // to 9 and columns 10 to 20 give 5 rows of 11 pixels.
            EXPECT_EQ(regionRows(*frame, 5, 10, 9, 20), expectedRows(image, 5, 10, 9, 20));
            // Clamped into the image.
            EXPECT_EQ(regionRows(*frame, -5, 30, 99, 99999), expectedRows(image, 0, 30, 22, 36));
        }
}

TEST_F(DoqReadTest, RegionsReadOnlyTheirRowsAndAResetReadsWholeRowsAgain)
{
    DoqImage image;
    image.samples = 40;
    image.lines = 30;
    std::unique_ptr<ReadImageFileInterface> file = open(save(image));
    std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    // The cast gives a second view of the same iterator. Ownership stays with rows, so region must
    // not be deleted or used after rows is gone.
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    ASSERT_NE(region, nullptr);
    region->setRegionStart(10, 5);
    region->setRegionEnd(12, 9);
    int row = 0, column = 0;
    region->getRegionStart(row, column);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(column, 5);
    region->getRegionEnd(row, column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 9);
    // Both ends count: 12 - 10 + 1 = 3 rows and 9 - 5 + 1 = 5 columns.
    EXPECT_EQ(region->numberOfRows(), 3);
    EXPECT_EQ(region->numberOfColumns(), 5);
    // Rows passed over with nextRow are not read.
    region->firstRow();
    // This moves from row 10 to row 11 without fetching row 10, so the next read has to find its
    // place from the row number and not from where an earlier read stopped.
    region->nextRow();
    EXPECT_EQ(rowNow(*region), expectedRows(image, 11, 5, 11, 9)[0]);
    region->resetRegion();
    EXPECT_EQ(readRows(*region), expectedRows(image, 0, 0, 29, 39));
}

TEST_F(DoqReadTest, RowsAskedForBeforeFirstRowStayWithinTheRow)
{
    DoqImage image;
    image.samples = 16;
    image.lines = 4;
    for (bool rgb : {false, true}) {
        image.rgb = rgb;
        std::unique_ptr<ReadImageFileInterface> file = open(save(image));
        std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(rowNow(*region), expectedRows(image, 0, 0, 0, 15)[0]);   // no firstRow yet: row 0, whole
        // A region set without a new firstRow reads what it holds, no more.
        region->setRegionStart(0, 12);
        // Only columns 12 to 15 may be delivered: 4 bytes for grey or 16 for RGB, with the rest of
        // the row still 0xEE. A reader that kept the whole-row length after the start moved would
        // write past them.
        EXPECT_EQ(rowNow(*region), expectedRows(image, 0, 12, 0, 15)[0]);
    }
}

TEST_F(DoqReadTest, AShortFileReadsZerosWhereItsDataEnd)
{
    DoqImage image;
    image.samples = 10;
    image.lines = 6;
    for (bool rgb : {false, true}) {
        image.rgb = rgb;
        Bytes bytes = doqFileBytes(image);
        const size_t rowBytes = size_t(rgb ? 30 : 10);
        // For grey, 25 of 60 bytes go and 35 stay; for RGB, 75 of 180 go and 105 stay. Either way
        // rows 0 to 2 are whole, row 3 ends after column 4, and rows 4 and 5 have no data.
        bytes.resize(bytes.size() - 2 * rowBytes - rowBytes / 2);   // two and a half rows missing
        std::unique_ptr<ReadImageFileInterface> file = open(fixture("short.doq", bytes));
        std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
        ASSERT_NE(frame, nullptr);
        Rows rows = readRows(*frame);
        ASSERT_EQ(rows.size(), 6u);
        Rows expected = expectedRows(image, 0, 0, 5, 9);
        const size_t outBytes = size_t(rgb ? 4 : 1);
        // Missing samples read as 0, but the fourth byte of an RGB pixel is still 255, since it
        // never comes from the file.
        for (int column = 5; column < 10; ++column)
            for (size_t b = 0; b < outBytes; ++b)
                expected[3][column * outBytes + b] = rgb && b == 3 ? 255 : 0;
        for (int row = 4; row < 6; ++row)
            for (size_t b = 0; b < expected[size_t(row)].size(); ++b)
                expected[size_t(row)][b] = rgb && b % 4 == 3 ? 255 : 0;
        EXPECT_EQ(rows, expected) << (rgb ? "RGB" : "grey");
    }
}

TEST_F(DoqReadTest, BandLayoutsDecideTheDataModelAndTheIterator)
{
    struct Case {
        const char* name;
        std::vector<std::string> content;
        const char* organization;
        int bits;
        int model;
        bool iterator;
    } cases[] = {
        {"grey", {"BLACK&WHITE"}, "\"SINGLE FILE\"", 8, DataModel::KindGray, true},
        {"RGB, BIP", {"RED", "GREEN", "BLUE"}, "BIP", 8, DataModel::KindRgb, true},
        {"RGB, BIL", {"RED", "GREEN", "BLUE"}, "BIL", 8, DataModel::KindRgb, false},
        {"RGB, BSQ", {"RED", "GREEN", "BLUE"}, "BSQ", 8, DataModel::KindRgb, false},
        {"red and green", {"RED", "GREEN"}, "BIP", 8, DataModel::KindGeneric, false},
        {"grey and red", {"BLACK&WHITE", "RED"}, "BIP", 8, DataModel::KindGeneric, false},
        {"16 bits", {"BLACK&WHITE"}, "BIP", 16, DataModel::KindGeneric, false},
        {"unknown organization", {"BLACK&WHITE"}, "PACKED", 8, DataModel::KindGeneric, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoqImage image;
        image.samples = 8;
        image.lines = 3;
        // The standard band records are left out so that each case's own records are the only ones
        // of their kind in the header.
        image.without = {"BAND_CONTENT", "BAND_ORGANIZATION", "BITS_PER_PIXEL"};
        for (const std::string& content : c.content)
            image.extraRecords.push_back("BAND_CONTENT " + content);
        image.extraRecords.push_back(std::string("BAND_ORGANIZATION ") + c.organization);
        image.extraRecords.push_back("BITS_PER_PIXEL " + std::to_string(c.bits));
        // The pixel data are one grey byte a sample whatever the records claim. That does no harm
        // here, because the test looks at the frame's description and at whether an iterator
        // exists, and reads no rows.
        std::unique_ptr<ReadImageFileInterface> file = open(save(image));
        std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(columns, 8);
        EXPECT_EQ(frame->dataModelType(), c.model);
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        // The data model alone does not tell whether rows can be read: RGB stored as BIL or BSQ is
        // still KindRgb but has no iterator, so callers must check for null.
        EXPECT_EQ(iterator != nullptr, c.iterator);
    }
}

TEST_F(DoqReadTest, AFileThatStopsBeingDecodableGivesNoFrame)
{
    DoqImage image;
    image.samples = 8;
    image.lines = 3;
    const std::string name = save(image);
    std::unique_ptr<ReadImageFileInterface> file = open(name);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(frameOf(*file), nullptr);
    // The content is replaced under the open file object. The next newFrame must notice this, so
    // it cannot rely on what was found when the first frame was made.
    writeText(name, std::string(400, 'x'));
    EXPECT_EQ(frameOf(*file), nullptr);

    // A file that cannot be opened has no frames.
    std::unique_ptr<ReadImageFileInterface> missing = open(path("missing.doq"));
    // Opening a missing file still returns an object. The failure shows only in its frame count of
    // 0 and in the null frame.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->numberOfFrames(), 0);
    EXPECT_EQ(missing->newFrame(0), nullptr);
}

TEST_F(DoqReadTest, HostileSizesGiveAFrameWithoutRows)
{
    // The sizes cover a product far beyond 32 bits, a zero, a negative and a number too large for
    // an int. The last, 536870912, fits an int, but at four bytes a pixel its row would take
    // 2147483648 bytes, one more than an int can hold.
    for (const char* size : {"2147483647 2147483647", "0 10", "10 -5", "99999999999 1", "536870912 2"}) {
        SCOPED_TRACE(size);
        DoqImage image;
        image.without = {"SAMPLES_AND_LINES"};
        image.extraRecords = {std::string("SAMPLES_AND_LINES ") + size};
        // With the standard SAMPLES_AND_LINES record left out, these two set only the amount of
        // pixel data written, 200 bytes, and not the size the header claims.
        image.samples = 20;   // the pixels the file holds
        image.lines = 10;
        std::unique_ptr<ReadImageFileInterface> file = open(save(image));
        std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
        ASSERT_NE(frame, nullptr);
        // Starting from -1 shows that dimensions really writes the zeros and does not merely leave
        // the variables alone.
        int rows = -1, columns = -1;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(columns, 0);
        EXPECT_EQ(frame->newRowIterator(), nullptr);
        FileReadDescriptor descriptor(fileSpec(path("image.doq")), &codec_);
        EXPECT_EQ(descriptor.dataModel(), nullptr);
    }
}

TEST_F(DoqReadTest, RowOffsetsBeyondFourGigabytesAreReachedExactly)
{
    // A sparse file of 70,000 x 70,000 grey pixels (4.9 GB) whose last row holds a marker.
    DoqImage image;
    image.samples = 70000;
    image.lines = 70000;
    // Only the header is built in memory; doqFileBytes would create all 4.9 GB of pixels.
    const Bytes header = doqHeaderBytes(standardRecords(image), false);
    const std::string name = fixture("large.doq", header);
    // The factor is widened before multiplying, because 69999 * 70000 = 4,899,930,000 overflows a
    // 32-bit int. It is also past 4,294,967,295, so an offset cut to 32 bits would land in the
    // wrong place.
    const int64_t lastRow = int64_t(header.size()) + int64_t(69999) * 70000;
    const int descriptor = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    const unsigned char marker[3] = {7, 8, 9};
    // Writing far past the end extends the file and leaves a gap that reads as zeros. The file now
    // ends right after column 1002 of the last row.
    ASSERT_EQ(::pwrite(descriptor, marker, 3, static_cast<off_t>(lastRow + 1000)), 3);
    ::close(descriptor);
    std::unique_ptr<ReadImageFileInterface> file = open(name);
    std::unique_ptr<ReadImageFileFrameInterface> frame = frameOf(*file);
    ASSERT_NE(frame, nullptr);
    // Column 999 lies in the gap, 1000 to 1002 hold the marker, and 1003 is past the end of the
    // file, where a short file reads as zero. An offset wrong by one would shift the 7, 8, 9.
    const Rows rows = regionRows(*frame, 69999, 999, 69999, 1003);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::vector<unsigned char>(rows[0].begin(), rows[0].begin() + 5),
              (std::vector<unsigned char>{0, 7, 8, 9, 0}));
}

TEST_F(DoqReadTest, TheBuiltInRegistryHoldsTheCodecBeforeTheMultiBandTiffCodec)
{
    ASSERT_GT(InternalFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::DoqKey);
    ASSERT_GE(index, 0);
    // A lower index means an earlier place in the built-in list, so this fixes the order of the
    // two codecs and not just their presence.
    EXPECT_LT(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::QBTiffKey));
    EXPECT_NE(dynamic_cast<DoqFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);

    registerAllCodecs();
    DoqImage image;
    image.samples = 8;
    image.lines = 3;
    // The lookup hands back the codec it chose through this reference. Starting from null makes
    // the test fail if none is chosen, since a dynamic_cast of null gives null.
    const ImageFormatCodec* codec = nullptr;
    FileReadDescriptor::isDecodableFile(fileSpec(save(image)), codec);
    EXPECT_NE(dynamic_cast<const DoqFormatCodec*>(codec), nullptr);
}
