#ifndef CODECS_PICTURE_HDR_HDRPROPERTY_H
#define CODECS_PICTURE_HDR_HDRPROPERTY_H

// The one property of Radiance frames: colour channels in normal order.

#include "imbra/codec/FormatCodecProperty.h"

class HdrChannelOrderProperty : public Imbra::FormatCodecChannelOrderProperty {
public:
    HdrChannelOrderProperty();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

#endif
