#ifndef CODECS_WAVELET_MRSID_MG3_MG3DECODERTOOL_H
#define CODECS_WAVELET_MRSID_MG3_MG3DECODERTOOL_H

// The kit stage that decodes scenes of one MG3 image strip by strip. A
// scene (a rectangle of the shown image at a magnification 2^-L) maps onto
// the coded image at level C = L + the crop's level offset; the pipelined
// wavelet decoder decodes that region over the plane store, and each strip
// of samples goes into the kit's scene buffer.

#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"
#include "platform/sidkit/KitImageReader.h"

namespace Sidkit {

class DecodeBase;
class MG3ImageSource;
class MG3PlaneSource;
class MG3PlaneStoreClient;
class PipelinedWaveletDecoder;

class MG3DecoderTool : public KitImageReader {
public:
    static constexpr uint32_t DefaultStripHeight = 16;

    // Takes a plane-store client from the open plane source (which must
    // outlive the tool) and describes the image to the kit: size, pixel
    // (50019 for an unknown colour space, 50001 for a sample type the tool
    // cannot hand out), special pixels, geo coordinates, sample range and
    // magnifications from 2^-(levels available) to 2^127.
    int initialize(MG3PlaneSource& planeSource);

    // The shown image's size at the level round(-log2(magnification)).
    int dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const override;

    // The current scene: its coded level and the region decoded (in the
    // coded image at that level).
    int codedLevel() const { return codedLevel_; }
    const MG3Rect& decodeRegion() const { return region_; }

protected:
    MG3DecoderTool();
    ~MG3DecoderTool() override;

    int decodeBegin(const KitScene& scene) override;
    int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;
    int decodeEnd() override;

    MG3PlaneStoreClient* client() { return client_.get(); }
    MG3PlaneSource* planeSource() { return planeSource_; }

private:
    int sceneLevel(double magnification, int& level) const;
    int beginDecoder();
    void dropDecoder();

    MG3PlaneSource* planeSource_ = nullptr;
    const MG3ImageSource* imageSource_ = nullptr;
    std::unique_ptr<MG3PlaneStoreClient> client_;
    uint32_t levels_ = 0;
    MG3Rect crop_;
    std::unique_ptr<DecodeBase> driver_;
    std::unique_ptr<PipelinedWaveletDecoder> decoder_;

    // The scene: its rectangle and level, the coded level, the scene in the
    // coded image, and the region decoded.
    MG3Rect scene_;
    int level_ = 0;
    int codedLevel_ = 0;
    MG3Rect codedScene_;
    MG3Rect region_;
    uint32_t codedWidth_ = 0, codedHeight_ = 0;
};

class MG3FileSimplePlaneSource;

class MG3FileSimpleDecoderTool : public MG3DecoderTool {
public:
    MG3FileSimpleDecoderTool() = default;

    int initialize(MG3FileSimplePlaneSource& planeSource);
    // The size of the container's stream.
    int64_t sizeOnDisk() const override;

protected:
    ~MG3FileSimpleDecoderTool() override = default;

    // Each opens the container's stream and the client's around the work.
    int decodeBegin(const KitScene& scene) override;
    int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) override;

private:
    int withStreams(const std::function<int()>& work);

    MG3FileSimplePlaneSource* filePlaneSource_ = nullptr;
};

} // namespace Sidkit

#endif
