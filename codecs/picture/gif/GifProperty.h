#ifndef CODECS_PICTURE_GIF_GIFPROPERTY_H
#define CODECS_PICTURE_GIF_GIFPROPERTY_H

// The properties of a GIF frame: the transparent palette entry of a graphic
// control extension, as a palette alpha table, and the frame's property set.

#include "imbra/codec/FormatCodecProperty.h"

// Message ids of the GIF codec's texts.
enum GifMessageId {
    GifFormatNameText = 5100,
    GifFormatDescriptionText = 5101,
    GifFormatNotesText = 5102,
    GifExtensionText = 5103,
    GifTransparencyNameText = 5104,
    GifTransparencyDescriptionText = 5105
};

class GifTransparency : public Imbra::FormatCodecTransparency {
public:
    // Alpha 255 for every entry but the transparent one, which gets 0.
    explicit GifTransparency(int transparentIndex);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class GifPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

#endif
