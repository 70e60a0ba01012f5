#ifndef CODECS_PICTURE_PICT_PICTCANVAS_H
#define CODECS_PICTURE_PICT_PICTCANVAS_H

// The picture frame the copies are drawn on: palette indexes, starting at
// index 0, for a picture of one indexed copy; otherwise red, green and blue
// planes of 16-bit samples, starting white, delivered as their high bytes.

#include <cstdint>
#include <vector>

#include "codecs/picture/pict/PictPixelCopy.h"

class PictCanvas {
public:
    // The caller has checked that the frame, which is not empty, fits the
    // memory budget; may throw std::bad_alloc.
    PictCanvas(const PictRect& frame, bool indexed);

    // Draws a copy with its transfer mode. On an indexed canvas only an
    // indexed copy in copy mode draws, storing its indexes.
    void draw(const PictPixelCopy& copy);
    // Row `row` of the frame: width indexes, or width pixels of red, green,
    // blue and 255. `length` bytes at most are written.
    void getRow(int row, unsigned char* destination, int64_t length) const;

private:
    PictRect frame_;
    int width_;
    bool indexed_;
    std::vector<unsigned char> indexes_;
    std::vector<uint16_t> red_;
    std::vector<uint16_t> green_;
    std::vector<uint16_t> blue_;
};

#endif
