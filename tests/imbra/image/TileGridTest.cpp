// Tile records and the tile grid: blank tiles, copy on write between image
// copies (also of tiles no copy has used yet), tile locks and their release
// by position, blank writes, scratch grids, records made only for tiles in
// use, and the bound on the tile count.

#include <chrono>
#include <future>
#include <vector>

#include "ImageTestSupport.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/TiledImage.h"

using namespace ImageTesting;

namespace {

// The fixture supplies the session that images are built in, plus one grey model and one clear
// pixel shared by the tests. The clear pixel is left at its default, and blank areas of images
// made with it read back as 0.
class TileGridTest : public SessionFixture {
protected:
    RgbGrayModel gray;
    ImagePixel clear{DataModel::Gray};

    // Flattens an image into one vector, so that pixel (x, y) sits at y * width + x. It copies
    // only size.width bytes of each row, which drops any bytes past the width and fits images of
    // one byte per pixel only.
    static std::vector<std::uint8_t> readAll(Image& image)
    {
        const Size size = image.size();
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        std::vector<std::uint8_t> out;
        DataBuffer row(rows->rowBytes());
        while (rows->rowsRemaining() > 0) {
            rows->getNextRow(row);
            out.insert(out.end(), row.data(), row.data() + size.width);
        }
        return out;
    }
};

class RecordingReactor : public ImageReactorInterface {
public:
    // Keeps the positions in call order and keeps duplicates, so the size of seen is also the
    // number of notifications.
    void react(int tileRow, int tileColumn) override { seen.emplace_back(tileRow, tileColumn); }
    std::vector<std::pair<int, int>> seen;
};

TEST_F(TileGridTest, BlankImageHasBlankTilesInARoundedUpGrid)
{
    // The grid rounds up: 1000 / 256 is 3.9, so four tiles are needed each way and 16 in all, with
    // the last row and column reaching past the image.
    Image image(Size(1000, 1000), gray, clear, DataModel::Tile256);
    int rows = 0, columns = 0;
    EXPECT_EQ(image.tileGrid(rows, columns), 16);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(columns, 4);
    auto* tiled = static_cast<TiledImage*>(image.imp());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // A use count of 1 means that this image alone holds the tile, which is the base case
            // for the sharing tests below.
            EXPECT_TRUE(tiled->grid().tileAt(r, c)->isBlank());
            EXPECT_EQ(tiled->grid().tileAt(r, c)->useCount(), 1);
        }
    // At one byte per pixel a row of a tile takes 256 bytes and the tile 256 * 256. This holds for
    // edge tiles too, since tiles keep their full size.
    EXPECT_EQ(tiled->tileBytes(), 256 * 256);
    EXPECT_EQ(tiled->tileRowBytes(), 256);
}

TEST_F(TileGridTest, CopiesShareTilesUntilOneOfThemWrites)
{
    // 700 x 500 pixels in tiles of 128 make 6 columns and 4 rows, the last of each being partly
    // outside the image.
    Image source(new PatternProvider(gray, 700, 500, 1), DataModel::Tile128);
    const std::vector<std::uint8_t> original = readAll(source);
    auto* sourceTiles = static_cast<TiledImage*>(source.imp());
    {
        Image copy(source);
        auto* copyTiles = static_cast<TiledImage*>(copy.imp());
        EXPECT_TRUE(sourceTiles->hasSharedTiles());
        // Copying the image duplicates no pages: both grids refer to the same record, so its count
        // rises to 2.
        EXPECT_EQ(sourceTiles->grid().tileAt(1, 1)->useCount(), 2);

        // The pasted area covers pixels 100 to 399 each way. Tile (1, 1) spans 128 to 255 and so
        // is wholly rewritten, which makes the copy take a record of its own and drops the
        // source's count back to 1.
        copy.paste(new PatternProvider(gray, 300, 300, 2), Offset(100, 100), false);
        EXPECT_EQ(readAll(source), original);
        EXPECT_EQ(sourceTiles->grid().tileAt(1, 1)->useCount(), 1);
        EXPECT_NE(readAll(copy), original);

        // The source's own writes do not reach the copy either.
        const std::vector<std::uint8_t> copied = readAll(copy);
        // This paste covers the whole source, including tile columns 4 and 5, which the copy's
        // paste did not touch and which were therefore still shared until now.
        source.paste(new PatternProvider(gray, 700, 500, 3), Offset(0, 0), false);
        EXPECT_EQ(readAll(copy), copied);
        EXPECT_NE(copyTiles->grid().tileAt(0, 0), sourceTiles->grid().tileAt(0, 0));
    }
    // Destroying the copy left the source's pages alone.
    Oracle oracle(700, 500, DataModel::EightBit);
    // Only seed 3 is pasted into the oracle, because that last paste covered the whole source. A
    // result of -1 from firstDifferentRow means that no row differs.
    oracle.pastePattern(3, 700, 500, Offset(0, 0), 0);
    std::unique_ptr<RowProviderInterface> rows(source.read(Size(700, 500), Offset(0, 0)));
    EXPECT_EQ(firstDifferentRow(*rows, oracle, Size(700, 500), Offset(0, 0), 0, DataModel::EightBit), -1);
    // With the copy gone and every source tile rewritten, nothing may still count as shared. A
    // reference left behind by the copy would show up here.
    EXPECT_FALSE(sourceTiles->hasSharedTiles());
}

