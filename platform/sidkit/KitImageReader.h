#ifndef PLATFORM_SIDKIT_KITIMAGEREADER_H
#define PLATFORM_SIDKIT_KITIMAGEREADER_H

// An image stage at the start of a pipeline: it decodes its scenes from
// stored data. Derived readers fill in decode begin, decode strip and decode
// end, which the stage's read begin, read strip and read end call.
//
// A reader sets itself up in three kit steps: initializeReader first, then,
// once it knows its pixel, describePixelFromMetadata, and last
// finishMetadata.

#include <cstdint>
#include <string>

#include "platform/sidkit/KitImageStage.h"

namespace Sidkit {

class KitImageReader : public KitImageStage {
public:
    static constexpr uint32_t DefaultStripHeight = 64;
    // The record naming what the image was read from.
    static constexpr const char* InputNameTag = "IMAGE::INPUT_NAME";

    int readBegin(const KitScene& scene) final { return decodeBegin(scene); }
    int readStrip(KitSceneBuffer& strip, const KitScene& stripScene) final { return decodeStrip(strip, stripScene); }
    int readEnd() final { return decodeEnd(); }

    // Bytes of the stored image, -1 when unknown.
    virtual int64_t sizeOnDisk() const { return -1; }

protected:
    KitImageReader() = default;

    // Starts the description: the strip height becomes the readers' default.
    void initializeReader();
    // Sets the pixel and what the metadata says of it, in this order: the
    // pixel's precision, the sample range (the data types' full range where
    // the metadata gives none), the background pixel (IMAGE::DEFAULT_DATA_VALUE,
    // or for unsigned 8-bit samples without it IMAGE::NO_DATA_VALUE), the
    // no-data pixel (IMAGE::TRANSPARENT_DATA_VALUE) and the colour lookup
    // table (IMAGE::INPUT_LUT). A special pixel the metadata does not give is
    // the fallback (null: none). The first failure is returned.
    int describePixelFromMetadata(KitPixel pixel, const KitPixel* backgroundFallback, const KitPixel* noDataFallback);
    // Ends the description: the metadata names the input (inputName, when
    // not empty) unless it names one already.
    int finishMetadata(const std::string& inputName);

    virtual int decodeBegin(const KitScene& scene) = 0;
    // Fills the strip's rows and columns of the window, for instance with
    // importBandSequential.
    virtual int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) = 0;
    virtual int decodeEnd() = 0;
};

} // namespace Sidkit

#endif
