// The properties of a FAST frame: the 26 of them in their order, the
// choices of the code sets, the band file's name, the acquisition date,
// bias and gain, and the correlation with its EPSG code and words.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastFormatCodec.h"
#include "codecs/geo/fast/FastProperty.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/TextConversion.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace fast_test;
using namespace geo_test;

namespace {

// Each call rewinds the set and walks it to the end, so it can be repeated on the same set. The
// pointers are not freed here and are good only while the set lives. Because they are collected
// first, a loop over the result may call find on that set without losing its place.
std::vector<const FormatCodecPropertyInterface*> members(FormatCodecPropertySetIterator& set)
{
    std::vector<const FormatCodecPropertyInterface*> out;
    for (set.start(); !set.isDone(); set.next())
        out.push_back(set.current());
    return out;
}

// A member that is not a FASTCustomProperty gives -1, which shows up as a wrong entry when the
// list of ids is compared.
int fastIdOf(const FormatCodecPropertyInterface* property)
{
    const auto* fast = dynamic_cast<const FASTCustomProperty*>(property);
    return fast ? fast->fastId() : -1;
}

// Returns the first member whose dynamic type is Property or derives from it, or null when the set
// has none. Asking for a common base class would therefore find whichever member comes first.
template <class Property>
const Property* find(FormatCodecPropertySetIterator& set)
{
    for (const FormatCodecPropertyInterface* property : members(set))
        if (const auto* found = dynamic_cast<const Property*>(property))
            return found;
    return nullptr;
}

// A null property or one that holds no text gives an empty string, because dynamic_cast passes
// null through. Comparing with a text that is not empty thus also proves that the property is
// there.
std::string textOf(const FormatCodecPropertyInterface* property)
{
    StringBuffer value;
    if (const auto* text = dynamic_cast<const FormatCodecStringProperty*>(property))
        text->getValue(value);
    return utf8Text(value);
}

// The same for numbers, with 0 for a property that is missing or of another kind, so the expected
// values in the tests are all different from 0.
double doubleOf(const FormatCodecPropertyInterface* property)
{
    double value = 0;
    if (const auto* number = dynamic_cast<const FormatCodecDoubleProperty*>(property))
        number->getValue(value);
    return value;
}

class FastPropertyTest : public ScratchSessionTest {
protected:
    // The property set of frame index of the product.
    std::unique_ptr<FormatCodecPropertySetIterator> propertiesOf(const FastProduct& product, int index = 0)
    {
        // The product is written and opened anew for each call. File and frame stay in the
        // members, so they live on while the caller uses the set; a later call replaces them. A
        // file or a frame that does not open gives a null set.
        const std::string header = writeFastProduct(folder() + "/", product);
        file_.reset(codec_.newReadImageFile(fileSpec(header)));
        if (!file_)
            return nullptr;
        frame_.reset(file_->newFrame(index));
        return std::unique_ptr<FormatCodecPropertySetIterator>(frame_ ? frame_->newPropertySetIterator() : nullptr);
    }

    // Members are destroyed in reverse order, so the frame goes first, then the file, and the
    // codec that made them last.
    FASTFormatCodec codec_;
    std::unique_ptr<ReadImageFileInterface> file_;
    std::unique_ptr<ReadImageFileFrameInterface> frame_;
};

} // namespace

