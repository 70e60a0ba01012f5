#ifndef CODECS_WAVELET_MRSID_MG2_MG2DITHERTABLE_H
#define CODECS_WAVELET_MRSID_MG2_MG2DITHERTABLE_H

// The 128 x 128 table of subtractive dither offsets (in steps) that MG2
// decoding takes off colour band 0. The format fixes only its first six
// entries of rows 0 and 1; this table keeps those twelve and fills every
// other entry from a fixed generator: a 32-bit xorshift (shifts 13, 17, 5)
// started at 0x2545F491 and stepped once per entry in row-major order, the
// entry being (state / 2^32 - 0.5) / 2, which lies in [-0.25, 0.25). A file
// dithered with another table of such magnitudes therefore decodes within
// half a step of its undithered values in band 0 besides its quantisation.

namespace Sidkit {

class MG2DitherTable {
public:
    static constexpr int Size = 128;

    // Indices taken modulo 128, negative ones too.
    static float at(long long row, long long column);
    // The 128 entries of a row (taken modulo 128).
    static const float* row(long long row);
};

} // namespace Sidkit

#endif
