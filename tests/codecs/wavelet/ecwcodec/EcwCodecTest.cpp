// The ECW codec on files of the test-side ECW writer: its answers,
// detection, frames and their geo-reference, and rows (whole, regions,
// reduced outputs, strips under a small memory budget) against the
// decoder's own lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwView.h"
#include "codecs/wavelet/ecwcodec/EcwCorrelation.h"
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "codecs/wavelet/ecwcodec/EcwReadFile.h"
#include "codecs/wavelet/ecwcodec/EcwRowIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "platform/ecwkit/EcwKitState.h"
#include "tests/codecs/wavelet/ecw/EcwReadBack.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
namespace writer = lumora_test::ecw;

namespace {

// A ramp with a different slope and start in each band, so that swapped bands or shifted rows
// show. Band 2 of pixel (7, 5) is 7 * 3 + 5 * 3 + 2 * 50 = 136. The wrap at 256 adds sharp edges,
// and without random numbers a given size gives the same picture in each test.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint16_t bands)
{
    std::vector<uint8_t> samples(size_t(width) * height * bands);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t b = 0; b < bands; ++b)
                samples[(size_t(y) * width + x) * bands + b] = uint8_t((x * (b + 1) + y * 3 + b * 50) % 256);
    return samples;
}

// Takes the options by value because it sets the rate itself; a rate chosen by the caller is
// replaced by 16. Returning the path lets a call stand directly inside frameOf or fileSpec.
std::string writeEcw(const std::string& path, uint32_t width, uint32_t height, uint16_t bands,
                     writer::EcwWriterOptions options = writer::EcwWriterOptions())
{
    options.rate = 16;
    writer::ecwWrite(writer::EcwSourceImage::fromBytes(width, height, bands, picture(width, height, bands)), options)
        .save(path);
    return path;
}

// The decoder's packed lines of a window, as the codec's four-byte pixels.
Rows decoderPixels(const std::string& path, const std::vector<uint32_t>& bands, const EcwDecoderTest::Window& window)
{
    int status = 0;
    // Four bands are read as RGBA, any other list as RGB. The choice also fixes the step through
    // the packed bytes, 4 or 3 per pixel.
    const bool four = bands.size() == 4;
    const std::vector<uint8_t> packed =
        EcwDecoderTest::readPacked(path, bands, window, four ? EcwRGBA : EcwRGB, &status);
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns rows.
    EXPECT_EQ(status, 0);
    Rows rows;
    for (uint32_t y = 0; y < window.height; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < window.width; ++x) {
            const uint8_t* p = packed.data() + (size_t(y) * window.width + x) * (four ? 4 : 3);
            // RGB pixels are widened with a fourth byte of 0xFF, the layout the codec's rows have
            // for three bands. For four bands the byte the decoder delivered is kept.
            row.insert(row.end(), {p[0], p[1], p[2], four ? p[3] : uint8_t(0xFF)});
        }
        rows.push_back(row);
    }
    return rows;
}

// The grey counterpart of decoderPixels: one byte per pixel, with the decoded plane of band 0 cut
// into rows of the window's output width.
Rows decoderGrey(const std::string& path, const EcwDecoderTest::Window& window)
{
    const auto read = EcwDecoderTest::readBytes(path, {0}, window);
    EXPECT_EQ(read.status, 0);
    Rows rows;
    for (uint32_t y = 0; y < window.height; ++y)
        rows.emplace_back(read.bands[0].begin() + long(y) * window.width,
                          read.bands[0].begin() + long(y + 1) * window.width);
    return rows;
}

class EcwCodecTest : public ScratchSessionTest {
protected:
    // Opens the file through the codec and keeps it in file_, so that it outlives the returned
    // frame while the test works with it. Another call replaces file_ and destroys the file opened
    // before, so a test should be done with the earlier frame by then. Returns null when the codec
    // gives no file object.
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& file)
    {
        file_.reset(codec_.newReadImageFile(fileSpec(file), nullptr));
        return std::unique_ptr<ReadImageFileFrameInterface>(file_ ? file_->newFrame(0) : nullptr);
    }

    // Declared before file_ and therefore destroyed after it, so the codec outlives the file it
    // made.
    EcwFormatCodec codec_;
    std::unique_ptr<ReadImageFileInterface> file_;
};

