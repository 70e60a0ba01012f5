#ifndef CODECS_WAVELET_MRSID_MRSIDIMAGEREADER_H
#define CODECS_WAVELET_MRSID_MRSIDIMAGEREADER_H

// A MrSID file as one kit image stage: the reader of its only image, or a
// kit mosaic of all its images (placed by their geo coordinates), read in
// strips of 64 rows. What the MrSID codec opens for every file.

#include <cstdint>
#include <string>

#include "codecs/wavelet/mrsid/MrSIDImageReaderInterface.h"
#include "platform/sidkit/KitImageFilter.h"
#include "platform/sidkit/KitMosaicFilter.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2ImageReader;
class MG3SingleImageReader;
class MrSIDImageStageManager;

class MrSIDImageReader : public KitImageFilter, public MrSIDImageReaderInterface {
public:
    static constexpr uint32_t StripHeight = 64;

    // A new reader with one reference (released, not deleted); null without
    // memory.
    static MrSIDImageReader* create();

    // Opens the file's images through a stage manager; with the flag, the
    // numbers of the image's world file (when there is one) replace its
    // geo-reference. Statuses: those of the stage manager, its readers and
    // the mosaic (Part of the kit).
    int initializeFromFile(const std::string& path, bool useWorldFile, int memoryMode, int option);
    // The same on a stream that stays the caller's and must outlive the
    // reader; companion (may be null) is a world file.
    int initializeFromStream(KitOStreamInf& stream, KitOStreamInf* companion, int memoryMode, int option);

    // The largest number of levels of the file's images.
    uint8_t resolutionLevels() const override { return levels_; }
    // The four bytes after "msid"; untouched without a stage manager.
    void versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const override;

    // Null until initialised.
    MrSIDImageStageManager* stageManager() const { return manager_.get(); }
    // Null for a file of one image.
    KitMosaicFilter* mosaicFilter() const { return mosaic_.get(); }
    // The only image's reader when it is of that kind; null otherwise and
    // for a mosaic.
    MG2ImageReader* mg2ImageReader() const;
    MG3SingleImageReader* mg3SingleImageReader() const;

private:
    MrSIDImageReader() = default;
    ~MrSIDImageReader() override;

    int initializeFromStages(KitOStreamInf* companion);

    KitReference<MrSIDImageStageManager> manager_;
    KitReference<KitMosaicFilter> mosaic_;
    KitReference<KitImageStage> singleStage_;
    uint8_t levels_ = 0;
};

} // namespace Sidkit

#endif
