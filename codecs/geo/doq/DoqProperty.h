#ifndef CODECS_GEO_DOQ_DOQPROPERTY_H
#define CODECS_GEO_DOQ_DOQPROPERTY_H

// The property classes of DOQ frames: each is a framework property with the
// DoqProperty mixin, which holds the DOQ property number, and each takes
// its name and description from two message ids. Members of the sets carry
// number 18 (Member). The geo-reference is a DoqCorrelation (primary or
// secondary datum) and the set of the two.

#include <string>
#include <utility>

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/Geometry.h"

class DoqProperty {
public:
    enum Number {
        Quadrangle = 1, PrimaryDatum = 2, SecondaryDatum = 3, NationList = 4, StateList = 5, RmseXy = 6,
        ImageSource = 7, SourceImageList = 8, SourceDemDate = 9, Agency = 10, Producer = 11, ProductionSystem = 12,
        StandardVersion = 13, MetadataDate = 14, ProductionDate = 15, CoordinateSystem = 16, CoordinateZone = 17,
        Member = 18
    };
    static constexpr int kFirstNamed = Quadrangle;
    static constexpr int kLastNamed = CoordinateZone;

    explicit DoqProperty(int number) : number_(number) {}
    virtual ~DoqProperty() = default;
    int doqNumber() const { return number_; }

private:
    int number_;
};

// The name and description message ids of a property.
struct DoqTexts {
    int name;
    int description;
};

// The text of a message id.
Imbra::StringBuffer doqMessageText(int id);

// A framework property of kind Base as a DOQ property: named and described
// by its texts, first and second attribute 1.
template <class Base>
class DoqPropertyOf : public Base, public DoqProperty {
protected:
    template <class... Arguments>
    DoqPropertyOf(int number, DoqTexts texts, bool firstFlag, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), DoqProperty(number)
    {
        this->setName(doqMessageText(texts.name));
        this->setDescription(doqMessageText(texts.description));
        this->setFlags(firstFlag, false);
        this->setAttributes(1, 1);
    }
};

class DoqStringProperty : public DoqPropertyOf<Imbra::FormatCodecStringProperty> {
public:
    DoqStringProperty(int number, const std::string& value, DoqTexts texts, bool firstFlag);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DoqIntProperty : public DoqPropertyOf<Imbra::FormatCodecIntProperty> {
public:
    DoqIntProperty(int number, int value, DoqTexts texts);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DoqDoubleProperty : public DoqPropertyOf<Imbra::FormatCodecDoubleProperty> {
public:
    DoqDoubleProperty(int number, double value, DoqTexts texts);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DoqDateProperty : public DoqPropertyOf<Imbra::FormatCodecDateProperty> {
public:
    DoqDateProperty(int number, int year, int month, int day, DoqTexts texts);
    // A year-and-month date (a year alone for a month below 1).
    DoqDateProperty(int number, int year, int month, DoqTexts texts);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// Degrees, minutes and seconds; left unset when the framework's setter
// refuses them.
struct DoqAngle {
    int degrees;
    int minutes;
    double seconds;
};

class DoqInternalLatLong : public DoqPropertyOf<Imbra::FormatCodecLatLonProperty> {
public:
    DoqInternalLatLong(int number, const DoqAngle& latitude, const DoqAngle& longitude, DoqTexts texts);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DoqCoordinatePair : public DoqPropertyOf<Imbra::FormatCodecPointProperty> {
public:
    DoqCoordinatePair(int number, const Imbra::Point2d& point, DoqTexts texts);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// An inclusive set of member properties.
class DoqMemberSet : public DoqPropertyOf<Imbra::FormatCodecInclusivePropertySetInterface> {
protected:
    DoqMemberSet(int number, DoqTexts texts, bool firstFlag) : DoqPropertyOf(number, texts, firstFlag) {}
};

class DoqQuadrangle : public DoqMemberSet {
public:
    explicit DoqQuadrangle(DoqTexts texts) : DoqMemberSet(Quadrangle, texts, true) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqQuadrangle(*this); }
};

class DoqStateList : public DoqMemberSet {
public:
    explicit DoqStateList(DoqTexts texts) : DoqMemberSet(StateList, texts, false) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqStateList(*this); }
};

class DoqNationList : public DoqMemberSet {
public:
    explicit DoqNationList(DoqTexts texts) : DoqMemberSet(NationList, texts, false) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqNationList(*this); }
};

// One source image: its identifier and its date.
class DoqImageId : public DoqMemberSet {
public:
    explicit DoqImageId(DoqTexts texts) : DoqMemberSet(Member, texts, false) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqImageId(*this); }
};

// A datum: its text, the origin and the four quadrangle corners.
class DoqDatum : public DoqMemberSet {
protected:
    DoqDatum(int number, DoqTexts texts) : DoqMemberSet(number, texts, true) {}
};

class DoqInternalDatum : public DoqDatum {
public:
    DoqInternalDatum(int number, DoqTexts texts) : DoqDatum(number, texts) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqInternalDatum(*this); }
};

class DoqImageIdList : public DoqMemberSet {
protected:
    explicit DoqImageIdList(DoqTexts texts) : DoqMemberSet(SourceImageList, texts, false) {}
};

class DoqInternalImageIdList : public DoqImageIdList {
public:
    explicit DoqInternalImageIdList(DoqTexts texts) : DoqImageIdList(texts) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new DoqInternalImageIdList(*this); }
};

// The geo-reference of one of the header's two datums, with the words of
// its coordinate system when the header names them.
class DoqCorrelation : public Imbra::FormatCodecCorrelation {
public:
    enum Datum { Primary, Secondary };
    explicit DoqCorrelation(Datum datum);
    DoqCorrelation(const DoqCorrelation& other);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;
    void setCoordinateSystemText(const Imbra::StringBuffer& text);

private:
    Imbra::StringBuffer coordinateSystemText_;
    bool hasCoordinateSystemText_;
};

// The primary and the secondary correlation.
class DoqCorrelationSet : public Imbra::FormatCodecCorrelationSet {
public:
    DoqCorrelationSet();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class DoqPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

#endif
