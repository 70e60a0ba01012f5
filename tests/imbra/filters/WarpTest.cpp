// Nearest-pixel warps against a mapping computed here, and the provider
// that owns an image with its reader.

#include <gtest/gtest.h>

#include <memory>

#include "imbra/filters/Orientation.h"
#include "imbra/filters/Warp.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

class WarpTest : public WithSession {};

int valueAt(int x, int y) { return 1 + x + 16 * y; }

Image* grayImage(int w, int h)
{
    return new Image(new GeneratedRows(RgbGrayModel(), w, h,
                                       [w](int y, uint8_t* row) {
                                           for (int x = 0; x < w; ++x)
                                               row[x] = static_cast<uint8_t>(valueAt(x, y));
                                       }),
                     DataModel::TileChosenByImage);
}

} // namespace

TEST_F(WarpTest, FramesMapEveryOutputPixelToItsNearestSource)
{
    const int w = 5, h = 3;
    std::unique_ptr<Image> source(grayImage(w, h));
    struct Case {
        Point2d origin;
        Vector2d xAxis, yAxis;
        Size output;
    } cases[] = {
        {{0, 0}, {5, 0}, {0, 3}, {5, 3}},       // identity
        {{2, 1}, {5, 0}, {0, 3}, {8, 6}},       // moved, with clear pixels around
        {{0, 0}, {10, 0}, {0, 6}, {10, 6}},     // doubled
        {{1, 0}, {5, 1}, {2, 3}, {9, 5}},       // skewed
    };
    for (const Case& c : cases) {
        std::unique_ptr<RowProviderInterface> warped(
            warpImageNearest(source.get(), &c.output, &c.origin, &c.xAxis, &c.yAxis, false));
        ASSERT_NE(warped, nullptr);
        ASSERT_EQ(warped->size().width, c.output.width);
        ASSERT_EQ(warped->size().height, c.output.height);
        const auto rows = pullAll(*warped, c.output.width);
        // Solve origin + u xAxis / w + v yAxis / h = (i, j) for (u, v).
        const double det = c.xAxis.x * c.yAxis.y - c.xAxis.y * c.yAxis.x;
        for (int j = 0; j < c.output.height; ++j)
            for (int i = 0; i < c.output.width; ++i) {
                const double dx = i - c.origin.x, dy = j - c.origin.y;
                const double u = (dx * c.yAxis.y - dy * c.yAxis.x) / det * w;
                const double v = (c.xAxis.x * dy - c.xAxis.y * dx) / det * h;
                const int x = static_cast<int>(u + 0.5), y = static_cast<int>(v + 0.5);
                const int expected = x >= 0 && y >= 0 && x < w && y < h ? valueAt(x, y) : 0;
                EXPECT_EQ(rows[j][i], expected) << "pixel " << i << "," << j;
            }
    }
}

TEST_F(WarpTest, AQuarterTurnFrameEqualsTheOrientation)
{
    std::unique_ptr<Image> source(grayImage(5, 3));
    const Size output(3, 5);
    const Point2d origin(2, 0);
    const Vector2d xAxis(0, 5), yAxis(-3, 0);
    std::unique_ptr<RowProviderInterface> warped(warpImageNearest(source.get(), &output, &origin, &xAxis, &yAxis, true));
    Orient turned(source->read(source->size(), Offset(0, 0)), 6);
    EXPECT_EQ(pullAll(*warped, 3), pullAll(turned, 3));
}

TEST_F(WarpTest, RefusalsAndModels)
{
    std::unique_ptr<Image> source(grayImage(4, 4));
    const Point2d origin(0, 0);
    const Vector2d xAxis(4, 0), yAxis(0, 4);
    const Size empty(0, 10);
    EXPECT_EQ(warpImageNearest(source.get(), &empty, &origin, &xAxis, &yAxis, false), nullptr);
    const Size size(4, 4);
    EXPECT_EQ(warpImageNearest(nullptr, &size, &origin, &xAxis, &yAxis, false), nullptr);

    // Half-float RGB comes back as 8-bit RGBA.
    const RgbModel16f halves;
    std::unique_ptr<Image> wide(new Image(rowsOf(halves, 4, std::vector<Bytes>(4, Bytes(32, 0))), DataModel::TileChosenByImage));
    std::unique_ptr<RowProviderInterface> rgba(warpImageNearest(wide.get(), &size, &origin, &xAxis, &yAxis, false));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->dataModel().pixelType(), DataModel::Rgba);
    EXPECT_EQ(rgba->dataModel().dataType(), DataModel::ThirtyTwoBit);

    // Bitonal pixels keep their bits; outside pixels take the clear bit.
    std::unique_ptr<Image> bits(new Image(rowsOf(BitonalModel(), 4, {{0xA0}, {0x50}}), DataModel::TileChosenByImage));
    const Size wider(6, 2);
    const Vector2d bitsY(0, 2);
    std::unique_ptr<RowProviderInterface> warpedBits(
        warpImageNearest(bits.get(), &wider, &origin, &xAxis, &bitsY, true));
    ASSERT_NE(warpedBits, nullptr);
    const auto rows = pullAll(*warpedBits, 1);
    EXPECT_EQ(rows[0][0] & 0xF0, 0xA0);
    EXPECT_EQ(rows[1][0] & 0xF0, 0x50);
}

TEST_F(WarpTest, DeadmanProviderOwnsItsImage)
{
    DeadmanImageRowProvider reader(grayImage(3, 2));
    EXPECT_TRUE(reader.isValid());
    EXPECT_EQ(reader.dataModel().pixelType(), DataModel::Gray);
    EXPECT_EQ(pullAll(reader, 3), (std::vector<Bytes>{{1, 2, 3}, {17, 18, 19}}));
    DeadmanImageRowProvider none(new Image());
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.rowsRemaining(), 0);
}
