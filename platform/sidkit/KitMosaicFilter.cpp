/*
 * Lays the stages of a manager out on one pixel grid and answers reads by copying from the images
 * that meet the requested strip. initialize creates the stages, placeStages turns their geo
 * positions into columns and rows, and describe merges their properties into this stage's own. For
 * a read, readBegin has to come first, because it stores the magnification by which readStage
 * scales the positions; readStrip then fills the strip and has readStage draw the images over it.
 * When initialize fails it empties placed_, so no half-built mosaic remains.
 */
#include "platform/sidkit/KitMosaicFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// Limits both the offsets between images and the mosaic's sides. Offsets this small can be shifted
// and added to a side in 64 bits without overflow.
constexpr int64_t LargestSide = std::numeric_limits<int32_t>::max();

// The tolerance is relative: at a resolution of 30 a difference up to 3e-8 counts as equal.
// Resolutions of opposite sign never match unless both are 0.
bool sameResolution(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// The whole number of pixels a map distance spans; false when it is not finite
// or beyond 31 bits.
bool pixelOffset(double distance, double resolution, int64_t& offset)
{
    const double pixels = std::round(distance / resolution);
    // The check comes before the cast, since converting NaN or a number too large for the integer
    // type is undefined.
    if (!std::isfinite(pixels) || std::fabs(pixels) > double(LargestSide))
        return false;
    offset = int64_t(pixels);
    return true;
}

} // namespace

int KitMosaicFilter::initialize(KitImageStageManager& manager, const KitPixel* background, bool laterOverEarlier)
{
    placed_.clear();
    laterOverEarlier_ = laterOverEarlier;
    // placeStages and describe take the first stage as their reference, so an empty manager must
    // be turned away here.
    if (manager.numberOfImages() == 0)
        return KitStatusInvalidImageProperty;
    for (uint32_t index = 0; index < manager.numberOfImages(); ++index) {
        KitImageStage* stage = nullptr;
        const int status = manager.createStage(index, stage);
        if (status != KitStatusSuccess) {
            placed_.clear();
            return status;
        }
        PlacedStage placed;
        placed.stage = KitReference<KitImageStage>(stage);
        placed_.push_back(std::move(placed));
    }
    // describe runs only after the placement has succeeded; a failure of either clears the stages
    // again.
    int status = placeStages();
    if (status == KitStatusSuccess)
        status = describe(background);
    if (status != KitStatusSuccess)
        placed_.clear();
    return status;
}

// Each image's upper-left pixel in the mosaic: its geo position's offset from
// the first image's in whole pixels, moved so that the smallest is 0.
int KitMosaicFilter::placeStages()
{
    const KitGeoCoord& first = placed_.front().stage->geoCoord();
    const double xResolution = first.xResolution(), yResolution = first.yResolution();
    // Both resolutions are divisors in pixelOffset, so zero is refused before any offset is
    // computed. A negative one is allowed: with a y resolution of -10, an image whose y is 200
    // lower lies 20 rows further down.
    if (!std::isfinite(xResolution) || !std::isfinite(yResolution) || xResolution == 0 || yResolution == 0)
        return KitStatusMosaicResolutionMismatch;
    // The first image's own offset is 0, so these start there and can only go down.
    int64_t leftmost = 0, topmost = 0;
    for (PlacedStage& placed : placed_) {
        const KitGeoCoord& geo = placed.stage->geoCoord();
        if (geo.xRotation() != 0 || geo.yRotation() != 0 || !sameResolution(geo.xResolution(), xResolution) ||
            !sameResolution(geo.yResolution(), yResolution))
            return KitStatusMosaicResolutionMismatch;
        if (!pixelOffset(geo.x() - first.x(), xResolution, placed.column) ||
            !pixelOffset(geo.y() - first.y(), yResolution, placed.row))
            return KitStatusInvalidImageProperty;
        leftmost = std::min(leftmost, placed.column);
        topmost = std::min(topmost, placed.row);
    }
    int64_t width = 0, height = 0;
    // The shift makes all positions non-negative. Images at x 1000, 1200 and 970 with a resolution
    // of 10 get offsets 0, 20 and -3, and after the shift columns 3, 23 and 0.
    for (PlacedStage& placed : placed_) {
        placed.column -= leftmost;
        placed.row -= topmost;
        width = std::max(width, placed.column + int64_t(placed.stage->width()));
        height = std::max(height, placed.row + int64_t(placed.stage->height()));
    }
    if (width > LargestSide || height > LargestSide)
        return KitStatusInvalidImageProperty;
    int status = setDimensions(uint32_t(width), uint32_t(height));
    // The mosaic's origin moves with the shift: in that example 1000 + (-3) x 10 = 970, the x of
    // the leftmost image. Its coordinate-system text is the first image's; those of the others are
    // not compared.
    if (status == KitStatusSuccess)
        setGeoCoord(KitGeoCoord(first.x() + double(leftmost) * xResolution, first.y() + double(topmost) * yResolution,
                                xResolution, yResolution, 0, 0, first.wkt()));
    return status;
}

