// The properties of NITF frames: which appear, in which order, with which
// values, names and flags; the optional ones (comments, compression rate,
// pad values, look-up table colours, extensions, text segments); and the
// values of files gdal_translate writes against gdalinfo -mdd all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFExtensionProperties.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFProperty.h"
#include "codecs/geo/nitf/NITFPropertyNames.h"
#include "codecs/geo/nitf/NITFPropertySetIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/ImagePixel.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;
using Imbra::FormatCodecPropertyInterface;

namespace {

using Properties = std::vector<std::unique_ptr<FormatCodecPropertyInterface>>;

// The NITF number of a property; -1 for one without the mix-in.
int numberOf(const FormatCodecPropertyInterface& property)
{
    // The pointer form of dynamic_cast gives null for a property without the mix-in, where the
    // reference casts in the helpers below throw std::bad_cast.
    const auto* nitf = dynamic_cast<const NITFProperty*>(&property);
    return nitf ? nitf->number() : -1;
}

std::string textOf(const Imbra::StringBuffer& buffer) { return Imbra::utf8Text(buffer); }

std::string stringValue(const FormatCodecPropertyInterface& property)
{
    Imbra::StringBuffer value;
    // The cast is itself a check: a property of another type throws std::bad_cast, which gtest
    // reports as a failure of the running test. intValue, doubleValue and colourOf rely on the
    // same effect.
    dynamic_cast<const Imbra::FormatCodecStringProperty&>(property).getValue(value);
    return textOf(value);
}

int intValue(const FormatCodecPropertyInterface& property)
{
    return dynamic_cast<const Imbra::FormatCodecIntProperty&>(property).value();
}

double doubleValue(const FormatCodecPropertyInterface& property)
{
    // The return value of getValue is not looked at, so a getter that writes nothing shows up as 0
    // in the caller's comparison.
    double value = 0;
    dynamic_cast<const Imbra::FormatCodecDoubleProperty&>(property).getValue(value);
    return value;
}

// R, G, B and alpha of a colour property.
std::vector<int> colourOf(const FormatCodecPropertyInterface& property)
{
    // The pixel must be made with the Rgba model, since all four components are read back below,
    // alpha last.
    Imbra::ImagePixel pixel(Imbra::DataModel::Rgba);
    int extra = 0;
    dynamic_cast<const Imbra::FormatCodecColorProperty&>(property).getColor(pixel, extra);
    return {pixel.value()[0], pixel.value()[1], pixel.value()[2], pixel.value()[3]};
}

// The usual path through the fixture: single() wraps one image in a file and writes it,
// propertiesOf() reads it back through the codec, and numbers() or numbered() pick from the
// result. The property numbers are the keys throughout, so renumbering a property touches nearly
// every test here.
class NitfPropertyTest : public NitfTest {
protected:
    // Clones of every property of the frame's set, in order.
    Properties propertiesOf(const std::string& file, int index = 0) const
    {
        // An unreadable file or a frame index that yields no frame returns this vector empty. No
        // failure is raised here; the caller's comparison of the numbers or numbered() reports it.
        Properties all;
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(file);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read ? read->newFrame(index) : nullptr);
        if (!frame)
            return all;
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        // Each property is cloned because the iterator, the frame and the reader all end with this
        // function, while the caller goes on using the properties. They are declared in the order
        // they depend on each other, so the iterator is destroyed first and the reader last.
        for (set->start(); !set->isDone(); set->next())
            all.emplace_back(set->current()->clone());
        return all;
    }
    static std::vector<int> numbers(const Properties& all)
    {
        std::vector<int> out;
        for (const auto& property : all)
            out.push_back(numberOf(*property));
        return out;
    }
    // The first property of that number; fails the test when there is none.
    static const FormatCodecPropertyInterface& numbered(const Properties& all, int number)
    {
        // Numbers can repeat: a file with two text segments has 44 twice, and this returns the
        // first of them. The reference points into the vector passed in, which must therefore
        // outlive it.
        for (const auto& property : all)
            if (numberOf(*property) == number)
                return *property;
        // ADD_FAILURE is used because the fatal ASSERT and FAIL macros work only in functions
        // returning void. The test goes on, so a reference to something valid is still needed; the
        // static object below provides it for the whole run.
        ADD_FAILURE() << "no property " << number;
        static const NITFIntProperty none(0, 0, 0, 0, false, 0);
        return none;
    }
    std::string single(const NitfImage& image, const std::string& name = "image.ntf")
    {
        NitfFile file;
        file.images.push_back(image);
        return fixture(name, file);
    }
};

