#ifndef IMBRA_IMAGE_RGBMODEL5B_H
#define IMBRA_IMAGE_RGBMODEL5B_H

// RGB with 5-bit channels in one 16-bit word (RgbColor5b): packing 1 is
// 5-5-5 with an alpha bit, packing 2 is 5-6-5.

#include "imbra/image/ColorModel.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RgbModel5b : public DataModel, public ColorModelInterface {
public:
    // Packing 1, channel order 1.
    RgbModel5b();
    // The packing says whether there is an alpha bit; the flag is not used.
    // The packing is stored unchecked; channel order 1 or 2, else
    // IMBRAException.
    RgbModel5b(bool alpha, int channelOrder, int packing);

    int pixelType() const override { return Data16; }
    int sampleFormat() const override { return PackedFields; }
    int packing() const override { return packing_; }
    int channelOrder() const override { return channelOrder_; }
    DataModel* clone() const override;

    // Kinds 1, 3, 8, 9, and 5 when the target's packing equals this one's.
    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;

private:
    int packing_;
    int channelOrder_;
};

// Every converter from the 5-bit kind reads the packing and channel order
// of its connected input.
class Rgb5bToGray : public PixelMapConverter<Rgb5bToGray, 2, 1, DataModel::Data16, DataModel::Gray> {
public:
    explicit Rgb5bToGray(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int packing_;
    int order_;
};

class Rgb5bToRgb8 : public PixelMapConverter<Rgb5bToRgb8, 2, 4, DataModel::Data16, DataModel::Rgba> {
public:
    explicit Rgb5bToRgb8(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;

private:
    int packing_;
    int order_;
};

// An unknown packing leaves the output pixel unwritten.
class Rgb5bToRgb16f : public PixelMapConverter<Rgb5bToRgb16f, 2, 8, DataModel::Data16, DataModel::Data64> {
public:
    explicit Rgb5bToRgb16f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    int packing_;
    int order_;
};

class Rgb5bToRgb32f : public PixelMapConverter<Rgb5bToRgb32f, 2, 16, DataModel::Data16, DataModel::Data128> {
public:
    explicit Rgb5bToRgb32f(RowProviderInterface* input);
    void map(const uint8_t* in, uint8_t* out) const;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    int packing_;
    int order_;
};

// Bitonal rows to 5-5-5 pixels, channel order 2; the alpha bit is set where
// the bitonal alpha is not 0.
class ConvertToRgb5b : public GrayWideningConverter {
public:
    ConvertToRgb5b(RowProviderInterface* input);
};

} // namespace Imbra

#endif
