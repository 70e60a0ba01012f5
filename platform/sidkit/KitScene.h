#ifndef PLATFORM_SIDKIT_KITSCENE_H
#define PLATFORM_SIDKIT_KITSCENE_H

// A scene: a rectangle of an image at a magnification (1 full size, 0.5
// half size, ...), in the pixels of the image at that magnification.

#include <cstdint>

namespace Sidkit {

class KitScene {
public:
    KitScene(double x, double y, double width, double height, double magnification)
        : x_(x), y_(y), width_(width), height_(height), magnification_(magnification)
    {
    }

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double magnification() const { return magnification_; }

    // The inclusive pixel rectangle: columns round(x) to round(x + width) - 1
    // and rows likewise, with round(v) = floor(v + 0.5). False when a value
    // is not finite or an edge lies outside the 32-bit range.
    bool pixelRect(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;

private:
    double x_;
    double y_;
    double width_;
    double height_;
    double magnification_;
};

} // namespace Sidkit

#endif
