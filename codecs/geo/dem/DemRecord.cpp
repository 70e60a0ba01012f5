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

} // namespace

DemRecord::DemRecord() { clear(); }

void DemRecord::clear() { std::memset(text_, ' ', sizeof text_); }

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
                if (stream.seek(-rest, SeekableDataStreamInterface::FromCurrent) != here - rest)
                    return false;
            }
            break;
        }
        if (got < wanted)
            break;
    }
    if (filled == 0)
        return false;
    std::memset(record.data() + filled, ' ', static_cast<size_t>(DemRecord::Length - filled));
    return true;
}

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
            end = start + at;
            if (at > 0)
                break;
        }
        const int64_t start = std::max<int64_t>(0, end - DemRecord::Length);
        const int length = static_cast<int>(end - start);
        if (!failed && length > 0 && readFullyAt(stream, start, block.data(), length) == length) {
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
