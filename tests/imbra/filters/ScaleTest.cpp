// Nearest-pixel scaling: the fetchers' pick and run tables, the rows the
// filter takes, the bitonal OR reduction that keeps thin lines, and refused
// targets.

#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/RowPixel.h"
#include "imbra/filters/Scale.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RowComposer.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

// The nearest-pixel code is exercised at two levels: row fetchers on their own, then the whole
// filter pulling from generated rows. A fetcher needs init with both widths, then begin with the
// source and target row, then scaleRow; its steps table can be read once init is done. Source
// pixels mostly encode their own position, so an output value tells which row or column it came
// from. The refusal test also follows who owns the input: a refused one stays with the caller, an
// accepted one is deleted with the filter.
class ScaleTest : public WithSession {};

namespace {

// Gray rows whose every pixel is the row index.
GeneratedRows* rowIndexRows(int width, int height, bool* deleted = nullptr)
{
    // The row index is stored as one byte, so sources must stay within 256 rows for the values to
    // be unique.
    return new GeneratedRows(
        RgbGrayModel(), width, height, [width](int y, uint8_t* out) { std::memset(out, y, width); }, deleted);
}

// Only the first width pixels are looked at, so padding bits at the end of a row don't count.
std::set<int> setBits(const Bytes& row, int width)
{
    std::set<int> bits;
    for (int p = 0; p < width; ++p)
        if (bitAt(row.data(), p))
            bits.insert(p);
    return bits;
}

} // namespace

TEST_F(ScaleTest, FetcherTablesPickAndRepeat)
{
    std::unique_ptr<RowPixel> pick(newRowPixel(DataModel::EightBit));
    pick->init(10, 4);
    EXPECT_FALSE(pick->runMode());
    // In pick mode there is one source index per target pixel, here i * 10 / 4 rounded to nearest:
    // 0, 2.5, 5 and 7.5 give 0, 3, 5 and 8.
    EXPECT_EQ(pick->steps(), (std::vector<int>{0, 3, 5, 8}));

    std::unique_ptr<RowPixel> run(newRowPixel(DataModel::EightBit));
    run->init(4, 10);
    EXPECT_TRUE(run->runMode());
    // In run mode there is one repeat count per source pixel. The run ends are i * 10 / 4 rounded,
    // 3, 5, 8 and 10, and their differences are the counts, which add up to the target width.
    EXPECT_EQ(run->steps(), (std::vector<int>{3, 2, 3, 2}));
    const uint8_t source[4] = {1, 2, 3, 4};
    uint8_t target[10] = {};
    run->begin(source, target);
    run->scaleRow();
    EXPECT_EQ(Bytes(target, target + 10), (Bytes{1, 1, 1, 2, 2, 3, 3, 3, 4, 4}));

    // Every element width copies whole elements.
    for (int type = DataModel::SixteenBit; type <= DataModel::OneTwentyEightBit; ++type) {
        std::unique_ptr<RowPixel> wide(newRowPixel(type));
        const int bytes = bitsPerPixelOf(type) / 8;
        Bytes in(3 * bytes), out(7 * bytes);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(i);
        wide->init(3, 7); // run mode: 7 / 2 >= 3
        wide->begin(in.data(), out.data());
        wide->scaleRow();
        int k = 0;
        // The input bytes are all different, so a partly copied or shifted element fails. The
        // final k shows that the runs fill the target exactly.
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < wide->steps()[i]; ++r, ++k)
                EXPECT_EQ(0, std::memcmp(&out[k * bytes], &in[i * bytes], bytes)) << "type " << type;
        EXPECT_EQ(k, 7);
    }
    EXPECT_EQ(newRowPixel(6), nullptr);
}

TEST_F(ScaleTest, RowsAreTakenUnderTheCentreAndReadOnce)
{
    struct Case {
        int source, target;
        std::vector<int> rows;
    } cases[] = {
        {10, 3, {1, 5, 8}},
        {3, 10, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}},
        {4, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        GeneratedRows* input = rowIndexRows(5, c.source);
        Scale scale(input, Size(5, c.target));
        const auto rows = pullAll(scale, 5);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t y = 0; y < rows.size(); ++y)
            EXPECT_EQ(rows[y][0], c.rows[y]) << c.source << " to " << c.target << " row " << y;
        // The source can only be read forwards, so a repeated output row must come from a kept
        // copy. The input pointer is still usable because scale is alive in this block.
        EXPECT_LE(input->reads_, c.source);
        EXPECT_EQ(scale.rowsRemaining(), 0);
    }
    // Equal sizes copy rows as they are.
    GeneratedRows* rgb = new GeneratedRows(RgbModel(), 3, 2, [](int y, uint8_t* out) {
        for (int i = 0; i < 12; ++i)
            out[i] = static_cast<uint8_t>(y * 16 + i);
    });
    Scale copy(rgb, Size(3, 2));
    const auto rows = pullAll(copy, 12);
    EXPECT_EQ(rows[1][11], 16 + 11);
}

