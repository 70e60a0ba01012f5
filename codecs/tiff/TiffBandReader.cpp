/*
 * Delivers rows of a striped TIFF one at a time to a caller's sink. Compressed rows come from
 * libtiff's scanline decoder, and uncompressed ones are read through the handle's own seek and
 * read procedures. Either way the row lands in line_, and passLine then hands on that buffer or a
 * converted copy in row_. Both buffers are reused for the next row, so the sink must use or copy
 * the bytes before it returns.
 */
#include "codecs/tiff/TiffBandReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/tiff/TiffRowIterator.h"

TiffBandReader::TiffBandReader(TiffHandle handle, int rows, int rowsPerStrip, int64_t lineBytes, int rowBytes,
                               Pixels pixels)
    : handle_(std::move(handle)), rows_(rows), rowsPerStrip_(std::max(1, rowsPerStrip)), lineBytes_(lineBytes),
      rowBytes_(rowBytes), pixels_(pixels), compressed_(false),
      line_(static_cast<size_t>(lineBytes), 0), row_(static_cast<size_t>(rowBytes), 0)
{
    // These values stand when the handle is null; readRows then returns false before it touches a
    // row.
    uint16_t compression = COMPRESSION_NONE;
    uint16_t bitsPerSample = 8;
    if (handle_) {
        TIFFGetFieldDefaulted(handle_.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(handle_.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        if (TIFFIsByteSwapped(handle_.get()) && (bitsPerSample == 16 || bitsPerSample == 32))
            swappedSampleBytes_ = bitsPerSample / 8;
    }
    compressed_ = compression != COMPRESSION_NONE;
}

int64_t TiffBandReader::workingBytes(int64_t largestStripBytes, bool compressed, int64_t lineBytes, int rowBytes)
{
    return (compressed ? largestStripBytes : 0) + lineBytes + rowBytes;
}

// With 16 rows a strip, row 21 straight after row 20 takes one call, while a jump to row 37
// decodes 32 to 37, each overwriting line_ until 37 remains.
void TiffBandReader::decodeRow(int row)
{
    // libtiff decodes a compressed strip only from its first row on: a row
    // out of step starts its strip again and passes over the rows above it.
    for (int next = row == nextRow_ ? row : row / rowsPerStrip_ * rowsPerStrip_; next <= row; ++next)
        if (TIFFReadScanline(handle_.get(), line_.data(), static_cast<uint32_t>(next), 0) != 1) {
            // A line that does not decode is blank; its strip starts again.
            std::fill(line_.begin(), line_.end(), 0);
            // No row equals -1, so the next call goes back to its strip's first row.
            nextRow_ = -1;
            return;
        }
    nextRow_ = row + 1;
}

void TiffBandReader::readStoredRow(int row)
{
    TIFF* handle = handle_.get();
    const uint32_t strip = static_cast<uint32_t>(row / rowsPerStrip_);
    // With 16 rows a strip and 100-byte lines, row 37 lies 500 bytes into strip 2; if that strip
    // stores 550 bytes, 50 are read and the other 50 zeroed.
    const uint64_t within = static_cast<uint64_t>(row % rowsPerStrip_) * static_cast<uint64_t>(lineBytes_);
    const uint64_t stored = TIFFGetStrileByteCount(handle, strip);
    const uint64_t offset = TIFFGetStrileOffset(handle, strip) + within;
    // What the strip does not hold (a cut file) is blank.
    const uint64_t available = stored > within ? std::min<uint64_t>(stored - within, lineBytes_) : 0;
    // Stays 0 when the seek fails, which blanks the whole line; a negative read result is treated
    // the same way below.
    tmsize_t got = 0;
    if (available > 0 && TIFFGetSeekProc(handle)(TIFFClientdata(handle), offset, SEEK_SET) == offset)
        got = TIFFGetReadProc(handle)(TIFFClientdata(handle), line_.data(), static_cast<tmsize_t>(available));
    if (got < lineBytes_)
        std::fill(line_.begin() + std::max<tmsize_t>(got, 0), line_.end(), 0);
    // Samples stored in the other byte order are put in the machine's.
    if (swappedSampleBytes_ == 2)
        TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(line_.data()), static_cast<tmsize_t>(lineBytes_ / 2));
    else if (swappedSampleBytes_ == 4)
        TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(line_.data()), static_cast<tmsize_t>(lineBytes_ / 4));
}

bool TiffBandReader::readRows(int first, int count, bool packed, const RowSink& take)
{
    // A bad range is refused before the sink sees a row. Rows that cannot be decoded or read are
    // delivered blank and still count as success.
    if (!handle_ || first < 0 || count < 0 || first + count > rows_)
        return false;
    for (int row = first; row < first + count; ++row) {
        if (compressed_)
            decodeRow(row);
        else
            readStoredRow(row);
        passLine(pixels_, row, line_.data(), row_.data(), rowBytes_, packed, take);
    }
    return true;
}

void TiffBandReader::passLine(Pixels pixels, int index, const unsigned char* line, unsigned char* row, int rowBytes,
                              bool packed, const RowSink& take)
{
    switch (pixels) {
    case Pixels::AsStored:
        take(index, line);
        break;
    case Pixels::Inverted:
        for (int i = 0; i < rowBytes; ++i)
            row[i] = static_cast<unsigned char>(~line[i]);
        take(index, row);
        break;
    case Pixels::Rgb:
        if (packed) {
            take(index, line);
        } else {
            // The widened row has four bytes a pixel, so a rowBytes of 400 means 100 pixels, taken
            // from 300 bytes of line.
            expand24To32(line, row, rowBytes / 4);
            take(index, row);
        }
        break;
    }
}
