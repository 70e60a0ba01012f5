// Images written as tiled and plain TIFF files, at their own size and
// resampled: sizes, tile layouts, bitonal and palette outputs, refused
// factors.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/TiffConversion.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/codecs/picture/JfifTestSupport.h"
#include "tests/facade/FacadeTestSupport.h"

using namespace FacadeTesting;
using namespace Lumora;

namespace {

// The tests build images in memory or from files, convert them, and check the result in two ways:
// tiffFacts for the layout of the file and readBack for its pixels.
class TiffConversionTest : public FacadeTest {
protected:
    template <typename F>
    std::unique_ptr<Imbra::Image> imageOf(const Imbra::DataModel& model, int width, int height, F pixel)
    {
        // The pixel function is called with the row first, then the column. Tests call rowsOf
        // again with the same function to get the rows they expect.
        return std::make_unique<Imbra::Image>(new MemoryRowProvider(model, width, rowsOf(model, width, height, pixel)),
                                              Imbra::DataModel::TileChosenByImage);
    }

    // An image of a file, its format found by the session.
    static std::unique_ptr<Imbra::Image> imageOfFile(const std::string& file)
    {
        // No codec is passed here, unlike in readBack, so the same helper opens both TIFF and JPEG
        // files.
        Imbra::FileReadDescriptor descriptor(
            Imbra::FileSpecifier(Imbra::utf16Buffer(file), Imbra::FileSpecifier::FilePath));
        return std::make_unique<Imbra::Image>(descriptor, Imbra::DataModel::TileChosenByImage);
    }

    // The rows the library reads back from a file.
    std::vector<std::vector<unsigned char>> readBack(const std::string& file, int bytesPerRow)
    {
        // Rows are pulled one at a time until none remain, and the first bytesPerRow bytes of each
        // are kept. The caller must not ask for more than the provider's rowBytes.
        std::vector<std::vector<unsigned char>> rows;
        Imbra::FileReadDescriptor reader(Imbra::FileSpecifier(Imbra::utf16Buffer(file), Imbra::FileSpecifier::FilePath),
                                         &codec_);
        std::unique_ptr<Imbra::RowProviderInterface> provider(reader.newRowProvider());
        EXPECT_NE(provider, nullptr);
        // EXPECT_NE does not stop the function, so this return prevents a null call; the empty
        // result then also fails the caller's comparison.
        if (!provider)
            return rows;
        Imbra::DataBuffer row(provider->rowBytes());
        while (provider->rowsRemaining() > 0) {
            provider->getNextRow(row);
            // A provider's row may be longer than its pixels, so only the bytes in use are copied
            // and padding cannot upset a comparison.
            rows.emplace_back(row.data(), row.data() + bytesPerRow);
        }
        return rows;
    }
};

} // namespace

TEST_F(TiffConversionTest, AtItsOwnSizeTheImageIsWrittenAsItIs)
{
    Imbra::RgbModel rgb(false, 1);
    // The OR sets the top byte of each pixel to FF. The comparisons cover four bytes a pixel, 300
    // x 4 = 1200 a row, so that byte is checked too.
    auto image = imageOf(rgb, 300, 200, [](int r, int c) { return (r * 7 + c * 3) | 0xFF000000u; });
    const auto expected = rowsOf(rgb, 300, 200, [](int r, int c) { return (r * 7 + c * 3) | 0xFF000000u; });
    // A factor that differs from 1 only by rounding error must count as 1: the pixels have to come
    // out exact, not resampled.
    for (double factor : {1.0, 1.0 + 1e-11}) {
        SCOPED_TRACE(factor);
        TiffConversionRequest tiled;
        tiled.tiled = true;
        // 300 x 200 in tiles of 256 x 128 makes two columns and two rows of tiles. The right
        // column holds 44 pixels of image and the bottom row 72, so partial tiles are covered.
        tiled.tileWidth = 256;
        tiled.tileHeight = 128;
        tiled.resolutionFactor = factor;
        ASSERT_TRUE(convertImageToTiff(*image, path("tiled.tif"), tiled));
        const TiffFacts facts = tiffFacts(path("tiled.tif"));
        EXPECT_EQ(facts.width, 300u);
        EXPECT_EQ(facts.height, 200u);
        EXPECT_TRUE(facts.tiled);
        EXPECT_EQ(facts.tileWidth, 256u);
        EXPECT_EQ(facts.tileLength, 128u);
        EXPECT_EQ(readBack(path("tiled.tif"), 1200), expected);
    }
    // libtiff's own tool reads the layout as well, so the check does not rest on the test's
    // helpers alone. The file is the one from the last factor.
    const std::string info = commandOutput("tiffinfo '" + path("tiled.tif") + "'");
    EXPECT_NE(info.find("Tile Width: 256 Tile Length: 128"), std::string::npos) << info;

    // An untouched request means strips at the image's own size.
    TiffConversionRequest thumbnail;
    ASSERT_TRUE(convertImageToTiff(*image, path("plain.tif"), thumbnail));
    EXPECT_FALSE(tiffFacts(path("plain.tif")).tiled);
    EXPECT_EQ(readBack(path("plain.tif"), 1200), expected);
}

