/*
 * Turns a placement, held as an origin and two axis vectors, into a chain of row providers that
 * delivers the output raster. The setters change the frame alone; a builder then calls plan(),
 * which splits the axes into one of eight orientations and a residual angle and works out the
 * source box, its resampled size and the output's offset in it. The rows are brought to that size,
 * and finish() adds the turn and the fitting into the output. Skewed frames and outputs with a
 * side of 2 or less go to warp() instead. A builder whose later stage fails deletes the chain it
 * holds and returns null.
 */
#include "imbra/filters/ImagePlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/filters/BoxAlignment.h"
#include "imbra/filters/ImageFilter.h"
#include "imbra/filters/Orientation.h"
#include "imbra/filters/ResampleFilter.h"
#include "imbra/filters/Rotation.h"
#include "imbra/filters/Scale.h"
#include "imbra/filters/TransformValues.h"
#include "imbra/filters/Warp.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/StaticImage.h"

namespace Imbra {

namespace {

const double kPi = 3.14159265358979323846;

// The comparison is exact, so an axis that went through rotateAxes() can miss by a rounding error
// and count as turned. Where a tolerance is wanted, tilt() gives the angle itself, in radians.
bool liesOnAxis(const Vector2d& v)
{
    Vector2d snapped;
    v.snapToAxis(snapped);
    return snapped.angleBetween(v) == 0.0;
}

double tilt(const Vector2d& v)
{
    Vector2d snapped;
    v.snapToAxis(snapped);
    return snapped.angleBetween(v);
}

// The descriptor of an image whose file offers reduced resolutions.
FileReadDescriptorImp* subSampledDescriptor(const Image& image)
{
    FileReadDescriptor* descriptor = image.fileReadDescriptor();
    if (!descriptor)
        return nullptr;
    FileReadDescriptorImp* imp = dynamic_cast<FileReadDescriptorImp*>(descriptor->imp());
    return imp && imp->supportsReadMode(FileReadDescriptorRep::ReducedResolutions) ? imp : nullptr;
}

// The region read at the reduced resolution nearest in width to the
// target (the larger one on a tie), with the image's gray levels; null
// when the file gives no valid reader.
RowProviderInterface* subSampledReader(const Image& image, FileReadDescriptorImp* descriptor, const Size& region,
                                       const Offset& first, const Size& target)
{
    Size exact, larger;
    if (!descriptor->selectSubSampling(region, target, exact, larger))
        return nullptr;
    // Widths alone decide: for a target of 300, an exact width of 250 and a larger one of 400 are
    // 50 and 100 away, so exact is taken.
    const Size chosen =
        std::abs(exact.width - target.width) < std::abs(larger.width - target.width) ? exact : larger;
    RowProviderInterface* reader = descriptor->newSubSampledRowProvider(region, first, chosen);
    if (!reader)
        return nullptr;
    // An invalid reader is deleted here, so callers see just null and fall back on the image's own
    // rows.
    if (!reader->isValid()) {
        delete reader;
        return nullptr;
    }
    const RgbGrayModel* levels = dynamic_cast<const RgbGrayModel*>(&image.dataModel());
    RgbGrayModel* gray = const_cast<RgbGrayModel*>(dynamic_cast<const RgbGrayModel*>(&reader->dataModel()));
    if (levels && gray)
        for (int v = 0; v < 256; ++v)
            gray->setLevel(v, levels->level(v));
    return reader;
}

} // namespace

// A box of the source in orientation q, in the stored image's
// coordinates.
BoundingBox storedRegion(const BoundingBox& b, int q, int W, int H)
{
    // Boxes include both corners, hence the - 1 in each mirrored bound: with W = 100 and q = 1,
    // columns 10 to 19 become 80 to 89. From q = 4 on, x and y are exchanged, so the box's x range
    // is checked against H and its y range against W.
    switch (q) {
    case 1: return BoundingBox(W - b.maxX - 1, b.minY, W - b.minX - 1, b.maxY);
    case 2: return BoundingBox(b.minX, H - b.maxY - 1, b.maxX, H - b.minY - 1);
    case 3: return BoundingBox(W - b.maxX - 1, H - b.maxY - 1, W - b.minX - 1, H - b.minY - 1);
    case 4: return BoundingBox(b.minY, b.minX, b.maxY, b.maxX);
    case 5: return BoundingBox(W - b.maxY - 1, b.minX, W - b.minY - 1, b.maxX);
    case 6: return BoundingBox(b.minY, H - b.maxX - 1, b.maxY, H - b.minX - 1);
    case 7: return BoundingBox(W - b.maxY - 1, H - b.maxX - 1, W - b.minY - 1, H - b.minX - 1);
    default: return b;
    }
}

// The result of plan(), which finish() and the builders read. Lengths here are in the oriented
// source, after mirroring and exchange of sides but before the residual rotation.
struct ImagePlacement::Plan {
    int q = 0;
    double theta = 0;
    // Output pixels per source pixel along the oriented x and y.
    double kx = 1, ky = 1;
    // The output's corner (0, 0) in the resampled oriented source, before rounding and before the
    // box is cut out.
    Point2d s;
    BoundingBox box;
    Size oriented;
    int u = 0, v = 0;
    // The same corner in whole pixels, relative to the resampled box; negative when the output
    // starts outside it.
    Offset S;
};

// The image is kept as a plain pointer and must not be null. The axes start as the source's own
// width and height, so the placement begins at scale 1 without a turn.
ImagePlacement::ImagePlacement(Image* image, const Size& outputSize)
    : image_(image),
      fill_(image->clearColor()),
      xAxis_(image->size().width, 0),
      yAxis_(0, image->size().height),
      sourceSize_(image->size()),
      outputSize_(outputSize),
      fillSet_(false),
      keepTransparency_(false),
      keepDataModel_(false)
{
    extent_.set(Offset(0, 0), sourceSize_);
}

// Without an image, just the builders that take input rows can give a chain; those that read the
// image return null.
ImagePlacement::ImagePlacement(const Size& sourceSize, ImagePixel fill, const Size& outputSize)
    : image_(nullptr),
      fill_(fill),
      xAxis_(sourceSize.width, 0),
      yAxis_(0, sourceSize.height),
      sourceSize_(sourceSize),
      outputSize_(outputSize),
      fillSet_(false),
      keepTransparency_(false),
      keepDataModel_(false)
{
    extent_.set(Offset(0, 0), sourceSize_);
}

void ImagePlacement::translate(double dx, double dy)
{
    origin_.x += dx;
    origin_.y += dy;
}

void ImagePlacement::setFrame(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis)
{
    origin_ = origin;
    xAxis_ = xAxis;
    yAxis_ = yAxis;
}

// Marking the fill as set lets newRowProvider() translate an RGBA fill into a palette index; the
// clear colour from the constructor is left as it is.
void ImagePlacement::setFillPixel(ImagePixel fill)
{
    fill_ = fill;
    fillSet_ = true;
}

void ImagePlacement::rotateAxes(double angle)
{
    xAxis_.rotate(angle);
    yAxis_.rotate(angle);
}

void ImagePlacement::rotateQuarterTurns(int n)
{
    // The double remainder brings negative counts into 0 to 3, so n = -2 gives 2. A half turn is
    // done by negation, which adds no rounding error as a rotation by pi would.
    if (((n % 4) + 4) % 4 == 2) {
        xAxis_.negate();
        yAxis_.negate();
        return;
    }
    rotateAxes(n * kPi / 2);
}

// Unlike rotateQuarterTurns(), this sets the direction outright, and n = 5 equals n = 1. Just the
// axis lengths survive: the y axis is put a quarter turn from the x axis, which drops earlier
// mirroring or skew. Negative counts change nothing.
void ImagePlacement::setQuarterTurns(int n)
{
    if (n < 0)
        return;
    const double lx = xAxis_.length(), ly = yAxis_.length();
    switch (n % 4) {
    case 0:
        xAxis_.set(lx, 0);
        yAxis_.set(0, ly);
        break;
    case 1:
        xAxis_.set(0, lx);
        yAxis_.set(-ly, 0);
        break;
    case 2:
        xAxis_.set(-lx, 0);
        yAxis_.set(0, -ly);
        break;
    default:
        xAxis_.set(0, -lx);
        yAxis_.set(ly, 0);
        break;
    }
}

// The frame is first laid back on the axes, so repeated calls do not add up; mirroring and skew
// are lost.
void ImagePlacement::setRotation(double angle)
{
    const double lx = xAxis_.length(), ly = yAxis_.length();
    xAxis_.set(lx, 0);
    yAxis_.set(0, ly);
    rotateAxes(angle);
}

void ImagePlacement::setAxisLengths(double lx, double ly)
{
    xAxis_.normalize();
    xAxis_ *= lx;
    yAxis_.normalize();
    yAxis_ *= ly;
}

// The origin stays, so the image grows or shrinks from its corner (0, 0), not from its centre.
void ImagePlacement::scaleAxes(double f)
{
    xAxis_ *= f;
    yAxis_ *= f;
}

void ImagePlacement::limitExtent(const Offset& origin, const Size& size)
{
    BoundingBox limit;
    limit.set(origin, size);
    BoundingBox both;
    // Limits add up, since each call intersects with the previous extent. One that misses the
    // extent altogether is ignored rather than leaving an empty box.
    if (extent_.intersection(limit, both))
        extent_ = both;
}

// Maps the source rectangle onto the frame. With a source of 100 by 50, axes (200, 0) and (0, 100)
// and origin (10, 20), the point (50, 25) goes to (110, 70).
Matrix2d ImagePlacement::toMatrix() const
{
    return frameToFrame(Point2d(0, 0), Vector2d(sourceSize_.width, 0), Vector2d(0, sourceSize_.height), origin_,
                        xAxis_, yAxis_);
}

Point2d ImagePlacement::mapPoint(const Point2d& point) const
{
    Point2d p = point;
    p.transform(toMatrix());
    return p;
}

bool ImagePlacement::isSkewed() const
{
    Vector2d e;
    xAxis_.perpendicular(e);
    e.normalize();
    e *= yAxis_.length();
    // A mirrored y axis is compared with the perpendicular on its own side; otherwise a plain flip
    // would look like a large skew.
    if (yAxis_.dot(e) < 0)
        e.negate();
    const Vector2d d = yAxis_ - e;
    // Both limits must be passed: more than one pixel at the end of the y axis and about half a
    // degree. A y axis of 1000 pixels that is 0.4 degrees off misses by 7 pixels, yet is still
    // treated as square.
    return d.length() > 1 && std::fabs(xAxis_.angleBetween(yAxis_) - kPi / 2) > 0.0087222;
}

// Orientation, residual angle, the part of the source the output needs,
// its resampled size and where the output's corner lies in it. With
// wholeSource the whole source is resampled, whatever part is visible.
bool ImagePlacement::plan(Plan& p, bool wholeSource, bool elongated) const
{
    // Callers have already turned away outputs with a side of 2 or less, so the divisions by
    // outputSize_.width - 1 below are sound.
    orientationFromAxes(xAxis_, yAxis_, p.q, p.theta);
    // An elongated output whose far end the residual angle moves by less
    // than a few pixels is not rotated.
    if (elongated && p.theta != 0) {
        Vector2d Q(outputSize_.width - 1, 0);
        Q.rotate(-p.theta);
        const double gap = std::hypot(Q.x - (outputSize_.width - 1), Q.y);
        if (gap < 5 && Q.y / (outputSize_.width - 1) < 0.001)
            p.theta = 0;
    }
    const int W = sourceSize_.width, H = sourceSize_.height;
    if (W < 1 || H < 1)
        return false;
    // A and B are the output's edges and V its corner seen from the placement's origin. Turning
    // them by -theta moves the output into the frame where the source lies upright, so the source
    // itself needs no turning.
    Vector2d A(outputSize_.width - 1, 0), B(0, outputSize_.height - 1), V(-origin_.x, -origin_.y);
    if (p.theta != 0) {
        A.rotate(-p.theta);
        B.rotate(-p.theta);
        V.rotate(-p.theta);
    }
    p.s = Point2d(V.x, V.y);
    const bool exchanged = p.q >= 4;
    p.oriented = exchanged ? Size(H, W) : Size(W, H);
    // With exchanged sides the oriented x runs along the stored y axis, so its scale comes from
    // the y axis and H.
    p.kx = exchanged ? yAxis_.length() / H : xAxis_.length() / W;
    p.ky = exchanged ? xAxis_.length() / W : yAxis_.length() / H;
    const double ow = p.oriented.width * p.kx, oh = p.oriented.height * p.ky;
    // A mirrored source extends from the origin towards negative coordinates. Adding its full
    // scaled size measures s from the corner with the smallest coordinates, as for an unmirrored
    // one.
    switch (p.q) {
    case 1: case 6: p.s.x += ow; break;
    case 2: case 5: p.s.y += oh; break;
    case 3: case 7: p.s.x += ow; p.s.y += oh; break;
    default: break;
    }
    const double sx = 1 / p.kx, sy = 1 / p.ky;
    if (W > 1 || H > 1) {
        // The output's four corners in source pixels; clipping this quadrilateral to the source
        // finds the part that is visible. An output that misses the source ends here.
        const Point2d corners[4] = {Point2d(p.s.x * sx, p.s.y * sy), Point2d((p.s.x + A.x) * sx, (p.s.y + A.y) * sy),
                                    Point2d((p.s.x + A.x + B.x) * sx, (p.s.y + A.y + B.y) * sy),
                                    Point2d((p.s.x + B.x) * sx, (p.s.y + B.y) * sy)};
        const BoundingBox source(0, 0, p.oriented.width - 1, p.oriented.height - 1);
        if (!source.clipPolygon(4, corners, p.box))
            return false;
    } else {
        // A source of one pixel is not clipped. When the image is read, extent_ cuts this box back
        // to that pixel, which then paints the whole output.
        p.box = BoundingBox(0, 0, 1, 1);
    }
    if (wholeSource)
        p.box = BoundingBox(0, 0, p.oriented.width - 1, p.oriented.height - 1);
    const Size b = p.box.size();
    const double uw = b.width * p.kx, vh = b.height * p.ky;
    // Rounded up so that a partly covered pixel is kept: 10 source pixels at scale 0.25 need 2.5,
    // so 3. Saturation holds huge values at the int limit until tooBig is tested on the unrounded
    // ones.
    p.u = saturatingCeil(uw);
    p.v = saturatingCeil(vh);
    if (p.u < 1 || p.v < 1)
        return false;
    // An unturned placement with its origin at x = 5 has s.x = -5 and box.minX = 0, so S.x = -5:
    // the output begins 5 pixels left of the image, a margin that takes the fill.
    p.S = Offset(roundToInt(p.s.x - p.box.minX * p.kx), roundToInt(p.s.y - p.box.minY * p.ky));
    if (elongated) {
        const Offset N(saturatingFloor(p.s.x - roundToInt(p.box.minX * p.kx)),
                       saturatingFloor(p.s.y - roundToInt(p.box.minY * p.ky)));
        // Nearly level strips snap small offsets to 0. With box.minX = 0 and s.x = 1.6, S.x is 2
        // and N.x is 1, so S.x becomes 0 and the strip is not shifted.
        if (tilt(xAxis_) <= 0.01) {
            if (absInt(p.S.x) >= absInt(N.x))
                p.S.x = absInt(N.x) < 2 ? 0 : N.x;
            if (absInt(p.S.y) >= absInt(N.y))
                p.S.y = absInt(N.y) < 2 ? 0 : N.y;
        } else {
            p.S = N;
        }
    }
    const bool tooBig = uw > 2147483647.0 || vh > 2147483647.0;
    Vector2d snapped;
    xAxis_.snapToAxis(snapped);
    const bool alongX = std::fabs(snapped.y) < std::fabs(snapped.x);
    const int ow2 = outputSize_.width, oh2 = outputSize_.height;
    // Here a single source pixel is wider and higher than 1.5 times the output, so resampling at
    // full size would cost far more rows than are shown.
    const bool cap = alongX ? p.kx > 1.5 * ow2 && p.ky > 1.5 * oh2 : p.kx > 1.5 * oh2 && p.ky > 1.5 * ow2;
    if (cap) {
        // Sizes in 64 bits: the reduced side never exceeds twice the output.
        int64_t u2, v2;
        if (ow2 > oh2) {
            u2 = 2 * static_cast<int64_t>(ow2);
            v2 = static_cast<int64_t>(static_cast<double>(p.v) * u2 / p.u);
        } else {
            // For an output of 100 by 100 and u = v = 10000, v2 is 200 and u2 follows the
            // proportion to 200 as well.
            v2 = 2 * static_cast<int64_t>(oh2);
            u2 = static_cast<int64_t>(static_cast<double>(p.u) * v2 / p.v);
        }
        if (u2 < 1 || v2 < 1 || u2 > INT32_MAX || v2 > INT32_MAX)
            return false;
        // When u or v is beyond the int range, the offset is not scaled but set to a quarter of
        // the surplus: 200 against 100 gives 25. Otherwise it shrinks with the size, so 3000 of
        // 10000 becomes 60 of 200.
        if (tooBig)
            p.S = Offset(static_cast<int>((u2 - ow2) / 2) >> 1, static_cast<int>((v2 - oh2) / 2) >> 1);
        else
            p.S = Offset(static_cast<int>(static_cast<double>(p.S.x) * u2 / p.u),
                         static_cast<int>(static_cast<double>(p.S.y) * v2 / p.v));
        p.u = static_cast<int>(u2);
        p.v = static_cast<int>(v2);
    } else if (tooBig) {
        return false;
    }
    return true;
}

RowProviderInterface* ImagePlacement::warp(Image* image) const
{
    return warpImageNearest(image, &outputSize_, &origin_, &xAxis_, &yAxis_, keepDataModel_);
}

// Rotation or orientation, the fill in the chain's model, and the
// alignment into the output box.
RowProviderInterface* ImagePlacement::finish(RowProviderInterface* chain, const Plan& p, bool convertWideRgb,
                                             bool rounded) const
{
    // Works on a copy of the fill, since it may be converted to the chain's pixel type below. This
    // method takes over chain and deletes it on failure.
    ImagePixel fill = fill_;
    Offset S = p.S;
    if (p.theta != 0) {
        if (convertWideRgb) {
            const int kind = chain->dataModel().dataModelType();
            if (isRgbModelType(kind) && kind != DataModel::KindRgb) {
                RowProviderInterface* rgb = convertToRgb(chain);
                if (!rgb) {
                    delete chain;
                    return nullptr;
                }
                chain = rgb;
            }
        }
        if (p.q != 0) {
            OrientedRotate* rotation =
                new OrientedRotate(chain, p.q, &p.theta, fill, rounded, keepTransparency_, keepDataModel_);
            // S was measured before the rotation, so the filter has to carry it into its own
            // output. A plain Orient needs no such step, as plan() already measured S in the
            // oriented image.
            rotation->mapPoint(S);
            chain = rotation;
        } else {
            Rotate* rotation = new Rotate(chain, &p.theta, fill, rounded, keepTransparency_, keepDataModel_);
            rotation->mapPoint(S);
            chain = rotation;
        }
    } else if (p.q != 0) {
        chain = new Orient(chain, p.q);
    }
    if (!chain->isValid()) {
        delete chain;
        return nullptr;
    }
    // Must come before AlignToBox, which receives the fill for the area outside the image. A chain
    // that is still a bare reader has no convertPixel() and leaves the fill alone.
    if (fill.pixelType() != chain->dataModel().pixelType())
        if (ImageFilter* filter = dynamic_cast<ImageFilter*>(chain))
            filter->convertPixel(fill);
    const Size size = chain->size();
    if (S != Offset(0, 0) || size != outputSize_)
        chain = new AlignToBox(chain, &S, &outputSize_, fill);
    return chain;
}

RowProviderInterface* ImagePlacement::newRowProvider(const ImagePixel* voidValue, int kernel, bool fastPath,
                                                     bool rounded) const
{
    if (!image_ || !image_->isConstructed())
        return nullptr;
    // The method is const, but the fill may be replaced by a palette index; the copy carries it to
    // finish().
    ImagePlacement self = *this;
    const DataModel& model = image_->dataModel();
    if (fillSet_ && fill_.pixelType() == DataModel::Rgba)
        if (const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&model)) {
            RgbColor colour;
            std::memcpy(&colour, fill_.value(), 4);
            const uint8_t index = palette->nearestIndex(colour);
            ImagePixel indexed(DataModel::PalettedRgb);
            indexed.value()[0] = index;
            self.fill_ = indexed;
        }
    // Resampling would blend neighbouring values, while the nearest-pixel warp picks existing ones
    // and keeps the model.
    if (keepDataModel_ && model.dataModelType() == DataModel::KindGeneric &&
        model.dataType() == DataModel::SixtyFourBit && !liesOnAxis(xAxis_))
        return warp(image_);
    // More than twelve times as long as wide, such as 1300 by 100. The product is taken in 64 bits
    // because large sides would overflow an int.
    const bool elongated = static_cast<int64_t>(outputSize_.height) * 12 < outputSize_.width ||
                           static_cast<int64_t>(outputSize_.width) * 12 < outputSize_.height;
    FileReadDescriptorImp* sub = subSampledDescriptor(*image_);
    const bool tilted = tilt(xAxis_) > 0.008;
    if (outputSize_.width <= 2 || outputSize_.height <= 2 || (sub && elongated && tilted) || isSkewed())
        return warp(image_);
    Plan p;
    if (!self.plan(p, false, elongated))
        return nullptr;
    // The region in the stored image's coordinates.
    const int W = sourceSize_.width, H = sourceSize_.height;
    // extent_ is held in stored coordinates, so it can be applied just after this conversion.
    BoundingBox r = storedRegion(p.box, p.q, W, H);
    BoundingBox clipped;
    if (r.intersection(extent_, clipped))
        r = clipped;
    const Size region = r.size();
    const Offset first(r.minX, r.minY);
    // So small a region is not resampled: its first pixel fills the whole output. The model is
    // taken from image_, because copy ends with this block.
    if (region.width <= 2 && region.height <= 2) {
        try {
            Image copy(*image_);
            std::unique_ptr<ImageContext> context(copy.createContext(0, 1));
            ImagePixel pixel = context->getPixel(first.x, first.y);
            context.reset();
            RowProviderInterface* blank = new BlankSource(outputSize_, pixel, &model);
            return keepDataModel_ ? blank : convertDataModelForTransform(blank);
        } catch (IMBRAException* e) {
            // Exceptions are thrown as pointers, so the handler has to delete them.
            delete e;
            return nullptr;
        }
    }
    Size target(p.u, p.v);
    RowProviderInterface* reader = nullptr;
    const int64_t targetPixels = static_cast<int64_t>(p.u) * p.v;
    // A changed image no longer matches its file, so the file's reduced resolutions are used just
    // for an unmodified one.
    if (sub && !image_->isModified()) {
        // This reader delivers rows as stored, so for exchanged sides the target is swapped too,
        // and p.q stays for finish() to apply.
        const Size stored = p.q >= 4 ? Size(p.v, p.u) : target;
        reader = subSampledReader(*image_, sub, region, first, stored);
        if (reader)
            target = stored;
    }
    // Large turned regions are read as stored and oriented after the
    // resampling; the others are read in their orientation at once.
    const bool readAsStored = p.q >= 4 && static_cast<int64_t>(region.width) * region.height > 2 * targetPixels;
    if (!reader && readAsStored) {
        reader = image_->read(region, first);
        target = Size(p.v, p.u);
    } else if (!reader) {
        reader = image_->read(region, first, p.q);
        // The read has already applied the orientation; leaving q set would make finish() apply it
        // twice.
        p.q = 0;
    }
    if (!reader)
        return nullptr;
    RowProviderInterface* chain = reader;
    if (reader->size() != target) {
        chain = newResampleFilter(reader, target, kernel, fastPath, keepTransparency_, keepDataModel_, voidValue);
        if (!chain) {
            delete reader;
            return nullptr;
        }
    } else if (!keepDataModel_) {
        chain = convertDataModelForTransform(reader);
    }
    return self.finish(chain, p, true, rounded);
}

