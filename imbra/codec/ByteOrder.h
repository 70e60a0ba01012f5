#ifndef IMBRA_CODEC_BYTEORDER_H
#define IMBRA_CODEC_BYTEORDER_H

// Byte-order helpers of the companion-file readers: each reverses the byte
// order of values in place.

void swapDoubles(double* values, int count);
void swapInt32s(int* values, int count);
void swapInt16s(short* values, int count);
int swapInt32(int value);
// Exchanges the two low bytes and keeps the upper half.
int swapInt16(int value);

// Walks a record layout repeat times, swapping values at the cursor and
// moving it on. The layout is a run of codes, each after an optional decimal
// count n (1 when absent): "s" n 16-bit values, "l" n 32-bit values, "d" n
// 64-bit values, "c" n bytes skipped, "(" the group up to its ")" n times.
// Any other code, or an unclosed group, makes the answer false before
// anything is swapped.
bool swapRecord(const char* layout, int repeat, char*& cursor);

// Swaps a record of one of the known layouts (types 0 to 19; the companion
// resource record is type 2); other types are left alone. False when the
// record is shorter than its layout.
bool swapRecordByType(char* record, int length, int type);

#endif
