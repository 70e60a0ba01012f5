/*
 * Walks the planes of an image by counting planes within bands and bands within subblocks, and
 * leaves the subblock order to a subblock iterator. A key of none marks both a walk that has ended
 * and one that never started.
 */
#include "codecs/wavelet/mrsid/mg3/MG3PlaneDescIter.h"

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"

namespace Sidkit {

bool MG3PlaneDescIter::start(const MG3ImageInfo& info, uint32_t subblockOrder)
{
    key_ = MG3PlaneKey::none();
    subblocks_ = createSubblockIter(subblockOrder);
    if (!subblocks_ || !subblocks_->init(info))
        return false;
    bands_ = info.bands;
    planes_ = info.planes;
    return restart();
}

bool MG3PlaneDescIter::restart()
{
    if (!subblocks_)
        return false;
    subblocks_->start();
    key_ = subblocks_->key();
    // An image without bands or planes has nothing to walk.
    if (bands_ == 0 || planes_ == 0)
        key_ = MG3PlaneKey::none();
    return true;
}

bool MG3PlaneDescIter::advance(uint64_t n)
{
    if (done())
        return false;
    // Treats band and plane as one running count within the subblock. With 3 bands of 8 planes, 12
    // steps from band 1, plane 6 give 14 + 12 = 26, so one subblock on and rest 2: band 0, plane
    // 2. The divisor is never 0, as restart() leaves the key at none for an image without bands or
    // planes.
    const uint64_t perSubblock = uint64_t(bands_) * planes_;
    const uint64_t within = (uint64_t(key_.band) * planes_ + key_.plane) + n;
    const uint64_t subblockSteps = within / perSubblock;
    const uint64_t rest = within % perSubblock;
    if (subblockSteps > 0) {
        if (subblocks_->advance(subblockSteps) < 0) {
            key_ = MG3PlaneKey::none();
            return false;
        }
        key_ = subblocks_->key();
    }
    key_.band = uint16_t(rest / planes_);
    key_.plane = uint8_t(rest % planes_);
    return true;
}

} // namespace Sidkit
