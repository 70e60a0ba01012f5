/*
 * Clips rectangles and turns the unpacked pixels of a copy into indexes or 16-bit colours. Rows
 * and columns count from the corner of the bounds and are not range-checked.
 */
#include "codecs/picture/pict/PictPixelCopy.h"

#include <algorithm>

PictRect PictRect::clippedTo(const PictRect& limit) const
{
    return {std::max(top, limit.top), std::max(left, limit.left), std::min(bottom, limit.bottom),
            std::min(right, limit.right)};
}

unsigned PictPixelCopy::indexAt(int row, int column) const
{
    return pixels[static_cast<size_t>(row) * stride + column];
}

PictRgb PictPixelCopy::colorAt(int row, int column) const
{
    const unsigned char* p = pixels.data() + static_cast<size_t>(row) * stride;
    switch (pixelSize) {
    // The five bits of each component land at the top of 16, so the word 0x7FFF gives 0xF800 three
    // times.
    case Words: {
        const unsigned b0 = p[2 * column], b1 = p[2 * column + 1];
        return {static_cast<uint16_t>((b0 & 0x7C) << 9), static_cast<uint16_t>((b0 & 0x03) << 14 | (b1 & 0xE0) << 6),
                static_cast<uint16_t>((b1 & 0x1F) << 11)};
    }
    case Planes: {
        const int width = bounds.width();
        // With four components the first plane is skipped: at width 100, red starts at byte 100,
        // green at 200 and blue at 300.
        const unsigned char* red = p + (componentKind == 4 ? width : 0) + column;
        return {static_cast<uint16_t>(red[0] << 8), static_cast<uint16_t>(red[width] << 8),
                static_cast<uint16_t>(red[2 * width] << 8)};
    }
    default: {
        const unsigned index = p[column];
        // 257 spreads 8 bits over 16, so 255 becomes 65535.
        if (colorTable.empty())
            return {static_cast<uint16_t>(index * 257), static_cast<uint16_t>(index * 257),
                    static_cast<uint16_t>(index * 257)};
        return index < colorTable.size() ? colorTable[index] : PictRgb::black();
    }
    }
}
