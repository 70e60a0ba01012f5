#ifndef FACADE_WORLDFILEEXPORT_H
#define FACADE_WORLDFILEEXPORT_H

// The world file of an image written from a host geo-reference.

#include <optional>
#include <string>

namespace Lumora {

class GeoReference;

// Writes the world file of the image at imagePath (or, without one, a new
// ".tpw" file in the host's temporary folder) whose outer top-left corner
// is (X, Y + imageHeight) and returns the world file's path. A write that
// fails is not reported: the path is returned all the same.
std::string exportWorldFile(const GeoReference& geoReference, double imageHeight,
                            const std::optional<std::string>& imagePath);

// The path of the world file that exportWorldFile writes for the image at
// imagePath, without writing it.
std::string worldFilePathOf(const std::string& imagePath);

} // namespace Lumora

#endif
