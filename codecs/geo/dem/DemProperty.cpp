/*
 * Builds the property objects that carry DEM header values, transparency, void data, sample
 * format, association and geo-reference to the library. Names and descriptions are string
 * resources; for header properties their ids are computed from the property number, which describe
 * turns into name, description and flags. Each clone copies the object through its copy
 * constructor and returns a new heap object of the same class. demIdentifierOf leads back from a
 * library property to its DEM number.
 */
#include "codecs/geo/dem/DemProperty.h"

#include <cstring>
#include <type_traits>

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Texts of the void data, sample format, association, transparency and geo-reference properties.
enum MessageId {
    // In each pair the description's id is the name's id plus 1, the same rule
    // demPropertyDescriptionId applies to header properties.
    kTransparencyName = 19104,
    kTransparencyDescription = 19105,
    kCorrelationName = 19246,
    kCorrelationDescription = 19247,
    kSampleFormatName = 19248,
    kSampleFormatDescription = 19249,
    kAssociationName = 19250,
    kAssociationDescription = 19251,
    kVoidDataName = 19316,
    kVoidDataDescription = 19317
};

// Returns the text by value so that it can be passed straight to a setter.
StringBuffer messageText(int id)
{
    StringBuffer text;
    loadInternalResourceString(id, text);
    return text;
}

// The header properties that the library shows first.
bool firstFlagOf(int demIdentifier)
{
    switch (demIdentifier) {
    case DemProperty::HeaderText:
    case DemProperty::ReferenceSystem:
    case DemProperty::Zone:
    case DemProperty::PlanimetricUnits:
    case DemProperty::ElevationUnits:
    case DemProperty::SouthWestCorner:
    case DemProperty::NorthWestCorner:
    case DemProperty::NorthEastCorner:
    case DemProperty::SouthEastCorner:
    case DemProperty::MinimumElevation:
    case DemProperty::MaximumElevation:
    case DemProperty::Angle:
    case DemProperty::Resolution:
    case DemProperty::ZResolution:
    case DemProperty::NumberOfProfiles: return true;
    default: return false;
    }
}

// The members of an exclusive set: their name ids, their description id and their first flag.
struct SetMembers {
    int demIdentifier;
    std::vector<int> names;
    int description;
    // In each row this equals what firstFlagOf gives for the set itself, so a change to one list
    // needs the same change in the other.
    bool firstFlag;
};

// Gives null for a property that is not an exclusive set. The table is static, so the returned
// pointer stays valid after the call.
const SetMembers* membersOf(int demIdentifier)
{
    // The elevation units reuse two of the planimetric unit names, 19112 and 19113, and the same
    // description, so a change to those texts shows in both sets.
    static const SetMembers table[] = {
        {DemProperty::ReferenceSystem, {19121, 19122, 19123}, 19120, true},
        {DemProperty::PlanimetricUnits, {19111, 19112, 19113, 19114}, 19110, true},
        {DemProperty::ElevationUnits, {19112, 19113}, 19110, true},
        {DemProperty::SuspectAndVoid, {19170, 19171, 19172, 19173}, 19305, false},
        {DemProperty::VerticalDatum, {19151, 19152, 19153}, 19150, false},
        {DemProperty::HorizontalDatum, {19161, 19162, 19163, 19164, 19165, 19166}, 19160, false},
    };
    for (const SetMembers& members : table)
        if (members.demIdentifier == demIdentifier)
            return &members;
    return nullptr;
}

} // namespace

// Ids go up in steps of 2 to leave room for the description after each name: property 1 has 19200
// and property 23 has 19244. Numbers without a name give 0.
int demPropertyNameId(int demIdentifier)
{
    if (demIdentifier >= 1 && demIdentifier <= 23)
        return 19200 + 2 * (demIdentifier - 1);
    // A second run of ids starts here, with 19300 for property 24. Carrying on the first run would
    // give 19246, which is kCorrelationName.
    if (demIdentifier >= 24 && demIdentifier <= DemProperty::LastNamed)
        return 19300 + 2 * (demIdentifier - 24);
    return 0;
}

int demPropertyDescriptionId(int demIdentifier)
{
    const int name = demPropertyNameId(demIdentifier);
    // Keeps 0 as 0, so that a number without a name does not get description id 1.
    return name ? name + 1 : 0;
}

