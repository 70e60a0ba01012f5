// The image handle over its null and tiled implementations, the tiled
// image's construction checks and settings, and its tile-size choice.

#include "ImageTestSupport.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/TiledImage.h"

using namespace ImageTesting;

namespace {

// The image counts checked below are absolute, so the tests rely on starting with a session that
// holds no images.
class ImageHandle : public SessionFixture {};

TEST_F(ImageHandle, NullHandleAnswersNothingAndRefusesPastes)
{
    Image a, b;
    EXPECT_EQ(a.size().width, 0);
    EXPECT_EQ(a.size().height, 0);
    EXPECT_EQ(a.tileSize().width, 0);
    EXPECT_FALSE(a.isConstructed());
    // A null handle still answers with a one-bit model and a matching clear colour, so callers can
    // query it without testing for null first.
    EXPECT_EQ(a.dataModel().dataType(), DataModel::OneBit);
    EXPECT_EQ(a.dataModel().bitsUsedPerPixel(), 1);
    EXPECT_EQ(a.clearColor().pixelType(), DataModel::Data1);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.read(Size(1, 1), Offset(0, 0)), nullptr);
    // Null handles count as images too, not only those with pixels.
    EXPECT_EQ(theSession()->imageCount(), 2);

    RgbGrayModel gray;
    PatternProvider* provider = new PatternProvider(gray, 4, 4, 1);
    expectThrows<ImageException>([&] { a.paste(provider, Offset(0, 0), false); }, 5,
                                 "Attempted access of a non-constructed image");
    delete provider;   // a refused paste leaves the provider with the caller
}

