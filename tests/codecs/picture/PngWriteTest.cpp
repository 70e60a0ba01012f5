/*
 * Writes small images with the PNG codec and examines the results through libpng directly, through
 * the codec's own reader, or both. Reading with libpng apart from the codec keeps a mistake shared
 * by writer and reader from passing unseen. In the fixture, start() opens a write file and a
 * frame, the test adds properties or a palette, write() feeds the rows, and inspect() or
 * readBack() looks at the file. The fixture holds one file and one frame at a time and start()
 * replaces both, so a test with several images calls it before each of them.
 */
#include "tests/codecs/picture/PngTestSupport.h"
#include "tests/support/MemoryRows.h"

#include <sys/stat.h>

#include <cstring>

#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/image/DataModel.h"

using namespace PngTesting;
using Imbra::DataModel;
using Imbra::FormatCodecPropertyInterface;

namespace {

// What libpng reads of a written file's header and chunks.
struct WrittenPng {
    // Set last in inspect(), after the other fields, so a test that asserts it first knows that
    // libpng got through the whole file.
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    // Grey and "not interlaced" are both 0 in libpng, so -1 keeps an inspection that failed from
    // looking like a plain grey image.
    int bitDepth = 0, colorType = -1, interlace = -1;
    std::vector<png_color> palette;
    bool hasTrns = false;
    png_color_16 trnsColor{};
    bool hasPhys = false;
    png_uint_32 physX = 0, physY = 0;
    // The unknown unit is 0 in libpng, hence -1 for a file without the chunk.
    int physUnit = -1;
    bool hasSbit = false;
    int sbitGray = 0;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Reads the whole file with png_read_png() and copies what the tests need. The palette and text
// pointers that libpng hands out belong to its info struct and die with it, so nothing may keep
// them past the cleanup. A file that cannot be opened gives the defaults, with ok false.
WrittenPng inspect(const std::string& path)
{
    WrittenPng out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a non-zero value. The block is
    // then skipped, ok stays false, and the cleanup below runs on both ways.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        // The identity transform leaves samples as they are stored, so the header fields fetched
        // next are those of the file: a 4-bit palette image reports 4 bits and is not expanded to
        // 8.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType, &out.interlace, nullptr,
                     nullptr);
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(png, info, &palette, &entries))
            out.palette.assign(palette, palette + entries);
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p color = nullptr;
        // Only the key colour of grey and RGB images is kept. The alpha table of a palette image
        // is checked through the codec in the test that copies a transparency.
        if (png_get_tRNS(png, info, &alpha, &count, &color)) {
            out.hasTrns = true;
            if (color)
                out.trnsColor = *color;
        }
        out.hasPhys = png_get_pHYs(png, info, &out.physX, &out.physY, &out.physUnit) != 0;
        png_color_8p bits = nullptr;
        if (png_get_sBIT(png, info, &bits)) {
            out.hasSbit = true;
            out.sbitGray = bits->gray;
        }
        png_textp texts = nullptr;
        int n = 0;
        // Leaves n at 0 when there is no text chunk, and the loop then does nothing.
        png_get_text(png, info, &texts, &n);
        for (int i = 0; i < n; ++i)
            out.texts.emplace_back(texts[i].key, texts[i].text);
        out.ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// An aggregate, so that tests can pass it in braces. Rows come before columns: {KindRgb, 32, 3, 5}
// is three rows of five pixels with four bytes each.
struct FrameShape {
    int model;
    int bitsUsed;
    int rows;
    int columns;
};

class PngWriteTest : public PngTest {
protected:
    // A write file on path with a frame of the shape; properties are set by the caller.
    void start(const std::string& name, const FrameShape& shape)
    {
        // Each image needs a new file object, because a file that has written its frame answers a
        // further writeFrame() with 0.
        file_.reset(codec_.newWriteImageFile());
        ASSERT_NE(file_, nullptr);
        ASSERT_TRUE(file_->setFileSpecifier(fileSpec(path(name))));
        frame_.reset(file_->newFrame());
        ASSERT_NE(frame_, nullptr);
        frame_->setDimensions(shape.rows, shape.columns);
        frame_->setBitsUsedPerPixel(shape.bitsUsed);
        frame_->setBitsPerPixel(shape.bitsUsed);
        // Setting the type discards the properties given so far, so callers set theirs after
        // start() has returned and leave the type alone from then on.
        frame_->setDataModelType(shape.model);
        EXPECT_TRUE(frame_->requiredPropertiesSet());
    }
    // Returns the result of writeFrame(): 1 for a written frame, 0 for a refused one. Exceptions
    // pass through to the caller, which the test of library refusals relies on.
    int write(const std::vector<std::vector<unsigned char>>& rows, int columns)
    {
        MemoryRowIterator iterator(rows, columns);
        const int result = file_->writeFrame(frame_.get(), &iterator);
        // A write that reports success must have left the iterator finished; only a result of 0
        // excuses rows that were not taken.
        EXPECT_TRUE(iterator.finished || result == 0);
        return result;
    }
    // Reads the file back through the codec.
    std::vector<std::vector<unsigned char>> readBack(const std::string& name)
    {
        // Takes the same bare name as start(), not a path. The file is declared before its frame
        // and so outlives it.
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path(name))));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        return readRows(*frame);
    }

    // Declared before frame_, so at the end of a test the frame is destroyed before the file that
    // made it.
    std::unique_ptr<Imbra::WriteImageFileInterface> file_;
    std::unique_ptr<Imbra::WriteImageFileFrameInterface> frame_;
};

