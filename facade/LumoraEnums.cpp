/*
 * Turns enumeration values into their printed names, with the overload of ToString picked by the
 * argument's type. The results are string literals, so callers may keep the pointers and must not
 * free them. An enumerator added without its own case here prints as the unknown name.
 */
#include "facade/LumoraEnums.h"

namespace Lumora {

const char* ToString(ColorType value)
{
    switch (value) {
    case ColorType::RgbModel: return "RgbModel";
    case ColorType::PalettedRgbModel: return "PalettedRgbModel";
    case ColorType::GrayModel: return "GrayModel";
    case ColorType::BitonalModel: return "BitonalModel";
    // Also takes numbers cast from outside the enumeration, so the result is never null.
    default: return "UnknownModel";
    }
}

const char* ToString(PixelType value)
{
    switch (value) {
    case PixelType::Bitonal: return "Bitonal";
    case PixelType::Data1: return "Data1";
    case PixelType::Data8: return "Data8";
    case PixelType::Data16: return "Data16";
    case PixelType::Data32: return "Data32";
    case PixelType::Data64: return "Data64";
    case PixelType::Gray: return "Gray";
    case PixelType::PalettedRgb: return "PalettedRgb";
    case PixelType::Rgba: return "Rgba";
    default: return "Unknown";
    }
}

const char* ToString(BitsPerPixel value)
{
    switch (value) {
    case BitsPerPixel::B1: return "B1";
    case BitsPerPixel::B8: return "B8";
    case BitsPerPixel::B16: return "B16";
    case BitsPerPixel::B32: return "B32";
    case BitsPerPixel::B64: return "B64";
    default: return "Unknown";
    }
}

} // namespace Lumora
