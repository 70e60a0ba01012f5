// The TIFF codec's answers and its detection, on files libtiff writes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffReadFile.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Checks what the TIFF codec says about itself and about files, using small images written through
// libtiff while the tests run. The fixture builds a 16 by 8 layout, writes a list of layouts as
// the directories of one file to get the codec's verdict, or opens a single layout through the
// read file to count its frames. Most tests vary a layout field or two and compare verdicts, so
// that a pair of cases shows where a rule begins to apply. The refusal test also checks the reason
// given, and the last test reaches the codec through the library's registry.
std::string text(const StringBuffer& buffer) { return utf8Text(buffer); }

class TiffFormatCodecTest : public TiffSessionTest {
protected:
    Layout page(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression = COMPRESSION_NONE)
    {
        return withBlankColormap(layout(16, 8, bits, samples, photometric, compression));
    }

    // The first layout is written with mode "w", which starts the file afresh, and later ones with
    // "a", so two layouts give one file of two directories and the verdict covers both. The patent
    // flag is a constructor argument, hence a new codec for each call.
    ImageFormatCodec::FormatDecodability detect(const std::vector<Layout>& pages, int patentFlag = 2)
    {
        const std::string file = path("detect.tif");
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(writeTiff(file, pages[i], patternData(pages[i]), i == 0 ? "w" : "a"));
        TiffFormatCodec codec(patentFlag);
        return codec.isDecodableFile(fileSpec(file), nullptr);
    }

    // Counts the frames through the fixture's codec, without decoding them. One directory may
    // yield several frames, so the result is not a page count.
    int imagesIn(const Layout& l)
    {
        EXPECT_TRUE(writeTiff(path("count.tif"), l, patternData(l)));
        TiffReadFile file(&codec(), fileSpec(path("count.tif")), nullptr);
        return file.numberOfFrames();
    }
};

TEST_F(TiffFormatCodecTest, answersTheCodecInterface)
{
    TiffFormatCodec codec(2);
    int major = 0, minor = 0, build = 0;
    codec.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(build, 106);
    codec.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec.capabilities(), 17);
    EXPECT_FALSE(codec.hasWeakSignature());
    EXPECT_FALSE(codec.usesCompanionFiles());
    EXPECT_FALSE(codec.reservedQuery());
    // Kinds 0 to 6 are supported and 7 is the first one refused, which pins the upper end of the
    // range.
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_TRUE(codec.supportsAccess(kind)) << kind;
    EXPECT_FALSE(codec.supportsAccess(7));
    EXPECT_EQ(codec.numberOfExtensions(), 2);
    StringBuffer a, b, c;
    codec.extension(0, a);
    codec.extension(1, b);
    // There are two extensions, so index 7 is out of range; the codec then answers with the first
    // one, "tif", and does not leave the buffer empty.
    codec.extension(7, c);
    EXPECT_EQ(text(a), "tif");
    EXPECT_EQ(text(b), "tiff");
    EXPECT_EQ(text(c), "tif");
    StringBuffer name;
    EXPECT_TRUE(codec.formatName(name));
    EXPECT_FALSE(text(name).empty());
    EXPECT_EQ(codec.newWriteImageFile(static_cast<DataStreamInterface*>(nullptr)), nullptr);
    StringBuffer tag;
    // TIFF tag numbers are 16 bits wide, so -1 must be cut to its low 16 bits: 0xFFFF, printed as
    // 65535.
    TiffFormatCodec::privateTagName(-1, tag);
    EXPECT_EQ(text(tag), "$TIFF_Private_Tag#65535");
}

TEST_F(TiffFormatCodecTest, patentModeFollowsTheFlag)
{
    EXPECT_EQ(TiffFormatCodec(0).patentMode(), 0);
    EXPECT_EQ(TiffFormatCodec(1).patentMode(), 1);
    EXPECT_EQ(TiffFormatCodec(2).patentMode(), 2);
}

