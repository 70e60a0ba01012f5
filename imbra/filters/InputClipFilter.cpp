/*
 * Trims a provider's rows to a destination box: the constructor clips the region and reads past
 * the rows above it, then getNextRow() copies the visible columns of each further row.
 */
#include "imbra/filters/InputClipFilter.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

// The column offset and first row are taken before region is clipped. With bounds 0 to 99 and a
// region from (-10, -5) to (49, 20), 10 columns and 5 rows are skipped, leaving 50 by 21.
InputClipFilter::InputClipFilter(const BoundingBox& bounds, RowProviderInterface* input, BoundingBox& region)
    : copier_(nullptr), delivered_(0), height_(0), columnOffset_(region.minX < 0 ? -region.minX : 0), width_(0),
      valid_(true)
{
    const int firstRow = region.minY;
    BoundingBox clipped;
    if (bounds.intersection(region, clipped)) {
        if (!bounds.contains(region))
            region = clipped;
    } else {
        valid_ = false;
    }
    width_ = region.maxX - region.minX + 1;
    height_ = region.maxY - region.minY + 1;
    if (!connectInput(input))
        throw new ImageFilterException(AsciiStringBuffer("No valid inputs"), 1);
    init(Size(width_, height_));
    copier_ = newPixelCopier(input->dataModel().dataType(), false, nullptr);
    inputRow_.resize(input->rowBytes());
    if (valid_)
        for (int i = firstRow; i < 0 && input->rowsRemaining() > 0; ++i)
            input->getNextRow(inputRow_);
}

InputClipFilter::~InputClipFilter() { delete copier_; }

void InputClipFilter::getNextRow(DataBuffer& row)
{
    ++delivered_;
    input(0)->getNextRow(inputRow_);
    copier_->copy(row.data(), 0, inputRow_.data(), columnOffset_, width_);
}

bool isRegionInside(const Size& image, const Size& region, const Offset& offset)
{
    // Summed in 64 bits, as offset plus width could overflow an int. In a width of 100, offset 90
    // allows 10 columns, not 11.
    const long long lastX = static_cast<long long>(offset.x) + region.width - 1;
    const long long lastY = static_cast<long long>(offset.y) + region.height - 1;
    return offset.x >= 0 && offset.y >= 0 && offset.x < image.width && offset.y < image.height && lastX >= 0 &&
           lastY >= 0 && lastX < image.width && lastY < image.height && region.width > 0 && region.height > 0;
}

} // namespace Imbra
