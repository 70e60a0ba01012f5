#include "codecs/wavelet/mrsid/mg3/decode/OrderingPipe.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3DecodeLimits.h"

namespace Sidkit {

Ordering::Ordering(const MG3ImageInfo& info)
    : subblockSize_(info.subblockSize), levels_(info.levels), height_(info.height), width_(info.width)
{
}

OrderingPipe::OrderingPipe(const MG3ImageInfo& info) : Ordering(info)
{
    const uint32_t count = uint32_t(info.subbands.size());
    const uint32_t side = subblockSize();
    heights_.resize(count);
    columns_.resize(count);
    fullRows_.resize(count);
    rows_.resize(count);
    partialStart_.resize(count);
    for (uint32_t s = 0; s < count; ++s) {
        heights_[s] = info.subbands[s].height;
        columns_[s] = info.subbands[s].subblockColumns;
        fullRows_[s] = heights_[s] / side;
        rows_[s] = info.subbands[s].subblockRows;
    }
    levelColumns_.assign(size_t(levels()) + 1, 0);
    for (uint32_t s = 1; s < count; ++s)
        levelColumns_[levelOf(s)] += columns_[s];
    if (levels() > 0)
        levelColumns_[1] += columns_[0];
    uint64_t partial = 0;
    for (uint32_t s = 0; s < count; ++s) {
        fullBlocks_ += uint64_t(columns_[s]) * fullRows_[s];
        partialStart_[s] = partial;
        if (heights_[s] % side != 0)
            partial += columns_[s];
        total_ += uint64_t(columns_[s]) * rows_[s];
    }
}

uint64_t OrderingPipe::position(uint32_t s, uint32_t r, uint32_t c) const
{
    const uint64_t side = subblockSize();
    if (levels() == 0)
        return uint64_t(r) * columns_[0] + c;
    if (r >= fullRows_[s])
        return fullBlocks_ + partialStart_[s] + c;
    const uint32_t n = levelOf(s);
    const uint32_t q = s == 0 ? 0 : s - 4 * (n - 1);
    uint64_t y = (uint64_t(r) + 1) * side - 1;
    uint64_t pos = levelColumns_[n] * r + c;
    if (n == 1 && q > 0)
        pos += columns_[0];
    if (q > 1)
        pos += columns_[4 * n - 3];
    if (q > 2)
        pos += columns_[4 * n - 2];
    if (q > 3)
        pos += columns_[4 * n - 1];
    if (q > 2 && y + 1 < heights_[s - 2])
        y += 1;
    uint64_t finer = y;
    for (uint32_t m = n + 1; m <= levels(); ++m) {
        const uint64_t residualHeight = heights_[4 * m - 3];
        finer = std::min(2 * finer + 3, residualHeight);
        pos += levelColumns_[m] * (finer / side);
        if (finer % side == 0 && (finer < residualHeight || heights_[4 * m - 1] < residualHeight))
            pos -= uint64_t(columns_[4 * m - 1]) + columns_[4 * m];
    }
    uint64_t coarser = y;
    for (uint32_t m = n - 1; m >= 1; --m) {
        if (coarser < 3)
            break;
        coarser = (coarser - 3) >> 1;
        pos += levelColumns_[m] * ((coarser + 1) / side);
        if ((coarser + 1) % side == 0)
            pos -= uint64_t(columns_[4 * m - 1]) + columns_[4 * m];
    }
    return pos;
}

bool OrderingPipe::init()
{
    uint64_t blockRows = 0;
    for (uint32_t rows : rows_)
        blockRows += rows;
    if (blockRows > MG3MaxSubblockRows)
        return false;
    try {
        runs_.clear();
        for (uint32_t s = 0; s < rows_.size(); ++s)
            if (columns_[s] > 0)
                for (uint32_t r = 0; r < rows_[s]; ++r)
                    runs_.push_back(Run{position(s, r, 0), r, s});
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    uint64_t next = 0;
    for (const Run& run : runs_) {
        if (run.start != next)
            return false;
        next += columns_[run.subband];
    }
    cursor_ = 0;
    return next == total_;
}

bool OrderingPipe::blockAt(uint64_t p, uint32_t& subband, uint32_t& blockRow, uint32_t& blockColumn)
{
    if (p >= total_ || runs_.empty())
        return false;
    auto inRun = [&](size_t i) { return p >= runs_[i].start && p - runs_[i].start < columns_[runs_[i].subband]; };
    if (!inRun(cursor_)) {
        if (cursor_ + 1 < runs_.size() && inRun(cursor_ + 1)) {
            ++cursor_;
        } else {
            const auto after = std::upper_bound(runs_.begin(), runs_.end(), p,
                                                [](uint64_t value, const Run& run) { return value < run.start; });
            cursor_ = size_t(after - runs_.begin()) - 1;
        }
    }
    const Run& run = runs_[cursor_];
    subband = run.subband;
    blockRow = run.blockRow;
    blockColumn = uint32_t(p - run.start);
    return true;
}

} // namespace Sidkit
