#ifndef CODECS_GEO_NITF_NITFSAMPLES_H
#define CODECS_GEO_NITF_NITFSAMPLES_H

// Samples as NITF stores them: big-endian multi-byte samples, bit-packed
// samples most significant bit first, and the YCbCr colour space of
// three-colour images.

#include <cstdint>

// Reverses the bytes of count samples of 2, 4 or 8 bytes, stride bytes
// apart, on a little-endian machine; other sizes are left alone.
void swapSamples(void* data, int sampleBytes, int64_t count, int64_t stride);

// Unpacks count 12-bit samples stored back to back, most significant bit
// first, into 16-bit values.
void unpack12BitSamples(int64_t count, uint16_t* output, const unsigned char* input);

// Copies count bits from source (starting at bit sourceBit) to destination
// (starting at bit destinationBit), most significant bit first in each byte.
// Reads no byte of the source beyond its last copied bit.
void copyBits(unsigned char* destination, int64_t destinationBit, const unsigned char* source, int64_t sourceBit,
              int64_t count);

// ITU-R BT.601 conversions; the RGB values are truncated toward zero, not clamped.
void ycbcrToRGB(int y, int cb, int cr, int& r, int& g, int& b);
void rgbToYCbCr(int r, int g, int b, double& y, double& cb, double& cr);

// Makes count pixels of 4 bytes composite pixels R, G, B, 255: sets every
// alpha byte and, for YCbCr samples, converts the first three bytes to RGB
// (clamped to 0..255).
void finishCompositePixels(unsigned char* pixels, int64_t count, bool ycbcr);

#endif
