// The MG3 single-image reader on containers of the test-side writers: the
// description it gives the kit (size, pixel, magnifications, geo-reference
// and special pixels from the metadata and the geo record, in their order
// of precedence), lossless pixels at every level, the memory mode's plane
// index, and the images and metadata it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsid/MG3SingleImageReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"
#include "platform/sidkit/KitOMemStream.h"
#include "tests/codecs/wavelet/mrsid/MrSIDFixtures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

using namespace Sidkit;
using namespace mrsidtest;

namespace {

using Bytes = mg3writer::Bytes;

// A reader of image 0 of the bytes over a container of its own.
struct OpenedImage {
    // The bytes are copied into a memory stream that is handed over to the reader, so the argument
    // may be a temporary. The result is kept, not asserted, because many tests expect a refusal.
    explicit OpenedImage(const Bytes& bytes, int memoryMode = 1) : reader(MG3SingleImageReader::create())
    {
        status =
            reader->openStream(std::make_unique<KitOMemStream>(std::vector<unsigned char>(bytes.begin(), bytes.end())),
                               0, nullptr, memoryMode, 3);
    }
    KitReference<MG3SingleImageReader> reader;
    // Stays at -1 until openStream has answered, so it cannot be mistaken for success.
    int status = -1;
};

// A container of one image described as given, with opaque plane data: what
// the reader describes needs no decoding.
Bytes describedImage(const std::function<void(mg3writer::ImageDescription&)>& change,
                     const std::optional<Bytes>& metadata = std::nullopt,
                     const std::optional<mg3writer::GeoRecord>& geo = std::nullopt)
{
    mg3writer::Mg3ContainerWriter writer;
    mg3writer::ImageDescription description = mg3writer::ImageDescription::of(80, 60, 1, 2);
    // The change is applied before the image is written; later edits to the description would not
    // reach the file.
    change(description);
    // An empty planeset is enough because the reader sets up its plane source at the first decode,
    // not when it opens.
    writer.image(0, description, mg3writer::Planeset{});
    // Metadata and geo packets are written only when given, so a test can tell a missing packet
    // from one with contents.
    if (metadata)
        writer.classicalMetadataPacket(0, *metadata);
    if (geo)
        writer.geoPacket(0, *geo);
    return writer.bytes();
}

TEST(MG3SingleImageReaderTest, LosslessImagesReadAsTheirSourceAtEveryLevel)
{
    const struct {
        const char* name;
        uint16_t bands;
        mg3encoder::SampleType type;
        int colorSpace;
        KitDataType kitType;
    } cases[] = {
        {"gray 8-bit", 1, mg3encoder::SampleType::U8, KitColorSpaceGrayscale, KitDataTypeUint8},
        {"gray 16-bit", 1, mg3encoder::SampleType::U16, KitColorSpaceGrayscale, KitDataTypeUint16},
        {"RGB", 3, mg3encoder::SampleType::U8, KitColorSpaceRGB, KitDataTypeUint8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mg3Request request;
        // Odd sizes make the halving round at several levels: rounding up, the width goes 101, 51,
        // 26, 13 and the height 67, 34, 17, 9.
        request.width = 101;
        request.height = 67;
        request.bands = c.bands;
        request.type = c.type;
        request.levels = 3;
        const Mg3Fixture fixture = mg3Fixture(request);
        OpenedImage opened(fixture.file);
        ASSERT_EQ(opened.status, 0);
        MG3SingleImageReader& reader = *opened.reader;
        EXPECT_EQ(reader.width(), 101u);
        EXPECT_EQ(reader.height(), 67u);
        EXPECT_EQ(reader.pixelProps().colorSpace(), c.colorSpace);
        EXPECT_EQ(reader.pixelProps().bands(), c.bands);
        EXPECT_EQ(reader.pixelProps().dataType(), c.kitType);
        EXPECT_EQ(reader.resolutionLevels(), 3);
        // The smallest magnification follows from the levels: three halvings give 1/8 = 0.125. The
        // largest is 2^20 and does not depend on them.
        EXPECT_DOUBLE_EQ(reader.minMagnification(), 0.125);
        EXPECT_DOUBLE_EQ(reader.maxMagnification(), 1048576.0);
        // The fixture carries no placement, so the reader reports a default one and marks it as
        // such.
        EXPECT_TRUE(reader.geoCoord().isImplicitDefault());
        EXPECT_EQ(reader.sizeOnDisk(), int64_t(fixture.file.size()));
        EXPECT_EQ(reader.stripHeight(), 64u);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const mg3encoder::PixelRect whole = wholeAt(reader, level);
            // The size is settled before the samples are compared, so a wrong level size shows up
            // as that and not as a long list of differing bytes.
            ASSERT_EQ(whole.width(), int64_t(fixture.image.expected[size_t(level)][0].width));
            int status = -1;
            const Bytes samples = readScene(reader, whole, level, status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(samples, mg3encoder::interleavedSamples(fixture.image.expected[size_t(level)], c.type, whole));
        }
        // By now samples have been decoded, and the plane source that is null after opening
        // exists.
        ASSERT_NE(reader.planeSource(), nullptr);
    }
}

TEST(MG3SingleImageReaderTest, ACroppedImageShowsItsCropRectangle)
{
    Mg3Request request;
    request.width = 120;
    request.height = 90;
    // The corners belong to the crop: columns 10..99 make 90 and rows 6..69 make 64, the size the
    // reader must report in place of 120 by 90.
    request.crop = mg3writer::CropBlock{10, 6, 99, 69, 0};
    const Mg3Fixture fixture = mg3Fixture(request);
    OpenedImage opened(fixture.file);
    ASSERT_EQ(opened.status, 0);
    EXPECT_EQ(opened.reader->width(), 90u);
    EXPECT_EQ(opened.reader->height(), 64u);
    int status = -1;
    const Bytes samples = readScene(*opened.reader, wholeAt(*opened.reader, 0), 0, status);
    ASSERT_EQ(status, 0);
    // The expected samples are cut from the uncropped source, so the reader's pixel (0, 0) has to
    // be the source's pixel (10, 6).
    EXPECT_EQ(samples, mg3encoder::interleavedSamples(fixture.image.source.bands, mg3encoder::SampleType::U8,
                                                      mg3encoder::PixelRect{10, 6, 99, 69}));
}

TEST(MG3SingleImageReaderTest, ColourSpacesAndSampleTypesWithoutAKitPixelAreRefused)
{
    // The refusal comes at opening, before any decoding. Colour spaces and sample codes have
    // separate statuses, 50601 and 50602, so the two loops cannot pass for each other's reason.
    for (uint8_t colour : {4, 8, 9, 12}) {
        SCOPED_TRACE("colour space code " + std::to_string(colour));
        EXPECT_EQ(OpenedImage(describedImage([&](mg3writer::ImageDescription& d) { d.colourSpace = colour; })).status,
                  50601);
    }
    for (uint8_t code : {64, 63, 24, 48, 12}) {
        SCOPED_TRACE("sample code " + std::to_string(code));
        EXPECT_EQ(OpenedImage(describedImage([&](mg3writer::ImageDescription& d) { d.sampleCode = code; })).status,
                  50602);
    }
    // The counterpart to the refusals: signed 16-bit samples do have a kit type. The temporary
    // image lives to the end of the full expression, so the chained calls are valid.
    EXPECT_EQ(
        OpenedImage(describedImage([](mg3writer::ImageDescription& d) { d.sampleCode = mg3writer::SampleCode::S16; }))
            .reader->pixelProps()
            .dataType(),
        KitDataTypeSint16);
}

mg3writer::GeoRecord geoRecord(double x, double y, double xResolution, double yResolution)
{
    mg3writer::GeoRecord geo;
    // Fills in the position numbers alone; the record names no coordinate system, which is why the
    // tests below look for that in the metadata.
    geo.numbers = mg3writer::GeoRecord::position(x, y, xResolution, yResolution);
    return geo;
}

TEST(MG3SingleImageReaderTest, TheGeoRecordsNumbersWinOverTheMetadatasAndKeepItsCoordinateSystem)
{
    const Bytes metadata = geoMetadata(Placement{500, 600, 3}, 26912);
    const auto noChange = [](mg3writer::ImageDescription&) {};
    {
        // Metadata and record disagree on every number, 500, 600 and 3 against 100.5, 200.5 and 2,
        // so each value shows which source it came from.
        OpenedImage both(describedImage(noChange, metadata, geoRecord(100.5, 200.5, 2, 2)));
        ASSERT_EQ(both.status, 0);
        const KitGeoCoord& geo = both.reader->geoCoord();
        EXPECT_DOUBLE_EQ(geo.x(), 100.5);
        EXPECT_DOUBLE_EQ(geo.y(), 200.5);
        EXPECT_DOUBLE_EQ(geo.xResolution(), 2);
        // The record holds a vertical resolution of +2 and the reader gives -2, because rows run
        // downwards while y grows upwards.
        EXPECT_DOUBLE_EQ(geo.yResolution(), -2);
        EXPECT_EQ(geo.wkt(), "EPSG:26912");
    }
    {
        OpenedImage metadataOnly(describedImage(noChange, metadata));
        ASSERT_EQ(metadataOnly.status, 0);
        EXPECT_DOUBLE_EQ(metadataOnly.reader->geoCoord().x(), 500);
        EXPECT_DOUBLE_EQ(metadataOnly.reader->geoCoord().yResolution(), -3);
    }
    {
        OpenedImage recordOnly(describedImage(noChange, std::nullopt, geoRecord(7, 8, 0.5, -0.5)));
        ASSERT_EQ(recordOnly.status, 0);
        EXPECT_FALSE(recordOnly.reader->geoCoord().isImplicitDefault());
        // A value that is already negative stays as it is: -0.5 is not turned into +0.5. The sign
        // is made negative, not flipped.
        EXPECT_DOUBLE_EQ(recordOnly.reader->geoCoord().yResolution(), -0.5);
        EXPECT_EQ(recordOnly.reader->geoCoord().wkt(), "");
    }
}

// The background pixel: the default-data record, for 8-bit images the
// no-data record, then the geo record's pixel B; the no-data pixel: the
// transparent-data record, then pixel A.
TEST(MG3SingleImageReaderTest, SpecialPixelsComeFromTheMetadataThenFromTheGeoRecord)
{
    // The four sources carry different values, 4000 and 9 in the record, 12 and 33 in the
    // metadata, so the sample read back tells which one was used.
    mg3writer::GeoRecord pixels;
    pixels.backgroundPixel = mg3writer::GeoPixel::of(mg3writer::GeoSampleCode::U16, {4000});
    pixels.noDataPixel = mg3writer::GeoPixel::of(mg3writer::GeoSampleCode::U16, {9});
    const auto sixteenBits = [](mg3writer::ImageDescription& d) {
        d.sampleCode = mg3writer::SampleCode::U16;
        d.maximum = 65535;
    };
    const Bytes noData = mg3writer::MrsidMetadataWriter().u16("IMAGE::NO_DATA_VALUE", {12}).endOfMetadata();
    const Bytes transparent =
        mg3writer::MrsidMetadataWriter().u16("IMAGE::TRANSPARENT_DATA_VALUE", {33}).endOfMetadata();
    {
        // In an 8-bit image the no-data record of 12 becomes the background pixel, and the no-data
        // pixel itself stays unset.
        OpenedImage eightBit(describedImage([](mg3writer::ImageDescription&) {}, noData));
        ASSERT_EQ(eightBit.status, 0);
        ASSERT_NE(eightBit.reader->backgroundPixel(), nullptr);
        EXPECT_EQ(eightBit.reader->backgroundPixel()->sample(0).value(), 12);
        EXPECT_EQ(eightBit.reader->noDataPixel(), nullptr);
    }
    {
        // With 16-bit samples the same no-data record is passed over, so the background is the geo
        // record's 4000 and the no-data pixel its 9.
        OpenedImage withPixelB(describedImage(sixteenBits, noData, pixels));
        ASSERT_EQ(withPixelB.status, 0);
        ASSERT_NE(withPixelB.reader->backgroundPixel(), nullptr);
        EXPECT_EQ(withPixelB.reader->backgroundPixel()->sample(0).value(), 4000);
        ASSERT_NE(withPixelB.reader->noDataPixel(), nullptr);
        EXPECT_EQ(withPixelB.reader->noDataPixel()->sample(0).value(), 9);
    }
    {
        // Without the geo record no background is left. This shows that the 12 is ignored for
        // 16-bit images and not merely outranked by pixel B.
        OpenedImage withoutPixelB(describedImage(sixteenBits, noData));
        ASSERT_EQ(withoutPixelB.status, 0);
        EXPECT_EQ(withoutPixelB.reader->backgroundPixel(), nullptr);
    }
    {
        // Both sources offer a no-data pixel here, and the metadata's 33 wins over the geo
        // record's 9.
        OpenedImage transparentWins(describedImage(sixteenBits, transparent, pixels));
        ASSERT_EQ(transparentWins.status, 0);
        ASSERT_NE(transparentWins.reader->noDataPixel(), nullptr);
        EXPECT_EQ(transparentWins.reader->noDataPixel()->sample(0).value(), 33);
    }
}

TEST(MG3SingleImageReaderTest, TheMemoryModeChoosesThePlaneIndexAtTheFirstDecode)
{
    const Mg3Fixture fixture = mg3Fixture(Mg3Request());
    const struct {
        int memoryMode;
        int status;
        int model;
    } cases[] = {{1, 0, MG3FileSimplePlaneSource::FullIndex},
                 {2, 0, MG3FileSimplePlaneSource::PartialIndex},
                 {3, 0, MG3FileSimplePlaneSource::FullIndex},
                 {4, 0, MG3FileSimplePlaneSource::FullIndex},
                 {5, 50603, 0}};
    // Opening succeeds for all five modes, even the unsupported 5, which fails with 50603 once
    // samples are asked for. Of the others, mode 2 alone selects the partial index.
    for (const auto& c : cases) {
        SCOPED_TRACE("memory mode " + std::to_string(c.memoryMode));
        OpenedImage opened(fixture.file, c.memoryMode);
        ASSERT_EQ(opened.status, 0);
        EXPECT_EQ(opened.reader->planeSource(), nullptr);
        int status = -1;
        const mg3encoder::PixelRect whole = wholeAt(*opened.reader, 0);
        const Bytes samples = readScene(*opened.reader, whole, 0, status);
        ASSERT_EQ(status, c.status);
        // After a refused decode there is no plane source to rely on, so the checks below are
        // skipped.
        if (status != 0)
            continue;
        EXPECT_EQ(opened.reader->planeSource()->memoryModel(), c.model);
        EXPECT_EQ(samples,
                  mg3encoder::interleavedSamples(fixture.image.source.bands, mg3encoder::SampleType::U8, whole));
    }
}

TEST(MG3SingleImageReaderTest, MetadataThatCannotBeReadFailsTheImage)
{
    mg3writer::Mg3ContainerWriter pastItsPayload;
    pastItsPayload.image(0, mg3writer::ImageDescription::of(80, 60, 1, 2), mg3writer::Planeset{});
    // The payload holds three bytes but declares a length of 1000, so reading it would run past
    // its end.
    pastItsPayload.metadataPacket(1, 0, 0, mg3writer::metadataPayload({1, 2, 3}, 1000));
    EXPECT_NE(OpenedImage(pastItsPayload.bytes()).status, 0);

    // Here the packet is well formed and one record inside it is not. That record is not skipped;
    // the whole image fails to open with 50505.
    const Bytes badRecord =
        mg3writer::MrsidMetadataWriter().raw("IMAGE::ODD", 77, 1, {1}, {1, 2, 3, 4}).endOfMetadata();
    EXPECT_EQ(OpenedImage(describedImage([](mg3writer::ImageDescription&) {}, badRecord)).status, 50505);
}

TEST(MG3SingleImageReaderTest, AFileOpensWithItsWorldFileAndNamesItsInput)
{
    lumora_test::ScratchFolder folder;
    const std::string path = folder.path("tile.SID");
    lumora_test::writeBytes(path, mg3Fixture(Mg3Request()).file);
    // The six lines of a world file are the x scale, two rotations, the y scale, and the x and y
    // of the upper left pixel's centre. The upper-case .SDW has to be found next to the upper-case
    // .SID.
    lumora_test::writeText(folder.path("tile.SDW"), "4\n0\n0\n-4\n1000\n2000\n");
    KitReference<MG3SingleImageReader> reader(MG3SingleImageReader::create());
    ASSERT_EQ(reader->openFile(path, 0, true, 1, 3), 0);
    EXPECT_DOUBLE_EQ(reader->geoCoord().x(), 1000);
    EXPECT_DOUBLE_EQ(reader->geoCoord().xResolution(), 4);
    const KitMetadataDatabase& metadata = static_cast<const KitImage&>(*reader).metadata();
    ASSERT_NE(metadata.record("IMAGE::INPUT_NAME"), nullptr);
    // The record holds the path exactly as it was passed to openFile, folder included.
    EXPECT_EQ(metadata.record("IMAGE::INPUT_NAME")->textValue(0), path);
    KitReference<MG3SingleImageReader> absent(MG3SingleImageReader::create());
    // A file that does not exist gives a status of its own, 50613, on a reader that has not opened
    // anything before.
    EXPECT_EQ(absent->openFile(folder.path("none.sid"), 0, false, 1, 3), 50613);
}

} // namespace
