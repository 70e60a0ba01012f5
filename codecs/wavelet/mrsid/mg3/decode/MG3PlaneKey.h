#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEKEY_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEKEY_H

// Names one plane of an MG3 image: one bit-plane of one colour band of one
// subblock of one subband. As a query, band AnyBand and plane AnyPlane match
// any; a key with any field at its all-ones value names nothing (none).

#include <cstdint>

namespace Sidkit {

struct MG3PlaneKey {
    static constexpr uint32_t NoSubblock = 0xFFFFFFFF;
    static constexpr uint16_t AnyBand = 0xFFFF;
    static constexpr uint8_t NoSubband = 0xFF;
    static constexpr uint8_t AnyPlane = 0xFF;

    uint32_t subblockIndex = 0;
    uint16_t band = 0;
    uint8_t subband = 0;
    uint8_t plane = 0;

    static MG3PlaneKey none() { return MG3PlaneKey{NoSubblock, AnyBand, NoSubband, AnyPlane}; }
    bool isNone() const
    {
        return subblockIndex == NoSubblock || band == AnyBand || subband == NoSubband || plane == AnyPlane;
    }
    // Band first, then plane: does this (band, plane) come at or before the other's?
    bool atOrBefore(uint16_t otherBand, uint8_t otherPlane) const
    {
        return band < otherBand || (band == otherBand && plane <= otherPlane);
    }
};

} // namespace Sidkit

#endif
