/*
 * Inverts one wavelet level by lifting, holding just the rows that a pair of output rows depends
 * on. row() maps a row to its pair; start() fills the state for the first pair, and later pairs
 * reuse the even and high rows that finishPair() fetched ahead. The fetch functions interleave low
 * and high coefficients into window-wide rows, update() and predict() combine these vertically,
 * and horizontal() turns each result into an output row. The window and its index_ and high_
 * tables, set once in the constructor, fix the layout of the rows in between.
 */
#include "codecs/wavelet/mrsid/mg3/decode/PipeSeg.h"

#include <algorithm>
#include <utility>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/DecodeBase.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3Lifting.h"

namespace Sidkit {

namespace {

// Whole-sample symmetric extension of positions 0 .. size - 1.
int64_t mirrored(int64_t position, uint32_t size)
{
    // A single position would give a period of 0, which the remainder below cannot take.
    if (size == 1)
        return 0;
    // Neither edge sample is repeated: with size 5 the period is 8, so -1 becomes 7 and folds to
    // 1, and 5 folds to 3. The period is even, so folding keeps the parity, and a high position is
    // mirrored to a high one.
    const int64_t period = 2 * (int64_t(size) - 1);
    position %= period;
    if (position < 0)
        position += period;
    return position >= int64_t(size) ? period - position : position;
}

void resizeRows(std::vector<std::vector<int32_t>>& rows, uint16_t bands, size_t length)
{
    rows.assign(bands, std::vector<int32_t>(length, 0));
}

// Subtracts from an even row what mg3Rne4 makes of the high rows on either side. The sum is formed
// in 64 bits, so two large 32-bit values cannot overflow it before mg3Coefficient is applied.
void update(int32_t* even, const int32_t* before, const int32_t* after, size_t count)
{
    for (size_t t = 0; t < count; ++t)
        even[t] = mg3Coefficient(int64_t(even[t]) - mg3Rne4(int64_t(before[t]) + after[t]));
}

// Both even rows must have been through update() first, as the odd row is built from their
// reconstructed values.
void predict(int32_t* odd, const int32_t* high, const int32_t* above, const int32_t* below, size_t count)
{
    for (size_t t = 0; t < count; ++t)
        odd[t] = mg3Coefficient(int64_t(high[t]) + mg3Rne2(int64_t(above[t]) + below[t]));
}

} // namespace

PipeSeg::PipeSeg(uint16_t bands, uint32_t width, uint32_t height, uint32_t firstColumn, uint32_t lastColumn,
                 uint32_t residualBand, uint32_t lowBand)
    : bands_(bands), width_(width), height_(height), first_(firstColumn), last_(lastColumn),
      residualBand_(residualBand), lowBand_(lowBand), lowRows_((height + 1) / 2), highRows_(height / 2)
{
    // The interleaved positions the output columns need: one beyond an even
    // edge column, two beyond an odd one.
    if (width == 1) {
        windowFirst_ = windowLast_ = 0;
    } else {
        // An odd output column needs the updated even columns beside it, and those need the raw
        // columns one further out. Columns 2 to 5 therefore give the window 1 to 7. The window
        // starts and ends on an odd position in either case, which horizontal() relies on.
        windowFirst_ = int64_t(first_) - ((first_ & 1) ? 2 : 1);
        windowLast_ = int64_t(last_) + ((last_ & 1) ? 2 : 1);
    }
    const size_t window = size_t(windowLast_ - windowFirst_ + 1);
    high_.resize(window);
    index_.resize(window);
    bool anyLow = false, anyHigh = false;
    for (size_t t = 0; t < window; ++t) {
        // Positions past an edge take a coefficient from inside: with width 8, position 8 reads
        // position 6, low index 3, and position -1 reads position 1, high index 0.
        const int64_t position = mirrored(windowFirst_ + int64_t(t), width);
        high_[t] = position & 1;
        index_[t] = uint32_t(position / 2);
        // The smallest and largest index of each kind become the column ranges asked of the
        // subbands; the window 1 to 7 needs lows 1 to 3 and highs 0 to 3.
        uint32_t& lo = high_[t] ? highFirst_ : lowFirst_;
        uint32_t& hi = high_[t] ? highLast_ : lowLast_;
        bool& any = high_[t] ? anyHigh : anyLow;
        if (!any) {
            lo = hi = index_[t];
            any = true;
        } else {
            lo = std::min(lo, index_[t]);
            hi = std::max(hi, index_[t]);
        }
    }
    // Only a width of 1 has no high column. First above last marks the range as empty, and the
    // fetch functions then skip the subband.
    if (!anyHigh)
        highFirst_ = 1, highLast_ = 0;
    for (std::vector<std::vector<int32_t>>* rows : {&highRow_, &nextHighRow_, &evenRow_, &nextEvenRow_, &scratch_})
        resizeRows(*rows, bands, window);
    line_.resize(window);
    for (int half = 0; half < 2; ++half) {
        resizeRows(output_[half], bands, size_t(last_) - first_ + 1);
        // row() hands out these pointers. They stay valid because output_ is not resized later and
        // a step to the next pair swaps only the working rows.
        outputRows_[half].resize(bands);
        for (uint16_t b = 0; b < bands; ++b)
            outputRows_[half][b] = output_[half][b].data();
    }
    // Long enough to stand in for a low part or a high part, since the high range cannot be longer
    // than the window.
    zeros_.assign(std::max<size_t>(size_t(lowLast_) - lowFirst_ + 1, window), 0);
    fetched_.resize(bands);
    residual_.resize(bands);
    highPart_.resize(bands);
    lowSum_.resize(size_t(lowLast_) - lowFirst_ + 1);
}

int PipeSeg::fetchSubband(uint32_t subband, uint32_t row, uint32_t c0, uint32_t c1, DecodeBase& base,
                          std::vector<const int32_t*>& rows)
{
    // A subband the image does not have reads as zeros.
    std::fill(rows.begin(), rows.end(), zeros_.data());
    return base.subbandRow(rows.data(), subband, row, c0, c1);
}

// Subband rows start at the first column fetched, so each index is shifted by lowFirst_ or
// highFirst_. Mirrored positions may read a coefficient that another position reads too.
void PipeSeg::interleave(const int32_t* low, const int32_t* high, int32_t* target) const
{
    for (size_t t = 0; t < high_.size(); ++t)
        target[t] = high_[t] ? high[index_[t] - highFirst_] : low[index_[t] - lowFirst_];
}

// Low row i lies at row 2i of the level's output. After the first pair's start, i rises by one per
// request, so the coarser level moves on by one pair at most, as its row() demands.
int PipeSeg::fetchLowRow(uint32_t i, DecodeBase& base, std::vector<std::vector<int32_t>>& target)
{
    const int32_t* const* low = nullptr;
    if (coarser_) {
        if (const int status = coarser_->row(i, base, low); status != MG3StatusSuccess)
            return status;
        std::copy(low, low + bands_, fetched_.begin());
    } else if (const int status = fetchSubband(lowBand_, i, lowFirst_, lowLast_, base, fetched_);
               status != MG3StatusSuccess) {
        return status;
    }
    if (const int status = fetchSubband(residualBand_, i, lowFirst_, lowLast_, base, residual_);
        status != MG3StatusSuccess)
        return status;
    if (highFirst_ <= highLast_) {
        if (const int status = fetchSubband(residualBand_ + 1, i, highFirst_, highLast_, base, highPart_);
            status != MG3StatusSuccess)
            return status;
    } else {
        std::fill(highPart_.begin(), highPart_.end(), zeros_.data());
    }
    // The low-pass input: the coarser output with the residual added.
    const size_t lowCount = size_t(lowLast_) - lowFirst_ + 1;
    for (uint16_t b = 0; b < bands_; ++b) {
        for (size_t t = 0; t < lowCount; ++t)
            lowSum_[t] = mg3Coefficient(int64_t(fetched_[b][t]) + residual_[b][t]);
        interleave(lowSum_.data(), highPart_[b], target[b].data());
    }
    return MG3StatusSuccess;
}

int PipeSeg::fetchHighRow(int64_t i, DecodeBase& base, std::vector<std::vector<int32_t>>& target)
{
    if (highRows_ == 0) {
        for (std::vector<int32_t>& row : target)
            std::fill(row.begin(), row.end(), 0);
        return MG3StatusSuccess;
    }
    // Rows past an edge are mirrored as output rows, not as subband rows: with height 5, i = -1 is
    // row -1, which folds to 1 and gives subband row 0; i = 2 is row 5, which folds to 3 and gives
    // subband row 1.
    const uint32_t source = uint32_t((mirrored(2 * i + 1, height_) - 1) / 2);
    if (const int status = fetchSubband(residualBand_ + 2, source, lowFirst_, lowLast_, base, fetched_);
        status != MG3StatusSuccess)
        return status;
    if (highFirst_ <= highLast_) {
        if (const int status = fetchSubband(residualBand_ + 3, source, highFirst_, highLast_, base, highPart_);
            status != MG3StatusSuccess)
            return status;
    } else {
        std::fill(highPart_.begin(), highPart_.end(), zeros_.data());
    }
    for (uint16_t b = 0; b < bands_; ++b)
        interleave(fetched_[b], highPart_[b], target[b].data());
    return MG3StatusSuccess;
}

void PipeSeg::horizontal(const int32_t* line, int32_t* out)
{
    if (width_ == 1) {
        out[0] = line[0];
        return;
    }
    const size_t window = line_.size();
    // The 64-bit copy lets the updated even values enter the prediction as they are;
    // mg3Coefficient is applied only on output, unlike in the vertical steps.
    for (size_t t = 0; t < window; ++t)
        line_[t] = line[t];
    // Update the even positions, then predict the odd ones between them.
    for (size_t t = 1; t + 1 < window; ++t)
        if (((windowFirst_ + int64_t(t)) & 1) == 0)
            line_[t] = int64_t(line[t]) - mg3Rne4(int64_t(line[t - 1]) + line[t + 1]);
    // Skips the one or two leading positions that serve only as neighbours.
    const size_t firstAt = size_t(int64_t(first_) - windowFirst_);
    for (size_t t = firstAt; t <= firstAt + (last_ - first_); ++t) {
        if (((windowFirst_ + int64_t(t)) & 1) != 0)
            line_[t] = int64_t(line[t]) + mg3Rne2(line_[t - 1] + line_[t + 1]);
        out[t - firstAt] = mg3Coefficient(line_[t]);
    }
}

int PipeSeg::start(uint32_t pair, DecodeBase& base)
{
    started_ = true;
    pair_ = pair;
    // nextHighRow_ holds the high row above the pair just for this one update; finishPair()
    // refills it with the row below when it needs that. Any pair can be the first, so a region
    // need not begin at the top.
    if (const int status = fetchHighRow(int64_t(pair) - 1, base, nextHighRow_); status != MG3StatusSuccess)
        return status;
    if (const int status = fetchHighRow(pair, base, highRow_); status != MG3StatusSuccess)
        return status;
    if (const int status = fetchLowRow(pair, base, evenRow_); status != MG3StatusSuccess)
        return status;
    const size_t window = high_.size();
    if (highRows_ > 0)
        for (uint16_t b = 0; b < bands_; ++b)
            update(evenRow_[b].data(), nextHighRow_[b].data(), highRow_[b].data(), window);
    return finishPair(base);
}

int PipeSeg::finishPair(DecodeBase& base)
{
    const size_t window = high_.size();
    for (uint16_t b = 0; b < bands_; ++b)
        horizontal(evenRow_[b].data(), output_[0][b].data());
    const uint64_t odd = 2 * uint64_t(pair_) + 1;
    // An odd height ends in a pair with an even row only. output_[1] then keeps old values, which
    // row() cannot hand out because it rejects y at or past the height.
    if (odd >= height_)
        return MG3StatusSuccess;
    // The odd row lies between two updated even rows, so the next even row is prepared now, and
    // its update needs the high row after it. For pair 1 of height 8, row 3 needs low row 2 and
    // high rows 1 and 2.
    if (odd + 1 < height_) {
        if (const int status = fetchLowRow(pair_ + 1, base, nextEvenRow_); status != MG3StatusSuccess)
            return status;
        if (const int status = fetchHighRow(int64_t(pair_) + 1, base, nextHighRow_); status != MG3StatusSuccess)
            return status;
        for (uint16_t b = 0; b < bands_; ++b)
            update(nextEvenRow_[b].data(), highRow_[b].data(), nextHighRow_[b].data(), window);
    } else {
        // The bottom edge: the last even row stands in for the one below.
        nextEvenRow_ = evenRow_;
    }
    for (uint16_t b = 0; b < bands_; ++b) {
        predict(scratch_[b].data(), highRow_[b].data(), evenRow_[b].data(), nextEvenRow_[b].data(), window);
        horizontal(scratch_[b].data(), output_[1][b].data());
    }
    return MG3StatusSuccess;
}

int PipeSeg::row(uint32_t y, DecodeBase& base, const int32_t* const*& rows)
{
    if (y >= height_)
        return MG3StatusInvalidRequest;
    const uint32_t pair = y / 2;
    int status = MG3StatusSuccess;
    if (!started_) {
        status = start(pair, base);
    } else if (pair == pair_ + 1) {
        // What was fetched ahead becomes the new pair's own. evenRow_ arrives already updated, so
        // finishPair() goes straight to its horizontal step.
        ++pair_;
        std::swap(evenRow_, nextEvenRow_);
        std::swap(highRow_, nextHighRow_);
        status = finishPair(base);
    } else if (pair != pair_) {
        // Going back or skipping a pair fails, as the rows such a step would need are not held.
        return MG3StatusInvalidRequest;
    }
    if (status != MG3StatusSuccess)
        return status;
    // Both rows of a pair come from one step; their contents are overwritten once the next pair is
    // asked for.
    rows = outputRows_[y & 1].data();
    return MG3StatusSuccess;
}

} // namespace Sidkit
