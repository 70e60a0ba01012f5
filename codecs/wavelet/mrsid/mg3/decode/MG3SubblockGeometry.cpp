/*
 * Works out which part of a subband the planes carry and cuts it down to one subblock.
 * mg3CodedSpan maps the crop rectangle onto a subband one axis at a time; mg3SubblockGeometry
 * calls it for columns and for rows, then shifts both spans into the block's own coordinates. All
 * bounds are inclusive, and nothing is kept between calls.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockGeometry.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3CodingContexts.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"

namespace Sidkit {

MG3CodedSpan mg3CodedSpan(const MG3ImageInfo& info, uint32_t subband, bool horizontal)
{
    const MG3Orientation orientation = mg3Orientation(subband);
    const bool highPass = horizontal ? (orientation == MG3Orientation::HL || orientation == MG3Orientation::HH)
                                     : (orientation == MG3Orientation::LH || orientation == MG3Orientation::HH);
    const int64_t c0 = horizontal ? info.cropX0 : info.cropY0;
    const int64_t c1 = horizontal ? info.cropX1 : info.cropY1;
    // The image's size at the crop's level offset.
    const int64_t size = mg3CeilShift(horizontal ? info.width : info.height, info.levelOffset);
    const uint32_t s = subband == 0 ? 1 : subband;
    // How many levels the subband lies below the crop's resolution.
    const int64_t v = int64_t(info.levels) - int64_t((s - 1) / 4) - info.levelOffset;
    // A subband finer than the crop's resolution carries nothing, so the empty default span is
    // returned.
    if (v < 0)
        return MG3CodedSpan{};
    if (v == 0)
        return MG3CodedSpan{c0, c1};
    const unsigned shift = unsigned(v);
    const int64_t h = highPass ? 1 : 0;
    // A high-pass span starts one coefficient earlier: with c0 = 20 and shift = 2, low-pass starts
    // at 5 and high-pass at 4.
    const int64_t first = std::max<int64_t>(0, mg3FloorShift(c0, shift) - h);
    // The high-pass half-length 2^(v - 1), which can only push the edge out of the image.
    const int64_t halfStep = !highPass ? 0 : (shift - 1 >= 62 ? (int64_t(1) << 40) : (int64_t(1) << (shift - 1)));
    // One coefficient past the crop is kept, but none past the image's edge: c1 = 59, size = 100
    // and shift = 2 give min(14 + 1, 24) = 15 for low-pass.
    const int64_t last =
        c1 == 0 ? 0 : std::min(mg3FloorShift(c1 - 1, shift) + 1, mg3FloorShift(size - halfStep - 1, shift));
    return MG3CodedSpan{first, last};
}

MG3SubblockGeometry mg3SubblockGeometry(const MG3ImageInfo& info, uint32_t subband, uint32_t index)
{
    MG3SubblockGeometry geometry;
    geometry.bands = info.bands;
    geometry.subband = subband;
    geometry.index = index;
    uint32_t x0, y0, x1, y1;
    info.subblockRect(subband, index, x0, y0, x1, y1);
    geometry.width = x1 - x0 + 1;
    geometry.height = y1 - y0 + 1;
    const MG3CodedSpan columns = mg3CodedSpan(info, subband, true);
    const MG3CodedSpan rows = mg3CodedSpan(info, subband, false);
    // The differences are signed 64-bit, so a span that starts left of the block goes negative and
    // is raised to 0.
    const int64_t cx0 = std::max<int64_t>(0, columns.first - x0);
    const int64_t cx1 = std::min<int64_t>(columns.last - x0, int64_t(geometry.width) - 1);
    const int64_t cy0 = std::max<int64_t>(0, rows.first - y0);
    const int64_t cy1 = std::min<int64_t>(rows.last - y0, int64_t(geometry.height) - 1);
    // Both axes must overlap, otherwise the defaults stay and regionEmpty() holds.
    if (cx1 >= cx0 && cy1 >= cy0) {
        geometry.x0 = uint32_t(cx0);
        geometry.x1 = uint32_t(cx1);
        geometry.y0 = uint32_t(cy0);
        geometry.y1 = uint32_t(cy1);
    }
    return geometry;
}

} // namespace Sidkit
