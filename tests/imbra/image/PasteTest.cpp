// Pasting and blending rows into tiled images: clipping to the image,
// colour conversion, transparency keys and constant-opacity blending,
// each against a plain reference computed pixel by pixel.

#include "ImageTestSupport.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbaBlending.h"
#include "imbra/image/TiledImage.h"

using namespace ImageTesting;

namespace {

// Tests build an image from a known fill or provider, paste or blend a second provider into it,
// and read the result back as plain bytes through pixels() or row by row against an Oracle. A
// successful paste deletes the provider it is given, which is why providers are created with a
// bare new; a refused one leaves it with the caller, who must delete it. SpanRows adds a provider
// that marks just parts of its rows as meaningful.
class PasteTest : public SessionFixture {
protected:
    RgbModel rgba;   // 32 bits used
    RgbGrayModel gray;

    // Every output row of a read of the whole image, as bytes.
    static std::vector<std::uint8_t> pixels(Image& image)
    {
        const Size size = image.size();
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        std::vector<std::uint8_t> out;
        DataBuffer row(rows->rowBytes());
        const int bits = pixelBits(image.dataModel().dataType());
        // Bitonal rows pack eight pixels to a byte and round up, so 70 pixels take 9 bytes; at 32
        // bits they take 280. Copying just these bytes gives rows without gaps, so callers can
        // index by width whatever rowBytes() returns.
        const std::size_t bytes = bits == 1 ? std::size_t((size.width + 7) / 8) : std::size_t(size.width) * (bits / 8);
        while (rows->rowsRemaining() > 0) {
            rows->getNextRow(row);
            out.insert(out.end(), row.data(), row.data() + bytes);
        }
        return out;
    }
    // Repeats one pixel's samples width * height times; the number of samples in the list is the
    // number of bytes per pixel.
    static std::vector<std::uint8_t> rgbaPixels(int width, int height, std::initializer_list<std::uint8_t> pixel)
    {
        std::vector<std::uint8_t> out;
        out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * pixel.size());
        for (int i = 0; i < width * height; ++i)
            for (std::uint8_t sample : pixel)
                out.push_back(sample);
        return out;
    }
    Image rgbaImage(int width, int height, std::initializer_list<std::uint8_t> fill)
    {
        return Image(new BufferProvider(rgba, width, height, rgbaPixels(width, height, fill)), DataModel::Tile64);
    }
};

struct ClipCase {
    Offset at;
    int width, height;
};

TEST_F(PasteTest, ProvidersAreCutToTheImage)
{
    // The cases overlap a corner, run past two opposite sides at once, lie fully inside, or miss
    // the image altogether: at column 100, at row 100, and at -20 with a width of 20, which ends
    // just before column 0.
    const ClipCase cases[] = {
        {{-10, -10}, 20, 20}, {{95, 90}, 20, 20}, {{-30, 40}, 200, 7}, {{50, -60}, 9, 300}, {{100, 0}, 20, 20},
        {{0, 100}, 5, 5},     {{-20, 0}, 20, 20}, {{3, 4}, 90, 90},
    };
    for (const ClipCase& c : cases) {
        Image image(Size(100, 100), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
        // The counter is static and runs on across cases, so the difference is checked. The
        // provider must be deleted even when no pixel of it lands in the image.
        const int deleted = PatternProvider::deleted;
        image.paste(new PatternProvider(gray, c.width, c.height, 7), c.at, false);
        EXPECT_EQ(PatternProvider::deleted, deleted + 1);
        Oracle oracle(100, 100, DataModel::EightBit);
        oracle.pastePattern(7, c.width, c.height, c.at, 0);
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(100, 100), Offset(0, 0)));
        // A result of -1 means that no row differs from the oracle.
        EXPECT_EQ(firstDifferentRow(*rows, oracle, Size(100, 100), Offset(0, 0), 0, DataModel::EightBit), -1)
            << c.at.x << "," << c.at.y;
    }
}

