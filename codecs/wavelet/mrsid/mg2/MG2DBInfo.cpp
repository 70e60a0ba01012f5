/*
 * Holds what an image header says about size, crop and subbands, and translates between the
 * presented, possibly cropped image and the stored one. Loading opens the stream, reads the
 * header, derives the byte range of each present subband and has its block table read. The level
 * functions then work from the loaded crop and size, so they need a successful load first. Cloning
 * repeats the load on a duplicate stream instead of sharing the subband objects.
 */
#include "codecs/wavelet/mrsid/mg2/MG2DBInfo.h"

#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"

namespace Sidkit {

void MG2DBInfo::lockIfEnabled()
{
    // lockEnabled_ must not change between a lock and its unlock, or the mutex would be left held
    // or be unlocked without being held.
    if (lockEnabled_)
        mutex_.lock();
}

void MG2DBInfo::unlockIfEnabled()
{
    if (lockEnabled_)
        mutex_.unlock();
}

MG2Rect MG2DBInfo::imageRectAtLevel(int level) const
{
    // The crop rectangle is in crop-level coordinates, so the stored image's size has to be taken
    // at the sum of both levels.
    const int fullLevel = level + int(cropLevel_);
    if (level < -31 || fullLevel < -31)
        return MG2Rect::emptyRect();
    MG2Rect rect;
    if (level >= 0) {
        rect.x0 = mg2ShiftToLevel(crop_.x0, level);
        rect.y0 = mg2ShiftToLevel(crop_.y0, level);
        // When reducing, the offset of the last column is scaled. When magnifying, the width is
        // scaled and 1 taken off, because scaling the last offset would cut off part of the last
        // source column's magnified area.
        rect.x1 = rect.x0 + mg2ShiftToLevel(crop_.x1 - crop_.x0, level);
        rect.y1 = rect.y0 + mg2ShiftToLevel(crop_.y1 - crop_.y0, level);
    } else {
        rect.x0 = mg2ShiftToLevel(crop_.x0, level);
        rect.y0 = mg2ShiftToLevel(crop_.y0, level);
        rect.x1 = rect.x0 + mg2ShiftToLevel(crop_.width(), level) - 1;
        rect.y1 = rect.y0 + mg2ShiftToLevel(crop_.height(), level) - 1;
    }
    const MG2Rect image{0, 0, mg2SizeAtLevel(width_, fullLevel) - 1, mg2SizeAtLevel(height_, fullLevel) - 1};
    return rect.intersect(image);
}

bool MG2DBInfo::imageSizeAtLevel(int level, int64_t& width, int64_t& height) const
{
    const MG2Rect rect = imageRectAtLevel(level);
    width = rect.width();
    height = rect.height();
    return !rect.empty() && width <= MG2LargestSize && height <= MG2LargestSize;
}

int MG2DBInfo::mapScene(const MG2Rect& scene, int level, MG2Rect& rect, int& databaseLevel) const
{
    const MG2Rect image = imageRectAtLevel(level);
    // scene counts from the presented image's corner. With that corner at (100, 50), a scene of
    // (0, 0) to (9, 9) becomes (100, 50) to (109, 59). rect and databaseLevel are written even
    // when the status reports a scene outside the image.
    rect = MG2Rect{scene.x0 + image.x0, scene.y0 + image.y0, scene.x1 + image.x0, scene.y1 + image.y0};
    databaseLevel = level + int(cropLevel_);
    if (image.empty() || scene.empty() || !image.contains(rect))
        return MG2StatusSceneOutsideImage;
    return MG2StatusSuccess;
}

MG2FileDBInfo::MG2FileDBInfo(KitOStreamInf& stream, bool dither, bool keepStreamOpen, bool cacheBandTables)
    : MG2DBInfo(dither), stream_(stream), keepStreamOpen_(keepStreamOpen), cacheBandTables_(cacheBandTables)
{}

// ownedStream_ is declared before stream_ and so is initialised first; swapping the two members
// would bind the reference through a pointer not yet set. The pointer passed in must not be null.
MG2FileDBInfo::MG2FileDBInfo(std::unique_ptr<KitOStreamInf> stream, bool dither, bool keepStreamOpen,
                             bool cacheBandTables)
    : MG2DBInfo(dither), ownedStream_(std::move(stream)), stream_(*ownedStream_), keepStreamOpen_(keepStreamOpen),
      cacheBandTables_(cacheBandTables)
{}

int MG2FileDBInfo::openStream()
{
    if (!stream_.isOpen() && stream_.open() != 0)
        return MG2StatusSeekFailed;
    return MG2StatusSuccess;
}

int MG2FileDBInfo::closeStream()
{
    if (keepStreamOpen_ || !stream_.isOpen())
        return MG2StatusSuccess;
    return stream_.close() == 0 ? MG2StatusSuccess : MG2StatusSeekFailed;
}

int MG2FileDBInfo::load()
{
    int status = openStream();
    if (status != MG2StatusSuccess)
        return status;
    MG2Header header;
    // The stream may have been left at another position by an earlier use.
    if (stream_.seek(0, KitOStreamInf::FromStart) != 0)
        status = MG2StatusSeekFailed;
    else
        status = readMG2Header(stream_, header);
    if (status == MG2StatusSuccess)
        status = loadSubbands(header);
    // The stream is closed after a failed read too, and the read's status takes precedence over
    // that of the close.
    const int closed = closeStream();
    return status != MG2StatusSuccess ? status : closed;
}

int MG2FileDBInfo::loadSubbands(const MG2Header& header)
{
    width_ = header.width;
    height_ = header.height;
    levels_ = header.levels;
    bands_ = header.bands;
    version_ = header.version;
    metadataOffset_ = header.metadataOffset;
    cropped_ = header.cropped;
    if (cropped_) {
        const MG2Crop& crop = header.crop;
        crop_ = MG2Rect{crop.x0, crop.y0, crop.x1, crop.y1};
        cropLevel_ = crop.level;
        // Corners are inclusive, so x1 and y1 may be at most the size minus 1. The level is tested
        // first, so that sizes are computed just for levels the file has.
        if (crop.level > levels_ || crop.x1 < crop.x0 || crop.y1 < crop.y0 ||
            crop.x1 >= mg2SizeAtLevel(width_, int(crop.level)) || crop.y1 >= mg2SizeAtLevel(height_, int(crop.level)))
            return MG2StatusReadFailed;
    } else {
        crop_ = MG2Rect{0, 0, int64_t(width_) - 1, int64_t(height_) - 1};
        cropLevel_ = 0;
    }

    const std::vector<uint32_t>& offsets = header.subbandOffsets;
    // Each present subband ends where the next present one starts; the last
    // at the metadata, or 2 bytes before the end of a stream without it.
    const int64_t size = stream_.size();
    std::vector<uint64_t> ends(offsets.size());
    uint64_t end = header.metadataOffset != 0 ? header.metadataOffset : uint64_t(size >= 2 ? size - 2 : 0);
    // Walking backwards carries the start of the following present subband along. Offsets 100, 0,
    // 300 with metadata at 500 give ends 300, 300, 500; the absent middle one passes its end on
    // unchanged.
    for (size_t i = offsets.size(); i-- > 0;) {
        ends[i] = end;
        if (offsets[i] != 0)
            end = offsets[i];
    }
    subbands_.clear();
    subbands_.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0)
            continue;
        std::unique_ptr<MG2FileSubbandInfo> subband;
        const int status =
            MG2FileSubbandInfo::load(stream_, uint32_t(i), offsets[i], ends[i], bands_, cacheBandTables_, subband);
        if (status != MG2StatusSuccess) {
            // Subbands loaded before the failing one are dropped, so a failed load leaves no
            // partly filled list.
            subbands_.clear();
            return status;
        }
        subbands_[i] = std::move(subband);
    }
    return MG2StatusSuccess;
}

std::unique_ptr<MG2DBInfo> MG2FileDBInfo::clone() const
{
    std::unique_ptr<KitOStreamInf> duplicate = stream_.duplicate();
    if (!duplicate)
        return nullptr;
    // The clone reads the header and block tables again, so it costs a full load; it owns its
    // stream and does not depend on the lifetime of this database's.
    auto database = std::make_unique<MG2FileDBInfo>(std::move(duplicate), dither_, keepStreamOpen_, cacheBandTables_);
    if (database->load() != MG2StatusSuccess)
        return nullptr;
    return database;
}

} // namespace Sidkit
