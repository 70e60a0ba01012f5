// A TIFF page followed by reduced-resolution pages: the frame offers the
// pages' sizes for thumbnails and delivers their rows, regions given in
// full-size coordinates.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffReadFile.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

class TiffReducedPagesTest : public TiffSessionTest {
protected:
    // 32 x 16 grey, then reduced pages of 16 x 8 and 8 x 4, a reduced page
    // of another layout, and a second full page with no reductions.
    void SetUp() override
    {
        TiffSessionTest::SetUp();
        full = layout(32, 16, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
        full.rowsPerStrip = 2;
        half = full;
        half.width = 16;
        half.height = 8;
        half.subfileType = FILETYPE_REDUCEDIMAGE;
        quarter = half;
        quarter.width = 8;
        quarter.height = 4;
        Layout rgb = layout(4, 2, 8, 3, PHOTOMETRIC_RGB);
        rgb.subfileType = FILETYPE_REDUCEDIMAGE;
        ASSERT_TRUE(writeTiff(path("p.tif"), full, patternData(full, 1)));
        ASSERT_TRUE(writeTiff(path("p.tif"), half, patternData(half, 2), "a"));
        ASSERT_TRUE(writeTiff(path("p.tif"), quarter, patternData(quarter, 3), "a"));
        ASSERT_TRUE(writeTiff(path("p.tif"), rgb, patternData(rgb, 4), "a"));
        ASSERT_TRUE(writeTiff(path("p.tif"), full, patternData(full, 5), "a"));
        file.reset(new TiffReadFile(&codec(), fileSpec(path("p.tif")), nullptr));
    }

    // The page's rows of the region [first, last] of rows and columns.
    static lumora_test::Rows regionOf(const Layout& l, const std::vector<uint8_t>& data, int firstRow, int lastRow,
                                      int firstColumn, int lastColumn)
    {
        lumora_test::Rows rows;
        for (int y = firstRow; y <= lastRow; ++y) {
            const uint8_t* row = data.data() + y * l.rowBytes();
            rows.emplace_back(row + firstColumn, row + lastColumn + 1);
        }
        return rows;
    }

    Layout full, half, quarter;
    std::unique_ptr<TiffReadFile> file;
};

TEST_F(TiffReducedPagesTest, TheFramesReducedSizesAreItsFollowingPagesOfTheSameLayout)
{
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
    auto* levels = dynamic_cast<SubSamplingInterface*>(frame.get());
    ASSERT_NE(levels, nullptr);
    struct Case {
        Size wanted, exact, larger;
    } cases[] = {
        {Size(8, 4), Size(8, 4), Size(8, 4)},
        {Size(10, 5), Size(32, 16), Size(16, 8)},
        {Size(3, 1), Size(32, 16), Size(8, 4)},
        {Size(20, 4), Size(32, 16), Size(32, 16)},
    };
    for (const Case& c : cases) {
        Size exact, larger;
        ASSERT_TRUE(levels->selectSubSampling(Size(32, 16), c.wanted, exact, larger));
        EXPECT_EQ(exact.width, c.exact.width) << c.wanted.width;
        EXPECT_EQ(exact.height, c.exact.height) << c.wanted.width;
        EXPECT_EQ(larger.width, c.larger.width) << c.wanted.width;
        EXPECT_EQ(larger.height, c.larger.height) << c.wanted.width;
    }
    // The second full page has no reductions after it.
    std::unique_ptr<ReadImageFileFrameInterface> second(file->newFrame(4));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
}

TEST_F(TiffReducedPagesTest, AnOutputSizeOfAPageReadsThatPageInFullSizeCoordinates)
{
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(rows.get());
    ASSERT_NE(reduced, nullptr);

    reduced->setOutputSize(Size(16, 8));
    EXPECT_EQ(reduced->numberOfRows(), 8);
    EXPECT_EQ(reduced->numberOfColumns(), 16);
    EXPECT_EQ(lumora_test::readRows(*reduced), regionOf(half, patternData(half, 2), 0, 7, 0, 15));

    // The lower right quarter of the frame is the lower right quarter of the page.
    reduced->setRegionStart(8, 16);
    reduced->setRegionEnd(15, 31);
    EXPECT_EQ(lumora_test::readRows(*reduced), regionOf(half, patternData(half, 2), 4, 7, 8, 15));

    reduced->setOutputSize(Size(8, 4));
    EXPECT_EQ(lumora_test::readRows(*reduced), regionOf(quarter, patternData(quarter, 3), 2, 3, 4, 7));

    // A size no page has, and no size, read the frame itself.
    reduced->setOutputSize(Size(4, 2));
    EXPECT_EQ(lumora_test::readRows(*reduced), regionOf(full, patternData(full, 1), 8, 15, 16, 31));
    reduced->clearOutputSize();
    reduced->resetRegion();
    EXPECT_EQ(lumora_test::readRows(*reduced), regionOf(full, patternData(full, 1), 0, 15, 0, 31));
}

} // namespace
