#ifndef PLATFORM_SIDKIT_KITIMAGE_H
#define PLATFORM_SIDKIT_KITIMAGE_H

// What every image of the kit describes: its size, its pixel, the range of
// its samples, its special pixels (background, no data), an optional colour
// lookup table, its geo coordinates, the magnifications it can be read at
// and its metadata. Derived stages and readers set these up.

#include <cstdint>
#include <memory>

#include "platform/sidkit/KitColorLookupTable.h"
#include "platform/sidkit/KitGeoCoord.h"
#include "platform/sidkit/KitMetadataDatabase.h"
#include "platform/sidkit/KitPixel.h"
#include "platform/sidkit/KitReferenceCountedObject.h"

namespace Sidkit {

class KitImage : public KitReferenceCountedObject {
public:
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const KitPixel& pixelProps() const { return pixel_; }
    const KitPixel& minimumSample() const { return minimum_; }
    const KitPixel& maximumSample() const { return maximum_; }
    // Null when the image has none.
    const KitPixel* backgroundPixel() const { return background_.get(); }
    const KitPixel* noDataPixel() const { return noData_.get(); }
    const KitColorLookupTable* colorLookupTable() const { return lookupTable_.get(); }
    const KitGeoCoord& geoCoord() const { return geo_; }
    double minMagnification() const { return minMagnification_; }
    double maxMagnification() const { return maxMagnification_; }
    const KitMetadataDatabase& metadata() const { return metadata_; }

    // The size of the whole image at a magnification; 50402 outside the
    // image's range. Unless a stage knows better: ceil(size x magnification).
    virtual int dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const;

protected:
    KitImage() = default;

    KitMetadataDatabase& metadata() { return metadata_; }
    // Sizes of 0 are refused (50405).
    int setDimensions(uint32_t width, uint32_t height);
    // A pixel without bands or with a sample of no known type is refused
    // (50405). The sample range becomes the data types' full range; special
    // pixels of another layout are dropped.
    int setPixelProps(const KitPixel& pixel);
    // Both in the layout of the image's pixel (50404), minimum at most
    // maximum in every band (50405).
    int setDynamicRange(const KitPixel& minimum, const KitPixel& maximum);
    // Null removes the pixel; one in another layout than the image's is
    // refused (50404).
    int setBackgroundPixel(const KitPixel* pixel);
    int setNoDataPixel(const KitPixel* pixel);
    // Null removes the table.
    void setColorLookupTable(const KitColorLookupTable* table);
    void setGeoCoord(const KitGeoCoord& geo) { geo_ = geo; }
    void setDefaultGeoCoord() { geo_ = KitGeoCoord(); }
    // 0 < minimum <= 1 <= maximum, finite; else 50405.
    int setMagnificationRange(double minimum, double maximum);
    // Takes over another image's description: size, pixel, sample range,
    // special pixels, lookup table, geo coordinates and magnification range
    // (the metadata stays this image's).
    void copyDescriptionOf(const KitImage& other);

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    KitPixel pixel_;
    KitPixel minimum_;
    KitPixel maximum_;
    std::unique_ptr<KitPixel> background_;
    std::unique_ptr<KitPixel> noData_;
    std::unique_ptr<KitColorLookupTable> lookupTable_;
    KitGeoCoord geo_;
    double minMagnification_ = 1;
    double maxMagnification_ = 1;
    KitMetadataDatabase metadata_;
};

} // namespace Sidkit

#endif
