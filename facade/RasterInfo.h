#ifndef FACADE_RASTERINFO_H
#define FACADE_RASTERINFO_H

// One entry of a raster catalogue: the image's name, its path and its
// geo-reference text.

#include <string>

namespace Lumora {

class RasterInfo {
public:
    RasterInfo();
    RasterInfo(const std::string& imageName, const std::string& imagePath, const std::string& geoReference);
    ~RasterInfo();

    const std::string& ImageName() const { return sImageName; }
    void SetImageName(const std::string& value) { sImageName = value; }
    const std::string& ImagePath() const { return sImagePath; }
    void SetImagePath(const std::string& value) { sImagePath = value; }
    const std::string& GeoReference() const { return sGeoReference; }
    void SetGeoReference(const std::string& value) { sGeoReference = value; }

protected:
    void Finalize();

private:
    std::string sImageName;
    std::string sImagePath;
    std::string sGeoReference;
};

} // namespace Lumora

#endif
