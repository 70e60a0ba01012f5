#ifndef CODECS_TIFF_TIFFPROPERTYWRITER_H
#define CODECS_TIFF_TIFFPROPERTYWRITER_H

// The writing side of the TIFF properties: each property class sets its own
// tags on a libtiff handle opened for writing.

#include <tiffio.h>

#include "imbra/codec/FormatCodecProperty.h"

// Sets the property's tags; true only when every libtiff call succeeded.
// False for classes that write nothing (compression members, page
// information) and for foreign properties. A framework sample format
// writes SampleFormat like the codec's own.
bool writeTiffPropertyTags(const Imbra::FormatCodecPropertyInterface& property, TIFF* handle);

#endif
