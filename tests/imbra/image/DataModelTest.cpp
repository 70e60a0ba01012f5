/*
 * Checks the pixel description shared by the image code, the row and tile size helpers derived
 * from it, and the small pixel and colour value types. A model's container type decides bits per
 * pixel, default tile and accepted tiles, while kind, sample format and bits used are stored
 * beside it. Most tests walk tables of plain numbers cast to the enumerations, so that values
 * outside the valid range are covered too. Refusals are compared by message text through one
 * helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/ImagePixel.h"

using namespace Imbra;

namespace {

// Runs f and returns the message of the exception it throws. Exceptions travel as pointers; the
// text is copied into the result before the guard leaves scope. An exception without text gives an
// empty string, and the marker for no throw matches none of the expected messages, so a missing
// refusal fails the comparison.
template <class F>
std::string thrownMessage(F f)
{
    try {
        f();
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        return std::string(e->message().data() ? reinterpret_cast<const char*>(e->message().data()) : "");
    }
    return "<nothing thrown>";
}

// Expected properties of one container type. Tile sizes are the numbers 0 to 4, which stand for
// sides of 64 to 1024 pixels.
struct DataTypeCase {
    int dataType;
    int bits;
    int defaultTile;
    std::vector<int> validTiles;
};

} // namespace

TEST(DataModel, DataTypesGiveBitsDefaultAndValidTileSizes)
{
    const DataTypeCase cases[] = {
        {0, 1, 3, {3, 4}},       {1, 8, 2, {1, 2, 3, 4}},  {2, 16, 2, {1, 2, 3}},
        {3, 32, 2, {0, 1, 2, 3, 4}}, {4, 64, 1, {0, 1, 2}}, {5, 128, 0, {0, 1}},
    };
    for (const DataTypeCase& c : cases) {
        SCOPED_TRACE(c.dataType);
        // Bits used is 1 for all the types, which shows that bitsPerPixel() follows the container
        // and not this argument.
        DataModel model(DataModel::UnsignedInteger, static_cast<DataModel::DataType>(c.dataType), 1);
        EXPECT_EQ(c.bits, model.bitsPerPixel());
        EXPECT_EQ(c.bits, bitsPerPixelOf(c.dataType));
        EXPECT_EQ(c.defaultTile, model.defaultTileSize());
        EXPECT_EQ(c.dataType, model.pixelType());
        // Runs past both ends of the valid range 0 to 4, so that sizes such as -1 and 5 are seen
        // to be refused.
        for (int size = -1; size <= 7; ++size) {
            const bool listed = std::find(c.validTiles.begin(), c.validTiles.end(), size) != c.validTiles.end();
            EXPECT_EQ(listed, model.isValidTileSize(size)) << "tile size " << size;
        }
    }
    // A type number beyond the table falls back to 8 bits and Data8, yet accepts no tile size, not
    // even those of the real 8-bit type.
    DataModel odd(DataModel::UnsignedInteger, static_cast<DataModel::DataType>(6), 8);
    EXPECT_EQ(8, odd.bitsPerPixel());
    EXPECT_EQ(DataModel::Data8, odd.pixelType());
    for (int size = 0; size <= 6; ++size)
        EXPECT_FALSE(odd.isValidTileSize(size));
}

TEST(DataModel, GenericModelReportsWhatItWasGiven)
{
    DataModel model(DataModel::UnsignedInteger, DataModel::SixteenBit, 12);
    EXPECT_EQ(DataModel::KindGeneric, model.dataModelType());
    EXPECT_EQ(DataModel::Data16, model.pixelType());
    EXPECT_EQ(16, model.bitsPerPixel());
    EXPECT_EQ(12, model.bitsUsedPerPixel());
    EXPECT_EQ(DataModel::UnsignedInteger, model.sampleFormat());
    EXPECT_EQ(0, model.packing());
    EXPECT_EQ(0, model.channelOrder());
    EXPECT_TRUE(model.isDataType(DataModel::SixteenBit));
    EXPECT_FALSE(model.isDataType(DataModel::EightBit));

    // With the last argument left out, bits used becomes the full container width, here 16.
    DataModel full(DataModel::KindGray16i, DataModel::SignedInteger, DataModel::SixteenBit);
    EXPECT_EQ(16, full.bitsUsedPerPixel());
    EXPECT_EQ(DataModel::KindGray16i, full.dataModelType());
}

TEST(DataModel, EqualityComparesKindContainerAndBitsUsedOnly)
{
    // a and b differ only in sample format, which equality ignores. c differs in bits used, d in
    // container, and the last pair only in kind; each of these makes the models unequal.
    const DataModel a(DataModel::UnsignedInteger, DataModel::SixteenBit, 12);
    const DataModel b(DataModel::SignedInteger, DataModel::SixteenBit, 12);
    const DataModel c(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    const DataModel d(DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, 12);
    const DataModel rgba(DataModel::KindRgb, DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, 32);
    const DataModel rgb10(DataModel::KindRgb10, DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, 32);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a != d);
    EXPECT_TRUE(rgba != rgb10);
    EXPECT_FALSE(rgba == rgb10);
}

TEST(DataModel, CloneIsAnEqualDistinctObject)
{
    const DataModel model(DataModel::KindGray32f, DataModel::Float, DataModel::ThirtyTwoBit, 32);
    // clone() hands over a new object that the caller must delete.
    std::unique_ptr<DataModel> copy(model.clone());
    EXPECT_NE(&model, copy.get());
    EXPECT_TRUE(*copy == model);
    // Checked separately because equality would not notice a lost sample format.
    EXPECT_EQ(DataModel::Float, copy->sampleFormat());
    EXPECT_EQ(model.defaultTileSize(), copy->defaultTileSize());
}

// The copy operations compile but throw, so passing a model by value fails at run time; clone() is
// the way to duplicate one.
TEST(DataModel, DefaultConstructionAndCopyingAreRefused)
{
    EXPECT_EQ("Unsupported Constructor", thrownMessage([] { DataModel model; }));
    const DataModel model(DataModel::UnsignedInteger, DataModel::EightBit, 8);
    EXPECT_EQ("Unsupported Constructor", thrownMessage([&] { DataModel copy(model); }));
    DataModel other(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    EXPECT_EQ("Unsupported Constructor", thrownMessage([&] { other = model; }));
}

// Pixels are rounded up to whole bytes and then to a multiple of 8: 65 one-bit pixels take 9
// bytes, so 16, while three 128-bit pixels take 48 and need no padding. Unknown types and zero
// width give 0 rather than an exception.
TEST(DataModel, RowBytesArePaddedToEightBytes)
{
    const struct {
        int width, dataType, bytes;
    } cases[] = {
        {13, 0, 8}, {64, 0, 8}, {65, 0, 16}, {9, 1, 16}, {8, 1, 8}, {3, 2, 8},  {5, 2, 16},
        {3, 3, 16}, {2, 3, 8},  {3, 4, 24},  {3, 5, 48}, {3, 6, 0}, {3, -1, 0}, {0, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, rowBytes(c.width, c.dataType)) << c.width << " pixels of type " << c.dataType;
}

TEST(DataModel, RowBytesRefuseRowsThatDoNotFit)
{
    // The widest 128-bit row that fits and the first that does not.
    EXPECT_EQ(INT_MAX - 15, rowBytes((INT_MAX - 7) / 16, DataModel::OneTwentyEightBit));
    // 134,217,728 pixels of 16 bytes are exactly 2^31 bytes, one more than an int holds.
    EXPECT_EQ("Row too wide", thrownMessage([] { rowBytes(INT_MAX / 16 + 1, DataModel::OneTwentyEightBit); }));
    // The bytes alone would fit; rounding 2,147,483,647 up to a multiple of 8 is what goes over.
    EXPECT_EQ("Row too wide", thrownMessage([] { rowBytes(INT_MAX, DataModel::EightBit); }));
    // 536,870,911 times 8 would wrap to -8 in 32-bit arithmetic, so the check has to come before
    // such a product is trusted.
    EXPECT_EQ("Row too wide", thrownMessage([] { rowBytes(INT_MAX / 4, DataModel::SixtyFourBit); }));
    // The widest one-bit row fits easily, at 2^28 bytes, provided the rounding up to bytes does
    // not itself overflow.
    EXPECT_EQ(268435456, rowBytes(INT_MAX, DataModel::OneBit));
    EXPECT_EQ("Negative row width", thrownMessage([] { rowBytes(-1, DataModel::EightBit); }));
}

TEST(DataModel, TileSizePixelsAndRgbKinds)
{
    const int sides[] = {64, 128, 256, 512, 1024};
    for (int size = 0; size < 5; ++size) {
        int w = 0, h = 0;
        tileSizePixels(size, w, h);
        EXPECT_EQ(sides[size], w);
        EXPECT_EQ(sides[size], h);
    }
    // Sizes outside 0 to 4 leave both outputs untouched, so callers must initialise them; 7 and 9
    // are just recognisable values.
    int w = 7, h = 9;
    tileSizePixels(5, w, h);
    tileSizePixels(-1, w, h);
    EXPECT_EQ(7, w);
    EXPECT_EQ(9, h);

    for (int kind = -1; kind <= 13; ++kind) {
        const bool rgb = kind == 1 || kind == 5 || kind == 7 || kind == 8 || kind == 9;
        EXPECT_EQ(rgb, isRgbModelType(kind)) << kind;
    }
}

TEST(ImagePixel, ClearZeroesTheBytesTheTypeUses)
{
    const struct {
        int type;
        int bytes; // -1: left unchanged
    } cases[] = {{0, 1}, {1, 1}, {6, 1}, {7, 1}, {8, 1}, {2, 2}, {3, 4}, {9, 4},
                 {4, 8}, {5, 16}, {11, -1}, {12, -1}, {13, -1}, {10, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new pixel has all sixteen bytes zero, even for types whose clear() changes nothing.
        ImagePixel pixel(c.type);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(0, pixel.value()[i]);
        // Distinct non-zero bytes make any zero found later the work of clear(). For type 2, bytes
        // 0 and 1 become 0 and byte 2 still holds 3.
        for (int i = 0; i < 16; ++i)
            pixel.value()[i] = static_cast<uint8_t>(i + 1);
        pixel.clear();
        const int cleared = c.bytes < 0 ? 0 : c.bytes;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(i < cleared ? 0 : i + 1, pixel.value()[i]) << "byte " << i;
    }
}

TEST(ImagePixel, EqualityUsesTypeAndAllSixteenBytes)
{
    ImagePixel a(DataModel::Gray), b(DataModel::Gray), c(DataModel::Data8);
    a.value()[0] = b.value()[0] = c.value()[0] = 42;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c); // same bytes, other type
    // valueEquals() leaves the type out but still compares all sixteen bytes, as the check on byte
    // 5 below shows.
    EXPECT_TRUE(a.valueEquals(c));
    b.value()[5] = 1;    // beyond the byte gray uses
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a.valueEquals(b));
    // Has to reset byte 5 as well, or the two pixels would still differ.
    b.zeroValue();
    a.value()[0] = 0;
    EXPECT_TRUE(a == b);
    ImagePixel copy = c;
    EXPECT_TRUE(copy == c);
}

TEST(RgbColor, BytesFollowTheChannelOrder)
{
    const auto bytes = [](const RgbColor& c) {
        return std::vector<int>{c.byte(0), c.byte(1), c.byte(2), c.byte(3)};
    };
    // The last argument is the channel order: 1 stores red first, 2 and 0 store blue first, and
    // alpha stays in byte 3. Left out, alpha is 255 and red comes first.
    EXPECT_EQ((std::vector<int>{10, 20, 30, 255}), bytes(RgbColor(10, 20, 30, 255, 1)));
    EXPECT_EQ((std::vector<int>{30, 20, 10, 255}), bytes(RgbColor(10, 20, 30, 255, 2)));
    EXPECT_EQ((std::vector<int>{30, 20, 10, 7}), bytes(RgbColor(10, 20, 30, 7, 0)));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 255}), bytes(RgbColor(1, 2, 3)));
    // Components are cut to their low byte, not clamped: 0x1234 gives 0x34, -1 gives 0xff and 256
    // gives 0.
    EXPECT_EQ((std::vector<int>{0x34, 0x02, 0xff, 0x00}), bytes(RgbColor(0x1234, 0x102, -1, 256)));

    RgbColor c(1, 2, 3, 4);
    EXPECT_EQ(4, c.alpha());
    EXPECT_TRUE(c.isNonZero());
    RgbColor d;
    // value() packs all four bytes, so it alone is enough to rebuild an equal colour.
    d.setValue(c.value());
    EXPECT_TRUE(d == c);
    d.setByte(3, 9);
    EXPECT_TRUE(d != c);
    d.clear();
    EXPECT_FALSE(d.isNonZero());
    EXPECT_EQ(0, d.value());
}
