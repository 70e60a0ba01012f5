// The key-colour mapper folds transparent pixels onto one key value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/filters/KeyColorMapper.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;

namespace {

using KeyColourMapperTest = lumora_test::ScratchSessionTest;

// One row of fixed bytes.
class OneRow : public RowProviderInterface {
public:
    // Keeps its own clone of the model, so later changes to the caller's model do not reach it.
    // The width is passed separately because the byte count does not give it: one byte may hold
    // eight bitonal pixels.
    OneRow(const DataModel& model, std::vector<std::uint8_t> bytes, int width)
        : model_(model.clone()), bytes_(std::move(bytes)), width_(width)
    {
    }
    void getNextRow(DataBuffer& row) override
    {
        // Copies just the given bytes, so the row must be at least that long and any padding after
        // them is left as it was.
        std::memcpy(row.data(), bytes_.data(), bytes_.size());
        --remaining_;
    }
    int rowsRemaining() override { return remaining_; }
    Size size() override { return Size(width_, 1); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

private:
    std::unique_ptr<DataModel> model_;
    std::vector<std::uint8_t> bytes_;
    int width_;
    int remaining_ = 1;
};

// Pulls the single row through a mapper and returns the bytes that hold pixels. The mapper lives
// only for this call, so a test that needs its key colour has to build another one.
std::vector<std::uint8_t> mapped(RowProviderInterface* input)
{
    KeyColorMapper mapper(input);
    DataBuffer row(mapper.rowBytes());
    EXPECT_EQ(mapper.rowsRemaining(), 1);
    mapper.getNextRow(row);
    EXPECT_EQ(mapper.rowsRemaining(), 0);
    const int type = mapper.dataModel().dataType();
    const int width = mapper.size().width;
    // Padding is left out because its content is not defined. Four pixels of 32 bits give 16
    // bytes, and 8 pixels of one bit give (8 + 7) / 8 = 1.
    const int bytes = type == DataModel::ThirtyTwoBit ? 4 * width : type == DataModel::OneBit ? (width + 7) / 8 : width;
    return std::vector<std::uint8_t>(row.data(), row.data() + bytes);
}

TEST_F(KeyColourMapperTest, RgbaPixelsBecomeOpaqueOrTheKey)
{
    RgbModel rgba;
    // One pixel for each rule: partial alpha 128 becomes 255, alpha 0 becomes the key 0, 1, 0, 0,
    // an opaque 0, 1, 0 moves to black so that it cannot be taken for the key, and an ordinary
    // opaque pixel stays.
    const std::vector<std::uint8_t> in = {51, 34, 17, 128, 239, 205, 171, 0, 0, 1, 0, 255, 9, 9, 9, 255};
    const std::vector<std::uint8_t> out = {51, 34, 17, 255, 0, 1, 0, 0, 0, 0, 0, 255, 9, 9, 9, 255};
    EXPECT_EQ(mapped(new OneRow(rgba, in, 4)), out);

    KeyColorMapper mapper(new OneRow(rgba, in, 4));
    const ImagePixel key = mapper.keyColor();
    EXPECT_EQ(key.pixelType(), DataModel::Rgba);
    const std::uint8_t keyBytes[4] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(key.value(), keyBytes, 4), 0);

    RgbModel rgb(24);
    // With 24 bits used, the fourth byte is not alpha, so even the pixels holding 128 or 0 there
    // come back untouched.
    EXPECT_EQ(mapped(new OneRow(rgb, in, 4)), in);
}

TEST_F(KeyColourMapperTest, PaletteAndGrayIndexesOfAlphaZeroMapToTheFirstOfThem)
{
    // All entries have the same colour, so any remapping seen below can come from alpha alone.
    const std::vector<RgbColor> colours(256, RgbColor(0, 0, 0));
    RgbPaletteModel palette(8, 256, colours.data());
    for (int i = 0; i < 256; ++i)
        palette.setEntryAlpha(i, 255);
    {
        KeyColorMapper opaque(new OneRow(palette, {3, 7}, 2));
        DataBuffer row(opaque.rowBytes());
        opaque.getNextRow(row);
        // Without an entry of alpha 0 there is nothing to fold, and the indexes pass as they are.
        EXPECT_EQ(row.data()[0], 3);
        EXPECT_EQ(row.data()[1], 7);
    }
    palette.setEntryAlpha(3, 0);
    palette.setEntryAlpha(7, 0);
    // Entries 3 and 7 are transparent and the lower one is the key, so 7 becomes 3, 3 stays, and
    // the opaque 5 and 255 are kept.
    EXPECT_EQ(mapped(new OneRow(palette, {7, 3, 5, 255}, 4)), (std::vector<std::uint8_t>{3, 3, 5, 255}));
    KeyColorMapper mapper(new OneRow(palette, {0}, 1));
    EXPECT_EQ(mapper.keyColor().value()[0], 3);
    EXPECT_EQ(mapper.keyColor().pixelType(), DataModel::PalettedRgb);

    RgbGrayModel gray;
    gray.setLevel(20, 0);
    gray.setLevel(40, 0);
    KeyColorMapper grayMapper(new OneRow(gray, {40}, 1));
    ImagePixel level(DataModel::Gray);
    level.value()[0] = 40;
    grayMapper.convertPixel(level);
    // The gray key is likewise the lower of the two marked levels, so 40 becomes 20.
    EXPECT_EQ(level.value()[0], 20);
    ImagePixel bit(DataModel::Bitonal);
    bit.value()[0] = 40;
    grayMapper.convertPixel(bit);
    // The same byte in a bitonal pixel is left alone: the pixel's own type must match before the
    // mapping applies.
    EXPECT_EQ(bit.value()[0], 40);
}

TEST_F(KeyColourMapperTest, ConvertedRgbaPixelsFollowTheRowRules)
{
    RgbModel rgba;
    KeyColorMapper mapper(new OneRow(rgba, {0, 0, 0, 0}, 1));
    ImagePixel clear(DataModel::Rgba);
    const std::uint8_t transparent[4] = {200, 100, 50, 0};
    std::memcpy(clear.value(), transparent, 4);
    mapper.convertPixel(clear);
    // The colour 200, 100, 50 is lost on purpose, as all transparent pixels must compare equal to
    // the key.
    EXPECT_TRUE(clear == mapper.keyColor());
    ImagePixel nearKey(DataModel::Rgba);
    const std::uint8_t opaqueKey[4] = {0, 1, 0, 255};
    std::memcpy(nearKey.value(), opaqueKey, 4);
    mapper.convertPixel(nearKey);
    // An opaque pixel with the key's colour gives up its green of 1 and keeps alpha 255, just as
    // in a row.
    EXPECT_EQ(nearKey.value()[1], 0);
    EXPECT_EQ(nearKey.value()[3], 255);
}

TEST_F(KeyColourMapperTest, ModelsWithoutTransparencyPassUnchanged)
{
    BitonalModel bitonal;
    EXPECT_EQ(mapped(new OneRow(bitonal, {0xA5}, 8)), (std::vector<std::uint8_t>{0xA5}));
}

} // namespace
