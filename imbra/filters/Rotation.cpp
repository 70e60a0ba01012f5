/*
 * Turns an image by pulling rows through a chain of three shear stages and cutting each finished
 * row down to a window. Rotate builds the chain in its constructor and records the stage sizes,
 * from which throughStages predicts where a point ends up. When a step of the building fails, the
 * filter stays unconnected and getNextRow does nothing. OrientedRotate converts its input, writes
 * it into an image in a chosen order and rotates what it reads back, while newMatrixRotation
 * splits a matrix into an orientation and a remaining angle.
 */
#include "imbra/filters/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/Orientation.h"
#include "imbra/filters/Warp.h"
#include "imbra/filters/XShear.h"
#include "imbra/filters/YShear.h"
#include "imbra/image/FastCopy.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"

namespace Imbra {

namespace {

// Above this a Y shear's ring of rows goes through a tiled image instead.
const int64_t MaximumRingBytes = 78643200;

// Lets a stage convert fill before the next stage is built with it; a stage that is no ImageFilter
// leaves it unchanged.
void passFill(RowProviderInterface* stage, ImagePixel& fill)
{
    if (ImageFilter* filter = dynamic_cast<ImageFilter*>(stage))
        filter->convertPixel(fill);
}

// Coordinates within rounding noise of a whole number count as that
// number, so that factors such as -tan(pi / 4) = -0.9999999999999999 do not
// widen the crop by a pixel.
double whole(double v, int mode)
{
    // The snap comes before truncation and applies in mode 0 too: 4.9999999999 counts as 5 instead
    // of being cut to 4.
    const double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) < 1e-9)
        v = nearest;
    if (mode == 1)
        return std::trunc(v);
    // Halves go up, below zero as well: 2.5 gives 3 and -2.5 gives -2.
    if (mode == 2)
        return std::floor(v + 0.5);
    return v;
}

} // namespace

// The shears x -= tan(a / 2) y, y += sin(a) x, x -= tan(a / 2) y multiply out to the rotation, so
// the first and third stages share xFactor_. The maxima start below the minima, which makes the
// window empty until build sets it.
Rotate::Rotate(RowProviderInterface* input, const double* angle, ImagePixel fill, bool rounded, bool keepTransparency,
               bool keepDataModel)
    : angle_(*angle),
      connected_(false),
      rowsRemaining_(0),
      input_(nullptr),
      minX_(0),
      minY_(0),
      maxX_(-1),
      maxY_(-1),
      bytesPerPixel_(0),
      xFactor_(-std::tan(*angle * 0.5)),
      yFactor_(std::sin(*angle)),
      copyOffset_(0),
      copyBytes_(0)
{
    build(input, fill, rounded, keepTransparency, keepDataModel);
}

Rotate::~Rotate() = default;

