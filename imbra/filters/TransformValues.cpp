/*
 * Rounds doubles into the int range without undefined casts, and picks a converter for generic
 * colour data by trying a fixed list of target models in order.
 */
#include "imbra/filters/TransformValues.h"

#include <cmath>
#include <memory>

#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

namespace {

int saturate(double c)
{
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // ends here and never reaches the cast below.
    if (!(c > -2147483648.0))
        return -2147483647 - 1;
    if (c < 2147483647.0)
        return static_cast<int>(c);
    return 2147483647;
}

} // namespace

int saturatingCeil(double x) { return saturate(std::ceil(x)); }

int saturatingFloor(double x) { return saturate(std::floor(x)); }

// The minimum has no positive twin and stays as it is.
int absInt(int v) { return v < 0 ? static_cast<int>(0u - static_cast<unsigned>(v)) : v; }

RowProviderInterface* convertDataModelForTransform(RowProviderInterface* input)
{
    if (!input || input->dataModel().dataModelType() != DataModel::KindGeneric)
        return input;
    const ColorModelInterface* model = dynamic_cast<const ColorModelInterface*>(&input->dataModel());
    if (!model)
        return input;
    const BitonalModel bitonal;
    const RgbGrayModel gray;
    const RgbPaletteModel palette(256);
    const RgbModel rgba;
    const ColorModelInterface* targets[] = {&bitonal, &gray, &palette, &rgba};
    // The order of the list is the preference: the first model that can be reached wins, even if a
    // later one could be reached too. If the converter cannot be made, the input comes back
    // unconverted.
    for (const ColorModelInterface* target : targets) {
        if (model->canConvertTo(target)) {
            RowProviderInterface* converted = model->getConverterTo(target, input);
            return converted ? converted : input;
        }
    }
    return input;
}

} // namespace Imbra
