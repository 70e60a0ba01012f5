/*
 * Describes one-bit black and white data and converts it to RGB, palette or gray rows, and gray
 * rows back to one bit. The model answers which conversions exist and builds the matching
 * converter around a row provider. A converter connects its input through the model it expects,
 * reads the alpha levels from it, announces an output model with start, and from then on
 * translates rows and single pixel values by the same rule. The alpha of black and white travels
 * along in the levels, the palette or the RGBA pixels.
 */
#include "imbra/image/BitonalModel.h"

#include <cstring>

#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

BitonalModel::BitonalModel() : RgbGrayModel(KindBitonal, OneBit) {}

DataModel* BitonalModel::clone() const
{
    // Levels 0 and 1 are the alpha values of black and white, the two values a bit can take.
    BitonalModel* copy = new BitonalModel();
    copy->setLevel(0, level(0));
    copy->setLevel(1, level(1));
    return copy;
}

bool BitonalModel::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindPalette || kind == KindGray;
}

RowProviderInterface* BitonalModel::getConverterTo(const ColorModelInterface* target,
                                                   RowProviderInterface* input) const
{
    const int kind = colorModelKind(target);
    if (kind == KindRgb || kind == KindPalette || kind == KindGray)
        return newConverter<ConvertBitonalTo>(input, kind);
    // For a kind without a converter the caller gets its own provider back, not null, so
    // canConvertTo is the way to tell the cases apart.
    return input;
}

bool BitonalModel::canConvertFrom(const ColorModelInterface* source) const
{
    return colorModelKind(source) == KindGray;
}

RowProviderInterface* BitonalModel::getConverterFrom(const ColorModelInterface* source,
                                                     RowProviderInterface* input) const
{
    if (colorModelKind(source) == KindGray)
        return newConverter<GrayToBitonal>(input);
    return input;
}

// --- ConvertBitonalTo

ConvertBitonalTo::ConvertBitonalTo(RowProviderInterface* input, int targetKind)
    : ColorConverter(targetKind), valid_(false)
{
    const BitonalModel wanted;
    connect(input, &wanted);
    // Both colours count as opaque if the connected model has no levels to ask.
    int blackAlpha = 255, whiteAlpha = 255;
    if (const RgbGrayModel* bitonal = dynamic_cast<const RgbGrayModel*>(&inputModel())) {
        blackAlpha = bitonal->level(0);
        whiteAlpha = bitonal->level(1);
    }
    black_ = RgbColor(0, 0, 0, blackAlpha);
    white_ = RgbColor(255, 255, 255, whiteAlpha);
    switch (targetKind) {
    case DataModel::KindRgb:
        start(RgbModel());
        break;
    case DataModel::KindPalette: {
        // Black comes first so that a bit's value is also its palette index.
        const RgbColor colours[2] = {black_, white_};
        start(RgbPaletteModel(8, 2, colours));
        break;
    }
    case DataModel::KindGray: {
        RgbGrayModel output;
        // White moves from level 1 to level 255 because convertRow writes a set bit as 255.
        output.setLevel(0, blackAlpha);
        output.setLevel(255, whiteAlpha);
        start(output);
        break;
    }
    default:
        return;   // no output model: the converter is not valid
    }
    valid_ = true;
}

bool ConvertBitonalTo::isValid() { return valid_ && ColorConverter::isValid(); }

void ConvertBitonalTo::convertRow(const uint8_t* in, uint8_t* out)
{
    if (otherKind_ == DataModel::KindRgb) {
        // Eight pixels of each colour are prepared once per row, so a byte of equal bits becomes a
        // single 32-byte copy. The copies take four bytes straight from an RgbColor, so its layout
        // must match the row's pixels.
        uint8_t eightBlack[32], eightWhite[32];
        for (int k = 0; k < 8; ++k) {
            std::memcpy(eightBlack + 4 * k, &black_, 4);
            std::memcpy(eightWhite + 4 * k, &white_, 4);
        }
        const int whole = width_ / 8;
        for (int b = 0; b < whole; ++b) {
            uint8_t* dst = out + 32 * b;
            if (in[b] == 0x00)
                std::memcpy(dst, eightBlack, 32);
            else if (in[b] == 0xFF)
                std::memcpy(dst, eightWhite, 32);
            else
                for (int k = 0; k < 8; ++k)
                    std::memcpy(dst + 4 * k, ((in[b] >> (7 - k)) & 1) ? &white_ : &black_, 4);
        }
        // The pixels after the last whole byte: a width of 20 has 2 whole bytes and leaves pixels
        // 16 to 19.
        for (int p = whole * 8; p < width_; ++p)
            std::memcpy(out + 4 * p, bitAt(in, p) ? &white_ : &black_, 4);
        return;
    }
    // Gray and palette rows both take one byte per pixel and differ only in the value for white.
    const uint8_t whiteValue = otherKind_ == DataModel::KindGray ? 255 : 1;
    for (int i = 0; i < width_; ++i)
        out[i] = bitAt(in, i) ? whiteValue : 0;
}

void ConvertBitonalTo::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Bitonal || !valid_)
        return;
    // Any value other than 0 counts as white for RGB and gray; for a palette the value itself
    // becomes the index. Pixels of other types are left as they are.
    const uint8_t v = pixel.value()[0];
    if (otherKind_ == DataModel::KindRgb) {
        setPixel(pixel, DataModel::Rgba, v != 0 ? &white_ : &black_, 4);
    } else if (otherKind_ == DataModel::KindPalette) {
        setPixel(pixel, DataModel::PalettedRgb, &v, 1);
    } else {
        const uint8_t gray = v != 0 ? 255 : 0;
        setPixel(pixel, DataModel::Gray, &gray, 1);
    }
}

// --- GrayToBitonal

GrayToBitonal::GrayToBitonal(RowProviderInterface* input)
{
    const RgbGrayModel wanted;
    connect(input, &wanted);
    BitonalModel output;
    if (const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&inputModel())) {
        // The ends of the gray scale supply the alpha of black and white; the levels in between
        // are not carried over.
        output.setLevel(0, gray->level(0));
        output.setLevel(1, gray->level(255));
    }
    start(output);
}

void GrayToBitonal::convertRow(const uint8_t* in, uint8_t* out)
{
    packBits(out, width_, [in](int p) { return in[p] >= 128; });
}

void GrayToBitonal::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Gray)
        return;
    // The top bit gives the same threshold as convertRow: 127 becomes 0 and 128 becomes 1, so a
    // fill matches the rows around it.
    const uint8_t bit = pixel.value()[0] >> 7;
    setPixel(pixel, DataModel::Bitonal, &bit, 1);
}

} // namespace Imbra