void Rotate::build(RowProviderInterface* input, ImagePixel fill, bool rounded, bool keepTransparency,
                   bool keepDataModel)
{
    inputSize_ = input->size();
    RowProviderInterface* first = newXShear(input, &xFactor_, fill, rounded, keepTransparency, keepDataModel);
    if (!first) {
        // The rotation owns its input whether or not a chain can be built.
        delete input;
        return;
    }
    // From here on a unique_ptr holds the newest stage, so an early return deletes it.
    std::unique_ptr<RowProviderInterface> firstOwner(first);
    firstShearSize_ = first->size();
    passFill(first, fill);

    // A sheared row draws on as many input rows as the shear spans across the width: factor 0.5
    // and width 1001 need 500 + 1 = 501 rows.
    const int64_t ringRows = static_cast<int64_t>(std::ceil(std::fabs(yFactor_) * (firstShearSize_.width - 1))) + 1;
    const int64_t ringBytes = static_cast<int64_t>(first->rowBytes()) * ringRows;
    RowProviderInterface* second = nullptr;
    bool tiled = keepDataModel || ringBytes > MaximumRingBytes;
    if (!tiled) {
        // The ring shear takes the negated factor and the tiled shear the plain one; throughStages
        // negates it in the same way for its bottom-up measure.
        const double negated = -yFactor_;
        // The fallback below reuses first, so it relies on newYShear leaving first alone when it
        // returns null.
        second = newYShear(first, &negated, fill, rounded, keepTransparency);
        // Kinds the ring cannot carry are sheared through a tiled image.
        tiled = second == nullptr;
    }
    if (tiled)
        second = new TiledYShear(first, &yFactor_, fill, keepTransparency, keepDataModel);
    firstOwner.release();
    std::unique_ptr<RowProviderInterface> secondOwner(second);
    if (!second->isValid())
        return;
    // throughStages reads this size and firstShearSize_, so both must be set before the corners
    // are mapped.
    yShearSize_ = second->size();
    passFill(second, fill);

    RowProviderInterface* third = newXShear(second, &xFactor_, fill, rounded, keepTransparency, keepDataModel);
    if (!third)
        return;
    secondOwner.release();
    std::unique_ptr<RowProviderInterface> thirdOwner(third);
    const Size thirdSize = third->size();

    // The tiled path outputs the whole third stage; only the ring path is cropped to the mapped
    // corners.
    if (tiled) {
        minX_ = 0;
        minY_ = 0;
        maxX_ = thirdSize.width - 1;
        maxY_ = thirdSize.height - 1;
    } else {
        const Point2d corners[4] = {Point2d(0, 0), Point2d(inputSize_.width - 1, 0),
                                    Point2d(inputSize_.width - 1, inputSize_.height - 1),
                                    Point2d(0, inputSize_.height - 1)};
        for (int k = 0; k < 4; ++k) {
            // Truncated positions set the low edges and rounded ones the high edges, so a corner
            // that ends at 10.6 widens the window to take in both 10 and 11.
            const Point2d low = throughStages(corners[k], Whole::Truncate);
            const Point2d high = throughStages(corners[k], Whole::Round);
            const int lx = static_cast<int>(low.x), ly = static_cast<int>(low.y);
            const int hx = static_cast<int>(high.x), hy = static_cast<int>(high.y);
            minX_ = k == 0 ? lx : std::min(minX_, lx);
            minY_ = k == 0 ? ly : std::min(minY_, ly);
            maxX_ = k == 0 ? hx : std::max(maxX_, hx);
            maxY_ = k == 0 ? hy : std::max(maxY_, hy);
        }
        // The window never reaches beyond the sheared rows.
        minX_ = std::max(minX_, 0);
        minY_ = std::max(minY_, 0);
        maxX_ = std::min(maxX_, thirdSize.width - 1);
        maxY_ = std::min(maxY_, thirdSize.height - 1);
    }
    // A window clamped to nothing gives size 0 instead of a negative one.
    outputSize_ = Size(std::max(maxX_ - minX_ + 1, 0), std::max(maxY_ - minY_ + 1, 0));
    RowProviderInterface* connected = thirdOwner.release();
    // If connecting fails, the chain still belongs to this method and is deleted here.
    if (!connectInput(connected)) {
        delete connected;
        return;
    }
    connected_ = true;
    input_ = connected;
    init(outputSize_, third->dataModel());
    // Both stages skip the same rows: the shift in the third depends on its row number, so it has
    // to advance together with the Y stage.
    if (minY_ > 0) {
        if (ShearInterface* y = dynamic_cast<ShearInterface*>(second))
            y->skipRows(minY_);
        if (ShearInterface* x = dynamic_cast<ShearInterface*>(third))
            x->skipRows(minY_);
    }
    rowBuffer_.resize(third->rowBytes());
    // The crop counts in whole bytes, so the model needs at least 8 bits per pixel. With 4 bytes
    // per pixel and minX_ = 3, copying starts at byte 12.
    bytesPerPixel_ = bitsPerPixelOf(third->dataModel().dataType()) / 8;
    rowsRemaining_ = outputSize_.height;
    copyOffset_ = minX_ * bytesPerPixel_;
    copyBytes_ = outputSize_.width * bytesPerPixel_;
}

// With a negative factor an X stage keeps its last row in place and moves the others right, so
// positions stay at 0 or above: factor -0.5 and height 5 move row 0 by 2 and row 4 by 0.
Point2d Rotate::throughStages(Point2d p, Whole mode) const
{
    const int m = mode == Whole::None ? 0 : mode == Whole::Truncate ? 1 : 2;
    const int h = inputSize_.height;
    // First X stage, block height h.
    p.x += xFactor_ >= 0 ? xFactor_ * p.y : xFactor_ * (p.y - h + 1);
    p.x = whole(p.x, m);
    // Y stage on the first stage's block, in the column-wise geometry.
    const int w = firstShearSize_.width;
    const double d = -yFactor_;
    // u counts upwards from the bottom, and top - u turns it back into a row. With h = 5, w = 9
    // and yFactor_ = 0.5, top is 8: point (0, 0) has u = 8 and lands on row 0, while (8, 0) has u
    // = 4 and lands on row 4.
    const double u = (h - 1 - p.y) + d * (d < 0 ? p.x - w + 1 : p.x);
    const double top = std::ceil(h - 1 + std::fabs(yFactor_) * (w - 1));
    p.y = whole(top - u, m);
    // Second X stage, block height of the Y stage's output.
    const int h2 = yShearSize_.height;
    p.x += xFactor_ >= 0 ? xFactor_ * p.y : xFactor_ * (p.y - h2 + 1);
    p.x = whole(p.x, m);
    return p;
}

// Subtracting the window's corner gives output coordinates. Nothing is clamped, so a point outside
// the window comes out negative or beyond the far edge.
void Rotate::mapPoint(Point2d& point) const
{
    const Point2d p = throughStages(point, Whole::None);
    point.x = p.x - minX_;
    point.y = p.y - minY_;
}

void Rotate::mapPoint(Offset& point) const
{
    Point2d p(point.x, point.y);
    mapPoint(p);
    // The cast cuts toward zero, so -0.5 becomes 0.
    point.x = static_cast<int>(p.x);
    point.y = static_cast<int>(p.y);
}

