#ifndef CODECS_WAVELET_MRSID_MRSIDIMAGESTAGEMANAGER_H
#define CODECS_WAVELET_MRSID_MRSIDIMAGESTAGEMANAGER_H

// The images of one MrSID file: an MG2 file holds one, an MG3 container any
// number of MG3 images and embedded MG2 images, which together tile one
// picture. The manager tells the generation from the file head, lists the
// images and makes a reader for each on request. A container whose MG3
// images are estimated to need more than 256 MiB to decode switches the
// readers to memory mode 2 (large file).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sidkit/KitImageStageManager.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2ImageReader;
class MG3FileSimpleContainer;
class MG3SingleImageReader;

struct MrSIDImageEntry {
    enum Kind : int { MG2Image = 1, MG3Image = 2 };

    uint32_t imageId = 0;
    int kind = MG2Image;
    // Filled when the image's reader is made.
    uint8_t levels = 0;
};

class MrSIDImageStageManager : public KitImageStageManager {
public:
    static constexpr uint64_t LargeFileBytes = 268435456;

    // A new manager with one reference; released, not deleted.
    static MrSIDImageStageManager* create() { return new MrSIDImageStageManager(); }

    // Opens the file (50613, recorded in the kit's status data, when it
    // cannot be) and the images in it.
    int openFile(const std::string& path, int memoryMode, int option);
    // Reads the file head (50607 for a short head, another magic or an
    // unknown generation), opens an MG3 container on a duplicate of the
    // stream (kept open when option is 2), lists the images (50612 for an
    // image of unknown kind) and checks for a large file. The stream stays
    // the caller's and must outlive the manager.
    int openStream(KitOStreamInf& stream, int memoryMode, int option);

    // A reader of image index (3 past the images): an MG3SingleImageReader
    // or an MG2ImageReader; the caller gets its reference.
    int createStage(uint32_t index, KitImageStage*& stage) override;
    // Sets memory mode 2 when the memory mode is 1 and the MG3 images'
    // estimates add up to more than LargeFileBytes.
    virtual int checkLargeFile();
    virtual int createMG2Reader(uint32_t imageId, MG2ImageReader*& reader);
    virtual int createMG3Reader(uint32_t imageId, MG3SingleImageReader*& reader);

    // Null when index is out of range.
    const MrSIDImageEntry* entry(uint32_t index) const;
    // -1 when the file has no image of that id.
    int indexOfImage(uint32_t imageId) const;

    KitOStreamInf* stream() const { return stream_; }
    // Null for an MG2 file.
    MG3FileSimpleContainer* container() const { return container_.get(); }
    int memoryMode() const { return memoryMode_; }
    int option() const { return option_; }
    bool hasMG2Images() const { return hasMG2Images_; }
    bool hasMG3Images() const { return hasMG3Images_; }
    // The four bytes after "msid".
    const std::array<uint8_t, 4>& versionBytes() const { return version_; }

protected:
    MrSIDImageStageManager();
    ~MrSIDImageStageManager() override;

private:
    int probeHead(KitOStreamInf& stream);
    int buildImageTable();

    // The stream the manager opened itself.
    std::unique_ptr<KitOStreamInf> ownedStream_;
    KitOStreamInf* stream_ = nullptr;
    int memoryMode_ = 1;
    int option_ = 0;
    std::array<uint8_t, 4> version_{};
    std::unique_ptr<MG3FileSimpleContainer> container_;
    std::vector<MrSIDImageEntry> entries_;
    bool hasMG2Images_ = false;
    bool hasMG3Images_ = false;
};

} // namespace Sidkit

#endif
