// The MrSID codec on files of the test-side writers: its answers, detection
// by name and content, frames of gray 8 and 16-bit and RGB images, rows of
// regions and reductions (equal to the encoder's low-pass bands), the
// reduction choice, the geo-reference and damaged files.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsidcodec/MrSidFormatCodec.h"
#include "codecs/wavelet/mrsidcodec/MrSidProperty.h"
#include "codecs/wavelet/mrsidcodec/MrSidReadFile.h"
#include "codecs/wavelet/mrsidcodec/MrSidRowIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/codecs/wavelet/mg3encoder/PlaneDataWriter.h"
#include "tests/codecs/wavelet/mrsid/MrSIDFixtures.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace mrsidtest;

namespace {

// Rows of band planes as a frame delivers them: 8-bit gray, 16-bit gray in
// the machine's order, or RGB as the high bytes of three bands then 0xFF.
Rows frameRows(const mg3encoder::BandPlanes& planes, mg3encoder::SampleType type, const mg3encoder::PixelRect& rect)
{
    Rows rows;
    for (int64_t y = rect.y0; y <= rect.y1; ++y) {
        std::vector<unsigned char> row;
        for (int64_t x = rect.x0; x <= rect.x1; ++x) {
            if (planes.size() >= 3) {
                for (int b = 0; b < 3; ++b) {
                    const int32_t v = planes[size_t(b)].at(uint32_t(x), uint32_t(y));
                    row.push_back(uint8_t(type == mg3encoder::SampleType::U16 ? v >> 8 : v));
                }
                row.push_back(0xFF);
            } else if (type == mg3encoder::SampleType::U16) {
                const uint16_t v = uint16_t(planes[0].at(uint32_t(x), uint32_t(y)));
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v);
                row.insert(row.end(), bytes, bytes + 2);
            } else {
                row.push_back(uint8_t(planes[0].at(uint32_t(x), uint32_t(y))));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

mg3encoder::PixelRect wholeOf(const mg3encoder::BandPlanes& planes)
{
    return mg3encoder::PixelRect{0, 0, int64_t(planes[0].width) - 1, int64_t(planes[0].height) - 1};
}

class MrSidCodecTest : public ScratchSessionTest {
protected:
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& file)
    {
        file_.reset(codec_.newReadImageFile(fileSpec(file), nullptr));
        return std::unique_ptr<ReadImageFileFrameInterface>(file_ ? file_->newFrame(0) : nullptr);
    }

    MrSidFormatCodec codec_;
    std::unique_ptr<ReadImageFileInterface> file_;
};

TEST_F(MrSidCodecTest, AnswersAsADecodeOnlyCodec)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{2, 0, 106}));
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("new.sid"))));
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind == 1) << kind;
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::SampleFormatProperty, nullptr));
    ASSERT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer text;
    codec_.extension(3, text);
    EXPECT_EQ(utf8Text(text), "sid");
    EXPECT_TRUE(codec_.formatName(text));
    EXPECT_EQ(utf8Text(text), "MrSID");
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.isCompatibleDataModel(RgbGrayModel(), Size(10, 10)));
}

TEST_F(MrSidCodecTest, OnlyFilesNamedSidAreExamined)
{
    const mg3writer::Bytes mg3 = mg3Fixture(Mg3Request()).file;
    const struct {
        const char* name;
        int answer;
    } cases[] = {{"a.sid", 0}, {"b.SID", 0}, {"c.Sid", 0}, {"d.img", 2}, {"e", 2}, {"f.sid.img", 2}, {"g.sidx", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(fixture(c.name, mg3)), nullptr), c.answer) << c.name;
    EXPECT_EQ(codec_.isDecodableFile(
                  fileSpec(fixture("mg2.sid", mg2Fixture(40, 30, mg2writer::ColourModel::RGB).bytes)), nullptr),
              0);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(fixture("text.sid", Bytes(300, 'x'))), nullptr), 2);
    Mg3Request signedSamples;
    signedSamples.type = mg3encoder::SampleType::S8;
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(fixture("signed.sid", mg3Fixture(signedSamples).file)), nullptr), 1);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), 2);
}

