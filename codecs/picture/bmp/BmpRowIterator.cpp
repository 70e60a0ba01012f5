/*
 * Turns stored BMP rows into delivered pixel rows. The uncompressed iterators share one base,
 * which works out a row's place in the file, reads the region's bytes into the caller's buffer and
 * lets the subclass convert them there, so rows can be fetched in any order. The run-length
 * iterator must decode its codes in sequence: firstRow starts it, nextRow decodes one row further,
 * and getRow copies the row last decoded. All of them read through the stream pointer in the
 * layout, which they do not own.
 */
#include "codecs/picture/bmp/BmpRowIterator.h"

#include <algorithm>
#include <cstring>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// The value of one channel of a bit-field pixel, scaled to 8 bits.
unsigned char channelOf(uint32_t pixel, uint32_t mask)
{
    // The search below for the lowest set bit needs a nonzero mask to end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    uint32_t value = (pixel & mask) >> shift;
    int width = 0;
    for (uint32_t m = mask >> shift; m & 1u; m >>= 1)
        ++width;
    if (width >= 8)
        return static_cast<unsigned char>(value >> (width - 8));
    const uint32_t maximum = (1u << width) - 1;
    // Scales so that a full channel gives 255: with mask 0x7C00, five bits wide, 31 gives 255 and
    // 16 gives 16 * 255 / 31 = 131. Channels of eight bits or more were cut to their top eight
    // above.
    return static_cast<unsigned char>((value & maximum) * 255 / maximum);
}

} // namespace

// --- common behaviour of the uncompressed iterators

BmpRowIteratorUC::BmpRowIteratorUC(const BmpImageLayout& layout)
    : layout_(layout), firstRow_(0), firstColumn_(0), lastRow_(layout.rows - 1), lastColumn_(layout.columns - 1),
      current_(0)
{
}

int BmpRowIteratorUC::rowBytes() { return layout_.outputRowBytes; }
int BmpRowIteratorUC::numberOfRows() { return lastRow_ - firstRow_ + 1; }
int BmpRowIteratorUC::numberOfColumns() { return lastColumn_ - firstColumn_ + 1; }
void BmpRowIteratorUC::firstRow() { current_ = firstRow_; }

// Only moves a counter and does not report the region's end; numberOfRows tells how many rows
// there are.
bool BmpRowIteratorUC::nextRow()
{
    ++current_;
    return true;
}

void BmpRowIteratorUC::finish() {}

// Stored bytes are read into the caller's buffer and converted in place, so the buffer must hold
// both the stored and the converted form. It is left untouched when it is too small or the row
// lies outside the image.
void BmpRowIteratorUC::getRow(DataBuffer& row)
{
    if (!row.data() || current_ < 0 || current_ >= layout_.rows)
        return;
    // A caller's buffer too small for the region gets no more than it holds.
    const int64_t wanted = bytesToRead(firstColumn_, lastColumn_);
    if (convertedBytes(firstColumn_, lastColumn_) > row.length() || wanted > row.length())
        return;
    // Row 0 is the last one stored: with 10 rows of 8 bytes at offset 54, pixelDataEnd is 134, row
    // 0 starts at 126 and row 9 at 54.
    const int64_t offset = layout_.pixelDataEnd - layout_.stride + firstByte(firstColumn_) - layout_.stride * current_;
    const int got = readFullyAt(*layout_.stream, offset, row.data(), static_cast<int>(wanted));
    convert(row.data(), got, firstColumn_, lastColumn_);
}

void BmpRowIteratorUC::resetRegion()
{
    firstRow_ = 0;
    firstColumn_ = 0;
    lastRow_ = layout_.rows - 1;
    lastColumn_ = layout_.columns - 1;
}

// Each corner is clamped to the image on its own: with 10 rows, a start of 12 becomes 9. The order
// of the two corners is not checked, so the start must not lie after the end.
void BmpRowIteratorUC::setRegionStart(int row, int column)
{
    firstRow_ = std::clamp(row, 0, layout_.rows - 1);
    firstColumn_ = std::clamp(column, 0, layout_.columns - 1);
}

