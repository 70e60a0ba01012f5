/*
 * Reads, writes and compares MG3 packet headers, whose fields vary in width. Writing picks the
 * narrowest width for each key but always an 8-byte length field, because the payload's length is
 * filled in later by patchLength at the position that write hands back. Matching treats Any as a
 * wildcard, while ordering compares plain values.
 */
#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"

#include <tuple>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint8_t VersionFlag = 0x40;
constexpr uint8_t ForbiddenFlags = 0x80 | 0x20 | 0x10;
constexpr uint8_t ExtraKeyCode = 0x08;
constexpr uint8_t ImageIdCode = 0x04;
constexpr uint8_t EightByteLength = 0x03;

int keyWidth(uint8_t code) { return code == 0 ? 0 : code == 1 ? 1 : code == 2 ? 2 : 4; }
// Unlike a key, the length is never absent: code 0 means one byte here.
int lengthWidth(uint8_t code) { return code == 0 ? 1 : code == 1 ? 2 : code == 2 ? 4 : 8; }
// A zero key takes no bytes, which reads back as 0. For example, 0xFF gives code 1, 0x100 gives
// code 2 and 0x10000 gives code 3.
uint8_t keyCode(uint32_t key) { return key == 0 ? 0 : key <= 0xFF ? 1 : key <= 0xFFFF ? 2 : 3; }

// Width 0 consumes nothing and yields key 0.
bool readKey(KitOStreamInf& stream, int width, uint32_t& key)
{
    uint64_t value = 0;
    if (width && !readBigEndian(stream, width, value))
        return false;
    key = uint32_t(value);
    return true;
}

bool wildcardMatch(uint32_t a, uint32_t b) { return a == b || a == MG3PacketType::Any || b == MG3PacketType::Any; }

} // namespace

MG3PacketType::MG3PacketType() : MG3PacketType(0, Any, Any, Any, 255, 255) {}

MG3PacketType::MG3PacketType(uint32_t packetType, uint32_t key1, uint32_t key2, uint32_t imageId,
                             uint8_t versionMajor, uint8_t versionMinor)
    : packetType_(packetType),
      versionMajor_(versionMajor),
      versionMinor_(versionMinor),
      key1_(key1),
      key2_(key2),
      imageId_(imageId)
{
}

MG3PacketType MG3PacketType::pattern(uint32_t packetType, uint32_t key1, uint32_t key2, uint32_t imageId)
{
    return MG3PacketType(packetType, key1, key2, imageId, 255, 255);
}

std::unique_ptr<DBObjectType> MG3PacketType::clone() const { return std::make_unique<MG3PacketType>(*this); }

bool MG3PacketType::matches(const DBObjectType& other) const
{
    const auto* packet = dynamic_cast<const MG3PacketType*>(&other);
    return packet && wildcardMatch(packetType_, packet->packetType_) && wildcardMatch(key1_, packet->key1_) &&
           wildcardMatch(key2_, packet->key2_) && wildcardMatch(imageId_, packet->imageId_);
}

bool MG3PacketType::operator<(const MG3PacketType& other) const
{
    // Any is no wildcard here but simply the largest value. The version bytes do not count, so
    // headers that differ only in them are equivalent.
    return std::tie(packetType_, key1_, key2_, imageId_, extraKey_) <
           std::tie(other.packetType_, other.key1_, other.key2_, other.imageId_, other.extraKey_);
}

