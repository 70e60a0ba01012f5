// The input clip filter cuts rows to the part inside a destination.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/filters/InputClipFilter.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;

namespace {

using ClipFilterTest = lumora_test::ScratchSessionTest;

// Rows whose pixel x of row y is x + 2y (mod 256); counts rows read.
class Ramp : public RowProviderInterface {
public:
    // The test double does not check for the end of its rows, so a caller has to go by
    // rowsRemaining.
    Ramp(int width, int height) : width_(width), height_(height) {}
    void getNextRow(DataBuffer& row) override
    {
        for (int x = 0; x < width_; ++x)
            row.data()[x] = std::uint8_t(x + 2 * next_);
        ++next_;
    }
    int rowsRemaining() override { return height_ - next_; }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    // Qualified because the member of the same name hides the namespace function.
    int rowBytes() override { return Imbra::rowBytes(width_, DataModel::EightBit); }
    bool isValid() override { return true; }
    // Counts every row taken from the source, including those a filter drops.
    int read() const { return next_; }

private:
    RgbGrayModel model_;
    int width_;
    int height_;
    int next_ = 0;
};

TEST_F(ClipFilterTest, CutsColumnsAndRowsOutsideTheDestination)
{
    Ramp* ramp = new Ramp(100, 100);
    // Corners are inclusive, so this box is 100 by 100 like the source. The constructor narrows it
    // in place to its overlap with the destination.
    BoundingBox region(-10, 20, 89, 119);
    InputClipFilter clip(BoundingBox(0, 0, 49, 49), ramp, region);
    EXPECT_TRUE(clip.isValid());
    EXPECT_EQ(region.minX, 0);
    EXPECT_EQ(region.minY, 20);
    EXPECT_EQ(region.maxX, 49);
    EXPECT_EQ(region.maxY, 49);
    EXPECT_EQ(clip.size().width, 50);
    // Rows 20 to 49 remain, which is 30. None are dropped at the top, because the region starts
    // below the destination's first row.
    EXPECT_EQ(clip.size().height, 30);
    DataBuffer row(clip.rowBytes());
    for (int r = 0; r < 30; ++r) {
        EXPECT_EQ(clip.rowsRemaining(), 30 - r);
        clip.getNextRow(row);
        // The region starts at x = -10, so ten source columns are cut: the first pixel kept is
        // source x = 10 and the last is 10 + 49 = 59.
        EXPECT_EQ(row.data()[0], std::uint8_t(10 + 2 * r));
        EXPECT_EQ(row.data()[49], std::uint8_t(59 + 2 * r));
    }
    EXPECT_EQ(clip.rowsRemaining(), 0);
}

TEST_F(ClipFilterTest, DropsRowsAboveTheDestinationAtConstruction)
{
    Ramp* ramp = new Ramp(10, 20);
    BoundingBox region(0, -5, 9, 14);
    InputClipFilter clip(BoundingBox(0, 0, 49, 49), ramp, region);
    EXPECT_EQ(ramp->read(), 5);
    EXPECT_EQ(clip.size().height, 15);
    DataBuffer row(clip.rowBytes());
    clip.getNextRow(row);
    // The constructor has consumed source rows 0 to 4, so the first row delivered is row 5, whose
    // first pixel is 0 + 2 * 5 = 10.
    EXPECT_EQ(row.data()[0], 10);
}

TEST_F(ClipFilterTest, ARegionOutsideTheDestinationIsNotValid)
{
    BoundingBox region(100, 0, 119, 19);
    InputClipFilter clip(BoundingBox(0, 0, 99, 99), new Ramp(20, 20), region);
    EXPECT_FALSE(clip.isValid());
    // With no overlap the caller's region is left as it was, so validity must be checked before
    // the box is used.
    EXPECT_EQ(region.minX, 100);
}

TEST_F(ClipFilterTest, RegionInsideNeedsBothCornersInTheImage)
{
    EXPECT_TRUE(isRegionInside(Size(10, 10), Size(10, 10), Offset(0, 0)));
    // The last column would be 1 + 10 - 1 = 10, while the image ends at 9.
    EXPECT_FALSE(isRegionInside(Size(10, 10), Size(10, 10), Offset(1, 0)));
    // A width of 0 puts the last corner at column -1, so an empty region is not inside.
    EXPECT_FALSE(isRegionInside(Size(10, 10), Size(0, 10), Offset(0, 0)));
    EXPECT_FALSE(isRegionInside(Size(10, 10), Size(3, 3), Offset(-1, 2)));
    // A single pixel has both corners at (9, 9), the last position in the image.
    EXPECT_TRUE(isRegionInside(Size(10, 10), Size(1, 1), Offset(9, 9)));
}

} // namespace
