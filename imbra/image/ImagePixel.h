#ifndef IMBRA_IMAGE_IMAGEPIXEL_H
#define IMBRA_IMAGE_IMAGEPIXEL_H

#include <cstdint>
#include <cstring>

#include "imbra/image/DataModel.h"

namespace Imbra {

// One 8-bit-per-channel colour in a 32-bit word. Byte 3 (in memory order)
// is alpha; bytes 0 to 2 are the colour channels, red first in channel
// order 1 and blue first otherwise.
class RgbColor {
public:
    RgbColor() {}
    RgbColor(int c0, int c1, int c2, int alpha) { setBytes(c0, c1, c2, alpha); }
    RgbColor(int c0, int c1, int c2) { setBytes(c0, c1, c2, 255); }
    RgbColor(int red, int green, int blue, int alpha, int channelOrder)
    {
        if (channelOrder == DataModel::RedFirst)
            setBytes(red, green, blue, alpha);
        else
            setBytes(blue, green, red, alpha);
    }

    int value() const { return static_cast<int>(word_); }
    void setValue(int word) { word_ = static_cast<uint32_t>(word); }
    void clear() { word_ = 0; }
    bool isNonZero() const { return word_ != 0; }

    int byte(int index) const
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &word_, 4);
        return bytes[index];
    }
    void setByte(int index, int value)
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &word_, 4);
        bytes[index] = static_cast<uint8_t>(value);
        std::memcpy(&word_, bytes, 4);
    }
    int alpha() const { return byte(3); }

    bool operator==(const RgbColor& other) const { return word_ == other.word_; }
    bool operator!=(const RgbColor& other) const { return word_ != other.word_; }

private:
    void setBytes(int c0, int c1, int c2, int c3)
    {
        const uint8_t bytes[4] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c1),
                                  static_cast<uint8_t>(c2), static_cast<uint8_t>(c3)};
        std::memcpy(&word_, bytes, 4);
    }

    uint32_t word_;
};

// One pixel of any pixel type, up to 128 bits, with its DataModel::PixelType.
// The value's bytes are read by the type; unused bytes take part in
// comparisons, so they are zero after construction.
class ImagePixel {
public:
    enum { ValueBytes = 16 };

    explicit ImagePixel(int pixelType) : pixelType_(pixelType) { zeroValue(); }

    int pixelType() const { return pixelType_; }
    uint8_t* value() { return value_; }
    const uint8_t* value() const { return value_; }

    // Zeroes the bytes the pixel type uses; leaves the wide gray types and
    // unknown types unchanged.
    void clear();

    bool valueEquals(const ImagePixel& other) const
    {
        return std::memcmp(value_, other.value_, ValueBytes) == 0;
    }
    void zeroValue() { std::memset(value_, 0, ValueBytes); }

    bool operator==(const ImagePixel& other) const
    {
        return pixelType_ == other.pixelType_ && valueEquals(other);
    }
    bool operator!=(const ImagePixel& other) const { return !(*this == other); }

private:
    uint8_t value_[ValueBytes];
    int pixelType_;
};

} // namespace Imbra

#endif
