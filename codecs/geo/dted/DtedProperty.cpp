/*
 * Turns a parsed DTED header into the properties the framework hands out. The property classes are
 * thin: their constructors pass a number, a name id and a value to a shared base.
 * DtedPropertySetIterator builds each property as a local and adds it to itself, first the header
 * values numbered 1 to 36, then those that describe the elevations and their geo-reference.
 * newDtedPropertySet is the way in from a data set, while dtedPropertyNameEquals matches a name
 * through the same number-to-text table.
 */
#include "codecs/geo/dted/DtedProperty.h"

#include <cmath>
#include <cstdint>

#include "codecs/geo/GeoText.h"
#include "codecs/geo/dted/DtedDataSet.h"
#include "codecs/geo/dted/DtedHeader.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/PropertyLookup.h"

using namespace Imbra;

namespace {

// The name text of each DTED property number 1 to 36.
constexpr int kNameIds[36] = {20143, 20145, 20147, 20149, 20151, 20153, 20155, 20159, 20157, 20161, 20163, 20165,
                              20167, 20169, 20120, 20112, 20114, 20116, 20118, 20124, 20133, 20122, 20131, 20135,
                              20139, 20141, 20171, 20173, 20175, 20177, 20179, 20181, 20183, 20185, 20187, 20189};

// The number must be 1 to 36, as nothing is checked here; the numbers from 37 up have no entry.
// The ids do not rise with the numbers (8 gives 20159, 9 gives 20157), so they cannot be computed.
int nameIdOf(int number) { return kNameIds[number - 1]; }

enum MessageId {
    kCorrelationName = 20106,
    kSampleFormatName = 20108,
    kTransparencyName = 20110,
    kVoidDataName = 20191,
    kUnitMemberDescription = 20130,
    kFeet = 20126,
    kMetres = 20127,
    kArcSeconds = 20128,
    kDegrees = 20129
};

// Numbers of the properties that are not header values.
enum Number { kUnitMember = 37, kTransparency = 38, kCorrelation = 39, kSampleFormat = 40, kVoidData = 41 };

constexpr int kWgs84 = 4;
constexpr int kMeanSeaLevel = 1;
constexpr int kEgm96 = 4;

AsciiStringBuffer byteText(const std::string& text) { return AsciiStringBuffer(text.c_str()); }

// Gives the index that DtedCorrelation looks up as a vertical EPSG code; a datum other than MSL or
// E96 gives 0.
int verticalDatumIndexOf(const std::string& datum)
{
    if (GeoText::equalIgnoringCase(datum, "MSL"))
        return kMeanSeaLevel;
    if (GeoText::equalIgnoringCase(datum, "E96"))
        return kEgm96;
    return 0;
}

} // namespace

// The length passed on counts the closing zero, so WGS84 gives 6. Header texts stop at the first
// zero byte, so size() agrees with what c_str() shows.
DtedStringProperty::DtedStringProperty(int number, int nameId, const std::string& text)
    : DtedNumberedProperty(number, nameId, false, byteText(text), static_cast<int>(text.size()) + 1)
{}

DtedIntProperty::DtedIntProperty(int number, int nameId, bool firstFlag, int value)
    : DtedNumberedProperty(number, nameId, firstFlag, value, value, value)
{}

DtedDoubleProperty::DtedDoubleProperty(int number, int nameId, double value)
    : DtedNumberedProperty(number, nameId, true, value, value, value)
{}

DtedBooleanProperty::DtedBooleanProperty(int number, int nameId, bool value)
    : DtedNumberedProperty(number, nameId, false, value)
{}

// A date that was not parsed goes through as -1 in each part, and the day is -1 even for a parsed
// one, since the header gives none.
DtedDateProperty::DtedDateProperty(int number, int nameId, const DtedDate& date)
    : DtedNumberedProperty(number, nameId, false, date.year, date.month, date.day)
{}

DtedPointProperty::DtedPointProperty(int number, int nameId, double x, double y)
    : DtedNumberedProperty(number, nameId, true, x, y)
{
    setPropertyIdentifier(CodecSpecificProperty); // a header value, told apart by its name
}

DtedLatLonProperty::DtedLatLonProperty(int number, int nameId, const DtedAngle& latitude, const DtedAngle& longitude)
    : DtedNumberedProperty(number, nameId, false)
{
    setPropertyIdentifier(CodecSpecificProperty); // a header value, told apart by its name
    setDMS(latitude.degrees, latitude.minutes, latitude.seconds, longitude.degrees, longitude.minutes,
           longitude.seconds);
}

