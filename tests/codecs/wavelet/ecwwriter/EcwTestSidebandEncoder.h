#pragma once

// The six sideband encodings. A sideband is an array of signed 16-bit coefficients in row-major order; encoded,
// it is one encoding byte followed by the payload:
//   1 raw: the values, 16-bit little-endian;
//   2 Huffman: a code table and a bit stream (EcwTestHuffmanEncoder.h);
//   3 range-coded bytes: an ignored start byte (0), then the range-coded bytes of the values, low byte first;
//   4 range-coded deltas: an ignored start byte (0), then, range-coded, a 16-bit start value (high byte, low
//     byte) and one signed byte per value, added modulo 2^16 to the running value;
//   5 zero: no payload, every value 0;
//   6 run length: 16-bit little-endian words, 0x8000 | r for a run of r zeros, otherwise the magnitude with
//     0x4000 for a negative value.
// The block index, seen as little-endian 16-bit words, uses the same encodings.

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora_test::ecw {

enum EcwSidebandEncoding : uint8_t {
    kEncodingRaw = 1,
    kEncodingHuffman = 2,
    kEncodingRangeBytes = 3,
    kEncodingRangeDeltas = 4,
    kEncodingZero = 5,
    kEncodingRunLength = 6,
};

// The encoding byte and payload, or nothing when the encoding cannot hold the values (a magnitude above 0x3FFF
// for 2 and 6, a step between neighbours outside -128..127 for 4, any non-zero value for 5).
std::optional<std::vector<uint8_t>> encodeSideband(uint8_t encoding, const std::vector<int16_t>& values);

} // namespace lumora_test::ecw