TEST_F(TiffFormatCodecTest, supportsThePropertiesItReports)
{
    TiffFormatCodec codec(2);
    for (auto id : {FormatCodecPropertyInterface::CompressionProperty, FormatCodecPropertyInterface::DensityProperty,
                    FormatCodecPropertyInterface::DataOrganizationProperty,
                    FormatCodecPropertyInterface::AssociationProperty, FormatCodecPropertyInterface::TransparencyProperty})
        EXPECT_TRUE(codec.supportsProperty(id, nullptr)) << id;
    EXPECT_FALSE(codec.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec.supportsProperty(static_cast<FormatCodecPropertyInterface::PropertyIdentifier>(1), nullptr));
    StringBuffer artist;
    // The name is asked from the codec by its kind, 3, and handed back to it, so the test holds no
    // copy of the spelling. A codec-specific property is recognised by this name alone: another
    // text or a null name is refused.
    ASSERT_TRUE(codec.propertyName(3, artist));
    EXPECT_TRUE(codec.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &artist));
    const StringBuffer other = utf16Buffer("Not a TIFF property");
    EXPECT_FALSE(codec.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &other));
    EXPECT_FALSE(codec.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, nullptr));
    StringBuffer none;
    EXPECT_TRUE(codec.propertyName(13, none));
    EXPECT_FALSE(codec.propertyName(17, none));
}

TEST_F(TiffFormatCodecTest, compatibleModelsAndSizes)
{
    TiffFormatCodec codec(2);
    BitonalModel bitonal;
    RgbGrayModel grey;
    DataModel float32(DataModel::Float, DataModel::ThirtyTwoBit, 32);
    // Floating-point data is accepted at 32 bits a sample and refused at 16, so being a Float
    // model is not enough.
    DataModel float16(DataModel::Float, DataModel::SixteenBit, 16);
    EXPECT_TRUE(codec.isCompatibleDataModel(bitonal, Size(10, 10)));
    // The sizes probe both ends of the range: 0x7FFFFFFE is accepted as a side, while 0 and
    // 0x7FFFFFFF, the largest int, are refused for the same grey model.
    EXPECT_TRUE(codec.isCompatibleDataModel(grey, Size(0x7FFFFFFE, 1)));
    EXPECT_TRUE(codec.isCompatibleDataModel(float32, Size(5, 5)));
    EXPECT_FALSE(codec.isCompatibleDataModel(float16, Size(5, 5)));
    EXPECT_FALSE(codec.isCompatibleDataModel(grey, Size(0, 10)));
    EXPECT_FALSE(codec.isCompatibleDataModel(grey, Size(0x7FFFFFFF, 10)));
}

