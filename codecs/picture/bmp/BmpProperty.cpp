/*
 * Builds the density and channel-order properties that a BMP frame reports, with names and
 * descriptions taken from the codec's message strings. The density is held to one unit, and clone
 * gives the caller a new object to own.
 */
#include "codecs/picture/bmp/BmpProperty.h"

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kDensityName = 106, kChannelOrderName = 108, kChannelOrderDescription = 109 };

constexpr int kPerCentimetre = 1;

} // namespace

BmpDensityProperty::BmpDensityProperty(double x, double y) : FormatCodecDensity(x, y, kPerCentimetre)
{
    StringBuffer text;
    messageName(text);
    setName(text);
    setDescription(text);
}

FormatCodecPropertyInterface* BmpDensityProperty::clone() const { return new BmpDensityProperty(*this); }

bool BmpDensityProperty::setUnit(int unit) { return unit == kPerCentimetre && FormatCodecDensity::setUnit(unit); }
int BmpDensityProperty::unitCapability() const { return 3; }

// The constructor names the density with this text and a frame compares requested names with it,
// so both must load the same string.
void BmpDensityProperty::messageName(StringBuffer& out) { loadResourceString(kDensityName, out); }

BmpChannelOrderProperty::BmpChannelOrderProperty(int value) : FormatCodecChannelOrderProperty(0, value)
{
    StringBuffer text;
    loadResourceString(kChannelOrderName, text);
    setName(text);
    loadResourceString(kChannelOrderDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* BmpChannelOrderProperty::clone() const { return new BmpChannelOrderProperty(*this); }