TEST_F(ScaleTest, WidthAndHeightChangeTogether)
{
    GeneratedRows* input = new GeneratedRows(RgbGrayModel(), 10, 10, [](int y, uint8_t* out) {
        // The tens digit is the source row and the units digit the source column.
        for (int x = 0; x < 10; ++x)
            out[x] = static_cast<uint8_t>(10 * y + x);
    });
    Scale scale(input, Size(4, 3));
    EXPECT_EQ(scale.size().width, 4);
    // Four gray pixels take 8 bytes with padding, which is why only 4 bytes per row are pulled.
    EXPECT_EQ(scale.rowBytes(), 8);
    const auto rows = pullAll(scale, 4);
    EXPECT_EQ(rows[0], (Bytes{10, 13, 15, 18}));
    EXPECT_EQ(rows[2], (Bytes{80, 83, 85, 88}));
}

// Row r of a bitonal image has only pixel r set, so the OR of rows shows
// which rows went into each output row.
TEST_F(ScaleTest, BitonalReductionOrsTheSelectedRows)
{
    auto diagonal = [](int width, int height) {
        // Setting the bit with OR relies on the row having been zeroed. Rows may only be pulled
        // while the index is below the width, so the 8 pixel wide sources with more rows serve
        // just to query orStep.
        return new GeneratedRows(BitonalModel(), width, height,
                                 [](int y, uint8_t* out) { out[y >> 3] |= static_cast<uint8_t>(0x80 >> (y & 7)); });
    };
    Scale tenth(diagonal(1000, 1000), Size(1000, 100));
    EXPECT_TRUE(tenth.bitonalReduction());
    EXPECT_EQ(tenth.orStep(), 2);
    const auto rows = pullAll(tenth, 125);
    // The centre rows of the first two outputs are 5 and 15. Each output takes every second row
    // after the previous centre and then its own centre row, even when that is off the step: 0, 2,
    // 4, 5, then 6, 8 and so on to 14, 15.
    EXPECT_EQ(setBits(rows[0], 1000), (std::set<int>{0, 2, 4, 5}));
    EXPECT_EQ(setBits(rows[1], 1000), (std::set<int>{6, 8, 10, 12, 14, 15}));

    Scale twoThirds(diagonal(150, 150), Size(150, 100));
    EXPECT_EQ(twoThirds.orStep(), 0);
    std::set<int> seen;
    for (const Bytes& row : pullAll(twoThirds, 19))
        for (int p : setBits(row, 150))
            EXPECT_TRUE(seen.insert(p).second) << "row " << p << " went into two output rows";
    // With step 0 no source row is skipped: together with the insert check, this proves that each
    // of the 150 rows went into exactly one output row.
    EXPECT_EQ(seen.size(), 150u);

    // The ratios sit on both sides of each change of step: 2 and 3, 10 and 11, 50 and 51.
    const struct {
        int ratio, step;
    } steps[] = {{2, 1}, {3, 2}, {10, 2}, {11, 5}, {50, 5}, {51, 10}, {200, 10}};
    for (const auto& s : steps) {
        Scale scale(diagonal(8, s.ratio * 2), Size(8, 2));
        EXPECT_EQ(scale.orStep(), s.step) << "ratio " << s.ratio;
    }
    // Enlargements pick rows as for any other kind.
    Scale taller(diagonal(8, 2), Size(8, 5));
    EXPECT_FALSE(taller.bitonalReduction());
}