TEST_F(TiffConversionTest, ImagesOfFilesGiveTheFilesPixelsWhetherChangedOrNot)
{
    Imbra::RgbGrayModel gray;
    auto source = imageOf(gray, 70, 40, [](int r, int c) { return (r * 5 + c) & 255; });
    TiffConversionRequest plain;
    ASSERT_TRUE(convertImageToTiff(*source, path("source.tif"), plain));

    // The image now reads from the file rather than from memory, which is the case the rest of the
    // test is about.
    Imbra::FileReadDescriptor descriptor(
        Imbra::FileSpecifier(Imbra::utf16Buffer(path("source.tif")), Imbra::FileSpecifier::FilePath), &codec_);
    Imbra::Image image(descriptor, Imbra::DataModel::TileChosenByImage);
    TiffConversionRequest tiled;
    tiled.tiled = true;
    tiled.tileWidth = tiled.tileHeight = 32;
    ASSERT_TRUE(convertImageToTiff(image, path("copy.tif"), tiled));
    auto expected = rowsOf(gray, 70, 40, [](int r, int c) { return (r * 5 + c) & 255; });
    // rowsOf may pad its rows; cutting them to 70 bytes, one for each grey pixel, matches what
    // readBack returns.
    for (auto& row : expected)
        row.resize(70);
    EXPECT_EQ(readBack(path("copy.tif"), 70), expected);

    // A pasted block shows in the next copy.
    image.paste(new MemoryRowProvider(gray, 4, rowsOf(gray, 4, 2, [](int, int) { return 255; })), Imbra::Offset(10, 20), false);
    // From here the file no longer holds the image's pixels, so a conversion that copied from the
    // file would miss the block.
    ASSERT_TRUE(image.isModified());
    ASSERT_TRUE(convertImageToTiff(image, path("changed.tif"), tiled));
    // Offset(10, 20) is column 10, row 20, so the block of 4 x 2 covers columns 10 to 13 of rows
    // 20 and 21. Pixels outside it must stay as they were.
    for (int r = 20; r < 22; ++r)
        for (int c = 10; c < 14; ++c)
            expected[r][c] = 255;
    EXPECT_EQ(readBack(path("changed.tif"), 70), expected);
}

TEST_F(TiffConversionTest, FactorsResampleToTheTruncatedSize)
{
    Imbra::RgbGrayModel gray;
    // Odd sizes show the rounding: half of 1001 is 500.5 and half of 301 is 150.5, and both are
    // cut down, to 500 and 150.
    auto image = imageOf(gray, 1001, 301, [](int r, int c) { return (r + c) & 255; });
    TiffConversionRequest half;
    half.resolutionFactor = 0.5;
    ASSERT_TRUE(convertImageToTiff(*image, path("half.tif"), half));
    const TiffFacts facts = tiffFacts(path("half.tif"));
    EXPECT_EQ(facts.width, 500u);
    EXPECT_EQ(facts.height, 150u);
    EXPECT_EQ(facts.bitsPerSample, 8);

    TiffConversionRequest twice;
    twice.tiled = true;
    twice.tileWidth = twice.tileHeight = 64;
    twice.resolutionFactor = 2;
    // Doubled to 60 x 40, the image fills only part of a single 64 x 64 tile. Kernel weights that
    // did not add up to one, at the borders too, would move the value away from 77.
    auto small = imageOf(gray, 30, 20, [](int, int) { return 77; });
    ASSERT_TRUE(convertImageToTiff(*small, path("twice.tif"), twice));
    EXPECT_EQ(tiffFacts(path("twice.tif")).width, 60u);
    // A flat image stays flat through the kernel.
    for (const auto& row : readBack(path("twice.tif"), 60))
        for (unsigned char v : row)
            ASSERT_EQ(v, 77);
}

