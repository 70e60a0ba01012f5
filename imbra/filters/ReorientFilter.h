#ifndef IMBRA_FILTERS_REORIENTFILTER_H
#define IMBRA_FILTERS_REORIENTFILTER_H

// Turns rows delivered in a frame's stored orientation into its displayed
// orientation: the rows are pasted into a tiled image in the traversal
// order of the orientation and read back from it top to bottom.

#include "imbra/filters/ImageFilter.h"

namespace Imbra {

class Image;

// Holds the intermediate image. It is a base placed before ImageFilter, so
// that the filter base deletes the connected input (which reads the image)
// before the image goes.
class ReorientedImageHolder {
protected:
    ReorientedImageHolder() : image_(nullptr) {}
    ~ReorientedImageHolder();
    ReorientedImageHolder(const ReorientedImageHolder&) = delete;
    ReorientedImageHolder& operator=(const ReorientedImageHolder&) = delete;
    Image* image_;
};

class ReorientFilter : private ReorientedImageHolder, public ImageFilter {
public:
    // Takes ownership of input; orientation 0 passes the rows as they are.
    // ImageFilterException code 1 when the image cannot be read back.
    ReorientFilter(RowProviderInterface* input, int orientation);

    void getNextRow(DataBuffer& row) override { input(0)->getNextRow(row); }
    int rowsRemaining() override { return input(0)->rowsRemaining(); }
};

} // namespace Imbra

#endif
