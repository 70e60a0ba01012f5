// The properties a TIFF frame reports, in their order and with their values.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertySet.h"
#include "codecs/tiff/TiffReadFile.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Writes TIFFs with chosen tags, opens them through the read file and checks the property objects
// a frame hands out: their order, kinds and values. Most tests pass a layout to the fixture, which
// writes it, opens it, keeps the file and frame 0 and returns the frame's property iterator. Two
// tests assemble bytes themselves, a whole file or a list appended to one, and another calls
// setters on property objects with no file at all. This table describes two private tags to
// libtiff, which must know a tag before it can be set.
const TIFFFieldInfo kPrivateFields[] = {
    {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NoData")},
    {33535, -1, -1, TIFF_LONG, FIELD_CUSTOM, 1, 1, const_cast<char*>("ImageReference")},
};

class TiffPropertyTest : public TiffSessionTest {
protected:
    // The caller owns the returned iterator, while the fixture holds the file and the frame so
    // that tests can go on asking the frame by name. Another call replaces both, so the stored
    // frame belongs to the latest layout. The result is null when frame 0 cannot be made.
    std::unique_ptr<FormatCodecPropertySetIterator> propertiesOf(const Layout& l)
    {
        EXPECT_TRUE(writeTiff(path("p.tif"), l, patternData(l)));
        file_.reset(new TiffReadFile(&codec(), fileSpec(path("p.tif")), nullptr));
        frame_.reset(file_->newFrame(0));
        return std::unique_ptr<FormatCodecPropertySetIterator>(frame_ ? frame_->newPropertySetIterator() : nullptr);
    }

    // Packs each property into one number, identifier * 100 + kind, so that a single comparison
    // checks the order and the types. 213 is identifier 2 with kind 13, and 3 is identifier 0 with
    // kind 3. A property that is no TiffProperty gets 99 in place of a kind: 1499 is identifier 14
    // from such a class.
    static std::vector<int> identifiersAndKinds(FormatCodecPropertySetIterator& set)
    {
        std::vector<int> out;
        for (set.start(); !set.isDone(); set.next()) {
            const TiffProperty* tiff = dynamic_cast<const TiffProperty*>(set.current());
            out.push_back(set.current()->identifier() * 100 + (tiff ? tiff->propertyKind() : 99));
        }
        return out;
    }

    // Flattens the compression property into one list: the kinds of its members, then -1 as a
    // separator, then the choice. Without such a property the list stays empty, which matches no
    // expected case because each of those contains the -1.
    static std::vector<int> compressionMembers(const Layout& l, TiffPropertyTest& test)
    {
        auto set = test.propertiesOf(l);
        std::vector<int> kinds;
        auto* compression = dynamic_cast<TiffCompression*>(set->find(FormatCodecPropertyInterface::CompressionProperty));
        if (!compression)
            return kinds;
        for (int i = 0; i < compression->count(); ++i)
            kinds.push_back(dynamic_cast<TiffCompressionType*>(compression->member(i))->compressionKind());
        kinds.push_back(-1);
        kinds.push_back(compression->choice());
        return kinds;
    }

    std::unique_ptr<TiffReadFile> file_;
    std::unique_ptr<ReadImageFileFrameInterface> frame_;
};

Layout page(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression = COMPRESSION_NONE)
{
    return withBlankColormap(layout(32, 300, bits, samples, photometric, compression));
}

TEST_F(TiffPropertyTest, greyPageInTheSpecifiedOrder)
{
    Layout l = page(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    l.rowsPerStrip = 16;
    l.extraTags = [](TIFF* t) {
        // The two resolutions differ so that swapped axes would show in the density check.
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_ARTIST, "A. Painter");
        TIFFSetField(t, TIFFTAG_SOFTWARE, "fixture writer");
        TIFFSetField(t, TIFFTAG_PAGENUMBER, 2, 5);
        // Neither bound is an end of the 8-bit range, so a property filled with 0 and 255 could
        // not pass for one read from the tags.
        TIFFSetField(t, TIFFTAG_MINSAMPLEVALUE, 3);
        TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, 250);
    };
    auto set = propertiesOf(l);
    ASSERT_NE(set, nullptr);
    // density, photometric, compression, organization, artist, software,
    // sample range, sample format, page information, association, byte order.
    const std::vector<int> expected = {300, 2, 213, 400, 3, 12, 15, 1499, 16, 500, 1};
    EXPECT_EQ(identifiersAndKinds(*set), expected);

    auto* density = dynamic_cast<TiffDensity*>(set->find(FormatCodecPropertyInterface::DensityProperty));
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    int unit = -1;
    density->getDensity(x, y);
    density->getUnit(unit);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 150);
    EXPECT_EQ(unit, 1);
    auto* organization = dynamic_cast<TiffDataOrganization*>(set->find(FormatCodecPropertyInterface::DataOrganizationProperty));
    ASSERT_NE(organization, nullptr);
    EXPECT_EQ(organization->organization(), TiffDataOrganization::Strips);
    int rows = 0;
    organization->getStripRows(rows);
    EXPECT_EQ(rows, 16);

    StringBuffer artistName;
    ASSERT_TRUE(tiffPropertyName(TiffProperty::ArtistKind, artistName));
    // The frame returns a new object here, which the caller must free. The pointers from find and
    // current are not freed by the test, as they belong to the set.
    std::unique_ptr<FormatCodecPropertyInterface> artist(frame_->getProperty(artistName));
    auto* text = dynamic_cast<TiffText*>(artist.get());
    ASSERT_NE(text, nullptr);
    StringBuffer value;
    text->getValue(value);
    EXPECT_EQ(utf8Text(value), "A. Painter");

    // The loop checks what it meets and would pass on a set without these two types; the order
    // check above has already shown that both entries are present.
    for (set->start(); !set->isDone(); set->next()) {
        if (auto* page = dynamic_cast<TiffPageInformation*>(set->current())) {
            int number = 0, count = 0;
            EXPECT_TRUE(page->getPageNumber(number, count));
            EXPECT_EQ(number, 2);
            EXPECT_EQ(count, 5);
        }
        if (auto* range = dynamic_cast<TiffSampleRange*>(set->current())) {
            int low = 0, high = 0;
            range->getRange(low, high);
            EXPECT_EQ(low, 3);
            EXPECT_EQ(high, 250);
        }
    }
}

