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

// Compares nearest-pixel rendering with source positions worked out independently.
// warpImageNearest takes an image and a frame of origin and two axes, and returns a row provider,
// or null when it refuses. NearestNeighborRotate takes a row provider and a matrix instead and
// sizes its own output from the turned corners. The generated gray images give each pixel a
// distinct value, so a wrong source position shows up as a wrong value.
class WarpTest : public WithSession {};

// Distinct for widths up to 16 and never 0, the value of a clear pixel; (3, 1) gives 20.
int valueAt(int x, int y) { return 1 + x + 16 * y; }

Image* grayImage(int w, int h)
{
    // The caller owns the returned Image; the tests hold it in a unique_ptr or hand it to a
    // provider.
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
                // The cast truncates toward zero, so more than the usual half pixel before the
                // edge still counts as 0: u = -1 gives int(-0.5) = 0 and shows column 0, while u =
                // -2 gives -1 and is clear. In the moved case these are output columns 1 and 0.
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
    // The warp frame counts pixel positions, not pixel edges: source (x, y) lands at (2 - y, x),
    // so the first source row fills the last column, index 2. An origin of 3 would push that row
    // out of the output.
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
    // A size without area and a missing image both give null rather than an exception.
    EXPECT_EQ(warpImageNearest(source.get(), &empty, &origin, &xAxis, &yAxis, false), nullptr);
    const Size size(4, 4);
    EXPECT_EQ(warpImageNearest(nullptr, &size, &origin, &xAxis, &yAxis, false), nullptr);

    // Half-float RGB comes back as 8-bit RGBA.
    const RgbModel16f halves;
    // Four half-float channels of 2 bytes make 8 bytes a pixel, so a row of 4 takes 32.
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
    // The mask keeps columns 0 to 3, which the source covers: 0xA0 is 1010 and 0x50 is 0101.
    EXPECT_EQ(rows[0][0] & 0xF0, 0xA0);
    EXPECT_EQ(rows[1][0] & 0xF0, 0x50);
}

TEST_F(WarpTest, DeadmanProviderOwnsItsImage)
{
    // The provider takes over the raw image, which is why nothing here deletes it.
    DeadmanImageRowProvider reader(grayImage(3, 2));
    EXPECT_TRUE(reader.isValid());
    EXPECT_EQ(reader.dataModel().pixelType(), DataModel::Gray);
    EXPECT_EQ(pullAll(reader, 3), (std::vector<Bytes>{{1, 2, 3}, {17, 18, 19}}));
    // An empty image gives a provider that can be asked for its state but has no rows.
    DeadmanImageRowProvider none(new Image());
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.rowsRemaining(), 0);
}

TEST_F(WarpTest, NearestNeighborRotationWalksTheTurnedFrame)
{
    // Identity on 4 x 3: the inclusive box of the corners is 5 x 4; the
    // last row lies below the source and is all fill.
    const Matrix2d identity;
    NearestNeighborRotate same(new GeneratedRows(RgbGrayModel(), 4, 3,
                                                 [](int y, uint8_t* row) {
                                                     for (int x = 0; x < 4; ++x)
                                                         row[x] = static_cast<uint8_t>(valueAt(x, y));
                                                 }),
                               &identity, [] {
                                   ImagePixel p(DataModel::Gray);
                                   p.value()[0] = 250;
                                   return p;
                               }());
    ASSERT_EQ(same.size().width, 5);
    ASSERT_EQ(same.size().height, 4);
    const auto rows = pullAll(same, 5);
    EXPECT_EQ(rows[3], Bytes(5, 250));
    EXPECT_EQ(rows[1][0], valueAt(0, 1));
    // Source columns are walked as 0, 0, 1, 2, 3, so the fifth output column shows the fourth
    // source column, value 20.
    EXPECT_EQ(rows[1][4], valueAt(3, 1));

    // Turned by 30 degrees: every sampled pixel lies within two pixels of
    // the exact source position of its output pixel (the walk starts from
    // the rounded position and truncates its fixed-point steps), and pixels
    // well inside the source are never fill.
    const int w = 20, h = 12;
    const double angle = 0.5235987755982988;
    const Matrix2d turn = rotationAbout(angle, Point2d(0, 0));
    ImagePixel fill(DataModel::Gray);
    fill.value()[0] = 255;
    // x + w * y stays within 239, so 255 can only be fill, and v % w and v / w recover the source
    // column and row.
    NearestNeighborRotate turned(new GeneratedRows(RgbGrayModel(), w, h,
                                                   [w](int y, uint8_t* row) {
                                                       for (int x = 0; x < w; ++x)
                                                           row[x] = static_cast<uint8_t>(x + w * y);
                                                   }),
                                 &turn, fill);
    // The same frame, computed here: corners turned, moved to (0, 0).
    Point2d c[4] = {Point2d(0, 0), Point2d(w, 0), Point2d(w, h), Point2d(0, h)};
    double minX = 1e9, minY = 1e9;
    for (Point2d& p : c) {
        p.transform(turn);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    // The output starts at the corner of the turned box, so the corners are shifted by the minimum
    // before the frame is mapped back to the source.
    for (Point2d& p : c)
        p = Point2d(p.x - minX, p.y - minY);
    const Matrix2d toSource = frameToFrame(c[0], c[1] - c[0], c[3] - c[0], Point2d(0, 0), Vector2d(w, 0), Vector2d(0, h));
    const int outWidth = turned.size().width;
    const auto turnedRows = pullAll(turned, outWidth);
    int sampled = 0;
    for (int j = 0; j < int(turnedRows.size()); ++j)
        for (int i = 0; i < outWidth; ++i) {
            Point2d exact(i, j);
            exact.transform(toSource);
            const uint8_t v = turnedRows[j][i];
            // The last indices are 19 and 11, so both ends leave a margin of 1.5 pixels: x from
            // 1.5 to 17.5 and y from 1.5 to 9.5.
            const bool wellInside = exact.x > 1.5 && exact.y > 1.5 && exact.x < w - 2.5 && exact.y < h - 2.5;
            if (v == 255) {
                EXPECT_FALSE(wellInside) << i << "," << j;
                continue;
            }
            ++sampled;
            EXPECT_LE(std::fabs(v % w - exact.x), 2.0) << i << "," << j;
            EXPECT_LE(std::fabs(v / w - exact.y), 2.0) << i << "," << j;
        }
    // More than 120 pixels must have been compared; without this an output with few or no rows
    // would pass the loop.
    EXPECT_GT(sampled, w * h / 2);
}

TEST_F(WarpTest, BitonalRotationKeepsSourceBitsAndFillsOutsideWithTheFillBit)
{
    const Matrix2d identity;
    ImagePixel one(DataModel::Bitonal);
    one.value()[0] = 1;
    NearestNeighborRotate bits(rowsOf(BitonalModel(), 4, {{0xA0}, {0x50}}), &identity, one);
    ASSERT_EQ(bits.size().width, 5);
    const auto rows = pullAll(bits, 1);
    ASSERT_EQ(rows.size(), 3u);
    // Walk 0, 0, 1, 2, 3 along the row; nothing below the source.
    EXPECT_EQ(rows[0][0] & 0xF8, 0xD0);  // 1 1 0 1 0
    EXPECT_EQ(rows[1][0] & 0xF8, 0x28);  // 0 0 1 0 1
    EXPECT_EQ(rows[2][0] & 0xF8, 0xF8);
}
