/*
 * Converts pixels between one-channel gray of 16-bit integer, half or float samples and either
 * 8-bit gray or four-channel RGB of the same sample type. Each model tells which conversions it
 * supports and creates the matching converter. A converter's constructor connects the input first
 * and then starts with the output model. Going out of wide gray, rows and single pixel values pass
 * through one convertOne, so both give the same result. Going into it, map reduces a colour pixel
 * to its luminance, using the channel order that the constructor recorded from the input.
 */
#include "imbra/image/WideGrayModels.h"

#include <cstring>

#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

// --- the models

RgbGrayModel16i::RgbGrayModel16i() : DataModel(KindGray16i, UnsignedInteger, SixteenBit, 16) {}
RgbGrayModel16f::RgbGrayModel16f() : DataModel(KindGray16f, UnsignedInteger, SixteenBit, 16) {}
RgbGrayModel32f::RgbGrayModel32f() : DataModel(KindGray32f, UnsignedInteger, ThirtyTwoBit, 32) {}

namespace {

// The two kinds a wide gray model converts to (8-bit gray and its RGB kind)
// and the one it is reached from.
bool isGrayTarget(const ColorModelInterface* target, int rgbKind)
{
    // One test serves both canConvertTo and getConverterTo, so a model cannot announce a target
    // that it then fails to convert to.
    const int kind = colorModelKind(target);
    return kind == DataModel::KindGray || kind == rgbKind;
}

} // namespace

// For an unsupported model the getters return the input itself, not null. The caller then still
// holds unconverted rows, and can tell the cases apart by asking canConvertTo or canConvertFrom.
#define WIDE_GRAY_CONVERSIONS(Model, RgbKind, ToConverter, FromConverter)                                     \
    bool Model::canConvertTo(const ColorModelInterface* target) const { return isGrayTarget(target, RgbKind); } \
    RowProviderInterface* Model::getConverterTo(const ColorModelInterface* target,                            \
                                                RowProviderInterface* input) const                            \
    {                                                                                                         \
        return isGrayTarget(target, RgbKind) ? newConverter<ToConverter>(input, colorModelKind(target)) : input; \
    }                                                                                                         \
    bool Model::canConvertFrom(const ColorModelInterface* source) const                                       \
    {                                                                                                         \
        return colorModelKind(source) == RgbKind;                                                             \
    }                                                                                                         \
    RowProviderInterface* Model::getConverterFrom(const ColorModelInterface* source,                          \
                                                  RowProviderInterface* input) const                          \
    {                                                                                                         \
        return colorModelKind(source) == RgbKind ? newConverter<FromConverter>(input) : input;                \
    }

// The RGB kind given here must be the one the first converter tests for. That converter treats any
// other kind as 8-bit gray, so a mismatch would write gray bytes where colour was asked for.
WIDE_GRAY_CONVERSIONS(RgbGrayModel16i, DataModel::KindRgb16i, ConvertGray16iTo, ConvertToGray16i)
WIDE_GRAY_CONVERSIONS(RgbGrayModel16f, DataModel::KindRgb16f, ConvertGray16fTo, ConvertToGray16f)
WIDE_GRAY_CONVERSIONS(RgbGrayModel32f, DataModel::KindRgb32f, ConvertGray32fTo, ConvertToGray32f)

#undef WIDE_GRAY_CONVERSIONS

// --- from the wide gray models

ConvertGray16iTo::ConvertGray16iTo(RowProviderInterface* input, int targetKind) : ColorConverter(targetKind)
{
    const RgbGrayModel16i wanted;
    connect(input, &wanted);
    // This choice must match the tests of otherKind_ in convertOne and convertRow; otherwise the
    // bytes written for a pixel would not fit the model passed to start.
    if (targetKind == DataModel::KindRgb16i)
        start(RgbModel16i(false, 1));
    else
        start(RgbGrayModel());
}

