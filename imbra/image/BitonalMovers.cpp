/*
 * Moves runs of one-bit pixels between packed rows and columns, forward or mirrored. Stitchers
 * gather pieces into one destination row: setSource() picks the line and setDestination() the
 * span, both before stitch(), which advances position_ after each piece. Splitters and pixel
 * copiers keep no such position and work out each target from the arguments of the call. Rows are
 * handled a run or range at a time, while column pixels are reached singly through a byte offset
 * and a mask. The scanner walks one row and answers which run covers a position.
 */
#include "imbra/image/BitonalMovers.h"

namespace Imbra {

namespace {

// Writes the bit runs of a source span, mirrored: source bit m of the span
// lands at end - m. Runs of 0 are skipped with onesOnly.
void fillMirroredRuns(uint8_t* dst, int end, const uint8_t* src, int srcBit, int count, bool onesOnly)
{
    BitCursor cursor{src + srcBit / 8, srcBit % 8};
    int done = 0;
    while (done < count) {
        int value;
        const int run = scanBitRun(cursor, count - done, value);
        // A mirrored run is still one run, with its last source bit leftmost. With end 9, done 2
        // and run 3 the fill starts at 9 - 2 - 3 + 1 = 5 and covers bits 5 to 7.
        if (value || !onesOnly)
            fillBitRange(dst, value, end - done - run + 1, run);
        done += run;
    }
}

inline bool columnBit(const uint8_t* source, std::ptrdiff_t row, std::ptrdiff_t stride, int byte,
                      uint8_t mask)
{
    return (source[row * stride + byte] & mask) != 0;
}

inline void setColumnBit(uint8_t* destination, std::ptrdiff_t row, std::ptrdiff_t stride, int byte,
                         uint8_t mask, bool value)
{
    uint8_t& target = destination[row * stride + byte];
    target = value ? (target | mask) : (target & ~mask);
}

} // namespace

void OneBitLeftRightRowStitcher::setSource(int sourceRowBytes, int line)
{
    offset_ = static_cast<std::ptrdiff_t>(sourceRowBytes) * line;
}

void OneBitLeftRightRowStitcher::setDestination(void* row, int start, int)
{
    destination_ = static_cast<uint8_t*>(row);
    position_ = start;
}

void OneBitLeftRightRowStitcher::stitch(const void* source, int first, int count)
{
    if (count <= 0)
        return;
    // offset_ is in bytes and leads to the chosen line, while first counts bits from the start of
    // that line.
    copyBitRange(destination_, position_, static_cast<const uint8_t*>(source) + offset_, first, count);
    position_ += count;
}

void OneBitRightLeftRowStitcher::setSource(int sourceRowBytes, int line)
{
    offset_ = static_cast<std::ptrdiff_t>(sourceRowBytes) * line;
}

void OneBitRightLeftRowStitcher::setDestination(void* row, int start, int count)
{
    destination_ = static_cast<uint8_t*>(row);
    // Pieces are laid down from the right end: with start 4 and count 10 position_ is 13, a piece
    // of 3 fills bits 11 to 13 and the next piece ends at bit 10.
    position_ = start + count - 1;
}

void OneBitRightLeftRowStitcher::stitch(const void* source, int first, int count)
{
    if (count <= 0)
        return;
    fillMirroredRuns(destination_, position_, static_cast<const uint8_t*>(source) + offset_, first,
                     count, false);
    position_ -= count;
}

void OneBitTransparentRowRowStitcher::setSource(int sourceRowBytes, int line)
{
    offset_ = static_cast<std::ptrdiff_t>(sourceRowBytes) * line;
}

void OneBitTransparentRowRowStitcher::setDestination(void* row, int start, int count)
{
    destination_ = static_cast<uint8_t*>(row);
    position_ = kind_ == 0 ? start : start + count - 1;
}

void OneBitTransparentRowRowStitcher::stitch(const void* source, int first, int count)
{
    if (count <= 0)
        return;
    const uint8_t* row = static_cast<const uint8_t*>(source) + offset_;
    if (kind_ == 0) {
        orBitRange(destination_, position_, row, first, count);
        position_ += count;
    } else {
        fillMirroredRuns(destination_, position_, row, first, count, true);
        position_ -= count;
    }
}

void OneBitColumnRowStitcher::setSource(int sourceRowBytes, int line)
{
    stride_ = sourceRowBytes;
    byte_ = line / 8;
    mask_ = static_cast<uint8_t>(0x80 >> (line % 8));
}

void OneBitColumnRowStitcher::setDestination(void* row, int start, int count)
{
    destination_ = static_cast<uint8_t*>(row);
    position_ = kind_ == 2 ? start : start + count - 1;
}

void OneBitColumnRowStitcher::stitch(const void* source, int first, int count)
{
    const uint8_t* src = static_cast<const uint8_t*>(source);
    int k = 0;
    while (k < count) {
        const bool value = columnBit(src, first + k, stride_, byte_, mask_);
        int run = 1;
        // Equal neighbours in the column are gathered first, so that the destination row gets one
        // fill for the whole run.
        while (k + run < count && columnBit(src, first + k + run, stride_, byte_, mask_) == value)
            ++run;
        if (value || !onesOnly_) {
            const int at = kind_ == 2 ? position_ : position_ - run + 1;
            fillBitRange(destination_, value, at, run);
        }
        // A skipped run of 0 still moves position_, or later pixels would close up over the gap.
        position_ += kind_ == 2 ? run : -run;
        k += run;
    }
}

void OneBitRowSplitter::setSource(const void* row, int width)
{
    input_ = static_cast<const uint8_t*>(row);
    width_ = width;
}

void OneBitRowSplitter::split(void* destination, int start, int first, int count)
{
    if (count <= 0)
        return;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    if (kind_ == 0) {
        if (onesOnly_)
            orBitRange(dst, start, input_, first, count);
        else
            copyBitRange(dst, start, input_, first, count);
        return;
    }
    // Output pixel p comes from source pixel width_ - 1 - p. With width_ 10, first 2 and count 3
    // the source span starts at 5, and its last pixel, 7, lands at start.
    fillMirroredRuns(dst, start + count - 1, input_, width_ - first - count, count, onesOnly_);
}

void OneBitColumnRowSplitter::setSource(const void* row, int width)
{
    input_ = static_cast<const uint8_t*>(row);
    width_ = width;
}

void OneBitColumnRowSplitter::setDestinationLayout(int tileWidth, int column)
{
    stride_ = (static_cast<std::ptrdiff_t>(tileWidth) + 7) / 8;
    byte_ = column / 8;
    mask_ = static_cast<uint8_t>(0x80 >> (column % 8));
}

void OneBitColumnRowSplitter::split(void* destination, int start, int first, int count)
{
    if (count <= 0)
        return;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const bool mirrored = kind_ != 2;
    // Mirroring takes two steps: the span is taken from the far end of the input row here, and the
    // rows are filled from the bottom up below. Without the first step each piece would only be
    // reversed in itself.
    const int from = mirrored ? width_ - first - count : first;
    BitCursor cursor{input_ + from / 8, from % 8};
    int done = 0;
    while (done < count) {
        int value;
        const int run = scanBitRun(cursor, count - done, value);
        if (value || !onesOnly_) {
            for (int m = done; m < done + run; ++m) {
                const int row = mirrored ? start + count - 1 - m : start + m;
                setColumnBit(dst, row, stride_, byte_, mask_, value != 0);
            }
        }
        done += run;
    }
}

void OneBitPixelCopier::copy(void* destination, int destinationIndex, const void* source,
                             int sourceIndex, int count)
{
    copyBitRange(static_cast<uint8_t*>(destination), destinationIndex,
                 static_cast<const uint8_t*>(source), sourceIndex, count);
}

void OneBitPixelCopier::fill(void* destination, int destinationIndex, ImagePixel value, int count)
{
    fillBitRange(static_cast<uint8_t*>(destination), value.value()[0] != 0, destinationIndex, count);
}

void OneBitTransparentPixelCopier::copy(void* destination, int destinationIndex, const void* source,
                                        int sourceIndex, int count)
{
    orBitRange(static_cast<uint8_t*>(destination), destinationIndex, static_cast<const uint8_t*>(source),
               sourceIndex, count);
}

void OneBitColumnPixelCopier::setDestinationLayout(int stride, int column)
{
    // The stride comes in pixels and is rounded up to whole bytes, so 17 pixels become 3 bytes.
    stride_ = (static_cast<std::ptrdiff_t>(stride) + 7) / 8;
    byte_ = column / 8;
    mask_ = static_cast<uint8_t>(0x80 >> (column % 8));
}

void OneBitColumnPixelCopier::copy(void* destination, int firstRow, const void* source,
                                   int sourceIndex, int count)
{
    if (count <= 0)
        return;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    BitCursor cursor{src + sourceIndex / 8, sourceIndex % 8};
    int done = 0;
    while (done < count) {
        int value;
        const int run = scanBitRun(cursor, count - done, value);
        for (int m = done; m < done + run; ++m) {
            // Only the order of rows within this span is reversed. Unlike in the mirrored splitter
            // the source span is not moved, so the caller's sourceIndex must already point at the
            // right pixels.
            const int row = kind_ == 2 ? firstRow + m : firstRow + count - 1 - m;
            setColumnBit(dst, row, stride_, byte_, mask_, value != 0);
        }
        done += run;
    }
}

// Has to be called before the first runAt() and again for each new row, since the scanner does not
// go back. The empty run at 0 makes the first query read from the cursor.
void OneBitScanner::setRow(const uint8_t* row)
{
    cursor_ = BitCursor{row, 0};
    remaining_ = width_;
    runStart_ = 0;
    runEnd_ = 0;
    runValue_ = 0;
}

// Reads runs until one ends beyond position and keeps it for later queries. In a row of width 8
// with three 1 bits and then 0 bits, position 1 gives value 1 and length 2, then position 4 gives
// value 0 and length 4. position has to stay below width_, as no run ends past it.
int OneBitScanner::runAt(int position, int& value)
{
    if (position >= runEnd_) {
        while (remaining_ > 0) {
            int runValue;
            const int run = scanBitRun(cursor_, remaining_, runValue);
            runStart_ = runEnd_;
            runEnd_ += run;
            runValue_ = runValue;
            remaining_ -= run;
            if (runEnd_ > position)
                break;
        }
    }
    // value is left untouched here, so the result has to be tested before value is used.
    if (position < runStart_)
        return 0;
    value = runValue_;
    return runEnd_ - position;
}

} // namespace Imbra
