/*
 * Opens a MrSID file or stream through a stage manager and makes its content the source of one
 * filter stage. Both initialisers first open the manager, then share one routine that picks the
 * source, either a single reader or a mosaic, takes the level count and applies a world file if
 * one was given. The order matters, because the memory mode, the image list and the levels all
 * come from the manager after it has opened.
 */
#include "codecs/wavelet/mrsid/MrSIDImageReader.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/MG3SingleImageReader.h"
#include "codecs/wavelet/mrsid/MrSIDFileStreams.h"
#include "codecs/wavelet/mrsid/MrSIDImageStageManager.h"
#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

template <class T>
KitReference<T> newObject()
{
    try {
        // The reference takes over the count that create() returns, without retaining again.
        return KitReference<T>(T::create());
    } catch (const std::bad_alloc&) {
        return KitReference<T>();
    }
}

} // namespace

MrSIDImageReader* MrSIDImageReader::create() { return new (std::nothrow) MrSIDImageReader(); }

MrSIDImageReader::~MrSIDImageReader() = default;

int MrSIDImageReader::initializeFromFile(const std::string& path, bool useWorldFile, int memoryMode, int option)
{
    manager_ = newObject<MrSIDImageStageManager>();
    if (!manager_)
        return KitStatusOutOfMemory;
    if (const int status = manager_->openFile(path, memoryMode, option); status != MrSIDReaderStatusSuccess)
        return status;
    const std::unique_ptr<KitOStreamInf> companion = useWorldFile ? openMrSIDWorldFile(path) : nullptr;
    return initializeFromStages(companion.get());
}

int MrSIDImageReader::initializeFromStream(KitOStreamInf& stream, KitOStreamInf* companion, int memoryMode, int option)
{
    manager_ = newObject<MrSIDImageStageManager>();
    if (!manager_)
        return KitStatusOutOfMemory;
    if (const int status = manager_->openStream(stream, memoryMode, option); status != MrSIDReaderStatusSuccess)
        return status;
    return initializeFromStages(companion);
}

// The file's only image, or a mosaic of all of them, becomes the source.
int MrSIDImageReader::initializeFromStages(KitOStreamInf* companion)
{
    // Taken from the manager rather than from the caller's arguments, since its large-file check
    // may have changed mode 1 to 2.
    setMemoryModeAndOption(manager_->memoryMode(), manager_->option());
    KitImageStage* source = nullptr;
    // A container without images also goes this way, and createStage(0) then refuses it with the
    // index status.
    if (manager_->numberOfImages() <= 1) {
        KitImageStage* stage = nullptr;
        if (const int status = manager_->createStage(0, stage); status != MrSIDReaderStatusSuccess)
            return status;
        // Adopts the reference createStage handed over; source is a plain pointer to the same
        // object.
        singleStage_ = KitReference<KitImageStage>(stage);
        source = stage;
    } else {
        mosaic_ = newObject<KitMosaicFilter>();
        if (!mosaic_)
            return KitStatusOutOfMemory;
        if (const int status = mosaic_->initialize(*manager_, nullptr, true); status != MrSIDReaderStatusSuccess)
            return status;
        source = mosaic_.get();
    }
    if (const int status = setSourceStage(source); status != MrSIDReaderStatusSuccess)
        return status;
    setStripHeight(StripHeight);

    // An entry's levels stay 0 until createStage has made its reader, so the maximum is taken
    // after the source is set up.
    levels_ = 0;
    for (uint32_t index = 0; index < manager_->numberOfImages(); ++index)
        levels_ = std::max(levels_, manager_->entry(index)->levels);

    // A world file that cannot be read leaves the geo-reference as it was, and initialisation
    // still succeeds.
    if (companion) {
        KitGeoCoord geo = geoCoord();
        if (KitGeoCoord::readWorldFile(*companion, geo) == KitStatusSuccess)
            setGeoCoord(geo);
    }
    return MrSIDReaderStatusSuccess;
}

void MrSIDImageReader::versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const
{
    if (!manager_)
        return;
    const auto& version = manager_->versionBytes();
    major = version[0];
    minor = version[1];
    third = version[2];
    fourth = version[3];
}

// The cast of a null pointer is null, which covers both a mosaic and a reader not yet initialised.
MG2ImageReader* MrSIDImageReader::mg2ImageReader() const { return dynamic_cast<MG2ImageReader*>(singleStage_.get()); }

MG3SingleImageReader* MrSIDImageReader::mg3SingleImageReader() const
{
    return dynamic_cast<MG3SingleImageReader*>(singleStage_.get());
}

} // namespace Sidkit
