#ifndef IMBRA_FILTERS_ROTATION_H
#define IMBRA_FILTERS_ROTATION_H

// Rotation by three shears (X, Y, X), each a one-row-at-a-time filter,
// cropped to the rotated rectangle; the oriented rotation that first puts
// its input into one of the eight orientations; and the conversion of
// bitonal, gray, RGB and palette inputs into the models the shears use.

#include <memory>

#include "imbra/filters/ImageFilter.h"

namespace Imbra {

class Rotate : public ImageFilter {
public:
    // Turns by angle radians: x' = x cos - y sin, y' = x sin + y cos in
    // pixel coordinates (y down). A model no shear handles leaves the
    // filter without model and not valid.
    Rotate(RowProviderInterface* input, const double* angle, ImagePixel fill, bool rounded, bool keepTransparency,
           bool keepDataModel);
    ~Rotate() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }
    // The position of a point of the input in the output.
    void mapPoint(Point2d& point) const;
    void mapPoint(Offset& point) const;

private:
    void build(RowProviderInterface* input, ImagePixel fill, bool rounded, bool keepTransparency, bool keepDataModel);
    // The three stages' movement of a point; round chooses how coordinates
    // are made whole after every stage (none, truncated or rounded).
    enum class Whole { None, Truncate, Round };
    Point2d throughStages(Point2d p, Whole whole) const;

    double angle_;
    bool connected_;
    int rowsRemaining_;
    Size outputSize_;
    Size inputSize_;
    RowProviderInterface* input_;
    DataBuffer rowBuffer_;
    int minX_, minY_, maxX_, maxY_;
    int bytesPerPixel_;
    Size firstShearSize_;
    Size yShearSize_;
    double xFactor_;
    double yFactor_;
    int copyOffset_;
    int copyBytes_;
};

class ConvertModel : public ImageFilter {
public:
    ConvertModel(RowProviderInterface* input, bool keepTransparency);
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override;

private:
    RowProviderInterface* input_;
};

class OrientedRotate : public ImageFilter {
public:
    OrientedRotate(RowProviderInterface* input, int orientation, const double* angle, ImagePixel fill, bool rounded,
                   bool keepTransparency, bool keepDataModel);
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }
    void convertPixel(ImagePixel& pixel) override;
    // Points in the oriented image's coordinates.
    void mapPoint(Point2d& point) const;
    void mapPoint(Offset& point) const;

private:
    double angle_;
    int rowsRemaining_;
    RowProviderInterface* input_;
    Rotate* rotation_;
    ImagePixel fill_;
};

// The linear part of m applied to input: an orientation, then a rotation
// by the residual angle. An absent or invalid input comes back as it is.
RowProviderInterface* newMatrixRotation(RowProviderInterface* input, const Matrix2d* m, ImagePixel fill, bool rounded,
                                        bool keepTransparency, bool keepDataModel);

} // namespace Imbra

#endif
