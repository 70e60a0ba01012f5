/*
 * Tests the framework around ImageFormatCodec: reading version texts, probing whether a file can
 * be created, and the session's search for a codec by file content or by data model. The two test
 * codecs are contrasts, one strong and writing, one weak and only reading. They are local objects
 * registered by address, so the session must not delete them. Files and the session come from the
 * scratch fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/imbra/codec/TestCodecs.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace CodecTesting;
using namespace lumora_test;

namespace {

class CodecSessionTest : public ScratchSessionTest {
protected:
    static FileSpecifier spec(const std::string& p) { return fileSpec(p); }

    // Stores exactly the characters of the string, without a terminating null byte, and returns
    // the specifier of the new file.
    FileSpecifier fileWith(const std::string& name, const std::string& bytes)
    {
        return fileSpec(fixture(name, Bytes(bytes.begin(), bytes.end())));
    }
};

} // namespace

// The version proper follows the leading 6 and 0: ",6,0,1,5,106" reads as 1, 5, 106. A field that
// does not start with a digit counts as 0 without stopping the rest, so "x3,7" gives 0 and 7.
// Missing fields and a null text give 0 as well.
TEST(ImageFormatCodec, VersionTextsReadLikeDecimalConversions)
{
    struct Case {
        const char* text;
        int major, minor, build;
    } cases[] = {
        {",6,0,1,5,106,27,TiffFormatCodec,IMBRAFORGEBUILD", 1, 5, 106},
        {",6,0,1,1,yyyy,xxxx,HDRFormatCodec,IMBRAFORGEBUILD", 1, 1, 0},
        {",6,0,2,x3,7", 2, 0, 7},
        {",6,0", 0, 0, 0},
        {"", 0, 0, 0},
        {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1, which no case expects, reveals an output that was left unset.
        int major = -1, minor = -1, build = -1;
        ImageFormatCodec::parseCodecVersion(c.text, major, minor, build);
        EXPECT_EQ(major, c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "null");
        EXPECT_EQ(build, c.build) << (c.text ? c.text : "null");
    }
    int major, minor, build;
    WeakCodec().codecVersion(major, minor, build);
    EXPECT_EQ(build, 0);
}

TEST(ImageFormatCodec, EveryCodecAndVersionObjectReportsInterfaceSixZero)
{
    SignatureCodec strong;
    WeakCodec weak;
    // The casts give both pointers one type; without them the braced list has no common element
    // type to loop over.
    for (const ImageFormatCodec* codec : {static_cast<const ImageFormatCodec*>(&strong), static_cast<const ImageFormatCodec*>(&weak)}) {
        int major = -1, minor = -1;
        codec->apiVersion(major, minor);
        EXPECT_EQ(major, 6);
        EXPECT_EQ(minor, 0);
    }
    SignatureCodecFormatCodecApiVersion version;
    EXPECT_EQ(version.majorVersion(), 6);
    EXPECT_EQ(version.minorVersion(), 0);
    // Codec-specific properties share one identifier, so the name has to decide; without a name
    // the answer is no.
    EXPECT_FALSE(strong.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, nullptr));
    const AsciiStringBuffer note("signature-note");
    EXPECT_TRUE(strong.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &note));
}

TEST_F(CodecSessionTest, CreationProbeLeavesExistingFilesAndLeavesNoNewOnes)
{
    SignatureCodec codec;
    const FileSpecifier existing = fileWith("exists.img", "IMBTEST1 data");
    // The probe answers false for a file that exists, and the 13 bytes read back are its whole
    // content, unchanged.
    EXPECT_FALSE(codec.canCreateFile(existing));
    EXPECT_EQ(CodecTesting::leadingBytes(existing, 13), "IMBTEST1 data");
    const std::string fresh = path("fresh.img");
    EXPECT_TRUE(codec.canCreateFile(spec(fresh)));
    struct stat st;
    // stat() fails when the path is absent, so a nonzero result shows that the probe left no file
    // behind.
    EXPECT_NE(stat(fresh.c_str(), &st), 0);
}

// NotDecodable still names the codec, which lets a caller tell a recognized variant from an
// unknown file, where the codec is null. The "W" file reaches the weak codec because the strong
// one does not recognize it.
TEST_F(CodecSessionTest, DetectionAsksStrongSignaturesFirstThenWeakOnesSureThenUnsure)
{
    WeakCodec weak;
    SignatureCodec strong;
    IMBRASession* session = theSession();
    ASSERT_TRUE(session->addCodec(&weak));     // registered first, asked after every strong codec
    ASSERT_TRUE(session->addCodec(&strong));

    struct Case {
        const char* bytes;
        ImageFormatCodec::FormatDecodability answer;
        const ImageFormatCodec* codec;
    } cases[] = {
        {"IMBTEST1 rest", ImageFormatCodec::Decodable, &strong},
        {"IMBTEST9 rest", ImageFormatCodec::NotDecodable, &strong},
        {"W whatever", ImageFormatCodec::Decodable, &weak},
        {"w whatever", ImageFormatCodec::NotDecodable, &weak},
        {"nothing known", ImageFormatCodec::NotThisFormat, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ImageFormatCodec* found = nullptr;
        EXPECT_EQ(session->findCodecFor(fileWith("f" + std::to_string(n++), c.bytes), found), c.answer);
        EXPECT_EQ(found, c.codec);
    }
    // A missing file and a specifier that is not a path count as an unknown format; neither raises
    // an exception.
    ImageFormatCodec* found = nullptr;
    EXPECT_EQ(session->findCodecFor(spec(path("missing")), found), ImageFormatCodec::NotThisFormat);
    const FileSpecifier storage(utf16Buffer("<storage/>"), FileSpecifier::StorageDescription);
    EXPECT_EQ(session->findCodecFor(storage, found), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(found, nullptr);
}

// The reader accepts every model but lacks the write capability, so it never appears. The writer
// drops out for the 64-bit model, which leaves an empty list.
TEST_F(CodecSessionTest, CompatibleWriteCodecsAreTheRegisteredWritersThatAcceptTheModel)
{
    WeakCodec reader;
    SignatureCodec writer;
    theSession()->addCodec(&reader);
    theSession()->addCodec(&writer);
    const DataModel gray(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8);
    const DataModel wide(DataModel::UnsignedInteger, DataModel::SixtyFourBit, 64);

    ImageFormatCodec** codecs = nullptr;
    int count = -1;
    listCompatibleWriteCodecs(gray, Size(10, 10), codecs, count);
    ASSERT_NE(codecs, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(codecs[0], &writer);
    // The caller frees the array, but not the codecs it points to.
    delete[] codecs;

    codecs = nullptr;
    listCompatibleWriteCodecs(wide, Size(10, 10), codecs, count);
    // Even an empty result comes with an allocated array, so it must be freed when the count is 0
    // too.
    EXPECT_NE(codecs, nullptr);
    EXPECT_EQ(count, 0);
    delete[] codecs;

    EXPECT_TRUE(writer.isCompatible(gray, Size(3, 4)));
    EXPECT_FALSE(writer.isCompatible(gray, Size(0, 4)));
}
