/*
 * Opens one image of a container and answers questions about its size and regions at each level.
 * open copies the description out of the header packet, reads the geo record and validates the
 * crop. The geometry methods read info_ without a check, so they need a successful open. They
 * treat the crop rectangle as the image at level 0 and share scaleToLevel, so sizes and mapped
 * regions round alike.
 */
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"

namespace Sidkit {

namespace {

constexpr uint32_t HeaderPacketType = 1;

} // namespace

MG3ImageSource::MG3ImageSource(MG3Container& container, uint32_t imageId) : container_(container), imageId_(imageId)
{
}

MG3ImageSource::~MG3ImageSource() = default;

int MG3ImageSource::checkDescription() const
{
    const MG3ImageInfo& info = *info_;
    // An offset above the level count would make the subtraction in levelsAvailable wrap.
    if (info.planes > MG3RecordsPerBand || info.levelOffset > info.levels)
        return MG3StatusReadFailed;
    // The crop rectangle must be a part of the coded image at its level offset.
    const int64_t width = mg3CeilShift(info.width, info.levelOffset);
    // The crop is given in the coordinates of the image at its level offset: with a height of 100
    // and an offset of 1, cropY1 may be at most 49.
    const int64_t height = mg3CeilShift(info.height, info.levelOffset);
    if (info.cropX0 < 0 || info.cropY0 < 0 || info.cropX1 < info.cropX0 || info.cropY1 < info.cropY0 ||
        info.cropX1 >= width || info.cropY1 >= height)
        return MG3StatusReadFailed;
    return MG3StatusSuccess;
}

int MG3ImageSource::open()
{
    if (opened_)
        return MG3StatusNoObject;
    // Set before any work, so open runs once only; a second call fails even when the first did.
    opened_ = true;
    DBObject* object = nullptr;
    const int found = container_.findObjectUnderLock(
        MG3PacketType::pattern(HeaderPacketType, MG3PacketType::Any, MG3PacketType::Any, imageId_), object);
    if (found != MG3StatusSuccess)
        return found;
    // The lookup goes by packet type alone, so the class is confirmed before the description is
    // used.
    header_ = dynamic_cast<const MG3HeaderPacket*>(object);
    if (!header_)
        return MG3StatusNoObject;
    try {
        // A copy, so changes to info_ do not reach the packet's own description.
        info_ = std::make_unique<MG3ImageInfo>(header_->imageInfo());
        geo_ = std::make_unique<MG3GeoInfo>();
    } catch (const std::bad_alloc&) {
        info_.reset();
        return MG3StatusOutOfMemory;
    }
    MG3ImageDesc description;
    // Only the status matters here: an image the container cannot describe is not opened.
    if (const int status = container_.imageDescription(imageId_, description); status != MG3StatusSuccess)
        return status;
    // Comes after the copy above because the geo pixels need the image's colour space code. A
    // container without a metadata view leaves geo_ empty.
    if (MG3MetadataView* view = container_.metadataView()) {
        bool hasGeo = false;
        if (const int status = view->readGeoInfo(imageId_, hasGeo, *geo_, info_->colorSpaceCode);
            status != MG3StatusSuccess)
            return status;
    }
    if (const int status = checkDescription(); status != MG3StatusSuccess) {
        info_.reset();
        return status;
    }
    // Edges are inclusive, hence the 1: a crop from 10 to 59 is 50 wide. checkDescription has
    // already ensured that the result is positive.
    shownWidth_ = info_->cropped ? uint32_t(info_->cropX1 - info_->cropX0 + 1) : info_->width;
    shownHeight_ = info_->cropped ? uint32_t(info_->cropY1 - info_->cropY0 + 1) : info_->height;
    return MG3StatusSuccess;
}

uint32_t MG3ImageSource::levelsAvailable() const
{
    // The crop already sits levelOffset levels down, so 5 levels with an offset of 2 leave 3.
    return info_->cropped ? uint32_t(info_->levels - info_->levelOffset) : info_->levels;
}

uint64_t MG3ImageSource::fullImageBytes() const
{
    // Counts the full coded image, not the shown crop; the leading 64-bit factors keep the whole
    // product in 64 bits.
    return uint64_t(info_->bands) * uint64_t(mg3BytesPerSample(info_->sampleTypeCode)) * info_->width *
           info_->height;
}

int MG3ImageSource::scaleToLevel(const MG3Rect& rect, int level, MG3Rect& scaled) const
{
    if (!mg3Scale(rect, level, scaled))
        return MG3StatusLevelSizeOverflow;
    if (level < 0) {
        uint32_t width, height;
        // Level 0 here is the coded image at levelOffset, so offset 2 and level -1 mean coded
        // level 1.
        const int coded = level + info_->levelOffset;
        if (mg3LevelSize(info_->width, coded, width) != MG3StatusSuccess ||
            mg3LevelSize(info_->height, coded, height) != MG3StatusSuccess)
            return MG3StatusLevelSizeOverflow;
        // Sizes round up on the way down, so scaling up can pass the true edge: width 5 becomes 3
        // one level down, and twice 3 is 6, so x1 is held to 4.
        scaled.x1 = std::min<int64_t>(scaled.x1, int64_t(width) - 1);
        scaled.y1 = std::min<int64_t>(scaled.y1, int64_t(height) - 1);
    }
    return MG3StatusSuccess;
}

bool MG3ImageSource::cropAtLevel(int level, MG3Rect& crop) const
{
    const MG3Rect full{info_->cropX0, info_->cropY0, info_->cropX1, info_->cropY1};
    return scaleToLevel(full, level, crop) == MG3StatusSuccess;
}

int MG3ImageSource::dimensionsAtLevel(int level, uint32_t& width, uint32_t& height) const
{
    MG3Rect crop;
    if (!cropAtLevel(level, crop))
        return MG3StatusLevelSizeOverflow;
    // The clipping in scaleToLevel can leave an edge before its start; such a size becomes 0
    // instead of wrapping.
    width = uint32_t(std::max<int64_t>(crop.width(), 0));
    height = uint32_t(std::max<int64_t>(crop.height(), 0));
    return MG3StatusSuccess;
}

int MG3ImageSource::mapRegion(const MG3Rect& region, int level, MG3Rect& mapped) const
{
    MG3Rect crop, scaled;
    // The region is relative to the crop, so it moves to coded coordinates before scaling and the
    // scaled crop origin is taken off afterwards. With cropX0 40, an x0 of 20 becomes 60, at level
    // 1 30, and less the crop's 20 gives 10. Scaling it unshifted could round differently from the
    // crop.
    const MG3Rect shifted{region.x0 + info_->cropX0, region.y0 + info_->cropY0, region.x1 + info_->cropX0,
                          region.y1 + info_->cropY0};
    if (!cropAtLevel(level, crop))
        return MG3StatusLevelSizeOverflow;
    if (const int status = scaleToLevel(shifted, level, scaled); status != MG3StatusSuccess)
        return status;
    mapped = MG3Rect{scaled.x0 - crop.x0, scaled.y0 - crop.y0, scaled.x1 - crop.x0, scaled.y1 - crop.y0};
    return MG3StatusSuccess;
}

MG3FileSimpleImageSource::MG3FileSimpleImageSource(MG3FileSimpleContainer& container, uint32_t imageId)
    : MG3ImageSource(container, imageId), fileContainer_(container)
{
}

int MG3FileSimpleImageSource::open()
{
    // Holds the stream open across the whole base open, so its lookups and the geo read share one
    // opening. The qualified name calls the base version; a plain open() would come back here
    // without end.
    return fileContainer_.withStreamOpen([this] { return MG3ImageSource::open(); });
}

} // namespace Sidkit
