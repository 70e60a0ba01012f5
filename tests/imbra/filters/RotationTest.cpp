// Rotation by three shears: the identity at angle 0, quarter turns equal to
// the orientation filter, and turning by an angle and back reproducing the
// interior for 8-bit, RGBA, 16-bit and float data through both Y stages.
// Pixel positions come from a double-precision mapping of the rotation
// computed here, not from the filter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "imbra/filters/Orientation.h"
#include "imbra/filters/Rotation.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

// Computed sample functions are turned into source images, sent through the rotation filters and
// read back as raw bytes. Some results are held against Orient fed with the same rows, others
// against the sample function evaluated again with the same cast to the stored type. The
// round-trip test chains two filters, so pulling rows from the second one drives the first, and a
// point is mapped through both in that same order to find where pixels land. The last test looks
// at the pixel type chosen by a model conversion and at the filter built for an identity matrix.
class RotationTest : public WithSession {};

const double kPi = 3.14159265358979323846;

ImagePixel grayPixel(int v)
{
    ImagePixel p(DataModel::Gray);
    p.value()[0] = static_cast<uint8_t>(v);
    return p;
}

using Sample = std::function<double(int x, int y)>;

// A smooth pattern, so that interpolation errors stay small.
double smooth(int x, int y) { return 128 + 60 * std::sin(x * 0.02) + 50 * std::cos(y * 0.015); }

// T is the stored sample type, and the cast to it drops the fraction. Channel c takes the pattern
// 3 * c columns further right, so channels differ and a swap would show: at x = 10 channel 2 holds
// value(16, y).
template <class T>
GeneratedRows* rowsOfSamples(const DataModel& model, int w, int h, int channels, Sample value)
{
    // The lambda captures by copy because it runs when rows are pulled, after this function has
    // returned.
    return new GeneratedRows(model, w, h, [=](int y, uint8_t* row) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                putSample<T>(row, x * channels + c, static_cast<T>(value(x + 3 * c, y)));
    });
}

// One pixel layout for the round-trip test. The model function returns a new object that the
// caller must delete, and bytes is the size of one sample, which must agree with that model
// because it selects the type used for writing and for reading back.
struct Kind {
    const char* name;
    std::function<DataModel*()> model;
    int channels;
    int bytes;
    bool isFloat;
    // Largest accepted difference in raw sample units. The pattern changes by at most 1.2 per
    // column and 0.75 per row, so a position off by one in both directions still costs less than
    // 2.
    double tolerance;
    ImagePixel fill;
};

// The index counts samples, not bytes or pixels, so callers multiply x by the channel count first.
// Sizes other than 1 and 2 are read as float.
double sampleOf(const Bytes& row, int index, const Kind& kind)
{
    if (kind.bytes == 1)
        return row[index];
    if (kind.bytes == 2)
        return sampleAt<uint16_t>(row, index);
    return sampleAt<float>(row, index);
}

} // namespace

TEST_F(RotationTest, AngleZeroIsTheIdentity)
{
    const double zero = 0;
    for (bool rounded : {true, false}) {
        Rotate rotation(rowsOfSamples<uint8_t>(RgbGrayModel(), 9, 6, 1, smooth), &zero, grayPixel(0), rounded, false,
                        false);
        ASSERT_EQ(rotation.size().width, 9);
        ASSERT_EQ(rotation.size().height, 6);
        const auto rows = pullAll(rotation, 9);
        // Equality is exact here: the source was stored with the same truncating cast, so an
        // interpolated sample would not pass unless it came out identical.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(rows[y][x], static_cast<uint8_t>(smooth(x, y)));
    }
}

TEST_F(RotationTest, QuarterTurnMatchesTheOrientationFilter)
{
    const double quarter = kPi / 2;
    // The eight values 1 to 4 and 11 to 14 are distinct and none equals the fill value 0, so a
    // misplaced or filled pixel shows. The first output row should be 11, 1 and the last 14, 4.
    auto pattern = [](int x, int y) { return double(1 + x + 10 * y); };
    Rotate rotation(rowsOfSamples<uint8_t>(RgbGrayModel(), 4, 2, 1, pattern), &quarter, grayPixel(0), true, false,
                    false);
    ASSERT_EQ(rotation.size().width, 2);
    ASSERT_EQ(rotation.size().height, 4);
    // x' = -y, y' = x: the x axis turns onto +y and the y axis onto -x,
    // which is orientation 6.
    Orient turned(rowsOfSamples<uint8_t>(RgbGrayModel(), 4, 2, 1, pattern), 6);
    EXPECT_EQ(pullAll(rotation, 2), pullAll(turned, 2));
}

