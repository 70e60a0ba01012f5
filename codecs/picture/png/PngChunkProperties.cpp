/*
 * Turns the ancillary chunks that libpng has stored in its info structure into codec properties. A
 * small builder for each kind returns a new property, or null when the chunk is absent or does not
 * apply. addPngChunkProperties runs the builders to fill a set, while the two newPngChunkProperty
 * functions make a single property chosen by identifier or by name. The info structure must
 * already hold the chunks, since nothing here reads from the file. A caller of the single-property
 * functions owns the result.
 */
#include "codecs/picture/png/PngChunkProperties.h"

#include <cstring>
#include <memory>

#include "codecs/picture/png/PngProperty.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// String ids of the three names that are matched before the loop over property kinds.
enum MessageId { kTransparencyName = 11103, kDensityName = 11107, kBackgroundName = 11135 };

bool has(png_structp png, png_infop info, png_uint_32 flag) { return png_get_valid(png, info, flag) != 0; }

int colorTypeOf(png_structp png, png_infop info) { return png_get_color_type(png, info); }
int bitDepthOf(png_structp png, png_infop info) { return png_get_bit_depth(png, info); }

// A grey level or colour sample reduced to 8 bits the way the rows deliver
// it: the high byte of 16-bit samples, low bit depths scaled to 0 to 255.
int reducedSample(int value, int bitDepth)
{
    // The sample 0x1234 becomes 0x12; the low byte is dropped without rounding.
    if (bitDepth >= 16)
        return (value >> 8) & 0xFF;
    if (bitDepth >= 8)
        return value & 0xFF;
    // At depth 2 the maximum is 3, so the sample 2 becomes 510 / 3 = 170. Limiting the value first
    // keeps the result within 255, which matters because newTransparency uses it as a table index.
    const int maximum = (1 << bitDepth) - 1;
    if (value > maximum)
        value = maximum;
    return value * 255 / maximum;
}

// An RGB image with an alpha channel gets this property even without a tRNS chunk, and then
// carries just its colour type. The other colour types need the chunk.
PngTransparency* newTransparency(png_structp png, png_infop info)
{
    const int colorType = colorTypeOf(png, info);
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p color = nullptr;
    const bool hasTrns = png_get_tRNS(png, info, &alpha, &count, &color) != 0;
    if (colorType != PNG_COLOR_TYPE_RGB_ALPHA && !hasTrns)
        return nullptr;
    std::unique_ptr<PngTransparency> transparency(new PngTransparency(colorType));
    if (!hasTrns)
        return transparency.release();
    const int bitDepth = bitDepthOf(png, info);
    unsigned char table[256];
    // Opaque is the starting value because a tRNS chunk may list fewer entries than the palette
    // has. With 3 alphas given, entries 3 to 255 stay at 255.
    std::memset(table, 255, sizeof table);
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        if (alpha && count > 0)
            std::memcpy(table, alpha, static_cast<size_t>(count < 256 ? count : 256));
        transparency->setPaletteAlpha(table);
        break;
    case PNG_COLOR_TYPE_RGB:
        if (color) {
            // The key is reduced in the same way as the rows, so that it can be compared with
            // delivered pixels and not with the stored 16-bit samples.
            const unsigned char key[3] = {static_cast<unsigned char>(reducedSample(color->red, bitDepth)),
                                          static_cast<unsigned char>(reducedSample(color->green, bitDepth)),
                                          static_cast<unsigned char>(reducedSample(color->blue, bitDepth))};
            transparency->setKeys24(1, key);
        }
        break;
    case PNG_COLOR_TYPE_GRAY:
        // The key becomes a single transparent level in the table. For 16-bit samples that level
        // stands for the 256 stored values that share its high byte.
        if (color)
            table[reducedSample(color->gray, bitDepth)] = 0;
        transparency->setGrayAlpha(table);
        break;
    default:
        break;
    }
    return transparency.release();
}

PngGamma* newGamma(png_structp png, png_infop info)
{
    double gamma = PngGamma::DefaultGamma;
    // Null here tells the caller that the file has no gAMA chunk; the default gamma is not
    // reported in its place.
    if (!png_get_gAMA(png, info, &gamma))
        return nullptr;
    std::unique_ptr<PngGamma> property(new PngGamma);
    property->setValue(gamma);
    return property.release();
}

PngDensity* newDensity(png_structp png, png_infop info)
{
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // A density of zero in either direction counts as no density.
    if (!png_get_pHYs(png, info, &x, &y, &unit) || x == 0 || y == 0)
        return nullptr;
    std::unique_ptr<PngDensity> density(new PngDensity);
    // The chunk counts pixels per metre, and the property takes them per centimetre: 11811 becomes
    // 118.11. For an unknown unit the two numbers are passed on unscaled, as they then give just
    // the pixel's aspect ratio.
    if (unit == PNG_RESOLUTION_METER) {
        density->setDensity(x / 100.0, y / 100.0);
        density->setUnit(1);
    } else {
        density->setDensity(x, y);
        density->setUnit(0);
    }
    return density.release();
}