void Rotate::getNextRow(DataBuffer& row)
{
    if (!connected_ || rowsRemaining_ < 1)
        return;
    // Reads a full row of the third stage and crops in the copy; row needs room for copyBytes_
    // bytes.
    input_->getNextRow(rowBuffer_);
    fastCopy(row.data(), rowBuffer_.data() + copyOffset_, copyBytes_);
    --rowsRemaining_;
}

ConvertModel::ConvertModel(RowProviderInterface* input, bool keepTransparency) : input_(nullptr)
{
    const DataModel& model = input->dataModel();
    bool connected = false;
    switch (model.dataModelType()) {
    case DataModel::KindBitonal:
        connected = connectInput(input, RgbGrayModel());
        break;
    case DataModel::KindGray: {
        bool transparentLevel = false;
        // Looks for a level whose value is 0; if there is one and keepTransparency is set, the
        // input goes to RgbModel instead of gray. Other gray model classes have no levels to test
        // here and stay gray.
        if (const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&model))
            for (int v = 0; v < 256 && !transparentLevel; ++v)
                transparentLevel = gray->level(v) == 0;
        if (keepTransparency && transparentLevel)
            connected = connectInput(input, RgbModel());
        else
            connected = connectInput(input, RgbGrayModel());
        break;
    }
    case DataModel::KindRgb:
    case DataModel::KindPalette:
        connected = connectInput(input, RgbModel());
        break;
    default:
        connected = connectInput(input);
        break;
    }
    if (!connected)
        return;
    // The parameter input hides the method of that name, hence this->.
    input_ = this->input(0);
    init(input_->size());
}

void ConvertModel::getNextRow(DataBuffer& row)
{
    if (input_)
        input_->getNextRow(row);
}

int ConvertModel::rowsRemaining() { return input_ ? input_->rowsRemaining() : 0; }

OrientedRotate::OrientedRotate(RowProviderInterface* input, int orientation, const double* angle, ImagePixel fill,
                               bool rounded, bool keepTransparency, bool keepDataModel)
    : angle_(*angle), rowsRemaining_(0), input_(nullptr), rotation_(nullptr), fill_(fill)
{
    ConvertModel* converted = new ConvertModel(input, keepTransparency);
    if (!converted->isValid()) {
        delete converted;
        return;
    }
    // The rotation is built with this fill, so it must be in the converted model by then.
    converted->convertPixel(fill);
    fill_ = fill;
    // Writing through the order that undoes an orientation produces it;
    // 5 and 6 undo each other.
    const int writeOrder = orientation == 5 ? 6 : orientation == 6 ? 5 : orientation;
    DeadmanImageRowProvider* reader = nullptr;
    try {
        const Size size = converted->size();
        if (size.width < 1 || size.height < 1) {
            delete converted;
            return;
        }
        Image* image = new Image(converted, writeOrder, DataModel::TileChosenByImageAlternate);
        reader = new DeadmanImageRowProvider(image);
    } catch (IMBRAException* e) {
        // The exception arrives as a pointer, so the handler has to delete it.
        delete e;
        return;
    }
    if (!reader->isValid()) {
        delete reader;
        return;
    }
    rotation_ = new Rotate(reader, &angle_, fill_, rounded, keepTransparency, keepDataModel);
    RowProviderInterface* connected = rotation_;
    if (!rotation_->isValid() || !connectInput(connected)) {
        delete rotation_;
        // With rotation_ null, convertPixel and mapPoint leave their arguments unchanged.
        rotation_ = nullptr;
        return;
    }
    input_ = rotation_;
    init(rotation_->size());
    rowsRemaining_ = rotation_->rowsRemaining();
}

void OrientedRotate::getNextRow(DataBuffer& row)
{
    if (!input_ || rowsRemaining_ < 1)
        return;
    input_->getNextRow(row);
    --rowsRemaining_;
}

void OrientedRotate::convertPixel(ImagePixel& pixel)
{
    if (rotation_)
        rotation_->convertPixel(pixel);
}

void OrientedRotate::mapPoint(Point2d& point) const
{
    if (rotation_)
        rotation_->mapPoint(point);
}

void OrientedRotate::mapPoint(Offset& point) const
{
    if (rotation_)
        rotation_->mapPoint(point);
}

RowProviderInterface* newMatrixRotation(RowProviderInterface* input, const Matrix2d* m, ImagePixel fill, bool rounded,
                                        bool keepTransparency, bool keepDataModel)
{
    int code = 0;
    double angle = 0;
    // m is read before input is checked, so it must point to a matrix even when input is null.
    orientationFromMatrix(*m, code, angle);
    if (!input || !input->isValid())
        return input;
    RowProviderInterface* oriented = code != 0 ? new Orient(input, code) : input;
    // An invalid Orient goes back to the caller, who has to test isValid.
    if (!oriented->isValid())
        return oriented;
    return new Rotate(oriented, &angle, fill, rounded, keepTransparency, keepDataModel);
}

} // namespace Imbra
