#include "platform/sidkit/KitSceneBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

KitSceneBuffer::KitSceneBuffer(const KitPixel& pixel, uint32_t columns, uint32_t rows)
    : pixel_(pixel), columns_(columns), rows_(rows)
{
    const uint64_t samples = uint64_t(columns) * rows;
    const uint64_t bytesPerPixel = uint64_t(pixel.bytesPerPixel());
    if (bytesPerPixel && samples > std::numeric_limits<size_t>::max() / bytesPerPixel)
        throw LTUtilException(KitStatusOutOfMemory);
    storage_.reset(new (std::nothrow) unsigned char[std::max<uint64_t>(1, samples * bytesPerPixel)]());
    if (!storage_)
        throw LTUtilException(KitStatusOutOfMemory);
    unsigned char* plane = storage_.get();
    for (uint16_t band = 0; band < pixel.bands(); ++band) {
        bands_.push_back(plane);
        plane += samples * uint64_t(pixel.sample(band).bytes());
    }
}

KitSceneBuffer KitSceneBuffer::window(uint32_t firstRow, uint32_t rows)
{
    KitSceneBuffer view;
    view.pixel_ = pixel_;
    view.columns_ = columns_;
    firstRow = std::min(firstRow, rows_);
    view.rows_ = std::min(rows, rows_ - firstRow);
    for (uint16_t band = 0; band < pixel_.bands(); ++band)
        view.bands_.push_back(sampleRow(band, firstRow));
    return view;
}

unsigned char* KitSceneBuffer::sampleRow(uint16_t band, uint32_t row)
{
    return bands_[band] + size_t(row) * columns_ * size_t(pixel_.sample(band).bytes());
}

const unsigned char* KitSceneBuffer::sampleRow(uint16_t band, uint32_t row) const
{
    return bands_[band] + size_t(row) * columns_ * size_t(pixel_.sample(band).bytes());
}

int KitSceneBuffer::importBandSequential(const void* samples, uint32_t columns, uint32_t rows)
{
    if (columns > columns_ || rows > rows_)
        return KitStatusSceneBufferMismatch;
    const unsigned char* source = static_cast<const unsigned char*>(samples);
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        const size_t rowBytes = size_t(columns) * size_t(pixel_.sample(band).bytes());
        for (uint32_t row = 0; row < rows; ++row) {
            if (rowBytes)
                std::memcpy(sampleRow(band, row), source, rowBytes);
            source += rowBytes;
        }
    }
    return KitStatusSuccess;
}

void KitSceneBuffer::exportWithOffsets(unsigned char* target, size_t pixelStride, size_t rowStride,
                                       const std::vector<size_t>& sampleOffsets) const
{
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        const size_t bytes = size_t(pixel_.sample(band).bytes());
        for (uint32_t row = 0; row < rows_; ++row) {
            const unsigned char* source = sampleRow(band, row);
            unsigned char* out = target + size_t(row) * rowStride + sampleOffsets[band];
            for (uint32_t column = 0; column < columns_; ++column, source += bytes, out += pixelStride)
                std::memcpy(out, source, bytes);
        }
    }
}

void KitSceneBuffer::exportBandInterleaved(void* target) const
{
    std::vector<size_t> offsets;
    size_t pixelBytes = 0;
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        offsets.push_back(pixelBytes);
        pixelBytes += size_t(pixel_.sample(band).bytes());
    }
    exportWithOffsets(static_cast<unsigned char*>(target), pixelBytes, pixelBytes * columns_, offsets);
}

void KitSceneBuffer::exportBandInterleaved(void* target, size_t pixelStride, size_t rowStride,
                                           size_t sampleStride) const
{
    std::vector<size_t> offsets;
    for (uint16_t band = 0; band < pixel_.bands(); ++band)
        offsets.push_back(size_t(band) * sampleStride);
    exportWithOffsets(static_cast<unsigned char*>(target), pixelStride, rowStride, offsets);
}

} // namespace Sidkit
