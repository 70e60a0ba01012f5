#ifndef IMBRA_IMAGE_PIXELCOLUMNCOPIER_H
#define IMBRA_IMAGE_PIXELCOLUMNCOPIER_H

#include <cstddef>

#include "imbra/image/PixelUnit.h"

namespace Imbra {

// Writes a run of a row down one column of an image: kind 2 in order,
// any other kind reversed.
class PixelColumnCopier {
public:
    virtual ~PixelColumnCopier() = default;
    // Pixels per destination row, and the destination column.
    virtual void setDestinationLayout(int stride, int column) = 0;
    // Source pixels sourceIndex .. sourceIndex + count - 1 into rows
    // firstRow .. firstRow + count - 1 of the column.
    virtual void copy(void* destination, int firstRow, const void* source, int sourceIndex,
                      int count) = 0;
};

template <int Bytes>
class ColumnPixelCopierT : public PixelColumnCopier {
public:
    explicit ColumnPixelCopierT(int kind) : kind_(kind) {}
    void setDestinationLayout(int stride, int column) override
    {
        stride_ = stride;
        column_ = column;
    }
    void copy(void* destination, int firstRow, const void* source, int sourceIndex,
              int count) override
    {
        for (int k = 0; k < count; ++k) {
            const int from = kind_ == 2 ? sourceIndex + k : sourceIndex + count - 1 - k;
            PixelUnit<Bytes>::load(source, from)
                .store(destination, static_cast<std::ptrdiff_t>(firstRow + k) * stride_ + column_);
        }
    }

private:
    int kind_;
    std::ptrdiff_t stride_ = 0;
    int column_ = 0;
};

using EightBitColumnPixelCopier = ColumnPixelCopierT<1>;
using SixteenBitColumnPixelCopier = ColumnPixelCopierT<2>;
using ThirtyTwoBitColumnPixelCopier = ColumnPixelCopierT<4>;
using SixtyFourBitColumnPixelCopier = ColumnPixelCopierT<8>;
using OneTwentyEightBitColumnPixelCopier = ColumnPixelCopierT<16>;

} // namespace Imbra

#endif
