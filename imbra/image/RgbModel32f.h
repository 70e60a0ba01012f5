#ifndef IMBRA_IMAGE_RGBMODEL32F_H
#define IMBRA_IMAGE_RGBMODEL32F_H

// RGB with four float channels in 128-bit containers (RgbColor32f); values
// are nominally 0 .. 1 and not limited.

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel32f : public DataModel, public ColorModelInterface {
public:
    // 128 bits used, channel order 1.
    RgbModel32f();
    // 128 bits used with alpha, 96 without; channel order 1 or 2, else
    // IMBRAException.
    RgbModel32f(bool alpha, int channelOrder);
    // 96 or 128; any other value gives 128. Channel order 1.
    explicit RgbModel32f(int bitsUsedPerPixel);

    int pixelType() const override { return Data128; }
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

// Float RGB to 8-bit gray: the luminance times 255, clamped to 0 .. 255.
class Rgb32fToGray : public PixelMapConverter<Rgb32fToGray, 16, 1, DataModel::Data128, DataModel::Gray> {
public:
    explicit Rgb32fToGray(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Float RGB to half RGB, blue first (channel order 2); alpha when the
// input has one.
class Rgb32fToRgb16f : public PixelMapConverter<Rgb32fToRgb16f, 16, 8, DataModel::Data128, DataModel::Data64> {
public:
    explicit Rgb32fToRgb16f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Gray or bitonal rows to float RGBA, channel order 1.
class ConvertToRgb32f : public GrayWideningConverter {
public:
    ConvertToRgb32f(RowProviderInterface* input, int sourceKind);
};

} // namespace Imbra

#endif
