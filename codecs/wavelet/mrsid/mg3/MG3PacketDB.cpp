/*
 * Adds the MG3 file head and the MG3 packet classes to the general object database. Reading checks
 * the head and then leaves the packet scan to the base class; writing puts out the head before the
 * base class writes the packets. The two factory methods supply the header type and the packet
 * object that fits a header.
 */
#include "codecs/wavelet/mrsid/mg3/MG3PacketDB.h"

#include <cstring>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MG2Packet.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/MG3UnknownPacket.h"

namespace Sidkit {

int MG3PacketDB::readFileHead(KitOStreamInf& stream, Version& version)
{
    unsigned char head[8];
    if (stream.read(head, sizeof head) != sizeof head)
        return MG3StatusReadFailed;
    if (std::memcmp(head, "msid", 4) != 0)
        return MG3StatusUnsupported;
    // The revision letter counts as a signed byte.
    if (head[4] != 3 || head[5] != 0 || head[6] != 26 || int8_t(head[7]) > 0x74)
        return MG3StatusUnsupported;
    // A last byte of 't' (0x74) passes and 'u' (0x75) does not; bytes from 0x80 up are negative as
    // int8_t and pass as well.
    version = {head[4], head[5], head[6], head[7]};
    return MG3StatusSuccess;
}

int MG3PacketDB::read(KitOStreamInf& stream)
{
    // Read into a local first, so a refused head leaves the stored version as it was.
    Version version;
    const int status = readFileHead(stream, version);
    if (status != MG3StatusSuccess)
        return status;
    version_ = version;
    return DB::read(stream);
}

int MG3PacketDB::write(KitOStreamInf& stream)
{
    if (stream.write("msid", 4) != 4 || stream.write(version_.data(), version_.size()) != version_.size())
        return MG3StatusWriteFailed;
    return DB::write(stream);
}

std::unique_ptr<DBObjectType> MG3PacketDB::newType() const
{
    return std::make_unique<MG3PacketType>();
}

std::unique_ptr<DBObject> MG3PacketDB::newObject(const DBObjectType& type) const
{
    const auto* packet = dynamic_cast<const MG3PacketType*>(&type);
    if (!packet)
        return nullptr;
    // A null result stands for a packet type without a class as well as for lack of memory.
    try {
        switch (packet->packetType()) {
        case 0: return std::make_unique<MG3UnknownPacket>(*packet);
        case 1: return std::make_unique<MG3HeaderPacket>(*packet);
        case 2: return std::make_unique<MG3MetadataPacket>(*packet);
        case 4: return std::make_unique<MG3PlanesetPacket>(*packet);
        case 7: return std::make_unique<MG3MG2Packet>(*packet);
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Sidkit
