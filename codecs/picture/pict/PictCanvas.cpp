/*
 * Composes a picture in memory from a series of pixel copies and hands out finished rows. The
 * canvas keeps either a byte index per pixel or three planes of 16-bit colour, chosen once in the
 * constructor. Copies blend with what is already there in some modes, so the order of draw calls
 * matters.
 */
#include "codecs/picture/pict/PictCanvas.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/pict/PictTransferMode.h"

PictCanvas::PictCanvas(const PictRect& frame, bool indexed)
    : frame_(frame), width_(frame.width()), indexed_(indexed)
{
    // Widened before multiplying, since the product of two int sides can exceed an int.
    const size_t samples = static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height());
    if (indexed) {
        indexes_.assign(samples, 0);
    } else {
        red_.assign(samples, 0xFFFF);
        green_.assign(samples, 0xFFFF);
        blue_.assign(samples, 0xFFFF);
    }
}

void PictCanvas::draw(const PictPixelCopy& copy)
{
    const PictTransferMode transfer(copy.mode, copy.opColor);
    // An indexed canvas has no colours to blend, so it takes plain copies of indexes and ignores
    // other copies.
    const bool storesIndexes = copy.pixelSize == PictPixelCopy::Indexes && transfer.isCopy();
    if (indexed_ && !storesIndexes)
        return;
    const PictRect& source = copy.source;
    const PictRect& destination = copy.destination;
    // Source rows the file held, and the columns both rectangles share.
    const int lastRow = std::min(source.bottom, copy.bounds.top + copy.rowsUnpacked);
    const int columns = std::min(source.width(), destination.width());
    for (int y = source.top; y < lastRow; ++y) {
        const int canvasRow = y + copy.rowOffset;
        if (canvasRow < destination.top || canvasRow >= destination.bottom)
            continue;
        const size_t rowStart = static_cast<size_t>(canvasRow - frame_.top) * width_;
        for (int c = 0; c < columns; ++c) {
            const int sourceRow = y - copy.bounds.top, sourceColumn = source.left + c - copy.bounds.left;
            // Relies on the destination lying inside the frame, as the position is formed from it
            // directly.
            const size_t at = rowStart + static_cast<size_t>(destination.left + c - frame_.left);
            if (indexed_) {
                indexes_[at] = static_cast<unsigned char>(copy.indexAt(sourceRow, sourceColumn));
                continue;
            }
            const PictRgb s = copy.colorAt(sourceRow, sourceColumn);
            const PictRgb result = transfer.isCopy() ? s : transfer.apply(s, {red_[at], green_[at], blue_[at]});
            red_[at] = result.red;
            green_[at] = result.green;
            blue_[at] = result.blue;
        }
    }
}

void PictCanvas::getRow(int row, unsigned char* destination, int64_t length) const
{
    if (row < 0 || row >= frame_.height() || !destination)
        return;
    const size_t start = static_cast<size_t>(row) * width_;
    if (indexed_) {
        std::memcpy(destination, indexes_.data() + start, static_cast<size_t>(std::min<int64_t>(width_, length)));
        return;
    }
    // A colour pixel takes four bytes, so a length of 10 yields two pixels.
    const int pixels = static_cast<int>(std::min<int64_t>(width_, length / 4));
    for (int x = 0; x < pixels; ++x) {
        unsigned char* p = destination + 4 * x;
        // Keeps the high byte of the 16-bit sample: 0xFFFF becomes 255.
        p[0] = static_cast<unsigned char>(red_[start + x] >> 8);
        p[1] = static_cast<unsigned char>(green_[start + x] >> 8);
        p[2] = static_cast<unsigned char>(blue_[start + x] >> 8);
        p[3] = 255;
    }
}
