// Y shears against a reference computed here: column x of the output is
// the input column delayed by ceil(maxShift) - shear x P (P = x, or
// x - (W - 1) for a negative shear), rounded, or blended linearly with the
// row above; the tiled Y shear against the same mapping with its own
// rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/YShear.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

// The fixture adds nothing to WithSession; it only gives the tests a common suite name.
class YShearTest : public WithSession {};

// Ties go up, towards positive infinity: 2.5 becomes 3 and -0.5 becomes 0, where std::round would
// give -1. The expected rows depend on this for shears that land on halves.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

ImagePixel grayPixel(int v)
{
    ImagePixel p(DataModel::Gray);
    p.value()[0] = static_cast<uint8_t>(v);
    return p;
}

// For the non-negative coordinates used here the values lie in 3..252, so a fill of 0, 1 or 2
// cannot pass for an input sample.
int grayAt(int x, int y) { return (x * 53 + y * 29 + 7) % 250 + 3; }

// The lambda takes w by value because it outlives this call: rows are generated when the filter
// pulls them.
GeneratedRows* grayRows(int w, int h)
{
    return new GeneratedRows(RgbGrayModel(), w, h, [w](int y, uint8_t* row) {
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>(grayAt(x, y));
    });
}

// Column position P x shear of the in-memory classes.
double position(double shear, int x, int w) { return (shear >= 0 ? x : x - (w - 1)) * shear; }

// Expected sample of output row r in column x. With shear 0.5 and w 6, spread is ceil(2.5) = 3;
// column 3 has p = 1.5. Rounded, the shift is 2 and the delay 1, so row r shows input row r - 1.
// Interpolated, s = 2 and d = 0.5, giving half of row r - 1 and half of row r - 2.
double expectedGray(double shear, int w, int h, int x, int r, bool rounded, double fill)
{
    const int spread = static_cast<int>(std::ceil(std::fabs(shear) * (w - 1)));
    // Rows above and below the input read as the fill, so the first and last picture rows blend
    // into it. The conditional yields a double, as fill is one.
    auto in = [&](int y) { return y >= 0 && y < h ? grayAt(x, y) : fill; };
    // p is not negative for either sign of shear. At -0.5 and w 6, column 0 gives -5 x -0.5 = 2.5
    // and column 5 gives 0, so there the last column is delayed most.
    const double p = position(shear, x, w);
    if (rounded)
        return in(r - (spread - roundHalfUp(p)));
    // Taking the ceiling keeps d in [0, 1), the weight of the row above. A whole p gives d = 0 and
    // an unblended copy.
    const int s = static_cast<int>(std::ceil(p));
    const double d = s - p;
    const int m = r - (spread - s);
    return (1 - d) * in(m) + d * in(m - 1);
}

} // namespace

TEST_F(YShearTest, GrayColumnsMatchTheReference)
{
    const int w = 6, h = 5;
    // Zero shear must add no rows. At 0.05 the largest shift is 0.25, so the height still grows by
    // one while each rounded shift is 0: the rounded output is the input moved down one row.
    for (double shear : {0.0, 0.5, -0.5, 0.3, -1.4, 2.0, 0.05}) {
        for (bool rounded : {true, false}) {
            std::unique_ptr<RowProviderInterface> sheared(
                newYShear(grayRows(w, h), &shear, grayPixel(1), rounded, false));
            ASSERT_NE(sheared, nullptr);
            const int outHeight = h + static_cast<int>(std::ceil(std::fabs(shear) * (w - 1)));
            ASSERT_EQ(sheared->size().width, w);
            ASSERT_EQ(sheared->size().height, outHeight) << shear;
            const auto rows = pullAll(*sheared, w);
            ASSERT_EQ(rows.size(), size_t(outHeight));
            // Rounded output copies samples and must match exactly; interpolated output may differ
            // by one level, which leaves room for the filter's own arithmetic.
            for (int r = 0; r < outHeight; ++r)
                for (int x = 0; x < w; ++x)
                    EXPECT_NEAR(rows[r][x], expectedGray(shear, w, h, x, r, rounded, 1), rounded ? 0.0 : 1.0)
                        << "shear " << shear << " rounded " << rounded << " row " << r << " column " << x;
        }
    }
}

