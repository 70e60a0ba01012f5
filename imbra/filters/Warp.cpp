/*
 * Resamples whole images by nearest pixel, in two ways. warpImageNearest fills a new image row by
 * row through a matrix and returns a provider that owns that image. NearestNeighborRotate copies
 * its input into a tiled image when constructed and computes each output row on request, stepping
 * through the image in fixed point. Both map output positions back to the source, so each output
 * pixel is written from one source position or from a background colour.
 */
#include "imbra/filters/Warp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/TransformValues.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/StitcherFactory.h"
#include "imbra/image/TiledImage.h"
#include "imbra/filters/ImageFilter.h"

namespace Imbra {

// Both pointers are kept as they are given and are deleted by the destructor, so the caller must
// not delete either of them.
DeadmanImageRowProvider::DeadmanImageRowProvider(Image* image, RowProviderInterface* reader)
    : image_(image), reader_(reader)
{
}

DeadmanImageRowProvider::DeadmanImageRowProvider(Image* image) : image_(image), reader_(nullptr)
{
    if (image_ && image_->isConstructed())
        reader_ = image_->read(image_->size(), Offset(0, 0));
    // Without a reader the image is of no use. Both pointers end up null, and the other methods
    // then answer with empty values instead of failing.
    if (!reader_) {
        delete image_;
        image_ = nullptr;
    }
}

DeadmanImageRowProvider::~DeadmanImageRowProvider()
{
    // The reader goes first because it reads from the image.
    delete reader_;
    delete image_;
}

void DeadmanImageRowProvider::getNextRow(DataBuffer& row)
{
    if (image_ && reader_)
        reader_->getNextRow(row);
}

int DeadmanImageRowProvider::rowsRemaining() { return reader_ ? reader_->rowsRemaining() : 0; }

Size DeadmanImageRowProvider::size() { return reader_ ? reader_->size() : Size(); }

const DataModel& DeadmanImageRowProvider::dataModel()
{
    // An invalid provider still answers with a model rather than failing.
    static const DataModel none(DataModel::UnsignedInteger, DataModel::EightBit, 8);
    // The image's model is preferred; the reader's serves only when there is a reader without an
    // image.
    if (image_)
        return image_->dataModel();
    return reader_ ? reader_->dataModel() : none;
}

bool DeadmanImageRowProvider::nextRowSpan(int& first, int& count)
{
    if (!image_ || !reader_)
        return false;
    // Each call reports the same single span, the full width, so nothing has to be reset between
    // rows.
    first = 0;
    count = reader_->size().width;
    return true;
}

int DeadmanImageRowProvider::rowBytes() { return reader_ ? reader_->rowBytes() : 0; }

bool DeadmanImageRowProvider::isValid() { return reader_ && reader_->isValid(); }

namespace {

// Samples one output row through the nearest-pixel mapping; pixels of up to
// 64 bits go out with one row call.
void warpRow(ImageContext& from, ImageContext& to, const Matrix2d& toSource, int row, int width, int dataType,
             std::vector<uint8_t>& pixels)
{
    // Output pixels are mapped one at a time. 1-bit pixels are written straight to the target,
    // those of 8 to 64 bits are gathered in pixels for one putRow, and the rest go through the
    // general pixel calls.
    for (int i = 0; i < width; ++i) {
        Point2d p(i, row);
        p.transform(toSource);
        // Half is added before the cast cuts off the fraction, so a source position of 3.6 takes
        // column 4 and 3.4 takes column 3.
        const int x = static_cast<int>(p.x + 0.5);
        const int y = static_cast<int>(p.y + 0.5);
        switch (dataType) {
        case DataModel::OneBit:
            to.put1Bit(i, row, from.get1Bit(x, y));
            break;
        case DataModel::EightBit:
            pixels[i] = from.get8Bit(x, y);
            break;
        case DataModel::SixteenBit: {
            const uint16_t v = from.get16Bit(x, y);
            // The samples are copied as bytes because pixels is a plain byte vector; pixel i of a
            // 16-bit row starts at byte 2 * i.
            std::memcpy(&pixels[2 * static_cast<size_t>(i)], &v, 2);
            break;
        }
        case DataModel::ThirtyTwoBit: {
            const uint32_t v = from.get32Bit(x, y);
            std::memcpy(&pixels[4 * static_cast<size_t>(i)], &v, 4);
            break;
        }
        case DataModel::SixtyFourBit: {
            const uint64_t v = from.get64Bit(x, y);
            std::memcpy(&pixels[8 * static_cast<size_t>(i)], &v, 8);
            break;
        }
        default:
            to.putPixel(i, row, from.getPixel(x, y));
            break;
        }
    }
    // The range test relies on the enumerators from EightBit to SixtyFourBit being in order of
    // size. It has to accept the same types that the switch gathers in pixels.
    if (dataType >= DataModel::EightBit && dataType <= DataModel::SixtyFourBit)
        to.putRow(row, 0, width, pixels.data());
}

bool isWideRgbKind(int kind)
{
    return kind == DataModel::KindRgb5 || kind == DataModel::KindRgb10 || kind == DataModel::KindRgb16i ||
           kind == DataModel::KindRgb16f || kind == DataModel::KindRgb32f;
}

} // namespace

// The source is only read and stays with the caller; the returned provider owns the new image.
RowProviderInterface* warpImageNearest(Image* source, const Size* outputSize, const Point2d* origin,
                                       const Vector2d* xAxis, const Vector2d* yAxis, bool keepDataModel)
{
    if (!source || !source->isConstructed() || outputSize->width < 1 || outputSize->height < 1)
        return nullptr;
    // Declared before the contexts, so that on an early return or an exception the contexts are
    // destroyed before the image that one of them writes to.
    std::unique_ptr<Image> output;
    std::unique_ptr<ImageContext> from, to;
    try {
        const DataModel& model = source->dataModel();
        const Size sourceSize = source->size();
        // The wide RGB kinds are sampled in their own model and converted
        // by it afterwards.
        output.reset(new Image(*outputSize, model, source->clearColor(), DataModel::TileChosenByImage));
        // The matrix runs from output to source: the frame's origin goes to (0, 0), and the ends
        // of its axes go to the source's right and bottom edges. Each output pixel can then look
        // up its source directly.
        const Matrix2d toSource = frameToFrame(*origin, *xAxis, *yAxis, Point2d(0, 0),
                                               Vector2d(sourceSize.width, 0), Vector2d(0, sourceSize.height));
        int tileRows = 0, tileColumns = 0;
        source->tileGrid(tileRows, tileColumns);
        // One slot for each tile column lets a row that runs level across the source keep all of
        // its tiles at hand. The lower bound of 1 covers an empty grid.
        from.reset(source->createContext(0, std::max(tileColumns, 1)));
        int outRows = 0, outColumns = 0;
        output->tileGrid(outRows, outColumns);
        to.reset(output->createContext(1, std::max(outColumns, 1)));
        if (!from || !to)
            return nullptr;
        // The mapping may leave the source, as it does at the corners of a turned image. Such
        // reads have to yield the clear pixel instead of raising an exception.
        from->setOutOfBoundsThrows(false);
        from->setOutsidePixel(source->clearColor());
        std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes(outputSize->width, model.dataType())) + 16);
        for (int j = 0; j < outputSize->height; ++j)
            warpRow(*from, *to, toSource, j, outputSize->width, model.dataType(), pixels);
        // The rows written have to reach the image before it is read, and both contexts have to be
        // gone before the image passes to the provider.
        to->flush();
        from.reset();
        to.reset();
        const int kind = model.dataModelType();
        RowProviderInterface* result = new DeadmanImageRowProvider(output.release());
        if (!result->isValid()) {
            delete result;
            return nullptr;
        }
        // Wide RGB is converted whatever keepDataModel says; the flag only governs the conversion
        // of generic data.
        if (isWideRgbKind(kind))
            return convertToRgb(result);
        if (!keepDataModel)
            return convertDataModelForTransform(result);
        // The exceptions are thrown as pointers, so the handler has to delete what it catches.
        return result;
    } catch (IMBRAException* e) {
        delete e;
        return nullptr;
    }
}

