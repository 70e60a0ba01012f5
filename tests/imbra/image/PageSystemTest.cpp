// Tiles left in the file: delay loading through sub-region reads (cached
// and not), direct tile reads, detaching from the file, copies that share
// the file's tiles, the checks a file's size goes through, and opening at
// any claimed size without a tile record.

#include <thread>

#include "ImageTestSupport.h"
#include "imbra/image/Image.h"
#include "imbra/image/PageSystems.h"
#include "imbra/image/RowComposer.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/TiledImage.h"

using namespace ImageTesting;

namespace {

// Tests describe a frame in a FrameSetup, give it to a PatternCodec, open a descriptor on that
// codec and build an Image from the descriptor. The codec's log counts the rows, tiles and pixels
// it has delivered, so comparing counts around a read shows whether the file was touched, while
// matchesFrame shows whether the pixels are right. The page system is chosen while the image is
// constructed, from the frame's properties and the session's settings, so a test changes settings
// before it builds the image concerned.
class PageSystemTest : public SessionFixture {
protected:
    // The descriptor is handed the codec's address, so the codec must outlive it; the tests
    // declare codec, descriptor and image in that order so that they are destroyed in reverse.
    std::unique_ptr<FileReadDescriptor> open(PatternCodec& codec)
    {
        return std::make_unique<FileReadDescriptor>(pathSpecifier(path("frame.img")), &codec);
    }
    // The cast is unchecked, so it holds only while the image's implementation really is a
    // TiledImage.
    static TiledImage* tiled(Image& image) { return static_cast<TiledImage*>(image.imp()); }
    // Every pixel of the image equals the frame's pattern.
    static bool matchesFrame(Image& image)
    {
        // One byte is compared per pixel, which suits eight-bit frames only. The first difference
        // ends the read early, so row counts taken afterwards mean something only if the result
        // was true. Everything but the image is local, which lets several threads run this on one
        // image.
        const Size size = image.size();
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        DataBuffer row(rows->rowBytes());
        for (int y = 0; y < size.height; ++y) {
            rows->getNextRow(row);
            for (int x = 0; x < size.width; ++x)
                if (row.data()[x] != framePixel(x, y))
                    return false;
        }
        return true;
    }
};

TEST_F(PageSystemTest, FilesAboveAMegapixelWithSubRegionsAreLoadedOnDemand)
{
    FrameSetup exact;
    exact.width = exact.height = 1024;   // 1,048,576 pixels
    PatternCodec small(exact);
    {
        auto descriptor = open(small);
        Image image(*descriptor, DataModel::TileChosenByImage);
        EXPECT_EQ(tiled(image)->constructionPagingSystem(), theSession()->pagingSystem());
        // The whole frame was read by the constructor, since nothing has asked for pixels yet.
        EXPECT_EQ(small.log.rows, 1024);
        EXPECT_TRUE(matchesFrame(image));
    }
    FrameSetup above;
    // 2^20 + 1 is 17 x 61681, so this odd shape exceeds the first frame by exactly one pixel and
    // pins the limit from both sides.
    above.width = 61681;
    above.height = 17;   // 1,048,577 pixels
    PatternCodec large(above);
    auto descriptor = open(large);
    Image image(*descriptor, DataModel::TileChosenByImage);
    EXPECT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
    EXPECT_EQ(large.log.rows, 0);
    EXPECT_TRUE(matchesFrame(image));
    // How many rows the codec delivers depends on how the reads are cut up, so the test keeps the
    // number as a baseline instead of expecting a fixed one.
    const int rowsRead = large.log.rows;
    EXPECT_GT(rowsRead, 0);
    // Cached: a second read comes from the page file.
    EXPECT_TRUE(matchesFrame(image));
    EXPECT_EQ(large.log.rows, rowsRead);
    // Bringing tiles in from the file must not count as a change to the image.
    EXPECT_FALSE(image.isModified());
}

TEST_F(PageSystemTest, WithoutSubRegionsOrWithDelayLoadModeTwoEveryRowIsReadAtOnce)
{
    FrameSetup setup;
    // Two million pixels are well above the size limit, so the missing sub-region support alone
    // accounts for the immediate read.
    setup.width = 2000;
    setup.height = 1000;
    setup.subRegions = false;
    PatternCodec rowsOnly(setup);
    {
        auto descriptor = open(rowsOnly);
        Image image(*descriptor, DataModel::TileChosenByImage);
        EXPECT_EQ(tiled(image)->constructionPagingSystem(), theSession()->pagingSystem());
        EXPECT_EQ(rowsOnly.log.rows, 1000);
    }
    // The image of the block above is gone by now, so the mode changes while no image of this test
    // exists.
    EXPECT_EQ(theSession()->setDelayLoadMode(2), 0);
    // With sub-regions back on, the frame would qualify for delay loading, which leaves mode 2 as
    // the reason that it is read at once.
    setup.subRegions = true;
    PatternCodec modeTwo(setup);
    auto descriptor = open(modeTwo);
    Image image(*descriptor, DataModel::TileChosenByImage);
    EXPECT_EQ(tiled(image)->constructionPagingSystem(), theSession()->pagingSystem());
    EXPECT_TRUE(matchesFrame(image));
}

TEST_F(PageSystemTest, UncachedSourcesReadTheFileEveryTime)
{
    theSession()->setDelayLoadMode(1);
    FrameSetup setup;
    setup.width = 1500;
    setup.height = 1000;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    Image image(*descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
    // For a delay-load source, canWrite tells whether pages can be kept in a cache: false here in
    // mode 1, true in the band test, which passes true as the last argument of createPageSource.
    EXPECT_FALSE(delayLoadPageSystem()->canWrite(tiled(image)->grid().tileAt(0, 0)->pageSet()));
    EXPECT_TRUE(matchesFrame(image));
    // With nothing cached, the second pass costs the same rows again and the count doubles; in the
    // cached case it stays put.
    const int first = codec.log.rows;
    EXPECT_TRUE(matchesFrame(image));
    EXPECT_EQ(codec.log.rows, 2 * first);
}

TEST_F(PageSystemTest, BandReadsFillWhatLiesBeyondTheImageWithZeros)
{
    FrameSetup setup;
    setup.width = 300;
    setup.height = 200;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    // The page system is driven directly here, without an Image, so the frame may be far smaller
    // than the size that triggers delay loading.
    DelayLoadPageSystem* system = delayLoadPageSystem();
    const PageIdentifier set = system->createPageSource(*descriptor, DataModel::Tile128, Size(300, 200),
                                                        DataModel::EightBit, true);
    EXPECT_TRUE(system->canWrite(set));
    std::vector<PageIdentifier> pages;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            pages.push_back(system->addPageReference(set, r, c));
    // Pages are numbered row by row: with three tiles across, row 1, column 2 gives 1 * 3 + 2 = 5.
    EXPECT_EQ(pages[5].first, 5);
    // The non-zero fill makes the zeros below meaningful: a byte that readPage left alone would
    // still be 0xAA.
    std::vector<std::uint8_t> tile(128 * 128, 0xAA);
    system->readPage(set, pages[5], tile.data());
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            // Page 5 starts at column 256 and row 128. The image ends after 300 columns and 200
            // rows, so 300 - 256 = 44 columns and 200 - 128 = 72 rows of the tile hold pixels and
            // the rest must be zero.
            const int x = 256 + c, y = 128 + r;
            const std::uint8_t expected = (r >= 72 || c >= 44) ? 0 : framePixel(x, y);
            ASSERT_EQ(tile[std::size_t(r) * 128 + c], expected) << r << " " << c;
        }
    // A run of two tiles of row 0 in one band read; then from the cache.
    std::vector<std::uint8_t> two(2 * 128 * 128);
    // The tiles land one after the other in the buffer, 128 * 128 bytes apiece. Index 128 * 128 +
    // 5 is therefore row 0, column 5 of the second tile, which is image column 133.
    system->readPages(set, 2, pages.data(), two.data());
    EXPECT_EQ(two[128 * 128 + 5], framePixel(133, 0));
    // Pages 0, 1 and 5 have been read by now, so repeating those reads must leave the count
    // unchanged.
    const int rows = codec.log.rows;
    system->readPages(set, 2, pages.data(), two.data());
    system->readPage(set, pages[5], tile.data());
    EXPECT_EQ(codec.log.rows, rows);
    EXPECT_EQ(tile[0], framePixel(256, 128));
    // addPageReference was called once per page, so one release apiece drops the last references;
    // a page left out would keep the source alive and fail the check below.
    for (const PageIdentifier& page : pages)
        system->releasePage(set, page);
    // The source is gone with its last tile.
    EXPECT_FALSE(system->canWrite(set));
}

TEST_F(PageSystemTest, DirectTilesAreReadFromTheFileAndMovedOutBeforeAWrite)
{
    FrameSetup setup;
    setup.width = 300;
    setup.height = 200;
    // Setting a tile edge makes the codec offer tiles of its own, and the image takes over that
    // tile size. At 60,000 pixels the frame is far below the delay-load limit, which plays no part
    // here.
    setup.tileEdge = 128;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    Image image(*descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(tiled(image)->constructionPagingSystem(), directReadPagingSystem());
    EXPECT_EQ(codec.log.rows, 0);
    EXPECT_EQ(image.tileSize().width, 128);
    EXPECT_TRUE(matchesFrame(image));
    // 300 x 200 pixels in tiles of 128 make 3 x 2 = 6 tiles, so the full read fetched no tile
    // twice.
    EXPECT_EQ(codec.log.tiles, 6);

    // The direct-read system ignores writes.
    TileRecord* record = tiled(image)->grid().tileAt(0, 0);
    std::vector<std::uint8_t> tile(128 * 128, 1);
    directReadPagingSystem()->writePage(record->pageSet(), record->page(), tile.data());
    directReadPagingSystem()->readPage(record->pageSet(), record->page(), tile.data());
    EXPECT_EQ(tile[1], framePixel(1, 0));

    // A paste moves the tile into the image's own page set; a second paste
    // writes there in place.
    RgbGrayModel gray;
    image.paste(new PatternProvider(gray, 10, 10, 5), Offset(0, 0), false);
    TileRecord* moved = tiled(image)->grid().tileAt(0, 0);
    EXPECT_EQ(moved->pagingSystem(), theSession()->pagingSystem());
    // The page is remembered because an unchanged identifier after the second paste proves that
    // the tile was not moved again.
    const PageIdentifier page = moved->page();
    image.paste(new PatternProvider(gray, 10, 10, 6), Offset(5, 5), false);
    EXPECT_EQ(tiled(image)->grid().tileAt(0, 0)->page(), page);
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(20, 20), Offset(0, 0)));
    DataBuffer row(rows->rowBytes());
    rows->getNextRow(row);
    std::uint8_t value[16];
    // Row 0 tells the sources apart: the second paste starts at row 5, so column 3 still shows
    // pattern 5, and column 15 lies right of the ten pasted columns, so it must show file content
    // carried over by the move.
    patternPixel(5, 3, 0, DataModel::EightBit, value);
    EXPECT_EQ(row.data()[3], value[0]);
    EXPECT_EQ(row.data()[15], framePixel(15, 0));
}

