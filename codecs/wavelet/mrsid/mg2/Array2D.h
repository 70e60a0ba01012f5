#ifndef CODECS_WAVELET_MRSID_MG2_ARRAY2D_H
#define CODECS_WAVELET_MRSID_MG2_ARRAY2D_H

// Planes of values, one per colour band, all of one width and height, each
// row after row. Users hold what they allocate to the kit's memory budget
// (the decoder does for a strip's whole tree).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

template <typename T>
class Array2D {
public:
    size_t planeCount() const { return planes_.size(); }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    bool hasPlanes() const { return !planes_.empty(); }

    // planes planes of width x height values (zeros unless zero is false),
    // replacing any held. Throws LTUtilException 8 when their size does not
    // fit in memory.
    void allocate(size_t planes, size_t width, size_t height, bool zero = true)
    {
        release();
        const uint64_t values = uint64_t(width) * height;
        if ((height != 0 && values / height != width) || (planes != 0 && values > SIZE_MAX / sizeof(T) / planes))
            throw LTUtilException(KitStatusOutOfMemory);
        planes_.resize(planes);
        for (std::unique_ptr<T[]>& plane : planes_)
            plane.reset(zero ? new T[size_t(values)]() : new T[size_t(values)]);
        width_ = width;
        height_ = height;
    }

    void release()
    {
        planes_.clear();
        planes_.shrink_to_fit();
        width_ = height_ = 0;
    }

    T* row(size_t plane, size_t y) { return planes_[plane].get() + y * width_; }
    const T* row(size_t plane, size_t y) const { return planes_[plane].get() + y * width_; }

    // Copies rows rows of every plane, from row fromRow of this array to row
    // toRow of target, all columns: 8019 when the plane counts differ, 8018
    // when the rows do not fit either array or the widths differ.
    void copyRowsInto(Array2D& target, size_t fromRow, size_t toRow, size_t rows) const
    {
        if (target.planes_.size() != planes_.size())
            throw LTUtilException(MG2StatusPlaneCountMismatch);
        if (target.width_ != width_ || fromRow + rows > height_ || toRow + rows > target.height_)
            throw LTUtilException(MG2StatusArrayDoesNotFit);
        for (size_t plane = 0; plane < planes_.size(); ++plane)
            if (rows != 0 && width_ != 0)
                std::memcpy(target.row(plane, toRow), row(plane, fromRow), rows * width_ * sizeof(T));
    }

private:
    std::vector<std::unique_ptr<T[]>> planes_;
    size_t width_ = 0;
    size_t height_ = 0;
};

} // namespace Sidkit

#endif
