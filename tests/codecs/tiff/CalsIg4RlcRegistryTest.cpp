/*
 * Checks that the bitonal and band codecs can be reached through the codec registries and that
 * detection picks the right one for each kind of file. Sample files are written first, by the CALS
 * codec, by fixture helpers or directly with libtiff, and then passed to detection with the codecs
 * registered. Because the codecs are registered together, the tests also show that none of them
 * claims another's sample.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/CalsFormatCodec.h"
#include "codecs/tiff/Ig4FormatCodec.h"
#include "codecs/tiff/MultiBandTiffFormatCodec.h"
#include "codecs/tiff/RlcFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "tests/codecs/tiff/Ig4RlcFixtures.h"
#include "tests/support/CodecRegistries.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

// Every codec of both registries registered with the session, as the engine does.
class RegisteredCodecsTest : public RegisteredCodecSessionTest {
protected:
    // Page 0 is a plain 8-bit RGB page, page 1 a 16-bit page with separate planes and a band list
    // in its description. Without rgbFirst the loop starts at 1, so the file holds the band page
    // alone.
    void writeBandFile(const std::string& file, bool rgbFirst)
    {
        TIFF* tif = TIFFOpen(file.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        for (int page = rgbFirst ? 0 : 1; page < 2; ++page) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page == 0 ? 8 : 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page == 0 ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
            if (page == 1)
                TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "{\n  bandList = \n 1 2 3\n}\n");
            // 48 bytes are enough for either page: a row of page 0 takes 8 * 3 = 24 bytes, and a
            // row of one plane in page 1 takes 8 * 2 = 16.
            std::vector<unsigned char> line(48, 0x11);
            // Interleaved samples go out in one pass, while separate planes need a pass of four
            // rows for each of the three samples.
            for (int s = 0; s < (page == 0 ? 1 : 3); ++s)
                for (int r = 0; r < 4; ++r)
                    TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), static_cast<uint16_t>(s));
            // Ends the current page, so the tags set in the next round belong to a new one.
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
    }
};

} // namespace

TEST_F(RegisteredCodecsTest, BitonalCodecsFollowTheTiffCodecInTheLibraryRegistry)
{
    const int tiff = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::TiffKey);
    const int cals = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::CalsKey);
    const int ig4 = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::Ig4Key);
    const int rlc = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::RlcKey);
    // Only the TIFF index needs this check. The chain of strict comparisons below then rules out a
    // negative index for the other three.
    ASSERT_GE(tiff, 0);
    EXPECT_LT(tiff, cals);
    EXPECT_LT(cals, ig4);
    EXPECT_LT(ig4, rlc);
    EXPECT_NE(dynamic_cast<QBTiffFormatCodec*>(InternalFormatCodecLibrary::codecByKey(InternalFormatCodecLibrary::QBTiffKey)),
              nullptr);
    int major = 0, minor = 0, build = 0;
    ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::CalsKey)->codecVersion(major, minor, build);
    // Packs the three parts into one number for a single comparison: 1, 2 and 6 give 1206.
    EXPECT_EQ(major * 1000 + minor * 100 + build, 1206);
    StringBuffer name;
    ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::RlcKey)->formatName(name);
    EXPECT_EQ(utf8Text(name), "RLC");
}

TEST_F(RegisteredCodecsTest, DetectionFindsEachFormatsCodec)
{
    const Bitmap picture = testPicture(20, 30);
    {
        // The block closes the CALS file before detection opens it.
        CalsFormatCodec cals;
        std::unique_ptr<WriteImageFileInterface> file(cals.newWriteImageFile());
        file->setFileSpecifier(fileSpec(path("page.cal")));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(20, 30);
        MemoryRowIterator rows = bitmapRows(picture);
        ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    }
    writeBytes(path("page.ig4"), ig4File(picture, Ig4FileSpec(), path("scratch.tif")));
    writeBytes(path("page.rlc"), rlcRunData(picture));
    writeBandFile(path("bands.tif"), false);
    writeBandFile(path("rgb-then-bands.tif"), true);

    // The cast gives null both for a wrong codec and for no codec, so one check covers the two
    // cases.
    EXPECT_NE(dynamic_cast<const CalsFormatCodec*>(detected(path("page.cal"))), nullptr);
    EXPECT_NE(dynamic_cast<const Ig4FormatCodec*>(detected(path("page.ig4"))), nullptr);
    EXPECT_NE(dynamic_cast<const RlcFormatCodec*>(detected(path("page.rlc"))), nullptr);
    for (const char* name : {"bands.tif", "rgb-then-bands.tif"}) {
        const ImageFormatCodec* codec = detected(path(name));
        ASSERT_NE(dynamic_cast<const QBTiffFormatCodec*>(codec), nullptr) << name;
        std::unique_ptr<ReadImageFileInterface> file(codec->newReadImageFile(fileSpec(path(name))));
        // The three frames match the three entries of the band list. A leading RGB page does not
        // change the count.
        EXPECT_EQ(file->numberOfFrames(), 3) << name;
    }
}
