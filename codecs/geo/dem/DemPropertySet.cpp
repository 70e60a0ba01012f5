/*
 * Turns the parsed header of a DEM data set into codec properties, and lists the empty properties
 * a writer offers. On reading, buildDemPropertySet adds the header fields in a fixed order, then
 * what depends on the frame, then the void value and the geo-reference that buildDemCorrelation
 * derives. Header codes are translated on the way: numbers counted from one become choices counted
 * from zero, units become framework unit codes, and datums lead to EPSG codes and a description in
 * words. Nothing is cached here, so each call builds a new set that the caller owns.
 */
#include "codecs/geo/dem/DemPropertySet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "codecs/geo/dem/DemDatums.h"
#include "codecs/geo/dem/DemFields.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/StringBuffer.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// The largest finite double. buildDemCorrelation compares the west edge of the ground extent with
// it exactly, so it must stay the same value bit for bit as the data set's mark for an unknown
// extent.
constexpr double kUnknown = 1.7976931348623157e308;
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// Header codes count from 0 here but from 1 for elevations, so 1 means feet in both functions
// while 0 is radians only here. A code outside the list becomes UnknownUnit rather than failing.
int unitCodeOfPlanimetricUnits(int units)
{
    switch (units) {
    case 0: return FormatCodecCorrelation::Radian;
    case 1: return FormatCodecCorrelation::UsSurveyFoot;
    case 2: return FormatCodecCorrelation::Metre;
    case 3: return FormatCodecCorrelation::ArcSecond;
    default: return FormatCodecCorrelation::UnknownUnit;
    }
}

int unitCodeOfElevationUnits(int units)
{
    switch (units) {
    case 1: return FormatCodecCorrelation::UsSurveyFoot;
    case 2: return FormatCodecCorrelation::Metre;
    default: return FormatCodecCorrelation::UnknownUnit;
    }
}

// The words for the header's reference system: 0 geographic, 1 and 2 zoned, others unknown. The
// literals 2 and 3 are the reference system plus one, the same numbering that buildDemCorrelation
// hands to epsgCodeFor.
std::string coordinateSystemText(const DemHeaderFields& f, int datum)
{
    StringBuffer text;
    int zoneIndex = 0;
    switch (f.referenceSystem) {
    case 0: describeGeographicCoordinateSystem(text, datum); break;
    case 1: describeZonedCoordinateSystem(text, datum, 2, f.zone); break;
    // A state plane zone number that has no index still gets a text, the general zoned one with
    // the bare number.
    case 2:
        if (statePlaneZoneIndex(f.zone, zoneIndex))
            describeStatePlaneZone(text, datum, zoneIndex);
        else
            describeZonedCoordinateSystem(text, datum, 3, f.zone);
        break;
    default: describeUnknownCoordinateSystem(text, datum); break;
    }
    return demSingleByteText(text);
}

// Builds the property on the stack and hands its address to the set. The property is destroyed
// when this returns, so the set must not depend on that pointer afterwards.
template <class Property, class... Arguments>
void addProperty(FormatCodecPropertySetIterator& set, Arguments&&... arguments)
{
    const Property property(std::forward<Arguments>(arguments)...);
    set.add(&property);
}