TEST_F(ImageHandle, CopiesRegisterThemselvesAndTiledImagesNeverCompareEqual)
{
    RgbGrayModel gray;
    Image image(Size(300, 200), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    EXPECT_TRUE(image.isConstructed());
    Image copy(image);
    EXPECT_EQ(theSession()->imageCount(), 2);
    // Equality holds between null handles only; a tiled image does not even equal itself, so ==
    // cannot be used to find an image.
    EXPECT_FALSE(image == image);
    EXPECT_FALSE(copy == image);
    EXPECT_EQ(copy.size().width, 300);
    // The copy has an implementation and an index of its own.
    EXPECT_NE(image.imp()->index(), copy.imp()->index());

    Image empty;
    empty = image;   // the null implementation is replaced by a copy
    EXPECT_EQ(empty.size().height, 200);
    EXPECT_EQ(theSession()->imageCount(), 3);
    // The temporary registers and unregisters itself within this statement. The handle stays
    // registered with a null implementation, so the count remains 3.
    empty = Image();
    EXPECT_FALSE(empty.isConstructed());
    EXPECT_EQ(theSession()->imageCount(), 3);
}

TEST_F(ImageHandle, FailedConstructionRegistersNothingAndLeavesTheProvider)
{
    RgbGrayModel gray;
    expectThrows<ImageConstructionException>(
        [&] { Image bad(Size(0, 10), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage); }, 2,
        "the image's claimed size of 0 x 10 pixels cannot be built: it has no pixels");
    // An 8-bit model accepts no 64-pixel tiles, which is reported as code 0.
    expectThrows<ImageConstructionException>(
        [&] { Image bad(Size(10, 10), gray, ImagePixel(DataModel::Gray), DataModel::Tile64); }, 0, nullptr);
    // The clear colour's pixel type must be that of the model; an Rgba colour for a gray image
    // gives code 1.
    expectThrows<ImageConstructionException>(
        [&] { Image bad(Size(10, 10), gray, ImagePixel(DataModel::Rgba), DataModel::Tile128); }, 1, nullptr);
    PatternProvider* provider = new PatternProvider(gray, 10, 10, 1);
    const int deleted = PatternProvider::deleted;
    // The tile size is refused before the provider is taken over. The unchanged deletion counter
    // shows that the caller still owns it and must delete it.
    expectThrows<ImageConstructionException>([&] { Image bad(provider, DataModel::Tile64); }, 0, nullptr);
    EXPECT_EQ(PatternProvider::deleted, deleted);
    delete provider;
    EXPECT_EQ(theSession()->imageCount(), 0);
}

TEST_F(ImageHandle, ProviderOrdersFourAndAboveExchangeWidthAndHeight)
{
    RgbGrayModel gray;
    const int deleted = PatternProvider::deleted;
    // Order 5 turns rows into columns, so a provider of 300 x 100 makes an image of 100 x 300.
    Image image(new PatternProvider(gray, 300, 100, 1), 5, DataModel::TileChosenByImage);
    EXPECT_EQ(image.size().width, 100);
    EXPECT_EQ(image.size().height, 300);
    // On success the provider is used up and deleted during construction. Filling the new image
    // with its rows does not mark it as modified.
    EXPECT_EQ(PatternProvider::deleted, deleted + 1);
    EXPECT_FALSE(image.isModified());
    Image assigned;
    assigned.assign(new PatternProvider(gray, 30, 20, 2));
    EXPECT_EQ(assigned.size().width, 30);
}

TEST_F(ImageHandle, SettingsCheckTheirPixelTypesAndDataTypes)
{
    RgbGrayModel gray;
    Image image(Size(64, 64), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    ImageImp* imp = image.imp();
    expectThrows<ImageException>([&] { imp->setClearColor(ImagePixel(DataModel::Rgba)); }, 4,
                                 "TiledImage::setClearColor");
    // A refused colour leaves the earlier one in place.
    EXPECT_EQ(image.clearColor().pixelType(), DataModel::Gray);
    RgbModel rgb;
    expectThrows<ImageException>([&] { imp->setDataModel(rgb); }, 1, "TiledImage::setDataModel");
    DataModel generic(DataModel::UnsignedInteger, DataModel::EightBit, 8);
    // Accepted because the container is 8 bits like the image's own, although the kind changes
    // from gray to generic. The 32-bit model above fails on that point.
    imp->setDataModel(generic);
    EXPECT_EQ(image.dataModel().dataModelType(), DataModel::KindGeneric);
    EXPECT_TRUE(imp->disableTileLocking(true));
    // The call returns the new setting, not the earlier one: it gives false right after true was
    // set.
    EXPECT_FALSE(imp->disableTileLocking(false));
    // The region is 65 pixels wide in an image of 64, one column too many.
    expectThrows<ImageException>([&] { imp->createContext(0, Size(65, 1), Offset(0, 0), 4); }, 0,
                                 "Image::createContext: Region Out Of Bounds");
}

TEST_F(ImageHandle, ReadRegionsMustLieInsideTheImage)
{
    RgbGrayModel gray;
    Image image(Size(100, 100), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    // Columns 95 to 104 run past the last column, 99. The valid read below takes 5 columns and
    // ends exactly at the edge.
    expectThrows<ImageException>([&] { image.read(Size(10, 10), Offset(95, 0)); }, 0,
                                 "Image::read: Region Out Of Bounds");
    // An empty region is refused like one that lies outside.
    expectThrows<ImageException>([&] { image.read(Size(0, 0), Offset(0, 0)); }, 0, nullptr);
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(5, 10), Offset(95, 0)));
    EXPECT_NE(rows, nullptr);
    // An order beyond 7 gives a null provider rather than an exception, so callers passing an
    // order must check the result.
    EXPECT_EQ(image.read(Size(5, 10), Offset(95, 0), 9), nullptr);
}

// One image shape and the tile-size number expected for it, from 0 for 64 pixels up to 3 for 512.
struct TileChoice {
    int dataType;
    int width, height;
    int expected;
};

TEST_F(ImageHandle, ChoosesTileSizesFromWidthHeightAndModel)
{
    // Neighbouring cases mark where the choice changes. For 32-bit pixels, width 300 gives 0 but
    // 320 gives 1, and at width 5000 a height of 100 gives 1 but 129 gives 2. The choice does not
    // simply grow with width: 64 gives 1 while 150 gives 0. One-bit images get 3 in both shapes,
    // the smallest tile their model accepts.
    const TileChoice cases[] = {
        {DataModel::EightBit, 3000, 2000, 2},    {DataModel::EightBit, 1000, 2000, 1},
        {DataModel::EightBit, 500, 50, 1},       {DataModel::ThirtyTwoBit, 150, 1000, 0},
        {DataModel::ThirtyTwoBit, 64, 1000, 1},  {DataModel::ThirtyTwoBit, 320, 1000, 1},
        {DataModel::ThirtyTwoBit, 300, 1000, 0}, {DataModel::ThirtyTwoBit, 3000, 3000, 2},
        {DataModel::ThirtyTwoBit, 5000, 100, 1}, {DataModel::ThirtyTwoBit, 5000, 129, 2},
        {DataModel::ThirtyTwoBit, 128, 40, 0},   {DataModel::OneBit, 100, 100, 3},
        {DataModel::OneBit, 50000, 30, 3},
    };
    for (const TileChoice& c : cases) {
        std::unique_ptr<DataModel> model;
        if (c.dataType == DataModel::EightBit)
            model.reset(new RgbGrayModel());
        else if (c.dataType == DataModel::OneBit)
            model.reset(new BitonalModel());
        else
            model.reset(new RgbModel());
        EXPECT_EQ(TiledImage::chooseTileSize(c.width, c.height, *model), c.expected)
            << c.dataType << " " << c.width << " x " << c.height;
    }
}

TEST_F(ImageHandle, SharedContextCapacityStaysWithinAGigabyteWithoutOverflow)
{
    EXPECT_EQ(TiledImage::sharedContextCapacity(256, 256, 256 * 1024), 384);
    // A gigabyte holds 256 tiles of 4 MB, and the limit is one tile more. The same sum for 16 MB
    // tiles gives 64 and one, so 65. The 384 small tiles above take only 96 MB and stay below the
    // limit.
    EXPECT_EQ(TiledImage::sharedContextCapacity(1024, 1024, 4 * 1024 * 1024), 257);
    // 1,536 tiles of 16 MB overflow 32 bits.
    EXPECT_EQ(TiledImage::sharedContextCapacity(1024, 1024, 16 * 1024 * 1024), 65);
}

TEST_F(ImageHandle, ClearMakesEveryTileReadAsTheClearColour)
{
    RgbGrayModel gray;
    // Starts from a pattern, so a tile that clear() missed would show its old pixels.
    Image image(new PatternProvider(gray, 200, 150, 3), DataModel::TileChosenByImage);
    ImagePixel white(DataModel::Gray);
    white.value()[0] = 200;
    image.imp()->setClearColor(white);
    // Setting the colour comes first, since clear() uses the colour in force at that moment.
    image.imp()->clear();
    EXPECT_TRUE(image.isModified());
    // Order 3 keeps rows as rows, so each has 200 pixels; from order 4 on they would have 150.
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(200, 150), Offset(0, 0), 3));
    DataBuffer row(rows->rowBytes());
    while (rows->rowsRemaining() > 0) {
        rows->getNextRow(row);
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(row.data()[x], 200);
    }
}

} // namespace

