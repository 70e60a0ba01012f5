#ifndef CODECS_WAVELET_MRSID_MG2_MG2IMAGEREADER_H
#define CODECS_WAVELET_MRSID_MG2_MG2IMAGEREADER_H

// One MG2 image as a kit image reader: a whole MG2 file, or an MG2 image of
// an MG3 container reached through a sub-stream. It reads the image's
// classical metadata (which says whether the image is dithered) and its
// subband database, describes the image as 8-bit pixels of 1, 3 or 4 bands
// with the geo-reference and special pixels of its metadata, and decodes
// scenes strip by strip at any magnification from 2^-levels to 2^20.

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/wavelet/mrsid/MrSIDImageReaderInterface.h"
#include "codecs/wavelet/mrsid/mg2/MG2DBInfo.h"
#include "codecs/wavelet/mrsid/mg2/MG2Decoder.h"
#include "platform/sidkit/KitGeoImageReader.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2ImageReader : public KitGeoImageReader, public MrSIDImageReaderInterface {
public:
    // A new reader with one reference; released, not deleted.
    static MG2ImageReader* create() { return new MG2ImageReader(); }

    // Opens the image on a stream that stays the caller's; companion (may
    // be null) is a world file to read the geo-reference from. memoryMode 4
    // keeps band tables once read; option 2 keeps the stream open between
    // strips. Statuses: 50601 for a band count other than 1, 3 or 4, 50603
    // for an unexpected failure in the file structure, 50605 when the
    // metadata offset cannot be reached, and those of the stream, the
    // header, the database and the kit's metadata utilities.
    int openStream(KitOStreamInf& stream, KitOStreamInf* companion, int memoryMode, int option);
    // The same on a stream the reader owns once it opened (dropped when
    // opening fails).
    int openStream(std::unique_ptr<KitOStreamInf> stream, KitOStreamInf* companion, int memoryMode, int option);
    // Opens a file stream on the path (50613, recorded in the kit's status
    // data with the path, when it cannot be opened) and, with the flag, the
    // image's world file when there is one.
    int openFile(const std::string& path, bool useWorldFile, int memoryMode, int option);

    // Levels of the file less its crop level.
    uint8_t resolutionLevels() const override;
    // The three version bytes of the MG2 header and 0.
    void versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const override;

    // The image's size at level round(-log2(magnification)).
    int dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const override;
    int64_t sizeOnDisk() const override;
    void setInterruptDelegate(KitInterruptDelegate* delegate) override;

    bool dithered() const { return dither_; }
    // Null until opened.
    const MG2DBInfo* database() const { return database_.get(); }

protected:
    int decodeBegin(const KitScene& scene) override;
    int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;
    int decodeEnd() override;

private:
    MG2ImageReader() = default;
    ~MG2ImageReader() override = default;

    int readClassicalMetadata(KitOStreamInf& stream);
    int describeImage();

    // Declared first: it outlives the database and the decoder that use it.
    std::unique_ptr<KitOStreamInf> ownedStream_;
    KitOStreamInf* stream_ = nullptr;
    std::unique_ptr<MG2FileDBInfo> database_;
    bool dither_ = true;
    std::unique_ptr<MG2Decoder> decoder_;
};

} // namespace Sidkit

#endif