TEST_F(TiffPropertyTest, compressionMembersByLayout)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<int> kinds;   // members, -1, choice
    } cases[] = {
        {"bilevel", page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), {0, 5, 4, 3, 1, 2, 6, 8, -1, 2}},
        {"palette", page(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS), {0, 5, 6, 8, -1, 2}},
        {"rgb", page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), {0, 5, 7, 6, 8, -1, 4}},
        {"grey16", page(16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), {0, 5, 8, -1, 0}},
        {"zip", page(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE), {0, 5, 7, 6, 8, -1, 4}},
    };
    // The choice is a position among the members, not a kind. The bilevel page in Group 4 has
    // choice 2, where kind 4 stands; PackBits on the palette page also has choice 2, but there it
    // is kind 6. Both Deflate codes end at position 4, kind 8. The fax kinds 1 to 4 are offered
    // for the bilevel page alone.
    for (auto& c : cases)
        EXPECT_EQ(compressionMembers(c.layout, *this), c.kinds) << c.name;
}

TEST_F(TiffPropertyTest, bilevelPagesCarryTheirFillOrderAndPalettesTheirTwoColours)
{
    Layout l = page(1, 1, PHOTOMETRIC_MINISWHITE);
    l.fillOrder = FILLORDER_LSB2MSB;
    auto set = propertiesOf(l);
    // Without this flag a set that lacks the fill order would pass, since the check inside the
    // loop would never run.
    bool found = false;
    for (set->start(); !set->isDone(); set->next())
        if (auto* order = dynamic_cast<TiffFillOrder*>(set->current())) {
            EXPECT_EQ(order->choice(), 1);
            found = true;
        }
    EXPECT_TRUE(found);

    Layout p = page(1, 1, PHOTOMETRIC_PALETTE);
    // A TIFF colour map lists all reds, then all greens, then all blues, so with two entries
    // colour 0 is 0x1234, 0x0056, 0x0078. The reader takes the low byte of each 16-bit value,
    // which gives 0x34 and 0x56 below; the high bytes would give 0x12 and 0.
    p.colormap = {0x1234, 0xFF00, 0x0056, 0x00FF, 0x0078, 0x0000};
    auto colours = propertiesOf(p);
    std::vector<int> usages;
    for (colours->start(); !colours->isDone(); colours->next())
        if (auto* colour = dynamic_cast<FormatCodecColorProperty*>(colours->current())) {
            ImagePixel pixel(DataModel::Rgba);
            int extra = 0;
            colour->getColor(pixel, extra);
            usages.push_back(colour->usage());
            if (colour->usage() == FormatCodecColorProperty::BackgroundColor) {
                EXPECT_EQ(pixel.value()[0], 0x34);
                EXPECT_EQ(pixel.value()[1], 0x56);
                EXPECT_EQ(pixel.value()[3], 255);
            }
        }
    EXPECT_EQ(usages, (std::vector<int>{2, 1}));
}

