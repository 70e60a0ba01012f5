// Static images over caller buffers: construction checks, the slots they
// answer, paste straight into rows or through the copier, transparency,
// progress and stopping, blend, clear, rows pasted upwards, the transposed
// paste, and contexts working on the buffer.

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/StaticImage.h"

namespace {

using namespace ImageTesting;

class StaticImageTest : public SessionFixture {
protected:
    // The cast is unchecked, so pass only an image built over a caller's buffer.
    static StaticImage& staticOf(Image& image) { return *static_cast<StaticImage*>(image.imp()); }
};

// Rows of one value per row; remembers whether each row was written into
// the image's own memory, and fills the padding of its rows with 0xEE.
class ProbeProvider : public RowProviderInterface {
public:
    // The image pointer is only compared with row addresses and never written through; null with 0
    // bytes serves tests that do not ask where rows went.
    ProbeProvider(const DataModel& model, int width, int height, const void* image, std::size_t imageBytes)
        : model_(model.clone()), width_(width), height_(height), image_(static_cast<const std::uint8_t*>(image)),
          imageBytes_(imageBytes)
    {
    }
    // Fills row n with the value 10 + n, so a pixel tells which provider row it came from.
    void getNextRow(DataBuffer& row) override
    {
        const int pixelBytes = bitsPerPixelOf(model_->dataType()) / 8;
        // The whole row is filled before its pixels, so 0xEE remains just in the padding; the
        // other order would wipe out the pixels.
        std::memset(row.data(), 0xEE, std::size_t(rowBytes()));
        std::memset(row.data(), 10 + next_, std::size_t(width_) * pixelBytes);
        intoImage.push_back(row.data() >= image_ && row.data() < image_ + imageBytes_);
        ++next_;
    }
    int rowsRemaining() override { return height_ - next_; }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return spans; }
    // Hands out its one span once and then returns false until resetRowSpans(), so whoever walks
    // the spans again must reset them first.
    bool nextRowSpan(int& first, int& count) override
    {
        if (spanDelivered || !spans)
            return false;
        spanDelivered = true;
        first = 1;
        count = 2;
        return true;
    }
    void resetRowSpans() override { spanDelivered = false; }
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

    // One entry per delivered row. It dies with the provider, so a test that wants it after a
    // paste has to copy it out in time.
    std::vector<bool> intoImage;
    bool spans = false;
    bool spanDelivered = false;

private:
    std::unique_ptr<DataModel> model_;
    int width_;
    int height_;
    const std::uint8_t* image_;
    std::size_t imageBytes_;
    int next_ = 0;
};

