// The JPEG 2000 codec's reading side: its answers, detection (and the ECW
// codec's refusal of its files, and its refusal of theirs), frames by band
// count, rows over regions and reduced outputs against opj_decompress, and
// the geo-reference and text properties of the file.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000ReadFile.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/LowPassReductions.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/WorkerPool.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16i.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/codecs/wavelet/jpeg2000/Jpeg2000WriteSupport.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// Shared by the tests below: frameOf opens a file with the codec under test, and the row
// comparison sets its output against opj_decompress. file_ keeps the last opened file, so a test
// can ask it for further frames; the next call to frameOf replaces it.
class Jpeg2000CodecTest : public ScratchSessionTest {
protected:
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& file)
    {
        file_.reset(codec_.newReadImageFile(fileSpec(file), nullptr));
        // A null result means that the codec gave no file or the file no frame. A missing path is
        // not such a case: it yields a frame of size 0 x 0, as FramesDescribeTheImageByItsBands
        // checks.
        return std::unique_ptr<ReadImageFileFrameInterface>(file_ ? file_->newFrame(0) : nullptr);
    }
    // The frame's RGB rows at each reduction equal opj_decompress -r's.
    void expectReducedRowsEqualOpjDecompress(const std::string& file, int width, int height,
                                             std::initializer_list<int> reductions)
    {
        auto frame = frameOf(file);
        for (int r : reductions) {
            // Levels are rounded up: a width of 700 at reduction 2 is (700 + 3) >> 2 = 175. The
            // codec is then asked for exactly that size, so its rows can be compared sample by
            // sample with the tool's decode of the same level.
            const Planes expected =
                opjDecompress(file, folder(), r, reducedSize(width, r), reducedSize(height, r), 3, 8, false);
            std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
            auto* rows = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
            rows->setOutputSize(Size(expected.width, expected.height));
            const Rows read = readRows(*rows);
            ASSERT_EQ(read.size(), size_t(expected.height));
            for (int y = 0; y < expected.height; ++y)
                for (int x = 0; x < expected.width; ++x)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(read[y][4 * x + b], expected.eightBit(b, x, y))
                            << x << "," << y << " reduction " << r;
        }
    }
    Jpeg2000FormatCodec codec_;
    std::unique_ptr<ReadImageFileInterface> file_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would run on.
#define REQUIRE_OPENJPEG_TOOLS()                                                                                       \
    if (!haveOpenJpegTools())                                                                                          \
    GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed"

TEST_F(Jpeg2000CodecTest, AnswersAsAReadingAndWritingCodec)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{1, 0, 106}));
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles | ImageFormatCodec::WritesFiles);
    // Kinds 0 and 1 are supported and 2 to 6 are not; the loop below likewise pins the property
    // identifiers to 1, 2 and 7.
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind <= 1) << kind;
    for (int id = 0; id <= 17; ++id)
        EXPECT_EQ(codec_.supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier(id), nullptr),
                  id == 1 || id == 2 || id == 7)
            << id;
    ASSERT_EQ(codec_.numberOfExtensions(), 2);
    StringBuffer first, second;
    codec_.extension(0, first);
    codec_.extension(1, second);
    EXPECT_EQ(utf8Text(first), "jp2");
    EXPECT_EQ(utf8Text(second), "j2k");
    // Asking whether a file can be created must not leave one behind, which the next line checks.
    EXPECT_TRUE(codec_.canCreateFile(fileSpec(path("fresh.jp2"))));
    EXPECT_FALSE(std::filesystem::exists(path("fresh.jp2")));

    // The size limit lies between 2^31 - 2, which is accepted, and 2^31 - 1, which is refused. An
    // empty side is refused whatever the model, and RgbModel16i is refused at an ordinary size.
    const struct {
        std::unique_ptr<DataModel> model;
        Size size;
        bool accepted;
    } cases[] = {
        {std::unique_ptr<DataModel>(new RgbGrayModel()), Size(10, 10), true},
        {std::unique_ptr<DataModel>(new RgbModel(24)), Size(2147483646, 1), true},
        {std::unique_ptr<DataModel>(new RgbModel(32)), Size(1, 1), true},
        {std::unique_ptr<DataModel>(new RgbModel(24)), Size(2147483647, 1), false},
        {std::unique_ptr<DataModel>(new RgbModel(24)), Size(0, 5), false},
        {std::unique_ptr<DataModel>(new RgbModel16i()), Size(5, 5), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codec_.isCompatibleDataModel(*c.model, c.size), c.accepted) << c.model->bitsUsedPerPixel();
}

