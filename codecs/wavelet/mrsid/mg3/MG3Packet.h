#ifndef CODECS_WAVELET_MRSID_MG3_MG3PACKET_H
#define CODECS_WAVELET_MRSID_MG3_MG3PACKET_H

// Base of the MG3 packet classes: an object of the packet database whose
// type is an MG3 packet header.

#include "codecs/wavelet/mrsid/mg3/DBObject.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"

namespace Sidkit {

class MG3Packet : public DBObject {
public:
    explicit MG3Packet(const MG3PacketType& type) : DBObject(type) {}

    // Same packet type and same contents.
    virtual bool equals(const MG3Packet& other) const = 0;

    const MG3PacketType& header() const { return static_cast<const MG3PacketType&>(type()); }
    uint32_t packetType() const { return header().packetType(); }
    uint8_t versionMajor() const { return header().versionMajor(); }
    uint8_t versionMinor() const { return header().versionMinor(); }
};

} // namespace Sidkit

#endif
