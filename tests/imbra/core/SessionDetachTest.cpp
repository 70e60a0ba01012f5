// The session's walks over its tiled images: detaching from the file (every
// tiled image that shares the file lets go of it and keeps its pixels) and
// releasing the shared contexts.

#include "tests/imbra/image/ImageTestSupport.h"

#include "imbra/core/MemoryAllocator.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/PageSystems.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/TiledImage.h"

namespace {

using namespace ImageTesting;

class SessionDetachTest : public SessionFixture {
protected:
    static TiledImage* tiled(const Image& image) { return static_cast<TiledImage*>(image.imp()); }
    static bool matchesFrame(Image& image)
    {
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

TEST_F(SessionDetachTest, TheImageAndItsCopiesLetGoOfTheFile)
{
    FrameSetup setup;
    setup.width = 1500;  // above a megapixel: tiles stay in the file until read
    setup.height = 800;
    PatternCodec codec(setup);
    FileReadDescriptor descriptor(pathSpecifier(path("frame.img")), &codec);
    Image original(descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(tiled(original)->constructionPagingSystem(), delayLoadPageSystem());
    Image copy(original);

    // Unrelated images are left as they are.
    PatternCodec otherCodec(setup);
    FileReadDescriptor otherDescriptor(pathSpecifier(path("other.img")), &otherCodec);
    Image unrelated(otherDescriptor, DataModel::TileChosenByImage);

    theSession()->detachFromFile(original);

    for (const Image* image : {&original, &copy}) {
        int rows = 0, columns = 0;
        image->tileGrid(rows, columns);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                ASSERT_EQ(tiled(*image)->grid().tileAt(r, c)->pagingSystem(), theSession()->pagingSystem());
    }
    // Every row was fetched once while detaching, and never again.
    const int rowsRead = codec.log.rows;
    EXPECT_TRUE(matchesFrame(original));
    EXPECT_TRUE(matchesFrame(copy));
    EXPECT_EQ(codec.log.rows, rowsRead);
    EXPECT_EQ(tiled(unrelated)->grid().tileAt(0, 0)->pagingSystem(), delayLoadPageSystem());
}

TEST_F(SessionDetachTest, ImagesWithoutFileAreUnaffected)
{
    Image none;
    theSession()->detachFromFile(none);  // no tiled image: nothing happens
    RgbGrayModel gray;
    Image blank(Size(10, 10), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    theSession()->detachFromFile(blank);
    EXPECT_TRUE(blank.isConstructed());
}

// Hands out C heap blocks and counts the ones still out.
class LiveCountingAllocator : public MemoryAllocatorInterface {
public:
    int live = 0;
    void* allocate(std::size_t bytes) override
    {
        ++live;
        return std::malloc(bytes);
    }
    void free(void*& memory) override
    {
        --live;
        std::free(memory);
        memory = nullptr;
    }
    std::size_t granularity() override { return 1; }
};

TEST_F(SessionDetachTest, SharedContextsOfEveryTiledImageAreReleased)
{
    LiveCountingAllocator counting;
    MemoryAllocatorInterface* previous = theSession()->setObjectAllocator(&counting);
    {
        RgbGrayModel gray;
        Image first(Size(300, 200), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
        Image second(Size(50, 50), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
        const int withoutContexts = counting.live;
        ASSERT_NE(tiled(first)->sharedContext(), nullptr);
        ASSERT_NE(tiled(second)->sharedContext(), nullptr);
        EXPECT_GT(counting.live, withoutContexts);

        releaseAllSharedContexts();
        EXPECT_EQ(counting.live, withoutContexts);
        EXPECT_NE(tiled(first)->sharedContext(), nullptr);  // made again when asked
    }
    theSession()->setObjectAllocator(previous);
}

} // namespace