TEST_F(PageSystemTest, DetachedImagesNoLongerTouchTheFile)
{
    for (int mode : {0, 1}) {
        FrameSetup setup;
        setup.width = 1500;
        setup.height = 800;
        PatternCodec codec(setup);
        auto descriptor = open(codec);
        // The first pass keeps the mode the session started with. The image is local to the loop
        // body, so none from the first pass is left when the second one changes the mode.
        if (mode == 1 && theSession()->imageCount() == 0)
            theSession()->setDelayLoadMode(1);
        Image image(*descriptor, DataModel::TileChosenByImage);
        ASSERT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
        // One row is taken and the reader stays open across detach(), so detaching happens with a
        // read still under way.
        std::unique_ptr<RowProviderInterface> part(image.read(Size(100, 100), Offset(0, 0)));
        DataBuffer row(part->rowBytes());
        part->getNextRow(row);
        tiled(image)->detach();
        // The baseline is taken after detach(), which may itself read the file to bring in the
        // tiles; what counts is that later reads add nothing.
        const int rows = codec.log.rows;
        EXPECT_TRUE(matchesFrame(image));
        EXPECT_EQ(codec.log.rows, rows);
        EXPECT_EQ(tiled(image)->grid().tileAt(0, 0)->pagingSystem(), theSession()->pagingSystem());
    }
}

