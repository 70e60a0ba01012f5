#ifndef FACADE_LUMORAENUMS_H
#define FACADE_LUMORAENUMS_H

// The enumerations of the engine's public classes, with the names the host
// programs print.

namespace Lumora {

enum class ColorType { RgbModel = 0, PalettedRgbModel = 1, GrayModel = 2, BitonalModel = 3, UnknownModel = 4 };

enum class PixelType {
    Bitonal = 0, Data1 = 1, Data8 = 2, Data16 = 3, Data32 = 4, Data64 = 5,
    Gray = 6, PalettedRgb = 7, Rgba = 8, Unknown = 9
};

enum class BitsPerPixel { B1 = 0, B8 = 1, B16 = 2, B32 = 3, B64 = 4, Unknown = 5 };

// The member's name ("RgbModel", "Rgba", "B32", ...).
const char* ToString(ColorType value);
const char* ToString(PixelType value);
const char* ToString(BitsPerPixel value);

} // namespace Lumora

#endif
