#ifndef CODECS_GEO_DEM_DEMPROPERTYSET_H
#define CODECS_GEO_DEM_DEMPROPERTYSET_H

// The property sets of the elevation codec: what a read frame reports of
// its DEM header, what a write frame offers, the geo-reference of a header,
// and the property names by DEM number that the codec's property queries use.

#include <memory>

#include "codecs/geo/dem/DemProperty.h"
#include "imbra/codec/FormatCodecProperty.h"

class DEMDataSet;

class DemPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {};

// The name text of DEM numbers 1 to DemProperty::LastNamed; false for any other number.
bool demPropertyName(int demIdentifier, Imbra::StringBuffer& out);
// Whether the name text of the number equals name.
bool demPropertyNameMatches(int demIdentifier, const Imbra::StringBuffer& name);

// The header's fields that are present, in the codec's order, then the
// frame's transparency and sample format (and, for the thumbnail, its
// association with the elevations), the void value and the header's
// geo-reference. Empty without a data set.
std::unique_ptr<DemPropertySetIterator> buildDemPropertySet(DEMDataSet* dataSet, bool thumbnail);

// What a write frame offers: header fields with empty values, a new
// geo-reference and the void value.
std::unique_ptr<DemPropertySetIterator> buildDemWriterPropertySet();

// The geo-reference of the data set's header; null without a valid data set.
std::unique_ptr<DemCorrelation> buildDemCorrelation(DEMDataSet* dataSet);

#endif
