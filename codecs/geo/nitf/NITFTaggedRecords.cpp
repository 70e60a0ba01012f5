/*
 * Walks an area of tagged records from its start, stepping by the length each header states, and
 * returns a pointer into the caller's area, not a copy.
 */
#include "codecs/geo/nitf/NITFTaggedRecords.h"

#include <strings.h>

#include "codecs/geo/nitf/NITFFieldText.h"

namespace {

constexpr int kTagBytes = 6;
constexpr int kLengthDigits = 5;
constexpr int kRecordHeaderBytes = kTagBytes + kLengthDigits;

} // namespace

const unsigned char* findTaggedRecord(const unsigned char* area, int64_t areaLength, const char* tag, int* length)
{
    if (!area || !tag)
        return nullptr;
    for (int64_t at = 0; areaLength - at >= kRecordHeaderBytes;) {
        char digits[kLengthDigits + 1];
        copyField(digits, reinterpret_cast<const char*>(area + at), kTagBytes, kLengthDigits);
        const int64_t dataLength = fieldNumber(digits);
        // The length is checked before the tag, so a match never reaches past the area. At the
        // start of a 20-byte area 9 data bytes fit; 10 end the search.
        if (dataLength < 0 || dataLength > areaLength - at - kRecordHeaderBytes)
            return nullptr;
        if (::strncasecmp(reinterpret_cast<const char*>(area + at), tag, kTagBytes) == 0) {
            if (length)
                *length = static_cast<int>(dataLength);
            return area + at + kRecordHeaderBytes;
        }
        at += kRecordHeaderBytes + dataLength;
    }
    return nullptr;
}
