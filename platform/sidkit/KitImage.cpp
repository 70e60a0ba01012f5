/*
 * Keeps an image's size, pixel layout, value range, special pixels, lookup table and magnification
 * range consistent. The setters that answer a status check their input before they change
 * anything. The pixel layout comes first, since the value range and the background and no-data
 * pixels are checked against it, and setting a new layout resets the range and drops special
 * pixels that no longer match.
 */
#include "platform/sidkit/KitImage.h"

#include <cmath>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int KitImage::dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const
{
    // Written as a negated test so that NaN, which fails both comparisons, is refused too.
    if (!(magnification >= minMagnification_ && magnification <= maxMagnification_))
        return KitStatusMagnificationOutOfRange;
    // Rounds up, so a partial pixel counts: a width of 101 at 0.5 gives 51.
    const double scaledWidth = std::ceil(double(width_) * magnification);
    const double scaledHeight = std::ceil(double(height_) * magnification);
    // 4294967295 is the largest uint32_t; converting a larger double would be undefined.
    if (scaledWidth > 4294967295.0 || scaledHeight > 4294967295.0)
        return KitStatusMagnificationOutOfRange;
    width = uint32_t(scaledWidth);
    height = uint32_t(scaledHeight);
    return KitStatusSuccess;
}

int KitImage::setDimensions(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return KitStatusInvalidImageProperty;
    width_ = width;
    height_ = height;
    return KitStatusSuccess;
}

int KitImage::setPixelProps(const KitPixel& pixel)
{
    if (pixel.bands() == 0)
        return KitStatusInvalidImageProperty;
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        if (pixel.sample(band).bytes() == 0)
            return KitStatusInvalidImageProperty;
    pixel_ = pixel;
    // The copies supply the layout and the loop then sets each band to the full range of its data
    // type, so a range set earlier is lost and setDynamicRange must follow this call.
    minimum_ = pixel;
    maximum_ = pixel;
    for (uint16_t band = 0; band < pixel.bands(); ++band) {
        minimum_.sample(band).setValue(kitMinimumValue(pixel.sample(band).dataType()));
        maximum_.sample(band).setValue(kitMaximumValue(pixel.sample(band).dataType()));
    }
    if (background_ && !background_->sameLayout(pixel))
        background_.reset();
    if (noData_ && !noData_->sameLayout(pixel))
        noData_.reset();
    return KitStatusSuccess;
}

int KitImage::setDynamicRange(const KitPixel& minimum, const KitPixel& maximum)
{
    if (!minimum.sameLayout(pixel_) || !maximum.sameLayout(pixel_))
        return KitStatusPixelMismatch;
    for (uint16_t band = 0; band < pixel_.bands(); ++band)
        if (minimum.sample(band).value() > maximum.sample(band).value())
            return KitStatusInvalidImageProperty;
    minimum_ = minimum;
    maximum_ = maximum;
    return KitStatusSuccess;
}

int KitImage::setBackgroundPixel(const KitPixel* pixel)
{
    if (pixel && !pixel->sameLayout(pixel_))
        return KitStatusPixelMismatch;
    // Holds its own copy, so the caller's pixel need not outlive the call; null removes the
    // background.
    background_ = pixel ? std::make_unique<KitPixel>(*pixel) : nullptr;
    return KitStatusSuccess;
}

int KitImage::setNoDataPixel(const KitPixel* pixel)
{
    if (pixel && !pixel->sameLayout(pixel_))
        return KitStatusPixelMismatch;
    noData_ = pixel ? std::make_unique<KitPixel>(*pixel) : nullptr;
    return KitStatusSuccess;
}

void KitImage::setColorLookupTable(const KitColorLookupTable* table)
{
    lookupTable_ = table ? std::make_unique<KitColorLookupTable>(*table) : nullptr;
}

int KitImage::setMagnificationRange(double minimum, double maximum)
{
    // The range must contain 1, the image's own size: 0.25 to 1 is accepted, 2 to 4 is refused.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum > 0) || minimum > 1 || maximum < 1)
        return KitStatusInvalidImageProperty;
    minMagnification_ = minimum;
    maxMagnification_ = maximum;
    return KitStatusSuccess;
}

// The optional parts are held by unique pointers, so they are cloned and each image owns its own.
// The values are taken together without the setters' checks, and a new descriptive member must be
// added here to be carried over.
void KitImage::copyDescriptionOf(const KitImage& other)
{
    width_ = other.width_;
    height_ = other.height_;
    pixel_ = other.pixel_;
    minimum_ = other.minimum_;
    maximum_ = other.maximum_;
    background_ = other.background_ ? std::make_unique<KitPixel>(*other.background_) : nullptr;
    noData_ = other.noData_ ? std::make_unique<KitPixel>(*other.noData_) : nullptr;
    lookupTable_ = other.lookupTable_ ? std::make_unique<KitColorLookupTable>(*other.lookupTable_) : nullptr;
    geo_ = other.geo_;
    minMagnification_ = other.minMagnification_;
    maxMagnification_ = other.maxMagnification_;
}

} // namespace Sidkit
