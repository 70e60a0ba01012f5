// The properties of a DOQ frame: the entries in their order, their members
// and values, entries left out for missing keywords, the two correlations
// with their coordinate-system words, and the side-file correlations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/doq/DoqFormatCodec.h"
#include "codecs/geo/doq/DoqProperty.h"
#include "codecs/geo/doq/DoqPropertySet.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/TextConversion.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/doq/DoqTestWriter.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace doq_test;
using namespace geo_test;

namespace {

// Builds a header from the records, with 200 bytes behind it so that the last record can be read,
// and makes the property set from it. The stream is a local object and is gone when the function
// returns, so the set has to take what it needs from the stream while it is being made.
std::unique_ptr<DoqPropertySetIterator> propertiesOf(const std::vector<std::string>& records)
{
    Bytes bytes = doqHeaderBytes(records, false);
    bytes.insert(bytes.end(), 200, 0x41);
    MemoryStream stream(bytes);
    return std::unique_ptr<DoqPropertySetIterator>(newDoqPropertySetIterator(&stream));
}

std::unique_ptr<DoqPropertySetIterator> propertiesOf(const DoqImage& image)
{
    return propertiesOf(standardRecords(image));
}

// Walks the set once and returns its entries in order. The pointers are borrowed: the set keeps
// the objects, so it must outlive their use. Since the walk is over before the vector is returned,
// a caller may loop over the result and search the same set inside the loop.
std::vector<const FormatCodecPropertyInterface*> members(const FormatCodecPropertySetIterator& set)
{
    std::vector<const FormatCodecPropertyInterface*> out;
    // The walk moves a position kept in the iterator itself, which a const set does not allow.
    // start() resets it, so an earlier walk has no effect on this one.
    auto& walk = const_cast<FormatCodecPropertySetIterator&>(set);
    for (walk.start(); !walk.isDone(); walk.next())
        out.push_back(walk.current());
    return out;
}

// Gives -1 for a null pointer as well as for a property of another class, because dynamic_cast
// returns null in both cases.
int numberOf(const FormatCodecPropertyInterface* property)
{
    const auto* doq = dynamic_cast<const DoqProperty*>(property);
    return doq ? doq->doqNumber() : -1;
}

// The entry of that DOQ number; null when the set has none.
const FormatCodecPropertyInterface* entry(const FormatCodecPropertySetIterator& set, int number)
{
    // Looks at the top level of the set and not inside its lists. The first match is returned, so
    // a number should stand once in the set.
    for (const FormatCodecPropertyInterface* property : members(set))
        if (numberOf(property) == number)
            return property;
    return nullptr;
}

std::string valueOf(const FormatCodecPropertyInterface* property)
{
    StringBuffer value;
    // For a null pointer or a property that holds no string, the buffer stays as it was made. A
    // missing entry then shows as a wrong value in the test instead of ending the run.
    if (const auto* text = dynamic_cast<const FormatCodecStringProperty*>(property))
        text->getValue(value);
    return utf8Text(value);
}

// The property must not be null, unlike in valueOf.
std::string nameOf(const FormatCodecPropertyInterface* property) { return utf8Text(*property->name()); }

using DoqPropertyTest = ScratchSessionTest;

} // namespace

