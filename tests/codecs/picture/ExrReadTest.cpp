// Reading OpenEXR files written here by the OpenEXR library itself:
// detection, frames of composite and other channels, rows of scan-line and
// tiled files, level choice, properties, side files and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include "codecs/picture/exr/ExrFormatCodec.h"
#include "codecs/picture/exr/ExrProperty.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Pixel (x, y) of the test pictures, distinct everywhere.
Imf::Rgba testPixel(int x, int y, float level = 0)
{
    // The steps of a quarter and a half fit a half float exactly at the sizes used here, so tests
    // can compare without tolerance. Pixel (2, 1) of level 0 is 0.5, 0.5, 3, 0.75. Alpha depends
    // on the level alone and so shows which level a pixel came from.
    return Imf::Rgba(half(x * 0.25f + level), half(y * 0.5f), half(float(x + y)), half(level + 0.75f));
}

// The name is not copied, so it has to outlive the struct; the tests pass string literals.
struct Channel {
    const char* name;
    Imf::PixelType type;
};

// The sample of a channel at (x, y) as float, different for every channel.
float channelValue(int channel, int x, int y) { return float(channel * 1000 + y * 16 + x); }

// Fixture that writes its own input with the OpenEXR library and reads it through the codec under
// test. The three writers return the full path, which is what open expects. Pixels are numbered
// from the top left corner of the data, whatever the data window's origin.
class ExrReadTest : public ScratchSessionTest {
protected:
    // A scan-line RGBA file over the data window (x0, y0) .. (x0 + w - 1, y0 + h - 1).
    std::string writeRgba(const std::string& name, int x0, int y0, int w, int h, Imf::RgbaChannels channels,
                          Imf::LineOrder order = Imf::INCREASING_Y)
    {
        // The display window is made larger than the data window so that a reader using the wrong
        // one is noticed. For origin (5, 3) and 7 by 4 pixels the data span (5, 3) to (11, 6) and
        // the display (0, 0) to (15, 8). Both corners of a box are inclusive.
        Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(x0 + w + 3, y0 + h + 1)),
                           Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x0 + w - 1, y0 + h - 1)), 1,
                           Imath::V2f(0, 0), 1, order);
        Imf::addChromaticities(header, Imf::Chromaticities());
        std::vector<Imf::Rgba> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.push_back(testPixel(x, y));
        Imf::RgbaOutputFile out(path(name).c_str(), header, channels);
        // OpenEXR finds a pixel at base + x + y * w, with x and y in data window coordinates.
        // Moving the base back by y0 * w + x0 puts the window's first pixel on element 0: for (5,
        // 3) and width 7 the shift is 26, and 5 + 3 * 7 = 26.
        out.setFrameBuffer(pixels.data() - (y0 * w + x0), 1, size_t(w));
        // The pixels are taken from the frame buffer, so that has to be set first. The file is
        // finished only when out is destroyed on return, which is before a caller can open the
        // path.
        out.writePixels(h);
        return path(name);
    }

    // A scan-line file of the given channels, their samples channelValue.
    std::string writeChannels(const std::string& name, int w, int h, const std::vector<Channel>& channels)
    {
        Imf::Header header(w, h);
        for (const Channel& c : channels)
            header.channels().insert(c.name, Imf::Channel(c.type));
        // The frame buffer keeps plain pointers into these inner vectors until writePixels has
        // run. When the outer vector grows, the inner ones are moved and their storage stays where
        // it is, so the pointers remain valid.
        std::vector<std::vector<char>> buffers;
        Imf::FrameBuffer frameBuffer;
        for (size_t i = 0; i < channels.size(); ++i) {
            const size_t bytes = channels[i].type == Imf::HALF ? 2 : 4;
            buffers.emplace_back(size_t(w) * size_t(h) * bytes);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    char* at = buffers.back().data() + (size_t(y) * size_t(w) + size_t(x)) * bytes;
                    // The number that goes into the value is the position in the channels
                    // argument. OpenEXR keeps channels sorted by name, so a test that reads frames
                    // in file order has to map them back to this position.
                    const float v = channelValue(int(i), x, y);
                    if (channels[i].type == Imf::HALF) {
                        // A half holds whole numbers exactly up to 2048, so half channels should
                        // come early in the list: position 1 gives values from 1000, position 3
                        // would already be rounded.
                        const half s(v);
                        std::memcpy(at, &s, 2);
                    } else if (channels[i].type == Imf::FLOAT) {
                        std::memcpy(at, &v, 4);
                    } else {
                        const unsigned int s = static_cast<unsigned int>(v);
                        std::memcpy(at, &s, 4);
                    }
                }
            // Slice::Make works out the base address from the data window, given the bytes between
            // pixels and between rows.
            frameBuffer.insert(channels[i].name,
                               Imf::Slice::Make(channels[i].type, buffers.back().data(), header.dataWindow(), bytes,
                                                bytes * size_t(w)));
        }
        Imf::OutputFile out(path(name).c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(h);
        return path(name);
    }

    // A tiled RGBA file whose every level is filled with testPixel(x, y, level).
    std::string writeTiled(const std::string& name, int side, Imf::LevelMode mode)
    {
        // Tiles are 64 by 64, and each level is half the one before, rounded down but at least 1.
        // A side of 128 gives levels of 128, 64, 32 and so on to 1.
        Imf::TiledRgbaOutputFile out(path(name).c_str(), side, side, 64, 64, mode, Imf::ROUND_DOWN, Imf::WRITE_RGBA);
        for (int ly = 0; ly < out.numYLevels(); ++ly)
            for (int lx = 0; lx < out.numXLevels(); ++lx) {
                // A mipmap file shrinks both sides together, so only levels with equal numbers
                // exist in it. A ripmap file has every combination of the two.
                if (mode == Imf::MIPMAP_LEVELS && lx != ly)
                    continue;
                if (mode == Imf::ONE_LEVEL && (lx || ly))
                    continue;
                const int w = out.levelWidth(lx), h = out.levelHeight(ly);
                std::vector<Imf::Rgba> pixels;
                // The level goes into the pixel as lx * 10 + ly, so level (1, 2) is 12 and cannot
                // be mistaken for (2, 1), which is 21.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        pixels.push_back(testPixel(x, y, float(lx * 10 + ly)));
                out.setFrameBuffer(pixels.data(), 1, size_t(w));
                // The tile ranges include their last index, hence the - 1. Each level needs its
                // own frame buffer set before its tiles are written.
                out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
            }
        return path(name);
    }

    std::unique_ptr<ReadImageFileInterface> open(const std::string& file)
    {
        // The codec returns a pointer that the caller owns. A file it refuses makes it throw
        // instead, so tests expecting a refusal wrap this call in a try block.
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }

    EXRFormatCodec codec_;
};