TEST_F(Jpeg2000CodecTest, EachCodecRefusesTheOthersFiles)
{
    // Both files come from writers in this code base, so this test runs without the OpenJPEG
    // tools.
    const std::string jp2 = writeJp2(codec_, path("image.jp2"), gradientRows(40, 30, 3), 40, 30, 3);
    const std::string ecw = path("image.ecw");
    std::vector<uint8_t> grey(40 * 30, 90);
    lumora_test::ecw::ecwWrite(lumora_test::ecw::EcwSourceImage::fromBytes(40, 30, 1, grey),
                               lumora_test::ecw::EcwWriterOptions())
        .save(ecw);
    EcwFormatCodec ecwCodec;
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(jp2), nullptr), ImageFormatCodec::Decodable);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(ecw), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(ecwCodec.isDecodableFile(fileSpec(jp2), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(ecwCodec.isDecodableFile(fileSpec(ecw), nullptr), ImageFormatCodec::Decodable);
    // The name ends in .jp2 but the content is text: detection has to go by the bytes. A missing
    // file and an empty specifier must give the same plain answer and not an exception.
    writeBytes(path("text.jp2"), std::vector<uint8_t>(300, 'j'));
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("text.jp2")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.jp2")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(Jpeg2000CodecTest, FramesDescribeTheImageByItsBands)
{
    REQUIRE_OPENJPEG_TOOLS();
    // Three and four components give the same answers, 24 bits used in a 32-bit pixel, so a fourth
    // component does not show in the model. Two components have no grey or RGB meaning: the frame
    // still describes them, as generic 64-bit pixels, but offers no row iterator.
    const struct {
        int components;
        int model, type, bits;
        bool rows;
    } cases[] = {{1, DataModel::KindGray, DataModel::EightBit, 8, true},
                 {3, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, true},
                 {4, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, true},
                 {2, DataModel::KindGeneric, DataModel::SixtyFourBit, 64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.components) + " components");
        const std::string file = path("frame.j2k");
        ASSERT_TRUE(opjCompress(testPattern(64, 48, c.components), folder(), file));
        auto frame = frameOf(file);
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 48);
        EXPECT_EQ(columns, 64);
        EXPECT_EQ(frame->dataModelType(), c.model);
        EXPECT_EQ(frame->dataType(), c.type);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bits);
        EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
        // newRowIterator hands over ownership, so the result is wrapped even where only its
        // presence matters.
        EXPECT_EQ(std::unique_ptr<RowIteratorInterface>(frame->newRowIterator()) != nullptr, c.rows);
        // The file has a single frame, number 0.
        EXPECT_EQ(file_->newFrame(1), nullptr);
    }
    auto missing = frameOf(path("missing.jp2"));
    ASSERT_NE(missing, nullptr);
    // Starting from 1 makes sure that dimensions() really writes the zeros.
    int rows = 1, columns = 1;
    missing->dimensions(rows, columns);
    EXPECT_EQ(rows + columns, 0);
    EXPECT_EQ(missing->newRowIterator(), nullptr);
    // Even without an image the property iterator exists and is empty, so callers can loop over it
    // with no null check.
    std::unique_ptr<FormatCodecPropertySetIterator> none(missing->newPropertySetIterator());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0);
}

