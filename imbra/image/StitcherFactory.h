#ifndef IMBRA_IMAGE_STITCHERFACTORY_H
#define IMBRA_IMAGE_STITCHERFACTORY_H

#include "imbra/image/BitonalMovers.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/PixelColumnCopier.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowShearer.h"
#include "imbra/image/RowSplitter.h"
#include "imbra/image/RowStitcher.h"

namespace Imbra {

// Factories of the pixel movers. Each returns a new object that the caller
// owns, or null for a data type outside 0 .. 5 or a kind the family does
// not handle. The key is read only when transparent is true.

// Kinds 0 (left to right), 1 (right to left), 2 and 3 (columns).
RowStitcher* newRowStitcher(int dataType, int kind, bool transparent, const ImagePixel* key);
// Kinds 2 and 3 give column splitters; any other kind a row splitter that
// mirrors the input unless the kind is 0.
RowSplitter* newRowSplitter(int dataType, int kind, bool transparent, const ImagePixel* key);
RowSplitter* newRgbaBlendRowSplitter(bool rightToLeft, int opacity, bool transparent, const ImagePixel* key);
PixelCopier* newPixelCopier(int dataType, bool transparent, const ImagePixel* key);
PixelCopier* newPixelCopierFor(int dataType, bool transparent, const ImagePixel* key);
PixelCopier* newRgbaBlender(int opacity, bool transparent, const ImagePixel* key);
PixelColumnCopier* newPixelColumnCopier(int dataType, int kind);
// 8-bit and 32-bit rows of rowBytes bytes; SIMD classes only for long rows.
RowShearer* newRowShearer(int dataType, int rowBytes, bool preferSimd);
BitonalScanner* newBitonalScanner(int width);

} // namespace Imbra

#endif
