/*
 * Turns kit scenes into decoded samples: initialize describes the image once, then each scene runs
 * through decodeBegin, its decodeStrip calls and decodeEnd. decodeBegin maps the scene to a region
 * of the coded image and builds a decoder for it; decodeStrip pulls rows from that decoder and
 * copies them into the kit's buffer. driver_ is kept from scene to scene, while decoder_ serves
 * one scene, and a null decoder_ makes decodeStrip refuse. The file variant opens its streams only
 * for the length of each begin or strip call.
 */
#include "codecs/wavelet/mrsid/mg3/MG3DecoderTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/DecodeBase.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3ColorTransform.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStoreClient.h"
#include "codecs/wavelet/mrsid/mg3/decode/PipelinedWaveletDecoder.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// Halves go towards positive infinity: 2.5 gives 3, but -2.5 gives -2.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

// Copies rows first .. last of band-interleaved decoded samples (columns
// region.x0 .. x1) into a scene buffer, whose row 0 and column 0 stand at
// coded (originX, originY).
void copyRows(const unsigned char* samples, const MG3Rect& region, int64_t first, int64_t last, int64_t originX,
              int64_t originY, size_t bytes, KitSceneBuffer& target)
{
    const uint16_t bands = target.pixel().bands();
    // Only columns present in both the region and the buffer are copied. Region columns 10 to 29
    // and a 16-column buffer at origin 20 share 20 to 29, read from 10 pixels into the source row
    // and written from buffer column 0.
    const int64_t columnFirst = std::max(region.x0, originX);
    const int64_t columnLast = std::min(region.x1, originX + int64_t(target.columns()) - 1);
    if (columnLast < columnFirst)
        return;
    const size_t pixel = size_t(bands) * bytes;
    const size_t rowBytes = size_t(region.width()) * pixel;
    for (int64_t row = first; row <= last; ++row) {
        const int64_t targetRow = row - originY;
        if (targetRow < 0 || targetRow >= int64_t(target.rows()))
            continue;
        // Source rows count from first and source columns from region.x0, whereas the target
        // counts from its own origin.
        const unsigned char* source = samples + size_t(row - first) * rowBytes + size_t(columnFirst - region.x0) * pixel;
        for (uint16_t b = 0; b < bands; ++b) {
            unsigned char* out = target.sampleRow(b, uint32_t(targetRow)) + size_t(columnFirst - originX) * bytes;
            const unsigned char* in = source + b * bytes;
            // The source interleaves bands but the target has a row per band, so the steps differ:
            // with 3 bands of 2 bytes, in moves by 6 and out by 2.
            for (int64_t column = columnFirst; column <= columnLast; ++column, in += pixel, out += bytes)
                std::memcpy(out, in, bytes);
        }
    }
}

} // namespace

MG3DecoderTool::MG3DecoderTool() = default;

MG3DecoderTool::~MG3DecoderTool() = default;

int MG3DecoderTool::initialize(MG3PlaneSource& planeSource)
{
    planeSource_ = &planeSource;
    imageSource_ = &planeSource.imageSource();
    client_ = planeSource.createClient();
    if (!client_)
        return MG3StatusOutOfMemory;
    const MG3ImageInfo& info = planeSource.imageInfo();
    if (const int status = setDimensions(info.width, info.height); status != KitStatusSuccess)
        return status;
    const int colorSpace = mg3KitColorSpace(info.colorSpaceCode);
    // The first test catches unknown codes, which the second would accept with any band count
    // above 0; the second catches a known code with the wrong count, such as RGB with 4 bands.
    if (colorSpace == KitColorSpaceInvalid || !mg3ColorSpaceHoldsBands(info.colorSpaceCode, info.bands))
        return MG3StatusUnknownColorSpace;
    const KitDataType type = mg3KitDataType(info.sampleTypeCode);
    if (type == KitDataTypeInvalid)
        return MG3StatusUnsupportedSampleType;
    if (const int status = setPixelProps(KitPixel(colorSpace, info.bands, type)); status != KitStatusSuccess)
        return status;
    const MG3GeoInfo& geo = imageSource_->geoInfo();
    if (const int status = setBackgroundPixel(geo.pixelB()); status != KitStatusSuccess)
        return status;
    if (const int status = setNoDataPixel(geo.pixelA()); status != KitStatusSuccess)
        return status;
    // The fourth argument is never positive, whatever sign is stored: 2.5 and -2.5 both become
    // -2.5.
    if (geo.hasGeo())
        setGeoCoord(KitGeoCoord(geo.value(1), geo.value(2), geo.value(5), -std::fabs(geo.value(6)), 0, 0));
    // Stricter than the kit type test above: the 32-bit integer types have a kit type but are
    // refused here, which leaves 8 and 16-bit samples.
    if (type != KitDataTypeUint8 && type != KitDataTypeSint8 && type != KitDataTypeUint16 &&
        type != KitDataTypeSint16)
        return MG3StatusUnsupportedSampleType;
    KitPixel minimum(colorSpace, info.bands, type), maximum(colorSpace, info.bands, type);
    minimum.setAllValues(info.minimum);
    maximum.setAllValues(info.maximum);
    if (const int status = setDynamicRange(minimum, maximum); status != KitStatusSuccess)
        return status;
    // With 5 levels available the smallest magnification is 2^-5 = 0.03125.
    if (const int status = setMagnificationRange(std::ldexp(1.0, -int(imageSource_->levelsAvailable())),
                                                 std::ldexp(1.0, 127));
        status != KitStatusSuccess)
        return status;
    setStripHeight(DefaultStripHeight);
    crop_ = MG3Rect{info.cropX0, info.cropY0, info.cropX1, info.cropY1};
    levels_ = info.levels;
    return MG3StatusSuccess;
}