TEST_F(StaticImageTest, ConstructionChecks)
{
    RgbGrayModel gray;
    BitonalModel bitonal;
    // As large as the biggest size a case claims, so the claimed bytes exist in each of them.
    std::vector<std::uint8_t> memory(200);
    // A 10-pixel gray row takes 10 bytes, so stride 9 gives code 6, and ten rows of 16 bytes take
    // 160, so 150 bytes give code 5. Nine one-bit pixels need two bytes, which makes stride 1 too
    // small and 2 enough. In the last case 2^20 x 2^12 is 2^32, which 32-bit arithmetic would turn
    // into 0, and 200 bytes would then seem plenty.
    struct Case {
        const DataModel* model;
        bool nullBuffer;
        int bytes, stride, width, height;
        int code; // -1: constructed
    } cases[] = {
        {&gray, true, 160, 16, 10, 10, 7},     {&gray, false, 160, 16, 0, 10, 2},
        {&gray, false, 160, 16, 10, -1, 2},    {&gray, false, 160, 9, 10, 10, 6},
        {&gray, false, 150, 16, 10, 10, 5},    {&gray, false, 160, 16, 10, 10, -1},
        {&bitonal, false, 10, 1, 9, 1, 6},     {&bitonal, false, 10, 2, 9, 1, -1},
        {&gray, false, 160, -16, 10, 10, 6},
        // stride x height above 2^31 must not wrap around.
        {&gray, false, 200, 1 << 20, 10, 1 << 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stride " << c.stride << " size " << c.width << "x" << c.height);
        void* buffer = c.nullBuffer ? nullptr : memory.data();
        if (c.code < 0) {
            Image image(buffer, c.bytes, c.stride, Size(c.width, c.height), *c.model);
            EXPECT_TRUE(image.isStatic());
            EXPECT_TRUE(image.isConstructed());
            continue;
        }
        expectThrows<ImageConstructionException>(
            [&] { Image image(buffer, c.bytes, c.stride, Size(c.width, c.height), *c.model); }, c.code, nullptr);
    }
    // The loop compares codes without a message; these two pin the message text as well.
    expectThrows<ImageConstructionException>(
        [&] { Image image(memory.data(), 160, 9, Size(10, 10), gray); }, 6,
        "TiledImage::construct:: The set row stride is insufficient for a row of data.");
    expectThrows<ImageConstructionException>(
        [&] { Image image(memory.data(), 150, 16, Size(10, 10), gray); }, 5,
        "TiledImage::construct:: Allocated buffer is too small for the image");
}

TEST_F(StaticImageTest, SlotsOfTheStaticImage)
{
    RgbGrayModel gray;
    std::vector<std::uint8_t> memory(160);
    Image image(memory.data(), 160, 16, Size(10, 10), gray);
    // The tile is as wide as the stride, 16 one-byte pixels, and not as wide as the 10-pixel
    // image.
    EXPECT_EQ(image.tileSize().width, 16);
    EXPECT_EQ(image.tileSize().height, 10);
    int rows = 0, columns = 0;
    EXPECT_EQ(image.tileGrid(rows, columns), 1);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(image.clearColor(), ImagePixel(DataModel::Gray));
    EXPECT_FALSE(image.isModified());

    ImageImp* imp = image.imp();
    // The colour must be of the image's own pixel type; a gray one is accepted in the clear test
    // below.
    expectThrows<ImageException>([&] { imp->setClearColor(ImagePixel(DataModel::Rgba)); }, 4,
                                 "StaticImage::setClearColor");
    RgbModel rgb;
    expectThrows<ImageException>([&] { imp->setDataModel(rgb); }, 1, "StaticImage::setDataModel");
    expectThrows<ImageException>([&] { imp->addReactor(nullptr); }, 2, "StaticImage::addReactor");
    expectThrows<ImageException>([&] { imp->removeReactor(nullptr); }, 2, "StaticImage::removeReactor");
    expectThrows<ImageConstructionException>([&] { Image copy(image); }, 3, "Image::Image");

    // Same size, stride, model and zeroed bytes as the first image, so the inequality below shows
    // that comparison does not go by content.
    std::vector<std::uint8_t> other(160);
    Image second(other.data(), 160, 16, Size(10, 10), gray);
    EXPECT_TRUE(image == image);
    EXPECT_TRUE(image != second);
}

TEST_F(StaticImageTest, PasteReadsRowsStraightOrThroughTheCopier)
{
    RgbGrayModel gray;
    // Filled with 1, which no provider row holds, so untouched pixels can be told from pasted
    // ones.
    std::vector<std::uint8_t> memory(16 * 10, 1);
    Image image(memory.data(), int(memory.size()), 16, Size(16, 10), gray);

    // The three rows must land on image rows 2 to 4 as 10, 11 and 12.
    image.paste(new ProbeProvider(gray, 16, 3, memory.data(), memory.size()), Offset(0, 2), false);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(memory[std::size_t(y) * 16 + 5], y >= 2 && y < 5 ? 10 + y - 2 : 1) << y;

    // Whether rows were read straight into the image, reported as the
    // provider is deleted.
    struct Keep : ProbeProvider {
        using ProbeProvider::ProbeProvider;
        // Must be set before the provider is deleted, because the destructor writes through it.
        std::vector<bool>* out = nullptr;
        ~Keep() override { *out = intoImage; }
    };
    std::vector<bool> seen;
    auto* direct = new Keep(gray, 16, 2, memory.data(), memory.size());
    direct->out = &seen;
    // The result is read right after the call, so paste() has to have deleted the provider by the
    // time it returns.
    image.paste(direct, Offset(0, 6), false);
    EXPECT_EQ(seen, std::vector<bool>({true, true}));

    auto* copied = new Keep(gray, 16, 2, memory.data(), memory.size());
    copied->out = &seen;
    // Shifted by one column, a 16-pixel row has room for 15. Read straight into place, its last
    // byte would fall into the next row, or past the buffer for the last row, so both rows must
    // pass through memory outside the image.
    image.paste(copied, Offset(1, 8), false);
    EXPECT_EQ(seen, std::vector<bool>({false, false}));
    EXPECT_EQ(memory[8 * 16 + 0], 1);
    EXPECT_EQ(memory[8 * 16 + 1], 10);
    EXPECT_EQ(memory[9 * 16 + 15], 11);

    // A narrow provider's padded rows must not reach pixels right of it.
    auto* narrow = new Keep(gray, 3, 1, memory.data(), memory.size());
    narrow->out = &seen;
    image.paste(narrow, Offset(0, 0), false);
    EXPECT_EQ(memory[0], 10);
    EXPECT_EQ(memory[2], 10);
    // Padding that leaked from the narrow row would show here as 0xEE.
    EXPECT_EQ(memory[3], 1);
    EXPECT_EQ(memory[7], 1);

    // Spans: only pixels 1 and 2 of each row.
    auto* spanned = new ProbeProvider(gray, 8, 1, memory.data(), memory.size());
    spanned->spans = true;
    // A span counts from the provider's left edge: with offset 4, pixels 1 and 2 land on columns 5
    // and 6, and columns 4 and 7 keep their 1.
    image.paste(spanned, Offset(4, 1), false);
    EXPECT_EQ(memory[16 + 4], 1);
    EXPECT_EQ(memory[16 + 5], 10);
    EXPECT_EQ(memory[16 + 6], 10);
    EXPECT_EQ(memory[16 + 7], 1);

    // Providers that miss the image write nothing.
    const std::vector<std::uint8_t> before = memory;
    // Column 20 lies right of the 16-pixel image, and four rows from -4 end at row -1, just above
    // it.
    image.paste(new ProbeProvider(gray, 4, 4, nullptr, 0), Offset(20, 0), false);
    image.paste(new ProbeProvider(gray, 4, 4, nullptr, 0), Offset(0, -4), false);
    EXPECT_EQ(memory, before);

    DataModel generic(DataModel::UnsignedInteger, DataModel::SixteenBit, 16);
    // A paste that throws must leave the provider to the caller. The unique_ptr still deletes it,
    // and the row count read afterwards shows that no row was taken before the error.
    std::unique_ptr<ProbeProvider> unconvertible(new ProbeProvider(generic, 4, 4, nullptr, 0));
    expectThrows<ImageException>([&] { image.paste(unconvertible.get(), Offset(0, 0), false); }, 1,
                                 "StaticImage::paste");
    EXPECT_EQ(unconvertible->rowsRemaining(), 4);
}

// Records every report and gives a fixed answer: false stops the paste, true lets it go on.
class StopAtOnce : public ProgressCallbackInterface {
public:
    bool reportProgress(int rowsDone, int totalRows) override
    {
        calls.emplace_back(rowsDone, totalRows);
        return answer;
    }
    std::vector<std::pair<int, int>> calls;
    bool answer = false;
};

TEST_F(StaticImageTest, ProgressStopsThePaste)
{
    RgbGrayModel gray;
    std::vector<std::uint8_t> memory(8 * 1000, 0);
    Image image(memory.data(), int(memory.size()), 8, Size(8, 1000), gray);
    StopAtOnce callback;
    theSession()->setProgressCallback(&callback);
    image.paste(new PatternProvider(gray, 8, 1000, 3), Offset(0, 0), false);
    ASSERT_EQ(callback.calls.size(), 1u);
    // The expected figures fit one report per hundredth of the rows and at least one row apart: 10
    // of 1000 here, 1 of 50 below.
    EXPECT_EQ(callback.calls[0], std::make_pair(10, 1000));
    // Row 10 is expected to be written although the report names 10 rows done; from row 11 on the
    // buffer must be untouched. Three pixels are combined so that a single zero in the pattern
    // does not matter.
    EXPECT_NE(memory[10 * 8 + 1] | memory[10 * 8 + 2] | memory[10 * 8 + 3], 0);
    for (int y = 11; y < 1000; ++y)
        ASSERT_EQ(memory[std::size_t(y) * 8], 0) << y;

    callback.calls.clear();
    callback.answer = true;
    image.paste(new PatternProvider(gray, 8, 50, 3), Offset(0, 0), false);
    ASSERT_FALSE(callback.calls.empty());
    EXPECT_EQ(callback.calls.front(), std::make_pair(1, 50));
    EXPECT_EQ(callback.calls.back(), std::make_pair(50, 50));
    // The session holds a pointer to a local object, so it is taken back before that object goes
    // out of scope.
    theSession()->setProgressCallback(nullptr);
}

TEST_F(StaticImageTest, TransparencyAndBlend)
{
    RgbModel rgb;
    std::vector<std::uint32_t> memory(4 * 2, 0);
    // Red takes the lowest byte: pixel(1, 2, 3, 0) is 0x00030201, which a little-endian machine
    // stores as red, green, blue, alpha.
    auto pixel = [](int r, int g, int b, int a) { return std::uint32_t(r | g << 8 | b << 16 | a << 24); };
    // Alpha 77 is neither 0 nor 255, so a kept alpha can be told from one taken over from a
    // provider.
    for (auto& p : memory)
        p = pixel(100, 100, 100, 77);
    Image image(memory.data(), int(memory.size() * 4), 16, Size(4, 2), rgb);

    auto row = [&](std::vector<std::uint32_t> pixels) {
        std::vector<std::uint8_t> bytes(pixels.size() * 4);
        std::memcpy(bytes.data(), pixels.data(), bytes.size());
        return new BufferProvider(rgb, int(pixels.size()), 1, bytes);
    };
    // Transparent paste: alpha 0 leaves the image pixel, whatever the colour.
    image.paste(row({pixel(1, 2, 3, 0), pixel(4, 5, 6, 255)}), Offset(0, 0), true);
    EXPECT_EQ(memory[0], pixel(100, 100, 100, 77));
    EXPECT_EQ(memory[1], pixel(4, 5, 6, 255));
    // Without transparency the pixel is copied whole, its alpha of 0 included.
    image.paste(row({pixel(1, 2, 3, 0)}), Offset(2, 0), false);
    EXPECT_EQ(memory[2], pixel(1, 2, 3, 0));

    // Full opacity gives the provider's channels and keeps the image's alpha.
    image.imp()->blend(row({pixel(10, 20, 30, 255), pixel(40, 50, 60, 0)}), Offset(0, 1), 255, true);
    EXPECT_EQ(memory[4], pixel(10, 20, 30, 77));
    EXPECT_EQ(memory[5], pixel(100, 100, 100, 77));
    // Opacity 0 leaves the image pixel alone even under an opaque source pixel. Offset (3, 1) is
    // index 1 * 4 + 3 = 7.
    image.imp()->blend(row({pixel(0, 0, 0, 255)}), Offset(3, 1), 0, false);
    EXPECT_EQ(memory[7], pixel(100, 100, 100, 77));

    RgbGrayModel gray;
    std::vector<std::uint8_t> grayMemory(16);
    Image grayImage(grayMemory.data(), 16, 8, Size(8, 2), gray);
    std::unique_ptr<RowProviderInterface> rows(new PatternProvider(gray, 8, 2, 1));
    // Blending into a gray image is refused, and as with paste() the provider stays with the
    // caller.
    expectThrows<ImageException>([&] { grayImage.imp()->blend(rows.get(), Offset(0, 0), 128, false); }, 3,
                                 "StaticImage:blend");
}

TEST_F(StaticImageTest, ReadsBackRegions)
{
    RgbGrayModel gray;
    std::vector<std::uint8_t> memory(8 * 5);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = std::uint8_t(i);
    Image image(memory.data(), int(memory.size()), 8, Size(6, 5), gray);
    // Columns 4 to 6 are asked for, but the image ends at column 5; the stride's two spare bytes
    // do not count as pixels.
    expectThrows<ImageException>([&] { image.read(Size(3, 3), Offset(4, 0)); }, 0,
                                 "Image::read: Region Out Of Bounds");

    // Each byte holds its own index, so pixel (x, y) is 8y + x: the region starts at 8 + 2 = 10
    // and its second row at 18.
    std::unique_ptr<RowProviderInterface> rows(image.read(Size(3, 2), Offset(2, 1)));
    ASSERT_NE(rows, nullptr);
    DataBuffer row(rows->rowBytes());
    rows->getNextRow(row);
    EXPECT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + 3), std::vector<std::uint8_t>({10, 11, 12}));
    rows->getNextRow(row);
    EXPECT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + 3), std::vector<std::uint8_t>({18, 19, 20}));

    // Order 4: the region's columns, top to bottom.
    std::unique_ptr<RowProviderInterface> columns(image.read(Size(3, 2), Offset(2, 1), 4));
    ASSERT_NE(columns, nullptr);
    // The sides swap: a region 3 wide and 2 high comes back as rows of 2 pixels, the first being
    // column 2 with 10 and 18.
    EXPECT_EQ(columns->size().width, 2);
    DataBuffer column(columns->rowBytes());
    columns->getNextRow(column);
    EXPECT_EQ(column.data()[0], 10);
    EXPECT_EQ(column.data()[1], 18);
}

