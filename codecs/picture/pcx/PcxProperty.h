#ifndef CODECS_PICTURE_PCX_PCXPROPERTY_H
#define CODECS_PICTURE_PCX_PCXPROPERTY_H

// Properties of PCX frames.

#include <cstdint>

#include "imbra/codec/FormatCodecProperty.h"

class PcxPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

// The header's two resolutions, in dots per inch.
class PcxDensityProperty : public Imbra::FormatCodecDensity {
public:
    static constexpr int DotsPerInch = 2;

    PcxDensityProperty(int horizontal, int vertical);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    // Only whole numbers that fit the header's 16-bit fields.
    bool setDensity(double x, double y) override;
    bool setUnit(int unit) override;
    int unitCapability() const override;

    uint16_t horizontal() const { return horizontal_; }
    uint16_t vertical() const { return vertical_; }

private:
    uint16_t horizontal_;
    uint16_t vertical_;
};

#endif
