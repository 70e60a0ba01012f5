/*
 * Copies pieces of an input row into tile memory, either along a tile row or down a tile column,
 * forward or mirrored, with variants that leave transparent pixels out. A caller sets the source,
 * for column kinds also the layout, and then calls split once per piece. Mirroring counts from the
 * end of the whole input row, so the pieces of one row can go to different tiles and still join
 * up. The source is held by pointer and must stay valid until its last split.
 */
#ifndef IMBRA_IMAGE_ROWSPLITTER_H
#define IMBRA_IMAGE_ROWSPLITTER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imbra/image/PixelUnit.h"

namespace Imbra {

// Writes one input row into pieces of tile rows (kind 0 forward, any other
// row kind mirrored across the whole input row) or tile columns (kinds 2
// top to bottom and 3 mirrored).
class RowSplitter {
public:
    virtual ~RowSplitter() = default;
    // The input row and its length in pixels.
    virtual void setSource(const void* row, int width) = 0;
    // Column kinds: the destination's row stride in pixels and the column
    // that receives the input. Row kinds ignore it.
    virtual void setDestinationLayout(int tileWidth, int column) = 0;
    // Input pixels first .. first + count - 1 to destination positions (rows
    // for column kinds) start .. start + count - 1.
    virtual void split(void* destination, int start, int first, int count) = 0;
};

// A column splitter that can also fill the neighbouring column.
class ColumnSplitter : public RowSplitter {
public:
    // Until the next setSource, every split also writes row2's pixels into
    // column - 1 (direction < 1) or column + 1 (otherwise).
    virtual void setSecondSource(const void* row2, int direction) = 0;
};

template <int Bytes>
class RowSplitterT : public RowSplitter {
public:
    explicit RowSplitterT(int kind) : kind_(kind) {}
    void setSource(const void* row, int width) override
    {
        input_ = static_cast<const uint8_t*>(row);
        width_ = width;
    }
    void setDestinationLayout(int, int) override {}
    void split(void* destination, int start, int first, int count) override
    {
        // A negative count would turn into a huge size in the memcpy below.
        if (count <= 0)
            return;
        if (kind_ == 0) {
            std::memcpy(static_cast<uint8_t*>(destination) + static_cast<std::ptrdiff_t>(start) * Bytes,
                        input_ + static_cast<std::ptrdiff_t>(first) * Bytes,
                        static_cast<std::size_t>(count) * Bytes);
            return;
        }
        // With width 10, first 2 and count 3, input pixels 7, 6 and 5 go to start, start + 1 and
        // start + 2.
        for (int k = 0; k < count; ++k)
            PixelUnit<Bytes>::load(input_, width_ - 1 - first - k).store(destination, start + k);
    }

private:
    int kind_;
    const uint8_t* input_ = nullptr;
    int width_ = 0;
};

// Goes pixel by pixel even when forward, since every pixel has to be tested before it is written.
template <int Bytes, class Transparency>
class TransparentRowSplitterT : public RowSplitter {
public:
    TransparentRowSplitterT(int kind, const Transparency& transparency)
        : kind_(kind), transparency_(transparency)
    {
    }
    void setSource(const void* row, int width) override
    {
        input_ = row;
        width_ = width;
    }
    void setDestinationLayout(int, int) override {}
    void split(void* destination, int start, int first, int count) override
    {
        for (int k = 0; k < count; ++k) {
            const int from = kind_ == 0 ? first + k : width_ - 1 - first - k;
            const PixelUnit<Bytes> pixel = PixelUnit<Bytes>::load(input_, from);
            // A skipped pixel leaves the destination as it was, so the tile must already hold the
            // content that should show through.
            if (!transparency_.skip(pixel))
                pixel.store(destination, start + k);
        }
    }

private:
    int kind_;
    Transparency transparency_;
    const void* input_ = nullptr;
    int width_ = 0;
};

// Walks down one tile column by adding the stride for each input pixel. The stride is 0 until
// setDestinationLayout is called, which would put every pixel in the same place.
template <int Bytes>
class ColumnRowSplitterT : public ColumnSplitter {
public:
    explicit ColumnRowSplitterT(int kind) : kind_(kind) {}
    void setSource(const void* row, int width) override
    {
        input_ = row;
        width_ = width;
        // Drops the second row of the previous pass, so setSecondSource has to follow setSource;
        // in the other order its row is lost.
        second_ = nullptr;
    }
    void setSecondSource(const void* row2, int direction) override
    {
        second_ = row2;
        secondColumn_ = direction < 1 ? -1 : 1;
    }
    void setDestinationLayout(int tileWidth, int column) override
    {
        stride_ = tileWidth;
        column_ = column;
    }
    void split(void* destination, int start, int first, int count) override
    {
        for (int k = 0; k < count; ++k) {
            const int from = kind_ == 2 ? first + k : width_ - 1 - first - k;
            // With a stride of 64, column 5 and start 2, the first pixel goes to position 133 and
            // the next to 197.
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(start + k) * stride_ + column_;
            PixelUnit<Bytes>::load(input_, from).store(destination, at);
            // The second row is read at the same index, so it must be as wide as the first and is
            // mirrored with it. The caller keeps the neighbouring column inside the tile: from
            // column 0, a step of -1 would land in the last pixel of the tile row above.
            if (second_)
                PixelUnit<Bytes>::load(second_, from).store(destination, at + secondColumn_);
        }
    }

private:
    int kind_;
    const void* input_ = nullptr;
    const void* second_ = nullptr;
    int secondColumn_ = -1;
    int width_ = 0;
    std::ptrdiff_t stride_ = 0;
    int column_ = 0;
};

// Derives from RowSplitter directly and takes no second source, so a transparent column is written
// one input row per pass.
template <int Bytes, class Transparency>
class TransparentColumnRowSplitterT : public RowSplitter {
public:
    TransparentColumnRowSplitterT(int kind, const Transparency& transparency)
        : kind_(kind), transparency_(transparency)
    {
    }
    void setSource(const void* row, int width) override
    {
        input_ = row;
        width_ = width;
    }
    void setDestinationLayout(int tileWidth, int column) override
    {
        stride_ = tileWidth;
        column_ = column;
    }
    void split(void* destination, int start, int first, int count) override
    {
        for (int k = 0; k < count; ++k) {
            const int from = kind_ == 2 ? first + k : width_ - 1 - first - k;
            const PixelUnit<Bytes> pixel = PixelUnit<Bytes>::load(input_, from);
            if (!transparency_.skip(pixel))
                pixel.store(destination, static_cast<std::ptrdiff_t>(start + k) * stride_ + column_);
        }
    }

private:
    int kind_;
    Transparency transparency_;
    const void* input_ = nullptr;
    int width_ = 0;
    std::ptrdiff_t stride_ = 0;
    int column_ = 0;
};

// Names the four splitters of one pixel size. Bytes is the size of a pixel, and Width becomes the
// prefix of the names.
#define IMBRA_ROW_SPLITTERS(Width, Bytes)                                                        \
    using Width##RowSplitter = RowSplitterT<Bytes>;                                              \
    using Width##TransparentRowSplitter = TransparentRowSplitterT<Bytes, KeyTransparency<Bytes>>; \
    using Width##ColumnRowSplitter = ColumnRowSplitterT<Bytes>;                                  \
    using Width##TransparentColumnRowSplitter =                                                  \
        TransparentColumnRowSplitterT<Bytes, KeyTransparency<Bytes>>;
// This line, for example, makes EightBitRowSplitter a RowSplitterT<1> and
// EightBitColumnRowSplitter a ColumnRowSplitterT<1>.
IMBRA_ROW_SPLITTERS(EightBit, 1)
IMBRA_ROW_SPLITTERS(SixteenBit, 2)
IMBRA_ROW_SPLITTERS(ThirtyTwoBit, 4)
IMBRA_ROW_SPLITTERS(SixtyFourBit, 8)
IMBRA_ROW_SPLITTERS(OneTwentyEightBit, 16)
#undef IMBRA_ROW_SPLITTERS

} // namespace Imbra

#endif
