#ifndef PLATFORM_SIDKIT_KITPIXEL_H
#define PLATFORM_SIDKIT_KITPIXEL_H

// Pixel descriptions of the kit: a colour space and one sample per band,
// each with its data type, the number of its bits that carry data
// (precision) and a value. The same description serves as the layout of an
// image's pixels and, with values, as a special pixel (background, no data)
// or one end of a sample range.

#include <cstdint>
#include <vector>

namespace Sidkit {

enum KitDataType : int {
    KitDataTypeInvalid = 0,
    KitDataTypeUint8 = 1,
    KitDataTypeSint8 = 2,
    KitDataTypeUint16 = 3,
    KitDataTypeSint16 = 4,
    KitDataTypeUint32 = 5,
    KitDataTypeSint32 = 6,
    KitDataTypeFloat32 = 7,
};

// The colour spaces carry their usual band count in the upper byte.
enum KitColorSpace : int {
    KitColorSpaceInvalid = 0,
    KitColorSpaceGrayscale = 257,
    KitColorSpaceRGB = 769,
    KitColorSpaceCMYK = 1026,
    KitColorSpaceMultispectral = 65281,
};

// 0 for an invalid type.
int kitBytesPerSample(KitDataType type);
bool kitIsSigned(KitDataType type);
// The range a sample of the type can hold (floating point: its finite range).
double kitMinimumValue(KitDataType type);
double kitMaximumValue(KitDataType type);

class KitSample {
public:
    explicit KitSample(KitDataType type = KitDataTypeInvalid);

    KitDataType dataType() const { return type_; }
    int bytes() const { return kitBytesPerSample(type_); }
    // Defaults to all the bits of the data type.
    int precision() const { return precision_; }
    void setPrecision(int bits) { precision_ = bits; }
    double value() const { return value_; }
    // Held as given; a value outside the type's range is clamped to it.
    void setValue(double value);

    bool operator==(const KitSample& other) const;
    bool operator!=(const KitSample& other) const { return !(*this == other); }

private:
    KitDataType type_;
    int precision_;
    double value_ = 0;
};

class KitPixel {
public:
    KitPixel() = default;
    // bands samples of one type, all of value 0.
    KitPixel(int colorSpace, uint16_t bands, KitDataType type);

    int colorSpace() const { return colorSpace_; }
    uint16_t bands() const { return uint16_t(samples_.size()); }
    const KitSample& sample(uint16_t band) const { return samples_[band]; }
    KitSample& sample(uint16_t band) { return samples_[band]; }
    // The data type every sample has, KitDataTypeInvalid when they differ
    // (or when there are no samples).
    KitDataType dataType() const;
    int bytesPerPixel() const;
    void setAllValues(double value);

    // Same colour space, band count and data type of every sample; values
    // and precisions aside.
    bool sameLayout(const KitPixel& other) const;
    // Same layout and the same sample values and precisions.
    bool operator==(const KitPixel& other) const;
    bool operator!=(const KitPixel& other) const { return !(*this == other); }

private:
    int colorSpace_ = KitColorSpaceInvalid;
    std::vector<KitSample> samples_;
};

} // namespace Sidkit

#endif
