/*
 * Gives Targa images with alpha a transparency property of type NoTransparency, whose name and
 * description are loaded from message resources at construction; a clone is a fresh object that
 * loads them again.
 */
#include "codecs/picture/targa/TargaProperty.h"

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {
enum MessageId { kTransparencyName = 13104, kTransparencyDescription = 13105 };
}

TargaTransparency::TargaTransparency() : FormatCodecTransparency(NoTransparency)
{
    StringBuffer text;
    loadResourceString(kTransparencyName, text);
    setName(text);
    loadResourceString(kTransparencyDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* TargaTransparency::clone() const { return new TargaTransparency(); }
