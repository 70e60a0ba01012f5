#pragma once

// Sideband encoding 2, encoding side: a prefix-code table followed by a bit stream.
//
// Table: the node count N (16-bit little-endian), then the tree in pre-order. A node byte 0 is an internal node
// whose first child (bit 0) and second child (bit 1) follow; a byte with bit 6 set is a leaf whose 16-bit code word
// has bit 15 = bit 5 of the byte, bit 14 = bit 4 and bits 0-3 = the byte's low nibble; a leaf whose code word needs
// other bits is the byte 0x01 followed by the code word, little-endian. A code word with bit 15 set stands for a
// run of (word & 0x7FFF) zeros, any other for a value of magnitude (word & 0x3FFF), negative when bit 14 is set.
// The stream takes bits least significant first within each byte. A table of one leaf has codes of no bits.

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora_test::ecw {

// The payload (table and stream) for the values, zeros gathered in runs of up to 0x7FFF; nothing when a value
// has a magnitude above 0x3FFF or the code needs more nodes than a table can count.
std::optional<std::vector<uint8_t>> huffmanEncode(const std::vector<int16_t>& values);

} // namespace lumora_test::ecw