TEST_F(MrSidCodecTest, FramesDescribeGrayAndRgbImages)
{
    const struct {
        const char* name;
        uint16_t bands;
        mg3encoder::SampleType type;
        int modelType, dataType, bitsUsed;
        bool sampleFormat;
    } cases[] = {
        {"gray 8-bit", 1, mg3encoder::SampleType::U8, DataModel::KindGray, DataModel::EightBit, 8, false},
        {"gray 16-bit", 1, mg3encoder::SampleType::U16, DataModel::KindGeneric, DataModel::SixteenBit, 16, true},
        {"RGB", 3, mg3encoder::SampleType::U8, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, false},
        {"RGB 16-bit", 3, mg3encoder::SampleType::U16, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, false},
        {"signed gray", 1, mg3encoder::SampleType::S8, DataModel::KindGeneric, DataModel::SixtyFourBit, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mg3Request request;
        request.width = 70;
        request.height = 45;
        request.bands = c.bands;
        request.type = c.type;
        const Mg3Fixture fixture = mg3Fixture(request);
        auto frame = frameOf(this->fixture("image.sid", fixture.file));
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 45);
        EXPECT_EQ(columns, 70);
        EXPECT_EQ(frame->dataModelType(), c.modelType);
        EXPECT_EQ(frame->dataType(), c.dataType);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bitsUsed);
        EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
        EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
        EXPECT_FALSE(frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));
        std::unique_ptr<FormatCodecPropertyInterface> format(
            frame->getProperty(FormatCodecPropertyInterface::SampleFormatProperty));
        EXPECT_EQ(format != nullptr, c.sampleFormat);
        if (format) {
            EXPECT_EQ(dynamic_cast<FormatCodecSampleFormatProperty&>(*format).sampleFormat(),
                      FormatCodecSampleFormatProperty::UnsignedInteger);
        }
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->count(), c.sampleFormat ? 1 : 0);
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        if (c.bitsUsed == 64) {
            EXPECT_EQ(iterator, nullptr);
            continue;
        }
        ASSERT_NE(iterator, nullptr);
        EXPECT_EQ(readRows(*iterator),
                  frameRows(fixture.image.source.bands, c.type, wholeOf(fixture.image.source.bands)));
    }
}

// A region at full size, and every reduction of the whole image and of a
// region, against the encoder's low-pass bands.
TEST_F(MrSidCodecTest, RegionsAndReductionsEqualTheLowPassBands)
{
    for (uint16_t bands : {uint16_t(1), uint16_t(3)}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        Mg3Request request;
        request.width = 157;
        request.height = 121;
        request.bands = bands;
        request.levels = 3;
        const Mg3Fixture fixture = mg3Fixture(request);
        auto frame = frameOf(this->fixture("levels.sid", fixture.file));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
        auto* iterator = dynamic_cast<MrSidRowIteratorUC*>(any.get());
        ASSERT_NE(iterator, nullptr);
        // The low-pass bands clamped to the sample range, as a decoder gives them.
        const auto& lowPass = fixture.image.expected;

        iterator->setRegionStart(9, 13);
        iterator->setRegionEnd(100, 150);
        EXPECT_EQ(readRows(*iterator), frameRows(lowPass[0], mg3encoder::SampleType::U8, {13, 9, 150, 100}));
        EXPECT_EQ(iterator->stripHeight(), 92);

        iterator->resetRegion();
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE("level " + std::to_string(k));
            const int width = int(lowPass[size_t(k)][0].width), height = int(lowPass[size_t(k)][0].height);
            iterator->setOutputSize(Size(width, height));
            EXPECT_EQ(readRows(*iterator),
                      frameRows(lowPass[size_t(k)], mg3encoder::SampleType::U8, wholeOf(lowPass[size_t(k)])));
            EXPECT_EQ(iterator->reductionLevel(), k);
        }
        // A region from (row 40, column 60) at half size.
        iterator->setRegionStart(40, 60);
        iterator->setRegionEnd(119, 155);
        iterator->setOutputSize(Size(48, 40));
        EXPECT_EQ(readRows(*iterator), frameRows(lowPass[1], mg3encoder::SampleType::U8, {30, 20, 77, 59}));
        EXPECT_EQ(iterator->reductionLevel(), 1);
        // An output no smaller than the image in both directions is full size.
        iterator->resetRegion();
        iterator->setOutputSize(Size(100, 200));
        EXPECT_EQ(iterator->numberOfRows(), 121);
        EXPECT_EQ(readRows(*iterator), frameRows(lowPass[0], mg3encoder::SampleType::U8, wholeOf(lowPass[0])));
    }
}

