/*
 * Packs, reads and converts single RGB pixels held as four 16-bit integers, halves or floats, or
 * squeezed into one 32-bit or 16-bit word. The constructors and pack that take a channel order
 * place red and blue accordingly, and a value built in one order but read in another comes out
 * with red and blue exchanged. Green and alpha keep their places in either order. Luminance picks
 * the channels as red, green, blue before weighting them through RgbColorFactors. Conversions to 8
 * bits scale full range to 255 and drop the fraction.
 */
#include "imbra/image/WideColor.h"

#include <cstring>

#include "imbra/image/RgbColorFactors.h"

namespace Imbra {

namespace {

// Index of red and blue among the three colour fields in a channel order.
inline int redIndex(int channelOrder) { return channelOrder == 2 ? 2 : 0; }
// Mirrors redIndex, so the two never name the same field. Any order other than 2, including 0,
// counts as red first.
inline int blueIndex(int channelOrder) { return channelOrder == 2 ? 0 : 2; }

} // namespace

RgbColor16i::RgbColor16i(int red, int green, int blue, int alpha, int channelOrder)
{
    if (channelOrder == 2)
        set(blue, green, red, alpha);
    else
        set(red, green, blue, alpha);
}

// The casts keep the low 16 bits and do not clamp: 65535 is stored as it is, but 65536 becomes 0.
void RgbColor16i::set(int c0, int c1, int c2, int c3)
{
    c_[0] = static_cast<uint16_t>(c0);
    c_[1] = static_cast<uint16_t>(c1);
    c_[2] = static_cast<uint16_t>(c2);
    c_[3] = static_cast<uint16_t>(c3);
}

RgbColor16i RgbColor16i::fromBits(uint32_t low, uint32_t high)
{
    RgbColor16i c;
    // The default constructor leaves the channels unset, so both copies are needed to fill all 8
    // bytes; c_ + 2 steps over two channels, not two bytes.
    std::memcpy(c.c_, &low, 4);
    std::memcpy(c.c_ + 2, &high, 4);
    return c;
}

uint64_t RgbColor16i::bits() const
{
    uint64_t v;
    std::memcpy(&v, c_, 8);
    return v;
}

RgbColor RgbColor16i::toRgbColor(int channelOrder) const
{
    // Truncates after scaling: 65535 gives 255, while 32768 gives 127.5 and so 127.
    auto to8 = [](uint16_t c) { return static_cast<int>(c / 65535.0 * 255.0); };
    return RgbColor(to8(c_[redIndex(channelOrder)]), to8(c_[1]), to8(c_[blueIndex(channelOrder)]),
                    to8(c_[3]));
}

uint16_t RgbColor16i::luminance(int channelOrder) const
{
    return static_cast<uint16_t>(
        RgbColorFactors::integerLuminance(c_[redIndex(channelOrder)], c_[1], c_[blueIndex(channelOrder)]));
}

RgbColor16f::RgbColor16f(half red, half green, half blue, half alpha, Channels order)
{
    if (order == BlueFirst) {
        c_[0] = blue;
        c_[2] = red;
    } else {
        c_[0] = red;
        c_[2] = blue;
    }
    c_[1] = green;
    c_[3] = alpha;
}

half RgbColor16f::luminance(Channels order) const
{
    // The channels are widened to float for the weighting, and just the finished sum is narrowed
    // back to half.
    const double sum = RgbColorFactors::luminance(float(c_[redIndex(order)]), float(c_[1]),
                                                  float(c_[blueIndex(order)]));
    return half(static_cast<float>(sum));
}

RgbColor32f::RgbColor32f(float red, float green, float blue, float alpha, int channelOrder)
    : c_{red, green, blue, alpha}
{
    // The initializer has stored red first, so for order 2 it is enough to overwrite the two ends.
    if (channelOrder == 2) {
        c_[0] = blue;
        c_[2] = red;
    }
}

RgbColor32f RgbColor32f::fromBits(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    RgbColor32f c;
    std::memcpy(c.c_, words, 16);
    return c;
}

void RgbColor32f::bits(uint32_t words[4]) const { std::memcpy(words, c_, 16); }

float RgbColor32f::luminance(int channelOrder) const
{
    return static_cast<float>(
        RgbColorFactors::luminance(c_[redIndex(channelOrder)], c_[1], c_[blueIndex(channelOrder)]));
}

RgbColor10::RgbColor10(int red, int green, int blue, int alpha, int channelOrder)
{
    if (channelOrder == 2)
        set(blue, green, red, alpha);
    else
        set(red, green, blue, alpha);
}

void RgbColor10::set(int f0, int f1, int f2, int alpha)
{
    // The masks keep an oversized value from spilling into the next field. Excess bits are
    // dropped, not clamped: a colour of 1024 or an alpha of 4 is stored as 0.
    word_ = (static_cast<uint32_t>(f0) & 0x3FF) | ((static_cast<uint32_t>(f1) & 0x3FF) << 10) |
            ((static_cast<uint32_t>(f2) & 0x3FF) << 20) | ((static_cast<uint32_t>(alpha) & 0x3) << 30);
}

RgbColor RgbColor10::toRgbColor(int channelOrder) const
{
    auto to8 = [](int c) { return static_cast<int>(c / 1023.0 * 255.0); };
    return RgbColor(to8(field(redIndex(channelOrder))), to8(field(1)), to8(field(blueIndex(channelOrder))),
                    static_cast<int>(alpha() / 3.0 * 255.0));
}

int RgbColor10::luminance(int channelOrder) const
{
    return RgbColorFactors::integerLuminance(field(redIndex(channelOrder)), field(1),
                                             field(blueIndex(channelOrder))) & 0x3FF;
}

void RgbColor5b::pack(int red, int green, int blue, int alpha, int packing, int channelOrder)
{
    const int first = channelOrder == 2 ? blue : red;
    const int last = channelOrder == 2 ? red : blue;
    if (packing == 1) {
        // For example red 31, green 0, blue 1 and alpha 255 in order 1 give 0x001F + 0x0400 +
        // 0x8000 = 0x841F.
        word_ = static_cast<uint16_t>((first & 0x1F) | ((green & 0x1F) << 5) | ((last & 0x1F) << 10) |
                                      ((alpha & 0xFF) != 0 ? 0x8000 : 0));
    } else if (packing == 2) {
        word_ = static_cast<uint16_t>((first & 0x1F) | ((green & 0x3F) << 5) | ((last & 0x1F) << 11));
    }
}

RgbColor RgbColor5b::toRgbColor(int packing, int channelOrder) const
{
    int f0, f1, f2, alpha;
    if (packing == 1) {
        // Multiplying before dividing keeps the integer division from losing the value: 16 x 255 /
        // 31 gives 131, where 16 / 31 alone would be 0.
        f0 = (word_ & 0x1F) * 255 / 31;
        f1 = ((word_ >> 5) & 0x1F) * 255 / 31;
        f2 = ((word_ >> 10) & 0x1F) * 255 / 31;
        alpha = (word_ & 0x8000) ? 255 : 0;
    } else if (packing == 2) {
        f0 = (word_ & 0x1F) * 255 / 31;
        f1 = ((word_ >> 5) & 0x3F) * 255 / 63;
        f2 = ((word_ >> 11) & 0x1F) * 255 / 31;
        alpha = 255;
    } else {
        return RgbColor(0, 0, 0, 255);
    }
    if (channelOrder == 2)
        return RgbColor(f2, f1, f0, alpha);
    return RgbColor(f0, f1, f2, alpha);
}

int RgbColor5b::luminance(int packing, int channelOrder) const
{
    if (packing != 1 && packing != 2)
        return 0;
    const RgbColor c = toRgbColor(packing, channelOrder);
    // toRgbColor has already put red first, so applying the channel order again here would swap
    // red and blue back.
    return RgbColorFactors::integerLuminance(c.byte(0), c.byte(1), c.byte(2));
}

bool RgbColor5b::toUnit(int packing, int channelOrder, float rgba[4]) const
{
    float f0, f1, f2;
    if (packing == 1) {
        f0 = (word_ & 0x1F) / 31.0f;
        f1 = ((word_ >> 5) & 0x1F) / 31.0f;
        f2 = ((word_ >> 10) & 0x1F) / 31.0f;
        rgba[3] = (word_ & 0x8000) ? 1.0f : 0.0f;
    } else if (packing == 2) {
        f0 = (word_ & 0x1F) / 31.0f;
        f1 = ((word_ >> 5) & 0x3F) / 63.0f;
        f2 = ((word_ >> 11) & 0x1F) / 31.0f;
        rgba[3] = 1.0f;
    } else {
        // rgba has not been touched at this point, so a caller must not read it after false.
        return false;
    }
    // Fields 0 and 2 trade places for order 2, which puts red in rgba[0] for either order.
    rgba[0] = channelOrder == 2 ? f2 : f0;
    rgba[1] = f1;
    rgba[2] = channelOrder == 2 ? f0 : f2;
    return true;
}

const half* byteToHalfTable()
{
    struct Table {
        half values[256];
        Table()
        {
            for (int v = 0; v < 256; ++v)
                values[v] = half(v / 255.0f);
        }
    };
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the pointer.
    static const Table table;
    return table.values;
}

namespace {

// trunc(v x 255) as a byte; values outside 0 to 1 (and NaN) are clamped.
uint32_t channelByte(float v)
{
    const float scaled = v * 255.0f;
    // The negated test also catches NaN, which fails every comparison and would otherwise reach
    // the cast.
    if (!(scaled > 0.0f))
        return 0;
    // Must come before the cast, because converting a float too large for the integer type, such
    // as infinity, is undefined.
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

} // namespace

uint32_t RgbColor16f::toRgbColor(int channelOrder) const
{
    const uint32_t h0 = channelByte(c_[0]), h1 = channelByte(c_[1]), h2 = channelByte(c_[2]), h3 = channelByte(c_[3]);
    // Channels 1, 0, 0, 1 give 0xFFFF0000 for order 1 and 0xFF0000FF for order 2.
    if (channelOrder == 1)
        return (h3 << 24) | (h0 << 16) | (h1 << 8) | h2;
    return (h3 << 24) | (h2 << 16) | (h1 << 8) | h0;
}

uint32_t RgbColor32f::toRgbColor(int channelOrder) const
{
    const uint32_t f0 = channelByte(c_[0]), f1 = channelByte(c_[1]), f2 = channelByte(c_[2]), f3 = channelByte(c_[3]);
    // The same channels 1, 0, 0, 1 give 0xFF0000FF here for order 1, so the two words are not
    // interchangeable.
    if (channelOrder == 1)
        return (f3 << 24) | (f2 << 16) | (f1 << 8) | f0;
    return (f3 << 24) | (f0 << 16) | (f1 << 8) | f2;
}

} // namespace Imbra
