/*
 * Builds the properties that describe a GeoSPOT image to the library: its sample format, its
 * lookup tables and its planar mapping. Each constructor passes the value to its base or stores
 * it, then sets the flags, attributes and the name and description loaded from the message
 * resources. The clones are plain copies allocated with new.
 */
#include "codecs/geo/geospot/SpotProperty.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotHeader.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Codes without a case of their own, OtherSample included, are reported as unsigned.
int sampleFormatOf(int sampleCode)
{
    switch (sampleCode) {
    case SpotHeader::Signed16:
    case SpotHeader::Signed32: return FormatCodecSampleFormatProperty::SignedInteger;
    case SpotHeader::Float32: return FormatCodecSampleFormatProperty::FloatingPoint;
    default: return FormatCodecSampleFormatProperty::UnsignedInteger;
    }
}

StringBuffer text(int id)
{
    StringBuffer out;
    loadResourceString(id, out);
    return out;
}

} // namespace

SpotSampleFormat::SpotSampleFormat(int sampleCode) : FormatCodecSampleFormatProperty(sampleFormatOf(sampleCode))
{
    setName(text(SpotSampleFormatNameText));
    setDescription(text(SpotSampleFormatDescriptionText));
    setFlags(false, false);
    // Sets the first attribute to 1 and hands the second back as the base reports it.
    setAttributes(1, secondAttribute());
}

FormatCodecPropertyInterface* SpotSampleFormat::clone() const { return new SpotSampleFormat(*this); }

SpotTableLookup::SpotTableLookup(const unsigned char table[kEntries]) : GeospotCustomProperty(TableLookup)
{
    // The table is copied, so the caller's array may go away afterwards; it must hold at least
    // kEntries bytes.
    std::memcpy(table_, table, kEntries);
    setPropertyIdentifier(CodecSpecificProperty);
    setPropertyValueType(NoTypedValue);
    setFlags(false, true);
    setAttributes(1, 1);
    setName(text(SpotTableLookupNameText));
    setDescription(text(SpotTableLookupDescriptionText));
}

FormatCodecPropertyInterface* SpotTableLookup::clone() const { return new SpotTableLookup(*this); }

void SpotTableLookup::getTable(int count, unsigned char* out) const
{
    // A count above kEntries is cut to kEntries, and the rest of the output is left untouched. A
    // count below 1 or a null output copies nothing.
    if (count >= 1 && out)
        std::memcpy(out, table_, static_cast<std::size_t>(std::min(count, kEntries)));
}

SpotPlanarMapping::SpotPlanarMapping(int plane)
    : FormatCodecIntProperty(-1, 2, -1), GeospotCustomProperty(PlanarMapping)
{
    setValue(plane);
    setPropertyIdentifier(CodecSpecificProperty);
    setFlags(false, secondFlag());
    setAttributes(1, secondAttribute());
    setName(text(SpotPlanarMappingNameText));
    setDescription(text(SpotPlanarMappingDescriptionText));
}

FormatCodecPropertyInterface* SpotPlanarMapping::clone() const { return new SpotPlanarMapping(*this); }