TEST_F(MrSidCodecTest, AStripHoldsAtLeastTenRowsUnlessTheOutputHasFewer)
{
    Mg3Request request;
    request.width = 64;
    request.height = 40;
    const Mg3Fixture fixture = mg3Fixture(request);
    auto frame = frameOf(this->fixture("strips.sid", fixture.file));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
    auto* iterator = dynamic_cast<MrSidRowIteratorUC*>(any.get());
    ASSERT_NE(iterator, nullptr);
    iterator->setRegionStart(35, 0);
    EXPECT_EQ(readRows(*iterator), frameRows(fixture.image.source.bands, mg3encoder::SampleType::U8, {0, 35, 63, 39}));
    EXPECT_EQ(iterator->stripHeight(), 5);
}

// A strip is held twice while it decodes, as the reader's scene (6 bytes a
// pixel for 16-bit RGB) and as delivered rows (4 bytes a pixel): both count
// against the budget, and a budget too small for one row says so.
TEST_F(MrSidCodecTest, StripsAndTheirScenesStayWithinTheBudget)
{
    Mg3Request request;
    request.width = 500;
    request.height = 60;
    request.bands = 3;
    request.type = mg3encoder::SampleType::U16;
    request.levels = 1;
    const Mg3Fixture fixture = mg3Fixture(request);
    auto frame = frameOf(this->fixture("wide.sid", fixture.file));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
    auto* iterator = dynamic_cast<MrSidRowIteratorUC*>(any.get());
    ASSERT_NE(iterator, nullptr);

    theSession()->setMemorySize(1024);
    const int64_t share = 1024 * 1024 / 4, heldRowBytes = 500 * 4 + 500 * 6;
    EXPECT_EQ(readRows(*iterator),
              frameRows(fixture.image.source.bands, mg3encoder::SampleType::U16, wholeOf(fixture.image.source.bands)));
    EXPECT_EQ(iterator->stripHeight(), share / heldRowBytes);

    // One 16 KB block of tile memory: a share of 4 KB.
    theSession()->setMemorySize(16);
    std::string message;
    EXPECT_TRUE(refusesForTheBudget([&] { iterator->firstRow(); }, &message)) << message;
    EXPECT_EQ(message, "the memory budget of 1 MB is too small for this image");
    iterator->finish();
    theSession()->setMemorySize(0);
}

namespace {

// An 8-bit gray image of one level in subblocks of 64 whose only plane data
// is one run of absent planes: a flat image when the run covers every plane
// of every subblock, a damaged file when it does not.
mg3writer::Bytes absentPlanes(uint32_t width, uint32_t height, uint64_t absent)
{
    mg3writer::Mg3ContainerWriter writer;
    mg3writer::ImageDescription gray = mg3writer::ImageDescription::of(width, height, 1, 1);
    gray.parameterL = 1; // no colour transform
    writer.headerPacket(0, gray);
    mg3writer::Planeset planeset;
    planeset.planeLayout = 0;
    planeset.planeData = mg3encoder::planeHeader(false, false, absent, mg3encoder::HeaderWidth::Narrow);
    writer.packet(mg3writer::PacketKeys::planeset(0), mg3writer::planesetPayload(planeset));
    return writer.bytes();
}

} // namespace

