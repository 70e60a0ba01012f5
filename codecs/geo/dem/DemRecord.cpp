/*
 * Reads DEM records from a stream as text of fixed length, and gives access to the fields within a
 * record. A record may be stored at full length or cut short by a line break; in either case it
 * ends up padded with blanks, so field offsets always hold. readDemRecord takes one record and
 * leaves the stream at the next, DemRecordReader walks many through a chunk buffer, and
 * readLastDemRecord fetches the one at the end without moving the stream.
 */
#include "codecs/geo/dem/DemRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/geo/dem/DemFields.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

bool isLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// Where the first line break of the span lies; its length when it has none.
int lineBreakOrEnd(const char* text, int length)
{
    // The return is searched for only before the feed, so the nearer of the two wins: for "ab",
    // return, feed, the feed is at 3 and the result is 2. A span of length 0 gives 0.
    const void* feed = std::memchr(text, '\n', static_cast<size_t>(length));
    const int end = feed ? static_cast<int>(static_cast<const char*>(feed) - text) : length;
    const void* ret = std::memchr(text, '\r', static_cast<size_t>(end));
    return ret ? static_cast<int>(static_cast<const char*>(ret) - text) : end;
}

} // namespace

DemRecord::DemRecord() { clear(); }

// Blanks, not zero bytes, are what an unwritten column holds.
void DemRecord::clear() { std::memset(text_, ' ', sizeof text_); }

// The field accessors, here and below, add the offset to the text without a range check; offset
// plus width must stay within the record.
bool DemRecord::isNumeric(int offset, int width) const { return isNumericDemField(text_ + offset, width); }
bool DemRecord::isBlank(int offset, int width) const { return isBlankDemField(text_ + offset, width); }
int DemRecord::integer(int offset, int width) const { return demIntegerField(text_ + offset, width); }
double DemRecord::real(int offset, int width) const { return demRealField(text_ + offset, width); }
std::string DemRecord::text(int offset, int width) const { return demTextField(text_ + offset, width); }

void DemRecord::putInteger(int offset, int width, int64_t value) { formatDemInteger(text_ + offset, width, value); }

void DemRecord::putFixed(int offset, int width, int decimals, double value)
{
    formatDemFixed(text_ + offset, width, decimals, value);
}

void DemRecord::putExponent(int offset, int width, int decimals, double value, char letter)
{
    formatDemExponent(text_ + offset, width, decimals, value, letter);
}

void DemRecord::putText(int offset, int width, const std::string& text) { formatDemText(text_ + offset, width, text); }

// Line breaks before the text are skipped, so the feed left over from a return and feed pair does
// no harm to the next call. The result is false when no text is left, or when the stream cannot be
// set back to the start of the next record.
bool readDemRecord(SeekableDataStreamInterface& stream, DemRecord& record)
{
    unsigned char chunk[DemRecord::Length];
    int filled = 0;
    while (filled < DemRecord::Length) {
        const int wanted = DemRecord::Length - filled;
        const int got = readFully(stream, chunk, wanted);
        if (got <= 0)
            break;
        int first = 0;
        // Only before the first character. Once text has been taken, a line break at the start of
        // a later chunk ends the record.
        if (filled == 0)
            while (first < got && isLineBreak(chunk[first]))
                ++first;
        int end = first;
        while (end < got && !isLineBreak(chunk[end]))
            ++end;
        std::memcpy(record.data() + filled, chunk + first, static_cast<size_t>(end - first));
        filled += end - first;
        if (end < got) {
            // The line break ends the record; what follows it is the next record's.
            const int rest = got - end - 1;
            if (rest > 0) {
                const int64_t here = stream.seek(0, SeekableDataStreamInterface::FromCurrent);
                // A seek that lands elsewhere would make the next record start at the wrong byte,
                // so it counts as failure.
                if (stream.seek(-rest, SeekableDataStreamInterface::FromCurrent) != here - rest)
                    return false;
            }
            break;
        }
        // A short read means the stream has ended; the text so far still makes a record.
        if (got < wanted)
            break;
    }
    if (filled == 0)
        return false;
    // Also wipes what an earlier record left in a buffer that is used again.
    std::memset(record.data() + filled, ' ', static_cast<size_t>(DemRecord::Length - filled));
    return true;
}

// Reads nothing yet: with a length of 0 the first call of next loads the chunk at the offset. The
// stream is held by reference and must outlive the reader.
DemRecordReader::DemRecordReader(SeekableDataStreamInterface& stream, int64_t offset)
    : stream_(stream), chunk_(ChunkBytes), chunkStart_(offset), length_(0), cursor_(0)
{}