Imf::Rgba rgbaAt(const std::vector<unsigned char>& row, int x)
{
    Imf::Rgba pixel;
    // A pixel is four halves, 8 bytes in all. Copying avoids any demand on the alignment of the
    // row's bytes. The caller has to keep x inside the row.
    std::memcpy(&pixel, row.data() + size_t(x) * 8, 8);
    return pixel;
}

// Compares exactly, without tolerance, which works because the test values need no rounding. The
// text given as where names the pixel in a failure message.
void expectPixel(const Imf::Rgba& got, const Imf::Rgba& want, const std::string& where)
{
    EXPECT_EQ(float(got.r), float(want.r)) << where;
    EXPECT_EQ(float(got.g), float(want.g)) << where;
    EXPECT_EQ(float(got.b), float(want.b)) << where;
    EXPECT_EQ(float(got.a), float(want.a)) << where;
}

template <typename Property>
const Property* findProperty(FormatCodecPropertySetIterator& set)
{
    // Every search starts the set again, so searches can be made in any order on one set. The
    // first entry of the wanted type is returned, or null if there is none. Callers do not delete
    // the result and use it only while the set exists.
    for (set.start(); !set.isDone(); set.next())
        if (const Property* p = dynamic_cast<const Property*>(set.current()))
            return p;
    return nullptr;
}

TEST_F(ExrReadTest, DetectionLooksAtTheMagicNumber)
{
    // The second entry differs from the first only in its fourth byte, so all four bytes have to
    // be compared. The last two are shorter than the magic number and must be turned down without
    // reading past their end.
    struct Case {
        std::vector<unsigned char> bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {{0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}, ImageFormatCodec::Decodable},
        {{0x76, 0x2F, 0x31, 0x02, 2, 0, 0, 0}, ImageFormatCodec::NotThisFormat},
        {{0x76, 0x2F, 0x31}, ImageFormatCodec::NotThisFormat},
        {{}, ImageFormatCodec::NotThisFormat},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string file = fixture("probe" + std::to_string(i) + ".exr", cases[i].bytes);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), cases[i].expected) << i;
    }
    // Detection answers for a missing file instead of throwing, unlike opening one.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.exr")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(writeRgba("real.exr", 0, 0, 2, 2, Imf::WRITE_RGBA)), nullptr),
              ImageFormatCodec::Decodable);
}