// A header of a few hundred bytes can claim an image whose strip takes
// hundreds of megabytes: planes that do not make up the claimed image are
// refused when the pass starts, before the strip is allocated, and planes
// that do make it up are read as the flat image they code.
TEST_F(MrSidCodecTest, PlanesThatDoNotMakeUpTheClaimAreRefusedBeforeAStripIsAllocated)
{
    auto frame = frameOf(fixture("claim.sid", absentPlanes(20000, 4000, 1)));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
    ASSERT_NE(iterator, nullptr);
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { iterator->firstRow(); }, &message), FormatCodecException::CorruptFile) << message;
    iterator->finish();

    // 256 x 128 in one level: five subbands of 128 x 64, two subblocks each,
    // of 8 planes.
    auto flat = frameOf(fixture("flat.sid", absentPlanes(256, 128, 5 * 2 * 8)));
    ASSERT_NE(flat, nullptr);
    Rows rows;
    EXPECT_EQ(codecErrorCode([&] { rows = readRows(*flat); }, &message), -1) << message;
    ASSERT_EQ(rows.size(), 128u);
    EXPECT_EQ(rows.front(), rows.back());
}

// The MG2 decoder refuses a strip whose coefficients would pass the budget:
// the codec says so, where it said the file was corrupt.
TEST_F(MrSidCodecTest, ADecoderBeyondTheBudgetSaysSo)
{
    const Bytes wide = mg2Fixture(2000, 40, mg2writer::ColourModel::Gray).bytes;
    auto frame = frameOf(fixture("wide-mg2.sid", wide));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
    theSession()->setMemorySize(1024);
    std::string message;
    EXPECT_TRUE(refusesForTheBudget([&] { readRows(*iterator); }, &message)) << message;
    theSession()->setMemorySize(0);
    EXPECT_EQ(readRows(*iterator).size(), 40u);
}

// A colour space fixes the number of bands (multispectral excepted): a
// header of a few hundred bytes claiming thousands of RGB bands is damaged,
// not a scene of gigabytes to decode.
TEST_F(MrSidCodecTest, AColourSpaceWithTheWrongNumberOfBandsIsRefused)
{
    const struct {
        uint8_t colourSpace;
        uint16_t bands;
        bool opens;
    } cases[] = {
        {mg3writer::ColourSpace::Rgb, 7171, false},  {mg3writer::ColourSpace::Rgb, 1, false},
        {mg3writer::ColourSpace::Gray, 3, false},    {mg3writer::ColourSpace::FourBand, 3, false},
        {mg3writer::ColourSpace::Rgb, 3, true},      {mg3writer::ColourSpace::Multispectral, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colourSpace) + " with " + std::to_string(c.bands) + " bands");
        mg3writer::ImageDescription description = mg3writer::ImageDescription::of(8, 23555, c.bands, 0);
        description.colourSpace = c.colourSpace;
        mg3writer::Mg3ContainerWriter writer;
        writer.image(0, description, mg3writer::Planeset{});
        EXPECT_EQ(frameOf(fixture("bands.sid", writer.bytes())) != nullptr, c.opens);
    }
}

// A header of the given size with opaque plane data: what the frame's
// reduction choice needs.
Bytes describedImage(uint32_t width, uint32_t height, uint8_t levels)
{
    mg3writer::Mg3ContainerWriter writer;
    writer.image(0, mg3writer::ImageDescription::of(width, height, 1, levels), mg3writer::Planeset{});
    return writer.bytes();
}

TEST_F(MrSidCodecTest, TheReductionChoiceFollowsTheLevels)
{
    auto deep = frameOf(fixture("deep.sid", describedImage(1000, 800, 3)));
    ASSERT_NE(deep, nullptr);
    auto* choice = dynamic_cast<SubSamplingInterface*>(deep.get());
    ASSERT_NE(choice, nullptr);
    // Levels 500 x 400, 250 x 200 and 125 x 100: exact is the level within
    // a pixel of the wanted size, else the nearest level at or above it.
    const struct {
        Size wanted, exact, nearest;
    } deepCases[] = {
        {Size(250, 200), Size(250, 200), Size(250, 200)},
        {Size(251, 199), Size(250, 200), Size(500, 400)},
        {Size(300, 200), Size(500, 400), Size(500, 400)},
        {Size(300, 300), Size(500, 400), Size(500, 400)},
        {Size(1000, 100), Size(1000, 800), Size(1000, 800)},
        {Size(50, 50), Size(125, 100), Size(125, 100)},
    };
    for (const auto& c : deepCases) {
        Size exact, nearest;
        EXPECT_TRUE(choice->selectSubSampling(Size(1000, 800), c.wanted, exact, nearest));
        EXPECT_EQ(exact.width, c.exact.width);
        EXPECT_EQ(exact.height, c.exact.height);
        EXPECT_EQ(nearest.width, c.nearest.width);
        EXPECT_EQ(nearest.height, c.nearest.height);
    }
    auto shallow = frameOf(fixture("shallow.sid", describedImage(1000, 800, 1)));
    ASSERT_NE(shallow, nullptr);
    Size exact, nearest;
    dynamic_cast<SubSamplingInterface&>(*shallow).selectSubSampling(Size(1000, 800), Size(125, 100), exact, nearest);
    EXPECT_EQ(exact.width, 500);
    EXPECT_EQ(nearest.height, 400);
}

