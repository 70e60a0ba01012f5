// X shears against a reference computed here: every output pixel is the
// input sample at x - a (a = the row's exact displacement), rounded to whole
// pixels or blended linearly with the right neighbour.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/XShear.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

// Shears small generated images and compares the output with a floating-point model of the same
// shear. displacementOf gives a row's exact shift, roundHalfUp turns it into whole pixels, and
// expectedSample copies or blends according to what is left over. newXShear picks the class from
// the data model, the rounded flag and the wish to keep transparency; some tests construct the
// classes directly to reach shearPoint, skipRows and the fill check. A row's shift depends on its
// position, so rows are compared in order from the top.
class XShearTest : public WithSession {};

double displacementOf(double shear, int k, int h) { return shear >= 0 ? shear * k : -shear * (h - 1 - k); }

// Ties go up, so 13.5 gives 14. Expected widths and row shifts both use this and must round alike,
// or the furthest row would not fit the output.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The expected sample at output x of row k: fill outside the moved row;
// rounded rows copy; interpolated rows blend (1 - f) v[n] + f v[n + 1] when
// the rounding went up (f > 0), the right end blending with 0.
double expectedSample(const std::vector<double>& in, double fill, double shear, int k, int h, int x,
                      bool rounded, double minimumFraction)
{
    const int w = static_cast<int>(in.size());
    const double a = displacementOf(shear, k, h);
    const int c = roundHalfUp(a);
    // Lies above -0.5 and is at most 0.5. For shear 0.3, row 2 has a = 0.6, c = 1, f = 0.4, so
    // output 1 is 0.6 in[0] + 0.4 in[1]; row 1 has a = 0.3, c = 0, f = -0.3.
    const double f = c - a;
    const int n = x - c;
    if (n < 0 || n >= w)
        return fill;
    // Rounding down leaves f negative, and such rows are copied unblended, as are rows whose f is
    // under the minimum.
    if (rounded || !(f >= minimumFraction))
        return in[n];
    // Past the right end the neighbour counts as 0, not as the fill, so a blended last pixel
    // fades: 200 at f = 0.4 gives 120.
    const double right = n + 1 < w ? in[n + 1] : 0.0;
    return (1 - f) * in[n] + f * right;
}

ImagePixel grayPixel(int v)
{
    ImagePixel p(DataModel::Gray);
    p.value()[0] = static_cast<uint8_t>(v);
    return p;
}

ImagePixel rgbaPixel(int b0, int b1, int b2, int b3)
{
    ImagePixel p(DataModel::Rgba);
    p.value()[0] = static_cast<uint8_t>(b0);
    p.value()[1] = static_cast<uint8_t>(b1);
    p.value()[2] = static_cast<uint8_t>(b2);
    p.value()[3] = static_cast<uint8_t>(b3);
    return p;
}

template <class T>
ImagePixel dataPixel(int pixelType, T v)
{
    ImagePixel p(pixelType);
    // Copying bytes keeps the bit pattern of T, floats included; the sample must fit the pixel's
    // value bytes.
    std::memcpy(p.value(), &v, sizeof(T));
    return p;
}

// Ranges over 1 to 251. One column right changes the value by 37, or by 214 across the wrap, so a
// row misplaced by one pixel exceeds the tolerance of 1.
int grayAt(int x, int y) { return (x * 37 + y * 91 + 13) % 251 + 1; }

} // namespace

TEST_F(XShearTest, GrayRowsMatchTheReferenceForEveryShear)
{
    const int w = 23, h = 7;
    // Covers both directions, ties at 0.5, shifts of more than a pixel per row, and 0.01, which
    // reaches 0.06 at most in 7 rows and so leaves the image unmoved.
    const double shears[] = {0.0, 0.5, -0.5, 0.3, -0.3, 1.7, -2.25, 0.01};
    for (double shear : shears) {
        for (bool rounded : {true, false}) {
            std::unique_ptr<RowProviderInterface> sheared(newXShear(
                new GeneratedRows(RgbGrayModel(), w, h,
                                  [](int y, uint8_t* row) {
                                      for (int x = 0; x < 23; ++x)
                                          row[x] = static_cast<uint8_t>(grayAt(x, y));
                                  }),
                &shear, grayPixel(9), rounded, false, false));
            ASSERT_NE(sheared, nullptr);
            if (rounded)
                EXPECT_NE(dynamic_cast<GrayXShearRounded*>(sheared.get()), nullptr);
            else
                EXPECT_NE(dynamic_cast<GrayXShearInterpolated*>(sheared.get()), nullptr);
            // The widest shift belongs to the first or last row, h - 1 steps from the unmoved one:
            // shear -2.25 gives 13.5, rounded to 14, and a width of 37.
            const int outWidth = w + roundHalfUp(std::fabs(shear) * (h - 1));
            ASSERT_EQ(sheared->size().width, outWidth) << shear;
            ASSERT_EQ(sheared->size().height, h);
            const auto rows = pullAll(*sheared, outWidth);
            ASSERT_EQ(rows.size(), size_t(h));
            for (int k = 0; k < h; ++k) {
                std::vector<double> in(w);
                for (int x = 0; x < w; ++x)
                    in[x] = grayAt(x, k);
                for (int x = 0; x < outWidth; ++x) {
                    // Fractions below 1/255 count as no blend in 8-bit rows. Rounded rows are
                    // plain copies and must match exactly, while blended ones may be off by 1.
                    const double expected = expectedSample(in, 9, shear, k, h, x, rounded, 1.0 / 255);
                    EXPECT_NEAR(rows[k][x], expected, rounded ? 0.0 : 1.0)
                        << "shear " << shear << " rounded " << rounded << " row " << k << " x " << x;
                }
            }
        }
    }
}

