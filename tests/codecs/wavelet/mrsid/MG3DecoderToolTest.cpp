// The MG3 image source and decoder tool: scene geometry, the descriptions
// the tool refuses, special pixels and geo coordinates, strips, interrupts
// and enlargements.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitDelegates.h"
#include "tests/codecs/wavelet/mg3encoder/Lifting53.h"
#include "tests/codecs/wavelet/mrsid/MG3DecodeSupport.h"

using namespace mg3encoder;
using mg3test::DecodingSession;

namespace {

EncodedImage adjusted(unsigned levels, const std::function<void(mg3writer::ImageDescription&)>& adjust,
                      uint16_t bands = 1, uint32_t width = 40, uint32_t height = 30)
{
    EncoderOptions o = mg3test::encoderOptions(levels, 16);
    o.adjustDescription = adjust;
    return Mg3Encoder(o).encode(SourceImage::pattern(width, height, bands, SampleType::U8));
}

Sidkit::KitScene sceneAt(const PixelRect& r, int level)
{
    return Sidkit::KitScene(double(r.x0), double(r.y0), double(r.width()), double(r.height()), std::ldexp(1.0, -level));
}

class CountingProgress : public Sidkit::KitProgressDelegate {
public:
    void setProgress(double) override { ++calls; }
    int calls = 0;
};

class InterruptAfter : public Sidkit::KitInterruptDelegate {
public:
    explicit InterruptAfter(int questions) : left(questions) {}
    bool isInterrupted() override { return --left < 0; }
    int left;
};

} // namespace

TEST(MG3DecoderTool, MagnificationsAndLevels)
{
    const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(3, 16)).encode(SourceImage::pattern(100, 60, 1, SampleType::U8));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(session.tool->dimensionsAtMagnification(0.25, w, h), 0);
    EXPECT_EQ(w, 25u);
    EXPECT_EQ(h, 15u);
    ASSERT_EQ(session.tool->dimensionsAtMagnification(1, w, h), 0);
    EXPECT_EQ(w, 100u);
    ASSERT_EQ(session.tool->dimensionsAtMagnification(2, w, h), 0);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 120u);
    ASSERT_EQ(session.tool->dimensionsAtMagnification(0.3, w, h), 0);
    EXPECT_EQ(w, 25u);
    EXPECT_EQ(session.tool->dimensionsAtMagnification(std::ldexp(1.0, 127), w, h), 2020);
    EXPECT_EQ(session.tool->minMagnification(), 0.125);
    EXPECT_EQ(session.tool->maxMagnification(), std::ldexp(1.0, 127));
    EXPECT_EQ(session.tool->width(), 100u);
    EXPECT_EQ(session.tool->sizeOnDisk(), int64_t(e.file.size()));
    EXPECT_EQ(session.imageSource.open(), 2010);
    EXPECT_EQ(session.imageSource.fullImageBytes(), 6000u);
    Sidkit::MG3Rect mapped;
    ASSERT_EQ(session.imageSource.mapRegion(Sidkit::MG3Rect{10, 11, 20, 21}, 1, mapped), 0);
    EXPECT_EQ(mapped, (Sidkit::MG3Rect{5, 5, 10, 10}));
    ASSERT_EQ(session.imageSource.mapRegion(Sidkit::MG3Rect{90, 50, 99, 59}, -1, mapped), 0);
    EXPECT_EQ(mapped, (Sidkit::MG3Rect{180, 100, 199, 119}));
}

TEST(MG3DecoderTool, LevelOffsetAndScenesBeyondTheCrop)
{
    EncoderOptions o = mg3test::encoderOptions(3, 8);
    o.crop = mg3writer::CropBlock{4, 2, 30, 20, 1};
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(70, 50, 1, SampleType::U8, 4));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    EXPECT_EQ(session.imageSource.levelsAvailable(), 2u);
    // Coded level 4 is more than the image has.
    EXPECT_EQ(session.tool->readBegin(sceneAt(PixelRect{0, 0, 1, 1}, 3)), 2009);
    session.tool->readEnd();
    // A scene reaching past the crop decodes the overlap only.
    ASSERT_EQ(session.tool->readBegin(sceneAt(PixelRect{20, 10, 40, 30}, 0)), 0);
    EXPECT_EQ(session.tool->codedLevel(), 1);
    EXPECT_EQ(session.tool->decodeRegion(), (Sidkit::MG3Rect{24, 12, 30, 20}));
    Sidkit::KitSceneBuffer buffer(session.tool->pixelProps(), 21, 21);
    Sidkit::KitSceneBuffer strip = buffer.window(0, 16);
    EXPECT_EQ(session.tool->readStrip(strip, sceneAt(PixelRect{20, 10, 40, 25}, 0)), 0);
    EXPECT_EQ(buffer.sampleRow(0, 0)[0], e.expected[1][0].at(24, 12));
    EXPECT_EQ(buffer.sampleRow(0, 8)[6], e.expected[1][0].at(30, 20));
    EXPECT_EQ(session.tool->readEnd(), 0);
    // Entirely outside.
    EXPECT_EQ(session.tool->readBegin(sceneAt(PixelRect{40, 30, 41, 31}, 0)), 2009);
    session.tool->readEnd();
}

