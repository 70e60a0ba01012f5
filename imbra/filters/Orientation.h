#ifndef IMBRA_FILTERS_ORIENTATION_H
#define IMBRA_FILTERS_ORIENTATION_H

// The eight orientations of an image. Code o is also the traversal order
// that reads an image so that it comes out in orientation o:
//   0 as stored, 1 mirrored (x to -x), 2 flipped (y to -y), 3 half turn,
//   4 transposed, 5 x to -y and y to +x, 6 x to +y and y to -x,
//   7 x to -y and y to -x.
// Codes 4 to 7 exchange width and height; 5 and 6 undo each other, every
// other code undoes itself.

#include "imbra/filters/ImageFilter.h"

namespace Imbra {

// Delivers its input in one orientation. The input is copied into an image
// (a plain buffer when it spans at most two default tiles each way, a
// tiled image otherwise) and read back in the orientation's order; code 0
// passes the input through. A copy that cannot be made leaves the filter
// not valid.
class Orient : public ImageFilter {
public:
    Orient(RowProviderInterface* input, int orientation);

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }

private:
    RowProviderInterface* input_;
    int rowsRemaining_;
};

// Splits a linear frame into the orientation whose axis-aligned x axis,
// turned by angle (radians), gives xAxis.
void orientationFromAxes(const Vector2d& xAxis, const Vector2d& yAxis, int& orientation, double& angle);
// The same for the images of (1, 0) and (0, 1) under m; translation is
// ignored.
void orientationFromMatrix(const Matrix2d& m, int& orientation, double& angle);

} // namespace Imbra

#endif
