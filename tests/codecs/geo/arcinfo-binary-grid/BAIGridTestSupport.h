// What the binary grid tests share: grids written into the scratch folder,
// their cells as the codec reads them and as gdal_translate reads them.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/arcinfo-binary-grid/BAIGridDataset.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace lumora_test {

using baigrid_test::BinaryGrid;
using baigrid_test::kNoData;

// A grid of columns x rows cells given by value(row, column), in tiles of 8 x 4.
template <class Value>
BinaryGrid integerGrid(int columns, int rows, Value value)
{
    BinaryGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            grid.cells.push_back(value(r, c));
    return grid;
}

// The cell values of each delivered row, by the dataset's output kind.
inline std::vector<double> cellsOfRows(const Rows& rows, int outputKind, int columns)
{
    std::vector<double> cells;
    for (const auto& row : rows)
        for (int c = 0; c < columns; ++c) {
            const unsigned char* p = row.data();
            switch (outputKind) {
            case BAIGridDataset::ByteCells: cells.push_back(p[c]); break;
            case BAIGridDataset::Int16Cells: {
                int16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                cells.push_back(v);
                break;
            }
            case BAIGridDataset::Int32Cells: {
                int32_t v;
                std::memcpy(&v, p + 4 * c, 4);
                cells.push_back(v);
                break;
            }
            default: {
                float v;
                std::memcpy(&v, p + 4 * c, 4);
                cells.push_back(v);
                break;
            }
            }
        }
    return cells;
}

// The cells a grid's written values read as in its output kind.
inline std::vector<double> expectedCells(const BinaryGrid& grid, int outputKind)
{
    std::vector<double> cells;
    for (size_t k = 0; k < size_t(grid.columns) * size_t(grid.rows); ++k) {
        if (grid.floating) {
            cells.push_back(grid.floatCells[k]);
            continue;
        }
        const int32_t v = grid.cells[k];
        switch (outputKind) {
        case BAIGridDataset::ByteCells: cells.push_back(v == kNoData ? 255 : v & 0xFF); break;
        case BAIGridDataset::Int16Cells: cells.push_back(v == kNoData ? -32768 : static_cast<int16_t>(v)); break;
        default: cells.push_back(v); break;
        }
    }
    return cells;
}

class BAIGridTest : public ScratchSessionTest {
protected:
    // Writes the grid into a new folder of the scratch folder and answers its path.
    std::string writeGrid(const std::string& name, const BinaryGrid& grid)
    {
        const std::string directory = path(name);
        std::filesystem::create_directories(directory);
        EXPECT_TRUE(baigrid_test::writeBinaryGrid(directory, grid)) << directory;
        return directory;
    }
    // Replaces dblbnd.adf.
    static void writeBounds(const std::string& directory, double minimumX, double minimumY, double maximumX,
                            double maximumY)
    {
        baigrid_test::Bytes bounds;
        for (double v : {minimumX, minimumY, maximumX, maximumY})
            baigrid_test::putBigDouble(bounds, v);
        writeBytes(directory + "/dblbnd.adf", bounds);
    }
    // The cells of the grid's frame as the codec reads them; the output kind in kind.
    std::vector<double> codecCells(const std::string& directory, int* kind = nullptr)
    {
        BAIGridDataset dataset(fileSpec(directory));
        if (!dataset.isValid()) {
            ADD_FAILURE() << directory << " is not a valid grid";
            return {};
        }
        if (kind)
            *kind = dataset.outputKind();
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(directory)));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        return cellsOfRows(readRows(*frame), dataset.outputKind(), dataset.columns());
    }
    // The cells gdal_translate reads, as 64-bit floats; empty without the tool.
    std::vector<double> gdalCells(const std::string& directory)
    {
        const std::string raw = path("gdal.raw");
        const std::string command = "gdal_translate -q -ot Float64 -of ENVI '" + directory + "' '" + raw + "' 2>&1";
        EXPECT_EQ(commandText(command), "") << command;
        const Bytes bytes = readBytes(raw);
        std::vector<double> cells(bytes.size() / 8);
        std::memcpy(cells.data(), bytes.data(), cells.size() * 8);
        return cells;
    }

    BAIGridFormatCodec codec_;
};

} // namespace lumora_test
