/*
 * Plans metadata edits and runs them later. One list holds the descriptors found in the file,
 * another those the edited result is to have, and a queue holds the actions between them. load
 * must come first, since reading, copying and modifying check the file list. The edit calls only
 * queue actions and update the current list; applyTo or emitTo then runs the queue in order and
 * uses it up.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataSupport.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataActions.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint32_t MetadataPacketType = 2;

} // namespace

MG3MetadataSupport::MG3MetadataSupport(MG3Container& container) : container_(container) {}

MG3MetadataSupport::~MG3MetadataSupport() = default;

int MG3MetadataSupport::load()
{
    MG3List<DBObject*> packets;
    const int status = container_.findAllObjectsUnderLock(MG3PacketType::pattern(MetadataPacketType), packets);
    if (status != MG3StatusSuccess)
        return status;
    try {
        for (DBObject* object : packets) {
            const auto& header = static_cast<const MG3PacketType&>(object->type());
            // The list is not cleared first, so a second load would append the descriptors again.
            fileList_.append(MG3MetadataDesc{header.key1(), header.key2(), header.imageId()});
        }
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::read(const MG3MetadataDesc& descriptor, KitOStreamInf& target)
{
    // Only descriptors from the file can be read; one that was merely added as an edit is not
    // found here.
    if (!fileList_.contains(descriptor))
        return MG3StatusNotFound;
    DBObject* object = nullptr;
    const int status = container_.findObjectUnderLock(
        MG3PacketType(MetadataPacketType, descriptor.kind, descriptor.index, descriptor.imageId, 0, 0), object);
    if (status != MG3StatusSuccess)
        return status;
    // The cast gives null for a null object as well as for another kind of packet, so both end as
    // not found.
    const auto* packet = dynamic_cast<const MG3MetadataPacket*>(object);
    if (!packet)
        return MG3StatusNotFound;
    const std::vector<unsigned char>& bytes = packet->bytes();
    return target.write(bytes.data(), bytes.size()) == bytes.size() ? MG3StatusSuccess : MG3StatusWriteFailed;
}

template <class Make>
int MG3MetadataSupport::queue(Make makeAction)
{
    // The action is made inside the try because two kinds of exception can arise: bad_alloc from
    // making it, and LTUtilException from the list when it cannot grow.
    try {
        actions_.append(makeAction());
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::listAsCurrent(const MG3MetadataDesc& descriptor)
{
    try {
        currentList_.append(descriptor);
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

void MG3MetadataSupport::dropEditsFor(const MG3MetadataDesc& descriptor)
{
    for (auto it = actions_.begin(); it != actions_.end();)
        it = (*it)->descriptor() == descriptor ? actions_.erase(it) : it + 1;
}

int MG3MetadataSupport::add(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataAdderDelegate> adder)
{
    // A descriptor that was removed is no longer current and may be added again. The queue then
    // holds the remove before the add, so the old packet is out before the new one goes in.
    if (!adder || currentList_.contains(descriptor))
        return MG3StatusNotFound;
    const int status = queue([&] { return std::make_unique<AddAction>(descriptor, *this, std::move(adder)); });
    // The descriptor is listed only once its action is queued, so a failed queue leaves the
    // current list unchanged.
    return status != MG3StatusSuccess ? status : listAsCurrent(descriptor);
}

int MG3MetadataSupport::copy(const MG3MetadataDesc& descriptor)
{
    if (currentList_.contains(descriptor) || !fileList_.contains(descriptor))
        return MG3StatusNotFound;
    const int status = queue([&] { return std::make_unique<CopyAction>(descriptor, *this); });
    return status != MG3StatusSuccess ? status : listAsCurrent(descriptor);
}

int MG3MetadataSupport::copyAll(bool onlyList)
{
    for (const MG3MetadataDesc& descriptor : fileList_) {
        // With onlyList the descriptors become current without any action, so a later run leaves
        // their packets alone. Otherwise a descriptor that is already current makes copy fail and
        // ends the loop, with the earlier copies still queued.
        const int status = onlyList ? listAsCurrent(descriptor) : copy(descriptor);
        if (status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::copyImage(uint32_t imageId)
{
    for (const MG3MetadataDesc& descriptor : fileList_) {
        if (descriptor.imageId != imageId)
            continue;
        const int status = copy(descriptor);
        if (status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::modify(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataModifierDelegate> modifier)
{
    // The descriptor must be in the file as well as current, because the action makes the new
    // content from the file's. One that exists only as an add cannot be modified.
    if (!modifier || !currentList_.contains(descriptor) || !fileList_.contains(descriptor))
        return MG3StatusNotFound;
    // Without this, a queued copy and the modify would both emit a packet for the descriptor. An
    // earlier modify is replaced, not built upon: the new modifier again starts from the file's
    // content.
    dropEditsFor(descriptor);
    return queue([&] { return std::make_unique<ModifyAction>(descriptor, *this, std::move(modifier)); });
}

int MG3MetadataSupport::remove(const MG3MetadataDesc& descriptor)
{
    if (!currentList_.contains(descriptor))
        return MG3StatusNotFound;
    dropEditsFor(descriptor);
    // The remove is queued even when a pending add was just dropped, as the database may hold a
    // packet from the file; if it holds none, applying the remove still succeeds.
    const int status = queue([&] { return std::make_unique<RemoveAction>(descriptor, *this); });
    if (status != MG3StatusSuccess)
        return status;
    return currentList_.remove(descriptor) ? MG3StatusSuccess : MG3StatusNotFound;
}

template <class Run>
int MG3MetadataSupport::runEdits(Run run)
{
    while (!actions_.empty()) {
        // The action is moved out before its entry is erased, which would otherwise destroy it. A
        // failing action is therefore gone from the queue, while those after it stay for a later
        // run.
        const std::unique_ptr<Action> action = std::move(actions_[0]);
        actions_.erase(actions_.begin());
        const int status = run(*action);
        if (status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::applyTo(MG3PacketDB* database)
{
    if (!database)
        return MG3StatusNotFound;
    return runEdits([database](Action& action) { return action.apply(*database); });
}

int MG3MetadataSupport::emitTo(MG3PacketSink& sink)
{
    // Both ways of running share one queue, so after a complete emitTo a following applyTo has
    // nothing left to do.
    return runEdits([&sink](Action& action) { return action.emit(sink); });
}

} // namespace Sidkit
