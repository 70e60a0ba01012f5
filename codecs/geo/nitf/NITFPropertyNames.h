#ifndef CODECS_GEO_NITF_NITFPROPERTYNAMES_H
#define CODECS_GEO_NITF_NITFPROPERTYNAMES_H

// The names of the NITF properties, by NITF property number: message texts
// of the built-in codecs.

namespace Imbra {
class StringBuffer;
}

// Loads the name text of a property number into name; false (name left
// alone) for a number without a name.
bool nitfPropertyNameId(int number, Imbra::StringBuffer& name);
// Whether the name text of the property number equals name.
bool nitfPropertyNameMatches(int number, const Imbra::StringBuffer& name);

#endif
