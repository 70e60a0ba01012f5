/*
 * Decodes a Targa image one row at a time into a single row buffer that getRow copies from. Stored
 * rows come straight from the stream, run-length rows through a small buffered input that can take
 * bytes back; true-colour pixels are then widened to four bytes in place. firstRow must come
 * before the other row calls, since it seeks to the pixels and decodes row 0, and each nextRow
 * replaces the buffer. The stream position, current row and run-length input belong to the read
 * file, so two iterators on the same file disturb each other.
 */
#include "codecs/picture/targa/TargaRowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/targa/TargaReadFile.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the run-length input

TargaRunLengthInput::TargaRunLengthInput(SeekableDataStreamInterface* stream)
    : stream_(stream), position_(PushBackBytes), end_(PushBackBytes)
{
}

// Called only when every buffered byte has been consumed, since it overwrites them. Reading begins
// after the 5 reserved bytes, so at most 4091 bytes arrive at once.
bool TargaRunLengthInput::fill()
{
    int got = 0;
    stream_->read(BufferBytes - PushBackBytes, buffer_ + PushBackBytes, got);
    position_ = PushBackBytes;
    end_ = PushBackBytes + std::max(got, 0);
    return got > 0;
}

bool TargaRunLengthInput::next(unsigned char& byte)
{
    if (position_ >= end_ && !fill())
        return false;
    byte = buffer_[position_++];
    return true;
}

void TargaRunLengthInput::pushBack(const unsigned char* bytes, int count)
{
    // At most position_ bytes fit in front of the next unread one. After any successful next,
    // position_ is at least 6, so a whole 5-byte packet fits even right after a refill.
    count = std::min(count, position_);
    position_ -= count;
    std::memcpy(buffer_ + position_, bytes, static_cast<size_t>(count));
}

// --- the row iterator

TargaRowIterator::TargaRowIterator(TargaReadFile* file)
    : file_(file), rows_(file->state().height()), columns_(file->state().width()),
      rowBytes_(file->state().dataModelType == DataModel::KindRgb ? 4 * columns_ : columns_),
      row_(static_cast<size_t>(rowBytes_), 0)
{
}

int TargaRowIterator::rowBytes() { return rowBytes_; }
int TargaRowIterator::numberOfRows() { return rows_; }
int TargaRowIterator::numberOfColumns() { return columns_; }

void TargaRowIterator::getRow(DataBuffer& row)
{
    // Copies the smaller of the two lengths and does not advance, so the same row can be fetched
    // again. A buffer without data is ignored.
    if (row.data())
        std::memcpy(row.data(), row_.data(), static_cast<size_t>(std::min(rowBytes_, row.length())));
}

void TargaRowIterator::firstRow()
{
    TargaReadingState& state = file_->state();
    state.currentRow = 0;
    // Bytes buffered by an earlier pass belong to another stream position, so the old input is
    // dropped and a new one made after the seek. This also lets reading start over until finish
    // closes the stream.
    state.runLengthInput.reset();
    if (file_->numberOfFrames() == 0)
        return;
    SeekableDataStreamInterface* stream = file_->stream();
    stream->seek(state.pixelDataOffset, SeekableDataStreamInterface::FromStart);
    if (state.runLengthCoded)
        state.runLengthInput.reset(new TargaRunLengthInput(stream));
    if (rows_ > 0)
        decodeRow();
}

bool TargaRowIterator::nextRow()
{
    TargaReadingState& state = file_->state();
    ++state.currentRow;
    if (state.currentRow < rows_ && file_->numberOfFrames() > 0)
        decodeRow();
    // The result is true even past the last row, where the buffer simply keeps its content;
    // callers must count rows with numberOfRows.
    return true;
}

void TargaRowIterator::finish() { file_->closeStream(); }

void TargaRowIterator::decodeRow()
{
    TargaReadingState& state = file_->state();
    if (state.runLengthCoded) {
        if (state.runLengthInput)
            readCodedPixels();
    } else {
        readStoredPixels(state.fileRowBytes);
    }
    widenPixels();
}

