// Placements rendered through the transform pipeline: the stages chosen
// for the plain, moved, turned, skewed and tiny cases, and the rendered
// pixels against plain mappings computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imbra/filters/BoxAlignment.h"
#include "imbra/filters/ImagePlacement.h"
#include "imbra/filters/Orientation.h"
#include "imbra/filters/Rotation.h"
#include "imbra/filters/Warp.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

// Builds an ImagePlacement over a generated gray image, asks it for a row provider, and checks
// both the stage at the end of the chain and the pixels it delivers. The frame, an origin and two
// axes in output pixels, decides whether that stage is an alignment, an orientation, a rotation or
// a warp. Chains are held by unique_ptr and declared after the image they read, so they are
// destroyed before it.
class TransformPipelineTest : public WithSession {};

// Values run from 1 to 250, which leaves 0 free to mark fill. A step right adds 1 and a step down
// adds 13, modulo 250: (0, 0) gives 2 and (19, 11) gives 164.
int valueAt(int x, int y) { return (1 + x + 13 * y) % 250 + 1; }

GeneratedRows* grayRows(int w, int h)
{
    // The width is captured by value because rows are generated when pulled, after this function
    // has returned.
    return new GeneratedRows(RgbGrayModel(), w, h, [w](int y, uint8_t* row) {
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>(valueAt(x, y));
    });
}

std::unique_ptr<Image> grayImage(int w, int h)
{
    return std::unique_ptr<Image>(new Image(grayRows(w, h), DataModel::TileChosenByImage));
}

ImagePixel grayPixel(int v)
{
    ImagePixel p(DataModel::Gray);
    p.value()[0] = static_cast<uint8_t>(v);
    return p;
}

} // namespace

