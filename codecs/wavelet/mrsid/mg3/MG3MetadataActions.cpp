/*
 * Carries out queued metadata edits in two ways. emit builds a finished packet in memory and hands
 * it to a sink, while apply changes a packet database and gives it a delegate that can write the
 * payload later. Copy and modify first read the file's content through the support into a memory
 * stream. A step that fails ends the edit with its status.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataActions.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3PacketDB.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketSink.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint32_t MetadataPacketType = 2;

int newMemoryStream(std::shared_ptr<KitOMemStream>& stream)
{
    try {
        stream = std::make_shared<KitOMemStream>();
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    stream->open();
    return MG3StatusSuccess;
}

} // namespace

MG3PacketType MG3MetadataSupport::Action::packetType() const
{
    // The same type serves to find the existing packet and to name the new one, so a modified
    // packet goes back under the key of the one it replaces.
    return MG3PacketType(MetadataPacketType, descriptor_.kind, descriptor_.index, descriptor_.imageId, 0, 0);
}

int MG3MetadataSupport::Action::readExisting(std::shared_ptr<KitOMemStream>& content)
{
    int status = newMemoryStream(content);
    if (status != MG3StatusSuccess)
        return status;
    status = support_.read(descriptor_, *content);
    if (status != MG3StatusSuccess)
        return status;
    // Reading has left the stream at the end of what was written, so it must be rewound before a
    // modifier can read the old content.
    return content->seek(0, KitOStreamInf::FromStart) == 0 ? MG3StatusSuccess : MG3StatusPositionFailed;
}

int MG3MetadataSupport::Action::emitContent(MG3PacketSink& sink, const KitOMemStream& content) const
{
    std::unique_ptr<MG3MetadataPacket> packet;
    try {
        packet = std::make_unique<MG3MetadataPacket>(packetType());
        // The content goes in without a length, because MG3MetadataPacket::write puts the 4-byte
        // count in front itself.
        packet->setBytes(content.bytes());
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return sink.accept(*packet);
}

int MG3MetadataSupport::Action::removeExisting(MG3PacketDB& database) const
{
    const DBObjectProxy* existing = database.find(packetType());
    // A missing packet counts as success. This happens when a descriptor is added and then removed
    // before the edits run: the add is dropped from the queue and the remove finds nothing.
    if (!existing)
        return MG3StatusSuccess;
    return database.remove(existing) ? MG3StatusSuccess : MG3StatusNotFound;
}

int MG3MetadataSupport::AddAction::emit(MG3PacketSink& sink)
{
    std::shared_ptr<KitOMemStream> content;
    int status = newMemoryStream(content);
    if (status != MG3StatusSuccess)
        return status;
    status = adder_->writeContent(descriptor(), *content);
    if (status != MG3StatusSuccess)
        return status;
    return emitContent(sink, *content);
}

int MG3MetadataSupport::AddAction::apply(MG3PacketDB& database)
{
    std::shared_ptr<DBIndirectStreamDelegate> writer;
    try {
        // The adder does not run here. The delegate shares ownership of it, so it stays alive
        // after this action is destroyed at the end of its run.
        writer = std::make_shared<MG3MetadataInternalAdderDelegate>(descriptor(), adder_);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return database.addIndirectStream(packetType(), std::move(writer));
}

int MG3MetadataSupport::CopyAction::emit(MG3PacketSink& sink)
{
    std::shared_ptr<KitOMemStream> content;
    const int status = readExisting(content);
    if (status != MG3StatusSuccess)
        return status;
    return emitContent(sink, *content);
}

int MG3MetadataSupport::CopyAction::apply(MG3PacketDB& database)
{
    std::shared_ptr<KitOMemStream> content;
    const int status = readExisting(content);
    if (status != MG3StatusSuccess)
        return status;
    std::shared_ptr<DBIndirectStreamDelegate> writer;
    try {
        // The copier shares the memory stream, so the content outlives this action. It rewinds the
        // stream on each write and keeps the default length prefix.
        writer =
            std::make_shared<MG3MetadataInternalAdderDelegate>(descriptor(), std::make_shared<CopierDelegate>(content));
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return database.addIndirectStream(packetType(), std::move(writer));
}

int MG3MetadataSupport::ModifyAction::emit(MG3PacketSink& sink)
{
    std::shared_ptr<KitOMemStream> oldContent;
    int status = readExisting(oldContent);
    if (status != MG3StatusSuccess)
        return status;
    std::shared_ptr<KitOMemStream> newContent;
    status = newMemoryStream(newContent);
    if (status != MG3StatusSuccess)
        return status;
    // Unlike apply, this runs the modifier at once, since the sink is handed a packet that already
    // holds its bytes.
    status = modifier_->modifyContent(descriptor(), *oldContent, *newContent);
    if (status != MG3StatusSuccess)
        return status;
    return emitContent(sink, *newContent);
}

int MG3MetadataSupport::ModifyAction::apply(MG3PacketDB& database)
{
    std::shared_ptr<KitOMemStream> oldContent;
    // The old content is read before the packet is taken out, so a failed read leaves the database
    // as it was.
    int status = readExisting(oldContent);
    if (status != MG3StatusSuccess)
        return status;
    status = removeExisting(database);
    if (status != MG3StatusSuccess)
        return status;
    std::shared_ptr<DBIndirectStreamDelegate> writer;
    try {
        writer = std::make_shared<MG3MetadataInternalModifierDelegate>(descriptor(), modifier_, oldContent);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return database.addIndirectStream(packetType(), std::move(writer));
}

// Success lets the run go on to the next edit; the packet is left out simply because nothing
// reaches the sink.
int MG3MetadataSupport::RemoveAction::emit(MG3PacketSink&) { return MG3StatusSuccess; }

int MG3MetadataSupport::RemoveAction::apply(MG3PacketDB& database) { return removeExisting(database); }

} // namespace Sidkit
