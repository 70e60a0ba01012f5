#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATAPACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATAPACKET_H

// A metadata packet (type 2): key 1 the metadata kind, key 2 its index, the
// image id the image. Payload: a 4-byte length n, then n bytes of metadata,
// which the packet keeps in memory.

#include <cstdint>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3Packet.h"

namespace Sidkit {

class MG3MetadataPacket : public MG3Packet {
public:
    explicit MG3MetadataPacket(const MG3PacketType& type) : MG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // 2001 for a short payload or an inner length beyond the payload or the
    // stream (checked before anything is allocated); 2012 without memory.
    int read(KitOStreamInf& stream, uint64_t payloadLength) override;
    int write(KitOStreamInf& stream) override;
    bool equals(const MG3Packet& other) const override;

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    // Content for a packet made in memory rather than read.
    void setBytes(std::vector<unsigned char> bytes) { bytes_ = std::move(bytes); }
    // In the stream (the length as far as the stream holds it); -1 until read.
    int64_t payloadPosition() const { return payloadPosition_; }
    int64_t payloadLength() const { return payloadLength_; }

private:
    std::vector<unsigned char> bytes_;
    int64_t payloadPosition_ = -1;
    int64_t payloadLength_ = -1;
};

} // namespace Sidkit

#endif
