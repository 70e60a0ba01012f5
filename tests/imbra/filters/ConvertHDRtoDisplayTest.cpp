// Tone mapping of half and float RGB for display: the tables, the setters'
// ranges, the dither, the colour placement and inputs it cannot take.

#include <cmath>
#include <typeindex>

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ConvertHDRtoDisplay.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel32f.h"
#include "tests/imbra/image/ColorModelTestSupport.h"

using namespace Imbra;
using namespace ColorModelTest;

// Pulls small in-memory half, float and gray rows through ConvertHDRtoDisplay and compares the
// resulting display bytes, or the tone tables themselves, with worked values. The tables are read
// by half bit pattern, so most expectations start from code(), which turns a float into such an
// index. Row tests then add a repeating 4 by 4 dither to the table value and cut the sum to an
// integer. A connected input belongs to the filter, while one that it refuses stays with the test,
// which must delete it.
class ConvertHDRtoDisplayTest : public ColorModelTest::WithSession {};

namespace {

// Rounds to the nearest half and returns its 16 bits, which is the index that tableEntry takes.
// 1.0f, for example, becomes 0x3C00.
int code(float value) { return Imath::half(value).bits(); }

} // namespace

TEST_F(ConvertHDRtoDisplayTest, DefaultTablesFollowTheToneCurve)
{
    // The provider holds a single empty row, which is enough because this test reads tables and
    // pulls no row.
    ConvertHDRtoDisplay hdr(new MemoryRowProvider(RgbModel16f(), 1, {Bytes()}));
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(hdr.tableEntry(t, code(0.0f)), 0.0f);
        EXPECT_NEAR(hdr.tableEntry(t, code(0.18f)), 84.67f, 0.05f);
        EXPECT_NEAR(hdr.tableEntry(t, code(1.0f)), 164.36f, 0.1f);
        EXPECT_EQ(hdr.tableEntry(t, code(-1.0f)), 0.0f);
        EXPECT_EQ(hdr.tableEntry(t, 0x7C00), 0.0f) << "infinity";
        EXPECT_EQ(hdr.tableEntry(t, 0xFC00), 0.0f) << "minus infinity";
        EXPECT_EQ(hdr.tableEntry(t, 0x7E00), 0.0f) << "NaN";
        // 65504 is the largest finite half, so this checks the top of the curve against the limit
        // of a byte.
        EXPECT_LE(hdr.tableEntry(t, code(65504.0f)), 255.0f);
    }
}

TEST_F(ConvertHDRtoDisplayTest, SettersClampAndRebuild)
{
    ConvertHDRtoDisplay hdr(new MemoryRowProvider(RgbModel16f(), 1, {Bytes()}));
    const float before = hdr.tableEntry(0, code(0.18f));
    // Setters return the value really stored, not the one passed: 12 comes back as 10. A caller
    // that needs the effective setting must use the result or the getter.
    EXPECT_EQ(hdr.setExposure(12.0f), 10.0f);
    EXPECT_EQ(hdr.exposure(), 10.0f);
    // A changed entry shows that the setter rebuilt the table at once, with no row pulled in
    // between.
    EXPECT_GT(hdr.tableEntry(0, code(0.18f)), before);
    EXPECT_EQ(hdr.setKneeHigh(3.0f), 3.5f);
    EXPECT_EQ(hdr.setKneeLow(-4.0f), -3.0f);
    EXPECT_EQ(hdr.kneeLow(), -3.0f);
    // A value inside the range comes back unchanged, even when it is negative.
    EXPECT_EQ(hdr.setExposure(-0.5f), -0.5f);
}

TEST_F(ConvertHDRtoDisplayTest, RowsOfAFlatImageDifferByTheDitherOnly)
{
    const Bytes pixel = f16({0.18f, 0.18f, 0.18f, 1.0f});
    Bytes row;
    for (int i = 0; i < 4; ++i)
        row.insert(row.end(), pixel.begin(), pixel.end());
    // Five rows are one more than the dither has, so the last row must use the first dither row
    // again.
    ConvertHDRtoDisplay hdr(new MemoryRowProvider(RgbModel16f(), 4, {row, row, row, row, row}));
    const float dither[4][4] = {{0, 0.5f, 0.125f, 0.625f},
                                {0.75f, 0.25f, 0.875f, 0.375f},
                                {0.1875f, 0.6875f, 0.0625f, 0.5625f},
                                {0.9375f, 0.4375f, 0.8125f, 0.3125f}};
    // The expected bytes use the filter's own entry, not a rounded 84.67. The dither step 0.3125
    // brings the sum to about 84.98, so the small tolerance allowed for the table could tip it to
    // 85.
    const float value = hdr.tableEntry(0, code(0.18f));
    for (int r = 0; r < 5; ++r) {
        const Bytes out = pullRow(hdr);
        for (int i = 0; i < 4; ++i) {
            // The cast drops the fraction. With 84.67 in the table, dither 0.125 gives 84.795 and
            // so 84, while 0.5 gives 85.17 and so 85.
            const int expected = static_cast<int>(dither[r % 4][i] + value);
            EXPECT_EQ(out[4 * i], expected) << "row " << r << " pixel " << i;
            EXPECT_EQ(out[4 * i + 1], expected);
            // Alpha 1.0 must come out as 255 at every dither position.
            EXPECT_EQ(out[4 * i + 3], 255);
        }
    }
    EXPECT_EQ(hdr.rowsRemaining(), 0);
}

