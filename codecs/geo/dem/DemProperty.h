#ifndef CODECS_GEO_DEM_DEMPROPERTY_H
#define CODECS_GEO_DEM_DEMPROPERTY_H

// The elevation codec's properties. Each class derives from one framework
// property class and from the DemProperty mix-in, which gives it a DEM
// property number; the fields of a DEM header travel as the typed header
// properties, the rest as the framework's transparency, sample format,
// association, void data and geo-reference.

#include <string>
#include <utility>
#include <vector>

#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

class DemProperty {
public:
    enum Identifier {
        HeaderText = 1,
        SouthEastCornerAngles = 4,
        ProcessCode = 5,
        SectionalIndicator = 6,
        OriginCode = 7,
        Level = 8,
        ReferenceSystem = 9,
        Zone = 10,
        PlanimetricUnits = 11,
        ElevationUnits = 12,
        SouthWestCorner = 13,
        NorthWestCorner = 14,
        NorthEastCorner = 15,
        SouthEastCorner = 16,
        MinimumElevation = 17,
        MaximumElevation = 18,
        Angle = 19,
        AccuracyRecord = 20,
        Resolution = 21,
        ZResolution = 22,
        NumberOfProfiles = 23,
        SourceYear = 24,
        RevisionYear = 25,
        SuspectAndVoid = 26,
        VerticalDatum = 27,
        HorizontalDatum = 28,
        Edition = 29,
        PercentVoid = 30,
        VerticalDatumShift = 31,
        SetMember = 32,
        Transparency = 33,
        Correlation = 34,
        SampleFormat = 35,
        Association = 36,
        VoidData = 37
    };
    // The header properties that have names: 1 to LastNamed.
    static constexpr int LastNamed = 31;

    explicit DemProperty(int identifier) : identifier_(identifier) {}
    virtual ~DemProperty() = default;
    virtual int demIdentifier() const { return identifier_; }

private:
    int identifier_;
};

// The message ids of a header property's name and description (0 for a
// number without them).
int demPropertyNameId(int demIdentifier);
int demPropertyDescriptionId(int demIdentifier);

// The settings every header property shares: name and description texts of
// its number, the first flag of its number, attributes 2 and 1, and the
// codec-specific identifier (points and latitudes keep their own).
template <class Base>
class DemHeaderProperty : public Base, public DemProperty {
protected:
    template <class... Arguments>
    explicit DemHeaderProperty(int demIdentifier, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), DemProperty(demIdentifier)
    {
        describe(demIdentifier);
    }

private:
    void describe(int demIdentifier);
};

class DemStringProperty : public DemHeaderProperty<Imbra::FormatCodecStringProperty> {
public:
    DemStringProperty(int demIdentifier, const std::string& value, int maximumLength);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemIntProperty : public DemHeaderProperty<Imbra::FormatCodecIntProperty> {
public:
    // Minimum, maximum and default are the value.
    DemIntProperty(int demIdentifier, int value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemDoubleProperty : public DemHeaderProperty<Imbra::FormatCodecDoubleProperty> {
public:
    DemDoubleProperty(int demIdentifier, double value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemBooleanProperty : public DemHeaderProperty<Imbra::FormatCodecBooleanProperty> {
public:
    DemBooleanProperty(int demIdentifier, bool value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemDateProperty : public DemHeaderProperty<Imbra::FormatCodecDateProperty> {
public:
    DemDateProperty(int demIdentifier, int year);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemPointProperty : public DemHeaderProperty<Imbra::FormatCodecPointProperty> {
public:
    DemPointProperty(int demIdentifier, double x, double y);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemLatLonProperty : public DemHeaderProperty<Imbra::FormatCodecLatLonProperty> {
public:
    DemLatLonProperty(int demIdentifier, int latitudeDegrees, int latitudeMinutes, double latitudeSeconds,
                      int longitudeDegrees, int longitudeMinutes, double longitudeSeconds);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// A member of an exclusive set: a name, the set's description, no value.
class DemVoidProperty : public Imbra::FormatCodecPropertyInterface, public DemProperty {
public:
    DemVoidProperty(int nameId, int descriptionId, bool firstFlag);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// One choice among the members of a header field: reference system, units,
// datums, the suspect and void flag. The members follow from the number.
class DemExclusivePropertySet : public DemHeaderProperty<Imbra::FormatCodecExclusivePropertySetInterface> {
public:
    DemExclusivePropertySet(int demIdentifier, int choice);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// The void marker of float elevations as the one transparent key.
class DemTransparency : public Imbra::FormatCodecTransparency, public DemProperty {
public:
    explicit DemTransparency(uint32_t keyBits);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// An alpha table of 256 entries, by palette index or by grey level.
class DemVizTransparency : public Imbra::FormatCodecTransparency, public DemProperty {
public:
    DemVizTransparency(TransparencyType type, const unsigned char alpha[256]);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// The void value of float elevations; its value type stays float.
class DemVoidData : public Imbra::FormatCodecVoidDataProperty, public DemProperty {
public:
    explicit DemVoidData(float value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Only the float type (3).
    bool setValueType(int type) override;
};

class DemSampleFormat : public Imbra::FormatCodecSampleFormatProperty, public DemProperty {
public:
    // 0 unsigned integer, 1 signed integer, 2 floating point.
    explicit DemSampleFormat(int format);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DemAssociation : public Imbra::FormatCodecAssociation, public DemProperty {
public:
    DemAssociation(int type, int frame);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// The geo-reference of a DEM header, with its coordinate system in words.
class DemCorrelation : public Imbra::FormatCodecGeoCorrelation, public DemProperty {
public:
    // Metres both ways, pixel is area.
    DemCorrelation();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;
    void setCoordinateSystemText(const std::string& text) { coordinateSystemText_ = text; }

private:
    std::string coordinateSystemText_;
};

// The DEM number of a property of the family, 0 for any other property.
int demIdentifierOf(const Imbra::FormatCodecPropertyInterface* property);

#endif