TEST_F(Jpeg2000CodecTest, RowsOfRegionsAndReducedOutputsEqualOpjDecompress)
{
    REQUIRE_OPENJPEG_TOOLS();
    const int width = 203, height = 150;
    for (int components : {1, 4}) {
        SCOPED_TRACE(std::to_string(components) + " components");
        const std::string file = path("rows.jp2");
        // Tiles of 96 x 64 on 203 x 150 make three columns and three rows of tiles, the last ones
        // cut short by the edge of the image.
        ASSERT_TRUE(opjCompress(testPattern(width, height, components), folder(), file, "-t 96,64"));
        auto frame = frameOf(file);
        const int pixel = components == 1 ? 1 : 4;
        // The codec's pixel at (x, y) of a decode: grey, or R, G, B, 0xFF.
        auto expected = [&](const Planes& p, int x0, int y0, int w, int h) {
            Rows rows;
            for (int y = y0; y < y0 + h; ++y) {
                std::vector<uint8_t> row;
                for (int x = x0; x < x0 + w; ++x)
                    for (int b = 0; b < pixel; ++b)
                        row.push_back(b == 3 ? 0xFF : uint8_t(p.eightBit(b, x, y)));
                rows.push_back(row);
            }
            return rows;
        };
        const Planes full = opjDecompress(file, folder(), 0, width, height, components, 8, false);
        std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
        auto* region = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(readRows(*region), expected(full, 0, 0, width, height));
        // Arguments are row, then column, and the end is inclusive: rows 10 to 19 and columns 100
        // to 199 make 10 rows of 100 pixels. The region crosses the tile border at column 192.
        region->setRegionStart(10, 100);
        region->setRegionEnd(19, 199);
        EXPECT_EQ(region->numberOfColumns(), 100);
        EXPECT_EQ(readRows(*region), expected(full, 100, 10, 100, 10));
        // Without the reset the reduced outputs would cover the small region and not the whole
        // image.
        region->resetRegion();
        for (int r = 1; r <= 3; ++r) {
            const Planes reduced =
                opjDecompress(file, folder(), r, reducedSize(width, r), reducedSize(height, r), components, 8, false);
            // The three sizes are 102 x 75, 51 x 38 and 26 x 19. One iterator serves the region
            // and the reductions in turn, so each readRows must begin again at the first row.
            region->setOutputSize(Size(reduced.width, reduced.height));
            EXPECT_EQ(readRows(*region), expected(reduced, 0, 0, reduced.width, reduced.height)) << "reduction " << r;
        }
    }
}

TEST_F(Jpeg2000CodecTest, RowsDecodedOnTheConversionsWorkersEqualOpjDecompress)
{
    REQUIRE_OPENJPEG_TOOLS();
    // Tiles on separate workers, each with a decoder of its own; a single
    // tile on OpenJPEG's threads, its lines taken on the workers. Under a
    // budget too small for a row of tiles, parts of rows on the workers;
    // under one that holds a row of tiles at a time, the next row decoded
    // ahead while the lines of one are read.
    WorkerPool pool(3);
    // Declared after the pool, so it ends before the pool is destroyed.
    WorkerPool::Scope scope(pool);
    const int width = 700, height = 420;
    // The image has 6 x 5 tiles of 128 x 96, or 3 x 2 of 256 x 256. At 32 bits a sample a row of
    // the large tiles takes 700 * 256 * 3 * 4 bytes, about 2.1 MB and more than its budget of 1
    // MB, while a row of the small ones takes about 0.8 MB and fits in 2 MB. The case with -I -r
    // 10 is lossy, but its rows must still be equal, since both sides decode the same file.
    const struct {
        const char* options;
        int budgetKilobytes;
    } cases[] = {{"-t 128,96", 0}, {"-t 128,96 -I -r 10", 0}, {"", 0}, {"-t 256,256", 1024}, {"-t 128,96", 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " budget " + std::to_string(c.budgetKilobytes));
        theSession()->setMemorySize(c.budgetKilobytes);
        const std::string file = path("workers.jp2");
        ASSERT_TRUE(opjCompress(testPattern(width, height, 3), folder(), file, c.options));
        ASSERT_NO_FATAL_FAILURE(expectReducedRowsEqualOpjDecompress(file, width, height, {0, 2}));
    }
    // The session outlives the loop, so the budget goes back to 0, the setting of the cases
    // without a limit.
    theSession()->setMemorySize(0);
}