int MG3DecoderTool::sceneLevel(double magnification, int& level) const
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(magnification > 0) || !std::isfinite(magnification))
        return MG3StatusInvalidRequest;
    // Magnification 0.25 gives level 2, 0.3 gives 1.74 and so also 2, and 4 gives -2: negative
    // levels enlarge.
    const double rounded = roundHalfUp(-std::log2(magnification));
    // Finite input can still fall outside: 2^-1074 would give level 1074.
    if (rounded < -1024 || rounded > 1024)
        return MG3StatusInvalidRequest;
    level = int(rounded);
    return MG3StatusSuccess;
}

int MG3DecoderTool::dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const
{
    if (!imageSource_)
        return MG3StatusInvalidRequest;
    // The negated form makes NaN fail the range test too.
    if (!(magnification >= minMagnification() && magnification <= maxMagnification()))
        return KitStatusMagnificationOutOfRange;
    int level;
    if (const int status = sceneLevel(magnification, level); status != MG3StatusSuccess)
        return status;
    return imageSource_->dimensionsAtLevel(level, width, height);
}

void MG3DecoderTool::dropDecoder()
{
    // The status of finish is dropped here; only decodeEnd reports it.
    if (decoder_)
        decoder_->finish();
    decoder_.reset();
}

int MG3DecoderTool::decodeBegin(const KitScene& scene)
{
    if (!planeSource_ || !client_)
        return MG3StatusInvalidRequest;
    // A driver kept from an earlier scene may hold cached data, which must go before reuse when
    // the client asks for a reset. On the first scene there is no driver yet.
    if (client_->needsReset() && driver_)
        driver_->dropCache();
    int64_t x0, y0, x1, y1;
    if (!scene.pixelRect(x0, y0, x1, y1))
        return MG3StatusInvalidRequest;
    scene_ = MG3Rect{x0, y0, x1, y1};
    if (const int status = sceneLevel(scene.magnification(), level_); status != MG3StatusSuccess)
        return status;
    const MG3ImageInfo& info = planeSource_->imageInfo();
    // Level 2 with a level offset of 1 is coded level 3, accepted only if the image has at least 3
    // levels. Negative coded levels pass this test.
    codedLevel_ = level_ + info.levelOffset;
    if (codedLevel_ > int(levels_))
        return MG3StatusInvalidRequest;
    if (const int status = mg3LevelSize(info.width, codedLevel_, codedWidth_); status != MG3StatusSuccess)
        return status;
    if (const int status = mg3LevelSize(info.height, codedLevel_, codedHeight_); status != MG3StatusSuccess)
        return status;
    MG3Rect crop;
    if (!imageSource_->cropAtLevel(level_, crop))
        return MG3StatusLevelSizeOverflow;
    // Scene coordinates count from the crop's corner, coded ones from the whole image's. Scene
    // columns 0 to 99 with a crop of 40 to 119 become 40 to 139, and the intersection leaves 40 to
    // 119 to decode.
    codedScene_ = MG3Rect{scene_.x0 + crop.x0, scene_.y0 + crop.y0, scene_.x1 + crop.x0, scene_.y1 + crop.y0};
    region_ = mg3Intersect(codedScene_, crop);
    if (region_.empty() || region_.x0 < 0 || region_.y0 < 0 || region_.x1 >= int64_t(codedWidth_) ||
        region_.y1 >= int64_t(codedHeight_))
        return MG3StatusInvalidRequest;

    if (!driver_) {
        try {
            driver_ = std::make_unique<DecodeBase>(info, *client_, interruptDelegate());
        } catch (const std::bad_alloc&) {
            return MG3StatusOutOfMemory;
        }
    }
    // A reused driver still has the delegate of an earlier scene, so the current one is set each
    // time.
    driver_->setInterruptDelegate(interruptDelegate());
    // A scene that never reached decodeEnd may have left a decoder; it is finished before another
    // is built on the same driver.
    dropDecoder();
    // The decoder handles neither these parameters nor colour transforms
    // it has no lifting for (or that would need three bands).
    MG3ColorLifting lifting;
    if (info.parameterM != 0 || info.parameterN != 0 || !mg3ColorLiftingOf(info.parameterL, lifting) ||
        (lifting != MG3ColorLifting::None && info.bands < 3))
        return MG3StatusInvalidRequest;
    const int status = beginDecoder();
    // beginDecoder can fail with decoder_ already set. Dropping it keeps decodeStrip from using a
    // half-prepared decoder.
    if (status != MG3StatusSuccess)
        dropDecoder();
    return status;
}