// An offset inside the chunk, or just at its end, moves the cursor alone. With a chunk of 1000
// bytes from 4000, offset 5000 keeps the chunk, and the next read goes on from there. Other
// offsets drop the chunk and defer reading to next.
void DemRecordReader::moveTo(int64_t offset)
{
    if (offset >= chunkStart_ && offset <= chunkStart_ + length_) {
        cursor_ = static_cast<int>(offset - chunkStart_);
        return;
    }
    chunkStart_ = offset;
    length_ = cursor_ = 0;
}

// To be called when the cursor has reached the end of the chunk, as any unread bytes would be
// lost. An error is treated like the end of the data: the length becomes 0, which keeps the cursor
// arithmetic valid.
bool DemRecordReader::readOn()
{
    chunkStart_ += length_;
    cursor_ = 0;
    length_ = std::max(readFullyAt(stream_, chunkStart_, chunk_.data(), ChunkBytes), 0);
    return length_ > 0;
}

bool DemRecordReader::next(DemRecord& record)
{
    // Line breaks before the record, across chunks.
    for (;;) {
        while (cursor_ < length_ && isLineBreak(static_cast<unsigned char>(chunk_[static_cast<size_t>(cursor_)])))
            ++cursor_;
        if (cursor_ < length_)
            break;
        if (!readOn())
            return false;
    }
    // Up to a record's length of text; a line break ends it and is consumed.
    int filled = 0;
    for (;;) {
        const char* from = chunk_.data() + cursor_;
        // Limited by both the rest of the chunk and the rest of the record, so a record may be put
        // together from two or more chunks.
        const int span = std::min(length_ - cursor_, DemRecord::Length - filled);
        const int taken = lineBreakOrEnd(from, span);
        std::memcpy(record.data() + filled, from, static_cast<size_t>(taken));
        filled += taken;
        cursor_ += taken;
        // Stopping short of the span means that a line break is under the cursor. Of a return and
        // feed pair just the first is consumed here, and the loop above skips the other on the
        // next call.
        if (taken < span) {
            ++cursor_;
            break;
        }
        // The full record is tested first, so no chunk is loaded needlessly. If the data ends
        // here, the partial text is still returned as a record.
        if (filled == DemRecord::Length || !readOn())
            break;
    }
    std::memset(record.data() + filled, ' ', static_cast<size_t>(DemRecord::Length - filled));
    return true;
}

// False, with the record untouched, for a stream shorter than one full record, one of line breaks
// alone, or a failed read. The stream's position is put back in each case.
bool readLastDemRecord(SeekableDataStreamInterface& stream, DemRecord& record)
{
    const int64_t remembered = stream.seek(0, SeekableDataStreamInterface::FromCurrent);
    const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    bool found = false;
    if (size >= DemRecord::Length) {
        // Step back over the line breaks at the end, a block at a time.
        std::vector<unsigned char> block(4096);
        int64_t end = size;
        bool failed = false;
        while (end > 0) {
            const int64_t start = std::max<int64_t>(0, end - int64_t(block.size()));
            const int length = static_cast<int>(end - start);
            if (readFullyAt(stream, start, block.data(), length) != length) {
                failed = true;
                break;
            }
            int at = length;
            while (at > 0 && isLineBreak(block[static_cast<size_t>(at - 1)]))
                --at;
            // If the whole block was line breaks, at is 0 and the search goes on in the block
            // before it.
            end = start + at;
            if (at > 0)
                break;
        }
        // The same block is used again, so its 4096 bytes must not be fewer than a record's
        // length.
        const int64_t start = std::max<int64_t>(0, end - DemRecord::Length);
        const int length = static_cast<int>(end - start);
        if (!failed && length > 0 && readFullyAt(stream, start, block.data(), length) == length) {
            // Back to the line break before the last record, if the span has one: after a feed,
            // "ABCD" yields those 4 characters and blanks. Without a break the whole span is
            // taken, as in files of unbroken full records.
            int from = length;
            while (from > 0 && !isLineBreak(block[static_cast<size_t>(from - 1)]))
                --from;
            record.clear();
            std::memcpy(record.data(), block.data() + from, static_cast<size_t>(length - from));
            found = true;
        }
    }
    stream.seek(remembered, SeekableDataStreamInterface::FromStart);
    return found;
}
