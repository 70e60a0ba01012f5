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

// Adds the byte-order text of the handle's file: the message text of
// foreignId when its byte order differs from the machine's, else of
// nativeId, each codec loading its own messages.
void addTiffByteOrderText(TiffFormatCodecPropertySetIterator& set, TIFF* handle, int foreignId, int nativeId,
                          bool (*loadMessage)(int id, Imbra::StringBuffer& out));

#endif