void BmpRowIteratorUC::getRegionStart(int& row, int& column)
{
    row = firstRow_;
    column = firstColumn_;
}

void BmpRowIteratorUC::setRegionEnd(int lastRow, int lastColumn)
{
    lastRow_ = std::clamp(lastRow, 0, layout_.rows - 1);
    lastColumn_ = std::clamp(lastColumn, 0, layout_.columns - 1);
}

void BmpRowIteratorUC::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = lastRow_;
    lastColumn = lastColumn_;
}

// --- 1 bit

int64_t BmpRowIterator_1_1::firstByte(int column) const { return column / 8; }
int64_t BmpRowIterator_1_1::bytesToRead(int first, int last) const { return last / 8 - first / 8 + 1; }
int64_t BmpRowIterator_1_1::convertedBytes(int first, int last) const { return bytesToRead(first, last); }

void BmpRowIterator_1_1::convert(unsigned char* row, int got, int first, int) const
{
    // Flipping covers the whole row first, so that the bits the shift pulls in from the next byte
    // are already flipped.
    if (layout_.invertBits)
        for (int i = 0; i < got; ++i)
            row[i] = static_cast<unsigned char>(~row[i]);
    // A region that starts inside a byte is moved up to its first column.
    const int shift = first % 8;
    if (shift == 0)
        return;
    for (int i = 0; i < got; ++i) {
        const unsigned char next = i + 1 < got ? row[i + 1] : 0;
        // Goes forwards, as the next byte must still be unshifted when its top bits are taken.
        // From column 3, a byte becomes its low five bits followed by the next byte's top three.
        row[i] = static_cast<unsigned char>((row[i] << shift) | (next >> (8 - shift)));
    }
}

// --- 4 bits to 8

int64_t BmpRowIterator_4_8::firstByte(int column) const { return column / 2; }
int64_t BmpRowIterator_4_8::bytesToRead(int first, int last) const { return last / 2 - first / 2 + 1; }
int64_t BmpRowIterator_4_8::convertedBytes(int first, int last) const
{
    return std::max<int64_t>(last - first + 1, bytesToRead(first, last));
}

void BmpRowIterator_4_8::convert(unsigned char* row, int got, int first, int last) const
{
    // A region from an odd column begins in the low half of its first byte: for columns 3 to 6,
    // pixel 0 is the low half of byte 0 and pixel 1 the high half of byte 1.
    const int odd = first % 2;
    // From the end backwards: pixel k never lands on a byte still to be read.
    for (int k = last - first; k >= 0; --k) {
        const int index = (odd + k) / 2;
        if (index >= got)
            continue;
        const int value = (odd + k) % 2 == 0 ? row[index] >> 4 : row[index] & 0x0f;
        row[k] = static_cast<unsigned char>(layout_.gray ? value * 17 : value);
    }
}

// --- 8 bits

int64_t BmpRowIterator_8_8::firstByte(int column) const { return column; }
int64_t BmpRowIterator_8_8::bytesToRead(int first, int last) const { return last - first + 1; }
int64_t BmpRowIterator_8_8::convertedBytes(int first, int last) const { return bytesToRead(first, last); }
void BmpRowIterator_8_8::convert(unsigned char*, int, int, int) const {}

// --- 16 bits

int64_t BmpRowIterator_16_16::firstByte(int column) const { return int64_t(column) * 2; }
int64_t BmpRowIterator_16_16::bytesToRead(int first, int last) const { return (int64_t(last) - first + 1) * 2; }
int64_t BmpRowIterator_16_16::convertedBytes(int first, int last) const { return bytesToRead(first, last); }

void BmpRowIterator_16_16::convert(unsigned char* row, int got, int, int) const
{
    // Pixels stay little-endian as stored; bit 15 is the high byte's top bit.
    if (layout_.setTopBit)
        for (int i = 1; i < got; i += 2)
            row[i] |= 0x80;
}

// --- 24 bits to 32

