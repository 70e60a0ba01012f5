/*
 * Opening reads the classical metadata first, because a tag in it decides the dithering that the
 * subband database is built with, and then describes the image from the database and that
 * metadata. A null database_ marks a reader that is not open, and the size and scene methods test
 * for it. Decoding maps a scene to a database rectangle and level, then passes strips to a decoder
 * that is created on the first scene and kept for later ones.
 */
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"

#include <cmath>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/MrSIDFileStreams.h"
#include "codecs/wavelet/mrsid/MrSIDGeoInfo.h"
#include "codecs/wavelet/mrsid/MrSIDMagnification.h"
#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"
#include "codecs/wavelet/mrsid/mg3/KitMetadataClassicalReader.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

constexpr const char* NoDitherTag = "IMAGE::NO_DITHER";
constexpr double LargestMagnification = 1048576.0;

} // namespace

int MG2ImageReader::openStream(std::unique_ptr<KitOStreamInf> stream, KitOStreamInf* companion, int memoryMode,
                               int option)
{
    if (!stream)
        return MrSIDReaderStatusCannotOpen;
    // The reference is taken before the move, which leaves stream null.
    KitOStreamInf& borrowed = *stream;
    ownedStream_ = std::move(stream);
    const int status = openStream(borrowed, companion, memoryMode, option);
    if (status != MrSIDReaderStatusSuccess) {
        // The other overload has stored a pointer to this stream, so it is cleared before the
        // stream is destroyed.
        stream_ = nullptr;
        ownedStream_.reset();
    }
    return status;
}

int MG2ImageReader::openStream(KitOStreamInf& stream, KitOStreamInf* companion, int memoryMode, int option)
{
    stream_ = &stream;
    initializeReader();
    setMemoryModeAndOption(memoryMode, option);
    if (!stream.isOpen()) {
        const int opened = stream.open();
        if (opened != 0)
            return opened;
    }
    int status = readClassicalMetadata(stream);
    // The stream is closed even when the metadata could not be read, and also when the caller
    // passed it in already open. A read failure takes precedence over a close failure.
    const int closed = stream.close();
    if (status != MrSIDReaderStatusSuccess)
        return status;
    if (closed != 0)
        return closed;

    // Dithering is assumed unless the tag is present, so this has to follow
    // readClassicalMetadata().
    dither_ = !metadata().has(NoDitherTag);
    // Exceptions from building and loading the database end here as status codes.
    try {
        database_ = std::make_unique<MG2FileDBInfo>(stream, dither_, option == 2, memoryMode == 4);
        status = database_->load();
    } catch (const LTUtilException& exception) {
        status = exception.code();
    } catch (const std::bad_alloc&) {
        status = KitStatusOutOfMemory;
    } catch (...) {
        status = MrSIDReaderStatusUnexpectedFailure;
    }
    if (status == MrSIDReaderStatusSuccess)
        status = describeImage();
    if (status != MrSIDReaderStatusSuccess) {
        // Dropping the database makes the reader count as not open, even when it loaded but
        // describeImage() refused the image.
        database_.reset();
        return status;
    }

    finishMetadata(stream.uri());
    // Read last, after describeImage() has set a geo-reference from the metadata or the default
    // one.
    if (companion)
        readWorldFile(*companion);
    return MrSIDReaderStatusSuccess;
}

int MG2ImageReader::openFile(const std::string& path, bool useWorldFile, int memoryMode, int option)
{
    std::unique_ptr<KitOStreamInf> stream;
    if (const int status = openMrSIDImageFile(path, stream); status != MrSIDReaderStatusSuccess)
        return status;
    const std::unique_ptr<KitOStreamInf> companion = useWorldFile ? openMrSIDWorldFile(path) : nullptr;
    // The companion is lent as a bare pointer and is destroyed when this method returns.
    return openStream(std::move(stream), companion.get(), memoryMode, option);
}

// Reads the classical metadata that the header's FF D0 section points at,
// when it starts with FF D1; a stream without it has none.
int MG2ImageReader::readClassicalMetadata(KitOStreamInf& stream)
{
    if (stream.seek(0, KitOStreamInf::FromStart) != 0)
        return MrSIDReaderStatusMetadataUnreadable;
    MG2Header header;
    const int status = readMG2Header(stream, header);
    if (status != MrSIDReaderStatusSuccess)
        return status;
    if (header.metadataOffset == 0)
        return MrSIDReaderStatusSuccess;
    uint16_t marker = 0;
    // The metadata offset counts from the start of the stream, not from the end of the header.
    if (stream.seek(header.metadataOffset, KitOStreamInf::FromStart) != 0 || !readBigEndian(stream, marker))
        return MrSIDReaderStatusMetadataUnreadable;
    if (marker == 0xFFD1)
        KitMetadataClassicalReader(metadata(), stream).read();
    return MrSIDReaderStatusSuccess;
}

