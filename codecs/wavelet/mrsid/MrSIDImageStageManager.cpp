/*
 * Tells an MG2 file from an MG3 container by the first version byte, lists the images and makes
 * their readers. Opening runs in a fixed order: head, container, image table, large-file check;
 * the readers made later take the memory mode that this check settles. Whether container_ is set
 * decides the path everywhere: with it, images come from the container, without it the stream
 * itself is the one MG2 image. Readers retain the manager, so the stream it owns or the container
 * outlives them.
 */
#include "codecs/wavelet/mrsid/MrSIDImageStageManager.h"

#include <cstring>
#include <limits>
#include <new>

#include "codecs/wavelet/mrsid/MG3SingleImageReader.h"
#include "codecs/wavelet/mrsid/MrSIDFileStreams.h"
#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

// The constructor and destructor are defined here because the header only declares
// MG3FileSimpleContainer, and the unique_ptr to it needs the full type to delete it.
MrSIDImageStageManager::MrSIDImageStageManager() = default;

MrSIDImageStageManager::~MrSIDImageStageManager() = default;

int MrSIDImageStageManager::openFile(const std::string& path, int memoryMode, int option)
{
    std::unique_ptr<KitOStreamInf> stream;
    if (const int status = openMrSIDImageFile(path, stream); status != MrSIDReaderStatusSuccess)
        return status;
    const int status = openStream(*stream, memoryMode, option);
    stream->close();
    // openStream has stored a plain pointer to this stream. On success the manager takes ownership
    // so that the pointer stays valid; on failure the stream dies with this function, so the
    // pointer is cleared.
    if (status == MrSIDReaderStatusSuccess)
        ownedStream_ = std::move(stream);
    else
        stream_ = nullptr;
    return status;
}

// "msid" and the four version bytes after it; the stream is left at its start.
int MrSIDImageStageManager::probeHead(KitOStreamInf& stream)
{
    char magic[4] = {};
    // The magic is compared before the version is read, so another kind of file leaves version_
    // unchanged. A failed seek gives the same status as a wrong magic.
    if (stream.seek(0, KitOStreamInf::FromStart) != 0 || stream.read(magic, 4) != 4 ||
        std::memcmp(magic, "msid", 4) != 0 || stream.read(version_.data(), 4) != 4 ||
        stream.seek(0, KitOStreamInf::FromStart) != 0)
        return MrSIDReaderStatusNotMrSID;
    return MrSIDReaderStatusSuccess;
}

int MrSIDImageStageManager::openStream(KitOStreamInf& stream, int memoryMode, int option)
{
    // The stream is given back as it came: one already open stays open, one opened here is closed
    // again whether the steps below succeed or fail.
    const bool wasOpen = stream.isOpen();
    if (!wasOpen) {
        if (const int status = stream.open(); status != 0)
            return status;
    }
    int status = probeHead(stream);
    if (status == MrSIDReaderStatusSuccess) {
        stream_ = &stream;
        memoryMode_ = memoryMode;
        option_ = option;
        if (version_[0] == 3) {
            try {
                // The container owns a duplicate, not the caller's stream. When no duplicate can
                // be had, no container is made and the position status is reported.
                std::unique_ptr<KitOStreamInf> duplicate = stream.duplicate();
                if (duplicate)
                    container_ = std::make_unique<MG3FileSimpleContainer>(
                        std::move(duplicate), option == 2 ? MG3FileSimpleContainer::KeepStreamOpen : 0);
                status = container_ ? container_->open() : int(MG3StatusPositionFailed);
            } catch (const std::bad_alloc&) {
                status = KitStatusOutOfMemory;
            }
            // A container that failed to open is dropped, because other methods take a non-null
            // container_ to mean an MG3 file.
            if (status != MrSIDReaderStatusSuccess)
                container_.reset();
        } else if (version_[0] != 1 && version_[0] != 2) {
            status = MrSIDReaderStatusNotMrSID;
        }
    }
    // The table comes before the large-file check, which walks its entries.
    if (status == MrSIDReaderStatusSuccess)
        status = buildImageTable();
    if (status == MrSIDReaderStatusSuccess)
        status = checkLargeFile();
    if (!wasOpen)
        stream.close();
    return status;
}

int MrSIDImageStageManager::buildImageTable()
{
    entries_.clear();
    hasMG2Images_ = hasMG3Images_ = false;
    try {
        if (!container_) {
            entries_.push_back(MrSIDImageEntry{0, MrSIDImageEntry::MG2Image, 0});
            hasMG2Images_ = true;
        }
        // Without a container the list is an empty temporary, so the single MG2 entry with id 0
        // added above is the whole table.
        for (const MG3ImageDesc& image : container_ ? container_->imageList() : MG3List<MG3ImageDesc>()) {
            if (image.kind == MG3ImageDesc::MG3Image) {
                entries_.push_back(MrSIDImageEntry{image.imageId, MrSIDImageEntry::MG3Image, 0});
                hasMG3Images_ = true;
            } else if (image.kind == MG3ImageDesc::EmbeddedMG2Image) {
                entries_.push_back(MrSIDImageEntry{image.imageId, MrSIDImageEntry::MG2Image, 0});
                hasMG2Images_ = true;
            } else {
                // One image of unknown kind fails the whole opening; it is not skipped.
                return MrSIDReaderStatusUnknownImageKind;
            }
        }
    } catch (const std::bad_alloc&) {
        return KitStatusOutOfMemory;
    }
    // Images are counted and indexed with 32 bits, so a longer table is refused before the cast
    // could cut its size.
    if (entries_.size() > std::numeric_limits<uint32_t>::max())
        return KitStatusOutOfMemory;
    setNumberOfImages(uint32_t(entries_.size()));
    return MrSIDReaderStatusSuccess;
}

