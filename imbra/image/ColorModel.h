#ifndef IMBRA_IMAGE_COLORMODEL_H
#define IMBRA_IMAGE_COLORMODEL_H

// The second base of every colour model: through it a model says which
// other models it can turn its rows into, and which it can take rows from,
// and builds the converter filter that does it. Also the base that every
// converter shares and the bit-order helpers of one-bit rows.

#include <cstdint>
#include <new>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class ColorModelInterface {
public:
    virtual ~ColorModelInterface() = default;
    virtual bool canConvertTo(const ColorModelInterface* target) const = 0;
    // A new converter over input (which it owns) when one exists for the
    // target's kind; the input itself for the same kind or a kind without a
    // converter; null when the converter cannot be allocated.
    virtual RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                                 RowProviderInterface* input) const = 0;
    virtual bool canConvertFrom(const ColorModelInterface* source) const = 0;
    virtual RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                                   RowProviderInterface* input) const = 0;
};

// The kind (DataModel::DataModelType) of another colour model, or -1 when it
// is no DataModel.
int colorModelKind(const ColorModelInterface* model);

// Puts a converter to 8-bit RGBA in front of input. Kind 1 comes back as it
// is; kinds 5, 7, 8 and 9 give null when their model offers no conversion;
// any other input is returned unchanged when it cannot convert.
RowProviderInterface* convertToRgb(RowProviderInterface* input);

// A new converter, or null when it cannot be allocated.
template <class Converter, class... Args>
RowProviderInterface* newConverter(RowProviderInterface* input, Args... args)
{
    return new (std::nothrow) Converter(input, args...);
}

// Shared structure of every converter: one input, its own row buffer sized
// to the input's row bytes, the row width and the rows remaining.
class ColorConverter : public ImageFilter {
public:
    ~ColorConverter() override = default;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return remaining_; }

    // Converts below first, then this converter's own step.
    void convertPixel(ImagePixel& pixel) override;
    // Converts one pixel from the input model to the output model.
    virtual void convertPixelValue(ImagePixel& pixel) = 0;

protected:
    explicit ColorConverter(int otherKind = -1) : otherKind_(otherKind), width_(0), remaining_(0) {}

    // Connects input where required is asked; the input's own model when
    // required is null. A failed connection leaves no input, and start()
    // then throws ImageFilterException code 1.
    void connect(RowProviderInterface* input, const DataModel* required);
    const DataModel& inputModel() const { return input(0)->dataModel(); }
    int inputChannelOrder() const { return inputModel().channelOrder() == 2 ? 2 : 1; }
    // init() with the input's size and output, then width, rows remaining and
    // the row buffer.
    void start(const DataModel& output);

    // Converts width_ pixels of one input row into one output row.
    virtual void convertRow(const uint8_t* in, uint8_t* out) = 0;

    int otherKind_;
    int width_;
    int remaining_;
    DataBuffer row_;
};

// A converter that maps each pixel on its own: Derived provides
// map(const uint8_t* in, uint8_t* out), which reads one input pixel of
// InBytes and writes one output pixel of OutBytes. A pixel of InType
// becomes OutType; any other pixel is left unchanged.
template <class Derived, int InBytes, int OutBytes, int InType, int OutType>
class PixelMapConverter : public ColorConverter {
public:
    void convertPixelValue(ImagePixel& pixel) override;

protected:
    explicit PixelMapConverter(int otherKind = -1) : ColorConverter(otherKind) {}
    void convertRow(const uint8_t* in, uint8_t* out) override
    {
        const Derived* self = static_cast<const Derived*>(this);
        for (int i = 0; i < width_; ++i)
            self->map(in + InBytes * i, out + OutBytes * i);
    }
};

// Gray or bitonal rows widened into another kind through a table of output
// pixels: entry v for gray v, entries 0 and 1 for black and white. A pixel
// that already has the output type is left unchanged; any other is read as
// a gray byte or a bitonal value (0 black, anything else white).
class GrayWideningConverter : public ColorConverter {
public:
    void convertPixelValue(ImagePixel& pixel) override;

protected:
    // Connects input with its own model and reads the bitonal alphas.
    GrayWideningConverter(RowProviderInterface* input, int sourceKind, int pixelBytes, int outputType);
    uint8_t* entry(int index) { return table_ + 16 * index; }
    bool fromBitonal() const { return otherKind_ == DataModel::KindBitonal; }

    int blackAlpha_;
    int whiteAlpha_;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    int pixelBytes_;
    int outputType_;
    uint8_t table_[256 * 16];
};

// Gives pixel the type and the first bytes of value; the rest is zeroed.
void setPixel(ImagePixel& pixel, int pixelType, const void* value, int bytes);

// Pixel p of a one-bit row: bit p mod 8 of byte p / 8, most significant
// bit first; 1 is white.
inline int bitAt(const uint8_t* row, int p) { return (row[p >> 3] >> (7 - (p & 7))) & 1; }

// Packs width pixels into exactly ceil(width / 8) bytes; white(i) says
// whether pixel i is white. The unused low bits of a last partial byte are 0.
template <class IsWhite>
void packBits(uint8_t* out, int width, IsWhite white)
{
    const int whole = width / 8;
    int p = 0;
    for (int b = 0; b < whole; ++b) {
        int byte = 0;
        for (int k = 0; k < 8; ++k, ++p)
            byte = (byte << 1) | (white(p) ? 1 : 0);
        out[b] = static_cast<uint8_t>(byte);
    }
    const int rest = width % 8;
    if (rest) {
        int byte = 0;
        for (int k = 0; k < rest; ++k, ++p)
            byte = (byte << 1) | (white(p) ? 1 : 0);
        out[whole] = static_cast<uint8_t>(byte << (8 - rest));
    }
}

template <class Derived, int InBytes, int OutBytes, int InType, int OutType>
void PixelMapConverter<Derived, InBytes, OutBytes, InType, OutType>::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != InType)
        return;
    uint8_t out[ImagePixel::ValueBytes] = {};
    static_cast<const Derived*>(this)->map(pixel.value(), out);
    setPixel(pixel, OutType, out, OutBytes);
}

// The 8-bit display byte of a value nominally 0 .. 1: the integer part of
// value x 255, clamped to 0 .. 255; NaN gives 0.
uint8_t unitToByte(float value);

} // namespace Imbra

#endif