TEST_F(MrSidCodecTest, TheImagesGeoReferenceComesFirstThenAWorldFile)
{
    Mg3Request placed;
    placed.height = 50;
    placed.geoRecord = Placement{1000.5, 2000.5, 1};
    auto frame = frameOf(fixture("placed.sid", mg3Fixture(placed).file));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(property, nullptr);
    auto& correlation = dynamic_cast<FormatCodecCorrelation&>(*property);
    EXPECT_NE(dynamic_cast<MrSidCorrelation*>(&correlation), nullptr);
    Point3d position;
    Vector2d size;
    correlation.getPosition(position);
    correlation.getPixelSize(size);
    EXPECT_DOUBLE_EQ(position.x, 1000);
    EXPECT_DOUBLE_EQ(position.y, 2000.5 - 49.5);
    EXPECT_DOUBLE_EQ(size.x, 1);
    EXPECT_DOUBLE_EQ(size.y, 1);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    EXPECT_EQ(set->count(), 1);

    const Bytes plain = mg3Fixture(Mg3Request()).file;
    auto none = frameOf(fixture("plain.sid", plain));
    EXPECT_EQ(none->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    writeText(path("world.sdw"), "10\n0\n0\n-10\n1005\n2995\n");
    auto world = frameOf(fixture("world.sid", plain));
    std::unique_ptr<FormatCodecPropertyInterface> companion(
        world->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(dynamic_cast<MrSidCorrelation*>(companion.get()), nullptr);
    dynamic_cast<FormatCodecCorrelation&>(*companion).getPixelSize(size);
    EXPECT_DOUBLE_EQ(size.x, 10);
}

TEST_F(MrSidCodecTest, AFileTheReaderCannotOpenHasNoFrame)
{
    file_.reset(codec_.newReadImageFile(fileSpec(fixture("junk.sid", Bytes(100, 'm'))), nullptr));
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(file_->numberOfFrames(), 1);
    EXPECT_EQ(file_->newFrame(0), nullptr);
}

// Prefixes and single-byte changes spread over small MG3 and MG2 files
// (the decoders' own tests walk every byte) are read to the end or refused
// with the library's exception.
TEST_F(MrSidCodecTest, DamagedFilesAreReadOrRefusedCleanly)
{
    Mg3Request request;
    request.width = 40;
    request.height = 28;
    request.levels = 1;
    request.subblockSize = 16;
    request.metadata = geoMetadata(Placement{1, 2, 1}, 4326);
    const std::vector<std::pair<std::string, Bytes>> wholes = {
        {"mg3", mg3Fixture(request).file},
        {"mg2", mg2Fixture(24, 20, mg2writer::ColourModel::Gray, Placement{1, 2, 1}).bytes},
    };
    constexpr size_t kPlaces = 40;
    for (const auto& [name, bytes] : wholes) {
        SCOPED_TRACE(name);
        for (size_t i = 0; i < kPlaces; ++i) {
            const size_t at = i * bytes.size() / kPlaces;
            Bytes changed = bytes;
            changed[at] = uint8_t(i % 2 ? 0xFF : ~changed[at]);
            for (const Bytes& damaged : {Bytes(bytes.begin(), bytes.begin() + long(at)), changed})
                readOrRefuse(codec_, fixture("damaged.sid", damaged), name + " at " + std::to_string(at));
        }
    }
}

} // namespace
