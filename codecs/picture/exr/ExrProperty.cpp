/*
 * Sets up the properties attached to OpenEXR frames: the channel order takes its name and
 * description from string resources, while the other kinds share one neutral set-up in their base
 * constructor.
 */
#include "codecs/picture/exr/ExrProperty.h"

#include <algorithm>

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {
enum MessageId { kChannelOrderName = 26111, kChannelOrderDescription = 26112 };
}

ExrChannelOrderProperty::ExrChannelOrderProperty(int value) : FormatCodecChannelOrderProperty(0, value)
{
    StringBuffer text;
    loadInternalResourceString(kChannelOrderName, text);
    setName(text);
    loadInternalResourceString(kChannelOrderDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* ExrChannelOrderProperty::clone() const
{
    // The constructor loads the texts again, so only the value is passed on.
    return new ExrChannelOrderProperty(channelOrder());
}

EXRValueProperty::EXRValueProperty(Kind kind) : EXRProperty(kind)
{
    setPropertyIdentifier(CodecSpecificProperty);
    setPropertyValueType(NoTypedValue);
    setFlags(false, false);
    setAttributes(-1, -1);
}

EXRChromaticities::EXRChromaticities(const float values[8]) : EXRValueProperty(Chromaticities)
{
    // All eight floats are copied, so the caller's array may be a local.
    std::copy(values, values + 8, values_);
}
