/*
 * Holds an alpha for each of 256 gray levels and converts between gray and RGB, palette or bitonal
 * data. The model chooses a converter by the kind of the other model. A converter's constructor
 * connects to its input, prepares its tables or channel order from the input's model, and ends by
 * passing the output model to start. Rows and single pixels then use the same tables and
 * threshold, so both give the same values.
 */
#include "imbra/image/RgbGrayModel.h"

#include <cstring>

#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbColorFactors.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

RgbGrayModel::RgbGrayModel() : RgbModel(KindGray, EightBit) { std::memset(levelAlpha_, 255, sizeof levelAlpha_); }

RgbGrayModel::RgbGrayModel(DataModelType kind, DataType dataType) : RgbModel(kind, dataType)
{
    std::memset(levelAlpha_, 255, sizeof levelAlpha_);
}

// Makes a plain RgbGrayModel whatever the object's real class is, so a derived model needs its own
// clone.
DataModel* RgbGrayModel::clone() const
{
    RgbGrayModel* copy = new RgbGrayModel();
    std::memcpy(copy->levelAlpha_, levelAlpha_, sizeof levelAlpha_);
    return copy;
}

int RgbGrayModel::setLevel(int level, int alpha)
{
    // Just the index is masked: setLevel(256, a) changes level 0 but answers 256.
    levelAlpha_[level & 0xFF] = static_cast<uint8_t>(alpha);
    return level;
}

// Keep this list in step with getConverterTo, which returns the input itself for a kind not
// listed.
bool RgbGrayModel::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindPalette || kind == KindBitonal;
}

RowProviderInterface* RgbGrayModel::getConverterTo(const ColorModelInterface* target,
                                                   RowProviderInterface* input) const
{
    const int kind = colorModelKind(target);
    if (kind == KindRgb || kind == KindPalette || kind == KindBitonal)
        return newConverter<ConvertGrayTo>(input, kind);
    return input;
}

bool RgbGrayModel::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindRgb || kind == KindPalette || kind == KindBitonal;
}

RowProviderInterface* RgbGrayModel::getConverterFrom(const ColorModelInterface* source,
                                                     RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindRgb || kind == KindPalette || kind == KindBitonal)
        return newConverter<ConvertToGray>(input, kind);
    return input;
}

// --- ConvertGrayTo

ConvertGrayTo::ConvertGrayTo(RowProviderInterface* input, int targetKind) : ColorConverter(targetKind)
{
    const RgbGrayModel wanted;
    connect(input, &wanted);
    const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&inputModel());
    // One level that is not opaque is enough to make the RGB output 32 bits used instead of 24;
    // the pixels take four bytes either way.
    bool translucent = false;
    for (int v = 0; v < 256; ++v) {
        const int alpha = gray ? gray->level(v) : 255;
        table_[v] = RgbColor(v, v, v, alpha);
        translucent = translucent || alpha != 255;
    }
    if (targetKind == DataModel::KindPalette) {
        // Entry v is gray v, which is why convertRow can copy the gray bytes unchanged as palette
        // indices.
        start(RgbPaletteModel(8, 256, table_));
    } else if (targetKind == DataModel::KindBitonal) {
        BitonalModel output;
        // Every pixel ends as black or white, so the alphas of levels 1 to 254 have no place in
        // the output.
        output.setLevel(0, table_[0].alpha());
        output.setLevel(1, table_[255].alpha());
        start(output);
    } else {
        start(RgbModel(translucent, 1));
    }
}

void ConvertGrayTo::convertRow(const uint8_t* in, uint8_t* out)
{
    switch (otherKind_) {
    case DataModel::KindPalette:
        std::memcpy(out, in, width_);
        break;
    case DataModel::KindBitonal:
        // Gray 127 gives bit 0 and 128 gives bit 1; convertPixelValue must use the same threshold.
        packBits(out, width_, [in](int p) { return in[p] >= 128; });
        break;
    default:
        for (int i = 0; i < width_; ++i)
            std::memcpy(out + 4 * i, &table_[in[i]], 4);
        break;
    }
}

void ConvertGrayTo::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Gray)
        return;
    const uint8_t v = pixel.value()[0];
    if (otherKind_ == DataModel::KindPalette) {
        setPixel(pixel, DataModel::PalettedRgb, &v, 1);
    } else if (otherKind_ == DataModel::KindBitonal) {
        const uint8_t bit = v >= 128 ? 1 : 0;
        setPixel(pixel, DataModel::Bitonal, &bit, 1);
    } else {
        setPixel(pixel, DataModel::Rgba, &table_[v], 4);
    }
}

// --- ConvertToGray

ConvertToGray::ConvertToGray(RowProviderInterface* input, int sourceKind)
    : ColorConverter(sourceKind), order_(1)
{
    connect(input, nullptr);
    // Palette indices at or beyond the entry count keep gray 0.
    std::memset(grays_, 0, sizeof grays_);
    RgbGrayModel output;
    const DataModel& source = inputModel();
    if (sourceKind == DataModel::KindRgb) {
        order_ = inputChannelOrder();
    } else if (sourceKind == DataModel::KindPalette) {
        if (const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&source)) {
            RgbColor colours[256];
            const int count = palette->numEntries();
            palette->getEntries(0, count, colours);
            for (int i = 0; i < count; ++i) {
                grays_[i] = static_cast<uint8_t>(
                    RgbColorFactors::integerLuminance(colours[i].byte(0), colours[i].byte(1), colours[i].byte(2)));
                // Entries that share a gray also share its alpha, and the last one wins: (255, 0,
                // 0) gives 76.245 + 0.5, truncated to 76, the same level as (76, 76, 76).
                output.setLevel(grays_[i], colours[i].alpha());
            }
        }
    } else if (const RgbGrayModel* bitonal = dynamic_cast<const RgbGrayModel*>(&source)) {
        // A set bit becomes gray 255, so the alpha of source level 1 moves to level 255. The
        // levels between stay opaque.
        output.setLevel(0, bitonal->level(0));
        output.setLevel(255, bitonal->level(1));
    }
    start(output);
}

namespace {

inline uint8_t rgbGray(const uint8_t* px, int order)
{
    // Order 2 has red in byte 2 and blue in byte 0. Bytes 0, 0, 255 are therefore pure red in
    // order 2, gray 76, but pure blue in order 1, gray 29.
    return static_cast<uint8_t>(
        RgbColorFactors::integerLuminance(px[order == 2 ? 2 : 0], px[1], px[order == 2 ? 0 : 2]));
}

} // namespace

void ConvertToGray::convertRow(const uint8_t* in, uint8_t* out)
{
    switch (otherKind_) {
    case DataModel::KindRgb:
        for (int i = 0; i < width_; ++i)
            out[i] = rgbGray(in + 4 * i, order_);
        break;
    case DataModel::KindPalette:
        for (int i = 0; i < width_; ++i)
            out[i] = grays_[in[i]];
        break;
    default:
        for (int i = 0; i < width_; ++i)
            out[i] = bitAt(in, i) ? 255 : 0;
        break;
    }
}

void ConvertToGray::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() == DataModel::Gray)
        return;
    const uint8_t* v = pixel.value();
    // From here on the pixel must be of the source kind; its type is not checked again. A bitonal
    // value counts as white when its first byte is not 0.
    uint8_t gray;
    if (otherKind_ == DataModel::KindRgb)
        gray = rgbGray(v, order_);
    else if (otherKind_ == DataModel::KindPalette)
        gray = grays_[v[0]];
    else
        gray = v[0] != 0 ? 255 : 0;
    setPixel(pixel, DataModel::Gray, &gray, 1);
}

} // namespace Imbra
