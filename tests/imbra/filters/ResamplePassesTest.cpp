// The horizontal and vertical kernel passes of every pixel kind: their
// sums against a direct computation, clamps, the void rule of float data,
// the ring of the vertical pass over short sources, and refused inputs.

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ResampleArithmetic.h"
#include "imbra/filters/XResamplers.h"
#include "imbra/filters/YResamplers.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

class ResamplePassesTest : public WithSession {};

namespace {

using Rows = std::vector<Bytes>;

Rows randomGray(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Rows image(height, Bytes(width));
    for (Bytes& row : image)
        for (uint8_t& v : row)
            v = static_cast<uint8_t>(rng());
    return image;
}

GeneratedRows* provide(const DataModel& model, int width, const Rows& image, bool* deleted = nullptr)
{
    return rowsOf(model, width, image, deleted);
}

// The vertical sums computed straight from the source rows.
Rows verticalReference(const Rows& source, int outputHeight, int kernel)
{
    std::unique_ptr<Resampler> r(newResampler(kernel, 1e-4));
    const int n = static_cast<int>(source.size());
    const double scale = static_cast<double>(outputHeight) / n;
    const double w = std::min(r->support(), static_cast<double>(n));
    const double half = scale < 1 ? w / scale : w;
    std::vector<Contribution> pool(2 * static_cast<size_t>(half + 1) + 1);
    Rows out;
    for (int y = 0; y < outputHeight; ++y) {
        int count = 0;
        rowContributions(*r, n, y, 1.0 / scale, scale, half, pool.data(), count);
        Bytes row(source[0].size());
        for (size_t x = 0; x < row.size(); ++x) {
            double s = 0;
            for (int k = 0; k < count; ++k)
                s += pool[k].weight * static_cast<double>(source[pool[k].index][x]);
            row[x] = clampToByte(0.5 + s);
        }
        out.push_back(row);
    }
    return out;
}

int filterCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (ImageFilterException* e) {
        ExceptionGuard guard(e);
        return e->code();
    }
    return -1;
}

} // namespace

TEST_F(ResamplePassesTest, GrayEnlargementByTriangleRounds)
{
    GrayXResampler pass(provide(RgbGrayModel(), 2, {{0, 255}}), 4, KernelTriangle);
    EXPECT_EQ(pullAll(pass, 4)[0], (Bytes{0, 128, 255, 255}));
    EXPECT_EQ(pass.size().width, 4);
    EXPECT_EQ(pass.dataModel().dataModelType(), DataModel::KindGray);
}

// The ring must hold the right rows whatever the source length, including
// sources shorter than the ring, for every kernel.
TEST_F(ResamplePassesTest, VerticalPassesMatchTheDirectSumForEverySize)
{
    const int sizes[][2] = {{1, 5}, {2, 1}, {3, 2}, {3, 11}, {5, 1}, {7, 19}, {20, 3}, {40, 13}, {9, 8}};
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (const auto& s : sizes) {
            const Rows source = randomGray(6, s[0], static_cast<unsigned>(kernel * 100 + s[0]));
            GeneratedRows* input = provide(RgbGrayModel(), 6, source);
            GrayYResampler pass(input, s[1], kernel);
            EXPECT_LE(input->reads_, s[0]);
            EXPECT_EQ(pullAll(pass, 6), verticalReference(source, s[1], kernel))
                << "kernel " << kernel << " " << s[0] << " to " << s[1] << " rows";
            EXPECT_EQ(input->reads_, s[0]);
        }
    }
}