TEST_F(TiffFormatCodecTest, detectionOfLayouts)
{
    // Flags 1 and 2 both let LZW through; 0 turns the same page into one the codec will not
    // decode.
    Layout lzw = page(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    EXPECT_EQ(detect({lzw}, 2), ImageFormatCodec::Decodable);
    EXPECT_EQ(detect({lzw}, 1), ImageFormatCodec::Decodable);
    EXPECT_EQ(detect({lzw}, 0), ImageFormatCodec::NotDecodable);

    Layout unsigned32 = page(32, 1, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(detect({unsigned32}), ImageFormatCodec::NotDecodable);
    // Copied from the unsigned page so that the sample format alone differs: 32-bit integers are
    // taken when signed and refused when unsigned.
    Layout signed32 = unsigned32;
    signed32.sampleFormat = SAMPLEFORMAT_INT;
    EXPECT_EQ(detect({signed32}), ImageFormatCodec::Decodable);

    Layout mask = page(1, 1, PHOTOMETRIC_MASK);
    EXPECT_EQ(detect({mask}), ImageFormatCodec::NotDecodable);

    Layout tiled16 = page(16, 1, PHOTOMETRIC_MINISBLACK);
    // TIFF wants tile sides in multiples of 16. One such tile covers the whole 16 by 8 page, with
    // the rest as padding.
    tiled16.tileWidth = tiled16.tileLength = 16;
    EXPECT_EQ(detect({tiled16}), ImageFormatCodec::Decodable);
    // Keeps the tiles of the 16-bit page and changes the depth only, so the refusal comes from the
    // 12 bits and not from the tiling.
    Layout tiled12 = tiled16;
    tiled12.bits = 12;
    EXPECT_EQ(detect({tiled12}), ImageFormatCodec::NotDecodable);
    Layout tiled8 = page(8, 1, PHOTOMETRIC_MINISBLACK);
    tiled8.tileWidth = tiled8.tileLength = 16;
    EXPECT_EQ(detect({tiled8}), ImageFormatCodec::Decodable);
    EXPECT_EQ(imagesIn(tiled8), 1);

    // A 2-sample grey page of 16 bits is two images; 3 samples of 4 bits none.
    EXPECT_EQ(imagesIn(page(16, 2, PHOTOMETRIC_MINISBLACK)), 2);
    // Grey pages of 16 bits are split into one image a sample, so 3 samples give 3 images. An
    // 8-bit RGB page also has 3 samples but stays one image.
    EXPECT_EQ(imagesIn(page(16, 3, PHOTOMETRIC_MINISBLACK)), 3);
    EXPECT_EQ(imagesIn(page(8, 3, PHOTOMETRIC_RGB)), 1);
    EXPECT_EQ(detect({page(4, 3, PHOTOMETRIC_RGB)}), ImageFormatCodec::NotDecodable);
}

TEST_F(TiffFormatCodecTest, reducedResolutionPagesCountOnlyWhenNothingElseDoes)
{
    Layout full = page(8, 1, PHOTOMETRIC_MINISBLACK);
    Layout reduced = full;
    reduced.subfileType = FILETYPE_REDUCEDIMAGE;
    EXPECT_EQ(detect({full, reduced}), ImageFormatCodec::Decodable);
    EXPECT_EQ(detect({reduced}), ImageFormatCodec::Decodable);
    // The read file counts every decodable page, reduced ones included.
    ASSERT_TRUE(writeTiff(path("two.tif"), full, patternData(full)));
    // The append mode matters: with "w" the reduced page would replace the full one and the count
    // below would be 1.
    ASSERT_TRUE(writeTiff(path("two.tif"), reduced, patternData(reduced), "a"));
    TiffReadFile file(&codec(), fileSpec(path("two.tif")), nullptr);
    EXPECT_EQ(file.numberOfFrames(), 2);
}

TEST_F(TiffFormatCodecTest, bandListPagesAreLeftToTheMultiBandCodec)
{
    const auto bandList = [&](uint16_t bits, uint16_t samples) {
        Layout l = page(bits, samples, PHOTOMETRIC_MINISBLACK);
        l.planar = PLANARCONFIG_SEPARATE;
        l.extraTags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "{\n  bandList = \n  1 2 3 4\n}"); };
        return l;
    };
    // An ordinary first page does not keep the file for this codec: one 16-bit, 4-sample band list
    // behind it hands the whole file over. The description is not decisive by itself, since the
    // 8-bit, 3-sample page below carries the same text and is decoded.
    EXPECT_EQ(detect({page(8, 1, PHOTOMETRIC_MINISBLACK), bandList(16, 4)}), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(detect({bandList(8, 3)}), ImageFormatCodec::Decodable);
}

TEST_F(TiffFormatCodecTest, pagesOfThatProducerPassOnlyAsRgb)
{
    const auto producerPage = [&](uint16_t samples, uint16_t photometric) {
        Layout l = page(8, samples, photometric);
        l.extraTags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_SOFTWARE, "Written by: Copyright 1991 - 1999 by ERDAS, Inc"); };
        return l;
    };
    // Both pages carry the same Software text and the RGB photometric; the sample count decides, 3
    // being decoded and 2 refused.
    EXPECT_EQ(detect({producerPage(3, PHOTOMETRIC_RGB)}), ImageFormatCodec::Decodable);
    EXPECT_EQ(detect({producerPage(2, PHOTOMETRIC_RGB)}), ImageFormatCodec::NotDecodable);
}

