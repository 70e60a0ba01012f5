/*
 * Turns a row number and a column range into file offsets and copies the samples found there into
 * the caller's row. A caller sets the region, calls firstRow to take it over, then alternates
 * getRow and nextRow. The base class keeps the position, the file-row buffer and the reads; the
 * variants differ in how they locate samples for each layout. Every read gives its own absolute
 * offset, so no variant relies on where the last read left the stream.
 */
#include "codecs/geo/geospot/SpotRowIterator.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "codecs/geo/geospot/SpotHeader.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// Where band b's rows begin, counted from the first band's: every band
// holds rows x band row bytes, then the gap.
int64_t bandOffset(const SpotHeader& header, int band)
{
    // With 100 bytes a band row, 50 rows and a gap of 10, band 2 begins at 2 * (5000 + 10) =
    // 10020. The 64-bit product keeps large images from overflowing int.
    return band * (int64_t(header.bandRowBytes()) * header.rows() + header.bandGapBytes());
}

} // namespace

// --- the region and the reads every variant shares

SpotRowIterator::SpotRowIterator(SeekableDataStreamInterface& stream, const SpotHeader& header, int rowBytes)
    : stream_(stream), header_(header), region_(header.rows(), header.columns()), currentRow_(0), firstColumn_(0),
      pixelCount_(0), rowBytes_(rowBytes)
{
    stream_.open(DataStreamInterface::Reading);
}

int SpotRowIterator::rowBytes() { return rowBytes_; }

bool SpotRowIterator::nextRow()
{
    // The position stops one past the image's last row. The result is true even then and does not
    // mark the end of the region, so callers must count rows with numberOfRows.
    if (currentRow_ < header_.rows())
        ++currentRow_;
    return true;
}

int SpotRowIterator::numberOfRows() { return region_.numberOfRows(); }
int SpotRowIterator::numberOfColumns() { return region_.numberOfColumns(); }

void SpotRowIterator::firstRow()
{
    int endRow = 0, endColumn = 0;
    // The region is copied here, so a later change to its start or its columns has no effect on
    // reading until firstRow runs again.
    region_.getStart(currentRow_, firstColumn_);
    region_.getEnd(endRow, endColumn);
    // The end column is inclusive: columns 10 to 19 give 10 pixels.
    pixelCount_ = endColumn - firstColumn_ + 1;
}

void SpotRowIterator::finish() {}
void SpotRowIterator::resetRegion() { region_.reset(); }
void SpotRowIterator::setRegionStart(int row, int column) { region_.setStart(row, column); }
void SpotRowIterator::getRegionStart(int& row, int& column) { region_.getStart(row, column); }
void SpotRowIterator::setRegionEnd(int lastRow, int lastColumn) { region_.setEnd(lastRow, lastColumn); }
void SpotRowIterator::getRegionEnd(int& lastRow, int& lastColumn) { region_.getEnd(lastRow, lastColumn); }

int SpotRowIterator::pixelsFitting(const DataBuffer& row, int bytesEach) const
{
    if (!row.data() || bytesEach < 1)
        return 0;
    // A row of 100 bytes at 4 bytes a pixel holds 25 pixels, even if the region is wider.
    return std::min(pixelCount_, row.length() / bytesEach);
}

void SpotRowIterator::readAt(int64_t offset, unsigned char* buffer, int count)
{
    if (count <= 0)
        return;
    // A negative result counts as nothing read. If 60 of 100 bytes arrive, the other 40 become
    // zeros, so a truncated file yields zero samples and no error.
    const int got = std::max(0, readFullyAt(stream_, offset, buffer, count));
    std::memset(buffer + got, 0, static_cast<std::size_t>(count - got));
}

void SpotRowIterator::allocateFileRow(int bytes)
{
    // The check comes before the allocation, so an oversized row figure from a header throws
    // instead of claiming the memory.
    if (bytes > codecMemoryLimitBytes())
        throwCodecError("Image exceeds the memory budget", FormatCodecException::CorruptFile);
    fileRow_.assign(static_cast<std::size_t>(std::max(bytes, 0)), 0);
}

const unsigned char* SpotRowIterator::readInterleavedRow()
{
    const int bytes = header_.totalRowBytes();
    // The file-row buffer must already hold the total row bytes. The returned pointer refers to
    // that buffer, and the next read overwrites its contents.
    readAt(header_.skipBytes() + int64_t(currentRow_) * bytes, fileRow_.data(), bytes);
    return fileRow_.data();
}

// --- one 8-bit band

SpotRowIterator_8_8::SpotRowIterator_8_8(SeekableDataStreamInterface& stream, const SpotHeader& header,
                                         std::vector<unsigned char> table)
    : SpotRowIterator(stream, header, header.totalRowBytes()), table_(std::move(table))
{}

void SpotRowIterator_8_8::getRow(DataBuffer& row)
{
    const int count = pixelsFitting(row, 1);
    const SpotHeader& spot = header();
    // With 128 bytes to skip, 1010 bytes a row and a record prefix of 10, column 20 of row 3 is at
    // 128 + 3030 + 10 + 20 = 3188. The samples go directly into the caller's row without a
    // file-row buffer.
    readAt(spot.skipBytes() + int64_t(currentRow()) * spot.totalRowBytes() + spot.recordSkipBytes() + firstColumn(),
           row.data(), count);
    if (table_.size() == SpotHeader::kTableEntries)
        for (unsigned char* p = row.data(); p != row.data() + count; ++p)
            *p = table_[*p];
}

