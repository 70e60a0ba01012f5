#ifndef PLATFORM_HOST_MAPCOORDINATESYSTEM_H
#define PLATFORM_HOST_MAPCOORDINATESYSTEM_H

// The host's view of a coordinate system given as WKT: the root's name is
// its description and the code of the root's own AUTHORITY is its code.
// Text that is not WKT gives an empty description and code.

#include <string>

namespace Lumora {

class MapCoordinateSystem {
public:
    explicit MapCoordinateSystem(const std::string& wkt);

    const std::string& Code() const { return code_; }
    const std::string& Description() const { return description_; }

private:
    std::string code_;
    std::string description_;
};

} // namespace Lumora

#endif