// The baseline for the whole file: a plain image without extensions, comments or texts. Values set
// here differ from one another where they could be mixed up, such as row 12 and column 34.
TEST_F(NitfPropertyTest, ASingleBandImageGivesItsPropertiesInOrder)
{
    NitfImage image;
    image.bands[0].irepband = "M";
    image.idlvl = 4;
    image.ilocRow = 12;
    image.ilocColumn = 34;
    // A slash means a reciprocal: "/2" is a magnification of 1/2, which property 32 must give as
    // 0.5. The blanks fill the field to its four characters.
    image.imag = "/2  ";
    image.icat = "SAR";
    // 64 bytes are 8 rows of 8 pixels at one byte each, matching the sizes of 8 expected of the
    // block properties further down.
    image.data = Bytes(64, 7);
    const Properties all = propertiesOf(single(image));
    // The order is part of what is tested, and it is not purely numerical: 20 and 42 follow 32.
    // The list has 30 entries, the count that TheSetNeedsAnImageHeader expects for a similar
    // image.
    EXPECT_EQ(numbers(all), (std::vector<int>{1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 20, 42}));

    EXPECT_EQ(stringValue(numbered(all, 1)), "NITF02.10");
    EXPECT_EQ(intValue(numbered(all, 2)), 3);
    EXPECT_EQ(stringValue(numbered(all, 3)), "STATION");
    const auto& date = dynamic_cast<const NITFDateTimeProperty&>(numbered(all, 4));
    EXPECT_EQ(date.valueType(), FormatCodecPropertyInterface::NoTypedValue);
    // The date is held as seven two-digit fields, the century apart from the year: 20240102030405
    // becomes 20, 24, 1, 2, 3, 4, 5. The loop casts its index to Field, so it depends on the
    // enumerators running from 0 in this order.
    const int expectedDate[7] = {20, 24, 1, 2, 3, 4, 5};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(date.field(NITFDateTimeProperty::Field(k)), expectedDate[k]) << k;
    EXPECT_EQ(colourOf(numbered(all, 6)), (std::vector<int>{1, 2, 3, 255}));
    EXPECT_EQ(numbered(all, 6).identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);
    EXPECT_EQ(stringValue(numbered(all, 7)), "Tester");
    EXPECT_EQ(stringValue(numbered(all, 8)), "555 0100");
    EXPECT_EQ(intValue(numbered(all, 9)), 1);
    EXPECT_EQ(stringValue(numbered(all, 10)), "M");
    EXPECT_EQ(intValue(numbered(all, 11)), 0);
    EXPECT_EQ(dynamic_cast<const NITFDateTimeProperty&>(numbered(all, 12)).field(NITFDateTimeProperty::Second), 5);
    EXPECT_EQ(stringValue(numbered(all, 13)), "IMAGE1");
    EXPECT_EQ(stringValue(numbered(all, 14)), "An image");
    EXPECT_EQ(stringValue(numbered(all, 15)), "");
    EXPECT_EQ(stringValue(numbered(all, 16)), "MONO");
    // The category is a choice among 30 members, and the choice is the value. SAR is member 11,
    // whose own number is 37 and which carries no value itself. The names of the first and last
    // member pin both ends of the list.
    const auto& category = dynamic_cast<const Imbra::FormatCodecExclusivePropertySetInterface&>(numbered(all, 17));
    ASSERT_EQ(category.count(), 30);
    EXPECT_EQ(category.choice(), 11);
    EXPECT_EQ(numberOf(*category.member(11)), 37);
    EXPECT_EQ(category.member(11)->valueType(), FormatCodecPropertyInterface::NoValue);
    EXPECT_EQ(textOf(*category.member(0)->name()), "Visible imagery");
    EXPECT_EQ(textOf(*category.member(29)->name()), "Air wind");
    EXPECT_EQ(intValue(numbered(all, 18)), 0);
    EXPECT_EQ(stringValue(numbered(all, 21)), "NC");
    // Entry k belongs to property 23 + k. The last one, property 29, is the display level 4 set
    // above.
    const int blockValues[] = {1, 1, 8, 8, 8, 8, 4};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(intValue(numbered(all, 23 + k)), blockValues[k]) << 23 + k;
    const auto& attachment = dynamic_cast<const Imbra::FormatCodecAssociation&>(numbered(all, 30));
    EXPECT_EQ(attachment.identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);
    EXPECT_EQ(attachment.associationType(), 3);
    EXPECT_EQ(attachment.associatedFrame(), 0);
    double x = 0, y = 0;
    // ILOC is given as row then column, but the point is x then y, so the column 34 must come out
    // first.
    ASSERT_TRUE(dynamic_cast<const Imbra::FormatCodecPointProperty&>(numbered(all, 31)).getPoint2(x, y));
    EXPECT_EQ(x, 34);
    EXPECT_EQ(y, 12);
    EXPECT_DOUBLE_EQ(doubleValue(numbered(all, 32)), 0.5);
    EXPECT_EQ(stringValue(numbered(all, 20)), "B");
    const auto& format = dynamic_cast<const Imbra::FormatCodecSampleFormatProperty&>(numbered(all, 42));
    EXPECT_EQ(format.identifier(), FormatCodecPropertyInterface::SampleFormatProperty);
    EXPECT_EQ(format.sampleFormat(), 0);

    // Flags and attributes: the file header's properties have second
    // attribute 3, the image's 1; every first attribute is 1.
    for (const auto& property : all) {
        // Property 42 is left out of the check of the second attribute in both branches below; its
        // first attribute and first flag are still checked.
        EXPECT_EQ(property->firstAttribute(), 1) << numberOf(*property);
        EXPECT_TRUE(property->firstFlag()) << numberOf(*property);
        // Numbers up to 9 come from the file header and the higher ones from the image, so the
        // number alone decides which second attribute is expected.
        if (numberOf(*property) <= 9 && numberOf(*property) != 42) {
            EXPECT_EQ(property->secondAttribute(), 3) << numberOf(*property);
        } else if (numberOf(*property) != 42) {
            EXPECT_EQ(property->secondAttribute(), 1) << numberOf(*property);
        }
    }

    // The frame finds them by name and by identifier; the codec knows the
    // names a caller may ask for.
    const std::string name = single(image);
    std::unique_ptr<Imbra::ReadImageFileInterface> read = open(name);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
    Imbra::StringBuffer title;
    // The caller's way to a property is by name: the number is turned into its name, and that name
    // is handed to the frame. The result must be property 13 again, seen by its value IMAGE1.
    ASSERT_TRUE(nitfPropertyNameId(13, title));
    std::unique_ptr<FormatCodecPropertyInterface> found(frame->getProperty(title));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(stringValue(*found), "IMAGE1");
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &title));
    std::unique_ptr<FormatCodecPropertyInterface> sampleFormat(
        frame->getProperty(FormatCodecPropertyInterface::SampleFormatProperty));
    ASSERT_NE(sampleFormat, nullptr);
    EXPECT_EQ(numberOf(*sampleFormat), 42);
}