// A short read leaves the rest of the row as it was.
void TargaRowIterator::readStoredPixels(int bytes)
{
    SeekableDataStreamInterface* stream = file_->stream();
    int total = 0;
    // One read may deliver fewer bytes than requested, so reading goes on until the row is full or
    // nothing more comes.
    while (total < bytes) {
        int got = 0;
        stream->read(bytes - total, row_.data() + total, got);
        if (got <= 0)
            break;
        total += got;
    }
}

void TargaRowIterator::readCodedPixels()
{
    TargaRunLengthInput& input = *file_->state().runLengthInput;
    const int pixelBytes = file_->state().pixelBytes();
    unsigned char* out = row_.data();
    int column = 0;
    while (column < columns_) {
        unsigned char packet = 0;
        if (!input.next(packet))
            return;
        // The low seven bits hold the count less one, so 0x00 stands for 1 pixel and 0x7F for 128.
        // The high bit marks a run.
        const int count = (packet & 0x7F) + 1;
        const int used = std::min(count, columns_ - column);
        if (packet & 0x80) {
            // Index 0 is kept free for a count byte, so that the remainder of a run can be pushed
            // back as one complete packet of up to 5 bytes.
            unsigned char value[5];
            for (int k = 0; k < pixelBytes; ++k)
                if (!input.next(value[k + 1]))
                    return;
            for (int i = 0; i < used; ++i)
                std::memcpy(out + static_cast<size_t>(column + i) * pixelBytes, value + 1, static_cast<size_t>(pixelBytes));
            // With 10 columns, a run of 5 (0x84) starting at column 8 uses 2 pixels and leaves 3,
            // so 0x82 and the pixel are pushed back.
            if (used < count) {
                // The next row begins with the rest of the run.
                value[0] = static_cast<unsigned char>(0x80 | (count - used - 1));
                input.pushBack(value, 1 + pixelBytes);
            }
        } else {
            unsigned char* pixel = out + static_cast<size_t>(column) * pixelBytes;
            for (int k = 0; k < used * pixelBytes; ++k)
                if (!input.next(pixel[k]))
                    return;
            // Here the remaining pixels are still unread in the input, so only a new count byte
            // goes back: 5 pixels with 2 used leave 3, written as 0x02.
            if (used < count) {
                const unsigned char rest = static_cast<unsigned char>(count - used - 1);
                input.pushBack(&rest, 1);
            }
        }
        column += used;
    }
}

// Stored pixels (at the start of the row) become output pixels in place,
// from the end of the row backwards so that nothing unread is overwritten.
void TargaRowIterator::widenPixels()
{
    const TargaReadingState& state = file_->state();
    if (state.dataModelType != DataModel::KindRgb)
        return;
    unsigned char* p = row_.data();
    switch (state.pixelBytes()) {
    case 2:
        for (int i = columns_ - 1; i >= 0; --i) {
            // The pixel is read into a local before output starts, because for pixel 0 the two
            // bytes read and the four written overlap.
            const int value = p[2 * i] | p[2 * i + 1] << 8;
            unsigned char* out = p + 4 * i;
            out[0] = static_cast<unsigned char>(((value >> 10) & 31) * 255 / 31);
            out[1] = static_cast<unsigned char>(((value >> 5) & 31) * 255 / 31);
            out[2] = static_cast<unsigned char>((value & 31) * 255 / 31);
            out[3] = 255;
        }
        break;
    case 3:
        for (int i = columns_ - 1; i >= 0; --i) {
            // Copies are needed because a pixel can overlap its own output: pixel 1 is read from
            // bytes 3 to 5 and written to bytes 4 to 7.
            const unsigned char blue = p[3 * i], green = p[3 * i + 1], red = p[3 * i + 2];
            unsigned char* out = p + 4 * i;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = 255;
        }
        break;
    case 4:
        // Stored and output pixels are the same size here, so direction does not matter and
        // swapping blue with red is enough. Without declared alpha the fourth byte is replaced by
        // 255, making the pixel opaque.
        for (int i = 0; i < columns_; ++i) {
            unsigned char* out = p + 4 * i;
            std::swap(out[0], out[2]);
            if (!state.alpha)
                out[3] = 255;
        }
        break;
    default:
        break;
    }
}
