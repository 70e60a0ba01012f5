#ifndef CODECS_PICTURE_PICT_PICTPIXELCOPY_H
#define CODECS_PICTURE_PICT_PICTPIXELCOPY_H

// One pixel copy of a picture as the interpreter records it: where its
// unpacked source pixels come from and where they go on the canvas.

#include <cstdint>
#include <vector>

struct PictRect {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // True for an empty or inverted rectangle.
    bool isEmpty() const { return width() <= 0 || height() <= 0; }
    // The part inside limit; empty (or inverted) when they do not meet.
    PictRect clippedTo(const PictRect& limit) const;
};

// A colour of three 16-bit components.
struct PictRgb {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    static PictRgb black() { return {0, 0, 0}; }
    static PictRgb white() { return {0xFFFF, 0xFFFF, 0xFFFF}; }
    bool operator==(const PictRgb& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const PictRgb& other) const { return !(*this == other); }
};

struct PictPixelCopy {
    // Unpacked pixels: 8 (indexes, whatever the stored size up to 8), 16 (two
    // bytes, 1-5-5-5) or 32 (a row of component planes, width bytes each).
    enum PixelSize { Indexes = 8, Words = 16, Planes = 32 };

    PictRect bounds;
    PictRect source;        // clipped to the bounds
    PictRect destination;   // clipped to the picture frame
    // A source row's destination row is that row plus this offset, as
    // before clipping.
    int rowOffset = 0;
    int pixelSize = Indexes;
    int stride = 0;         // bytes of one unpacked row
    int rowsUnpacked = 0;   // rows of the bounds that the file held
    std::vector<unsigned char> pixels;
    // Empty for a copy without a colour table.
    std::vector<PictRgb> colorTable;
    int mode = 0;
    // 1 for bitmaps and indexed pixmaps, else a direct pixmap's component count.
    int componentKind = 1;
    PictRgb opColor;

    // The index of the pixel at a row and column of the bounds (Indexes only).
    unsigned indexAt(int row, int column) const;
    // The colour of the pixel at a row and column of the bounds. An index
    // beyond the colour table is black; without a table an index is a grey.
    PictRgb colorAt(int row, int column) const;
};

#endif
