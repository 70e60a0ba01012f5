#ifndef PLATFORM_HOST_GEOREFERENCE_H
#define PLATFORM_HOST_GEOREFERENCE_H

// The host's geo-reference of a raster: the map position of the image's
// reference corner, the pixel sizes and the rotation. Its text form
// (GeoRefString) is the five numbers "X Y ScaleX ScaleY Rotation",
// separated by blanks.

#include <string>

namespace Lumora {

class GeoReference {
public:
    // Position (0, 0), pixel size 1 x 1, no rotation.
    GeoReference();
    // Reads a text of GeoRefString's form; std::runtime_error otherwise.
    explicit GeoReference(const std::string& text);
    GeoReference(double x, double y, double scaleX, double scaleY, double rotation);

    double X() const { return x_; }
    double Y() const { return y_; }
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }
    double Rotation() const { return rotation_; }
    void SetX(double value) { x_ = value; }
    void SetY(double value) { y_ = value; }
    void SetScaleX(double value) { scaleX_ = value; }
    void SetScaleY(double value) { scaleY_ = value; }
    void SetRotation(double value) { rotation_ = value; }

    std::string GeoRefString() const;

private:
    double x_, y_, scaleX_, scaleY_, rotation_;
};

} // namespace Lumora

#endif
