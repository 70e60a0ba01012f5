/*
 * Words the reason an image is refused, by describing the model's pixels and adding what cannot be
 * done with them. Neither public function tests whether the model is really unsupported, so the
 * caller must have decided that already.
 */
#include "facade/ConversionCauses.h"

#include "imbra/image/DataModel.h"

namespace Lumora {

namespace {

// The pixels a model describes, as a user names them: "signed 16-bit
// samples", "floating-point RGB", "16-bit RGB".
std::string pixelsOf(const Imbra::DataModel& model)
{
    using Imbra::DataModel;
    const std::string bits = std::to_string(Imbra::bitsPerPixelOf(model.dataType())) + "-bit";
    // The model kind is tried first because it gives the more specific name. Kinds that mix bits
    // into the text follow the data type, so 24 gives "24-bit RGB".
    switch (model.dataModelType()) {
    case DataModel::KindRgb32f:
    case DataModel::KindRgb16f:
        return "floating-point RGB";
    case DataModel::KindRgb16i:
        return "16-bit RGB";
    case DataModel::KindRgb5:
        return "RGB of 5 bits a channel";
    case DataModel::KindRgb10:
        return "RGB of 10 bits a channel";
    case DataModel::KindGray16i:
        return "16-bit grey";
    case DataModel::KindGray16f:
    case DataModel::KindGray32f:
        return "floating-point grey";
    case DataModel::KindRgb:
        return bits + " RGB";
    case DataModel::KindPalette:
        return bits + " palette pixels";
    case DataModel::KindGray:
        return bits + " grey";
    case DataModel::KindBitonal:
        return "bitonal pixels";
    default:
        break;
    }
    // Reached only by kinds not named above, which are told apart by sample format. With 16 bits,
    // a signed model gives "signed 16-bit samples" and a format not listed here plain "16-bit
    // samples".
    switch (model.sampleFormat()) {
    case DataModel::SignedInteger:
        return "signed " + bits + " samples";
    case DataModel::HalfFloat:
    case DataModel::Float:
        return "floating-point " + bits + " samples";
    default:
        return bits + " samples";
    }
}

} // namespace

std::string unwritableModelCause(const Imbra::DataModel& model)
{
    return pixelsOf(model) + " cannot be written to TIFF";
}

std::string unresampledModelCause(const Imbra::DataModel& model)
{
    return pixelsOf(model) + " cannot be resampled";
}

} // namespace Lumora
