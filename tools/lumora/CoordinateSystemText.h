#ifndef TOOLS_LUMORA_COORDINATESYSTEMTEXT_H
#define TOOLS_LUMORA_COORDINATESYSTEMTEXT_H

// The coordinate system as `lumora info` prints it, named as PROJ's EPSG
// database names it: "NAME (EPSG:CODE)" where it has an EPSG code (given by
// the file, or one PROJ identifies its WKT with for sure), its WKT on one
// line where it has none, the file's own text otherwise, "none" without one.

#include <optional>
#include <string>

#include "facade/ImageFileFacts.h"

std::string coordinateSystemText(const std::optional<Lumora::CoordinateSystemInfo>& system);

#endif
