/*
 * Describes pixels of four floats and converts them to gray, to half floats and, through
 * ConvertHDRtoDisplay, to 8-bit RGB. Unlike the other wide models' converters, the two with a map
 * function look at the input's kind before connecting: float input is taken with its own alpha and
 * channel order, other input is requested as float RGB. The order is read after either path and
 * steers map. Gray and bitonal input goes through a table of finished 16-byte pixels.
 */
#include "imbra/image/RgbModel32f.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ConvertHDRtoDisplay.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel32f::constructor invalid channel order"));
    return channelOrder;
}

inline RgbColor32f readColor(const uint8_t* in)
{
    // All four floats are copied, whether the model counts 96 or 128 bits as used; the values are
    // not clamped here.
    float c[4];
    std::memcpy(c, in, 16);
    return RgbColor32f(c[0], c[1], c[2], c[3]);
}

} // namespace

RgbModel32f::RgbModel32f() : RgbModel32f(true, 1) {}

RgbModel32f::RgbModel32f(bool alpha, int channelOrder)
    : DataModel(KindRgb32f, UnsignedInteger, OneTwentyEightBit, alpha ? 128 : 96),
      channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel32f::RgbModel32f(int bitsUsedPerPixel)
    : DataModel(KindRgb32f, UnsignedInteger, OneTwentyEightBit, bitsUsedPerPixel == 96 ? 96 : 128),
      channelOrder_(1)
{
}

// Alpha is recovered from the bit count, 128 against 96, and the order is passed on because the
// constructor taking a bit count fixes it at 1.
DataModel* RgbModel32f::clone() const { return new RgbModel32f(bitsUsedPerPixel_ > 96, channelOrder_); }

bool RgbModel32f::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindGray || kind == KindRgb16f || kind == KindRgb32f;
}

RowProviderInterface* RgbModel32f::getConverterTo(const ColorModelInterface* target,
                                                  RowProviderInterface* input) const
{
    switch (colorModelKind(target)) {
    case KindGray: return newConverter<Rgb32fToGray>(input);
    case KindRgb: return newConverter<ConvertHDRtoDisplay>(input);
    case KindRgb16f: return newConverter<Rgb32fToRgb16f>(input);
    // Float input for a float target needs no work, but unsupported kinds end here too, so
    // canConvertTo has to be asked beforehand.
    default: return input;
    }
}

bool RgbModel32f::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindGray || kind == KindBitonal || kind == KindRgb32f;
}

RowProviderInterface* RgbModel32f::getConverterFrom(const ColorModelInterface* source,
                                                    RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToRgb32f>(input, kind);
    return input;
}

Rgb32fToGray::Rgb32fToGray(RowProviderInterface* input)
{
    // A float input keeps its own model; anything else is first widened to
    // float RGB.
    if (input->dataModel().dataModelType() == DataModel::KindRgb32f) {
        connect(input, nullptr);
    } else {
        const RgbModel32f wanted(false, 2);
        connect(input, &wanted);
    }
    // Needed after both branches: a float input connected as it is may have either order.
    order_ = inputChannelOrder();
    start(RgbGrayModel());
}

void Rgb32fToGray::map(const uint8_t* in, uint8_t* out) const
{
    out[0] = unitToByte(readColor(in).luminance(order_));
}

Rgb32fToRgb16f::Rgb32fToRgb16f(RowProviderInterface* input)
{
    // Stays false for input that has to be widened, since the model requested for it has no alpha.
    bool alpha = false;
    if (input->dataModel().dataModelType() == DataModel::KindRgb32f) {
        alpha = input->dataModel().bitsUsedPerPixel() > 96;
        connect(input, nullptr);
    } else {
        const RgbModel32f wanted(false, 1);
        connect(input, &wanted);
    }
    order_ = inputChannelOrder();
    // A 128-bit float input yields a 64-bit output model, a 96-bit one yields 48. Order 2 must
    // agree with the blue-first layout that map writes; changing just one of them would swap red
    // and blue.
    start(RgbModel16f(alpha, 2));
}

void Rgb32fToRgb16f::map(const uint8_t* in, uint8_t* out) const
{
    const RgbColor32f c = readColor(in);
    // order_ describes the input alone. Red is channel 0 for order 1 and channel 2 for order 2,
    // and the output is blue first in both cases.
    const float red = c.channel(order_ == 2 ? 2 : 0);
    const float blue = c.channel(order_ == 2 ? 0 : 2);
    // The fourth half is written even when the output model has no alpha, which fills the
    // eight-byte container.
    const half bgra[4] = {half(blue), half(c.channel(1)), half(red), half(c.channel(3))};
    std::memcpy(out, bgra, 8);
}

ConvertToRgb32f::ConvertToRgb32f(RowProviderInterface* input, int sourceKind)
    : GrayWideningConverter(input, sourceKind, 16, DataModel::Data128)
{
    auto put = [this](int index, float value, float alpha) {
        const float c[4] = {value, value, value, alpha};
        std::memcpy(entry(index), c, 16);
    };
    if (fromBitonal()) {
        put(0, 0.0f, blackAlpha_ / 255.0f);
        put(1, 1.0f, whiteAlpha_ / 255.0f);
    } else {
        // The divisor has to be a float: integer division would turn each gray below 255 into 0.
        // Here 51 gives 0.2 and 255 gives 1.0.
        for (int v = 0; v < 256; ++v)
            put(v, v / 255.0f, 1.0f);
    }
    start(RgbModel32f());
}

} // namespace Imbra