TEST_F(XShearTest, RgbaRowsBlendEveryByteLane)
{
    const int w = 9, h = 5;
    const double shear = 0.4;
    auto pixelByte = [](int x, int y, int lane) { return (x * 29 + y * 7 + lane * 61) % 256; };
    std::unique_ptr<RowProviderInterface> sheared(newXShear(
        new GeneratedRows(RgbModel(), w, h,
                          [&](int y, uint8_t* row) {
                              for (int x = 0; x < w; ++x)
                                  for (int lane = 0; lane < 4; ++lane)
                                      row[4 * x + lane] = static_cast<uint8_t>(pixelByte(x, y, lane));
                          }),
        &shear, rgbaPixel(1, 2, 3, 4), false, true, false));
    ASSERT_NE(dynamic_cast<RgbXShearInterpolated*>(sheared.get()), nullptr);
    EXPECT_TRUE(static_cast<RgbXShearInterpolated*>(sheared.get())->keepTransparency());
    // 0.4 * 4 = 1.6 rounds to 2 extra columns. Rows 2 and 4 have positive fractions, 0.2 and 0.4,
    // and are blended; the others are copied.
    const int outWidth = w + 2;
    const auto rows = pullAll(*sheared, 4 * outWidth);
    for (int k = 0; k < h; ++k)
        for (int lane = 0; lane < 4; ++lane) {
            // Each lane is checked as a row of its own, with fill 1 + lane matching rgbaPixel(1,
            // 2, 3, 4).
            std::vector<double> in(w);
            for (int x = 0; x < w; ++x)
                in[x] = pixelByte(x, k, lane);
            for (int x = 0; x < outWidth; ++x)
                EXPECT_NEAR(rows[k][4 * x + lane], expectedSample(in, 1 + lane, shear, k, h, x, false, 1.0 / 255),
                            1.0)
                    << "row " << k << " x " << x << " lane " << lane;
        }
}

// Generic data of each sample kind: the reference values within the two
// truncated weights of a blend, and negative fractions that move without
// blending, so no sample leaves the range of its neighbours.
template <class T>
void checkDataShear(DataModel::SampleFormat format, DataModel::DataType type, int pixelType, double tolerance,
                    std::vector<T> samples)
{
    const DataModel model(format, type, static_cast<int>(8 * sizeof(T)));
    const int w = static_cast<int>(samples.size()), h = 6;
    // The fill must not occur in the sample lists: a sample equal to it is left out of blending,
    // which expectedSample does not model.
    const T fill = static_cast<T>(3);
    for (double shear : {0.45, -0.7, 1.3}) {
        for (bool rounded : {true, false}) {
            std::unique_ptr<RowProviderInterface> sheared(newXShear(
                new GeneratedRows(model, w, h,
                                  [&](int y, uint8_t* row) {
                                      // Each row starts one sample later than the row above, which
                                      // brings different samples to the two ends, where the fill
                                      // and the zero neighbour come in.
                                      for (int x = 0; x < w; ++x)
                                          putSample<T>(row, x, static_cast<T>(samples[(x + y) % w]));
                                  }),
                &shear, dataPixel<T>(pixelType, fill), rounded, false, false));
            ASSERT_NE(sheared, nullptr);
            EXPECT_EQ(sheared->dataModel(), model);
            const int outWidth = w + roundHalfUp(std::fabs(shear) * (h - 1));
            ASSERT_EQ(sheared->size().width, outWidth);
            const auto rows = pullAll(*sheared, outWidth * sizeof(T));
            for (int k = 0; k < h; ++k) {
                std::vector<double> in(w);
                for (int x = 0; x < w; ++x)
                    in[x] = static_cast<double>(samples[(x + k) % w]);
                for (int x = 0; x < outWidth; ++x) {
                    // The tiny minimum lets practically all positive fractions blend, unlike the
                    // 1/255 used for 8-bit rows.
                    const double expected =
                        expectedSample(in, static_cast<double>(fill), shear, k, h, x, rounded, 1e-12);
                    // A relative part of 1e-6 joins the fixed tolerance because 32-bit samples
                    // reach 4294967295, where it allows about 4295.
                    EXPECT_NEAR(static_cast<double>(sampleAt<T>(rows[k], x)), expected,
                                rounded ? 0.0 : tolerance + std::fabs(expected) * 1e-6)
                        << "shear " << shear << " rounded " << rounded << " row " << k << " x " << x;
                }
            }
        }
    }
}

