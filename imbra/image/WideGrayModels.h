#ifndef IMBRA_IMAGE_WIDEGRAYMODELS_H
#define IMBRA_IMAGE_WIDEGRAYMODELS_H

// Single-channel gray of 16-bit unsigned integers, half floats and floats.
// No alpha table: every pixel is opaque. Each converts to 8-bit gray and to
// the RGB kind of the same sample width, and is reached from that kind.

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbGrayModel16i : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel16i();
    int pixelType() const override { return Gray16; }
    DataModel* clone() const override { return new RgbGrayModel16i(); }

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;
};

class RgbGrayModel16f : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel16f();
    int pixelType() const override { return GrayHalf; }
    DataModel* clone() const override { return new RgbGrayModel16f(); }

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;
};

class RgbGrayModel32f : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel32f();
    int pixelType() const override { return GrayFloat; }
    DataModel* clone() const override { return new RgbGrayModel32f(); }

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;
};

// 16-bit gray to 16-bit RGB (v, v, v, 65535) or to 8-bit gray v x 255 / 65535.
class ConvertGray16iTo : public ColorConverter {
public:
    ConvertGray16iTo(RowProviderInterface* input, int targetKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    void convertOne(const uint8_t* in, uint8_t* out) const;
};

// Half gray to half RGB (h, h, h, 1) or to 8-bit gray h x 255, clamped.
class ConvertGray16fTo : public ColorConverter {
public:
    ConvertGray16fTo(RowProviderInterface* input, int targetKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    void convertOne(const uint8_t* in, uint8_t* out) const;
};

// Float gray to float RGB (v, v, v, 1) or to 8-bit gray v x 255, clamped.
class ConvertGray32fTo : public ColorConverter {
public:
    ConvertGray32fTo(RowProviderInterface* input, int targetKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    void convertOne(const uint8_t* in, uint8_t* out) const;
};

// The luminance of each colour in the input's channel order. A pixel that
// already is gray of this width stays; any other is read as a colour.
class ConvertToGray16i : public PixelMapConverter<ConvertToGray16i, 8, 2, DataModel::Data64, DataModel::Gray16> {
public:
    explicit ConvertToGray16i(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    int order_;
};

class ConvertToGray16f
    : public PixelMapConverter<ConvertToGray16f, 8, 2, DataModel::Data64, DataModel::GrayHalf> {
public:
    explicit ConvertToGray16f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    int order_;
};

class ConvertToGray32f
    : public PixelMapConverter<ConvertToGray32f, 16, 4, DataModel::Data128, DataModel::GrayFloat> {
public:
    explicit ConvertToGray32f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    int order_;
};

} // namespace Imbra

#endif