TEST_F(RotationTest, TurningAndTurningBackReproducesTheInterior)
{
    const int w = 60, h = 40;
    const Kind kinds[] = {
        {"gray", [] { return new RgbGrayModel(); }, 1, 1, false, 4, grayPixel(0)},
        {"rgba", [] { return new RgbModel(); }, 4, 1, false, 4, ImagePixel(DataModel::Rgba)},
        {"data16", [] { return new DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 16); }, 1, 2, false,
         4, ImagePixel(DataModel::Data16)},
        {"float", [] { return new DataModel(DataModel::Float, DataModel::ThirtyTwoBit, 32); }, 1, 4, true, 4,
         ImagePixel(DataModel::Data32)},
    };
    for (const Kind& kind : kinds) {
        std::unique_ptr<DataModel> model(kind.model());
        for (bool keepDataModel : {false, true}) {      // in-memory or tiled Y stage
            for (bool rounded : {true, false}) {
                // Roughly 20, -46 and 126 degrees: both directions, and one angle beyond a quarter
                // turn.
                for (double angle : {0.35, -0.8, 2.2}) {
                    GeneratedRows* input;
                    if (kind.bytes == 1)
                        input = rowsOfSamples<uint8_t>(*model, w, h, kind.channels, smooth);
                    else if (kind.bytes == 2)
                        input = rowsOfSamples<uint16_t>(*model, w, h, kind.channels, smooth);
                    else
                        input = rowsOfSamples<float>(*model, w, h, kind.channels, smooth);
                    Rotate* there = new Rotate(input, &angle, kind.fill, rounded, false, keepDataModel);
                    ASSERT_TRUE(there->isValid()) << kind.name;
                    // Where the source's centre lands after both turns.
                    Point2d centre((w - 1) / 2.0, (h - 1) / 2.0);
                    Point2d mid = centre;
                    // mapPoint changes its argument in place. The centre goes through the first
                    // turn here and through the second one below, as the pixels do.
                    there->mapPoint(mid);
                    const double back = -angle;
                    Rotate again(there, &back, kind.fill, rounded, false, keepDataModel);
                    ASSERT_TRUE(again.isValid()) << kind.name;
                    EXPECT_EQ(again.dataModel(), *model) << kind.name;
                    const int outWidth = again.size().width;
                    // Whole rows are kept, padding included, since the number of useful bytes
                    // depends on the kind.
                    const auto rows = pullAll(again, static_cast<size_t>(again.rowBytes()));
                    ASSERT_EQ(rows.size(), size_t(again.size().height));
                    again.mapPoint(mid);
                    int checked = 0;
                    double worst = 0;
                    // A border of 8 pixels is left out, because samples near the edge can be mixed
                    // with the fill value. That leaves 44 x 24 source pixels.
                    for (int y = 8; y < h - 8; ++y)
                        for (int x = 8; x < w - 8; ++x) {
                            // After both turns the axes are parallel to the source's again, so
                            // only an offset remains. With mid.x at 70.2, column 8 lies 21.5 left
                            // of the centre 29.5 and lands at 48.7, hence column 49. Using floor
                            // keeps a position such as -0.7 at -1, where the next check catches
                            // it; a plain cast would give 0.
                            const int ox = static_cast<int>(std::floor(mid.x + (x - centre.x) + 0.5));
                            const int oy = static_cast<int>(std::floor(mid.y + (y - centre.y) + 0.5));
                            ASSERT_TRUE(ox >= 0 && oy >= 0 && ox < outWidth && oy < int(rows.size()));
                            for (int c = 0; c < kind.channels; ++c) {
                                const double expected = static_cast<double>(
                                    kind.bytes == 1 ? double(uint8_t(smooth(x + 3 * c, y)))
                                                    : kind.bytes == 2 ? double(uint16_t(smooth(x + 3 * c, y)))
                                                                      : double(float(smooth(x + 3 * c, y))));
                                const double got = sampleOf(rows[oy], ox * kind.channels + c, kind);
                                worst = std::max(worst, std::fabs(got - expected));
                                ++checked;
                            }
                        }
                    EXPECT_GT(checked, 0);
                    EXPECT_LE(worst, kind.tolerance) << kind.name << " angle " << angle << " rounded " << rounded
                                                     << " tiled " << keepDataModel;
                }
            }
        }
    }
}

TEST_F(RotationTest, OrientedRotationAtAngleZeroEqualsTheOrientation)
{
    const double zero = 0;
    auto pattern = [](int x, int y) { return double(1 + x + 7 * y); };
    for (int code = 0; code < 8; ++code) {
        OrientedRotate rotated(rowsOfSamples<uint8_t>(RgbGrayModel(), 3, 2, 1, pattern), code, &zero, grayPixel(0),
                               true, false, false);
        Orient oriented(rowsOfSamples<uint8_t>(RgbGrayModel(), 3, 2, 1, pattern), code);
        ASSERT_TRUE(rotated.isValid()) << code;
        // Some codes swap the sides, so the width to pull is taken from the oriented image.
        // Comparing the row lists also compares the heights.
        EXPECT_EQ(rotated.size().width, oriented.size().width);
        EXPECT_EQ(pullAll(rotated, oriented.size().width), pullAll(oriented, oriented.size().width)) << code;
    }
}

TEST_F(RotationTest, ConvertModelAndMatrixRotation)
{
    // A transparent level needs an alpha channel, so the conversion must go to Rgba. Changing the
    // value of a level, as in the second case, must leave the type at Gray.
    RgbGrayModel seeThrough;
    seeThrough.setLevelTransparent(0);
    ConvertModel rgba(rowsOf(seeThrough, 2, {{0, 5}}), true);
    EXPECT_EQ(rgba.dataModel().pixelType(), DataModel::Rgba);
    RgbGrayModel half;
    half.setLevel(3, 128);
    ConvertModel gray(rowsOf(half, 2, {{0, 5}}), true);
    EXPECT_EQ(gray.dataModel().pixelType(), DataModel::Gray);

    const Matrix2d identity;
    std::unique_ptr<RowProviderInterface> same(
        newMatrixRotation(rowsOf(RgbGrayModel(), 3, {{1, 2, 3}}), &identity, grayPixel(0), true, false, false));
    // The cast shows which class the factory chose for the identity matrix, something the pixel
    // values alone could not tell.
    EXPECT_NE(dynamic_cast<Rotate*>(same.get()), nullptr);
    EXPECT_EQ(pullAll(*same, 3)[0], (Bytes{1, 2, 3}));
}
