/*
 * Holds a coordinate system description that starts out as WGS84 latitude-longitude, and copies it
 * into the record the coordinate-system library takes. Texts go through copyText, which bounds and
 * terminates them, while number arrays are copied as raw bytes.
 */
#include "converter/SdfCoordSysMetadata.h"

#include <cstring>

namespace {

// Copies a text, cut to fit the field with its terminator.
template <std::size_t N>
void copyText(char (&field)[N], const char* text)
{
    // At most N - 1 bytes are taken, which leaves room for the terminator: in a 256-byte field a
    // 300-byte text keeps 255.
    const std::size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

SdfCoordSysMetadata::SdfCoordSysMetadata()
    : parameters{0, 0, 0, 0, 1.0, 111319.49079327, 1.0, 1.0},
      projectionParameters{},
      datumParameters{},
      datumCode(6),
      equatorialRadius(6378137.0),
      polarRadius(6356752.3142)
{
    copyText(keyName, "LL84");
    copyText(description, "WGS84 datum, Latitude-Longitude, Degrees");
    copyText(firstShortCode, "LL");
    copyText(secondShortCode, "LL");
    copyText(unitName, "DEGREE");
    copyText(datumKeyName, "WGS84");
    copyText(datumDescription, "World Geodetic System of 1984");
    copyText(ellipsoidKeyName, "WGS84");
    copyText(ellipsoidDescription, "");
}

int SdfCoordSysMetadata::ConvertToKartex(KartexCoordSysRecord& record) const
{
    // Starting from a fresh record keeps values of an earlier use out of members not set below.
    record = KartexCoordSysRecord();
    KartexCoordSysFields& f = record.fields;
    copyText(f.keyName, keyName);
    copyText(f.description, description);
    copyText(f.firstShortCode, firstShortCode);
    copyText(f.secondShortCode, secondShortCode);
    copyText(f.unitName, unitName);
    // The destination's size sets the byte count, so the source array must be at least as large
    // and have the same element type.
    std::memcpy(f.parameters, parameters, sizeof f.parameters);
    std::memcpy(f.projectionParameters, projectionParameters, sizeof f.projectionParameters);
    copyText(f.datumKeyName, datumKeyName);
    copyText(f.datumDescription, datumDescription);
    std::memcpy(f.datumParameters, datumParameters, sizeof f.datumParameters);
    f.datumCode = static_cast<std::int16_t>(datumCode);
    copyText(f.ellipsoidKeyName, ellipsoidKeyName);
    copyText(f.ellipsoidDescription, ellipsoidDescription);
    f.equatorialRadius = equatorialRadius;
    f.polarRadius = polarRadius;
    return 1;
}
