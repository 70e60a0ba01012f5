/*
 * Turns the neighbourhood bits of a coefficient's state word into context numbers by table lookup.
 * Five 256-entry tables are filled once from small rule functions that count significant
 * neighbours or weigh their signs, and the lookup functions then only mask or shift the state word
 * to form an index. The significance and sign tables index different bit ranges of the same word,
 * so the bit order in StateBit and the masks used while filling the tables have to change
 * together.
 */
#include "CodingContexts.h"

#include <array>

namespace mg3encoder {

static unsigned bitCount(unsigned v)
{
    // v &= v - 1 clears the lowest set bit, so the loop runs once per set bit.
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// Significance context of the LL and LH subbands from the numbers of
// significant horizontal, vertical and diagonal neighbours.
static unsigned lowContext(unsigned h, unsigned v, unsigned d)
{
    // The tests run from the strongest evidence down: horizontal neighbours outrank vertical ones,
    // and diagonals count only when they can still split a case. With h = 1, v = 0 and d = 2 the
    // result is 6.
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

static unsigned diagonalContext(unsigned hv, unsigned d)
{
    // Here diagonals rank first, and horizontal and vertical neighbours are pooled in hv, which
    // can reach 4.
    if (d >= 3)
        return 8;
    if (d == 2)
        return hv >= 1 ? 7 : 6;
    if (d == 1)
        return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
    return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
}

namespace {
struct Tables {
    std::array<std::uint8_t, 256> low{}, hl{}, hh{}, sign{}, signXor{};
    Tables()
    {
        for (unsigned i = 0; i < 256; ++i) {
            // The masks follow StateBit: bits 0-3 are diagonals, 4-5 right and left, 6-7 upper and
            // lower.
            const unsigned d = bitCount(i & 0xF), h = bitCount(i & 0x30), v = bitCount(i & 0xC0);
            low[i] = static_cast<std::uint8_t>(lowContext(h, v, d));
            // HL uses the same rules with horizontal and vertical exchanged, so an upper neighbour
            // alone gives 5 here but 3 in the low table.
            hl[i] = static_cast<std::uint8_t>(lowContext(v, h, d));
            hh[i] = static_cast<std::uint8_t>(diagonalContext(h + v, d));
            // Index bits: 0 right, 1 left, 2 upper, 3 lower significant; 4..7 the same neighbours positive.
            auto contribution = [i](unsigned n) { return (i >> n) & 1 ? ((i >> (n + 4)) & 1 ? 1 : -1) : 0; };
            auto clamp1 = [](int x) { return x > 0 ? 1 : x < 0 ? -1 : 0; };
            const int hs = clamp1(contribution(0) + contribution(1));
            const int vs = clamp1(contribution(2) + contribution(3));
            // Opposite sign patterns share a context, and the XOR bit tells them apart. A lone
            // negative right neighbour is index 1: hs = -1, vs = 0, so the context is
            // kContext[0][1] = 12 and the XOR bit is 1.
            static const unsigned kContext[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}}; // [h + 1][v + 1]
            sign[i] = static_cast<std::uint8_t>(kContext[hs + 1][vs + 1]);
            signXor[i] = static_cast<std::uint8_t>(hs < 0 || (hs == 0 && vs < 0) ? 1 : 0);
        }
    }
};
const Tables& tables()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe.
    static const Tables t;
    return t;
}
} // namespace

unsigned significanceContext(std::uint32_t stateWord, Orientation orientation)
{
    const unsigned i = stateWord & 0xFF;
    switch (orientation) {
    case Orientation::HL: return tables().hl[i];
    case Orientation::HH: return tables().hh[i];
    default: return tables().low[i];
    }
}

SignContext signContext(std::uint32_t stateWord)
{
    // Shifting by 4 drops the diagonals, which do not affect the sign, and brings the significance
    // and positive bits of the four direct neighbours into one byte.
    const unsigned i = (stateWord >> 4) & 0xFF;
    return {tables().sign[i], tables().signXor[i]};
}

unsigned refinementContext(std::uint32_t stateWord)
{
    // The refined bit has to be tested first, because it overrides the neighbourhood; only the
    // first refinement looks at the neighbours.
    if (stateWord & StateBit::Refined)
        return 16;
    return (stateWord & 0xFF) == 0 ? 14 : 15;
}

} // namespace mg3encoder
