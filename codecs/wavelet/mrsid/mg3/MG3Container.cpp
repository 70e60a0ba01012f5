/*
 * Opening runs in a fixed order (lock, packets, image list, metadata view), and a failing step
 * ends it with that step's status. Later searches go through lookUp, which makes the stream
 * usable, takes the lock, runs the search and then undoes both. Copying the database takes the
 * lock alone, without the stream hooks. The allocations made directly here turn a failure into an
 * out-of-memory status.
 */
#include "codecs/wavelet/mrsid/mg3/MG3Container.h"

#include <cmath>
#include <new>
#include <unordered_set>

#include "codecs/wavelet/mrsid/mg3/MG3ContainerLock.h"
#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint32_t HeaderPacketType = 1;
constexpr uint32_t PlanesetPacketType = 4;
constexpr uint32_t MG2ImagePacketType = 7;

// Takes the lock for its lifetime; status tells whether it was taken.
class LockHolder {
public:
    explicit LockHolder(MG3ContainerLock* lock) : lock_(lock)
    {
        status = lock_ ? lock_->lock() : MG3StatusLockMisuse;
    }
    ~LockHolder()
    {
        // Release only what was taken: after a failed lock this holder does not own the mutex.
        if (status == MG3StatusSuccess)
            lock_->unlock();
    }
    // A copy would unlock the same mutex a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    int status;

private:
    MG3ContainerLock* lock_;
};

} // namespace

MG3Container::MG3Container() = default;

MG3Container::~MG3Container() = default;

int MG3Container::beginStreamUse(bool& openedHere)
{
    // The base container treats its stream as usable at all times, so there is nothing to open and
    // endStreamUse can ignore its flag.
    openedHere = false;
    return MG3StatusSuccess;
}

int MG3Container::endStreamUse(bool) { return MG3StatusSuccess; }

