#include "tests/codecs/picture/PngTestSupport.h"

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"

using namespace PngTesting;
using namespace Imbra;

namespace {

// The registries build their codecs once per process; they are deleted when
// the test program ends.
class PngRegistryUnloader : public ::testing::Environment {
public:
    void TearDown() override { ImbraFormatCodecLibrary::unloadFormatCodec(-1); }
};

::testing::Environment* const registryUnloader = ::testing::AddGlobalTestEnvironment(new PngRegistryUnloader);

} // namespace

TEST_F(PngTest, LibraryRegistryDetectsPngFilesThroughThePngCodec)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PngKey);
    ASSERT_GE(index, 0);
    // The PNG codec comes after the RLC codec and before the JFIF codec.
    const int rlc = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::RlcKey);
    EXPECT_GT(index, rlc);
    const int jfif = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::JfifKey);
    if (jfif >= 0) {
        EXPECT_LT(index, jfif);
    }
    EXPECT_NE(dynamic_cast<PngFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(index)), nullptr);

    for (int i = 0; i < ImbraFormatCodecLibrary::numberOfCodecs(); ++i)
        if (ImageFormatCodec* codec = ImbraFormatCodecLibrary::loadFormatCodec(i))
            theSession()->addCodec(codec);
    PngFixture image;
    image.width = 3;
    image.height = 2;
    image.rows.assign(2, std::vector<unsigned char>(3, 7));
    ASSERT_TRUE(writePng(path("detected.png"), image));
    const ImageFormatCodec* codec = nullptr;
    FileReadDescriptor::isDecodableFile(fileSpec(path("detected.png")), codec);
    EXPECT_NE(dynamic_cast<const PngFormatCodec*>(codec), nullptr);
}
