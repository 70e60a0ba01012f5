/*
 * Reads a region of samples from rows lying at a fixed stride in a stream, one byte per sample.
 * The caller sets the region, calls firstRow to move to its top row, then reads and calls nextRow
 * in turn. Changing the region does not move currentRow_, so firstRow has to follow. Each read
 * seeks to an absolute offset and does not depend on where the last one ended.
 */
#include "codecs/geo/SampleRowIterator.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

SampleRowIterator::SampleRowIterator(SeekableDataStreamInterface& stream, int rows, int columns, int samplesPerPixel,
                                     int64_t rowStride, int64_t dataOffset)
    : stream_(stream), region_(rows, columns), columns_(columns), samplesPerPixel_(samplesPerPixel),
      rowStride_(rowStride), dataOffset_(dataOffset), currentRow_(0)
{
}

bool SampleRowIterator::nextRow()
{
    // Nothing checks for the region's end, so the caller must count rows with numberOfRows.
    ++currentRow_;
    return true;
}

int SampleRowIterator::numberOfRows() { return region_.numberOfRows(); }
int SampleRowIterator::numberOfColumns() { return region_.numberOfColumns(); }

void SampleRowIterator::firstRow()
{
    int row = 0, column = 0;
    region_.getStart(row, column);
    currentRow_ = row;
}

void SampleRowIterator::finish() {}
void SampleRowIterator::resetRegion() { region_.reset(); }
void SampleRowIterator::setRegionStart(int row, int column) { region_.setStart(row, column); }
void SampleRowIterator::getRegionStart(int& row, int& column) { region_.getStart(row, column); }
void SampleRowIterator::setRegionEnd(int lastRow, int lastColumn) { region_.setEnd(lastRow, lastColumn); }
void SampleRowIterator::getRegionEnd(int& lastRow, int& lastColumn) { region_.getEnd(lastRow, lastColumn); }

int64_t SampleRowIterator::regionSampleCount() const
{
    // Widened before multiplying, so the product is not limited to int.
    return int64_t(region_.numberOfColumns()) * samplesPerPixel_;
}

void SampleRowIterator::readRegionSamples(unsigned char* out, int64_t room)
{
    readSamplesAt(0, out, std::min(regionSampleCount(), room));
}

void SampleRowIterator::readSamplesAt(int64_t first, unsigned char* out, int64_t count)
{
    if (!out || count <= 0)
        return;
    int row = 0, column = 0;
    region_.getStart(row, column);
    // currentRow_ counts from the top of the grid, not of the region. With data at 512, stride
    // 300, row 2, column 10 and 3 samples per pixel, first 0 gives 512 + 600 + 30 = 1142.
    const int64_t offset = dataOffset_ + currentRow_ * rowStride_ + int64_t(column) * samplesPerPixel_ + first;
    int64_t done = 0;
    if (stream_.seek(offset, SeekableDataStreamInterface::FromStart) == offset) {
        while (done < count) {
            // The piece length is an int, so longer requests are read in several pieces.
            const int piece = static_cast<int>(std::min<int64_t>(count - done, INT_MAX));
            const int got = readFully(stream_, out + done, piece);
            done += got;
            if (got < piece)
                break;
        }
    }
    // Whatever a failed seek or short read left unfilled becomes zero, so all count bytes are
    // defined; the caller is not told.
    std::memset(out + done, 0, static_cast<size_t>(count - done));
}