NearestNeighborRotate::NearestNeighborRotate(RowProviderInterface* input, const Matrix2d* m, ImagePixel fill)
    : context_(nullptr),
      maxX_(0),
      maxY_(0),
      stepX_(0),
      stepY_(0),
      fractionX_(0),
      fractionY_(0),
      x_(0),
      y_(0),
      directionX_(1),
      directionY_(1),
      first_(0),
      last_(-1),
      row_(0),
      rowBytes_(0),
      fill_(fill)
{
    // The corners are mapped twice: first through m to find the smallest coordinates, then through
    // a matrix that also subtracts these. This cancels any translation in m. A quarter turn that
    // takes (x, y) to (-y, x) sends a 4 by 3 input to x from -3 to 0, and the shift of 3 brings
    // that to 0 to 3.
    const Size size = input->size();
    const Point2d corners[4] = {Point2d(0, 0), Point2d(size.width, 0), Point2d(size.width, size.height),
                                Point2d(0, size.height)};
    Point2d mapped[4];
    for (int k = 0; k < 4; ++k) {
        mapped[k] = corners[k];
        mapped[k].transform(*m);
    }
    double minX = mapped[0].x, minY = mapped[0].y;
    for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, mapped[k].x);
        minY = std::min(minY, mapped[k].y);
    }
    const Matrix2d placed = Matrix2d::product(Matrix2d(Vector2d(-minX, -minY)), *m);
    Offset rounded[4];
    for (int k = 0; k < 4; ++k) {
        mapped[k] = corners[k];
        mapped[k].transform(placed);
        rounded[k] = Offset(roundToInt(mapped[k].x), roundToInt(mapped[k].y));
    }
    BoundingBox bounds;
    bounds.setToPoints(4, rounded);
    outputSize_ = bounds.size();
    // Built from the unrounded corners, so rounding the output size to whole pixels does not
    // distort the mapping back to the source.
    toSource_ = frameToFrame(mapped[0], mapped[1] - mapped[0], mapped[3] - mapped[0], Point2d(0, 0),
                             Vector2d(size.width, 0), Vector2d(0, size.height));
    std::unique_ptr<DataModel> model(input->dataModel().clone());
    rowBytes_ = Imbra::rowBytes(outputSize_.width, model->dataType());
    // The fill is brought through the input's own conversions, so that it matches the model in
    // which the rows arrive.
    if (ImageFilter* filter = dynamic_cast<ImageFilter*>(input))
        filter->convertPixel(fill);
    image_.reset(new Image(size, *model, fill, DataModel::TileChosenByImageAlternate));
    // This drains the input into the image. Nothing below uses input again, and no pointer to it
    // is kept.
    image_->paste(input, Offset(0, 0), false);
    copier_.reset(newPixelCopier(model->dataType(), false, nullptr));
    // The output's width, turned into source directions, shows which tiles a row crosses. A mainly
    // horizontal walk needs one tile per column, a mainly vertical one a tile per row. A slanted
    // walk gets twice as many, since it can drift into the neighbouring line of tiles.
    Vector2d across(outputSize_.width, 0);
    across.transform(toSource_);
    int tileRows = 0, tileColumns = 0;
    image_->tileGrid(tileRows, tileColumns);
    int slots;
    if (std::fabs(across.y) < std::fabs(across.x))
        slots = across.y != 0 ? 2 * tileColumns : tileColumns;
    else
        slots = across.x != 0 ? 2 * tileRows : tileRows;
    context_ = new DirectTileContextImp(static_cast<TiledImage*>(image_->imp()), std::max(slots, 1));
    maxX_ = size.width - 1;
    maxY_ = size.height - 1;
    // Replaces the value set in the initializer list, which was the fill before its conversion.
    fill_ = image_->clearColor();
    Point2d s(0, 1), e(outputSize_.width - 1, 1);
    s.transform(toSource_);
    e.transform(toSource_);
    // Keeps the divisions below defined when the rounded output has no width.
    const int width = std::max(outputSize_.width, 1);
    const int stepX = roundToInt((e.x - s.x) / width * 65536);
    const int stepY = roundToInt((e.y - s.y) / width * 65536);
    // Sign and size of the steps are kept apart, so that the fractions stay non-negative and a
    // walk to the left cuts off just like one to the right. A step of -32768 becomes direction -1
    // and size 32768, and index 3 then lies one pixel to the left.
    directionX_ = stepX < 0 ? -1 : 1;
    directionY_ = stepY < 0 ? -1 : 1;
    stepX_ = std::abs(stepX);
    stepY_ = std::abs(stepY);
}

