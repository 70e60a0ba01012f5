#ifndef PLATFORM_SIDKIT_KITMOSAICFILTER_H
#define PLATFORM_SIDKIT_KITMOSAICFILTER_H

// One picture made of the images of a stage manager: each image is placed
// by its geo coordinates on the union of their extents, later images over
// earlier ones (or the other way round), and places no image covers show
// the background pixel, or zeros without one. The images must share one
// pixel layout, one resolution and no rotation.

#include <cstdint>
#include <vector>

#include "platform/sidkit/KitImageStage.h"
#include "platform/sidkit/KitImageStageManager.h"

namespace Sidkit {

class KitMosaicFilter : public KitImageStage {
public:
    // A new mosaic with one reference; released, not deleted.
    static KitMosaicFilter* create() { return new KitMosaicFilter(); }

    // Makes a stage of every image of the manager and lays them out.
    // background (null: the first image's background pixel, if any) must
    // have the images' layout. Statuses: those of the manager's stages,
    // 50405 for a manager without images or a mosaic wider or higher than
    // 2^31 - 1 pixels, 50404 for images of different pixel layouts, 50406
    // for images of different resolutions or with rotation.
    int initialize(KitImageStageManager& manager, const KitPixel* background, bool laterOverEarlier);

    size_t numberOfStages() const { return placed_.size(); }
    const KitImageStage& stage(size_t index) const { return *placed_[index].stage; }
    // Where image index's upper-left pixel lies in the mosaic at full size.
    int64_t stageColumn(size_t index) const { return placed_[index].column; }
    int64_t stageRow(size_t index) const { return placed_[index].row; }

    int readBegin(const KitScene& scene) override;
    // Fills the strip with the background, then reads the part of each
    // image the strip meets over it.
    int readStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;
    int readEnd() override;
    // Every image's, the first failure answered.
    int prepareDecoding() override;

private:
    struct PlacedStage {
        KitReference<KitImageStage> stage;
        int64_t column = 0;
        int64_t row = 0;
    };

    KitMosaicFilter() = default;
    ~KitMosaicFilter() override = default;

    int placeStages();
    int describe(const KitPixel* background);
    int readStage(const PlacedStage& placed, KitSceneBuffer& strip, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

    std::vector<PlacedStage> placed_;
    bool laterOverEarlier_ = true;
    double magnification_ = 1;
};

} // namespace Sidkit

#endif
