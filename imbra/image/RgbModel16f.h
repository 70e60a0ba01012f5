#ifndef IMBRA_IMAGE_RGBMODEL16F_H
#define IMBRA_IMAGE_RGBMODEL16F_H

// RGB with four half-float channels in 64-bit containers (RgbColor16f).

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel16f : public DataModel, public ColorModelInterface {
public:
    // 64 bits used, channel order 1, sample format 5.
    RgbModel16f();
    // 64 bits used with alpha, 48 without; sample format 5; channel order 1
    // or 2, else IMBRAException.
    RgbModel16f(bool alpha, int channelOrder);
    // 48 or 64; any other value gives 64. Channel order 1, sample format 3.
    explicit RgbModel16f(int bitsUsedPerPixel);

    int pixelType() const override { return Data64; }
    int channelOrder() const override { return channelOrder_; }
    DataModel* clone() const override;

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;

private:
    int channelOrder_;
};

// Half RGB to 8-bit gray: the luminance times 255, clamped to 0 .. 255.
class Rgb16fToGray : public PixelMapConverter<Rgb16fToGray, 8, 1, DataModel::Data64, DataModel::Gray> {
public:
    explicit Rgb16fToGray(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Half RGB to float RGBA of the same values, red first.
class Rgb16fToRgb32f : public PixelMapConverter<Rgb16fToRgb32f, 8, 16, DataModel::Data64, DataModel::Data128> {
public:
    explicit Rgb16fToRgb32f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Gray or bitonal rows to half RGBA, channel order 1.
class ConvertToRgb16f : public GrayWideningConverter {
public:
    ConvertToRgb16f(RowProviderInterface* input, int sourceKind);
};

} // namespace Imbra

#endif