// The images' pixel layout and sample range, special pixels, lookup table and
// the magnifications every image can be read at.
int KitMosaicFilter::describe(const KitPixel* background)
{
    const KitImageStage& first = *placed_.front().stage;
    const KitPixel& pixel = first.pixelProps();
    KitPixel minimum = first.minimumSample(), maximum = first.maximumSample();
    double smallest = first.minMagnification(), largest = first.maxMagnification();
    const KitPixel* imagesBackground = nullptr;
    const KitPixel* noData = nullptr;
    for (const PlacedStage& placed : placed_) {
        const KitImageStage& stage = *placed.stage;
        // The layouts must match before the loop below, which uses the first image's band count to
        // index the samples of this one.
        if (!stage.pixelProps().sameLayout(pixel))
            return KitStatusPixelMismatch;
        for (uint16_t band = 0; band < pixel.bands(); ++band) {
            minimum.sample(band).setValue(
                std::min(minimum.sample(band).value(), stage.minimumSample().sample(band).value()));
            maximum.sample(band).setValue(
                std::max(maximum.sample(band).value(), stage.maximumSample().sample(band).value()));
        }
        // The ranges are intersected: images readable from 0.1 to 4 and from 0.25 to 2 give 0.25
        // to 2.
        smallest = std::max(smallest, stage.minMagnification());
        largest = std::min(largest, stage.maxMagnification());
        // The first background pixel found in stage order is kept, so it may come from a later
        // image when the first has none. The no-data pixel is chosen the same way.
        if (!imagesBackground)
            imagesBackground = stage.backgroundPixel();
        if (!noData)
            noData = stage.noDataPixel();
    }
    int status = setPixelProps(pixel);
    if (status == KitStatusSuccess)
        status = setDynamicRange(minimum, maximum);
    if (status == KitStatusSuccess)
        status = setBackgroundPixel(background ? background : imagesBackground);
    if (status == KitStatusSuccess)
        status = setNoDataPixel(noData);
    if (status == KitStatusSuccess)
        status = setMagnificationRange(smallest, largest);
    // Only the first image's lookup table is taken; the tables of the others are not compared with
    // it.
    setColorLookupTable(first.colorLookupTable());
    return status;
}

int KitMosaicFilter::readBegin(const KitScene& scene)
{
    // Kept for the strips that follow, because readStage takes the magnification from here and not
    // from the strip's scene.
    magnification_ = scene.magnification();
    return KitStatusSuccess;
}

int KitMosaicFilter::prepareDecoding()
{
    for (const PlacedStage& placed : placed_)
        if (const int status = placed.stage->prepareDecoding(); status != KitStatusSuccess)
            return status;
    return KitStatusSuccess;
}

int KitMosaicFilter::readStrip(KitSceneBuffer& strip, const KitScene& stripScene)
{
    int64_t x0, y0, x1, y1;
    // Both corners are inclusive, so x1 equal to x0 is one column. Refusing reversed corners keeps
    // the width below from wrapping when it is made unsigned.
    if (!stripScene.pixelRect(x0, y0, x1, y1) || x1 < x0 || y1 < y0)
        return KitStatusSceneOutsideImage;
    // pixelProps only lends its layout here; its sample values are overwritten with zeros.
    KitPixel uncovered = backgroundPixel() ? *backgroundPixel() : pixelProps();
    if (!backgroundPixel())
        uncovered.setAllValues(0);
    int status = strip.fill(uncovered, uint32_t(x1 - x0 + 1));
    // The image drawn last ends up on top. With three images the order is 0, 1, 2 when later ones
    // win and 2, 1, 0 when earlier ones do. The first failure stops the loop.
    for (size_t i = 0; i < placed_.size() && status == KitStatusSuccess; ++i)
        status = readStage(placed_[laterOverEarlier_ ? i : placed_.size() - 1 - i], strip, x0, y0, x1, y1);
    return status;
}

// Reads the part of the image that meets the strip's pixels (x0, y0) ..
// (x1, y1) into the strip.
int KitMosaicFilter::readStage(const PlacedStage& placed, KitSceneBuffer& strip, int64_t x0, int64_t y0, int64_t x1,
                               int64_t y1)
{
    uint32_t width = 0, height = 0;
    int status = placed.stage->dimensionsAtMagnification(magnification_, width, height);
    if (status != KitStatusSuccess)
        return status;
    // The full-size position is scaled and rounded down, independently of the strip, so an image
    // starts at the same pixel in every strip. Column 101 at magnification 0.5 gives 50.
    const int64_t left = int64_t(std::floor(double(placed.column) * magnification_));
    const int64_t top = int64_t(std::floor(double(placed.row) * magnification_));
    const int64_t first = std::max(x0, left), last = std::min(x1, left + int64_t(width) - 1);
    const int64_t firstRow = std::max(y0, top), lastRow = std::min(y1, top + int64_t(height) - 1);
    // An image that misses the strip is no error; the strip keeps what it has.
    if (last < first || lastRow < firstRow)
        return KitStatusSuccess;
    const uint32_t columns = uint32_t(last - first + 1), rows = uint32_t(lastRow - firstRow + 1);
    KitSceneBuffer part(placed.stage->pixelProps(), columns, rows);
    // The scene is relative to the image, the copy below relative to the strip. For an image at
    // columns 50 to 149 and a strip at 0 to 63, 14 columns are read from the image's column 0 and
    // placed at the strip's column 50.
    status =
        placed.stage->read(KitScene(double(first - left), double(firstRow - top), columns, rows, magnification_), part);
    if (status != KitStatusSuccess)
        return status;
    return strip.copyFrom(part, uint32_t(first - x0), uint32_t(firstRow - y0));
}

int KitMosaicFilter::readEnd() { return KitStatusSuccess; }

} // namespace Sidkit
