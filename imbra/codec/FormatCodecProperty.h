#ifndef IMBRA_CODEC_FORMATCODECPROPERTY_H
#define IMBRA_CODEC_FORMATCODECPROPERTY_H

// Properties: everything a file carries besides its pixels travels as typed,
// named property objects. A frame hands out sets of them; a write frame
// accepts them. Sets and setters always keep clones, never the object they
// were given.

#include <memory>
#include <vector>

#include "imbra/core/StringBuffer.h"
#include "imbra/image/ImagePixel.h"

namespace Imbra {

class FormatCodecPropertyInterface {
public:
    enum PropertyIdentifier {
        CodecSpecificProperty = 0,   // told apart by its name
        CompressionProperty = 2,
        DensityProperty = 3,
        DataOrganizationProperty = 4,
        AssociationProperty = 5,
        TransparencyProperty = 6,
        CorrelationProperty = 7,
        ColorProperty = 8,
        LatLonProperty = 12,
        PointProperty = 13,
        SampleFormatProperty = 14,
        VoidDataProperty = 15,
        CorrelationSetProperty = 16,
        ChannelOrderProperty = 17
    };

    enum ValueType {
        NoTypedValue = 0,     // void data and codec-private data
        NoValue = 1,          // only a name and a description
        BooleanValue = 2,
        IntegerValue = 3,
        DoubleValue = 4,
        TextValue = 5,
        SetValue = 6,         // several member properties
        ChoiceValue = 7,      // one choice among member properties
        DateValue = 8,
        StructuredValue = 9   // a framework class's own value
    };

    FormatCodecPropertyInterface();
    FormatCodecPropertyInterface(const FormatCodecPropertyInterface& other);
    FormatCodecPropertyInterface& operator=(const FormatCodecPropertyInterface&) = delete;
    virtual ~FormatCodecPropertyInterface();

    virtual FormatCodecPropertyInterface* clone() const = 0;
    virtual PropertyIdentifier identifier() const;
    virtual ValueType valueType() const;
    virtual bool firstFlag() const;
    virtual bool secondFlag() const;
    virtual const StringBuffer* description() const;
    virtual const StringBuffer* name() const;
    virtual int firstAttribute() const;
    virtual int secondAttribute() const;

protected:
    // For the constructors of property classes.
    void setPropertyIdentifier(PropertyIdentifier id) { identifier_ = id; }
    void setPropertyValueType(ValueType type) { valueType_ = type; }
    void setFlags(bool first, bool second) { firstFlag_ = first; secondFlag_ = second; }
    void setAttributes(int first, int second) { firstAttribute_ = first; secondAttribute_ = second; }
    void setName(const StringBuffer& text) { name_.assign(text); }
    void setDescription(const StringBuffer& text) { description_.assign(text); }

private:
    PropertyIdentifier identifier_;
    ValueType valueType_;
    bool firstFlag_;
    bool secondFlag_;
    AsciiStringBuffer name_;
    AsciiStringBuffer description_;
    int firstAttribute_;
    int secondAttribute_;
};

// Owned clones of properties in order, the members of the property sets:
// room for a capacity that grows by ten whenever an append finds it full.
class PropertyClones {
public:
    explicit PropertyClones(int capacity = 0);
    // Clones every member; the capacity is the other's.
    PropertyClones(const PropertyClones& other);
    PropertyClones& operator=(const PropertyClones&) = delete;

    int count() const { return static_cast<int>(members_.size()); }
    // Null outside 0 .. count - 1.
    FormatCodecPropertyInterface* at(int index) const;
    // Appends a clone and returns it; null for null.
    FormatCodecPropertyInterface* append(const FormatCodecPropertyInterface* property);
    // Puts a clone at index (at most count, below the capacity); nothing for null.
    void putAt(int index, const FormatCodecPropertyInterface* property);

private:
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> members_;
    int capacity_;
};

// A set of properties with a cursor. The set owns its members.
// Walking: start(); while (!isDone()) { use current(); releaseCurrent(); next(); }
class FormatCodecPropertySetIterator {
public:
    FormatCodecPropertySetIterator();
    explicit FormatCodecPropertySetIterator(int capacity);
    FormatCodecPropertySetIterator(const FormatCodecPropertySetIterator& other);
    FormatCodecPropertySetIterator& operator=(const FormatCodecPropertySetIterator&) = delete;
    virtual ~FormatCodecPropertySetIterator();

