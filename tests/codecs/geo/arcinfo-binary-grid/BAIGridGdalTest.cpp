// Binary grids of every tile encoding, integer and floating point, written
// by the test-side writer from known arrays: the codec reads each to the
// array, and gdal_translate reads each to the same cells as the codec.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridTestSupport.h"

using namespace lumora_test;
using namespace baigrid_test;

namespace {

struct EncodingCase {
    const char* name;
    int type;
    // Cell value at (row, column); kNoData where the encoding can say so.
    int32_t (*value)(int r, int c);
    int outputKind;
};

// Each function produces values that suit its encoding: two neighbouring values for bits, 16 for
// nibbles (-5 to 10), a span of 256 for bytes, and repeats along the row for runs. The range also
// settles the kind: the bytes start at 1000 and so need 16 bits, and the 8-bit runs do because
// they begin at -20.
const EncodingCase kEncodings[] = {
    {"constant", Constant, [](int, int) { return int32_t(-5); }, BAIGridDataset::Int16Cells},
    {"bits", Bits, [](int r, int c) { return int32_t(10 + ((r + c) % 3 == 0)); }, BAIGridDataset::ByteCells},
    {"nibbles", Nibbles, [](int r, int c) { return int32_t(-5 + (r * 3 + c) % 16); }, BAIGridDataset::Int16Cells},
    {"bytes", Bytes8, [](int r, int c) { return int32_t(1000 + (r * 17 + c * 5) % 256); }, BAIGridDataset::Int16Cells},
    {"16-bit", Values16, [](int r, int c) { return int32_t(-300 + (r * 997 + c * 37) % 30000); },
     BAIGridDataset::Int16Cells},
    {"32-bit", Values32, [](int r, int c) { return c == 7 ? kNoData : int32_t((c / 3) * 100000 - 700000 + r); },
     BAIGridDataset::Int32Cells},
    {"16-bit literals", Literals16,
     [](int r, int c) { return c % 6 == 1 ? kNoData : int32_t(-3 + (c * 7001 + r) % 60000); },
     BAIGridDataset::Int32Cells},
    {"8-bit literals", Literals8, [](int r, int c) { return c % 5 == 4 ? kNoData : int32_t(5 + (c * 7 + r) % 200); },
     BAIGridDataset::ByteCells},
    {"minimum runs", MinimumRuns, [](int r, int c) { return (c + r) % 5 == 0 ? kNoData : int32_t(42); },
     BAIGridDataset::ByteCells},
    {"32-bit runs", Runs32, [](int r, int c) { return int32_t((c / 3) * 100000 - 700000 + r); },
     BAIGridDataset::Int32Cells},
    {"16-bit runs", Runs16, [](int r, int c) { return int32_t(-3 + (c / 2 * 7001 + r) % 60000); },
     BAIGridDataset::Int32Cells},
    {"8-bit runs", Runs8, [](int r, int c) { return int32_t(-20 + (c / 4 + r) % 200); }, BAIGridDataset::Int16Cells},
    {"8-bit runs (0xFC)", Runs8Alternative, [](int r, int c) { return int32_t(5 + (c / 4 * 9 + r) % 200); },
     BAIGridDataset::ByteCells},
};

} // namespace

TEST_F(BAIGridTest, everyTileEncodingReadsToItsArrayAsGdalReadsIt)
{
    const bool gdal = haveTool("gdal_translate");
    for (const EncodingCase& e : kEncodings) {
        SCOPED_TRACE(e.name);
        // 21 columns and 10 rows are not multiples of 8 and 4, the tile size used in the next
        // test, so the last tiles are only partly covered.
        BinaryGrid grid = integerGrid(21, 10, e.value);
        grid.minimumX = 100;
        grid.minimumY = 200;
        grid.cellWidth = grid.cellHeight = 2;
        const int type = e.type;
        grid.tileType = [type](int, int) { return type; };
        const std::string directory = writeGrid(std::string("grid-") + std::to_string(e.type), grid);
        int kind = 0;
        const std::vector<double> cells = codecCells(directory, &kind);
        EXPECT_EQ(kind, e.outputKind);
        // The expected cells are made for the kind the codec reported. A wrong kind could pass
        // here, which is why it is compared with the table first.
        EXPECT_EQ(cells, expectedCells(grid, kind));
        if (gdal) {
            EXPECT_EQ(gdalCells(directory), cells);
        }
    }
    // The skip comes after the loop, so the codec has been checked against the arrays by then, and
    // a failure recorded there still fails the test.
    if (!gdal)
        GTEST_SKIP() << "gdal_translate is absent: the codec's cells were checked against the arrays only";
}

TEST_F(BAIGridTest, tilesOfMixedEncodingsAndFloatGridsReadAsGdalReadsThem)
{
    // One grid with a different encoding in each tile, absent tiles among them.
    const int types[] = {Values32, Bytes8, Absent, Runs16, Literals16, Constant, Values16, Nibbles, Absent};
    // The values run from -40 to -27, 14 in number, so they fit the nibble tile, the narrowest one
    // that varies.
    BinaryGrid mixed = integerGrid(24, 12, [](int r, int c) { return int32_t(-40 + (r * 5 + c) % 14); });
    for (int r = 0; r < 4; ++r)
        for (int c = 16; c < 24; ++c)
            mixed.cells[size_t(r * 24 + c)] = kNoData; // the absent tile
    for (int r = 8; r < 12; ++r)
        for (int c = 16; c < 24; ++c)
            mixed.cells[size_t(r * 24 + c)] = kNoData;
    // A constant tile has room for one value only, so the array must hold that value throughout
    // the tile.
    for (int r = 4; r < 8; ++r)
        for (int c = 16; c < 24; ++c)
            mixed.cells[size_t(r * 24 + c)] = -40; // the constant tile
    mixed.tileType = [&types](int tr, int tc) { return types[tr * 3 + tc]; };
    const std::string mixedGrid = writeGrid("mixed", mixed);
    int kind = 0;
    const std::vector<double> mixedCells = codecCells(mixedGrid, &kind);
    EXPECT_EQ(kind, BAIGridDataset::Int16Cells);
    EXPECT_EQ(mixedCells, expectedCells(mixed, kind));

    BinaryGrid floating;
    floating.floating = true;
    floating.columns = 19;
    floating.rows = 9;
    floating.minimumX = -120.5;
    floating.minimumY = 35.25;
    floating.cellWidth = floating.cellHeight = 0.25;
    // Cell (3, 4) gets -FLT_MAX, the no-data value of floating grids. The others follow the
    // formula; (1, 2) is 1.5 - 0.25 + 0.002 = 1.252.
    for (int r = 0; r < floating.rows; ++r)
        for (int c = 0; c < floating.columns; ++c)
            floating.floatCells.push_back(r == 3 && c == 4 ? -FLT_MAX : float(r * 1.5 - c * 0.125 + 1e-3 * c * r));
    const std::string floatGrid = writeGrid("float", floating);
    const std::vector<double> floatCells = codecCells(floatGrid, &kind);
    EXPECT_EQ(kind, BAIGridDataset::Float32Cells);
    EXPECT_EQ(floatCells, expectedCells(floating, kind));

    if (!haveTool("gdal_translate"))
        GTEST_SKIP() << "gdal_translate is absent";
    EXPECT_EQ(gdalCells(mixedGrid), mixedCells);
    EXPECT_EQ(gdalCells(floatGrid), floatCells);
}
