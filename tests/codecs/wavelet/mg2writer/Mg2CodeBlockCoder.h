#pragma once
// Entropy coding of MG2 code-blocks: quantised coefficients in raster order
// become symbols of the fixed alphabet (zero runs, short values, 8- and
// 16-bit magnitudes), and symbols become a Huffman-coded bit stream after the
// FF A3 marker, most significant bit first, with a 00 stuffed after every FF
// byte and the last byte padded with 1 bits.
//
// Alphabet: 0 .. 100 a run of that many zeros; 101 / 102 +m / -m with 8
// extra bits; 103 / 104 +m / -m with m the 16 extra bits read as a signed
// number; 105 / 106 a run of m zeros with 8 / 16 extra bits; 107 .. 255 the
// value s - 180.

#include "Mg2Huffman.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mg2writer {

using Bytes = std::vector<std::uint8_t>;

struct Symbol {
    std::uint8_t value = 0;
    std::uint16_t extra = 0;     // the extra bits, when extraBits > 0
    std::uint8_t extraBits = 0;  // 0, 8 or 16

    bool operator==(const Symbol& o) const
    {
        return value == o.value && extra == o.extra && extraBits == o.extraBits;
    }
};

// Which forms the coder may use; every value and run stays codable whatever
// is switched off (the 16-bit forms are always there).
struct SymbolPolicy {
    int maxShortRun = 100;      // runs up to this length as symbols 1 .. 100 (0: none)
    bool byteRuns = true;       // runs up to 255 as symbol 105
    bool shortValues = true;    // -73 .. 75 as symbols 107 .. 255
    bool byteValues = true;     // magnitudes up to 255 as symbols 101 / 102
    bool mirroredWords = false; // 16-bit forms with the other sign: 103 for negative, 104 for positive values
};

// Largest magnitudes the alphabet holds: -32768 .. 32768.
constexpr std::int64_t kLargestCoefficient = 32768;

// The symbols of a code-block's coefficients (raster order), trailing zeros
// included. std::out_of_range for a value outside -32768 .. 32768.
std::vector<Symbol> symbolise(const std::vector<std::int32_t>& coefficients, const SymbolPolicy& policy = {});

// The coefficients the symbols stand for, up to count of them (the inverse of
// symbolise; runs past the end are cut).
std::vector<std::int32_t> expandSymbols(const std::vector<Symbol>& symbols, std::size_t count);

// Adds the symbols' frequencies.
void countSymbols(const std::vector<Symbol>& symbols, std::array<std::uint64_t, 256>& frequencies);

// FF A3 followed by the coded symbols (nothing more for no symbols: an empty
// code-block). std::invalid_argument for a symbol without a code.
Bytes encodeCodeBlock(const std::vector<Symbol>& symbols, const std::array<HuffmanCode, 256>& codes);

// Bits written most significant first, 00 after every FF byte.
class StuffingBitWriter {
public:
    void put(std::uint32_t bits, int count);
    // Pads the last byte with 1 bits and returns the bytes.
    Bytes finish();

private:
    void emit(std::uint8_t byte);

    Bytes m_out;
    std::uint32_t m_current = 0;
    int m_used = 0;
};

} // namespace mg2writer
