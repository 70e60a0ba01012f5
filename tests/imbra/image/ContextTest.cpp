// Thread-safe and direct-tile contexts on tiled images: unit and pixel
// access with region checks and outside values, rows with clipping, tile
// locking, the tile cache's write-back, eviction and reload of tiles that
// another writer changed, and contexts that outlive their image.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/TiledImage.h"

namespace {

using namespace ImageTesting;

class ContextTest : public SessionFixture {
protected:
    // A blank 8-bit gray image of 128-pixel tiles.
    static std::unique_ptr<Image> grayImage(int width, int height, int clear = 0)
    {
        RgbGrayModel gray;
        ImagePixel color(DataModel::Gray);
        color.value()[0] = std::uint8_t(clear);
        return std::unique_ptr<Image>(new Image(Size(width, height), gray, color, DataModel::Tile128));
    }
    // Every pixel of an 8-bit image, read back through a row composer.
    static std::vector<std::uint8_t> pixelsOf(Image& image)
    {
        const Size size = image.size();
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        std::vector<std::uint8_t> out;
        DataBuffer row(rows->rowBytes());
        for (int y = 0; y < size.height; ++y) {
            rows->getNextRow(row);
            out.insert(out.end(), row.data(), row.data() + size.width);
        }
        return out;
    }
    static ImagePixel grayPixel(int value)
    {
        ImagePixel pixel(DataModel::Gray);
        pixel.value()[0] = std::uint8_t(value);
        return pixel;
    }
};

TEST_F(ContextTest, RegionChecksAndOutsideValues)
{
    auto image = grayImage(64, 64);
    std::unique_ptr<ImageContext> context(image->createContext(1, Size(10, 10), Offset(10, 10), 4));
    EXPECT_EQ(context->pixelType(), DataModel::Gray);
    expectThrows<ImageContextException>([&] { context->get8Bit(9, 10); }, 2, "Out of bounds request");
    expectThrows<ImageContextException>([&] { context->get8Bit(10, 20); }, 2, nullptr);
    context->setOutOfBoundsThrows(false);
    context->setOutsidePixel(grayPixel(7));
    EXPECT_EQ(context->get8Bit(9, 10), 7);
    EXPECT_EQ(context->getPixel(20, 19).value()[0], 7);

    // Allowing outside reads clears the outside pixel set before.
    context->setOutOfBoundsThrows(true);
    context->setOutsidePixel(grayPixel(9));
    context->setOutOfBoundsThrows(false);
    EXPECT_EQ(context->get8Bit(0, 0), 0);

    // Writes outside the region are refused whatever the outside setting.
    expectThrows<ImageContextException>([&] { context->put8Bit(9, 10, 1); }, 2, nullptr);
    expectThrows<ImageContextException>([&] { context->fillRow(10, 5, 10, grayPixel(1)); }, 2, nullptr);
    context->put8Bit(10, 10, 200);
    EXPECT_EQ(context->get8Bit(10, 10), 200);

    std::unique_ptr<ImageContext> reader(image->createContext(0, Size(10, 10), Offset(10, 10), 4));
    expectThrows<ImageContextException>([&] { reader->put8Bit(12, 12, 1); }, 1,
                                        "Attempted Write with a ReadOnly Context");
    expectThrows<ImageContextException>([&] { reader->putRow(12, 10, 2, "ab"); }, 1, nullptr);
    expectThrows<ImageContextException>([&] { reader->fillRow(12, 10, 2, grayPixel(1)); }, 1, nullptr);

    expectThrows<ImageException>([&] { image->createContext(1, Size(10, 10), Offset(60, 0), 4); }, 0,
                                 "Image::createContext: Region Out Of Bounds");
    expectThrows<ImageException>([&] { image->createContext(1, Size(0, 10), Offset(0, 0), 4); }, 0, nullptr);
}

TEST_F(ContextTest, RowsAreClippedToTheRegion)
{
    auto image = grayImage(256, 64);
    // Columns 10 .. 149 of rows 10 .. 19; columns 122 .. 131 cross a tile edge.
    std::unique_ptr<ImageContext> context(image->createContext(1, Size(140, 10), Offset(10, 10), 4));
    std::uint8_t run[10];
    for (int i = 0; i < 10; ++i)
        run[i] = std::uint8_t(100 + i);

    expectThrows<ImageContextException>([&] { context->putRow(12, 145, 10, run); }, 2, nullptr);
    context->setOutOfBoundsThrows(false);
    context->putRow(12, 145, 10, run); // columns 145 .. 149 from buffer pixels 0 .. 4
    context->putRow(13, 5, 10, run);  // columns 10 .. 14 from buffer pixels 5 .. 9
    context->putRow(30, 10, 10, run); // row outside: nothing
    context->putRow(14, 122, 10, run); // wholly inside, across two tiles
    context->flush();

    const std::vector<std::uint8_t> pixels = pixelsOf(*image);
    auto at = [&](int x, int y) { return int(pixels[std::size_t(y) * 256 + x]); };
    for (int x = 140; x < 150; ++x)
        EXPECT_EQ(at(x, 12), x >= 145 ? 100 + x - 145 : 0) << x;
    EXPECT_EQ(at(150, 12), 0);
    for (int x = 5; x < 15; ++x)
        EXPECT_EQ(at(x, 13), x >= 10 ? 100 + x - 5 : 0) << x;
    for (int x = 122; x < 132; ++x)
        EXPECT_EQ(at(x, 14), 100 + x - 122) << x;

    // A run that leaves the region reads as the outside pixel throughout.
    context->setOutsidePixel(grayPixel(3));
    std::uint8_t back[10];
    context->getRow(14, 145, 10, back);
    for (std::uint8_t value : back)
        EXPECT_EQ(value, 3);
    context->getRow(14, 122, 10, back);
    EXPECT_EQ(0, std::memcmp(back, run, 10));

    context->fillRow(15, 124, 8, grayPixel(42));
    EXPECT_EQ(context->get8Bit(123, 15), 0);
    EXPECT_EQ(context->get8Bit(124, 15), 42);
    EXPECT_EQ(context->get8Bit(131, 15), 42);
    EXPECT_EQ(context->get8Bit(132, 15), 0);
}

TEST_F(ContextTest, UnitsOfEveryWidthAddressTheRow)
{
    // One 1-bit row: byte 1 is 0x40, so pixel 9 is set.
    BitonalModel bitonal;
    std::vector<std::uint8_t> bits(8 * 2, 0);
    bits[1] = 0x40;
    Image image(new BufferProvider(bitonal, 16, 8, bits), DataModel::TileChosenByImage);
    std::unique_ptr<ImageContext> context(image.createContext(1, 4));
    EXPECT_TRUE(context->get1Bit(9, 0));
    EXPECT_FALSE(context->get1Bit(8, 0));
    EXPECT_EQ(context->get8Bit(1, 0), 0x40);
    EXPECT_EQ(context->getPixel(9, 0).value()[0], 1);
    context->put1Bit(0, 1, true);
    context->put1Bit(15, 1, true);
    EXPECT_EQ(context->get16Bit(0, 1), 0x0180); // bytes 0x80, 0x01 in memory order
    ImagePixel one(DataModel::Bitonal);
    one.value()[0] = 5;
    context->putPixel(3, 2, one);
    EXPECT_EQ(context->get8Bit(0, 2), 0x10);
    std::uint8_t bitRow[2] = {0, 0};
    context->getRow(1, 0, 16, bitRow);
    EXPECT_EQ(bitRow[0], 0x80);
    EXPECT_EQ(bitRow[1], 0x01);
    const std::uint8_t ones[1] = {0xF0};
    context->putRow(3, 6, 4, ones); // pixels 6 .. 9
    EXPECT_EQ(context->get16Bit(0, 3), 0xC003);

    // On 32-bit pixels: narrower units address bytes, wider ones pairs and quads.
    RgbModel rgb;
    Image colour(Size(100, 70), rgb, ImagePixel(DataModel::Rgba), DataModel::Tile64);
    std::unique_ptr<ImageContext> c(colour.createContext(1, Size(100, 70), Offset(0, 0), 4));
    c->put32Bit(63, 5, 0x04030201u);
    c->put32Bit(64, 5, 0x08070605u); // the next tile
    EXPECT_EQ(c->get8Bit(63 * 4 + 2, 5), 3);
    EXPECT_EQ(c->get16Bit(64 * 2 + 1, 5), 0x0807);
    EXPECT_EQ(c->get64Bit(31, 5), 0x0403020100000000ull);
    _IMBRA_DATA128 quad{};
    for (int i = 0; i < 16; ++i)
        quad.bytes[i] = std::uint8_t(i);
    c->put128Bit(10, 6, quad);
    EXPECT_EQ(c->get32Bit(41, 6), 0x07060504u);
    EXPECT_EQ(std::memcmp(c->get128Bit(10, 6).bytes, quad.bytes, 16), 0);
    EXPECT_EQ(c->getPixel(64, 5).value()[3], 8);
    expectThrows<ImageContextException>([&] { c->get128Bit(25, 0); }, 2, nullptr);
}

TEST_F(ContextTest, TileLocking)
{
    auto image = grayImage(256, 256, 77);
    std::unique_ptr<ImageContext> context(image->createContext(1, 4));
    EXPECT_TRUE(context->commitTile()); // nothing locked
    EXPECT_FALSE(context->hasTileData(0, 1));

    void* data = nullptr;
    ASSERT_TRUE(context->lockTile(0, 1, &data));
    auto* tile = static_cast<std::uint8_t*>(data);
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(tile[i], 77) << i; // a blank tile holds the clear colour
    void* other = nullptr;
    expectThrows<ImageContextException>([&] { context->lockTile(1, 1, &other); }, 0, "Tile Already Allocated");
    tile[5 * 128 + 3] = 9;
    EXPECT_TRUE(context->commitTile());
    EXPECT_TRUE(context->hasTileData(0, 1));
    EXPECT_EQ(pixelsOf(*image)[5 * 256 + 128 + 3], 9);

    // A released tile is not written; a read-only context cannot commit.
    ASSERT_TRUE(context->lockTile(0, 1, &data));
    static_cast<std::uint8_t*>(data)[0] = 1;
    context->releaseTile();
    EXPECT_EQ(pixelsOf(*image)[128], 77);
    std::unique_ptr<ImageContext> reader(image->createContext(0, 4));
    ASSERT_TRUE(reader->lockTile(1, 1, &data));
    expectThrows<ImageContextException>([&] { reader->commitTile(); }, 1, nullptr);
    reader->releaseTile();
    expectThrows<ImageContextException>([&] { reader->lockTile(2, 0, &data); }, 2, nullptr);

    // Locking flushes the context's own cached changes first.
    context->put8Bit(128, 0, 55);
    ASSERT_TRUE(context->lockTile(0, 1, &data));
    EXPECT_EQ(static_cast<std::uint8_t*>(data)[0], 55);
    context->releaseTile();
}

TEST_F(ContextTest, CacheWritesBackEvictsAndReloadsStaleTiles)
{
    auto image = grayImage(256, 128, 5);
    std::unique_ptr<ImageContext> a(image->createContext(1, 1));
    std::unique_ptr<ImageContext> b(image->createContext(1, 4));

    // A blank tile reads as the clear colour whatever the outside pixel.
    b->setOutOfBoundsThrows(false);
    b->setOutsidePixel(grayPixel(200));
    EXPECT_EQ(b->get8Bit(130, 3), 5);
    EXPECT_EQ(b->get8Bit(3, 3), 5);

    // With room for one tile, switching tiles writes the dirty one back.
    a->put8Bit(1, 1, 11);
    EXPECT_EQ(b->get8Bit(1, 1), 5) << "written back before it left the cache";
    EXPECT_EQ(a->get8Bit(129, 1), 5);
    EXPECT_EQ(b->get8Bit(1, 1), 11) << "b held tile (0, 0) clean and must reload it";
    a->put8Bit(130, 1, 12);
    EXPECT_EQ(a->get8Bit(1, 1), 11);
    EXPECT_EQ(b->get8Bit(130, 1), 12);

    // A dirty copy is kept and overwrites the other writer's change when it leaves.
    b->put8Bit(2, 2, 22);
    a->put8Bit(3, 3, 33);
    a->flush();
    EXPECT_EQ(b->get8Bit(3, 3), 5);
    b->flush();
    const std::vector<std::uint8_t> pixels = pixelsOf(*image);
    EXPECT_EQ(pixels[2 * 256 + 2], 22);
    EXPECT_EQ(pixels[3 * 256 + 3], 5);
    EXPECT_EQ(pixels[256 + 1], 11);
    EXPECT_EQ(pixels[256 + 130], 12);
}

TEST_F(ContextTest, ImageFlushesWritableContextsBeforeItReadsAndClears)
{
    auto image = grayImage(64, 64);
    std::unique_ptr<ImageContext> writer(image->createContext(1, 4));
    writer->put8Bit(7, 7, 70);
    EXPECT_EQ(pixelsOf(*image)[7 * 64 + 7], 70);

    writer->put8Bit(8, 8, 80);
    image->imp()->clear();
    EXPECT_EQ(pixelsOf(*image)[8 * 64 + 8], 0) << "the cached change went out before the clear";
    EXPECT_EQ(writer->get8Bit(8, 8), 0);
}

TEST_F(ContextTest, ContextOutlivingItsImageIsRefused)
{
    auto image = grayImage(64, 64);
    std::unique_ptr<ImageContext> context(image->createContext(1, 4));
    context->put8Bit(1, 1, 1);
    void* data = nullptr;
    std::unique_ptr<ImageContext> locker(image->createContext(1, 4));
    ASSERT_TRUE(locker->lockTile(0, 0, &data));
    image.reset();
    expectThrows<ImageContextException>([&] { context->get8Bit(1, 1); }, 3,
                                        "Invalid implementation. The image has been deleted.");
    expectThrows<ImageContextException>([&] { locker->commitTile(); }, 3, nullptr);
    context.reset(); // frees the context without touching the image
    locker.reset();
}

TEST_F(ContextTest, DirectTileContext)
{
    auto image = grayImage(384, 128, 9);
    auto* tiled = static_cast<TiledImage*>(image->imp());
    {
        ImageContext context(new DirectTileContextImp(tiled, 2));
        // A blank tile locked here holds the clear colour.
        void* data = nullptr;
        ASSERT_TRUE(context.lockTile(0, 2, &data));
        for (int i = 0; i < 128 * 128; ++i)
            ASSERT_EQ(static_cast<std::uint8_t*>(data)[i], 9) << i;
        expectThrows<ImageContextException>([&] { context.lockTile(0, 0, &data); }, 0, nullptr);
        context.releaseTile();

        // Three tiles through two slots: the first is written back when replaced.
        context.put8Bit(1, 0, 1);
        context.put8Bit(129, 0, 2);
        EXPECT_EQ(pixelsOf(*image)[1], 9);
        context.put8Bit(257, 0, 3);
        EXPECT_EQ(pixelsOf(*image)[1], 1);
        EXPECT_EQ(context.get8Bit(1, 0), 1);

        // Rows go tile by tile through locked tiles; slots see committed rows.
        std::uint8_t run[200];
        for (int i = 0; i < 200; ++i)
            run[i] = std::uint8_t(i);
        context.putRow(4, 100, 200, run);
        EXPECT_EQ(context.get8Bit(257, 4), 157);
        std::uint8_t back[200];
        context.getRow(4, 100, 200, back);
        EXPECT_EQ(std::memcmp(back, run, 200), 0);
        context.fillRow(5, 124, 10, grayPixel(44));
        EXPECT_EQ(context.get8Bit(133, 5), 44);
        expectThrows<ImageContextException>([&] { context.get8Bit(400, 0); }, 2, nullptr);
    }
    const std::vector<std::uint8_t> pixels = pixelsOf(*image);
    EXPECT_EQ(pixels[129], 2);
    EXPECT_EQ(pixels[257], 3);
    EXPECT_EQ(pixels[4 * 384 + 299], 199);
    EXPECT_EQ(pixels[5 * 384 + 123], 9);
    EXPECT_EQ(pixels[5 * 384 + 124], 44);
}

// Four threads, each with its own context on one image: disjoint tile rows
// first, then one shared tile written in turns. Each writer holds the shared
// tile clean from an earlier read, so its pixel survives only when the
// reactor makes the next writer reload the tile.
TEST_F(ContextTest, OneContextPerThread)
{
    constexpr int Threads = 4;
    auto image = grayImage(512, 512);
    std::atomic<int> arrived{0};
    std::atomic<int> turn{0};
    std::atomic<int> failures{0};
    auto barrier = [&](int round) {
        arrived.fetch_add(1);
        while (arrived.load() < Threads * round)
            std::this_thread::yield();
    };
    auto value = [](int x, int y) { return std::uint8_t((x * 7 + y * 13) % 250 + 1); };

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<ImageContext> context(image->createContext(1, 16));
            for (int y = t * 128; y < t * 128 + 128; ++y)
                for (int x = 0; x < 512; ++x)
                    context->put8Bit(x, y, value(x, y));
            context->flush();
            barrier(1);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    if (context->get8Bit(x, y) != value(x, y))
                        failures.fetch_add(1);
            barrier(2);
            while (turn.load() != t)
                std::this_thread::yield();
            context->put8Bit(t, t, std::uint8_t(250 + t));
            context->flush();
            turn.fetch_add(1);
            while (turn.load() != Threads)
                std::this_thread::yield();
            for (int k = 0; k < Threads; ++k)
                if (context->get8Bit(k, k) != 250 + k)
                    failures.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<std::uint8_t> pixels = pixelsOf(*image);
    for (int k = 0; k < Threads; ++k)
        EXPECT_EQ(pixels[std::size_t(k) * 512 + k], 250 + k);
    EXPECT_EQ(pixels[400 * 512 + 300], value(300, 400));
}

} // namespace