int64_t BmpRowIterator_24_32::firstByte(int column) const { return int64_t(column) * 3; }
int64_t BmpRowIterator_24_32::bytesToRead(int first, int last) const { return (int64_t(last) - first + 1) * 3; }
int64_t BmpRowIterator_24_32::convertedBytes(int first, int last) const { return (int64_t(last) - first + 1) * 4; }

void BmpRowIterator_24_32::convert(unsigned char* row, int got, int, int) const
{
    // Goes backwards because pixels grow from 3 to 4 bytes: forwards, pixel 1 would be written to
    // bytes 4 to 7, over pixel 2 stored at 6 to 8. The division drops a pixel cut short by the
    // file's end.
    for (int k = got / 3 - 1; k >= 0; --k) {
        const unsigned char blue = row[3 * k], green = row[3 * k + 1], red = row[3 * k + 2];
        row[4 * k] = red;
        row[4 * k + 1] = green;
        row[4 * k + 2] = blue;
        row[4 * k + 3] = 255;
    }
}

// --- 32 bits

int64_t BmpRowIterator_32_32::firstByte(int column) const { return int64_t(column) * 4; }
int64_t BmpRowIterator_32_32::bytesToRead(int first, int last) const { return (int64_t(last) - first + 1) * 4; }
int64_t BmpRowIterator_32_32::convertedBytes(int first, int last) const { return bytesToRead(first, last); }

void BmpRowIterator_32_32::convert(unsigned char* row, int got, int, int) const
{
    for (int k = 0; k + 4 <= got; k += 4) {
        unsigned char* p = row + k;
        if (layout_.bitFields) {
            // Taken whole before p[0] is overwritten, since a mask may pick bits from any of the
            // four bytes.
            const uint32_t pixel = littleEndian32(p);
            p[0] = channelOf(pixel, layout_.masks[0]);
            p[1] = channelOf(pixel, layout_.masks[1]);
            p[2] = channelOf(pixel, layout_.masks[2]);
        } else {
            std::swap(p[0], p[2]);
        }
        p[3] = 255;
    }
}

// --- run-length rows

BmpRLERowIterator::BmpRLERowIterator(const BmpImageLayout& layout)
    : layout_(layout), rle8_(true), pixelDataOffset_(0), current_(0), inputStart_(0), inputEnd_(0),
      inputExhausted_(false)
{
    // Reads the headers again for the start of the codes and their kind. The frame makes this
    // iterator for compression 1 or 2 only, so anything but 1 means 4-bit codes.
    unsigned char headers[54] = {};
    layout_.stream->rewind();
    readFullyAt(*layout_.stream, 0, headers, sizeof headers);
    pixelDataOffset_ = littleEndian32(headers + 10);
    rle8_ = littleEndian32(headers + 30) == 1;
}

int BmpRLERowIterator::rowBytes() { return layout_.outputRowBytes; }
int BmpRLERowIterator::numberOfRows() { return layout_.rows; }
int BmpRLERowIterator::numberOfColumns() { return layout_.columns; }

// Allocates both buffers, goes to the first code and decodes row 0, so it must run before nextRow
// or getRow can give anything. Calling it again starts over, even after finish.
void BmpRLERowIterator::firstRow()
{
    input_.assign(InputBufferSize, 0);
    row_.assign(static_cast<size_t>(layout_.outputRowBytes), 0);
    inputStart_ = inputEnd_ = 0;
    inputExhausted_ = false;
    current_ = 0;
    if (layout_.stream->seek(pixelDataOffset_, SeekableDataStreamInterface::FromStart) != pixelDataOffset_)
        inputExhausted_ = true;
    decodeRow();
}

bool BmpRLERowIterator::nextRow()
{
    if (input_.empty() || current_ + 1 >= layout_.rows)
        return false;
    ++current_;
    decodeRow();
    return true;
}

void BmpRLERowIterator::getRow(DataBuffer& row)
{
    if (row_.empty() || !row.data())
        return;
    std::memcpy(row.data(), row_.data(), std::min<size_t>(row_.size(), static_cast<size_t>(row.length())));
}

