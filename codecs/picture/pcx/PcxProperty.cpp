/*
 * Keeps the horizontal and vertical resolution of a PCX frame twice, as the general density
 * property and as the 16-bit numbers of the header, and refuses changes that the header could not
 * hold.
 */
#include "codecs/picture/pcx/PcxProperty.h"

#include <cmath>

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {
enum MessageId { kDensityName = 8103, kDensityDescription = 8104 };

// NaN fails the first comparison and is refused too.
bool isWhole16(double value) { return value >= 0 && value <= 65535 && std::floor(value) == value; }
}

// Both values must lie in 0 to 65535, because the casts keep only the low 16 bits.
PcxDensityProperty::PcxDensityProperty(int horizontal, int vertical)
    : FormatCodecDensity(double(horizontal), double(vertical), DotsPerInch),
      horizontal_(static_cast<uint16_t>(horizontal)), vertical_(static_cast<uint16_t>(vertical))
{
    StringBuffer text;
    loadResourceString(kDensityName, text);
    setName(text);
    loadResourceString(kDensityDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* PcxDensityProperty::clone() const { return new PcxDensityProperty(*this); }

bool PcxDensityProperty::setDensity(double x, double y)
{
    // Tested before anything is stored: 300 by 300 passes, while 72.5 is refused and leaves the
    // old density in place.
    if (!isWhole16(x) || !isWhole16(y))
        return false;
    horizontal_ = static_cast<uint16_t>(x);
    vertical_ = static_cast<uint16_t>(y);
    return FormatCodecDensity::setDensity(x, y);
}

bool PcxDensityProperty::setUnit(int unit) { return unit == DotsPerInch && FormatCodecDensity::setUnit(unit); }
int PcxDensityProperty::unitCapability() const { return 1; }