// Pins the fixed answers of a codec that reads files but neither creates nor writes them. Of the
// access kinds 0 to 6 only kind 1 is supported, and of the two properties asked for only the
// correlation.
TEST_F(EcwCodecTest, AnswersAsADecodeOnlyCodec)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{1, 0, 106}));
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("new.ecw"))));
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind == 1) << kind;
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CompressionProperty, nullptr));
    ASSERT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer text;
    // There is a single extension, yet an index of 5 still answers with it: the index does not
    // select anything.
    codec_.extension(5, text);
    EXPECT_EQ(utf8Text(text), "ecw");
    EXPECT_TRUE(codec_.formatName(text));
    EXPECT_EQ(utf8Text(text), "ECW");
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.isCompatibleDataModel(RgbGrayModel(), Size(10, 10)));
}

TEST_F(EcwCodecTest, DecodesFilesOfOneThreeOrFourBands)
{
    // Files of two and five bands are well-formed ECW files that the codec turns down with 1,
    // whereas the files further down are reported as NotThisFormat.
    const struct {
        uint16_t bands;
        int answer;
    } cases[] = {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(writeEcw(path("bands.ecw"), 40, 30, c.bands)), nullptr), c.answer)
            << c.bands << " bands";
    const std::string text = path("junk.ecw");
    // EcwFile serves only as a carrier of bytes here: 500 times the letter x, with no ECW
    // structure, under a name that ends in .ecw. The content decides, not the extension.
    writer::EcwFile junk;
    junk.bytes.assign(500, 'x');
    junk.save(text);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(text), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.ecw")), nullptr), ImageFormatCodec::NotThisFormat);
    // An empty specifier must be answered and not fail. The one after it holds the path of an
    // existing file but is of the kind StorageDescription, and is turned down as well.
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(text), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
}

TEST_F(EcwCodecTest, FramesDescribeTheImageByItsBands)
{
    // Three bands use 24 bits of a 32-bit pixel, four bands use all 32. Two bands still give a
    // frame with a size and a generic 64-bit model, but no row iterator, in line with
    // isDecodableFile turning such files down.
    const struct {
        uint16_t bands;
        int model, type, bits;
        bool rows;
    } cases[] = {{1, DataModel::KindGray, DataModel::EightBit, 8, true},
                 {3, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, true},
                 {4, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, true},
                 {2, DataModel::KindGeneric, DataModel::SixtyFourBit, 64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands");
        auto frame = frameOf(writeEcw(path("frame.ecw"), 70, 50, c.bands));
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 50);
        EXPECT_EQ(columns, 70);
        EXPECT_EQ(frame->dataModelType(), c.model);
        EXPECT_EQ(frame->dataType(), c.type);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bits);
        EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
        EXPECT_EQ(frame->paletteSize(), 0);
        EXPECT_FALSE(frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));
        EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
        // The temporary unique_ptr takes over the iterator, so that testing for its presence does
        // not leak it.
        EXPECT_EQ(std::unique_ptr<RowIteratorInterface>(frame->newRowIterator()) != nullptr, c.rows);
    }
    // A file that cannot be read gives an empty frame without rows.
    auto missing = frameOf(path("missing.ecw"));
    ASSERT_NE(missing, nullptr);
    // Set to 1 beforehand, so that the zeros must really come from dimensions.
    int rows = 1, columns = 1;
    missing->dimensions(rows, columns);
    EXPECT_EQ(rows + columns, 0);
    EXPECT_EQ(missing->newRowIterator(), nullptr);
    EXPECT_EQ(missing->newPropertySetIterator(), nullptr);
    EXPECT_EQ(missing->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
}

