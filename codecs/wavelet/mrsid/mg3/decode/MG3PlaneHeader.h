#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEHEADER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEHEADER_H

// The header before every plane of MG3 plane data: a variable-length value
// with two flags. First byte: bit 7 present, bit 6 raw (bypass-coded),
// bit 5 continuation, bits 4-0 value bits 0-4.
// - Narrow form (planeset version 0.0): a second and a third byte each add
//   seven value bits (bits 6-0; bit 7 continues), and a fourth byte, after a
//   third that continues, adds eight: values of up to 27 bits.
// - Wide form (planeset version 0.1): every further byte adds seven bits
//   with bit 7 continuing, eight bytes at most (2010 beyond): 54 bits.
// A present plane's value is its body length in bytes; an absent header
// stands for that many absent planes, itself included (0 is corrupt: 2001).

#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

struct MG3PlaneHeader {
    static constexpr uint32_t MaxWideBytes = 8;

    bool present = false;
    bool raw = false;
    uint64_t value = 0;
    // Bytes the header took.
    uint32_t length = 0;

    // nextByte(uint8_t&) returns 0 with the next byte, or a status, which is
    // passed on.
    template <class NextByte>
    int decode(bool wide, NextByte&& nextByte)
    {
        uint8_t byte = 0;
        if (const int status = nextByte(byte); status != MG3StatusSuccess)
            return status;
        present = byte & 0x80;
        raw = byte & 0x40;
        bool more = byte & 0x20;
        value = byte & 0x1F;
        length = 1;
        unsigned shift = 5;
        while (more) {
            if (wide && length == MaxWideBytes)
                return MG3StatusHeaderTooLong;
            if (const int status = nextByte(byte); status != MG3StatusSuccess)
                return status;
            ++length;
            if (!wide && length == 4) {
                value |= uint64_t(byte) << shift;
                break;
            }
            value |= uint64_t(byte & 0x7F) << shift;
            shift += 7;
            more = byte & 0x80;
        }
        return !present && value == 0 ? MG3StatusReadFailed : MG3StatusSuccess;
    }
};

} // namespace Sidkit

#endif
