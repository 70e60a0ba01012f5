#ifndef CODECS_WAVELET_MRSID_MG2_MG2DBINFO_H
#define CODECS_WAVELET_MRSID_MG2_MG2DBINFO_H

// The subband database of an MG2 image: its size, levels and bands, the
// crop it presents, its dither flag, and one subband description per
// subband present (3L+1 slots, null for an absent or empty subband). The
// file database reads all of it from a kit stream, whose position 0 is the
// MG2 stream's start (a whole file, or the payload of an MG3 container's MG2
// image packet through a sub-stream).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Header.h"
#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"
#include "codecs/wavelet/mrsid/mg2/MG2SubbandInfo.h"
#include "platform/sidkit/KitMutex.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2DBInfo {
public:
    virtual ~MG2DBInfo() = default;
    MG2DBInfo(const MG2DBInfo&) = delete;
    MG2DBInfo& operator=(const MG2DBInfo&) = delete;

    // The lock is taken only when locking is enabled, which no file
    // database does: one decoder at a time uses it.
    void lockIfEnabled();
    void unlockIfEnabled();
    virtual std::unique_ptr<MG2DBInfo> clone() const = 0;
    virtual int openStream() { return 0; }
    virtual int closeStream() { return 0; }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t levels() const { return levels_; }
    uint32_t bands() const { return bands_; }
    bool dithered() const { return dither_; }
    const std::array<uint8_t, 3>& version() const { return version_; }
    bool cropped() const { return cropped_; }
    // The crop rectangle, in the coordinates of the crop level.
    const MG2Rect& cropRect() const { return crop_; }
    uint32_t cropLevel() const { return cropLevel_; }
    size_t subbandCount() const { return subbands_.size(); }
    // Null for an absent subband or one without blocks.
    MG2SubbandInfo* subband(size_t index) const { return subbands_[index].get(); }

    // The rectangle the image presents at level (negative levels magnify,
    // -31 at most), in the coordinates of level + crop level; empty when the
    // level is out of reach.
    MG2Rect imageRectAtLevel(int level) const;
    // Its width and height; false when that is empty or past 31 bits.
    bool imageSizeAtLevel(int level, int64_t& width, int64_t& height) const;
    // A scene rectangle of the presented image at level into the database's
    // rectangle and level: 8117 when it does not lie inside the image.
    int mapScene(const MG2Rect& scene, int level, MG2Rect& rect, int& databaseLevel) const;

protected:
    MG2DBInfo(bool dither) : dither_(dither) {}

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t levels_ = 0;
    uint32_t bands_ = 0;
    bool cropped_ = false;
    MG2Rect crop_;
    uint32_t cropLevel_ = 0;
    bool dither_;
    bool lockEnabled_ = false;
    std::array<uint8_t, 3> version_{};
    std::vector<std::unique_ptr<MG2SubbandInfo>> subbands_;
    KitMutex mutex_;
};

class MG2FileDBInfo : public MG2DBInfo {
public:
    // The stream is borrowed and must outlive the database.
    MG2FileDBInfo(KitOStreamInf& stream, bool dither, bool keepStreamOpen, bool cacheBandTables);
    // The database owns the stream.
    MG2FileDBInfo(std::unique_ptr<KitOStreamInf> stream, bool dither, bool keepStreamOpen, bool cacheBandTables);

    // Reads the header and every subband's block table. Statuses of the
    // header and the layout; 8101 also for a crop that is inverted, deeper
    // than the file's levels or not inside the image at its level.
    int load();

    // A database on a duplicate of the stream, loaded; null on any failure.
    std::unique_ptr<MG2DBInfo> clone() const override;
    // Opens the stream when it is closed (8103 when that fails).
    int openStream() override;
    // Closes it unless it is kept open (8103 when that fails).
    int closeStream() override;

    uint32_t metadataOffset() const { return metadataOffset_; }

private:
    int loadSubbands(const MG2Header& header);

    std::unique_ptr<KitOStreamInf> ownedStream_;
    KitOStreamInf& stream_;
    bool keepStreamOpen_;
    bool cacheBandTables_;
    uint32_t metadataOffset_ = 0;
};

} // namespace Sidkit

#endif