TEST_F(TiffConversionTest, BitonalImagesStayBitonalWhenReduced)
{
    Imbra::BitonalModel bitonal;
    // Black squares of 8 x 8 on white.
    auto image = imageOf(bitonal, 400, 200, [](int r, int c) { return ((r / 8) + (c / 8)) % 2; });
    // At a quarter the squares of 8 pixels shrink to 2, and 400 x 200 becomes 100 x 50.
    TiffConversionRequest quarter;
    quarter.resolutionFactor = 0.25;
    ASSERT_TRUE(convertImageToTiff(*image, path("quarter.tif"), quarter));
    const TiffFacts facts = tiffFacts(path("quarter.tif"));
    EXPECT_EQ(facts.width, 100u);
    EXPECT_EQ(facts.height, 50u);
    // One sample of one bit: the reduction must not turn the picture into grey levels, which would
    // need more bits.
    EXPECT_EQ(facts.bitsPerSample, 1);
    EXPECT_EQ(facts.samples, 1);
}

TEST_F(TiffConversionTest, FourBitPalettesAreWidenedToEightBitsWithTheSameColours)
{
    std::vector<Imbra::RgbColor> colours;
    // The three channels run differently, red up by 16, green down by 8, blue up by 5, so swapped
    // channels or shifted entries would show.
    for (int i = 0; i < 16; ++i)
        colours.emplace_back(i * 16, 255 - i * 8, i * 5);
    Imbra::RgbPaletteModel palette4(4, 16, colours.data());
    auto image = imageOf(palette4, 33, 9, [](int r, int c) { return (r + c) % 16; });
    TiffConversionRequest request;
    ASSERT_TRUE(convertImageToTiff(*image, path("palette.tif"), request));
    const TiffFacts facts = tiffFacts(path("palette.tif"));
    EXPECT_EQ(facts.photometric, PHOTOMETRIC_PALETTE);
    EXPECT_EQ(facts.bitsPerSample, 8);
    // An 8-bit palette has 256 entries in each channel. The size is asserted first because the
    // loop indexes the vectors; only the 16 colours given are compared.
    ASSERT_EQ(facts.red.size(), 256u);
    for (int i = 0; i < 16; ++i) {
        // TIFF colour maps hold 16-bit values. Multiplying by 257 spreads a byte over that range:
        // 255 becomes 65535, and the red of entry 1, 16, becomes 4112.
        EXPECT_EQ(facts.red[i], colours[i].byte(0) * 257);
        EXPECT_EQ(facts.green[i], colours[i].byte(1) * 257);
        EXPECT_EQ(facts.blue[i], colours[i].byte(2) * 257);
    }
    auto expected = rowsOf(palette4, 33, 9, [](int r, int c) { return (r + c) % 16; });
    for (auto& row : expected)
        row.resize(33);
    // The pixels are compared as palette indices, one byte each, so widening must keep the index
    // values and not renumber the colours.
    EXPECT_EQ(readBack(path("palette.tif"), 33), expected);
}

TEST_F(TiffConversionTest, FactorsThatGiveNoImageAreRefused)
{
    Imbra::RgbGrayModel gray;
    auto image = imageOf(gray, 100, 10, [](int, int) { return 1; });
    // 0.05 is refused for the height alone: 100 columns give 5, but 10 rows give 0.5, cut to 0.
    // 1e12 would ask for 10^14 columns. NaN fails each ordered comparison, so a test like factor
    // <= 0 would let it through.
    for (double factor : {0.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity(), 0.05, 1e-300, 1e12}) {
        SCOPED_TRACE(factor);
        TiffConversionRequest request;
        request.resolutionFactor = factor;
        EXPECT_FALSE(convertImageToTiff(*image, path("refused.tif"), request));
        EXPECT_FALSE(fileExists(path("refused.tif")));
    }
    // Tiles libtiff cannot store leave no file either.
    TiffConversionRequest oddTiles;
    oddTiles.tiled = true;
    // 100 is not a multiple of 16, as TIFF tile sides must be.
    oddTiles.tileWidth = 100;
    oddTiles.tileHeight = 100;
    EXPECT_FALSE(convertImageToTiff(*image, path("odd.tif"), oddTiles));
    EXPECT_FALSE(fileExists(path("odd.tif")));
    // Nor does a folder that does not exist.
    TiffConversionRequest plain;
    // The failure to create the file comes back as false, like the other refusals, and not as an
    // exception.
    EXPECT_FALSE(convertImageToTiff(*image, path("none/x.tif"), plain));
}

