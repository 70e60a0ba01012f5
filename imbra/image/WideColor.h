#ifndef IMBRA_IMAGE_WIDECOLOR_H
#define IMBRA_IMAGE_WIDECOLOR_H

// One pixel of each wide or packed RGB kind, laid out exactly as a row of
// its model stores it. The channel order is not part of the value: every
// operation that depends on it takes it as an argument (1 red first, 2 blue
// first). Full scale: 65535 (16-bit), 1.0 (half, float), 1023 and 3 (10-bit
// colour and alpha), 31 and 63 (5-bit fields, 6-bit green).

#include <cstdint>

#include <Imath/half.h>

#include "imbra/image/ImagePixel.h"

namespace Imbra {

using Imath::half;

class RgbColor16i {
public:
    RgbColor16i() {}
    RgbColor16i(int red, int green, int blue, int alpha) { set(red, green, blue, alpha); }
    RgbColor16i(int red, int green, int blue, int alpha, int channelOrder);
    RgbColor16i(int red, int green, int blue) { set(red, green, blue, 65535); }
    // From the raw bits: the low word holds channels 0 and 1.
    static RgbColor16i fromBits(uint32_t low, uint32_t high);
    uint64_t bits() const;

    uint16_t channel(int index) const { return c_[index]; }
    RgbColor toRgbColor(int channelOrder) const;
    uint16_t luminance(int channelOrder) const;

private:
    void set(int c0, int c1, int c2, int c3);
    uint16_t c_[4];
};

class RgbColor16f {
public:
    enum Channels { RedFirst = 1, BlueFirst = 2 };

    RgbColor16f() {}
    RgbColor16f(half red, half green, half blue, half alpha) : c_{red, green, blue, alpha} {}
    RgbColor16f(half red, half green, half blue, half alpha, Channels order);
    RgbColor16f(half red, half green, half blue) : c_{red, green, blue, half(1.0f)} {}

    half channel(int index) const { return c_[index]; }
    half luminance(Channels order) const;
    // The 8-bit colour word, alpha in the top byte: channel order 1 puts
    // channel 0 in bits 16-23 and channel 2 in bits 0-7, any other order
    // the reverse. Each channel is trunc(value x 255), clamped to a byte.
    uint32_t toRgbColor(int channelOrder) const;

private:
    half c_[4];
};

class RgbColor32f {
public:
    RgbColor32f() {}
    RgbColor32f(float red, float green, float blue, float alpha) : c_{red, green, blue, alpha} {}
    RgbColor32f(float red, float green, float blue, float alpha, int channelOrder);
    RgbColor32f(float red, float green, float blue) : c_{red, green, blue, 1.0f} {}
    static RgbColor32f fromBits(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    void bits(uint32_t words[4]) const;

    float channel(int index) const { return c_[index]; }
    float luminance(int channelOrder) const;
    // As the half-float word, with channels 0 and 2 in opposite bytes for
    // the same order value: order 1 puts channel 0 in bits 0-7.
    uint32_t toRgbColor(int channelOrder) const;

private:
    float c_[4];
};

class RgbColor10 {
public:
    RgbColor10() {}
    explicit RgbColor10(uint32_t bits) : word_(bits) {}
    RgbColor10(int red, int green, int blue, int alpha) { set(red, green, blue, alpha); }
    RgbColor10(int red, int green, int blue, int alpha, int channelOrder);
    uint32_t bits() const { return word_; }

    // Field 0 sits at bits 0-9, field 1 at 10-19, field 2 at 20-29.
    int field(int index) const { return static_cast<int>((word_ >> (10 * index)) & 0x3FF); }
    int alpha() const { return static_cast<int>(word_ >> 30); }
    RgbColor toRgbColor(int channelOrder) const;
    int luminance(int channelOrder) const;

private:
    void set(int f0, int f1, int f2, int alpha);
    uint32_t word_;
};

class RgbColor5b {
public:
    RgbColor5b() {}
    explicit RgbColor5b(uint16_t bits) : word_(bits) {}
    uint16_t bits() const { return word_; }

    // The channels are already 5-bit values (6-bit green in packing 2);
    // packing 1 sets bit 15 when the low byte of alpha is not 0. Any other
    // packing leaves the value unchanged.
    void pack(int red, int green, int blue, int alpha, int packing, int channelOrder);
    // Fields widened to 8 bits, red first; opaque black for an unknown packing.
    RgbColor toRgbColor(int packing, int channelOrder) const;
    // 8-bit gray of the widened fields; 0 for an unknown packing.
    int luminance(int packing, int channelOrder) const;
    // The fields in storage order and the alpha bit, each scaled to 0 .. 1:
    // false for an unknown packing.
    bool toUnit(int packing, int channelOrder, float rgba[4]) const;

private:
    uint16_t word_;
};

// The half nearest to v / 255 for each byte v.
const half* byteToHalfTable();

} // namespace Imbra

#endif
