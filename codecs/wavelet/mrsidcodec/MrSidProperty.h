#ifndef CODECS_WAVELET_MRSIDCODEC_MRSIDPROPERTY_H
#define CODECS_WAVELET_MRSIDCODEC_MRSIDPROPERTY_H

// The properties of a MrSID frame: the image's geo-reference as a
// correlation (the kit's upper-left pixel centre becomes the outer lower-
// left corner), and the sample format of 16-bit gray images.

#include <cstdint>

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

namespace Sidkit {
class MrSIDImageReader;
}

class MrSidCorrelation : public Imbra::FormatCodecCorrelation {
public:
    // Valid only when the image has geo coordinates of its own (not the
    // kit's implicit default).
    explicit MrSidCorrelation(const Sidkit::MrSIDImageReader& reader);
    Imbra::FormatCodecPropertyInterface* clone() const override;

private:
    const Sidkit::MrSIDImageReader& reader_;
    uint32_t rows_;
    uint32_t columns_;
};

// Unsigned integer samples.
class MrSidSampleFormat : public Imbra::FormatCodecSampleFormatProperty {
public:
    MrSidSampleFormat();
};

// The image's valid correlation and, for 16-bit gray images, the sample format.
class MrSidPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    explicit MrSidPropertySetIterator(const Sidkit::MrSIDImageReader& reader);
};

#endif
