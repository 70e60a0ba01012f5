#ifndef IMBRA_FILTERS_IMAGEPLACEMENT_H
#define IMBRA_FILTERS_IMAGEPLACEMENT_H

// An affine placement of a source in an output raster: the source's corner
// (0, 0) lands on origin and its full width and height on the two axes.
// The builders turn a placement into a chain of row filters: resampling to
// the needed size, an orientation, a rotation by shears and the alignment
// into the output box; or, for skewed frames, tiny outputs and 64-bit data
// that must keep its model, a nearest-pixel warp.

#include "imbra/core/Geometry.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

class ImagePlacement {
public:
    ImagePlacement(Image* image, const Size& outputSize);
    ImagePlacement(const Size& sourceSize, ImagePixel fill, const Size& outputSize);

    const Size& outputSize() const { return outputSize_; }
    const Point2d& origin() const { return origin_; }
    void setOrigin(const Point2d& origin) { origin_ = origin; }
    void translate(double dx, double dy);
    Vector2d xAxis() const { return xAxis_; }
    Vector2d yAxis() const { return yAxis_; }
    double angle() const { return xAxis_.angle(); }
    void setFrame(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis);
    const ImagePixel& fillPixel() const { return fill_; }
    void setFillPixel(ImagePixel fill);
    bool keepTransparency() const { return keepTransparency_; }
    void setKeepTransparency(bool keep) { keepTransparency_ = keep; }
    bool keepDataModel() const { return keepDataModel_; }
    void setKeepDataModel(bool keep) { keepDataModel_ = keep; }
    void rotateAxes(double angle);
    void rotateQuarterTurns(int n);
    void setQuarterTurns(int n);
    void setRotation(double angle);
    void setAxisLengths(double lx, double ly);
    void scaleAxes(double f);
    void limitExtent(const Offset& origin, const Size& size);
    Matrix2d toMatrix() const;
    Point2d mapPoint(const Point2d& point) const;

    // The placement's image rendered into the output; null when no chain
    // can be built.
    RowProviderInterface* newRowProvider(const ImagePixel* voidValue, int kernel, bool fastPath, bool rounded) const;
    RowProviderInterface* newRowProvider(int kernel, bool fastPath, bool rounded) const;
    RowProviderInterface* newRowProvider(ImagePixel voidValue, int kernel, bool fastPath, bool rounded) const;
    // The rows of input (of the source size) rendered into the output; the
    // input becomes part of the chain, or is deleted when none is built.
    RowProviderInterface* newRowProvider(RowProviderInterface* input, const ImagePixel* voidValue, int kernel,
                                         bool fastPath, bool rounded) const;
    RowProviderInterface* newRowProvider(RowProviderInterface* input, int kernel, bool fastPath, bool rounded) const;
    RowProviderInterface* newRowProvider(RowProviderInterface* input, ImagePixel voidValue, int kernel,
                                         bool fastPath, bool rounded) const;

    // The box of the stored image the output needs (first corner and
    // size); third is set to 0. False when the output has a side of 2 or
    // less, covers nothing of the source, or needs no or too many pixels.
    bool sourceRegion(Offset& origin, Size& size, int& third) const;
    // The part of the source the output shows, for an unturned x axis; for
    // a turned one, the box of the output that part covers.
    bool sourceBounds(Size& size, Offset& origin) const;

private:
    struct Plan;
    bool isSkewed() const;
    bool plan(Plan& p, bool wholeSource, bool elongated) const;
    RowProviderInterface* finish(RowProviderInterface* chain, const Plan& p, bool convertWideRgb, bool rounded) const;
    RowProviderInterface* warp(Image* image) const;

    BoundingBox extent_;
    Image* image_;
    ImagePixel fill_;
    Point2d origin_;
    Vector2d xAxis_;
    Vector2d yAxis_;
    Size sourceSize_;
    Size outputSize_;
    bool fillSet_;
    bool keepTransparency_;
    bool keepDataModel_;
};

// A reader of the whole image at the target size: at the file's nearest
// reduced resolution when the image is unchanged and its file offers them,
// otherwise the image's own rows, scaled to the target when they differ.
RowProviderInterface* newReaderForSize(Image* image, const Size& target);

// Pastes input into a static image; true when it did (the image then owns
// the input, which otherwise stays the caller's).
bool pasteIntoStaticImage(Image* image, RowProviderInterface* input, const Offset* offset, bool transparent);

} // namespace Imbra

#endif