// The context works on the tiles of image_, so it is deleted here, before the members are
// destroyed.
NearestNeighborRotate::~NearestNeighborRotate() { delete context_; }

bool NearestNeighborRotate::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = outputSize_.width;
    return true;
}

void NearestNeighborRotate::walkPosition(int64_t k, int& px, int& py) const
{
    // k is 64 bits wide because the product outgrows an int: index 40000 with a step of one pixel
    // is already 40000 * 65536.
    px = x_ + directionX_ * static_cast<int>(k * stepX_ / 65536);
    py = y_ + directionY_ * static_cast<int>(k * stepY_ / 65536);
}

void NearestNeighborRotate::mapPoint(Offset& point) const
{
    // toSource_ leads from output to source, so its inverse gives the output position.
    Matrix2d toOutput;
    toSource_.inverse(toOutput);
    Point2d p(point.x, point.y);
    p.transform(toOutput);
    point = Offset(roundToInt(p.x), roundToInt(p.y));
}

// The pixels a row's walk finds inside the image are contiguous, so the
// first and last of them bound the copied run; the rest is fill.
void NearestNeighborRotate::getNextRow(DataBuffer& buffer)
{
    if (rowsRemaining() < 1)
        return;
    Point2d p(0, row_);
    p.transform(toSource_);
    x_ = roundToInt(p.x);
    y_ = roundToInt(p.y);
    fractionX_ = fractionY_ = 0;
    const int width = outputSize_.width;
    uint8_t* out = buffer.data();
    first_ = 0;
    last_ = -1;
    int px, py;
    // Each coordinate moves in only one direction along a row, so the walk enters and leaves the
    // image at most once. Searching from both ends is therefore enough, and last_ stays -1 when
    // the row misses the image.
    for (int k = 0; k < width; ++k) {
        walkPosition(k, px, py);
        if (inside(px, py)) {
            first_ = k;
            last_ = k;
            break;
        }
    }
    if (last_ >= 0)
        for (int k = width - 1; k > first_; --k) {
            walkPosition(k, px, py);
            if (inside(px, py)) {
                last_ = k;
                break;
            }
        }
    const int dataType = image_->dataModel().dataType();
    // Returning early still has to count the row, or rowsRemaining would never reach 0.
    if (dataType == DataModel::OneTwentyEightBit) {
        ++row_;
        return;
    }
    // The whole row is filled first; the loop below then overwrites only the run from first_ to
    // last_.
    copier_->fill(out, 0, fill_, width);
    if (last_ < 0) {
        ++row_;
        return;
    }
    // The results overwrite the members they are computed from. This works because px depends only
    // on x_ and py only on y_. From here on x_ and y_ are the position of first_, so walkPosition
    // must not be called again for this row.
    walkPosition(first_, x_, y_);
    // The remainder of the same product, so that stepping goes on exactly where walkPosition would
    // be. With first_ 3 and a step of 50000 the product is 150000: two whole pixels and a fraction
    // of 18928.
    fractionX_ = static_cast<int>((static_cast<int64_t>(first_) * stepX_) % 65536);
    fractionY_ = static_cast<int>((static_cast<int64_t>(first_) * stepY_) % 65536);
    for (int i = first_; i <= last_; ++i) {
        switch (dataType) {
        case DataModel::OneBit:
            // Both cases write the bit, because the fill may have left it set.
            if (context_->get1Bit(x_, y_))
                out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
            else
                out[i >> 3] &= static_cast<uint8_t>(~(0x80 >> (i & 7)));
            break;
        case DataModel::EightBit:
            out[i] = context_->get8Bit(x_, y_);
            break;
        case DataModel::SixteenBit: {
            const uint16_t v = context_->get16Bit(x_, y_);
            std::memcpy(out + 2 * static_cast<size_t>(i), &v, 2);
            break;
        }
        case DataModel::ThirtyTwoBit: {
            const uint32_t v = context_->get32Bit(x_, y_);
            std::memcpy(out + 4 * static_cast<size_t>(i), &v, 4);
            break;
        }
        default: {
            const uint64_t v = context_->get64Bit(x_, y_);
            std::memcpy(out + 8 * static_cast<size_t>(i), &v, 8);
            break;
        }
        }
        fractionX_ += stepX_;
        // A loop and not a single test, since a step may span several source pixels: a step of
        // 150000 carries twice and leaves 18928.
        while (fractionX_ >= 65536) {
            fractionX_ -= 65536;
            x_ += directionX_;
        }
        fractionY_ += stepY_;
        while (fractionY_ >= 65536) {
            fractionY_ -= 65536;
            y_ += directionY_;
        }
    }
    ++row_;
}

} // namespace Imbra
