#include "imbra/image/BitRuns.h"

#include <cstddef>
#include <cstring>

namespace Imbra {

namespace {

inline int bitAt(const BitCursor& cursor) { return (*cursor.byte >> (7 - cursor.bit)) & 1; }

inline void advance(BitCursor& cursor)
{
    if (++cursor.bit == 8) {
        cursor.bit = 0;
        ++cursor.byte;
    }
}

inline uint32_t wordAt(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Copies count bits run by run; with onesOnly, runs of 0 leave dst alone.
void copyRuns(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count, bool onesOnly)
{
    BitCursor cursor{src + srcBit / 8, srcBit % 8};
    int done = 0;
    while (done < count) {
        int value;
        const int run = scanBitRun(cursor, count - done, value);
        if (value || !onesOnly)
            fillBitRange(dst, value, dstBit + done, run);
        done += run;
    }
}

} // namespace

int scanBitRun(BitCursor& cursor, int max, int& value)
{
    if (max <= 0) {
        value = 0; // an empty span: nothing is read
        return 0;
    }
    value = bitAt(cursor);
    int run = 0;
    if (cursor.bit != 0) {
        while (run < max && bitAt(cursor) == value) {
            ++run;
            advance(cursor);
            if (cursor.bit == 0)
                break;
        }
        if (cursor.bit != 0)
            return run; // a different bit, or max, ended the run inside the byte
    }
    const uint8_t fullByte = value ? 0xFF : 0x00;
    const uint32_t fullWord = value ? 0xFFFFFFFFu : 0u;
    while (run < max - 7 && *cursor.byte == fullByte) {
        if (run < max - 31 && wordAt(cursor.byte) == fullWord) {
            do {
                cursor.byte += 4;
                run += 32;
            } while (run < max - 31 && wordAt(cursor.byte) == fullWord);
            continue;
        }
        ++cursor.byte;
        run += 8;
    }
    while (run < max && bitAt(cursor) == value) {
        ++run;
        advance(cursor);
    }
    return run;
}

void fillBitRange(uint8_t* row, int value, int start, int count)
{
    if (count <= 0)
        return;
    uint8_t* byte = row + start / 8;
    const int c = start % 8;
    const int d = 8 - c;
    if (count <= d) {
        const uint8_t mask = static_cast<uint8_t>((0xFF >> c) & (0xFF << (d - count)));
        *byte = value ? (*byte | mask) : (*byte & ~mask);
        return;
    }
    const uint8_t firstMask = static_cast<uint8_t>(0xFF >> c);
    *byte = value ? (*byte | firstMask) : (*byte & ~firstMask);
    ++byte;
    const int whole = (count - d) / 8;
    std::memset(byte, value ? 0xFF : 0x00, static_cast<std::size_t>(whole));
    byte += whole;
    const int last = (count + c) % 8;
    if (last != 0) {
        const uint8_t lastMask = static_cast<uint8_t>(0xFF << (8 - last));
        *byte = value ? (*byte | lastMask) : (*byte & ~lastMask);
    }
}

namespace {

// Copies (or, with onesOnly, ors in) count bits: the bits up to the next
// destination byte and the last count mod 8 bits run by run, the bytes in
// between whole, each put together from the two source bytes it straddles.
// Only bytes that hold bits of the span are read.
void copyBitSpan(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count, bool onesOnly)
{
    if (count <= 0)
        return;
    const int head = (8 - dstBit % 8) % 8;
    if (head != 0) {
        const int n = head < count ? head : count;
        copyRuns(dst, dstBit, src, srcBit, n, onesOnly);
        dstBit += n;
        srcBit += n;
        count -= n;
    }
    uint8_t* out = dst + dstBit / 8;
    const uint8_t* in = src + srcBit / 8;
    const int shift = srcBit % 8;
    const int whole = count / 8;
    if (shift == 0 && !onesOnly) {
        std::memcpy(out, in, static_cast<std::size_t>(whole));
    } else {
        for (int i = 0; i < whole; ++i) {
            const uint8_t byte = shift == 0 ? in[i]
                                            : static_cast<uint8_t>((in[i] << shift) | (in[i + 1] >> (8 - shift)));
            out[i] = onesOnly ? static_cast<uint8_t>(out[i] | byte) : byte;
        }
    }
    copyRuns(dst, dstBit + 8 * whole, src, srcBit + 8 * whole, count % 8, onesOnly);
}

} // namespace

void copyBitRange(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count)
{
    copyBitSpan(dst, dstBit, src, srcBit, count, false);
}

void orBitRange(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count)
{
    copyBitSpan(dst, dstBit, src, srcBit, count, true);
}

void copyBits(uint8_t* dst, const uint8_t* src, int count) { copyBitRange(dst, 0, src, 0, count); }

void fillBits(uint8_t* row, int value, int count) { fillBitRange(row, value, 0, count); }

bool isByteAligned(int position) { return position % 8 == 0; }

} // namespace Imbra
