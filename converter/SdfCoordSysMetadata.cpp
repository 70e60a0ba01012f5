#include "converter/SdfCoordSysMetadata.h"

#include <cstring>

namespace {

void setText(char (&field)[SdfCoordSysMetadata::kTextSize], const char* text)
{
    std::strncpy(field, text, SdfCoordSysMetadata::kTextSize - 1);
    field[SdfCoordSysMetadata::kTextSize - 1] = '\0';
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
    setText(keyName, "LL84");
    setText(description, "WGS84 datum, Latitude-Longitude, Degrees");
    setText(firstShortCode, "LL");
    setText(secondShortCode, "LL");
    setText(unitName, "DEGREE");
    setText(datumKeyName, "WGS84");
    setText(datumDescription, "World Geodetic System of 1984");
    setText(ellipsoidKeyName, "WGS84");
    setText(ellipsoidDescription, "");
}
