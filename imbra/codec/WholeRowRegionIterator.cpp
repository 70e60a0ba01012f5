/*
 * Cuts a region out of a decoder that can only run forward through whole rows. firstRow brings the
 * decoder to the region's top, getRow decodes a whole row and copies the region's columns from it,
 * and nextRow moves on. The position counted here must keep step with the decoder, since it
 * decides whether the next region can continue or needs a new decoder.
 */
#include "imbra/codec/WholeRowRegionIterator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

namespace {

// Rounds up to whole bytes, so 10 pixels of 1 bit take 2. The 64-bit product keeps wide rows from
// overflowing.
std::int64_t bytesOf(std::int64_t pixels, int bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }

// Copies count bits from bit first of in to the start of out; the bits after
// them in the last byte are cleared.
void copyBits(const unsigned char* in, std::int64_t first, std::int64_t count, unsigned char* out)
{
    // For first 3 and count 10 the shift is 3 and two bytes come out: the first joins 5 bits of
    // one source byte with 3 of the next, the second keeps its top 2 bits under the mask 0xC0.
    const int shift = static_cast<int>(first % 8);
    const unsigned char* from = in + first / 8;
    const std::int64_t bytes = (count + 7) / 8;
    if (shift == 0) {
        std::memcpy(out, from, static_cast<std::size_t>(bytes));
    } else {
        // The source holds (first + count + 7) / 8 bytes, so the second byte
        // of a pair is read only where the region's bits reach into it.
        const std::int64_t available = (shift + count + 7) / 8;
        for (std::int64_t i = 0; i < bytes; ++i) {
            const unsigned int high = from[i];
            const unsigned int low = i + 1 < available ? from[i + 1] : 0;
            out[i] = static_cast<unsigned char>((high << shift) | (low >> (8 - shift)));
        }
    }
    if (count % 8)
        out[bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - count % 8));
}

} // namespace

WholeRowRegionIterator::WholeRowRegionIterator(std::function<RowIteratorInterface*()> newDecoder, int rows,
                                               int columns, int bitsPerPixel, Skipping skipping)
    : newDecoder_(std::move(newDecoder)), region_(rows, columns), rows_(rows), columns_(columns),
      bitsPerPixel_(bitsPerPixel), skipping_(skipping)
{
}

WholeRowRegionIterator::~WholeRowRegionIterator() = default;

bool WholeRowRegionIterator::fullWidth() const
{
    int row = 0, first = 0, lastRow = 0, last = 0;
    region_.getStart(row, first);
    region_.getEnd(lastRow, last);
    return first == 0 && last == columns_ - 1;
}

int WholeRowRegionIterator::rowBytes()
{
    return static_cast<int>(bytesOf(region_.numberOfColumns(), bitsPerPixel_));
}

int WholeRowRegionIterator::numberOfRows() { return region_.numberOfRows(); }
int WholeRowRegionIterator::numberOfColumns() { return region_.numberOfColumns(); }

void WholeRowRegionIterator::startDecoder()
{
    // The old decoder is destroyed before the new one is made, so the two never exist together.
    // Position -1 marks the decoder as not started should making it or its firstRow throw.
    decoder_.reset();
    position_ = -1;
    decoder_.reset(newDecoder_());
    if (!decoder_)
        throw new FormatCodecException(AsciiStringBuffer("The frame delivers no rows"),
                                       FormatCodecException::CorruptFile);
    decoderFinished_ = false;
    // Takes the larger of the decoder's row size and the size computed from the frame, so that
    // both the decoder's write and the cut in getRow stay inside the buffer.
    const std::int64_t bytes = std::max<std::int64_t>(decoder_->rowBytes(), bytesOf(columns_, bitsPerPixel_));
    if (whole_.length() < bytes)
        whole_.resize(static_cast<int>(bytes));
    decoder_->firstRow();
    position_ = 0;
}