// Checks how the header fields become a correlation: the origin moves from the top left to the
// lower left corner, the cell size loses its sign, and datum and projection are joined into one
// text.
TEST_F(EcwCodecTest, TheHeaderGivesTheGeoReference)
{
    writer::EcwWriterOptions options;
    options.cellUnits = 1;
    options.cellIncrementX = 2.5;
    // The negative increment says that y falls from one row to the next, as usual for an image
    // whose first row is the northern one.
    options.cellIncrementY = -2.5;
    options.originX = 430000;
    options.originY = 5120000;
    options.datum = "WGS84";
    options.projection = "NUTM11";
    auto frame = frameOf(writeEcw(path("geo.ecw"), 80, 60, 3, options));
    // getProperty hands over ownership, so the result goes into a unique_ptr and the cast pointer
    // below only borrows it.
    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto* correlation = dynamic_cast<EcwCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    Vector2d size;
    int unit = 0;
    correlation->getPosition(position);
    correlation->getPixelSize(size);
    correlation->getUnits(unit);
    EXPECT_DOUBLE_EQ(position.x, 430000);
    // The header's origin is the top edge, and the 60 rows of 2.5 reach down to 5120000 - 150 =
    // 5119850. The x value needs no change, as the left edge is the same for both corners.
    EXPECT_DOUBLE_EQ(position.y, 5120000 - 60 * 2.5);
    EXPECT_DOUBLE_EQ(size.x, 2.5);
    EXPECT_DOUBLE_EQ(size.y, 2.5);
    EXPECT_EQ(unit, FormatCodecCorrelation::Metre);
    ASSERT_TRUE(correlation->hasCoordinateSystemText());
    StringBuffer text;
    correlation->getCoordinateSystemText(text);
    EXPECT_EQ(utf8Text(text), "WGS84 NUTM11");

    // Feet keep their unit; degrees have no unit of the correlation.
    for (const auto& [units, expected] : {std::pair<uint8_t, int>{3, FormatCodecCorrelation::Foot},
                                          std::pair<uint8_t, int>{2, FormatCodecCorrelation::UnknownUnit}}) {
        // The options carry over from the metre file, so only the unit differs between these
        // files. Cell unit 3 must give Foot and 2 UnknownUnit, after 1 gave Metre above.
        options.cellUnits = units;
        auto other = frameOf(writeEcw(path("units.ecw"), 20, 20, 1, options));
        std::unique_ptr<FormatCodecPropertyInterface> p(
            other->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        // A cast to a reference throws std::bad_cast on a wrong type, which ends the test with a
        // failure instead of a null access.
        dynamic_cast<FormatCodecCorrelation&>(*p).getUnits(unit);
        EXPECT_EQ(unit, expected);
    }

    // A version-1 file has no geo fields: "RAW RAW", one-unit cells from 0, 0.
    writer::EcwWriterOptions v1;
    v1.version = 1;
    auto old = frameOf(writeEcw(path("v1.ecw"), 30, 20, 1, v1));
    std::unique_ptr<FormatCodecPropertyInterface> p(
        old->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto& raw = dynamic_cast<FormatCodecCorrelation&>(*p);
    raw.getCoordinateSystemText(text);
    EXPECT_EQ(utf8Text(text), "RAW RAW");
    raw.getPosition(position);
    raw.getPixelSize(size);
    // The lower left corner again: from an origin of 0 the 20 rows of one unit lead down to y =
    // -20.
    EXPECT_DOUBLE_EQ(position.x, 0);
    EXPECT_DOUBLE_EQ(position.y, -20);
    EXPECT_DOUBLE_EQ(size.x, 1);
    EXPECT_DOUBLE_EQ(size.y, 1);
    EXPECT_EQ(old->getProperty(FormatCodecPropertyInterface::CompressionProperty), nullptr);
}

// A world file next to the image adds a second correlation and does not replace the one from the
// header. The order matters to callers that take the first entry.
TEST_F(EcwCodecTest, CompanionWorldFilesFollowTheHeadersCorrelation)
{
    const std::string image = writeEcw(path("world.ecw"), 40, 30, 1);
    writer::EcwFile world;
    // The six lines of a world file are the x size, two rotation terms, the negative y size, and
    // the centre of the top left pixel. A centre of 1005, 2995 with pixels of 10 puts the corner
    // at 1000, 3000.
    const std::string text = "10\n0\n0\n-10\n1005\n2995\n";
    world.bytes.assign(text.begin(), text.end());
    // Same base name as the image, with the extension eww; this is how the codec finds it.
    world.save(path("world.eww"));
    auto frame = frameOf(image);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count(), 2);
    set->start();
    // The set is read through plain pointers that are not deleted here, unlike the result of
    // getProperty.
    EXPECT_NE(dynamic_cast<EcwCorrelation*>(set->current()), nullptr);
    set->next();
    auto* companion = dynamic_cast<FormatCodecCorrelation*>(set->current());
    ASSERT_NE(companion, nullptr);
    Vector2d size;
    companion->getPixelSize(size);
    EXPECT_DOUBLE_EQ(size.x, 10);
}

// Compares the codec's rows with what the decoder delivers when called directly, for a whole
// image, a region and a reduced region, with one, three and four bands. One iterator serves all
// the region cases, so leftovers of an earlier setting would show as well.
TEST_F(EcwCodecTest, RowsEqualTheDecodersLines)
{
    const uint32_t width = 130, height = 90;
    for (uint16_t bands : {uint16_t(1), uint16_t(3), uint16_t(4)}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        const std::string file = writeEcw(path("rows.ecw"), width, height, bands);
        auto frame = frameOf(file);
        std::vector<uint32_t> list;
        for (uint32_t b = 0; b < (bands == 1 ? 1u : bands); ++b)
            list.push_back(b);
        // Picks the form the codec's rows have: one byte per pixel for a single band, four bytes
        // otherwise.
        auto decoder = [&](const EcwDecoderTest::Window& w) {
            return bands == 1 ? decoderGrey(file, w) : decoderPixels(file, list, w);
        };
        std::unique_ptr<RowIteratorInterface> whole(frame->newRowIterator());
        const Rows rows = readRows(*whole);
        EXPECT_EQ(rows, decoder(EcwDecoderTest::wholeImage(width, height)));
        if (bands > 1) {
            // Byte 7 is the fourth byte of the second pixel, as 7 = 1 * 4 + 3. It is 0xFF for
            // three bands and 0 in the rows of the four-band file.
            EXPECT_EQ(rows[5][7], bands == 3 ? 0xFF : 0);
        }

        // A region, and the same region at a reduced output size.
        std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
        auto* region = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
        ASSERT_NE(region, nullptr);
        // The iterator takes row before column, while Window lists x before y, so 11 and 17 appear
        // swapped below. Ends are inclusive: columns 17 to 120 are 104 pixels and rows 11 to 70
        // are 60.
        region->setRegionStart(11, 17);
        region->setRegionEnd(70, 120);
        EXPECT_EQ(readRows(*region), decoder(EcwDecoderTest::Window{17, 11, 120, 70, 104, 60}));
        // A quarter of the region on both axes: 104 / 4 = 26 and 60 / 4 = 15.
        region->setOutputSize(Size(26, 15));
        EXPECT_EQ(region->numberOfColumns(), 26);
        EXPECT_EQ(readRows(*region), decoder(EcwDecoderTest::Window{17, 11, 120, 70, 26, 15}));
        // Output size and region are separate settings, so both have to be cleared before the
        // iterator delivers the whole image again.
        region->clearOutputSize();
        region->resetRegion();
        EXPECT_EQ(readRows(*region), rows);
    }
}

TEST_F(EcwCodecTest, RegionsClampAndOversizedOutputsFail)
{
    auto frame = frameOf(writeEcw(path("clamp.ecw"), 200, 100, 1));
    std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
    auto* region = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
    // Both values lie outside the image of 100 rows and 200 columns and are pulled to the nearest
    // edge: row -5 becomes 0 and column 100000 becomes 199.
    region->setRegionStart(-5, 100000);
    int row = -1, column = -1;
    region->getRegionStart(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 199);
    // Leaves the end column before the start column. No row is read in this state, and resetRegion
    // below restores the full image first.
    region->setRegionEnd(1000, -3);
    region->getRegionEnd(row, column);
    EXPECT_EQ(row, 99);
    EXPECT_EQ(column, 0);

    // An output larger than the region: the decoder refuses the window and
    // the rows fail rather than deliver anything.
    region->resetRegion();
    // The region is now 10 x 10 pixels, from 0 to 9 on both axes, and the output asked for is
    // twice that on each.
    region->setRegionEnd(9, 9);
    region->setOutputSize(Size(20, 20));
    // The requested size is reported even though it cannot be delivered; the refusal only shows
    // once firstRow has set the window.
    EXPECT_EQ(region->numberOfRows(), 20);
    region->firstRow();
    EXPECT_NE(dynamic_cast<EcwRowIteratorUC&>(*region).windowStatus(), 0);
    DataBuffer buffer(region->rowBytes());
    // The check takes -1 as the sign that getRow raised no codec error.
    EXPECT_TRUE(codecErrorCode([&] { region->getRow(buffer); }) != -1);
}

TEST_F(EcwCodecTest, FullResolutionRowsComeInStripsUnderASmallBudget)
{
    const uint32_t width = 600, height = 700;
    const std::string file = writeEcw(path("strips.ecw"), width, height, 3);
    // Read directly from the decoder before the memory budget is lowered, so the limit has no part
    // in the expected rows.
    const Rows expected = decoderPixels(file, {0, 1, 2}, EcwDecoderTest::wholeImage(width, height));
    // 1 MB: strips of 64 rows, the cache held to half a megabyte.
    theSession()->setMemorySize(1024);
    auto frame = frameOf(file);
    // The iterator is made after the budget is set. At 64 rows a strip, the 700 rows take ten full
    // strips and a last one of 60 rows.
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    rows->firstRow();
    // The memory size is counted in kilobytes: 1024 * 1024 / 2 gives a limit of 524288 bytes for
    // the cache.
    EXPECT_LE(EcwKitGlobal().statistics.cacheLimit, theSession()->memorySize() * 1024 / 2);
    Rows read;
    DataBuffer buffer(rows->rowBytes());
    int64_t mostHeld = 0;
    for (int y = 0; y < rows->numberOfRows(); ++y) {
        rows->getRow(buffer);
        read.emplace_back(buffer.data(), buffer.data() + rows->rowBytes());
        rows->nextRow();
        // Sampled after each row, because the amount held rises and falls as strips are opened and
        // released; a single look at the end would miss the peak.
        const EcwKitStatistics& statistics = EcwKitGlobal().statistics;
        mostHeld = std::max<int64_t>(mostHeld, statistics.packedBytes + statistics.decodedBytes);
    }
    EXPECT_EQ(read, expected);
    // The packed blocks of one strip and the cache stay well below the whole image.
    EXPECT_LT(mostHeld, int64_t(width) * height * 3);
    theSession()->setMemorySize(0);
}

TEST_F(EcwCodecTest, AWindowWithBlocksTheFileLacksFailsItsRows)
{
    // Blocks of 64 x 64 on levels of 38, 75 and 150 pixels: the last bytes
    // hold the bottom blocks of the largest level.
    const std::string file = writeEcw(path("whole.ecw"), 300, 300, 1);
    // Returns the raw bytes of the file; the function of the same name in EcwDecoderTest decodes a
    // window instead.
    std::vector<uint8_t> bytes = readBytes(file);
    // Keeps the first 85 percent. The index comes before the block data, so it survives the cut
    // and still points at blocks beyond the new end of the file.
    bytes.resize(bytes.size() * 85 / 100);
    writeBytes(file, bytes);
    auto frame = frameOf(file);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    ASSERT_NE(rows, nullptr);
    rows->firstRow();
    // The failure is known as soon as the window is set, before any row is asked for, and getRow
    // must then raise an error instead of handing out partial pixels.
    EXPECT_EQ(dynamic_cast<EcwRowIteratorUC&>(*rows).windowStatus(), EcwFileReadError);
    DataBuffer buffer(rows->rowBytes());
    EXPECT_TRUE(codecErrorCode([&] { rows->getRow(buffer); }) != -1);
    // The top rows' blocks are all there: a window over them reads.
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    // The end is inclusive, so rows 0 to 10 make the 11 rows expected below. The same iterator
    // recovers from the failed window once its region needs only blocks that are present.
    region->setRegionEnd(10, 299);
    EXPECT_EQ(readRows(*region).size(), 11u);
}

// The rows of a file, or none when its window fails.
Rows rowsOrNone(EcwFormatCodec& codec, const std::string& file)
{
    // The file, the frame and the iterator are declared in this order so that they are destroyed
    // in reverse, each before the object it came from.
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file), nullptr));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read ? read->newFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
    if (!rows)
        return {};
    // windowStatus has a meaning only after firstRow has set the window, so the call must come
    // before the check.
    rows->firstRow();
    if (dynamic_cast<EcwRowIteratorUC&>(*rows).windowStatus() != EcwSuccess)
        return {};
    return readRows(*rows);
}

