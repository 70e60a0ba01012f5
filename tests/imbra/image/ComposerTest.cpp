// Row composers and decomposers under grants shorter than a band, skipped
// rows, the column cache of the column composers, and progress reports.

#include "ImageTestSupport.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImageDecomposer.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RowComposer.h"
#include "imbra/image/TiledImage.h"

using namespace ImageTesting;

namespace {

// Four 16 KB blocks: a band of sixteen 64-pixel RGBA tiles never fits.
class ShortGrants : public SessionFixture {
protected:
    // One RGBA tile takes 64 * 64 * 4 = 16384 bytes, so a band across the 1000-pixel image below
    // needs 256 KB against the 64 KB given here.
    ShortGrants() : SessionFixture(64) {}
    RgbModel rgba;
};

TEST_F(ShortGrants, EveryRowIsCompleteWhenTheBandDoesNotFit)
{
    const Size size(1000, 300);
    Image image(size, rgba, ImagePixel(DataModel::Rgba), DataModel::Tile64);
    Oracle oracle(size.width, size.height, DataModel::ThirtyTwoBit);
    for (int order = 0; order < 8; ++order) {
        // The offsets run from (-31, 5) to (648, 82), so the first paste starts 31 columns left of
        // the image and the last ones run past its far edges.
        const Offset at(-31 + 97 * order, 5 + 11 * order);
        const int pw = order < 4 ? 700 : 250, ph = order < 4 ? 120 : 600;
        static_cast<TiledImage*>(image.imp())->pasteRows(new PatternProvider(rgba, pw, ph, order + 1), at, order);
        // The pastes overlap, so the oracle must repeat them in the same sequence; the seed order
        // + 1 gives each its own pattern, which makes a lost or misplaced paste visible.
        oracle.pastePattern(order + 1, pw, ph, at, order);
    }
    for (int order = 0; order < 8; ++order) {
        // The region covers columns 1 to 999 and rows 17 to 287, so it starts inside a tile in
        // both directions.
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(999, 271), Offset(1, 17), order));
        EXPECT_EQ(firstDifferentRow(*rows, oracle, Size(999, 271), Offset(1, 17), order, DataModel::ThirtyTwoBit), -1)
            << "order " << order;
    }
}

class ComposerTest : public SessionFixture {
protected:
    RgbGrayModel gray;
};

TEST_F(ComposerTest, SkippedRowsAdvanceLikeDeliveredOnes)
{
    const Size size(300, 400);
    Image image(new PatternProvider(gray, size.width, size.height, 2), DataModel::Tile128);
    Oracle oracle(size.width, size.height, DataModel::EightBit);
    oracle.pastePattern(2, size.width, size.height, Offset(0, 0), 0);
    const Size region(250, 333);
    const Offset origin(20, 30);
    for (int order = 0; order < 8; ++order) {
        std::unique_ptr<RowProviderInterface> rows(image.read(region, origin, order));
        // skipRow() belongs to RowComposer, not to the provider interface, hence the cast.
        RowComposer* composer = dynamic_cast<RowComposer*>(rows.get());
        ASSERT_NE(composer, nullptr);
        DataBuffer row(rows->rowBytes());
        std::vector<std::uint8_t> expected(std::size_t(rows->rowBytes()));
        const int lines = rows->size().height;
        for (int r = 0; r < lines; ++r) {
            // Skip two of every three lines, across band and cache edges.
            if (r % 3 != 0) {
                composer->skipRow();
                continue;
            }
            rows->getNextRow(row);
            // The oracle is asked for line r counted with the skipped ones, so a skip that failed
            // to advance would make the next comparison fail.
            oracle.readRow(region, origin, order, r, expected.data());
            ASSERT_EQ(std::memcmp(row.data(), expected.data(), std::size_t(rows->size().width)), 0)
                << "order " << order << " line " << r;
        }
        EXPECT_EQ(rows->rowsRemaining(), 0);
        // Further rows leave the buffer alone.
        std::memset(row.data(), 0x5A, std::size_t(row.length()));
        rows->getNextRow(row);
        EXPECT_EQ(row.data()[0], 0x5A);
    }
}

TEST_F(ComposerTest, ComposersReportTheirShapeAndAreValid)
{
    Image image(Size(300, 200), gray, ImagePixel(DataModel::Gray), DataModel::Tile128);
    // Order 5 delivers columns as rows: the 100 x 150 region comes out as 100 rows of 150 pixels,
    // starting at column 199 and going down to 100.
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(100, 150), Offset(100, 0), 5));
    EXPECT_TRUE(rows->isValid());
    EXPECT_FALSE(rows->hasRowSpans());
    EXPECT_EQ(rows->size().width, 150);
    EXPECT_EQ(rows->size().height, 100);
    EXPECT_EQ(rows->rowBytes(), rowBytes(150, DataModel::EightBit));
    Job* job = dynamic_cast<Job*>(rows.get());
    ASSERT_NE(job, nullptr);
    // Columns 100 to 199 touch two 128-pixel tile columns, and rows 0 to 149 touch two tile rows.
    EXPECT_EQ(job->shape(), std::make_pair(2, 2));
    EXPECT_TRUE(job->isReversed());
    EXPECT_EQ(job->rowRange(), std::make_pair(199, 100));
    EXPECT_EQ(job->unitBytes(), 128 * 128);
}

