#ifndef CODECS_GEO_NITF_NITFPROPERTY_H
#define CODECS_GEO_NITF_NITFPROPERTY_H

// The NITF properties: each a framework property class with the NITFProperty
// mix-in, which holds the NITF property number. Names and descriptions are
// the codec's message texts; every first attribute is 1.

#include <string>
#include <utility>

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/StringBuffer.h"
#include "platform/messages/MessageStrings.h"

class NITFProperty {
public:
    explicit NITFProperty(int number) : number_(number) {}
    virtual ~NITFProperty() = default;
    virtual int number() const { return number_; }

private:
    int number_;
};

// A framework property class with the mix-in, and the naming its
// constructors share.
template <class Base>
class NITFPropertyOf : public Base, public NITFProperty {
protected:
    template <class... Arguments>
    explicit NITFPropertyOf(int number, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), NITFProperty(number)
    {}

    // Name and description texts, the first flag and the second attribute.
    void describe(int nameId, int descriptionId, bool firstFlag, int secondAttribute)
    {
        Imbra::StringBuffer text;
        loadInternalResourceString(nameId, text);
        this->setName(text);
        text = Imbra::StringBuffer();
        loadInternalResourceString(descriptionId, text);
        this->setDescription(text);
        this->setFlags(firstFlag, false);
        this->setAttributes(1, secondAttribute);
    }
    // The same, keeping the framework class's second attribute.
    void describe(int nameId, int descriptionId, bool firstFlag)
    {
        describe(nameId, descriptionId, firstFlag, this->secondAttribute());
    }
};

// The texts of the file: its bytes and a terminator.
Imbra::StringBuffer nitfText(const std::string& text);

class NITFStringProperty : public NITFPropertyOf<Imbra::FormatCodecStringProperty> {
public:
    NITFStringProperty(int number, const std::string& value, int nameId, int descriptionId, bool firstFlag,
                       int secondAttribute, bool textSegment = false);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFStringProperty(*this); }
    // Set for the properties of text segments only.
    bool isTextSegment() const { return textSegment_; }

private:
    bool textSegment_;
};

class NITFIntProperty : public NITFPropertyOf<Imbra::FormatCodecIntProperty> {
public:
    NITFIntProperty(int number, int value, int nameId, int descriptionId, bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFIntProperty(*this); }
};

class NITFDoubleProperty : public NITFPropertyOf<Imbra::FormatCodecDoubleProperty> {
public:
    NITFDoubleProperty(int number, double value, int nameId, int descriptionId, bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFDoubleProperty(*this); }
};

// A date and time laid out CCYYMMDDhhmmss: seven two-digit numbers, all 0
// for a text of fewer than 14 characters.
class NITFDateTimeProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    enum Field { Century = 0, Year, Month, Day, Hour, Minute, Second };

    NITFDateTimeProperty(int number, const std::string& text, int nameId, int descriptionId, bool firstFlag,
                         int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFDateTimeProperty(*this); }
    int field(Field which) const { return fields_[which]; }

private:
    int fields_[7];
};

// A colour (R, G, B and alpha 255) with its usage (1 foreground, 2 background).
class NITFColorProperty : public NITFPropertyOf<Imbra::FormatCodecColorProperty> {
public:
    NITFColorProperty(int number, int red, int green, int blue, int usage, int nameId, int descriptionId,
                      bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFColorProperty(*this); }
};

// The file's background colour: a colour property known by its name, not
// by the framework's colour identifier.
class NITFFileColorProperty : public NITFColorProperty {
public:
    NITFFileColorProperty(int number, int red, int green, int blue, int usage, int nameId, int descriptionId,
                          bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFFileColorProperty(*this); }
};

class NITFPointProperty : public NITFPropertyOf<Imbra::FormatCodecPointProperty> {
public:
    NITFPointProperty(int number, double x, double y, int nameId, int descriptionId, bool firstFlag,
                      int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFPointProperty(*this); }
};

// A name and a description, nothing else: a member of an exclusive set.
class NITFVoidProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    NITFVoidProperty(int number, int nameId, int descriptionId, bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFVoidProperty(*this); }
};

// Members and the chosen one, which is also the default choice.
class NITFExclusivePropertySet : public NITFPropertyOf<Imbra::FormatCodecExclusivePropertySetInterface> {
public:
    NITFExclusivePropertySet(int number, int nameId, int descriptionId, bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFExclusivePropertySet(*this); }
    void choose(int member);
};

class NITFAttachmentLevel : public NITFPropertyOf<Imbra::FormatCodecAssociation> {
public:
    NITFAttachmentLevel(int number, int associationType, int associatedFrame, int nameId, int descriptionId,
                        bool firstFlag, int secondAttribute);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFAttachmentLevel(*this); }
};

class NITFSampleFormat : public NITFPropertyOf<Imbra::FormatCodecSampleFormatProperty> {
public:
    NITFSampleFormat(int number, int sampleFormat, int nameId, int descriptionId, bool firstFlag);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFSampleFormat(*this); }
};

// The pad (no-data) value; its value type and value are set afterwards.
class NITFVoidData : public NITFPropertyOf<Imbra::FormatCodecVoidDataProperty> {
public:
    NITFVoidData(int number, int nameId, int descriptionId, bool firstFlag);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFVoidData(*this); }
};

#endif
