#ifndef IMBRA_FILTERS_WARP_H
#define IMBRA_FILTERS_WARP_H

// Intermediate images of the transform stages and the readers over them.

#include <memory>

#include "imbra/image/Image.h"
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