TEST_F(PageSystemTest, UnmodifiedImagesOfFilesWithReducedResolutionsReadFromTheFile)
{
    FrameSetup setup;
    setup.width = 1200;
    setup.height = 1000;
    setup.reducedResolutions = true;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    Image image(*descriptor, DataModel::TileChosenByImage);
    EXPECT_EQ(image.tileSize().width, 512);
    std::unique_ptr<RowProviderInterface> fromFile(image.read(Size(10, 10), Offset(3, 4)));
    // RowComposer is the provider that serves reads from tiles, so a failed cast shows that the
    // rows come by another way, here from the file.
    EXPECT_EQ(dynamic_cast<RowComposer*>(fromFile.get()), nullptr);
    RgbGrayModel gray;
    // After a paste the file no longer matches the image, so the same read has to go through the
    // tiles or it would miss the new pixels.
    image.paste(new PatternProvider(gray, 10, 10, 1), Offset(0, 0), false);
    std::unique_ptr<RowProviderInterface> fromTiles(image.read(Size(10, 10), Offset(3, 4)));
    EXPECT_NE(dynamic_cast<RowComposer*>(fromTiles.get()), nullptr);
}

TEST_F(PageSystemTest, FileSizesBeyondTheLimitsAreRefused)
{
    FrameSetup wide;
    wide.width = 8388481;
    wide.height = 1;
    PatternCodec tooWide(wide);
    auto a = open(tooWide);
    expectThrows<ImageConstructionException>(
        [&] { Image image(*a, DataModel::TileChosenByImage); }, 2,
        "the image's claimed size of 8388481 x 1 pixels cannot be built: a side may have at most 8388480 pixels");
    // One pixel less is exactly the limit, which must still be accepted.
    wide.width = 8388480;
    PatternCodec widest(wide);
    auto b = open(widest);
    Image image(*b, DataModel::TileChosenByImage);
    EXPECT_EQ(image.size().width, 8388480);

    // A header claiming the largest square would need billions of tiles.
    FrameSetup huge;
    // Both sides pass the side limit, so the tile count has to refuse this one: 8388480 / 256
    // rounds up to 32768 tiles a side, or 1,073,741,824 in total.
    huge.width = huge.height = 8388480;
    PatternCodec hostile(huge);
    auto c = open(hostile);
    expectThrows<ImageConstructionException>([&] { Image image(*c, DataModel::TileChosenByImage); }, 2,
                                             "the image's claimed size of 8388480 x 8388480 pixels cannot be built: "
                                             "it would take more than 16777216 tiles of 256 x 256 pixels");
    // The image built at the limit is still alive and is the one counted; the two failed
    // constructions must leave no trace in the session.
    EXPECT_EQ(theSession()->imageCount(), 1);
}

