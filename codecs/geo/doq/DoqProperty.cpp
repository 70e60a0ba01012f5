/*
 * Builds the property objects that a DOQ frame hands out and makes them copyable through clone().
 * Most constructors pass their values up to DoqPropertyOf, which loads name and description with
 * doqMessageText and sets flags and attributes; the two correlation classes stand outside that
 * template and load their texts themselves. The clone() methods copy-construct the concrete type,
 * so a copy taken through a base pointer keeps the fields of its own class.
 */
#include "codecs/geo/doq/DoqProperty.h"

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId {
    kPrimaryCorrelationName = 16177,
    kPrimaryCorrelationDescription = 16178,
    kCorrelationSetName = 16187,
    kCorrelationSetDescription = 16188,
    kSecondaryCorrelationName = 16189,
    kSecondaryCorrelationDescription = 16190
};

} // namespace

StringBuffer doqMessageText(int id)
{
    StringBuffer text;
    loadInternalResourceString(id, text);
    return text;
}

// The framework property takes the text and its length as separate arguments. firstFlag is left to
// the caller, whereas the number classes fix it at true and the date, angle and point classes at
// false.
DoqStringProperty::DoqStringProperty(int number, const std::string& value, DoqTexts texts, bool firstFlag)
    : DoqPropertyOf(number, texts, firstFlag, AsciiStringBuffer(value.c_str()), static_cast<int>(value.size()))
{
}

FormatCodecPropertyInterface* DoqStringProperty::clone() const { return new DoqStringProperty(*this); }

DoqIntProperty::DoqIntProperty(int number, int value, DoqTexts texts)
    : DoqPropertyOf(number, texts, true, value, value, value)
{
}

FormatCodecPropertyInterface* DoqIntProperty::clone() const { return new DoqIntProperty(*this); }

DoqDoubleProperty::DoqDoubleProperty(int number, double value, DoqTexts texts)
    : DoqPropertyOf(number, texts, true, value, value, value)
{
}

FormatCodecPropertyInterface* DoqDoubleProperty::clone() const { return new DoqDoubleProperty(*this); }

DoqDateProperty::DoqDateProperty(int number, int year, int month, int day, DoqTexts texts)
    : DoqPropertyOf(number, texts, false, year, month, day)
{
}

DoqDateProperty::DoqDateProperty(int number, int year, int month, DoqTexts texts)
    : DoqPropertyOf(number, texts, false, year, month)
{
}

FormatCodecPropertyInterface* DoqDateProperty::clone() const { return new DoqDateProperty(*this); }

DoqInternalLatLong::DoqInternalLatLong(int number, const DoqAngle& latitude, const DoqAngle& longitude,
                                       DoqTexts texts)
    : DoqPropertyOf(number, texts, false)
{
    // The base starts without coordinates and is filled here; angles that setDMS refuses still
    // leave a named and numbered property.
    setDMS(latitude.degrees, latitude.minutes, latitude.seconds, longitude.degrees, longitude.minutes,
           longitude.seconds);
}

FormatCodecPropertyInterface* DoqInternalLatLong::clone() const { return new DoqInternalLatLong(*this); }

DoqCoordinatePair::DoqCoordinatePair(int number, const Point2d& point, DoqTexts texts)
    : DoqPropertyOf(number, texts, false, point.x, point.y)
{
}

FormatCodecPropertyInterface* DoqCoordinatePair::clone() const { return new DoqCoordinatePair(*this); }

// --- correlations

DoqCorrelation::DoqCorrelation(Datum datum) : hasCoordinateSystemText_(false)
{
    setName(doqMessageText(datum == Primary ? kPrimaryCorrelationName : kSecondaryCorrelationName));
    setDescription(
        doqMessageText(datum == Primary ? kPrimaryCorrelationDescription : kSecondaryCorrelationDescription));
}

// Copies the base and both fields by hand, and clone() relies on it: a field added to the class
// but not here would be lost from the copies that property sets keep.
DoqCorrelation::DoqCorrelation(const DoqCorrelation& other)
    : FormatCodecCorrelation(other), coordinateSystemText_(other.coordinateSystemText_),
      hasCoordinateSystemText_(other.hasCoordinateSystemText_)
{
}

FormatCodecPropertyInterface* DoqCorrelation::clone() const { return new DoqCorrelation(*this); }
bool DoqCorrelation::hasCoordinateSystemText() const { return hasCoordinateSystemText_; }
void DoqCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }

void DoqCorrelation::setCoordinateSystemText(const StringBuffer& text)
{
    coordinateSystemText_.assign(text);
    // The flag is kept apart from the text, so that a text set to nothing still differs from one
    // that was not set.
    hasCoordinateSystemText_ = true;
}

DoqCorrelationSet::DoqCorrelationSet()
{
    setName(doqMessageText(kCorrelationSetName));
    setDescription(doqMessageText(kCorrelationSetDescription));
}

FormatCodecPropertyInterface* DoqCorrelationSet::clone() const { return new DoqCorrelationSet(*this); }
