/*
 * Opening runs as one chain: openFile makes the streams, openStream wraps the image stream in a
 * container the reader owns, and initialize fills the base reader's description, stopping at the
 * first status that is not success. Decoding is set up apart from that: createPlaneSource builds
 * the plane source and decoder tool on demand, and the decode methods pass scenes to that tool.
 * Container, image source, plane source and tool form a stack in which each works on the one
 * before. Strip height and the two delegates are kept by the base reader and copied to the tool,
 * so a tool made late still gets them.
 */
#include "codecs/wavelet/mrsid/MG3SingleImageReader.h"

#include <cmath>
#include <new>

#include "codecs/wavelet/mrsid/MrSIDFileStreams.h"
#include "codecs/wavelet/mrsid/MrSIDGeoInfo.h"
#include "codecs/wavelet/mrsid/MrSIDMagnification.h"
#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/mg3/KitMetadataClassicalReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3DecoderTool.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// 2^20, the same upper bound for each image; the lower bound depends on the image's own level
// count.
constexpr double LargestMagnification = 1048576.0;

} // namespace

MG3SingleImageReader::MG3SingleImageReader() = default;

// Defined here because the header only forward-declares the classes its unique_ptr members hold,
// and deleting them needs their full definitions.
MG3SingleImageReader::~MG3SingleImageReader() = default;

int MG3SingleImageReader::openStream(std::unique_ptr<KitOStreamInf> stream, uint32_t imageId, KitOStreamInf* companion,
                                     int memoryMode, int option)
{
    if (!stream)
        return MrSIDReaderStatusCannotOpen;
    try {
        ownedContainer_ = std::make_unique<MG3FileSimpleContainer>(
            std::move(stream), option == 2 ? MG3FileSimpleContainer::KeepStreamOpen : 0);
    } catch (const std::bad_alloc&) {
        return KitStatusOutOfMemory;
    }
    const int status = ownedContainer_->open();
    // A container that did not open is dropped before container_ is pointed at it, so the reader
    // is never left with a dangling pointer to it.
    if (status != MrSIDReaderStatusSuccess) {
        ownedContainer_.reset();
        return status;
    }
    return initialize(*ownedContainer_, imageId, companion, memoryMode, option);
}

int MG3SingleImageReader::openFile(const std::string& path, uint32_t imageId, bool useWorldFile, int memoryMode,
                                   int option)
{
    std::unique_ptr<KitOStreamInf> stream;
    if (const int status = openMrSIDImageFile(path, stream); status != MrSIDReaderStatusSuccess)
        return status;
    // Held in this scope so that the world file's stream outlives the openStream call, which only
    // borrows it. It is null when no world file opens, and the geo-reference then stays as the
    // image gives it.
    const std::unique_ptr<KitOStreamInf> companion = useWorldFile ? openMrSIDWorldFile(path) : nullptr;
    return openStream(std::move(stream), imageId, companion.get(), memoryMode, option);
}

int MG3SingleImageReader::initialize(MG3FileSimpleContainer& container, uint32_t imageId, KitOStreamInf* companion,
                                     int memoryMode, int option)
{
    // Set first, since readMetadata and createImageSource take the container and image number from
    // these members.
    container_ = &container;
    imageId_ = imageId;
    initializeReader();
    setMemoryModeAndOption(memoryMode, option);

    // The metadata database has to be filled before the pixel and geo-reference steps below, which
    // read from it.
    int status = readMetadata();
    if (status == MrSIDReaderStatusSuccess)
        status = createImageSource();
    if (status == MrSIDReaderStatusSuccess)
        status = setDimensions(imageSource_->shownWidth(), imageSource_->shownHeight());
    if (status != MrSIDReaderStatusSuccess)
        return status;

    const MG3ImageInfo& info = imageSource_->imageInfo();
    // Two conditions must hold: the code maps to a kit colour space, and that colour space accepts
    // the image's band count.
    const int colorSpace = mg3KitColorSpace(info.colorSpaceCode);
    if (colorSpace == KitColorSpaceInvalid || !mg3ColorSpaceHoldsBands(info.colorSpaceCode, info.bands))
        return MrSIDReaderStatusUnsupportedColorSpace;
    const KitDataType type = mg3KitDataType(info.sampleTypeCode);
    if (type == KitDataTypeInvalid)
        return MrSIDReaderStatusUnsupportedSampleType;
    const MG3GeoInfo& geo = imageSource_->geoInfo();
    status = describePixelFromMetadata(KitPixel(colorSpace, info.bands, type), geo.pixelB(), geo.pixelA());
    // With 5 levels the smallest magnification is 2^-5 = 0.03125. The count is cast to int before
    // the minus, so the exponent is negative even for an unsigned count.
    if (status == MrSIDReaderStatusSuccess)
        status = setMagnificationRange(std::ldexp(1.0, -int(imageSource_->levelsAvailable())), LargestMagnification);
    if (status == MrSIDReaderStatusSuccess)
        status = describeGeoReference();
    if (status != MrSIDReaderStatusSuccess)
        return status;
    // Must follow describeGeoReference, which sets the coordinates in either of its branches and
    // would overwrite the world file's numbers.
    if (companion)
        readWorldFile(*companion);
    return finishMetadata(container.stream().uri());
}