int MG3Container::open()
{
    if (opened_)
        return MG3StatusNoObject;
    // Set before anything can fail, so an open that failed cannot be tried again on the same
    // object.
    opened_ = true;
    try {
        lock_ = std::make_unique<MG3ContainerLock>();
        database_ = std::make_unique<MG3PacketDB>();
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    // The lock refuses every use until this has run, so it must come before any lookup.
    int status = lock_->initialize();
    if (status != MG3StatusSuccess)
        return status;
    status = readPackets();
    if (status != MG3StatusSuccess)
        return status;
    status = buildImageList();
    if (status != MG3StatusSuccess)
        return status;
    try {
        // Made last because it is handed this container, whose packets and image list are complete
        // by now. The pointer is set before load runs, so a non-null metadataView() does not prove
        // that the load succeeded.
        view_ = std::make_unique<MG3MetadataView>(*this);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return view_->load();
}

int MG3Container::buildImageList()
{
    try {
        std::unordered_set<uint32_t> seen;
        for (const std::unique_ptr<DBObjectProxy>& proxy : database_->proxies()) {
            const auto& type = static_cast<const MG3PacketType&>(proxy->type());
            int kind;
            if (type.packetType() == HeaderPacketType)
                kind = MG3ImageDesc::MG3Image;
            else if (type.packetType() == MG2ImagePacketType)
                kind = MG3ImageDesc::EmbeddedMG2Image;
            else
                continue;
            // insert reports false for an id already seen, so later packets of that image change
            // nothing: header 5, MG2 image 5, MG2 image 9 gives 5 as MG3Image and 9 as
            // EmbeddedMG2Image.
            if (seen.insert(type.imageId()).second)
                images_.append(MG3ImageDesc{type.imageId(), kind});
        }
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3Container::lookUp(const std::function<int(MG3PacketDB&)>& lookup)
{
    if (!database_)
        return MG3StatusNotFound;
    bool openedHere = false;
    int status = beginStreamUse(openedHere);
    if (status != MG3StatusSuccess)
        return status;
    {
        // The holder lives only in this block, so the lock is released before endStreamUse is
        // called.
        LockHolder holder(lock_.get());
        status = holder.status == MG3StatusSuccess ? lookup(*database_) : holder.status;
    }
    // The stream use is ended even after a failed lookup. The lookup's error takes precedence, and
    // a closing error shows only when the lookup succeeded.
    const int closed = endStreamUse(openedHere);
    return status != MG3StatusSuccess ? status : closed;
}

int MG3Container::findObjectUnderLock(const MG3PacketType& pattern, DBObject*& object)
{
    // Cleared first, so the caller holds null rather than a stale pointer when lookUp returns
    // before searching.
    object = nullptr;
    return lookUp([&](MG3PacketDB& database) { return database.findObject(pattern, object); });
}

int MG3Container::findAllObjectsUnderLock(const MG3PacketType& pattern, MG3List<DBObject*>& objects)
{
    return lookUp([&](MG3PacketDB& database) { return database.findAllObjects(pattern, objects); });
}

int MG3Container::copyDatabaseUnderLock(std::unique_ptr<MG3PacketDB>& copy)
{
    if (!database_)
        return MG3StatusNotFound;
    // Filled as a local and handed over only once copyFrom has succeeded, so the caller's pointer
    // is unchanged on every failure.
    std::unique_ptr<MG3PacketDB> created;
    try {
        created = std::make_unique<MG3PacketDB>();
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    LockHolder holder(lock_.get());
    if (holder.status != MG3StatusSuccess)
        return holder.status;
    created->setVersion(database_->version());
    const int status = created->copyFrom(*database_);
    if (status != MG3StatusSuccess)
        return status;
    copy = std::move(created);
    return MG3StatusSuccess;
}

int MG3Container::imageDescription(uint32_t imageId, MG3ImageDesc& description) const
{
    // A linear search that leaves description untouched when the id is not listed.
    for (const MG3ImageDesc& image : images_) {
        if (image.imageId == imageId) {
            description = image;
            return MG3StatusSuccess;
        }
    }
    return MG3StatusNotFound;
}

bool MG3Container::hasMG2Image() const
{
    for (const MG3ImageDesc& image : images_)
        if (image.kind == MG3ImageDesc::EmbeddedMG2Image)
            return true;
    return false;
}

int MG3Container::memoryEstimate(uint32_t imageId, uint64_t& bytes)
{
    DBObject* header = nullptr;
    DBObject* planeset = nullptr;
    int status = findObjectUnderLock(MG3PacketType::pattern(HeaderPacketType, MG3PacketType::Any,
                                                            MG3PacketType::Any, imageId),
                                     header);
    if (status != MG3StatusSuccess)
        return status;
    status = findObjectUnderLock(MG3PacketType::pattern(PlanesetPacketType, MG3PacketType::Any, MG3PacketType::Any,
                                                        imageId),
                                 planeset);
    if (status != MG3StatusSuccess)
        return status;
    // dynamic_cast turns both a null object and a packet of another class into null, so the one
    // test below covers both.
    const auto* headerPacket = dynamic_cast<const MG3HeaderPacket*>(header);
    const auto* planesetPacket = dynamic_cast<const MG3PlanesetPacket*>(planeset);
    if (!headerPacket || !planesetPacket)
        return MG3StatusNoObject;
    bytes = mg3MemoryEstimate(headerPacket->imageInfo(), *planesetPacket);
    return MG3StatusSuccess;
}

uint64_t mg3MemoryEstimate(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset)
{
    // Worked in double so that large products do not wrap. With 10 planes, 100 subblocks, 3 bands
    // and 30,000 bytes of plane data: 24,000 + 34,000 + 11,814 = 69,814.
    const double estimate = std::floor(double(info.planes) * double(info.totalSubblocks) * double(info.bands) * 8.0 +
                                       double(planeset.planeDataSize()) * 3.4 / double(info.bands)) +
                            11814.0;
    // A hostile header can ask for more than 64 bits hold: the estimate saturates.
    return estimate >= 18446744073709551615.0 ? ~uint64_t(0) : uint64_t(estimate);
}

} // namespace Sidkit
