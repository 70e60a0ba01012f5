#ifndef CODECS_WAVELET_MRSID_MG3SINGLEIMAGEREADER_H
#define CODECS_WAVELET_MRSID_MG3SINGLEIMAGEREADER_H

// One MG3 image of an MG3 container as a kit image reader. It describes the
// image from the container's image information, geo record and metadata
// (size, pixel, sample range, special pixels, lookup table, magnifications
// from 2^-levels to 2^20, geo-reference) and hands the decoding of scenes to
// the container's decoder tool, over a plane source made on the first
// decode, or before it when decoding is prepared.

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/wavelet/mrsid/MrSIDImageReaderInterface.h"
#include "platform/sidkit/KitGeoImageReader.h"
#include "platform/sidkit/KitOStreamInf.h"
#include "platform/sidkit/KitReferenceCountedObject.h"

namespace Sidkit {

class MG3FileSimpleContainer;
class MG3FileSimpleDecoderTool;
class MG3FileSimpleImageSource;
class MG3FileSimplePlaneSource;

class MG3SingleImageReader : public KitGeoImageReader, public MrSIDImageReaderInterface {
public:
    // A new reader with one reference; released, not deleted.
    static MG3SingleImageReader* create() { return new MG3SingleImageReader(); }

    // Describes image imageId of an open container (borrowed: it must outlive
    // the reader); companion (may be null) is a world file whose numbers
    // replace the geo-reference. Statuses: 50601 for a colour space and
    // 50602 for a sample type the kit has no pixel for, 50605 when the
    // metadata cannot be read, 8 without memory, and those of the container,
    // the image source and the kit's metadata utilities.
    int initialize(MG3FileSimpleContainer& container, uint32_t imageId, KitOStreamInf* companion, int memoryMode,
                   int option);
    // Opens a container of its own on the stream (kept open from then on
    // when option is 2) and describes its image imageId.
    int openStream(std::unique_ptr<KitOStreamInf> stream, uint32_t imageId, KitOStreamInf* companion, int memoryMode,
                   int option);
    // The same on a file (50613, recorded in the kit's status data, when it
    // cannot be opened) with its world file when the flag is set.
    int openFile(const std::string& path, uint32_t imageId, bool useWorldFile, int memoryMode, int option);

    // The levels the shown image can be reduced by.
    uint8_t resolutionLevels() const override;
    // The container's four version bytes.
    void versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const override;

    // The shown image's size at level round(-log2(magnification)).
    int dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const override;
    // The container stream's size; -1 without a container.
    int64_t sizeOnDisk() const override;
    void setProgressDelegate(KitProgressDelegate* delegate) override;
    void setInterruptDelegate(KitInterruptDelegate* delegate) override;

    uint32_t imageId() const { return imageId_; }
    // Null until the first decode, or preparing it, made it.
    const MG3FileSimplePlaneSource* planeSource() const { return planeSource_.get(); }
    // Makes the plane source: the coded planes are indexed and counted, so
    // that a file whose planes do not add up to its image is answered here.
    int prepareDecoding() override { return createPlaneSource(); }

protected:
    int decodeBegin(const KitScene& scene) override;
    int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;
    int decodeEnd() override;

    virtual int createImageSource();
    // Once: the plane source in the memory model of the memory mode (1
    // chooses, 2 the partial index, 3 and 4 the full one, others 50603) and
    // the decoder tool over it; later calls answer 0.
    virtual int createPlaneSource();

private:
    MG3SingleImageReader();
    ~MG3SingleImageReader() override;

    int readMetadata();
    int describeGeoReference();
    void dropPlaneSource();

    // Declared in the order they are made: each is destroyed before what it
    // works on.
    std::unique_ptr<MG3FileSimpleContainer> ownedContainer_;
    MG3FileSimpleContainer* container_ = nullptr;
    uint32_t imageId_ = 0;
    std::unique_ptr<MG3FileSimpleImageSource> imageSource_;
    std::unique_ptr<MG3FileSimplePlaneSource> planeSource_;
    KitReference<MG3FileSimpleDecoderTool> decoderTool_;
};

} // namespace Sidkit

#endif
