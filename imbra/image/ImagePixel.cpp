/*
 * Resets a pixel's value by turning its type into a byte count and clearing that many leading
 * bytes.
 */
#include "imbra/image/ImagePixel.h"

namespace Imbra {

void ImagePixel::clear()
{
    // Stays 0 for a type without a case, and the memset then changes nothing.
    int bytes = 0;
    switch (pixelType_) {
    case DataModel::Data1:
    case DataModel::Data8:
    case DataModel::Bitonal:
    case DataModel::Gray:
    case DataModel::PalettedRgb: bytes = 1; break;
    case DataModel::Data16: bytes = 2; break;
    case DataModel::Data32:
    case DataModel::Rgba: bytes = 4; break;
    case DataModel::Data64: bytes = 8; break;
    case DataModel::Data128: bytes = 16; break;
    default: break; // the wide gray types keep their value
    }
    std::memset(value_, 0, bytes);
}

} // namespace Imbra
