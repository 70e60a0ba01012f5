#ifndef CODECS_WAVELET_MRSID_MG3_MG3UNKNOWNPACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3UNKNOWNPACKET_H

// A packet of type 0: its payload kept as raw bytes.

#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3Packet.h"

namespace Sidkit {

class MG3UnknownPacket : public MG3Packet {
public:
    explicit MG3UnknownPacket(const MG3PacketType& type) : MG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // The whole payload (to the end of the stream for one that runs there);
    // 2001 when it is longer than the stream holds, 2012 without memory.
    int read(KitOStreamInf& stream, uint64_t payloadLength) override;
    // Not written: 2014.
    int write(KitOStreamInf& stream) override;
    bool equals(const MG3Packet& other) const override;

    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace Sidkit

#endif
