/*
 * Reverses the byte order of single values, arrays and whole records. Records are described by
 * layout strings, and one recursive walker both measures a layout and swaps by it, depending on
 * whether it is given a record. The record functions measure first and swap afterwards, so a
 * malformed layout is refused with the data untouched.
 */
#include "imbra/codec/ByteOrder.h"

#include <algorithm>

namespace {

void reverseEach(unsigned char* bytes, int count, int width)
{
    for (int i = 0; i < count; ++i)
        std::reverse(bytes + i * width, bytes + (i + 1) * width);
}

// Counts above this are taken as malformed layouts.
constexpr long kMaximumLayoutCount = 1L << 20;

// Walks the layout from p, moving offset along the record; values are
// swapped only when record is not null. At the end of a group (inGroup) p is
// left on the character after ")". Returns false for a malformed layout.
bool walkLayout(const char*& p, char* record, long& offset, bool inGroup)
{
    while (*p != '\0') {
        long count = 0;
        bool hasCount = false;
        while (*p >= '0' && *p <= '9') {
            count = count * 10 + (*p - '0');
            // Tested after every digit, so a long run of digits is refused before count can
            // overflow.
            if (count > kMaximumLayoutCount)
                return false;
            hasCount = true;
            ++p;
        }
        if (!hasCount)
            count = 1;
        // A count with no code after it, as in "ss4", is malformed.
        const char code = *p;
        if (code == '\0')
            return false;
        ++p;
        int width = 0;
        switch (code) {
        case 's': width = 2; break;
        case 'l': width = 4; break;
        case 'd': width = 8; break;
        case 'c': width = 1; break;
        case '(': {
            const char* groupStart = p;
            if (count == 0) {
                // The group is skipped: walk it without moving.
                long ignored = offset;
                // The first walk only moves p past the group's ")". The second handles the rest of
                // this level with the real record and offset, so in "0(d)s" the 16-bit value is
                // swapped at offset 0.
                return walkLayout(p, nullptr, ignored, true) && walkLayout(p, record, offset, inGroup);
            }
            for (long i = 0; i < count; ++i) {
                // Every pass reads the group's text again from its start, while offset keeps
                // growing; after the last pass p stands behind the ")".
                p = groupStart;
                if (!walkLayout(p, record, offset, true))
                    return false;
            }
            break;
        }
        case ')':
            // A ")" ends the walk of a group; outside one it makes the layout malformed.
            return inGroup;
        default:
            return false;
        }
        // Single bytes need no swap but still move offset below.
        if (record && width > 1)
            reverseEach(reinterpret_cast<unsigned char*>(record + offset), static_cast<int>(count), width);
        offset += count * width;
    }
    // The text ran out, which is right only at the outermost level; inside a group the ")" is
    // missing.
    return !inGroup;
}

// Number of bytes a layout spans, -1 for a malformed layout.
long layoutBytes(const char* layout)
{
    long offset = 0;
    return walkLayout(layout, nullptr, offset, false) ? offset : -1;
}

// Indexed by record type. Type 15, for example, spans 2 + 6 + 4 + 4 + 8 + 32 + 32 = 88 bytes, and
// its 32-bit value lies at offset 8.
const char* const kRecordLayouts[20] = {
    "",
    "",
    "ssss(2d2ddssssssl144c)",
    "ssss256l",
    "2d2ddssssssl144c",
    "2cs4c20d",
    "ssss(2d2d2d2dddsscc144c16c2c)",
    "",
    "ssss(2d2ddssssssl144c)",
    "",
    "ssss(2d2ddssssssl144c)",
    "",
    "s256c",
    "ss256l",
    "ssss(ddddddsssssss50c144c)",
    "s6cl4cd32c32c",
    "",
    "",
    "ddddddsssssss50c144c",
    "s256c256c256c",
};

} // namespace

void swapDoubles(double* values, int count)
{
    reverseEach(reinterpret_cast<unsigned char*>(values), count, 8);
}

void swapInt32s(int* values, int count)
{
    reverseEach(reinterpret_cast<unsigned char*>(values), count, 4);
}

void swapInt16s(short* values, int count)
{
    reverseEach(reinterpret_cast<unsigned char*>(values), count, 2);
}

int swapInt32(int value)
{
    const unsigned int v = static_cast<unsigned int>(value);
    // 0x11223344 becomes 0x44332211; the unsigned copy keeps the right shifts from spreading the
    // sign bit.
    return static_cast<int>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

int swapInt16(int value)
{
    const unsigned int v = static_cast<unsigned int>(value);
    // 0x12345678 becomes 0x12347856.
    return static_cast<int>((v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

bool swapRecord(const char* layout, int repeat, char*& cursor)
{
    if (!layout || layoutBytes(layout) < 0)
        return false;
    for (int i = 0; i < repeat; ++i) {
        const char* p = layout;
        long offset = 0;
        walkLayout(p, cursor, offset, false);
        // The next repeat starts where this record ended, and the caller's pointer is left behind
        // the last one.
        cursor += offset;
    }
    return true;
}

bool swapRecordByType(char* record, int length, int type)
{
    if (type < 0 || type >= 20)
        return true;
    const char* layout = kRecordLayouts[type];
    // A record longer than its layout is accepted, and its extra bytes stay as they are.
    if (layoutBytes(layout) > length)
        return false;
    char* cursor = record;
    return swapRecord(layout, 1, cursor);
}
