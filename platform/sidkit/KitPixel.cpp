/*
 * Gives the kit's data types their sizes and value ranges and builds samples and pixels on them.
 * An unknown type has size 0 and the range 0 to 0, so its sample has precision 0 and can hold only
 * 0. Values are brought into the range of their type when set. Pixels compare in two ways: by
 * layout, which ignores values and precisions, and by equality, which includes both.
 */
#include "platform/sidkit/KitPixel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sidkit {

int kitBytesPerSample(KitDataType type)
{
    switch (type) {
    case KitDataTypeUint8:
    case KitDataTypeSint8:
        return 1;
    case KitDataTypeUint16:
    case KitDataTypeSint16:
        return 2;
    case KitDataTypeUint32:
    case KitDataTypeSint32:
    case KitDataTypeFloat32:
        return 4;
    default:
        return 0;
    }
}

bool kitIsSigned(KitDataType type)
{
    return type == KitDataTypeSint8 || type == KitDataTypeSint16 || type == KitDataTypeSint32 ||
           type == KitDataTypeFloat32;
}

double kitMinimumValue(KitDataType type)
{
    switch (type) {
    case KitDataTypeSint8:
        return -128;
    case KitDataTypeSint16:
        return -32768;
    case KitDataTypeSint32:
        return -2147483648.0;
    case KitDataTypeFloat32:
        // The negated maximum, because numeric_limits<float>::min() is the smallest positive
        // normal value, not the lowest one.
        return -double(std::numeric_limits<float>::max());
    default:
        return 0;
    }
}

double kitMaximumValue(KitDataType type)
{
    switch (type) {
    case KitDataTypeUint8:
        return 255;
    case KitDataTypeSint8:
        return 127;
    case KitDataTypeUint16:
        return 65535;
    case KitDataTypeSint16:
        return 32767;
    case KitDataTypeUint32:
        return 4294967295.0;
    case KitDataTypeSint32:
        return 2147483647.0;
    case KitDataTypeFloat32:
        return double(std::numeric_limits<float>::max());
    default:
        return 0;
    }
}

KitSample::KitSample(KitDataType type) : type_(type), precision_(kitBytesPerSample(type) * 8) {}

void KitSample::setValue(double value)
{
    // std::clamp would let NaN through, and a sample holding NaN would not even equal itself.
    if (std::isnan(value))
        value = 0;
    value_ = std::clamp(value, kitMinimumValue(type_), kitMaximumValue(type_));
    // Integer ranges end in whole numbers, so rounding after the clamp cannot leave them. Halves
    // go away from zero: for Uint8, 12.5 becomes 13 and 300 becomes 255.
    if (type_ != KitDataTypeFloat32)
        value_ = std::round(value_);
}

bool KitSample::operator==(const KitSample& other) const
{
    return type_ == other.type_ && precision_ == other.precision_ && value_ == other.value_;
}

KitPixel::KitPixel(int colorSpace, uint16_t bands, KitDataType type)
    : colorSpace_(colorSpace), samples_(bands, KitSample(type))
{
}

KitDataType KitPixel::dataType() const
{
    if (samples_.empty())
        return KitDataTypeInvalid;
    const KitDataType first = samples_.front().dataType();
    for (const KitSample& sample : samples_)
        if (sample.dataType() != first)
            return KitDataTypeInvalid;
    return first;
}

// Summed band by band, as widths may differ: Uint8, Uint16 and Float32 together take 1 + 2 + 4 = 7
// bytes.
int KitPixel::bytesPerPixel() const
{
    int bytes = 0;
    for (const KitSample& sample : samples_)
        bytes += sample.bytes();
    return bytes;
}

void KitPixel::setAllValues(double value)
{
    for (KitSample& sample : samples_)
        sample.setValue(value);
}

bool KitPixel::sameLayout(const KitPixel& other) const
{
    // The counts must match before the loop, which indexes both vectors by the same band.
    if (colorSpace_ != other.colorSpace_ || samples_.size() != other.samples_.size())
        return false;
    for (size_t band = 0; band < samples_.size(); ++band)
        if (samples_[band].dataType() != other.samples_[band].dataType())
            return false;
    return true;
}

bool KitPixel::operator==(const KitPixel& other) const
{
    return colorSpace_ == other.colorSpace_ && samples_ == other.samples_;
}

} // namespace Sidkit
