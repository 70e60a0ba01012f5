/*
 * Describes RGB pixels of four bytes in either channel order and converts them to gray, half-float
 * or float, and palette, gray or bitonal data to RGB. The model maps the kind of the other model
 * to a converter. Each converter connects to its input first, then stores the channel order or
 * fills a colour table, and calls start last, so that rows and single pixels find these ready.
 * Output in floats and from the colour table is red first.
 */
#include "imbra/image/RgbModel.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/RgbColorFactors.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/WideColor.h"

namespace Imbra {

namespace {

// Runs in the initialiser list, so a bad order stops construction. The exception is thrown as a
// pointer and has to be caught as one.
int checkedOrder(int channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw new IMBRAException(AsciiStringBuffer("RgbModel::constructor invalid channel order"));
    return channelOrder;
}

// The weighted channel values of every byte, so that a pixel's gray costs
// three look-ups; the sum is formed in the same order as the luminance
// formula, so the results are the same.
struct WeightTables {
    double red[256], green[256], blue[256];
    WeightTables()
    {
        for (int v = 0; v < 256; ++v) {
            red[v] = RgbColorFactors::kLuminanceRedFactor * v;
            green[v] = RgbColorFactors::kLuminanceGreenFactor * v;
            blue[v] = RgbColorFactors::kLuminanceBlueFactor * v;
        }
    }
};

const WeightTables& weights()
{
    // Built on the first call, which C++ guards against concurrent initialisation; after that the
    // tables are just read, so threads can share them.
    static const WeightTables tables;
    return tables;
}

// Gray of one 8-bit RGB pixel stored in a channel order.
inline uint8_t grayOf(const WeightTables& w, const uint8_t* px, int order)
{
    const int red = px[order == 2 ? 2 : 0];
    const int blue = px[order == 2 ? 0 : 2];
    // The three weights add up to 1, so white gives about 255.5, truncated to 255, and the result
    // fits a byte. Pure green gives 149.685 + 0.5, stored as 150.
    return static_cast<uint8_t>(w.red[red] + w.green[px[1]] + w.blue[blue] + 0.5);
}

} // namespace

RgbModel::RgbModel() : RgbModel(32) {}

// Alpha changes the bits counted as used, 32 or 24, not the storage: a pixel takes four bytes in
// both cases.
RgbModel::RgbModel(bool alpha, int channelOrder)
    : DataModel(KindRgb, UnsignedInteger, ThirtyTwoBit, alpha ? 32 : 24),
      channelOrder_(checkedOrder(channelOrder))
{
}

// A value other than 24 is taken as 32, so 16 also gives a model with alpha.
RgbModel::RgbModel(int bitsUsedPerPixel)
    : DataModel(KindRgb, UnsignedInteger, ThirtyTwoBit, bitsUsedPerPixel == 24 ? 24 : 32), channelOrder_(1)
{
}

RgbModel::RgbModel(DataModelType kind, DataType dataType)
    : DataModel(kind, UnsignedInteger, dataType, bitsPerPixelOf(dataType)), channelOrder_(1)
{
}

RgbModel::RgbModel(DataModelType kind, DataType dataType, int bitsUsedPerPixel)
    : DataModel(kind, UnsignedInteger, dataType, bitsUsedPerPixel), channelOrder_(1)
{
}

DataModel* RgbModel::clone() const { return new RgbModel(bitsUsedPerPixel_ != 24, channelOrder_); }

// RGB is accepted although no converter exists for it: getConverterTo then returns the input
// itself, and a differing channel order is not changed there.
bool RgbModel::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindGray || kind == KindRgb16f || kind == KindRgb32f;
}

RowProviderInterface* RgbModel::getConverterTo(const ColorModelInterface* target,
                                               RowProviderInterface* input) const
{
    switch (colorModelKind(target)) {
    case KindGray: return newConverter<RgbToGray>(input);
    case KindRgb16f: return newConverter<Rgb8ToRgb16f>(input);
    case KindRgb32f: return newConverter<Rgb8ToRgb32f>(input);
    default: return input;
    }
}

// The half-float and float kinds are missing here: this model converts to them, not from them.
bool RgbModel::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindRgb || kind == KindPalette || kind == KindGray || kind == KindBitonal;
}

RowProviderInterface* RgbModel::getConverterFrom(const ColorModelInterface* source,
                                                 RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindPalette || kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToRgb>(input, kind);
    return input;
}

// --- RgbToGray

RgbToGray::RgbToGray(RowProviderInterface* input)
{
    const RgbModel wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    // The default gray model is opaque at every level and grayOf does not read byte 3, so the
    // source alpha is dropped.
    start(RgbGrayModel());
}

void RgbToGray::convertRow(const uint8_t* in, uint8_t* out)
{
    const WeightTables& w = weights();
    for (int i = 0; i < width_; ++i)
        out[i] = grayOf(w, in + 4 * i, order_);
}

void RgbToGray::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Rgba)
        return;
    const uint8_t gray = grayOf(weights(), pixel.value(), order_);
    setPixel(pixel, DataModel::Gray, &gray, 1);
}

// --- Rgb8ToRgb16f

Rgb8ToRgb16f::Rgb8ToRgb16f(RowProviderInterface* input)
{
    const RgbModel wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    start(RgbModel16f());
}

