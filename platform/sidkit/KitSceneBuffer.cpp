/*
 * Holds decoded samples as one plane per band in a single allocation and moves them in and out.
 * Every access goes through the plane starts in bands_, so a window, which has plane pointers but
 * no storage, works with the same methods as the buffer that owns the memory. Samples come in
 * through fill, copyFrom or importBandSequential, which check layout or size before writing. Both
 * exports work out where each band falls within a pixel and leave the copying to one shared loop.
 */
#include "platform/sidkit/KitSceneBuffer.h"

#include <algorithm>
#include <cmath>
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
    // Dividing avoids the overflow that the product could have; the count of samples itself fits,
    // being two 32-bit factors in 64 bits.
    if (bytesPerPixel && samples > std::numeric_limits<size_t>::max() / bytesPerPixel)
        throw LTUtilException(KitStatusOutOfMemory);
    // The trailing parentheses zero the samples, so rows not yet filled read as 0. At least one
    // byte is allocated, even for an empty buffer.
    storage_.reset(new (std::nothrow) unsigned char[std::max<uint64_t>(1, samples * bytesPerPixel)]());
    if (!storage_)
        throw LTUtilException(KitStatusOutOfMemory);
    unsigned char* plane = storage_.get();
    // Planes follow each other without padding: with 10 columns and 4 rows, a Uint8 band starts at
    // 0 and a Uint16 band after it at 40, for 120 bytes in all.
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
    // Clipped first so that rows_ - firstRow cannot wrap below zero. Of 10 rows, window(8, 4) gets
    // 2 and window(12, 4) gets none.
    firstRow = std::min(firstRow, rows_);
    view.rows_ = std::min(rows, rows_ - firstRow);
    // Row 0 of the view is firstRow of this buffer; storage_ stays null, so destroying the view
    // frees no samples.
    for (uint16_t band = 0; band < pixel_.bands(); ++band)
        view.bands_.push_back(sampleRow(band, firstRow));
    return view;
}

// Neither band nor row is checked here, so callers must keep both in range. Widening to size_t
// comes before the multiplication, which could overflow in 32 bits.
unsigned char* KitSceneBuffer::sampleRow(uint16_t band, uint32_t row)
{
    return bands_[band] + size_t(row) * columns_ * size_t(pixel_.sample(band).bytes());
}

const unsigned char* KitSceneBuffer::sampleRow(uint16_t band, uint32_t row) const
{
    return bands_[band] + size_t(row) * columns_ * size_t(pixel_.sample(band).bytes());
}

namespace {

template <class T>
void fillRow(unsigned char* row, uint32_t columns, double value)
{
    // Converting a value outside T's range would be undefined; KitSample::setValue has already
    // clamped it to the sample's type, which the layout check in fill matches to T.
    const T sample = std::isfinite(value) ? T(value) : T(0);
    // memcpy because a plane need not be aligned for T: a Uint16 plane after an odd number of
    // Uint8 samples starts at an odd offset.
    for (uint32_t column = 0; column < columns; ++column)
        std::memcpy(row + size_t(column) * sizeof(T), &sample, sizeof(T));
}

} // namespace

int KitSceneBuffer::fill(const KitPixel& values, uint32_t columns)
{
    // Equal layouts also mean equal band counts, so values can be indexed by this buffer's bands.
    if (!values.sameLayout(pixel_))
        return KitStatusPixelMismatch;
    // Too many columns are clipped here, whereas copyFrom and importBandSequential refuse what
    // does not fit.
    columns = std::min(columns, columns_);
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        const double value = values.sample(band).value();
        for (uint32_t row = 0; row < rows_; ++row) {
            unsigned char* samples = sampleRow(band, row);
            switch (pixel_.sample(band).dataType()) {
            case KitDataTypeUint8: fillRow<uint8_t>(samples, columns, value); break;
            case KitDataTypeSint8: fillRow<int8_t>(samples, columns, value); break;
            case KitDataTypeUint16: fillRow<uint16_t>(samples, columns, value); break;
            case KitDataTypeSint16: fillRow<int16_t>(samples, columns, value); break;
            case KitDataTypeUint32: fillRow<uint32_t>(samples, columns, value); break;
            case KitDataTypeSint32: fillRow<int32_t>(samples, columns, value); break;
            case KitDataTypeFloat32: fillRow<float>(samples, columns, value); break;
            default: break;
            }
        }
    }
    return KitStatusSuccess;
}

int KitSceneBuffer::copyFrom(const KitSceneBuffer& source, uint32_t column, uint32_t row)
{
    if (!source.pixel_.sameLayout(pixel_))
        return KitStatusPixelMismatch;
    // Comparing with the space left avoids sums that could wrap: at column 8 of 10, a source of up
    // to 2 columns fits.
    if (column > columns_ || source.columns_ > columns_ - column || row > rows_ || source.rows_ > rows_ - row)
        return KitStatusSceneBufferMismatch;
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        const size_t bytes = size_t(pixel_.sample(band).bytes());
        // memcpy requires that the rows do not overlap, so source must not be a window onto the
        // rows being written.
        for (uint32_t r = 0; r < source.rows_; ++r)
            std::memcpy(sampleRow(band, row + r) + size_t(column) * bytes, source.sampleRow(band, r),
                        size_t(source.columns_) * bytes);
    }
    return KitStatusSuccess;
}

int KitSceneBuffer::importBandSequential(const void* samples, uint32_t columns, uint32_t rows)
{
    if (columns > columns_ || rows > rows_)
        return KitStatusSceneBufferMismatch;
    const unsigned char* source = static_cast<const unsigned char*>(samples);
    for (uint16_t band = 0; band < pixel_.bands(); ++band) {
        // The source is packed to the given columns, not to this buffer's width: 3 Uint16 columns
        // advance it by 6 bytes a row, while rows of a 5-column buffer lie 10 bytes apart.
        const size_t rowBytes = size_t(columns) * size_t(pixel_.sample(band).bytes());
        for (uint32_t row = 0; row < rows; ++row) {
            if (rowBytes)
                std::memcpy(sampleRow(band, row), source, rowBytes);
            source += rowBytes;
        }
    }
    return KitStatusSuccess;
}

// Needs one offset per band. Only the sample bytes are written, so gaps left by wider strides keep
// what the target held.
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
        // Each offset is the sum of the widths before it: Uint8 then Uint16 gives offsets 0 and 1,
        // a pixel of 3 bytes and, with 10 columns, rows of 30.
        offsets.push_back(pixelBytes);
        pixelBytes += size_t(pixel_.sample(band).bytes());
    }
    exportWithOffsets(static_cast<unsigned char*>(target), pixelBytes, pixelBytes * columns_, offsets);
}

void KitSceneBuffer::exportBandInterleaved(void* target, size_t pixelStride, size_t rowStride,
                                           size_t sampleStride) const
{
    std::vector<size_t> offsets;
    // Bands are evenly spaced whatever their widths: three Uint8 bands with sampleStride 1 and
    // pixelStride 4 fill bytes 0 to 2 of each pixel and leave the fourth alone.
    for (uint16_t band = 0; band < pixel_.bands(); ++band)
        offsets.push_back(size_t(band) * sampleStride);
    exportWithOffsets(static_cast<unsigned char*>(target), pixelStride, rowStride, offsets);
}

} // namespace Sidkit
