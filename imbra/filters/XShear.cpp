/*
 * Shifts each row of an image sideways by an amount that grows linearly with the row number, so
 * that the picture slants, and paints the uncovered columns with a fill pixel. newXShear picks a
 * pass by the input's data model. The pass's constructor runs initialise, which fixes the output
 * size, the converted fill and the row counter. After that, getNextRow has shearRow read one input
 * row into the caller's buffer and move it there in place. Rounded passes move by whole pixels,
 * while interpolated ones also blend neighbours by the fraction lost in rounding. Rows must be
 * pulled in order, because the shift is derived from the count of rows remaining.
 */
#include "imbra/filters/XShear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/TransformValues.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

namespace {

// The exception is thrown as a pointer, so a handler has to catch it as one.
void requirePixelType(const ImagePixel& fill, int pixelType, const char* message)
{
    if (fill.pixelType() != pixelType)
        throw new ImageFilterException(AsciiStringBuffer(message), 2);
}

template <class Sample>
Sample loadSample(const uint8_t* row, int index)
{
    // Copied bytewise because a row is a plain byte buffer, which need not be aligned for Sample.
    Sample v;
    std::memcpy(&v, row + static_cast<std::ptrdiff_t>(index) * sizeof(Sample), sizeof(Sample));
    return v;
}

template <class Sample>
void storeSample(uint8_t* row, int index, Sample v)
{
    std::memcpy(row + static_cast<std::ptrdiff_t>(index) * sizeof(Sample), &v, sizeof(Sample));
}

// v - w + carry, kept within the sample's range.
template <class Sample>
Sample blended(Sample v, Sample w, Sample carry)
{
    // Floating samples skip the clamp: numeric_limits min() is their smallest positive normal
    // value, not their lowest, and the 64-bit cast would drop fractions.
    if (std::is_floating_point<Sample>::value)
        return v - w + carry;
    // The 64-bit sum can leave the sample's range before it is clamped: for unsigned 16-bit
    // samples, 60000 - 0 + 10000 gives 70000 and is stored as 65535.
    const int64_t sum = static_cast<int64_t>(v) - static_cast<int64_t>(w) + static_cast<int64_t>(carry);
    const int64_t low = static_cast<int64_t>(std::numeric_limits<Sample>::min());
    const int64_t high = static_cast<int64_t>(std::numeric_limits<Sample>::max());
    return static_cast<Sample>(std::min(std::max(sum, low), high));
}

// The part of v that moves to the pixel on its left. Integers truncate toward zero, so 0.25 of 7
// is 1. The same amount is taken from v and handed over as the carry, so truncation loses nothing
// between neighbours.
template <class Sample>
Sample weightOf(double fraction, Sample v)
{
    if (std::is_floating_point<Sample>::value)
        return static_cast<Sample>(static_cast<Sample>(fraction) * v);
    return static_cast<Sample>(static_cast<int64_t>(fraction * static_cast<double>(v)));
}

} // namespace

Size xShearedSize(int width, int height, const double* shear)
{
    // The last of height rows lies height - 1 steps from the first, and an empty image has no
    // steps. With width 100, height 11 and shear -0.5, t is 10, spread is 5 and the result is 105
    // wide.
    const int t = std::max(height - 1, 0);
    const double spread = *shear >= 0 ? *shear * t : *shear * -t;
    return Size(width + roundToInt(spread), height);
}

// Tabulates the truncated product for each 8-bit value, so fraction 0.25 maps 200 to 50. The
// fraction must lie in 0 to 1 for the entries to fit a byte.
void fillShearWeights(uint8_t table[256], const double* fraction)
{
    table[0] = 0;
    for (int i = 1; i < 256; ++i)
        table[i] = static_cast<uint8_t>(static_cast<int>(i * *fraction));
}

XShear::XShear()
    : shear_(0),
      fill_(DataModel::Data1),
      connected_(false),
      rowsRemaining_(0),
      inputWidth_(0),
      h_(0),
      input_(nullptr),
      baseRow_(0),
      pixelBytes_(0)
{
}

