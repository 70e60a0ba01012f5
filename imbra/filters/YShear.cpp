/*
 * Shears an image vertically as its rows stream through: a column shows the input row that lies as
 * many rows back as its delay, with the fill above and below the input. Setup loads a ring with
 * fill rows and the first input row and works out a ring index per column. A pull then builds one
 * row, rotates the ring and reads ahead into the freed slot. The interpolated variants also carry
 * weights from row to row, so their rows must be built in sequence. A separate route shears
 * through tiled images, and the factories at the end choose between them.
 */
#include "imbra/filters/YShear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/TransformValues.h"
#include "imbra/filters/Warp.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

ScrollingDataBuffer::ScrollingDataBuffer() : rowCount_(0), rowBytes_(0), block_(nullptr) {}

// The members are zeroed before the body runs because allocateRows starts with release, which
// deletes block_.
ScrollingDataBuffer::ScrollingDataBuffer(int rows, int rowBytes) : rowCount_(0), rowBytes_(0), block_(nullptr)
{
    allocateRows(rows, rowBytes);
}

ScrollingDataBuffer::~ScrollingDataBuffer() { release(); }

void ScrollingDataBuffer::release()
{
    delete[] block_;
    block_ = nullptr;
    rowTable_.clear();
    rowCount_ = 0;
    rowBytes_ = 0;
}

void ScrollingDataBuffer::allocateRows(int rows, int rowBytes)
{
    release();
    if (rowBytes < 1 || rows < 1)
        return;
    // block_ keeps the address new[] returned: after a scroll rowTable_[0] can point into the
    // middle of the block, which delete[] must not be given. The product is formed in size_t so
    // that it does not overflow int.
    block_ = new unsigned char[static_cast<size_t>(rows) * static_cast<size_t>(rowBytes)];
    rowTable_.resize(rows);
    for (int i = 0; i < rows; ++i)
        rowTable_[i] = block_ + static_cast<size_t>(i) * rowBytes;
    // Set last, so length() and data() report an empty buffer until the row table is complete.
    rowCount_ = rows;
    rowBytes_ = rowBytes;
}

void ScrollingDataBuffer::scroll()
{
    // Pointers move, not pixel bytes. Rows A B C become B C A, so data() then answers A, the
    // oldest row, ready to be overwritten. A single row stays in place and is reused.
    if (rowCount_ > 1)
        std::rotate(rowTable_.begin(), rowTable_.begin() + 1, rowTable_.end());
}