// Rows come out top first whatever order the file stores them in, and the
// data window's offset does not shift them.
TEST_F(ExrReadTest, RgbaScanLineFileIsOneHalfFloatFrame)
{
    for (Imf::LineOrder order : {Imf::INCREASING_Y, Imf::DECREASING_Y}) {
        SCOPED_TRACE(order);
        auto file = open(writeRgba("rgba.exr", 5, 3, 7, 4, Imf::WRITE_RGBA, order));
        ASSERT_EQ(file->numberOfFrames(), 1);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        // The size is that of the data window, 4 rows of 7 pixels, and not the 16 by 9 of the
        // display window that writeRgba sets for these arguments.
        EXPECT_EQ(rows, 4);
        EXPECT_EQ(columns, 7);
        EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb16f);
        EXPECT_EQ(frame->dataType(), DataModel::SixtyFourBit);
        EXPECT_EQ(frame->bitsUsedPerPixel(), 64);
        EXPECT_EQ(frame->sampleFormat(), DataModel::HalfFloat);
        EXPECT_EQ(frame->orientation(), ReadImageFileFrameInterface::TopLeft);
        EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
        EXPECT_FALSE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        EXPECT_EQ(iterator->rowBytes(), 7 * 8);
        const auto data = readRows(*iterator);
        ASSERT_EQ(data.size(), 4u);
        // Expected pixels count from 0 although the window starts at (5, 3), and row 0 is the top
        // one even in the file stored in decreasing order.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                expectPixel(rgbaAt(data[size_t(y)], x), testPixel(x, y), std::to_string(x) + "," + std::to_string(y));
        // A frame number outside the range gives null, not an exception, on either side.
        EXPECT_EQ(file->newFrame(1), nullptr);
        EXPECT_EQ(file->newFrame(-1), nullptr);
    }
}

// Missing channels are filled (alpha 1) and luminance becomes gray RGB.
TEST_F(ExrReadTest, PartialAndLuminanceFilesAreFilledOut)
{
    struct Case {
        Imf::RgbaChannels channels;
        bool gray;
    } cases[] = {{Imf::WRITE_RGB, false}, {Imf::WRITE_Y, true}};
    for (const Case& c : cases) {
        auto file = open(writeRgba("part.exr", 0, 0, 3, 2, c.channels));
        ASSERT_EQ(file->numberOfFrames(), 1);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb16f);
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        const auto data = readRows(*iterator);
        ASSERT_EQ(data.size(), 2u);
        // The last pixel of the 3 by 2 image is examined. Its alpha was 0.75 when written, but
        // neither channel choice stores alpha, so the reader must supply 1.
        const Imf::Rgba pixel = rgbaAt(data[1], 2);
        EXPECT_EQ(float(pixel.a), 1.0f);
        // The luminance value depends on the weights used in writing, so only the equality of the
        // three colours is checked.
        if (c.gray) {
            EXPECT_EQ(float(pixel.r), float(pixel.g));
            EXPECT_EQ(float(pixel.g), float(pixel.b));
        } else {
            expectPixel(pixel, Imf::Rgba(testPixel(2, 1).r, testPixel(2, 1).g, testPixel(2, 1).b, 1), "rgb");
        }
    }
}

TEST_F(ExrReadTest, FramesFollowTheChannelGroups)
{
    // Colour channels share one composite frame, and each other channel gets a frame of its own.
    // R, G, B and Z therefore make two frames, while Z and mask, with no colour beside them, make
    // two channel frames.
    struct Case {
        std::vector<Channel> channels;
        int frames;
        std::vector<std::string> names;   // of the channel frames, in order
    } cases[] = {
        {{{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"Z", Imf::FLOAT}}, 2, {"Z"}},
        {{{"Z", Imf::FLOAT}, {"mask", Imf::HALF}}, 2, {"Z", "mask"}},
        {{{"b", Imf::HALF}, {"a", Imf::HALF}}, 2, {"a", "b"}},
        {{{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}}, 1, {}},
    };
    for (const Case& c : cases) {
        auto file = open(writeChannels("groups.exr", 3, 2, c.channels));
        ASSERT_EQ(file->numberOfFrames(), c.frames);
        // Channel frames follow the composite one if there is any. For R, G, B, Z the first is 2 -
        // 1 = 1; for Z and mask it is 2 - 2 = 0.
        const int first = c.frames - int(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(first + int(i)));
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
            const EXRFrameName* name = findProperty<EXRFrameName>(*set);
            ASSERT_NE(name, nullptr);
            // The names come in sorted order, not in the order written: b and a are read as a, b.
            // Capitals sort before small letters, so Z precedes mask.
            EXPECT_EQ(name->channelName(), c.names[i]);
        }
        EXPECT_EQ(file->newFrame(c.frames), nullptr);
    }
}