TEST_F(YShearTest, HalfShearOfFiveColumns)
{
    const double shear = 0.5;
    GrayYShearRounded sheared(grayRows(5, 10), &shear, grayPixel(0));
    EXPECT_EQ(sheared.size().height, 12);
    DataBuffer row(sheared.rowBytes());
    sheared.getNextRow(row);
    // Shifts 0, 1, 1, 2, 2: only columns 3 and 4 show input row 0.
    EXPECT_EQ(Bytes(row.data(), row.data() + 5), (Bytes{0, 0, 0, uint8_t(grayAt(3, 0)), uint8_t(grayAt(4, 0))}));
    // Column 0 has shift 0 against a spread of 2, so input row 0 reaches it in the third output
    // row, after these two pulls.
    sheared.getNextRow(row);
    sheared.getNextRow(row);
    EXPECT_EQ(row.data()[0], grayAt(0, 0));
}

// Sends a single marked pixel through the filter and checks that shearPoint names the row where it
// lands, so the point mapping and the pixel movement cannot drift apart.
TEST_F(YShearTest, ShearPointFollowsTheColumnsTheFilterMoves)
{
    const int w = 7, h = 4;
    for (double shear : {0.6, -0.6, 1.5}) {
        // The probe only maps points and none of its rows are pulled; each column gets a fresh
        // filter because pulling uses up the rows.
        GrayYShearRounded probe(grayRows(w, h), &shear, grayPixel(0));
        for (int x = 0; x < w; ++x) {
            const int y0 = 2;
            // Capturing x and y0 by reference works because the rows are pulled within this
            // iteration. Bytes left unwritten must not read 255, or the search below would find
            // the wrong row.
            GrayYShearRounded sheared(new GeneratedRows(RgbGrayModel(), w, h,
                                                        [&](int y, uint8_t* row) {
                                                            if (y == y0)
                                                                row[x] = 255;
                                                        }),
                                      &shear, grayPixel(0));
            const auto rows = pullAll(sheared, w);
            // If the marker is lost, landed stays -1, a row that does not exist.
            int landed = -1;
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r][x] == 255)
                    landed = static_cast<int>(r);
            Offset p(x, y0);
            probe.shearPoint(p);
            EXPECT_EQ(p.y, landed) << "shear " << shear << " column " << x;
            // The Point2d result is held to half a row, the most that rounding a shift can move a
            // pixel.
            Point2d q(x, y0);
            probe.shearPoint(q);
            EXPECT_NEAR(q.y, landed, 0.5) << "shear " << shear << " column " << x;
        }
    }
}

