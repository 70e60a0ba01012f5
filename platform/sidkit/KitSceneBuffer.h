#ifndef PLATFORM_SIDKIT_KITSCENEBUFFER_H
#define PLATFORM_SIDKIT_KITSCENEBUFFER_H

// The samples of a decoded scene, held band by band (each band a plane of
// rows x columns samples in the machine's byte order). Readers fill it strip
// by strip through windows over its rows; users take the pixels out
// band-interleaved, packed or with strides of their own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sidkit/KitPixel.h"

namespace Sidkit {

class KitSceneBuffer {
public:
    // Throws LTUtilException with KitStatusOutOfMemory when the buffer's
    // size does not fit in memory.
    KitSceneBuffer(const KitPixel& pixel, uint32_t columns, uint32_t rows);
    KitSceneBuffer(KitSceneBuffer&&) = default;
    KitSceneBuffer& operator=(KitSceneBuffer&&) = default;
    KitSceneBuffer(const KitSceneBuffer&) = delete;
    KitSceneBuffer& operator=(const KitSceneBuffer&) = delete;

    // A buffer over rows [firstRow, firstRow + rows) of this one, sharing its
    // samples; it must not outlive this buffer. The rows are clipped to this
    // buffer's.
    KitSceneBuffer window(uint32_t firstRow, uint32_t rows);

    const KitPixel& pixel() const { return pixel_; }
    uint32_t columns() const { return columns_; }
    uint32_t rows() const { return rows_; }
    unsigned char* sampleRow(uint16_t band, uint32_t row);
    const unsigned char* sampleRow(uint16_t band, uint32_t row) const;

    // Copies bands x rows x columns samples (band after band, each row after
    // row) into the first rows and columns of this buffer; 50403 when they
    // do not fit.
    int importBandSequential(const void* samples, uint32_t columns, uint32_t rows);

    // Sets the samples of the first columns of every row, each band to the
    // value of the pixel's sample; 50404 for a pixel of another layout.
    int fill(const KitPixel& values, uint32_t columns);
    // Copies all of source (same layout, else 50404) into this buffer with
    // its first sample at (column, row); 50403 when it does not fit.
    int copyFrom(const KitSceneBuffer& source, uint32_t column, uint32_t row);

    // Band-interleaved and packed: each pixel's samples one after the other
    // in their own widths, pixels and rows back to back
    // (rows x columns x bytes per pixel bytes).
    void exportBandInterleaved(void* target) const;
    // Band-interleaved with strides in bytes: sample b of pixel (c, r) goes
    // to r x rowStride + c x pixelStride + b x sampleStride.
    void exportBandInterleaved(void* target, size_t pixelStride, size_t rowStride, size_t sampleStride) const;

private:
    KitSceneBuffer() = default;
    void exportWithOffsets(unsigned char* target, size_t pixelStride, size_t rowStride,
                           const std::vector<size_t>& sampleOffsets) const;

    KitPixel pixel_;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    std::unique_ptr<unsigned char[]> storage_;
    // Where row 0 of each band starts.
    std::vector<unsigned char*> bands_;
};

} // namespace Sidkit

#endif
