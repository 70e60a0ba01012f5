/*
 * Steps through an image's subblocks in one of two stored orders and publishes each stop as a
 * plane key. A caller gets an iterator from createSubblockIter, runs init, then start, then
 * advance with the number of blocks to move on. The subband walk works from its own table of
 * counts, while the pipe walk keeps one running position and asks OrderingPipe which block lies
 * there.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockIter.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"

namespace Sidkit {

template <int Variant>
bool SBCPSubblockIter<Variant>::init(const MG3ImageInfo& info)
{
    try {
        counts_.clear();
        for (const MG3Subband& subband : info.subbands) {
            counts_.push_back(uint64_t(subband.subblockRows) * subband.subblockColumns);
            // Every index must fit a plane key.
            if (counts_.back() >= MG3PlaneKey::NoSubblock)
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <int Variant>
int64_t SBCPSubblockIter<Variant>::start()
{
    subband_ = 0;
    index_ = 0;
    stand(0, 0);
    return advance(0);
}

template <int Variant>
int64_t SBCPSubblockIter<Variant>::advance(uint64_t n)
{
    // Whole subbands are passed at once, so that a long run of absent planes
    // costs no more than a short one.
    while (subband_ < counts_.size()) {
        // A subband without blocks has left = 0 and is passed. With counts 3, 0, 4 and index_ = 1,
        // advance(2) uses up the 2 left, passes the empty subband and stands on block 0 of subband
        // 2.
        const uint64_t left = counts_[subband_] - index_;
        if (n < left) {
            index_ += n;
            return stand(subband_, uint32_t(index_));
        }
        n -= left;
        ++subband_;
        index_ = 0;
    }
    return exhausted();
}

template class SBCPSubblockIter<0>;

bool PipeSubblockIter::init(const MG3ImageInfo& info)
{
    for (const MG3Subband& subband : info.subbands)
        if (uint64_t(subband.subblockRows) * subband.subblockColumns >= MG3PlaneKey::NoSubblock)
            return false;
    try {
        ordering_ = std::make_unique<OrderingPipe>(info);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int64_t PipeSubblockIter::standAt(uint64_t position)
{
    uint32_t subband, row, column;
    if (!ordering_ || !ordering_->blockAt(position, subband, row, column))
        return exhausted();
    position_ = position;
    return stand(subband, row * ordering_->subblockColumns(subband) + column);
}

int64_t PipeSubblockIter::start()
{
    stand(0, 0);
    return standAt(0);
}

int64_t PipeSubblockIter::advance(uint64_t n)
{
    // The key is tested first because ordering_ is null until init has run. Comparing n with what
    // is left, instead of adding it to position_, keeps a huge n from wrapping.
    if (key().isNone() || n >= ordering_->total() - position_)
        return exhausted();
    return standAt(position_ + n);
}

// Also null when the allocation fails.
std::unique_ptr<MG3SubblockIter> createSubblockIter(uint32_t orderCode)
{
    try {
        if (orderCode == MG3SubblockIter::PipeOrder)
            return std::make_unique<PipeSubblockIter>();
        if (orderCode == MG3SubblockIter::SubbandOrder)
            return std::make_unique<SBCPSubblockIter<0>>();
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

} // namespace Sidkit
