/*
 * Translates between the header packet's payload and an MG3ImageInfo. read checks the version,
 * length and feature flags before it trusts the layout, fills a local description, builds its
 * subband table and stores flags and description together at the end. write sends the fields in
 * the same order, so both must change together. Whether the crop lies inside the image is not
 * checked here but in MG3ImageSource::checkDescription.
 */
#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"

#include <limits>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

// Bits outside this mask make read refuse the header, because they could change the layout or the
// meaning of what follows.
constexpr uint64_t AllowedFeatures = uint64_t(1) << 1 | MG3HeaderPacket::TwoByteValueBit |
                                     MG3HeaderPacket::ExtraValueBit | MG3HeaderPacket::ExtraWidthLowBit |
                                     MG3HeaderPacket::ExtraWidthHighBit | uint64_t(1) << 7 |
                                     MG3HeaderPacket::CropBlockBit | uint64_t(1) << 16;
// The description's fields add up to 32 bytes, and the crop block is four 4-byte edges and a level
// offset byte. A payload thus needs at least 40 bytes, or 57 with the crop block.
constexpr uint64_t FlagsBytes = 8, DescriptionBytes = 32, CropBytes = 17;

uint8_t extraValueWidth(uint64_t flags)
{
    // Without this bit the two width bits are ignored: flags 0x30 give 0, while 0x28 give 1, 0x18
    // give 2 and 0x38 give 4.
    if (!(flags & MG3HeaderPacket::ExtraValueBit))
        return 0;
    const bool low = flags & MG3HeaderPacket::ExtraWidthLowBit, high = flags & MG3HeaderPacket::ExtraWidthHighBit;
    return low && high ? 4 : low ? 2 : high ? 1 : 0;
}

} // namespace

std::unique_ptr<DBObject> MG3HeaderPacket::clone() const { return std::make_unique<MG3HeaderPacket>(*this); }

