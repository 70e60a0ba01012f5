/*
 * Describes pixels that hold three 10-bit channels and a 2-bit alpha in one word, and converts
 * rows between that form and other kinds. The model looks at the kind of the other model and hands
 * back a new converter, or the input itself where it has none to add. A converter's constructor
 * connects the input, reads the channel order of what it is connected to and then starts with its
 * output model; map relies on that stored order for each pixel. The converter from gray and
 * bitonal fills a table of ready-made words in its constructor instead.
 */
#include "imbra/image/RgbModel10.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

// Runs in the initializer list, so a bad order ends construction before a model exists. The
// exception is thrown as a pointer, and a handler has to catch it as one.
int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel10::constructor invalid channel order"));
    return channelOrder;
}

inline RgbColor10 readColor(const uint8_t* in)
{
    // Copying the bytes avoids reading a 32-bit value through a pointer that may not be aligned
    // for it.
    uint32_t word;
    std::memcpy(&word, in, 4);
    return RgbColor10(word);
}

// Red, green, blue and alpha scaled to 0 .. 1, red first.
inline void unitChannels(const uint8_t* in, int order, float rgba[4])
{
    const RgbColor10 c = readColor(in);
    // Green is field 1 in both orders; order 2 swaps the fields read as red and blue. 1023 and 3
    // are the largest 10-bit and 2-bit values, so a field of 1023 gives 1.0 and an alpha of 2
    // gives about 0.667.
    rgba[0] = c.field(order == 2 ? 2 : 0) / 1023.0f;
    rgba[1] = c.field(1) / 1023.0f;
    rgba[2] = c.field(order == 2 ? 0 : 2) / 1023.0f;
    rgba[3] = c.alpha() / 3.0f;
}

} // namespace

RgbModel10::RgbModel10() : RgbModel10(32) {}

RgbModel10::RgbModel10(bool alpha, int channelOrder)
    : DataModel(KindRgb10, UnsignedInteger, ThirtyTwoBit, alpha ? 32 : 30),
      channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel10::RgbModel10(int bitsUsedPerPixel)
    : DataModel(KindRgb10, UnsignedInteger, ThirtyTwoBit, bitsUsedPerPixel == 30 ? 30 : 32), channelOrder_(1)
{
}

// The bit count is the record of alpha: 32 passes true, 30 passes false. The constructor that
// takes a bit count would reset the channel order to 1.
DataModel* RgbModel10::clone() const { return new RgbModel10(bitsUsedPerPixel_ > 30, channelOrder_); }

bool RgbModel10::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindGray || kind == KindRgb10 || kind == KindRgb16f || kind == KindRgb32f;
}

RowProviderInterface* RgbModel10::getConverterTo(const ColorModelInterface* target,
                                                 RowProviderInterface* input) const
{
    switch (colorModelKind(target)) {
    case KindGray: return newConverter<Rgb10ToGray>(input);
    case KindRgb: return newConverter<Rgb10ToRgb8>(input);
    case KindRgb16f: return newConverter<Rgb10ToRgb16f>(input);
    case KindRgb32f: return newConverter<Rgb10ToRgb32f>(input);
    // Reached for the 10-bit kind itself but also for kinds that canConvertTo rejects, so getting
    // the input back does not prove a match.
    default: return input;
    }
}

bool RgbModel10::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindGray || kind == KindBitonal || kind == KindRgb10;
}

RowProviderInterface* RgbModel10::getConverterFrom(const ColorModelInterface* source,
                                                   RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToRgb10>(input, kind);
    return input;
}

// Every converter from the 10-bit kind connects its input where the default
// model is asked (a 10-bit input passes) and reads its channel order.
#define RGB10_CONVERTER_CONSTRUCTOR(Name, Output)  \
    Name::Name(RowProviderInterface* input)        \
    {                                              \
        const RgbModel10 wanted;                   \
        connect(input, &wanted);                   \
        order_ = inputChannelOrder();              \
        start(Output);                             \
    }

RGB10_CONVERTER_CONSTRUCTOR(Rgb10ToGray, RgbGrayModel())
RGB10_CONVERTER_CONSTRUCTOR(Rgb10ToRgb8, RgbModel())
RGB10_CONVERTER_CONSTRUCTOR(Rgb10ToRgb16f, RgbModel16f())
RGB10_CONVERTER_CONSTRUCTOR(Rgb10ToRgb32f, RgbModel32f())

#undef RGB10_CONVERTER_CONSTRUCTOR

void Rgb10ToGray::map(const uint8_t* in, uint8_t* out) const
{
    // Scales the 10-bit range to a byte and cuts the fraction: 1023 gives 255, and 512 gives
    // 130560 / 1023, stored as 127.
    out[0] = static_cast<uint8_t>(readColor(in).luminance(order_) * 255 / 1023);
}

void Rgb10ToRgb8::map(const uint8_t* in, uint8_t* out) const
{
    const RgbColor c = readColor(in).toRgbColor(order_);
    std::memcpy(out, &c, 4);
}

void Rgb10ToRgb16f::map(const uint8_t* in, uint8_t* out) const
{
    float rgba[4];
    unitChannels(in, order_, rgba);
    const half h[4] = {half(rgba[0]), half(rgba[1]), half(rgba[2]), half(rgba[3])};
    std::memcpy(out, h, 8);
}

void Rgb10ToRgb32f::map(const uint8_t* in, uint8_t* out) const
{
    float rgba[4];
    unitChannels(in, order_, rgba);
    std::memcpy(out, rgba, 16);
}

ConvertToRgb10::ConvertToRgb10(RowProviderInterface* input, int sourceKind)
    : GrayWideningConverter(input, sourceKind, 4, DataModel::Data32)
{
    auto put = [this](int index, int value, int alpha) {
        const uint32_t word = RgbColor10(value, value, value, alpha).bits();
        std::memcpy(entry(index), &word, 4);
    };
    if (fromBitonal()) {
        // The shift keeps the top two bits of an 8-bit alpha: 255 becomes 3, 128 becomes 2 and 63
        // becomes 0.
        put(0, 0, blackAlpha_ >> 6);
        put(1, 1023, whiteAlpha_ >> 6);
    } else {
        // Multiplying by 257 repeats the byte across 16 bits and the shift keeps the upper 10, so
        // 128 becomes 514 and 255 reaches the full 1023, where v * 4 would stop at 1020. Gray has
        // no alpha of its own, hence the opaque 3.
        for (int v = 0; v < 256; ++v)
            put(v, (v * 257) >> 6, 3);
    }
    start(RgbModel10(32));
}

} // namespace Imbra