void ConvertGray16iTo::convertOne(const uint8_t* in, uint8_t* out) const
{
    uint16_t v;
    // Copied rather than read through a cast pointer, as a byte pointer need not be aligned for a
    // 16-bit value.
    std::memcpy(&v, in, 2);
    if (otherKind_ == DataModel::KindRgb16i) {
        // With three equal colour channels the pixel reads the same red first or blue first; 65535
        // makes it opaque.
        const uint16_t rgba[4] = {v, v, v, 65535};
        std::memcpy(out, rgba, 8);
    } else {
        // The product is at most 65535 x 255 = 16711425, which fits an int. The division
        // truncates, so 256 gives 0, 257 gives 1 and 32768 gives 127.
        out[0] = static_cast<uint8_t>(v * 255 / 65535);
    }
}

void ConvertGray16iTo::convertRow(const uint8_t* in, uint8_t* out)
{
    // Input and output advance by different amounts: 3 pixels take 6 bytes in, and give 24 bytes
    // out as RGB or 3 as gray.
    const int step = otherKind_ == DataModel::KindRgb16i ? 8 : 1;
    for (int i = 0; i < width_; ++i)
        convertOne(in + 2 * i, out + step * i);
}

void ConvertGray16iTo::convertPixelValue(ImagePixel& pixel)
{
    // A value of another type is left as it is, since convertOne would misread its bytes as a
    // 16-bit gray.
    if (pixel.pixelType() != DataModel::Gray16)
        return;
    // Sized for the larger result, the RGB pixel; gray uses just the first byte.
    uint8_t out[8];
    convertOne(pixel.value(), out);
    const bool rgb = otherKind_ == DataModel::KindRgb16i;
    setPixel(pixel, rgb ? DataModel::Data64 : DataModel::Gray, out, rgb ? 8 : 1);
}

ConvertGray16fTo::ConvertGray16fTo(RowProviderInterface* input, int targetKind) : ColorConverter(targetKind)
{
    const RgbGrayModel16f wanted;
    connect(input, &wanted);
    if (targetKind == DataModel::KindRgb16f)
        start(RgbModel16f(false, 1));
    else
        start(RgbGrayModel());
}

void ConvertGray16fTo::convertOne(const uint8_t* in, uint8_t* out) const
{
    half h;
    std::memcpy(&h, in, 2);
    if (otherKind_ == DataModel::KindRgb16f) {
        // Gray is copied without clamping, so values above 1 survive in the RGB pixel; alpha is
        // set to full scale.
        const half rgba[4] = {h, h, h, half(1.0f)};
        std::memcpy(out, rgba, 8);
    } else {
        out[0] = unitToByte(float(h));
    }
}

void ConvertGray16fTo::convertRow(const uint8_t* in, uint8_t* out)
{
    const int step = otherKind_ == DataModel::KindRgb16f ? 8 : 1;
    for (int i = 0; i < width_; ++i)
        convertOne(in + 2 * i, out + step * i);
}

void ConvertGray16fTo::convertPixelValue(ImagePixel& pixel)
{
    // Gray16 values have the same width but are integers, so the type has to be tested, not the
    // size.
    if (pixel.pixelType() != DataModel::GrayHalf)
        return;
    uint8_t out[8];
    convertOne(pixel.value(), out);
    const bool rgb = otherKind_ == DataModel::KindRgb16f;
    setPixel(pixel, rgb ? DataModel::Data64 : DataModel::Gray, out, rgb ? 8 : 1);
}

ConvertGray32fTo::ConvertGray32fTo(RowProviderInterface* input, int targetKind) : ColorConverter(targetKind)
{
    const RgbGrayModel32f wanted;
    connect(input, &wanted);
    if (targetKind == DataModel::KindRgb32f)
        start(RgbModel32f(false, 1));
    else
        start(RgbGrayModel());
}

void ConvertGray32fTo::convertOne(const uint8_t* in, uint8_t* out) const
{
    float v;
    std::memcpy(&v, in, 4);
    if (otherKind_ == DataModel::KindRgb32f) {
        // The samples keep their full precision on this path; just the 8-bit path below narrows
        // them.
        const float rgba[4] = {v, v, v, 1.0f};
        std::memcpy(out, rgba, 16);
    } else {
        out[0] = unitToByte(v);
    }
}