// The setters belong to a base that depends on the template parameter, so they are found only
// through this->.
template <class Base>
void DemHeaderProperty<Base>::describe(int demIdentifier)
{
    this->setName(messageText(demPropertyNameId(demIdentifier)));
    this->setDescription(messageText(demPropertyDescriptionId(demIdentifier)));
    this->setFlags(firstFlagOf(demIdentifier), false);
    this->setAttributes(2, 1);
    // For the point and latitude/longitude bases this call is left out at compile time, and they
    // keep the identifier they already have.
    if constexpr (!std::is_same_v<Base, FormatCodecPointProperty> && !std::is_same_v<Base, FormatCodecLatLonProperty>)
        this->setPropertyIdentifier(FormatCodecPropertyInterface::CodecSpecificProperty);
}

// describe is defined in this file, so other files can link only to the instantiations listed
// here. A header property with a new base needs its own line.
template class DemHeaderProperty<FormatCodecStringProperty>;
template class DemHeaderProperty<FormatCodecIntProperty>;
template class DemHeaderProperty<FormatCodecDoubleProperty>;
template class DemHeaderProperty<FormatCodecBooleanProperty>;
template class DemHeaderProperty<FormatCodecDateProperty>;
template class DemHeaderProperty<FormatCodecPointProperty>;
template class DemHeaderProperty<FormatCodecLatLonProperty>;
template class DemHeaderProperty<FormatCodecExclusivePropertySetInterface>;

// The base starts with an empty text and the maximum length; the real value is set afterwards.
DemStringProperty::DemStringProperty(int demIdentifier, const std::string& value, int maximumLength)
    : DemHeaderProperty(demIdentifier, AsciiStringBuffer(""), maximumLength)
{
    setValue(AsciiStringBuffer(value.c_str()));
}

FormatCodecPropertyInterface* DemStringProperty::clone() const { return new DemStringProperty(*this); }

DemIntProperty::DemIntProperty(int demIdentifier, int value) : DemHeaderProperty(demIdentifier, value, value, value) {}

FormatCodecPropertyInterface* DemIntProperty::clone() const { return new DemIntProperty(*this); }

DemDoubleProperty::DemDoubleProperty(int demIdentifier, double value)
    : DemHeaderProperty(demIdentifier, value, value, value)
{}

FormatCodecPropertyInterface* DemDoubleProperty::clone() const { return new DemDoubleProperty(*this); }

DemBooleanProperty::DemBooleanProperty(int demIdentifier, bool value) : DemHeaderProperty(demIdentifier, value) {}

FormatCodecPropertyInterface* DemBooleanProperty::clone() const { return new DemBooleanProperty(*this); }

DemDateProperty::DemDateProperty(int demIdentifier, int year) : DemHeaderProperty(demIdentifier, year) {}

FormatCodecPropertyInterface* DemDateProperty::clone() const { return new DemDateProperty(*this); }

DemPointProperty::DemPointProperty(int demIdentifier, double x, double y) : DemHeaderProperty(demIdentifier, x, y) {}

FormatCodecPropertyInterface* DemPointProperty::clone() const { return new DemPointProperty(*this); }

DemLatLonProperty::DemLatLonProperty(int demIdentifier, int latitudeDegrees, int latitudeMinutes,
                                     double latitudeSeconds, int longitudeDegrees, int longitudeMinutes,
                                     double longitudeSeconds)
    : DemHeaderProperty(demIdentifier)
{
    setDMS(latitudeDegrees, latitudeMinutes, latitudeSeconds, longitudeDegrees, longitudeMinutes, longitudeSeconds);
}

FormatCodecPropertyInterface* DemLatLonProperty::clone() const { return new DemLatLonProperty(*this); }

// A member of an exclusive set has no value; its name is what it tells. It is numbered SetMember
// and not by its set, so demIdentifierOf cannot tell which set it belongs to.
DemVoidProperty::DemVoidProperty(int nameId, int descriptionId, bool firstFlag) : DemProperty(SetMember)
{
    setPropertyValueType(NoValue);
    setName(messageText(nameId));
    setDescription(messageText(descriptionId));
    setFlags(firstFlag, false);
    setAttributes(1, 1);
}

FormatCodecPropertyInterface* DemVoidProperty::clone() const { return new DemVoidProperty(*this); }