TEST_F(NitfPropertyTest, OptionalPropertiesAppearWhenTheFileHasThem)
{
    // The fields have fixed widths and no separators, so one wrong width shifts all that follow.
    // The first six take 3 + 6 + 5 + 7 + 5 + 6 = 32 characters and are padded to 69; then come 16
    // characters, 12 blanks and two fields of 5, which makes the 107 asserted below.
    const std::string use00a = padded(padded("270", 3) + padded("0.5", 6) + padded("255", 5) + padded("", 7) +
                                          "045.0"
                                          "011.25",
                                      69) +
                               "02"
                               "00123"
                               "002"
                               "000500" +
                               padded("", 12) +
                               "045.5"
                               "123.4";
    ASSERT_EQ(use00a.size(), 107u);
    // Fixed-width fields again, 89 characters in all. The mission is filled to 14 characters with
    // blanks, and the 13 blanks at the end complete the record.
    const std::string stdidc =
        "20240102030405"
        "MISSION-ONE   "
        "01"
        "002"
        "AA"
        "03"
        "REG"
        " "
        "004"
        "00005"
        "BB"
        "006"
        "00007"
        "US"
        "1234"
        "LOCATION123" +
        std::string(13, ' ');
    // The record is 16 characters of head, 16 corner values of 12 characters and two sizes of 8,
    // together 224.
    std::string ichipb =
        "00"
        "0001.00000"
        "00"
        "00";
    for (int k = 0; k < 16; ++k) {
        char corner[16];
        // The format gives exactly 12 characters with leading zeros: for k = 3 the value 31.5 is
        // written as 00000031.500. With the closing zero that needs 13 bytes of the buffer.
        std::snprintf(corner, sizeof corner, "%012.3f", k * 10.5);
        ichipb += corner;
    }
    ichipb +=
        "00000480"
        "00000640";
    // The leading '1' marks the model as populated. The third list, {0, 1}, is the sample
    // numerator, whose coefficient 1 is checked at the end.
    const std::string model = rpc00b('1', {0, 0, 1}, {1}, {0, 1}, {1}, kUnitOffsets);

    // One band of 8 by 8 pixels at 16 bits is 128 bytes in a single block. That is why splitBlocks
    // is given 128 and the mask has one entry.
    NitfImage image = patternImage(8, 8, 1, 16, 'B', 8, 8);
    image.comments = {"First comment", "Second comment"};
    // NM is uncompressed data with a block mask. The data must then begin with the mask table,
    // which maskedData puts before the blocks and which carries the pad value.
    image.ic = "NM";
    BlockMask mask;
    mask.missing = {false};
    mask.padBits = 16;
    // The same 16 bits read as a signed number give 0xFFFE - 0x10000 = -2, the value expected of
    // property 39.
    mask.padValue = 0xFFFE;
    image.data = maskedData(splitBlocks(image.data, 128), mask);
    image.pvtype = "SI";
    // The extensions are spread over two header fields on purpose. Their properties come in a
    // fixed order all the same: 33, from the user-defined data, follows 36, from the extended
    // subheader, and both texts.
    image.udid = tre("USE00A", use00a) + tre("STDIDC", stdidc) + tre("RPC00B", model);
    image.ixshd = tre("ICHIPB", ichipb);
    NitfFile file;
    file.images.push_back(image);
    file.texts.push_back(NitfText{"TXT1", "First title", "STA", "Some text"});
    // The explicit length of 5 keeps the leading zero byte; built from the bare literal, the
    // string would be empty.
    file.texts.push_back(NitfText{"TXT2", "Second title", "STA", std::string("\0zero", 5)});
    const Properties all = propertiesOf(fixture("optional.ntf", file));
    // Compared with the plain image, 19 is inserted after 18, and the rest is appended after 42:
    // the pad value, the three extensions, one 44 for each text, then the model and its
    // correlation.
    EXPECT_EQ(numbers(all),
              (std::vector<int>{1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23,
                                24, 25, 26, 27, 28, 29, 30, 31, 32, 20, 42, 39, 34, 35, 36, 44, 44, 33, 41}));

    // Each comment fills a record of 80 characters and the records are joined without a separator,
    // so two comments give 160 characters.
    EXPECT_EQ(stringValue(numbered(all, 19)), padded("First comment", 80) + padded("Second comment", 80));
    EXPECT_FALSE(numbered(all, 19).firstFlag());
    const auto& pad = dynamic_cast<const Imbra::FormatCodecVoidDataProperty&>(numbered(all, 39));
    EXPECT_EQ(pad.dataValueType(), Imbra::FormatCodecVoidDataProperty::Int16Value);
    short padValue = 0;
    ASSERT_TRUE(pad.getInt16Value(padValue));
    EXPECT_EQ(padValue, -2);
    // Signed pixels (SI) give sample format 1, where the plain image of the first test gives 0.
    EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecSampleFormatProperty&>(numbered(all, 42)).sampleFormat(), 1);

    const NITFUSE00A& use = dynamic_cast<const NITFUSE00AProperty&>(numbered(all, 34)).values();
    EXPECT_EQ(use.angleToNorth, 270);
    EXPECT_DOUBLE_EQ(use.meanGsd, 0.5);
    EXPECT_EQ(use.dynamicRange, 255);
    EXPECT_DOUBLE_EQ(use.rollAngle, 11.25);
    EXPECT_EQ(use.maximumLinesPerSegment, 500);
    EXPECT_DOUBLE_EQ(use.sunAzimuth, 123.4);
    const NITFSTDIDC& id = dynamic_cast<const NITFSTDIDCProperty&>(numbered(all, 35)).values();
    // The blanks that filled the field to 14 characters are gone from the value.
    EXPECT_EQ(id.mission, "MISSION-ONE");
    EXPECT_EQ(id.replayRegen, "REG");
    EXPECT_EQ(id.endRow, 7);
    EXPECT_EQ(id.wac, 1234);
    EXPECT_EQ(id.location, "LOCATION123");
    const NITFICHIPB& chip = dynamic_cast<const NITFICHIPBProperty&>(numbered(all, 36)).values();
    EXPECT_DOUBLE_EQ(chip.corners[3], 31.5);
    EXPECT_EQ(chip.fullImageRows, 480);

    // Text segments: the second begins with its identifier, so it is kept
    // although its data begin with a zero byte.
    const auto& text = dynamic_cast<const NITFStringProperty&>(numbered(all, 44));
    EXPECT_TRUE(text.isTextSegment());
    // Identifier, title and data are joined by CR LF into one string.
    EXPECT_EQ(stringValue(text), "TXT1\r\nFirst title\r\nSome text");
    EXPECT_EQ(text.secondAttribute(), 3);
    // The title of the image has the same class as a text segment, so only isTextSegment tells the
    // two apart.
    EXPECT_FALSE(dynamic_cast<const NITFStringProperty&>(numbered(all, 13)).isTextSegment());

    const NITFRPC00B& rpc = dynamic_cast<const NITFRPC00BProperty&>(numbered(all, 33)).values();
    EXPECT_EQ(rpc.success, 1);
    EXPECT_DOUBLE_EQ(rpc.heightOffset, 12);
    EXPECT_DOUBLE_EQ(rpc.sampleNumerator[1], 1);

    // An RPC00B that is not populated gives neither the model nor its correlation.
    file.images[0].udid = tre("RPC00B", rpc00b('0', {0, 0, 1}, {1}, {0, 1}, {1}, kUnitOffsets));
    DebugLines debug;
    const std::vector<int> without = numbers(propertiesOf(fixture("empty-rpc.ntf", file)));
    EXPECT_EQ(std::count(without.begin(), without.end(), 33), 0);
    EXPECT_EQ(std::count(without.begin(), without.end(), 41), 0);
}

