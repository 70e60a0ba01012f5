/*
 * Serves rows of one-byte samples by passing each request to the base iterator, with the stride
 * given at construction as the row's length in bytes.
 */
#include "codecs/geo/fast/FastRowIterator.h"

#include "imbra/image/DataBuffer.h"

using namespace Imbra;

FASTRowIterator_8_8::FASTRowIterator_8_8(SeekableDataStreamInterface& bandStream, const FASTDataSet& dataSet,
                                         const FASTBand& band, int rows, int columns, int rowStride)
    : SampleRowIterator(bandStream, rows, columns, 1, rowStride, 0), dataSet_(dataSet), band_(band),
      rowStride_(rowStride)
{
}

int FASTRowIterator_8_8::rowBytes() { return rowStride_; }
void FASTRowIterator_8_8::getRow(DataBuffer& row) { readRegionSamples(row.data(), row.length()); }
