#ifndef IMBRA_IMAGE_RGBMODEL10_H
#define IMBRA_IMAGE_RGBMODEL10_H

// RGB with three 10-bit channels and a 2-bit alpha in one 32-bit word
// (RgbColor10).

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel10 : public DataModel, public ColorModelInterface {
public:
    // 32 bits used, channel order 1.
    RgbModel10();
    // 32 bits used with alpha, 30 without; channel order 1 or 2, else
    // IMBRAException.
    RgbModel10(bool alpha, int channelOrder);
    // 30 or 32; any other value gives 32. Channel order 1.
    explicit RgbModel10(int bitsUsedPerPixel);

    int pixelType() const override { return Data32; }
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

class Rgb10ToGray : public PixelMapConverter<Rgb10ToGray, 4, 1, DataModel::Data32, DataModel::Gray> {
public:
    explicit Rgb10ToGray(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

class Rgb10ToRgb8 : public PixelMapConverter<Rgb10ToRgb8, 4, 4, DataModel::Data32, DataModel::Rgba> {
public:
    explicit Rgb10ToRgb8(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

class Rgb10ToRgb16f : public PixelMapConverter<Rgb10ToRgb16f, 4, 8, DataModel::Data32, DataModel::Data64> {
public:
    explicit Rgb10ToRgb16f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

class Rgb10ToRgb32f : public PixelMapConverter<Rgb10ToRgb32f, 4, 16, DataModel::Data32, DataModel::Data128> {
public:
    explicit Rgb10ToRgb32f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int order_;
};

// Gray or bitonal rows to 10-bit RGB with alpha, channel order 1.
class ConvertToRgb10 : public GrayWideningConverter {
public:
    ConvertToRgb10(RowProviderInterface* input, int sourceKind);
};

} // namespace Imbra

#endif
