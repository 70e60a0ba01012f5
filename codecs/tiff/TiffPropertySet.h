#ifndef CODECS_TIFF_TIFFPROPERTYSET_H
#define CODECS_TIFF_TIFFPROPERTYSET_H

// The property set of a TIFF directory as the reader reports it.

#include <tiffio.h>

#include "imbra/codec/FormatCodecProperty.h"

class TiffFormatCodecPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    TiffFormatCodecPropertySetIterator() = default;
};

// The properties of the handle's current directory, in the codec's order:
// density, transparency, photometric (or the colours of a bilevel palette),
// compression, data organization, fill order, texts, gray response, sample
// range, sample format, no-data value, page information, association.
TiffFormatCodecPropertySetIterator* buildTiffPropertySet(TIFF* handle, bool patentedDecoding);

#endif