TEST_F(PasteTest, GrayRowsAreConvertedIntoAnRgbImage)
{
    Image image(Size(70, 50), rgba, ImagePixel(DataModel::Rgba), DataModel::TileChosenByImage);
    image.paste(new PatternProvider(gray, 60, 40, 3), Offset(5, 6), false);
    const std::vector<std::uint8_t> out = pixels(image);
    std::uint8_t level[16];
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            patternPixel(3, x, y, DataModel::EightBit, level);
            // The paste offset is added before scaling to four bytes a pixel: provider pixel (0,
            // 0) sits at (6 * 70 + 5) * 4 = 1700.
            const std::uint8_t* pixel = &out[(std::size_t(y + 6) * 70 + x + 5) * 4];
            ASSERT_EQ(pixel[0], level[0]);
            ASSERT_EQ(pixel[1], level[0]);
            ASSERT_EQ(pixel[2], level[0]);
        }
    // Pixel (0, 0) lies outside the pasted area and keeps the zero of a new image.
    EXPECT_EQ(out[0], 0);
}

TEST_F(PasteTest, ModelsWithoutAConversionAreRefusedAndTheProviderStaysWithTheCaller)
{
    Image image(Size(20, 20), rgba, ImagePixel(DataModel::Rgba), DataModel::TileChosenByImage);
    DataModel generic(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    // The pointer is kept because ownership passes only if the paste succeeds. Five rows remaining
    // shows that the refusal comes before any row is taken.
    PatternProvider* provider = new PatternProvider(generic, 5, 5, 1);
    expectThrows<ImageException>([&] { image.paste(provider, Offset(0, 0), false); }, 1, "TiledImage::paste");
    EXPECT_EQ(provider->rowsRemaining(), 5);
    delete provider;
    EXPECT_FALSE(image.isModified());
}

TEST_F(PasteTest, RgbTransparencySkipsOnlyAllZeroPixels)
{
    // Provider pixels: all zero, alpha 0 with colour, opaque.
    const std::vector<std::uint8_t> row = {0, 0, 0, 0, 10, 0, 0, 0, 1, 2, 3, 255};
    {
        Image image = rgbaImage(3, 1, {50, 60, 70, 255});
        image.paste(new BufferProvider(rgba, 3, 1, row), Offset(0, 0), true);
        // The middle pixel has alpha 0 but a red sample of 10, so it is written with its alpha;
        // only the first, zero in all four samples, leaves the image as it was.
        const std::vector<std::uint8_t> expected = {50, 60, 70, 255, 10, 0, 0, 0, 1, 2, 3, 255};
        EXPECT_EQ(pixels(image), expected);
    }
    {
        // 24 bits used: transparency is not asked for, everything is written.
        RgbModel rgb(24);
        Image image(new BufferProvider(rgb, 3, 1, rgbaPixels(3, 1, {50, 60, 70, 255})), DataModel::Tile64);
        // Transparency is passed as true, yet even the all-zero pixel is written, because the
        // model uses 24 bits.
        image.paste(new BufferProvider(rgb, 3, 1, row), Offset(0, 0), true);
        EXPECT_EQ(pixels(image), row);
    }
    {
        // Blending with transparency leaves out both alpha-0 pixels.
        Image image = rgbaImage(3, 1, {50, 60, 70, 255});
        // Blending looks at alpha alone, so the middle pixel is now skipped too. At opacity 255
        // the opaque pixel replaces the image's colour completely.
        image.imp()->blend(new BufferProvider(rgba, 3, 1, row), Offset(0, 0), 255, true);
        const std::vector<std::uint8_t> expected = {50, 60, 70, 255, 50, 60, 70, 255, 1, 2, 3, 255};
        EXPECT_EQ(pixels(image), expected);
    }
}

TEST_F(PasteTest, BitonalTransparencyWritesOnlyOneBits)
{
    BitonalModel bitonal;
    // Image: alternating bytes 0xF0; provider: 0x3C everywhere.
    std::vector<std::uint8_t> base(8 * 4, 0xF0);
    Image image(new BufferProvider(bitonal, 64, 4, base), DataModel::TileChosenByImage);
    // Sixteen pixels are two bytes a row. Pasted at column 8, row 1, they cover bytes 1 and 2 of
    // rows 1 and 2, and the checks around them make sure that the neighbouring bytes stay 0xF0.
    std::vector<std::uint8_t> ones(2 * 2, 0x3C);
    image.paste(new BufferProvider(bitonal, 16, 2, ones), Offset(8, 1), true);
    const std::vector<std::uint8_t> out = pixels(image);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0 * 8 + 1], 0xF0);
    EXPECT_EQ(out[1 * 8 + 0], 0xF0);
    // Setting one bits only amounts to an OR: 0xF0 | 0x3C = 0xFC.
    EXPECT_EQ(out[1 * 8 + 1], 0xFC);
    EXPECT_EQ(out[2 * 8 + 2], 0xFC);
    EXPECT_EQ(out[2 * 8 + 3], 0xF0);
    EXPECT_EQ(out[3 * 8 + 1], 0xF0);
    // Opaque, the provider's 0 bits are written too.
    image.paste(new BufferProvider(bitonal, 16, 2, ones), Offset(8, 1), false);
    EXPECT_EQ(pixels(image)[1 * 8 + 1], 0x3C);
}