// The type of the pad value follows from PVTYPE and the bits per pixel together; the same width
// gives different types for integer and real pixels.
TEST_F(NitfPropertyTest, PadValuesTakeTheTypeOfTheirSizeAndPixelType)
{
    using VoidData = Imbra::FormatCodecVoidDataProperty;
    struct Case {
        const char* pvtype;
        int nbpp, padBits;
        uint64_t padValue;
        int type; // -1: no property
        double value;
    };
    // The pad values are raw bits. For INT with 16 bits, 0x8001 is 32769 and comes back as 32769 -
    // 65536 = -32767. For R with 32 bits, 0x3FC00000 is the float 1.5. An INT of 64 bits is given
    // as a double, which holds 123456789012 exactly. R with 16 bits has no type, so no property is
    // expected.
    const Case cases[] = {
        {"INT", 8, 8, 0, VoidData::Int16Value, 0},
        {"INT", 16, 16, 0x8001, VoidData::Int16Value, -32767},
        {"INT", 32, 32, 70000, VoidData::Int32Value, 70000},
        {"SI", 32, 32, 0xFFFFFFFF, VoidData::Int32Value, -1},
        {"R", 32, 32, 0x3FC00000, VoidData::FloatValue, 1.5},
        {"R", 16, 16, 1, -1, 0},
        {"R", 64, 64, 0xC004000000000000ull, VoidData::DoubleValueType, -2.5},
        {"INT", 64, 64, 123456789012ull, VoidData::DoubleValueType, 123456789012.0},
    };
    for (const Case& c : cases) {
        NitfImage image = patternImage(8, 8, 1, c.nbpp, 'B', 8, 8);
        image.pvtype = c.pvtype;
        image.ic = "NM";
        BlockMask mask;
        mask.missing = {false};
        mask.padBits = c.padBits;
        mask.padValue = c.padValue;
        // The image is one block of 64 pixels, which is 64 * nbpp / 8 = 8 * nbpp bytes, for
        // instance 512 at 64 bits.
        image.data = maskedData(splitBlocks(image.data, size_t(8 * c.nbpp)), mask);
        const Properties all = propertiesOf(single(image));
        const std::vector<int> found = numbers(all);
        const std::string what = std::string(c.pvtype) + " " + std::to_string(c.nbpp);
        if (c.type < 0) {
            EXPECT_EQ(std::count(found.begin(), found.end(), 39), 0) << what;
            // numbered() would record a failure for the absent property, so this case must end
            // here.
            continue;
        }
        const auto& pad = dynamic_cast<const VoidData&>(numbered(all, 39));
        EXPECT_EQ(pad.identifier(), FormatCodecPropertyInterface::VoidDataProperty);
        ASSERT_EQ(pad.dataValueType(), c.type) << what;
        double value = 0;
        short int16 = 0;
        int int32 = 0;
        // From here on this local hides the fixture's single(), which is called above it in the
        // loop.
        float single = 0;
        // The value is read through the getter of its own type and widened to double. Each
        // expected value is exact in a double, so the comparison below needs no tolerance.
        if (c.type == VoidData::Int16Value && pad.getInt16Value(int16))
            value = int16;
        else if (c.type == VoidData::Int32Value && pad.getInt32Value(int32))
            value = int32;
        else if (c.type == VoidData::FloatValue && pad.getFloatValue(single))
            value = single;
        else
            pad.getDoubleValue(value);
        EXPECT_EQ(value, c.value) << what;
    }
}

