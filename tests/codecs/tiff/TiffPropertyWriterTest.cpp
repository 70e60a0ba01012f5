// The tags each TIFF property class writes into a directory being written:
// compression numbering, strip rows, density units, texts, private tags,
// the no-data value and what writes nothing.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertyWriter.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

// Each test gets its own directory under construction: the writer sets tags on the open handle and
// the test reads them back from memory with TIFFGetField, so no pixels are needed.
class TiffPropertyWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset and an empty TMPDIR both fall back to /tmp, and the process id in the name
        // keeps parallel runs of the tests apart.
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/property-writer-" + std::to_string(getpid()) + ".tif";
        ASSERT_NE(newIMBRASession(FileSpecifier(utf16Buffer(path_ + ".pages"), FileSpecifier::FilePath), 0), nullptr);
        handle_ = XTIFFOpen(path_.c_str(), "w");
        ASSERT_NE(handle_, nullptr);
        // The size must be on the handle before strips are tested, because the strip row counts
        // are limited by the 20 rows set here.
        TIFFSetField(handle_, TIFFTAG_IMAGEWIDTH, 10u);
        TIFFSetField(handle_, TIFFTAG_IMAGELENGTH, 20u);
    }
    void TearDown() override
    {
        // The handle is closed before the file is removed, and the session that was opened first
        // goes last.
        XTIFFClose(handle_);
        std::remove(path_.c_str());
        deleteIMBRASession();
    }
    // TIFFGetField is variadic and stores through whatever pointer it gets, so this helper is only
    // for tags that libtiff returns as 16 bits; long32 serves the 32-bit ones.
    uint16_t short16(uint32_t tag)
    {
        uint16_t value = 0;
        // An ASSERT cannot be used in a function that returns a value, so a missing tag is
        // reported with its number and 0 is returned.
        EXPECT_EQ(TIFFGetField(handle_, tag, &value), 1) << tag;
        return value;
    }
    uint32_t long32(uint32_t tag)
    {
        uint32_t value = 0;
        EXPECT_EQ(TIFFGetField(handle_, tag, &value), 1) << tag;
        return value;
    }

    std::string path_;
    TIFF* handle_ = nullptr;
};

} // namespace