TEST_F(TiffConversionTest, ThumbnailsOfReducedJpegDecodesStayCloseToThoseOfTheFullDecode)
{
    struct Picture {
        const char* name;
        J_COLOR_SPACE stored;
        int base;
        int edge; // levels added right of column 483 and below row 301
    };
    // Stored as RGB each channel is decoded at the reduced size from its own
    // full-size blocks; stored as YCbCr (libjpeg's default, chroma sampled
    // 2 x 2) the reduced decode treats the chroma apart from the full one.
    const Picture pictures[] = {{"RGB gradients", JCS_RGB, 30, 0},
                                {"YCbCr 4:2:0 gradients and edges", JCS_UNKNOWN, 0, 30}};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        JfifTesting::JpegLayout layout;
        layout.width = 960;
        layout.height = 640;
        layout.stored = picture.stored;
        JfifTesting::Bytes samples(static_cast<size_t>(layout.width) * layout.height * 3);
        // The sums stay within a byte, so the cast never wraps and makes no false edges. The
        // largest, blue in the last pixel of the second picture, is 959 * 3 / 30 + 639 / 7 + 60 =
        // 95 + 91 + 60 = 246.
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                for (int c = 0; c < 3; ++c)
                    samples[(static_cast<size_t>(y) * layout.width + x) * 3 + c] =
                        static_cast<unsigned char>(picture.base + x * (c + 1) / 30 + y / (c + 5) +
                                                   (x > 483 ? picture.edge : 0) + (y > 301 ? picture.edge : 0));
        writeBytes(path("photo.jpg"), JfifTesting::writeJpeg(layout, samples));

        // The full decode, stored as it is, then reduced; and the JPEG
        // reduced straight away, decoded at a half, a quarter or an eighth
        // of its size.
        TiffConversionRequest asItIs;
        ASSERT_TRUE(convertImageToTiff(*imageOfFile(path("photo.jpg")), path("decoded.tif"), asItIs));
        // One factor lies below an eighth, one between an eighth and a quarter, one between a
        // quarter and a half, so each range of reduced sizes is tried.
        for (double factor : {0.05, 0.2, 0.45}) {
            SCOPED_TRACE(factor);
            TiffConversionRequest thumbnail;
            thumbnail.resolutionFactor = factor;
            ASSERT_TRUE(convertImageToTiff(*imageOfFile(path("decoded.tif")), path("full.tif"), thumbnail));
            // The files are opened anew for each conversion, so no pixels decoded for an earlier
            // factor can be used again.
            ASSERT_TRUE(convertImageToTiff(*imageOfFile(path("photo.jpg")), path("reduced.tif"), thumbnail));
            const TiffFacts facts = tiffFacts(path("full.tif"));
            const TiffFacts reducedFacts = tiffFacts(path("reduced.tif"));
            // The sizes and row counts are asserted, not just expected, because the loops below
            // index both pictures with the same bounds.
            ASSERT_EQ(reducedFacts.width, facts.width);
            ASSERT_EQ(reducedFacts.height, facts.height);
            const int width = static_cast<int>(facts.width), height = static_cast<int>(facts.height);
            const auto full = readBack(path("full.tif"), width * 4);
            const auto reduced = readBack(path("reduced.tif"), width * 4);
            ASSERT_EQ(full.size(), static_cast<size_t>(height));
            ASSERT_EQ(reduced.size(), full.size());
            int worst = 0;
            // x counts bytes, four to a pixel, so 5 * 4 skips five pixels. A border of five pixels
            // is left out on each side, and only the inside is held to the limit.
            for (int y = 5; y < height - 5; ++y)
                for (int x = 5 * 4; x < (width - 5) * 4; ++x)
                    worst = std::max(worst, std::abs(int(full[y][x]) - int(reduced[y][x])));
            // The two decodes round differently, so exact equality is not asked for. Keeping the
            // largest difference gives one failure with its size instead of one for each byte.
            EXPECT_LE(worst, 2);
        }
    }
}