TEST_F(Jpeg2000CodecTest, ReadsStripByStripUnderASmallBudget)
{
    REQUIRE_OPENJPEG_TOOLS();
    // Half of 1 MB holds about 20 rows of 800 columns of three components
    // (decoded to 32 bits a sample, twice over), or one row of tiles 32
    // high; a row of tiles 256 high (2.4 MB) is decoded in parts of rows.
    theSession()->setMemorySize(1024);
    const int width = 800, height = 300;
    // In turn: a single tile, ten rows of low tiles, a single lossy tile, and high lossy tiles.
    // Each is read at full size and at half size, since a reduced decode needs other strip heights
    // than a full one.
    for (const char* options : {"", "-t 200,32", "-I -r 8", "-t 256,256 -I -r 10"}) {
        SCOPED_TRACE(options);
        const std::string file = path("strips.jp2");
        ASSERT_TRUE(opjCompress(testPattern(width, height, 3), folder(), file, options));
        ASSERT_NO_FATAL_FAILURE(expectReducedRowsEqualOpjDecompress(file, width, height, {0, 1}));
    }
    theSession()->setMemorySize(0);
}

TEST_F(Jpeg2000CodecTest, ABudgetThatHoldsNoStripIsRefusedAsSuch)
{
    REQUIRE_OPENJPEG_TOOLS();
    const std::string file = path("refused.jp2");
    ASSERT_TRUE(opjCompress(testPattern(800, 300, 3), folder(), file, "-t 256,256"));
    // Opening the frame and making the iterator still work under this budget; the refusal is
    // expected when rows are read.
    theSession()->setMemorySize(64);
    auto frame = frameOf(file);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    std::string message;
    try {
        readRows(*rows);
        // Reaching this line means that nothing was thrown. ADD_FAILURE does not return, so the
        // budget is still set back at the end.
        ADD_FAILURE() << "the rows were read";
    } catch (MemoryBudgetException* e) {
        ExceptionGuard guard(e);
        message = utf8Text(e->message());
    }
    EXPECT_NE(message.find("memory budget"), std::string::npos) << message;
    theSession()->setMemorySize(0);
}

TEST_F(Jpeg2000CodecTest, PaletteImagesReadAsThePalettesColours)
{
    if (!haveTool("gdal_translate"))
        GTEST_SKIP() << "gdal_translate (gdal-bin) is not installed";
    // A palette TIFF written with libtiff; GDAL codes its indices with a pclr box.
    const int width = 90, height = 70, entries = 12;
    // An 8-bit palette TIFF has 256 entries for each colour, whatever number the image uses; the
    // entries from 12 on stay black.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    for (int i = 0; i < entries; ++i) {
        // TIFF palettes hold 16-bit values. Multiplying by 257 spreads 0..255 over 0..65535, and a
        // shift by 8 brings the value back: 37 * 257 = 9509, and 9509 >> 8 = 37. The comparisons
        // below rely on this.
        red[size_t(i)] = uint16_t((i * 37 % 256) * 257);
        green[size_t(i)] = uint16_t((255 - i * 19) * 257);
        blue[size_t(i)] = uint16_t((i * 71 % 256) * 257);
    }
    // Blocks of 7 x 5 pixels share an index, and the remainder keeps it below 12, within the
    // entries that were filled.
    auto index = [](int x, int y) { return uint8_t((x / 7 + y / 5) % entries); };
    const std::string tif = path("palette.tif");
    TIFF* out = TIFFOpen(tif.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // libtiff takes the number of palette entries from the bits per sample, so that tag has to be
    // set before this one.
    TIFFSetField(out, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = index(x, y);
        ASSERT_EQ(TIFFWriteScanline(out, row.data(), uint32_t(y), 0), 1);
    }
    // Closing writes the directory; until then gdal_translate could not read the file.
    TIFFClose(out);
    const std::string file = path("palette.jp2");
    ASSERT_TRUE(succeeds("gdal_translate -q -of JP2OpenJPEG " + tif + " " + file));
    // Without this box the file would hold plain colours, and the rest of the test would pass
    // without touching the palette code.
    ASSERT_NE(readText(file).find("pclr"), std::string::npos) << "GDAL wrote no palette box";

    auto frame = frameOf(file);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 24);
    Rows expected;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            const size_t i = index(x, y);
            row.insert(row.end(), {uint8_t(red[i] >> 8), uint8_t(green[i] >> 8), uint8_t(blue[i] >> 8), 0xFF});
        }
        expected.push_back(row);
    }
    EXPECT_EQ(readRows(*frame), expected);

    // A smaller output samples the full-size colours: every pixel is one of
    // the palette's, none a blend of indices.
    std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
    auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
    ASSERT_NE(reduced, nullptr);
    // The size is 22 x 17. Which source pixel is sampled is left open; the colour just has to be
    // in the palette. A mean of entries 0 and 1 would have a red of about 18, which no entry has.
    reduced->setOutputSize(Size(width / 4, height / 4));
    for (const auto& row : readRows(*reduced))
        for (int x = 0; x < width / 4; ++x) {
            bool found = false;
            for (int i = 0; i < entries && !found; ++i)
                found = row[size_t(4 * x)] == red[size_t(i)] >> 8 && row[size_t(4 * x + 1)] == green[size_t(i)] >> 8 &&
                        row[size_t(4 * x + 2)] == blue[size_t(i)] >> 8;
            ASSERT_TRUE(found) << "column " << x;
        }
}