// libtiff keeps no gray response curve; the reader takes it from the
// directory and copies only the entries the tag holds, even when the
// bits per sample promise more: in either byte order, classic or BigTIFF.
TEST_F(TiffPropertyTest, grayResponseCurveOfAShortTag)
{
    // One directory entry as TIFF defines it; type 3 is a 16-bit SHORT and 4 a 32-bit LONG. The
    // entries below stay in ascending tag order, as the format demands. The last one packs its two
    // SHORTs into one value: 500 in the low half, 700 in the high half.
    struct Entry { uint16_t tag, type; uint32_t count, value; };
    // A 4 x 1 image of 2-bit samples whose curve holds 2 entries, not 4; the
    // strip's offset is filled in for each layout.
    const Entry entries[] = {
        {256, 3, 1, 4}, {257, 3, 1, 1}, {258, 3, 1, 2}, {262, 3, 1, 1}, {273, 4, 1, 0},
        {278, 3, 1, 1}, {279, 4, 1, 1}, {290, 3, 1, 3}, {291, 3, 2, (700u << 16) | 500u},
    };
    const int count = static_cast<int>(sizeof entries / sizeof entries[0]);
    for (bool big : {false, true})
        for (bool motorola : {false, true}) {
            SCOPED_TRACE(std::string(big ? "BigTIFF" : "classic") + (motorola ? ", big-endian" : ", little-endian"));
            std::vector<unsigned char> f;
            // Appends the low bytes of value in the file's order.
            const auto put = [&](uint64_t value, int bytes) {
                // Picks the bytes from the top down for big-endian and from the bottom up for
                // little-endian. put(42, 2) shifts by 8 and then 0 for "MM", giving 00 2A, and by
                // 0 and then 8 for "II", giving 2A 00.
                for (int i = 0; i < bytes; ++i)
                    f.push_back(static_cast<unsigned char>(value >> (8 * (motorola ? bytes - 1 - i : i))));
            };
            f.push_back(motorola ? 'M' : 'I');
            f.push_back(motorola ? 'M' : 'I');
            put(big ? 43 : 42, 2);
            // BigTIFF states its offset size, 8, and a zero word before the 8-byte offset of the
            // first directory. That header is 16 bytes long and the classic one 8, so in both the
            // directory follows at once.
            if (big) {
                put(8, 2);
                put(0, 2);
                put(16, 8);
            } else {
                put(8, 4);
            }
            const int entryBytes = big ? 20 : 12, valueBytes = big ? 8 : 4;
            // The strip offset is needed while the directory is still being written, so its end is
            // worked out beforehand: header, entry count, 9 entries and the next-directory offset.
            // Classic gives 8 + 2 + 108 + 4 = 122, BigTIFF 16 + 8 + 180 + 8 = 212.
            const uint64_t dataAt = f.size() + (big ? 8 : 2) + uint64_t(count) * entryBytes + valueBytes;
            put(static_cast<uint64_t>(count), big ? 8 : 2);
            for (const Entry& e : entries) {
                put(e.tag, 2);
                put(e.type, 2);
                put(e.count, big ? 8 : 4);
                const uint64_t value = e.tag == 273 ? dataAt : e.value;
                // Two SHORTs fit into the value field itself, and each is put in the file's order.
                // Written as one 32-bit number they would change places in a big-endian file. The
                // padding is 0 bytes in classic and 4 in BigTIFF.
                if (e.type == 3 && e.count == 2) {
                    put(value & 0xFFFF, 2);
                    put(value >> 16, 2);
                    put(0, valueBytes - 4);
                } else {
                    // A single SHORT sits in the field's first bytes.
                    put(value, e.type == 3 ? 2 : 4);
                    put(0, valueBytes - (e.type == 3 ? 2 : 4));
                }
            }
            // A next-directory offset of zero ends the chain, so the file has one page.
            put(0, valueBytes);
            // The whole strip, at the offset computed above: 0x1B is 00 01 10 11, the four 2-bit
            // samples 0, 1, 2 and 3.
            f.push_back(0x1B);
            fixture("curve.tif", f);

            TiffReadFile file(&codec(), fileSpec(path("curve.tif")), nullptr);
            std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
            TiffGrayResponseCurve* curve = nullptr;
            for (set->start(); !set->isDone(); set->next())
                if (auto* c = dynamic_cast<TiffGrayResponseCurve*>(set->current()))
                    curve = c;
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->count(), 2);
            EXPECT_EQ(curve->unitDivisor(), 1000);
            // Room for the 4 entries that 2-bit samples imply, though 2 must be reported. The
            // response unit 3 stands for thousandths, so 500 and 700 become 0.5 and 0.7.
            float response[4] = {};
            EXPECT_EQ(curve->getResponse(response), 2);
            EXPECT_FLOAT_EQ(response[0], 0.5f);
            EXPECT_FLOAT_EQ(response[1], 0.7f);
            std::unique_ptr<FormatCodecPropertyInterface> copy(curve->clone());
            EXPECT_EQ(dynamic_cast<TiffGrayResponseCurve*>(copy.get())->entries()[1], 700);
        }
}

