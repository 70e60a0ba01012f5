/*
 * Turns a transparent palette index into a 256-entry alpha table and gives the property its loaded
 * name and description.
 */
#include "codecs/picture/gif/GifProperty.h"

#include <cstring>

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

GifTransparency::GifTransparency(int transparentIndex) : FormatCodecTransparency(PaletteAlpha)
{
    setFlags(false, true);
    setAttributes(1, 1);
    StringBuffer text;
    loadResourceString(GifTransparencyNameText, text);
    setName(text);
    loadResourceString(GifTransparencyDescriptionText, text);
    setDescription(text);
    unsigned char alpha[256];
    std::memset(alpha, 255, sizeof alpha);
    // An index outside 0 to 255, such as -1, writes nothing: the table stays fully opaque and the
    // store in bounds.
    if (transparentIndex >= 0 && transparentIndex < 256)
        alpha[transparentIndex] = 0;
    setPaletteAlpha(alpha);
}

FormatCodecPropertyInterface* GifTransparency::clone() const { return new GifTransparency(*this); }
