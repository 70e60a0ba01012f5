#pragma once
// Huffman tables of MG2 band tables: the 16 code-length counts and the
// symbol values, built from symbol frequencies the way JPEG builds optimal
// tables (a reserved symbol keeps the all-ones code unused, lengths above 16
// are folded down), and the canonical codes such a table assigns.

#include <array>
#include <cstdint>
#include <vector>

namespace mg2writer {

struct HuffmanTable {
    std::array<std::uint8_t, 16> counts{}; // codes of length 1 .. 16
    std::vector<std::uint8_t> values;      // symbols in code order

    // From the frequency of each symbol 0 .. 255 (symbols of frequency 0 get no code).
    static HuffmanTable fromFrequencies(const std::array<std::uint64_t, 256>& frequencies);
};

struct HuffmanCode {
    std::uint16_t bits = 0; // the code in its low `length` bits
    std::uint8_t length = 0; // 0: the symbol has no code
};

// Canonical codes of a table: the first symbol gets code 0 of its length, each
// next symbol the previous code plus one, shifted left by every bit its length
// grows. Indexed by symbol value.
std::array<HuffmanCode, 256> canonicalCodes(const HuffmanTable& table);

// The same codes in table order (code i for values[i]).
std::vector<HuffmanCode> codesInTableOrder(const HuffmanTable& table);

} // namespace mg2writer
