#ifndef PLATFORM_SIDKIT_KITIMAGESTAGEMANAGER_H
#define PLATFORM_SIDKIT_KITIMAGESTAGEMANAGER_H

// The images of one file, each made into an image stage on request: a file
// of several images (the tiles of one picture) offers them to a mosaic.

#include <cstdint>

#include "platform/sidkit/KitImageStage.h"
#include "platform/sidkit/KitReferenceCountedObject.h"

namespace Sidkit {

class KitImageStageManager : public KitReferenceCountedObject {
public:
    uint32_t numberOfImages() const { return numberOfImages_; }

    // A new stage for image index; the caller gets its one reference. On
    // failure stage is null and the status tells why.
    virtual int createStage(uint32_t index, KitImageStage*& stage) = 0;

protected:
    KitImageStageManager() = default;
    ~KitImageStageManager() override = default;

    void setNumberOfImages(uint32_t count) { numberOfImages_ = count; }

private:
    uint32_t numberOfImages_ = 0;
};

} // namespace Sidkit

#endif