int MG2ImageReader::describeImage()
{
    // The image's size is that of the crop rectangle, not the full size in the header.
    const MG2Rect& crop = database_->cropRect();
    int status = setDimensions(uint32_t(crop.width()), uint32_t(crop.height()));
    if (status != KitStatusSuccess)
        return status;
    int colorSpace;
    switch (database_->bands()) {
    case 1: colorSpace = KitColorSpaceGrayscale; break;
    case 3: colorSpace = KitColorSpaceRGB; break;
    case 4: colorSpace = KitColorSpaceCMYK; break;
    default: return MrSIDReaderStatusUnsupportedColorSpace;
    }
    KitPixel pixel(colorSpace, uint16_t(database_->bands()), KitDataTypeUint8);

    KitGeoCoord geo;
    bool found = false;
    // A geo-reference that is missing or cannot be read does not fail the opening; the default one
    // takes its place.
    if (readMrSIDGeoInfo(metadata(), geo, found) == KitStatusSuccess && found)
        setGeoCoord(geo);
    else
        setDefaultGeoCoord();

    status = describePixelFromMetadata(pixel, nullptr, nullptr);
    if (status != KitStatusSuccess)
        return status;
    // With 5 resolution levels the smallest magnification is 2^-5, or 1/32.
    return setMagnificationRange(std::ldexp(1.0, -int(resolutionLevels())), LargestMagnification);
}

uint8_t MG2ImageReader::resolutionLevels() const
{
    // A file of 6 levels with crop level 1 offers 5; without a database the answer is 0.
    return database_ ? uint8_t(database_->levels() - database_->cropLevel()) : 0;
}

void MG2ImageReader::versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const
{
    // Without a database the four outputs keep the caller's values.
    if (!database_)
        return;
    major = database_->version()[0];
    minor = database_->version()[1];
    third = database_->version()[2];
    fourth = 0;
}

int MG2ImageReader::dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const
{
    int level = 0;
    int64_t levelWidth = 0, levelHeight = 0;
    // The range test is written as a negated conjunction so that a NaN magnification, for which
    // both comparisons are false, is refused too.
    if (!database_ || !(magnification >= minMagnification() && magnification <= maxMagnification()) ||
        !mrsidLevelOfMagnification(magnification, level) ||
        !database_->imageSizeAtLevel(level, levelWidth, levelHeight))
        return KitStatusMagnificationOutOfRange;
    width = uint32_t(levelWidth);
    height = uint32_t(levelHeight);
    return KitStatusSuccess;
}

int64_t MG2ImageReader::sizeOnDisk() const
{
    if (!stream_)
        return -1;
    // The stream is left as it was found: it is closed again only if it was opened here.
    const bool wasOpen = stream_->isOpen();
    if (!wasOpen && stream_->open() != 0)
        return -1;
    const int64_t size = stream_->size();
    if (!wasOpen)
        stream_->close();
    return size;
}

void MG2ImageReader::setInterruptDelegate(KitInterruptDelegate* delegate)
{
    KitGeoImageReader::setInterruptDelegate(delegate);
    // The decoder received its delegate when it was created and outlives single scenes, so a later
    // change has to be passed on.
    if (decoder_)
        decoder_->setInterruptDelegate(delegate);
}

int MG2ImageReader::decodeBegin(const KitScene& scene)
{
    if (!database_)
        return MG2StatusSceneOutsideImage;
    if (!decoder_)
        decoder_ = std::make_unique<MG2Decoder>(*database_, interruptDelegate());
    int64_t x0, y0, x1, y1;
    int level = 0;
    // The scene's magnification selects a level, 0.25 giving level 2; mapScene() then supplies the
    // rectangle and database level that the decoder starts with.
    if (!scene.pixelRect(x0, y0, x1, y1) || !mrsidLevelOfMagnification(scene.magnification(), level))
        return MG2StatusSceneOutsideImage;
    MG2Rect rect;
    int databaseLevel = 0;
    const int status = database_->mapScene(MG2Rect{x0, y0, x1, y1}, level, rect, databaseLevel);
    if (status != MG2StatusSuccess)
        return status;
    return decoder_->begin(rect, databaseLevel, stripHeight());
}

// Relies on decodeBegin() having created decoder_.
int MG2ImageReader::decodeStrip(KitSceneBuffer& strip, const KitScene&) { return decoder_->strip(strip); }

int MG2ImageReader::decodeEnd() { return decoder_->end(); }

} // namespace Sidkit
