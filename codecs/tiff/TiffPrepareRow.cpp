/*
 * Packs pixel rows in place from left to right; each packed byte lands at or before the source
 * bytes it was made from, so pixels not yet read stay intact.
 */
#include "codecs/tiff/TiffPrepareRow.h"

void TiffCompress8to4::prepare(unsigned char* row)
{
    int out = 0;
    for (int c = 0; c + 1 < columns_; c += 2)
        row[out++] = static_cast<unsigned char>(((row[c] & 15) << 4) | (row[c + 1] & 15));
    if (columns_ % 2)
        row[out] = static_cast<unsigned char>((row[columns_ - 1] & 15) << 4);
}

void TiffCompress8to2::prepare(unsigned char* row)
{
    for (int c = 0; c < columns_; c += 4) {
        // In a three-column row the values 1, 2, 3 pack to 01 10 11 00, or 0x6C.
        unsigned char packed = 0;
        for (int i = 0; i < 4; ++i)
            if (c + i < columns_)
                packed = static_cast<unsigned char>(packed | ((row[c + i] & 3) << (6 - 2 * i)));
        row[c / 4] = packed;
    }
}

void TiffCompress32to24::prepare(unsigned char* row)
{
    for (int c = 0; c < columns_; ++c) {
        row[3 * c] = row[4 * c];
        row[3 * c + 1] = row[4 * c + 1];
        row[3 * c + 2] = row[4 * c + 2];
    }
}
