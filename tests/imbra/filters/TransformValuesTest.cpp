// Saturating rounding of coordinates and size and offset inequality.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imbra/filters/TransformValues.h"

using namespace Imbra;

TEST(TransformValuesTest, SaturatingRoundingClampsToTheIntRange)
{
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
