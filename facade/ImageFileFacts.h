#ifndef FACADE_IMAGEFILEFACTS_H
#define FACADE_IMAGEFILEFACTS_H

// What an image's file tells besides its pixels and geo-reference: which of
// its frames the image holds, the files it is read from, and the coordinate
// system of its geo-reference.

#include <optional>
#include <string>
#include <vector>

namespace Lumora {

// A coordinate system as the file gives it: an EPSG code (0 for none) and
// the codec's text, which is a name, a description or WKT.
struct CoordinateSystemInfo {
    int epsg = 0;
    std::string text;
};

struct ImageFileFacts {
    int frameIndex = 0;
    int frameCount = 1;
    // The read file's own files, then the companion files whose
    // geo-reference the frame offers.
    std::vector<std::string> files;
    std::optional<CoordinateSystemInfo> coordinateSystem;
};

} // namespace Lumora

#endif
