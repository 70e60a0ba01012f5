#pragma once
// The state word kept per coefficient while a subblock is coded, and the
// contexts its bits select: significance (0-8) by the subband's orientation
// from the low eight bits, sign (9-13, with an XOR bit) from bits 4-11,
// magnitude refinement (14-16) from the refined bit and the low eight bits.

#include "SubbandLayout.h"

#include <cstdint>

namespace mg3encoder {

namespace StateBit {
constexpr std::uint32_t UpperLeft = 0x1, UpperRight = 0x2, LowerLeft = 0x4, LowerRight = 0x8; // any diagonal
constexpr std::uint32_t RightSignificant = 0x10, LeftSignificant = 0x20, UpperSignificant = 0x40,
                        LowerSignificant = 0x80;
constexpr std::uint32_t RightPositive = 0x100, LeftPositive = 0x200, UpperPositive = 0x400, LowerPositive = 0x800;
constexpr std::uint32_t Refined = 0x1000, Significant = 0x2000;
} // namespace StateBit

unsigned significanceContext(std::uint32_t stateWord, Orientation orientation);

struct SignContext {
    unsigned context;
    unsigned xorBit;
};
SignContext signContext(std::uint32_t stateWord);

unsigned refinementContext(std::uint32_t stateWord);

} // namespace mg3encoder
