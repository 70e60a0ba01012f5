#ifndef IMBRA_FILTERS_BOXALIGNMENT_H
#define IMBRA_FILTERS_BOXALIGNMENT_H

// The last stage of a transform: a box of the output's size cut out of the
// input's pixel coordinates, padded with the fill wherever it leaves the
// input; and rows of one pixel value for outputs that show no source.

#include <memory>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/PixelCopier.h"

namespace Imbra {

class AlignToBox : public ImageFilter {
public:
    // origin is the box's top-left corner in the input (may be negative).
    // An RGBA fill turns a palette input into 8-bit RGBA.
    AlignToBox(RowProviderInterface* input, const Offset* origin, const Size* box, ImagePixel fill);

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsTotal_ - rowsDelivered_; }
    bool nextRowSpan(int& first, int& count) override;
    int rowSpanCount() override { return 1; }

private:
    Offset origin_;
    Size boxSize_;
    Size inputSize_;
    int rowsDelivered_;
    int rowsTotal_;
    int leftFill_;
    int copyTo_;
    int copyFrom_;
    int copyCount_;
    int rightFillStart_;
    int rightFillCount_;
    DataBuffer rowBuffer_;
    ImagePixel fill_;
    std::unique_ptr<PixelCopier> copier_;
    RowProviderInterface* input_;
};

class BlankSource : public RowProviderInterface {
public:
    BlankSource(Size size, ImagePixel fill, const DataModel* model);

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }
    Size size() override { return size_; }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return rowBytes_; }
    bool isValid() override { return true; }

private:
    int width_;
    int rowsRemaining_;
    int rowBytes_;
    Size size_;
    std::unique_ptr<DataModel> model_;
    std::unique_ptr<PixelCopier> copier_;
    ImagePixel fill_;
};

} // namespace Imbra

#endif