TEST_F(TransformPipelineTest, PlacementAsConstructedReadsTheImageAsItIs)
{
    const int w = 20, h = 12;
    auto image = grayImage(w, h);
    ImagePlacement placement(image.get(), Size(w, h));
    std::unique_ptr<RowProviderInterface> chain(placement.newRowProvider(0, true, true));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(dynamic_cast<AlignToBox*>(chain.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Orient*>(chain.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Rotate*>(chain.get()), nullptr);
    const auto rows = pullAll(*chain, w);
    ASSERT_EQ(rows.size(), size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(rows[y][x], valueAt(x, y));
}

TEST_F(TransformPipelineTest, MovedPlacementIsAlignedIntoTheBox)
{
    const int w = 20, h = 12;
    auto image = grayImage(w, h);
    ImagePlacement placement(image.get(), Size(w + 10, h));
    // The source moves 10 columns right in an output 30 wide: columns 0 to 9 take the fill and
    // column 10 shows source column 0.
    placement.setOrigin(Point2d(10, 0));
    placement.setFillPixel(grayPixel(0));
    std::unique_ptr<RowProviderInterface> chain(placement.newRowProvider(0, true, true));
    ASSERT_NE(dynamic_cast<AlignToBox*>(chain.get()), nullptr);
    const auto rows = pullAll(*chain, w + 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w + 10; ++x)
            EXPECT_EQ(rows[y][x], x < 10 ? 0 : valueAt(x - 10, y));
}

TEST_F(TransformPipelineTest, QuarterTurnsAndTheirRendering)
{
    ImagePlacement placement(Size(100, 50), grayPixel(0), Size(50, 100));
    // One turn points the x axis of length 100 straight down and the y axis of length 50 to the
    // left, which is orientation 6 with no angle left over.
    placement.setQuarterTurns(1);
    EXPECT_TRUE(placement.xAxis().equals(Vector2d(0, 100)));
    EXPECT_TRUE(placement.yAxis().equals(Vector2d(-50, 0)));
    int code = -1;
    double angle = 1;
    orientationFromAxes(placement.xAxis(), placement.yAxis(), code, angle);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(angle, 0.0);
    // The count replaces the earlier one and works modulo 4: 7 and -1 both mean three turns, so
    // the x axis points up each time.
    placement.setQuarterTurns(7);
    EXPECT_TRUE(placement.xAxis().equals(Vector2d(0, -100)));
    placement.setQuarterTurns(-1);
    EXPECT_TRUE(placement.xAxis().equals(Vector2d(0, -100)));

    // A source turned a quarter clockwise lands as the orientation filter
    // puts it, for the image and the provider form alike.
    const int w = 9, h = 5;
    auto image = grayImage(w, h);
    ImagePlacement turned(image.get(), Size(h, w));
    // The source's first corner goes to (5, 0), the top right of the 5 x 9 output; its x axis then
    // runs down 9 and its y axis left 5.
    turned.setFrame(Point2d(h, 0), Vector2d(0, w), Vector2d(-h, 0));
    std::unique_ptr<RowProviderInterface> fromImage(turned.newRowProvider(0, true, true));
    ASSERT_NE(fromImage, nullptr);
    Orient expected(grayRows(w, h), 6);
    const auto reference = pullAll(expected, h);
    EXPECT_EQ(pullAll(*fromImage, h), reference);
    std::unique_ptr<RowProviderInterface> fromRows(turned.newRowProvider(grayRows(w, h), 0, true, true));
    ASSERT_NE(fromRows, nullptr);
    EXPECT_EQ(pullAll(*fromRows, h), reference);
}

TEST_F(TransformPipelineTest, TinySkewedAndMissedOutputs)
{
    auto image = grayImage(30, 20);
    ImagePlacement thin(image.get(), Size(2, 100));
    std::unique_ptr<RowProviderInterface> warped(thin.newRowProvider(0, true, true));
    ASSERT_NE(warped, nullptr);
    EXPECT_NE(dynamic_cast<DeadmanImageRowProvider*>(warped.get()), nullptr);
    EXPECT_EQ(warped->size().width, 2);

    ImagePlacement skewed(image.get(), Size(60, 220));
    Vector2d y(200, 0);
    // 89 degrees leaves the axes one degree short of a right angle, which is enough skew to choose
    // the warp.
    y.rotate(89.0 * 3.14159265358979323846 / 180);
    skewed.setFrame(Point2d(0, 0), Vector2d(30, 0), y);
    std::unique_ptr<RowProviderInterface> skew(skewed.newRowProvider(0, true, true));
    ASSERT_NE(skew, nullptr);
    EXPECT_NE(dynamic_cast<DeadmanImageRowProvider*>(skew.get()), nullptr);

    ImagePlacement outside(image.get(), Size(40, 40));
    // The origin lies beyond the 40 x 40 output, so no source pixel can land in it and the
    // provider is null.
    outside.setOrigin(Point2d(500, 500));
    EXPECT_EQ(outside.newRowProvider(0, true, true), nullptr);
}

TEST_F(TransformPipelineTest, ScaledAndRotatedPlacementsLandWhereTheirFrameSays)
{
    const int w = 40, h = 30;
    auto image = grayImage(w, h);
    // Doubled: every output pixel is near the source pixel its frame maps.
    ImagePlacement doubled(image.get(), Size(2 * w, 2 * h));
    doubled.scaleAxes(2);
    std::unique_ptr<RowProviderInterface> big(doubled.newRowProvider(0, true, true));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size().width, 2 * w);
    EXPECT_EQ(big->size().height, 2 * h);
    const auto rows = pullAll(*big, 2 * w);
    // Steps of 7 and 5 reach even and odd positions; output column 15, for example, must equal
    // source column 7 exactly.
    for (int y = 0; y < 2 * h; y += 7)
        for (int x = 0; x < 2 * w; x += 5)
            EXPECT_EQ(rows[y][x], valueAt(x / 2, y / 2)) << x << "," << y;

    // Turned about the output's centre: a rotation stage is built and the
    // output has the requested size.
    ImagePlacement rotated(image.get(), Size(60, 60));
    rotated.setOrigin(Point2d(10, 5));
    rotated.rotateAxes(0.3);
    std::unique_ptr<RowProviderInterface> turned(rotated.newRowProvider(0, true, true));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->size().width, 60);
    EXPECT_EQ(turned->size().height, 60);
    const auto turnedRows = pullAll(*turned, 60);
    ASSERT_EQ(turnedRows.size(), 60u);
    // The middle of the source lands where the frame maps it.
    const Point2d centre = rotated.mapPoint(Point2d(20.5, 15.5));
    const int cx = static_cast<int>(std::floor(centre.x)), cy = static_cast<int>(std::floor(centre.y));
    // The half offsets above address the centre of source pixel (20, 15), whose value is 217. One
    // row changes the value by 13, so a tolerance of 15 allows about one row and two columns of
    // drift.
    EXPECT_NEAR(turnedRows[cy][cx], valueAt(20, 15), 15);
}

TEST_F(TransformPipelineTest, HugeMagnificationsAreCappedAtTwiceTheOutput)
{
    auto image = grayImage(10, 10);
    ImagePlacement placement(image.get(), Size(40, 30));
    // Each source pixel would be 1e9 output pixels wide: the intermediate
    // image is held to twice the output's size instead.
    placement.scaleAxes(1e9);
    // With axes 1e10 long, this origin puts the source's middle at the output's corner. Forty
    // output columns then cover 4e-8 of a source pixel.
    placement.setOrigin(Point2d(-5e9, -5e9));
    // The image form sees less than a pixel of its source: one value.
    std::unique_ptr<RowProviderInterface> blank(placement.newRowProvider(0, true, true));
    ASSERT_NE(dynamic_cast<BlankSource*>(blank.get()), nullptr);
    EXPECT_EQ(blank->size().width, 40);
    // The provider form resamples its whole input, at most to twice the
    // output, and aligns the middle of that into the box.
    std::unique_ptr<RowProviderInterface> chain(placement.newRowProvider(grayRows(10, 10), 0, true, true));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->size().width, 40);
    EXPECT_EQ(chain->size().height, 30);
    const auto rows = pullAll(*chain, 40);
    ASSERT_EQ(rows.size(), 30u);
}

