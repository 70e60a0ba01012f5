#ifndef CODECS_WAVELET_MRSID_MG3_MG3HEADERPACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3HEADERPACKET_H

// The header packet (type 1, packet version 0.0) of one MG3 image. Payload:
// 8 bytes of feature flags, the 32-byte image description, and with feature
// bit 15 a 17-byte crop block.
//
// Feature flags: bits 1, 7 and 16 are allowed and not interpreted; bit 2
// every plane carries a 2-byte value; bit 3 every plane carries an extra
// value whose width bits 4 and 5 give (neither 0, bit 5 alone 1, bit 4
// alone 2, both 4 bytes); bit 15 a crop block follows. Any other bit makes
// the header unsupported.
//
// Description: width 4, height 4, levels 1, bands 2, planes 1, subblock
// size 2, sample code 1 (the precision: 8, 7, 16, 15, 32, 31, 64, 63, 24,
// 48), minimum 4, maximum 4 (signed), colour space 1, parameters K 1, L 1,
// M 4, N 1, O 1 (O from 1 to 5). Crop block: x0, y0, x1, y1 (signed 32-bit,
// inclusive), level offset 1.

#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Packet.h"

namespace Sidkit {

class MG3HeaderPacket : public MG3Packet {
public:
    static constexpr uint64_t TwoByteValueBit = uint64_t(1) << 2;
    static constexpr uint64_t ExtraValueBit = uint64_t(1) << 3;
    static constexpr uint64_t ExtraWidthLowBit = uint64_t(1) << 4;
    static constexpr uint64_t ExtraWidthHighBit = uint64_t(1) << 5;
    static constexpr uint64_t CropBlockBit = uint64_t(1) << 15;
    static constexpr uint64_t UnwritableBit = uint64_t(1) << 17;

    explicit MG3HeaderPacket(const MG3PacketType& type) : MG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // 2001 for a packet version other than 0.0, a short payload, a size, band
    // count or subblock size of 0, a width or height beyond 31 bits, or
    // parameter O outside 1 to 5; 2006 for a forbidden feature bit; 2012
    // when the subband table finds no memory.
    int read(KitOStreamInf& stream, uint64_t payloadLength) override;
    // Writes flags, description and crop block back; then 2014 when feature
    // bit 17 is set.
    int write(KitOStreamInf& stream) override;
    bool equals(const MG3Packet& other) const override;

    uint64_t featureFlags() const { return featureFlags_; }
    const MG3ImageInfo& imageInfo() const { return info_; }

private:
    uint64_t featureFlags_ = 0;
    MG3ImageInfo info_;
};

} // namespace Sidkit

#endif