// Makes rows whose neighbouring bytes differ by 17 and whose neighbouring rows differ by 31,
// modulo 256, so a shifted column or a swapped row shows up. Byte 2 of row 1 is 31 + 34 + 3 = 68.
// The second argument counts bytes, not pixels.
std::vector<std::vector<unsigned char>> patternRows(int rows, int bytes)
{
    std::vector<std::vector<unsigned char>> out;
    for (int r = 0; r < rows; ++r) {
        std::vector<unsigned char> row(static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i)
            row[static_cast<size_t>(i)] = static_cast<unsigned char>(r * 31 + i * 17 + 3);
        out.push_back(row);
    }
    return out;
}

} // namespace

// Writes the same four-byte pixels twice. Without a transparency property the fourth byte is
// dropped and the file is plain RGB; with one for RGB_ALPHA it is stored and comes back unchanged.
TEST_F(PngWriteTest, RgbaDataKeepsItsAlphaOnlyWhenATransparencySaysSo)
{
    const std::vector<std::vector<unsigned char>> rows = patternRows(3, 5 * 4);
    start("rgb.png", {DataModel::KindRgb, 32, 3, 5});
    ASSERT_EQ(write(rows, 5), 1);
    WrittenPng written = inspect(path("rgb.png"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(written.bitDepth, 8);
    std::vector<std::vector<unsigned char>> back = readBack("rgb.png");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(back[r][4 * c + k], rows[r][4 * c + k]);
            // The first pixel's fourth byte was 3 * 17 + 3 = 54, so a 255 here is the reader's
            // opaque filling and not something carried over from the rows.
            EXPECT_EQ(back[r][4 * c + 3], 255);
        }

    start("rgba.png", {DataModel::KindRgb, 32, 3, 5});
    const PngTransparency alpha(PNG_COLOR_TYPE_RGB_ALPHA);
    ASSERT_TRUE(frame_->setProperty(&alpha));
    ASSERT_EQ(write(rows, 5), 1);
    written = inspect(path("rgba.png"));
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(readBack("rgba.png"), rows);
}

// Takes one image of each kind through the writer and back, and checks the depth and colour type
// in between, since a round trip alone would not notice a grey image stored in a wider format.
TEST_F(PngWriteTest, GreyBitonalAndPaletteFramesRoundTrip)
{
    const std::vector<std::vector<unsigned char>> grey = patternRows(4, 7);
    start("grey.png", {DataModel::KindGray, 8, 4, 7});
    ASSERT_EQ(write(grey, 7), 1);
    WrittenPng written = inspect(path("grey.png"));
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(written.bitDepth, 8);
    EXPECT_EQ(readBack("grey.png"), grey);

    // Bitonal rows are black for 1; the file's grey is white for 1.
    std::vector<std::vector<unsigned char>> bits = patternRows(4, 2);
    // Ten pixels fill one byte and two bits of the next, so the six padding bits are cleared to
    // give a known value. Row 2 has 62 + 17 + 3 = 82 (0x52) there and keeps 0x40: pixel 8 is 0,
    // pixel 9 is 1.
    for (auto& row : bits)
        row[1] &= 0xC0;   // 10 pixels
    start("bits.png", {DataModel::KindBitonal, 1, 4, 10});
    ASSERT_EQ(write(bits, 10), 1);
    written = inspect(path("bits.png"));
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(written.bitDepth, 1);
    std::vector<std::vector<unsigned char>> back = readBack("bits.png");
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(back[r][0], bits[r][0]);
        // The padding behind the tenth pixel is masked out of what was read, so the test makes no
        // demand on it.
        EXPECT_EQ(back[r][1] & 0xC0, bits[r][1]);
    }

    // The twelve values fill entries 0 to 3 and the language sets the other twelve entries to 0.
    // Entry 3 starts at byte 9 and is therefore 10, 11, 12.
    const unsigned char palette[16 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Rows hold one index per byte although the file packs two into a byte. The 15 is the highest
    // index that 4 bits can hold.
    std::vector<std::vector<unsigned char>> indices = {{0, 1, 2, 3, 15}, {3, 2, 1, 0, 7}};
    start("palette.png", {DataModel::KindPalette, 4, 2, 5});
    // setPalette() gets a bare pointer that carries no length; 16 entries take the 48 bytes of the
    // array.
    frame_->setPaletteSize(16);
    frame_->setPalette(palette);
    ASSERT_EQ(write(indices, 5), 1);
    written = inspect(path("palette.png"));
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(written.bitDepth, 4);
    ASSERT_EQ(written.palette.size(), 16u);
    EXPECT_EQ(written.palette[3].red, 10);
    EXPECT_EQ(written.palette[3].blue, 12);
    EXPECT_EQ(readBack("palette.png"), indices);
}

TEST_F(PngWriteTest, InterlacingPropertyWritesAdam7)
{
    // Eleven columns and nine rows go past one 8 x 8 Adam7 tile in both directions, so all seven
    // passes have pixels and some of them come from an incomplete tile.
    const std::vector<std::vector<unsigned char>> rows = patternRows(9, 11);
    start("adam7.png", {DataModel::KindGray, 8, 9, 11});
    PngInterlacing interlacing;
    interlacing.setValue(true);
    ASSERT_TRUE(frame_->setProperty(&interlacing));
    ASSERT_EQ(write(rows, 11), 1);
    const WrittenPng written = inspect(path("adam7.png"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.interlace, PNG_INTERLACE_ADAM7);
    const std::vector<unsigned char> bytes = readBytes(path("adam7.png"));
    // The last chunk is four bytes of length, four of type and four of checksum. This check keeps
    // the iterators below within the file, and the type lies 8 to 4 bytes before the end.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.end() - 8, bytes.end() - 4), "IEND");
    EXPECT_EQ(readBack("adam7.png"), rows);
}

// Moves one frame through three colour types and offers it properties that belong to one type
// only. A refusal is a false result, not an exception, and a null property is refused in the same
// way.
TEST_F(PngWriteTest, FrameAcceptsOnlyPropertiesThatFitItsColourType)
{
    start("refuse.png", {DataModel::KindRgb, 24, 2, 2});
    const PngGraySignificantBits bits;
    const PngHistogram histogram;
    EXPECT_FALSE(frame_->setProperty(&bits));
    EXPECT_FALSE(frame_->setProperty(nullptr));
    // A refused property must not have been stored, so looking it up by name finds nothing.
    EXPECT_EQ(frame_->getProperty(*bits.name()), nullptr);
    frame_->setDataModelType(DataModel::KindGray);
    EXPECT_FALSE(frame_->setProperty(&histogram));
    EXPECT_TRUE(frame_->setProperty(&bits));
    frame_->setDataModelType(DataModel::KindPalette);
    EXPECT_TRUE(frame_->setProperty(&histogram));
    // The property returned is the caller's to delete. The cast shows that the name led to the
    // right concrete class and not just to some property.
    std::unique_ptr<FormatCodecPropertyInterface> named(frame_->getProperty(*histogram.name()));
    EXPECT_NE(dynamic_cast<PngHistogram*>(named.get()), nullptr);
}

TEST_F(PngWriteTest, DefaultSetsHoldOneOfEachProperty)
{
    const struct {
        int model, bitsUsed;
        size_t count;
    } cases[] = {{DataModel::KindRgb, 24, 19}, {DataModel::KindGray, 8, 20}};
    for (const auto& c : cases) {
        start("defaults.png", {c.model, c.bitsUsed, 1, 1});
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame_->newPropertySetIterator());
        // Correlation properties are tallied apart and their number is not checked, so count takes
        // in only the others.
        size_t count = 0, correlations = 0;
        for (set->start(); !set->isDone(); set->next())
            (set->current()->identifier() == FormatCodecPropertyInterface::CorrelationProperty ? correlations : count)++;
        EXPECT_EQ(count, c.count) << c.model;
    }
}

// Gives one frame several properties and looks for the chunks they turn into. Being accepted by
// setProperty() does not mean that a property reaches the file, as the second text shows.
TEST_F(PngWriteTest, PropertiesBecomeTheirChunks)
{
    start("chunks.png", {DataModel::KindRgb, 24, 2, 3});
    PngTransparency key(PNG_COLOR_TYPE_RGB);
    const unsigned char colour[3] = {10, 20, 30};
    key.setKeys24(1, colour);
    PngDensity density;
    // With unit 2 the density counts per inch, while the chunk counts per metre: 300 / 0.0254 =
    // 11811.02, stored as 11811.
    density.setDensity(300, 300);
    density.setUnit(2);
    // sizeof counts the closing zero too, so the buffer below gets 20 bytes for 19 characters. The
    // zero must not show in the text that is read back.
    const unsigned char foo[] = "written under Title";
    // Type 0, as a keyword outside the table reads, is written as "Title".
    const PngText unknownKeyword(0, Imbra::StringBuffer(sizeof foo, foo, Imbra::StringBuffer::AnsiText), 4096);
    // The frame accepts this UTF-16 text, but it makes no chunk, which is why exactly one text is
    // expected below.
    const PngText wide(1, Imbra::utf16Buffer("not written"), 4096);
    PngCompression compression(7);
    EXPECT_EQ(compression.level(), 6);
    for (const FormatCodecPropertyInterface* p :
         std::vector<const FormatCodecPropertyInterface*>{&key, &density, &unknownKeyword, &wide, &compression})
        ASSERT_TRUE(frame_->setProperty(p));
    ASSERT_EQ(write(patternRows(2, 12), 3), 1);
    const WrittenPng written = inspect(path("chunks.png"));
    ASSERT_TRUE(written.ok);
    ASSERT_TRUE(written.hasTrns);
    EXPECT_EQ(written.trnsColor.red, 10);
    EXPECT_EQ(written.trnsColor.green, 20);
    EXPECT_EQ(written.trnsColor.blue, 30);
    ASSERT_TRUE(written.hasPhys);
    EXPECT_EQ(written.physX, 11811u);
    EXPECT_EQ(written.physY, 11811u);
    EXPECT_EQ(written.physUnit, PNG_RESOLUTION_METER);
    ASSERT_EQ(written.texts.size(), 1u);
    EXPECT_EQ(written.texts[0].first, "Title");
    EXPECT_EQ(written.texts[0].second, "written under Title");

    // Both values are accepted by the frame, yet only 5 leaves a chunk in the file; with 4 the
    // image is written without one.
    for (int value : {4, 5}) {
        start("sbit.png", {DataModel::KindGray, 8, 1, 2});
        PngGraySignificantBits bits;
        bits.setValue(value);
        ASSERT_TRUE(frame_->setProperty(&bits));
        ASSERT_EQ(write(patternRows(1, 2), 2), 1);
        const WrittenPng grey = inspect(path("sbit.png"));
        EXPECT_EQ(grey.hasSbit, value == 5);
        if (value == 5) {
            EXPECT_EQ(grey.sbitGray, 5);
        }
    }
}

TEST_F(PngWriteTest, AFileIsWrittenOnce)
{
    start("once.png", {DataModel::KindGray, 8, 2, 2});
    ASSERT_EQ(write(patternRows(2, 2), 2), 1);
    // With the first file gone, a second write that opened its target again would be caught by the
    // file it leaves, and not just by its result.
    std::remove(path("once.png").c_str());
    EXPECT_EQ(write(patternRows(2, 2), 2), 0);
    struct stat st;
    EXPECT_NE(::stat(path("once.png").c_str(), &st), 0);
    EXPECT_EQ(file_->numberOfFrames(), 1);
}

TEST_F(PngWriteTest, SetDataModelTypeDiscardsThePropertiesSoFar)
{
    start("cleared.png", {DataModel::KindGray, 8, 1, 2});
    PngDensity density;
    density.setDensity(50, 50);
    ASSERT_TRUE(frame_->setProperty(&density));
    // The type is the same as before, and setting it still drops the density.
    frame_->setDataModelType(DataModel::KindGray);
    ASSERT_EQ(write(patternRows(1, 2), 2), 1);
    EXPECT_FALSE(inspect(path("cleared.png")).hasPhys);
}

TEST_F(PngWriteTest, LibraryRefusalsThrowAndLeaveNoFile)
{
    // A palette image without a palette.
    start("nopalette.png", {DataModel::KindPalette, 8, 2, 2});
    EXPECT_EQ(codecErrorCode([&] { write(patternRows(2, 2), 2); }), Imbra::FormatCodecException::CorruptFile);
    struct stat st;
    // The error comes after the write has begun, so this also checks that no partial file is left
    // behind.
    EXPECT_NE(::stat(path("nopalette.png").c_str(), &st), 0);

    std::unique_ptr<Imbra::WriteImageFileInterface> file(codec_.newWriteImageFile());
    // An empty specifier is refused at once. One that names a missing folder is accepted, and the
    // failure comes only when writeFrame() tries to open the file.
    EXPECT_FALSE(file->setFileSpecifier(Imbra::FileSpecifier()));
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("no/such/folder/x.png"))));
    std::unique_ptr<Imbra::WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(1, 1);
    frame->setDataModelType(DataModel::KindGray);
    frame->setBitsUsedPerPixel(8);
    MemoryRowIterator rows(patternRows(1, 1), 1);
    EXPECT_THROW(
        {
            try {
                file->writeFrame(frame.get(), &rows);
            } catch (Imbra::IMBRAException* e) {
                Imbra::ExceptionGuard guard(e);
                EXPECT_EQ(Imbra::utf8Text(e->message()), "Bad File name. Cannot open file.");
                // Passes the exception on to EXPECT_THROW, which would otherwise see a statement
                // that ended normally and fail.
                throw;
            }
        },
        Imbra::IMBRAException*);
}