TEST_F(DoqPropertyTest, EntriesComeInTheirOrder)
{
    DoqImage image;
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(image);
    std::vector<int> numbers;
    std::vector<int> identifiers;
    for (const FormatCodecPropertyInterface* property : members(*set)) {
        numbers.push_back(numberOf(property));
        identifiers.push_back(property->identifier());
    }
    // The correlation and the correlation set carry no DOQ number.
    EXPECT_EQ(numbers, (std::vector<int>{5, 4, 7, 1, 10, 11, 12, 14, 9, 13, 16, 17, 2, 8, -1, -1, 3, 6}));
    EXPECT_EQ(identifiers[14], FormatCodecPropertyInterface::CorrelationProperty);
    EXPECT_EQ(identifiers[15], FormatCodecPropertyInterface::CorrelationSetProperty);
    for (size_t i = 0; i < identifiers.size(); ++i)
        if (i != 14 && i != 15) {
            EXPECT_EQ(identifiers[i], FormatCodecPropertyInterface::CodecSpecificProperty) << i;
        }
    for (const FormatCodecPropertyInterface* property : members(*set)) {
        // The correlations are passed over, as they have no DOQ number with which to look up a
        // name.
        if (numberOf(property) < 0)
            continue;
        EXPECT_EQ(property->firstAttribute(), 1);
        EXPECT_EQ(property->secondAttribute(), 1);
        StringBuffer name;
        // The name of an entry must be the one that its number gives, since callers can also
        // search for a property by that name.
        ASSERT_TRUE(doqPropertyNameId(numberOf(property), name));
        EXPECT_EQ(utf8Text(*property->name()), utf8Text(name));
    }

    // Without a stream the set is empty.
    const std::unique_ptr<DoqPropertySetIterator> none(newDoqPropertySetIterator(nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0);
}

TEST_F(DoqPropertyTest, ListsHoldEveryRecordInHeaderOrder)
{
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(DoqImage());
    // The header has one STATE record for each state; the set gathers them into a single entry
    // whose members keep the order of the records.
    const auto* states = dynamic_cast<const DoqStateList*>(entry(*set, DoqProperty::StateList));
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->count(), 3);
    EXPECT_EQ(valueOf(states->member(0)), "OH");
    EXPECT_EQ(valueOf(states->member(1)), "WV");
    EXPECT_EQ(valueOf(states->member(2)), "PA");
    // Members of a list share one DOQ number and one name, so they are told apart by their
    // position alone.
    EXPECT_EQ(numberOf(states->member(0)), DoqProperty::Member);
    EXPECT_EQ(nameOf(states->member(0)), internalMessage(16119));
    EXPECT_FALSE(states->firstFlag());
    const auto* nations = dynamic_cast<const DoqNationList*>(entry(*set, DoqProperty::NationList));
    ASSERT_NE(nations, nullptr);
    ASSERT_EQ(nations->count(), 1);
    EXPECT_EQ(valueOf(nations->member(0)), "US");
    EXPECT_EQ(valueOf(entry(*set, DoqProperty::ImageSource)), "COLOR_INFRARED");
    EXPECT_FALSE(entry(*set, DoqProperty::ImageSource)->firstFlag());
    // An unquoted value would end at its first blank, so a full phrase here means that the
    // record's text was quoted.
    EXPECT_EQ(valueOf(entry(*set, DoqProperty::Producer)), "US GEOLOGICAL SURVEY");
    EXPECT_TRUE(entry(*set, DoqProperty::CoordinateSystem)->firstFlag());
    EXPECT_EQ(valueOf(entry(*set, DoqProperty::CoordinateSystem)), "UTM");
    // The zone is held as an integer and the error below as a real number, so each needs the cast
    // to its own property class before its value can be read.
    const auto* zone = dynamic_cast<const FormatCodecIntProperty*>(entry(*set, DoqProperty::CoordinateZone));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->value(), 17);
    EXPECT_TRUE(zone->firstFlag());
    const auto* rmse = dynamic_cast<const FormatCodecDoubleProperty*>(entry(*set, DoqProperty::RmseXy));
    ASSERT_NE(rmse, nullptr);
    double value = 0;
    rmse->getValue(value);
    EXPECT_DOUBLE_EQ(value, 1.5);
}

