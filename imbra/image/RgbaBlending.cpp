/*
 * Blends 32-bit RGBA pixels onto a destination at one constant opacity. The row splitter and the
 * copier both look channels up in two tables built once per opacity, so blending a pixel needs no
 * floating-point work. split and copy first ask the virtual skips whether to leave a destination
 * pixel alone.
 */
#include "imbra/image/RgbaBlending.h"

#include <cstddef>

namespace Imbra {

namespace {

uint8_t tableEntry(double value)
{
    // Evaluated in exactly the order the tables are defined by, then
    // truncated: reordering the products changes some entries.
    if (value <= 0.0)
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}

} // namespace

RgbaOpacityTables::RgbaOpacityTables(int opacity)
{
    const int b = opacity < 0 ? 0 : (opacity > 255 ? 255 : opacity);
    // The two shares are truncated separately, so their sum can fall short: level 100 over level
    // 100 at opacity 100 gives 39 + 60 = 99.
    for (int i = 0; i < 256; ++i) {
        source_[i] = tableEntry(((i / 255.0) * (b / 255.0)) * 255.0);
        destination_[i] = tableEntry(((i / 255.0) * ((255 - b) / 255.0)) * 255.0);
    }
}

RgbaBlendRowSplitter::RgbaBlendRowSplitter(bool rightToLeft, int opacity)
    : rightToLeft_(rightToLeft), tables_(opacity)
{
}

void RgbaBlendRowSplitter::setSource(const void* row, int width)
{
    input_ = static_cast<const uint8_t*>(row);
    width_ = width;
}

void RgbaBlendRowSplitter::split(void* destination, int start, int first, int count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int k = 0; k < count; ++k) {
        // Mirroring counts from the end of the whole input row: width 10 and first 2 start at
        // pixel 7. setSource must have supplied row and width before.
        const std::ptrdiff_t from = rightToLeft_ ? width_ - 1 - first - k : first + k;
        const uint8_t* pixel = input_ + 4 * from;
        if (!skips(pixel))
            tables_.blend(out + 4 * static_cast<std::ptrdiff_t>(start + k), pixel);
    }
}

RgbaBlender::RgbaBlender(int opacity) : tables_(opacity) {}

void RgbaBlender::copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
                       int count)
{
    uint8_t* out = static_cast<uint8_t*>(destination) + 4 * static_cast<std::ptrdiff_t>(destinationIndex);
    const uint8_t* in = static_cast<const uint8_t*>(source) + 4 * static_cast<std::ptrdiff_t>(sourceIndex);
    for (int k = 0; k < count; ++k) {
        if (!skips(in + 4 * k))
            tables_.blend(out + 4 * k, in + 4 * k);
    }
}

void RgbaBlender::fill(void* destination, int destinationIndex, ImagePixel value, int count)
{
    uint8_t* out = static_cast<uint8_t*>(destination) + 4 * static_cast<std::ptrdiff_t>(destinationIndex);
    // skips is not asked here, so a value of alpha 0 is blended too.
    for (int k = 0; k < count; ++k)
        tables_.blend(out + 4 * k, value.value());
}

} // namespace Imbra
