// Rows written into tiled images in every traversal order and read back in
// every order through row composers, against a plain in-memory image, with
// a tile budget small enough that no band of tiles fits at once.

#include <functional>

#include "ImageTestSupport.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/TiledImage.h"
#include "imbra/image/WideGrayModels.h"

using namespace ImageTesting;

namespace {

struct ModelCase {
    const char* name;
    std::function<DataModel*()> make;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

const ModelCase modelCases[] = {
    {"bitonal", [] { return new BitonalModel(); }},
    {"gray8", [] { return new RgbGrayModel(); }},
    {"data16", [] { return new DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 16); }},
    {"rgb24", [] { return new RgbModel(24); }},
    {"rgba32", [] { return new RgbModel(); }},
    {"grayFloat", [] { return new RgbGrayModel32f(); }},
    {"rgb16i", [] { return new RgbModel16i(); }},
    {"rgbFloat", [] { return new RgbModel32f(); }},
};

// The smallest tile the model accepts keeps a band of a 5,000-pixel row
// within the budget, so that the image is written and read band by band.
DataModel::TileSize smallestTile(const DataModel& model)
{
    for (int size = DataModel::Tile64; size <= DataModel::Tile1024; ++size)
        if (model.isValidTileSize(size))
            return DataModel::TileSize(size);
    return DataModel::TileChosenByImage;
}

class RoundTrip : public SessionFixture, public ::testing::WithParamInterface<ModelCase> {
protected:
    RoundTrip() : SessionFixture(1536) {}
};

TEST_P(RoundTrip, PastesInEveryOrderReadBackInEveryOrderMatchTheOracle)
{
    std::unique_ptr<DataModel> model(GetParam().make());
    const int type = model->dataType();
    const Size imageSize(5000, 3000);
    Image image(imageSize, *model, ImagePixel(model->pixelType()), smallestTile(*model));
    Oracle oracle(imageSize.width, imageSize.height, type);
    auto* tiled = static_cast<TiledImage*>(image.imp());

    // Odd sizes at odd offsets, some reaching over the image's edges.
    const Offset offsets[8] = {{-17, 3},  {611, 1291}, {1237, -29}, {2999, 2801},
                               {4711, 5}, {77, 2203},  {3333, 999}, {-101, 1601}};
    for (int order = 0; order < 8; ++order) {
        const int pw = 613 + 37 * order, ph = 401 + 23 * order;
        tiled->pasteRows(new PatternProvider(*model, pw, ph, order + 1), offsets[order], order);
        oracle.pastePattern(order + 1, pw, ph, offsets[order], order);
    }
    EXPECT_TRUE(image.isModified());

    const Size whole = imageSize;
    for (int order = 0; order < 8; ++order) {
        std::unique_ptr<RowProviderInterface> rows(image.read(whole, Offset(0, 0), order));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(firstDifferentRow(*rows, oracle, whole, Offset(0, 0), order, type), -1) << "order " << order;
    }
    // A region that starts and ends inside tiles.
    const Size part(1999, 1234);
    const Offset origin(333, 1001);
    for (int order = 0; order < 8; ++order) {
        std::unique_ptr<RowProviderInterface> rows(image.read(part, origin, order));
        EXPECT_EQ(firstDifferentRow(*rows, oracle, part, origin, order, type), -1) << "order " << order;
    }
}

class ProviderRoundTrip : public RoundTrip {};

TEST_P(ProviderRoundTrip, ImagesBuiltFromProvidersInEveryOrderReadBackAsTheProvider)
{
    std::unique_ptr<DataModel> model(GetParam().make());
    const int type = model->dataType();
    const int pw = 1301, ph = 517;
    for (int order = 0; order < 8; ++order) {
        Image image(new PatternProvider(*model, pw, ph, 40 + order), order, smallestTile(*model));
        const Size expected = order >= 4 ? Size(ph, pw) : Size(pw, ph);
        ASSERT_EQ(image.size().width, expected.width);
        ASSERT_EQ(image.size().height, expected.height);
        Oracle oracle(expected.width, expected.height, type);
        oracle.pastePattern(40 + order, pw, ph, Offset(0, 0), order);
        // Reading in the order of construction gives the provider's rows back.
        std::unique_ptr<RowProviderInterface> rows(image.read(expected, Offset(0, 0), order));
        EXPECT_EQ(firstDifferentRow(*rows, oracle, expected, Offset(0, 0), order, type), -1) << "order " << order;
        std::unique_ptr<RowProviderInterface> plain(image.read(expected, Offset(0, 0)));
        EXPECT_EQ(firstDifferentRow(*plain, oracle, expected, Offset(0, 0), 0, type), -1) << "order " << order;
    }
}

std::string caseName(const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

// Pixels of up to 32 bits in the full-size image; 64- and 128-bit pixels,
// whose bands of a 5,000-pixel row exceed the budget, at a smaller size.
INSTANTIATE_TEST_SUITE_P(Models, RoundTrip, ::testing::ValuesIn(modelCases, modelCases + 6), caseName);
INSTANTIATE_TEST_SUITE_P(Models, ProviderRoundTrip, ::testing::ValuesIn(modelCases), caseName);

} // namespace
