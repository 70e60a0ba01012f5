/*
 * Turns a document's mode, depth and channel count into one delivered pixel format, and sizes
 * planes with checks made by division, so that huge dimensions never overflow.
 */
#include "codecs/picture/psd/PsdPixelLayout.h"

#include <climits>

#include "codecs/picture/psd/PsdDocumentInfo.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

PsdPixelLayout PsdPixelLayout::of(const PsdHeader& header)
{
    PsdPixelLayout layout;
    const int bytes = header.bytesPerSample();
    const bool deep = bytes == 2;
    if (bytes == 0 || header.channels < 1 || header.channels > 4)
        return layout;
    if (header.mode == PsdHeader::Grayscale) {
        layout.model = deep ? DataModel::KindGray16i : DataModel::KindGray;
        layout.dataType = deep ? DataModel::SixteenBit : DataModel::EightBit;
        layout.samplesPerPixel = 1;
    } else if (header.mode == PsdHeader::Rgb && header.channels >= 3) {
        // RGB keeps four samples even with three channels; at 16 bits that makes 8 * 2 * 4 = 64
        // bits a pixel.
        layout.model = deep ? DataModel::KindRgb16i : DataModel::KindRgb;
        layout.dataType = deep ? DataModel::SixtyFourBit : DataModel::ThirtyTwoBit;
        layout.samplesPerPixel = 4;
    } else {
        return layout;
    }
    layout.bytesPerSample = bytes;
    layout.bits = 8 * bytes * layout.samplesPerPixel;
    return layout;
}

int64_t PsdPixelLayout::planeBytes(int64_t rows, int64_t columns) const
{
    if (rows <= 0 || columns <= 0 || bytesPerSample <= 0)
        return 0;
    // Dividing first keeps the test itself from overflowing; both divisors are known to be
    // positive here.
    if (rows > INT64_MAX / columns / bytesPerSample)
        return INT64_MAX;
    return rows * columns * bytesPerSample;
}

bool PsdPixelLayout::fitsMemory(int64_t rows, int64_t columns, int planes) const
{
    const int64_t limit = codecMemoryLimitBytes();
    const int64_t plane = planeBytes(rows, columns);
    // The limit is divided rather than the plane multiplied, which could overflow; planes must not
    // be 0.
    return rows > 0 && columns > 0 && plane > 0 && plane <= limit / planes;
}
