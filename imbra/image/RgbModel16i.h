#ifndef IMBRA_IMAGE_RGBMODEL16I_H
#define IMBRA_IMAGE_RGBMODEL16I_H

// RGB with four unsigned 16-bit channels in 64-bit containers (RgbColor16i).

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel16i : public DataModel, public ColorModelInterface {
public:
    // 48 bits used (no alpha), channel order 1.
    RgbModel16i();
    // 64 bits used with alpha, 48 without; channel order 1 or 2, else
    // IMBRAException.
    RgbModel16i(bool alpha, int channelOrder);
    // 48 or 64; any other value gives 64. Channel order 1.
    explicit RgbModel16i(int bitsUsedPerPixel);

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

class Rgb16iToGray : public PixelMapConverter<Rgb16iToGray, 8, 1, DataModel::Data64, DataModel::Gray> {
public:
    explicit Rgb16iToGray(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// No model offers this one: 16-bit RGB is not connected where 8-bit RGB is
// required.
class Rgb16iToRgb8 : public PixelMapConverter<Rgb16iToRgb8, 8, 4, DataModel::Data64, DataModel::Rgba> {
public:
    explicit Rgb16iToRgb8(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Gray or bitonal rows to 16-bit RGBA, channel order 1.
class ConvertToRgb16i : public GrayWideningConverter {
public:
    ConvertToRgb16i(RowProviderInterface* input, int sourceKind);
};

} // namespace Imbra

#endif
