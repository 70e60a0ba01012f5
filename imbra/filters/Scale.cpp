/*
 * Pulls rows from the input and hands out one resized row for each getNextRow call. The
 * constructor fixes the ratio, the fetcher and the bitonal step. Each call then works out the
 * source row it needs, moves the input forward to it and writes the output. The input can only
 * move forwards, and lastRead_ is the index of the last row consumed, read or skipped.
 */
#include "imbra/filters/Scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imbra/image/RowComposer.h"


namespace Imbra {

Scale::Scale(RowProviderInterface* input, const Size& target)
    : fetcher_(nullptr),
      composer_(nullptr),
      sourceHeight_(0),
      ratio_(0.0),
      lastRead_(-1),
      delivered_(0),
      targetHeight_(0),
      orStep_(0),
      connected_(false),
      bitonalReduction_(false)
{
    if (target.width < 1 || target.height < 1)
        return;
    connected_ = connectInput(input);
    init(target);
    RowProviderInterface* in = this->input(0);
    inputRow_.resize(in->rowBytes());
    composer_ = dynamic_cast<RowComposer*>(in);
    const Size source = in->size();
    const int dataType = in->dataModel().dataType();
    if (source.width != target.width) {
        fetcher_ = newRowPixel(dataType);
        if (fetcher_)
            fetcher_->init(source.width, target.width);
    }
    sourceHeight_ = source.height;
    targetHeight_ = target.height;
    ratio_ = static_cast<double>(sourceHeight_) / targetHeight_;
    if (dataModel().dataModelType() == DataModel::KindBitonal && targetHeight_ < sourceHeight_) {
        bitonalReduction_ = true;
        const int l = sourceHeight_ / targetHeight_;
        // The whole number of source rows per output row picks the spacing of the ORed rows: 1
        // gives 0 and 2 gives 1, which both use every row; 3 to 10 give 2, 11 to 50 give 5, and
        // more give 10.
        orStep_ = l <= 2 ? l - 1 : l <= 10 ? 2 : l <= 50 ? 5 : 10;
        if (!fetcher_) {
            fetcher_ = newRowPixel(dataType);
            fetcher_->init(source.width, source.width);
        }
    }
}

Scale::~Scale() { delete fetcher_; }

int Scale::sourceRowOf(int y) const
{
    // The added half aims at the centre of the output row: 10 source rows into 4 give a ratio of
    // 2.5, so output rows 0 to 3 take source rows 1, 3, 6 and 8.
    const int s = static_cast<int>(std::floor((y + 0.5) * ratio_));
    return std::min(s, sourceHeight_ - 1);
}

void Scale::readRow()
{
    input(0)->getNextRow(inputRow_);
    ++lastRead_;
}

void Scale::skipOneRow()
{
    if (composer_) {
        composer_->skipRow();
        ++lastRead_;
    } else {
        readRow();
    }
}

void Scale::getNextRow(DataBuffer& row)
{
    if (delivered_ >= targetHeight_)
        return;
    const int s = sourceRowOf(delivered_);
    if (!bitonalReduction_) {
        if (composer_) {
            while (lastRead_ < s - 1)
                skipOneRow();
        }
        // When the height grows, s repeats; nothing is read then, and inputRow_ still holds the
        // row to be written again.
        while (lastRead_ < s)
            readRow();
        if (fetcher_) {
            fetcher_->begin(inputRow_.data(), row.data());
            fetcher_->scaleRow();
        } else {
            std::memcpy(row.data(), inputRow_.data(), std::min(inputRow_.length(), row.length()));
        }
    } else {
        fetcher_->begin(inputRow_.data(), row.data());
        // With 100 rows into 10 the step is 2: output row 0 reads rows 0, 2 and 4, skips 1 and 3,
        // and ends with its centre row 5.
        for (int r = lastRead_ + 1; r < s; ++r) {
            if (orStep_ == 0 || r % orStep_ == 0) {
                readRow();
                fetcher_->scaleRow();
            } else {
                skipOneRow();
            }
        }
        if (lastRead_ < s) {
            readRow();
            fetcher_->scaleRow();
        }
    }
    ++delivered_;
}

RowProviderInterface* newScaleFilter(RowProviderInterface* input, const Size& target)
{
    if (!input || target.width < 1 || target.height < 1)
        return nullptr;
    const Size source = input->size();
    if (source.width < 1 || source.height < 1)
        return nullptr;
    return new Scale(input, target);
}

} // namespace Imbra