TEST_F(PageSystemTest, FilesOfAnyClaimedSizeOpenWithoutATileRecordAndReadOneTileAtATime)
{
    // Some four million tiles claimed, under a budget far below their records.
    theSession()->setMemorySize(1024);
    FrameSetup huge;
    // At 256 pixels a tile this is 1954 x 1954 = 3,818,116 tiles, below the limit of 16777216, so
    // the claimed size is accepted.
    huge.width = huge.height = 500000;
    PatternCodec codec(huge);
    auto descriptor = open(codec);
    Image image(*descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
    EXPECT_EQ(tiled(image)->grid().recordsHeld(), 0);
    // The five columns and rows from 499990 fall inside the last tile, which starts at 1953 * 256
    // = 499968, so a single record is enough.
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(5, 5), Offset(499990, 499990)));
    DataBuffer row(rows->rowBytes());
    rows->getNextRow(row);
    EXPECT_EQ(row.data()[4], framePixel(499994, 499990));
    EXPECT_EQ(tiled(image)->grid().recordsHeld(), 1);
}

TEST_F(PageSystemTest, CopiesOfADelayLoadedImageKeepTheFileWhereTheOtherWrote)
{
    FrameSetup setup;
    setup.width = 1500;
    setup.height = 1000;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    RgbGrayModel gray;
    PageIdentifier pageSet;
    {
        auto first = std::make_unique<Image>(*descriptor, DataModel::TileChosenByImage);
        ASSERT_EQ(tiled(*first)->constructionPagingSystem(), delayLoadPageSystem());
        // Saved now because the first image is destroyed before the identifier is last used.
        pageSet = tiled(*first)->grid().constructionPageSet();
        Image second(*first);
        second.paste(new PatternProvider(gray, 100, 100, 1), Offset(0, 0), false);
        // The copy's paste must have given it a tile of its own rather than changed the shared
        // one.
        EXPECT_TRUE(matchesFrame(*first));
        first->paste(new PatternProvider(gray, 100, 100, 2), Offset(1200, 800), false);
        // The first image goes; the second still reads the file around its
        // own tiles.
        first.reset();
        std::unique_ptr<RowProviderInterface> rows(second.read(Size(1500, 1000), Offset(0, 0)));
        DataBuffer row(rows->rowBytes());
        std::uint8_t pattern[16];
        // Mismatches are summed and checked once, which avoids an assertion for each of 1.5
        // million pixels. Pattern 1 is expected in the top left 100 x 100 and the frame elsewhere,
        // including at (1200, 800), where only the first image was changed.
        int wrong = 0;
        for (int y = 0; y < 1000; ++y) {
            rows->getNextRow(row);
            for (int x = 0; x < 1500; ++x) {
                patternPixel(1, x, y, DataModel::EightBit, pattern);
                wrong += row.data()[x] != (x < 100 && y < 100 ? pattern[0] : framePixel(x, y));
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(delayLoadPageSystem()->canWrite(pageSet));
    }
    // The page source went with the last image that held it.
    EXPECT_FALSE(delayLoadPageSystem()->canWrite(pageSet));
}

TEST_F(PageSystemTest, WholeRowFramesReadTheirTileRowsAtOnceOnlyWithinTheBudget)
{
    // 235 tiles of 256 x 256 a tile row: some 15 MB.
    FrameSetup wide;
    wide.width = 60000;
    wide.height = 600;
    wide.wholeRows = true;
    // 256 rows of 60000 pixels are 15,360,000 bytes. A quarter of 256 MB is 64 MB and holds that;
    // a quarter of 16 MB is 4 MB and does not, so there the read must stay within 153,600 pixels,
    // a little over two tiles.
    const std::int64_t wholeRow = std::int64_t(256) * wide.width;
    for (int megabytes : {256, 16}) {
        theSession()->setMemorySize(megabytes * 1024);
        PatternCodec codec(wide);
        auto descriptor = open(codec);
        Image image(*descriptor, DataModel::TileChosenByImage);
        ASSERT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
        ASSERT_EQ(image.tileSize().width, 256);
        // Columns 300 to 309 lie within the second tile, so a read of one tile is enough when the
        // whole tile row is not fetched.
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(10, 10), Offset(300, 0)));
        DataBuffer row(rows->rowBytes());
        rows->getNextRow(row);
        EXPECT_EQ(row.data()[0], framePixel(300, 0));
        if (megabytes == 256)
            EXPECT_EQ(codec.log.pixels, wholeRow);
        else
            EXPECT_LE(codec.log.pixels, wholeRow / 100) << "a tile row beyond a quarter of the budget";
    }
}

