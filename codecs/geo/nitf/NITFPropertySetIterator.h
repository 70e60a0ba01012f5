#ifndef CODECS_GEO_NITF_NITFPROPERTYSETITERATOR_H
#define CODECS_GEO_NITF_NITFPROPERTYSETITERATOR_H

// The properties of an NITF frame, built afresh from the parsed file on
// every request: the file header's and the image subheader's fields and
// metadata, the image's extensions, the file's text segments and the
// geo-references.

#include "imbra/codec/FormatCodecProperty.h"

class NITFDataSet;

class NITFPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {};

// A new set owned by the caller; null without a data set, file header or
// image header for the frame.
NITFPropertySetIterator* newNITFPropertySetIterator(NITFDataSet* dataSet, int frame);

#endif
