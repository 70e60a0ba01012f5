#ifndef PLATFORM_SIDKIT_KITIMAGEREADER_H
#define PLATFORM_SIDKIT_KITIMAGEREADER_H

// An image stage at the start of a pipeline: it decodes its scenes from
// stored data. Derived readers fill in decode begin, decode strip and decode
// end, which the stage's read begin, read strip and read end call.

#include <cstdint>

#include "platform/sidkit/KitImageStage.h"

namespace Sidkit {

class KitImageReader : public KitImageStage {
public:
    int readBegin(const KitScene& scene) final { return decodeBegin(scene); }
    int readStrip(KitSceneBuffer& strip, const KitScene& stripScene) final { return decodeStrip(strip, stripScene); }
    int readEnd() final { return decodeEnd(); }

    // Bytes of the stored image, -1 when unknown.
    virtual int64_t sizeOnDisk() const { return -1; }

protected:
    KitImageReader() = default;

    virtual int decodeBegin(const KitScene& scene) = 0;
    // Fills the strip's rows and columns of the window, for instance with
    // importBandSequential.
    virtual int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) = 0;
    virtual int decodeEnd() = 0;
};

} // namespace Sidkit

#endif