// The samples of channel frames of each pixel type, also when the image is
// taller than wide.
TEST_F(ExrReadTest, ChannelFramesDeliverTheirSamples)
{
    const std::vector<Channel> channels = {{"depth", Imf::UINT}, {"h", Imf::HALF}, {"f", Imf::FLOAT}};
    auto file = open(writeChannels("channels.exr", 3, 5, channels));
    ASSERT_EQ(file->numberOfFrames(), 3);
    // The field called written is the channel's position in the list above, which decides its
    // values. Frame 1 is "f", written as number 2, so its sample at (1, 3) is 2000 + 48 + 1 =
    // 2049.
    struct Expected {
        const char* name;
        int dataType, bits, sampleFormat, sampleBytes, written;
    } expected[] = {   // frames are ordered by channel name
        {"depth", DataModel::ThirtyTwoBit, 32, DataModel::UnsignedInteger, 4, 0},
        {"f", DataModel::ThirtyTwoBit, 32, DataModel::Float, 4, 2},
        {"h", DataModel::SixteenBit, 16, DataModel::HalfFloat, 2, 1},
    };
    for (int i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(i));
        EXPECT_EQ(frame->dataModelType(), DataModel::KindGeneric);
        EXPECT_EQ(frame->dataType(), e.dataType);
        EXPECT_EQ(frame->bitsUsedPerPixel(), e.bits);
        EXPECT_EQ(frame->sampleFormat(), e.sampleFormat);
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        EXPECT_EQ(iterator->numberOfRows(), 5);
        EXPECT_EQ(iterator->numberOfColumns(), 3);
        EXPECT_EQ(iterator->rowBytes(), 3 * e.sampleBytes);
        for (int pass = 0; pass < 2; ++pass) {   // a second first row reads again
            const auto data = readRows(*iterator);
            ASSERT_EQ(data.size(), 5u);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 3; ++x) {
                    // Samples lie packed in the row without gaps, so the column is multiplied by
                    // the sample size of this channel alone, 2 or 4 bytes.
                    const unsigned char* at = data[size_t(y)].data() + x * e.sampleBytes;
                    float got = 0;
                    if (e.sampleFormat == DataModel::HalfFloat) {
                        half h;
                        std::memcpy(&h, at, 2);
                        got = h;
                    } else if (e.sampleFormat == DataModel::Float) {
                        std::memcpy(&got, at, 4);
                    } else {
                        unsigned int u = 0;
                        std::memcpy(&u, at, 4);
                        got = float(u);
                    }
                    EXPECT_EQ(got, channelValue(e.written, x, y)) << x << "," << y;
                }
        }
    }
}

// A channel sampled every second pixel fills the first half of the first
// rows; the rest of the buffer stays zero.
TEST_F(ExrReadTest, SubSampledChannelStaysInsideItsRows)
{
    Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(5, 3)),
                       Imath::Box2i(Imath::V2i(2, 2), Imath::V2i(5, 3)));
    header.channels().insert("c", Imf::Channel(Imf::FLOAT, 2, 2));
    const float samples[2] = {7.0f, 9.0f};   // pixels (2, 2) and (4, 2)
    Imf::FrameBuffer frameBuffer;
    frameBuffer.insert("c", Imf::Slice::Make(Imf::FLOAT, samples, header.dataWindow(), 4, 8, 2, 2));
    {
        // The block destroys the output object, which completes the file, before the codec opens
        // it.
        Imf::OutputFile out(path("sampled.exr").c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(2);
    }
    auto file = open(path("sampled.exr"));
    ASSERT_EQ(file->numberOfFrames(), 1);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
    const auto data = readRows(*iterator);
    ASSERT_EQ(data.size(), 2u);
    // Four floats are the whole row of 4 pixels. The two samples sit side by side at its start
    // rather than at the pixels they belong to.
    float got[4];
    std::memcpy(got, data[0].data(), sizeof got);
    EXPECT_EQ(got[0], 7.0f);
    EXPECT_EQ(got[1], 9.0f);
    EXPECT_EQ(got[2], 0.0f);
    std::memcpy(got, data[1].data(), sizeof got);
    EXPECT_EQ(got[0], 0.0f);
}

