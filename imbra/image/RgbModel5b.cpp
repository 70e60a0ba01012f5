/*
 * Describes 16-bit pixels with packed colour fields and converts them to gray, 8-bit, half and
 * float RGB, and from bitonal. Besides the channel order, a packing number decides how a word is
 * split, so the converters store both after connecting and pass them along with each word they
 * read. The half and float converters write nothing for a word that cannot be unpacked. Bitonal
 * input needs just two prepared words.
 */
#include "imbra/image/RgbModel5b.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel5b::constructor invalid channel order"));
    return channelOrder;
}

inline RgbColor5b readColor(const uint8_t* in)
{
    uint16_t word;
    std::memcpy(&word, in, 2);
    return RgbColor5b(word);
}

} // namespace

RgbModel5b::RgbModel5b() : RgbModel5b(true, 1, 1) {}

// The alpha flag is ignored and 16 bits are counted as used in each case. The order is checked,
// but any packing number is stored, which is why the half and float converters test it later.
RgbModel5b::RgbModel5b(bool, int channelOrder, int packing)
    : DataModel(KindRgb5, PackedFields, SixteenBit, 16), packing_(packing),
      channelOrder_(checkedOrder(channelOrder))
{
}

// The first argument has no effect on the copy; packing and order are what carry over.
DataModel* RgbModel5b::clone() const { return new RgbModel5b(packing_ == 1, channelOrder_, packing_); }

bool RgbModel5b::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    if (kind == KindRgb5)
        return dynamic_cast<const DataModel*>(target)->packing() == packing_;
    return kind == KindRgb || kind == KindGray || kind == KindRgb16f || kind == KindRgb32f;
}

RowProviderInterface* RgbModel5b::getConverterTo(const ColorModelInterface* target,
                                                 RowProviderInterface* input) const
{
    switch (colorModelKind(target)) {
    case KindGray: return newConverter<Rgb5bToGray>(input);
    case KindRgb: return newConverter<Rgb5bToRgb8>(input);
    case KindRgb16f: return newConverter<Rgb5bToRgb16f>(input);
    case KindRgb32f: return newConverter<Rgb5bToRgb32f>(input);
    default: return input;
    }
}

bool RgbModel5b::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    // Gray is not accepted as a source, unlike in the wider RGB models.
    return kind == KindBitonal || kind == KindRgb5;
}

RowProviderInterface* RgbModel5b::getConverterFrom(const ColorModelInterface* source,
                                                   RowProviderInterface* input) const
{
    if (colorModelKind(source) == KindBitonal)
        return newConverter<ConvertToRgb5b>(input);
    return input;
}

#define RGB5B_CONVERTER_CONSTRUCTOR(Name, Output)            \
    Name::Name(RowProviderInterface* input)                  \
    {                                                        \
        const RgbModel5b wanted;                             \
        connect(input, &wanted);                             \
        packing_ = inputModel().packing();                   \
        order_ = inputChannelOrder();                        \
        start(Output);                                       \
    }

// The wanted model has packing 1 and order 1, but the connected input may differ, so both values
// are read from it after connect. The output models are the defaults, with order 1 wherever there
// is colour.
RGB5B_CONVERTER_CONSTRUCTOR(Rgb5bToGray, RgbGrayModel())
RGB5B_CONVERTER_CONSTRUCTOR(Rgb5bToRgb8, RgbModel())
RGB5B_CONVERTER_CONSTRUCTOR(Rgb5bToRgb16f, RgbModel16f())
RGB5B_CONVERTER_CONSTRUCTOR(Rgb5bToRgb32f, RgbModel32f())

#undef RGB5B_CONVERTER_CONSTRUCTOR

void Rgb5bToGray::map(const uint8_t* in, uint8_t* out) const
{
    // No scaling follows, unlike for 10-bit and 16-bit words, so the luminance has to arrive in
    // the byte range already.
    out[0] = static_cast<uint8_t>(readColor(in).luminance(packing_, order_));
}

void Rgb5bToRgb8::map(const uint8_t* in, uint8_t* out) const
{
    const RgbColor c = readColor(in).toRgbColor(packing_, order_);
    std::memcpy(out, &c, 4);
}

void Rgb5bToRgb16f::map(const uint8_t* in, uint8_t* out) const
{
    float rgba[4];
    // When unpacking fails, the output bytes keep whatever they held before.
    if (!readColor(in).toUnit(packing_, order_, rgba))
        return;
    const half h[4] = {half(rgba[0]), half(rgba[1]), half(rgba[2]), half(rgba[3])};
    std::memcpy(out, h, 8);
}

void Rgb5bToRgb16f::convertPixelValue(ImagePixel& pixel)
{
    // For other packings the single pixel is left entirely as it came, instead of going through
    // the base conversion with a map that writes nothing.
    if (packing_ == 1 || packing_ == 2)
        PixelMapConverter::convertPixelValue(pixel);
}

void Rgb5bToRgb32f::map(const uint8_t* in, uint8_t* out) const
{
    float rgba[4];
    if (readColor(in).toUnit(packing_, order_, rgba))
        std::memcpy(out, rgba, 16);
}

void Rgb5bToRgb32f::convertPixelValue(ImagePixel& pixel)
{
    if (packing_ == 1 || packing_ == 2)
        PixelMapConverter::convertPixelValue(pixel);
}

ConvertToRgb5b::ConvertToRgb5b(RowProviderInterface* input)
    : GrayWideningConverter(input, DataModel::KindBitonal, 2, DataModel::Data16)
{
    // Alpha has one bit, the top one, so any nonzero byte alpha turns it on: an alpha of 1 gives
    // black as 0x8000. White sets the 15 colour bits, giving 0x7FFF without alpha and 0xFFFF with
    // it.
    const uint16_t black = blackAlpha_ != 0 ? 0x8000 : 0x0000;
    const uint16_t white = whiteAlpha_ != 0 ? 0xFFFF : 0x7FFF;
    std::memcpy(entry(0), &black, 2);
    std::memcpy(entry(1), &white, 2);
    // Declares order 2, where the wider converters from bitonal declare 1. Black and white have
    // equal channels, so the two words read the same in either order.
    start(RgbModel5b(true, 2, 1));
}

} // namespace Imbra
