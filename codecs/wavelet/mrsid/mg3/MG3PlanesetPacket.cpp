/*
 * Reads the ten fixed big-endian bytes of a planeset packet and records where the plane data
 * starts and how long it is, leaving the data itself unread. The fields are replaced only after
 * each read and the position query have succeeded, so a failed read keeps the earlier values.
 * Comparison covers these fields, including the stream position, but not the packet type.
 */
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr uint64_t FixedBytes = 10;

} // namespace

std::unique_ptr<DBObject> MG3PlanesetPacket::clone() const { return std::make_unique<MG3PlanesetPacket>(*this); }

int MG3PlanesetPacket::read(KitOStreamInf& stream, uint64_t payloadLength)
{
    if (versionMajor() != 0 || versionMinor() > 1)
        return MG3StatusUnsupported;
    uint8_t order, layout;
    uint64_t size;
    if (payloadLength < FixedBytes || !readBigEndian(stream, order) || !readBigEndian(stream, layout) ||
        !readBigEndian(stream, size))
        return MG3StatusReadFailed;
    const int64_t position = stream.tell();
    if (position < 0)
        return MG3StatusReadFailed;
    subblockOrder_ = order;
    planeLayout_ = layout;
    planeDataSize_ = size;
    planeDataPosition_ = position;
    // A payload of 110 bytes leaves 100 of plane data; an open-ended one is measured from the
    // current position.
    planeDataLength_ = payloadLength == MG3PayloadToEnd ? bytesLeft(stream) : payloadLength - FixedBytes;
    return MG3StatusSuccess;
}

int MG3PlanesetPacket::write(KitOStreamInf&) { return MG3StatusCannotWrite; }

bool MG3PlanesetPacket::equals(const MG3Packet& other) const
{
    const auto* planeset = dynamic_cast<const MG3PlanesetPacket*>(&other);
    return planeset && subblockOrder_ == planeset->subblockOrder_ && planeLayout_ == planeset->planeLayout_ &&
           planeDataSize_ == planeset->planeDataSize_ && planeDataPosition_ == planeset->planeDataPosition_ &&
           planeDataLength_ == planeset->planeDataLength_;
}

} // namespace Sidkit