TEST_F(XShearTest, DataSamplesOfEveryKindMatchTheReference)
{
    // The integer lists put the ends of each type's range side by side, so a blend that overflowed
    // or mixed up signs would land far from the reference.
    checkDataShear<uint16_t>(DataModel::UnsignedInteger, DataModel::SixteenBit, DataModel::Data16, 2.0,
                             {0, 65535, 1000, 65535, 40000, 7, 20000});
    checkDataShear<int16_t>(DataModel::SignedInteger, DataModel::SixteenBit, DataModel::Data16, 2.0,
                            {-32768, 32767, -5, 1200, -30000, 30000});
    checkDataShear<uint32_t>(DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, DataModel::Data32, 2.0,
                             {0, 4294967295u, 123456789, 4000000000u, 10});
    checkDataShear<int32_t>(DataModel::SignedInteger, DataModel::ThirtyTwoBit, DataModel::Data32, 2.0,
                            {-2147483647 - 1, 2147483647, -100000, 99999, 0});
    checkDataShear<float>(DataModel::Float, DataModel::ThirtyTwoBit, DataModel::Data32, 1e-3,
                          {-1.5f, 1e6f, 0.25f, -3e5f, 42.0f});
}

TEST_F(XShearTest, DataSampleEqualToTheFillKeepsItsValueAndPassesNoWeight)
{
    const DataModel model(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    const double shear = 0.5;  // row 1: a = 0.5, c = 1, fraction 0.5
    std::unique_ptr<RowProviderInterface> sheared(newXShear(
        new GeneratedRows(model, 3, 2,
                          [](int, uint8_t* row) {
                              putSample<uint16_t>(row, 0, 100);
                              putSample<uint16_t>(row, 1, 7);  // the fill value
                              putSample<uint16_t>(row, 2, 300);
                          }),
        &shear, dataPixel<uint16_t>(DataModel::Data16, 7), false, false, false));
    const auto rows = pullAll(*sheared, 4 * 2);
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 moves by one column, so output 0 is fill. A plain blend would give 53.5 at output 1
    // and 153.5 at output 2; the sample equal to the fill prevents both.
    EXPECT_EQ(sampleAt<uint16_t>(rows[1], 0), 7);
    EXPECT_EQ(sampleAt<uint16_t>(rows[1], 1), 50);  // 100 - 50 + 0 (no weight from the fill)
    EXPECT_EQ(sampleAt<uint16_t>(rows[1], 2), 7);
    EXPECT_EQ(sampleAt<uint16_t>(rows[1], 3), 150);  // 300 - 150 + 0
}

TEST_F(XShearTest, OneRowSpanIsNeverDisplaced)
{
    // The only row has shift 3.7 * 0, so the width stays 4 and the samples pass unchanged even
    // though interpolation is asked for.
    const double shear = 3.7;
    std::unique_ptr<RowProviderInterface> sheared(
        newXShear(rowsOf(RgbGrayModel(), 4, {{1, 2, 3, 4}}), &shear, grayPixel(0), false, false, false));
    ASSERT_EQ(sheared->size().width, 4);
    EXPECT_EQ(pullAll(*sheared, 4)[0], (Bytes{1, 2, 3, 4}));
}

TEST_F(XShearTest, SkippedRowsKeepTheDisplacementOfTheirPosition)
{
    const double shear = 1.0;
    GrayXShearRounded sheared(
        new GeneratedRows(RgbGrayModel(), 2, 10, [](int y, uint8_t* row) { row[0] = row[1] = uint8_t(y + 1); }),
        &shear, grayPixel(0));
    sheared.skipRows(3);
    EXPECT_EQ(sheared.rowsRemaining(), 7);
    DataBuffer row(sheared.rowBytes());
    sheared.getNextRow(row);
    // Input rows are not consumed by the skip; the row lands at x = 3.
    const Bytes expected = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(row.data(), row.data() + 11), expected);
    EXPECT_EQ(sheared.rowsRemaining(), 6);
}

