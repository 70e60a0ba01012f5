/*
 * Locates an embedded MG2 stream by the byte range of its payload, without reading or copying its
 * content. Equality compares that range, not the bytes in it.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MG2Packet.h"

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

std::unique_ptr<DBObject> MG3MG2Packet::clone() const { return std::make_unique<MG3MG2Packet>(*this); }

int MG3MG2Packet::read(KitOStreamInf& stream, uint64_t payloadLength)
{
    const int64_t start = stream.tell();
    if (start < 0)
        return MG3StatusReadFailed;
    const uint64_t left = bytesLeft(stream);
    if (payloadLength != MG3PayloadToEnd && payloadLength > left)
        return MG3StatusReadFailed;
    start_ = start;
    // A payload of 50 bytes at position 100 gives start 100 and end 150. Both fields are set after
    // the checks, so a failed read keeps the earlier range.
    end_ = start + int64_t(payloadLength == MG3PayloadToEnd ? left : payloadLength);
    return MG3StatusSuccess;
}

int MG3MG2Packet::write(KitOStreamInf&) { return MG3StatusCannotWrite; }

bool MG3MG2Packet::equals(const MG3Packet& other) const
{
    const auto* image = dynamic_cast<const MG3MG2Packet*>(&other);
    return image && start_ == image->start_ && end_ == image->end_;
}

} // namespace Sidkit