RowProviderInterface* ImagePlacement::newRowProvider(int kernel, bool fastPath, bool rounded) const
{
    // The cast picks the overload with a void value; a bare nullptr would also fit the one that
    // takes input rows.
    return newRowProvider(static_cast<const ImagePixel*>(nullptr), kernel, fastPath, rounded);
}

RowProviderInterface* ImagePlacement::newRowProvider(ImagePixel voidValue, int kernel, bool fastPath,
                                                     bool rounded) const
{
    return newRowProvider(&voidValue, kernel, fastPath, rounded);
}

RowProviderInterface* ImagePlacement::newRowProvider(RowProviderInterface* input, const ImagePixel* voidValue,
                                                     int kernel, bool fastPath, bool rounded) const
{
    if (!input)
        return nullptr;
    const DataModel& model = input->dataModel();
    const bool dataKept = keepDataModel_ && model.dataModelType() == DataModel::KindGeneric && !liesOnAxis(xAxis_);
    if (dataKept || outputSize_.width <= 2 || outputSize_.height <= 2 || isSkewed()) {
        try {
            // The warp works on an image rather than on a stream of rows, so the input is first
            // gathered into a temporary one.
            std::unique_ptr<Image> copy(new Image(input, DataModel::TileChosenByImage));
            return warp(copy.get());
        } catch (IMBRAException* e) {
            delete e;
            return nullptr;
        }
    }
    // Until the plan succeeds, the input is held here so that an early return deletes it.
    std::unique_ptr<RowProviderInterface> owned(input);
    Plan p;
    // The whole source is planned because the input delivers all its rows in order and cannot be
    // asked for a part.
    if (!plan(p, true, false))
        return nullptr;
    // The input is in stored orientation. A source of 100 by 50 at scale 2 with a quarter turn has
    // u = 100 and v = 200, so it is resampled to 200 by 100 and turned afterwards.
    const Size target = p.q >= 4 ? Size(p.v, p.u) : Size(p.u, p.v);
    RowProviderInterface* chain = owned.release();
    if (chain->size() != target) {
        RowProviderInterface* resampled =
            newResampleFilter(chain, target, kernel, fastPath, keepTransparency_, keepDataModel_, voidValue);
        if (!resampled) {
            delete chain;
            return nullptr;
        }
        chain = resampled;
    } else if (!keepDataModel_) {
        chain = convertDataModelForTransform(chain);
    }
    return finish(chain, p, false, rounded);
}

