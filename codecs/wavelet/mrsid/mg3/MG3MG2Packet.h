#ifndef CODECS_WAVELET_MRSID_MG3_MG3MG2PACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3MG2PACKET_H

// An embedded second-generation image (type 7): the payload is a whole MG2
// stream, which the packet only locates; the container hands it out as a
// sub-stream.

#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/MG3Packet.h"

namespace Sidkit {

class MG3MG2Packet : public MG3Packet {
public:
    explicit MG3MG2Packet(const MG3PacketType& type) : MG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // 2001 when the payload runs past the end of the stream.
    int read(KitOStreamInf& stream, uint64_t payloadLength) override;
    // Not written: 2014.
    int write(KitOStreamInf& stream) override;
    bool equals(const MG3Packet& other) const override;

    // The payload is [start, end) of the stream.
    int64_t start() const { return start_; }
    int64_t end() const { return end_; }

private:
    int64_t start_ = 0;
    int64_t end_ = 0;
};

} // namespace Sidkit

#endif
