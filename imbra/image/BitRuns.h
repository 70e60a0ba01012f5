#ifndef IMBRA_IMAGE_BITRUNS_H
#define IMBRA_IMAGE_BITRUNS_H

#include <cstdint>

namespace Imbra {

// One-bit rows: bit position p lies in byte p / 8 under the mask
// 128 >> (p mod 8), so the first pixel is the most significant bit.

// A byte address and a bit index 0 .. 7 inside that byte.
struct BitCursor {
    const uint8_t* byte;
    int bit;
};

// value = the bit at the cursor; returns the length of the run of equal
// bits from the cursor on, at most max, and moves the cursor past it.
int scanBitRun(BitCursor& cursor, int max, int& value);

// Sets (value not 0) or clears bits start .. start + count - 1.
void fillBitRange(uint8_t* row, int value, int start, int count);

// Copies count bits from src bit srcBit to dst bit dstBit.
void copyBitRange(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count);

// Sets in dst every bit whose source bit is set; other bits stay.
void orBitRange(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int count);

void copyBits(uint8_t* dst, const uint8_t* src, int count);
void fillBits(uint8_t* row, int value, int count);
bool isByteAligned(int position);

} // namespace Imbra

#endif