TEST_F(TiffPropertyTest, noDataValuesByTheirSampleFormat)
{
    // A type of 0 marks a case that must yield no property, as for 8-bit unsigned samples. The
    // other texts are converted to the page's own sample type: -32768.7 loses its fraction and
    // just fits 16 bits, and -3.5e38 is beyond the float range.
    struct Case {
        uint16_t bits, format;
        const char* text;
        int type;
    } cases[] = {
        {32, SAMPLEFORMAT_INT, "-9999", FormatCodecVoidDataProperty::Int32Value},
        {16, SAMPLEFORMAT_INT, "-32768.7", FormatCodecVoidDataProperty::Int16Value},
        {32, SAMPLEFORMAT_IEEEFP, "-3.5e38", FormatCodecVoidDataProperty::FloatValue},
        {8, SAMPLEFORMAT_UINT, "0", 0},
    };
    for (const Case& c : cases) {
        Layout l = page(c.bits, 1, PHOTOMETRIC_MINISBLACK);
        l.sampleFormat = c.format;
        // The callback runs later, inside the write, so it takes its own copy of the text.
        const std::string text = c.text;
        l.extraTags = [text](TIFF* t) {
            TIFFMergeFieldInfo(t, kPrivateFields, 1);
            TIFFSetField(t, 42113, text.c_str());
        };
        auto set = propertiesOf(l);
        auto* value = dynamic_cast<TiffVoidDataProperty*>(set->find(FormatCodecPropertyInterface::VoidDataProperty));
        if (c.type == 0) {
            EXPECT_EQ(value, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_EQ(value->dataValueType(), c.type) << c.text;
        int i32 = 0;
        short i16 = 0;
        float f = 0;
        if (c.type == FormatCodecVoidDataProperty::Int32Value && value->getInt32Value(i32)) {
            EXPECT_EQ(i32, -9999);
        }
        if (c.type == FormatCodecVoidDataProperty::Int16Value && value->getInt16Value(i16)) {
            EXPECT_EQ(i16, -32768);
        }
        if (c.type == FormatCodecVoidDataProperty::FloatValue && value->getFloatValue(f)) {
            EXPECT_EQ(f, -std::numeric_limits<float>::infinity());   // beyond the float range
        }
    }
}

TEST_F(TiffPropertyTest, privateTagsByName)
{
    Layout l = page(8, 1, PHOTOMETRIC_MINISBLACK);
    l.extraTags = [](TIFF* t) {
        TIFFMergeFieldInfo(t, kPrivateFields + 1, 1);
        const uint32_t offset = 0;
        // This field is declared to pass a count, so the call takes the number of values and a
        // pointer to them; the text tag of the first table entry takes its value directly.
        TIFFSetField(t, 33535, 1, &offset);
    };
    ASSERT_TRUE(writeTiff(path("private.tif"), l, patternData(l)));
    TiffReadFile file(&codec(), fileSpec(path("private.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    StringBuffer name;
    privateTagPropertyName(33535, name);
    EXPECT_EQ(utf8Text(name), "$TIFF_Private_Tag#33535");
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(name));
    auto* tag = dynamic_cast<TiffPrivateTag*>(property.get());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->tag(), 33535);
    EXPECT_EQ(tag->dataType(), TIFF_LONG);
    EXPECT_EQ(tag->count(), 1);
    EXPECT_EQ(tag->byteLength(), 4);
    // An offset of 0 names no correlation list.
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);

    // Parsing wants the narrow form of the name: the same characters in a UTF-16 buffer are
    // refused, and so are the numbers 00000 and 12.
    EXPECT_EQ(privateTagFromPropertyName(AsciiStringBuffer("$TIFF_Private_Tag#33550")), 33550);
    EXPECT_FALSE(isPrivateTagPropertyName(AsciiStringBuffer("$TIFF_Private_Tag#00000")));
    EXPECT_FALSE(isPrivateTagPropertyName(AsciiStringBuffer("$TIFF_Private_Tag#12")));
    EXPECT_FALSE(isPrivateTagPropertyName(utf16Buffer("$TIFF_Private_Tag#33550")));
}

TEST(TiffPropertyClasses, settersRefuseWhatTiffCannotHold)
{
    TiffDataOrganization organization(TiffDataOrganization::Tiles, 16);
    // Tile sides must be multiples of 16, and 100 leaves a remainder of 4. 128 by 64 is accepted,
    // yet it reads back as 128 by 128, so a caller cannot rely on getting its height back.
    EXPECT_FALSE(organization.setTileSize(100, 100));
    EXPECT_TRUE(organization.setTileSize(128, 64));
    int w = 0, h = 0;
    organization.getTileSize(w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    organization.setOrganizationAllowed(TiffDataOrganization::OneStrip, false);
    // OneStrip is refused because the line above has just disallowed it; the value 3 is refused
    // without any such step.
    EXPECT_FALSE(organization.setOrganization(TiffDataOrganization::OneStrip));
    EXPECT_FALSE(organization.setOrganization(3));

    TiffText text(TiffProperty::ArtistKind, nullptr);
    EXPECT_FALSE(text.setValue(utf16Buffer("wide")));
    EXPECT_TRUE(text.setValue(AsciiStringBuffer("narrow")));

    TiffVoidDataProperty noData;
    EXPECT_FALSE(noData.setValueType(FormatCodecVoidDataProperty::DoubleValueType));
    EXPECT_TRUE(noData.setValueType(FormatCodecVoidDataProperty::FloatValue));

    const double x = 12.5, y = 7.25;
    TiffPageInformation page(nullptr, nullptr, 0, 0, &x, &y);
    double px = 0, py = 0;
    EXPECT_TRUE(page.getPosition(px, py));
    EXPECT_EQ(px, 12.5);
    EXPECT_EQ(py, 7.25);
}

} // namespace

namespace {

// Private tag 33535 points at a list of image-reference records; the first
// record of kind 14 or 18 becomes the frame's correlation.
TEST_F(TiffPropertyTest, imageReferenceRecordsGiveACorrelation)
{
    // Writes the page with the given list offset in tag 33535 and returns the size of the finished
    // file, which is where appended data will start.
    const auto writeWithOffset = [&](uint32_t offset) {
        Layout l = page(8, 1, PHOTOMETRIC_MINISBLACK);
        l.extraTags = [offset](TIFF* t) {
            TIFFMergeFieldInfo(t, kPrivateFields + 1, 1);
            TIFFSetField(t, 33535, 1, &offset);
        };
        EXPECT_TRUE(writeTiff(path("ist.tif"), l, patternData(l)));
        return static_cast<uint32_t>(readBytes(path("ist.tif")).size());
    };
    // The file's size does not depend on the tag's value: write it again
    // pointing past its end, then append the list there.
    const uint32_t listAt = writeWithOffset(1);
    ASSERT_EQ(writeWithOffset(listAt), listAt);
    std::vector<unsigned char> list;
    const auto put16 = [&](uint16_t v) { list.push_back(v & 0xFF); list.push_back(v >> 8); };
    const auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) list.push_back((v >> (8 * i)) & 0xFF); };
    // The list is a 2-byte count and two entries of 2 + 2 + 4 + 4 = 12 bytes, so the record starts
    // 26 bytes after it. Offsets count from the start of the file, hence listAt.
    const uint32_t recordAt = listAt + 2 + 2 * 12;
    put16(2);
    put16(7), put16(0), put32(0), put32(0);          // a kind the reader skips
    put16(18), put16(0), put32(0), put32(recordAt);  // a 256-byte record
    const double values[4] = {1500.5, 2500.25, 2.0, 4.0};
    std::vector<unsigned char> record(256, 0);
    std::memcpy(record.data(), values, sizeof values);
    list.insert(list.end(), record.begin(), record.end());
    // The list goes behind everything libtiff wrote, so the offsets already in the file stay valid
    // and the tag now points at real data.
    Bytes withList = readBytes(path("ist.tif"));
    withList.insert(withList.end(), list.begin(), list.end());
    writeBytes(path("ist.tif"), withList);

    TiffReadFile file(&codec(), fileSpec(path("ist.tif")), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto* correlation = dynamic_cast<TiffIstCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    correlation->getPosition(position);
    EXPECT_EQ(position.x, 1500.5);
    EXPECT_EQ(position.y, 2500.25);
    Vector2d scale, size;
    correlation->getScale(scale);
    correlation->getPixelSize(size);
    EXPECT_EQ(scale.x, 2.0);
    // Position and scale come back as stored, but the pixel size is 0.25, the reciprocal of the
    // stored 4.0, not the number itself. The rest of the 256-byte record is zero, and the unit
    // reported for it is the inch.
    EXPECT_EQ(size.x, 0.25);
    int unit = 0;
    correlation->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::Inch);
}

} // namespace
