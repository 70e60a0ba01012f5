/*
 * Cuts a box out of a row stream and pads it, or produces rows of a single fill value. For the
 * cut, the constructor discards the input rows above the box and works out one horizontal layout
 * of left fill, copied run and right fill. Each delivered row reuses that layout, or is all fill
 * where the box lies above or below the input. Input rows are consumed strictly in order, so the
 * skipping must be finished before the first row is asked for.
 */
#include "imbra/filters/BoxAlignment.h"

#include <algorithm>

#include "imbra/image/RgbModel.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

AlignToBox::AlignToBox(RowProviderInterface* input, const Offset* origin, const Size* box, ImagePixel fill)
    : origin_(*origin),
      boxSize_(*box),
      rowsDelivered_(0),
      rowsTotal_(box->height),
      leftFill_(0),
      copyTo_(0),
      copyFrom_(0),
      copyCount_(0),
      rightFillStart_(0),
      rightFillCount_(0),
      fill_(fill),
      input_(nullptr)
{
    bool connected;
    if (fill.pixelType() == DataModel::Rgba && input->dataModel().pixelType() == DataModel::PalettedRgb)
        connected = connectInput(input, RgbModel());
    else
        connected = connectInput(input);
    if (!connected) {
        // With a total of 0, getNextRow returns before it touches the null input_ and copier_.
        // init() is not reached either, so size() and dataModel() throw.
        rowsTotal_ = 0;
        return;
    }
    // Fetched from the base because a colour converter may now stand in front of the given input.
    // The parameter hides the method of the same name, hence this->.
    input_ = this->input(0);
    inputSize_ = input_->size();
    init(boxSize_);
    rowBuffer_.resize(input_->rowBytes());
    for (int skipped = 0; skipped < origin_.y && input_->rowsRemaining() > 0; ++skipped)
        input_->getNextRow(rowBuffer_);
    copier_.reset(newPixelCopier(input_->dataModel().dataType(), false, nullptr));

    const int boxWidth = boxSize_.width;
    if (origin_.x < 0) {
        // Widened before negating, since the negative of the smallest int does not fit in an int.
        // The limit covers a box wholly left of the input, which becomes all left fill.
        leftFill_ = static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(origin_.x), boxWidth));
        copyFrom_ = 0;
    } else {
        copyFrom_ = origin_.x;
    }
    copyTo_ = leftFill_;
    // Origin -10, box width 100 and input width 50 give 10 fill pixels, 50 copied and 40 fill
    // pixels from position 60. Origin 30 with box width 15 leaves 20 input pixels, cut to 15, and
    // no right fill.
    if (copyFrom_ < inputSize_.width) {
        copyCount_ = inputSize_.width - copyFrom_;
        if (boxWidth < static_cast<int64_t>(leftFill_) + copyCount_) {
            copyCount_ = boxWidth - leftFill_;
            rightFillCount_ = 0;
        } else {
            rightFillStart_ = leftFill_ + copyCount_;
            rightFillCount_ = boxWidth - leftFill_ - copyCount_;
        }
    } else {
        // The box starts at or beyond the input's right edge, so the right fill takes the full
        // width from position 0.
        copyCount_ = 0;
        rightFillStart_ = 0;
        rightFillCount_ = boxWidth;
    }
}

void AlignToBox::getNextRow(DataBuffer& row)
{
    if (rowsRemaining() < 1)
        return;
    const int64_t source = static_cast<int64_t>(origin_.y) + rowsDelivered_;
    uint8_t* out = row.data();
    // The input is left unread for rows outside it. With origin y = -2, output rows 0 and 1 are
    // fill and row 2 takes input row 0.
    if (source < 0 || source >= inputSize_.height || input_->rowsRemaining() < 1) {
        copier_->fill(out, 0, fill_, boxSize_.width);
    } else {
        input_->getNextRow(rowBuffer_);
        copier_->fill(out, 0, fill_, leftFill_);
        copier_->copy(out, copyTo_, rowBuffer_.data(), copyFrom_, copyCount_);
        copier_->fill(out, rightFillStart_, fill_, rightFillCount_);
    }
    ++rowsDelivered_;
}

// Padding counts as part of the row, so the span is the full box width and does not follow the
// input's spans.
bool AlignToBox::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = boxSize_.width;
    return true;
}

// The model is cloned, so the caller's object need not outlive this one. rowBytes is qualified
// because the member function hides the free one.
BlankSource::BlankSource(Size size, ImagePixel fill, const DataModel* model)
    : width_(size.width),
      rowsRemaining_(size.height),
      rowBytes_(Imbra::rowBytes(size.width, model->dataType())),
      size_(size),
      model_(model->clone()),
      copier_(newPixelCopierFor(model->dataType(), false, nullptr)),
      fill_(fill)
{
}

void BlankSource::getNextRow(DataBuffer& row)
{
    if (rowsRemaining_ < 1)
        return;
    copier_->fill(row.data(), 0, fill_, width_);
    --rowsRemaining_;
}

bool BlankSource::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = width_;
    return true;
}

} // namespace Imbra