int MG3DecoderTool::beginDecoder()
{
    const MG3ImageInfo& info = planeSource_->imageInfo();
    // With 5 levels, coded level 2 passes 3 and 2 as the level arguments, and coded level -1
    // passes 6 and 0; the clamp keeps a negative level out of the unsigned argument.
    decoder_ = PipelinedWaveletDecoder::create(region_, uint32_t(int(levels_) - codedLevel_), codedHeight_,
                                               codedWidth_, info.bands, uint32_t(std::max(codedLevel_, 0)),
                                               *driver_);
    if (!decoder_)
        return MG3StatusInvalidRequest;
    decoder_->setSampleRange(info.minimum, info.maximum, info.sampleTypeCode);
    if (const int status = decoder_->allocateRowBuffers(); status != MG3StatusSuccess)
        return status;
    decoder_->setStripHeight(stripHeight());
    // Comes last, once the sample range, row buffers and strip height are in place.
    return decoder_->beginScene();
}

int MG3DecoderTool::decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene)
{
    if (!decoder_)
        return MG3StatusInvalidRequest;
    int64_t x0, y0, x1, y1;
    if (!stripScene.pixelRect(x0, y0, x1, y1))
        return MG3StatusInvalidRequest;
    // The strip in the coded image: the scene's offset from its crop-relative origin.
    const int64_t originX = x0 + (codedScene_.x0 - scene_.x0);
    const int64_t originY = y0 + (codedScene_.y0 - scene_.y0);
    const int64_t first = std::max(originY, region_.y0);
    const int64_t last = std::min(originY + (y1 - y0), region_.y1);
    // The kit's strip may be taller than the decoder's: rows 56 to 95 at a strip height of 16 are
    // fetched as 56 to 71, 72 to 87 and 88 to 95. A strip wholly outside the region has last below
    // first, so the loop is skipped and the call succeeds with the buffer untouched.
    for (int64_t from = first; from <= last;) {
        const int64_t to = std::min<int64_t>(from + decoder_->stripHeight() - 1, last);
        const unsigned char* samples = nullptr;
        const int status = decoder_->nextStrip(uint32_t(from), uint32_t(to), samples);
        if (status != MG3StatusSuccess) {
            // After a decoding error the remaining strips are refused until decodeBegin builds a
            // new decoder.
            dropDecoder();
            return status;
        }
        copyRows(samples, region_, from, to, originX, originY, decoder_->bytesPerSample(), strip);
        from = to + 1;
    }
    return MG3StatusSuccess;
}

int MG3DecoderTool::decodeEnd()
{
    // The status is taken before the decoder is destroyed, and the driver's cache is dropped even
    // when finish failed. Without a decoder this still succeeds.
    const int status = decoder_ ? decoder_->finish() : MG3StatusSuccess;
    decoder_.reset();
    if (driver_)
        driver_->dropCache();
    return status;
}

int MG3FileSimpleDecoderTool::initialize(MG3FileSimplePlaneSource& planeSource)
{
    // Kept under its own type because sizeOnDisk and withStreams need the file container behind
    // it.
    filePlaneSource_ = &planeSource;
    return MG3DecoderTool::initialize(planeSource);
}

int64_t MG3FileSimpleDecoderTool::sizeOnDisk() const
{
    // Before initialize there is no container to ask, so the size is -1.
    if (!filePlaneSource_)
        return -1;
    auto& imageSource = static_cast<MG3FileSimpleImageSource&>(filePlaneSource_->imageSource());
    return int64_t(imageSource.fileContainer().streamSize());
}

int MG3FileSimpleDecoderTool::withStreams(const std::function<int()>& work)
{
    if (!filePlaneSource_ || !client())
        return MG3StatusInvalidRequest;
    // These static casts are unchecked: they rely on a file plane source having a file image
    // source and creating file clients.
    auto& imageSource = static_cast<MG3FileSimpleImageSource&>(filePlaneSource_->imageSource());
    auto& fileClient = static_cast<MG3FilePlaneStoreClient&>(*client());
    // The container's stream is opened outside the client's, so the client closes first. close
    // runs even if open or the work failed, and the earlier error is the one returned.
    return imageSource.fileContainer().withStreamOpen([&] {
        int status = fileClient.open();
        if (status == MG3StatusSuccess)
            status = work();
        const int closed = fileClient.close();
        return status != MG3StatusSuccess ? status : closed;
    });
}

int MG3FileSimpleDecoderTool::decodeBegin(const KitScene& scene)
{
    // decodeEnd has no such wrapper, so the decoder's finish runs without streams opened by this
    // class.
    return withStreams([&] { return MG3DecoderTool::decodeBegin(scene); });
}

int MG3FileSimpleDecoderTool::decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene)
{
    return withStreams([&] { return MG3DecoderTool::decodeStrip(strip, stripScene); });
}

} // namespace Sidkit
