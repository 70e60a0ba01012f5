#ifndef IMBRA_IMAGE_RGBMODEL_H
#define IMBRA_IMAGE_RGBMODEL_H

// 8-bit-per-channel RGB in 32-bit containers, with or without alpha, in
// either channel order; the display model the other kinds convert to, and
// the base of the palette, gray and bitonal models.

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel : public DataModel, public ColorModelInterface {
public:
    // 32 bits used, channel order 1: the library's 8-bit RGBA.
    RgbModel();
    // 32 bits used with alpha, 24 without; channel order 1 or 2, else
    // IMBRAException.
    RgbModel(bool alpha, int channelOrder);
    // 24 or 32; any other value gives 32. Channel order 1.
    explicit RgbModel(int bitsUsedPerPixel);

    int pixelType() const override { return Rgba; }
    int channelOrder() const override { return channelOrder_; }
    DataModel* clone() const override;

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;

protected:
    // For the derived models: bits used from the data type, or given;
    // channel order 1, sample format 3.
    RgbModel(DataModelType kind, DataType dataType);
    RgbModel(DataModelType kind, DataType dataType, int bitsUsedPerPixel);

    int channelOrder_;
};

// 8-bit RGB to 8-bit gray by the library's luminance; alpha is dropped.
class RgbToGray : public ColorConverter {
public:
    explicit RgbToGray(RowProviderInterface* input);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    int order_;
};

// 8-bit RGB to half-float RGBA, red first; all four bytes are converted.
class Rgb8ToRgb16f : public ColorConverter {
public:
    explicit Rgb8ToRgb16f(RowProviderInterface* input);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    void convertOne(const uint8_t* in, uint8_t* out) const;
    int order_;
};

// 8-bit RGB to float RGBA, red first; all four bytes are converted.
class Rgb8ToRgb32f : public ColorConverter {
public:
    explicit Rgb8ToRgb32f(RowProviderInterface* input);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    void convertOne(const uint8_t* in, uint8_t* out) const;
    int order_;
};

// Palette, gray or bitonal rows to 8-bit RGBA through a table of 256
// colours read from the source model once.
class ConvertToRgb : public ColorConverter {
public:
    ConvertToRgb(RowProviderInterface* input, int sourceKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    RgbColor table_[256];
};

} // namespace Imbra

#endif