// Overwrites eight bytes in place, lowest byte first: 0x0102 becomes 02 01 and six zeros. The
// vector must already reach to at + 8, as it is not extended.
void putLittleEndian64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A block of length 0 (its index offset that of the next block) is the
// level's zero block, as an encoder that leaves all-zero blocks out writes
// it: the file reads as the same file with those blocks stored.
TEST_F(EcwCodecTest, BlocksOfLengthZeroAreZeroBlocks)
{
    const uint32_t width = 300, height = 300;
    writer::EcwWriterOptions options;
    options.rate = 16;

    // The largest level's details all zero, stored as blocks, then left
    // out: levels of 38, 75 and 150 pixels, the last 3 x 3 blocks the 150's.
    writer::EcwPyramid pyramid = writer::ecwAnalyse(
        writer::EcwSourceImage::fromBytes(width, height, 1, picture(width, height, 1)), options);
    // The last level is the largest. Zeroing its details in the pyramid makes stored and left-out
    // blocks mean the same, so both files must give the same rows.
    for (auto& band : pyramid.levels.back().sidebands)
        for (auto& sideband : band)
            std::fill(sideband.begin(), sideband.end(), int16_t(0));
    const writer::EcwFile stored = writer::ecwEncode(pyramid, options);
    stored.save(path("stored.ecw"));
    const auto& layout = stored.layout;
    // The offsets are patched in place further down, which works only while the index holds them
    // as plain eight-byte numbers.
    ASSERT_EQ(layout.indexEncoding, 1);
    // The levels take 1, 2 x 2 and 3 x 3 blocks of 64 x 64, 14 in all, so the first block left out
    // is number 5.
    const size_t blocks = layout.blockOffsets.size() - 1, firstLeftOut = blocks - 9;
    // Ends the file right where the first left-out block would begin.
    std::vector<uint8_t> leftOut(stored.bytes.begin(),
                                 stored.bytes.begin() + long(layout.dataOffset + layout.blockOffsets[firstLeftOut]));
    // Entry 5 already holds the right offset. Setting entries 6 to 14, including the end marker,
    // to the same value gives blocks 5 to 13 a length of 0. The five bytes skipped are the head of
    // the index, so entry 6 starts 5 + 48 = 53 bytes into it.
    for (size_t k = firstLeftOut + 1; k <= blocks; ++k)
        putLittleEndian64(leftOut, layout.indexOffset + 5 + 8 * k, layout.blockOffsets[firstLeftOut]);
    writeBytes(path("left-out.ecw"), leftOut);

    // Every coefficient 0, and an index of encoding 5 (every offset 0): no
    // block data at all.
    const writer::EcwFile flat = writer::ecwEncode(writer::EcwPyramid::zeros(width, height, 1, 3), options);
    flat.save(path("flat.ecw"));
    // Keeps what precedes the index. The five bytes added next are a head like the one skipped
    // above, ending in the encoding, and nothing follows them.
    std::vector<uint8_t> noBlocks(flat.bytes.begin(), flat.bytes.begin() + long(flat.layout.indexOffset));
    noBlocks.insert(noBlocks.end(), {0, 0, 0, 1, 5});
    writeBytes(path("no-blocks.ecw"), noBlocks);

    const struct {
        const char* what;
        std::string file, twin;
    } cases[] = {
        {"the largest level's blocks left out", path("left-out.ecw"), path("stored.ecw")},
        {"an index of encoding 5", path("no-blocks.ecw"), path("flat.ecw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows expected = rowsOrNone(codec_, c.twin);
        // rowsOrNone returns an empty list on failure, so without this check two files that both
        // fail would count as equal.
        ASSERT_EQ(expected.size(), size_t(height));
        EXPECT_EQ(rowsOrNone(codec_, c.file), expected);
    }
    // The same file cut inside a block it stores stays refused.
    leftOut.resize(layout.dataOffset + layout.blockOffsets[firstLeftOut] - 10);
    writeBytes(path("cut.ecw"), leftOut);
    EXPECT_EQ(rowsOrNone(codec_, path("cut.ecw")), Rows());
}

TEST_F(EcwCodecTest, ComesFirstInTheBuiltInRegistry)
{
    InternalFormatCodecLibrary::numberOfCodecs();
    // The position in the registry is part of what is tested, so a codec added ahead of this one
    // makes the test fail.
    EXPECT_EQ(InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::EcwKey), 0);
    EXPECT_NE(dynamic_cast<EcwFormatCodec*>(InternalFormatCodecLibrary::codecByKey(InternalFormatCodecLibrary::EcwKey)),
              nullptr);
    EXPECT_NE(InternalFormatCodecLibrary::codecApiVersion(InternalFormatCodecLibrary::EcwKey), nullptr);
}

TEST_F(EcwCodecTest, ReopensByPath)
{
    const std::string file = writeEcw(path("again.ecw"), 50, 40, 1);
    auto frame = frameOf(file);
    // Works from file_, which frameOf has filled, so that call has to come first. The first file
    // stays open, and both are read side by side below.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file_));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->fileSpecifier() == fileSpec(file));
    EXPECT_EQ(again->numberOfFrames(), 1);
    // The file has one frame, yet an index of 3 still gives a frame, and its rows equal those of
    // frame 0.
    std::unique_ptr<ReadImageFileFrameInterface> second(again->newFrame(3));
    std::unique_ptr<RowIteratorInterface> a(frame->newRowIterator()), b(second->newRowIterator());
    EXPECT_EQ(readRows(*a), readRows(*b));
}

} // namespace
