#ifndef PLATFORM_SIDKIT_KITGEOCOORD_H
#define PLATFORM_SIDKIT_KITGEOCOORD_H

// The geo coordinates of an image: the map position of the centre of its
// upper-left pixel, the map step of one column (x resolution, x rotation as
// the y change) and of one row (y resolution, y rotation as the x change),
// and the coordinate system as text (WKT or "EPSG:n", empty when unknown).
// An image that has none carries the implicit default: origin (0, 0),
// resolutions 1 and -1, no rotation.

#include <string>

namespace Sidkit {

class KitOStreamInf;

class KitGeoCoord {
public:
    // The implicit default.
    KitGeoCoord() = default;
    KitGeoCoord(double x, double y, double xResolution, double yResolution, double xRotation, double yRotation,
                std::string wkt = std::string());

    double x() const { return x_; }
    double y() const { return y_; }
    double xResolution() const { return xResolution_; }
    double yResolution() const { return yResolution_; }
    double xRotation() const { return xRotation_; }
    double yRotation() const { return yRotation_; }
    const std::string& wkt() const { return wkt_; }
    void setWkt(const std::string& wkt) { wkt_ = wkt; }
    bool isImplicitDefault() const { return implicitDefault_; }

    bool operator==(const KitGeoCoord& other) const;

    // Reads a world file (six numbers as text: x resolution, x rotation,
    // y rotation, y resolution, x, y) from the stream's position into geo,
    // keeping geo's coordinate-system text. A stream of more than 32,767
    // bytes, or one that does not begin with six numbers, is refused
    // (geo unchanged).
    static int readWorldFile(KitOStreamInf& stream, KitGeoCoord& geo);

private:
    double x_ = 0;
    double y_ = 0;
    double xResolution_ = 1;
    double yResolution_ = -1;
    double xRotation_ = 0;
    double yRotation_ = 0;
    std::string wkt_;
    bool implicitDefault_ = true;
};

} // namespace Sidkit

#endif
