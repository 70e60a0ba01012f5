/*
 * Supplies the channel order property of Radiance frames, with its texts loaded by message id.
 */
#include "codecs/picture/hdr/HdrProperty.h"

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {
enum MessageId { kChannelOrderName = 29105, kChannelOrderDescription = 29106 };
}

HdrChannelOrderProperty::HdrChannelOrderProperty() : FormatCodecChannelOrderProperty(0, 0)
{
    StringBuffer text;
    loadInternalResourceString(kChannelOrderName, text);
    setName(text);
    loadInternalResourceString(kChannelOrderDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* HdrChannelOrderProperty::clone() const
{
    // The constructor loads both texts again, so the channel order is the only value carried over
    // from this object.
    HdrChannelOrderProperty* copy = new HdrChannelOrderProperty();
    copy->setChannelOrder(channelOrder());
    return copy;
}