void XShear::initialise(RowProviderInterface* input, const double* shear, ImagePixel fill, int h,
                        const DataModel* required)
{
    shear_ = *shear;
    inputWidth_ = input->size().width;
    // A negative h means the full height of the input.
    h_ = h < 0 ? input->size().height : h;
    outputSize_ = xShearedSize(inputWidth_, h_, &shear_);
    // Keeps the displacement from going negative. With a positive shear the first row stays at 0
    // and the last moves furthest; with a negative shear the first moves furthest and the last
    // stays at 0.
    baseRow_ = shear_ >= 0 ? h_ : 1;
    connected_ = required ? connectInput(input, *required) : connectInput(input);
    if (!connected_)
        return;
    init(outputSize_);
    // The fill is converted before it is stored, so fill_ is in this pass's output pixel kind when
    // the constructors check its type and the rows are painted.
    convertPixel(fill);
    fill_ = fill;
    rowsRemaining_ = h_;
    // Rows are pulled from what connectInput attached, not from the pointer passed in.
    input_ = this->input(0);
    const int dataType = dataModel().dataType();
    pixelBytes_ = std::max(bitsPerPixelOf(dataType) / 8, 1);
    copier_.reset(newPixelCopier(dataType, false, nullptr));
}

void XShear::getNextRow(DataBuffer& row)
{
    // Past the last row, or without a connected input, the buffer is left untouched.
    if (rowsRemaining_ < 1 || !connected_)
        return;
    // The counter drops only after the row is done, because displacement() reads it for the
    // current row.
    shearRow(row);
    --rowsRemaining_;
}

// Moves a point of the input to its place in the output and returns the shift. It must agree with
// displacement(): with h_ 11 and shear -0.5, row 0 gives -0.5 * -10 = 5, as does the first row
// delivered.
int XShear::shearPoint(Offset& point) const
{
    const int d = shear_ >= 0 ? roundToInt(shear_ * point.y) : roundToInt(shear_ * (point.y - h_ + 1));
    point.x += d;
    return d;
}

// A fractional y is accepted, but x still moves by a whole number of pixels.
int XShear::shearPoint(Point2d& point) const
{
    const double y = shear_ >= 0 ? point.y : point.y - h_ + 1;
    const int d = roundToInt(shear_ * y);
    point.x += d;
    return d;
}

// With h_ 11 and shear -0.5, baseRow_ is 1. The first row has 11 remaining and moves by 5; the
// last has 1 remaining and moves by 0.
double XShear::displacement() const { return shear_ * (baseRow_ - rowsRemaining_); }

void XShear::readInputRow(DataBuffer& row) { input_->getNextRow(row); }

void XShear::fillPixels(uint8_t* row, int first, int count) const
{
    if (count > 0)
        copier_->fill(row, first, fill_, count);
}

// Works in place, so the buffer must hold the full output width. For input width 100, output width
// 105 and c 3, it fills 103 to 104, moves 0 to 99 onto 3 to 102, then fills 0 to 2.
void XShear::shiftRow(uint8_t* row, int c) const
{
    fillPixels(row, inputWidth_ + c, outputSize_.width - inputWidth_ - c);
    if (c < 1)
        return;
    // Source and target overlap, hence memmove. The left fill has to wait until the move is over,
    // since those columns still hold source pixels.
    std::memmove(row + static_cast<std::ptrdiff_t>(c) * pixelBytes_, row,
                 static_cast<size_t>(inputWidth_) * pixelBytes_);
    fillPixels(row, 0, c);
}

GrayXShearRounded::GrayXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill)
    : GrayXShearRounded(input, shear, fill, -1)
{
}

GrayXShearRounded::GrayXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
{
    const RgbGrayModel gray;
    initialise(input, shear, fill, h, &gray);
    // Without a connection initialise returns before setting fill_, which would then fail this
    // check.
    if (connected_)
        requirePixelType(fill_, DataModel::Gray, "GrayXShear");
}

void GrayXShearRounded::shearRow(DataBuffer& row)
{
    readInputRow(row);
    shiftRow(row.data(), roundToInt(displacement()));
}

GrayXShearInterpolated::GrayXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill)
{
    build(input, shear, fill, -1);
}

GrayXShearInterpolated::GrayXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                               int h)
{
    build(input, shear, fill, h);
}

void GrayXShearInterpolated::build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
{
    const RgbGrayModel gray;
    initialise(input, shear, fill, h, &gray);
    if (!connected_)
        return;
    requirePixelType(fill_, DataModel::Gray, "GrayXShear");
    shearer_.reset(newRowShearer(DataModel::EightBit, inputWidth_, true));
}