TEST_F(ExrReadTest, PropertiesOfCompositeAndChannelFrames)
{
    auto file = open(writeChannels("rgbz.exr", 4, 2, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF},
                                                       {"Z", Imf::FLOAT}}));
    ASSERT_EQ(file->numberOfFrames(), 2);
    std::unique_ptr<ReadImageFileFrameInterface> composite(file->newFrame(0));
    std::unique_ptr<ReadImageFileFrameInterface> depth(file->newFrame(1));
    EXPECT_EQ(depth->dataModelType(), DataModel::KindGeneric);
    EXPECT_EQ(depth->sampleFormat(), DataModel::Float);

    std::unique_ptr<FormatCodecPropertySetIterator> set(composite->newPropertySetIterator());
    ASSERT_NE(findProperty<EXRFrameType>(*set), nullptr);
    EXPECT_EQ(findProperty<EXRFrameType>(*set)->type(), EXRFrameType::PlainImage);
    EXPECT_EQ(findProperty<EXRFrameUsage>(*set)->usage(), EXRFrameUsage::Colour);
    // A composite frame has no single channel to name, so the property is absent rather than
    // empty.
    EXPECT_EQ(findProperty<EXRFrameName>(*set), nullptr);
    const EXRDisplayWindow* window = findProperty<EXRDisplayWindow>(*set);
    ASSERT_NE(window, nullptr);
    // The maximum is the last pixel inside the window, so an image of 4 by 2 gives (3, 1).
    EXPECT_EQ(window->maximum().x, 3.0);
    EXPECT_EQ(window->maximum().y, 1.0);
    ASSERT_NE(findProperty<ExrChannelOrderProperty>(*set), nullptr);
    EXPECT_EQ(findProperty<ExrChannelOrderProperty>(*set)->channelOrder(), 0);

    // Resetting destroys the composite's set, so pointers found in it, such as window, must not be
    // used after this.
    set.reset(depth->newPropertySetIterator());
    EXPECT_EQ(findProperty<EXRFrameType>(*set)->type(), EXRFrameType::SingleChannel);
    EXPECT_EQ(findProperty<EXRFrameUsage>(*set)->usage(), EXRFrameUsage::Depth);
    ASSERT_NE(findProperty<EXRFrameName>(*set), nullptr);
    EXPECT_EQ(findProperty<EXRFrameName>(*set)->channelName(), "Z");

    // A property fetched by key belongs to the caller, unlike those found in a set, and is held in
    // a unique_ptr for that reason.
    std::unique_ptr<FormatCodecPropertyInterface> order(
        depth->getProperty(FormatCodecPropertyInterface::ChannelOrderProperty));
    ASSERT_NE(dynamic_cast<ExrChannelOrderProperty*>(order.get()), nullptr);
    EXPECT_EQ(static_cast<ExrChannelOrderProperty*>(order.get())->channelOrder(), 1);
    // An unknown key gives null and not an exception.
    EXPECT_EQ(depth->getProperty(AsciiStringBuffer("anything")), nullptr);
}

TEST_F(ExrReadTest, HeaderAttributesBecomeProperties)
{
    Imf::Header header(2, 2);
    header.channels().insert("R", Imf::Channel(Imf::HALF));
    // The points are red, green, blue and white in that order. Each has different x and y values,
    // so swapped coordinates or a wrong point would be noticed below.
    Imf::Chromaticities chromaticities(Imath::V2f(0.6f, 0.3f), Imath::V2f(0.25f, 0.65f), Imath::V2f(0.15f, 0.05f),
                                       Imath::V2f(0.31f, 0.33f));
    Imf::addChromaticities(header, chromaticities);
    Imf::addEnvmap(header, Imf::ENVMAP_CUBE);
    {
        std::vector<half> samples(4, half(1.0f));
        Imf::FrameBuffer frameBuffer;
        // The strides are 2 bytes between pixels and 4 between rows of two. The data window starts
        // at (0, 0), so the buffer's start can serve as the base as it is.
        frameBuffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(samples.data()), 2, 4));
        Imf::OutputFile out(path("env.exr").c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(2);
    }
    auto file = open(path("env.exr"));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // The type follows the header's environment map attribute; nothing in the pixels marks the
    // image as a cube map.
    EXPECT_EQ(findProperty<EXRFrameType>(*set)->type(), EXRFrameType::CubeMap);
    const EXRChromaticities* c = findProperty<EXRChromaticities>(*set);
    ASSERT_NE(c, nullptr);
    float x = 0, y = 0;
    c->green(x, y);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.65f);
    c->white(x, y);
    EXPECT_FLOAT_EQ(x, 0.31f);
    EXPECT_FLOAT_EQ(y, 0.33f);
}