RowProviderInterface* ImagePlacement::newRowProvider(RowProviderInterface* input, int kernel, bool fastPath,
                                                     bool rounded) const
{
    return newRowProvider(input, static_cast<const ImagePixel*>(nullptr), kernel, fastPath, rounded);
}

RowProviderInterface* ImagePlacement::newRowProvider(RowProviderInterface* input, ImagePixel voidValue, int kernel,
                                                     bool fastPath, bool rounded) const
{
    return newRowProvider(input, &voidValue, kernel, fastPath, rounded);
}

bool ImagePlacement::sourceRegion(Offset& origin, Size& size, int& third) const
{
    third = 0;
    if (outputSize_.width <= 2 || outputSize_.height <= 2)
        return false;
    Plan p;
    // Planned without the adjustments for elongated outputs; a limit set by limitExtent() does not
    // narrow the result either.
    if (!plan(p, false, false))
        return false;
    const BoundingBox r = storedRegion(p.box, p.q, sourceSize_.width, sourceSize_.height);
    origin = Offset(r.minX, r.minY);
    size = r.size();
    return true;
}

bool ImagePlacement::sourceBounds(Size& size, Offset& origin) const
{
    const int W = sourceSize_.width, H = sourceSize_.height;
    if (outputSize_.width <= 2 || outputSize_.height <= 2 || W < 1 || H < 1)
        return false;
    // The full direction of the x axis is used here, not an orientation with a residual angle. The
    // y axis contributes just its length and is taken as perpendicular.
    const double direction = xAxis_.angle();
    Vector2d A(outputSize_.width - 1, 0), B(0, outputSize_.height - 1), V(-origin_.x, -origin_.y);
    if (direction != 0) {
        A.rotate(-direction);
        B.rotate(-direction);
        V.rotate(-direction);
    }
    const double sx = W / xAxis_.length(), sy = H / yAxis_.length();
    const Point2d corners[4] = {Point2d(V.x * sx, V.y * sy), Point2d((V.x + A.x) * sx, (V.y + A.y) * sy),
                                Point2d((V.x + A.x + B.x) * sx, (V.y + A.y + B.y) * sy),
                                Point2d((V.x + B.x) * sx, (V.y + B.y) * sy)};
    BoundingBox box;
    if (!BoundingBox(0, 0, W - 1, H - 1).clipPolygon(4, corners, box))
        return false;
    if (direction == 0) {
        size = box.size();
        origin = Offset(box.minX, box.minY);
        return true;
    }
    const Size b = box.size();
    Vector2d turned[4] = {Vector2d(0, 0), Vector2d(b.width, 0), Vector2d(b.width, b.height), Vector2d(0, b.height)};
    double minX = 0, minY = 0;
    for (int k = 0; k < 4; ++k) {
        turned[k].rotate(direction);
        // The turned box is moved so that its smallest coordinates are 0. A box of 100 by 50 under
        // a quarter turn spans 0 to 50 in x and 0 to 100 in y, and is then cut to the output.
        minX = k == 0 ? turned[k].x : std::min(minX, turned[k].x);
        minY = k == 0 ? turned[k].y : std::min(minY, turned[k].y);
    }
    Offset points[4];
    for (int k = 0; k < 4; ++k)
        points[k] = Offset(roundToInt(turned[k].x - minX), roundToInt(turned[k].y - minY));
    BoundingBox covered;
    covered.setToPoints(4, points);
    BoundingBox inside;
    if (!covered.intersection(BoundingBox(0, 0, outputSize_.width - 1, outputSize_.height - 1), inside))
        return false;
    size = inside.size();
    origin = Offset(inside.minX, inside.minY);
    return true;
}

RowProviderInterface* newReaderForSize(Image* image, const Size& target)
{
    if (!image || !image->isConstructed())
        return nullptr;
    RowProviderInterface* reader = nullptr;
    FileReadDescriptorImp* sub = subSampledDescriptor(*image);
    if (sub && !image->isModified())
        reader = subSampledReader(*image, sub, image->size(), Offset(0, 0), target);
    if (!reader)
        reader = image->read(image->size(), Offset(0, 0));
    // A reduced resolution need not hit the target exactly, so its rows may still pass through the
    // scale filter.
    if (!reader || reader->size() == target)
        return reader;
    RowProviderInterface* scaled = newScaleFilter(reader, target);
    if (!scaled)
        delete reader;
    return scaled;
}

bool pasteIntoStaticImage(Image* image, RowProviderInterface* input, const Offset* offset, bool transparent)
{
    if (!image || !image->isConstructed() || !image->isStatic() || !input || !input->isValid())
        return false;
    StaticImage* target = dynamic_cast<StaticImage*>(image->imp());
    if (!target)
        return false;
    // offset must not be null, whereas a null image or input is answered with false.
    target->pasteRows(input, *offset, transparent);
    return true;
}

} // namespace Imbra