TEST(MG3DecoderTool, StripsOfSixteenRows)
{
    const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(2, 16)).encode(SourceImage::pattern(30, 120, 1, SampleType::U8));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    EXPECT_EQ(session.tool->stripHeight(), 16u);
    CountingProgress progress;
    session.tool->setProgressDelegate(&progress);
    const PixelRect rect{0, 10, 29, 109};
    mg3writer::Bytes decoded;
    ASSERT_EQ(session.read(rect, 0, decoded), 0);
    EXPECT_EQ(progress.calls, 7);
    EXPECT_EQ(decoded, interleavedSamples(e.expected[0], SampleType::U8, rect));
}

TEST(MG3DecoderTool, DescriptionsTheToolRefuses)
{
    auto readStatus = [](const EncodedImage& e) {
        DecodingSession session(e.file);
        if (session.status != 0)
            return session.status;
        mg3writer::Bytes decoded;
        return session.read(session.whole(0), 0, decoded);
    };
    // Colour-transform codes without a lifting, or on fewer than three bands.
    for (uint8_t code : {0, 2, 3, 5, 11, 14, 200})
        EXPECT_EQ(readStatus(adjusted(2, [&](mg3writer::ImageDescription& d) { d.parameterL = code; }, 3)), 2009)
            << int(code);
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.parameterL = 10; }, 1)), 2009);
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.parameterL = 4; }, 2)), 2009);
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.parameterL = 1; }, 3)), 0);
    // Parameters M and N.
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.parameterM = 1; })), 2009);
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.parameterN = 1; })), 2009);
    // A 32-bit sample type opens in the image source; the tool refuses it.
    {
        const EncodedImage e = adjusted(2, [](mg3writer::ImageDescription& d) {
            d.sampleCode = mg3writer::SampleCode::U32;
        });
        DecodingSession session(e.file);
        EXPECT_EQ(session.status, Sidkit::MG3StatusUnsupportedSampleType);
        EXPECT_TRUE(session.imageSource.isOpen());
    }
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.colourSpace = 2; })), 50019);
    // Crops that are empty or leave the image at their level offset.
    const mg3writer::CropBlock crops[] = {{10, 10, 5, 20, 0}, {0, 0, 40, 29, 0},  {-1, 0, 10, 10, 0},
                                          {0, 0, 20, 15, 1},  {0, 0, 19, 14, 3}, {0, 5, 10, 4, 0}};
    for (const mg3writer::CropBlock& crop : crops)
        EXPECT_EQ(readStatus(adjusted(2, [&](mg3writer::ImageDescription& d) { d.crop = crop; })), 2001)
            << crop.x0 << "," << crop.y0 << "-" << crop.x1 << "," << crop.y1 << "/" << int(crop.levelOffset);
    EXPECT_EQ(readStatus(adjusted(2, [](mg3writer::ImageDescription& d) { d.crop = {0, 0, 19, 14, 1}; })), 0);
    // An output of two rows or columns cannot be pipelined.
    EXPECT_EQ(readStatus(Mg3Encoder(mg3test::encoderOptions(1, 8)).encode(SourceImage::pattern(2, 9, 1, SampleType::U8))), 2009);
    EXPECT_EQ(readStatus(Mg3Encoder(mg3test::encoderOptions(0, 8)).encode(SourceImage::pattern(9, 2, 1, SampleType::U8))), 2009);
    EXPECT_EQ(readStatus(Mg3Encoder(mg3test::encoderOptions(0, 8)).encode(SourceImage::pattern(3, 3, 1, SampleType::U8))), 0);
}