TEST_F(ExrReadTest, LevelChoiceForReducedReads)
{
    // The member exact is the largest level not above the wanted size, larger the smallest one not
    // below it. A wish of 300 among 1024, 512, 256 and so on gives 256 and 512, and a wish that
    // matches a level gives that level twice. In a ripmap file each side is chosen by itself, so
    // 300 by 600 gives 256 by 512 and 512 by 1024.
    struct Case {
        Imf::LevelMode mode;
        Size wanted, exact, larger;
    } cases[] = {
        {Imf::MIPMAP_LEVELS, Size(300, 300), Size(256, 256), Size(512, 512)},
        {Imf::MIPMAP_LEVELS, Size(512, 512), Size(512, 512), Size(512, 512)},
        {Imf::MIPMAP_LEVELS, Size(1, 1), Size(1, 1), Size(1, 1)},
        {Imf::MIPMAP_LEVELS, Size(1024, 1024), Size(1024, 1024), Size(1024, 1024)},
        {Imf::RIPMAP_LEVELS, Size(300, 600), Size(256, 512), Size(512, 1024)},
        {Imf::ONE_LEVEL, Size(300, 300), Size(1024, 1024), Size(1024, 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " " + std::to_string(c.wanted.width));
        auto file = open(writeTiled("tiled.exr", 1024, c.mode));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        // Reading at reduced size is offered only when the file holds more than one level, so the
        // one-level file answers no even though it is tiled.
        EXPECT_EQ(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows), c.mode != Imf::ONE_LEVEL);
        EXPECT_TRUE(frame->hasSquareTiles(1, 64));
        EXPECT_FALSE(frame->hasSquareTiles(1, 128));
        SubSamplingInterface* sampling = dynamic_cast<SubSamplingInterface*>(frame.get());
        ASSERT_NE(sampling, nullptr);
        Size exact, larger;
        ASSERT_TRUE(sampling->selectSubSampling(Size(1024, 1024), c.wanted, exact, larger));
        EXPECT_EQ(exact.width, c.exact.width);
        EXPECT_EQ(exact.height, c.exact.height);
        EXPECT_EQ(larger.width, c.larger.width);
        EXPECT_EQ(larger.height, c.larger.height);
    }

    auto scanLines = open(writeRgba("flat.exr", 0, 0, 40, 30, Imf::WRITE_RGBA));
    std::unique_ptr<ReadImageFileFrameInterface> frame(scanLines->newFrame(0));
    Size exact, larger;
    // A scan-line file still offers the interface and succeeds, but has just its full size to give
    // for both answers.
    ASSERT_TRUE(dynamic_cast<SubSamplingInterface*>(frame.get())
                    ->selectSubSampling(Size(40, 30), Size(10, 10), exact, larger));
    EXPECT_EQ(exact.width, 40);
    EXPECT_EQ(larger.height, 30);
    EXPECT_FALSE(frame->hasSquareTiles(1, 64));
}

// An output size that names a level reads that level; one that names none
// reads the full level and never runs past it.
TEST_F(ExrReadTest, TiledRowsOfTheChosenLevel)
{
    // An output of 0 by 0 stands for not setting one at all. For a side of 128, 32 by 32 is level
    // 2 on both sides, and 64 by 32 is level (1, 2), found only in the ripmap file.
    struct Case {
        Imf::LevelMode mode;
        Size output;
        int lx, ly;   // level expected
    } cases[] = {
        {Imf::MIPMAP_LEVELS, Size(0, 0), 0, 0},
        {Imf::MIPMAP_LEVELS, Size(32, 32), 2, 2},
        {Imf::RIPMAP_LEVELS, Size(64, 32), 1, 2},
        {Imf::MIPMAP_LEVELS, Size(50, 50), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.output.width) + "x" + std::to_string(c.output.height));
        auto file = open(writeTiled("levels.exr", 128, c.mode));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
        // The iterator offers its output size through a second interface on the same object, so
        // this pointer is not owned and ends with the iterator.
        auto* sampled = dynamic_cast<SubSamplingRowIteratorInterface*>(iterator.get());
        ASSERT_NE(sampled, nullptr);
        if (c.output.width > 0)
            sampled->setOutputSize(c.output);
        // The size of 50 by 50 matches no level. The iterator still delivers 50 rows of 50 pixels,
        // but they are the top left part of the full level and not a reduced picture.
        const int w = c.output.width > 0 ? c.output.width : 128;
        const int h = c.output.height > 0 ? c.output.height : 128;
        EXPECT_EQ(iterator->numberOfColumns(), w);
        EXPECT_EQ(iterator->rowBytes(), w * 8);
        const auto data = readRows(*iterator);
        ASSERT_EQ(int(data.size()), h);
        // The four corners are enough: the far ones show that the width and height belong to the
        // right level, and the level number within the pixel shows which one was read.
        for (int y : {0, h - 1})
            for (int x : {0, w - 1})
                expectPixel(rgbaAt(data[size_t(y)], x), testPixel(x, y, float(c.lx * 10 + c.ly)),
                            std::to_string(x) + "," + std::to_string(y));
        // Clearing restores the full level's size on the same iterator, with no need for a new
        // one.
        sampled->clearOutputSize();
        EXPECT_EQ(iterator->numberOfRows(), 128);
    }
}

