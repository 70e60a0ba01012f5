#ifndef IMBRA_CODEC_TABFILE_H
#define IMBRA_CODEC_TABFILE_H

// The .tab file: control points in text beside an image, one a line, each
// "(world x, world y) (pixel column, pixel row)".

#include "imbra/codec/CompanionFiles.h"

class FormatCodecTabCorrelation : public Imbra::FormatCodecExternalCorrelationBase {
public:
    // For reading the image's ".tab" companion: valid when it exists and may
    // be read.
    FormatCodecTabCorrelation(const Imbra::ImageFormatCodec* codec, const Imbra::FileSpecifier& image,
                              Imbra::CompanionFileResolverInterface* resolver);
    FormatCodecTabCorrelation(const FormatCodecTabCorrelation& other) = default;
    FormatCodecTabCorrelation* clone() const override;

    // Reads the control points (files up to 1,048,575 bytes, at most 100
    // points) and derives position and pixel size from them. Valid only when
    // the points determine a scale in both x and y.
    void read() override;
};

#endif