TEST_F(StaticImageTest, ClearKeepsTheBytesBetweenRows)
{
    RgbGrayModel gray;
    // Rows are 12 bytes apart but only 10 pixels wide, so bytes 10 and 11 of each row belong to
    // the caller and must stay 0xAB.
    std::vector<std::uint8_t> memory(12 * 3, 0xAB);
    Image image(memory.data(), int(memory.size()), 12, Size(10, 3), gray);
    ImagePixel color(DataModel::Gray);
    color.value()[0] = 5;
    image.imp()->setClearColor(color);
    image.imp()->clear();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(memory[std::size_t(y) * 12 + x], x < 10 ? 5 : 0xAB) << x << "," << y;
}

TEST_F(StaticImageTest, RowsPastedUpwardsAndTransposed)
{
    RgbGrayModel gray;
    std::vector<std::uint8_t> memory(8 * 6, 0);
    Image image(memory.data(), int(memory.size()), 8, Size(4, 6), gray);
    StaticImage& imp = staticOf(image);
    auto at = [&](int x, int y) { return int(memory[std::size_t(y) * 8 + x]); };

    // Provider rows 10, 11, 12 go to image rows 4, 3, 2.
    imp.pasteRows(new ProbeProvider(gray, 4, 3, nullptr, 0), Offset(0, 1), false);
    // With y offset 1 and three rows, the first goes to 1 + 3 = 4 and the last to 2, so row 1
    // itself is not written. The transposed paste below counts differently and starts at offset +
    // width - 1.
    EXPECT_EQ(at(0, 4), 10);
    EXPECT_EQ(at(3, 3), 11);
    EXPECT_EQ(at(0, 2), 12);
    EXPECT_EQ(at(0, 5), 0);
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_EQ(at(4, 4), 0) << "the stride gap stays";

    // Provider row i becomes column i, its pixels upwards from row offset.x
    // + width - 1; rows past the image and columns past its width are cut.
    std::fill(memory.begin(), memory.end(), 0);
    std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The first pixel of each provider row would go to row 4 + 3 - 1 = 6, below the last image row
    // 5, and is cut; so 2 and 3 of the first row land on rows 5 and 4. The fifth provider row
    // would be column 4 and is cut too.
    imp.pasteTransposed(new BufferProvider(gray, 3, 5, pixels), Offset(4, 0));
    EXPECT_EQ(at(0, 5), 2);
    EXPECT_EQ(at(0, 4), 3);
    EXPECT_EQ(at(1, 5), 5);
    EXPECT_EQ(at(3, 4), 12);
    EXPECT_EQ(at(0, 3), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            EXPECT_EQ(at(x, y), 0) << "nothing beyond the image width";

    std::fill(memory.begin(), memory.end(), 0);
    // Now nothing is cut: the pixels start at row 1 + 3 - 1 = 3, and 1, 2, 3 go to rows 3, 2, 1 of
    // column 0.
    imp.pasteTransposed(new BufferProvider(gray, 3, 2, pixels), Offset(1, 0));
    EXPECT_EQ(at(0, 3), 1);
    EXPECT_EQ(at(0, 1), 3);
    EXPECT_EQ(at(1, 2), 5);
}

TEST_F(StaticImageTest, ContextsWorkOnTheBuffer)
{
    RgbGrayModel gray;
    std::vector<std::uint8_t> memory(16 * 8, 0);
    // Held by pointer so that the image can be destroyed while the context still exists.
    auto image = std::make_unique<Image>(memory.data(), int(memory.size()), 16, Size(12, 8), gray);
    std::unique_ptr<ImageContext> context(image->createContext(0, Size(12, 8), Offset(0, 0), 1));
    context->put8Bit(3, 2, 9); // always writable
    EXPECT_EQ(memory[2 * 16 + 3], 9) << "written at once";
    // Changed behind the context's back; reading it through the context shows that it works on the
    // buffer itself and not on a copy.
    memory[5 * 16 + 11] = 4;
    EXPECT_EQ(context->get8Bit(11, 5), 4);
    std::uint8_t run[3] = {7, 8, 9};
    // Takes the row first and then the column, the reverse of put8Bit(x, y): the run covers
    // columns 9 to 11 of row 7.
    context->putRow(7, 9, 3, run);
    EXPECT_EQ(memory[7 * 16 + 10], 8);
    void* data = nullptr;
    EXPECT_TRUE(context->lockTile(0, 0, &data));
    EXPECT_EQ(data, memory.data());
    EXPECT_TRUE(context->hasTileData(0, 0));
    std::vector<std::uint8_t> before = memory;
    // Writes have already reached the buffer, so flushing must change nothing.
    context->flush();
    EXPECT_EQ(memory, before);

    expectThrows<ImageException>([&] { image->createContext(1, Size(13, 8), Offset(0, 0), 1); }, 0, nullptr);
    std::vector<std::uint8_t> odd(10 * 4);
    // A stride of 10 is no multiple of 4, unlike the 16 and 12 of the images whose contexts are
    // accepted.
    Image oddStride(odd.data(), 40, 10, Size(8, 4), gray);
    expectThrows<ImageException>([&] { oddStride.createContext(1, 1); }, 0, nullptr);

    // The buffer lives on, but a context whose image is gone must throw and not read it.
    image.reset();
    expectThrows<ImageContextException>([&] { context->get8Bit(0, 0); }, 3, nullptr);

    // A 128-bit unit at the end of the last row stops at the buffer's end.
    std::vector<std::uint8_t> exact(12 * 2, 3);
    Image tight(exact.data(), 24, 12, Size(12, 2), gray);
    std::unique_ptr<ImageContext> wide(tight.createContext(1, 1));
    // Row 1 starts at byte 12 of 24, so 12 of the 16 bytes exist; the rest must read as 0.
    const _IMBRA_DATA128 unit = wide->get128Bit(0, 1);
    EXPECT_EQ(unit.bytes[11], 3);
    EXPECT_EQ(unit.bytes[12], 0);
    _IMBRA_DATA128 nines;
    std::memset(nines.bytes, 9, 16);
    // Again 12 bytes may be stored, up to exact[23], and row 0 must keep its values.
    wide->put128Bit(0, 1, nines);
    EXPECT_EQ(exact[23], 9);
    EXPECT_EQ(exact[11], 3);
}

} // namespace
