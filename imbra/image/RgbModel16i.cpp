/*
 * Describes pixels of four unsigned 16-bit channels, and offers conversion to gray and from gray
 * or bitonal. The choice of converter goes by model kind, with the input returned as it is when no
 * converter applies. Both map functions depend on the channel order that their constructor stored
 * after connecting. Widening from gray or bitonal uses prepared eight-byte pixels instead of
 * arithmetic for each pixel.
 */
#include "imbra/image/RgbModel16i.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel16i::constructor invalid channel order"));
    return channelOrder;
}

inline RgbColor16i readColor(const uint8_t* in)
{
    // Words 0 and 1 take the first and the last four bytes of the pixel, two channels each;
    // fromBits needs them in that order.
    uint32_t words[2];
    std::memcpy(words, in, 8);
    return RgbColor16i::fromBits(words[0], words[1]);
}

} // namespace

// The default has no alpha, unlike the default half, float and 10-bit models, so code that writes
// alpha has to ask for it explicitly.
RgbModel16i::RgbModel16i() : RgbModel16i(false, 1) {}

RgbModel16i::RgbModel16i(bool alpha, int channelOrder)
    : DataModel(KindRgb16i, UnsignedInteger, SixtyFourBit, alpha ? 64 : 48),
      channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel16i::RgbModel16i(int bitsUsedPerPixel)
    : DataModel(KindRgb16i, UnsignedInteger, SixtyFourBit, bitsUsedPerPixel == 48 ? 48 : 64), channelOrder_(1)
{
}

// A count of 64 passes true and 48 passes false, so both the alpha setting and the channel order
// carry over.
DataModel* RgbModel16i::clone() const { return new RgbModel16i(bitsUsedPerPixel_ > 48, channelOrder_); }

bool RgbModel16i::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    // 8-bit RGB is absent here, and getConverterTo would return the input unchanged for it.
    return kind == KindGray || kind == KindRgb16i;
}

RowProviderInterface* RgbModel16i::getConverterTo(const ColorModelInterface* target,
                                                  RowProviderInterface* input) const
{
    if (colorModelKind(target) == KindGray)
        return newConverter<Rgb16iToGray>(input);
    return input;
}

bool RgbModel16i::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindGray || kind == KindBitonal || kind == KindRgb16i;
}

RowProviderInterface* RgbModel16i::getConverterFrom(const ColorModelInterface* source,
                                                    RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToRgb16i>(input, kind);
    return input;
}

Rgb16iToGray::Rgb16iToGray(RowProviderInterface* input)
{
    const RgbModel16i wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    start(RgbGrayModel());
}

void Rgb16iToGray::map(const uint8_t* in, uint8_t* out) const
{
    // The product peaks at 65535 * 255 = 16711425, which fits in 32 bits. A luminance of 32768
    // gives 127.5, cut to 127.
    out[0] = static_cast<uint8_t>(readColor(in).luminance(order_) * 255 / 65535);
}

Rgb16iToRgb8::Rgb16iToRgb8(RowProviderInterface* input)
{
    const RgbModel16i wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    start(RgbModel());
}

void Rgb16iToRgb8::map(const uint8_t* in, uint8_t* out) const
{
    const RgbColor c = readColor(in).toRgbColor(order_);
    std::memcpy(out, &c, 4);
}

ConvertToRgb16i::ConvertToRgb16i(RowProviderInterface* input, int sourceKind)
    : GrayWideningConverter(input, sourceKind, 8, DataModel::Data64)
{
    auto put = [this](int index, int value, int alpha) {
        const RgbColor16i c(value, value, value, alpha);
        std::memcpy(entry(index), &c, 8);
    };
    if (fromBitonal()) {
        // 257 * 255 is 65535, so a byte alpha spreads over the whole 16-bit range: 0 stays 0 and
        // 128 becomes 32896. The gray values below are widened the same way.
        put(0, 0, 257 * blackAlpha_);
        put(1, 65535, 257 * whiteAlpha_);
    } else {
        for (int v = 0; v < 256; ++v)
            put(v, 257 * v, 65535);
    }
    // The table entries carry alpha, so the 64-bit model is named here; the default one would
    // announce 48 used bits.
    start(RgbModel16i(true, 1));
}

} // namespace Imbra
