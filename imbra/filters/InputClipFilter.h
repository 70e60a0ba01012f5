#ifndef IMBRA_FILTERS_INPUTCLIPFILTER_H
#define IMBRA_FILTERS_INPUTCLIPFILTER_H

#include "imbra/core/Geometry.h"
#include "imbra/filters/ImageFilter.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class PixelCopier;

// Cuts a provider's rows down to the part that falls inside a destination:
// bounds is the destination's box, region the box the input's rows would
// cover in it. The constructor clips region in place; the caller writes at
// the clipped region. A region that misses the destination gives a filter
// that is not valid.
class InputClipFilter : public ImageFilter {
public:
    // Takes ownership of input.
    InputClipFilter(const BoundingBox& bounds, RowProviderInterface* input, BoundingBox& region);
    ~InputClipFilter() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return height_ - delivered_; }
    bool isValid() override { return valid_; }

private:
    DataBuffer inputRow_;
    PixelCopier* copier_;
    int delivered_;
    int height_;
    int columnOffset_;
    int width_;
    bool valid_;
};

// True when the region at offset lies wholly inside the image; a region
// without pixels never does.
bool isRegionInside(const Size& image, const Size& region, const Offset& offset);

} // namespace Imbra

#endif
