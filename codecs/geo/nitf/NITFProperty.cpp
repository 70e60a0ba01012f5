/*
 * Builds NITF metadata values as framework properties. A constructor passes its value to the
 * framework base through NITFPropertyOf, which also records the NITF number, and then calls
 * describe() to load the texts and set the flags and attributes. That call has to sit in the
 * constructor body, because it works on the finished base. Where the framework base takes no
 * value, the class sets a value type of its own or keeps its own fields.
 */
#include "codecs/geo/nitf/NITFProperty.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "imbra/image/DataModel.h"
#include "imbra/image/ImagePixel.h"

using namespace Imbra;

// The length is given explicitly, so a zero byte inside the text does not cut it short. The extra
// byte is the terminator that c_str() supplies: "AB" makes a buffer of 3 bytes.
StringBuffer nitfText(const std::string& text)
{
    const int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX - 1));
    return StringBuffer(length + 1, reinterpret_cast<const unsigned char*>(text.c_str()), StringBuffer::AnsiText);
}

// The base receives the text and its length without the terminator, so "AB" goes in as a 3-byte
// buffer with length 2.
NITFStringProperty::NITFStringProperty(int number, const std::string& value, int nameId, int descriptionId,
                                       bool firstFlag, int secondAttribute, bool textSegment)
    : NITFPropertyOf(number, nitfText(value), static_cast<int>(std::min<size_t>(value.size(), INT_MAX))),
      textSegment_(textSegment)
{
    setValue(nitfText(value));
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFIntProperty::NITFIntProperty(int number, int value, int nameId, int descriptionId, bool firstFlag,
                                 int secondAttribute)
    : NITFPropertyOf(number, value, value, value)
{
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFDoubleProperty::NITFDoubleProperty(int number, double value, int nameId, int descriptionId, bool firstFlag,
                                       int secondAttribute)
    : NITFPropertyOf(number, value, value, value)
{
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFDateTimeProperty::NITFDateTimeProperty(int number, const std::string& text, int nameId, int descriptionId,
                                           bool firstFlag, int secondAttribute)
    : NITFPropertyOf(number), fields_{}
{
    // The framework has no typed value for a date, so callers read the parts through field().
    setPropertyValueType(NoTypedValue);
    // "20240131123045" gives 20, 24, 1, 31, 12, 30, 45. Base 10 is explicit so that "08" is not
    // taken as octal, and a pair without digits, such as "--", reads 0.
    if (text.size() >= 14)
        for (int k = 0; k < 7; ++k)
            fields_[k] = static_cast<int>(std::strtol(text.substr(size_t(2 * k), 2).c_str(), nullptr, 10));
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFColorProperty::NITFColorProperty(int number, int red, int green, int blue, int usage, int nameId, int descriptionId,
                                     bool firstFlag, int secondAttribute)
    : NITFPropertyOf(number, usage)
{
    ImagePixel pixel(DataModel::Rgba);
    // The casts keep the low 8 bits, so components are expected in 0 to 255.
    pixel.value()[0] = static_cast<uint8_t>(red);
    pixel.value()[1] = static_cast<uint8_t>(green);
    pixel.value()[2] = static_cast<uint8_t>(blue);
    pixel.value()[3] = 255;
    setColor(pixel, 0, usage);
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFFileColorProperty::NITFFileColorProperty(int number, int red, int green, int blue, int usage, int nameId,
                                             int descriptionId, bool firstFlag, int secondAttribute)
    : NITFColorProperty(number, red, green, blue, usage, nameId, descriptionId, firstFlag, secondAttribute)
{
    // Must follow the base constructor, since it replaces the identifier set there.
    setPropertyIdentifier(CodecSpecificProperty);
}

// For an image location x is the column and y the row.
NITFPointProperty::NITFPointProperty(int number, double x, double y, int nameId, int descriptionId, bool firstFlag,
                                     int secondAttribute)
    : NITFPropertyOf(number, x, y)
{
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFVoidProperty::NITFVoidProperty(int number, int nameId, int descriptionId, bool firstFlag, int secondAttribute)
    : NITFPropertyOf(number)
{
    setPropertyValueType(NoValue);
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

NITFExclusivePropertySet::NITFExclusivePropertySet(int number, int nameId, int descriptionId, bool firstFlag,
                                                   int secondAttribute)
    : NITFPropertyOf(number)
{
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

// Sets the default along with the choice, so the two cannot drift apart. The member number is
// passed on without a range check.
void NITFExclusivePropertySet::choose(int member)
{
    setDefaultChoice(member);
    setChoice(member);
}

NITFAttachmentLevel::NITFAttachmentLevel(int number, int associationType, int associatedFrame, int nameId,
                                         int descriptionId, bool firstFlag, int secondAttribute)
    : NITFPropertyOf(number, associationType, associatedFrame)
{
    setPropertyIdentifier(CodecSpecificProperty);
    describe(nameId, descriptionId, firstFlag, secondAttribute);
}

// Takes no second attribute: the short describe() keeps the one the framework constructor set.
NITFSampleFormat::NITFSampleFormat(int number, int sampleFormat, int nameId, int descriptionId, bool firstFlag)
    : NITFPropertyOf(number, sampleFormat)
{
    describe(nameId, descriptionId, firstFlag);
}

NITFVoidData::NITFVoidData(int number, int nameId, int descriptionId, bool firstFlag) : NITFPropertyOf(number)
{
    describe(nameId, descriptionId, firstFlag);
}