TEST_F(Jpeg2000CodecTest, SubSamplingAnswersWithTheFilesOwnLevels)
{
    REQUIRE_OPENJPEG_TOOLS();
    // Three reductions: 50 x 40, 25 x 20, 13 x 10.
    const std::string file = path("sub.j2k");
    // -n counts resolutions, the full size included, so 4 means three reductions.
    ASSERT_TRUE(opjCompress(testPattern(100, 80, 1), folder(), file, "-n 4"));
    auto frame = frameOf(file);
    auto* sub = dynamic_cast<SubSamplingInterface*>(frame.get());
    ASSERT_NE(sub, nullptr);
    // The cast to a reference throws std::bad_cast if the frame lacks the interface, which fails
    // the test.
    EXPECT_TRUE(dynamic_cast<LowPassReductionsInterface&>(*frame).hasLowPassReductions());
    // `larger` is the smallest level that covers both sides: 100 x 21 needs the full image for its
    // width alone. `exact` may fall slightly short: for 24 x 21 it is 25 x 20, one row too few,
    // while 33 x 21 is too far from that level and gets 50 x 40. A request below the smallest
    // level, such as 5 x 4, gets 13 x 10.
    const struct {
        Size wanted, exact, larger;
    } cases[] = {{Size(25, 20), Size(25, 20), Size(25, 20)},  {Size(24, 21), Size(25, 20), Size(50, 40)},
                 {Size(33, 21), Size(50, 40), Size(50, 40)},  {Size(5, 4), Size(13, 10), Size(13, 10)},
                 {Size(100, 21), Size(100, 80), Size(100, 80)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted.width) + " x " + std::to_string(c.wanted.height));
        Size exact, larger;
        EXPECT_TRUE(sub->selectSubSampling(Size(100, 80), c.wanted, exact, larger));
        EXPECT_EQ(exact.width, c.exact.width);
        EXPECT_EQ(exact.height, c.exact.height);
        EXPECT_EQ(larger.width, c.larger.width);
        EXPECT_EQ(larger.height, c.larger.height);
    }
}