int MG3HeaderPacket::read(KitOStreamInf& stream, uint64_t payloadLength)
{
    if (versionMajor() != 0 || versionMinor() != 0 || payloadLength < FlagsBytes + DescriptionBytes)
        return MG3StatusReadFailed;
    uint64_t flags;
    if (!readBigEndian(stream, flags))
        return MG3StatusReadFailed;
    if (flags & ~AllowedFeatures)
        return MG3StatusUnsupported;

    // A local copy, so that a failed read leaves featureFlags_ and info_ untouched.
    MG3ImageInfo info;
    // These fields take one byte in the stream but, save for the sample code, 32 bits in
    // MG3ImageInfo, so they are read into bytes first and widened below.
    uint8_t sampleCode, colorSpace, k, l, n, o;
    uint32_t m;
    if (!readBigEndian(stream, info.width) || !readBigEndian(stream, info.height) ||
        !readBigEndian(stream, info.levels) || !readBigEndian(stream, info.bands) ||
        !readBigEndian(stream, info.planes) || !readBigEndian(stream, info.subblockSize) ||
        !readBigEndian(stream, sampleCode) || !readBigEndian(stream, info.minimum) ||
        !readBigEndian(stream, info.maximum) || !readBigEndian(stream, colorSpace) || !readBigEndian(stream, k) ||
        !readBigEndian(stream, l) || !readBigEndian(stream, m) || !readBigEndian(stream, n) ||
        !readBigEndian(stream, o))
        return MG3StatusReadFailed;
    // Sizes of 0 would leave the subblock grid undefined, and the crop
    // rectangle holds signed 32-bit edges.
    constexpr uint32_t MaximumSize = uint32_t(std::numeric_limits<int32_t>::max());
    if (info.width == 0 || info.height == 0 || info.bands == 0 || info.subblockSize == 0 ||
        info.width > MaximumSize || info.height > MaximumSize || o < 1 || o > 5)
        return MG3StatusReadFailed;

    // Without a crop block the rectangle covers the whole image. Edges are inclusive, so a width
    // of 100 gives cropX1 99; the size limit above keeps both casts in range.
    info.cropX0 = 0;
    info.cropY0 = 0;
    info.cropX1 = int32_t(info.width - 1);
    info.cropY1 = int32_t(info.height - 1);
    if (flags & CropBlockBit) {
        if (payloadLength < FlagsBytes + DescriptionBytes + CropBytes || !readBigEndian(stream, info.cropX0) ||
            !readBigEndian(stream, info.cropY0) || !readBigEndian(stream, info.cropX1) ||
            !readBigEndian(stream, info.cropY1) || !readBigEndian(stream, info.levelOffset))
            return MG3StatusReadFailed;
    }
    // A crop block that names the full image at level offset 0 does not count as a crop. The sums
    // are 64-bit because an edge read from the stream may be 2147483647, where adding 1 would
    // overflow int32_t.
    info.cropped = info.levelOffset != 0 || info.cropX0 != 0 || info.cropY0 != 0 ||
                   int64_t(info.cropX1) + 1 != int64_t(info.width) || int64_t(info.cropY1) + 1 != int64_t(info.height);

    info.imageId = header().imageId();
    // An unknown sample code does not fail the read; it gives type code 0 and precision 0.
    info.sampleTypeCode = mg3SampleTypeCode(sampleCode);
    info.samplePrecision = info.sampleTypeCode ? sampleCode : 0;
    info.colorSpaceCode = colorSpace;
    info.parameterK = k;
    info.parameterL = l;
    info.parameterM = m;
    info.parameterN = n;
    info.parameterO = o;
    info.twoByteValueFlag = (flags & TwoByteValueBit) ? 1 : 0;
    info.extraValueFlag = (flags & ExtraValueBit) ? 1 : 0;
    info.extraValueWidth = extraValueWidth(flags);
    try {
        // Needs the sizes, levels and subblock size already set, and the subblock size was refused
        // above when 0, as the table divides by it.
        info.buildSubbandTable();
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    featureFlags_ = flags;
    info_ = std::move(info);
    return MG3StatusSuccess;
}

int MG3HeaderPacket::write(KitOStreamInf& stream)
{
    // Starts from the flags as read, so the extra-value width bits and the bits that are not
    // interpreted survive a round trip.
    uint64_t flags = featureFlags_ & ~TwoByteValueBit;
    if (info_.twoByteValueFlag)
        flags |= TwoByteValueBit;
    if (info_.extraValueFlag)
        flags |= ExtraValueBit;
    const MG3ImageInfo& i = info_;
    // The chain stops at the first failed write. Fields held in 32 bits but stored in one byte
    // pass an explicit width of 1, and the sample code is derived again from the type code.
    bool written = writeBigEndian(stream, flags) && writeBigEndian(stream, i.width) &&
                   writeBigEndian(stream, i.height) && writeBigEndian(stream, i.levels) &&
                   writeBigEndian(stream, i.bands) && writeBigEndian(stream, i.planes) &&
                   writeBigEndian(stream, i.subblockSize) &&
                   writeBigEndian(stream, mg3SamplePrecision(i.sampleTypeCode)) &&
                   writeBigEndian(stream, i.minimum) && writeBigEndian(stream, i.maximum) &&
                   writeBigEndian(stream, 1, i.colorSpaceCode) && writeBigEndian(stream, 1, i.parameterK) &&
                   writeBigEndian(stream, 1, i.parameterL) && writeBigEndian(stream, i.parameterM) &&
                   writeBigEndian(stream, 1, i.parameterN) && writeBigEndian(stream, 1, i.parameterO);
    if (written && (flags & CropBlockBit))
        written = writeBigEndian(stream, i.cropX0) && writeBigEndian(stream, i.cropY0) &&
                  writeBigEndian(stream, i.cropX1) && writeBigEndian(stream, i.cropY1) &&
                  writeBigEndian(stream, i.levelOffset);
    if (!written)
        return MG3StatusWriteFailed;
    return (flags & UnwritableBit) ? MG3StatusCannotWrite : MG3StatusSuccess;
}

bool MG3HeaderPacket::equals(const MG3Packet& other) const
{
    // Null for another packet class, which then compares unequal.
    const auto* header = dynamic_cast<const MG3HeaderPacket*>(&other);
    return header && packetType() == other.packetType() && featureFlags_ == header->featureFlags_ &&
           info_ == header->info_;
}

} // namespace Sidkit