TEST_F(YShearTest, RgbaAlphaIsKeptOrInterpolated)
{
    const int w = 4, h = 3;
    // The largest shift is 0.3 x 3 = 0.9, so the spread is 1, the constant used in outHeight and m
    // below. In column 1, p = 0.3, s = 1 and d = 0.7: row r takes 0.3 of input row r and 0.7 of
    // row r - 1.
    const double shear = 0.3;
    auto rgbaRows = [&] {
        return new GeneratedRows(RgbModel(), w, h, [&](int y, uint8_t* row) {
            for (int x = 0; x < w; ++x) {
                row[4 * x] = static_cast<uint8_t>(grayAt(x, y));
                row[4 * x + 1] = 10;
                row[4 * x + 2] = 20;
                // A transparent row between opaque ones makes kept and blended alpha differ.
                row[4 * x + 3] = static_cast<uint8_t>(y == 1 ? 0 : 255);
            }
        });
    };
    ImagePixel fill(DataModel::Rgba);
    fill.value()[3] = 255;
    const int outHeight = h + 1;
    for (bool interpolateAlpha : {false, true}) {
        RgbYShearInterpolated sheared(rgbaRows(), &shear, fill, interpolateAlpha);
        const auto rows = pullAll(sheared, 4 * w);
        ASSERT_EQ(rows.size(), size_t(outHeight));
        for (int r = 0; r < outHeight; ++r)
            for (int x = 0; x < w; ++x) {
                const double p = position(shear, x, w);
                const int s = static_cast<int>(std::ceil(p));
                const double d = s - p;
                const int m = r - (1 - s);
                auto alphaOf = [&](int y) { return y >= 0 && y < h ? (y == 1 ? 0 : 255) : 255; };
                // Without alpha interpolation the alpha comes from row m alone, even where row m -
                // 1 has the larger colour weight. The colours are blended in both cases.
                const double expected = interpolateAlpha ? (1 - d) * alphaOf(m) + d * alphaOf(m - 1) : alphaOf(m);
                EXPECT_NEAR(rows[r][4 * x + 3], expected, interpolateAlpha ? 1.0 : 0.0)
                    << "row " << r << " column " << x << " interpolateAlpha " << interpolateAlpha;
                auto redOf = [&](int y) { return y >= 0 && y < h ? grayAt(x, y) : 0; };
                EXPECT_NEAR(rows[r][4 * x], (1 - d) * redOf(m) + d * redOf(m - 1), 1.0);
            }
    }
}

TEST_F(YShearTest, SkippedRowsLeaveTheStreamAsDeliveringWould)
{
    const double shear = 0.7;
    for (bool rounded : {true, false}) {
        std::unique_ptr<RowProviderInterface> whole(newYShear(grayRows(9, 6), &shear, grayPixel(4), rounded, false));
        std::unique_ptr<RowProviderInterface> skipped(newYShear(grayRows(9, 6), &shear, grayPixel(4), rounded, false));
        // The skip comes before any pull. With shear 0.7 and nine columns the spread is 6, so row
        // 3 still mixes fill and picture, and in interpolated output it needs the row above, which
        // the skip must not lose.
        dynamic_cast<ShearInterface*>(skipped.get())->skipRows(3);
        EXPECT_EQ(skipped->rowsRemaining(), whole->rowsRemaining() - 3);
        auto all = pullAll(*whole, 9);
        all.erase(all.begin(), all.begin() + 3);
        EXPECT_EQ(pullAll(*skipped, 9), all) << "rounded " << rounded;
    }
}