// Blends with the right neighbour only when the rounding went up by at
// least one step of 1/255; other rows move by whole pixels.
void GrayXShearInterpolated::shearRow(DataBuffer& row)
{
    const double a = displacement();
    const int c = roundToInt(a);
    const double f = c - a;
    readInputRow(row);
    uint8_t* data = row.data();
    // Below one step of 1/255 even the table entry for 255 truncates to 0, so a blend would change
    // nothing. Without a shearer the row also falls back to a whole-pixel shift.
    if (f * 255 >= 1 && shearer_) {
        // The whole right extension is painted first, and the shearer then writes its shifted
        // output over part of it. The left columns are painted last because they are still source
        // data until then.
        fillPixels(data, inputWidth_, outputSize_.width - inputWidth_);
        fillShearWeights(weights_, &f);
        shearer_->shearRow(data + c, data, weights_);
        fillPixels(data, 0, c);
    } else {
        shiftRow(data, c);
    }
}

RgbXShearRounded::RgbXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                   bool keepTransparency)
    : RgbXShearRounded(input, shear, fill, -1, keepTransparency)
{
}

RgbXShearRounded::RgbXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int h,
                                   bool keepTransparency)
    : keepTransparency_(keepTransparency)
{
    const RgbModel rgba(32);
    initialise(input, shear, fill, h, &rgba);
    if (connected_)
        requirePixelType(fill_, DataModel::Rgba, "RgbXShearRounded");
}

void RgbXShearRounded::shearRow(DataBuffer& row)
{
    readInputRow(row);
    shiftRow(row.data(), roundToInt(displacement()));
}

RgbXShearInterpolated::RgbXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                             bool keepTransparency)
    : keepTransparency_(keepTransparency)
{
    build(input, shear, fill, -1);
}

RgbXShearInterpolated::RgbXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                             int h, bool keepTransparency)
    : keepTransparency_(keepTransparency)
{
    build(input, shear, fill, h);
}

void RgbXShearInterpolated::build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
{
    const RgbModel rgba(32);
    initialise(input, shear, fill, h, &rgba);
    if (!connected_)
        return;
    requirePixelType(fill_, DataModel::Rgba, "RgbXShearInterpolated");
    // The shearer's length counts bytes, four to a pixel, and the target offset in shearRow is
    // scaled likewise, whereas fillPixels takes whole pixels.
    shearer_.reset(newRowShearer(DataModel::ThirtyTwoBit, 4 * inputWidth_, true));
}

void RgbXShearInterpolated::shearRow(DataBuffer& row)
{
    const double a = displacement();
    const int c = roundToInt(a);
    const double f = c - a;
    readInputRow(row);
    uint8_t* data = row.data();
    if (f * 255 >= 1 && shearer_) {
        fillPixels(data, inputWidth_, outputSize_.width - inputWidth_);
        fillShearWeights(weights_, &f);
        shearer_->shearRow(data + 4 * static_cast<std::ptrdiff_t>(c), data, weights_);
        fillPixels(data, 0, c);
    } else {
        shiftRow(data, c);
    }
}

void DataXShear::build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
{
    // No required model is given, so samples are sheared in the type they arrive in.
    initialise(input, shear, fill, h, nullptr);
}

template <class Sample>
void DataXShearRoundedT<Sample>::shearRow(DataBuffer& row)
{
    readInputRow(row);
    shiftRow(row.data(), roundToInt(displacement()));
}

// Only positive fractions blend, as the gray and RGBA rows do: a negative
// one would push samples beyond their neighbours' range.
template <class Sample>
void DataXShearInterpolatedT<Sample>::shearRow(DataBuffer& row)
{
    const double a = displacement();
    const int c = roundToInt(a);
    const double d = c - a;
    readInputRow(row);
    uint8_t* data = row.data();
    if (!(d > 0)) {
        shiftRow(data, c);
        return;
    }
    fillPixels(data, inputWidth_, outputSize_.width - inputWidth_);
    // The fill's value bytes are read as one Sample, for comparison with the row's own samples.
    const Sample fillValue = loadSample<Sample>(fill_.value(), 0);
    Sample carry = 0;
    // Runs from right to left because each result lands at i + c, never left of i, so no unread
    // sample is overwritten. With d 0.25, a sample of 100 whose right neighbour is 200 becomes 100
    // - 25 + 50 = 125.
    for (int i = inputWidth_ - 1; i >= 0; --i) {
        const Sample v = loadSample<Sample>(data, i);
        // A sample equal to the fill is copied exactly and hands nothing to its left neighbour, so
        // the fill value does not mix into the data.
        if (v == fillValue) {
            storeSample<Sample>(data, i + c, v);
            carry = 0;
            continue;
        }
        const Sample w = weightOf<Sample>(d, v);
        storeSample<Sample>(data, i + c, blended<Sample>(v, w, carry));
        carry = w;
    }
    fillPixels(data, 0, c);
}

