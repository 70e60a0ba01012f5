/*
 * Wraps the use of one kit stream around container work, so that callers need not know whether it
 * is open. beginStreamUse tells through openedHere whether it did the opening, and that flag must
 * reach endStreamUse, which closes only on its account. Nested uses thus leave the stream open for
 * the outer one.
 */
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3MG2Packet.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint32_t MG2ImagePacketType = 7;

} // namespace

MG3FileSimpleContainer::MG3FileSimpleContainer(std::unique_ptr<KitOStreamInf> stream, int streamMode)
    : stream_(std::move(stream)), streamMode_(streamMode)
{
}

int MG3FileSimpleContainer::beginStreamUse(bool& openedHere)
{
    openedHere = false;
    if (stream_->isOpen())
        return MG3StatusSuccess;
    // openedHere stays false after a failed open, so a later endStreamUse does not close a stream
    // that never opened.
    const int status = stream_->open();
    openedHere = status == MG3StatusSuccess;
    return status;
}

int MG3FileSimpleContainer::endStreamUse(bool openedHere)
{
    return openedHere && streamMode_ != KeepStreamOpen ? stream_->close() : MG3StatusSuccess;
}

int MG3FileSimpleContainer::open()
{
    if (!stream_->isOpen())
        if (const int status = stream_->open(); status != MG3StatusSuccess)
            return status;
    int status = MG3Container::open();
    if (status == MG3StatusSuccess) {
        // The position must be taken before the close below.
        positionAfterPackets_ = stream_->tell();
        if (positionAfterPackets_ < 0)
            status = MG3StatusReadFailed;
    }
    // Runs after a failure too, and also closes a stream that was already open on entry.
    if (streamMode_ != KeepStreamOpen)
        stream_->close();
    return status;
}

int MG3FileSimpleContainer::readPackets() { return packetDatabase()->read(*stream_); }

int MG3FileSimpleContainer::embeddedMG2Stream(uint32_t imageId, std::unique_ptr<KitOSubStream>& stream)
{
    DBObject* object = nullptr;
    const int status = findObjectUnderLock(MG3PacketType(MG2ImagePacketType, 0, 0, imageId, 0, 0), object);
    if (status != MG3StatusSuccess)
        return status;
    const auto* image = dynamic_cast<const MG3MG2Packet*>(object);
    if (!image)
        return MG3StatusNotFound;
    // The sub-stream gets a duplicate of its own, so its reads do not depend on whether this
    // container has closed its stream.
    std::unique_ptr<KitOStreamInf> duplicate = stream_->duplicate();
    if (!duplicate)
        return 1;
    std::unique_ptr<KitOSubStream> window;
    try {
        window = std::make_unique<KitOSubStream>();
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    if (const int initialized = window->initialize(std::move(duplicate), image->start(), image->end());
        initialized != MG3StatusSuccess)
        return initialized;
    // The caller's pointer changes only here, so on every failure it keeps what it held.
    stream = std::move(window);
    return MG3StatusSuccess;
}

int MG3FileSimpleContainer::withStreamOpen(const std::function<int()>& work)
{
    bool openedHere = false;
    if (const int status = beginStreamUse(openedHere); status != MG3StatusSuccess)
        return status;
    const int status = work();
    const int closed = endStreamUse(openedHere);
    return status != MG3StatusSuccess ? status : closed;
}

uint64_t MG3FileSimpleContainer::streamSize()
{
    const bool wasOpen = stream_->isOpen();
    if (!wasOpen && stream_->open() != MG3StatusSuccess)
        return 0;
    // A stream found open stays open; a size of zero or below is reported as 0.
    const int64_t size = stream_->size();
    if (!wasOpen)
        stream_->close();
    return size > 0 ? uint64_t(size) : 0;
}

} // namespace Sidkit