TEST_F(DoqPropertyTest, TheQuadrangleHoldsItsNameQuadrantCornersAndDate)
{
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(DoqImage());
    const auto* quadrangle = dynamic_cast<const DoqQuadrangle*>(entry(*set, DoqProperty::Quadrangle));
    ASSERT_NE(quadrangle, nullptr);
    EXPECT_TRUE(quadrangle->firstFlag());
    // The members have fixed places: name, quadrant, two corners, production date. The indexes
    // below rely on the quadrant being there.
    ASSERT_EQ(quadrangle->count(), 5);
    EXPECT_EQ(valueOf(quadrangle->member(0)), "MY TEST QUAD");
    EXPECT_EQ(valueOf(quadrangle->member(1)), "NE");
    const auto* northWest = dynamic_cast<const FormatCodecLatLonProperty*>(quadrangle->member(2));
    const auto* southEast = dynamic_cast<const FormatCodecLatLonProperty*>(quadrangle->member(3));
    ASSERT_NE(northWest, nullptr);
    ASSERT_NE(southEast, nullptr);
    double latitude = 0, longitude = 0;
    // The corners come back in decimal degrees, latitude first. A minus sign on the degrees must
    // cover the minutes and seconds too: -81 7 30 is -(81 + 7/60 + 30/3600) = -81.125, not
    // -80.875. The small tolerance allows for rounding in those divisions.
    ASSERT_TRUE(northWest->getDegrees(latitude, longitude));
    EXPECT_NEAR(latitude, 39.75, 1e-9);
    EXPECT_NEAR(longitude, -81.125, 1e-9);
    ASSERT_TRUE(southEast->getDegrees(latitude, longitude));
    EXPECT_NEAR(latitude, 39.625, 1e-9);
    EXPECT_NEAR(longitude, -81.0, 1e-9);
    const auto* produced = dynamic_cast<const FormatCodecDateProperty*>(quadrangle->member(4));
    ASSERT_NE(produced, nullptr);
    // Unlike the members of a state list, the date keeps a DOQ number of its own.
    EXPECT_EQ(numberOf(produced), DoqProperty::ProductionDate);
    EXPECT_EQ(produced->year(), 1999);
    EXPECT_EQ(produced->month(), 3);
    EXPECT_EQ(produced->day(), 15);

    // Without a quadrant four members; without a production date none at all.
    DoqImage noQuadrant;
    // The quadrant may be absent: its member is dropped and the later ones move up by one place.
    noQuadrant.without = {"QUADRANT"};
    const std::unique_ptr<DoqPropertySetIterator> four = propertiesOf(noQuadrant);
    const auto* shorter = dynamic_cast<const DoqQuadrangle*>(entry(*four, DoqProperty::Quadrangle));
    ASSERT_NE(shorter, nullptr);
    EXPECT_EQ(shorter->count(), 4);
    DoqImage undated;
    undated.without = {"PRODUCTION_DATE"};
    // The production date is required, so the whole quadrangle goes with it. The temporary set
    // lives until the end of this statement, long enough for the comparison with null.
    EXPECT_EQ(entry(*propertiesOf(undated), DoqProperty::Quadrangle), nullptr);
}

TEST_F(DoqPropertyTest, DatesAndTheStandardVersion)
{
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(DoqImage());
    const auto* metadata = dynamic_cast<const FormatCodecDateProperty*>(entry(*set, DoqProperty::MetadataDate));
    ASSERT_NE(metadata, nullptr);
    EXPECT_TRUE(metadata->isFullDate());
    EXPECT_EQ(metadata->day(), 16);
    const auto* dem = dynamic_cast<const FormatCodecDateProperty*>(entry(*set, DoqProperty::SourceDemDate));
    ASSERT_NE(dem, nullptr);
    EXPECT_EQ(dem->day(), 2);
    const auto* version = dynamic_cast<const FormatCodecDateProperty*>(entry(*set, DoqProperty::StandardVersion));
    ASSERT_NE(version, nullptr);
    // A standard version is a year and a month without a day, so the date property has a kind that
    // says how much of it counts.
    EXPECT_EQ(version->dateKind(), FormatCodecDateProperty::YearAndMonth);
    EXPECT_EQ(version->year(), 1996);
    EXPECT_EQ(version->month(), 12);

    DoqImage yearOnly;
    // The usual record is taken out first, which leaves the extra one as the header's only
    // STANDARD_VERSION.
    yearOnly.without = {"STANDARD_VERSION"};
    yearOnly.extraRecords = {"STANDARD_VERSION 1992 0"};
    const std::unique_ptr<DoqPropertySetIterator> yearSet = propertiesOf(yearOnly);
    const auto* year = dynamic_cast<const FormatCodecDateProperty*>(entry(*yearSet, DoqProperty::StandardVersion));
    ASSERT_NE(year, nullptr);
    // The month 0 is read as no month at all, and the property falls back to the year alone.
    EXPECT_EQ(year->dateKind(), FormatCodecDateProperty::YearOnly);
}

