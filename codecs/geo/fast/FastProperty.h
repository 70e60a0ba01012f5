#ifndef CODECS_GEO_FAST_FASTPROPERTY_H
#define CODECS_GEO_FAST_FASTPROPERTY_H

// The properties of a FAST frame: the header fields of its product, each a
// framework property with the FASTCustomProperty mixin that holds its FAST
// id, named and described by the id's two messages. Codes the header spells
// out (band, projection, product type, size, processing, resampling) are
// exclusive sets of FASTVoidProperty members with the code's member chosen.

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/FileSpecifier.h"

class FASTDataSet;

class FASTCustomProperty {
public:
    enum Id {
        BandType = 1, BandFilename = 2, ReqId = 3, LocationFirst = 4, AcquisitionDateFirst = 5, LookAngle = 6,
        LocationLast = 7, ProductType = 8, ProductSize = 9, TypeOfProcessing = 10, Resampling = 11, Bias = 12,
        Gain = 13, MapProjectionType = 14, Ellipsoid = 15, Datum = 16, UsgsParams = 17, ZoneNum = 18,
        CenterPixelNumber = 19, CenterLineNumber = 20, Offset = 21, OrientationAngle = 22, SunElevationAngle = 23,
        SunAzimuthAngle = 24, Correlation = 25, Unnamed = 26, SampleFormat = 27
    };
    static constexpr int kFirstId = BandType;
    static constexpr int kLastId = SampleFormat;

    explicit FASTCustomProperty(int id) : id_(id) {}
    virtual ~FASTCustomProperty() = default;
    int fastId() const { return id_; }

private:
    int id_;
};

// The name and description message ids of a FAST id; 0 for none.
int fastPropertyNameId(int id);
int fastPropertyDescriptionId(int id);
Imbra::StringBuffer fastMessageText(int id);

// A framework property of kind Base as FAST property FastId.
template <class Base, int FastId>
class FASTPropertyOf : public Base, public FASTCustomProperty {
public:
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTPropertyOf(*this); }

    template <class... Arguments,
              class = std::enable_if_t<!std::is_same<std::tuple<std::decay_t<Arguments>...>,
                                                     std::tuple<FASTPropertyOf>>::value>>
    explicit FASTPropertyOf(Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), FASTCustomProperty(FastId)
    {
        this->setName(fastMessageText(fastPropertyNameId(FastId)));
        this->setDescription(fastMessageText(fastPropertyDescriptionId(FastId)));
    }
    FASTPropertyOf(const FASTPropertyOf& other) = default;
};

// A text of at most the id's length.
template <int FastId>
class FASTTextProperty : public FASTPropertyOf<Imbra::FormatCodecStringProperty, FastId> {
public:
    explicit FASTTextProperty(const Imbra::StringBuffer& value);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTTextProperty(*this); }
};

template <int FastId>
class FASTIntegerProperty : public FASTPropertyOf<Imbra::FormatCodecIntProperty, FastId> {
public:
    explicit FASTIntegerProperty(int value);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTIntegerProperty(*this); }
};

template <int FastId>
class FASTDoubleProperty : public FASTPropertyOf<Imbra::FormatCodecDoubleProperty, FastId> {
public:
    explicit FASTDoubleProperty(double value);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTDoubleProperty(*this); }
};

// A member of a code's set: a name and a description, no value.
class FASTVoidProperty : public Imbra::FormatCodecPropertyInterface {
public:
    FASTVoidProperty(int nameId, int descriptionId);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTVoidProperty(*this); }
};

// The members of the id's set with the code's member chosen.
template <int FastId>
class FASTChoiceProperty : public FASTPropertyOf<Imbra::FormatCodecExclusivePropertySetInterface, FastId> {
public:
    explicit FASTChoiceProperty(int choice);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTChoiceProperty(*this); }
};

using FASTBandType = FASTChoiceProperty<FASTCustomProperty::BandType>;
using FASTBandFilenameProperty = FASTTextProperty<FASTCustomProperty::BandFilename>;
using FASTMapProjectionType = FASTChoiceProperty<FASTCustomProperty::MapProjectionType>;
using FASTEllipsoid = FASTTextProperty<FASTCustomProperty::Ellipsoid>;
using FASTDatum = FASTTextProperty<FASTCustomProperty::Datum>;
using FASTZoneNum = FASTIntegerProperty<FASTCustomProperty::ZoneNum>;
using FASTCenterPixelNumber = FASTIntegerProperty<FASTCustomProperty::CenterPixelNumber>;
using FASTCenterLineNumber = FASTIntegerProperty<FASTCustomProperty::CenterLineNumber>;
using FASTOffset = FASTIntegerProperty<FASTCustomProperty::Offset>;
using FASTOrientationAngle = FASTDoubleProperty<FASTCustomProperty::OrientationAngle>;
using FASTSunElevationAngle = FASTDoubleProperty<FASTCustomProperty::SunElevationAngle>;
using FASTSunAzimuthAngle = FASTDoubleProperty<FASTCustomProperty::SunAzimuthAngle>;
using FASTReqId = FASTTextProperty<FASTCustomProperty::ReqId>;
using FASTLocationFirst = FASTTextProperty<FASTCustomProperty::LocationFirst>;
using FASTLookAngle = FASTDoubleProperty<FASTCustomProperty::LookAngle>;
using FASTLocationLast = FASTTextProperty<FASTCustomProperty::LocationLast>;
using FASTProductType = FASTChoiceProperty<FASTCustomProperty::ProductType>;
using FASTProductSize = FASTChoiceProperty<FASTCustomProperty::ProductSize>;
using FASTTypeOfProcessing = FASTChoiceProperty<FASTCustomProperty::TypeOfProcessing>;
using FASTResampling = FASTChoiceProperty<FASTCustomProperty::Resampling>;
using FASTBias = FASTDoubleProperty<FASTCustomProperty::Bias>;
using FASTGain = FASTDoubleProperty<FASTCustomProperty::Gain>;

// The sample format of the band: unsigned integers.
using FASTSampleFormat = FASTPropertyOf<Imbra::FormatCodecSampleFormatProperty, FASTCustomProperty::SampleFormat>;

// Year, month and day of the acquisition.
using FASTAcquisitionDateFirst =
    FASTPropertyOf<Imbra::FormatCodecDateProperty, FASTCustomProperty::AcquisitionDateFirst>;

// The 15 USGS projection parameters as the header writes them.
class FASTUSGSParams : public FASTPropertyOf<Imbra::FormatCodecPropertyInterface, FASTCustomProperty::UsgsParams> {
public:
    static constexpr int kParameters = 15;
    explicit FASTUSGSParams(const std::string (&parameters)[kParameters]);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTUSGSParams(*this); }
    // Parameter 0 to 14; an empty text for any other index.
    std::string parameter(int index) const;

private:
    std::string parameters_[kParameters];
};

// The scene's geo-reference: the lower-left corner of the GEO record, the
// ADM record's pixel size in metres, the EPSG code of the datum, projection
// and zone, and the words of the coordinate system.
class FASTCorrelation : public FASTPropertyOf<Imbra::FormatCodecGeoCorrelation, FASTCustomProperty::Correlation> {
public:
    explicit FASTCorrelation(const FASTDataSet& dataSet);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new FASTCorrelation(*this); }
    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

private:
    Imbra::StringBuffer coordinateSystemText_;
};

class FASTPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

// The set of frame index of the product, owned by the caller; null without
// a data set or for an index outside its found bands.
FASTPropertySetIterator* newFASTPropertySetIterator(const Imbra::FileSpecifier& bandFile, const FASTDataSet* dataSet,
                                                    int frame);

#endif