void WholeRowRegionIterator::skipRow()
{
    if (skipping_ == SkipByReading)
        decoder_->getRow(whole_);
    decoder_->nextRow();
    ++position_;
}

void WholeRowRegionIterator::firstRow()
{
    if (rows_ <= 0 || columns_ <= 0)
        return;
    int target = 0, column = 0;
    region_.getStart(target, column);
    // The decoder cannot go back. After rows 0 to 99 it stands on row 100, so a region starting at
    // 100 continues, while one starting at 50 starts over.
    if (!decoder_ || decoderFinished_ || position_ < 0 || position_ > target)
        startDecoder();
    while (position_ < target)
        skipRow();
}

void WholeRowRegionIterator::getRow(DataBuffer& row)
{
    if (!row.data())
        return;
    // Never more than the caller's buffer holds.
    const std::int64_t bytes = std::min<std::int64_t>(rowBytes(), row.length());
    // Whole rows, rows past the frame's last and the rows of a decoder that
    // failed to start are the decoder's own answer.
    if (decoder_ && (fullWidth() || position_ < 0)) {
        decoder_->getRow(row);
        return;
    }
    // Without a decoder, or past the last row of a narrower region, the row reads as zeros.
    if (!decoder_ || position_ >= rows_) {
        std::memset(row.data(), 0, static_cast<std::size_t>(std::max<std::int64_t>(bytes, 0)));
        return;
    }
    decoder_->getRow(whole_);
    int startRow = 0, first = 0;
    region_.getStart(startRow, first);
    // One-bit pixels may start inside a byte, so they need shifting. A row buffer too short for
    // the region is left untouched.
    if (bitsPerPixel_ == 1) {
        // The region's bits, moved to the start of the row.
        const std::int64_t count = region_.numberOfColumns();
        if (bytesOf(count, 1) <= row.length())
            copyBits(whole_.data(), first, count, row.data());
        return;
    }
    // From column 10 at 32 bits per pixel the copy starts at byte 40.
    std::memcpy(row.data(), whole_.data() + bytesOf(first, bitsPerPixel_), static_cast<std::size_t>(bytes));
}

bool WholeRowRegionIterator::nextRow()
{
    // The position stops at the row count, so extra calls do not push the decoder past its end.
    if (decoder_ && position_ >= 0 && position_ < rows_) {
        decoder_->nextRow();
        ++position_;
    }
    return true;
}

void WholeRowRegionIterator::finish()
{
    int lastRow = 0, lastColumn = 0;
    region_.getEnd(lastRow, lastColumn);
    if (!decoder_ || decoderFinished_ || lastRow < rows_ - 1)
        return;
    // Set before the call, so the decoder is not finished twice even if finish throws; the next
    // firstRow then starts a new one.
    decoderFinished_ = true;
    decoder_->finish();
}

void WholeRowRegionIterator::resetRegion() { region_.reset(); }
void WholeRowRegionIterator::setRegionStart(int row, int column) { region_.setStart(row, column); }
void WholeRowRegionIterator::getRegionStart(int& row, int& column) { region_.getStart(row, column); }
void WholeRowRegionIterator::setRegionEnd(int lastRow, int lastColumn) { region_.setEnd(lastRow, lastColumn); }
void WholeRowRegionIterator::getRegionEnd(int& lastRow, int& lastColumn) { region_.getEnd(lastRow, lastColumn); }

RowIteratorInterface* newWholeRowRegions(ReadImageFileFrameInterface& frame,
                                         std::function<RowIteratorInterface*()> newDecoder)
{
    int rows = 0, columns = 0;
    frame.dimensions(rows, columns);
    // A frame without pixels answers with its decoder's own errors.
    if (rows <= 0 || columns <= 0)
        return newDecoder();
    return new WholeRowRegionIterator(std::move(newDecoder), rows, columns, bitsPerPixelOf(frame.dataType()),
                                      WholeRowRegionIterator::SkipByReading);
}

} // namespace Imbra
