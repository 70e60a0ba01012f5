#ifndef CODECS_WAVELET_MRSID_MG2_MG2HUFFMANDECODER_H
#define CODECS_WAVELET_MRSID_MG2_MG2HUFFMANDECODER_H

// The Huffman code of an MG2 band table, from its 16 counts of codes of
// each length and its symbol values: codes are given out canonically (the
// code generation of ITU-T T.81 Annex C) and held in a binary tree of 256
// internal nodes, two arrays of children indexed by node: below 256 an
// internal node, 256 to 511 a leaf (symbol + 256), 666 a missing branch.
// A table of the first 8 bits of every code speeds the common short codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sidkit {

class MG2HuffmanDecoder {
public:
    static constexpr uint16_t Missing = 666;
    static constexpr uint16_t FirstLeaf = 256;

    // Throws LTUtilException 8022 for more than 256 codes, or for codes that
    // do not fit the tree (one running through another's leaf, or needing
    // more than 256 internal nodes).
    MG2HuffmanDecoder(const std::array<uint8_t, 16>& counts, const std::vector<uint8_t>& symbols);

    // Child of an internal node on the side of bit (0 left, 1 right).
    uint16_t child(uint16_t node, unsigned bit) const { return bit ? right_[node] : left_[node]; }

    // What the next 8 bits of the stream lead to: a leaf or Missing after
    // bits bits, else the internal node reached after all 8.
    struct Lookup {
        uint16_t node;
        uint8_t bits;
    };
    const Lookup& lookup(uint8_t next8) const { return lookup_[next8]; }

private:
    std::array<uint16_t, 256> left_;
    std::array<uint16_t, 256> right_;
    std::array<Lookup, 256> lookup_;
};

} // namespace Sidkit

#endif