// One unit in an exclusive set. It carries no value: the name alone tells the units apart, as all
// of them share number 37 and one description.
DtedVoidProperty::DtedVoidProperty(int nameId) : DtedProperty(kUnitMember)
{
    setPropertyValueType(NoValue);
    setTexts(nameId, kUnitMemberDescription);
    setFlags(true, false);
    setAttributes(1, 1);
}

// The choice refers to the members by position, so a change to the order of the name ids must go
// with a change to the choice.
DtedExclusivePropertySet::DtedExclusivePropertySet(int number, int nameId, const std::vector<int>& memberNameIds,
                                                   int choice)
    : DtedNumberedProperty(number, nameId, true, static_cast<int>(memberNameIds.size()))
{
    for (int memberNameId : memberNameIds) {
        const DtedVoidProperty member(memberNameId);
        addMember(&member);
    }
    setChoice(choice);
}

DtedTransparency::DtedTransparency() : DtedNumberedProperty(kTransparency, kTransparencyName, true, KeyValues)
{
    // Widens the 16-bit void elevation to the 32-bit key the call takes by address. It is the only
    // key, so just the value -32767 is named as transparent.
    const int32_t key = DtedProfile::Void;
    setKeys32(1, &key);
}

DtedVoidData::DtedVoidData() : DtedNumberedProperty(kVoidData, kVoidDataName, true)
{
    setValueType(Int16Value);
    setInt16Value(DtedProfile::Void);
}

// The first flag stays as the framework class leaves it: clear.
DtedSampleFormat::DtedSampleFormat()
    : DtedNumberedProperty(kSampleFormat, kSampleFormatName, false, SignedInteger, SignedInteger)
{}

// Builds the geo-reference in degrees from header values in arc-seconds. The coordinate system
// text and the horizontal EPSG code both follow from one datum index, so they cannot disagree
// about the datum.
DtedCorrelation::DtedCorrelation(const DtedHeader& header)
    : DtedNumberedProperty(kCorrelation, kCorrelationName, true), hasCoordinateSystemText_(true)
{
    // The outer south-west corner, half an interval outside the origin post, as PixelIsArea needs
    // and as DtedDataSet::extent computes it. An origin at 36000 arc-seconds east with an interval
    // of 3 gives 35998.5 / 3600, about 9.99958 degrees.
    setPosition(Point3d((header.originLongitude() - header.longitudeInterval / 2) / 3600,
                        (header.originLatitude() - header.latitudeInterval / 2) / 3600, 0.0));
    setPixelSize(Vector2d(header.longitudeInterval / 3600, header.latitudeInterval / 3600));
    // Arc-seconds to degrees to radians: 5400 gives 1.5 degrees, about 0.0262.
    setRotation(header.orientation / 3600 * M_PI / 180);
    setUnits(Degree);
    setVerticalUnits(Metre);
    setRasterType(PixelIsArea);
    // A horizontal datum other than WGS84 becomes 0 and is described as unknown.
    const int datum = GeoText::equalIgnoringCase(header.horizontalDatum, "WGS84") ? kWgs84 : 0;
    if (datum == kWgs84)
        describeGeographicCoordinateSystem(coordinateSystemText_, datum);
    else
        describeUnknownCoordinateSystem(coordinateSystemText_, datum);
    // Shared by both lookups and used right after each one. A code is set only when its lookup
    // succeeds, so a datum without a code leaves that coordinate system unset.
    int epsg = 0;
    if (geographicEpsgCode(datum, epsg))
        setHorizontalCoordinateSystem(epsg);
    if (verticalDatumEpsgCode(verticalDatumIndexOf(header.verticalDatum), epsg))
        setVerticalCoordinateSystem(epsg);
    // Longitude lines come first here, as the width from west to east; DtedDataSet::size gives the
    // two counts the other way round.
    const int rasterSize[2] = {header.longitudeLines, header.latitudeLines};
    setRasterSize(rasterSize);
}

bool DtedCorrelation::hasCoordinateSystemText() const { return hasCoordinateSystemText_; }
void DtedCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }

