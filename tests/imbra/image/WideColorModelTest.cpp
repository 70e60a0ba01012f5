// The wide and packed colour value types: layouts, conversions to 8-bit
// colour and luminance in either channel order.

#include <gtest/gtest.h>

#include "imbra/image/WideColor.h"

using namespace Imbra;

TEST(WideColorModelTest, SixteenBitChannelsScaleTo8BitsInTheirOrder)
{
    // Scaling is by 255 / 65535 with the fraction dropped: 32768 gives 127.5 and so 127, where a
    // plain shift by eight bits would give 128. Order 2 swaps the first and third channels.
    const RgbColor16i c(65535, 0, 32768, 65535);
    EXPECT_EQ(c.toRgbColor(1), RgbColor(255, 0, 127, 255));
    EXPECT_EQ(c.toRgbColor(2), RgbColor(127, 0, 255, 255));
    // Without an alpha argument the colour is opaque. With order 2 the third argument is stored in
    // channel 0, hence the 3 on the next line.
    EXPECT_EQ(RgbColor16i(1, 2, 3).channel(3), 65535);
    EXPECT_EQ(RgbColor16i(1, 2, 3, 4, 2).channel(0), 3);
    EXPECT_EQ(RgbColor16i::fromBits(0x00020001u, 0x00040003u).bits(), 0x0004000300020001ull);
    // 0.299 * 65535 is 19594.97, rounded to 19595. Order 2 finds the same red weight in the third
    // channel.
    EXPECT_EQ(RgbColor16i(65535, 0, 0).luminance(1), 19595);
    EXPECT_EQ(RgbColor16i(0, 0, 65535).luminance(2), 19595);
}

TEST(WideColorModelTest, TenBitFieldsPlaceRedByChannelOrder)
{
    // In order 2 red occupies bits 20 to 29 and alpha the top two bits. Its luminance is 0.299 *
    // 1023 = 305.9, rounded to 306.
    const RgbColor10 red(1023, 0, 0, 3, 2);
    EXPECT_EQ(red.bits(), (1023u << 20) | (3u << 30));
    EXPECT_EQ(red.toRgbColor(2), RgbColor(255, 0, 0, 255));
    EXPECT_EQ(red.luminance(2), 306);
    EXPECT_EQ(RgbColor10(0x7FF, 0, 0, 7).bits(), 0x3FFu | (3u << 30)) << "fields are masked to their width";
}

TEST(WideColorModelTest, FiveBitWordsUnpackByPacking)
{
    struct Case {
        uint16_t word;
        int packing, order;
        RgbColor expected;
    } cases[] = {
        {0x7FFF, 1, 1, RgbColor(255, 255, 255, 0)},
        {0xFFFF, 1, 1, RgbColor(255, 255, 255, 255)},
        {0x801F, 1, 2, RgbColor(0, 0, 255, 255)},
        {0xF800, 2, 1, RgbColor(0, 0, 255, 255)},
        {0x07E0, 2, 1, RgbColor(0, 255, 0, 255)},
        {0x1234, 3, 1, RgbColor(0, 0, 0, 255)},
    };
    // Packing 1 holds three five-bit fields and an alpha bit, packing 2 has a six-bit green and is
    // always opaque, and packing 3, which is not known, gives opaque black.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(RgbColor5b(c.word).toRgbColor(c.packing, c.order), c.expected);
    }
    // Red is full in the low five bits, so the result is 0.299 * 255 = 76.2, cut to 76. The
    // unknown packing 4 yields 0.
    EXPECT_EQ(RgbColor5b(0x801F).luminance(1, 1), 76);
    EXPECT_EQ(RgbColor5b(0x801F).luminance(4, 1), 0);
}

TEST(WideColorModelTest, PackMasksFieldsAndLeavesAnUnknownPackingAlone)
{
    RgbColor5b c(0x1234);
    c.pack(31, 31, 0, 0x100, 1, 1);
    EXPECT_EQ(c.bits(), 0x03FF) << "the low byte of the alpha decides the alpha bit";
    // Both 0x3F values are cut to 0x1F. Order 2 moves red up to bit 10 and leaves blue, here 1, in
    // the lowest bits.
    c.pack(0x3F, 0x3F, 1, 1, 1, 2);
    EXPECT_EQ(c.bits(), 0x8000 | 1 | (0x1F << 5) | (0x1F << 10));
    c.pack(31, 63, 0, 0, 2, 1);
    EXPECT_EQ(c.bits(), 0x07FF);
    // Packing 9 is unknown, so the word from the previous call must survive unchanged.
    c.pack(1, 1, 1, 1, 9, 1);
    EXPECT_EQ(c.bits(), 0x07FF);
}

TEST(WideColorModelTest, FloatAndHalfLuminanceAreTheWeightedSums)
{
    EXPECT_NEAR(RgbColor32f(1, 1, 1).luminance(1), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(RgbColor32f(0.5f, 0.5f, 0.5f).luminance(2), 0.5f);
    // The constructor's order 2 stores blue first, and luminance must be told the same order to
    // give it the weight 0.114.
    EXPECT_FLOAT_EQ(RgbColor32f(0, 0, 1, 1, 2).luminance(2), 0.114f);
    EXPECT_EQ(RgbColor16f(half(1.0f), half(0.0f), half(0.0f)).luminance(RgbColor16f::RedFirst), half(0.299f));
    EXPECT_EQ(RgbColor16f(half(1.0f), half(0.0f), half(0.0f), half(1.0f), RgbColor16f::BlueFirst).channel(2),
              half(1.0f));
}
