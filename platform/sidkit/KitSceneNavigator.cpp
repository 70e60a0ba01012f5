/*
 * Keeps a requested scene within the bounds of a stage's image. The constructor and moveBy both
 * end in clip, which derives the clipped scene and the status from the request. Moves add to the
 * request, not to the clipped result, so a scene can leave the image and come back at full size.
 */
#include "platform/sidkit/KitSceneNavigator.h"

#include <algorithm>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

KitSceneNavigator::KitSceneNavigator(KitImageStage& stage, const KitScene& scene) : requested_(scene), clipped_(scene)
{
    stage.retain();
    stage_ = KitReference<KitImageStage>(&stage);
    clip();
}

int KitSceneNavigator::moveBy(double columns, double rows)
{
    requested_ = KitScene(requested_.x() + columns, requested_.y() + rows, requested_.width(), requested_.height(),
                          requested_.magnification());
    clip();
    return status_;
}

void KitSceneNavigator::clip()
{
    const double magnification = requested_.magnification();
    uint32_t width = 0, height = 0;
    status_ = stage_->dimensionsAtMagnification(magnification, width, height);
    if (status_ != KitStatusSuccess) {
        clipped_ = KitScene(0, 0, 0, 0, magnification);
        return;
    }
    const double x0 = std::max(requested_.x(), 0.0);
    const double y0 = std::max(requested_.y(), 0.0);
    const double x1 = std::min(requested_.x() + requested_.width(), double(width));
    const double y1 = std::min(requested_.y() + requested_.height(), double(height));
    // The negated comparisons also catch NaN, and a scene that only touches an edge is outside: x
    // = 100 in an image 100 wide gives x1 == x0.
    if (!(x1 > x0) || !(y1 > y0)) {
        status_ = KitStatusSceneOutsideImage;
        clipped_ = KitScene(0, 0, 0, 0, magnification);
        return;
    }
    clipped_ = KitScene(x0, y0, x1 - x0, y1 - y0, magnification);
}

} // namespace Sidkit
