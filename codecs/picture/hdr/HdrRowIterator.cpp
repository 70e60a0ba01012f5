/*
 * Serves rows from an image that firstRow decodes in full, adding alpha as each row is copied.
 * firstRow has to come before getRow, and finish gives up the image, after which only another
 * firstRow makes rows available.
 */
#include "codecs/picture/hdr/HdrRowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/hdr/HdrHeader.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

constexpr int kBytesPerPixel = 4 * sizeof(float);

} // namespace

HDRRowIterator::HDRRowIterator(const HDRHeader& header)
    : header_(header), row_(0), rowBytes_(header.width() * kBytesPerPixel)
{
}

int HDRRowIterator::rowBytes() { return rowBytes_; }
int HDRRowIterator::numberOfRows() { return header_.height(); }
int HDRRowIterator::numberOfColumns() { return header_.width(); }

void HDRRowIterator::firstRow()
{
    row_ = 0;
    if (!header_.readPixels(pixels_))
        throwCorruptImageFile();
}

void HDRRowIterator::getRow(DataBuffer& row)
{
    if (pixels_.empty())
        throwCorruptImageFile();
    if (row_ >= header_.height() || !row.data())
        return;
    const int width = header_.width();
    const float* source = pixels_.data() + static_cast<size_t>(row_) * width * 3;
    // A short buffer receives whole pixels only: a length of 40 takes 2.
    const int pixels = std::min(width, row.length() / kBytesPerPixel);
    unsigned char* out = row.data();
    for (int i = 0; i < pixels; ++i, source += 3, out += kBytesPerPixel) {
        const float rgba[4] = {source[0], source[1], source[2], 1.0f};
        std::memcpy(out, rgba, sizeof rgba);
    }
}

bool HDRRowIterator::nextRow()
{
    // True even past the last row, so callers must stop by numberOfRows; getRow leaves the buffer
    // untouched there.
    ++row_;
    return true;
}

// Swapping releases the memory, whereas clear would keep the capacity.
void HDRRowIterator::finish() { std::vector<float>().swap(pixels_); }
