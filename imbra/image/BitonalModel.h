#ifndef IMBRA_IMAGE_BITONALMODEL_H
#define IMBRA_IMAGE_BITONALMODEL_H

// One bit per pixel, most significant bit first, 1 white. Levels 0 (black)
// and 1 (white) of the inherited alpha table hold the two alphas.

#include "imbra/image/RgbGrayModel.h"

namespace Imbra {

class BitonalModel : public RgbGrayModel {
public:
    BitonalModel();

    int pixelType() const override { return Bitonal; }
    DataModel* clone() const override;

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;
};

// Bitonal rows to 32-bit RGBA, a palette of black and white, or gray 0/255.
class ConvertBitonalTo : public ColorConverter {
public:
    ConvertBitonalTo(RowProviderInterface* input, int targetKind);
    // False for a target other than RGB, palette or gray.
    bool isValid() override;
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    RgbColor black_;
    RgbColor white_;
    bool valid_;
};

// Gray rows to bitonal: white from 128 on.
class GrayToBitonal : public ColorConverter {
public:
    explicit GrayToBitonal(RowProviderInterface* input);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
};

} // namespace Imbra

#endif