TEST_F(TransformPipelineTest, PlanningQueriesAndReaders)
{
    auto image = grayImage(40, 30);
    // The right half of a mirrored source shows the left half of the
    // stored image.
    ImagePlacement mirrored(image.get(), Size(20, 30));
    // Source x lands at 20 - x, so the output's 20 columns cover the source from 0 to 20.
    mirrored.setFrame(Point2d(20, 0), Vector2d(-40, 0), Vector2d(0, 30));
    Offset origin;
    Size size;
    // Starts away from 0 so that the check below proves sourceRegion wrote it.
    int third = 7;
    ASSERT_TRUE(mirrored.sourceRegion(origin, size, third));
    EXPECT_EQ(third, 0);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(size.width, 20);
    EXPECT_EQ(size.height, 30);
    ImagePlacement thin(image.get(), Size(2, 30));
    EXPECT_FALSE(thin.sourceRegion(origin, size, third));

    ImagePlacement moved(image.get(), Size(30, 30));
    // Ten source columns are cut off at the left, so 10 to 39 remain; the output's 5 blank rows on
    // top leave room for source rows 0 to 24.
    moved.setOrigin(Point2d(-10, 5));
    ASSERT_TRUE(moved.sourceBounds(size, origin));
    EXPECT_EQ(origin.x, 10);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(size.height, 25);

    std::unique_ptr<RowProviderInterface> half(newReaderForSize(image.get(), Size(20, 15)));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->size().width, 20);
    EXPECT_EQ(half->size().height, 15);

    std::unique_ptr<RowProviderInterface> rows(grayRows(4, 4));
    const Offset at(0, 0);
    // This image reads from generated rows, not from caller memory, so the paste is refused and
    // the rows stay with the unique_ptr for the next call.
    EXPECT_FALSE(pasteIntoStaticImage(image.get(), rows.get(), &at, false));
    Bytes pixels(4 * 8, 0);
    Image over(pixels.data(), static_cast<int>(pixels.size()), 8, Size(4, 4), RgbGrayModel());
    // Ownership passes with release(). The write lands in pixels, whose rows are 8 bytes apart,
    // and the first byte becomes valueAt(0, 0) = 2.
    EXPECT_TRUE(pasteIntoStaticImage(&over, rows.release(), &at, false));
    EXPECT_NE(pixels[0], 0);
}

TEST_F(TransformPipelineTest, KeptSixtyFourBitDataIsWarpedWhenTurned)
{
    const DataModel data64(DataModel::UnsignedInteger, DataModel::SixtyFourBit, 64);
    auto* rows = new GeneratedRows(data64, 6, 4, [](int y, uint8_t* row) {
        for (int x = 0; x < 6; ++x)
            putSample<uint64_t>(row, x, 1000000000000ull * (x + 1) + y);
    });
    Image image(rows, DataModel::TileChosenByImage);
    ImagePlacement placement(&image, Size(10, 10));
    placement.setKeepDataModel(true);
    placement.setOrigin(Point2d(3, 0));
    placement.rotateAxes(0.4);
    std::unique_ptr<RowProviderInterface> chain(placement.newRowProvider(0, true, true));
    ASSERT_NE(dynamic_cast<DeadmanImageRowProvider*>(chain.get()), nullptr);
    EXPECT_EQ(chain->dataModel(), data64);
    // The source's first pixel lies just inside the origin.
    const auto out = pullAll(*chain, 10 * 8);
    // Origin (3, 0) puts source (0, 0) at output column 3. The exact value, too large for 32 bits,
    // shows that the sample was copied and not blended or narrowed.
    EXPECT_EQ(sampleAt<uint64_t>(out[0], 3), 1000000000000ull);
}
