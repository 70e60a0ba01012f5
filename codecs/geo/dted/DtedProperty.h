#ifndef CODECS_GEO_DTED_DTEDPROPERTY_H
#define CODECS_GEO_DTED_DTEDPROPERTY_H

// The properties of a DTED frame: the values of the header records, each
// with its DTED property number, the void elevation as transparency and
// void data, the sample format, and the geo-reference in degrees with the
// EPSG codes of WGS84 and the vertical datums.

#include <string>
#include <utility>
#include <vector>

#include "codecs/geo/GeoCodecProperty.h"
#include "codecs/geo/dted/DtedFields.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

class DtedDataSet;
struct DtedHeader;

// The second base of every DTED property: its DTED number.
class DtedProperty {
public:
    explicit DtedProperty(int number) : number_(number) {}
    virtual ~DtedProperty() = default;
    virtual int number() const { return number_; }

private:
    int number_;
};

// A framework property with its DTED number, named by a message text (the
// description is the next one), both attributes 1 and the second flag clear.
template <class Derived, class Base>
class DtedNumberedProperty : public GeoCodecProperty<Derived, Base>, public DtedProperty {
protected:
    template <class... Arguments>
    DtedNumberedProperty(int number, int nameId, bool firstFlag, Arguments&&... arguments)
        : GeoCodecProperty<Derived, Base>(std::forward<Arguments>(arguments)...), DtedProperty(number)
    {
        this->setTexts(nameId, nameId + 1);
        this->setFlags(firstFlag, false);
        this->setAttributes(1, 1);
    }
};

class DtedStringProperty : public DtedNumberedProperty<DtedStringProperty, Imbra::FormatCodecStringProperty> {
public:
    DtedStringProperty(int number, int nameId, const std::string& text);
};

class DtedIntProperty : public DtedNumberedProperty<DtedIntProperty, Imbra::FormatCodecIntProperty> {
public:
    DtedIntProperty(int number, int nameId, bool firstFlag, int value);
};

class DtedDoubleProperty : public DtedNumberedProperty<DtedDoubleProperty, Imbra::FormatCodecDoubleProperty> {
public:
    DtedDoubleProperty(int number, int nameId, double value);
};

class DtedBooleanProperty : public DtedNumberedProperty<DtedBooleanProperty, Imbra::FormatCodecBooleanProperty> {
public:
    DtedBooleanProperty(int number, int nameId, bool value);
};

class DtedDateProperty : public DtedNumberedProperty<DtedDateProperty, Imbra::FormatCodecDateProperty> {
public:
    DtedDateProperty(int number, int nameId, const DtedDate& date);
};

class DtedPointProperty : public DtedNumberedProperty<DtedPointProperty, Imbra::FormatCodecPointProperty> {
public:
    DtedPointProperty(int number, int nameId, double x, double y);
};

// Degrees, minutes and seconds of a latitude and a longitude; the
// hemisphere letters are not carried.
class DtedLatLonProperty : public DtedNumberedProperty<DtedLatLonProperty, Imbra::FormatCodecLatLonProperty> {
public:
    DtedLatLonProperty(int number, int nameId, const DtedAngle& latitude, const DtedAngle& longitude);
};

// A named member without value of an exclusive set.
class DtedVoidProperty : public GeoCodecProperty<DtedVoidProperty, Imbra::FormatCodecPropertyInterface>,
                         public DtedProperty {
public:
    explicit DtedVoidProperty(int nameId);
};

class DtedExclusivePropertySet
    : public DtedNumberedProperty<DtedExclusivePropertySet, Imbra::FormatCodecExclusivePropertySetInterface> {
public:
    // One DtedVoidProperty member per name.
    DtedExclusivePropertySet(int number, int nameId, const std::vector<int>& memberNameIds, int choice);
};

// The void elevation as one 32-bit key.
class DtedTransparency : public DtedNumberedProperty<DtedTransparency, Imbra::FormatCodecTransparency> {
public:
    DtedTransparency();
};

class DtedVoidData : public DtedNumberedProperty<DtedVoidData, Imbra::FormatCodecVoidDataProperty> {
public:
    DtedVoidData();
};

class DtedSampleFormat : public DtedNumberedProperty<DtedSampleFormat, Imbra::FormatCodecSampleFormatProperty> {
public:
    DtedSampleFormat();
};

// The outer south-west corner and the post spacing in degrees, the
// orientation as rotation, WGS84 and the vertical datum by EPSG code.
class DtedCorrelation : public DtedNumberedProperty<DtedCorrelation, Imbra::FormatCodecGeoCorrelation> {
public:
    explicit DtedCorrelation(const DtedHeader& header);

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

private:
    Imbra::StringBuffer coordinateSystemText_;
    bool hasCoordinateSystemText_;
};

// The frame's forty properties in their fixed order.
class DtedPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    explicit DtedPropertySetIterator(const DtedHeader& header);
};

// A new set of the data set's properties; empty when there is none or it is not valid.
Imbra::FormatCodecPropertySetIterator* newDtedPropertySet(const DtedDataSet* dataSet);

// Whether the name text of DTED property number (1 to 36) equals name.
bool dtedPropertyNameEquals(int number, const Imbra::StringBuffer& name);

#endif
