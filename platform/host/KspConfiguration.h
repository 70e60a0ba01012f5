#ifndef PLATFORM_HOST_KSPCONFIGURATION_H
#define PLATFORM_HOST_KSPCONFIGURATION_H

// The host's raster-provider configuration: a list of images with their
// geo-references and the spatial contexts they lie in, written as the XML
// document the provider reads ("config.xml").

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/GeoReference.h"

namespace Lumora {

class Envelope {
public:
    Envelope() = default;
    Envelope(double minX, double minY, double maxX, double maxY) : MinX(minX), MinY(minY), MaxX(maxX), MaxY(maxY) {}
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

class SpatialContextConfiguration {
public:
    std::string Name;
    std::string Description;
    std::string CoordinateSystem;      // the coordinate system's code
    std::string CoordinateSystemWkt;
    bool IsExtentStatic = false;
    double XYTolerance = 0;
    double ZTolerance = 0;
    Envelope Extent;
};

class SpatialContextsConfiguration {
public:
    std::vector<SpatialContextConfiguration>& SpatialContexts() { return contexts_; }
    const std::vector<SpatialContextConfiguration>& SpatialContexts() const { return contexts_; }
    void Add(const SpatialContextConfiguration& context) { contexts_.push_back(context); }

private:
    std::vector<SpatialContextConfiguration> contexts_;
};

class RasterImageConfig {
public:
    RasterImageConfig() = default;
    RasterImageConfig(const std::string& name, const Lumora::GeoReference& geoReference)
        : Name(name), GeoReference(geoReference)
    {
    }
    std::string Name;
    Lumora::GeoReference GeoReference;
};

class KspConfiguration {
public:
    std::vector<RasterImageConfig>& Images() { return images_; }
    const std::vector<RasterImageConfig>& Images() const { return images_; }
    SpatialContextsConfiguration& SpatialContexts() { return spatialContexts_; }
    const SpatialContextsConfiguration& SpatialContexts() const { return spatialContexts_; }

    // Writes the XML document; the caller checks the stream's state.
    void WriteConfig(std::ostream& out) const;
    std::string ConfigText() const;

private:
    std::vector<RasterImageConfig> images_;
    SpatialContextsConfiguration spatialContexts_;
};

} // namespace Lumora

#endif
