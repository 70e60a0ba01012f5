#ifndef IMBRA_FILTERS_WARP_H
#define IMBRA_FILTERS_WARP_H

// Intermediate images of the transform stages and the readers over them.

#include <cstdint>
#include <memory>

#include "imbra/image/Image.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

// Owns an image and the reader of that image and ends both together,
// reader first.
class DeadmanImageRowProvider : public RowProviderInterface {
public:
    DeadmanImageRowProvider(Image* image, RowProviderInterface* reader);
    // Reads the whole image from (0, 0); when the image gives no reader the
    // provider lets the image go and is not valid.
    explicit DeadmanImageRowProvider(Image* image);
    ~DeadmanImageRowProvider() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override;
    Size size() override;
    const DataModel& dataModel() override;
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override;
    bool isValid() override;

private:
    DeadmanImageRowProvider(const DeadmanImageRowProvider&) = delete;
    DeadmanImageRowProvider& operator=(const DeadmanImageRowProvider&) = delete;
    Image* image_;
    RowProviderInterface* reader_;
};

class ImageContextImp;

// The input turned by the linear part of m and moved so that its bounds
// start at (0, 0), nearest pixel: the input is copied into a tiled image,
// and each output row walks across that image along a straight line in
// 16.16 fixed point. Pixels no source covers are the fill; rows of 128-bit
// data are left as the consumer's buffer held them.
class NearestNeighborRotate : public RowProviderInterface {
public:
    NearestNeighborRotate(RowProviderInterface* input, const Matrix2d* m, ImagePixel fill);
    ~NearestNeighborRotate() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return outputSize_.height - row_; }
    Size size() override { return outputSize_; }
    const DataModel& dataModel() override { return image_->dataModel(); }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return rowBytes_; }
    bool isValid() override { return true; }
    // The output position of a source pixel, rounded half up.
    void mapPoint(Offset& point) const;

private:
    NearestNeighborRotate(const NearestNeighborRotate&) = delete;
    NearestNeighborRotate& operator=(const NearestNeighborRotate&) = delete;
    // The walk position of output index k of the current row.
    void walkPosition(int64_t k, int& px, int& py) const;
    bool inside(int px, int py) const { return px >= 0 && py >= 0 && px <= maxX_ && py <= maxY_; }

    std::unique_ptr<Image> image_;
    ImageContextImp* context_;
    int maxX_, maxY_;
    int stepX_, stepY_;
    int fractionX_, fractionY_;
    int x_, y_;
    int directionX_, directionY_;
    int first_, last_;
    Matrix2d toSource_;
    Size outputSize_;
    int row_;
    int rowBytes_;
    ImagePixel fill_;
    std::unique_ptr<PixelCopier> copier_;
};

// A new image of outputSize whose pixel (i, j) is the source pixel nearest
// to the point that the frame (origin, xAxis, yAxis) maps onto (i, j): the
// frame is where the whole source lies in output pixel coordinates. Points
// outside the source take its clear pixel. Wide RGB kinds come back as
// 8-bit RGBA and, unless keepDataModel, generic data that is a colour model
// in the first model the transforms carry. Null on any failure.
RowProviderInterface* warpImageNearest(Image* source, const Size* outputSize, const Point2d* origin,
                                       const Vector2d* xAxis, const Vector2d* yAxis, bool keepDataModel);

} // namespace Imbra

#endif
