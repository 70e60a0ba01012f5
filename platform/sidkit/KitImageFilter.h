#ifndef PLATFORM_SIDKIT_KITIMAGEFILTER_H
#define PLATFORM_SIDKIT_KITIMAGEFILTER_H

// An image stage over another stage, its source: it shows the source's
// image (size, pixel, sample range, special pixels, geo coordinates,
// magnifications) and reads its scenes through it. Derived filters change
// what they need to; this one changes nothing.

#include <cstdint>

#include "platform/sidkit/KitImageStage.h"

namespace Sidkit {

class KitImageFilter : public KitImageStage {
public:
    // Retains the source (releasing one held before) and takes over its
    // description and strip height; 50405 for none.
    int setSourceStage(KitImageStage* source);
    // Null until a source is set.
    KitImageStage* sourceStage() const { return source_.get(); }

    // The source's, 50405 without one.
    int dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const override;
    int readBegin(const KitScene& scene) override;
    int readStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;
    int readEnd() override;
    int prepareDecoding() override;

    // The source reads strips of the filter's height; both change together.
    void setStripHeight(uint32_t rows) override;
    void setProgressDelegate(KitProgressDelegate* delegate) override;
    void setInterruptDelegate(KitInterruptDelegate* delegate) override;

protected:
    KitImageFilter() = default;
    ~KitImageFilter() override = default;

private:
    KitReference<KitImageStage> source_;
};

} // namespace Sidkit

#endif