TEST_F(TileGridTest, CopyOfACopyWritesEveryGenerationApart)
{
    Image first(new PatternProvider(gray, 300, 300, 1), DataModel::Tile128);
    Image second(first);
    // This paste covers the whole 300 x 300 image, so all nine of its tiles part from those of the
    // first image before the third is made.
    second.paste(new PatternProvider(gray, 300, 300, 2), Offset(0, 0), false);
    Image third(second);
    // The second image's private tiles are shared now; writing them again
    // must not overwrite the third's pages.
    second.paste(new PatternProvider(gray, 300, 300, 3), Offset(0, 0), false);
    Oracle two(300, 300, DataModel::EightBit), three(300, 300, DataModel::EightBit);
    two.pastePattern(2, 300, 300, Offset(0, 0), 0);
    three.pastePattern(3, 300, 300, Offset(0, 0), 0);
    // The third image must still show seed 2 although the second has moved on to seed 3. Both are
    // compared with oracles built separately, so an error common to the two images cannot hide
    // itself.
    std::unique_ptr<RowProviderInterface> a(third.read(Size(300, 300), Offset(0, 0)));
    EXPECT_EQ(firstDifferentRow(*a, two, Size(300, 300), Offset(0, 0), 0, DataModel::EightBit), -1);
    std::unique_ptr<RowProviderInterface> b(second.read(Size(300, 300), Offset(0, 0)));
    EXPECT_EQ(firstDifferentRow(*b, three, Size(300, 300), Offset(0, 0), 0, DataModel::EightBit), -1);
}

TEST_F(TileGridTest, NullTileWriteMakesTheTileBlankAndReactorsHearOfWrites)
{
    // 256 x 128 pixels make a single row of two tiles, (0, 0) and (0, 1).
    Image image(new PatternProvider(gray, 256, 128, 1), DataModel::Tile128);
    auto* tiled = static_cast<TiledImage*>(image.imp());
    RecordingReactor reactor;
    image.imp()->addReactor(&reactor);
    tiled->writeTile(0, 1, nullptr);
    EXPECT_TRUE(tiled->grid().tileAt(0, 1)->isBlank());
    ASSERT_EQ(reactor.seen.size(), 1u);
    EXPECT_EQ(reactor.seen[0], std::make_pair(0, 1));
    // The reactor is declared after the image and so is destroyed before it. Removing it here also
    // lets the next write prove that a removed reactor hears nothing: the count stays at 1.
    image.imp()->removeReactor(&reactor);
    tiled->writeTile(0, 0, nullptr);
    EXPECT_EQ(reactor.seen.size(), 1u);

    ImagePixel grey(DataModel::Gray);
    grey.value()[0] = 77;
    // The clear colour changes after the tiles became blank, so blank tiles must take their pixels
    // from the current colour. Pixel 0 lies in tile (0, 0) and pixel 200 in tile (0, 1), which
    // starts at column 128.
    image.imp()->setClearColor(grey);
    const std::vector<std::uint8_t> pixels = readAll(image);
    EXPECT_EQ(pixels[0], 77);
    EXPECT_EQ(pixels[200], 77);
}