// The order of the calls is the order in which the set lists the properties. Optional fields that
// the header lacks add nothing, so their absence can be told from a zero value.
void addHeaderFields(DemPropertySetIterator& set, const DEMHeader& header)
{
    const DemHeaderFields& f = header.fields();
    addProperty<DemStringProperty>(set, DemProperty::HeaderText, f.headerText, 144);
    if (f.corner)
        addProperty<DemLatLonProperty>(set, DemProperty::SouthEastCornerAngles, f.corner->latitude.degrees,
                                       f.corner->latitude.minutes, f.corner->latitude.seconds,
                                       f.corner->longitude.degrees, f.corner->longitude.minutes,
                                       f.corner->longitude.seconds);
    if (f.processCode)
        addProperty<DemStringProperty>(set, DemProperty::ProcessCode, std::string(1, *f.processCode), 1);
    if (f.sectionalIndicator)
        addProperty<DemStringProperty>(set, DemProperty::SectionalIndicator, *f.sectionalIndicator, 3);
    if (f.originCode)
        addProperty<DemStringProperty>(set, DemProperty::OriginCode, *f.originCode, 4);
    if (f.level)
        addProperty<DemIntProperty>(set, DemProperty::Level, *f.level);
    addProperty<DemExclusivePropertySet>(set, DemProperty::ReferenceSystem, f.referenceSystem);
    // The zone has a meaning only for the two zoned systems; for the others the property is left
    // out.
    if (f.referenceSystem == 1 || f.referenceSystem == 2)
        addProperty<DemIntProperty>(set, DemProperty::Zone, f.zone);
    addProperty<DemPointProperty>(set, DemProperty::Resolution, f.xResolution, f.yResolution);
    addProperty<DemExclusivePropertySet>(set, DemProperty::PlanimetricUnits, f.planimetricUnits);
    addProperty<DemDoubleProperty>(set, DemProperty::ZResolution, f.zResolution);
    // The header counts elevation units from 1 and the choices count from 0: feet, 1, is choice 0
    // and metres, 2, is choice 1. Planimetric units already start at 0 and pass unchanged.
    addProperty<DemExclusivePropertySet>(set, DemProperty::ElevationUnits, f.elevationUnits - 1);
    addProperty<DemDoubleProperty>(set, DemProperty::MinimumElevation, f.minimumElevation);
    addProperty<DemDoubleProperty>(set, DemProperty::MaximumElevation, f.maximumElevation);
    // Relies on the identifiers 13 to 16 being consecutive and on the corners being stored in the
    // same order: south-west, north-west, north-east, south-east. Corner 2 thus becomes 15, the
    // north-east one.
    for (int i = 0; i < 4; ++i)
        addProperty<DemPointProperty>(set, DemProperty::SouthWestCorner + i, f.corners[i].x, f.corners[i].y);
    // The header's angle is in radians and this property is in degrees, so 0.5 is reported as
    // about 28.65.
    addProperty<DemDoubleProperty>(set, DemProperty::Angle, f.angle * kRadiansToDegrees);
    if (f.accuracy)
        addProperty<DemBooleanProperty>(set, DemProperty::AccuracyRecord, true);
    // The count is 64 bits wide and the property takes an int, so a larger count is capped at the
    // int maximum instead of wrapping in the cast.
    const int64_t profiles = std::min<int64_t>(header.numberOfProfiles(), std::numeric_limits<int>::max());
    addProperty<DemIntProperty>(set, DemProperty::NumberOfProfiles, static_cast<int>(profiles));
    if (f.sourceYear)
        addProperty<DemDateProperty>(set, DemProperty::SourceYear, *f.sourceYear);
    if (f.revisionYear)
        addProperty<DemDateProperty>(set, DemProperty::RevisionYear, *f.revisionYear);

    // A percentage above zero proves that there are voids, whatever the flag says. The low bit of
    // the flag is then kept and 2 is added: flag 0 with 5 percent gives choice 2, flag 1 gives 3,
    // and flag 3 stays 3. With no percentage, or zero, the flag is the choice as it stands.
    const int percentVoid = f.percentVoid.value_or(0);
    if (f.suspectAndVoid || percentVoid > 0) {
        const int flag = f.suspectAndVoid.value_or(0);
        addProperty<DemExclusivePropertySet>(set, DemProperty::SuspectAndVoid, percentVoid > 0 ? (flag & 1) + 2 : flag);
    }
    // Both datum codes count from 1 in the header and from 0 among the choices, hence the
    // subtraction here and below.
    if (f.verticalDatum)
        addProperty<DemExclusivePropertySet>(set, DemProperty::VerticalDatum, *f.verticalDatum - 1);
    if (f.horizontalDatum)
        addProperty<DemExclusivePropertySet>(set, DemProperty::HorizontalDatum, *f.horizontalDatum - 1);
    if (f.edition)
        addProperty<DemIntProperty>(set, DemProperty::Edition, *f.edition);
    if (f.percentVoid)
        addProperty<DemIntProperty>(set, DemProperty::PercentVoid, *f.percentVoid);
    if (f.verticalDatumShift)
        addProperty<DemDoubleProperty>(set, DemProperty::VerticalDatumShift, *f.verticalDatumShift);
}

// The transparent key is compared as raw bits, so the float's pattern is copied, not its value
// converted. memcpy does this without breaking the aliasing rules.
uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// The range is checked before the message lookup, so out stays untouched when the result is false.
bool demPropertyName(int demIdentifier, StringBuffer& out)
{
    if (demIdentifier < 1 || demIdentifier > DemProperty::LastNamed)
        return false;
    loadInternalResourceString(demPropertyNameId(demIdentifier), out);
    return true;
}

// A number without a name matches nothing, not even an empty name, because the comparison is
// skipped when the lookup fails.
bool demPropertyNameMatches(int demIdentifier, const StringBuffer& name)
{
    StringBuffer own;
    return demPropertyName(demIdentifier, own) && equalPropertyNames(own, name);
}

// The result is never null: without a data set or header it is an empty set. The header fields are
// added even if the data set is not valid; just the geo-reference then drops out.
std::unique_ptr<DemPropertySetIterator> buildDemPropertySet(DEMDataSet* dataSet, bool thumbnail)
{
    std::unique_ptr<DemPropertySetIterator> set(new DemPropertySetIterator());
    if (!dataSet || !dataSet->header())
        return set;
    addHeaderFields(*set, *dataSet->header());
    // The thumbnail reserves grey 0 for transparency: alpha[0] is 0 and the other 255 entries are
    // opaque. The elevation frame has no such table and marks voids by the exact bits of the void
    // marker.
    if (thumbnail) {
        unsigned char alpha[256];
        std::memset(alpha, 255, sizeof alpha);
        alpha[0] = 0;
        addProperty<DemVizTransparency>(*set, FormatCodecTransparency::GrayAlpha, alpha);
        addProperty<DemSampleFormat>(*set, FormatCodecSampleFormatProperty::UnsignedInteger);
        addProperty<DemAssociation>(*set, 0, 0);
    } else {
        addProperty<DemTransparency>(*set, bitsOf(DEMProfile::VoidMarker));
        addProperty<DemSampleFormat>(*set, FormatCodecSampleFormatProperty::FloatingPoint);
    }
    addProperty<DemVoidData>(*set, DEMProfile::VoidMarker);
    if (std::unique_ptr<DemCorrelation> correlation = buildDemCorrelation(dataSet))
        set->add(correlation.get());
    return set;
}

