/*
 * Turns the scan lines of a PCX stream into pixel rows. A caller begins with firstRow, which
 * decodes row 0, then takes rows by alternating getRow and nextRow; getRow just copies the buffer
 * that decodeRow filled. The decodeRow overrides call decodeScanLine once per stored scan line, in
 * file order, and rearrange the bytes into their own pixel layout. Decoding goes on from wherever
 * the stream stands, so rows have to be taken in order, and moving the stream between calls spoils
 * the rows after it.
 */
#include "codecs/picture/pcx/PcxRowIterator.h"

#include <algorithm>
#include <cstring>

#include "imbra/image/DataBuffer.h"

using namespace Imbra;

// --- the scan-line decoder

PcxRowIteratorUC::PcxRowIteratorUC(SeekableDataStreamInterface* stream, const PcxHeader& header, int rowBytes)
    : stream_(stream), header_(header), rows_(header.rows()), columns_(header.columns()),
      bytesPerLine_(header.bytesPerLine()), rowBytes_(rowBytes), row_(0),
      rowBuffer_(static_cast<size_t>(rowBytes), 0), carriedCount_(0), carriedValue_(0)
{
}

int PcxRowIteratorUC::rowBytes() { return rowBytes_; }
int PcxRowIteratorUC::numberOfRows() { return rows_; }
int PcxRowIteratorUC::numberOfColumns() { return columns_; }
void PcxRowIteratorUC::finish() {}

// Copies the smaller of the two lengths: a shorter buffer gets a cut row, a longer one keeps its
// old tail.
void PcxRowIteratorUC::getRow(DataBuffer& row)
{
    if (row.data())
        std::memcpy(row.data(), rowBuffer_.data(), static_cast<size_t>(std::min(rowBytes_, row.length())));
}

void PcxRowIteratorUC::firstRow()
{
    row_ = 0;
    // A run left over from an earlier pass would otherwise be written into the start of row 0.
    carriedCount_ = 0;
    stream_->seek(PcxHeader::Bytes, SeekableDataStreamInterface::FromStart);
    if (rows_ > 0)
        decodeRow();
}

bool PcxRowIteratorUC::nextRow()
{
    ++row_;
    // Past the last row nothing is decoded and the buffer keeps its contents. The result is true
    // even then, so callers have to count against numberOfRows.
    if (row_ < rows_)
        decodeRow();
    return true;
}

bool PcxRowIteratorUC::nextByte(unsigned char& byte)
{
    int got = 0;
    stream_->read(1, &byte, got);
    return got == 1;
}

void PcxRowIteratorUC::decodeScanLine(unsigned char* destination, int length)
{
    int position = 0;
    if (!header_.runLengthCoded()) {
        // An uncoded line occupies bytesPerLine_ bytes in the stream. What the destination cannot
        // take is read and dropped below, so that the next line starts at the right byte.
        const int stored = std::min(length, bytesPerLine_);
        while (position < stored) {
            int got = 0;
            stream_->read(stored - position, destination + position, got);
            if (got <= 0)
                return;
            position += got;
        }
        unsigned char skipped;
        while (position < bytesPerLine_ && nextByte(skipped))
            ++position;
        return;
    }
    // A carried run may be longer than a whole scan line; what is left of it then stays for the
    // line after.
    while (carriedCount_ > 0 && position < bytesPerLine_) {
        if (position < length)
            destination[position] = carriedValue_;
        ++position;
        --carriedCount_;
    }
    while (position < bytesPerLine_) {
        unsigned char byte;
        if (!nextByte(byte))
            return;
        int count = 1;
        // A byte of 192 or more is a count, and the value follows it: 197, 7 stands for five
        // sevens. With three bytes left in the line, three are stored and two are carried. A count
        // of 192 itself gives an empty run and leaves the position alone.
        if (byte >= 192) {
            count = byte - 192;
            if (!nextByte(byte))
                return;
        }
        for (; count > 0 && position < bytesPerLine_; --count, ++position)
            if (position < length)
                destination[position] = byte;
        if (count > 0) {
            // The rest of the run begins the next scan line.
            carriedCount_ = count;
            carriedValue_ = byte;
        }
    }
}

// --- one bit a pixel

PcxRowIterator_1_1::PcxRowIterator_1_1(SeekableDataStreamInterface* stream, const PcxHeader& header)
    : PcxRowIteratorUC(stream, header, (header.columns() + 7) / 8)
{
}