int MrSIDImageStageManager::checkLargeFile()
{
    if (!container_)
        return MrSIDReaderStatusSuccess;
    uint64_t total = 0;
    const int status = container_->withStreamOpen([&] {
        // For a mode other than 1 the total stays 0, so the caller's choice is kept.
        if (memoryMode_ != 1)
            return int(MrSIDReaderStatusSuccess);
        for (const MrSIDImageEntry& image : entries_) {
            // Embedded MG2 images do not count towards the estimate.
            if (image.kind == MrSIDImageEntry::MG2Image)
                continue;
            if (image.kind != MrSIDImageEntry::MG3Image)
                return int(MrSIDReaderStatusUnknownImageKind);
            uint64_t bytes = 0;
            if (const int estimated = container_->memoryEstimate(image.imageId, bytes);
                estimated != MrSIDReaderStatusSuccess)
                return estimated;
            // The sum stops at the 64-bit maximum instead of wrapping: with 10 left below the
            // maximum, an estimate of 20 gives the maximum, not 9. A wrapped total could look
            // small and leave mode 1 in place.
            total = bytes > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                         : total + bytes;
        }
        return int(MrSIDReaderStatusSuccess);
    });
    // The limit itself still passes: 268435456 bytes keep mode 1, one byte more sets mode 2.
    if (status == MrSIDReaderStatusSuccess && total > LargeFileBytes)
        memoryMode_ = 2;
    return status;
}

int MrSIDImageStageManager::createStage(uint32_t index, KitImageStage*& stage)
{
    stage = nullptr;
    if (index >= entries_.size())
        return MrSIDReaderStatusIndexOutOfRange;
    MrSIDImageEntry& image = entries_[index];
    int status;
    if (image.kind == MrSIDImageEntry::MG3Image) {
        MG3SingleImageReader* reader = nullptr;
        status = createMG3Reader(image.imageId, reader);
        if (status == MrSIDReaderStatusSuccess) {
            // Kept in the table so that entry() can give the level count without the reader;
            // MrSIDImageReader takes its maximum from there.
            image.levels = reader->resolutionLevels();
            stage = reader;
        }
    } else if (image.kind == MrSIDImageEntry::MG2Image) {
        MG2ImageReader* reader = nullptr;
        status = createMG2Reader(image.imageId, reader);
        if (status == MrSIDReaderStatusSuccess) {
            image.levels = reader->resolutionLevels();
            stage = reader;
        }
    } else {
        status = MrSIDReaderStatusUnknownImageKind;
    }
    return status;
}

namespace {

// A new reader, or null without memory.
template <class Reader>
KitReference<Reader> newReader()
{
    try {
        return KitReference<Reader>(Reader::create());
    } catch (const std::bad_alloc&) {
        return KitReference<Reader>();
    }
}

// Hands the reader to the caller when it opened, else releases it.
template <class Reader>
int handOver(KitReference<Reader>& made, int status, const KitReferenceCountedObject& owner, Reader*& reader)
{
    // On failure the caller's pointer stays null, and made releases the reader when it goes out of
    // scope in the calling method.
    if (status != MrSIDReaderStatusSuccess)
        return status;
    made->keepAlive(owner);
    reader = made.get();
    // Two references exist for a moment: made drops its own on return, and this one remains for
    // the caller to release.
    reader->retain();
    return MrSIDReaderStatusSuccess;
}

} // namespace

int MrSIDImageStageManager::createMG3Reader(uint32_t imageId, MG3SingleImageReader*& reader)
{
    reader = nullptr;
    if (!container_)
        return MrSIDReaderStatusUnknownImageKind;
    KitReference<MG3SingleImageReader> made = newReader<MG3SingleImageReader>();
    if (!made)
        return KitStatusOutOfMemory;
    // The reader works on the manager's container, which is why handOver makes it retain the
    // manager.
    const int status = made->initialize(*container_, imageId, nullptr, memoryMode_, option_);
    return handOver(made, status, *this, reader);
}

int MrSIDImageStageManager::createMG2Reader(uint32_t imageId, MG2ImageReader*& reader)
{
    reader = nullptr;
    KitReference<MG2ImageReader> made = newReader<MG2ImageReader>();
    if (!made)
        return KitStatusOutOfMemory;
    int status;
    // An embedded image gets a sub-stream that is moved into its reader. A plain MG2 file is read
    // from the shared stream_, and a manager that has none answers that it cannot open.
    if (container_) {
        std::unique_ptr<KitOSubStream> payload;
        status = container_->embeddedMG2Stream(imageId, payload);
        if (status == MrSIDReaderStatusSuccess)
            status =
                made->openStream(std::unique_ptr<KitOStreamInf>(std::move(payload)), nullptr, memoryMode_, option_);
    } else {
        status = stream_ ? made->openStream(*stream_, nullptr, memoryMode_, option_) : MrSIDReaderStatusCannotOpen;
    }
    return handOver(made, status, *this, reader);
}

const MrSIDImageEntry* MrSIDImageStageManager::entry(uint32_t index) const
{
    return index < entries_.size() ? &entries_[index] : nullptr;
}

int MrSIDImageStageManager::indexOfImage(uint32_t imageId) const
{
    // If an id occurs twice, the first entry is found.
    for (size_t index = 0; index < entries_.size(); ++index)
        if (entries_[index].imageId == imageId)
            return int(index);
    return -1;
}

} // namespace Sidkit