TEST_F(TiffFormatCodecTest, oldStyleJpegIsRecognisedButNotDecoded)
{
    // libtiff does not write old-style JPEG; the tag alone makes the page one.
    Layout l = page(8, 1, PHOTOMETRIC_MINISBLACK);
    ASSERT_TRUE(writeTiff(path("ojpeg.tif"), l, patternData(l)));
    // Patch the Compression entry of the only directory to 6.
    ASSERT_EQ(patchFirstDirectory(path("ojpeg.tif"), TIFFTAG_COMPRESSION, 6), 1);
    EXPECT_EQ(TiffFormatCodec(2).isDecodableFile(fileSpec(path("ojpeg.tif")), nullptr), ImageFormatCodec::NotDecodable);
}

// A TIFF whose images the codec refuses is told apart from other files, with
// the rule that refuses its first directory.
TEST_F(TiffFormatCodecTest, refusedLayoutsSayWhy)
{
    const auto tiled = [&](uint16_t bits, uint16_t sampleFormat) {
        Layout l = page(bits, 1, PHOTOMETRIC_MINISBLACK);
        l.tileWidth = l.tileLength = 16;
        l.sampleFormat = sampleFormat;
        return l;
    };
    Layout unsigned32 = page(32, 1, PHOTOMETRIC_MINISBLACK);
    Layout rgb16 = page(16, 3, PHOTOMETRIC_RGB);
    Layout lab = page(8, 3, PHOTOMETRIC_CIELAB);
    Layout packed = page(4, 3, PHOTOMETRIC_RGB);
    // Being a reduced page does not hide the reason: as the file's only directory it is judged by
    // its 12-bit samples like a full page.
    Layout reducedTiled = tiled(12, 0);
    reducedTiled.subfileType = FILETYPE_REDUCEDIMAGE;
    struct Case {
        const char* what;
        std::vector<Layout> pages;
        int patentFlag;
        const char* why;   // null: not a refused layout
    } cases[] = {
        // Samples packed across bytes at other widths, in tiles or strips.
        {"tiled 12-bit", {tiled(12, 0)}, 2, "12 bits a sample, unsigned"},
        {"3-bit strips", {page(3, 1, PHOTOMETRIC_MINISBLACK)}, 2, "3 bits a sample, unsigned"},
        {"12-bit strips", {page(12, 1, PHOTOMETRIC_MINISBLACK)}, 2, "12 bits a sample, unsigned"},
        {"reduced and tiled 12-bit", {reducedTiled}, 2, "12 bits a sample, unsigned"},
        {"tiled 16-bit, signed 16-bit and float", {tiled(16, 0), tiled(16, SAMPLEFORMAT_INT), tiled(32, SAMPLEFORMAT_IEEEFP)},
         2, nullptr},
        {"tiled 4-bit", {tiled(4, 0)}, 2, nullptr},
        {"unsigned 32-bit", {unsigned32}, 2, "32 bits a sample, unsigned"},
        {"16-bit RGB", {rgb16}, 2, "3 samples of 16 bits, unsigned, RGB"},
        {"CIE Lab", {lab}, 2, "CIE L*a*b*"},
        {"packed RGB", {packed}, 2, "3 samples of 4 bits, unsigned, RGB"},
        {"LZW without patented decoding", {page(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)}, 0,
         "LZW compression, while patented decoding is off"},
        {"the first of two refused pages", {tiled(12, 0), unsigned32}, 2, "12 bits a sample, unsigned"},
        {"a refused page beside a read one", {tiled(12, 0), page(8, 1, PHOTOMETRIC_MINISBLACK)}, 2, nullptr},
        {"a readable page", {page(8, 1, PHOTOMETRIC_MINISBLACK)}, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One name serves all cases. The "w" for the first layout drops the pages of the case
        // before; appending there would let an earlier page change the verdict.
        const std::string file = path("refused.tif");
        for (size_t i = 0; i < c.pages.size(); ++i)
            ASSERT_TRUE(writeTiff(file, c.pages[i], patternData(c.pages[i]), i == 0 ? "w" : "a"));
        TiffFormatCodec codec(c.patentFlag);
        // A marker rather than an empty string: when the answer is false, the check for
        // "unchanged" proves that the caller's text was left alone.
        std::string why = "unchanged";
        EXPECT_EQ(codec.refusedLayout(fileSpec(file), why), c.why != nullptr);
        EXPECT_EQ(why, c.why ? c.why : "unchanged");
        // Ties the two answers together: a layout is refused exactly when detection says
        // NotDecodable. For the tiled 12-bit page beside an 8-bit one, the second page makes the
        // file decodable, so there is no reason to give even though the first page is refused.
        EXPECT_EQ(codec.isDecodableFile(fileSpec(file), nullptr) == ImageFormatCodec::NotDecodable, c.why != nullptr);
    }

    // Files that are no TIFF, or that the multi-band codec takes, are not refused layouts.
    Layout bandList = page(16, 4, PHOTOMETRIC_MINISBLACK);
    bandList.planar = PLANARCONFIG_SEPARATE;
    bandList.extraTags = [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "{\n  bandList = \n  1 2 3 4\n}");
    };
    ASSERT_TRUE(writeTiff(path("bands.tif"), bandList, patternData(bandList)));
    // Ten bytes of plain text with no TIFF header. The third name in the loop below, missing.tif,
    // is not written here, so a file that cannot be opened must also answer false and leave the
    // reason empty.
    fixture("text.tif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'});
    TiffFormatCodec codec(2);
    std::string why;
    for (const char* name : {"bands.tif", "text.tif", "missing.tif"})
        EXPECT_FALSE(codec.refusedLayout(fileSpec(path(name)), why)) << name;
    EXPECT_EQ(why, "");
}

TEST_F(TiffFormatCodecTest, notThisFormat)
{
    TiffFormatCodec codec(2);
    EXPECT_EQ(codec.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec.isDecodableFile(fileSpec(path("missing.tif")), nullptr), ImageFormatCodec::NotThisFormat);
    // A storage description carries text instead of a path. Like the empty specifier and the
    // missing file above, it must be turned away as another format, without an exception.
    FileSpecifier description(utf16Buffer("<storage/>"), FileSpecifier::StorageDescription);
    EXPECT_EQ(codec.isDecodableFile(description, nullptr), ImageFormatCodec::NotThisFormat);
}

// libtiff prints nothing once the codec exists, even for a broken file.
TEST_F(TiffFormatCodecTest, libtiffStaysSilent)
{
    // A valid little-endian header, 42 included, whose first directory offset is 0x0000FFFF =
    // 65535 in a file of 8 bytes. libtiff gets past the header and then fails on the directory,
    // which it would normally report on stderr.
    fixture("broken.tif", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
    TiffFormatCodec codec(2);
    ::testing::internal::CaptureStderr();
    codec.isDecodableFile(fileSpec(path("broken.tif")), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TiffFormatCodecTest, theLibraryRegistryCreatesTheTiffCodecSecond)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::TiffKey);
    ASSERT_GE(index, 0);
    EXPECT_NE(dynamic_cast<TiffFormatCodec*>(ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::TiffKey)),
              nullptr);
    // The position depends on whether BMP is registered: with BMP at index 0, TIFF must be at 1;
    // without it, TIFF must come first, at 0.
    const int bmp = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::BmpKey);
    if (bmp >= 0)
        EXPECT_EQ(index, bmp + 1);
    else
        EXPECT_EQ(index, 0);
    ImbraFormatCodecLibrary::unloadFormatCodec(-1);
}

} // namespace