namespace {

void requirePixelType(const ImagePixel& fill, int pixelType, const char* message)
{
    // Thrown as a pointer, so the handler that catches it has to delete it, as
    // shearColumnsThroughImage does.
    if (fill.pixelType() != pixelType)
        throw new ImageFilterException(AsciiStringBuffer(message), 2);
}

// Tells newYShear whether gray values carry alpha that a plain gray shear would drop. A model that
// is not an RgbGrayModel has no levels to ask and counts as opaque.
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

YShear::YShear()
    : fill_(DataModel::Data1),
      shear_(0),
      maxShift_(0),
      baseColumn_(0),
      rowsDelivered_(0),
      rowsRead_(0),
      ringRows_(0),
      W_(0),
      H_(0),
      input_(nullptr),
      connected_(false)
{
}

YShear::~YShear() = default;

void YShear::initialise(RowProviderInterface* input, const double* shear, ImagePixel fill, int W,
                        const DataModel& required, int fillType, const char* message, bool interpolated)
{
    shear_ = *shear;
    H_ = input->size().height;
    W_ = W < 0 ? input->size().width : W;
    // Makes columnPosition run between 0 and maxShift_ for either sign. With W 5 and shear 0.5,
    // columns 0 to 4 give 0 up to 2; with shear -0.5 the base is 1 and they give 2 down to 0.
    baseColumn_ = shear_ >= 0 ? W_ : 1;
    maxShift_ = std::fabs(shear_) * std::max(W_ - 1, 0);
    const int spread = saturatingCeil(maxShift_);
    // The most delayed column ends spread rows after the input, so 10 input rows with a maxShift_
    // of 2 give 12 output rows. The sum is made in 64 bits and capped at the int range.
    outputSize_ = Size(W_, static_cast<int>(std::min<int64_t>(static_cast<int64_t>(H_) + spread, INT32_MAX)));
    connected_ = connectInput(input, required);
    if (!connected_)
        return;
    init(outputSize_);
    // Must follow connectInput and precede the type check: the fill is checked, and later written
    // into the ring, in the form the connected input uses.
    convertPixel(fill);
    requirePixelType(fill, fillType, message);
    fill_ = fill;
    // One slot for each whole delay from 0 to spread.
    ringRows_ = spread + 1;
    input_ = this->input(0);
    // Data type and row length are asked of the connected provider, since the ring holds rows
    // exactly as that provider delivers them.
    const int dataType = input_->dataModel().dataType();
    copier_.reset(newPixelCopier(dataType, false, nullptr));
    const int rowBytes = input_->rowBytes();
    ring_.allocateRows(ringRows_, rowBytes);
    const int inputWidth = input_->size().width;
    // All slots but the newest start as fill, so a delayed column shows fill until the first input
    // row has moved up to its slot.
    for (int r = 0; r + 1 < ringRows_; ++r)
        copier_->fill(ring_.row(r), 0, fill_, inputWidth);
    if (H_ > 0) {
        input_->getNextRow(ring_);
        rowsRead_ = 1;
    } else {
        // With no input rows the newest slot needs fill too, or buildRow would read uninitialised
        // bytes.
        copier_->fill(ring_.data(), 0, fill_, inputWidth);
    }
    shifts_.resize(std::max(W_, 0));
    if (interpolated)
        tables_.resize(static_cast<size_t>(std::max(W_, 0)) * 256);
    for (int i = 0; i < W_; ++i) {
        const double p = columnPosition(i);
        // Index 0 is the oldest ring row and gives the longest delay; ringRows_ - 1 is the newest
        // row and gives none.
        const int s = interpolated ? saturatingCeil(p) : roundToInt(p);
        // The shift indexes the ring's row table unchecked in buildRow, so it is held within 0 ..
        // ringRows_ - 1 here.
        shifts_[i] = std::min(std::max(s, 0), ringRows_ - 1);
        if (interpolated) {
            // d is the share of a pixel that falls into the next output row. For p 1.25 the shift
            // is 2 and d is 0.75, so table[200] is 150: 50 stays in this row and 150 is carried
            // down.
            const double d = shifts_[i] - p;
            uint8_t* table = &tables_[static_cast<size_t>(i) * 256];
            for (int v = 0; v < 256; ++v)
                table[v] = static_cast<uint8_t>(static_cast<int>(d * v));
        }
    }
}

void YShear::getNextRow(DataBuffer& row)
{
    if (!connected_ || rowsRemaining() < 1)
        return;
    // The row is built before the ring moves, because initialise has already loaded the first
    // input row; scrolling first would drop a row from the output.
    buildRow(row.data());
    ring_.scroll();
    if (rowsRead_ < H_) {
        input_->getNextRow(ring_);
        ++rowsRead_;
    } else {
        // Once the input is used up, fill enters in its place while the delayed columns deliver
        // their last rows.
        copier_->fill(ring_.data(), 0, fill_, input_->size().width);
    }
    ++rowsDelivered_;
}

void YShear::skipRows(int count)
{
    if (!connected_)
        return;
    if (scratch_.length() < rowBytes())
        scratch_.resize(rowBytes());
    // Rows are really built, since buildRow updates the carries in the interpolated classes. A
    // count larger than what remains stops at the last row.
    for (int k = 0; k < count && rowsRemaining() > 0; ++k)
        getNextRow(scratch_);
}

int YShear::shearPoint(Offset& point) const
{
    const double p = columnPosition(point.x);
    // Only an interpolated setup sizes tables_, so its emptiness selects the same rounding that
    // initialise used for the shifts.
    const int delay = ringRows_ - 1 - (tables_.empty() ? roundToInt(p) : saturatingCeil(p));
    point.y += delay;
    return delay;
}

double YShear::shearPoint(Point2d& point) const
{
    // Keeps the fraction: with ringRows_ 3 and a column position of 1.5 the delay is 0.5, not a
    // whole number of rows.
    const double delay = ringRows_ - 1 - (point.x + baseColumn_ - W_) * shear_;
    point.y += delay;
    return delay;
}

GrayYShearRounded::GrayYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill)
    : GrayYShearRounded(input, shear, fill, -1)
{
}

GrayYShearRounded::GrayYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int W)
{
    initialise(input, shear, fill, W, RgbGrayModel(), DataModel::Gray, "GrayYShearInterpolated", false);
}

void GrayYShearRounded::buildRow(uint8_t* out)
{
    for (int i = 0; i < W_; ++i)
        out[i] = ring_.row(shifts_[i])[i];
}

GrayYShearInterpolated::GrayYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill)
    : carries_(nullptr)
{
    build(input, shear, fill, -1);
}

GrayYShearInterpolated::GrayYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                               int W)
    : carries_(nullptr)
{
    build(input, shear, fill, W);
}

