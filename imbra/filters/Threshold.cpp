/*
 * Turns each gray input row into packed bits, most significant bit first. The constructor connects
 * the input as gray and copies the transparency of its 256 levels into a table, so that getNextRow
 * needs one lookup per pixel. Each getNextRow call consumes one input row and visits only the
 * spans reported for it; pixels outside them stay 0.
 */
#include "imbra/filters/Threshold.h"

#include <algorithm>
#include <cstring>

#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"

namespace ImbraFilters {

using namespace Imbra;

Threshold::Threshold(RowProviderInterface* input, unsigned char level)
    : width_(0),
      outputRowBytes_(0),
      height_(0),
      remaining_(0),
      hasTransparentLevels_(false),
      level_(level),
      transparent_(),
      connected_(false)
{
    const RgbGrayModel gray;
    connected_ = connectInput(input, gray);
    if (!connected_)
        return;
    RowProviderInterface* in = this->input(0);
    if (const RgbGrayModel* levels = dynamic_cast<const RgbGrayModel*>(&in->dataModel())) {
        for (int v = 0; v < 256; ++v) {
            transparent_[v] = levels->isLevelTransparent(v);
            hasTransparentLevels_ = hasTransparentLevels_ || transparent_[v];
        }
    }
    BitonalModel bitonal;
    bitonal.setLevel(0, hasTransparentLevels_ ? 0 : 255);
    const Size size = in->size();
    init(size, bitonal);
    width_ = size.width;
    height_ = size.height;
    remaining_ = height_;
    inputRow_.resize(in->rowBytes());
    outputRowBytes_ = rowBytes();
}

void Threshold::getNextRow(DataBuffer& row)
{
    if (!connected_ || remaining_ < 1)
        return;
    input(0)->getNextRow(inputRow_);
    uint8_t* out = row.data();
    // The loop below only sets bits, so the row has to start cleared; the caller's buffer may hold
    // an older row.
    std::memset(out, 0, outputRowBytes_);
    const uint8_t* in = inputRow_.data();
    const int spans = rowSpanCount();
    for (int s = 0; s < spans; ++s) {
        int first = 0, count = 0;
        if (!nextRowSpan(first, count))
            continue;
        const int begin = std::max(first, 0);
        // The sum is formed in 64 bits because first + count could overflow an int; the result
        // fits an int again, being at most width_.
        const int end = std::min<int64_t>(static_cast<int64_t>(first) + count, width_);
        for (int j = begin; j < end; ++j) {
            const uint8_t v = in[j];
            // The comparison is strict: with level 128, a value of 128 stays 0 and 129 sets the
            // bit. Pixel 10 is bit 0x20 of byte 1.
            if (level_ < v && !(hasTransparentLevels_ && transparent_[v]))
                out[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
        }
    }
    resetRowSpans();
    --remaining_;
}

void Threshold::convertPixel(ImagePixel& pixel)
{
    ImageFilter::convertPixel(pixel);
    // Only a pixel that is gray after the base conversion is thresholded; other types leave as
    // that conversion made them.
    if (pixel.pixelType() != DataModel::Gray)
        return;
    const uint8_t bit = level_ < pixel.value()[0] ? 1 : 0;
    setPixel(pixel, DataModel::Bitonal, &bit, 1);
}

} // namespace ImbraFilters