TEST_F(ExrReadTest, RegionIsClampedIntoTheImage)
{
    auto file = open(writeRgba("region.exr", 0, 0, 6, 4, Imf::WRITE_RGBA));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(iterator.get());
    ASSERT_NE(region, nullptr);
    // Arguments are row first, then column, and the end is inclusive. For 4 rows of 6 pixels the
    // start (-3, 2) becomes (0, 2) and the end (10, 99) becomes (3, 5).
    region->setRegionStart(-3, 2);
    region->setRegionEnd(10, 99);
    int row = 0, column = 0;
    region->getRegionStart(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 2);
    region->getRegionEnd(row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 5);
    region->resetRegion();
    region->getRegionStart(row, column);
    EXPECT_EQ(column, 0);
}

// Cut or overwritten files are refused with the library's exception when
// opened or when their rows are read; nothing crashes.
TEST_F(ExrReadTest, DamagedFilesAreRefusedCleanly)
{
    // The three files differ in how their rows are read: scan lines of composite pixels, tiles
    // with levels, and a single channel.
    std::vector<std::string> sources = {writeRgba("good.exr", 2, 1, 20, 12, Imf::WRITE_RGBA),
                                        writeTiled("good-tiled.exr", 128, Imf::MIPMAP_LEVELS),
                                        writeChannels("good-z.exr", 9, 7, {{"Z", Imf::FLOAT}})};
    for (const std::string& source : sources) {
        const std::vector<unsigned char> bytes = readBytes(source);
        // Besides showing that the file was written, this keeps the unsigned size - 4 below from
        // wrapping round.
        ASSERT_FALSE(bytes.empty());
        for (int variant = 0; variant < 24; ++variant) {
            std::vector<unsigned char> damaged = bytes;
            if (variant < 8) {
                // Variants 0 to 7 keep from one ninth to eight ninths of the file, so some cuts
                // fall early and some late, and none leaves it whole.
                damaged.resize(damaged.size() * size_t(variant + 1) / 9);
            } else {
                // Variants 8 to 23 damage eight bytes at sixteen evenly spread places. Counting
                // begins at byte 4 to leave the magic number intact; otherwise the file would be
                // turned down by its first bytes and the rest never reached.
                const size_t at = 4 + (damaged.size() - 4) * size_t(variant - 8) / 16;
                // Flipping all bits changes each byte for certain, which writing a fixed value
                // would not. The end is limited because the last place may be close to the end of
                // the file.
                for (size_t i = at; i < std::min(damaged.size(), at + 8); ++i)
                    damaged[i] = static_cast<unsigned char>(0xFF ^ damaged[i]);
            }
            const std::string name = fixture("damaged.exr", damaged);
            // Damage that goes unnoticed is accepted too, as it may only alter pixel values. The
            // test fails only on a crash or on an exception of another kind.
            try {
                auto file = open(name);
                for (int i = 0; i < file->numberOfFrames(); ++i) {
                    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(i));
                    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
                    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
                    readRows(*iterator);
                }
            } catch (IMBRAException* exception) {
                EXPECT_NE(dynamic_cast<FormatCodecException*>(exception), nullptr) << source << " " << variant;
                delete exception;
            }
        }
    }
}