// Fields such as resolution, units, corners and number of profiles are not offered. The text
// lengths 144, 1, 3 and 4 equal those in addHeaderFields and have to be changed together with
// them.
std::unique_ptr<DemPropertySetIterator> buildDemWriterPropertySet()
{
    std::unique_ptr<DemPropertySetIterator> set(new DemPropertySetIterator());
    addProperty<DemStringProperty>(*set, DemProperty::HeaderText, std::string(), 144);
    addProperty<DemLatLonProperty>(*set, DemProperty::SouthEastCornerAngles, 0, 0, 0.0, 0, 0, 0.0);
    addProperty<DemStringProperty>(*set, DemProperty::ProcessCode, std::string(), 1);
    addProperty<DemStringProperty>(*set, DemProperty::SectionalIndicator, std::string(), 3);
    addProperty<DemStringProperty>(*set, DemProperty::OriginCode, std::string(), 4);
    addProperty<DemIntProperty>(*set, DemProperty::Level, 0);
    addProperty<DemBooleanProperty>(*set, DemProperty::AccuracyRecord, false);
    addProperty<DemDateProperty>(*set, DemProperty::SourceYear, 0);
    addProperty<DemDateProperty>(*set, DemProperty::RevisionYear, 0);
    addProperty<DemExclusivePropertySet>(*set, DemProperty::SuspectAndVoid, 0);
    addProperty<DemIntProperty>(*set, DemProperty::Edition, 0);
    addProperty<DemDoubleProperty>(*set, DemProperty::VerticalDatumShift, 0.0);
    addProperty<DemCorrelation>(*set);
    addProperty<DemVoidData>(*set, DEMProfile::VoidMarker);
    return set;
}

std::unique_ptr<DemCorrelation> buildDemCorrelation(DEMDataSet* dataSet)
{
    if (!dataSet || !dataSet->isValid() || !dataSet->header())
        return nullptr;
    const DemHeaderFields& f = dataSet->header()->fields();
    std::unique_ptr<DemCorrelation> correlation(new DemCorrelation());
    correlation->setUnits(unitCodeOfPlanimetricUnits(f.planimetricUnits));
    correlation->setVerticalUnits(unitCodeOfElevationUnits(f.elevationUnits));
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    dataSet->groundExtent(xMin, yMin, xMax, yMax);
    // An extent that is not known puts the position at the origin, so the sentinel never reaches
    // the geo-reference as a coordinate.
    correlation->setPosition(xMin == kUnknown ? Point3d(0.0, 0.0, 0.0) : Point3d(xMin, yMin, 0.0));
    correlation->setPixelSize(Vector2d(f.xResolution, f.yResolution));
    correlation->setVerticalResolution(f.zResolution);
    // The angle goes over in radians, unlike the Angle property, which is converted to degrees.
    correlation->setRotation(f.angle);
    // Without a horizontal datum the code is 0. The description in words is still set from it, but
    // the EPSG lookup below is skipped.
    const int datum = f.horizontalDatum ? datumCodeOfDemHorizontalDatum(*f.horizontalDatum) : 0;
    correlation->setCoordinateSystemText(coordinateSystemText(f, datum));
    if (f.horizontalDatum) {
        // Kinds are the reference system plus one: geographic 1, then 2 and 3 for the zoned
        // systems, with 0 for a value out of range.
        const int kind = f.referenceSystem >= 0 && f.referenceSystem <= 2 ? f.referenceSystem + 1 : 0;
        int epsg = 0;
        if (epsgCodeFor(datum, kind, f.zone, 0, epsg))
            correlation->setHorizontalCoordinateSystem(epsg);
    }
    if (f.verticalDatum) {
        int epsg = 0;
        // Datum codes outside 1 to 3 are looked up as 0. The system is set only when the lookup
        // finds a code.
        if (verticalDatumEpsgCode(*f.verticalDatum >= 1 && *f.verticalDatum <= 3 ? *f.verticalDatum : 0, epsg))
            correlation->setVerticalCoordinateSystem(epsg);
    }
    correlation->setRasterType(FormatCodecGeoCorrelation::PixelIsArea);
    // Rows come first, and the columns are the profiles. This is the upright image, not the
    // swapped layout that the read frame's dimensions report.
    int rows = 0, columns = 0;
    dataSet->gridSize(rows, columns);
    const int size[2] = {rows, columns};
    correlation->setRasterSize(size);
    correlation->setCitation(AsciiStringBuffer(f.headerText.c_str()));
    return correlation;
}
