/*
 * Parses the geo record of an image and gives it value semantics although its pixels are held by
 * unique_ptr. read takes the flags byte first, then each flagged part in bit order, since nothing
 * but the flags tells where a part begins. Parts stored before a failure remain, so the result
 * counts only when read succeeds.
 */
#include "codecs/wavelet/mrsid/mg3/MG3GeoInfo.h"

#include <new>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

// A new pixel with the same contents, so two records never share one; null stays null.
std::unique_ptr<KitPixel> copyOf(const std::unique_ptr<KitPixel>& pixel)
{
    return pixel ? std::make_unique<KitPixel>(*pixel) : nullptr;
}

// Reads one pixel; pixel stays null for a sample code without samples.
int readPixel(KitOStreamInf& stream, int colorSpace, std::unique_ptr<KitPixel>& pixel)
{
    uint16_t bands;
    uint8_t code;
    if (!readBigEndian(stream, bands) || !readBigEndian(stream, code))
        return MG3StatusReadFailed;
    // Returns success without touching pixel, and the stream then stands at the next part of the
    // record.
    if (code < 5 || code > 8)
        return MG3StatusSuccess;
    const KitDataType type = mg3KitDataType(code);
    const int bytes = kitBytesPerSample(type);
    // Checked before the allocation, so a false band count cannot reserve memory for samples that
    // are not there. Three bands of two bytes need 6 bytes left; the 64-bit product cannot
    // overflow.
    if (uint64_t(bands) * uint64_t(bytes) > bytesLeft(stream))
        return MG3StatusReadFailed;
    // Filled aside and moved into pixel only when complete, so a short read leaves the held pixel
    // unchanged.
    auto read = std::make_unique<KitPixel>(colorSpace, bands, type);
    for (uint16_t band = 0; band < bands; ++band) {
        uint64_t raw;
        if (!readBigEndian(stream, bytes, raw))
            return MG3StatusReadFailed;
        double value = double(raw);
        // raw arrives without sign extension, so signed types go through the integer of their own
        // width: 255 becomes -1 as 8-bit, 65534 becomes -2 as 16-bit.
        if (type == KitDataTypeSint8)
            value = double(int8_t(uint8_t(raw)));
        else if (type == KitDataTypeSint16)
            value = double(int16_t(uint16_t(raw)));
        read->sample(band).setValue(value);
    }
    pixel = std::move(read);
    return MG3StatusSuccess;
}

} // namespace

MG3GeoInfo::MG3GeoInfo(const MG3GeoInfo& other)
    : hasGeo_(other.hasGeo_),
      values_(other.values_),
      hasExtraValue_(other.hasExtraValue_),
      extraValue_(other.extraValue_),
      pixelA_(copyOf(other.pixelA_)),
      pixelB_(copyOf(other.pixelB_))
{
}

MG3GeoInfo& MG3GeoInfo::operator=(const MG3GeoInfo& other)
{
    if (this != &other) {
        // The pixel allocations happen in this copy and may throw; the members change only
        // afterwards, by steps that do not allocate.
        MG3GeoInfo copy(other);
        hasGeo_ = copy.hasGeo_;
        values_ = copy.values_;
        hasExtraValue_ = copy.hasExtraValue_;
        extraValue_ = copy.extraValue_;
        pixelA_ = std::move(copy.pixelA_);
        pixelB_ = std::move(copy.pixelB_);
    }
    return *this;
}

int MG3GeoInfo::read(KitOStreamInf& stream, uint32_t colorSpaceCode)
{
    uint8_t flags;
    if (!readBigEndian(stream, flags))
        return MG3StatusReadFailed;
    if (flags > 15)
        return MG3StatusBadGeoFlags;
    try {
        if (flags & GeoFlag) {
            // Read into a local array so that a record cut off after, say, four values leaves
            // values_ and hasGeo_ as they were.
            std::array<double, 6> values;
            for (double& value : values)
                if (!readBigEndian(stream, value))
                    return MG3StatusReadFailed;
            values_ = values;
            hasGeo_ = true;
        }
        if (flags & ExtraValueFlag) {
            if (!readBigEndian(stream, extraValue_))
                return MG3StatusReadFailed;
            hasExtraValue_ = true;
        }
        const int colorSpace = mg3KitColorSpace(colorSpaceCode);
        if (flags & PixelAFlag)
            if (const int status = readPixel(stream, colorSpace, pixelA_); status != MG3StatusSuccess)
                return status;
        if (flags & PixelBFlag)
            if (const int status = readPixel(stream, colorSpace, pixelB_); status != MG3StatusSuccess)
                return status;
    } catch (const std::bad_alloc&) {
        // Reached from the pixel allocations in readPixel.
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

} // namespace Sidkit