PngBackground* newBackground(png_structp png, png_infop info)
{
    png_color_16p color = nullptr;
    if (!png_get_bKGD(png, info, &color) || !color)
        return nullptr;
    std::unique_ptr<PngBackground> background(new PngBackground);
    const int bitDepth = bitDepthOf(png, info);
    switch (colorTypeOf(png, info)) {
    case PNG_COLOR_TYPE_GRAY: {
        // A 1-bit image keeps its background as 0 or 1 in a bitonal pixel. Deeper greys are
        // scaled, so that at depth 4 the level 15 becomes 255.
        ImagePixel pixel(bitDepth == 1 ? DataModel::Bitonal : DataModel::Gray);
        pixel.value()[0] = static_cast<uint8_t>(bitDepth == 1 ? color->gray & 1 : reducedSample(color->gray, bitDepth));
        background->setColor(pixel, 0, FormatCodecColorProperty::BackgroundColor);
        break;
    }
    case PNG_COLOR_TYPE_RGB: {
        ImagePixel pixel(DataModel::Rgba);
        pixel.value()[0] = static_cast<uint8_t>(reducedSample(color->red, bitDepth));
        pixel.value()[1] = static_cast<uint8_t>(reducedSample(color->green, bitDepth));
        pixel.value()[2] = static_cast<uint8_t>(reducedSample(color->blue, bitDepth));
        background->setColor(pixel, 0, FormatCodecColorProperty::BackgroundColor);
        break;
    }
    // The chunk holds a palette index here, which must not be scaled like a sample.
    case PNG_COLOR_TYPE_PALETTE: {
        ImagePixel pixel(DataModel::PalettedRgb);
        pixel.value()[0] = color->index;
        background->setColor(pixel, 0, FormatCodecColorProperty::BackgroundColor);
        break;
    }
    default:
        break;
    }
    return background.release();
}

PngSRGB* newSRGB(png_structp png, png_infop info)
{
    int intent = 0;
    if (!png_get_sRGB(png, info, &intent))
        return nullptr;
    std::unique_ptr<PngSRGB> property(new PngSRGB);
    // The rendering intent is passed on as the property's choice, with its chunk number unchanged.
    property->setChoice(intent);
    return property.release();
}

PngScale* newScale(png_structp png, png_infop info)
{
    int unit = 0;
    double width = 0, height = 0;
    if (!png_get_sCAL(png, info, &unit, &width, &height))
        return nullptr;
    std::unique_ptr<PngScale> scale(new PngScale);
    // Width and height keep the unit that the chunk names; nothing is converted.
    scale->setScale(width, height, unit);
    return scale.release();
}

PngPageOffset* newPageOffset(png_structp png, png_infop info)
{
    png_int_32 x = 0, y = 0;
    int unit = 0;
    if (!png_get_oFFs(png, info, &x, &y, &unit))
        return nullptr;
    std::unique_ptr<PngPageOffset> offset(new PngPageOffset);
    offset->setOffset(x, y, unit);
    return offset.release();
}

// Without an sBIT chunk, a grey image below 8 bits can still report its bit depth: a 4-bit image
// gives 4. requireChunk turns that fallback off, and at 8 bits or more the chunk is needed in
// either case.
PngGraySignificantBits* newGraySignificantBits(png_structp png, png_infop info, bool requireChunk)
{
    const int colorType = colorTypeOf(png, info);
    if (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_GRAY_ALPHA)
        return nullptr;
    png_color_8p bits = nullptr;
    const bool hasSbit = png_get_sBIT(png, info, &bits) != 0 && bits;
    const int bitDepth = bitDepthOf(png, info);
    if (!hasSbit && (requireChunk || bitDepth >= 8))
        return nullptr;
    std::unique_ptr<PngGraySignificantBits> property(new PngGraySignificantBits);
    property->setValue(hasSbit ? bits->gray : bitDepth);
    return property.release();
}

// The lengths passed on include the terminating zero, so "Hi" counts as 3. A chunk without text
// becomes an empty string of length 1.
PngText* newText(const png_text& chunk)
{
    const size_t length = chunk.text ? std::strlen(chunk.text) : 0;
    const StringBuffer value(static_cast<int>(length + 1),
                             reinterpret_cast<const unsigned char*>(chunk.text ? chunk.text : ""), StringBuffer::AnsiText);
    return new PngText(pngTextTypeOf(chunk.key), value, static_cast<int>(length + 1));
}

