// The contexts the state word selects, against the coding tables and the
// decoding description's examples.

#include "CodingContexts.h"

#include <gtest/gtest.h>

using namespace mg3encoder;
using namespace mg3encoder::StateBit;

TEST(Mg3CodingContexts, DescriptionExamples)
{
    // Only the left neighbour significant: context 5 in LL and LH subbands.
    EXPECT_EQ(significanceContext(LeftSignificant, Orientation::LL), 5u);
    EXPECT_EQ(significanceContext(LeftSignificant, Orientation::LH), 5u);
    // Exactly two significant diagonal neighbours in an HH subband: context 6.
    EXPECT_EQ(significanceContext(UpperLeft | LowerRight, Orientation::HH), 6u);
    // Only the right neighbour significant, and negative: sign context 12 with XOR bit 1.
    const SignContext sc = signContext(RightSignificant);
    EXPECT_EQ(sc.context, 12u);
    EXPECT_EQ(sc.xorBit, 1u);
}

TEST(Mg3CodingContexts, SignificanceTables)
{
    const struct {
        std::uint32_t state;
        unsigned ll, hl, hh;
    } cases[] = {
        {0, 0, 0, 0},
        {UpperLeft, 1, 1, 3},
        {UpperLeft | UpperRight | LowerLeft, 2, 2, 8},
        {UpperSignificant, 3, 5, 1},
        {UpperSignificant | LowerSignificant, 4, 8, 2},
        {RightSignificant | UpperRight, 6, 3, 4},
        {RightSignificant | UpperSignificant, 7, 7, 2},
        {RightSignificant | LeftSignificant, 8, 4, 2},
        {UpperLeft | UpperRight | RightSignificant, 6, 3, 7},
        {Significant | Refined | RightPositive, 0, 0, 0}, // bits above the low eight do not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(significanceContext(c.state, Orientation::LL), c.ll) << std::hex << c.state;
        EXPECT_EQ(significanceContext(c.state, Orientation::HL), c.hl) << std::hex << c.state;
        EXPECT_EQ(significanceContext(c.state, Orientation::HH), c.hh) << std::hex << c.state;
    }
}

TEST(Mg3CodingContexts, SignAndRefinementTables)
{
    const struct {
        std::uint32_t state;
        unsigned context, xorBit;
    } cases[] = {
        {0, 9, 0},
        {RightSignificant | RightPositive | LeftSignificant | LeftPositive, 12, 0},
        {RightSignificant | RightPositive | LeftSignificant, 9, 0}, // one positive, one negative
        {UpperSignificant | UpperPositive, 10, 0},
        {LowerSignificant, 10, 1},
        {LeftSignificant | LeftPositive | UpperSignificant | UpperPositive, 13, 0},
        {LeftSignificant | LeftPositive | UpperSignificant, 11, 0},
        {LeftSignificant | UpperSignificant | UpperPositive, 11, 1},
        {LeftSignificant | RightSignificant | UpperSignificant | LowerSignificant, 13, 1},
    };
    for (const auto& c : cases) {
        const SignContext sc = signContext(c.state);
        EXPECT_EQ(sc.context, c.context) << std::hex << c.state;
        EXPECT_EQ(sc.xorBit, c.xorBit) << std::hex << c.state;
    }
    EXPECT_EQ(refinementContext(Significant), 14u);
    EXPECT_EQ(refinementContext(Significant | LowerRight), 15u);
    EXPECT_EQ(refinementContext(Significant | UpperSignificant), 15u);
    EXPECT_EQ(refinementContext(Significant | Refined), 16u);
    EXPECT_EQ(refinementContext(Significant | RightPositive), 14u); // sign bits alone are no significant neighbour
}