    virtual void start();
    virtual int next();
    virtual bool isDone() const;
    virtual int count() const;
    virtual FormatCodecPropertyInterface* find(FormatCodecPropertyInterface::PropertyIdentifier id) const;
    virtual FormatCodecPropertyInterface* current() const;
    virtual void releaseCurrent();

    // Appends a clone and returns it; null is ignored (null result).
    FormatCodecPropertyInterface* add(const FormatCodecPropertyInterface* property);
    // Replaces the member at index (index <= count) by a clone.
    void setAt(int index, const FormatCodecPropertyInterface* property);

private:
    PropertyClones members_;
    int cursor_;
};

// Resolution. Abstract: each codec's class answers unitCapability.
class FormatCodecDensity : public FormatCodecPropertyInterface {
public:
    // Sets the defaults; the current values start equal to them.
    FormatCodecDensity(const double& x, const double& y, int unit);

    virtual void getDefaultDensity(double& x, double& y) const;
    virtual bool setDensity(double x, double y);
    virtual void getDensity(double& x, double& y) const;
    virtual void getDefaultUnit(int& unit) const;
    virtual void getUnit(int& unit) const;
    virtual bool setUnit(int unit);
    virtual int unitCapability() const = 0;

private:
    double defaultX_, defaultY_;
    double x_, y_;
    int defaultUnit_;
    int unit_;
};

class FormatCodecTransparency : public FormatCodecPropertyInterface {
public:
    enum TransparencyType {
        NoTransparency = 0,   // transparency is in the pixel data
        PaletteAlpha = 1,     // 256 alpha bytes by palette index
        GrayAlpha = 2,        // 256 alpha bytes by gray level
        KeyValues = 3         // transparent key values of 16, 24, 32 or 64 bits
    };

    explicit FormatCodecTransparency(TransparencyType type);
    FormatCodecTransparency(const FormatCodecTransparency& other);
    ~FormatCodecTransparency() override;
    FormatCodecPropertyInterface* clone() const override;

    virtual TransparencyType type() const;
    virtual int numberOfKeys() const;
    virtual int keyBits() const;
    // Key getters copy every key; true only for type 3 with keys of that width.
    virtual bool getKeys64(void* out) const;
    virtual bool getKeys32(void* out) const;
    virtual bool getKeys16(void* out) const;
    // 24-bit keys widened to 4 bytes each (the three bytes, then 0); true for
    // type 3 with 24-bit keys even when there are none.
    virtual bool getKeys24As32(void* out) const;
    virtual bool getKeys24(void* out) const;
    // Key setters replace the keys (type 3 only).
    virtual void setKeys64(int count, const void* keys);
    virtual void setKeys32(int count, const void* keys);
    virtual void setKeys16(int count, const void* keys);
    virtual void setKeys24(int count, const void* keys);
    virtual bool getPaletteAlpha(void* out) const;
    virtual void setPaletteAlpha(const unsigned char alpha[256]);
    virtual bool getGrayAlpha(void* out) const;
    virtual void setGrayAlpha(const unsigned char alpha[256]);

private:
    bool getKeys(int bits, void* out) const;
    void setKeys(int bits, int count, const void* keys);
    void setAlphaTable(const unsigned char* alpha);

    TransparencyType type_;
    int count_;
    int byteLength_;
    int keyBits_;
    std::unique_ptr<unsigned char[]> data_;
};

class FormatCodecColorProperty : public FormatCodecPropertyInterface {
public:
    // Usages as codecs use them.
    enum Usage { ForegroundColor = 1, BackgroundColor = 2 };

    explicit FormatCodecColorProperty(int usage);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getColor(ImagePixel& pixel, int& extra) const;
    virtual int usage() const;
    virtual bool setColor(ImagePixel pixel, int extra, int usage);

private:
    ImagePixel color_;
    int extra_;
    int usage_;
};

// A property whose value is a set of member properties (owned clones).
class FormatCodecInclusivePropertySetInterface : public FormatCodecPropertyInterface {
public:
    FormatCodecInclusivePropertySetInterface();
    explicit FormatCodecInclusivePropertySetInterface(int capacity);
    FormatCodecInclusivePropertySetInterface(const FormatCodecInclusivePropertySetInterface& other);
    ~FormatCodecInclusivePropertySetInterface() override;

