#ifndef CODECS_WAVELET_MRSID_MG3_MG3PACKETTYPE_H
#define CODECS_WAVELET_MRSID_MG3_MG3PACKETTYPE_H

// The header of one MG3 packet: packet type (0 to 15), two keys, an image
// id, an extra key, the packet's version bytes, and where it stood in the
// stream. It is also the pattern that packets are looked up by: the value
// 0xFFFFFFFF in the type, a key or the image id matches anything.
//
// Header bytes, without padding: flags (bits 3-0 the type, bit 6 version
// bytes follow, bits 7, 5 and 4 must be clear), size codes (bits 7-6 and
// 5-4 the widths of key 1 and key 2: absent, 1, 2 or 4 bytes; bit 3 an
// extra key of 4 bytes; bit 2 an image id of 4 bytes; bits 1-0 the width of
// the payload length: 1, 2, 4 or 8 bytes), key 1, key 2, extra key, image
// id, version major and minor, payload length; all big-endian. A payload
// length of all ones (8-byte form) runs to the end of the stream.

#include "codecs/wavelet/mrsid/mg3/DBObjectType.h"

namespace Sidkit {

// The payload length that means "to the end of the stream".
constexpr uint64_t MG3PayloadToEnd = ~uint64_t(0);

class MG3PacketType : public DBObjectType {
public:
    static constexpr uint32_t Any = 0xFFFFFFFF;

    // What a database reads into: type 0, keys and image id Any, versions 255.
    MG3PacketType();
    MG3PacketType(uint32_t packetType, uint32_t key1, uint32_t key2, uint32_t imageId, uint8_t versionMajor,
                  uint8_t versionMinor);
    // A lookup pattern (versions 255, never compared).
    static MG3PacketType pattern(uint32_t packetType, uint32_t key1 = Any, uint32_t key2 = Any, uint32_t imageId = Any);

    std::unique_ptr<DBObjectType> clone() const override;
    // Packet type, key 1, key 2 and image id each equal, or Any on either side.
    bool matches(const DBObjectType& other) const override;
    int read(KitOStreamInf& stream, uint64_t& payloadLength) override;
    int patchLength(KitOStreamInf& stream, int64_t lengthFieldPosition, uint64_t length) override;
    int write(KitOStreamInf& stream, int64_t& lengthFieldPosition) override;

    // By packet type, then key 1, key 2, image id and extra key.
    bool operator<(const MG3PacketType& other) const;

    uint32_t packetType() const { return packetType_; }
    uint32_t key1() const { return key1_; }
    uint32_t key2() const { return key2_; }
    uint32_t imageId() const { return imageId_; }
    uint32_t extraKey() const { return extraKey_; }
    void setExtraKey(uint32_t key) { extraKey_ = key; }
    uint8_t versionMajor() const { return versionMajor_; }
    uint8_t versionMinor() const { return versionMinor_; }
    // Known after a read.
    bool positionKnown() const { return positionKnown_; }
    int64_t packetStart() const { return packetStart_; }
    int64_t headerLength() const { return headerLength_; }

private:
    uint32_t packetType_;
    uint8_t versionMajor_;
    uint8_t versionMinor_;
    uint32_t key1_;
    uint32_t key2_;
    uint32_t imageId_;
    uint32_t extraKey_ = 0;
    bool positionKnown_ = false;
    int64_t packetStart_ = 0;
    int64_t headerLength_ = 0;
};

} // namespace Sidkit

#endif
