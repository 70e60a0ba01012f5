/*
 * Turns half-float pixels into 8-bit display pixels by table lookup. Construction connects the
 * input, through a converter when it is 32-bit float, and then fills three tables with the display
 * value of every possible 16-bit code. Row delivery needs just one lookup per colour channel, a
 * dither offset and a truncation. The setters rebuild the tables at once, so a change made between
 * rows affects the rows still to come.
 */
#include "imbra/filters/ConvertHDRtoDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <Imath/half.h>

#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16f.h"

namespace Imbra {

namespace {

// Holds each multiple of 1/16 from 0 to 0.9375 once, four values per row. Added before truncation,
// it makes 100.3 come out as 101 at 4 of 16 positions and as 100 at the others.
const float kDither[16] = {0.0f,    0.5f,    0.125f,  0.625f,  0.75f,   0.25f,   0.875f,  0.375f,
                           0.1875f, 0.6875f, 0.0625f, 0.5625f, 0.9375f, 0.4375f, 0.8125f, 0.3125f};

// Has slope 1 at x = 0, so it joins the straight part below the knee without a kink. A larger f
// compresses more; f must not be 0.
inline float knee(float x, float f) { return std::log(x * f + 1.0f) / f; }

// Finds the f at which an exposed value of 2^kneeHigh lands on 2^3.5, which the final gamma step
// turns into about 255. The defaults give x = 31 and y = 10.31. No closed form is used: f1 doubles
// until it compresses enough, then 30 halvings narrow the interval. The setter ranges keep
// kneeLowPower at 8 or less, so y stays positive and the doubling ends.
float kneeFactor(float kneeLowPower, float kneeHigh)
{
    const float x = std::pow(2.0f, kneeHigh) - kneeLowPower;
    const float y = std::pow(2.0f, 3.5f) - kneeLowPower;
    float f0 = 0.0f, f1 = 1.0f;
    while (knee(x, f1) > y) {
        f0 = f1;
        f1 = 2.0f * f1;
    }
    for (int i = 0; i < 30; ++i) {
        const float f = (f0 + f1) / 2.0f;
        if (knee(x, f) < y)
            f1 = f;
        else
            f0 = f;
    }
    return (f0 + f1) / 2.0f;
}

struct ToneCurve {
    float m, defog, kl, f;