TEST_F(PasteTest, GrayLevelsOfAlphaZeroLeaveTheImageUnchanged)
{
    RgbGrayModel keyed;
    // Levels 0 and 9 get alpha 0. The key belongs to the provider's model; the image uses the
    // plain gray one.
    keyed.setLevel(0, 0);
    keyed.setLevel(9, 0);
    std::vector<std::uint8_t> base(32, 100);
    Image image(new BufferProvider(gray, 32, 1, base), DataModel::TileChosenByImage);
    // The row cycles through 0, 9 and 50 + i, so pixels 0, 1 and 2 hold 0, 9 and 52. The written
    // values run from 52 to 79 and cannot be mistaken for the background of 100.
    std::vector<std::uint8_t> row(32);
    for (int i = 0; i < 32; ++i)
        row[std::size_t(i)] = std::uint8_t(i % 3 == 0 ? 0 : i % 3 == 1 ? 9 : 50 + i);
    image.paste(new BufferProvider(keyed, 32, 1, row), Offset(0, 0), true);
    const std::vector<std::uint8_t> out = pixels(image);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[std::size_t(i)], i % 3 == 2 ? 50 + i : 100) << i;
}

TEST_F(PasteTest, BlendWeighsProviderAgainstImageAndKeepsTheImageAlpha)
{
    Image gray8(Size(10, 10), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    // Blending into a gray image is refused, and as with a refused paste the provider is untouched
    // and still the caller's to delete.
    PatternProvider* provider = new PatternProvider(rgba, 4, 4, 1);
    expectThrows<ImageException>([&] { gray8.imp()->blend(provider, Offset(0, 0), 100, false); }, 3,
                                 "TiledImage:blend");
    EXPECT_EQ(provider->rowsRemaining(), 4);
    delete provider;

    const int width = 150, height = 90;
    // Both ends of the opacity range are included: 0 and 255 are where a rounding slip would show
    // most plainly.
    for (int alpha : {0, 77, 200, 255}) {
        Image image(new PatternProvider(rgba, width, height, 11), DataModel::Tile64);
        const std::vector<std::uint8_t> before = pixels(image);
        // The provider is cut on the left and at the bottom: it covers image columns 0 to 92 and
        // rows 13 to 89, across several tiles of 64.
        const Offset at(-7, 13);
        const int pw = 100, ph = 100;
        image.imp()->blend(new PatternProvider(rgba, pw, ph, 12), at, alpha, false);
        // This holds for opacity 0 as well: the image counts as modified whatever the weights.
        EXPECT_TRUE(image.isModified());
        const std::vector<std::uint8_t> after = pixels(image);
        RgbaOpacityTables tables(alpha);
        std::uint8_t source[16];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at4 = (std::size_t(y) * width + x) * 4;
                const int px = x - at.x, py = y - at.y;
                const bool covered = px >= 0 && py >= 0 && px < pw && py < ph;
                if (covered)
                    patternPixel(12, px, py, DataModel::ThirtyTwoBit, source);
                for (int c = 0; c < 4; ++c) {
                    int expected = before[at4 + c];
                    if (covered && c < 3) {
                        // Provider and image samples are weighted through separate tables and then
                        // added, so the sum is capped at 255 to fit a byte. The fourth sample is
                        // left out of this and must keep the image's value.
                        expected = std::min(255, tables.source(source[c]) + tables.destination(before[at4 + c]));
                        if (alpha == 255) {
                            EXPECT_EQ(expected, source[c]);
                        }
                    }
                    ASSERT_EQ(after[at4 + c], expected) << "alpha " << alpha << " at " << x << "," << y;
                }
            }
    }
}

