/*
 * Holds the shared workings of the colour converters and the choice of a converter to RGBA. A
 * converter connects its input first and then calls start(), which sizes the row buffer from that
 * input; each getNextRow() pulls one input row into the buffer and hands it to convertRow().
 * Single pixels go through convertPixel() in the same order, input side first.
 */
#include "imbra/image/ColorModel.h"

#include <cstring>

#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"

namespace Imbra {

int colorModelKind(const ColorModelInterface* model)
{
    // This casts sideways between two bases of a model; a null model also ends as -1.
    const DataModel* data = dynamic_cast<const DataModel*>(model);
    return data ? data->dataModelType() : -1;
}

RowProviderInterface* convertToRgb(RowProviderInterface* input)
{
    const DataModel& model = input->dataModel();
    const int kind = model.dataModelType();
    if (kind == DataModel::KindRgb)
        return input;
    const ColorModelInterface* source = dynamic_cast<const ColorModelInterface*>(&model);
    // target lives only until this function returns, so a converter must not keep its address.
    const RgbModel target;
    const bool mustConvert = kind == DataModel::KindRgb5 || kind == DataModel::KindRgb16i ||
                             kind == DataModel::KindRgb16f || kind == DataModel::KindRgb32f;
    if (!source || !source->canConvertTo(&target))
        return mustConvert ? nullptr : input;
    return source->getConverterTo(&target, input);
}

void ColorConverter::connect(RowProviderInterface* input, const DataModel* required)
{
    if (required)
        connectInput(input, *required);
    else
        connectInput(input);
}

void ColorConverter::start(const DataModel& output)
{
    RowProviderInterface* in = input(0);
    const Size s = in->size();
    init(s, output);
    width_ = s.width;
    remaining_ = s.height;
    row_.resize(in->rowBytes());
}

void ColorConverter::getNextRow(DataBuffer& row)
{
    input(0)->getNextRow(row_);
    // The output row is not resized here, so the caller has to pass a buffer that holds one
    // converted row.
    convertRow(reinterpret_cast<const uint8_t*>(row_.data()), reinterpret_cast<uint8_t*>(row.data()));
    --remaining_;
}

void ColorConverter::convertPixel(ImagePixel& pixel)
{
    ImageFilter::convertPixel(pixel);
    convertPixelValue(pixel);
}

// Leaves table_ zeroed: its entries have to be written through entry() before a row is converted.
GrayWideningConverter::GrayWideningConverter(RowProviderInterface* input, int sourceKind, int pixelBytes,
                                             int outputType)
    : ColorConverter(sourceKind), blackAlpha_(255), whiteAlpha_(255), pixelBytes_(pixelBytes),
      outputType_(outputType), table_{}
{
    connect(input, nullptr);
    if (fromBitonal()) {
        if (const RgbGrayModel* bitonal = dynamic_cast<const RgbGrayModel*>(&inputModel())) {
            blackAlpha_ = bitonal->level(0);
            whiteAlpha_ = bitonal->level(1);
        }
    }
}

void GrayWideningConverter::convertRow(const uint8_t* in, uint8_t* out)
{
    if (fromBitonal()) {
        for (int i = 0; i < width_; ++i)
            std::memcpy(out + pixelBytes_ * i, entry(bitAt(in, i)), pixelBytes_);
    } else {
        // Entries lie 16 bytes apart whatever the pixel size: gray 200 with 4-byte pixels copies 4
        // bytes from table_ + 3200.
        for (int i = 0; i < width_; ++i)
            std::memcpy(out + pixelBytes_ * i, entry(in[i]), pixelBytes_);
    }
}

void GrayWideningConverter::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() == outputType_)
        return;
    int index = pixel.value()[0];
    if (fromBitonal())
        index = index != 0 ? 1 : 0;
    setPixel(pixel, outputType_, entry(index), pixelBytes_);
}

void setPixel(ImagePixel& pixel, int pixelType, const void* value, int bytes)
{
    // Building a separate pixel first lets value point into pixel itself.
    ImagePixel converted(pixelType);
    std::memcpy(converted.value(), value, bytes);
    pixel = converted;
}

uint8_t unitToByte(float value)
{
    // Both ends are settled before the cast, because casting a float outside the range of uint8_t
    // is undefined. The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;   // also NaN
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

} // namespace Imbra
