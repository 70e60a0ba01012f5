/*
 * Connects an MG3 image to its stored plane data. The base open finds the image's planeset packet
 * and completes a copy of the image information with that packet's subblock order and layout. The
 * file variant then checks limits, chooses how much of the plane index to keep, and builds and
 * initialises one plane store. Each client created afterwards shares that store but brings its own
 * reader on its own duplicate stream, so opening must come first.
 */
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3DecodeLimits.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStore.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStoreClient.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockIter.h"

namespace Sidkit {

namespace {

constexpr uint32_t PlanesetPacketType = 4;

} // namespace

MG3PlaneSource::MG3PlaneSource(MG3ImageSource& imageSource) : imageSource_(imageSource) {}

MG3PlaneSource::~MG3PlaneSource() = default;

int MG3PlaneSource::open()
{
    DBObject* object = nullptr;
    // Both keys are left open, so the image id alone selects among the planeset packets.
    const int found = imageSource_.container().findObjectUnderLock(
        MG3PacketType::pattern(PlanesetPacketType, MG3PacketType::Any, MG3PacketType::Any, imageSource_.imageId()),
        object);
    if (found != MG3StatusSuccess)
        return found;
    planeset_ = dynamic_cast<const MG3PlanesetPacket*>(object);
    // The image source must already be open, as its image information is copied next.
    if (!planeset_ || !imageSource_.isOpen())
        return MG3StatusNoObject;
    try {
        // A copy of its own, so the planeset's order and layout can be set without changing the
        // image source's information.
        info_ = std::make_unique<MG3ImageInfo>(imageSource_.imageInfo());
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    info_->subblockOrder = planeset_->subblockOrder();
    info_->planeLayout = planeset_->planeLayout();
    return MG3StatusSuccess;
}

MG3FileSimplePlaneSource::MG3FileSimplePlaneSource(MG3FileSimpleImageSource& imageSource, int memoryModel)
    : MG3PlaneSource(imageSource), fileImageSource_(imageSource), memoryModel_(memoryModel)
{
}

MG3FileSimplePlaneSource::~MG3FileSimplePlaneSource() = default;

int MG3FileSimplePlaneSource::chooseMemoryModel(int model, const char* value, uint64_t estimate,
                                               const MG3PlanesetPacket& planeset)
{
    if (value) {
        // Only the beginning of the value is compared, so "full-index" also selects FullIndex. A
        // value that fits none of the three leaves the model as passed in.
        if (std::strncmp(value, "partial", 6) == 0)
            model = PartialIndex;
        else if (std::strncmp(value, "full", 4) == 0)
            model = FullIndex;
        else if (std::strncmp(value, "default", 7) == 0)
            model = ChooseIndex;
    }
    // An estimate exactly at the threshold already selects the partial index.
    if (model == ChooseIndex)
        model = estimate >= PartialIndexEstimate ? PartialIndex : FullIndex;
    // The partial index needs pipe order, data-first layout and major version 0 together. If one
    // is missing, the full index is used, even where the partial one was asked for by name.
    if (model == PartialIndex &&
        !(planeset.subblockOrder() == MG3SubblockIter::PipeOrder &&
          planeset.planeLayout() == MG3PlaneReader::DataFirst && planeset.versionMajor() == 0))
        model = FullIndex;
    return model;
}

int MG3FileSimplePlaneSource::open()
{
    MG3FileSimpleContainer& container = fileImageSource_.fileContainer();
    // The base open runs inside withStreamOpen, so the container has its stream open while the
    // planeset packet is looked up.
    if (const int status = container.withStreamOpen([this] { return MG3PlaneSource::open(); });
        status != MG3StatusSuccess)
        return status;
    KitOStreamInf& stream = container.stream();
    const MG3ImageInfo& info = imageInfo();
    // The plane count and the decode limits are checked before the store is built from the same
    // information.
    if (info.planes > MG3RecordsPerBand)
        return MG3StatusReadFailed;
    if (const int limits = mg3CheckDecodeLimits(info); limits != MG3StatusSuccess)
        return limits;

    std::unique_ptr<KitOStreamInf> duplicate = stream.duplicate();
    if (!duplicate)
        return MG3StatusPositionFailed;
    // The environment variable takes precedence over the model given to the constructor. The
    // member then holds the resolved model, which is the one the store is built with.
    memoryModel_ = chooseMemoryModel(memoryModel_, std::getenv("LT_MG3_MEMORY_MODEL"),
                                     mg3MemoryEstimate(info, *planeset()), *planeset());
    try {
        ownedStore_ = std::make_unique<MG3FilePlaneStore>(info, memoryModel_);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    // The base gets a plain pointer; ownership stays with ownedStore_.
    setPlaneStore(ownedStore_.get());
    std::unique_ptr<MG3PlaneReader> reader =
        createPlaneReader(info, *planeset(), std::move(duplicate), info.twoByteValueFlag, info.extraValueWidth,
                          container.streamMode() == MG3FileSimpleContainer::KeepStreamOpen, false);
    if (!reader)
        return MG3StatusUnsupportedValue;
    // This reader serves the initialisation only and is destroyed on return, together with its
    // duplicate stream; clients get readers of their own.
    return ownedStore_->init(*reader);
}

std::unique_ptr<MG3PlaneStoreClient> MG3FileSimplePlaneSource::createClient()
{
    // There is no store until open() has got as far as creating one.
    if (!ownedStore_)
        return nullptr;
    MG3FileSimpleContainer& container = fileImageSource_.fileContainer();
    std::unique_ptr<KitOStreamInf> duplicate = container.stream().duplicate();
    if (!duplicate)
        return nullptr;
    // Only the presence of the variable counts, so a value of "0" turns the buffers on too. It is
    // looked up anew for each client, while the reader used in open() goes without buffers.
    const bool buffers = std::getenv("MG3_USE_STREAM_BUFFERS") != nullptr;
    const MG3ImageInfo& info = imageInfo();
    std::unique_ptr<MG3PlaneReader> reader =
        createPlaneReader(info, *planeset(), std::move(duplicate), info.twoByteValueFlag, info.extraValueWidth,
                          container.streamMode() == MG3FileSimpleContainer::KeepStreamOpen, buffers);
    if (!reader)
        return nullptr;
    try {
        return std::make_unique<MG3FilePlaneStoreClient>(*ownedStore_, std::move(reader));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Sidkit
