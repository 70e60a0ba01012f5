/*
 * Builds lookup tables that turn a coefficient's neighbour bits into coding contexts, so that the
 * coder does one table read per decision. Each table has 256 entries and is filled once, during
 * static initialisation, by running the context rules over every possible index. mg3Orientation
 * maps a subband number to its filtering, and mg3SignificanceContexts picks the matching table for
 * it.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3CodingContexts.h"

#include <array>

namespace Sidkit {

namespace {

int bitCount(unsigned bits)
{
    int count = 0;
    // Each step clears the lowest set bit: 0x0B becomes 0x0A, 0x08, then 0, which counts 3.
    for (; bits; bits &= bits - 1)
        ++count;
    return count;
}

// H, V and D of a state word's low eight bits.
void neighbours(unsigned state, int& horizontal, int& vertical, int& diagonal)
{
    diagonal = bitCount(state & 0x0F);
    horizontal = bitCount(state & 0x30);
    vertical = bitCount(state & 0xC0);
}

// Horizontal neighbours decide first, then vertical, and diagonals only break the remaining ties:
// h = 1, v = 0, d = 3 gives 6, while h = 0, v = 0, d = 3 gives 2.
int lowHighContext(int h, int v, int d)
{
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    return d >= 2 ? 2 : d;
}

// Here the diagonals decide first and the horizontal and vertical counts are taken as one sum: d =
// 1 with hv = 2 gives 5.
int diagonalContext(int hv, int d)
{
    if (d >= 3)
        return 8;
    if (d == 2)
        return hv >= 1 ? 7 : 6;
    if (d == 1)
        return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : hv;
}

std::array<uint8_t, 256> significanceTable(MG3Orientation orientation)
{
    std::array<uint8_t, 256> table{};
    for (unsigned state = 0; state < 256; ++state) {
        int h, v, d;
        neighbours(state, h, v, d);
        switch (orientation) {
        case MG3Orientation::LL:
        case MG3Orientation::LH:
            table[state] = uint8_t(lowHighContext(h, v, d));
            break;
        case MG3Orientation::HL:
            // Swapping h and v lets the horizontally high-passed bands use the same rules with the
            // two directions exchanged.
            table[state] = uint8_t(lowHighContext(v, h, d));
            break;
        case MG3Orientation::HH:
            table[state] = uint8_t(diagonalContext(h + v, d));
            break;
        }
    }
    return table;
}

const std::array<uint8_t, 256> LowLowTable = significanceTable(MG3Orientation::LL);
const std::array<uint8_t, 256> HighLowTable = significanceTable(MG3Orientation::HL);
const std::array<uint8_t, 256> HighHighTable = significanceTable(MG3Orientation::HH);

// One neighbour's part: 0 insignificant, 1 positive, -1 negative.
int contribution(unsigned bits, unsigned significant, unsigned positive)
{
    if (!(bits & significant))
        return 0;
    return (bits & positive) ? 1 : -1;
}

// Two neighbours of equal sign count no more than one, and two of opposite sign cancel to 0, as if
// neither were significant.
int clampUnit(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

std::array<uint8_t, 256> signTable()
{
    std::array<uint8_t, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        // index holds state bits 4-11: significance of right, left, upper,
        // lower in bits 0-3 and their positivity in bits 4-7.
        const int h = clampUnit(contribution(index, 0x01, 0x10) + contribution(index, 0x02, 0x20));
        const int v = clampUnit(contribution(index, 0x04, 0x40) + contribution(index, 0x08, 0x80));
        int context, xorBit;
        if (h == 0 && v == 0) {
            context = 9, xorBit = 0;
        } else if (h == 0) {
            context = 10, xorBit = v < 0;
        } else {
            // h = 1: 13, 12, 11 for v = 1, 0, -1; h = -1 mirrors with the XOR bit.
            const int sv = h > 0 ? v : -v;
            context = sv > 0 ? 13 : (sv == 0 ? 12 : 11);
            xorBit = h < 0;
        }
        // Index 0x45 has a negative right and a positive upper neighbour, so h = -1 and v = 1;
        // mirrored, sv = -1 selects context 11 with the XOR bit set, stored as 0x8B.
        table[index] = uint8_t(context | (xorBit << 7));
    }
    return table;
}

const std::array<uint8_t, 256> SignTable = signTable();

} // namespace

const uint8_t* const MG3SignContexts = SignTable.data();

MG3Orientation mg3Orientation(uint32_t subband)
{
    // Taken out first because 0 % 4 would otherwise fall to HH. From 1 on the pattern repeats
    // every four: 1 is LL, 2 HL, 3 LH, 4 HH, 5 LL again.
    if (subband == 0)
        return MG3Orientation::LL;
    switch (subband % 4) {
    case 1:
        return MG3Orientation::LL;
    case 2:
        return MG3Orientation::HL;
    case 3:
        return MG3Orientation::LH;
    default:
        return MG3Orientation::HH;
    }
}

const uint8_t* mg3SignificanceContexts(MG3Orientation orientation)
{
    switch (orientation) {
    case MG3Orientation::HL:
        return HighLowTable.data();
    case MG3Orientation::HH:
        return HighHighTable.data();
    // LL and LH follow the same rules, so they share one table.
    default:
        return LowLowTable.data();
    }
}

} // namespace Sidkit
