/*
 * Describes pixels of four half floats and converts them to gray, to float and, through
 * ConvertHDRtoDisplay, to 8-bit RGB. The model chooses a converter by the kind at the other end.
 * The two converters with a map function connect first, then remember the channel order of the
 * connected input, because map needs it to tell red from blue. Gray and bitonal input is widened
 * through a table that is filled once, when the converter is built.
 */
#include "imbra/image/RgbModel16f.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ConvertHDRtoDisplay.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel16f::constructor invalid channel order"));
    return channelOrder;
}

} // namespace

RgbModel16f::RgbModel16f() : RgbModel16f(true, 1) {}

// The container is 64 bits wide with or without alpha; just the count of used bits differs, so
// pixels stay eight bytes apart.
RgbModel16f::RgbModel16f(bool alpha, int channelOrder)
    : DataModel(KindRgb16f, HalfFloat, SixtyFourBit, alpha ? 64 : 48), channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel16f::RgbModel16f(int bitsUsedPerPixel)
    : DataModel(KindRgb16f, UnsignedInteger, SixtyFourBit, bitsUsedPerPixel == 48 ? 48 : 64), channelOrder_(1)
{
}

DataModel* RgbModel16f::clone() const { return new RgbModel16f(bitsUsedPerPixel_ > 48, channelOrder_); }

bool RgbModel16f::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindGray || kind == KindRgb16f || kind == KindRgb32f;
}

RowProviderInterface* RgbModel16f::getConverterTo(const ColorModelInterface* target,
                                                  RowProviderInterface* input) const
{
    // Must stay in step with canConvertTo: a kind accepted there without a case here would fall to
    // the default and pass through unconverted.
    switch (colorModelKind(target)) {
    case KindGray: return newConverter<Rgb16fToGray>(input);
    case KindRgb: return newConverter<ConvertHDRtoDisplay>(input);
    case KindRgb32f: return newConverter<Rgb16fToRgb32f>(input);
    default: return input;
    }
}

bool RgbModel16f::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindGray || kind == KindBitonal || kind == KindRgb16f;
}

RowProviderInterface* RgbModel16f::getConverterFrom(const ColorModelInterface* source,
                                                    RowProviderInterface* input) const
{
    // The kind goes on to the converter, which needs it to decide between two table entries and
    // 256.
    const int kind = colorModelKind(source);
    if (kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToRgb16f>(input, kind);
    return input;
}

Rgb16fToGray::Rgb16fToGray(RowProviderInterface* input)
{
    const RgbModel16f wanted;
    connect(input, &wanted);
    // Has to follow connect, since the order wanted is that of the connected input, which may be 2
    // although the wanted model has 1.
    order_ = inputChannelOrder();
    start(RgbGrayModel());
}

void Rgb16fToGray::map(const uint8_t* in, uint8_t* out) const
{
    half c[4];
    std::memcpy(c, in, 8);
    // The channels go in as stored, without a swap; the order given to luminance settles which end
    // channel is weighted as red.
    const RgbColor16f colour(c[0], c[1], c[2], c[3]);
    out[0] = unitToByte(float(colour.luminance(order_ == 2 ? RgbColor16f::BlueFirst : RgbColor16f::RedFirst)));
}

Rgb16fToRgb32f::Rgb16fToRgb32f(RowProviderInterface* input)
{
    const RgbModel16f wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    start(RgbModel32f());
}

void Rgb16fToRgb32f::map(const uint8_t* in, uint8_t* out) const
{
    half c[4];
    std::memcpy(c, in, 8);
    // With order 2 red is taken from c[2] and blue from c[0], which matches the red-first default
    // model passed to start. A float can hold each half value exactly, so nothing is rounded.
    const float rgba[4] = {float(c[order_ == 2 ? 2 : 0]), float(c[1]), float(c[order_ == 2 ? 0 : 2]), float(c[3])};
    std::memcpy(out, rgba, 16);
}

ConvertToRgb16f::ConvertToRgb16f(RowProviderInterface* input, int sourceKind)
    : GrayWideningConverter(input, sourceKind, 8, DataModel::Data64)
{
    auto put = [this](int index, half value, half alpha) {
        const half c[4] = {value, value, value, alpha};
        std::memcpy(entry(index), c, 8);
    };
    if (fromBitonal()) {
        // The alphas of the two bitonal colours are bytes scaled to 0 .. 1, so 255 gives 1.0 and
        // 51 gives 0.2.
        put(0, half(0.0f), half(blackAlpha_ / 255.0f));
        put(1, half(1.0f), half(whiteAlpha_ / 255.0f));
    } else {
        // The gray byte itself is the index, so this table has to cover 0 .. 255.
        const half* unit = byteToHalfTable();
        for (int v = 0; v < 256; ++v)
            put(v, unit[v], half(1.0f));
    }
    start(RgbModel16f());
}

} // namespace Imbra
