#ifndef IMBRA_FILTERS_RESAMPLEFILTER_H
#define IMBRA_FILTERS_RESAMPLEFILTER_H

// The one entry point that changes the size of a row stream with a filter
// kernel: an optional nearest-pixel pre-scale, a horizontal and a vertical
// kernel pass chosen by the input's pixel kind, and a final nearest-pixel
// scale where the passes stop short of the target. With the fast path,
// work that picking pixels does well enough (small changes, tiny targets,
// the first halvings of large reductions) is not given to a kernel.

#include "imbra/core/Geometry.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

// The provider that delivers input at target size, owning input; input
// itself when the size does not change. Null, with input left untouched and
// still the caller's, when a side of the target or of the input is below 1,
// the kernel is not 0 to 6, the input's pixel kind has no resampler, or a
// void value is given for data that is not 32-bit float. Only the first 32
// bits of voidValue's value are read, as a float. The passes read their first
// rows as they are built: an exception from input deletes input with them.
RowProviderInterface* newResampleFilter(RowProviderInterface* input, const Size& target, int kernel, bool fastPath,
                                        bool keepTransparency, bool keepDataModel, const ImagePixel* voidValue);

// The same for input that is a reduced decode of an image of size
// decodedFrom: the kernel passes place their samples where they fall in
// the full-size image (see placementOfReduction), so that the result comes
// close to resampling the full-size decode. Where a nearest-pixel scale
// comes before the passes, they place their samples as for any input.
RowProviderInterface* newResampleFilter(RowProviderInterface* input, const Size& target, int kernel, bool fastPath,
                                        bool keepTransparency, bool keepDataModel, const ImagePixel* voidValue,
                                        const Size& decodedFrom);

} // namespace Imbra

#endif
