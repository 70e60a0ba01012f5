/*
 * Checks the JPEG codec from the outside: its place and answers in the codec registry, the data
 * models and sizes it accepts, and how a file on disk is matched to it. Registry and detection
 * results are confirmed with a dynamic cast, while the compatibility test asks a codec of its own.
 * The JPEG bytes come from writeJpeg, are saved as a fixture and reach detection or a read
 * descriptor through their path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/JfifTestSupport.h"
#include "tests/support/CodecRegistries.h"

using namespace Imbra;
using namespace JfifTesting;

namespace {

using JfifRegistryTest = RegisteredCodecSessionTest;

TEST_F(JfifRegistryTest, TheLibraryRegistryCreatesTheJpegCodecAfterThePngCodec)
{
    const int jfif = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::JfifKey);
    ASSERT_GE(jfif, 0);
    EXPECT_NE(dynamic_cast<JfifFormatCodec*>(ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::JfifKey)), nullptr);
    EXPECT_GT(jfif, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::TiffKey));
    const int png = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PngKey);
    // PNG may have no place in the registry, so the order is compared only when its index is not
    // negative.
    if (png >= 0) {
        EXPECT_GT(jfif, png);
    }

    const ImageFormatCodec* codec = ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::JfifKey);
    int major = 0, minor = 0, build = 0;
    codec->codecVersion(major, minor, build);
    // The three parts fold into one number: 1, 2 and 6 would give 1000 + 200 + 6 = 1206.
    EXPECT_EQ(major * 1000 + minor * 100 + build, 1206);
    StringBuffer name, first, other;
    EXPECT_TRUE(codec->formatName(name));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(codec->numberOfExtensions(), 2);
    codec->extension(0, first);
    codec->extension(1, other);
    EXPECT_EQ(utf8Text(first), "jpg");
    EXPECT_NE(utf8Text(other), "jpg");
    EXPECT_TRUE(codec->supportsAccess(1));
    EXPECT_TRUE(codec->supportsAccess(ImageFormatCodec::StreamAccess));
    EXPECT_FALSE(codec->supportsAccess(0));
}

TEST_F(JfifRegistryTest, CompatibleModelsAreEightBitGreyAndThirtyTwoBitRgb)
{
    JfifFormatCodec codec;
    const struct {
        DataModel::DataModelType type;
        DataModel::DataType dataType;
        int bitsUsed;
        int width, height;
        bool compatible;
    } cases[] = {
        {DataModel::KindGray, DataModel::EightBit, 8, 10, 10, true},
        {DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 10, 10, true},
        {DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, 65534, 65534, true},
        {DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, 65535, 10, false},
        {DataModel::KindGray, DataModel::EightBit, 8, 10, 0, false},
        {DataModel::KindRgb, DataModel::EightBit, 8, 10, 10, false},
        {DataModel::KindPalette, DataModel::EightBit, 8, 10, 10, false},
    };
    // The limit for a side lies between 65534, accepted here for both sides, and 65535, refused
    // even with a height of 10. A zero side is refused too.
    for (const auto& c : cases) {
        const DataModel model(c.type, DataModel::UnsignedInteger, c.dataType, c.bitsUsed);
        EXPECT_EQ(codec.isCompatibleDataModel(model, Size(c.width, c.height)), c.compatible)
            << c.type << " " << c.bitsUsed << " " << c.width << "x" << c.height;
    }
}

TEST_F(JfifRegistryTest, DetectionFindsJpegsAndPassesOverDamagedHeaders)
{
    const Bytes good = writeJpeg(JpegLayout());
    EXPECT_NE(dynamic_cast<const JfifFormatCodec*>(detected(fixture("good.jpg", good))), nullptr);

    // A DHT segment declaring more than 256 codes: the codec's exception is swallowed.
    Bytes bad = good;
    // The scan starts behind the two-byte SOI. Marker, length and class take five bytes, so the 16
    // code counts sit at p + 5 to p + 20 and the loop condition keeps the writes inside the file.
    // Setting each count to 32 declares 16 * 32 = 512 codes.
    for (size_t p = 2; p + 21 < bad.size(); ++p)
        if (bad[p] == 0xFF && bad[p + 1] == 0xC4) {
            for (int i = 0; i < 16; ++i)
                bad[p + 5 + i] = 0x20;
            break;
        }
    // Casting a null result gives null again, so this holds whether no codec or a different one
    // claims the file.
    EXPECT_EQ(dynamic_cast<const JfifFormatCodec*>(detected(fixture("bad.jpg", bad))), nullptr);
}

TEST_F(JfifRegistryTest, TheReadDescriptorOpensAJpeg)
{
    JpegLayout layout;
    layout.width = 30;
    layout.height = 20;
    FileReadDescriptor descriptor(fileSpec(fixture("d.jpg", writeJpeg(layout))));
    EXPECT_NE(dynamic_cast<const JfifFormatCodec*>(descriptor.formatCodec()), nullptr);
    Size size;
    descriptor.size(size);
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(size.height, 20);
    ASSERT_NE(descriptor.dataModel(), nullptr);
    EXPECT_EQ(descriptor.dataModel()->dataModelType(), DataModel::KindRgb);
}

} // namespace
