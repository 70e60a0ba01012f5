#ifndef IMBRA_IMAGE_RGBGRAYMODEL_H
#define IMBRA_IMAGE_RGBGRAYMODEL_H

// 8-bit gray with an alpha per gray level (0 transparent, 255 opaque).

#include "imbra/image/RgbModel.h"

namespace Imbra {

class RgbGrayModel : public RgbModel {
public:
    // Every level opaque.
    RgbGrayModel();

    int pixelType() const override { return Gray; }
    DataModel* clone() const override;

    // Levels are taken modulo 256.
    int level(int level) const { return levelAlpha_[level & 0xFF]; }
    // Stores the low byte of alpha; answers the level.
    int setLevel(int level, int alpha);
    bool isLevelTransparent(int level) const { return this->level(level) == 0; }
    int setLevelTransparent(int level) { return setLevel(level, 0); }
    bool isLevelOpaque(int level) const { return this->level(level) == 255; }
    int setLevelOpaque(int level) { return setLevel(level, 255); }

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;

protected:
    // For the bitonal model.
    RgbGrayModel(DataModelType kind, DataType dataType);

    uint8_t levelAlpha_[256];
};

// Gray rows to RGB (32 bits when some level is not opaque), palette or
// bitonal (white from 128 on).
class ConvertGrayTo : public ColorConverter {
public:
    ConvertGrayTo(RowProviderInterface* input, int targetKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    RgbColor table_[256];
};

// RGB, palette or bitonal rows to gray; level alphas come from the source.
class ConvertToGray : public ColorConverter {
public:
    ConvertToGray(RowProviderInterface* input, int sourceKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    int order_;
    uint8_t grays_[256];
};

} // namespace Imbra

#endif
