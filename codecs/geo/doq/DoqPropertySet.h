#ifndef CODECS_GEO_DOQ_DOQPROPERTYSET_H
#define CODECS_GEO_DOQ_DOQPROPERTYSET_H

// The property set of a DOQ frame, built from the keyword header each time
// it is asked for: identification, dates, location, datums, source images
// and the geo-reference. An entry whose keywords are missing or unreadable
// is left out. And the names of the DOQ property numbers, by which the
// codec answers whether it supports a property of a given name.

#include "codecs/geo/doq/DoqProperty.h"

namespace Imbra {
class SeekableDataStreamInterface;
class StringBuffer;
}

// A new set owned by the caller; empty for a null stream. The stream is
// read from its start.
DoqPropertySetIterator* newDoqPropertySetIterator(Imbra::SeekableDataStreamInterface* stream);

// The name of a DOQ property number (DoqProperty::kFirstNamed to kLastNamed);
// false for another number.
bool doqPropertyNameId(int number, Imbra::StringBuffer& text);
// Whether the name of the number equals name.
bool doqPropertyNameMatches(int number, const Imbra::StringBuffer& name);

#endif
