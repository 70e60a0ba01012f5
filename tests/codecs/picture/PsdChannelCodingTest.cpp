/*
 * Checks PackBits and zip coding of channel data, the prediction step, and the blend mode
 * arithmetic on small inputs with known results. decode() and encode() wrap the raw-pointer
 * PackBits functions in byte vectors, so tests can compare whole results and chain the two for
 * round trips. The blend tests call the key table, the colour conversions and the compositing
 * directly on plain arrays, so no PSD file is needed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/picture/psd/PsdBlendMode.h"
#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdDocument.h"

using namespace PsdChannelCoding;

namespace {

using Bytes = std::vector<unsigned char>;

// outLength is the room offered to the decoder; the result is cut to what was produced. The number
// of input bytes used goes to consumed if the caller asks for it.
Bytes decode(const Bytes& in, size_t outLength, size_t* consumed = nullptr)
{
    // A filler other than 0 makes a byte that was counted as produced but never written stand out.
    Bytes out(outLength, 0xEE);
    size_t used = 0, produced = 0;
    packBitsDecode(in.data(), in.size(), out.data(), out.size(), used, produced);
    out.resize(produced);
    if (consumed)
        *consumed = used;
    return out;
}

// The room of twice the input plus 2 exceeds what headers and padding add. A negative result
// becomes an empty vector, so the round trip test asserts that its packed rows are not empty.
Bytes encode(const Bytes& in)
{
    Bytes out(2 * in.size() + 2);
    const int n = packBitsEncode(in.data(), int(in.size()), out.data(), int(out.size()));
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

TEST(PsdPackBitsTest, DecodesEachKindOfHeader)
{
    // 128 is skipped, 255 repeats the next byte twice, 0 copies one byte.
    EXPECT_EQ(decode({128, 255, 7, 0, 9}, 16), (Bytes{7, 7, 9}));
    EXPECT_EQ(decode({2, 1, 2, 3}, 200), (Bytes{1, 2, 3}));
    // A header h above 128 repeats the next byte 257 - h times, so 0x81 (129) gives 128 copies,
    // the longest run there is.
    EXPECT_EQ(decode({0x81, 5}, 200), Bytes(128, 5));
}

TEST(PsdPackBitsTest, StaysWithinInputAndOutput)
{
    // In the third case two of four literal bytes fit, yet all 5 input bytes count as consumed.
    // The position thus stays on a header and never lands inside a literal.
    struct Case {
        Bytes in;
        size_t room;
        Bytes out;
        size_t consumed;
    } cases[] = {
        {{0x81, 5}, 3, {5, 5, 5}, 2},        // a run longer than the plane
        {{4, 1, 2}, 10, {1, 2}, 3},          // a literal longer than the input
        {{3, 1, 2, 3, 4}, 2, {1, 2}, 5},     // a literal longer than the plane
        {{0xFE}, 10, {}, 1},                 // a run without its byte
        {{}, 10, {}, 0},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        EXPECT_EQ(decode(c.in, c.room, &consumed), c.out);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(PsdPackBitsTest, EncodesRunsLiteralsAndFolds)
{
    // A run of two between literal bytes joins the literal; the odd length
    // is padded with the no-op header.
    EXPECT_EQ(encode({1, 2, 2, 3}), (Bytes{3, 1, 2, 2, 3, 128}));
    // Runs beyond 128 are split.
    EXPECT_EQ(encode(Bytes(130, 9)), (Bytes{129, 9, 255, 9}));
    // 254 means three copies. The result already has an even length, so no padding follows.
    EXPECT_EQ(encode({4, 4, 4}), (Bytes{254, 4}));
    EXPECT_EQ(encode({}), Bytes{});
    unsigned char out[1];
    const unsigned char in[] = {1, 2, 3};
    // A literal of three bytes needs four with its header, so room for one gives -1 instead of a
    // shortened row.
    EXPECT_EQ(packBitsEncode(in, 3, out, 1), -1);
}

TEST(PsdPackBitsTest, EncodedRowsDecodeToThemselves)
{
    // The lengths lie around the limit of 128 for one header: 129 and 257 leave a single byte over
    // after full runs.
    std::vector<Bytes> rows = {{0}, Bytes(128, 1), Bytes(129, 2), Bytes(257, 3)};
    Bytes literal, mixed;
    for (int k = 0; k < 300; ++k) {
        // Neighbours always differ by 7, so there is no run, and 300 bytes need more than two
        // literals.
        literal.push_back(static_cast<unsigned char>(k * 7));
        // Mixes short runs into literals; the row starts 4, 4, 2, 3, 4, 5.
        mixed.push_back(static_cast<unsigned char>((k / 3) % 2 ? k : (k % 5 < 2 ? 4 : k)));
    }
    rows.push_back(literal);
    rows.push_back(mixed);
    for (const Bytes& row : rows) {
        const Bytes packed = encode(row);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed.size() % 2, 0u);
        EXPECT_EQ(decode(packed, row.size()), row);
    }
}

TEST(PsdZipTest, InflatesIntoThePlaneOnly)
{
    Bytes plane(1000);
    for (size_t k = 0; k < plane.size(); ++k)
        plane[k] = static_cast<unsigned char>(k * 13);
    const Bytes packed = deflateBytes(plane.data(), plane.size());
    ASSERT_FALSE(packed.empty());

    Bytes whole(1000);
    EXPECT_TRUE(inflateInto(packed.data(), packed.size(), whole.data(), whole.size()));
    EXPECT_EQ(whole, plane);

    // A plane smaller than the data is filled and no more (ASan guards the end).
    Bytes part(100);
    EXPECT_TRUE(inflateInto(packed.data(), packed.size(), part.data(), part.size()));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plane.begin()));

    // A cut stream leaves what it gave; garbage is refused.
    Bytes cut(1000, 0);
    // The result is not checked here, only that bytes from before the cut have arrived.
    inflateInto(packed.data(), packed.size() / 2, cut.data(), cut.size());
    EXPECT_EQ(cut[0], plane[0]);
    // A zlib stream has 8, for deflate, in the low half of its first byte. 0x55 has 5 there, so
    // the header is already refused.
    const Bytes garbage(64, 0x55);
    EXPECT_FALSE(inflateInto(garbage.data(), garbage.size(), cut.data(), cut.size()));
}

TEST(PsdZipTest, PredictionWrapsAndInverts)
{
    Bytes eight = {250, 10, 0, 1, 255, 3};
    Bytes predicted = eight;
    // Each sample becomes the difference from its left neighbour modulo 256, and each row of three
    // starts afresh: 10 - 250 gives 16, 0 - 10 gives 246, and the 1 that opens the second row
    // stays.
    applyPrediction(predicted.data(), predicted.size(), 3, 1);
    EXPECT_EQ(predicted, (Bytes{250, 16, 246, 1, 254, 4}));
    undoPrediction(predicted.data(), predicted.size(), 3, 1);
    EXPECT_EQ(predicted, eight);

    std::vector<uint16_t> samples = {65535, 2, 100, 7};
    Bytes sixteen(reinterpret_cast<unsigned char*>(samples.data()),
                  reinterpret_cast<unsigned char*>(samples.data()) + 8);
    // With two bytes per sample the difference is taken between whole 16-bit values in host order,
    // not byte by byte.
    applyPrediction(sixteen.data(), sixteen.size(), 4, 2);
    uint16_t second;
    std::memcpy(&second, sixteen.data() + 2, 2);
    EXPECT_EQ(second, 3); // 2 - 65535 modulo 65536
    undoPrediction(sixteen.data(), sixteen.size(), 4, 2);
    EXPECT_EQ(std::memcmp(sixteen.data(), samples.data(), 8), 0);
}

TEST(PsdBlendModeTest, KeysAndIds)
{
    EXPECT_EQ(PsdBlendMode::idToKey(3), PsdBlendMode::key("diff"));
    EXPECT_EQ(PsdBlendMode::keyToId(PsdBlendMode::key("diff")), 3);
    // An unknown key gives 23, one past the ids that convert both ways, and an id outside that
    // range turns into "norm".
    EXPECT_EQ(PsdBlendMode::keyToId(PsdBlendMode::key("zzzz")), 23);
    EXPECT_EQ(PsdBlendMode::idToKey(23), PsdBlendMode::key("norm"));
    EXPECT_EQ(PsdBlendMode::idToKey(-1), PsdBlendMode::key("norm"));
    // A key is its four characters as one big-endian number, with 'n' (0x6E) in the highest byte.
    EXPECT_EQ(PsdBlendMode::key("norm"), 0x6E6F726Du);
    for (int id = 0; id < 23; ++id)
        EXPECT_EQ(PsdBlendMode::keyToId(PsdBlendMode::idToKey(id)), id);
}

TEST(PsdBlendModeTest, HslConversions)
{
    double h, s, l;
    rgbToHsl(255, 0, 0, h, s, l);
    EXPECT_DOUBLE_EQ(h, 0.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    rgbToHsl(0, 0, 255, h, s, l);
    EXPECT_NEAR(h, 2.0 / 3, 1e-12);
    rgbToHsl(128, 128, 128, h, s, l);
    // Grey has no hue, so hue and saturation are set to exactly 0.
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_NEAR(l, 128 / 255.0, 1e-12);
    // Light colours take the second saturation formula.
    rgbToHsl(255, 200, 200, h, s, l);
    // The largest component is 1 and the smallest 200 / 255, so both difference and divisor are 55
    // / 255 and the saturation is 1.
    EXPECT_NEAR(s, (55 / 255.0) / (2 - 1 - 200 / 255.0), 1e-12);

    const unsigned char colours[][3] = {{255, 0, 0}, {12, 200, 99}, {255, 255, 255}, {0, 0, 0}, {77, 10, 240},
                                        {128, 128, 128}, {250, 251, 3}};
    for (const auto& c : colours) {
        unsigned char r, g, b;
        rgbToHsl(c[0], c[1], c[2], h, s, l);
        hslToRgb(h, s, l, r, g, b);
        EXPECT_EQ(r, c[0]);
        EXPECT_EQ(g, c[1]);
        EXPECT_EQ(b, c[2]);
    }
}

TEST(PsdBlendModeTest, CompositeLayerBlendsWithinTheRectangle)
{
    // The layer holds 200 and the plane 100. At opacity 128 the result is 100 + 12800 / 255 = 150
    // in integer division, Multiply gives 78 and Screen 222, and a mask of 0 leaves 100.
    struct Case {
        int blendId;
        int opacity;
        unsigned char mask;
        unsigned char expected;
    } cases[] = {
        {PsdBlendMode::Normal, 255, 255, 200},
        {PsdBlendMode::Normal, 128, 255, 100 + 100 * 128 / 255},
        {PsdBlendMode::Normal, 255, 0, 100},
        {PsdBlendMode::Multiply, 255, 255, 200 * 100 / 255},
        {PsdBlendMode::Screen, 255, 255, 255 - 55 * 155 / 255},
        {PsdBlendMode::Difference, 255, 255, 100},
        {PsdBlendMode::Darken, 255, 255, 100},
        {PsdBlendMode::Lighten, 255, 255, 200},
        {PsdBlendMode::Luminosity, 255, 255, 200}, // grey on grey: the source's lightness
        {PsdBlendMode::Dissolve, 255, 255, 200},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> dst[3], src[3];
        for (int k = 0; k < 3; ++k) {
            dst[k].assign(16, 100);
            src[k].assign(9, 200);
        }
        const std::vector<unsigned char> mask(9, c.mask);
        const unsigned char* const sources[3] = {src[0].data(), src[1].data(), src[2].data()};
        unsigned char* const destinations[3] = {dst[0].data(), dst[1].data(), dst[2].data()};
        // A 3 x 3 layer at (2, 2) on a 4 x 4 plane: only 2 x 2 of it lands.
        PsdDocument::compositeLayer(sources, destinations, 4, 4, 2, 2, 5, 5, c.opacity, mask.data(), c.blendId);
        for (int k = 0; k < 3; ++k) {
            // (2, 2) and (3, 3) are the first and last pixels covered, and (1, 1) lies just
            // outside. Checking all three catches an offset into the layer that is wrong by one.
            EXPECT_EQ(dst[k][2 * 4 + 2], c.expected) << "blend " << c.blendId;
            EXPECT_EQ(dst[k][3 * 4 + 3], c.expected) << "blend " << c.blendId;
            EXPECT_EQ(dst[k][1 * 4 + 1], 100) << "blend " << c.blendId;
        }
    }
}

TEST(PsdBlendModeTest, HueTakesTheSourceHue)
{
    const unsigned char red[3] = {200, 0, 0}, blue[3] = {0, 0, 200};
    unsigned char out[3];
    // Both colours have the same saturation and lightness, so taking just the hue from red must
    // turn blue into exactly that red.
    PsdBlendMode::blend(PsdBlendMode::Hue, red, blue, out);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

} // namespace