// A stream that keeps what is written.
class CollectingStream : public Imbra::SeekableDataStreamInterface {
public:
    void read(int, void*, int& got) override { got = -1; }
    bool write(int count, const void* data) override
    {
        if (refuse)
            return false;
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        return true;
    }
    bool open(int mode) override { return mode == Writing; }
    bool rewind() override { return false; }
    void close() override { closed = true; }
    // Moves nothing and reports the end whatever is asked. As write() only appends, a writer that
    // went back to patch earlier bytes would produce a broken file here.
    int64_t seek(int64_t, int) override { return static_cast<int64_t>(bytes.size()); }
    std::vector<unsigned char> bytes;
    bool closed = false;
    bool refuse = false;
};

// The stream takes the place of a file specifier, so none is set. The writer closes the stream
// when it is done, but the object stays the test's own, and its bytes go into a file for the codec
// to read.
TEST_F(PngWriteTest, WritesACallersStreamAndClosesIt)
{
    CollectingStream stream;
    std::unique_ptr<Imbra::WriteImageFileInterface> file(codec_.newWriteImageFile(&stream));
    std::unique_ptr<Imbra::WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(2, 3);
    frame->setBitsUsedPerPixel(8);
    frame->setDataModelType(DataModel::KindGray);
    MemoryRowIterator rows(patternRows(2, 3), 3);
    ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    EXPECT_TRUE(stream.closed);
    writeBytes(path("stream.png"), stream.bytes);
    std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path("stream.png"))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> readFrame(read->newFrame(0));
    EXPECT_EQ(readRows(*readFrame), patternRows(2, 3));

    // A stream that refuses bytes is a failed write, not a success.
    CollectingStream refusing;
    refusing.refuse = true;
    file.reset(codec_.newWriteImageFile(&refusing));
    frame.reset(file->newFrame());
    frame->setDimensions(2, 3);
    frame->setBitsUsedPerPixel(8);
    frame->setDataModelType(DataModel::KindGray);
    MemoryRowIterator again(patternRows(2, 3), 3);
    EXPECT_EQ(file->writeFrame(frame.get(), &again), 0);
}

