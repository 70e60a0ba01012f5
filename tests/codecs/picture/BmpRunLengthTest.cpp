// Run-length BMP files as the most common writer makes them: every row coded
// up to its stored width, the padding pixels included. RLE8 files come from
// ImageMagick itself; it writes no RLE4, so RLE4 files are coded here the
// same way. Each must read as ImageMagick reads the same picture stored
// uncompressed: its own run-length decoder drops pixels of the last rows of
// such files (a 1-pixel-wide RLE8 file of its own, and most RLE4 files).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/BmpTestSupport.h"

using namespace Imbra;
using namespace BmpTesting;

namespace {

const int kWidths[] = {1, 3, 333, 334};

// The frame's picture in display order, its palette indices (or gray levels) as colours.
RgbPicture pictureOf(ReadImageFileFrameInterface& frame)
{
    int rows = 0, columns = 0;
    frame.dimensions(rows, columns);
    std::vector<Bytes> delivered = readRows(frame);
    if (frame.orientation() == ReadImageFileFrameInterface::BottomLeft)
        std::reverse(delivered.begin(), delivered.end());
    Bytes palette(static_cast<size_t>(frame.paletteSize()) * 3);
    frame.getPalette(frame.paletteSize(), palette.data());
    RgbPicture picture;
    picture.width = columns;
    picture.height = static_cast<int>(delivered.size());
    for (const Bytes& row : delivered)
        for (int c = 0; c < columns; ++c) {
            const size_t index = row[static_cast<size_t>(c)];
            for (int k = 0; k < 3; ++k) {
                const bool indexed = frame.dataModelType() == DataModel::KindPalette && index < palette.size() / 3;
                picture.pixels.push_back(indexed ? palette[3 * index + static_cast<size_t>(k)] : row[c]);
            }
        }
    return picture;
}

// Codes one RLE4 row of 4-bit pixels: runs of three or more equal pixels as
// encoded runs, the rest as absolute runs (or encoded runs of one or two
// pixels when fewer than three are left between runs), then end of line.
void codeRle4Row(const Bytes& pixels, Bytes& out)
{
    auto runAt = [&](size_t at) {
        size_t n = 1;
        while (at + n < pixels.size() && pixels[at + n] == pixels[at] && n < 255)
            ++n;
        return n;
    };
    for (size_t at = 0; at < pixels.size();) {
        const size_t run = runAt(at);
        if (run >= 3) {
            out.insert(out.end(), {static_cast<unsigned char>(run), static_cast<unsigned char>(pixels[at] * 17)});
            at += run;
            continue;
        }
        size_t n = 0;
        while (at + n < pixels.size() && n < 40 && runAt(at + n) < 3)
            ++n;
        if (n < 3) {
            const unsigned char second = n == 2 ? pixels[at + 1] : pixels[at];
            out.insert(out.end(),
                       {static_cast<unsigned char>(n), static_cast<unsigned char>(pixels[at] << 4 | second)});
        } else {
            out.insert(out.end(), {0, static_cast<unsigned char>(n)});
            for (size_t k = 0; k < n; k += 2)
                out.push_back(static_cast<unsigned char>(pixels[at + k] << 4 | (k + 1 < n ? pixels[at + k + 1] : 0)));
            if (n % 4 == 1 || n % 4 == 2)
                out.push_back(0);
        }
        at += n;
    }
    out.insert(out.end(), {0, 0});
}

class BmpRunLengthTest : public BmpTest {
protected:
    void SetUp() override
    {
        BmpTest::SetUp();
        if (!haveTool("convert"))
            GTEST_SKIP() << "ImageMagick's convert, whose files and decoding these tests use, is not installed";
    }

    // Our decoding of the run-length file against ImageMagick's of its uncompressed twin.
    void expectReadAsImageMagickReads(const std::string& file, const std::string& twin, RgbPicture* ours = nullptr)
    {
        const RgbPicture reference = rgbOf(parsePnm(commandBytes("convert '" + twin + "' -depth 8 ppm:- 2>/dev/null")));
        ASSERT_GT(reference.width, 0) << "ImageMagick does not read " << twin;
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
        ASSERT_TRUE(read);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_TRUE(frame);
        const RgbPicture picture = pictureOf(*frame);
        ASSERT_EQ(picture.width, reference.width);
        ASSERT_EQ(picture.height, reference.height);
        size_t wrong = 0;
        for (size_t i = 0; i < picture.pixels.size(); i += 3)
            wrong += !std::equal(picture.pixels.begin() + static_cast<long>(i),
                                 picture.pixels.begin() + static_cast<long>(i + 3),
                                 reference.pixels.begin() + static_cast<long>(i));
        EXPECT_EQ(wrong, 0u) << "pixels unlike ImageMagick's of " << picture.pixels.size() / 3;
        if (ours)
            *ours = picture;
    }