// Random bitonal rows with long runs: the run shortcut must not change any
// column against the plain sum of 255 x weight over the set pixels.
TEST_F(ResamplePassesTest, BitonalColumnsMatchTheSumWithAndWithoutRuns)
{
    const int sizes[][2] = {{200, 37}, {30, 77}, {64, 64}, {9, 2}};
    std::mt19937 rng(7);
    for (const auto& s : sizes) {
        Rows rows;
        for (int y = 0; y < 6; ++y) {
            Bytes row(rowBytes(s[0], DataModel::OneBit));
            int p = 0;
            while (p < s[0]) {
                const int run = 1 + static_cast<int>(rng() % 40);
                const bool set = y == 1 || (y != 0 && rng() % 3 == 0);
                for (int k = 0; k < run && p < s[0]; ++k, ++p)
                    if (set)
                        row[p >> 3] |= static_cast<uint8_t>(0x80 >> (p & 7));
            }
            rows.push_back(row);
        }
        BitonalXResampler pass(provide(BitonalModel(), s[0], rows), s[1], KernelMitchell);
        EXPECT_EQ(pass.dataModel().dataModelType(), DataModel::KindGray);
        const Rows out = pullAll(pass, s[1]);
        for (size_t y = 0; y < rows.size(); ++y) {
            for (int x = 0; x < s[1]; ++x) {
                const ContributionList& list = pass.contributions(x);
                double sum = 0;
                for (int k = 0; k < list.count; ++k)
                    if (bitAt(rows[y].data(), list.first[k].index))
                        sum += list.first[k].weight;
                EXPECT_EQ(out[y][x], clampToByte(0.5 + sum)) << s[0] << " to " << s[1] << " row " << y << " x " << x;
                if (y == 0) {
                    EXPECT_EQ(out[y][x], 0);
                }
            }
        }
    }
    // A row with every pixel set is 255 where the weights sum to 1.
    BitonalXResampler allSet(provide(BitonalModel(), 8, {Bytes(8, 0xff)}), 16, KernelTriangle);
    const Bytes white = pullAll(allSet, 16)[0];
    for (uint8_t v : white)
        EXPECT_EQ(v, 255);
}

TEST_F(ResamplePassesTest, BitonalOutputCarriesTransparencyAndPixelsBecomeGray)
{
    BitonalModel clearBlack;
    clearBlack.setLevel(0, 0);
    BitonalXResampler clear(provide(clearBlack, 8, {Bytes(1)}), 4, KernelBell);
    const RgbGrayModel& model = dynamic_cast<const RgbGrayModel&>(clear.dataModel());
    EXPECT_TRUE(model.isLevelTransparent(0));
    EXPECT_TRUE(model.isLevelOpaque(1));

    BitonalXResampler opaque(provide(BitonalModel(), 8, {Bytes(1)}), 4, KernelBell);
    EXPECT_TRUE(dynamic_cast<const RgbGrayModel&>(opaque.dataModel()).isLevelOpaque(0));
    ImagePixel pixel(DataModel::Bitonal);
    pixel.value()[0] = 1;
    opaque.convertPixel(pixel);
    EXPECT_EQ(pixel.pixelType(), DataModel::Gray);
    EXPECT_EQ(pixel.value()[0], 1);
}

// A dark/bright edge overshoots with Mitchell: sums below 0 and above the
// top store the bounds.
TEST_F(ResamplePassesTest, SixteenBitSamplesStopAtTheirBounds)
{
    struct Case {
        int bits;
        uint16_t high;
    } cases[] = {{16, 65535}, {12, 4095}};
    for (const Case& c : cases) {
        Bytes row;
        for (int x = 0; x < 8; ++x) {
            const uint16_t v = x < 4 ? 0 : c.high;
            row.push_back(static_cast<uint8_t>(v));
            row.push_back(static_cast<uint8_t>(v >> 8));
        }
        const DataModel data(DataModel::UnsignedInteger, DataModel::SixteenBit, c.bits);
        Data16XResampler pass(provide(data, 8, {row}), 32, KernelMitchell);
        const Bytes out = pullAll(pass, 64)[0];
        bool under = false, over = false;
        for (int x = 0; x < 32; ++x) {
            const ContributionList& list = pass.contributions(x);
            double sum = 0.5;
            for (int k = 0; k < list.count; ++k)
                sum += list.first[k].weight * (list.first[k].index < 4 ? 0.0 : c.high);
            under = under || sum < 0;
            over = over || sum > c.high + 1;
            const uint16_t v = sampleAt<uint16_t>(out, x);
            EXPECT_EQ(v, sum < 0 ? 0 : sum > c.high ? c.high : static_cast<uint16_t>(sum)) << "x " << x;
        }
        EXPECT_TRUE(under);
        EXPECT_TRUE(over);
    }

    // 16-bit RGB channels truncate and stop at 0 and 65535 the same way.
    Bytes rgb;
    for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 4; ++c) {
            const uint16_t v = x < 4 ? 0 : 65535;
            rgb.push_back(static_cast<uint8_t>(v));
            rgb.push_back(static_cast<uint8_t>(v >> 8));
        }
    RgbInt16XResampler wide(provide(RgbModel16i(true, 1), 8, {rgb}), 32, KernelMitchell);
    const Bytes out = pullAll(wide, 256)[0];
    // Output 11 sums slightly below 0 and output 18 slightly above 65535.
    EXPECT_EQ(sampleAt<uint16_t>(out, 4 * 11), 0);
    EXPECT_EQ(sampleAt<uint16_t>(out, 4 * 14 + 1), 32767);
    EXPECT_EQ(sampleAt<uint16_t>(out, 4 * 18 + 2), 65535);
}