// Gray rows of value 200 + row whose meaningful pixels are two spans per
// row: (row, 4) and (10 + row, 3).
class SpanRows : public PatternProvider {
public:
    explicit SpanRows(const DataModel& model) : PatternProvider(model, 20, 3, 0) {}
    // Moves to the next row and starts its spans afresh. The base class has already counted the
    // row off, so after the first of three rows 2 remain and current_ becomes 2 - 2 = 0.
    void getNextRow(DataBuffer& row) override
    {
        PatternProvider::getNextRow(row);
        current_ = 2 - rowsRemaining();
        // All 20 bytes get the row's value, including those outside the spans, so a paste that
        // ignored the spans would leave visible marks.
        std::memset(row.data(), 200 + current_, 20);
        span_ = 0;
    }
    bool hasRowSpans() override { return true; }
    int rowSpanCount() override { return 2; }
    // Hands out the two spans in turn and then returns false until the row changes or the spans
    // are reset. Row 1 gives (1, 4) and then (11, 3).
    bool nextRowSpan(int& first, int& count) override
    {
        if (span_ == 2)
            return false;
        first = span_ == 0 ? current_ : 10 + current_;
        count = span_ == 0 ? 4 : 3;
        ++span_;
        return true;
    }
    // Lets the same row's spans be walked again from the first one, without fetching a new row.
    void resetRowSpans() override { span_ = 0; }

private:
    int current_ = 0;
    int span_ = 0;
};

TEST_F(PasteTest, RowSpansLimitWhatIsWritten)
{
    const int width = 300, height = 20;
    std::vector<std::uint8_t> base(std::size_t(width) * height, 100);
    Image image(new BufferProvider(gray, width, height, base), DataModel::Tile128);
    // The first span of every row crosses the tile edge at column 128.
    const Offset at(126, 5);
    image.paste(new SpanRows(gray), at, false);
    const std::vector<std::uint8_t> out = pixels(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = y - at.y, px = x - at.x;
            // Restates the spans independently of SpanRows: row r covers columns r to r + 3 and 10
            // + r to 12 + r of the provider.
            const bool inSpan = r >= 0 && r < 3 && ((px >= r && px < r + 4) || (px >= 10 + r && px < 13 + r));
            ASSERT_EQ(out[std::size_t(y) * width + x], inSpan ? 200 + r : 100) << x << "," << y;
        }
}

TEST_F(PasteTest, TransposedPastesWriteProviderRowsAsColumns)
{
    Image image(Size(40, 60), gray, ImagePixel(DataModel::Gray), DataModel::TileChosenByImage);
    // Turned, the 70 x 50 provider needs 50 columns and 70 rows, so the 40 x 60 image cuts off its
    // last 10 rows and the last 10 pixels of those that remain.
    image.imp()->pasteTransposed(new PatternProvider(gray, 70, 50, 4), Offset(0, 0));
    Oracle oracle(40, 60, DataModel::EightBit);
    // The last argument is 6 here, against 0 for the upright pastes, and makes the oracle place
    // the pattern transposed.
    oracle.pastePattern(4, 70, 50, Offset(0, 0), 6);
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(40, 60), Offset(0, 0)));
    EXPECT_EQ(firstDifferentRow(*rows, oracle, Size(40, 60), Offset(0, 0), 0, DataModel::EightBit), -1);
}

} // namespace