    float operator()(uint16_t code) const
    {
        if ((code & 0x7C00) == 0x7C00)
            return 0.0f;   // infinity or NaN
        Imath::half h;
        h.setBits(code);
        float x = float(h) - defog;
        // Negative values must become 0 here, because pow of a negative base with a fractional
        // exponent is NaN.
        x = std::max(x, 0.0f) * m;
        if (x > kl)
            x = kl + knee(x - kl, f);
        // With defog and exposure at 0, m is about 5.556, so an input of 0.18 reaches x = 1 and
        // gives 84.66.
        const float y = std::pow(x, 0.4545f) * 84.66f;
        return std::min(std::max(y, 0.0f), 255.0f);
    }
};

} // namespace

ConvertHDRtoDisplay::ConvertHDRtoDisplay(RowProviderInterface* input) : outputOrder_(1) { construct(input); }

ConvertHDRtoDisplay::ConvertHDRtoDisplay(RowProviderInterface* input, int outputChannelOrder)
    : outputOrder_(outputChannelOrder)
{
    construct(input);
}

// Expects outputOrder_ to be set already, since the output model is built from it. The settings
// need their defaults before the tables are built at the end.
void ConvertHDRtoDisplay::construct(RowProviderInterface* input)
{
    exposure_ = 0.0f;
    defog_[0] = defog_[1] = defog_[2] = 0.0f;
    kneeLow_ = 0.0f;
    kneeHigh_ = 5.0f;
    rowCounter_ = 0;
    inputOrder_ = 1;

    const DataModel& given = input->dataModel();
    bool alpha = false;
    bool connected = false;
    if (given.dataModelType() == DataModel::KindRgb16f) {
        // Three 16-bit channels use 48 bits and three 32-bit channels 96, so anything above means
        // an alpha channel.
        alpha = given.bitsUsedPerPixel() > 48;
        connected = connectInput(input);
    } else if (given.dataModelType() == DataModel::KindRgb32f) {
        alpha = given.bitsUsedPerPixel() > 96;
        const RgbModel16f wanted(alpha, given.channelOrder() == 2 ? 2 : 1);
        connected = connectInput(input, wanted);
    }
    // The order of the rows actually delivered: a float input arrives through
    // the float-to-half converter, blue first.
    if (connected)
        inputOrder_ = ImageFilter::input(0)->dataModel().channelOrder() == 2 ? 2 : 1;

    // After a conversion, input is the converter and no longer the caller's provider, so size and
    // row bytes describe the rows really read.
    const Size s = input->size();
    init(s, RgbModel(connected && alpha, outputOrder_ == 2 ? 2 : 1));
    width_ = s.width;
    remaining_ = s.height;
    if (connected)
        inputRow_.resize(input->rowBytes());
    buildTables();
}

// Computes up to 3 x 65536 entries, yet solves for the knee factor just once because the curves
// differ only in defog. A table whose defog equals the first one's is copied.
void ConvertHDRtoDisplay::buildTables()
{
    tables_.resize(3 * 65536);
    const float kl = std::pow(2.0f, kneeLow_);
    const ToneCurve first{std::pow(2.0f, exposure_ + 2.47393f), defog_[0], kl, kneeFactor(kl, kneeHigh_)};
    for (int code = 0; code < 65536; ++code)
        tables_[code] = first(static_cast<uint16_t>(code));
    for (int t = 1; t < 3; ++t) {
        float* table = tables_.data() + t * 65536;
        if (defog_[t] == defog_[0]) {
            std::memcpy(table, tables_.data(), 65536 * sizeof(float));
        } else {
            ToneCurve curve = first;
            curve.defog = defog_[t];
            for (int code = 0; code < 65536; ++code)
                table[code] = curve(static_cast<uint16_t>(code));
        }
    }
}

float ConvertHDRtoDisplay::setExposure(float value)
{
    exposure_ = std::min(std::max(value, -10.0f), 10.0f);
    buildTables();
    return exposure_;
}

float ConvertHDRtoDisplay::setKneeLow(float value)
{
    kneeLow_ = std::min(std::max(value, -3.0f), 3.0f);
    buildTables();
    return kneeLow_;
}

float ConvertHDRtoDisplay::setKneeHigh(float value)
{
    kneeHigh_ = std::min(std::max(value, 3.5f), 7.5f);
    buildTables();
    return kneeHigh_;
}

void ConvertHDRtoDisplay::getNextRow(DataBuffer& row)
{
    input(0)->getNextRow(inputRow_);
    const uint8_t* in = inputRow_.data();
    uint8_t* out = row.data();
    const float* t0 = tables_.data();
    const float* t1 = t0 + 65536;
    const float* t2 = t1 + 65536;
    // The pattern repeats every 4 rows here and every 4 pixels in the loop.
    const float* dither = kDither + 4 * (rowCounter_ % 4);
    // Table 2 serves channel 0 and table 0 channel 2; the output bytes take
    // the colours in the output's channel order.
    const bool sameOrder = inputOrder_ == outputOrder_;
    for (int i = 0; i < width_; ++i) {
        uint16_t ch[4];
        std::memcpy(ch, in + 8 * i, 8);
        const float d = dither[i % 4];
        // Table values end at 255, so the largest sum is 255.9375 and truncation still gives 255.
        // Without that limit the cast could leave the byte's range.
        const uint8_t first = static_cast<uint8_t>(d + t2[ch[0]]);
        const uint8_t third = static_cast<uint8_t>(d + t0[ch[2]]);
        uint8_t* px = out + 4 * i;
        px[0] = sameOrder ? first : third;
        px[1] = static_cast<uint8_t>(d + t1[ch[1]]);
        px[2] = sameOrder ? third : first;
        // Alpha skips tone curve and dither; it is only scaled to a byte.
        Imath::half alpha;
        alpha.setBits(ch[3]);
        px[3] = unitToByte(float(alpha));
    }
    ++rowCounter_;
    --remaining_;
}

} // namespace Imbra