TEST_F(ConvertHDRtoDisplayTest, ColoursKeepTheirPlaceInEitherOrder)
{
    struct Case {
        const char* name;
        DataModel* model;
        // Stored order matters here: in the blue first cases the 1 sits in the third component, so
        // it still means red.
        Bytes red;   // one pure red pixel as the model stores it
        int outputOrder;
        int redByte;
    } cases[] = {
        {"half red first to red first", new RgbModel16f(true, 1), f16({1, 0, 0, 1}), 1, 0},
        {"half blue first to red first", new RgbModel16f(true, 2), f16({0, 0, 1, 1}), 1, 0},
        {"half red first to blue first", new RgbModel16f(true, 1), f16({1, 0, 0, 1}), 2, 2},
        {"float red first to red first", new RgbModel32f(true, 1), f32({1, 0, 0, 1}), 1, 0},
        {"float red first to blue first", new RgbModel32f(true, 1), f32({1, 0, 0, 1}), 2, 2},
        {"float blue first to red first", new RgbModel32f(true, 2), f32({0, 0, 1, 1}), 1, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the filter, so the model is destroyed after it on each pass of the loop.
        std::unique_ptr<DataModel> model(c.model);
        ConvertHDRtoDisplay hdr(new MemoryRowProvider(*model, 1, {c.red}), c.outputOrder);
        EXPECT_EQ(hdr.dataModel().channelOrder(), c.outputOrder);
        const Bytes out = pullRow(hdr);
        // The table gives about 164.36 for 1.0 and the first dither step is 0, which leaves 164.
        EXPECT_EQ(out[c.redByte], 164);
        EXPECT_EQ(out[1], 0);
        // Red is at byte 0 or 2, so 2 - redByte is the opposite end, where blue must be 0.
        EXPECT_EQ(out[2 - c.redByte], 0);
    }
}

TEST_F(ConvertHDRtoDisplayTest, AlphaIsCarriedByFloatInputsAndClamped)
{
    ConvertHDRtoDisplay withAlpha(
        new MemoryRowProvider(RgbModel32f(), 3, {f32({0, 0, 0, 0.5f, 0, 0, 0, 2.0f, 0, 0, 0, -1.0f})}));
    EXPECT_EQ(withAlpha.dataModel().bitsUsedPerPixel(), 32);
    // A float input is not read directly: the constructor puts a converter to half between it and
    // the filter, and input(0) is that converter.
    EXPECT_EQ(std::type_index(typeid(*withAlpha.input(0))), std::type_index(typeid(Rgb32fToRgb16f)));
    const Bytes out = pullRow(withAlpha);
    // Half of 255 is 127.5, and the fraction is dropped. The values 2.0 and -1.0 lie outside the
    // range and end at 255 and 0.
    EXPECT_EQ(out[3], 127);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[11], 0);

    ConvertHDRtoDisplay withoutAlpha(new MemoryRowProvider(RgbModel16f(false, 1), 1, {Bytes()}));
    EXPECT_EQ(withoutAlpha.dataModel().bitsUsedPerPixel(), 24);
}

TEST_F(ConvertHDRtoDisplayTest, AnInputOfAnotherModelIsNotConnected)
{
    bool deleted = false;
    MemoryRowProvider* gray = new MemoryRowProvider(RgbGrayModel(), 5, {Bytes(), Bytes()}, &deleted);
    {
        ConvertHDRtoDisplay hdr(gray);
        EXPECT_FALSE(hdr.isValid());
        // Size, model and row length can still be queried without a connected input; the failure
        // comes when a row is asked for.
        EXPECT_EQ(hdr.size().width, 5);
        EXPECT_EQ(hdr.dataModel().bitsUsedPerPixel(), 24);
        DataBuffer row(hdr.rowBytes());
        try {
            hdr.getNextRow(row);
            ADD_FAILURE() << "no exception";
        } catch (ImageFilterException* e) {
            ExceptionGuard guard(e);
            EXPECT_EQ(e->code(), 1);
        }
    }
    // The filter has been destroyed by now, yet the refused input must survive it, and the delete
    // below is the only one.
    EXPECT_FALSE(deleted);
    delete gray;
}