TEST_F(DoqPropertyTest, DatumsHoldTheirTextOriginAndCorners)
{
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(DoqImage());
    // Both datums have the same layout, so one loop checks them and only the expected values
    // differ.
    for (int number : {int(DoqProperty::PrimaryDatum), int(DoqProperty::SecondaryDatum)}) {
        SCOPED_TRACE(number);
        const auto* datum = dynamic_cast<const DoqInternalDatum*>(entry(*set, number));
        ASSERT_NE(datum, nullptr);
        EXPECT_TRUE(datum->firstFlag());
        ASSERT_EQ(datum->count(), 6);
        const bool primary = number == DoqProperty::PrimaryDatum;
        EXPECT_EQ(valueOf(datum->member(0)), primary ? "NAD83" : "NAD27");
        double x = 0, y = 0;
        // Member 0 is the datum's text and member 1 its origin. The cast is used without a test
        // for null, so these members must be point properties.
        ASSERT_TRUE(dynamic_cast<const FormatCodecPointProperty*>(datum->member(1))->getPoint2(x, y));
        EXPECT_DOUBLE_EQ(x, primary ? 500000.0 : 499990.0);
        EXPECT_DOUBLE_EQ(y, primary ? 4400000.0 : 4399800.0);
        // This corner lies 100 units to the right of the origin and 100 below it: 500000 + 100 and
        // 4400000 - 100 for the primary datum.
        ASSERT_TRUE(dynamic_cast<const FormatCodecPointProperty*>(datum->member(4))->getPoint2(x, y));
        EXPECT_DOUBLE_EQ(x, primary ? 500100.0 : 500090.0);
        EXPECT_DOUBLE_EQ(y, primary ? 4399900.0 : 4399700.0);
        // The same message numbers are expected for both datums, so the names and descriptions of
        // the corners do not tell which datum they belong to.
        EXPECT_EQ(nameOf(datum->member(2)), internalMessage(16163));
        EXPECT_EQ(utf8Text(*datum->member(5)->description()), internalMessage(16169));
    }
    DoqImage noCorner;
    // One missing corner is enough to leave out the whole datum entry. The other datum is built on
    // its own records and stays.
    noCorner.without = {"SECONDARY_SE_QUAD_XY"};
    const std::unique_ptr<DoqPropertySetIterator> partial = propertiesOf(noCorner);
    EXPECT_EQ(entry(*partial, DoqProperty::SecondaryDatum), nullptr);
    EXPECT_NE(entry(*partial, DoqProperty::PrimaryDatum), nullptr);
}

TEST_F(DoqPropertyTest, SourceImagesPairIdentifiersWithDates)
{
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(DoqImage());
    const auto* list = dynamic_cast<const DoqInternalImageIdList*>(entry(*set, DoqProperty::SourceImageList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);   // two identifiers, one date: both carry the date
    const char* const ids[] = {"1234-5", "6789-0"};
    for (int i = 0; i < 2; ++i) {
        const auto* image = dynamic_cast<const DoqImageId*>(list->member(i));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->count(), 2);
        EXPECT_EQ(valueOf(image->member(0)), ids[i]);
        const auto* date = dynamic_cast<const FormatCodecDateProperty*>(image->member(1));
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->year(), 1998);
        EXPECT_EQ(date->month(), 4);
        EXPECT_EQ(date->day(), 1);
    }
    DoqImage threeDates;
    // With the usual date of 1998 4 1 these make three dates for two identifiers. The longer list
    // sets the number of pairs: 1234-5 goes with April, 6789-0 with May, and 6789-0 once more with
    // June.
    threeDates.extraRecords = {"SOURCE_IMAGE_DATE 1998 5 2", "SOURCE_IMAGE_DATE 1998 6 3"};
    const std::unique_ptr<DoqPropertySetIterator> longerSet = propertiesOf(threeDates);
    const auto* longer =
        dynamic_cast<const DoqInternalImageIdList*>(entry(*longerSet, DoqProperty::SourceImageList));
    ASSERT_NE(longer, nullptr);
    ASSERT_EQ(longer->count(), 3);
    const auto* last = dynamic_cast<const DoqImageId*>(longer->member(2));
    EXPECT_EQ(valueOf(last->member(0)), "6789-0");   // the shorter list repeats its last value
    EXPECT_EQ(dynamic_cast<const FormatCodecDateProperty*>(last->member(1))->month(), 6);

    DoqImage badDate;
    // This record has a year and nothing else. A single date that cannot be read drops the whole
    // list, although the usual record still has a good one.
    badDate.extraRecords = {"SOURCE_IMAGE_DATE 1998"};
    EXPECT_EQ(entry(*propertiesOf(badDate), DoqProperty::SourceImageList), nullptr);
}

