// Gray rows thresholded back to bitonal rows: strictly above the level,
// transparent levels never set, converted inputs, key pixels carried up.

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/Threshold.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;
using ImbraFilters::Threshold;

// Feeds small hand-made rows to Threshold and compares the packed bits that come out. A row
// provider goes in at construction, the resulting model and row size are read from the filter, and
// pullAll then drains its rows. The first pixel sits in the highest bit of a byte.
class ThresholdTest : public WithSession {};

TEST_F(ThresholdTest, PixelsAboveTheLevelAreSet)
{
    // The ten pixels give 00011101 10, so two bytes hold them although rowBytes reports 8. Both
    // 25s stay clear because they only equal the level.
    const Bytes gray = {0, 24, 25, 26, 255, 100, 25, 26, 200, 1};
    Threshold threshold(rowsOf(RgbGrayModel(), 10, {gray, Bytes(10, 26)}), 25);
    EXPECT_EQ(threshold.dataModel().dataModelType(), DataModel::KindBitonal);
    EXPECT_EQ(threshold.rowBytes(), 8);
    EXPECT_EQ(threshold.rowsRemaining(), 2);
    const auto rows = pullAll(threshold, 2);
    // Pixels 3, 4, 5, 7 and 8 are above 25.
    EXPECT_EQ(rows[0], (Bytes{0x1d, 0x80}));
    EXPECT_EQ(rows[1], (Bytes{0xff, 0xc0}));
    EXPECT_EQ(threshold.rowsRemaining(), 0);
    EXPECT_TRUE(dynamic_cast<const RgbGrayModel&>(threshold.dataModel()).isLevelOpaque(0));
}

TEST_F(ThresholdTest, TransparentLevelsStayUnsetAndMakeBlackTransparent)
{
    RgbGrayModel model;
    model.setLevelTransparent(200);
    // Level 200 is above 10 yet transparent, so it stays clear; 201 and 199 are set and 0 is not,
    // giving 0110 or 0x60.
    Threshold threshold(rowsOf(model, 4, {{200, 201, 199, 0}}), 10);
    EXPECT_EQ(pullAll(threshold, 1)[0], (Bytes{0x60}));
    EXPECT_TRUE(dynamic_cast<const RgbGrayModel&>(threshold.dataModel()).isLevelTransparent(0));
}

TEST_F(ThresholdTest, OtherKindsAreConvertedAndKeyPixelsCarried)
{
    // RGB rows go through gray first: white is above any level.
    Bytes rgb = {255, 255, 255, 255, 0, 0, 0, 255};
    Threshold fromRgb(rowsOf(RgbModel(), 2, {rgb}), 128);
    EXPECT_EQ(pullAll(fromRgb, 1)[0], (Bytes{0x80}));

    Threshold key(rowsOf(RgbGrayModel(), 2, {{0, 0}}), 25);
    ImagePixel bright(DataModel::Gray);
    bright.value()[0] = 200;
    key.convertPixel(bright);
    EXPECT_EQ(bright.pixelType(), DataModel::Bitonal);
    EXPECT_EQ(bright.value()[0], 1);
    ImagePixel dark(DataModel::Gray);
    dark.value()[0] = 25;
    key.convertPixel(dark);
    EXPECT_EQ(dark.value()[0], 0);

    // Generic data cannot become gray: no model, not valid, input kept.
    bool deleted = false;
    // The refusing filter leaves ownership with the caller, so the flag must still be false after
    // the inner scope has destroyed the filter, and the test deletes the rows itself.
    GeneratedRows* data = rowsOf(DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 16), 2, {Bytes(4)},
                                 &deleted);
    {
        Threshold refused(data, 25);
        EXPECT_FALSE(refused.isValid());
        try {
            refused.size();
            ADD_FAILURE() << "a threshold without model answered its size";
        } catch (ImageFilterException* e) {
            ExceptionGuard guard(e);
            EXPECT_EQ(e->code(), 0);
        }
    }
    EXPECT_FALSE(deleted);
    delete data;
}
