#ifndef CODECS_WAVELET_MRSID_MG3_MG3IMAGESOURCE_H
#define CODECS_WAVELET_MRSID_MG3_MG3IMAGESOURCE_H

// The image-level view of one MG3 image of a container: its description,
// the size of the image as shown (its crop rectangle when it is cropped) at
// every resolution level, how a region maps onto the coded image, and its
// geo and special pixels.
//
// Levels: level n shows the image reduced by 2^n (n < 0 enlarged). A cropped
// image's crop rectangle lies in the coded image reduced by its level
// offset t, so shown level n is coded level n + t.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3GeoInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"

namespace Sidkit {

class MG3Container;
class MG3FileSimpleContainer;
class MG3HeaderPacket;

class MG3ImageSource {
public:
    MG3ImageSource(MG3Container& container, uint32_t imageId);
    virtual ~MG3ImageSource();
    MG3ImageSource(const MG3ImageSource&) = delete;
    MG3ImageSource& operator=(const MG3ImageSource&) = delete;

    // Finds the header packet (2010 without one, or on a second open), copies
    // the description and reads the geo record. An image with more than 32
    // planes per band, or whose crop rectangle is empty or leaves the image
    // at its level offset, is unreadable (2001).
    virtual int open();
    // The region (in the shown image at level 0) as it lies in the shown
    // image at a level.
    virtual int mapRegion(const MG3Rect& region, int level, MG3Rect& mapped) const;
    // The shown image's size at a level; 2020 when an enlargement does not fit.
    virtual int dimensionsAtLevel(int level, uint32_t& width, uint32_t& height) const;

    uint32_t imageId() const { return imageId_; }
    MG3Container& container() { return container_; }
    const MG3ImageInfo& imageInfo() const { return *info_; }
    const MG3HeaderPacket* headerPacket() const { return header_; }
    const MG3GeoInfo& geoInfo() const { return *geo_; }
    bool isOpen() const { return opened_ && info_; }

    uint32_t shownWidth() const { return shownWidth_; }
    uint32_t shownHeight() const { return shownHeight_; }
    bool cropped() const { return info_->cropped; }
    // Levels the shown image can be reduced by.
    uint32_t levelsAvailable() const;
    // bands x bytes per sample x width x height of the coded image.
    uint64_t fullImageBytes() const;

    // The crop rectangle at a shown level, in the coded image at that level.
    bool cropAtLevel(int level, MG3Rect& crop) const;

private:
    // scale(rect, level), with an enlargement's far edges kept inside the
    // coded image at that level.
    int scaleToLevel(const MG3Rect& rect, int level, MG3Rect& scaled) const;
    int checkDescription() const;

    MG3Container& container_;
    bool opened_ = false;
    uint32_t imageId_;
    std::unique_ptr<MG3ImageInfo> info_;
    const MG3HeaderPacket* header_ = nullptr;
    uint32_t shownWidth_ = 0;
    uint32_t shownHeight_ = 0;
    std::unique_ptr<MG3GeoInfo> geo_;
};

class MG3FileSimpleImageSource : public MG3ImageSource {
public:
    MG3FileSimpleImageSource(MG3FileSimpleContainer& container, uint32_t imageId);

    // Opens the container's stream when closed and closes it again unless it
    // is kept open; the open's status wins over the close's.
    int open() override;

    MG3FileSimpleContainer& fileContainer() { return fileContainer_; }

private:
    MG3FileSimpleContainer& fileContainer_;
};

} // namespace Sidkit

#endif