void ConvertGray32fTo::convertRow(const uint8_t* in, uint8_t* out)
{
    // An RGB pixel is four floats, so one pixel grows from 4 to 16 bytes.
    const int step = otherKind_ == DataModel::KindRgb32f ? 16 : 1;
    for (int i = 0; i < width_; ++i)
        convertOne(in + 4 * i, out + step * i);
}

void ConvertGray32fTo::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::GrayFloat)
        return;
    // Holds 16 bytes, twice the buffer of the 16-bit converters, because the RGB result is four
    // floats.
    uint8_t out[16];
    convertOne(pixel.value(), out);
    const bool rgb = otherKind_ == DataModel::KindRgb32f;
    setPixel(pixel, rgb ? DataModel::Data128 : DataModel::Gray, out, rgb ? 16 : 1);
}

// --- into the wide gray models

ConvertToGray16i::ConvertToGray16i(RowProviderInterface* input)
{
    connect(input, nullptr);
    // Asked after connect, because the order belongs to the connected input. map depends on it: a
    // wrong order would give red the weight of blue.
    order_ = inputChannelOrder();
    start(RgbGrayModel16i());
}

void ConvertToGray16i::map(const uint8_t* in, uint8_t* out) const
{
    uint32_t words[2];
    std::memcpy(words, in, 8);
    // fromBits copies the words back byte for byte, so the channels come out as they lay in the
    // row whatever the machine's byte order.
    const uint16_t gray = RgbColor16i::fromBits(words[0], words[1]).luminance(order_);
    std::memcpy(out, &gray, 2);
}

ConvertToGray16f::ConvertToGray16f(RowProviderInterface* input)
{
    connect(input, nullptr);
    order_ = inputChannelOrder();
    start(RgbGrayModel16f());
}

void ConvertToGray16f::map(const uint8_t* in, uint8_t* out) const
{
    half c[4];
    std::memcpy(c, in, 8);
    // luminance takes the enumeration here, not a number, so the order is translated; anything but
    // 2 becomes red first. Alpha is passed along but has no part in the gray.
    const half gray = RgbColor16f(c[0], c[1], c[2], c[3])
                          .luminance(order_ == 2 ? RgbColor16f::BlueFirst : RgbColor16f::RedFirst);
    std::memcpy(out, &gray, 2);
}

ConvertToGray32f::ConvertToGray32f(RowProviderInterface* input)
{
    connect(input, nullptr);
    order_ = inputChannelOrder();
    start(RgbGrayModel32f());
}

void ConvertToGray32f::map(const uint8_t* in, uint8_t* out) const
{
    float c[4];
    std::memcpy(c, in, 16);
    // The four-argument constructor keeps the channels in stored order, so order_ is applied once,
    // inside luminance. The constructor that takes an order would swap them a first time.
    const float gray = RgbColor32f(c[0], c[1], c[2], c[3]).luminance(order_);
    std::memcpy(out, &gray, 4);
}

// Any pixel that is not yet gray of the output's width is read as a colour.
#define CONVERT_ANY_PIXEL(Name, OutType, OutBytes)           \
    void Name::convertPixelValue(ImagePixel& pixel)          \
    {                                                        \
        if (pixel.pixelType() == OutType)                    \
            return;                                          \
        uint8_t out[4] = {};                                 \
        map(pixel.value(), out);                             \
        setPixel(pixel, OutType, out, OutBytes);             \
    }

// A pixel already of the output type returns early, so converting the same value twice changes
// nothing more. The last argument is how many bytes of the 4-byte buffer form the result: 2 for
// integer and half gray, 4 for float.
CONVERT_ANY_PIXEL(ConvertToGray16i, DataModel::Gray16, 2)
CONVERT_ANY_PIXEL(ConvertToGray16f, DataModel::GrayHalf, 2)
CONVERT_ANY_PIXEL(ConvertToGray32f, DataModel::GrayFloat, 4)

#undef CONVERT_ANY_PIXEL

} // namespace Imbra