void BmpRLERowIterator::finish()
{
    // Swapping with an empty vector gives the memory back, which clear need not do; the emptied
    // buffers also make nextRow and getRow do nothing.
    std::vector<unsigned char>().swap(input_);
    std::vector<unsigned char>().swap(row_);
}

// Makes count unread bytes available in one piece, or returns false when the data ends first.
// Reading continues from where the stream stands, so nothing else may move it between rows. The
// buffer must hold the largest request, 258 bytes: an absolute run of 255 with its two code bytes
// and one of padding.
bool BmpRLERowIterator::buffered(int count)
{
    if (inputEnd_ - inputStart_ >= count)
        return true;
    if (inputStart_ > 0) {
        std::memmove(input_.data(), input_.data() + inputStart_, static_cast<size_t>(inputEnd_ - inputStart_));
        inputEnd_ -= inputStart_;
        inputStart_ = 0;
    }
    while (!inputExhausted_ && inputEnd_ < InputBufferSize) {
        int got = 0;
        layout_.stream->read(InputBufferSize - inputEnd_, input_.data() + inputEnd_, got);
        if (got <= 0) {
            inputExhausted_ = true;
            break;
        }
        inputEnd_ += got;
    }
    return inputEnd_ - inputStart_ >= count;
}

// Decodes from inputStart_ into row_, one byte a pixel. The next column, at, never passes limit,
// so limit - at cannot turn negative in the copies below.
void BmpRLERowIterator::decodeRow()
{
    if (input_.empty() || row_.empty())
        return;
    // Indices are one byte each, and never more than the row buffer holds.
    const int limit = std::min<int>(layout_.columns, static_cast<int>(row_.size()));
    unsigned char* row = row_.data();
    // Writers may code a row past its last pixel (up to its stored width, for
    // one): what does not fit is dropped, up to the row's end of line, so
    // that the next row starts at its own codes.
    int at = 0;
    while (buffered(2)) {
        const unsigned char* in = input_.data() + inputStart_;
        const int first = in[0], second = in[1];
        if (first > 0) {
            inputStart_ += 2;
            const int n = std::min(first, limit - at);
            if (rle8_) {
                std::memset(row + at, second, static_cast<size_t>(n));
            } else {
                // The two halves of the byte alternate, high half first: a run of 5 with 0x34
                // gives 3, 4, 3, 4, 3.
                for (int k = 0; k < n; ++k)
                    row[at + k] = static_cast<unsigned char>(k % 2 == 0 ? second >> 4 : second & 0x0f);
            }
            at += n;
            continue;
        }
        if (second == 0) {   // end of line
            inputStart_ += 2;
            if (at > 0)
                return;
            continue;
        }
        if (second == 1) {   // end of bitmap; a full row leaves it for the rows after
            if (at < limit)
                inputStart_ += 2;
            return;
        }
        if (second == 2) {   // delta: its offsets are passed over
            if (!buffered(4))
                return;
            inputStart_ += 4;
            continue;
        }
        // An absolute run of second pixels.
        const int n = second;
        const int bytes = rle8_ ? n : (n + 1) / 2;
        // Absolute runs are padded to an even number of bytes: 5 four-bit pixels take 3 bytes and
        // one of padding, 7 take 4 and none.
        const bool pad = rle8_ ? (n % 2 == 1) : (n % 4 == 1 || n % 4 == 2);
        if (!buffered(2 + bytes + (pad ? 1 : 0)))
            return;
        // Worked out only now, because buffered may have moved the unread bytes to the front and
        // left the pointer in out of date.
        const unsigned char* data = input_.data() + inputStart_ + 2;
        const int fit = std::min(n, limit - at);
        if (rle8_) {
            std::memcpy(row + at, data, static_cast<size_t>(fit));
        } else {
            for (int k = 0; k < fit; ++k)
                row[at + k] = static_cast<unsigned char>(k % 2 == 0 ? data[k / 2] >> 4 : data[k / 2] & 0x0f);
        }
        at += fit;
        // Steps over the whole run, including pixels that did not fit, or the next code would be
        // read from the middle of pixel data.
        inputStart_ += 2 + bytes + (pad ? 1 : 0);
    }
}
