#ifndef CODECS_PICTURE_TARGA_TARGAPROPERTY_H
#define CODECS_PICTURE_TARGA_TARGAPROPERTY_H

// Properties of Targa frames.

#include "imbra/codec/FormatCodecProperty.h"

class TargaPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

// Marks an image whose pixels carry alpha.
class TargaTransparency : public Imbra::FormatCodecTransparency {
public:
    TargaTransparency();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

#endif