namespace {

class SharedContext : public SessionFixture {};

TEST_F(SharedContext, IsMadeOnceSeesPastesAndGoesWithBlendsAndOrderedPastes)
{
    RgbModel rgba;
    Image image(new PatternProvider(rgba, 300, 200, 1), DataModel::Tile128);
    // The cast holds because an image built from a provider has the tiled implementation.
    auto* tiled = static_cast<TiledImage*>(image.imp());
    ImageContext* shared = tiled->sharedContext();
    ASSERT_NE(shared, nullptr);
    // Later calls return the same context. The image keeps it, so the test must not delete it.
    EXPECT_EQ(tiled->sharedContext(), shared);
    std::uint8_t value[16];
    // With 128-pixel tiles, (250, 150) lies in the second column and second row of tiles, so the
    // lookup has to go beyond the first tile.
    patternPixel(1, 250, 150, DataModel::ThirtyTwoBit, value);
    std::uint32_t word;
    // Copies the bytes as they lie in memory, which needs no alignment and gives the same byte
    // order as the context's 32-bit read.
    std::memcpy(&word, value, 4);
    EXPECT_EQ(shared->get32Bit(250, 150), word);

    image.paste(new PatternProvider(rgba, 300, 200, 2), Offset(0, 0), false);
    patternPixel(2, 250, 150, DataModel::ThirtyTwoBit, value);
    std::memcpy(&word, value, 4);
    // Asks for the context again instead of using the old pointer, so the check holds whether the
    // paste kept the context or replaced it.
    EXPECT_EQ(tiled->sharedContext()->get32Bit(250, 150), word);

    tiled->blend(new PatternProvider(rgba, 10, 10, 3), Offset(0, 0), 255, false);
    // The blend covers only the 10 x 10 pixels at the origin, so this pixel must still show the
    // second pattern when read through the context.
    EXPECT_EQ(tiled->sharedContext()->get32Bit(250, 150), word);
    tiled->releaseSharedContext();
    // A second release finds no context left and must do nothing.
    tiled->releaseSharedContext();
}

} // namespace