TEST_F(DoqPropertyTest, CorrelationsPlaceTheLowerLeftCornerOnEachDatum)
{
    DoqImage image;
    image.samples = 6000;
    image.lines = 7600;
    // The usual origin is replaced, not joined by a second one, so that the expected position
    // follows from the numbers of this test.
    image.without = {"XY_ORIGIN"};
    image.extraRecords = {"XY_ORIGIN 500000.0 4200000.0"};
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(image);
    const auto* primary =
        dynamic_cast<const DoqCorrelation*>(set->find(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(primary, nullptr);
    Point3d position;
    primary->getPosition(position);
    EXPECT_DOUBLE_EQ(position.x, 500000.0);
    // The header gives the upper left corner, while a correlation is placed at the lower left one.
    // The y value goes down by the lines times the pixel size, 4200000 - 7600 * 1.0 = 4192400, and
    // x stays as it is.
    EXPECT_DOUBLE_EQ(position.y, 4192400.0);
    Vector2d pixel;
    primary->getPixelSize(pixel);
    EXPECT_DOUBLE_EQ(pixel.x, 1.0);
    EXPECT_DOUBLE_EQ(pixel.y, 1.0);
    int units = -1;
    primary->getUnits(units);
    EXPECT_EQ(units, FormatCodecCorrelation::Metre);
    // The pixel size is positive on both axes, although the lines of the image run downwards.
    EXPECT_TRUE(primary->isValid());
    EXPECT_EQ(nameOf(primary), internalMessage(16177));
    ASSERT_TRUE(primary->hasCoordinateSystemText());
    StringBuffer words, expected;
    primary->getCoordinateSystemText(words);
    // The expected words come from the datum code 2, which stands for NAD83 here, and the zone 17
    // of the header. The secondary correlation below differs in its datum code alone, 1 for NAD27.
    describeZonedCoordinateSystem(expected, 2, 2, 17);
    EXPECT_EQ(utf8Text(words), utf8Text(expected));

    const auto* both =
        dynamic_cast<const DoqCorrelationSet*>(set->find(FormatCodecPropertyInterface::CorrelationSetProperty));
    ASSERT_NE(both, nullptr);
    // The set holds the primary correlation at index 0 and the secondary at index 1.
    ASSERT_EQ(both->count(), 2);
    const auto* secondary = dynamic_cast<const DoqCorrelation*>(both->correlation(1));
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(nameOf(secondary), internalMessage(16189));
    secondary->getPosition(position);
    EXPECT_DOUBLE_EQ(position.x, 499990.0);
    // The secondary origin is moved down by the same 7600 lines, since the header has one size and
    // one resolution for both datums.
    EXPECT_DOUBLE_EQ(position.y, 4399800.0 - 7600.0);
    secondary->getCoordinateSystemText(words);
    describeZonedCoordinateSystem(expected, 1, 2, 17);
    EXPECT_EQ(utf8Text(words), utf8Text(expected));

    // No secondary origin: the secondary correlation repeats the primary position.
    image.without.push_back("SECONDARY_XY_ORIGIN");
    const std::unique_ptr<DoqPropertySetIterator> repeated = propertiesOf(image);
    const auto* set2 = dynamic_cast<const DoqCorrelationSet*>(
        repeated->find(FormatCodecPropertyInterface::CorrelationSetProperty));
    ASSERT_NE(set2, nullptr);
    set2->correlation(1)->getPosition(position);
    // This is the primary result again, 4200000 - 7600, so the step down is made for the repeated
    // origin too.
    EXPECT_DOUBLE_EQ(position.y, 4192400.0);
}

TEST_F(DoqPropertyTest, UnitsAndCoordinateSystemWords)
{
    // Each case sets three words of the header and names the codes expected from them. An unknown
    // word does not remove the correlation: FEET gives the unknown unit, SPCS the unknown wording
    // with its datum still named, and TOKYO the datum code 0 within the zoned wording. The two
    // datums with blanks in their names must be quoted, or their first word alone would be read.
    struct Case {
        const char* units;
        const char* system;
        const char* datum;
        int unit;
        int kind;       // 1 geographic, 2 zoned, 0 unknown wording
        int datumCode;
    } cases[] = {
        {"METERS", "Geographic", "WGS84", FormatCodecCorrelation::Metre, 1, 4},
        {"FEET", "utm", "wgs72", FormatCodecCorrelation::UnknownUnit, 2, 3},
        {"meters", "SPCS", "NAD27", FormatCodecCorrelation::Metre, 0, 1}, // values in any case
        {"METERS", "UTM", "\"Old Hawaii Datum\"", FormatCodecCorrelation::Metre, 2, 5},
        {"METERS", "UTM", "\"Puerto Rico Datum\"", FormatCodecCorrelation::Metre, 2, 6},
        {"METERS", "UTM", "TOKYO", FormatCodecCorrelation::Metre, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.system + " " + c.datum);
        DoqImage image;
        // The usual records of the three keywords go out, so the values of the case are the only
        // ones in the header.
        image.without = {"HORIZONTAL_UNITS", "HORIZONTAL_COORDINATE_SYSTEM", "HORIZONTAL_DATUM"};
        image.extraRecords = {std::string("HORIZONTAL_UNITS ") + c.units,
                              std::string("HORIZONTAL_COORDINATE_SYSTEM ") + c.system,
                              std::string("HORIZONTAL_DATUM ") + c.datum};
        const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(image);
        const auto* primary =
            dynamic_cast<const DoqCorrelation*>(set->find(FormatCodecPropertyInterface::CorrelationProperty));
        ASSERT_NE(primary, nullptr);
        int unit = -1;
        primary->getUnits(unit);
        EXPECT_EQ(unit, c.unit);
        StringBuffer words, expected;
        // The expected text is made by the same describing functions, so this checks which
        // function and codes the correlation picks, not the wording itself. The geographic form
        // takes no zone, though the header has one.
        primary->getCoordinateSystemText(words);
        if (c.kind == 1)
            describeGeographicCoordinateSystem(expected, c.datumCode);
        else if (c.kind == 2)
            describeZonedCoordinateSystem(expected, c.datumCode, 2, 17);
        else
            describeUnknownCoordinateSystem(expected, c.datumCode);
        EXPECT_EQ(utf8Text(words), utf8Text(expected));
    }

    // Without a zone there are no words, and without a resolution no correlation.
    DoqImage noZone;
    noZone.without = {"COORDINATE_ZONE"};
    const std::unique_ptr<DoqPropertySetIterator> set = propertiesOf(noZone);
    const auto* primary =
        dynamic_cast<const DoqCorrelation*>(set->find(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(primary, nullptr);
    // The correlation itself remains, because its position and pixel size do not depend on the
    // zone.
    EXPECT_FALSE(primary->hasCoordinateSystemText());
    DoqImage noResolution;
    noResolution.without = {"HORIZONTAL_RESOLUTION"};
    const std::unique_ptr<DoqPropertySetIterator> bare = propertiesOf(noResolution);
    // Without a resolution there is no pixel size, so neither the single correlation nor the set
    // of two can be built.
    EXPECT_EQ(bare->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    EXPECT_EQ(bare->find(FormatCodecPropertyInterface::CorrelationSetProperty), nullptr);
}

TEST_F(DoqPropertyTest, FramesAddTheirSideFileCorrelationsAndFindPropertiesByNameAndKind)
{
    DoqImage image;
    // The codec opens an image as small as this; the lower limit on the size is GDAL's own.
    image.samples = 20;
    image.lines = 10;
    const std::string file = fixture("scene.doq", doqFileBytes(image));
    // A world file beside the image: the pixel width, two rotation terms, the pixel height,
    // negative because lines run downwards, and then x and y of the centre of the upper left
    // pixel. It is in place before the codec opens the image.
    writeText(path("scene.dqw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    DoqFormatCodec codec;
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file), nullptr));
    ASSERT_NE(read, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    ASSERT_NE(frame, nullptr);
    // The caller owns the set. Declared after the codec, the reader and the frame, it is destroyed
    // before them.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    int correlations = 0;
    // The comparison adds 1 for a match and 0 otherwise. The set of two correlations has another
    // identifier and is not counted.
    for (const FormatCodecPropertyInterface* property : members(*set))
        correlations += property->identifier() == FormatCodecPropertyInterface::CorrelationProperty;
    EXPECT_EQ(correlations, 2);   // the primary one and the world file's

    // The frame's correlation is the header's primary one.
    const std::unique_ptr<FormatCodecPropertyInterface> first(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    // Two entries have this identifier, and a search by kind must return the header's. The class
    // shows which one came back.
    EXPECT_NE(dynamic_cast<DoqCorrelation*>(first.get()), nullptr);
    StringBuffer name;
    // The name is taken from the codec by number, so the test does not depend on the wording of
    // the message.
    ASSERT_TRUE(codec.propertyName(DoqProperty::Agency, name));
    const std::unique_ptr<FormatCodecPropertyInterface> agency(frame->getProperty(name));
    ASSERT_NE(agency, nullptr);
    EXPECT_EQ(valueOf(agency.get()), "USGS");
    // A search that finds nothing returns null, for an unknown name as well as for a kind that a
    // DOQ frame does not have. There is then no object to release.
    EXPECT_EQ(frame->getProperty(utf16Buffer("no such property")), nullptr);
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty), nullptr);
}
