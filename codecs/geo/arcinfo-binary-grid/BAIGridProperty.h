#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDPROPERTY_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDPROPERTY_H

// The properties of a binary grid's frame: the geo-reference from the
// bounds and prj.adf, the no-data value as transparency and as void data,
// the sample format, the four statistics of sta.adf and, for grids with
// colours, a colour-map flag and the attribute-domain texts of the ESRI
// metadata.

#include <string>

#include "codecs/geo/GeoCodecProperty.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

class BAIGridDataset;

class BAIGridCorrelationProperty
    : public GeoCodecProperty<BAIGridCorrelationProperty, Imbra::FormatCodecGeoCorrelation> {
public:
    // The outer lower-left corner and the cell size; the coordinate-system
    // words when prj.adf was read. Invalid for an invalid dataset.
    explicit BAIGridCorrelationProperty(const BAIGridDataset& dataset);

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

private:
    Imbra::StringBuffer coordinateSystemText_;
    bool hasCoordinateSystemText_;
};

// Integer grids: at 8-bit output an alpha table (by palette index when the
// grid has colours, else by gray level) that makes only 0 transparent;
// otherwise the no-data value as one key of the output's width. Floating-point
// grids: the no-data value's float bits as one 32-bit key.
class BAIGridTransparencyProperty
    : public GeoCodecProperty<BAIGridTransparencyProperty, Imbra::FormatCodecTransparency> {
public:
    explicit BAIGridTransparencyProperty(const BAIGridDataset& dataset);
};

// The no-data value in the output's type; no value type at 8-bit output.
class BAIGridVoidDataProperty : public GeoCodecProperty<BAIGridVoidDataProperty, Imbra::FormatCodecVoidDataProperty> {
public:
    explicit BAIGridVoidDataProperty(const BAIGridDataset& dataset);
};

// Signed integers or floating point, by the cell type.
class BAIGridSampleFormatProperty
    : public GeoCodecProperty<BAIGridSampleFormatProperty, Imbra::FormatCodecSampleFormatProperty> {
public:
    explicit BAIGridSampleFormatProperty(const BAIGridDataset& dataset);
};

// One statistic of sta.adf: the value is its own default and range.
template <int NameId>
class BAIGridStatisticProperty
    : public GeoCodecProperty<BAIGridStatisticProperty<NameId>, Imbra::FormatCodecDoubleProperty> {
public:
    explicit BAIGridStatisticProperty(double value);
};

namespace BAIGridMessages {
enum : int { MinimumName = 22110, MaximumName = 22112, MeanName = 22114, StandardDeviationName = 22116 };
}

using BAIGridMinValueProperty = BAIGridStatisticProperty<BAIGridMessages::MinimumName>;
using BAIGridMaxValueProperty = BAIGridStatisticProperty<BAIGridMessages::MaximumName>;
using BAIGridMeanValueProperty = BAIGridStatisticProperty<BAIGridMessages::MeanName>;
using BAIGridStdDevProperty = BAIGridStatisticProperty<BAIGridMessages::StandardDeviationName>;

// True: the grid has a colour map.
class BAIGridBooleanProperty : public GeoCodecProperty<BAIGridBooleanProperty, Imbra::FormatCodecBooleanProperty> {
public:
    BAIGridBooleanProperty();
};

// One attribute domain: named by its value (edomv), holding its description (edomvd).
class BAIGridStringProperty : public GeoCodecProperty<BAIGridStringProperty, Imbra::FormatCodecStringProperty> {
public:
    BAIGridStringProperty(const std::string& value, const std::string& description);
};

// The attribute domains, in the order of their values.
class BAIGridInclusivePropertySet
    : public GeoCodecProperty<BAIGridInclusivePropertySet, Imbra::FormatCodecInclusivePropertySetInterface> {
public:
    explicit BAIGridInclusivePropertySet(const BAIGridDataset& dataset);
};

// The frame's properties in order: correlation, transparency, void data
// (not at 8-bit output), sample format, minimum, maximum, mean, standard
// deviation, then for grids with colours the colour-map flag and the
// attribute domains when there are any. Empty for an invalid dataset.
class BAIGridPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    explicit BAIGridPropertySetIterator(const BAIGridDataset& dataset);
};

#endif
