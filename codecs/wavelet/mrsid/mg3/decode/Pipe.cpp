/*
 * Builds a chain of PipeSeg levels and draws finished rows from its finest end. A row request
 * enters at the first segment, which asks its coarser neighbour for low-pass rows, and so on to
 * the coarsest; each level also reads its own subbands from the DecodeBase. The results come back
 * as pointers, and decodeRows copies the wanted columns into the caller's buffers. With no levels
 * the chain is empty and decodeRows reads subband 0 straight from the DecodeBase. Requests may
 * only move downwards, which nextRow_ enforces.
 */
#include "codecs/wavelet/mrsid/mg3/decode/Pipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/DecodeBase.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3Lifting.h"
#include "codecs/wavelet/mrsid/mg3/decode/PipeSeg.h"

namespace Sidkit {

Pipe::Pipe(uint32_t levels, uint32_t height, uint32_t width, uint16_t bands, uint32_t finerLevels)
    : levels_(levels), finerLevels_(finerLevels), height_(height), width_(width), bands_(bands)
{
}

Pipe::~Pipe() = default;

std::unique_ptr<Pipe> Pipe::create(uint32_t levels, uint32_t height, uint32_t width, uint16_t bands,
                                   const MG3Rect& region, uint32_t finerLevels)
{
    if (levels == 0 || height <= 2 || width <= 2 || bands == 0 || region.x0 < 0 || region.x0 > region.x1 ||
        region.x1 >= int64_t(width) || region.y0 < 0 || region.y0 > region.y1 || region.y1 >= int64_t(height))
        return nullptr;
    try {
        std::unique_ptr<Pipe> pipe(new Pipe(levels, height, width, bands, finerLevels));
        pipe->firstColumn_ = uint32_t(region.x0);
        pipe->lastColumn_ = uint32_t(region.x1);
        // Sizes halve with rounding up, since the low-pass half holds the even positions: a width
        // of 5 gives 3, then 2, then 1. The column range follows through lowFirst and lowLast, so
        // a level reconstructs only the columns that the finer one reads.
        uint32_t levelWidth = width, levelHeight = height;
        uint32_t first = pipe->firstColumn_, last = pipe->lastColumn_;
        for (uint32_t j = 0; j < levels; ++j) {
            const uint64_t level = uint64_t(levels) - j;
            // Subbands past the image's (an enlargement) read as zeros.
            const uint64_t residual = 4 * level - 3;
            // Capped so that residualBand + 3, the last subband a PipeSeg asks for, still fits in
            // 32 bits. Two levels give 5 for the finest and 1 for the coarsest.
            const uint32_t residualBand = residual > UINT32_MAX - 3 ? UINT32_MAX - 3 : uint32_t(residual);
            auto segment = std::make_unique<PipeSeg>(bands, levelWidth, levelHeight, first, last, residualBand, 0);
            first = segment->lowFirst();
            last = segment->lowLast();
            pipe->segments_.push_back(std::move(segment));
            levelWidth = (levelWidth + 1) / 2;
            levelHeight = (levelHeight + 1) / 2;
        }
        // The links are plain pointers to levels that segments_ owns. The last segment gets none
        // and therefore takes its low-pass input from lowBand, subband 0.
        for (size_t j = 0; j + 1 < pipe->segments_.size(); ++j)
            pipe->segments_[j]->setCoarser(pipe->segments_[j + 1].get());
        pipe->extra_.resize(bands);
        pipe->zeros_.assign(size_t(pipe->lastColumn_) - pipe->firstColumn_ + 1, 0);
        return pipe;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

std::unique_ptr<Pipe> Pipe::createLevel0(uint32_t height, uint32_t width, uint32_t finerLevels, uint16_t bands)
{
    if (height <= 2 || width <= 2 || bands == 0)
        return nullptr;
    try {
        std::unique_ptr<Pipe> pipe(new Pipe(0, height, width, bands, finerLevels));
        pipe->firstColumn_ = 0;
        pipe->lastColumn_ = width - 1;
        pipe->extra_.resize(bands);
        return pipe;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int Pipe::decodeRows(uint32_t x0, uint32_t x1, uint32_t r0, uint32_t r1, int32_t* const* rows, size_t stride,
                     DecodeBase& base)
{
    // A gap after nextRow_ passes this test, but once a PipeSeg has started, its row() refuses a
    // request that skips a whole pair of rows.
    if (r1 >= height_ || r1 < r0 || r1 - r0 > 1 || int64_t(r0) < nextRow_ || x0 > x1 || x0 < firstColumn_ ||
        x1 > lastColumn_)
        return MG3StatusInvalidRequest;
    const size_t count = size_t(x1) - x0 + 1;
    try {
        // create has already sized this for the full region; the level-0 pipe grows it here, at
        // the first request that needs more.
        if (zeros_.size() < count)
            zeros_.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    for (uint32_t r = r0; r <= r1; ++r) {
        const int32_t* const* level = nullptr;
        size_t offset = 0;
        if (levels_ > 0) {
            if (const int status = segments_.front()->row(r, base, level); status != MG3StatusSuccess)
                return status;
            // Segment rows begin at firstColumn_, whereas the level-0 branch fetches from x0
            // itself and leaves the offset at 0.
            offset = x0 - firstColumn_;
        } else {
            std::vector<const int32_t*>& lowPass = extra_;
            std::fill(lowPass.begin(), lowPass.end(), zeros_.data());
            if (const int status = base.subbandRow(lowPass.data(), 0, r, x0, x1); status != MG3StatusSuccess)
                return status;
            level = lowPass.data();
        }
        int32_t* const* target = rows;
        for (uint16_t b = 0; b < bands_; ++b)
            std::memcpy(target[b] + size_t(r - r0) * stride, level[b] + offset, count * sizeof(int32_t));
        if (finerLevels_ > 0) {
            // The residual band of the first level left out.
            const uint64_t residual = 4 * uint64_t(levels_) + 1;
            // In the level-0 case extra_ still holds the pointers to the subband 0 rows, so it may
            // be refilled only after the memcpy above has taken their values. A residual number
            // beyond 32 bits leaves the zeros in place.
            std::fill(extra_.begin(), extra_.end(), zeros_.data());
            if (residual <= UINT32_MAX)
                if (const int status = base.subbandRow(extra_.data(), uint32_t(residual), r, x0, x1);
                    status != MG3StatusSuccess)
                    return status;
            for (uint16_t b = 0; b < bands_; ++b) {
                int32_t* out = target[b] + size_t(r - r0) * stride;
                for (size_t t = 0; t < count; ++t)
                    out[t] = mg3Coefficient(int64_t(out[t]) + extra_[b][t]);
            }
        }
    }
    // Reached only when all the rows succeeded, so a failed request does not move nextRow_.
    nextRow_ = int64_t(r1) + 1;
    return MG3StatusSuccess;
}

} // namespace Sidkit