TEST_F(ScaleTest, BitonalRowsKeepThinLinesAcross)
{
    // 80 pixels to 24 (under half): target 1 picks pixel 3, whose mask
    // covers pixels 2 to 4; target 4 picks pixel 13 (position 5 of its
    // byte), whose mask covers positions 2 to 5.
    const struct {
        int setPixel;
        std::set<int> targets;
    } cases[] = {
        {2, {1}}, {3, {1}}, {4, {1}}, {5, {}}, {10, {3, 4}}, {13, {4}}, {12, {4}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<RowPixel> fetcher(newRowPixel(DataModel::OneBit));
        fetcher->init(80, 24);
        EXPECT_EQ(fetcher->steps()[1], 3);
        EXPECT_EQ(fetcher->steps()[4], 13);
        uint8_t source[10] = {};
        source[c.setPixel >> 3] = static_cast<uint8_t>(0x80 >> (c.setPixel & 7));
        // The target starts with all bits set, so the fetcher must clear bits as well as set them.
        uint8_t target[3] = {0xff, 0xff, 0xff};
        fetcher->begin(source, target);
        fetcher->scaleRow();
        EXPECT_EQ(setBits(Bytes(target, target + 3), 24), c.targets) << "pixel " << c.setPixel;
    }
    // At least half the width: the pixel and its right neighbour count.
    std::unique_ptr<RowPixel> half(newRowPixel(DataModel::OneBit));
    half->init(16, 10);
    // No target picks pixel 9 itself; target 5 picks pixel 8 and must see 9 as its right
    // neighbour.
    uint8_t source[2] = {0x00, 0x40}; // pixel 9
    uint8_t target[2] = {};
    half->begin(source, target);
    half->scaleRow();
    EXPECT_FALSE(setBits(Bytes(target, target + 2), 10).empty());

    // Enlargements write whole runs, also past whole zero bytes.
    std::unique_ptr<RowPixel> wide(newRowPixel(DataModel::OneBit));
    wide->init(16, 48);
    const uint8_t row[2] = {0x00, 0xb0}; // pixels 8, 10, 11
    uint8_t out[6] = {};
    wide->begin(row, out);
    wide->scaleRow();
    // Each pixel becomes a run of 3, so pixel 8 fills 24 to 26, and pixels 10 and 11 join into 30
    // to 35.
    EXPECT_EQ(setBits(Bytes(out, out + 6), 48), (std::set<int>{24, 25, 26, 30, 31, 32, 33, 34, 35}));
}

TEST_F(ScaleTest, TargetsWithASideBelowOneAreRefused)
{
    for (const Size& target : {Size(0, 5), Size(5, 0), Size(-3, 2)}) {
        bool deleted = false;
        GeneratedRows* input = rowIndexRows(4, 4, &deleted);
        EXPECT_EQ(newScaleFilter(input, target), nullptr);
        EXPECT_FALSE(deleted);
        {
            // Built directly, the filter exists but is not connected to the input. The inner block
            // ends its life before the next check, which shows that its destructor left the input
            // alone.
            Scale unconnected(input, target);
            EXPECT_FALSE(unconnected.isValid());
            try {
                unconnected.size();
                ADD_FAILURE() << "size of an unconnected scale";
            } catch (ImageFilterException* e) {
                ExceptionGuard guard(e);
                EXPECT_EQ(e->code(), 0);
            }
        }
        EXPECT_FALSE(deleted);
        delete input;
    }
    bool emptyDeleted = false;
    // A source without rows is refused even though the target is valid, and it too stays with the
    // caller.
    GeneratedRows* empty = rowIndexRows(4, 0, &emptyDeleted);
    EXPECT_EQ(newScaleFilter(empty, Size(2, 2)), nullptr);
    EXPECT_FALSE(emptyDeleted);
    delete empty;

    bool deleted = false;
    RowProviderInterface* scale = newScaleFilter(rowIndexRows(4, 4, &deleted), Size(2, 2));
    ASSERT_NE(scale, nullptr);
    delete scale;
    EXPECT_TRUE(deleted);
}

// Rows of a tiled image come through a row composer, which a reduction
// skips instead of reading; the rows delivered must be the same.
TEST_F(ScaleTest, ReductionsOverARowComposerSkipRowsAndStayInStep)
{
    Image image(new GeneratedRows(RgbGrayModel(), 70, 300,
                                  [](int y, uint8_t* out) {
                                      // The sum goes up to 368 and wraps at 256, so the expected
                                      // values below need the same cast: the last output row reads
                                      // source row 278 and holds 22.
                                      for (int x = 0; x < 70; ++x)
                                          out[x] = static_cast<uint8_t>(y + x);
                                  }),
                DataModel::Tile128);
    RowProviderInterface* composer = image.read(Size(70, 300), Offset(0, 0));
    // Without this check the test could pass on another kind of provider and never reach the
    // skipping of rows.
    ASSERT_NE(dynamic_cast<RowComposer*>(composer), nullptr);
    Scale scale(composer, Size(35, 7));
    const auto rows = pullAll(scale, 35);
    ASSERT_EQ(rows.size(), 7u);
    for (int y = 0; y < 7; ++y) {
        const int source = scale.sourceRowOf(y);
        EXPECT_EQ(source, static_cast<int>((y + 0.5) * 300 / 7));
        EXPECT_EQ(rows[y][0], static_cast<uint8_t>(source)) << y;
        // Column 34 of 35 picks source column 68, so both ends of the row are checked to come from
        // the same source row.
        EXPECT_EQ(rows[y][34], static_cast<uint8_t>(source + 68)) << y;
    }
}