TEST_F(ResamplePassesTest, FloatSamplesFollowTheVoidRule)
{
    const struct Case {
        std::vector<Contribution> list;
        std::vector<float> values;
        bool voidActive;
        float expected;
    } cases[] = {
        {{{0.5f, 0}, {0.5f, 1}}, {-9999.0f, 10.0f}, true, 10.0f},  // W = 2 Wv: not void
        {{{0.6f, 0}, {0.4f, 1}}, {-9999.0f, 10.0f}, true, -9999.0f},
        {{{0.5f, 0}, {0.5f, 1}}, {-9999.0f, -9999.0f}, true, -9999.0f},
        {{{1.2f, 0}, {-0.2f, 1}}, {0.0f, 10.0f}, false, 0.0f},     // overshoot kept in range
        {{{1.2f, 0}, {-0.2f, 1}}, {10.0f, 0.0f}, false, 10.0f},
        {{{0.5f, 0}, {0.5f, 1}}, {2.0f, 4.0f}, true, 3.0f},
        // The void weight goes to the heaviest valid value (5, not 1).
        {{{0.3f, 0}, {0.2f, 1}, {0.5f, 2}}, {-9999.0f, 1.0f, 5.0f}, true, 0.2f * 1 + 0.5f * 5 + 0.3f * 5},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(float32Sample(c.list.data(), static_cast<int>(c.list.size()), c.values.data(), c.voidActive,
                                      -9999.0),
                        c.expected);

    // Through both passes: a void block stays void, valid data stays valid.
    const DataModel floats(DataModel::Float, DataModel::ThirtyTwoBit, 32);
    Rows image(6, Bytes(6 * 4));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            putSample<float>(image[y].data(), x, x < 3 ? -9999.0f : 7.5f);
    const float voidValue = -9999.0f;
    Float32YResampler tall(new Float32XResampler(provide(floats, 6, image), 12, KernelMitchell, &voidValue), 12,
                           KernelMitchell, &voidValue);
    for (const Bytes& row : pullAll(tall, 48)) {
        EXPECT_EQ(sampleAt<float>(row, 0), -9999.0f);
        EXPECT_EQ(sampleAt<float>(row, 11), 7.5f);
    }
}

TEST_F(ResamplePassesTest, FiveBitPixelsClampAndEndOpaque)
{
    // Packing 1 without alpha bits: through both passes every pixel ends
    // with its alpha bit set, and the channels stay within 0 .. 31.
    Rows image;
    for (int y = 0; y < 4; ++y) {
        Bytes row;
        for (int x = 0; x < 8; ++x) {
            const uint16_t v = x < 4 ? 0 : 0x7fff;
            row.push_back(static_cast<uint8_t>(v));
            row.push_back(static_cast<uint8_t>(v >> 8));
        }
        image.push_back(row);
    }
    Rgb5bYResampler both(new Rgb5bXResampler(provide(RgbModel5b(), 8, image), 24, KernelMitchell, false), 9,
                         KernelMitchell, false);
    for (const Bytes& row : pullAll(both, 48))
        for (int x = 0; x < 24; ++x) {
            const uint16_t v = sampleAt<uint16_t>(row, x);
            EXPECT_TRUE(v & 0x8000);
            if (x < 6) {
                EXPECT_EQ(v & 0x7fff, 0) << x;
            }
            if (x > 14) {
                EXPECT_EQ(v & 0x7fff, 0x7fff) << x;
            }
        }

    // 5-6-5: the middle field stops at 63.
    Bytes row;
    for (int x = 0; x < 8; ++x) {
        const uint16_t v = x < 4 ? 0 : 0xffff;
        row.push_back(static_cast<uint8_t>(v));
        row.push_back(static_cast<uint8_t>(v >> 8));
    }
    Rgb5bXResampler p565(provide(RgbModel5b(false, 1, 2), 8, {row}), 24, KernelMitchell, false);
    const Bytes out = pullAll(p565, 48)[0];
    EXPECT_EQ(sampleAt<uint16_t>(out, 23), 0xffff);
    EXPECT_EQ(sampleAt<uint16_t>(out, 0), 0);

    // A vertical 5-bit pass over any other kind stays unconnected.
    bool deleted = false;
    GeneratedRows* gray = provide(RgbGrayModel(), 2, {{1, 2}}, &deleted);
    {
        Rgb5bYResampler refused(gray, 3, KernelMitchell, false);
        EXPECT_FALSE(refused.isValid());
    }
    EXPECT_FALSE(deleted);
    delete gray;
}

// Half-float values keep their range through both passes (above 1 too),
// and float and 16-bit RGB keep their channel order in a single pass.
TEST_F(ResamplePassesTest, WideRgbPassesKeepRangeAndChannelOrder)
{
    Rows half(3, Bytes(5 * 8));
    for (Bytes& row : half)
        for (int i = 0; i < 20; ++i)
            putSample<Imath::half>(row.data(), i, Imath::half(4.0f));
    RgbHalfYResampler halfBoth(new RgbHalfXResampler(provide(RgbModel16f(), 5, half), 9, KernelTriangle), 7,
                               KernelTriangle);
    for (const Bytes& row : pullAll(halfBoth, 9 * 8))
        for (int i = 0; i < 36; ++i)
            EXPECT_EQ(static_cast<float>(sampleAt<Imath::half>(row, i)), 4.0f) << i;

    Bytes floats(4 * 16);
    for (int x = 0; x < 4; ++x) {
        putSample<float>(floats.data(), 4 * x + 0, 0.25f); // blue
        putSample<float>(floats.data(), 4 * x + 2, 0.75f); // red
        putSample<float>(floats.data(), 4 * x + 3, 1.0f);
    }
    RgbFloatXResampler blueFirst(provide(RgbModel32f(true, 2), 4, {floats}), 7, KernelCubic);
    EXPECT_EQ(blueFirst.dataModel().channelOrder(), 2);
    const Bytes out = pullAll(blueFirst, 7 * 16)[0];
    for (int x = 0; x < 7; ++x) {
        EXPECT_FLOAT_EQ(sampleAt<float>(out, 4 * x + 0), 0.25f);
        EXPECT_FLOAT_EQ(sampleAt<float>(out, 4 * x + 2), 0.75f);
    }

    Bytes words(8 * 4);
    for (int x = 0; x < 4; ++x)
        putSample<uint16_t>(words.data(), 4 * x, 1000);
    RgbInt16YResampler order(provide(RgbModel16i(true, 2), 4, {words, words}), 3, KernelTriangle);
    for (const Bytes& row : pullAll(order, 32)) {
        EXPECT_EQ(sampleAt<uint16_t>(row, 0), 1000);
        EXPECT_EQ(sampleAt<uint16_t>(row, 2), 0);
    }
}

TEST_F(ResamplePassesTest, RgbaChannelsAreEachAveragedAndPalettesConverted)
{
    Bytes row;
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c)
            row.push_back(static_cast<uint8_t>(x < 2 ? 0 : 40 * (c + 1)));
    RgbXResampler pass(provide(RgbModel(), 4, {row}), 2, KernelTriangle, true);
    EXPECT_TRUE(pass.keepsTransparency());
    const Bytes out = pullAll(pass, 8)[0];
    // Output 1 (centre 2): 0.25 x source 1 + 0.5 x source 2 + 0.25 x source 3.
    EXPECT_EQ(Bytes(out.begin() + 4, out.end()), (Bytes{30, 60, 90, 120}));

    RgbXResampler opaque(provide(RgbModel(24), 4, {row}), 2, KernelTriangle, true);
    EXPECT_FALSE(opaque.keepsTransparency());
}

