/*
 * Keeps a packet's payload as an uninterpreted byte vector, filled from the stream in one read and
 * compared together with the packet type.
 */
#include "codecs/wavelet/mrsid/mg3/MG3UnknownPacket.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

std::unique_ptr<DBObject> MG3UnknownPacket::clone() const { return std::make_unique<MG3UnknownPacket>(*this); }

int MG3UnknownPacket::read(KitOStreamInf& stream, uint64_t payloadLength)
{
    const uint64_t left = bytesLeft(stream);
    const uint64_t length = payloadLength == MG3PayloadToEnd ? left : payloadLength;
    // Checked before the allocation, so a length beyond the stream's end cannot ask for that much
    // memory.
    if (length > left)
        return MG3StatusReadFailed;
    // Filled locally and moved into the member last, so a failed read leaves the earlier bytes in
    // place.
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    if (stream.read(bytes.data(), bytes.size()) != bytes.size())
        return MG3StatusReadFailed;
    bytes_ = std::move(bytes);
    return MG3StatusSuccess;
}

int MG3UnknownPacket::write(KitOStreamInf&) { return MG3StatusCannotWrite; }

bool MG3UnknownPacket::equals(const MG3Packet& other) const
{
    const auto* unknown = dynamic_cast<const MG3UnknownPacket*>(&other);
    return unknown && packetType() == other.packetType() && bytes_ == unknown->bytes_;
}

} // namespace Sidkit
