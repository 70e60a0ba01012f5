/*
 * Looks the BMP codec up in the library's registry by key and by index, then lets file detection
 * choose among the registered codecs for four suite files. Detection gives two results that the
 * second test checks apart: an answer saying whether the file can be read, and the codec that
 * recognised it.
 */
#include <gtest/gtest.h>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "tests/codecs/picture/BmpTestSupport.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/TestSuites.h"

using namespace Imbra;
using namespace BmpTesting;

namespace {

using BmpRegistryTest = RegisteredCodecSessionTest;

TEST_F(BmpRegistryTest, TheLibraryRegistryCreatesTheBmpCodecFirst)
{
    EXPECT_EQ(ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::BmpKey), 0);
    EXPECT_NE(dynamic_cast<BmpFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(0)), nullptr);
    const FormatCodecApiVersionInterface* version = ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::BmpKey);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->majorVersion(), 6);
    EXPECT_EQ(version->minorVersion(), 0);
}

TEST_F(BmpRegistryTest, DetectionThroughTheRegisteredCodecsFindsBmpFiles)
{
    const std::string suite = testSuitePath("bmpsuite/");
    LUMORA_SKIP_WITHOUT_SUITE(suite);
    struct Case {
        const char* file;
        int answer;
    } cases[] = {
        {"g/pal8.bmp", ImageFormatCodec::Decodable},
        {"g/rgb16-565.bmp", ImageFormatCodec::Decodable},
        {"b/shortfile.bmp", ImageFormatCodec::DamagedFile},
        {"q/rgb24png.bmp", ImageFormatCodec::NotDecodable},
    };
    for (const Case& c : cases) {
        // Reset for each file, so a codec found for the previous one cannot satisfy the cast
        // below.
        const ImageFormatCodec* found = nullptr;
        EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec(suite + c.file), found), c.answer) << c.file;
        // The BMP codec is expected even for the damaged and the undecodable file: recognising a
        // format does not depend on being able to read it.
        EXPECT_NE(dynamic_cast<const BmpFormatCodec*>(found), nullptr) << c.file;
    }
}

} // namespace
