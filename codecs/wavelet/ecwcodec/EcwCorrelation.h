#ifndef CODECS_WAVELET_ECWCODEC_ECWCORRELATION_H
#define CODECS_WAVELET_ECWCODEC_ECWCORRELATION_H

// The geo-reference of an ECW file's header: its upper-left origin and cell
// sizes become the outer lower-left corner and pixel size, its datum and
// projection the coordinate-system text ("RAW RAW" for a file without them).

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

struct EcwFileInfo;

class EcwCorrelation : public Imbra::FormatCodecCorrelation {
public:
    explicit EcwCorrelation(const EcwFileInfo& info);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

private:
    Imbra::AsciiStringBuffer text_;
};

class EcwPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {};

#endif