TEST_F(TiffPropertyWriterTest, CompressionKindsWriteTheirTagValues)
{
    struct Case {
        int kind, tag;
    };
    // Kinds and tag values are not one to one: both modified Huffman kinds, word aligned or not,
    // must give COMPRESSION_CCITTRLE.
    const Case cases[] = {{TiffNoCompression, COMPRESSION_NONE},
                          {TiffModifiedHuffman, COMPRESSION_CCITTRLE},
                          {TiffModifiedHuffmanWordAligned, COMPRESSION_CCITTRLE},
                          {TiffGroup3, COMPRESSION_CCITTFAX3},
                          {TiffGroup4, COMPRESSION_CCITTFAX4},
                          {TiffLzw, COMPRESSION_LZW},
                          {TiffPackBits, COMPRESSION_PACKBITS},
                          {TiffDeflate, COMPRESSION_ADOBE_DEFLATE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A 1-bit frame offers every kind but JPEG.
        TiffCompression compression(1, 0, 1, c.kind, 0, true);
        // All kinds go to the same handle, so each write has to replace the value that the kind
        // before it left.
        EXPECT_TRUE(writeTiffPropertyTags(compression, handle_));
        EXPECT_EQ(short16(TIFFTAG_COMPRESSION), c.tag);
    }
    // Members write nothing themselves.
    EXPECT_FALSE(writeTiffPropertyTags(TiffCompressionType(TiffLzw), handle_));
}

TEST_F(TiffPropertyWriterTest, StripRowsFollowTheOrganizationAndTheCompression)
{
    struct Case {
        const char* name;
        int organization, stripRows, compression;
        uint32_t rowsPerStrip;
    };
    // The image has 20 rows, so 99 rows per strip come down to 20. JPEG strips need a multiple of
    // 8 rows, so 3 becomes 8.
    const Case cases[] = {
        {"one strip", TiffDataOrganization::OneStrip, 0, COMPRESSION_NONE, 20},
        {"strips of 3", TiffDataOrganization::Strips, 3, COMPRESSION_NONE, 3},
        {"JPEG strips of 3", TiffDataOrganization::Strips, 3, COMPRESSION_JPEG, 8},
        {"strips of the height", TiffDataOrganization::Strips, 20, COMPRESSION_NONE, 20},
        {"strips above the height", TiffDataOrganization::Strips, 99, COMPRESSION_NONE, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The organization is not told the compression, so the tag has to be on the handle before
        // the writer runs.
        TIFFSetField(handle_, TIFFTAG_COMPRESSION, c.compression);
        TiffDataOrganization organization(c.organization, 16);
        // A 0 in the table leaves the organization's own strip rows untouched, which suits the
        // single strip case.
        if (c.stripRows)
            organization.setStripRows(c.stripRows);
        EXPECT_TRUE(writeTiffPropertyTags(organization, handle_));
        EXPECT_EQ(long32(TIFFTAG_ROWSPERSTRIP), c.rowsPerStrip);
    }
    TIFFSetField(handle_, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TiffDataOrganization tiles(TiffDataOrganization::Tiles, 16);
    tiles.setTileSize(128, 64);   // square tiles of the width
    EXPECT_TRUE(writeTiffPropertyTags(tiles, handle_));
    EXPECT_EQ(long32(TIFFTAG_TILEWIDTH), 128u);
    EXPECT_EQ(long32(TIFFTAG_TILELENGTH), 128u);
}

TEST_F(TiffPropertyWriterTest, DensityTextsRangesAndChoicesWriteTheirTags)
{
    struct DensityCase {
        int unit;
        uint16_t tag;
    };
    // The property's unit numbers are not the tag's: 2, 1 and 0 must become the inch, centimetre
    // and no-unit values, which are 2, 3 and 1 in TIFF. The unequal densities 300 and 150 would
    // show swapped axes.
    for (const DensityCase& c : {DensityCase{2, RESUNIT_INCH}, DensityCase{1, RESUNIT_CENTIMETER}, DensityCase{0, RESUNIT_NONE}}) {
        TiffDensity density(300, 150, c.unit);
        EXPECT_TRUE(writeTiffPropertyTags(density, handle_));
        // libtiff returns resolutions as float, and both numbers are exact in a float, so they can
        // be compared for equality.
        float x = 0, y = 0;
        TIFFGetField(handle_, TIFFTAG_XRESOLUTION, &x);
        TIFFGetField(handle_, TIFFTAG_YRESOLUTION, &y);
        EXPECT_EQ(x, 300.0f);
        EXPECT_EQ(y, 150.0f);
        EXPECT_EQ(short16(TIFFTAG_RESOLUTIONUNIT), c.tag);
    }

    AsciiStringBuffer artist("A. Painter");
    TiffText text(TiffProperty::ArtistKind, &artist);
    EXPECT_TRUE(writeTiffPropertyTags(text, handle_));
    // The returned text belongs to libtiff and must not be freed here.
    const char* value = nullptr;
    ASSERT_TRUE(TIFFGetField(handle_, TIFFTAG_ARTIST, &value));
    EXPECT_STREQ(value, "A. Painter");
    // Byte order is part of the TIFF file header and has no tag, so the writer has to report that
    // it wrote nothing.
    TiffText byteOrder(TiffProperty::ByteOrderKind, nullptr);
    EXPECT_FALSE(writeTiffPropertyTags(byteOrder, handle_));

    TiffSampleRange range;
    range.setRange(3, 4000);
    EXPECT_TRUE(writeTiffPropertyTags(range, handle_));
    EXPECT_EQ(short16(TIFFTAG_MINSAMPLEVALUE), 3);
    EXPECT_EQ(short16(TIFFTAG_MAXSAMPLEVALUE), 4000);

    TiffFillOrder fill;
    // The choice is an index, not the tag value: index 1 stands for FILLORDER_LSB2MSB, whose value
    // is 2.
    fill.setChoice(1);
    EXPECT_TRUE(writeTiffPropertyTags(fill, handle_));
    EXPECT_EQ(short16(TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);

    // Only association 0 has a subfile type to write; association 1 must leave the directory alone
    // and return false.
    TiffAssociation reduced(0), page(1);
    EXPECT_TRUE(writeTiffPropertyTags(reduced, handle_));
    EXPECT_EQ(long32(TIFFTAG_SUBFILETYPE), static_cast<uint32_t>(FILETYPE_REDUCEDIMAGE));
    EXPECT_FALSE(writeTiffPropertyTags(page, handle_));

    TiffPageInformation information(nullptr, nullptr, 1, 2, nullptr, nullptr);
    EXPECT_FALSE(writeTiffPropertyTags(information, handle_));

    TiffSampleFormatProperty format(FormatCodecSampleFormatProperty::FloatingPoint);
    EXPECT_TRUE(writeTiffPropertyTags(format, handle_));
    EXPECT_EQ(short16(TIFFTAG_SAMPLEFORMAT), SAMPLEFORMAT_IEEEFP);
}

TEST_F(TiffPropertyWriterTest, PrivateTagsAndTheNoDataValueAreRegisteredAndWritten)
{
    // libtiff refuses to set a tag it does not know, so the writer has to register 65000 before it
    // can store the values.
    TiffPrivateTag tag(65000, TIFF_SHORT);
    const uint16_t values[3] = {7, 8, 9};
    ASSERT_TRUE(tag.setValues(values, 3));
    EXPECT_TRUE(writeTiffPropertyTags(tag, handle_));
    // A 32-bit count followed by a pointer is how libtiff returns a field registered with a 32-bit
    // variable count; a 16-bit count would need another variable type here.
    uint32_t count = 0;
    uint16_t* read = nullptr;
    ASSERT_EQ(TIFFGetField(handle_, 65000, &count, &read), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(read[2], 9);

    TiffVoidDataProperty noData;
    ASSERT_TRUE(noData.setValueType(FormatCodecVoidDataProperty::Int32Value));
    ASSERT_TRUE(noData.setInt32Value(-9999));
    EXPECT_TRUE(writeTiffPropertyTags(noData, handle_));
    // The no-data value is stored as text, so even the integer -9999 is expected with six
    // decimals.
    const char* text = nullptr;
    ASSERT_EQ(TIFFGetField(handle_, 42113, &text), 1);
    EXPECT_STREQ(text, "-9999.000000");

    // A value of no type cannot be written.
    TiffVoidDataProperty empty;
    EXPECT_FALSE(writeTiffPropertyTags(empty, handle_));
}