TEST_F(ResamplePassesTest, RefusedInputsAndUnknownKernels)
{
    // 16-bit data cannot be turned into gray: code 1, input not taken.
    bool deleted = false;
    GeneratedRows* data = provide(DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 16), 2, {Bytes(4)},
                                  &deleted);
    EXPECT_EQ(filterCode([&] { GrayXResampler pass(data, 4, KernelMitchell); }), 1);
    EXPECT_EQ(filterCode([&] { GrayYResampler pass(data, 4, KernelMitchell); }), 1);
    EXPECT_FALSE(deleted);
    delete data;

    // Generic 8-bit data is resampled as it is.
    GrayXResampler bytes(provide(DataModel(DataModel::UnsignedInteger, DataModel::EightBit, 8), 2, {{0, 200}}), 3,
                         KernelTriangle);
    EXPECT_EQ(bytes.dataModel().dataModelType(), DataModel::KindGeneric);
    EXPECT_EQ(pullAll(bytes, 3)[0], (Bytes{0, 133, 200}));

    GrayXResampler none(provide(RgbGrayModel(), 2, {{1, 2}}), 4, 9);
    EXPECT_FALSE(none.isValid());
    GrayYResampler noneY(provide(RgbGrayModel(), 2, {{1, 2}}), 4, 0);
    EXPECT_FALSE(noneY.isValid());
    DataBuffer buffer(8);
    std::memset(buffer.data(), 0x5a, 8);
    noneY.getNextRow(buffer);
    EXPECT_EQ(buffer.data()[0], 0x5a);
}

