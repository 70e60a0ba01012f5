#ifndef CODECS_WAVELET_MRSID_MG3_MG3GEOINFO_H
#define CODECS_WAVELET_MRSID_MG3_MG3GEOINFO_H

// The geo record of an MG3 image (metadata kind 3), big-endian: a flags
// byte (bits 0 to 3; more is refused), then as the flags say: bit 0 six
// 64-bit floats (1 and 2 the x and y of the upper-left corner, 5 and 6 the
// x and y resolution; 3 and 4 not used), bit 1 a 32-bit extra value, bit 2
// pixel A (the no-data pixel), bit 3 pixel B (the background pixel). A
// pixel is a 2-byte band count, a 1-byte sample code and the samples: codes
// 5 and 6 one byte each (unsigned, signed), 7 and 8 two bytes each
// (unsigned, signed). With any other code the pixel is absent and no
// sample bytes follow.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/sidkit/KitOStreamInf.h"
#include "platform/sidkit/KitPixel.h"

namespace Sidkit {

class MG3GeoInfo {
public:
    static constexpr uint8_t GeoFlag = 0x01;
    static constexpr uint8_t ExtraValueFlag = 0x02;
    static constexpr uint8_t PixelAFlag = 0x04;
    static constexpr uint8_t PixelBFlag = 0x08;

    MG3GeoInfo() = default;
    MG3GeoInfo(const MG3GeoInfo& other);
    MG3GeoInfo& operator=(const MG3GeoInfo& other);

    // Parses the record at the stream's position; the pixels take the kit
    // colour space of the image's colour space code. 2001 for a short read
    // (a pixel's samples are checked against the bytes left first), 2005 for
    // flags above 15, 2012 without memory. A pixel read replaces the one held.
    int read(KitOStreamInf& stream, uint32_t colorSpaceCode);

    bool hasGeo() const { return hasGeo_; }
    // Value n from 1 to 6.
    double value(int n) const { return values_[size_t(n - 1)]; }
    bool hasExtraValue() const { return hasExtraValue_; }
    uint32_t extraValue() const { return extraValue_; }
    // Null when absent.
    const KitPixel* pixelA() const { return pixelA_.get(); }
    const KitPixel* pixelB() const { return pixelB_.get(); }

private:
    bool hasGeo_ = false;
    std::array<double, 6> values_{};
    bool hasExtraValue_ = false;
    uint32_t extraValue_ = 0;
    std::unique_ptr<KitPixel> pixelA_;
    std::unique_ptr<KitPixel> pixelB_;
};

} // namespace Sidkit

#endif