// Transparencies read from a file are written back to an image of the same kind.
TEST_F(PngWriteTest, TransparencyReadFromAFileIsWrittenBack)
{
    PngFixture source;
    source.width = 4;
    source.height = 1;
    source.bitDepth = 8;
    source.colorType = PNG_COLOR_TYPE_PALETTE;
    source.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    source.rows = {{0, 1, 2, 3}};
    source.chunks = [](png_structp png, png_infop info) {
        png_byte alpha[3] = {0, 100, 200};
        // Three alphas for four palette entries: PNG allows a shorter table and treats the entries
        // beyond it as opaque, so entry 3 must come back as 255.
        png_set_tRNS(png, info, alpha, 3, nullptr);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> read = open("source.png", source);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> readFrame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> transparency(
        readFrame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    ASSERT_NE(transparency, nullptr);

    start("copy.png", {DataModel::KindPalette, 8, 1, 4});
    const unsigned char palette[12] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    frame_->setPaletteSize(4);
    frame_->setPalette(palette);
    ASSERT_TRUE(frame_->setProperty(transparency.get()));
    ASSERT_EQ(write({{0, 1, 2, 3}}, 4), 1);
    read.reset(codec_.newReadImageFile(fileSpec(path("copy.png"))));
    readFrame.reset(read->newFrame(0));
    transparency.reset(readFrame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    const Imbra::FormatCodecTransparency* copied = dynamic_cast<Imbra::FormatCodecTransparency*>(transparency.get());
    ASSERT_NE(copied, nullptr);
    // Sized for the 256 entries an 8-bit index can reach, not for the four in use, because the
    // function gets a bare pointer.
    unsigned char table[256];
    ASSERT_TRUE(copied->getPaletteAlpha(table));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 100);
    EXPECT_EQ(table[2], 200);
    EXPECT_EQ(table[3], 255);

    // A grey level of a 4-bit image keeps its place on the 8-bit scale.
    PngFixture grey;
    grey.width = 2;
    grey.height = 1;
    grey.bitDepth = 4;
    // One byte holds both 4-bit pixels: 3 in the high half, 15 in the low half.
    grey.rows = {{0x3F}};
    grey.chunks = [](png_structp png, png_infop info) {
        png_color_16 level{};
        level.gray = 3;
        png_set_tRNS(png, info, nullptr, 0, &level);
    };
    read = open("grey.png", grey);
    readFrame.reset(read->newFrame(0));
    transparency.reset(readFrame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    start("greycopy.png", {DataModel::KindGray, 4, 1, 2});
    ASSERT_TRUE(frame_->setProperty(transparency.get()));
    // The codec takes one byte per sample even at 4 bits. Level 3 of 15 lies at 3 * 17 = 51 on the
    // 8-bit scale and has to return to 3 in the file.
    ASSERT_EQ(write({{3, 15}}, 2), 1);
    const WrittenPng written = inspect(path("greycopy.png"));
    EXPECT_EQ(written.bitDepth, 4);
    ASSERT_TRUE(written.hasTrns);
    EXPECT_EQ(written.trnsColor.gray, 3);
}
