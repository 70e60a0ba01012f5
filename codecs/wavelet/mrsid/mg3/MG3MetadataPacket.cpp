/*
 * Moves a metadata payload between a stream and memory, as a big-endian 32-bit count and that many
 * bytes. Equality looks at the bytes alone, so the same content read from two places compares
 * equal.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

std::unique_ptr<DBObject> MG3MetadataPacket::clone() const { return std::make_unique<MG3MetadataPacket>(*this); }

int MG3MetadataPacket::read(KitOStreamInf& stream, uint64_t payloadLength)
{
    // Position and length are taken before the count is read, so they cover its 4 bytes too.
    payloadPosition_ = stream.tell();
    // What of the payload the stream holds: all of it for a payload that
    // runs to the end.
    payloadLength_ = int64_t(std::min(payloadLength, bytesLeft(stream)));
    uint32_t count;
    if (payloadLength < 4 || !readBigEndian(stream, count))
        return MG3StatusReadFailed;
    // A 20-byte payload allows a count of up to 16. The subtraction cannot wrap, since payloads
    // under 4 bytes have already failed.
    if ((payloadLength != MG3PayloadToEnd && count > payloadLength - 4) || count > bytesLeft(stream))
        return MG3StatusReadFailed;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    if (stream.read(bytes.data(), count) != count)
        return MG3StatusReadFailed;
    // The bytes are replaced only after a full read, so a failure keeps the old ones.
    bytes_ = std::move(bytes);
    return MG3StatusSuccess;
}

int MG3MetadataPacket::write(KitOStreamInf& stream)
{
    if (bytes_.size() > 0xFFFFFFFFu || !writeBigEndian(stream, uint32_t(bytes_.size())) ||
        stream.write(bytes_.data(), bytes_.size()) != bytes_.size())
        return MG3StatusWriteFailed;
    return MG3StatusSuccess;
}

bool MG3MetadataPacket::equals(const MG3Packet& other) const
{
    const auto* metadata = dynamic_cast<const MG3MetadataPacket*>(&other);
    return metadata && bytes_ == metadata->bytes_;
}

} // namespace Sidkit