// The image's classical metadata stream (metadata kind 1, index 0) into the
// metadata database; an image without one has no metadata.
int MG3SingleImageReader::readMetadata()
{
    const MG3MetadataDesc descriptor{MG3MetadataDesc::ClassicalMetadata, 0, imageId_};
    MG3MetadataView* view = container_->metadataView();
    if (!view || !view->has(descriptor))
        return MrSIDReaderStatusSuccess;
    std::unique_ptr<KitOMemStream> payload;
    try {
        payload = std::make_unique<KitOMemStream>();
    } catch (const std::bad_alloc&) {
        return MrSIDReaderStatusMetadataUnreadable;
    }
    int status = payload->open();
    if (status == MrSIDReaderStatusSuccess)
        status = view->read(descriptor, *payload);
    // Reading the view into payload writes it from the front, so the position is moved back before
    // the classical reader parses it.
    if (status == MrSIDReaderStatusSuccess && payload->seek(0, KitOStreamInf::FromStart) != 0)
        status = MrSIDReaderStatusMetadataUnreadable;
    if (status == MrSIDReaderStatusSuccess)
        status = KitMetadataClassicalReader(metadata(), *payload).read();
    payload->close();
    return status;
}

// The metadata's geo coordinates, whose numbers the image's geo record
// replaces when it has them (the coordinate-system text of the metadata
// stays); the kit's default when neither gives one.
int MG3SingleImageReader::describeGeoReference()
{
    KitGeoCoord geo;
    bool found = false;
    const int status = readMrSIDGeoInfo(metadata(), geo, found);
    if (status != MrSIDReaderStatusSuccess)
        return status;
    const MG3GeoInfo& record = imageSource_->geoInfo();
    if (record.hasGeo()) {
        // The vertical step is forced to be zero or negative whatever sign the record has: 30 and
        // -30 both become -30. The two rotation terms are zero. The old text is taken from geo
        // before the assignment replaces it, and only if the metadata gave coordinates.
        geo = KitGeoCoord(record.value(1), record.value(2), record.value(5), -std::fabs(record.value(6)), 0, 0,
                          found ? geo.wkt() : std::string());
        found = true;
    }
    if (found)
        setGeoCoord(geo);
    else
        setDefaultGeoCoord();
    return MrSIDReaderStatusSuccess;
}

int MG3SingleImageReader::createImageSource()
{
    std::unique_ptr<MG3FileSimpleImageSource> source;
    try {
        source = std::make_unique<MG3FileSimpleImageSource>(*container_, imageId_);
    } catch (const std::bad_alloc&) {
        return KitStatusOutOfMemory;
    }
    // The member is set only after a successful open, so the other methods can take a non-null
    // imageSource_ to mean an open one.
    const int status = source->open();
    if (status == MrSIDReaderStatusSuccess)
        imageSource_ = std::move(source);
    return status;
}

