#ifndef CODECS_GEO_AAIGRID_AAIGRIDPROPERTY_H
#define CODECS_GEO_AAIGRID_AAIGRIDPROPERTY_H

// The properties of an ASCII grid's frame: the geo-reference, the no-data
// value as transparency and as void data, and the sample format.

#include "codecs/geo/GeoCodecProperty.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

class AAIGridDataset;

// The outer lower-left corner and the cell size; vertical units 1. With the
// geographic flag set, a grid that lies within longitudes -180 to 180 and
// latitudes -90 to 90 with cells below 1 is in degrees, its elevations in metres.
class AAIGridCorrelationProperty
    : public GeoCodecProperty<AAIGridCorrelationProperty, Imbra::FormatCodecGeoCorrelation> {
public:
    AAIGridCorrelationProperty(const AAIGridDataset& dataset, bool geographic);
};

// The no-data value as one 32-bit key (AAIGridDataset::noDataSample).
class AAIGridTransparencyProperty
    : public GeoCodecProperty<AAIGridTransparencyProperty, Imbra::FormatCodecTransparency> {
public:
    explicit AAIGridTransparencyProperty(const AAIGridDataset& dataset);
};

class AAIGridSampleFormatProperty
    : public GeoCodecProperty<AAIGridSampleFormatProperty, Imbra::FormatCodecSampleFormatProperty> {
public:
    explicit AAIGridSampleFormatProperty(const AAIGridDataset& dataset);
};

class AAIGridVoidDataProperty : public GeoCodecProperty<AAIGridVoidDataProperty, Imbra::FormatCodecVoidDataProperty> {
public:
    explicit AAIGridVoidDataProperty(const AAIGridDataset& dataset);
};

// Correlation, transparency, sample format and void data; empty for an
// invalid dataset.
class AAIGridPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    AAIGridPropertySetIterator(const AAIGridDataset& dataset, bool geographic);
};

#endif
