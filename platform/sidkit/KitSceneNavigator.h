#ifndef PLATFORM_SIDKIT_KITSCENENAVIGATOR_H
#define PLATFORM_SIDKIT_KITSCENENAVIGATOR_H

// A scene bound to an image stage: the scene asked for, clipped to the
// image at the scene's magnification, and clipped again after every move.
// A reader of a region walks it strip by strip by moving down.

#include <cstdint>

#include "platform/sidkit/KitImageStage.h"
#include "platform/sidkit/KitReferenceCountedObject.h"
#include "platform/sidkit/KitScene.h"

namespace Sidkit {

class KitSceneNavigator {
public:
    // Retains the stage.
    KitSceneNavigator(KitImageStage& stage, const KitScene& scene);

    // The scene asked for, moved, and clipped to the image.
    const KitScene& scene() const { return clipped_; }
    // 0 while the clipped scene holds pixels; 50401 when it lies outside the
    // image, 50402 when the stage has no size at its magnification.
    int status() const { return status_; }
    bool isEmpty() const { return status_ != 0; }
    KitImageStage& stage() const { return *stage_; }

    // Moves the scene asked for by whole pixels and clips it again; the
    // answer is the new status.
    int moveBy(double columns, double rows);

private:
    void clip();

    KitReference<KitImageStage> stage_;
    KitScene requested_;
    KitScene clipped_;
    int status_ = 0;
};

} // namespace Sidkit

#endif