// The template bodies live in this source file, so other sources can link only to the sample types
// instantiated here. A new type needs its own pair of lines.
template class DataXShearRoundedT<uint16_t>;
template class DataXShearRoundedT<int16_t>;
template class DataXShearRoundedT<uint32_t>;
template class DataXShearRoundedT<int32_t>;
template class DataXShearRoundedT<float>;
template class DataXShearInterpolatedT<uint16_t>;
template class DataXShearInterpolatedT<int16_t>;
template class DataXShearInterpolatedT<uint32_t>;
template class DataXShearInterpolatedT<int32_t>;
template class DataXShearInterpolatedT<float>;

namespace {

template <class Rounded, class Interpolated>
RowProviderInterface* dataShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool rounded)
{
    if (rounded)
        return new Rounded(input, shear, fill);
    return new Interpolated(input, shear, fill);
}

// A model that is not an RgbGrayModel answers false, which leaves it on the gray path.
bool hasNonOpaqueLevel(const DataModel& model)
{
    const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&model);
    if (!gray)
        return false;
    for (int v = 0; v < 256; ++v)
        if (gray->level(v) != 255)
            return true;
    return false;
}

} // namespace

// Returns a new pass, or null when there is no input or no pass handles its data model.
RowProviderInterface* newXShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool rounded,
                                bool keepTransparency, bool keepDataModel)
{
    if (!input)
        return nullptr;
    // This comes before the model conversion, which may replace input. The pass built below then
    // applies its own convertPixel to the fill.
    if (ImageFilter* filter = dynamic_cast<ImageFilter*>(input))
        filter->convertPixel(fill);
    if (!keepDataModel)
        input = convertDataModelForTransform(input);
    const DataModel& model = input->dataModel();
    bool gray = false;
    bool rgb = false;
    switch (model.dataModelType()) {
    case DataModel::KindBitonal:
        gray = true;
        break;
    case DataModel::KindGray:
        if (keepTransparency && hasNonOpaqueLevel(model))
            rgb = true;
        else
            gray = true;
        break;
    case DataModel::KindRgb:
    case DataModel::KindPalette:
        rgb = true;
        break;
    case DataModel::KindGeneric:
        switch (model.dataType()) {
        case DataModel::SixteenBit:
            if (model.sampleFormat() == DataModel::UnsignedInteger)
                return dataShear<Data16uXShearRounded, Data16uXShearInterpolated>(input, shear, fill, rounded);
            // Any sample format other than unsigned is taken as signed here; in the 32-bit case
            // below, whatever is neither unsigned nor signed is taken as float.
            return dataShear<Data16sXShearRounded, Data16sXShearInterpolated>(input, shear, fill, rounded);
        case DataModel::ThirtyTwoBit:
            if (model.sampleFormat() == DataModel::UnsignedInteger)
                return dataShear<Data32uXShearRounded, Data32uXShearInterpolated>(input, shear, fill, rounded);
            if (model.sampleFormat() == DataModel::SignedInteger)
                return dataShear<Data32sXShearRounded, Data32sXShearInterpolated>(input, shear, fill, rounded);
            return dataShear<Data32fXShearRounded, Data32fXShearInterpolated>(input, shear, fill, rounded);
        case DataModel::OneBit:
        case DataModel::EightBit: {
            // The gray passes throw unless the fill is a Gray pixel, so the generic fill is
            // relabelled with its value bytes unchanged.
            ImagePixel grayFill(DataModel::Gray);
            std::memcpy(grayFill.value(), fill.value(), ImagePixel::ValueBytes);
            fill = grayFill;
            gray = true;
            break;
        }
        default:
            return nullptr;
        }
        break;
    default:
        return nullptr;
    }
    if (gray) {
        if (rounded)
            return new GrayXShearRounded(input, shear, fill);
        return new GrayXShearInterpolated(input, shear, fill);
    }
    if (rgb) {
        if (rounded)
            return new RgbXShearRounded(input, shear, fill, keepTransparency);
        return new RgbXShearInterpolated(input, shear, fill, keepTransparency);
    }
    return nullptr;
}

} // namespace Imbra
