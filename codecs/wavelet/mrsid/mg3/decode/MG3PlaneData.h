#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEDATA_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEDATA_H

// The in-memory record of one coded plane of a subblock: its coded bytes,
// the plane's 2-byte value and extra value, and flags. A subblock's planes
// are held as an array of MG3RecordsPerBand records per colour band, band
// after band (record band x 32 + plane); planes an image does not code stay
// empty.

#include <cstdint>
#include <memory>
#include <vector>

namespace Sidkit {

// Records per colour band; an image with more planes per band cannot be read.
constexpr uint32_t MG3RecordsPerBand = 32;

struct MG3PlaneData {
    static constexpr uint8_t HasTwoByteValue = 0x80;
    static constexpr uint8_t Present = 0x40;
    static constexpr uint8_t OwnsData = 0x04;
    static constexpr uint8_t Raw = 0x02;

    // The coded bytes; owned when OwnsData is set.
    std::unique_ptr<unsigned char[]> data;
    uint32_t length = 0;
    uint32_t extraValue = 0;
    uint16_t twoByteValue = 0;
    uint8_t flags = 0;

    bool present() const { return flags & Present; }
    bool raw() const { return flags & Raw; }
    // Frees the bytes and forgets that the plane (and its 2-byte value) is there.
    void reset()
    {
        data.reset();
        length = 0;
        flags &= uint8_t(~(HasTwoByteValue | Present | OwnsData));
    }
};

using MG3PlaneRecords = std::vector<MG3PlaneData>;

} // namespace Sidkit

#endif