TEST_F(YShearTest, ModelChoiceAndFillErrors)
{
    const double shear = 0.5;
    const DataModel data16(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    std::unique_ptr<RowProviderInterface> wide(rowsOf(data16, 2, {Bytes(4)}));
    // 16-bit data gets no filter here. The input stays with the caller when the result is null,
    // which is why get() is passed and wide still deletes it.
    EXPECT_EQ(newYShear(wide.get(), &shear, ImagePixel(DataModel::Data16), false, false), nullptr);

    RgbGrayModel seeThrough;
    // One level with partial alpha is enough for the first call below to choose the RGB class. The
    // second call, with both flags reversed, stays gray on the same model.
    seeThrough.setLevel(9, 128);
    std::unique_ptr<RowProviderInterface> rgb(newYShear(rowsOf(seeThrough, 2, {{9, 1}}), &shear, grayPixel(0), false, true));
    EXPECT_NE(dynamic_cast<RgbYShearInterpolated*>(rgb.get()), nullptr);
    std::unique_ptr<RowProviderInterface> gray(newYShear(rowsOf(seeThrough, 2, {{9, 1}}), &shear, grayPixel(0), true, false));
    EXPECT_NE(dynamic_cast<GrayYShearRounded*>(gray.get()), nullptr);

    ImagePixel rgba(DataModel::Rgba);
    try {
        GrayYShearRounded bad(rowsOf(RgbGrayModel(), 2, {{1, 2}}), &shear, rgba);
        FAIL() << "no exception";
    } catch (ImageFilterException* e) {
        // The exception is thrown by pointer, so the handler has to delete it.
        std::unique_ptr<ImageFilterException> guard(e);
        EXPECT_EQ(e->code(), 2);
        EXPECT_EQ(e->message(), AsciiStringBuffer("GrayYShearInterpolated"));
    }
}

// The tiled Y shear delays column x by round(|s| (W - 1)) - c, c being the
// rounded X-shear displacement of line x by -s.
template <class T>
void checkTiledShear(const DataModel& model, double shear, int w, int h, std::function<T(int, int)> value, T fill,
                     int fillType, bool throughProvider)
{
    auto* input = new GeneratedRows(model, w, h, [&](int y, uint8_t* row) {
        for (int x = 0; x < w; ++x)
            putSample<T>(row, x, value(x, y));
    });
    ImagePixel fillPixel(fillType);
    // Copies the fill in native byte order, so a 16-bit fill occupies both of its bytes.
    std::memcpy(fillPixel.value(), &fill, sizeof(T));
    std::unique_ptr<RowProviderInterface> sheared;
    if (throughProvider)
        sheared.reset(newYShearProvider(input, &shear, fillPixel, true, false, true));
    else
        sheared.reset(new TiledYShear(input, &shear, fillPixel, false, true));
    // A fatal assertion returns from this helper only; the calling test goes on with its next
    // shear.
    ASSERT_TRUE(sheared && sheared->isValid());
    // The height grows by the rounded spread, not its ceiling as in the untiled filters: a largest
    // shift of 2.3 would add 2 rows here and 3 there.
    const int spread = roundHalfUp(std::fabs(shear) * (w - 1));
    ASSERT_EQ(sheared->size().width, w);
    ASSERT_EQ(sheared->size().height, h + spread);
    EXPECT_EQ(sheared->dataModel(), model);
    const auto rows = pullAll(*sheared, w * sizeof(T));
    const double negated = -shear;
    for (int x = 0; x < w; ++x) {
        // At shear 0.4 and w 40 the spread is 16. Column 0 has c = round(15.6) = 16 and no delay;
        // column 39 has c = 0 and a delay of 16. At -0.4 the two ends change places.
        const int c = negated >= 0 ? roundHalfUp(negated * x) : roundHalfUp(-negated * (w - 1 - x));
        const int delay = spread - c;
        for (int r = 0; r < h + spread; ++r) {
            const int y = r - delay;
            const T expected = y >= 0 && y < h ? value(x, y) : fill;
            EXPECT_EQ(sampleAt<T>(rows[r], x), expected) << "shear " << shear << " column " << x << " row " << r;
        }
    }
}

TEST_F(YShearTest, TiledShearOfGrayAndDataColumns)
{
    for (double shear : {0.4, -0.4, 1.0}) {
        checkTiledShear<uint8_t>(RgbGrayModel(), shear, 40, 9, [](int x, int y) { return uint8_t(grayAt(x, y)); },
                                 uint8_t(2), DataModel::Gray, false);
        const DataModel data16(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
        // The samples run from 5 to 29011, so they fit 16 bits and stay clear of the fill 1.
        checkTiledShear<uint16_t>(data16, shear, 30, 7, [](int x, int y) { return uint16_t(1000 * x + y + 5); },
                                  uint16_t(1), DataModel::Data16, false);
        // The same shear through newYShearProvider must give the same rows as the class built
        // directly.
        checkTiledShear<uint16_t>(data16, shear, 30, 7, [](int x, int y) { return uint16_t(1000 * x + y + 5); },
                                  uint16_t(1), DataModel::Data16, true);
    }
}