    virtual int count() const;
    // The member at index, null outside 0 .. count - 1; the set keeps it.
    virtual FormatCodecPropertyInterface* member(int index) const;

    FormatCodecPropertyInterface* addMember(const FormatCodecPropertyInterface* property);
    void setMemberAt(int index, const FormatCodecPropertyInterface* property);

private:
    PropertyClones members_;
};

// A property whose value is one choice among its members.
class FormatCodecExclusivePropertySetInterface : public FormatCodecInclusivePropertySetInterface {
public:
    FormatCodecExclusivePropertySetInterface();
    explicit FormatCodecExclusivePropertySetInterface(int capacity);
    FormatCodecExclusivePropertySetInterface(const FormatCodecExclusivePropertySetInterface& other) = default;

    virtual int defaultChoice() const;
    virtual int choice() const;
    virtual void setChoice(int choice);

protected:
    void setDefaultChoice(int choice) { defaultChoice_ = choice; }

private:
    int defaultChoice_;
    int choice_;
};

class FormatCodecIntProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecIntProperty(int minimum, int maximum, int defaultValue);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefault(int& value) const;
    virtual int value() const;
    // Stored only when minimum <= v <= maximum.
    virtual bool setValue(int v);
    virtual void getRange(int& minimum, int& maximum) const;

private:
    int value_;
    int default_;
    int maximum_;
    int minimum_;
};

class FormatCodecDoubleProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecDoubleProperty(const double& minimum, const double& maximum, const double& defaultValue);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefault(double& value) const;
    // Stored only when minimum <= v <= maximum.
    virtual bool setValue(const double& v);
    virtual void getValue(double& value) const;
    virtual void getRange(double& minimum, double& maximum) const;

private:
    double default_;
    double maximum_;
    double minimum_;
    double value_;
};

class FormatCodecStringProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecStringProperty(const StringBuffer& defaultValue, int maximumLength);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefault(StringBuffer& out) const;
    virtual void getValue(StringBuffer& out) const;
    // Stores the text (the maximum length is the codec's to enforce) and
    // answers whether the stored text has data.
    virtual bool setValue(const StringBuffer& text);
    virtual int maximumLength() const;
    virtual int auxiliaryValue() const;

private:
    StringBuffer default_;
    StringBuffer value_;
    int maximumLength_;
    int auxiliaryValue_;
};

class FormatCodecBooleanProperty : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecBooleanProperty(bool defaultValue);
    FormatCodecPropertyInterface* clone() const override;

    bool getDefault(bool& value) const;
    void setValue(bool value);
    void getValue(bool& value) const;

private:
    bool default_;
    bool value_;
};

class FormatCodecChannelOrderProperty : public FormatCodecPropertyInterface {
public:
    // Value 1: the colour channels are stored blue first; any other value: red first.
    explicit FormatCodecChannelOrderProperty(int value);
    FormatCodecChannelOrderProperty(int defaultValue, int value);
    FormatCodecPropertyInterface* clone() const override;

    void getDefault(int& value) const;
    void setChannelOrder(int value);
    void getChannelOrder(int& value) const;
    int channelOrder() const;

private:
    int default_;
    int value_;
};

class FormatCodecDataOrganization : public FormatCodecPropertyInterface {
public:
    enum Organization { NotTiled = 0, Tiled = 1 };

    explicit FormatCodecDataOrganization(int organization);
    FormatCodecPropertyInterface* clone() const override;

    virtual int organization() const;
    virtual bool setOrganization(int organization);
    // Each value when it is at least 1, else its default (-1 when unset).
    virtual bool getTileSize(int& width, int& height) const;
    virtual bool setTileSize(int width, int height);
    virtual bool getStripRows(int& rows) const;
    virtual bool setStripRows(int rows);

protected:
    // For codec subclasses.
    void setDefaultTileSize(int width, int height) { defaultTileWidth_ = width; defaultTileHeight_ = height; }
    void setDefaultStripRows(int rows) { defaultStripRows_ = rows; }

private:
    int tileWidth_, defaultTileWidth_;
    int tileHeight_, defaultTileHeight_;
    int stripRows_, defaultStripRows_;
    int defaultOrganization_;
    int organization_;
};

class FormatCodecAssociation : public FormatCodecPropertyInterface {
public:
    FormatCodecAssociation(int type, int frame);
    FormatCodecPropertyInterface* clone() const override;