// A skipped row is taken from the input, so the rows after it stay in
// step; the caller's buffer, sized for the narrower output, is not written.
TEST_F(ResamplePassesTest, SkippingARowConsumesItWithoutWritingTheBuffer)
{
    for (int kind = 0; kind < 2; ++kind) {
        Bytes row(8 * 4);
        GeneratedRows* input = provide(RgbModel(), 8, {Bytes(row.size(), 10), Bytes(row.size(), 20), Bytes(row.size(), 30)});
        std::unique_ptr<HorizontalResampler> pass;
        if (kind == 0)
            pass.reset(new RgbXResampler(input, 2, KernelTriangle, false));
        else
            pass.reset(new RgbHalfXResampler(input, 2, KernelTriangle));
        DataBuffer scratch(pass->rowBytes());
        std::memset(scratch.data(), 0x5a, scratch.length());
        pass->skipRow(scratch);
        EXPECT_EQ(scratch.data()[0], 0x5a);
        EXPECT_EQ(pass->rowsRemaining(), 2);
        EXPECT_EQ(input->rowsRemaining(), 2);
        DataBuffer next(pass->rowBytes());
        pass->getNextRow(next);
        if (kind == 0)
            EXPECT_EQ(next.data()[0], 20);
        else
            EXPECT_NEAR(static_cast<float>(sampleAt<Imath::half>(Bytes(next.data(), next.data() + 8), 0)), 20 / 255.0,
                        1e-3);
    }
}

// Over a row composer a horizontal pass skips rows without composing them,
// and the rows after a skip are the right ones.
TEST_F(ResamplePassesTest, SkippingThroughARowComposer)
{
    Image image(new GeneratedRows(RgbGrayModel(), 40, 200,
                                  [](int y, uint8_t* out) { std::memset(out, static_cast<uint8_t>(y), 40); }),
                DataModel::Tile128);
    GrayXResampler pass(image.read(Size(40, 200), Offset(0, 0)), 20, KernelMitchell);
    EXPECT_TRUE(pass.setSkipTarget(pass.input(0)));
    DataBuffer scratch(pass.rowBytes());
    for (int k = 0; k < 130; ++k)
        pass.skipRow(scratch);
    EXPECT_EQ(pass.rowsRemaining(), 70);
    EXPECT_EQ(pullAll(pass, 20)[0], Bytes(20, 130));
}

// The vertical passes clamp like the horizontal ones: a dark/bright edge
// enlarged with Mitchell stops at 0 and at the top of the range.
TEST_F(ResamplePassesTest, VerticalPassesStopAtTheirBounds)
{
    auto column = [](size_t bytes, auto store) {
        Rows rows;
        for (int y = 0; y < 8; ++y) {
            Bytes row(bytes);
            store(row.data(), y >= 4);
            rows.push_back(row);
        }
        return rows;
    };
    const DataModel twelveBits(DataModel::UnsignedInteger, DataModel::SixteenBit, 12);
    Data16YResampler data(provide(twelveBits, 1, column(8, [](uint8_t* r, bool bright) {
                              putSample<uint16_t>(r, 0, bright ? 4095 : 0);
                          })),
                          32, KernelMitchell);
    RgbFloatYResampler floats(provide(RgbModel32f(), 1, column(16, [](uint8_t* r, bool bright) {
                                  for (int c = 0; c < 4; ++c)
                                      putSample<float>(r, c, bright ? 1.0f : 0.0f);
                              })),
                              32, KernelMitchell);
    const Rows d = pullAll(data, 2);
    const Rows f = pullAll(floats, 16);
    // Output 11 sums slightly below 0, output 18 slightly above the top.
    EXPECT_EQ(sampleAt<uint16_t>(d[11], 0), 0);
    EXPECT_EQ(sampleAt<uint16_t>(d[18], 0), 4095);
    EXPECT_EQ(sampleAt<float>(f[11], 0), 0.0f);
    EXPECT_GT(sampleAt<float>(f[18], 0), 1.0f); // float RGB has no upper bound below the float range
    for (const Bytes& row : d)
        EXPECT_LE(sampleAt<uint16_t>(row, 0), 4095);
}
