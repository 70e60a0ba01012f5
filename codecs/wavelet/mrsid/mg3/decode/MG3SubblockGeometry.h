#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKGEOMETRY_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKGEOMETRY_H

// The geometry of one subblock for its decoder: its size (the subblock size,
// or what the subband has left at its last column and row) and its coded
// region, the part of the block whose coefficients the planes carry. The
// coded region comes from the image's crop rectangle: the coefficients a
// decode of the crop needs (the whole subband when the image is not
// cropped); x0 > x1 or y0 > y1 for a block that carries nothing.

#include <cstdint>

namespace Sidkit {

struct MG3ImageInfo;

struct MG3SubblockGeometry {
    uint16_t bands = 0;
    uint32_t subband = 0;
    uint32_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x0 = 1;
    uint32_t x1 = 0;
    uint32_t y0 = 1;
    uint32_t y1 = 0;

    bool regionEmpty() const { return x1 < x0 || y1 < y0; }
};

// The first and last coded column (or row) of a subband; last < first when
// none is coded.
struct MG3CodedSpan {
    int64_t first = 0;
    int64_t last = -1;
};

// Columns (horizontal true) or rows of a subband that are coded.
MG3CodedSpan mg3CodedSpan(const MG3ImageInfo& info, uint32_t subband, bool horizontal);
MG3SubblockGeometry mg3SubblockGeometry(const MG3ImageInfo& info, uint32_t subband, uint32_t index);

} // namespace Sidkit

#endif