int MG3PacketType::read(KitOStreamInf& stream, uint64_t& payloadLength)
{
    const int64_t start = stream.tell();
    if (start < 0)
        return MG3StatusReadFailed;
    uint8_t flags, sizes;
    if (!readBigEndian(stream, flags) || !readBigEndian(stream, sizes))
        return MG3StatusReadFailed;
    packetType_ = flags & 0x0F;
    // Apart from the packet type, the fields are kept in locals until the whole header has been
    // read, so a short read leaves the old ones in place. Fields that the header omits become 0,
    // not Any.
    uint32_t key1, key2, extraKey = 0, imageId = 0;
    uint8_t major = 0, minor = 0;
    uint64_t length;
    // The order of the terms is the order of the bytes in the stream, so it must not change. For
    // example, sizes 0x57 means two 1-byte keys, no extra key, an image id and an 8-byte length;
    // without version bytes the header is 2 + 1 + 1 + 4 + 8 = 16 bytes long.
    if (!readKey(stream, keyWidth(sizes >> 6 & 3), key1) || !readKey(stream, keyWidth(sizes >> 4 & 3), key2) ||
        ((sizes & ExtraKeyCode) && !readBigEndian(stream, extraKey)) ||
        ((sizes & ImageIdCode) && !readBigEndian(stream, imageId)) ||
        ((flags & VersionFlag) && (!readBigEndian(stream, major) || !readBigEndian(stream, minor))) ||
        !readBigEndian(stream, lengthWidth(sizes & 3), length))
        return MG3StatusReadFailed;
    const int64_t end = stream.tell();
    if (end < start)
        return MG3StatusReadFailed;
    key1_ = key1;
    key2_ = key2;
    extraKey_ = extraKey;
    imageId_ = imageId;
    versionMajor_ = major;
    versionMinor_ = minor;
    packetStart_ = start;
    headerLength_ = end - start;
    positionKnown_ = true;
    payloadLength = length;
    // Tested last, so the fields and the payload length are filled in even when the status is
    // MG3StatusUnsupported.
    return (flags & ForbiddenFlags) ? MG3StatusUnsupported : MG3StatusSuccess;
}

int MG3PacketType::write(KitOStreamInf& stream, int64_t& lengthFieldPosition)
{
    // Only the four type bits have room in the flags byte.
    if (packetType_ > 0x0F)
        return MG3StatusWriteFailed;
    // Versions 0.0 are left out, which reads back as 0.0; if either byte is nonzero, both are
    // written.
    const bool versions = versionMajor_ != 0 || versionMinor_ != 0;
    const uint8_t flags = uint8_t(packetType_ | (versions ? VersionFlag : 0));
    const uint8_t code1 = keyCode(key1_), code2 = keyCode(key2_);
    // Key 1 = 5, key 2 = 300, image id 1 and no extra key give 0x40 | 0x20 | 0x04 | 0x03 = 0x67.
    // The length code is fixed at 8 bytes because patchLength overwrites exactly that many.
    const uint8_t sizes = uint8_t(code1 << 6 | code2 << 4 | (extraKey_ ? ExtraKeyCode : 0) |
                                  (imageId_ ? ImageIdCode : 0) | EightByteLength);
    if (!writeBigEndian(stream, flags) || !writeBigEndian(stream, sizes) ||
        (code1 && !writeBigEndian(stream, keyWidth(code1), key1_)) ||
        (code2 && !writeBigEndian(stream, keyWidth(code2), key2_)) ||
        (extraKey_ && !writeBigEndian(stream, extraKey_)) || (imageId_ && !writeBigEndian(stream, imageId_)) ||
        (versions && (!writeBigEndian(stream, versionMajor_) || !writeBigEndian(stream, versionMinor_))))
        return MG3StatusWriteFailed;
    lengthFieldPosition = stream.tell();
    if (lengthFieldPosition < 0 || !writeBigEndian(stream, uint64_t(0x00000000FFFFFFFF)))
        return MG3StatusWriteFailed;
    return MG3StatusSuccess;
}

int MG3PacketType::patchLength(KitOStreamInf& stream, int64_t lengthFieldPosition, uint64_t length)
{
    // The position is restored after the patch, so that writing goes on where it stood and not
    // behind the length field.
    const int64_t resume = stream.tell();
    if (resume < 0 || stream.seek(lengthFieldPosition, KitOStreamInf::FromStart) != 0)
        return MG3StatusPositionFailed;
    if (!writeBigEndian(stream, length))
        return MG3StatusWriteFailed;
    return stream.seek(resume, KitOStreamInf::FromStart) == 0 ? MG3StatusSuccess : MG3StatusPositionFailed;
}

} // namespace Sidkit