void GrayYShearInterpolated::build(RowProviderInterface* input, const double* shear, ImagePixel fill, int W)
{
    initialise(input, shear, fill, W, RgbGrayModel(), DataModel::Gray, "GrayYShearInterpolated", true);
    // Without a shearer buildRow writes nothing and the destructor has no row to give back.
    if (!connected_ || W_ < 1)
        return;
    shearer_.reset(newRowShearer(DataModel::EightBit, W_, false));
    carries_ = shearer_->allocateRow(W_);
    uint8_t* carries = static_cast<uint8_t*>(carries_);
    // The carries start as if a fill row had come before. A fill pixel in the first output row
    // then gives v - T[v] + T[v], the fill itself, instead of a darker edge.
    for (int i = 0; i < W_; ++i)
        carries[i] = tables_[static_cast<size_t>(i) * 256 + fill_.value()[0]];
}

GrayYShearInterpolated::~GrayYShearInterpolated()
{
    // The carry row goes back to the shearer that allocated it. This body runs before the members
    // are destroyed, so shearer_ still exists here.
    if (shearer_ && carries_)
        shearer_->releaseRow(carries_);
}

void GrayYShearInterpolated::buildRow(uint8_t* out)
{
    // rows() is the table in its current rotation, which is why the shifts can stay fixed while
    // the ring scrolls.
    if (shearer_)
        shearer_->shearColumns(out, reinterpret_cast<const void* const*>(ring_.rows()), shifts_.data(),
                               tables_.data(), carries_);
}

RgbYShearRounded::RgbYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                   bool keepTransparency)
    : RgbYShearRounded(input, shear, fill, -1, keepTransparency)
{
}

RgbYShearRounded::RgbYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int W,
                                   bool keepTransparency)
    : keepTransparency_(keepTransparency)
{
    initialise(input, shear, fill, W, RgbModel(32), DataModel::Rgba, "RgbYShearRounded", false);
}

void RgbYShearRounded::buildRow(uint8_t* out)
{
    // All four bytes of a pixel are copied together, so alpha stays with its colour.
    for (int i = 0; i < W_; ++i)
        std::memcpy(out + 4 * static_cast<size_t>(i), ring_.row(shifts_[i]) + 4 * static_cast<size_t>(i), 4);
}

RgbYShearInterpolated::RgbYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                             bool interpolateAlpha)
    : interpolateAlpha_(interpolateAlpha)
{
    build(input, shear, fill, -1);
}

RgbYShearInterpolated::RgbYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                             int W, bool interpolateAlpha)
    : interpolateAlpha_(interpolateAlpha)
{
    build(input, shear, fill, W);
}

void RgbYShearInterpolated::build(RowProviderInterface* input, const double* shear, ImagePixel fill, int W)
{
    initialise(input, shear, fill, W, RgbModel(32), DataModel::Rgba, "RgbYShearInterpolated", true);
    if (!connected_)
        return;
    carries_.resize(4 * static_cast<size_t>(std::max(W_, 0)));
    // Each byte lane gets its own starting weight from the fill, as if a fill row had preceded the
    // first one.
    for (int i = 0; i < W_; ++i)
        for (int lane = 0; lane < 4; ++lane)
            carries_[4 * static_cast<size_t>(i) + lane] = tables_[static_cast<size_t>(i) * 256 + fill_.value()[lane]];
}

// Byte by byte: v - T[v] + the weight carried from the row above; the
// alpha byte passes unchanged unless it is interpolated.
void RgbYShearInterpolated::buildRow(uint8_t* out)
{
    for (int i = 0; i < W_; ++i) {
        const uint8_t* v = ring_.row(shifts_[i]) + 4 * static_cast<size_t>(i);
        const uint8_t* table = &tables_[static_cast<size_t>(i) * 256];
        uint8_t* carry = &carries_[4 * static_cast<size_t>(i)];
        uint8_t* o = out + 4 * static_cast<size_t>(i);
        const int lanes = interpolateAlpha_ ? 4 : 3;
        for (int lane = 0; lane < lanes; ++lane) {
            const uint8_t w = table[v[lane]];
            // The old carry must be used before w replaces it. The truncated weight taken off here
            // is added back unchanged one row later, so a constant column of 200 with d 0.75 gives
            // 200 - 150 + 150 = 200.
            o[lane] = static_cast<uint8_t>(v[lane] - w + carry[lane]);
            carry[lane] = w;
        }
        if (!interpolateAlpha_)
            o[3] = v[3];
    }
}