TEST_F(NitfPropertyTest, BitonalLookUpTablesOfTwoEntriesGiveTwoColours)
{
    // One-bit pixels can address just two entries, and the colours are given only for tables of
    // exactly two; a third entry means none at all.
    for (size_t entries : {2u, 3u}) {
        NitfImage image = patternImage(8, 8, 1, 1, 'B', 8, 8);
        image.irep = "RGB/LUT";
        image.bands[0].irepband = "LU";
        // There is one table each for red, green and blue, and entry i of the three together makes
        // colour i: entry 0 is (10, 20, 30), entry 1 is (200, 210, 220). The resize below drops
        // the third value of each table when two entries are wanted.
        image.bands[0].luts = {Bytes{10, 200, 7}, Bytes{20, 210, 8}, Bytes{30, 220, 9}};
        for (Bytes& lut : image.bands[0].luts)
            lut.resize(entries);
        const Properties all = propertiesOf(single(image));
        std::vector<const FormatCodecPropertyInterface*> colours;
        // Filtering by identifier leaves out the background colour, property 6, which is a colour
        // too but has the codec-specific identifier.
        for (const auto& property : all)
            if (property->identifier() == FormatCodecPropertyInterface::ColorProperty)
                colours.push_back(property.get());
        if (entries == 3) {
            EXPECT_TRUE(colours.empty());
            continue;
        }
        ASSERT_EQ(colours.size(), 2u);
        EXPECT_EQ(colourOf(*colours[0]), (std::vector<int>{10, 20, 30, 255}));
        EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecColorProperty*>(colours[0])->usage(), 2);
        EXPECT_EQ(colourOf(*colours[1]), (std::vector<int>{200, 210, 220, 255}));
        EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecColorProperty*>(colours[1])->usage(), 1);
        EXPECT_FALSE(colours[0]->firstFlag());
        // The names must differ, or a lookup by name could not reach both colours.
        EXPECT_NE(textOf(*colours[0]->name()), textOf(*colours[1]->name()));
    }
}