TEST_F(PageSystemTest, KeepFileModeZeroDropsTheDescriptor)
{
    FrameSetup setup;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    {
        // The block ends this image's life before the keep-file mode is changed.
        Image kept(*descriptor, DataModel::TileChosenByImage);
        EXPECT_NE(kept.fileReadDescriptor(), nullptr);
    }
    theSession()->setKeepFileMode(0);
    Image dropped(*descriptor, DataModel::TileChosenByImage);
    EXPECT_EQ(dropped.fileReadDescriptor(), nullptr);
}

TEST_F(PageSystemTest, SeveralThreadsReadOneDelayLoadedImage)
{
    // Mode 1 keeps no cache, so the threads go on reading through the one codec instead of being
    // served from pages loaded earlier.
    theSession()->setDelayLoadMode(1);
    FrameSetup setup;
    setup.width = 1300;
    setup.height = 900;
    PatternCodec codec(setup);
    auto descriptor = open(codec);
    Image image(*descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(tiled(image)->constructionPagingSystem(), delayLoadPageSystem());
    // Each thread writes its own element, so the results need no lock, and the expectations run on
    // the main thread after the joins.
    bool ok[4] = {false, false, false, false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] { ok[t] = matchesFrame(image); });
    // Joining has to come before the results are read and before the image, which the threads use
    // by reference, is destroyed.
    for (std::thread& reader : readers)
        reader.join();
    for (bool each : ok)
        EXPECT_TRUE(each);
}

} // namespace
