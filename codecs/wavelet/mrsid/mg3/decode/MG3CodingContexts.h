#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3CODINGCONTEXTS_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3CODINGCONTEXTS_H

// The context model of MG3 subblock coding (that of the wavelet
// image-coding standard), read from the state word each coefficient keeps:
//   0x1, 0x2, 0x4, 0x8   a diagonal neighbour is significant;
//   0x10, 0x20           the right, left neighbour is significant;
//   0x40, 0x80           the upper, lower neighbour is significant;
//   0x100 .. 0x800       right, left, upper, lower neighbour significant and
//                        positive (one significant but not positive counts
//                        as negative);
//   0x1000               the coefficient has been refined;
//   0x2000               the coefficient is significant.
// Significance contexts 0-8 come from the low eight bits, sign contexts
// 9-13 (with an XOR bit) from bits 4-11, refinement contexts 14-16.

#include <cstdint>

namespace Sidkit {

namespace MG3State {
constexpr uint32_t DiagonalSignificant = 0x0F;
constexpr uint32_t RightSignificant = 0x10;
constexpr uint32_t LeftSignificant = 0x20;
constexpr uint32_t UpperSignificant = 0x40;
constexpr uint32_t LowerSignificant = 0x80;
constexpr uint32_t RightPositive = 0x100;
constexpr uint32_t LeftPositive = 0x200;
constexpr uint32_t UpperPositive = 0x400;
constexpr uint32_t LowerPositive = 0x800;
constexpr uint32_t Refined = 0x1000;
constexpr uint32_t Significant = 0x2000;
} // namespace MG3State

// How a subband was filtered: LL (subband 0 and the residual bands), HL
// (high-pass horizontally), LH (high-pass vertically), HH.
enum class MG3Orientation { LL, HL, LH, HH };

MG3Orientation mg3Orientation(uint32_t subband);

// 256 significance contexts indexed by the state word's low eight bits.
const uint8_t* mg3SignificanceContexts(MG3Orientation orientation);

// Sign context (bits 0-6) and XOR bit (bit 7), indexed by state bits 4-11.
extern const uint8_t* const MG3SignContexts;

inline int mg3SignificanceContext(const uint8_t* table, uint32_t state) { return table[state & 0xFF]; }
inline int mg3SignContext(uint32_t state, int& xorBit)
{
    const uint8_t entry = MG3SignContexts[(state >> 4) & 0xFF];
    xorBit = entry >> 7;
    return entry & 0x7F;
}
inline int mg3RefinementContext(uint32_t state)
{
    return (state & MG3State::Refined) ? 16 : ((state & 0xFF) == 0 ? 14 : 15);
}

} // namespace Sidkit

#endif