TEST_F(Jpeg2000CodecTest, TheFilesGeoReferenceAndTextsBecomeProperties)
{
    const int width = 60, height = 40;
    GeoReference geo;
    geo.x = 500000;
    geo.y = 4100000;
    geo.sizeX = 30;
    geo.sizeY = 15;
    geo.unit = FormatCodecCorrelation::Degree;
    geo.datum = "WGS84";
    geo.projection = "GEODETIC";
    const std::string file =
        writeJp2(codec_, path("geo.jp2"), gradientRows(width, height, 1), width, height, 1, 0, &geo);
    auto frame = frameOf(file);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // The order is fixed as well: correlation, datum, projection. The steps below rely on it.
    ASSERT_EQ(set->count(), 3);
    set->start();
    // Properties from current() are used as plain pointers while the iterator is alive, whereas
    // getProperty hands over ownership and its results are wrapped.
    auto* correlation = dynamic_cast<Jpeg2000Correlation*>(set->current());
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    Vector2d size;
    int unit = 0;
    correlation->getPosition(position);
    correlation->getPixelSize(size);
    correlation->getUnits(unit);
    // What was written as the lower-left corner reads back as it.
    EXPECT_DOUBLE_EQ(position.x, 500000);
    EXPECT_DOUBLE_EQ(position.y, 4100000);
    EXPECT_DOUBLE_EQ(size.x, 30);
    EXPECT_DOUBLE_EQ(size.y, 15);
    EXPECT_EQ(unit, FormatCodecCorrelation::Degree);
    StringBuffer text;
    ASSERT_TRUE(correlation->hasCoordinateSystemText());
    correlation->getCoordinateSystemText(text);
    // The text joins datum and projection with a slash, although each is also offered as a
    // property of its own.
    EXPECT_EQ(utf8Text(text), "WGS84 / GEODETIC");
    set->next();
    auto* datum = dynamic_cast<Jpeg2000StringProperty*>(set->current());
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->kind(), Jpeg2000StringProperty::Datum);
    datum->getValue(text);
    EXPECT_EQ(utf8Text(text), "WGS84");
    set->next();
    auto* projection = dynamic_cast<Jpeg2000StringProperty*>(set->current());
    ASSERT_NE(projection, nullptr);
    projection->getValue(text);
    EXPECT_EQ(utf8Text(text), "GEODETIC");
    std::unique_ptr<FormatCodecPropertyInterface> byId(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(dynamic_cast<Jpeg2000Correlation*>(byId.get()), nullptr);

    // A "raw" datum, whatever its case, gives no datum; the projection is
    // still offered, and a correlation only where the file places the image.
    geo.datum = "raw";
    geo.projection = "NUTM11";
    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed" : "not placed");
        geo.placed = placed;
        auto rawFrame =
            frameOf(writeJp2(codec_, path("raw.jp2"), gradientRows(width, height, 1), width, height, 1, 0, &geo));
        std::unique_ptr<FormatCodecPropertySetIterator> rawSet(rawFrame->newPropertySetIterator());
        // The projection is there both times and the correlation only when placed, so the count is
        // 2 or 1. Lookup by identifier, checked at the end of the loop, has to agree: null when
        // the image is not placed.
        ASSERT_EQ(rawSet->count(), placed ? 2 : 1);
        rawSet->start();
        if (placed) {
            auto* placement = dynamic_cast<Jpeg2000Correlation*>(rawSet->current());
            ASSERT_NE(placement, nullptr);
            placement->getPosition(position);
            EXPECT_DOUBLE_EQ(position.x, 500000);
            EXPECT_DOUBLE_EQ(position.y, 4100000);
            rawSet->next();
        }
        auto* only = dynamic_cast<Jpeg2000StringProperty*>(rawSet->current());
        ASSERT_NE(only, nullptr);
        EXPECT_EQ(only->kind(), Jpeg2000StringProperty::Projection);
        std::unique_ptr<FormatCodecPropertyInterface> found(
            rawFrame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        EXPECT_EQ(found != nullptr, placed);
    }
}

TEST_F(Jpeg2000CodecTest, CompanionWorldFilesAreOfferedAndFoundByName)
{
    const std::string file = writeJp2(codec_, path("plain.jp2"), gradientRows(20, 10, 1), 20, 10, 1);
    // A world file has six lines: pixel width, two rotation terms, pixel height, and the centre of
    // the upper-left pixel. The height is negative because rows run downwards. With a pixel size
    // of 2, a centre of 101, 219 puts the image's upper-left corner at 100, 220.
    const std::string world = "2\n0\n0\n-2\n101\n219\n";
    writeBytes(path("plain.j2w"), std::vector<uint8_t>(world.begin(), world.end()));
    auto frame = frameOf(file);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // The JPEG 2000 file was written without a geo-reference, so the single property is the one
    // from plain.j2w, found beside it under the same base name.
    ASSERT_EQ(set->count(), 1);
    set->start();
    auto* companion = dynamic_cast<FormatCodecCorrelation*>(set->current());
    ASSERT_NE(companion, nullptr);
    // The companion must be reachable in three ways: through the iterator, by the name it gives
    // itself, and by the general correlation identifier. The last is how a caller finds a
    // placement without knowing its source.
    std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getProperty(*companion->name()));
    EXPECT_NE(dynamic_cast<FormatCodecCorrelation*>(byName.get()), nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> byId(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(byId, nullptr);
    Vector2d size;
    dynamic_cast<FormatCodecCorrelation&>(*byId).getPixelSize(size);
    EXPECT_DOUBLE_EQ(size.x, 2);
    // An unknown name gives null, not an exception.
    EXPECT_EQ(frame->getProperty(AsciiStringBuffer("no such property")), nullptr);
}

} // namespace
