#ifndef IMBRA_IMAGE_PIXELUNIT_H
#define IMBRA_IMAGE_PIXELUNIT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imbra/image/ImagePixel.h"

namespace Imbra {

// A pixel of Bytes bytes moved as an opaque unit. Rows handed to the movers
// carry no alignment promise, so every access goes through memcpy, which
// the compiler turns into a single load or store.
template <int Bytes>
struct PixelUnit {
    uint8_t bytes[Bytes];

    static PixelUnit load(const void* row, std::ptrdiff_t index)
    {
        PixelUnit unit;
        std::memcpy(unit.bytes, static_cast<const uint8_t*>(row) + index * Bytes, Bytes);
        return unit;
    }
    void store(void* row, std::ptrdiff_t index) const
    {
        std::memcpy(static_cast<uint8_t*>(row) + index * Bytes, bytes, Bytes);
    }
    static PixelUnit fromPixel(const ImagePixel& pixel)
    {
        PixelUnit unit;
        std::memcpy(unit.bytes, pixel.value(), Bytes);
        return unit;
    }
    bool operator==(const PixelUnit& other) const
    {
        return std::memcmp(bytes, other.bytes, Bytes) == 0;
    }
};

// Transparency tests of the transparent movers: a source pixel for which
// skip() is true leaves the destination untouched.
template <int Bytes>
class KeyTransparency {
public:
    explicit KeyTransparency(const PixelUnit<Bytes>& key) : key_(key) {}
    bool skip(const PixelUnit<Bytes>& pixel) const { return pixel == key_; }

private:
    PixelUnit<Bytes> key_;
};

// RGBA pixels whose alpha byte (byte 3) is 0 are transparent.
class AlphaTransparency {
public:
    bool skip(const PixelUnit<4>& pixel) const { return pixel.bytes[3] == 0; }
};

} // namespace Imbra

#endif