TEST_F(FastPropertyTest, TheSetHoldsTheHeaderFieldsInOrder)
{
    // Frame 1 is the second band, so the values tied to a band below are those of band 2: its file
    // name, a bias of -2.5 and a gain of 1.75.
    std::unique_ptr<FormatCodecPropertySetIterator> set = propertiesOf(FastProduct(), 1);
    ASSERT_NE(set, nullptr);
    std::vector<int> ids;
    for (const FormatCodecPropertyInterface* property : members(*set))
        ids.push_back(fastIdOf(property));
    // 26 ids that do not run in number order: the sample format and the correlation lead, then 1
    // and 2, then 14 to 24 before 3 to 13. The id 26 is not among them.
    EXPECT_EQ(ids, (std::vector<int>{27, 25, 1, 2, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 3, 4, 5, 6, 7, 8, 9,
                                     10, 11, 12, 13}));
    for (const FormatCodecPropertyInterface* property : members(*set)) {
        const int id = fastIdOf(property);
        SCOPED_TRACE(id);
        // Two members answer to the general kinds of property; the rest are codec-specific and can
        // be told apart only by name or id.
        const int identifier = id == 27 ? FormatCodecPropertyInterface::SampleFormatProperty
                             : id == 25 ? FormatCodecPropertyInterface::CorrelationProperty
                                        : FormatCodecPropertyInterface::CodecSpecificProperty;
        EXPECT_EQ(property->identifier(), identifier);
        StringBuffer name;
        // The codec has no name for id 2, the band file's name, so that member is left out here
        // and its name is compared directly after the loop.
        if (codec_.propertyName(id, name)) {
            EXPECT_EQ(utf8Text(*property->name()), utf8Text(name));
        }
    }
    EXPECT_EQ(utf8Text(*find<FASTBandFilenameProperty>(*set)->name()), internalMessage(25246));
    EXPECT_EQ(utf8Text(*find<FASTGain>(*set)->description()), internalMessage(25234));

    const FASTSampleFormat* format = find<FASTSampleFormat>(*set);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->sampleFormat(), FormatCodecSampleFormatProperty::UnsignedInteger);
    EXPECT_EQ(textOf(find<FASTBandFilenameProperty>(*set)), "L71020030_B20.FST");
    EXPECT_EQ(textOf(find<FASTEllipsoid>(*set)), "WGS84");
    EXPECT_EQ(textOf(find<FASTDatum>(*set)), "WGS84");
    EXPECT_EQ(textOf(find<FASTReqId>(*set)), "0123456789012345678");
    EXPECT_EQ(textOf(find<FASTLocationFirst>(*set)), "020/030");
    EXPECT_EQ(textOf(find<FASTLocationLast>(*set)), "020/031");
    EXPECT_EQ(find<FASTZoneNum>(*set)->value(), 17);
    EXPECT_EQ(find<FASTCenterPixelNumber>(*set)->value(), 6);
    EXPECT_EQ(find<FASTCenterLineNumber>(*set)->value(), 3);
    EXPECT_EQ(find<FASTOffset>(*set)->value(), -12);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTOrientationAngle>(*set)), 3.5);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTSunElevationAngle>(*set)), 55.5);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTSunAzimuthAngle>(*set)), 123.4);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTLookAngle>(*set)), 1.25);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTBias>(*set)), -2.5);
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTGain>(*set)), 1.75);
    const FASTUSGSParams* parameters = find<FASTUSGSParams>(*set);
    ASSERT_NE(parameters, nullptr);
    // Parameters run from 0 to 14 and keep their leading blanks; an index outside that range gives
    // an empty text.
    EXPECT_EQ(parameters->parameter(14), "   7.000000000000000E+00");
    EXPECT_EQ(parameters->parameter(15), "");
    EXPECT_EQ(parameters->parameter(-1), "");
    const FASTAcquisitionDateFirst* date = find<FASTAcquisitionDateFirst>(*set);
    ASSERT_NE(date, nullptr);
    // The header's eight digits 20000602 are split into year, month and day.
    EXPECT_EQ(date->year(), 2000);
    EXPECT_EQ(date->month(), 6);
    EXPECT_EQ(date->day(), 2);

    // The frame finds its properties by name and by kind.
    StringBuffer name;
    ASSERT_TRUE(codec_.propertyName(FASTCustomProperty::Datum, name));
    // getProperty hands over an object of its own that the caller must delete, unlike the members
    // of a set.
    const std::unique_ptr<FormatCodecPropertyInterface> datum(frame_->getProperty(name));
    EXPECT_EQ(textOf(datum.get()), "WGS84");
    const std::unique_ptr<FormatCodecPropertyInterface> correlation(
        frame_->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(dynamic_cast<FASTCorrelation*>(correlation.get()), nullptr);
    // A kind that the set lacks gives null, in line with the codec's supportsProperty, which
    // denies the density too.
    EXPECT_EQ(frame_->getProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
}

TEST_F(FastPropertyTest, CodesChooseTheirMembers)
{
    FastProduct product;
    product.productType = "ORBIT ORIENTED";
    product.resampling = "DW";
    product.projection = "LCC";
    // The bands are named out of their usual order to show that frames follow the header. The
    // choice depends on the code and not on the frame: frame 0 is band 8 and chooses member 8,
    // frame 3 is band 7 and chooses member 5.
    product.bands = {{'8', bandFileName(product.scene, '8')}, {'H', bandFileName(product.scene, 'H')},
                     {'L', bandFileName(product.scene, 'L')}, {'7', bandFileName(product.scene, '7')}};
    const int expected[] = {8, 7, 6, 5};
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        std::unique_ptr<FormatCodecPropertySetIterator> set = propertiesOf(product, frame);
        ASSERT_NE(set, nullptr);
        const FASTBandType* band = find<FASTBandType>(*set);
        ASSERT_NE(band, nullptr);
        // Asserted before the members 0 and 8 are used, since they are dereferenced unchecked
        // below.
        ASSERT_EQ(band->count(), 9);
        EXPECT_EQ(band->choice(), expected[frame]);
        EXPECT_EQ(utf8Text(*band->member(0)->name()), internalMessage(25237));
        EXPECT_EQ(utf8Text(*band->member(8)->description()), internalMessage(25236));
        const FASTMapProjectionType* projection = find<FASTMapProjectionType>(*set);
        ASSERT_EQ(projection->count(), 31);
        // The choice is the projection code of the data set, 11 for LCC, so the members must stand
        // in the order of those codes.
        EXPECT_EQ(projection->choice(), 11);
        EXPECT_EQ(utf8Text(*projection->member(11)->name()), internalMessage(25132));
        EXPECT_EQ(utf8Text(*projection->member(11)->description()), internalMessage(25133));
        EXPECT_EQ(find<FASTProductType>(*set)->choice(), 1);
        EXPECT_EQ(find<FASTProductType>(*set)->count(), 4);
        EXPECT_EQ(find<FASTProductSize>(*set)->count(), 3);
        EXPECT_EQ(find<FASTTypeOfProcessing>(*set)->count(), 3);
        EXPECT_EQ(find<FASTResampling>(*set)->choice(), 7);
        EXPECT_EQ(find<FASTResampling>(*set)->count(), 8);
        // A member of a choice carries a name and a description but no value of its own.
        EXPECT_EQ(find<FASTResampling>(*set)->member(0)->valueType(), FormatCodecPropertyInterface::NoValue);
    }
}

