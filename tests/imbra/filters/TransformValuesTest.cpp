// Saturating rounding of coordinates, size and offset inequality, and the
// packing of half and float colours into 8-bit colour words.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imbra/filters/TransformValues.h"
#include "imbra/image/WideColor.h"

using namespace Imbra;

// Checks small value helpers at the limits of their ranges. Doubles are rounded up or down into
// int, integer pairs are compared, and wide colours are squeezed into 32-bit words. The tests
// share no state and need no session.
TEST(TransformValuesTest, SaturatingRoundingClampsToTheIntRange)
{
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int.
    // Out-of-range values clamp to the nearer limit, and NaN goes to the lowest.
    struct Case {
        double x;
        int ceil;
        int floor;
    } cases[] = {
        {-0.5, 0, -1},
        {2.0, 2, 2},
        {2.25, 3, 2},
        {3e9, 2147483647, 2147483647},
        {-3e9, -2147483647 - 1, -2147483647 - 1},
        {2147483646.5, 2147483647, 2147483646},
        {-2147483647.5, -2147483647, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), -2147483647 - 1, -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingCeil(c.x), c.ceil) << c.x;
        EXPECT_EQ(saturatingFloor(c.x), c.floor) << c.x;
    }
    EXPECT_EQ(absInt(-7), 7);
    EXPECT_EQ(absInt(7), 7);
    // The lowest int has no positive counterpart, so absInt returns it unchanged and a caller can
    // still get a negative result.
    EXPECT_EQ(absInt(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
}

TEST(TransformValuesTest, SizesAndOffsetsDifferWhenEitherComponentDoes)
{
    EXPECT_FALSE(Size(3, 4) != Size(3, 4));
    EXPECT_TRUE(Size(3, 4) != Size(4, 4));
    EXPECT_TRUE(Size(3, 4) != Size(3, 5));
    EXPECT_FALSE(Offset(-1, 2) != Offset(-1, 2));
    EXPECT_TRUE(Offset(-1, 2) != Offset(1, 2));
    EXPECT_TRUE(Offset(-1, 2) != Offset(-1, 3));
}

TEST(TransformValuesTest, WideColoursPackIntoColourWords)
{
    auto bytes = [](uint32_t word) {
        return std::vector<int>{int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF), int(word >> 24)};
    };
    const RgbColor32f floats(1.0f, 0.5f, 0.0f, 1.0f);
    // 0.5 * 255 = 127.5 is cut to 127. Order 1 puts the first component in the low byte for floats
    // but in the third byte for halves; order 2 is the reverse.
    EXPECT_EQ(bytes(floats.toRgbColor(1)), (std::vector<int>{255, 127, 0, 255}));
    EXPECT_EQ(bytes(floats.toRgbColor(2)), (std::vector<int>{0, 127, 255, 255}));
    const RgbColor16f halves(half(1.0f), half(0.5f), half(0.0f), half(1.0f));
    EXPECT_EQ(bytes(halves.toRgbColor(1)), (std::vector<int>{0, 127, 255, 255}));
    EXPECT_EQ(bytes(halves.toRgbColor(2)), (std::vector<int>{255, 127, 0, 255}));
    // Values beyond the unit range stay within a byte.
    const RgbColor32f wild(2.0f, -1.0f, 0.25f, 0.0f);
    EXPECT_EQ(bytes(wild.toRgbColor(1)), (std::vector<int>{255, 0, 63, 0}));
}