    BmpFormatCodec codec_;
};

TEST_F(BmpRunLengthTest, ImageMagicksRle8FilesReadAsItReadsThem)
{
    for (const int width : kWidths) {
        // Gradients down the rows code as runs, across them as absolute runs.
        for (const bool across : {false, true}) {
            const std::string size = across ? "77x" + std::to_string(width) : std::to_string(width) + "x77";
            const std::string file = path("rle8-" + std::to_string(width) + (across ? "-across" : "") + ".bmp");
            SCOPED_TRACE(file);
            const std::string twin = path("twin.bmp");
            for (const auto& output : {std::make_pair("RLE", file), std::make_pair("None", twin)})
                ASSERT_EQ(std::system(("convert -size " + size + " gradient:red-blue" + (across ? " -rotate 90" : "") +
                                       " -colors 200 -type Palette -compress " + output.first + " BMP3:'" +
                                       output.second + "'")
                                          .c_str()),
                          0);
            const Bytes bytes = readBytes(file);
            ASSERT_GE(bytes.size(), 54u);
            ASSERT_EQ(bytes[30], 1) << "not RLE8";
            expectReadAsImageMagickReads(file, twin);
        }
    }
}

// Large run-length images are weighed against their data; a flat picture,
// coded as densely as ImageMagick codes anything, is far within the weighing.
TEST_F(BmpRunLengthTest, ImageMagicksLargeFlatRle8FilesReadAsItReadsThem)
{
    const std::string file = path("flat.bmp"), twin = path("flat-twin.bmp");
    for (const auto& output : {std::make_pair("RLE", file), std::make_pair("None", twin)})
        ASSERT_EQ(std::system(("convert -size 2400x1000 xc:'#336699' -type Palette -compress " +
                               std::string(output.first) + " BMP3:'" + output.second + "'")
                                  .c_str()),
                  0);
    const Bytes bytes = readBytes(file);
    ASSERT_GE(bytes.size(), 54u);
    ASSERT_EQ(bytes[30], 1) << "not RLE8";
    expectReadAsImageMagickReads(file, twin);
}

TEST_F(BmpRunLengthTest, Rle4FilesCodedToTheirStoredWidthReadAsImageMagickReadsThem)
{
    std::vector<std::array<int, 3>> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({i * 16, 255 - i * 16, (i * 40) % 256});
    for (const int width : kWidths) {
        SCOPED_TRACE(width);
        BmpParts p;
        p.width = width;
        p.height = 8;
        p.bitCount = 4;
        p.compression = 2;
        p.palette = storedPalette(colours);
        // Rows of runs of five and rows of changing pixels; the padding
        // pixels (0) join the last run or absolute run of a row.
        const int storedWidth = (4 * width + 31) / 32 * 8;
        RgbPicture expected;
        expected.width = width;
        expected.height = p.height;
        std::vector<Bytes> stored(static_cast<size_t>(p.height));
        for (int r = 0; r < p.height; ++r) {
            Bytes& row = stored[static_cast<size_t>(r)];
            for (int c = 0; c < storedWidth; ++c)
                row.push_back(c >= width ? 0 : static_cast<unsigned char>(r % 2 ? (c * 3 + r) % 16 : (c / 5 + r) % 16));
        }
        for (int r = p.height - 1; r >= 0; --r)
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < 3; ++k)
                    expected.pixels.push_back(static_cast<unsigned char>(colours[stored[r][c]][k]));
        BmpParts uncompressed = p;
        uncompressed.compression = 0;
        for (const Bytes& row : stored) {
            codeRle4Row(row, p.pixels);
            for (size_t c = 0; c < row.size(); c += 2)
                uncompressed.pixels.push_back(static_cast<unsigned char>(row[c] << 4 | row[c + 1]));
        }
        p.pixels.insert(p.pixels.end(), {0, 1});
        const std::string file = fixture("rle4-" + std::to_string(width) + ".bmp", bmpBytes(p));
        RgbPicture ours;
        expectReadAsImageMagickReads(file, fixture("twin.bmp", bmpBytes(uncompressed)), &ours);
        EXPECT_EQ(ours.pixels, expected.pixels);
    }
}

} // namespace