// Adds the members in the order of the table and then sets the choice. A number that is not in the
// table gives a set without members.
DemExclusivePropertySet::DemExclusivePropertySet(int demIdentifier, int choice) : DemHeaderProperty(demIdentifier)
{
    if (const SetMembers* members = membersOf(demIdentifier))
        for (int name : members->names) {
            // This object lives for one round of the loop, so the code relies on addMember not
            // keeping the pointer.
            const DemVoidProperty member(name, members->description, members->firstFlag);
            addMember(&member);
        }
    setChoice(choice);
}

FormatCodecPropertyInterface* DemExclusivePropertySet::clone() const { return new DemExclusivePropertySet(*this); }

DemTransparency::DemTransparency(uint32_t keyBits)
    : FormatCodecTransparency(KeyValues), DemProperty(DemProperty::Transparency)
{
    // The one key is passed by the address of a parameter, which is gone after the constructor, so
    // the code relies on setKeys32 copying it.
    setKeys32(1, &keyBits);
    setName(messageText(kTransparencyName));
    setDescription(messageText(kTransparencyDescription));
    setFlags(true, false);
}

FormatCodecPropertyInterface* DemTransparency::clone() const { return new DemTransparency(*this); }

// Any type other than GrayAlpha is taken as palette alpha. The parameter is really a pointer, so
// the compiler does not check that the caller supplies 256 entries.
DemVizTransparency::DemVizTransparency(TransparencyType type, const unsigned char alpha[256])
    : FormatCodecTransparency(type), DemProperty(DemProperty::Transparency)
{
    if (type == GrayAlpha)
        setGrayAlpha(alpha);
    else
        setPaletteAlpha(alpha);
    setName(messageText(kTransparencyName));
    setDescription(messageText(kTransparencyDescription));
    setFlags(true, false);
}

FormatCodecPropertyInterface* DemVizTransparency::clone() const { return new DemVizTransparency(*this); }

DemVoidData::DemVoidData(float value) : DemProperty(DemProperty::VoidData)
{
    // The base's method is named in full because this class's own setValueType only answers
    // whether a type is acceptable and stores nothing.
    FormatCodecVoidDataProperty::setValueType(FloatValue);
    setFloatValue(value);
    setName(messageText(kVoidDataName));
    setDescription(messageText(kVoidDataDescription));
    setFlags(true, false);
}

FormatCodecPropertyInterface* DemVoidData::clone() const { return new DemVoidData(*this); }

// The type is fixed to float by the constructor: asking for float succeeds without any change, and
// every other type is refused.
bool DemVoidData::setValueType(int type) { return type == FloatValue; }

// Sets no flags here, so the base's stand; DemAssociation does the same.
DemSampleFormat::DemSampleFormat(int format)
    : FormatCodecSampleFormatProperty(format), DemProperty(DemProperty::SampleFormat)
{
    setName(messageText(kSampleFormatName));
    setDescription(messageText(kSampleFormatDescription));
}

FormatCodecPropertyInterface* DemSampleFormat::clone() const { return new DemSampleFormat(*this); }

DemAssociation::DemAssociation(int type, int frame)
    : FormatCodecAssociation(type, frame), DemProperty(DemProperty::Association)
{
    setName(messageText(kAssociationName));
    setDescription(messageText(kAssociationDescription));
}

FormatCodecPropertyInterface* DemAssociation::clone() const { return new DemAssociation(*this); }

// Starts with metres both ways and pixels as areas; a grid in other units has to change them
// afterwards.
DemCorrelation::DemCorrelation() : DemProperty(DemProperty::Correlation)
{
    setUnits(Metre);
    setVerticalUnits(Metre);
    setRasterType(PixelIsArea);
    setName(messageText(kCorrelationName));
    setDescription(messageText(kCorrelationDescription));
    setFlags(true, false);
    setAttributes(2, -1);
}

FormatCodecPropertyInterface* DemCorrelation::clone() const { return new DemCorrelation(*this); }

// True even while the text is empty, in which case getCoordinateSystemText gives an empty text.
bool DemCorrelation::hasCoordinateSystemText() const { return true; }

void DemCorrelation::getCoordinateSystemText(StringBuffer& out) const
{
    out.assign(AsciiStringBuffer(coordinateSystemText_.c_str()));
}

// The DEM classes can have DemProperty as a second base beside the library's property class, so a
// run-time cast is needed to get across. A null pointer or a property of another kind gives 0,
// which no named property uses.
int demIdentifierOf(const FormatCodecPropertyInterface* property)
{
    const DemProperty* dem = dynamic_cast<const DemProperty*>(property);
    return dem ? dem->demIdentifier() : 0;
}
