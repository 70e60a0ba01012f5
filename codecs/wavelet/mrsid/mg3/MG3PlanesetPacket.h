#ifndef CODECS_WAVELET_MRSID_MG3_MG3PLANESETPACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3PLANESETPACKET_H

// The planeset packet (type 4, packet version 0.0 or 0.1) of one MG3 image:
// subblock order (1 pipe, 5 subband; 1 byte), plane layout (0 interleaved,
// 2 data first, 3 raster block; 1 byte), plane data size (8 bytes), then the
// plane data itself, which stays in the stream for the plane store.

#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/MG3Packet.h"

namespace Sidkit {

class MG3PlanesetPacket : public MG3Packet {
public:
    explicit MG3PlanesetPacket(const MG3PacketType& type) : MG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // 2006 for another packet version, 2001 for a payload shorter than its
    // ten fixed bytes.
    int read(KitOStreamInf& stream, uint64_t payloadLength) override;
    // Planesets are not written: 2014.
    int write(KitOStreamInf& stream) override;
    bool equals(const MG3Packet& other) const override;

    uint8_t subblockOrder() const { return subblockOrder_; }
    uint8_t planeLayout() const { return planeLayout_; }
    uint64_t planeDataSize() const { return planeDataSize_; }
    // Where the plane data begins in the stream, and how many bytes of the
    // payload follow it (to the end of the stream for a payload that runs
    // there).
    int64_t planeDataPosition() const { return planeDataPosition_; }
    uint64_t planeDataLength() const { return planeDataLength_; }

private:
    uint8_t subblockOrder_ = 0;
    uint8_t planeLayout_ = 0;
    uint64_t planeDataSize_ = 0;
    int64_t planeDataPosition_ = -1;
    uint64_t planeDataLength_ = 0;
};

} // namespace Sidkit

#endif
