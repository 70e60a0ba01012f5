/*
 * Builds an output row piece by piece from pixels that may lie in different tiles, in four reading
 * directions. A caller fixes the source line with setSource and the output span with
 * setDestination, then calls stitch once per piece; the running position carries over from piece
 * to piece, so the pieces must come in output order. Row variants turn the line into a pixel
 * offset once, while column variants keep stride and column and work out an index per pixel. The
 * transparent variants leave the old output pixel where the source is skipped, yet still move past
 * it.
 */
#ifndef IMBRA_IMAGE_ROWSTITCHER_H
#define IMBRA_IMAGE_ROWSTITCHER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imbra/image/PixelUnit.h"

namespace Imbra {

// Assembles one output row from pieces of tile rows (kinds 0 left to right,
// 1 right to left) or tile columns (kinds 2 top to bottom, 3 bottom to top).
class RowStitcher {
public:
    virtual ~RowStitcher() = default;
    // Row kinds: the row `line` of a source whose rows are sourceRowBytes
    // apart. Column kinds: the column `line` and the source's row stride.
    virtual void setSource(int sourceRowBytes, int line) = 0;
    // The output row and the span the following stitch calls fill.
    virtual void setDestination(void* row, int start, int count) = 0;
    // Takes count pixels (rows for column kinds) from `first` on and writes
    // them at the running position, which then moves past them.
    virtual void stitch(const void* source, int first, int count) = 0;
};

// A column stitcher that can also deliver the neighbouring source column.
class ColumnStitcher : public RowStitcher {
public:
    // Until the next setDestination, every stitch also writes column + 1
    // (direction >= 0) or column - 1 (direction < 0) into row2.
    virtual void setSecondDestination(void* row2, int direction) = 0;
};

// Source and output run the same way here, so a whole piece moves with one memcpy. The two memory
// ranges must not overlap.
template <int Bytes>
class LeftRightRowStitcherT : public RowStitcher {
public:
    void setSource(int sourceRowBytes, int line) override
    {
        offset_ = static_cast<std::ptrdiff_t>(line) * (sourceRowBytes / Bytes);
    }
    // The count is not needed, as the position only grows from start; nothing here checks that the
    // pieces fit the span.
    void setDestination(void* row, int start, int) override
    {
        destination_ = static_cast<uint8_t*>(row);
        position_ = start;
    }
    void stitch(const void* source, int first, int count) override
    {
        // A negative count cast to size_t would turn into a huge copy length.
        if (count <= 0)
            return;
        std::memcpy(destination_ + static_cast<std::ptrdiff_t>(position_) * Bytes,
                    static_cast<const uint8_t*>(source) + (offset_ + first) * Bytes,
                    static_cast<std::size_t>(count) * Bytes);
        position_ += count;
    }

private:
    uint8_t* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

// Mirrors the row by reading the source forwards and filling the output span from its last pixel
// down, one pixel at a time.
template <int Bytes>
class RightLeftRowStitcherT : public RowStitcher {
public:
    void setSource(int sourceRowBytes, int line) override
    {
        offset_ = static_cast<std::ptrdiff_t>(line) * (sourceRowBytes / Bytes);
    }
    void setDestination(void* row, int start, int count) override
    {
        destination_ = row;
        // The first pixel goes to the span's end. With start 10 and count 5 that is 14; a piece of
        // 3 fills 14, 13 and 12 and leaves the position at 11 for the next piece.
        position_ = start + count - 1;
    }
    void stitch(const void* source, int first, int count) override
    {
        if (count <= 0)
            return;
        for (int k = 0; k < count; ++k)
            PixelUnit<Bytes>::load(source, offset_ + first + k).store(destination_, position_ - k);
        position_ -= count;
    }

private:
    void* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

// Row kinds 0 and 1, skipping transparent source pixels.
template <int Bytes, class Transparency>
class TransparentRowRowStitcherT : public RowStitcher {
public:
    // Kind 0 writes forwards; any other value writes backwards, so the caller has to pass only 0
    // or 1. The transparency test is kept by value and need not outlive the call.
    TransparentRowRowStitcherT(int kind, const Transparency& transparency)
        : kind_(kind), transparency_(transparency)
    {
    }
    void setSource(int sourceRowBytes, int line) override
    {
        offset_ = static_cast<std::ptrdiff_t>(line) * (sourceRowBytes / Bytes);
    }
    void setDestination(void* row, int start, int count) override
    {
        destination_ = row;
        position_ = kind_ == 0 ? start : start + count - 1;
    }
    void stitch(const void* source, int first, int count) override
    {
        if (count <= 0)
            return;
        const int step = kind_ == 0 ? 1 : -1;
        for (int k = 0; k < count; ++k) {
            const PixelUnit<Bytes> pixel = PixelUnit<Bytes>::load(source, offset_ + first + k);
            // A skipped pixel still uses up its output place, because the place comes from k and
            // not from a count of pixels written. Later pixels therefore stay aligned with the
            // source.
            if (!transparency_.skip(pixel))
                pixel.store(destination_, position_ + step * k);
        }
        position_ += step * count;
    }

private:
    int kind_;
    Transparency transparency_;
    void* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

// Turns a source column into an output row, stepping one stride through the source per pixel. It
// can fill a second row from the column beside it in the same pass.
template <int Bytes>
class ColumnRowStitcherT : public ColumnStitcher {
public:
    explicit ColumnRowStitcherT(int kind) : kind_(kind) {}
    void setSource(int sourceRowBytes, int line) override
    {
        stride_ = sourceRowBytes / Bytes;
        column_ = line;
    }
    void setDestination(void* row, int start, int count) override
    {
        destination_ = row;
        // The second row is dropped here, so setSecondDestination must come after setDestination
        // and be repeated for each output row that wants it.
        second_ = nullptr;
        position_ = kind_ == 2 ? start : start + count - 1;
    }
    void setSecondDestination(void* row2, int direction) override
    {
        second_ = row2;
        secondColumn_ = direction >= 0 ? 1 : -1;
    }
    void stitch(const void* source, int first, int count) override
    {
        if (count <= 0)
            return;
        const int step = kind_ == 2 ? 1 : -1;
        for (int k = 0; k < count; ++k) {
            // first counts source rows here. With a stride of 16 pixels, column 5 and first 2,
            // reading starts at pixel 2 * 16 + 5 = 37 and goes on to 53.
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(first + k) * stride_ + column_;
            const int out = position_ + step * k;
            PixelUnit<Bytes>::load(source, at).store(destination_, out);
            // The neighbouring column is not checked against the source's edges, so the caller
            // must ask for it only where it exists. Both rows use the same output position.
            if (second_)
                PixelUnit<Bytes>::load(source, at + secondColumn_).store(second_, out);
        }
        position_ += step * count;
    }

private:
    int kind_;
    void* destination_ = nullptr;
    void* second_ = nullptr;
    int secondColumn_ = 1;
    int position_ = 0;
    std::ptrdiff_t stride_ = 0;
    int column_ = 0;
};

// Column kinds 2 and 3, skipping transparent source pixels.
template <int Bytes, class Transparency>
class TransparentColumnRowStitcherT : public RowStitcher {
public:
    // Kind 2 fills from start upwards; any other value fills from the span's end downwards.
    TransparentColumnRowStitcherT(int kind, const Transparency& transparency)
        : kind_(kind), transparency_(transparency)
    {
    }
    void setSource(int sourceRowBytes, int line) override
    {
        stride_ = sourceRowBytes / Bytes;
        column_ = line;
    }
    void setDestination(void* row, int start, int count) override
    {
        destination_ = row;
        position_ = kind_ == 2 ? start : start + count - 1;
    }
    void stitch(const void* source, int first, int count) override
    {
        if (count <= 0)
            return;
        const int step = kind_ == 2 ? 1 : -1;
        for (int k = 0; k < count; ++k) {
            const PixelUnit<Bytes> pixel = PixelUnit<Bytes>::load(
                source, static_cast<std::ptrdiff_t>(first + k) * stride_ + column_);
            // As in the row variant, a skipped pixel leaves the output as it was but keeps its
            // place.
            if (!transparency_.skip(pixel))
                pixel.store(destination_, position_ + step * k);
        }
        position_ += step * count;
    }

private:
    int kind_;
    Transparency transparency_;
    void* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t stride_ = 0;
    int column_ = 0;
};

// Names the five templates for one pixel width, so EightBit with 1 yields
// EightBitLeftRightRowStitcher and its siblings. Bytes is a whole number, so one-bit pixels cannot
// be expressed this way.
#define IMBRA_ROW_STITCHERS(Width, Bytes)                                                        \
    using Width##LeftRightRowStitcher = LeftRightRowStitcherT<Bytes>;                            \
    using Width##RightLeftRowStitcher = RightLeftRowStitcherT<Bytes>;                            \
    using Width##TransparentRowRowStitcher =                                                     \
        TransparentRowRowStitcherT<Bytes, KeyTransparency<Bytes>>;                               \
    using Width##ColumnRowStitcher = ColumnRowStitcherT<Bytes>;                                  \
    using Width##TransparentColumnRowStitcher =                                                  \
        TransparentColumnRowStitcherT<Bytes, KeyTransparency<Bytes>>;
IMBRA_ROW_STITCHERS(EightBit, 1)
IMBRA_ROW_STITCHERS(SixteenBit, 2)
IMBRA_ROW_STITCHERS(ThirtyTwoBit, 4)
IMBRA_ROW_STITCHERS(SixtyFourBit, 8)
IMBRA_ROW_STITCHERS(OneTwentyEightBit, 16)
#undef IMBRA_ROW_STITCHERS

// 32-bit RGBA stitchers that skip source pixels of alpha 0.
using RgbaTransparentRowRowStitcher = TransparentRowRowStitcherT<4, AlphaTransparency>;
using RgbaTransparentColumnRowStitcher = TransparentColumnRowStitcherT<4, AlphaTransparency>;

} // namespace Imbra

#endif