// Adds the properties in a sequence that is not purely numeric: the corners 16 to 19 come before
// the origin 15, and 22 before 20. Look a property up by number or name, not by position.
DtedPropertySetIterator::DtedPropertySetIterator(const DtedHeader& h)
{
    // The helpers keep each number and its name id together. The property is a local that ends
    // with the helper, so its address must not be used after add() returns.
    auto addString = [&](int number, const std::string& text) {
        const DtedStringProperty property(number, nameIdOf(number), text);
        add(&property);
    };
    auto addDate = [&](int number, const DtedDate& date) {
        const DtedDateProperty property(number, nameIdOf(number), date);
        add(&property);
    };
    auto addCorner = [&](int number, const DtedAngle& latitude, const DtedAngle& longitude) {
        const DtedLatLonProperty property(number, nameIdOf(number), latitude, longitude);
        add(&property);
    };
    // The flag is false unless asked for; only the subregion count, number 34, asks for it.
    auto addInt = [&](int number, int value, bool firstFlag = false) {
        const DtedIntProperty property(number, nameIdOf(number), firstFlag, value);
        add(&property);
    };
    auto addBoolean = [&](int number, bool value) {
        const DtedBooleanProperty property(number, nameIdOf(number), value);
        add(&property);
    };
    auto addReal = [&](int number, double value) {
        const DtedDoubleProperty property(number, nameIdOf(number), value);
        add(&property);
    };

    addString(1, h.multipleAccuracy);
    addString(2, h.securityClassification);
    addString(3, h.productLevel);
    addString(4, h.dataEditionNumber);
    addString(5, h.matchMergeVersion);
    addDate(6, h.maintenanceDate);
    addDate(7, h.matchMergeDate);
    addString(8, h.maintenanceDescription);
    addString(9, h.producerCode);
    addString(10, h.productSpecification);
    addString(11, h.amendmentNumber);
    addString(12, h.changeNumber);
    addDate(13, h.productSpecificationDate);
    addDate(14, h.compilationDate);
    // The numbers 16 to 19 follow the header's corner order, from south-west round to south-east.
    for (int corner = 0; corner < 4; ++corner)
        addCorner(16 + corner, h.cornerLatitudes[corner], h.cornerLongitudes[corner]);
    addCorner(15, h.latitudeOrigin, h.longitudeOrigin);
    const DtedPointProperty spacing(22, nameIdOf(22), h.longitudeInterval / 3600, h.latitudeInterval / 3600);
    add(&spacing);
    const DtedExclusivePropertySet coordinateUnit(20, nameIdOf(20), {kFeet, kMetres, kArcSeconds, kDegrees}, 3);
    add(&coordinateUnit);
    // A constant; no header field feeds it.
    addReal(23, 1.0);
    const DtedExclusivePropertySet spacingUnit(21, nameIdOf(21), {kMetres, kArcSeconds}, 1);
    add(&spacingUnit);
    // In degrees here, while DtedCorrelation takes the same angle in radians.
    addReal(24, h.orientation / 3600);
    addInt(25, h.longitudeLines);
    addInt(26, h.latitudeLines);
    addBoolean(27, h.completeCell);
    addInt(28, h.partialCell);
    // The accuracies are added whether or not their fields were numeric, and a missing one shows
    // as 0. The header's has flags tell the difference.
    addInt(29, h.absoluteHorizontalAccuracy);
    addInt(30, h.absoluteVerticalAccuracy);
    addInt(31, h.relativeHorizontalAccuracy);
    addInt(32, h.relativeVerticalAccuracy);
    addBoolean(33, h.hasSubregions);
    addInt(34, h.subregions, true);
    addString(35, h.verticalDatum);
    addString(36, h.horizontalDatum);
    // From here on the properties are not header fields of their own. The first three are the same
    // for every DTED file; the correlation is computed from the header.
    const DtedTransparency transparency;
    add(&transparency);
    const DtedVoidData voidData;
    add(&voidData);
    const DtedSampleFormat sampleFormat;
    add(&sampleFormat);
    const DtedCorrelation correlation(h);
    add(&correlation);
}

// The caller owns the result, which is never null: a null or invalid data set gives a plain
// iterator to which nothing was added.
FormatCodecPropertySetIterator* newDtedPropertySet(const DtedDataSet* dataSet)
{
    if (!dataSet || !dataSet->isValid())
        return new FormatCodecPropertySetIterator();
    return new DtedPropertySetIterator(dataSet->header());
}

bool dtedPropertyNameEquals(int number, const StringBuffer& name)
{
    // Guards the table index in nameIdOf. The limit must stay equal to the length of kNameIds and
    // to the count that DtedFormatCodec::supportsProperty loops over.
    if (number < 1 || number > 36)
        return false;
    StringBuffer text;
    // Loaded anew at each call, so a search through all the numbers loads up to 36 strings.
    loadInternalResourceString(nameIdOf(number), text);
    return equalPropertyNames(text, name);
}
