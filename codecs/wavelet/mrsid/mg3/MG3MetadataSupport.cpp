#include "codecs/wavelet/mrsid/mg3/MG3MetadataSupport.h"

#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint32_t MetadataPacketType = 2;

} // namespace

int MG3MetadataSupport::load()
{
    MG3List<DBObject*> packets;
    const int status = container_.findAllObjectsUnderLock(MG3PacketType::pattern(MetadataPacketType), packets);
    if (status != MG3StatusSuccess)
        return status;
    try {
        for (DBObject* object : packets) {
            const auto& header = static_cast<const MG3PacketType&>(object->type());
            fileList_.append(MG3MetadataDesc{header.key1(), header.key2(), header.imageId()});
        }
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3MetadataSupport::read(const MG3MetadataDesc& descriptor, KitOStreamInf& target)
{
    if (!fileList_.contains(descriptor))
        return MG3StatusNotFound;
    DBObject* object = nullptr;
    const int status = container_.findObjectUnderLock(
        MG3PacketType(MetadataPacketType, descriptor.kind, descriptor.index, descriptor.imageId, 0, 0), object);
    if (status != MG3StatusSuccess)
        return status;
    const auto* packet = dynamic_cast<const MG3MetadataPacket*>(object);
    if (!packet)
        return MG3StatusNotFound;
    const std::vector<unsigned char>& bytes = packet->bytes();
    return target.write(bytes.data(), bytes.size()) == bytes.size() ? MG3StatusSuccess : MG3StatusWriteFailed;
}

} // namespace Sidkit
