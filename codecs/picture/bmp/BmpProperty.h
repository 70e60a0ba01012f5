#ifndef CODECS_PICTURE_BMP_BMPPROPERTY_H
#define CODECS_PICTURE_BMP_BMPPROPERTY_H

// The properties of BMP frames: the density in pixels per centimetre and the
// channel order of the pixels delivered.

#include "imbra/codec/FormatCodecProperty.h"

class BmpPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

// A density whose unit is always 1 (per centimetre).
class BmpDensityProperty : public Imbra::FormatCodecDensity {
public:
    BmpDensityProperty(double x, double y);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Refuses every unit but 1.
    bool setUnit(int unit) override;
    int unitCapability() const override;

    // The name (and description) the codec gives its density.
    static void messageName(Imbra::StringBuffer& out);
};

class BmpChannelOrderProperty : public Imbra::FormatCodecChannelOrderProperty {
public:
    explicit BmpChannelOrderProperty(int value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

#endif