// IALVL holds the display level of the segment an image is attached to:
// the third image, attached at level 2, belongs to the first.
TEST_F(NitfPropertyTest, TheAttachmentLevelNamesTheFrameOfThatDisplayLevel)
{
    NitfFile file;
    // The frames 0, 1 and 2 get the display levels 2, 1 and 3, so a level is never the index of
    // its own frame except for frame 1.
    for (int level : {2, 1, 3}) {
        NitfImage image;
        image.data = Bytes(64, 1);
        image.idlvl = level;
        // Frame 0 is attached to nothing (0), frame 1 to level 7, which no image has, and frame 2
        // to level 2. The first two must give frame 0 as well.
        image.ialvl = level == 3 ? 2 : level == 1 ? 7 : 0;
        file.images.push_back(image);
    }
    const std::string name = fixture("attached.ntf", file);
    auto attachedFrame = [&](int frame) {
        // The vector of properties is a temporary that lives until the end of this statement, so
        // the frame number has to be read within it.
        return dynamic_cast<const Imbra::FormatCodecAssociation&>(numbered(propertiesOf(name, frame), 30))
            .associatedFrame();
    };
    EXPECT_EQ(attachedFrame(0), 0);
    EXPECT_EQ(attachedFrame(1), 0);
    EXPECT_EQ(attachedFrame(2), 0);
    // Level 1 is that of the second image, so the answer changes from frame 0 to frame 1.
    file.images[2].ialvl = 1;
    EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecAssociation&>(
                  numbered(propertiesOf(fixture("attached2.ntf", file), 2), 30))
                  .associatedFrame(),
              1);
}

TEST_F(NitfPropertyTest, TheSetNeedsAnImageHeader)
{
    NitfFile file;
    file.images.push_back(patternImage(8, 8, 1, 8, 'B', 8, 8));
    NITFDataSet dataSet(fileSpec(fixture("one.ntf", file)));
    EXPECT_EQ(newNITFPropertySetIterator(nullptr, 0), nullptr);
    // The file has one image, so index 1 is just past the end. This, a negative index and a
    // missing data set all give null.
    EXPECT_EQ(newNITFPropertySetIterator(&dataSet, 1), nullptr);
    EXPECT_EQ(newNITFPropertySetIterator(&dataSet, -1), nullptr);
    std::unique_ptr<NITFPropertySetIterator> set(newNITFPropertySetIterator(&dataSet, 0));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count(), 30);
}