TEST_F(TiffConversionTest, TiledCompressedSourcesConvertAsTheirPixelsDo)
{
    if (!lumora_test::haveTool("tiffcp"))
        GTEST_SKIP() << "libtiff's tiffcp is not installed";
    std::vector<Imbra::RgbColor> colours;
    for (int i = 0; i < 256; ++i)
        colours.emplace_back(i, 255 - i, (i * 7) & 255);
    Imbra::RgbGrayModel gray;
    Imbra::RgbModel rgb(false, 1);
    Imbra::RgbPaletteModel palette(8, 256, colours.data());
    Imbra::BitonalModel bitonal;
    // pixel is a plain function pointer, so the lambdas in the table may capture nothing.
    // bytesPerPixel is 0 for the bitonal source, whose pixels are smaller than a byte.
    struct Source {
        const char* name;
        const Imbra::DataModel* model;
        unsigned (*pixel)(int, int);
        int bytesPerPixel;
        const char* compression;
    } sources[] = {
        {"grey", &gray, [](int r, int c) { return unsigned(r * 5 + c * 3) & 255; }, 1, "lzw"},
        {"RGB", &rgb, [](int r, int c) { return unsigned(r * 7 + c * 3) * 0x10305u | 0xFF000000u; }, 4, "lzw"},
        {"RGB deflate", &rgb, [](int r, int c) { return unsigned(r * c) * 0x30105u | 0xFF000000u; }, 4, "zip"},
        {"palette", &palette, [](int r, int c) { return unsigned(r * 3 + c) & 255; }, 1, "lzw"},
        {"bitonal", &bitonal, [](int r, int c) { return unsigned((r / 3 + c / 5) % 2); }, 0, "lzw"},
    };
    // 170 x 45 in tiles of 32 x 16: the last column and row of tiles are partial.
    constexpr int kWidth = 170, kHeight = 45;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        auto image = imageOf(*s.model, kWidth, kHeight, s.pixel);
        ASSERT_TRUE(convertImageToTiff(*image, path("plain.tif"), TiffConversionRequest()));
        int status = -1;
        // tiffcp rewrites the plain file with the same pixels in compressed tiles, so the
        // in-memory image remains a valid reference for it.
        lumora_test::commandText("tiffcp -c " + std::string(s.compression) + " -t -w 32 -l 16 '" + path("plain.tif") +
                                     "' '" + path("source.tif") + "'",
                                 &status);
        ASSERT_EQ(status, 0);
        // If the source were not tiled, the comparisons below could pass without trying the tiled
        // path.
        ASSERT_TRUE(tiffFacts(path("source.tif")).tiled);
        TiffConversionRequest tiled, reduced, thumbnail;
        tiled.tiled = reduced.tiled = true;
        // The 64 x 32 output tiles differ from the 32 x 16 of the source, so the pixels must be
        // laid out afresh.
        tiled.tileWidth = 64;
        tiled.tileHeight = 32;
        reduced.tileWidth = reduced.tileHeight = 16;
        // Half of 170 x 45 is 85 x 22 after cutting 22.5, so the 16 x 16 output tiles are partial
        // on the right and at the bottom as well.
        reduced.resolutionFactor = 0.5;
        thumbnail.resolutionFactor = 0.3;
        for (const TiffConversionRequest* request : {&tiled, &reduced, &thumbnail}) {
            SCOPED_TRACE(request->resolutionFactor);
            // The file's rows decoded in bands, against the same pixels
            // pulled row by row from memory.
            ASSERT_TRUE(convertImageToTiff(*imageOfFile(path("source.tif")), path("fromFile.tif"), *request));
            ASSERT_TRUE(convertImageToTiff(*image, path("fromMemory.tif"), *request));
            const TiffFacts facts = tiffFacts(path("fromMemory.tif"));
            const TiffFacts fileFacts = tiffFacts(path("fromFile.tif"));
            EXPECT_EQ(fileFacts.width, facts.width);
            EXPECT_EQ(fileFacts.height, facts.height);
            EXPECT_EQ(fileFacts.bitsPerSample, facts.bitsPerSample);
            EXPECT_EQ(fileFacts.samples, facts.samples);
            const int width = static_cast<int>(facts.width);
            // Bitonal rows pack eight pixels to a byte, rounded up: 170 pixels take 22 bytes and
            // 85 take 11.
            const int rowBytes = s.bytesPerPixel > 0 ? width * s.bytesPerPixel : (width + 7) / 8;
            const auto expected = readBack(path("fromMemory.tif"), rowBytes);
            // Checks the reference before it is used, so that a file read back short cannot match
            // another one cut short in the same way.
            ASSERT_EQ(expected.size(), facts.height);
            EXPECT_EQ(readBack(path("fromFile.tif"), rowBytes), expected);
        }
    }
}
