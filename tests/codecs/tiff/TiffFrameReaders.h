#ifndef TESTS_CODECS_TIFF_TIFFFRAMEREADERS_H
#define TESTS_CODECS_TIFF_TIFFFRAMEREADERS_H

// Every way the rows of a TIFF frame leave it: the row iterator, a
// sub-region of it, and the band readers the frame offers, so that a test
// can hold each of them to the same pixels.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowBands.h"
#include "imbra/codec/RowIterator.h"
#include "tests/support/RowReaders.h"

namespace TiffTesting {

// Every row through one band reader of the frame, read as two bands (the
// second first); none when the frame offers no bands.
inline lumora_test::Rows frameBandRows(Imbra::ReadImageFileFrameInterface& frame, size_t rowBytes)
{
    auto* bands = dynamic_cast<Imbra::RowBandSourceInterface*>(&frame);
    if (!bands || bands->bandUnitRows() <= 0)
        return lumora_test::Rows();
    std::unique_ptr<Imbra::RowBandReaderInterface> reader(bands->newBandReader());
    if (!reader)
        return lumora_test::Rows();
    int rows = 0, columns = 0;
    frame.dimensions(rows, columns);
    lumora_test::Rows out(static_cast<size_t>(rows));
    const int split = std::min(bands->bandUnitRows(), rows);
    const auto take = [&](int row, const unsigned char* pixels) {
        out[static_cast<size_t>(row)].assign(pixels, pixels + rowBytes);
    };
    EXPECT_TRUE(reader->readRows(split, rows - split, false, take));
    EXPECT_TRUE(reader->readRows(0, split, false, take));
    return out;
}

// The rows of a region of whole rows.
inline lumora_test::Rows regionOfRows(const lumora_test::Rows& rows, int firstRow, int firstColumn, int lastRow,
                                      int lastColumn, int pixelBytes)
{
    lumora_test::Rows out;
    for (int r = firstRow; r <= lastRow; ++r)
        out.emplace_back(rows[static_cast<size_t>(r)].begin() + firstColumn * pixelBytes,
                         rows[static_cast<size_t>(r)].begin() + (lastColumn + 1) * pixelBytes);
    return out;
}

// Where the rows differ, as "row 3 byte 8: 7 for 1792"; empty when they
// are the same.
inline std::string firstDifference(const lumora_test::Rows& actual, const lumora_test::Rows& expected)
{
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " rows for " + std::to_string(expected.size());
    for (size_t r = 0; r < actual.size(); ++r) {
        if (actual[r].size() != expected[r].size())
            return "row " + std::to_string(r) + ": " + std::to_string(actual[r].size()) + " bytes for " +
                   std::to_string(expected[r].size());
        for (size_t b = 0; b < actual[r].size(); ++b)
            if (actual[r][b] != expected[r][b])
                return "row " + std::to_string(r) + " byte " + std::to_string(b) + ": " +
                       std::to_string(actual[r][b]) + " for " + std::to_string(expected[r][b]);
    }
    return std::string();
}

// Holds the frame's row iterator, a sub-region and its band readers (when it
// offers them) to the expected rows of pixelBytes a pixel (0: bitonal rows,
// whose sub-regions are left to other tests); bands says whether the frame
// must offer them.
inline void expectEveryReaderGives(Imbra::ReadImageFileFrameInterface& frame, const lumora_test::Rows& expected,
                                   int pixelBytes, bool bands)
{
    int rows = 0, columns = 0;
    frame.dimensions(rows, columns);
    ASSERT_EQ(expected.size(), static_cast<size_t>(rows));
    const size_t rowBytes = pixelBytes > 0 ? static_cast<size_t>(columns) * pixelBytes : (columns + 7) / 8;
    EXPECT_EQ(firstDifference(lumora_test::cutRows(lumora_test::readRows(frame), rowBytes), expected), "")
        << "row iterator";
    const lumora_test::Rows banded = frameBandRows(frame, rowBytes);
    EXPECT_EQ(!banded.empty(), bands) << "band readers offered";
    if (!banded.empty()) {
        EXPECT_EQ(firstDifference(banded, expected), "") << "band readers";
    }
    if (pixelBytes == 0)
        return;
    const int lastRow = rows > 2 ? rows - 2 : rows - 1, lastColumn = columns > 4 ? columns - 3 : columns - 1;
    const int firstRow = rows > 2 ? 1 : 0, firstColumn = columns > 4 ? 2 : 0;
    const size_t regionBytes = static_cast<size_t>(lastColumn - firstColumn + 1) * pixelBytes;
    EXPECT_EQ(firstDifference(lumora_test::cutRows(lumora_test::regionRows(frame, firstRow, firstColumn, lastRow, lastColumn),
                                                   regionBytes),
                              regionOfRows(expected, firstRow, firstColumn, lastRow, lastColumn, pixelBytes)),
              "")
        << "sub-region";
}

} // namespace TiffTesting

#endif