// gdalinfo -mdd all as key=value pairs; the fields of xml:TRE under
// "TAG_FIELD", the text segments' data under "TEXT_DATA_k".
std::map<std::string, std::string> gdalMetadata(const std::string& file)
{
    std::map<std::string, std::string> values;
    // The path is in single quotes so that blanks in it survive the shell, and error output is
    // dropped so that it cannot mix with the metadata.
    std::istringstream lines(lumora_test::commandText("gdalinfo -mdd all '" + file + "' 2>/dev/null"));
    std::string line, tre;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        // rfind with position 0 tests for a prefix. The 11 is the length of that prefix, and the
        // tag found stays in force for the field lines until the next tre line.
        if (line.rfind("<tre name=\"", 0) == 0) {
            tre = line.substr(11, line.find('"', 11) - 11);
            continue;
        }
        if (line.rfind("<field name=\"", 0) == 0) {
            const size_t nameEnd = line.find('"', 13);
            // The 7 skips value=" itself. A field FI_COL with value 00000640 under ICHIPB is
            // stored as ICHIPB_FI_COL with 00000640.
            const size_t valueStart = line.find("value=\"", nameEnd) + 7;
            values[tre + "_" + line.substr(13, nameEnd - 13)] =
                line.substr(valueStart, line.find('"', valueStart) - valueStart);
            continue;
        }
        // The line is split at its first equals sign, so a value may contain more of them. The key
        // is kept as printed, which is why the text is looked up below as DATA_0. Other XML lines
        // are skipped by their opening bracket.
        const size_t equals = line.find('=');
        if (equals != std::string::npos && line[0] != '<')
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

TEST_F(NitfPropertyTest, ValuesEqualGdalinfosMetadataExtensionsAndTexts)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate or gdalinfo is not installed (gdal-bin)";
    const std::string source = path("source.pgm");
    {
        // A binary PGM of 40 by 30 pixels needs 1200 bytes after its header. The enclosing block
        // closes the stream, so the file is complete before gdal_translate reads it.
        std::ofstream out(source, std::ios::binary);
        out << "P5\n40 30\n255\n";
        for (int i = 0; i < 40 * 30; ++i)
            out.put(char(i % 251));
    }
    const std::string use00a = padded(padded("270", 3) + padded("0.5", 6) + padded("255", 5) + padded("", 7) +
                                          "045.0"
                                          "011.25",
                                      69) +
                               "02"
                               "00123"
                               "002"
                               "000500" +
                               padded("", 12) +
                               "045.5"
                               "123.4";
    const std::string stdidc =
        "20240102030405"
        "MISSION-ONE   "
        "01"
        "002"
        "AA"
        "03"
        "REG"
        " "
        "004"
        "00005"
        "BB"
        "006"
        "00007"
        "US"
        "1234"
        "LOCATION123" +
        std::string(13, ' ');
    std::string ichipb =
        "00"
        "0001.00000"
        "00"
        "00";
    for (int k = 0; k < 16; ++k) {
        char corner[16];
        // The added 0.25 keeps the first corner from being 0, so a corner that was never read
        // cannot pass as equal.
        std::snprintf(corner, sizeof corner, "%012.3f", k * 10.5 + 0.25);
        ichipb += corner;
    }
    ichipb +=
        "00000480"
        "00000640";
    const std::string nitf = path("gdal.ntf");
    // The records hold runs of blanks that count towards their widths, so each option with one is
    // quoted for the shell.
    ASSERT_TRUE(
        run("gdal_translate -q -of NITF -co ONAME=Someone -co OPHONE=555-1234 -co OSTAID=STN -co IID1=IMAGE1"
            " -co 'IID2=A title' -co TGTID=TARGET -co ICAT=MAP -co IDLVL=2"
            " -co 'TRE=USE00A=" +
            use00a + "' -co 'TRE=STDIDC=" + stdidc + "' -co 'TRE=ICHIPB=" + ichipb +
            "' -co 'TEXT=DATA_0=Hello text' '" + source + "' '" + nitf + "'"));
    std::map<std::string, std::string> gdal = gdalMetadata(nitf);
    // Looking up an absent key with [] yields an empty string, so this first makes sure that the
    // metadata was read at all. Further down, std::stoi and std::stod throw on an empty string and
    // so fail the test.
    ASSERT_EQ(gdal["NITF_FHDR"], "NITF02.10");
    const Properties all = propertiesOf(nitf);

    const std::map<int, std::string> texts = {
        {1, "NITF_FHDR"},  {3, "NITF_OSTAID"}, {7, "NITF_ONAME"}, {8, "NITF_OPHONE"}, {13, "NITF_IID1"},
        {14, "NITF_IID2"}, {15, "NITF_TGTID"}, {16, "NITF_IREP"}, {21, "NITF_IC"},    {20, "NITF_IMODE"}};
    for (const auto& [number, key] : texts)
        EXPECT_EQ(stringValue(numbered(all, number)), gdal[key]) << key;
    const std::map<int, std::string> numbersByKey = {{2, "NITF_CLEVEL"}, {27, "NITF_ABPP"}, {29, "NITF_IDLVL"}};
    for (const auto& [number, key] : numbersByKey)
        EXPECT_EQ(intValue(numbered(all, number)), std::stoi(gdal[key])) << key;
    EXPECT_DOUBLE_EQ(doubleValue(numbered(all, 32)), std::stod(gdal["NITF_IMAG"]));
    // Both dates are put back together from their fields with two digits each, so that month 1
    // becomes 01 and the string has the 14 digits of the header.
    for (const auto& [number, key] : std::map<int, std::string>{{4, "NITF_FDT"}, {12, "NITF_IDATIM"}}) {
        const auto& date = dynamic_cast<const NITFDateTimeProperty&>(numbered(all, number));
        std::string digits;
        for (int k = 0; k < 7; ++k) {
            char two[3];
            std::snprintf(two, sizeof two, "%02d", date.field(NITFDateTimeProperty::Field(k)));
            digits += two;
        }
        EXPECT_EQ(digits, gdal[key]) << key;
    }
    // The start value -1 is no possible colour, so a failed scan cannot match by chance. The point
    // below starts at -1 for the same reason.
    int red = -1, green = -1, blue = -1;
    std::sscanf(gdal["NITF_FBKGC"].c_str(), "%d,%d,%d", &red, &green, &blue);
    EXPECT_EQ(colourOf(numbered(all, 6)), (std::vector<int>{red, green, blue, 255}));
    const auto& category = dynamic_cast<const Imbra::FormatCodecExclusivePropertySetInterface&>(numbered(all, 17));
    EXPECT_EQ(std::string(NITFImageHeader::kCategoryNames[category.choice()]), gdal["NITF_ICAT"]);
    double x = -1, y = -1;
    dynamic_cast<const Imbra::FormatCodecPointProperty&>(numbered(all, 31)).getPoint2(x, y);
    EXPECT_EQ(x, std::stoi(gdal["NITF_ILOC_COLUMN"]));
    EXPECT_EQ(y, std::stoi(gdal["NITF_ILOC_ROW"]));
    // The frame and IALVL can be compared directly only because this single image is attached to
    // nothing, which makes both 0.
    EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecAssociation&>(numbered(all, 30)).associatedFrame(),
              std::stoi(gdal["NITF_IALVL"]));

    const NITFUSE00A& use = dynamic_cast<const NITFUSE00AProperty&>(numbered(all, 34)).values();
    EXPECT_EQ(use.angleToNorth, std::stoi(gdal["NITF_USE00A_ANGLE_TO_NORTH"]));
    EXPECT_DOUBLE_EQ(use.meanGsd, std::stod(gdal["NITF_USE00A_MEAN_GSD"]));
    EXPECT_DOUBLE_EQ(use.obliquityAngle, std::stod(gdal["NITF_USE00A_OBL_ANG"]));
    EXPECT_EQ(use.revolution, std::stoi(gdal["NITF_USE00A_REV_NUM"]));
    EXPECT_DOUBLE_EQ(use.sunElevation, std::stod(gdal["NITF_USE00A_SUN_EL"]));
    const NITFSTDIDC& id = dynamic_cast<const NITFSTDIDCProperty&>(numbered(all, 35)).values();
    EXPECT_EQ(id.acquisitionDate, gdal["NITF_STDIDC_ACQUISITION_DATE"]);
    EXPECT_EQ(id.mission, gdal["NITF_STDIDC_MISSION"]);
    EXPECT_EQ(id.startSegment, gdal["NITF_STDIDC_START_SEGMENT"]);
    // std::stoi reads base 10, so leading zeros are harmless: 00005 is 5, not an octal number.
    EXPECT_EQ(id.startRow, std::stoi(gdal["NITF_STDIDC_START_ROW"]));
    EXPECT_EQ(id.country, gdal["NITF_STDIDC_COUNTRY"]);
    EXPECT_EQ(id.location, gdal["NITF_STDIDC_LOCATION"]);
    const NITFICHIPB& chip = dynamic_cast<const NITFICHIPBProperty&>(numbered(all, 36)).values();
    EXPECT_DOUBLE_EQ(chip.scaleFactor, std::stod(gdal["ICHIPB_SCALE_FACTOR"]));
    // The 16 corners are the output chip's eight values followed by the full image's eight, row
    // before column. Index 0 is therefore OP_ROW_11, index 9 FI_COL_11 and index 15 FI_COL_22.
    EXPECT_DOUBLE_EQ(chip.corners[0], std::stod(gdal["ICHIPB_OP_ROW_11"]));
    EXPECT_DOUBLE_EQ(chip.corners[9], std::stod(gdal["ICHIPB_FI_COL_11"]));
    EXPECT_DOUBLE_EQ(chip.corners[15], std::stod(gdal["ICHIPB_FI_COL_22"]));
    EXPECT_EQ(chip.fullImageColumns, std::stoi(gdal["ICHIPB_FI_COL"]));

    const std::string text = stringValue(numbered(all, 44));
    // This must stop the test on failure, since the unsigned subtraction below would wrap around
    // for a shorter text.
    ASSERT_GE(text.size(), gdal["DATA_0"].size());
    EXPECT_EQ(text.substr(text.size() - gdal["DATA_0"].size()), gdal["DATA_0"]);
    // The segment written here has an empty identifier, so the joined string starts directly with
    // the CR LF that follows it.
    EXPECT_EQ(text.substr(0, 2), "\r\n");
}

} // namespace