TEST_F(FastPropertyTest, ANinthBandHasNoBiasAndGain)
{
    FastProduct product;
    for (char code : std::string("123457LH8"))
        product.bands.push_back({code, bandFileName(product.scene, code)});
    // Index 8 is the ninth band. The radiometric record has eight entries, so bias and gain are
    // left out and the usual 26 properties become 24; they are not given as 0.
    std::unique_ptr<FormatCodecPropertySetIterator> set = propertiesOf(product, 8);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count(), 24);
    EXPECT_EQ(find<FASTBias>(*set), nullptr);
    set = propertiesOf(product, 7);
    ASSERT_NE(set, nullptr);
    // The first entry has a bias of -1.5 and each one after it is lower by 1, so the eighth has
    // -1.5 - 7 = -8.5.
    EXPECT_DOUBLE_EQ(doubleOf(find<FASTBias>(*set)), -8.5);   // the eighth entry
    EXPECT_EQ(newFASTPropertySetIterator(fileSpec("x"), nullptr, 0), nullptr);
}

TEST_F(FastPropertyTest, TheCorrelationPlacesTheSceneAndNamesItsCoordinateSystem)
{
    FastProduct product;
    std::unique_ptr<FormatCodecPropertySetIterator> set = propertiesOf(product);
    ASSERT_NE(set, nullptr);
    const FASTCorrelation* correlation = find<FASTCorrelation>(*set);
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    correlation->getPosition(position);
    EXPECT_DOUBLE_EQ(position.x, 500000.0);
    // The position is the lower-left corner, six steps of 30 below the upper one.
    EXPECT_DOUBLE_EQ(position.y, 4400000.0 - 6 * 30.0);
    Vector2d pixel, scale;
    correlation->getPixelSize(pixel);
    correlation->getScale(scale);
    EXPECT_DOUBLE_EQ(pixel.x, 30.0);
    EXPECT_DOUBLE_EQ(pixel.y, 30.0);
    EXPECT_DOUBLE_EQ(scale.x, 1.0);
    // Starts at a value other than the expected one, so the check fails if the call leaves it
    // alone. The result is 0 although the header gives an orientation angle of 3.5.
    double rotation = 1;
    correlation->getRotation(rotation);
    EXPECT_EQ(rotation, 0.0);
    int units = 0, rasterType = 0, size[2] = {0, 0}, epsg = 0, expected = 0;
    correlation->getUnits(units);
    EXPECT_EQ(units, FormatCodecCorrelation::Metre);
    correlation->getRasterType(rasterType);
    EXPECT_EQ(rasterType, FormatCodecGeoCorrelation::PixelIsArea);
    correlation->getRasterSize(size);
    // Columns come first, then rows.
    EXPECT_EQ(size[0], 13);
    EXPECT_EQ(size[1], 7);
    correlation->getHorizontalCoordinateSystem(epsg);
    // 4 is the datum code of WGS84 and 17 the zone from the header. The second argument is 2 for a
    // UTM zone and 3 for a state plane zone, as the last block of this test shows.
    ASSERT_TRUE(epsgCodeFor(4, 2, 17, 0, expected));
    EXPECT_EQ(epsg, expected);
    ASSERT_TRUE(correlation->hasCoordinateSystemText());
    StringBuffer words, wanted;
    correlation->getCoordinateSystemText(words);
    describeZonedCoordinateSystem(wanted, 4, 2, 17);
    EXPECT_EQ(utf8Text(words), utf8Text(wanted));
    // Two empty texts would compare equal too, so the words must also hold something.
    EXPECT_FALSE(words.isEmpty());

    product.projection = "LCC";
    product.datum = "NAD27";
    set = propertiesOf(product);
    // The assignment above destroyed the old set together with its members, so the correlation has
    // to be looked up again.
    correlation = find<FASTCorrelation>(*set);
    ASSERT_NE(correlation, nullptr);
    correlation->getHorizontalCoordinateSystem(epsg);
    // A projection that is neither UTM nor state plane gets -1 for its code. The words then
    // describe only the geographic system of the datum, 1 for NAD27, and the zone that the product
    // still carries is not used.
    EXPECT_EQ(epsg, -1);
    correlation->getCoordinateSystemText(words);
    describeGeographicCoordinateSystem(wanted, 1);
    EXPECT_EQ(utf8Text(words), utf8Text(wanted));

    product.projection = "STPL";
    product.datum = "NAD83";
    product.zone = 3101;
    set = propertiesOf(product);
    correlation = find<FASTCorrelation>(*set);
    ASSERT_NE(correlation, nullptr);
    int zoneIndex = 0;
    // The description takes the index of the zone in the table, while epsgCodeFor below takes the
    // zone number 3101 itself.
    ASSERT_TRUE(statePlaneZoneIndex(3101, zoneIndex));
    correlation->getCoordinateSystemText(words);
    describeStatePlaneZone(wanted, 2, zoneIndex);
    EXPECT_EQ(utf8Text(words), utf8Text(wanted));
    ASSERT_TRUE(epsgCodeFor(2, 3, 3101, 0, expected));
    correlation->getHorizontalCoordinateSystem(epsg);
    EXPECT_EQ(epsg, expected);
}