void Rgb8ToRgb16f::convertOne(const uint8_t* in, uint8_t* out) const
{
    // Alpha goes through the same table as the colours. Picking red from byte 2 for order 2 makes
    // the output red first for both orders.
    const half* table = byteToHalfTable();
    const half rgba[4] = {table[in[order_ == 2 ? 2 : 0]], table[in[1]], table[in[order_ == 2 ? 0 : 2]],
                          table[in[3]]};
    std::memcpy(out, rgba, 8);
}

void Rgb8ToRgb16f::convertRow(const uint8_t* in, uint8_t* out)
{
    for (int i = 0; i < width_; ++i)
        convertOne(in + 4 * i, out + 8 * i);
}

void Rgb8ToRgb16f::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Rgba)
        return;
    // A separate buffer, because the four source bytes are read from the pixel that setPixel then
    // replaces with eight.
    uint8_t out[8];
    convertOne(pixel.value(), out);
    setPixel(pixel, DataModel::Data64, out, 8);
}

// --- Rgb8ToRgb32f

Rgb8ToRgb32f::Rgb8ToRgb32f(RowProviderInterface* input)
{
    const RgbModel wanted;
    connect(input, &wanted);
    order_ = inputChannelOrder();
    start(RgbModel32f());
}

void Rgb8ToRgb32f::convertOne(const uint8_t* in, uint8_t* out) const
{
    // Maps 0 to 0.0, 51 to 0.2 and 255 to 1.0, alpha included.
    const float rgba[4] = {in[order_ == 2 ? 2 : 0] / 255.0f, in[1] / 255.0f, in[order_ == 2 ? 0 : 2] / 255.0f,
                           in[3] / 255.0f};
    std::memcpy(out, rgba, 16);
}

void Rgb8ToRgb32f::convertRow(const uint8_t* in, uint8_t* out)
{
    // Input advances by 4 bytes a pixel and output by 16, so the two rows cannot share a buffer.
    for (int i = 0; i < width_; ++i)
        convertOne(in + 4 * i, out + 16 * i);
}

void Rgb8ToRgb32f::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::Rgba)
        return;
    uint8_t out[16];
    convertOne(pixel.value(), out);
    setPixel(pixel, DataModel::Data128, out, 16);
}

// --- ConvertToRgb

ConvertToRgb::ConvertToRgb(RowProviderInterface* input, int sourceKind) : ColorConverter(sourceKind)
{
    connect(input, nullptr);
    // Opaque black stays in place for palette indices beyond the last entry, and for a source
    // model that none of the casts below recognises.
    for (RgbColor& c : table_)
        c = RgbColor(0, 0, 0, 255);
    const DataModel& source = inputModel();
    if (const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&source)) {
        palette->getEntries(0, palette->numEntries(), table_);
    } else if (const BitonalModel* bitonal = dynamic_cast<const BitonalModel*>(&source)) {
        // Tested before gray because a bitonal model is also an RgbGrayModel. In the other order
        // entry 1 would become the near-black (1, 1, 1) instead of white.
        table_[0] = RgbColor(0, 0, 0, bitonal->level(0));
        table_[1] = RgbColor(255, 255, 255, bitonal->level(1));
    } else if (const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&source)) {
        for (int v = 0; v < 256; ++v)
            table_[v] = RgbColor(v, v, v, gray->level(v));
    }
    start(RgbModel());
}

void ConvertToRgb::convertRow(const uint8_t* in, uint8_t* out)
{
    if (otherKind_ != DataModel::KindBitonal) {
        for (int i = 0; i < width_; ++i)
            std::memcpy(out + 4 * i, &table_[in[i]], 4);
        return;
    }
    // Whole bytes of one colour write eight pixels at once.
    uint8_t eightBlack[32], eightWhite[32];
    for (int k = 0; k < 8; ++k) {
        std::memcpy(eightBlack + 4 * k, &table_[0], 4);
        std::memcpy(eightWhite + 4 * k, &table_[1], 4);
    }
    // For a width of 19 this is 2: pixels 0 to 15 are written by whole bytes and 16 to 18 by the
    // last loop.
    const int whole = width_ / 8;
    for (int b = 0; b < whole; ++b) {
        uint8_t* dst = out + 32 * b;
        if (in[b] == 0x00) {
            std::memcpy(dst, eightBlack, 32);
        } else if (in[b] == 0xFF) {
            std::memcpy(dst, eightWhite, 32);
        } else {
            // The highest bit is the leftmost pixel: 0xA0 gives entries 1, 0, 1 and then five
            // times 0.
            for (int k = 0; k < 8; ++k)
                std::memcpy(dst + 4 * k, &table_[(in[b] >> (7 - k)) & 1], 4);
        }
    }
    // Goes pixel by pixel because a block of eight would write past the end of the row; unused
    // bits of the last byte are not looked at.
    for (int p = whole * 8; p < width_; ++p)
        std::memcpy(out + 4 * p, &table_[bitAt(in, p)], 4);
}

void ConvertToRgb::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() == DataModel::Rgba)
        return;
    // For palette and gray the first byte is the table index itself. For bitonal any value but 0
    // must become 1, as just entries 0 and 1 were set from the model.
    int index = pixel.value()[0];
    if (otherKind_ == DataModel::KindBitonal)
        index = index != 0 ? 1 : 0;
    setPixel(pixel, DataModel::Rgba, &table_[index], 4);
}

} // namespace Imbra
