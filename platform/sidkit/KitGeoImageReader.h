#ifndef PLATFORM_SIDKIT_KITGEOIMAGEREADER_H
#define PLATFORM_SIDKIT_KITGEOIMAGEREADER_H

// An image reader that takes its geo coordinates from its own data or, when
// given one, from a companion world file.

#include "platform/sidkit/KitImageReader.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class KitGeoImageReader : public KitImageReader {
protected:
    KitGeoImageReader() = default;

    // Reads a world file from the stream's position into the geo coordinates
    // (keeping their coordinate-system text); they stay as they were when it
    // cannot be read.
    int readWorldFile(KitOStreamInf& stream);
};

} // namespace Sidkit

#endif