TEST_F(XShearTest, PointsSizesAndWeights)
{
    const double up = 0.5, down = -0.5;
    GrayXShearRounded positive(rowsOf(RgbGrayModel(), 100, std::vector<Bytes>(5, Bytes(100))), &up, grayPixel(0));
    GrayXShearRounded negative(rowsOf(RgbGrayModel(), 100, std::vector<Bytes>(5, Bytes(100))), &down, grayPixel(0));
    EXPECT_EQ(positive.size().width, 102);
    Offset p(10, 4);
    // Row 4 moves by 0.5 * 4 = 2; with the negative shear it is row 0 that moves by 2. The point
    // is changed in place and the shift is returned.
    EXPECT_EQ(positive.shearPoint(p), 2);
    EXPECT_EQ(p.x, 12);
    Offset q(10, 0);
    EXPECT_EQ(negative.shearPoint(q), 2);
    EXPECT_EQ(q.x, 12);
    Point2d r(1.25, 1.0);
    // A fractional point still moves by the rounded shift: 0.5 gives 1, so 1.25 becomes 2.25.
    EXPECT_EQ(positive.shearPoint(r), 1);
    EXPECT_DOUBLE_EQ(r.x, 2.25);

    const double minusTwo = -2.0;
    EXPECT_EQ(xShearedSize(10, 4, &minusTwo).width, 16);
    EXPECT_EQ(xShearedSize(10, 4, &minusTwo).height, 4);

    uint8_t table[256];
    const double fraction = 0.7;
    fillShearWeights(table, &fraction);
    EXPECT_EQ(table[0], 0);
    // Entries are value * fraction cut to a whole number: 200 * 0.7 = 140, and 255 * 0.7 = 178.5
    // becomes 178.
    EXPECT_EQ(table[200], 140);
    EXPECT_EQ(table[255], 178);
}

TEST_F(XShearTest, FillOfTheWrongTypeAndUnhandledModels)
{
    const double shear = 0.5;
    try {
        GrayXShearRounded bad(rowsOf(RgbGrayModel(), 2, {{1, 2}}), &shear, rgbaPixel(1, 2, 3, 255));
        FAIL() << "no exception";
    } catch (ImageFilterException* e) {
        // The exception is thrown as a pointer, so the handler has to free it.
        std::unique_ptr<ImageFilterException> guard(e);
        EXPECT_EQ(e->code(), 2);
        EXPECT_EQ(e->message(), AsciiStringBuffer("GrayXShear"));
    }
    try {
        RgbXShearInterpolated bad(rowsOf(RgbModel(), 2, {Bytes(8)}), &shear, grayPixel(1), false);
        FAIL() << "no exception";
    } catch (ImageFilterException* e) {
        std::unique_ptr<ImageFilterException> guard(e);
        EXPECT_EQ(e->code(), 2);
        EXPECT_EQ(e->message(), AsciiStringBuffer("RgbXShearInterpolated"));
    }
    const DataModel wide(DataModel::UnsignedInteger, DataModel::SixtyFourBit, 64);
    std::unique_ptr<RowProviderInterface> input(rowsOf(wide, 2, {Bytes(16)}));
    // newXShear has no class for 64-bit data: it returns null and leaves the input with the
    // caller, hence get() rather than release().
    EXPECT_EQ(newXShear(input.get(), &shear, ImagePixel(DataModel::Data64), false, false, false), nullptr);
}

TEST_F(XShearTest, GrayWithTransparentLevelsShearsAsRgbaWhenTransparencyIsKept)
{
    RgbGrayModel model;
    model.setLevelTransparent(0);
    const double shear = 0.5;
    // With a transparent level present and transparency to be kept (the fifth argument), the rows
    // go through the RGBA class; newXShear still accepts the gray fill pixel.
    std::unique_ptr<RowProviderInterface> kept(
        newXShear(rowsOf(model, 2, {{0, 5}}), &shear, grayPixel(0), true, true, false));
    EXPECT_NE(dynamic_cast<RgbXShearRounded*>(kept.get()), nullptr);
    EXPECT_EQ(kept->dataModel().pixelType(), DataModel::Rgba);
    std::unique_ptr<RowProviderInterface> plain(
        newXShear(rowsOf(model, 2, {{0, 5}}), &shear, grayPixel(0), true, false, false));
    EXPECT_NE(dynamic_cast<GrayXShearRounded*>(plain.get()), nullptr);
}