TEST(MG3DecoderTool, SpecialPixelsAndGeoCoordinates)
{
    mg3writer::Mg3ContainerWriter writer;
    EncoderOptions o = mg3test::encoderOptions(1, 16);
    const EncodedImage e = Mg3Encoder(o).encodeInto(writer, SourceImage::pattern(20, 20, 3, SampleType::U8));
    mg3writer::GeoRecord geo;
    geo.numbers = mg3writer::GeoRecord::position(500000.5, 4100000.25, 0.5, 0.75);
    geo.noDataPixel = mg3writer::GeoPixel::of(mg3writer::GeoSampleCode::U8, {1, 2, 3});
    geo.backgroundPixel = mg3writer::GeoPixel::of(mg3writer::GeoSampleCode::U8, {250, 251, 252});
    writer.geoPacket(0, geo);
    DecodingSession session(writer.bytes());
    ASSERT_EQ(session.status, 0);
    ASSERT_TRUE(session.tool->backgroundPixel());
    EXPECT_EQ(session.tool->backgroundPixel()->sample(2).value(), 252);
    ASSERT_TRUE(session.tool->noDataPixel());
    EXPECT_EQ(session.tool->noDataPixel()->sample(0).value(), 1);
    const Sidkit::KitGeoCoord& coord = session.tool->geoCoord();
    EXPECT_EQ(coord.x(), 500000.5);
    EXPECT_EQ(coord.y(), 4100000.25);
    EXPECT_EQ(coord.xResolution(), 0.5);
    EXPECT_EQ(coord.yResolution(), -0.75);
    EXPECT_EQ(coord.xRotation(), 0);
    EXPECT_EQ(session.tool->pixelProps().colorSpace(), Sidkit::KitColorSpaceRGB);
    EXPECT_EQ(session.tool->minimumSample().sample(0).value(), 0);
    EXPECT_EQ(session.tool->maximumSample().sample(0).value(), 255);
    // A special pixel of another sample type than the image's is refused.
    mg3writer::Mg3ContainerWriter other;
    Mg3Encoder(o).encodeInto(other, SourceImage::pattern(20, 20, 3, SampleType::U8));
    geo.backgroundPixel = mg3writer::GeoPixel::of(mg3writer::GeoSampleCode::U16, {250, 251, 252});
    other.geoPacket(0, geo);
    EXPECT_EQ(DecodingSession(other.bytes()).status, Sidkit::KitStatusPixelMismatch);
}

TEST(MG3DecoderTool, InterruptEndsTheStrip)
{
    const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(1, 8)).encode(SourceImage::pattern(40, 40, 1, SampleType::U8));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    InterruptAfter interrupt(1);
    session.tool->setInterruptDelegate(&interrupt);
    mg3writer::Bytes decoded;
    // The kit asks before the strip, the decoder after the first subblock.
    EXPECT_EQ(session.read(session.whole(0), 0, decoded), Sidkit::KitStatusInterrupted);
    InterruptAfter never(1 << 30);
    session.tool->setInterruptDelegate(&never);
    ASSERT_EQ(session.read(session.whole(0), 0, decoded), 0);
    EXPECT_EQ(decoded, interleavedSamples(e.expected[0], SampleType::U8, session.whole(0)));
}

TEST(MG3DecoderTool, EnlargementsInterpolate)
{
    const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(2, 16)).encode(SourceImage::pattern(23, 18, 1, SampleType::U8, 6));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    IntPlane image = e.source.bands[0];
    for (int level = -1; level >= -2; --level) {
        // One more level whose detail bands are all zero.
        const uint32_t w = image.width, h = image.height;
        image = inverseLevel(image, IntPlane(w, h), IntPlane(w, h), IntPlane(w, h), 2 * w, 2 * h);
        const PixelRect all = session.whole(level);
        ASSERT_EQ(all.width(), int64_t(image.width));
        ASSERT_EQ(all.height(), int64_t(image.height));
        mg3writer::Bytes decoded;
        ASSERT_EQ(session.read(all, level, decoded), 0);
        const BandPlanes clamped = clampedPlanes({image}, 0, 255);
        EXPECT_EQ(decoded, interleavedSamples(clamped, SampleType::U8, all)) << "level " << level;
        const PixelRect part{3, 5, all.x1 - 7, all.y1 - 2};
        ASSERT_EQ(session.read(part, level, decoded), 0);
        EXPECT_EQ(decoded, interleavedSamples(clamped, SampleType::U8, part)) << "level " << level;
    }
}

TEST(MG3DecoderTool, StreamKeptOpenDecodesAlike)
{
    EncoderOptions o = mg3test::encoderOptions(2, 16);
    o.colourCode = 7;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(50, 45, 3, SampleType::U16, 3));
    DecodingSession session(e.file, 0, 2, Sidkit::MG3FileSimpleContainer::KeepStreamOpen);
    ASSERT_EQ(session.status, 0);
    EXPECT_TRUE(session.container.stream().isOpen());
    for (int level = 0; level <= 2; ++level) {
        mg3writer::Bytes decoded;
        ASSERT_EQ(session.read(session.whole(level), level, decoded), 0);
        EXPECT_EQ(decoded, interleavedSamples(e.expected[size_t(level)], SampleType::U16, session.whole(level)));
    }
    EXPECT_TRUE(session.container.stream().isOpen());
}
