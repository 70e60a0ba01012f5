/*
 * Converts between a block's place in its subband and its position in the pipe order, where block
 * rows of different levels are interleaved so that coarse and fine rows covering the same part of
 * the image lie close together. The constructor tabulates rows and columns per subband, position()
 * computes where a block falls, and blockAt() inverts it by searching. Partial block rows at the
 * bottom of subbands are kept out of the interleaving and follow all full ones.
 */
#include "codecs/wavelet/mrsid/mg3/decode/OrderingPipe.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"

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
    // Subband 0 is stored in the same rows as level 1. Without levels the table has no entry 1,
    // hence the test.
    if (levels() > 0)
        levelColumns_[1] += columns_[0];
    uint64_t partial = 0;
    for (uint32_t s = 0; s < count; ++s) {
        fullBlocks_ += uint64_t(columns_[s]) * fullRows_[s];
        // Offsets count from fullBlocks_. A height of 100 with side 64 gives one full row and a
        // partial one of 36 lines.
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
    // Whole rows of this level come first, then the subbands ahead in the same row. With one level
    // and 2 columns in each of 5 subbands, row 1, column 1 of subband 3 is at 10 + 1 + 2 + 2 + 2 =
    // 17.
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
        // On an exact block boundary, the last row counted may not yet include its third and
        // fourth subbands, so their columns are taken back.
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

bool OrderingPipe::findRun(uint64_t p, Run& run) const
{
    const uint32_t subbands = uint32_t(rows_.size());
    if (p >= fullBlocks_) {
        // The last, partial block rows, subband after subband.
        for (uint32_t s = 0; s < subbands; ++s) {
            if (fullRows_[s] == rows_[s] || columns_[s] == 0)
                continue;
            const uint64_t start = fullBlocks_ + partialStart_[s];
            if (p >= start && p - start < columns_[s]) {
                run = Run{start, fullRows_[s], s};
                return true;
            }
        }
        return false;
    }
    for (uint32_t s = 0; s < subbands; ++s) {
        // Passing over subbands that start after p also ensures that row 0 is a valid lower bound
        // for the search.
        if (fullRows_[s] == 0 || columns_[s] == 0 || position(s, 0, 0) > p)
            continue;
        // The last full row that starts at or before p.
        uint32_t low = 0, high = fullRows_[s] - 1;
        while (low < high) {
            // Rounding up makes low = middle advance; with low 3 and high 4, rounding down would
            // loop forever.
            const uint32_t middle = low + (high - low + 1) / 2;
            if (position(s, middle, 0) <= p)
                low = middle;
            else
                high = middle - 1;
        }
        const uint64_t start = position(s, low, 0);
        if (p - start < columns_[s]) {
            run = Run{start, low, s};
            return true;
        }
    }
    return false;
}

bool OrderingPipe::blockAt(uint64_t p, uint32_t& subband, uint32_t& blockRow, uint32_t& blockColumn)
{
    if (p >= total_)
        return false;
    // A row's blocks have consecutive positions, so stepping within the remembered run needs no
    // search. The call changes that run, so concurrent callers need their own object or a lock.
    if (!hasRun_ || p < run_.start || p - run_.start >= columns_[run_.subband]) {
        if (!findRun(p, run_)) {
            hasRun_ = false;
            return false;
        }
        hasRun_ = true;
    }
    subband = run_.subband;
    blockRow = run_.blockRow;
    blockColumn = uint32_t(p - run_.start);
    return true;
}

} // namespace Sidkit
