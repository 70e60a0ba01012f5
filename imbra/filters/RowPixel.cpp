/*
 * Resizes a row by nearest pixel, driven by a table that init prepares. Call init first, then
 * begin with the row pointers, then scaleRow or copyPixel; one init serves many rows of the same
 * lengths. The byte-wide classes copy whole elements, while the one-bit class sets bits in a
 * cleared target and replaces the choice of table for sizes at or above the source.
 */
#include "imbra/filters/RowPixel.h"

#include <cstring>

#include "imbra/image/ColorModel.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

namespace {

// Source bits that count for a picked pixel at positions 0 to 7 of its byte
// (position 0 the most significant bit).
const uint8_t kHalfOrMoreMasks[8] = {0xc0, 0x60, 0x30, 0x18, 0x0c, 0x06, 0x03, 0x03};
const uint8_t kUnderHalfMasks[8] = {0xc0, 0xe0, 0x70, 0x38, 0x1c, 0x3c, 0x0e, 0x03};

} // namespace

void RowPixel::init(int sourceCount, int targetCount)
{
    sourceCount_ = sourceCount;
    targetCount_ = targetCount;
    ratio_ = static_cast<double>(sourceCount) / targetCount;
    // Integer division: 3 to 7 counts as a doubling (7 / 2 = 3), 3 to 5 does not.
    enlargeBy2_ = targetCount / 2 >= sourceCount;
    enlargeBy8_ = targetCount / 8 >= sourceCount;
    if (enlargeBy2_) {
        makeRunTable();
        return;
    }
    steps_.assign(targetCount, 0);
    // From 10 to 4 the ratio is 2.5 and the indices are 0, 3, 5, 8. Pick mode implies a ratio
    // above 0.5, which keeps the last index below sourceCount.
    for (int i = 1; i < targetCount; ++i)
        steps_[i] = static_cast<int>(i * ratio_ + 0.5);
}

void RowPixel::makeRunTable()
{
    const double x = static_cast<double>(targetCount_) / sourceCount_;
    steps_.assign(sourceCount_, 0);
    int64_t sum = 0;
    for (int i = 0; i < sourceCount_; ++i) {
        // Runs are differences of rounded end positions, so rounding errors do not add up and the
        // runs sum to targetCount_: 3 to 7 has ends 2, 5, 7 and runs 2, 3, 2.
        const int64_t end = static_cast<int64_t>(x * (i + 1) + 0.5);
        steps_[i] = static_cast<int>(end - sum);
        sum = end;
    }
}

template <int Bytes>
void RowPixelBytes<Bytes>::copyPixel(int sourceIndex, int targetIndex)
{
    std::memcpy(target_ + static_cast<std::ptrdiff_t>(targetIndex) * Bytes,
                source_ + static_cast<std::ptrdiff_t>(sourceIndex) * Bytes, Bytes);
}

template <int Bytes>
void RowPixelBytes<Bytes>::scaleRow()
{
    uint8_t* out = target_;
    if (!enlargeBy2_) {
        for (int i = 0; i < targetCount_; ++i, out += Bytes)
            std::memcpy(out, source_ + static_cast<std::ptrdiff_t>(steps_[i]) * Bytes, Bytes);
        return;
    }
    const uint8_t* in = source_;
    for (int i = 0; i < sourceCount_; ++i, in += Bytes) {
        const int run = steps_[i];
        // Runs are at least 8 long here, and a one-byte element can be filled by memset.
        if (enlargeBy8_ && Bytes == 1) {
            std::memset(out, *in, run);
            out += run;
        } else {
            for (int k = 0; k < run; ++k, out += Bytes)
                std::memcpy(out, in, Bytes);
        }
    }
}

// The template bodies live in this source file, so each width the header's classes use needs an
// instantiation here.
template class RowPixelBytes<1>;
template class RowPixelBytes<2>;
template class RowPixelBytes<4>;
template class RowPixelBytes<8>;
template class RowPixelBytes<16>;

RowPixelOne::RowPixelOne() : masks_(kHalfOrMoreMasks), copier_(newPixelCopier(DataModel::OneBit, false, nullptr)) {}

RowPixelOne::~RowPixelOne() { delete copier_; }

void RowPixelOne::init(int sourceCount, int targetCount)
{
    RowPixel::init(sourceCount, targetCount);
    // Pick mode looks at neighbours through a mask, which would thicken lines at equal size; runs
    // copy each pixel exactly.
    if (targetCount >= sourceCount && !enlargeBy2_) {
        enlargeBy2_ = true;
        makeRunTable();
    }
    masks_ = targetCount >= sourceCount / 2 ? kHalfOrMoreMasks : kUnderHalfMasks;
}

void RowPixelOne::begin(const void* source, void* target)
{
    RowPixel::begin(source, target);
    // Uses targetCount_, so init must come first; 10 pixels clear 2 bytes.
    std::memset(target_, 0, (static_cast<size_t>(targetCount_) + 7) / 8);
}

void RowPixelOne::copyPixel(int sourceIndex, int targetIndex)
{
    if (bitAt(source_, sourceIndex))
        target_[targetIndex >> 3] |= static_cast<uint8_t>(0x80 >> (targetIndex & 7));
}

void RowPixelOne::scaleRow()
{
    if (!enlargeBy2_) {
        for (int j = 0; j < targetCount_; ++j) {
            const int p = steps_[j];
            if (source_[p >> 3] & masks_[p & 7])
                target_[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
        }
        return;
    }
    ImagePixel white(DataModel::Bitonal);
    white.value()[0] = 1;
    int out = 0;
    int p = 0;
    while (p < sourceCount_) {
        // Skips eight clear pixels at once, but only when all eight lie within the row, as steps_
        // has no entries beyond it. out still advances by their runs.
        if ((p & 7) == 0 && source_[p >> 3] == 0 && p + 8 <= sourceCount_) {
            for (int k = 0; k < 8; ++k)
                out += steps_[p + k];
            p += 8;
            continue;
        }
        if (!bitAt(source_, p)) {
            out += steps_[p++];
            continue;
        }
        // Neighbouring set pixels merge into one fill: source 0110 enlarged to 8 gives a single
        // run of 4 starting at target pixel 2.
        int run = 0;
        while (p < sourceCount_ && bitAt(source_, p))
            run += steps_[p++];
        copier_->fill(target_, out, white, run);
        out += run;
    }
}

RowPixel* newRowPixel(int dataType)
{
    switch (dataType) {
    case DataModel::OneBit:
        return new RowPixelOne();
    case DataModel::EightBit:
        return new RowPixelEight();
    case DataModel::SixteenBit:
        return new RowPixelSixteen();
    case DataModel::ThirtyTwoBit:
        return new RowPixelThirtyTwo();
    case DataModel::SixtyFourBit:
        return new RowPixelSixtyFour();
    case DataModel::OneTwentyEightBit:
        return new RowPixelOneTwentyEight();
    default:
        return nullptr;
    }
}

} // namespace Imbra
