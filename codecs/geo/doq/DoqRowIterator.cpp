/*
 * Fills the caller's row buffer with DOQ pixels, using the sample reads of the base iterator. Grey
 * samples go straight into the row. RGB samples pass through a fixed stack buffer, a piece at a
 * time, and gain a fourth byte on the way.
 */
#include "codecs/geo/doq/DoqRowIterator.h"

#include <algorithm>

#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {
constexpr int kRgbSamples = 3;
constexpr int kRgbaBytes = 4;
constexpr int64_t kPiecePixels = 1024;   // pixels read at a time
constexpr unsigned char kOpaque = 255;
}

DoqRowIteratorGray::DoqRowIteratorGray(SeekableDataStreamInterface& stream, int rows, int columns,
                                       int64_t dataOffset)
    : SampleRowIterator(stream, rows, columns, 1, columns, dataOffset)
{
}

int DoqRowIteratorGray::rowBytes() { return columns(); }
void DoqRowIteratorGray::getRow(DataBuffer& row) { readRegionSamples(row.data(), row.length()); }

DoqRowIteratorRgbPixelInterleaved::DoqRowIteratorRgbPixelInterleaved(SeekableDataStreamInterface& stream, int rows,
                                                                     int columns, int64_t dataOffset)
    : SampleRowIterator(stream, rows, columns, kRgbSamples, int64_t(kRgbSamples) * columns, dataOffset)
{
}

int DoqRowIteratorRgbPixelInterleaved::rowBytes() { return kRgbaBytes * columns(); }

void DoqRowIteratorRgbPixelInterleaved::getRow(DataBuffer& row)
{
    unsigned char* out = row.data();
    // The smaller count wins, so a short row buffer gets fewer pixels and is not overrun: 300
    // samples and a 200-byte row give min(100, 50) = 50 pixels.
    const int64_t pixels = std::min<int64_t>(regionSampleCount() / kRgbSamples, row.length() / kRgbaBytes);
    unsigned char samples[kPiecePixels * kRgbSamples];
    for (int64_t done = 0; out && done < pixels; done += kPiecePixels) {
        const int64_t piece = std::min(kPiecePixels, pixels - done);
        // Offset and length both count samples, not pixels, so the second piece starts at 1024 * 3
        // = 3072.
        readSamplesAt(done * kRgbSamples, samples, piece * kRgbSamples);
        for (int64_t i = 0; i < piece; ++i) {
            unsigned char* pixel = out + (done + i) * kRgbaBytes;
            std::copy(samples + i * kRgbSamples, samples + (i + 1) * kRgbSamples, pixel);
            pixel[3] = kOpaque;
        }
    }
}
