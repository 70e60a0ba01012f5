// Sub-regions cut out of whole decoded rows: the pixels of the region (also
// 1-bit regions that start inside a byte), regions read one below the other
// through one decoder, a region above starting a new one, the decoder
// finished only when a region reaches the last row, and both ways of
// passing over rows.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// What the decoders of one frame did.
struct DecoderLog {
    int made = 0;
    int rowsDecoded = 0;
    int rowsRead = 0;
    int finished = 0;
};

// Rows of bytes (row * 16 + column), or of bits (1 where row + column is
// odd), decoded in nextRow like a row-only decoder, or only in getRow when
// it keeps step that way (as the 1-bit strip readers do).
class CountingDecoder : public RowIteratorInterface {
public:
    CountingDecoder(DecoderLog& log, int rows, int columns, int bits, bool stepsInGetRow)
        : log_(log), rows_(rows), columns_(columns), bits_(bits), stepsInGetRow_(stepsInGetRow)
    {
        ++log_.made;
    }
    int rowBytes() override { return bits_ == 1 ? (columns_ + 7) / 8 : columns_; }
    void firstRow() override
    {
        row_ = 0;
        ++log_.rowsDecoded;
    }
    bool nextRow() override
    {
        if (!stepsInGetRow_) {
            ++row_;
            ++log_.rowsDecoded;
        }
        return true;
    }
    void getRow(DataBuffer& buffer) override
    {
        ++log_.rowsRead;
        for (int c = 0; c < rowBytes(); ++c)
            buffer.data()[c] = 0;
        for (int c = 0; c < columns_; ++c) {
            if (bits_ == 8)
                buffer.data()[c] = static_cast<unsigned char>(row_ * 16 + c);
            else if ((row_ + c) % 2)
                buffer.data()[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
        }
        if (stepsInGetRow_)
            ++row_;
    }
    int numberOfRows() override { return rows_; }
    int numberOfColumns() override { return columns_; }
    void finish() override { ++log_.finished; }

private:
    DecoderLog& log_;
    int rows_, columns_, bits_, row_ = 0;
    bool stepsInGetRow_;
};

class WholeRowRegionIteratorTest : public ScratchSessionTest {
protected:
    std::unique_ptr<WholeRowRegionIterator> regions(int rows, int columns, int bits, bool stepsInGetRow)
    {
        return std::make_unique<WholeRowRegionIterator>(
            [=] { return new CountingDecoder(log_, rows, columns, bits, stepsInGetRow); }, rows, columns, bits,
            stepsInGetRow ? WholeRowRegionIterator::SkipByReading : WholeRowRegionIterator::SkipByAdvancing);
    }
    Rows region(WholeRowRegionIterator& rows, int top, int left, int bottom, int right)
    {
        rows.resetRegion();
        rows.setRegionStart(top, left);
        rows.setRegionEnd(bottom, right);
        return readRows(rows);
    }

    DecoderLog log_;
};

TEST_F(WholeRowRegionIteratorTest, RegionsBelowEachOtherDecodeTheFrameOnce)
{
    std::unique_ptr<WholeRowRegionIterator> rows = regions(12, 10, 8, false);
    const Rows first = region(*rows, 2, 3, 4, 5);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], (std::vector<unsigned char>{2 * 16 + 3, 2 * 16 + 4, 2 * 16 + 5}));
    EXPECT_EQ(first[2], (std::vector<unsigned char>{4 * 16 + 3, 4 * 16 + 4, 4 * 16 + 5}));
    // The next band continues where the decoder stands; the rows it passes
    // over are not read.
    const Rows second = region(*rows, 7, 0, 8, 9);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1][9], 8 * 16 + 9);
    EXPECT_EQ(log_.made, 1);
    EXPECT_EQ(log_.rowsRead, 5);
    EXPECT_EQ(log_.finished, 0) << "a region short of the last row leaves the decoder open";
    // A band above starts a new decoder.
    const Rows again = region(*rows, 1, 9, 1, 9);
    EXPECT_EQ(again, (Rows{{1 * 16 + 9}}));
    EXPECT_EQ(log_.made, 2);
    region(*rows, 10, 0, 11, 9);
    EXPECT_EQ(log_.finished, 1) << "the region reached the last row";
    // After the end, any region starts again.
    region(*rows, 11, 0, 11, 0);
    EXPECT_EQ(log_.made, 3);
}

TEST_F(WholeRowRegionIteratorTest, BitonalRegionsStartingInsideAByteAreShiftedToTheRowsStart)
{
    std::unique_ptr<WholeRowRegionIterator> rows = regions(4, 21, 1, false);
    for (int left : {0, 3, 8, 13}) {
        const int right = 20;
        const Rows cut = region(*rows, 1, left, 2, right);
        ASSERT_EQ(cut.size(), 2u);
        const int count = right - left + 1;
        ASSERT_EQ(cut[0].size(), static_cast<size_t>((count + 7) / 8));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < count; ++x) {
                const bool set = (cut[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
                EXPECT_EQ(set, (1 + y + left + x) % 2 == 1) << "left " << left << " pixel " << x;
            }
        // Bits past the region are clear.
        if (count % 8) {
            EXPECT_EQ(cut[0].back() & (0xFF >> (count % 8)), 0) << left;
        }
    }
}

TEST_F(WholeRowRegionIteratorTest, DecodersThatStepInGetRowReadTheRowsTheyPassOver)
{
    std::unique_ptr<WholeRowRegionIterator> rows = regions(6, 4, 8, true);
    const Rows cut = region(*rows, 3, 1, 4, 2);
    EXPECT_EQ(cut, (Rows{{3 * 16 + 1, 3 * 16 + 2}, {4 * 16 + 1, 4 * 16 + 2}}));
    EXPECT_EQ(log_.rowsRead, 5);
}

TEST_F(WholeRowRegionIteratorTest, TheWholeFrameByDefaultAndNoRowsWithoutADecoder)
{
    std::unique_ptr<WholeRowRegionIterator> rows = regions(3, 2, 8, false);
    EXPECT_EQ(rows->numberOfRows(), 3);
    EXPECT_EQ(rows->numberOfColumns(), 2);
    EXPECT_EQ(readRows(*rows), (Rows{{0, 1}, {16, 17}, {32, 33}}));
    EXPECT_EQ(log_.finished, 1);

    WholeRowRegionIterator none([] { return nullptr; }, 3, 2, 8, WholeRowRegionIterator::SkipByAdvancing);
    try {
        none.firstRow();
        ADD_FAILURE() << "no decoder, no rows";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
    }
}

} // namespace