    virtual int associationType() const;
    virtual void setAssociationType(int type);
    virtual int associatedFrame() const;
    virtual void setAssociatedFrame(int frame);

private:
    int associationType_;
    int associatedFrame_;
};

class FormatCodecSampleFormatProperty : public FormatCodecPropertyInterface {
public:
    enum SampleFormat { UnsignedInteger = 0, SignedInteger = 1, FloatingPoint = 2 };

    explicit FormatCodecSampleFormatProperty(int value);
    FormatCodecSampleFormatProperty(int defaultValue, int value);
    FormatCodecPropertyInterface* clone() const override;

    void getDefault(int& value) const;
    void setSampleFormat(int value);
    void getSampleFormat(int& value) const;
    int sampleFormat() const;

private:
    int default_;
    int value_;
};

// The no-data value of an image. Its own value type is read with
// dataValueType (valueType stays the property's value type).
class FormatCodecVoidDataProperty : public FormatCodecPropertyInterface {
public:
    enum DataValueType { NoDataValue = 0, Int16Value = 1, Int32Value = 2, FloatValue = 3, DoubleValueType = 4 };

    FormatCodecVoidDataProperty();
    FormatCodecPropertyInterface* clone() const override;

    virtual bool setValueType(int type);
    int dataValueType() const;
    // Each getter and setter works only when the stored value type is its own.
    bool getInt16Value(short& value) const;
    bool setInt16Value(short value);
    bool getInt32Value(int& value) const;
    bool setInt32Value(int value);
    bool getFloatValue(float& value) const;
    bool setFloatValue(float value);
    bool getDoubleValue(double& value) const;
    bool setDoubleValue(double value);

private:
    int dataValueType_;
    unsigned char value_[8];
};

class FormatCodecDateProperty : public FormatCodecPropertyInterface {
public:
    enum DateKind { FullDate = 0, YearAndMonth = 1, YearOnly = 2 };

    FormatCodecDateProperty(const int& year, const int& month, const int& day);
    FormatCodecDateProperty(const int& year, const int& month);
    explicit FormatCodecDateProperty(const int& year);
    FormatCodecPropertyInterface* clone() const override;

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int dateKind() const { return kind_; }
    bool isFullDate() const { return kind_ == FullDate; }
    bool hasMonth() const { return kind_ == FullDate || kind_ == YearAndMonth; }

private:
    int kind_;
    int year_;
    int month_;
    int day_;
};

// A point of 2 or 3 coordinates, real or integer; its form is fixed by the
// first constructor or setter that gives it values.
class FormatCodecPointProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecPointProperty();
    FormatCodecPointProperty(const double& x, const double& y);
    FormatCodecPointProperty(const double& x, const double& y, const double& z);
    FormatCodecPointProperty(const int& x, const int& y);
    FormatCodecPointProperty(const int& x, const int& y, const int& z);
    FormatCodecPropertyInterface* clone() const override;

    virtual bool getIntegerPoint3(int& x, int& y, int& z) const;
    virtual bool getIntegerPoint2(int& x, int& y) const;
    virtual bool getPoint3(double& x, double& y, double& z) const;
    virtual bool getPoint2(double& x, double& y) const;
    virtual bool setIntegerPoint3(int x, int y, int z);
    virtual bool setIntegerPoint2(int x, int y);
    virtual bool setPoint3(double x, double y, double z);
    virtual bool setPoint2(double x, double y);
    virtual int is3D() const;
    virtual int isInteger() const;

private:
    bool hasForm(bool threeD, bool integer) const;
    bool store(bool threeD, bool integer, double x, double y, double z);

    double x_, y_, z_;
    bool isSet_;
    bool is3D_;
    bool isInteger_;
};

// Latitude and longitude, kept in arc-seconds.
class FormatCodecLatLonProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecLatLonProperty();
    FormatCodecPropertyInterface* clone() const override;

    virtual bool getDMS(int& d1, int& m1, double& s1, int& d2, int& m2, double& s2) const;
    virtual bool getDegrees(double& first, double& second) const;
    virtual bool getArcSeconds(double& first, double& second) const;
    virtual bool setDMS(int d1, int m1, double s1, int d2, int m2, double s2);
    virtual bool setDegrees(double first, double second);
    virtual bool setArcSeconds(double first, double second);

private:
    double first_;
    double second_;
    bool isSet_;
};

} // namespace Imbra

#endif
