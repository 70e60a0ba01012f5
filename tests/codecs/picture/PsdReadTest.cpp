/*
 * Tests a reader of PSD pictures: what it claims about itself, which files it accepts, and the
 * pixels it delivers. Most tests build a document in memory or with ImageMagick, save it, open it
 * through the codec and compare the rows of its frames with known samples; frame 0 is the merged
 * composite and the layers follow from frame 1. Damaged or unsupported input is followed through
 * the stages of detection, opening, frame creation and reading, since each stage has its own way
 * of refusing. The budget tests change a limit on the session rather than on a file, so they set
 * it back to 0 when they finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdFormatCodec.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/codecs/picture/PsdTestSupport.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace PsdTesting;

namespace {

using lumora_test::joinedRows;
using lumora_test::readRows;
using lumora_test::Rows;

// A hand-made file: header, the given layer information, an empty global
// mask and a raw composite.
Bytes handMade(int channels, int rows, int columns, int depth, int mode, const Bytes& layerInfo, const Bytes& composite)
{
    // The arguments go into the header unchecked, so a test can claim 0xFFFF channels or zero rows
    // here while the data that follows stays tiny.
    PsdBytes file = PsdBytes::header(channels, uint32_t(rows), uint32_t(columns), depth, mode);
    PsdBytes section;
    // Without layer information the section stays empty and is written as a bare zero length. With
    // it, the section holds the length-prefixed layer information and then a zero length for the
    // global mask.
    if (!layerInfo.empty()) {
        PsdBytes info;
        info.add(layerInfo);
        section.lengthPrefixed(info).u32(0);
    }
    // The two zero lengths stand for colour mode data and image resources, which come before the
    // layer section in a PSD. Tests that need content in either of them have to assemble the file
    // themselves.
    file.u32(0).u32(0).lengthPrefixed(section).add(composite);
    return file.bytes;
}

// Puts the 16-bit compression code 0, meaning uncompressed, before the samples. The same form
// serves the composite and a single layer channel, so a channel of two 8-bit samples takes 4
// bytes, which is the length the layer records below declare for it.
Bytes raw(const Bytes& samples)
{
    PsdBytes b;
    b.u16(0).add(samples);
    return b.bytes;
}

// Gives the tests one codec and the short path from bytes or a file name to rows. The helpers
// return owning pointers or plain values, because the codec's interfaces hand out raw pointers
// that the caller has to delete.
class PsdReadTest : public PsdSessionTest {
protected:
    std::unique_ptr<ReadImageFileInterface> open(const std::string& file)
    {
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }
    // Opens a new frame on each call, so two calls with the same index decode the image twice and
    // can be compared. It reports failures with EXPECT, since gtest's ASSERT macros cannot be used
    // in a function that returns a value, and therefore has to leave by itself when there is no
    // frame.
    Rows frameRows(ReadImageFileInterface& file, int index)
    {
        std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(index));
        EXPECT_TRUE(frame);
        if (!frame)
            return {};
        EXPECT_NE(std::unique_ptr<RowIteratorInterface>(frame->newRowIterator()), nullptr);
        return readRows(*frame);
    }
    // Saves the bytes under a name of its own, and asks only for the verdict on the file; no read
    // file is opened here.
    ImageFormatCodec::FormatDecodability detect(const Bytes& bytes)
    {
        return codec_.isDecodableFile(fileSpec(save(bytes, "probe.psd")), nullptr);
    }
    // An ImageMagick PSD of a background and two layers with transparency
    // and offsets, its composite the flattened layers.
    std::string magickFile(bool grey, int depth, bool runLength)
    {
        // The name carries colour, depth and compression, as in "rgb8rle" or "grey16raw", so the
        // eight variants made in one test do not overwrite each other.
        const std::string name = std::string(grey ? "grey" : "rgb") + std::to_string(depth) + (runLength ? "rle" : "raw");
        const std::string options = std::string(grey ? "-colorspace Gray " : "-type TrueColorAlpha ") + "-depth "
                                    + std::to_string(depth) + (runLength ? " -compress RLE" : " -compress None");
        EXPECT_TRUE(magick("-size 40x30 gradient:'#204080'-'#f0c010' -depth 16 bg.miff"));
        EXPECT_TRUE(magick("-size 20x10 xc:none -fill '#30a050' -draw 'rectangle 1,1,14,7' -fill 'rgba(200,20,20,0.5)'"
                           " -draw 'rectangle 10,2,19,9' -repage +5+3 one.miff"));
        EXPECT_TRUE(magick("-size 13x9 gradient:'rgba(0,0,255,1)'-'rgba(255,255,0,0.25)' -repage +24+18 two.miff"));
        // The flattened image has to come first, because the first image of the list becomes the
        // composite and the other three become layers, which makes four frames. The backslashes
        // keep the shell from interpreting the parentheses.
        EXPECT_TRUE(magick("\\( bg.miff one.miff two.miff -flatten \\) bg.miff one.miff two.miff " + options + " "
                           + name + ".psd"));
        return path(name + ".psd");
    }

    // Read files refer back to this object, as their formatCodec() shows. Being a member of the
    // fixture, it outlives the files and frames that a test body holds as locals.
    PsdFormatCodec codec_;
};

TEST_F(PsdReadTest, CodecValues)
{
    // Starting from -1, a value that none of the expected numbers equals, exposes a call that
    // leaves its output untouched.
    int major = -1, minor = -1, build = -1;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec_.capabilities(), 17);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.reservedQuery());
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_FALSE(codec_.supportsAccess(kind)) << kind;
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    // The codec offers no writer and turns down even an ordinary RGB model of 10 x 10 pixels. That
    // is separate from canCreateFile(), which is still expected to accept a new path below.
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.isCompatibleDataModel(RgbModel(true, 1), Size(10, 10)));
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer text;
    codec_.extension(0, text);
    EXPECT_EQ(utf8Text(text), "psd");
    // Index 1 is one past the single extension. The buffer still holds "psd" from the call before,
    // so the test also demands that an index out of range clears it.
    codec_.extension(1, text);
    EXPECT_EQ(utf8Text(text), "");
    ASSERT_TRUE(codec_.formatName(text));
    EXPECT_FALSE(utf8Text(text).empty());
    EXPECT_TRUE(codec_.canCreateFile(fileSpec(path("new.psd"))));
}

TEST_F(PsdReadTest, TheBuiltInRegistryHoldsItBetweenOpenExrAndDds)
{
    ASSERT_GT(InternalFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::PsdKey);
    ASSERT_GE(index, 0);
    EXPECT_NE(dynamic_cast<PsdFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    // The position in the registry is part of what is tested: inserting a codec directly before or
    // after this one breaks these two expectations.
    EXPECT_EQ(InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::EXRKey), index - 1);
    EXPECT_EQ(InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::DDSKey), index + 1);
    EXPECT_NE(InternalFormatCodecLibrary::codecApiVersion(InternalFormatCodecLibrary::PsdKey), nullptr);
}

TEST_F(PsdReadTest, FramesAreTheCompositeAndEveryLayer)
{
    DocumentSpec spec{12, 17, 8, 1, {}, {}};
    for (int p = 0; p < 3; ++p)
        spec.composite.push_back(patternPlane(17, 12, 8, p));
    // Each rectangle is top, left, bottom, right, with the last two exclusive. The third, {3, 3,
    // 5, 9}, is 5 - 3 = 2 rows high and 9 - 3 = 6 columns wide, the size expected of frame 3
    // below.
    const int rects[3][4] = {{0, 0, 12, 17}, {1, 2, 8, 13}, {3, 3, 5, 9}};
    for (int k = 0; k < 3; ++k) {
        LayerSpec layer{rects[k][0], rects[k][1], rects[k][2], rects[k][3], "L" + std::to_string(k), k, {}};
        const int w = rects[k][3] - rects[k][1], h = rects[k][2] - rects[k][0];
        // Plane 0 is the layer's transparency and planes 1 to 3 are its colours. The pattern
        // number 4 * k + c differs for each plane of each layer, so a mixed-up plane or layer
        // shows in the comparison.
        for (int c = 0; c < 4; ++c)
            layer.planes.push_back(patternPlane(w, h, 8, 4 * k + c));
        spec.layers.push_back(layer);
    }
    ASSERT_TRUE(writeDocument(path("three.psd"), spec));
    std::unique_ptr<ReadImageFileInterface> file = open(path("three.psd"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->formatCodec(), &codec_);
    EXPECT_EQ(file->numberOfFiles(), 1);
    ASSERT_EQ(file->numberOfFrames(), 4);
    // One composite and three layers give the indices 0 to 3. An index on either side of that
    // range yields a null frame and not an exception.
    EXPECT_EQ(file->newFrame(4), nullptr);
    EXPECT_EQ(file->newFrame(-1), nullptr);

    std::unique_ptr<ReadImageFileFrameInterface> composite(file->newFrame(0));
    int rows = 0, columns = 0;
    composite->dimensions(rows, columns);
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(columns, 17);
    std::unique_ptr<ReadImageFileFrameInterface> last(file->newFrame(3));
    last->dimensions(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 6);
    EXPECT_EQ(last->frameIndex(), 3);
    EXPECT_TRUE(last->supportsReadMode(0));
    EXPECT_FALSE(last->supportsReadMode(3));
    EXPECT_EQ(last->orientation(), 0);
    EXPECT_EQ(last->paletteSize(), 0);
    EXPECT_EQ(last->sampleFormat(), 3);
    EXPECT_EQ(last->packing(), 0);
    EXPECT_FALSE(last->hasSquareTiles(64, 64));
    EXPECT_EQ(last->newPropertySetIterator(), nullptr);
    EXPECT_EQ(last->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);

    // The composite's fourth plane is opaque; the layers' alpha is their
    // transparency channel, whatever its place in the channel list.
    const Rows top = frameRows(*file, 0);
    ASSERT_EQ(top.size(), 12u);
    ASSERT_EQ(top[0].size(), 17u * 4);
    // The planes are stored one after another while the rows hold four bytes per pixel. Sample 20
    // of a plane, for example, is row 20 / 17 = 1, column 20 % 17 = 3, and its pixel starts at
    // byte 12 of that row.
    for (int n = 0; n < 17 * 12; ++n) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(top[size_t(n / 17)][size_t(4 * (n % 17) + c)], spec.composite[size_t(c)][size_t(n)]);
        ASSERT_EQ(top[size_t(n / 17)][size_t(4 * (n % 17) + 3)], 255);
    }
    for (int k = 0; k < 3; ++k) {
        const Bytes pixels = joinedRows(frameRows(*file, k + 1));
        const LayerSpec& layer = spec.layers[size_t(k)];
        ASSERT_EQ(pixels.size(), layer.planes[0].size() * 4) << k;
        for (size_t n = 0; n < layer.planes[0].size(); ++n) {
            // Transparency comes first in the file but last in the pixel, so plane 1 lands in byte
            // 0, plane 3 in byte 2 and plane 0 in byte 3.
            ASSERT_EQ(pixels[4 * n], layer.planes[1][n]) << k;
            ASSERT_EQ(pixels[4 * n + 2], layer.planes[3][n]) << k;
            ASSERT_EQ(pixels[4 * n + 3], layer.planes[0][n]) << k;
        }
    }
    // A second iterator gives the same image.
    EXPECT_EQ(frameRows(*file, 2), frameRows(*file, 2));
}

TEST_F(PsdReadTest, FrameModelsFollowModeAndDepth)
{
    // The first three fields describe the file and the others the frame expected from it. A second
    // grey channel does not widen the pixel, which stays at 2 bytes for 16 bits, and RGB takes
    // four samples per pixel even when the file has three channels.
    struct Case {
        int mode, depth, channels;
        int model, dataType, bits, rowBytesPerPixel;
    } cases[] = {
        {1, 8, 1, DataModel::KindGray, DataModel::EightBit, 8, 1},
        {1, 16, 2, DataModel::KindGray16i, DataModel::SixteenBit, 16, 2},
        {3, 8, 3, DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 4},
        {3, 16, 4, DataModel::KindRgb16i, DataModel::SixtyFourBit, 64, 8},
    };
    for (const Case& c : cases) {
        // Bytes of a raw composite of 2 rows and 3 columns: the last case needs 2 * 3 * 4 * 2 =
        // 48. The data has to match the header in size, since detection is expected to call the
        // file decodable.
        const int samples = 2 * 3 * c.channels * (c.depth / 8);
        const Bytes file = handMade(c.channels, 2, 3, c.depth, c.mode, {}, raw(Bytes(size_t(samples), 0x11)));
        EXPECT_EQ(detect(file), ImageFormatCodec::Decodable) << c.mode << " " << c.depth;
        std::unique_ptr<ReadImageFileInterface> read = open(save(file));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), c.model);
        EXPECT_EQ(frame->dataType(), c.dataType);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bits);
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->rowBytes(), 3 * c.rowBytesPerPixel);
        EXPECT_EQ(rows->numberOfRows(), 2);
        EXPECT_EQ(rows->numberOfColumns(), 3);
    }
}

TEST_F(PsdReadTest, LayersTakeTheirChannelsById)
{
    // An RGB layer with a user mask first and its transparency last; a grey
    // layer with transparency after its grey channel.
    LayerRecordBytes rgb;
    rgb.bottom = 1;
    rgb.right = 2;
    // Each pair is a channel id and its length in bytes. Ids 0, 1 and 2 are red, green and blue,
    // -1 is transparency and -2 the user mask; each length covers 2 bytes of compression code and
    // two samples.
    rgb.channels = {{-2, 4}, {1, 4}, {0, 4}, {2, 4}, {-1, 4}};
    PsdBytes rgbData;
    // The channel data follows the order of the list above, not the order of the ids. The first
    // pixel therefore gathers 10, 20, 30 and 40 from the third, second, fourth and last channel,
    // and the mask's 99 appears nowhere.
    rgbData.add(raw({99, 98})).add(raw({20, 21})).add(raw({10, 11})).add(raw({30, 31})).add(raw({40, 41}));
    PsdBytes info;
    info.u16(1).add(rgb.bytes()).add(rgbData.bytes);
    std::unique_ptr<ReadImageFileInterface> file = open(save(handMade(3, 1, 2, 8, 3, info.bytes, raw(Bytes(6, 0)))));
    EXPECT_EQ(joinedRows(frameRows(*file, 1)), (Bytes{10, 20, 30, 40, 11, 21, 31, 41}));

    LayerRecordBytes opaque = rgb;
    // Without a channel of id -1 the alpha byte is filled with 255, so the layer is opaque.
    opaque.channels = {{0, 4}, {1, 4}, {2, 4}};
    PsdBytes opaqueInfo;
    opaqueInfo.u16(1).add(opaque.bytes()).add(raw({1, 2})).add(raw({3, 4})).add(raw({5, 6}));
    file = open(save(handMade(3, 1, 2, 8, 3, opaqueInfo.bytes, raw(Bytes(6, 0)))));
    EXPECT_EQ(joinedRows(frameRows(*file, 1)), (Bytes{1, 3, 5, 255, 2, 4, 6, 255}));

    LayerRecordBytes grey = rgb;
    // A grey frame has no room for alpha, so the transparency samples 0 and 255 are dropped. The
    // first pixel keeps its 7 although it is fully transparent.
    grey.channels = {{0, 4}, {-1, 4}};
    PsdBytes greyInfo;
    greyInfo.u16(1).add(grey.bytes()).add(raw({7, 8})).add(raw({0, 255}));
    file = open(save(handMade(1, 1, 2, 8, 1, greyInfo.bytes, raw(Bytes(2, 0)))));
    EXPECT_EQ(joinedRows(frameRows(*file, 1)), (Bytes{7, 8}));
}

TEST_F(PsdReadTest, ImageMagickFilesGiveTheLayersImageMagickExtracts)
{
    PSD_REQUIRE_IMAGEMAGICK();
    for (bool grey : {false, true})
        for (int depth : {8, 16})
            for (bool runLength : {false, true}) {
                const std::string name = std::string(grey ? "grey " : "rgb ") + std::to_string(depth)
                                         + (runLength ? " RLE" : " raw");
                SCOPED_TRACE(name);
                const std::string file = magickFile(grey, depth, runLength);
                EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
                std::unique_ptr<ReadImageFileInterface> read = open(file);
                ASSERT_TRUE(read);
                ASSERT_EQ(read->numberOfFrames(), 4);
                for (int frame = 0; frame < 4; ++frame) {
                    Bytes expected;
                    // ImageMagick's own index in brackets selects the same image as the frame
                    // number here, 0 being the composite. The little-endian option matters for
                    // 16-bit samples only, where it puts the low byte first, as the rows are
                    // expected to have it.
                    ASSERT_TRUE(commandOutput("convert '" + file + "[" + std::to_string(frame) + "]' -depth "
                                                  + std::to_string(depth) + " -endian LSB "
                                                  + (grey ? "gray:-" : "rgba:-"),
                                              expected));
                    EXPECT_EQ(joinedRows(frameRows(*read, frame)), expected) << "frame " << frame;
                }
            }
}

TEST_F(PsdReadTest, DetectionClaimsOnlyWhatItCanShow)
{
    const Bytes grey = handMade(1, 1, 1, 8, 1, {}, raw({5}));
    Bytes versionTwo = grey;
    // Byte 5 is the low byte of the big-endian version that follows the four signature bytes, so
    // this turns version 1 into version 2.
    versionTwo[5] = 2;
    Bytes notPsd = grey;
    notPsd[0] = '9';
    LayerRecordBytes inverted;
    // A bottom of -3 lies above the layer's top and gives it a negative height. The channel's
    // declared length of 2 covers just the compression code, which is the u16(0) appended to the
    // layer information below.
    inverted.bottom = -3;
    inverted.right = 1;
    inverted.channels = {{0, 2}};
    PsdBytes damagedInfo;
    damagedInfo.u16(1).add(inverted.bytes()).u16(0);
    // A wrong signature or version, or a file too short to show them, means the format is not this
    // one. A genuine PSD header with a depth, mode, channel count or layer the codec cannot handle
    // gets the other refusal. The depth and mode cases carry a composite of full size, such as one
    // byte for 8 pixels of 1 bit, so missing data is not what refuses them.
    const struct {
        const char* what;
        Bytes bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"grey", grey, ImageFormatCodec::Decodable},
        {"version 2", versionTwo, ImageFormatCodec::NotThisFormat},
        {"no signature", notPsd, ImageFormatCodec::NotThisFormat},
        {"empty file", Bytes(), ImageFormatCodec::NotThisFormat},
        {"signature only", Bytes{'8', 'B', 'P', 'S'}, ImageFormatCodec::NotThisFormat},
        {"depth 1", handMade(1, 1, 8, 1, 0, {}, raw({0})), ImageFormatCodec::NotDecodable},
        {"depth 32", handMade(1, 1, 1, 32, 1, {}, raw({0, 0, 0, 0})), ImageFormatCodec::NotDecodable},
        {"CMYK", handMade(4, 1, 1, 8, 4, {}, raw({0, 0, 0, 0})), ImageFormatCodec::NotDecodable},
        {"indexed", handMade(1, 1, 1, 8, 2, {}, raw({0})), ImageFormatCodec::NotDecodable},
        {"RGB of five channels", handMade(5, 1, 1, 8, 3, {}, raw(Bytes(5, 0))), ImageFormatCodec::NotDecodable},
        {"RGB of two channels", handMade(2, 1, 1, 8, 3, {}, raw(Bytes(2, 0))), ImageFormatCodec::NotDecodable},
        {"inverted layer", handMade(1, 1, 1, 8, 1, damagedInfo.bytes, raw({0})), ImageFormatCodec::NotDecodable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect(c.bytes), c.expected) << c.what;
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.psd")), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(PsdReadTest, FilesItCannotShowAreRefusedWithTheLibrarysException)
{
    // Damaged structures refuse the read file; modes and depths the codec
    // cannot show leave frames without a model or rows.
    LayerRecordBytes inverted;
    inverted.bottom = -3;
    inverted.right = 1;
    inverted.channels = {{0, 2}};
    PsdBytes damagedInfo;
    damagedInfo.u16(1).add(inverted.bytes()).u16(0);
    const std::string damaged = save(handMade(1, 1, 1, 8, 1, damagedInfo.bytes, raw({0})));
    // Opening alone has to throw here, before a frame is asked for. A missing file is told apart
    // from a damaged one by its error code and message.
    EXPECT_EQ(lumora_test::codecErrorCode([&] { open(damaged); }), FormatCodecException::CorruptFile);
    std::string message;
    EXPECT_EQ(lumora_test::codecErrorCode([&] { open(path("missing.psd")); }, &message), -2);
    EXPECT_EQ(message, "Bad File name. Cannot open file.");
    // These two files, one of depth 1 and one of mode 4, are well formed, so opening them succeeds
    // and frame 0 exists. A caller learns that it cannot be shown from a model and data type of 0
    // and a null row iterator, which has to be checked before use.
    for (const Bytes& bytes : {handMade(1, 1, 8, 1, 1, {}, raw({0})), handMade(4, 1, 1, 8, 4, {}, raw(Bytes(4, 0)))}) {
        std::unique_ptr<ReadImageFileInterface> file = open(save(bytes));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), 0);
        EXPECT_EQ(frame->dataType(), 0);
        EXPECT_EQ(frame->newRowIterator(), nullptr);
    }
}

TEST_F(PsdReadTest, HostileHeadersNeverReachTheDecoders)
{
    // Each is refused by detection and gives the library's exception, or a
    // frame without rows, on the way to its pixels.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"huge channel count", handMade(0xFFFF, 1, 1, 8, 3, {}, raw({0}))},
        {"zero rows", handMade(3, 0, 4, 8, 3, {}, raw({0}))},
        {"zero columns", handMade(3, 4, 0, 8, 3, {}, raw({0}))},
        {"rows past every image", handMade(3, 0x7FFFFFFF, 0x7FFFFFFF, 8, 3, {}, raw({0}))},
        {"layer count past the data", handMade(3, 1, 1, 8, 3, Bytes{0x7F, 0xFF, 0, 0}, raw({0}))},
        {"colour data past the end", [] {
             PsdBytes b = PsdBytes::header(3, 1, 1, 8, 3);
             b.u32(0x7FFFFFFF);
             return b.bytes;
         }()},
    };
    for (const auto& c : cases) {
        const std::string file = save(c.bytes);
        // Either kind of refusal will do, so the check only rules out the decodable verdict.
        EXPECT_NE(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable) << c.what;
        bool delivered = false;
        // The refusal may come as an exception from opening, from the frame or from the rows, or
        // as a null frame or iterator. The flag is set only after the rows have been read to the
        // end, so it stays false on each of those ways out.
        lumora_test::refusedCleanly([&] {
            std::unique_ptr<ReadImageFileInterface> read = open(file);
            std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
            std::unique_ptr<RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
            if (rows) {
                readRows(*rows);
                delivered = true;
            }
        }, c.what);
        EXPECT_FALSE(delivered) << c.what << " was read";
    }
}

TEST_F(PsdReadTest, ACompositeClaimingMoreThanItsDataIsRefused)
{
    // 30000 x 30000 RGB samples from one byte of raw data, or from fewer
    // PackBits bytes than make 64 samples each.
    PsdBytes packBits;
    // The code 1 announces PackBits, and a table of 16-bit row lengths follows, one for each of
    // the 1000 rows in each of 3 channels, all zero. Only 100 bytes come after it. Two PackBits
    // bytes make at most 128 samples, so the 90,000,000 samples claimed would need at least
    // 1,406,250 bytes.
    packBits.u16(1).repeat(1000 * 3 * 2, 0).repeat(100, 0xFF);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"raw", handMade(3, 30000, 30000, 8, 3, {}, raw({0}))},
        {"PackBits", handMade(3, 1000, 30000, 8, 3, {}, packBits.bytes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detect(c.bytes), ImageFormatCodec::NotDecodable);
        std::unique_ptr<ReadImageFileInterface> file = open(save(c.bytes));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        ASSERT_TRUE(rows);
        // Opening the file and creating the iterator both succeed, and the mismatch surfaces as an
        // exception from the first row. Code that reads rows has to expect a corrupt file this
        // late.
        EXPECT_EQ(lumora_test::codecErrorCode([&] { rows->firstRow(); }), FormatCodecException::CorruptFile);
    }
}

// The composite is decoded a row at a time, so a budget far smaller than
// its planes reads ImageMagick's files, raw and RLE, as ImageMagick does;
// a layer's planes are decoded whole, and a budget too small for them, or
// for a row of the composite, says so.
TEST_F(PsdReadTest, TheCompositeIsReadWithinABudgetSmallerThanItsPlanes)
{
    PSD_REQUIRE_IMAGEMAGICK();
    ASSERT_TRUE(magick("-size 640x400 gradient:'#103070'-'#f0d020' -swirl 90 -depth 8 picture.ppm"));
    for (const char* compression : {"None", "RLE"}) {
        SCOPED_TRACE(compression);
        const std::string file = path(std::string("picture-") + compression + ".psd");
        ASSERT_TRUE(magick(std::string("picture.ppm -compress ") + compression + " " + file));
        Bytes expected;
        ASSERT_TRUE(commandOutput("convert '" + file + "[0]' -depth 8 rgba:-", expected));
        // The reference has to be complete before it is compared: 640 * 400 pixels of four bytes
        // are 1,024,000 bytes.
        ASSERT_EQ(expected.size(), size_t(640) * 400 * 4);

        // A share of 256 KB, where the four planes take 1 MB.
        theSession()->setMemorySize(1024);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
        std::unique_ptr<ReadImageFileInterface> read = open(file);
        EXPECT_EQ(joinedRows(frameRows(*read, 0)), expected);
        // A file written from a single flat picture need not contain layers, so the refusal of a
        // layer is tested only when there is one.
        if (read->numberOfFrames() > 1) {
            std::unique_ptr<ReadImageFileFrameInterface> layer(read->newFrame(1));
            std::unique_ptr<RowIteratorInterface> rows(layer->newRowIterator());
            EXPECT_TRUE(lumora_test::refusesForTheBudget([&] { rows->firstRow(); }));
        }
        // One 16 KB block: a share of 4 KB, less than the composite's buffers.
        theSession()->setMemorySize(16);
        // The read file was opened under the larger limit and is used again here. The refusal thus
        // depends on the limit in force when the rows are read, not on the one at opening.
        std::unique_ptr<ReadImageFileFrameInterface> composite(read->newFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(composite->newRowIterator());
        std::string message;
        EXPECT_TRUE(lumora_test::refusesForTheBudget([&] { rows->firstRow(); }, &message));
        // The message gives the limit in whole megabytes, so the 16 KB set above are reported as 1
        // MB.
        EXPECT_EQ(message, "the memory budget of 1 MB is too small for this image");
        theSession()->setMemorySize(0);
    }
}

// No pixel depends on resources, tagged blocks or the global mask: those
// beyond a buffer's share of the budget are passed over, and the document
// still reads under a budget too small to hold them.
TEST_F(PsdReadTest, MetadataBeyondTheBudgetIsPassedOver)
{
    // At 20,000 bytes, one such block exceeds both the 4,096-byte share and the whole limit of
    // 16,384 bytes set below, so no part of the reader can keep it in memory.
    const Bytes big(20000, 7);
    LayerRecordBytes record;
    record.bottom = 1;
    record.right = 2;
    record.channels = {{0, 4}};
    record.blocks = taggedBlock("lfx2", big);
    PsdBytes layerInfo;
    layerInfo.u16(1).add(record.bytes()).add(raw({5, 6}));
    PsdBytes info;
    info.add(layerInfo.bytes);
    PsdBytes section;
    // The section holds the layer information, the global mask and then the tagged blocks. With
    // the block inside the layer record and the image resource, the oversized data sits in four
    // places, and skipping any of them by the wrong amount would misplace the pixels read after
    // it.
    section.lengthPrefixed(info).u32(uint32_t(big.size())).add(big).add(taggedBlock("Patt", big));
    PsdBytes resource;
    // The two zero bytes are an empty resource name: a length of zero and a padding byte that
    // makes the field even.
    resource.text("8BIM").u16(1039).u8(0).u8(0).u32(uint32_t(big.size())).add(big);
    PsdBytes file = PsdBytes::header(1, 1, 2, 8, 1);
    file.u32(0).lengthPrefixed(resource).lengthPrefixed(section).add(raw({1, 2}));
    const std::string saved = save(file.bytes);

    // One 16 KB block of tile memory: a share of 4 KB.
    theSession()->setMemorySize(16);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(saved), nullptr), ImageFormatCodec::Decodable);
    std::unique_ptr<ReadImageFileInterface> read = open(saved);
    ASSERT_EQ(read->numberOfFrames(), 2);
    EXPECT_EQ(joinedRows(frameRows(*read, 0)), (Bytes{1, 2}));
    EXPECT_EQ(joinedRows(frameRows(*read, 1)), (Bytes{5, 6}));
    theSession()->setMemorySize(0);
}

TEST_F(PsdReadTest, RowsOutliveTheirReadFile)
{
    const Bytes bytes = handMade(1, 2, 2, 8, 1, {}, raw({1, 2, 3, 4}));
    std::unique_ptr<ReadImageFileInterface> file = open(save(bytes));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    // The file goes before the iterator is created and the frame before the first row is read.
    // Each object therefore has to keep what it needs from the one that made it, and callers may
    // release them in this order.
    file.reset();
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    frame.reset();
    EXPECT_EQ(readRows(*rows), (Rows{{1, 2}, {3, 4}}));
}

TEST_F(PsdReadTest, LayersCountedByAnLr16BlockAreShownEmpty)
{
    // The block announces three layers whose records are not read. The
    // layer information of a 16-bit file is padded to a multiple of 4.
    PsdBytes info;
    // The ordinary layer information counts no layers, so the count of three can come only from
    // the Lr16 block. The two zero bytes written after this one bring it to the 4 bytes that the
    // padding asks for.
    info.u16(0);
    PsdBytes section;
    PsdBytes lr16;
    lr16.text("8BIM").text("Lr16").u32(2).u16(3);
    section.lengthPrefixed(info).u16(0).u32(0).add(lr16.bytes);
    PsdBytes file = PsdBytes::header(1, 2, 2, 16, 1);
    file.u32(0).u32(0).lengthPrefixed(section).add(raw(Bytes(8, 1)));
    std::unique_ptr<ReadImageFileInterface> read = open(save(file.bytes));
    ASSERT_EQ(read->numberOfFrames(), 4);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(2));
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    // A layer without a record takes the size of the document and reads as zeros: 2 * 2 samples of
    // 2 bytes make 8 bytes. The composite is filled with ones, so its pixels cannot pass for those
    // of an empty layer.
    EXPECT_EQ(joinedRows(frameRows(*read, 2)), Bytes(8, 0));
    EXPECT_EQ(joinedRows(frameRows(*read, 0)), Bytes(8, 1));
}

TEST_F(PsdReadTest, ReopeningReadsTheSameFile)
{
    const std::string file = save(handMade(1, 1, 2, 8, 1, {}, raw({9, 8})));
    std::unique_ptr<ReadImageFileInterface> first = open(file);
    // The first file stays open while the second one, made from it, is read, so both have to work
    // side by side.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*first));
    ASSERT_TRUE(again);
    EXPECT_EQ(utf8Text(again->fileSpecifier().path()), file);
    EXPECT_EQ(frameRows(*again, 0), (Rows{{9, 8}}));
    std::unique_ptr<ReadImageFileInterface> withResolver(codec_.newReadImageFile(fileSpec(file), nullptr));
    EXPECT_EQ(withResolver->numberOfFrames(), 1);
}

} // namespace
