/*
 * Checks that the library's registry lists the PNG codec between its neighbours and picks it for a
 * freshly written PNG file. The test first asks the library directly by key and index, then
 * registers the codecs and lets the file descriptor choose one.
 */
#include "tests/codecs/picture/PngTestSupport.h"

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "tests/support/CodecRegistries.h"

using namespace PngTesting;
using namespace Imbra;

TEST_F(PngTest, LibraryRegistryDetectsPngFilesThroughThePngCodec)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PngKey);
    ASSERT_GE(index, 0);
    // The PNG codec comes after the RLC codec and before the JFIF codec.
    const int rlc = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::RlcKey);
    EXPECT_GT(index, rlc);
    const int jfif = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::JfifKey);
    // Order is checked only for a non-negative JFIF index, while the PNG index above must exist.
    if (jfif >= 0) {
        EXPECT_LT(index, jfif);
    }
    EXPECT_NE(dynamic_cast<PngFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(index)), nullptr);

    registerLibraryCodecs();
    PngFixture image;
    image.width = 3;
    image.height = 2;
    // Two rows of three bytes fit the fixture's default 8-bit grey, one byte a sample.
    image.rows.assign(2, std::vector<unsigned char>(3, 7));
    ASSERT_TRUE(writePng(path("detected.png"), image));
    const ImageFormatCodec* codec = nullptr;
    FileReadDescriptor::isDecodableFile(fileSpec(path("detected.png")), codec);
    EXPECT_NE(dynamic_cast<const PngFormatCodec*>(codec), nullptr);
}