int MG3SingleImageReader::createPlaneSource()
{
    // A non-null planeSource_ stands for a finished setup, decoder tool included; the failure path
    // below keeps that true by dropping both.
    if (planeSource_)
        return MrSIDReaderStatusSuccess;
    if (!imageSource_)
        return MrSIDReaderStatusUnexpectedFailure;
    int model;
    switch (memoryMode()) {
    case 1: model = MG3FileSimplePlaneSource::ChooseIndex; break;
    case 2: model = MG3FileSimplePlaneSource::PartialIndex; break;
    case 3:
    case 4: model = MG3FileSimplePlaneSource::FullIndex; break;
    default: return MrSIDReaderStatusUnexpectedFailure;
    }
    try {
        planeSource_ = std::make_unique<MG3FileSimplePlaneSource>(*imageSource_, model);
    } catch (const std::bad_alloc&) {
        return KitStatusOutOfMemory;
    }
    int status = planeSource_->open();
    if (status == MrSIDReaderStatusSuccess) {
        // The nothrow form gives null instead of an exception, which the next line turns into the
        // out-of-memory status.
        decoderTool_ = KitReference<MG3FileSimpleDecoderTool>(new (std::nothrow) MG3FileSimpleDecoderTool());
        status = decoderTool_ ? decoderTool_->initialize(*planeSource_) : KitStatusOutOfMemory;
    }
    // Clearing both members lets a later call try again instead of returning success for a
    // half-made setup.
    if (status != MrSIDReaderStatusSuccess) {
        dropPlaneSource();
        return status;
    }
    // These may have been set on the reader before the tool existed, when the setters could only
    // store them in the base.
    decoderTool_->setStripHeight(stripHeight());
    decoderTool_->setProgressDelegate(progressDelegate());
    decoderTool_->setInterruptDelegate(interruptDelegate());
    return MrSIDReaderStatusSuccess;
}

void MG3SingleImageReader::dropPlaneSource()
{
    // The tool goes first because it was initialized on the plane source.
    decoderTool_.reset();
    planeSource_.reset();
}

uint8_t MG3SingleImageReader::resolutionLevels() const
{
    return imageSource_ ? uint8_t(imageSource_->levelsAvailable()) : 0;
}

void MG3SingleImageReader::versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const
{
    // Without a container or database the four outputs keep the caller's values.
    if (!container_ || !container_->database())
        return;
    const auto& version = container_->database()->version();
    major = version[0];
    minor = version[1];
    third = version[2];
    fourth = version[3];
}

int MG3SingleImageReader::dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const
{
    int level = 0;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. Within the range, 0.25 gives level 2, and 0.3 also gives 2 since -log2(0.3) is
    // about 1.74.
    if (!imageSource_ || !(magnification >= minMagnification() && magnification <= maxMagnification()) ||
        !mrsidLevelOfMagnification(magnification, level))
        return KitStatusMagnificationOutOfRange;
    return imageSource_->dimensionsAtLevel(level, width, height);
}

int64_t MG3SingleImageReader::sizeOnDisk() const { return container_ ? int64_t(container_->streamSize()) : -1; }

void MG3SingleImageReader::setProgressDelegate(KitProgressDelegate* delegate)
{
    // The base keeps the delegate for a tool made later; an existing tool has to be told directly.
    KitGeoImageReader::setProgressDelegate(delegate);
    if (decoderTool_)
        decoderTool_->setProgressDelegate(delegate);
}

void MG3SingleImageReader::setInterruptDelegate(KitInterruptDelegate* delegate)
{
    KitGeoImageReader::setInterruptDelegate(delegate);
    if (decoderTool_)
        decoderTool_->setInterruptDelegate(delegate);
}

int MG3SingleImageReader::decodeBegin(const KitScene& scene)
{
    const int status = createPlaneSource();
    if (status != MrSIDReaderStatusSuccess)
        return status;
    // Sent again because the tool may date from an earlier decode or from prepareDecoding, and the
    // strip height may have changed since.
    decoderTool_->setStripHeight(stripHeight());
    return decoderTool_->readBegin(scene);
}

int MG3SingleImageReader::decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene)
{
    // Without a tool no decode was begun, so a strip is an error, whereas decodeEnd treats the
    // same state as nothing to finish.
    return decoderTool_ ? decoderTool_->readStrip(strip, stripScene) : MrSIDReaderStatusUnexpectedFailure;
}

int MG3SingleImageReader::decodeEnd() { return decoderTool_ ? decoderTool_->readEnd() : MrSIDReaderStatusSuccess; }

} // namespace Sidkit