// OpenEXR reads a fixed-size value whatever its attribute's length says, so
// a length that disagrees puts the rest of the header out of step (the
// fuzzed file that had OpenEXR allocate a gigabyte): refused before it opens.
TEST_F(ExrReadTest, FixedSizeAttributesOfAnotherLengthAreRefused)
{
    const std::vector<unsigned char> bytes = readBytes(writeRgba("good.exr", 2, 1, 20, 12, Imf::WRITE_RGBA));
    // A box2i takes 16 bytes and a float 4, so the lengths 0, 20 and 8 are all wrong: one too
    // short and two too long.
    const struct {
        const char* attribute;
        const char* type;
        uint32_t length;
    } cases[] = {{"dataWindow", "box2i", 0}, {"dataWindow", "box2i", 20}, {"pixelAspectRatio", "float", 8}};
    for (const auto& c : cases) {
        // The header stores an attribute as its name, a zero byte, its type, a zero byte and then
        // the length. The zeros are added one by one because appending a C string stops at its
        // terminator.
        std::string key = std::string(c.attribute) + '\0' + c.type;
        key += '\0';
        const auto found = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
        ASSERT_NE(found, bytes.end()) << c.attribute;
        std::vector<unsigned char> damaged = bytes;
        // The length follows the key directly. For dataWindow the key is 10 + 1 + 5 + 1 = 17
        // bytes, so its length is 17 bytes after the match. It is stored lowest byte first.
        const size_t at = size_t(found - bytes.begin()) + key.size();
        for (int i = 0; i < 4; ++i)
            damaged[at + i] = static_cast<unsigned char>(c.length >> (8 * i));
        const std::string name = fixture("mislength.exr", damaged);
        try {
            // The refusal must come from opening alone; no frame is requested here. The returned
            // reader is dropped at once if there is one.
            open(name);
            // This records a failure without leaving the test, so the remaining cases are still
            // tried.
            ADD_FAILURE() << c.attribute << " of length " << c.length << " was opened";
        } catch (IMBRAException* exception) {
            EXPECT_NE(dynamic_cast<FormatCodecException*>(exception), nullptr) << c.attribute;
            delete exception;
        }
    }
}

TEST_F(ExrReadTest, WorldFileCorrelationIsReported)
{
    const std::string image = writeRgba("image.exr", 0, 0, 4, 2, Imf::WRITE_RGBA);
    {
        // The reader is closed at the end of this block, and the image is opened anew once the
        // side file exists, so the second result cannot come from the first reader.
        auto file = open(image);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    }
    // The side file has the image's base name with the extension erw and holds six numbers, one a
    // line.
    writeText(path("image.erw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    auto file = open(image);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> correlation(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(correlation, nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // The property has to be reachable both by key from the frame and through the frame's set.
    EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
}

TEST_F(ExrReadTest, CodecIsBuiltInReadOnlyAndReopens)
{
    ASSERT_GT(InternalFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::EXRKey);
    ASSERT_GE(index, 0);
    // Placed after the multi-band TIFF codec.
    EXPECT_GT(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::QBTiffKey));
    ImageFormatCodec* codec = InternalFormatCodecLibrary::loadFormatCodec(index);
    // The loaded codec is a plain pointer that the test does not delete; the cast shows that the
    // key leads to this codec class.
    ASSERT_NE(dynamic_cast<EXRFormatCodec*>(codec), nullptr);
    EXPECT_EQ(codec->capabilities(), ImageFormatCodec::ReadsFiles);
    // A codec that only reads answers a request for a writer with null, so callers have to check
    // the result.
    EXPECT_EQ(codec->newWriteImageFile(), nullptr);
    EXPECT_TRUE(codec->supportsAccess(2));
    EXPECT_FALSE(codec->supportsAccess(0));
    StringBuffer name, extension;
    EXPECT_TRUE(codec->formatName(name));
    EXPECT_FALSE(name.isEmpty());
    codec->extension(0, extension);
    EXPECT_EQ(utf8Text(extension), "exr");

    auto file = open(writeRgba("again.exr", 0, 0, 3, 3, Imf::WRITE_RGBA));
    // Reopening makes a second reader from the first, which is only passed by reference and stays
    // open. Both must name the same file.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->numberOfFrames(), 1);
    EXPECT_EQ(again->fileSpecifier(), file->fileSpecifier());
}

TEST_F(ExrReadTest, MissingFileIsRefused)
{
    try {
        // Opening a missing file throws, whereas detection merely answers that it is not this
        // format. If nothing is thrown, the next line ends the test as failed.
        open(path("none.exr"));
        FAIL() << "no exception";
    } catch (IMBRAException* exception) {
        EXPECT_NE(dynamic_cast<FormatCodecException*>(exception), nullptr);
        delete exception;
    }
}

} // namespace
