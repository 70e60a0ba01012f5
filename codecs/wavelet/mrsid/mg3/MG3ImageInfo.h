#ifndef CODECS_WAVELET_MRSID_MG3_MG3IMAGEINFO_H
#define CODECS_WAVELET_MRSID_MG3_MG3IMAGEINFO_H

// The description of one MG3 image, decoded from its header packet (which
// owns it; readers work on copies): size, wavelet levels, bands, bit-planes,
// subblocks, sample type and range, colour space, the decoding parameters,
// the crop, and the table of subbands with their subblock grids.

#include <cstdint>
#include <vector>

namespace Sidkit {

struct MG3Subband {
    uint32_t width = 0;
    uint32_t height = 0;
    // Subblock grid: ceil(height / S) rows and ceil(width / S) columns.
    uint32_t subblockRows = 0;
    uint32_t subblockColumns = 0;
};

struct MG3ImageInfo {
    uint32_t imageId = 0;
    uint8_t levels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t subblockSize = 0;
    uint16_t bands = 0;
    uint8_t planes = 0;
    // The stored sample code: 8, 7, 16, 15, 32, 31, 64, 63, 24 or 48; 0 when
    // the code was none of them.
    uint8_t samplePrecision = 0;
    uint32_t sampleTypeCode = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint32_t colorSpaceCode = 0;
    uint32_t parameterK = 0;
    // The colour-transform code.
    uint32_t parameterL = 0;
    uint32_t parameterM = 0;
    uint32_t parameterN = 0;
    uint32_t parameterO = 0;

    // 4 x levels + 1 entries; entry 0 is the final low-pass band, entries
    // 4n - 3 to 4n those of level n (the finest last).
    uint32_t subbandCount = 0;
    uint64_t totalSubblocks = 0;
    std::vector<MG3Subband> subbands;

    // Inclusive crop rectangle and level offset.
    int32_t cropX0 = 0;
    int32_t cropY0 = 0;
    int32_t cropX1 = 0;
    int32_t cropY1 = 0;
    uint8_t levelOffset = 0;
    bool cropped = false;

    uint8_t extraValueFlag = 0;
    // 0, 1, 2 or 4 bytes.
    uint8_t extraValueWidth = 0;
    uint8_t twoByteValueFlag = 0;

    // Set from the planeset packet by the plane source.
    uint32_t subblockOrder = 0;
    uint32_t planeLayout = 0;

    // Builds the subband table from width, height, levels and subblock size
    // (which must not be 0). Throws LTUtilException with code 8 when memory
    // runs out.
    void buildSubbandTable();

    // Subblock helpers over one subband (S the subblock size). Index =
    // column + row x columns.
    uint64_t subblockIndex(uint32_t subband, uint32_t row, uint32_t column) const;
    void subblockRowAndColumn(uint32_t subband, uint64_t index, uint32_t& row, uint32_t& column) const;
    // S x S, except in the last column and the last row, which take what the
    // subband has left.
    void sizeOfSubblock(uint32_t subband, uint64_t index, uint32_t& width, uint32_t& height) const;
    // Inclusive, in the subband's coordinates.
    void subblockRect(uint32_t subband, uint64_t index, uint32_t& x0, uint32_t& y0, uint32_t& x1,
                      uint32_t& y1) const;

    bool operator==(const MG3ImageInfo& other) const;
};

} // namespace Sidkit

#endif