// --- three 8-bit bands as RGB

SpotRowIterator_24_32::SpotRowIterator_24_32(SeekableDataStreamInterface& stream, const SpotHeader& header,
                                             bool reverse, std::vector<unsigned char> red,
                                             std::vector<unsigned char> green, std::vector<unsigned char> blue)
    : SpotRowIterator(stream, header, header.columns() * 4), reverse_(reverse), red_(std::move(red)),
      green_(std::move(green)), blue_(std::move(blue))
{
    // Band-sequential rows come from three places in the file and are stored one after another; an
    // interleaved row arrives in a single read.
    allocateFileRow(header.layout() == SpotHeader::BandSequential ? 3 * header.bandRowBytes() : header.totalRowBytes());
}

void SpotRowIterator_24_32::getRow(DataBuffer& row)
{
    const int count = pixelsFitting(row, 4);
    if (count < 1)
        return;
    const SpotHeader& spot = header();
    const int bandRow = spot.bandRowBytes();
    const unsigned char* planes[3];
    int step = 1;
    switch (spot.layout()) {
    case SpotHeader::BandSequential:
        for (int band = 0; band < 3; ++band) {
            // Band 1's row goes to offset bandRow in the buffer and band 2's to 2 * bandRow, so
            // the three reads do not overlap.
            readAt(spot.skipBytes() + int64_t(currentRow()) * bandRow + bandOffset(spot, band),
                   fileRow() + band * bandRow, bandRow);
            planes[band] = fileRow() + band * bandRow + firstColumn();
        }
        break;
    case SpotHeader::BandInterleavedByPixel:
        // From column 5 the first band's samples lie at 15, 18, 21 and so on, with the second and
        // third bands one and two bytes further. The fixed step of 3 is right because this
        // iterator is made only for three 8-bit bands.
        planes[0] = readInterleavedRow() + 3 * firstColumn();
        planes[1] = planes[0] + 1;
        planes[2] = planes[0] + 2;
        step = 3;
        break;
    case SpotHeader::BandInterleavedByLine:
    default:
        // The record prefix occurs once per row, ahead of the first band, so the other two bands
        // follow at distances of bandRow alone.
        planes[0] = readInterleavedRow() + spot.recordSkipBytes() + firstColumn();
        planes[1] = planes[0] + bandRow;
        planes[2] = planes[1] + bandRow;
        break;
    }
    // Only the samples change places; the tables stay with their colours, so red_ is applied to
    // the third band when reverse_ is set.
    const unsigned char* redPlane = reverse_ ? planes[2] : planes[0];
    const unsigned char* bluePlane = reverse_ ? planes[0] : planes[2];
    // The tables are used all together or not at all.
    const bool tables = red_.size() == SpotHeader::kTableEntries && green_.size() == SpotHeader::kTableEntries &&
                        blue_.size() == SpotHeader::kTableEntries;
    unsigned char* out = row.data();
    for (int j = 0; j < count; ++j, out += 4) {
        const int at = j * step;
        out[0] = tables ? red_[redPlane[at]] : redPlane[at];
        out[1] = tables ? green_[planes[1][at]] : planes[1][at];
        out[2] = tables ? blue_[bluePlane[at]] : bluePlane[at];
        out[3] = 255;
    }
}

// --- one band of any layout

SpotRowIterator_Band::SpotRowIterator_Band(SeekableDataStreamInterface& stream, const SpotHeader& header, int band)
    : SpotRowIterator(stream, header,
                      header.layout() == SpotHeader::BandSequential ? header.bandRowBytes() : header.totalRowBytes()),
      band_(band), sampleBytes_(header.bytesPerSample())
{
    // For interleaved layouts the buffer holds the row of every band, though getRow delivers the
    // samples of one.
    allocateFileRow(rowBytes());
}

void SpotRowIterator_Band::getRow(DataBuffer& row)
{
    const int count = pixelsFitting(row, sampleBytes_);
    if (count < 1)
        return;
    const SpotHeader& spot = header();
    const std::size_t k = static_cast<std::size_t>(sampleBytes_);
    const std::size_t c0 = static_cast<std::size_t>(firstColumn());
    unsigned char* out = row.data();
    switch (spot.layout()) {
    case SpotHeader::BandSequential:
        readAt(spot.skipBytes() + bandOffset(spot, band_) + int64_t(currentRow()) * spot.bandRowBytes(), fileRow(),
               spot.bandRowBytes());
        // Columns are scaled by the sample size: column 5 of 2-byte samples starts at byte 10. The
        // bytes are copied in file order, without swapping.
        std::memcpy(out, fileRow() + c0 * k, count * k);
        break;
    case SpotHeader::BandInterleavedByPixel: {
        const unsigned char* file = readInterleavedRow();
        const std::size_t bands = static_cast<std::size_t>(spot.bands());
        for (std::size_t j = 0; j < static_cast<std::size_t>(count); ++j)
            std::memcpy(out + j * k, file + ((c0 + j) * bands + static_cast<std::size_t>(band_)) * k, k);
        break;
    }
    case SpotHeader::BandInterleavedByLine:
    default: {
        // With 200 bytes a band row and a prefix of 8, band 1 begins at byte 208.
        const unsigned char* band = readInterleavedRow() + static_cast<std::size_t>(band_) * spot.bandRowBytes() +
                                    static_cast<std::size_t>(spot.recordSkipBytes());
        std::memcpy(out, band + c0 * k, count * k);
        break;
    }
    }
}