namespace {

// The input's columns delayed as the tiled Y shear delays them, in an image
// owned with its reader; null when a stage cannot be built. The input is
// consumed either way.
RowProviderInterface* shearColumnsThroughImage(RowProviderInterface* input, double shear, ImagePixel fill,
                                               bool rounded, bool keepTransparency, bool keepDataModel)
{
    // Owns the input until the first image takes it, so the early return for an empty size frees
    // it too.
    std::unique_ptr<RowProviderInterface> pending(input);
    try {
        // An image refuses an empty provider before taking it; checking
        // first keeps the ownership plain.
        const Size size = input->size();
        if (size.width < 1 || size.height < 1)
            return nullptr;
        std::unique_ptr<Image> copy(new Image(pending.release(), DataModel::TileChosenByImage));
        std::unique_ptr<RowProviderInterface> columns(copy->read(size, Offset(0, 0), 6));
        if (!columns)
            return nullptr;
        // The columns are read bottom to top, against the direction of y, so the sign flips to
        // move them the way the shear asks.
        const double negated = -shear;
        RowProviderInterface* lines = newXShear(columns.get(), &negated, fill, rounded, keepTransparency, keepDataModel);
        if (!lines)
            return nullptr;
        // A shear that was built now owns its source; until this point the unique_ptr frees the
        // column reader when newXShear answers null.
        columns.release();
        if (lines->size().width < 1 || lines->size().height < 1) {
            delete lines;
            return nullptr;
        }
        std::unique_ptr<Image> sheared(new Image(lines, 6, DataModel::TileChosenByImage));
        DeadmanImageRowProvider* result = new DeadmanImageRowProvider(sheared.release());
        if (!result->isValid()) {
            delete result;
            return nullptr;
        }
        return result;
    } catch (IMBRAException* e) {
        // IMBRA exceptions arrive as pointers, so this handler frees the object and reports the
        // failure as null.
        delete e;
        return nullptr;
    }
}

} // namespace

TiledYShear::TiledYShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool keepTransparency,
                         bool keepDataModel)
    : negatedShear_(-*shear), connected_(false), rowsRemaining_(0), inputSize_(input->size()), input_(nullptr)
{
    // The input is consumed by this call even on failure, so inputSize_ is taken earlier, in the
    // initialiser list. On failure rowsRemaining_ stays 0 and getNextRow does nothing.
    RowProviderInterface* sheared =
        shearColumnsThroughImage(input, *shear, fill, true, keepTransparency, keepDataModel);
    if (!sheared || !connectInput(sheared)) {
        delete sheared;
        return;
    }
    connected_ = true;
    // this-> is needed because the constructor's parameter hides the member function of the same
    // name.
    input_ = this->input(0);
    outputSize_ = input_->size();
    rowsRemaining_ = outputSize_.height;
    init(outputSize_);
}

void TiledYShear::getNextRow(DataBuffer& row)
{
    if (rowsRemaining_ < 1)
        return;
    input_->getNextRow(row);
    --rowsRemaining_;
}

RowProviderInterface* newYShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool rounded,
                                bool keepTransparency)
{
    if (!input)
        return nullptr;
    // When the input is itself a filter, the fill first goes through its conversions, to match the
    // pixels that filter delivers.
    if (ImageFilter* filter = dynamic_cast<ImageFilter*>(input))
        filter->convertPixel(fill);
    input = convertDataModelForTransform(input);
    const DataModel& model = input->dataModel();
    bool rgb = false;
    bool flag = keepTransparency;
    switch (model.dataModelType()) {
    case DataModel::KindBitonal:
        break;
    case DataModel::KindGray:
        // Gray rows have no alpha byte, so levels that are not opaque survive only if the shear
        // works on RGBA pixels.
        if (keepTransparency && hasNonOpaqueLevel(model)) {
            rgb = true;
            flag = true;
        }
        break;
    case DataModel::KindRgb:
    case DataModel::KindPalette:
        rgb = true;
        break;
    case DataModel::KindGeneric:
        if (model.dataType() != DataModel::OneBit && model.dataType() != DataModel::EightBit)
            return nullptr;
        {
            // Generic data is sheared as gray, and the gray classes throw on any other fill type,
            // so the raw value bytes are put into a gray pixel unchanged.
            ImagePixel gray(DataModel::Gray);
            std::memcpy(gray.value(), fill.value(), ImagePixel::ValueBytes);
            fill = gray;
        }
        break;
    default:
        return nullptr;
    }
    if (rgb) {
        if (rounded)
            return new RgbYShearRounded(input, shear, fill, flag);
        return new RgbYShearInterpolated(input, shear, fill, flag);
    }
    if (rounded)
        return new GrayYShearRounded(input, shear, fill);
    return new GrayYShearInterpolated(input, shear, fill);
}

RowProviderInterface* newYShearProvider(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                        bool rounded, bool keepTransparency, bool throughImage)
{
    // Unlike newYShear, which leaves the input with the caller when it answers null, this route
    // consumes it in either case.
    if (throughImage && input && input->dataModel().dataModelType() == DataModel::KindGeneric)
        return shearColumnsThroughImage(input, *shear, fill, rounded, keepTransparency, true);
    return newYShear(input, shear, fill, rounded, keepTransparency);
}

} // namespace Imbra