TEST_F(ComposerTest, StaticImagesAreReadInEveryOrderFromTheBuffer)
{
    // 8-bit rows of 64 bytes stride for a 50 x 30 image.
    const int stride = 64;
    std::vector<std::uint8_t> buffer(std::size_t(stride) * 30, 0);
    Oracle oracle(50, 30, DataModel::EightBit);
    oracle.pastePattern(5, 50, 30, Offset(0, 0), 0);
    for (int y = 0; y < 30; ++y)
        std::memcpy(buffer.data() + std::size_t(y) * stride, oracle.row(y), 50);
    Image image(buffer.data(), int(buffer.size()), stride, Size(50, 30), gray);
    // The margins are 6 left, 3 right, 4 above and 3 below. Being unequal along each axis, they
    // expose an origin measured from the wrong edge in a mirrored order.
    const Size region(41, 23);
    const Offset origin(6, 4);
    for (int order = 0; order < 8; ++order) {
        std::unique_ptr<RowProviderInterface> rows(image.read(region, origin, order));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(firstDifferentRow(*rows, oracle, region, origin, order, DataModel::EightBit), -1) << order;
    }
    // Orders run from 0 to 7; for 8 the factory still returns a provider, but one without rows.
    std::unique_ptr<RowProviderInterface> none(newRowComposer(image.imp(), region, origin, 8));
    EXPECT_EQ(none->rowsRemaining(), 0);
}

TEST_F(ComposerTest, DecomposersCoverTheTilesOfTheirRegion)
{
    RgbModel rgba;
    Image image(Size(300, 300), rgba, ImagePixel(DataModel::Rgba), DataModel::Tile64);
    auto* tiled = static_cast<TiledImage*>(image.imp());
    const ImagePixel key(DataModel::Data1);
    TiledImageTopDownRowDecomposer rows(*tiled, new PatternProvider(rgba, 100, 10, 1), Offset(50, 20), 0, false, key);
    // The shape gives bands first, then tiles per band: rows 20 to 29 lie in one tile row, and
    // columns 50 to 149 span tile columns 0 to 2.
    EXPECT_EQ(rows.shape(), std::make_pair(1, 3));
    EXPECT_FALSE(rows.isReversed());
    EXPECT_EQ(rows.unitBytes(), 64 * 64 * 4);
    TiledImageRightLeftColumnDecomposer columns(*tiled, new PatternProvider(rgba, 100, 10, 1), Offset(50, 20), 2,
                                                false, key);
    // Ten columns from 50 in tile column 0; rows 20 to 119 in tile rows 0 to 1.
    EXPECT_EQ(columns.shape(), std::make_pair(1, 2));
    EXPECT_TRUE(columns.isReversed());
}

// Keeps each report in order and asks for a stop at report number stopAt, counted from 1. The
// default of -1 never equals the count, so such a recorder lets the paste finish.
class RecordingProgress : public ProgressCallbackInterface {
public:
    explicit RecordingProgress(int stopAt = -1) : stopAt_(stopAt) {}
    bool reportProgress(int rowsDone, int totalRows) override
    {
        reports.emplace_back(rowsDone, totalRows);
        return int(reports.size()) != stopAt_;
    }
    std::vector<std::pair<int, int>> reports;

private:
    int stopAt_;
};

TEST_F(ComposerTest, DecomposersReportProgressAndStopWhenAsked)
{
    struct Case {
        int rows;
        int interval;   // rows between reports
    };
    // Both intervals equal rows / 100 + 1 in whole numbers. The first report comes at interval -
    // 1, so 150 rows report at 1 and then 3, and 1000 rows at 10 and then 21.
    for (const Case c : {Case{150, 2}, Case{1000, 11}}) {
        RecordingProgress progress;
        theSession()->setProgressCallback(&progress);
        Image image(Size(64 * 3, c.rows), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
        image.paste(new PatternProvider(gray, 100, c.rows, 1), Offset(0, 0), false);
        // The session holds a plain pointer to a local object, so it is cleared before the
        // assertions, which may return early, and before the recorder goes out of scope.
        theSession()->setProgressCallback(nullptr);
        ASSERT_GE(progress.reports.size(), 2u);
        EXPECT_EQ(progress.reports[0], std::make_pair(c.interval - 1, c.rows));
        EXPECT_EQ(progress.reports[1].first - progress.reports[0].first, c.interval);
        EXPECT_EQ(progress.reports.back(), std::make_pair(c.rows, c.rows));
    }
    RecordingProgress stopping(1);
    theSession()->setProgressCallback(&stopping);
    Image image(Size(200, 600), gray, ImagePixel(DataModel::Gray), DataModel::Tile128);
    image.paste(new PatternProvider(gray, 200, 600, 3), Offset(0, 0), false);
    theSession()->setProgressCallback(nullptr);
    // A single report shows that the callback is not called again once it has returned false.
    ASSERT_EQ(stopping.reports.size(), 1u);
    // The rows before the stop were written, later bands stayed blank.
    const int written = stopping.reports[0].first;
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(200, 600), Offset(0, 0)));
    DataBuffer row(rows->rowBytes());
    std::uint8_t value[16];
    for (int y = 0; y < 600; ++y) {
        rows->getNextRow(row);
        patternPixel(3, 7, y, DataModel::EightBit, value);
        if (y < written) {
            ASSERT_EQ(row.data()[7], value[0]) << y;
        } else if (y >= 128) {
            // Rows from the stop up to 127 share the first 128-row tile band with the written ones
            // and are left unchecked; from row 128 on, the clear value 0 must remain.
            ASSERT_EQ(row.data()[7], 0) << y;
        }
    }
}

} // namespace
