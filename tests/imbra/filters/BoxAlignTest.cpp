// Boxes cut out of an input's coordinates with fill around it, and blank
// sources.

#include <gtest/gtest.h>

#include <memory>

#include "imbra/filters/BoxAlignment.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

class BoxAlignTest : public WithSession {};

ImagePixel grayPixel(int v)
{
    ImagePixel p(DataModel::Gray);
    p.value()[0] = static_cast<uint8_t>(v);
    return p;
}

} // namespace

// Every box is compared with the plain cut: output (x, y) is input
// (x + origin.x, y + origin.y) where that exists, else the fill.
TEST_F(BoxAlignTest, BoxesMatchThePlainCut)
{
    // The cases cover an exact fit, a box that surrounds the input, one cut from its interior,
    // partial overlaps, and boxes lying wholly to the right, to the left or above. With origin
    // (-2, -1), the input's first pixel lands at output (2, 1).
    struct Case {
        Offset origin;
        Size box;
        Size input;
    } cases[] = {
        {{0, 0}, {4, 3}, {4, 3}},   {{-2, -1}, {5, 3}, {2, 2}}, {{10, 0}, {3, 4}, {4, 4}},
        {{0, 3}, {4, 2}, {4, 6}},   {{1, 1}, {2, 2}, {4, 4}},   {{-3, 2}, {10, 6}, {5, 5}},
        {{-20, 0}, {5, 2}, {4, 2}}, {{2, -5}, {3, 3}, {4, 4}},
    };
    // Input values run from 1 to at most 84 (x = 3, y = 5), so no input pixel can be mistaken for
    // the fill of 238.
    const uint8_t fill = 0xEE;
    for (const Case& c : cases) {
        auto value = [](int x, int y) { return static_cast<uint8_t>(16 * y + x + 1); };
        // The lambda captures c and value by reference. Both outlive the box, which is pulled
        // within the same pass of the loop.
        auto* input = new GeneratedRows(RgbGrayModel(), c.input.width, c.input.height, [&](int y, uint8_t* row) {
            for (int x = 0; x < c.input.width; ++x)
                row[x] = value(x, y);
        });
        AlignToBox box(input, &c.origin, &c.box, grayPixel(fill));
        ASSERT_EQ(box.size().width, c.box.width);
        ASSERT_EQ(box.size().height, c.box.height);
        // Clamped to the input's rows: origin.y = 3 skips three rows, while -5 skips none.
        const int skipped = std::max(0, std::min(c.origin.y, c.input.height));
        EXPECT_EQ(input->reads_, skipped) << "rows above the box are read by the constructor";
        const auto rows = pullAll(box, c.box.width);
        ASSERT_EQ(rows.size(), size_t(c.box.height));
        for (int y = 0; y < c.box.height; ++y)
            for (int x = 0; x < c.box.width; ++x) {
                const int sx = x + c.origin.x, sy = y + c.origin.y;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.input.width && sy < c.input.height;
                EXPECT_EQ(rows[y][x], inside ? value(sx, sy) : fill)
                    << "origin " << c.origin.x << "," << c.origin.y << " at " << x << "," << y;
            }
        // Rows beside the box are read, rows below it never.
        const int lastRow = std::min(c.input.height, c.origin.y + c.box.height);
        // For origin y = 3 and height 2, five of the six rows are read. For a box wholly above the
        // input, lastRow is -2, and the maximum brings the expected count back to 0.
        EXPECT_EQ(input->reads_, std::max(lastRow, skipped));
    }
}

TEST_F(BoxAlignTest, PaletteInputWithAnRgbaFillBecomesRgba)
{
    const RgbColor colours[2] = {RgbColor(10, 20, 30, 255), RgbColor(40, 50, 60, 255)};
    const RgbPaletteModel palette(2, colours);
    // The input stores palette indexes while the fill is a direct colour with alpha, so the output
    // is expected in RGBA.
    ImagePixel fill(DataModel::Rgba);
    fill.value()[0] = 1;
    fill.value()[3] = 255;
    const Offset origin(-1, 0);
    const Size size(3, 1);
    // Origin x = -1 puts the fill first, then the colours for indexes 1 and 0, in three pixels of
    // 4 bytes each. Fill components 1 and 2 were not set and are expected as 0.
    AlignToBox box(rowsOf(palette, 2, {{1, 0}}), &origin, &size, fill);
    EXPECT_EQ(box.dataModel().pixelType(), DataModel::Rgba);
    const auto rows = pullAll(box, 12);
    EXPECT_EQ(rows[0], (Bytes{1, 0, 0, 255, 40, 50, 60, 255, 10, 20, 30, 255}));
}

TEST_F(BoxAlignTest, BlankSourcesDeliverTheFill)
{
    const RgbGrayModel gray;
    BlankSource empty(Size(0, 0), grayPixel(3), &gray);
    EXPECT_EQ(empty.rowsRemaining(), 0);
    BlankSource blank(Size(3, 2), grayPixel(7), &gray);
    EXPECT_EQ(blank.dataModel(), gray);
    // Three one-byte pixels are padded to 8 bytes, and the comparison below leaves the padding
    // out.
    EXPECT_EQ(blank.rowBytes(), 8);
    const auto rows = pullAll(blank, 3);
    EXPECT_EQ(rows, (std::vector<Bytes>{{7, 7, 7}, {7, 7, 7}}));

    const RgbModel rgba;
    ImagePixel red(DataModel::Rgba);
    red.value()[0] = 255;
    red.value()[3] = 255;
    BlankSource wide(Size(2, 1), red, &rgba);
    EXPECT_EQ(pullAll(wide, 8)[0], (Bytes{255, 0, 0, 255, 255, 0, 0, 255}));
}