// tEXt and zTXt chunks; iTXt chunks are passed over.
bool isPlainText(const png_text& chunk)
{
    // libpng records the kind of text chunk in this field, with separate values for iTXt.
    return chunk.compression == PNG_TEXT_COMPRESSION_NONE || chunk.compression == PNG_TEXT_COMPRESSION_zTXt;
}

// The first text whose keyword is the given one.
PngText* newTextOfKeyword(png_structp png, png_infop info, const char* keyword)
{
    // The count is 0 when the file has no text, so the loop is skipped and the result is null.
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    // The keyword is tested for null before strcmp, and the comparison is exact, including case.
    for (int i = 0; i < count; ++i)
        if (isPlainText(texts[i]) && texts[i].key && std::strcmp(texts[i].key, keyword) == 0)
            return newText(texts[i]);
    return nullptr;
}

// The name is loaded from the string resources at each call, so a lookup matches the text those
// resources hold at that moment.
bool nameIs(const StringBuffer& name, int id)
{
    StringBuffer text;
    loadResourceString(id, text);
    return name == text;
}

// Adds and deletes a property made for the set (which keeps a clone).
void addOwned(FormatCodecPropertySetIterator& set, FormatCodecPropertyInterface* property)
{
    // Taking ownership first means the property is deleted even if add throws. A null from a
    // builder is simply dropped, which lets addPngChunkProperties pass results on unchecked.
    std::unique_ptr<FormatCodecPropertyInterface> owned(property);
    if (owned)
        set.add(owned.get());
}

} // namespace

void addPngChunkProperties(png_structp png, png_infop info, FormatCodecPropertySetIterator& set)
{
    addOwned(set, newTransparency(png, info));
    addOwned(set, newGamma(png, info));
    addOwned(set, newDensity(png, info));
    addOwned(set, newBackground(png, info));
    addOwned(set, newSRGB(png, info));
    addOwned(set, newScale(png, info));
    addOwned(set, newPageOffset(png, info));
    // With false, images of low depth report their bit depth here even without the chunk.
    addOwned(set, newGraySignificantBits(png, info, false));
    // Interlacing is added just for interlaced images. The object can live on the stack because
    // the set keeps its own clone.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        PngInterlacing interlacing;
        interlacing.setValue(true);
        set.add(&interlacing);
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    // Repeated keywords each add a property here, whereas a lookup by keyword stops at the first.
    for (int i = 0; i < count; ++i)
        if (isPlainText(texts[i]))
            addOwned(set, newText(texts[i]));
}

FormatCodecPropertyInterface* newPngChunkProperty(png_structp png, png_infop info,
                                                  FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // These three properties have identifiers of their own in this switch; the rest are reached by
    // name.
    switch (id) {
    case FormatCodecPropertyInterface::DensityProperty: return newDensity(png, info);
    case FormatCodecPropertyInterface::TransparencyProperty: return newTransparency(png, info);
    case FormatCodecPropertyInterface::ColorProperty: return newBackground(png, info);
    default: return nullptr;
    }
}

FormatCodecPropertyInterface* newPngChunkProperty(png_structp png, png_infop info, const StringBuffer& name,
                                                  int dataModelType)
{
    if (nameIs(name, kDensityName))
        return newDensity(png, info);
    if (nameIs(name, kBackgroundName))
        return newBackground(png, info);
    if (nameIs(name, kTransparencyName))
        return newTransparency(png, info);
    // The loop turns the name into a kind number, and the switch then decides how to build it. A
    // name that matches no kind falls through to null.
    for (int kind = 0; kind <= PngLastKind; ++kind) {
        if (!nameIs(name, pngPropertyNameId(kind)))
            continue;
        switch (kind) {
        case PngGammaKind: return newGamma(png, info);
        case PngScaleKind: return newScale(png, info);
        case PngPageOffsetKind: return newPageOffset(png, info);
        case PngSRGBKind: return newSRGB(png, info);
        // The chunk's presence is all that is taken from the file; its counts are not copied into
        // the property.
        case PngHistogramKind: return has(png, info, PNG_INFO_hIST) ? new PngHistogram : nullptr;
        case PngGraySignificantBitsKind:
            // Asking by name demands a grey data model and a real sBIT chunk. A 4-bit image
            // without the chunk therefore gives null here, though the full set lists it with the
            // value 4.
            return dataModelType == DataModel::KindGray ? newGraySignificantBits(png, info, true) : nullptr;
        case PngInterlacingKind: return nullptr;
        case PngTitleTextKind: return newTextOfKeyword(png, info, pngTextKeyword(0));
        // Keyword 0 belongs to the title, which has a kind of its own, so the other text kinds
        // start at 1: PngFirstTextKind maps to keyword 1 and the next kind to 2.
        default: return newTextOfKeyword(png, info, pngTextKeyword(kind - PngFirstTextKind + 1));
        }
    }
    return nullptr;
}
