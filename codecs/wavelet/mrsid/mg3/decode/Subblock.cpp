/*
 * Sets up the zeroed coefficient states and the per-band plane ranges that a block decoder works
 * on, and steps its cursor from band to band.
 */
#include "codecs/wavelet/mrsid/mg3/decode/Subblock.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/mg3/decode/MG3CodingContexts.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

Subblock::Subblock(const MG3SubblockGeometry& geometry)
    : geometry_(geometry), stateStride_(size_t(geometry.width) + 2 * Border),
      bandWords_(stateStride_ * (size_t(geometry.height) + 2 * Border)),
      significance_(mg3SignificanceContexts(mg3Orientation(geometry.subband)))
{
    try {
        states_.reset(new uint32_t[bandWords_ * geometry.bands]());
        // 31 and 0 form an empty range, first after last, so a band has no planes until a decoder
        // sets its own.
        firstPlane_.assign(geometry.bands, 31);
        lastPlane_.assign(geometry.bands, 0);
    } catch (const std::bad_alloc&) {
        throw LTUtilException(KitStatusOutOfMemory);
    }
}

Subblock::~Subblock() = default;

void Subblock::nextBand()
{
    ++band_;
    plane_ = firstPlane_.empty() ? 31 : *std::min_element(firstPlane_.begin(), firstPlane_.end());
    // The smallest first plane is 32 when no band has planes; the shift count would then be
    // negative, hence the zero mask.
    mask_ = plane_ < 32 ? uint32_t(1) << (31 - plane_) : 0;
}

} // namespace Sidkit