TEST_F(TileGridTest, WriteOfASharedTileLeavesNoLockHeldOnEitherRecord)
{
    Image source(new PatternProvider(gray, 128, 128, 1), DataModel::Tile128);
    Image copy(source);
    auto* copyTiles = static_cast<TiledImage*>(copy.imp());
    auto* sourceTiles = static_cast<TiledImage*>(source.imp());
    std::vector<std::uint8_t> data(std::size_t(copyTiles->tileBytes()), 9);
    // The record locked here is still the one shared with the source. Writing data to it gives the
    // copy another record, so the unlock names the row and column instead of the record the caller
    // holds.
    TileRecord* record = copyTiles->writeLockTile(0, 0);
    copyTiles->writeTileData(record, data.data());
    copyTiles->writeUnlockTile(0, 0);
    EXPECT_NE(copyTiles->grid().tileAt(0, 0), record);

    // Another thread can take both tiles' write locks at once.
    auto other = std::async(std::launch::async, [&] {
        copyTiles->writeLockTile(0, 0);
        copyTiles->writeUnlockTile(0, 0);
        sourceTiles->writeLockTile(0, 0);
        sourceTiles->writeUnlockTile(0, 0);
        return true;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_EQ(readAll(copy)[5], 9);
}

TEST_F(TileGridTest, ScratchImagesTakeNoTileLocks)
{
    // The tiles are set up directly, without an Image around them, so the test owns the object and
    // deletes it itself.
    TiledImage* scratch = new TiledImage();
    scratch->initializeTiles(Size(300, 300), gray, clear, DataModel::TileChosenByImage);
    EXPECT_FALSE(scratch->tileLockingEnabled());
    EXPECT_FALSE(scratch->grid().keepsTileLocks());
    // The record handed out after this call still carries no lock, and readUnlockTile must accept
    // such a record.
    EXPECT_TRUE(scratch->disableTileLocking(false));
    TileRecord* record = scratch->readLockTile(0, 0);
    EXPECT_EQ(record->lock(), nullptr);
    scratch->readUnlockTile(record);
    delete scratch;
}

TEST_F(TileGridTest, ImagesOfAnyClaimedSizeHoldNoTileRecordsUntilTheirTilesAreUsed)
{
    // The most tiles an image may have, under a budget that could not hold
    // a record for each of them.
    theSession()->setMemorySize(1024);
    // 4096 tiles each way make 16777216, exactly the limit. Construction must succeed without
    // making a single record.
    Image huge(Size(128 * 4096, 128 * 4096), gray, clear, DataModel::Tile128);
    auto* tiled = static_cast<TiledImage*>(huge.imp());
    EXPECT_EQ(tiled->grid().recordsHeld(), 0);
    // 200000 falls in tile 1562, which starts at 199936, so the area covers pixels 64 to 73 of
    // that tile in both directions. It touches one tile and must create one record.
    std::unique_ptr<RowProviderInterface> rows(huge.read(Size(10, 10), Offset(200000, 200000)));
    DataBuffer row(rows->rowBytes());
    rows->getNextRow(row);
    EXPECT_EQ(row.data()[9], 0);
    EXPECT_EQ(tiled->grid().recordsHeld(), 1);

    // One more pixel of width needs a 4097th column, and 4097 * 4096 is 16781312 tiles, above the
    // limit.
    expectThrows<ImageConstructionException>(
        [&] { Image beyond(Size(128 * 4096 + 1, 128 * 4096), gray, clear, DataModel::Tile128); }, 2,
        "the image's claimed size of 524289 x 524288 pixels cannot be built: it would take more than 16777216 "
        "tiles of 128 x 128 pixels");
    // The failed construction must not stay registered with the session; only the huge image
    // counts.
    EXPECT_EQ(theSession()->imageCount(), 1);
}

TEST_F(TileGridTest, CopiesOfTilesNobodyUsedYetKeepEveryGenerationApart)
{
    // Three generations copied before any tile was written; each then
    // writes a region of its own, one of them over a tile already read.
    Image first(Size(1000, 700), gray, clear, DataModel::Tile128);
    readAll(first);
    Image second(first);
    Image third(second);
    EXPECT_TRUE(static_cast<TiledImage*>(first.imp())->hasSharedTiles());
    struct Region {
        Image* image;
        int seed;
        Offset at;
    };
    // The regions share no tile: the first takes columns 0 to 2 of rows 0 and 1, the second
    // columns 3 to 5 of the same rows, and the third columns 0 to 2 of rows 3 to 5.
    const Region regions[] = {{&first, 1, Offset(0, 0)}, {&second, 2, Offset(400, 0)}, {&third, 3, Offset(0, 400)}};
    // All three images write before any is compared, so a late write that leaks into an earlier
    // generation is caught as well.
    for (const Region& region : regions)
        region.image->paste(new PatternProvider(gray, 300, 250, region.seed), region.at, false);
    for (const Region& region : regions) {
        // Each oracle receives its own image's paste alone. A pattern from another generation
        // would appear where this oracle is still blank.
        Oracle oracle(1000, 700, DataModel::EightBit);
        oracle.pastePattern(region.seed, 300, 250, region.at, 0);
        std::unique_ptr<RowProviderInterface> rows(region.image->read(Size(1000, 700), Offset(0, 0)));
        EXPECT_EQ(firstDifferentRow(*rows, oracle, Size(1000, 700), Offset(0, 0), 0, DataModel::EightBit), -1)
            << "generation of seed " << region.seed;
    }
}

} // namespace