void PcxRowIterator_1_1::decodeRow()
{
    // The row is packed eight pixels to a byte, rounded up: 10 columns take 2 bytes.
    decodeScanLine(rowBuffer_.data(), rowBytes_);
    for (unsigned char& byte : rowBuffer_)
        byte = static_cast<unsigned char>(~byte);
}

// --- four bits a pixel

PcxRowIterator_4_8::PcxRowIterator_4_8(SeekableDataStreamInterface* stream, const PcxHeader& header, bool gray)
    : PcxRowIteratorUC(stream, header, header.columns())
{
    for (int i = 0; i < 16; ++i)
        table_[i] = static_cast<unsigned char>(gray ? i * 17 : i);
}

void PcxRowIterator_4_8::decodeRow()
{
    const int packed = (columns_ + 1) / 2;
    unsigned char* p = rowBuffer_.data();
    decodeScanLine(p, packed);
    // Widened from the end backwards: pixel c comes from byte c / 2.
    for (int c = columns_ - 1; c >= 0; --c) {
        // Packed and widened pixels share the buffer. As c / 2 is not above c, going backwards
        // reads a packed byte before it is overwritten. With byte 0 equal to 0x3A, pixel 1 becomes
        // entry 10 and then pixel 0 entry 3.
        const unsigned char byte = p[c / 2];
        p[c] = table_[c % 2 == 0 ? byte >> 4 : byte & 15];
    }
}

// --- eight bits a pixel

PcxRowIterator_8_8::PcxRowIterator_8_8(SeekableDataStreamInterface* stream, const PcxHeader& header, bool gray,
                                       const unsigned char* palette)
    : PcxRowIteratorUC(stream, header, header.columns()), gray_(gray)
{
    for (int i = 0; i < 256; ++i)
        table_[i] = palette[3 * i];
}

void PcxRowIterator_8_8::decodeRow()
{
    decodeScanLine(rowBuffer_.data(), rowBytes_);
    if (gray_)
        for (unsigned char& byte : rowBuffer_)
            byte = table_[byte];
}

// --- three planes of eight bits

PcxRowIterator_24_32::PcxRowIterator_24_32(SeekableDataStreamInterface* stream, const PcxHeader& header)
    : PcxRowIteratorUC(stream, header, 4 * header.columns()),
      planeBytes_(std::max(header.bytesPerLine(), header.columns()))
{
    // The planes are combined over the columns, so each buffer holds at
    // least a row even when the header's scan lines are shorter.
    planes_.assign(static_cast<size_t>(planeBytes_) * 3, 0);
}

void PcxRowIterator_24_32::decodeRow()
{
    // A run may go on from one plane to the next within a row, but what is left after the blue
    // plane is discarded here.
    dropCarriedRun();
    for (int plane = 0; plane < 3; ++plane)
        decodeScanLine(planes_.data() + static_cast<size_t>(plane) * planeBytes_, bytesPerLine_);
    const unsigned char* red = planes_.data();
    const unsigned char* green = red + planeBytes_;
    const unsigned char* blue = green + planeBytes_;
    for (int c = 0; c < columns_; ++c) {
        unsigned char* out = rowBuffer_.data() + 4 * static_cast<size_t>(c);
        out[0] = red[c];
        out[1] = green[c];
        out[2] = blue[c];
        out[3] = 255;
    }
}

// --- one-bit planes

PcxRowIterator_planar::PcxRowIterator_planar(SeekableDataStreamInterface* stream, const PcxHeader& header)
    : PcxRowIteratorUC(stream, header, header.columns()),
      planeBytes_(std::max(header.bytesPerLine(), (header.columns() + 7) / 8))
{
    // Sized in the body because planes_ is declared before planeBytes_ and would be initialised
    // first.
    planes_.assign(static_cast<size_t>(planeBytes_) * header.planes(), 0);
}

void PcxRowIterator_planar::decodeRow()
{
    const int planes = header_.planes();
    for (int plane = 0; plane < planes; ++plane)
        decodeScanLine(planes_.data() + static_cast<size_t>(plane) * planeBytes_, bytesPerLine_);
    // The planes are ORed in below, so bits of the previous row must go first.
    std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
    for (int plane = 0; plane < planes; ++plane) {
        const unsigned char* bits = planes_.data() + static_cast<size_t>(plane) * planeBytes_;
        for (int c = 0; c < columns_; ++c)
            if (bits[c / 8] & (0x80 >> (c % 8)))
                rowBuffer_[static_cast<size_t>(c)] |= static_cast<unsigned char>(1 << plane);
    }
}
