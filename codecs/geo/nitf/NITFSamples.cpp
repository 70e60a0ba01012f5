/*
 * Converts samples between the layouts they are stored in and host values: byte order, packed
 * 12-bit samples, runs of bits and YCbCr colour. The functions share no state and work in buffers
 * that the caller must have made large enough for the count passed. finishCompositePixels calls
 * ycbcrToRGB for each pixel and adds the clamping, while copyBits fetches its unaligned pieces
 * through bitsAt.
 */
#include "codecs/geo/nitf/NITFSamples.h"

#include <algorithm>
#include <cstring>

void swapSamples(void* data, int sampleBytes, int64_t count, int64_t stride)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (sampleBytes != 2 && sampleBytes != 4 && sampleBytes != 8)
        return;
    unsigned char* sample = static_cast<unsigned char*>(data);
    // The stride may be larger than the sample, so one band of interleaved pixels can be swapped
    // in place without touching its neighbours.
    for (int64_t i = 0; i < count; ++i, sample += stride)
        std::reverse(sample, sample + sampleBytes);
#else
    (void)data;
    (void)sampleBytes;
    (void)count;
    (void)stride;
#endif
}

void unpack12BitSamples(int64_t count, uint16_t* output, const unsigned char* input)
{
    for (int64_t i = 0; i < count; ++i) {
        // Two samples share three bytes. From AB CD EF (hex), i = 0 starts at byte 0 and gives
        // ABC; i = 1 starts at byte 12 / 8 = 1 and gives DEF.
        const unsigned char* p = input + (12 * i) / 8;
        output[i] = (i % 2 == 0) ? static_cast<uint16_t>(p[0] << 4 | p[1] >> 4)
                                 : static_cast<uint16_t>((p[0] & 0x0F) << 8 | p[1]);
    }
}

namespace {

// Up to 8 bits of source starting at bit position `at`, right-aligned.
unsigned bitsAt(const unsigned char* source, int64_t at, int count)
{
    const unsigned char* p = source + at / 8;
    const int shift = static_cast<int>(at % 8);
    unsigned window = unsigned(p[0]) << 8;
    // The second byte is read only when the bits cross into it, which keeps copyBits from reading
    // past its last source bit. For shift 6 and count 4 the 16-bit window moves right by 6 and is
    // masked with 15.
    if (shift + count > 8)
        window |= p[1];
    return (window >> (16 - shift - count)) & ((1u << count) - 1);
}

} // namespace

void copyBits(unsigned char* destination, int64_t destinationBit, const unsigned char* source, int64_t sourceBit,
              int64_t count)
{
    if (count <= 0)
        return;
    // Whole bytes can be copied at once only when both positions sit on a byte boundary; the 0 to
    // 7 bits left over go through the loop.
    if (destinationBit % 8 == 0 && sourceBit % 8 == 0) {
        const int64_t whole = count / 8;
        std::memcpy(destination + destinationBit / 8, source + sourceBit / 8, static_cast<size_t>(whole));
        destinationBit += whole * 8;
        sourceBit += whole * 8;
        count -= whole * 8;
    }
    while (count > 0) {
        const int offset = static_cast<int>(destinationBit % 8);
        // A piece stops at the end of the destination byte, so each pass changes one byte and n
        // stays within the 8 bits that bitsAt can deliver.
        const int n = static_cast<int>(std::min<int64_t>(count, 8 - offset));
        const unsigned value = bitsAt(source, sourceBit, n);
        const unsigned shift = unsigned(8 - offset - n);
        // Bits outside the mask keep their old value in the target. Offset 3 with n = 2 gives
        // shift 3 and mask 0x18.
        const unsigned mask = ((1u << n) - 1) << shift;
        unsigned char& target = destination[destinationBit / 8];
        target = static_cast<unsigned char>((target & ~mask) | (value << shift));
        destinationBit += n;
        sourceBit += n;
        count -= n;
    }
}

void ycbcrToRGB(int y, int cb, int cr, int& r, int& g, int& b)
{
    r = static_cast<int>(y + 1.402 * (cr - 128));
    g = static_cast<int>(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
    b = static_cast<int>(y + 1.772 * (cb - 128));
}

void rgbToYCbCr(int r, int g, int b, double& y, double& cb, double& cr)
{
    y = 0.299 * r + 0.587 * g + 0.114 * b;
    cb = 128 - 0.1687 * r - 0.3313 * g + 0.5 * b;
    cr = 128 + 0.5 * r - 0.4187 * g - 0.0813 * b;
}

void finishCompositePixels(unsigned char* pixels, int64_t count, bool ycbcr)
{
    for (int64_t i = 0; i < count; ++i, pixels += 4) {
        if (ycbcr) {
            int r = 0, g = 0, b = 0;
            ycbcrToRGB(pixels[0], pixels[1], pixels[2], r, g, b);
            // Clamping has to come before the cast: Y 255 with Cr 255 gives a red of 433, which
            // would wrap to 177 in a byte.
            pixels[0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            pixels[1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            pixels[2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
        pixels[3] = 255;
    }
}
