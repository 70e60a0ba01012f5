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

} // namespace Imbra

#endif
