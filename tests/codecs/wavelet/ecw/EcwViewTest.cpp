/*
 * Checks whole decodes through the view interface, from a file on disk to lines of samples. Most
 * tests build a small image, write it to a temporary file and read a window back. Results are
 * compared with hand-worked numbers, with a separate interpolation, or with another read of the
 * same content. Tests that call the interface directly follow its order: create a view, set a
 * window, read lines from the top down, destroy the view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "codecs/wavelet/ecw/EcwView.h"
#include "platform/ecwkit/EcwKitState.h"
#include "tests/codecs/wavelet/ecw/EcwReadBack.h"
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"

using namespace EcwDecoderTest;

namespace {

// Random LL values and small random details in every band and level.
TestImage randomImage(uint32_t width, uint32_t height, uint16_t bands, int levels, uint32_t seed, int detail = 12,
                      int approximation = 200)
{
    TestImage image = TestImage::make(width, height, bands, levels);
    // Format 3 keeps fractional and negative samples, so float comparisons see differences that
    // rounding to bytes would hide.
    image.compressFormat = 3;
    // The standard fixes this generator's sequence for a given seed, and plain remainders are used
    // instead of library distributions, whose results vary between implementations. A seed
    // therefore names the same image everywhere.
    std::mt19937 random(seed);
    // Level 0's LL gets values from 0 to approximation - 1, and the other sidebands get -detail to
    // detail: for 12, a remainder of 25 minus 12 gives -12 to 12. A detail of 0 makes them all
    // zero.
    for (size_t k = 0; k < image.levels.size(); ++k)
        for (auto& band : image.levels[k].coefficients)
            for (int s = 0; s < 4; ++s)
                for (int16_t& v : band[s])
                    v = s == 0 ? (k == 0 ? int16_t(random() % approximation) : 0) : int16_t(int(random() % (2 * detail + 1)) - detail);
    return image;
}

// The repeated linear interpolation of level 0's LL up to the full size.
std::vector<double> interpolate(const TestImage& image, uint16_t band)
{
    // Works in double on a copy, so the image stays unchanged and can still be written or decoded
    // afterwards.
    std::vector<double> plane(image.levels[0].coefficients[band][0].begin(),
                              image.levels[0].coefficients[band][0].end());
    uint32_t w = image.levels[0].width, h = image.levels[0].height;
    // Each pass enlarges the plane to the next level's size, and the last one to the image's own
    // size. The sizes come from the levels instead of being doubled, because an odd size isn't
    // twice the one below it.
    for (size_t k = 0; k < image.levels.size(); ++k) {
        const uint32_t u = k + 1 < image.levels.size() ? image.levels[k + 1].width : image.width;
        const uint32_t v = k + 1 < image.levels.size() ? image.levels[k + 1].height : image.height;
        std::vector<double> wide(size_t(u) * h), tall(size_t(u) * v);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < u; ++x) {
                // Even columns copy sample n and odd ones average n and n + 1, with the last
                // sample repeated at the edge: a row 10, 20 widened to 4 gives 10, 15, 20, 20. The
                // index n stays in the row only if w is at least half of u, rounded up.
                const uint32_t n = x / 2;
                const double a = plane[size_t(y) * w + n];
                const double b = plane[size_t(y) * w + std::min(n + 1, w - 1)];
                // Averages are rounded to single precision at every step, since the result is
                // compared for exact equality with decoded floats.
                wide[size_t(y) * u + x] = x % 2 ? float((a + b) / 2) : a;
            }
        for (uint32_t y = 0; y < v; ++y)
            for (uint32_t x = 0; x < u; ++x) {
                // The same rule applied down the columns of the already widened rows; the last row
                // is repeated below the edge.
                const uint32_t m = y / 2;
                const double a = wide[size_t(m) * u + x];
                const double b = wide[size_t(std::min(m + 1, h - 1)) * u + x];
                tall[size_t(y) * u + x] = y % 2 ? float((a + b) / 2) : a;
            }
        // The enlarged plane and its size become the input of the next pass, so all three have to
        // change together.
        plane.swap(tall);
        w = u;
        h = v;
    }
    return plane;
}

} // namespace

// With every detail zero and the approximation flat, each output sample must be 77 whatever the
// window, scale or block layout. Any other value points to a wrong edge, block border or sample
// position.
TEST(EcwView, ConstantImageStaysConstantAtEverySizeAndWindow)
{
    for (int encoding : {1, 3, 6}) {
        // Odd sizes, with blocks of 16 by 8, make rows and columns end in partly filled blocks.
        TestImage image = TestImage::make(181, 97, 1, 3);
        image.encoding = encoding;
        image.blockWidth = 16;
        image.blockHeight = 8;
        image.fillApproximation(0, 77);
        ScopedTestFile file("constant.ecw", image);
        // Window ends are inclusive: columns 3 to 150 are 148 samples, so that entry is read at
        // full size, while 100 to 180 reduces 81 columns to 9. The last two entries are single
        // samples in opposite corners.
        const Window windows[] = {wholeImage(181, 97),       wholeImage(181, 97, 90, 48), wholeImage(181, 97, 7, 5),
                                  wholeImage(181, 97, 1, 1), {3, 5, 150, 60, 148, 56},     {100, 90, 180, 96, 9, 2},
                                  {0, 0, 0, 0, 1, 1},        {180, 96, 180, 96, 1, 1}};
        for (const Window& window : windows) {
            const ReadBack<uint8_t> read = readBytes(file.path, {0}, window);
            ASSERT_EQ(read.status, 0) << encoding;
            for (uint8_t v : read.bands[0])
                ASSERT_EQ(v, 77) << "encoding " << encoding << " window " << window.startColumn << ","
                                 << window.startRow << " out " << window.width << "x" << window.height;
        }
    }
}

// With no details, decoding reduces to pure interpolation, which the helper above computes
// separately from the decoder.
TEST(EcwView, ApproximationAloneGivesItsRepeatedLinearInterpolation)
{
    TestImage image = TestImage::make(75, 46, 1, 3);
    image.blockWidth = 8;
    image.blockHeight = 8;
    std::mt19937 random(3);
    for (int16_t& v : image.levels[0].coefficients[0][0])
        v = int16_t(random() % 256);
    ScopedTestFile file("approximation.ecw", image);
    const std::vector<double> expected = interpolate(image, 0);
    const ReadBack<uint8_t> read = readBytes(file.path, {0}, wholeImage(75, 46));
    ASSERT_EQ(read.status, 0);
    // nearbyint rounds halves to even in the default mode, so 2.5 becomes 2 and 3.5 becomes 4.
    // Averages of integers often end in a half, so rounding halves upwards would fail here.
    for (uint32_t y = 0; y < 46; ++y)
        for (uint32_t x = 0; x < 75; ++x)
            ASSERT_EQ(read.at(0, x, y, 75), uint8_t(std::nearbyint(expected[size_t(y) * 75 + x]))) << x << "," << y;
    // A multi-band file keeps the unrounded values.
    image.compressFormat = 3;
    // The samples are unchanged and only the format differs, so the same expected plane serves
    // both files.
    ScopedTestFile multiBand("approximation3.ecw", image);
    const ReadBack<float> floats = readFloats(multiBand.path, {0}, wholeImage(75, 46));
    ASSERT_EQ(floats.status, 0);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(floats.bands[0][i], float(expected[i])) << i;
}

// A window decoded alone must match the same area of a whole decode bit for bit. Filters reach
// past the window's border, so a decoder that treated that border as the image's edge would differ
// there.
TEST(EcwView, WindowsDecodeExactlyWhatTheWholeImageHolds)
{
    const TestImage image = randomImage(123, 77, 2, 3, 21);
    TestImage blocky = image;
    // Blocks of 8 by 4 make the windows start, end and cross at many different places inside
    // blocks.
    blocky.blockWidth = 8;
    blocky.blockHeight = 4;
    ScopedTestFile file("windows.ecw", blocky);
    const ReadBack<float> whole = readFloats(file.path, {0, 1}, wholeImage(123, 77));
    ASSERT_EQ(whole.status, 0);
    // Each output size equals its window's extent, as in columns 64 to 122 giving 59, so samples
    // map one to one without scaling.
    const Window windows[] = {{0, 0, 0, 0, 1, 1},      {122, 76, 122, 76, 1, 1}, {1, 1, 121, 75, 121, 75},
                              {17, 30, 18, 31, 2, 2},   {64, 0, 122, 9, 59, 10},  {0, 40, 10, 76, 11, 37},
                              {5, 6, 100, 7, 96, 2}};
    for (const Window& window : windows) {
        // The bands are asked for in reverse, so output 0 must hold the file's band 1 and output 1
        // its band 0.
        const ReadBack<float> part = readFloats(file.path, {1, 0}, window);
        ASSERT_EQ(part.status, 0);
        for (uint32_t y = 0; y < window.height; ++y)
            for (uint32_t x = 0; x < window.width; ++x) {
                ASSERT_EQ(part.at(0, x, y, window.width),
                          whole.at(1, window.startColumn + x, window.startRow + y, 123))
                    << window.startColumn << "," << window.startRow << " +" << x << "," << y;
                ASSERT_EQ(part.at(1, x, y, window.width),
                          whole.at(0, window.startColumn + x, window.startRow + y, 123));
            }
    }
}

TEST(EcwView, EveryEncodingAndIndexKindDecodesTheSameImage)
{
    // Small steps between neighbours, so that the delta code can hold them.
    TestImage image = randomImage(90, 70, 2, 2, 5, 12, 60);
    image.blockWidth = 16;
    image.blockHeight = 16;
    // Written with the defaults, raw sidebands and a raw index, as the baseline for the coded
    // files.
    ScopedTestFile reference("reference.ecw", image);
    const Window window{3, 9, 80, 69, 78, 61};
    const ReadBack<float> expected = readFloats(reference.path, {0, 1}, window);
    ASSERT_EQ(expected.status, 0);
    // Only the encoding and index kind change between the files. Storage is lossless after
    // quantisation, so the decoded floats must be equal and not just close.
    for (int encoding : {3, 4, 6}) {
        for (int index : {1, 3}) {
            TestImage coded = image;
            coded.encoding = encoding;
            coded.indexEncoding = index;
            ScopedTestFile file("coded.ecw", coded);
            const ReadBack<float> read = readFloats(file.path, {0, 1}, window);
            ASSERT_EQ(read.status, 0) << encoding << " " << index;
            EXPECT_EQ(read.bands, expected.bands) << encoding << " " << index;
        }
    }
}

// 6 * 10 / 4 = 15. The quotient 2.5 isn't a whole number, so dividing the bin size by the rate as
// integers would give 12 instead.
TEST(EcwView, DequantisationScalesByBinSizeOverRate)
{
    TestImage image = TestImage::make(20, 20, 1, 1);
    image.compressFormat = 3;
    image.rate = 4;
    image.levels[0].binSizes = {10};
    image.fillApproximation(0, 6);
    ScopedTestFile file("scaled.ecw", image);
    const ReadBack<float> read = readFloats(file.path, {0}, wholeImage(20, 20));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.bands[0][0], 15.0f);
    // Index 399 is the last of the 20 * 20 samples, so both ends of the image are covered.
    EXPECT_EQ(read.bands[0][399], 15.0f);
}

// The image is 40 by 30 with two bands, so the last valid column, row and band are 39, 29 and 1.
// The cases step just past these limits.
TEST(EcwView, WindowStatusesAndTheirChecks)
{
    const TestImage image = TestImage::make(40, 30, 2, 2);
    ScopedTestFile file("statuses.ecw", image);
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    const uint32_t both[] = {0, 1};
    const uint32_t beyond[] = {2};
    const uint32_t three[] = {0, 1, 1};
    // Each refused case breaks one rule and keeps the other arguments valid, so its status
    // identifies the check that fired. The valid window has to stay last, because the calls after
    // the loop read through it.
    struct Case {
        const char* what;
        uint32_t count;
        const uint32_t* bands;
        uint32_t sc, sr, ec, er, w, h;
        int status;
    } cases[] = {
        {"inverted columns", 2, both, 10, 0, 9, 29, 1, 1, 55},
        {"inverted rows", 2, both, 0, 10, 39, 9, 1, 1, 55},
        {"column outside", 2, both, 0, 0, 40, 29, 1, 1, 55},
        {"row outside", 2, both, 0, 0, 39, 30, 1, 1, 55},
        {"zero width", 2, both, 0, 0, 39, 29, 0, 1, 57},
        {"zero height", 2, both, 0, 0, 39, 29, 1, 0, 57},
        {"too many bands", 3, three, 0, 0, 39, 29, 1, 1, 58},
        {"band beyond", 1, beyond, 0, 0, 39, 29, 1, 1, 59},
        {"output wider than the window", 2, both, 0, 0, 9, 9, 11, 10, 46},
        {"output taller than the window", 2, both, 0, 0, 9, 9, 10, 11, 46},
        {"whole image", 2, both, 0, 0, 39, 29, 40, 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EcwCbmSetViewWindow(view, c.count, c.bands, c.sc, c.sr, c.ec, c.er, c.w, c.h, 0, 0, 0, 0), c.status)
            << c.what;
    // Both information pointers are obtained from the view, so they are read while it still
    // exists.
    const EcwFileInfo* info = nullptr;
    ASSERT_EQ(EcwCbmViewFileInfo(view, &info), 0);
    EXPECT_EQ(info->width, 40u);
    const EcwSetInfo* set = nullptr;
    ASSERT_EQ(EcwCbmViewSetInfo(view, &set), 0);
    EXPECT_EQ(set->outputWidth, 40u);
    EXPECT_GT(set->blocksInWindow, 0u);
    // One byte per column for each of the two bands.
    std::vector<uint8_t> a(40), b(40);
    uint8_t* lines[] = {a.data(), b.data()};
    // Lines come in order from the top, and these 30 calls use up the window. The next read must
    // then report 1 in both the byte and the typed form.
    for (int row = 0; row < 30; ++row)
        ASSERT_EQ(EcwCbmReadViewLineBands(view, lines), 0);
    EXPECT_EQ(EcwCbmReadViewLineBands(view, lines), 1) << "a line past the window";
    EXPECT_EQ(EcwCbmReadViewLineBandsTyped(view, 2, reinterpret_cast<void* const*>(lines)), 1);
    EXPECT_EQ(EcwCbmDestroyView(view, true), 0);

    // A null view gives 47 from the window and information calls and 1 from a line read, but
    // destroying it counts as success.
    EXPECT_EQ(EcwCbmSetViewWindow(nullptr, 2, both, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0), 47);
    EXPECT_EQ(EcwCbmViewFileInfo(nullptr, &info), 47);
    EXPECT_EQ(EcwCbmReadViewLineBands(nullptr, lines), 1);
    EXPECT_EQ(EcwCbmDestroyView(nullptr, true), 0);
    // From here on creation itself fails: 41 for no place to put the view, 1 for a refresh
    // callback and 42 for a path that can't be opened.
    EXPECT_EQ(EcwCbmCreateView(file.path.c_str(), nullptr, nullptr), 41);
    EXPECT_EQ(EcwCbmCreateView(file.path.c_str(), &view, [](EcwView*) { return 0; }), 1)
        << "views with a refresh callback are not offered";
    EXPECT_EQ(EcwCbmCreateView("/nonexistent.ecw", &view, nullptr), 42);
}

TEST(EcwView, LineBuffersBeyondTheMemoryBudgetAreRefused)
{
    // A header of a 4-billion-column image with a raw index that stays in the file.
    TestImage image = TestImage::make(4, 4, 1, 1);
    std::vector<uint8_t> bytes = buildFile(image);
    // Cuts the file to 107 bytes, leaving no room for block data. The patches below stay inside
    // it; the last one ends at byte 105.
    bytes.resize(89 + 13 + 5);
    // Overwrites four bytes, highest first, to match the file's byte order.
    auto put32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    put32(6, 0xFFFFFFF0u);
    // Half of 0xFFFFFFF0, so that level 0 still fits the enlarged image width.
    put32(90, 0x7FFFFFF8u);
    bytes[18] = 0xFF;
    bytes[19] = 0xFF;
    put32(102, 9);
    const std::string path = writeFile("budget.ecw", bytes);
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(path.c_str(), &view, nullptr), 0);
    const uint32_t band = 0;
    // The end column is inclusive, so 0xFFFFFFEF is the last of 0xFFFFFFF0 columns. Asking for
    // only 100 output columns doesn't help, and in the next call the output is exactly as wide as
    // the window, so its 46 can't come from the rule against enlarging.
    EXPECT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 0xFFFFFFEFu, 3, 100, 4, 0, 0, 0, 0), 46);
    EXPECT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 0xFFFFFFEFu, 3, 0xFFFFFFF0u, 4, 0, 0, 0, 0), 46);
    // A narrow window of the same file is fine; its blocks lie beyond the file and read as zeros.
    ASSERT_EQ(EcwCbmSetViewWindow(view, 1, &band, 100, 0, 199, 3, 100, 4, 0, 0, 0, 0), 0);
    // Filled with 9 so that a 0 must have been written by the read.
    std::vector<uint8_t> line(100, 9);
    uint8_t* lines[] = {line.data()};
    EXPECT_EQ(EcwCbmReadViewLineBands(view, lines), 0);
    EXPECT_EQ(line[50], 0);
    // The view goes before the file, as some platforms don't delete a file that is still open.
    EcwCbmDestroyView(view, true);
    std::remove(path.c_str());
}

// A smaller output takes existing samples of a decoded plane and doesn't average them, so each
// value can be looked up in the full read.
TEST(EcwView, ReducedOutputsSampleTheDecodedRows)
{
    const TestImage image = randomImage(64, 48, 1, 3, 8);
    ScopedTestFile file("reduced.ecw", image);
    const ReadBack<float> whole = readFloats(file.path, {0}, wholeImage(64, 48));
    ASSERT_EQ(whole.status, 0);
    // Half the window in both directions decodes at full resolution and takes every second sample.
    const ReadBack<float> half = readFloats(file.path, {0}, wholeImage(64, 48, 32, 24));
    ASSERT_EQ(half.status, 0);
    // Output column 31 comes from column 62, and row 23 from row 46.
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(half.at(0, x, y, 32), whole.at(0, 2 * x, 2 * y, 64));
    // A single output sample is the window's middle column and row (of a window too narrow for a smaller level).
    const ReadBack<float> one = readFloats(file.path, {0}, Window{11, 20, 11, 28, 1, 1});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.bands[0][0], whole.at(0, 11, 24, 64));
    // With an even extent the middle rounds down: columns 10 and 11 give 10, rows 20 and 21 give
    // 20.
    const ReadBack<float> middle = readFloats(file.path, {0}, Window{10, 20, 11, 21, 1, 1});
    ASSERT_EQ(middle.status, 0);
    EXPECT_EQ(middle.bands[0][0], whole.at(0, 10, 20, 64));
}

// At a quarter of the size the finest level's details aren't needed. The expected plane comes from
// a second file without that level, whose full size is 32 by 24.
TEST(EcwView, SmallOutputsDecodeFromASmallerLevel)
{
    // The level above the chosen one: a file with one fewer level holds it at full size.
    TestImage image = randomImage(64, 48, 1, 3, 9);
    TestImage smaller = image;
    // Dropping the last level removes the finest details. Its own size then becomes the image
    // size, because its approximation is what the remaining levels decode to.
    smaller.levels.pop_back();
    smaller.width = image.levels[2].width;
    smaller.height = image.levels[2].height;
    ScopedTestFile file("pyramid.ecw", image);
    ScopedTestFile level("level.ecw", smaller);
    const ReadBack<float> quarter = readFloats(file.path, {0}, wholeImage(64, 48, 16, 12));
    const ReadBack<float> decoded = readFloats(level.path, {0}, wholeImage(32, 24));
    ASSERT_EQ(quarter.status, 0);
    ASSERT_EQ(decoded.status, 0);
    // 16 columns are taken from a plane of 32, every second one, so the chosen level is still
    // larger than the output and isn't an exact fit.
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(quarter.at(0, x, y, 16), decoded.at(0, 2 * x, 2 * y, 32)) << x << "," << y;
}

TEST(EcwView, GreyscaleFileReadPackedRepeatsTheSample)
{
    TestImage image = TestImage::make(12, 9, 1, 1);
    image.fillApproximation(0, 140);
    ScopedTestFile file("grey.ecw", image);
    // Starts at -1 so that a status that was never set can't pass for success.
    int status = -1;
    const std::vector<uint8_t> rgba = readPacked(file.path, {0}, wholeImage(12, 9), EcwRGBA, &status);
    ASSERT_EQ(status, 0);
    // The single band fills red, green and blue, while the fourth byte is 0 and not 255.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i], 140);
        ASSERT_EQ(rgba[i + 1], 140);
        ASSERT_EQ(rgba[i + 2], 140);
        ASSERT_EQ(rgba[i + 3], 0);
    }
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    const uint32_t band = 0;
    ASSERT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 11, 8, 12, 9, 0, 0, 0, 0), 0);
    // 12 columns of 4 bytes, enough for the widest layout used here.
    std::vector<uint8_t> line(48);
    // The window is valid and the buffer large enough, so only the layout value 5 can cause the
    // refusal.
    EXPECT_EQ(EcwCbmReadViewLinePacked(view, line.data(), EcwPackedLayout(5)), 1);
    EcwCbmDestroyView(view, true);
}

TEST(EcwView, YCbCrFilesConvertToRgb)
{
    TestImage image = TestImage::make(10, 8, 3, 1);
    image.compressFormat = 2;
    // Chroma is stored signed around 0, without the offset of 128 that byte-based forms use.
    const int16_t y = 120, cb = -40, cr = 60;
    image.fillApproximation(0, y);
    image.fillApproximation(1, cb);
    image.fillApproximation(2, cr);
    ScopedTestFile file("ycbcr.ecw", image);
    // ITU-T T.871 with chroma centred on 0.
    const double r = y + 1.402 * cr, g = y - 0.344136 * cb - 0.714136 * cr, b = y + 1.772 * cb;
    // 204.12, 90.92 and 49.12 round to 204, 91 and 49. All lie within 0 to 255, so clamping plays
    // no part.
    const uint8_t expected[3] = {uint8_t(std::lround(r)), uint8_t(std::lround(g)), uint8_t(std::lround(b))};
    const ReadBack<uint8_t> bands = readBytes(file.path, {0, 1, 2}, wholeImage(10, 8));
    ASSERT_EQ(bands.status, 0);
    for (int band = 0; band < 3; ++band)
        EXPECT_EQ(bands.bands[band][37], expected[band]) << band;
    int status = -1;
    const std::vector<uint8_t> bgr = readPacked(file.path, {0, 1, 2}, wholeImage(10, 8), EcwBGR, &status);
    ASSERT_EQ(status, 0);
    // The blue, green, red order reverses the band order, so band 2 comes first.
    EXPECT_EQ(bgr[0], expected[2]);
    EXPECT_EQ(bgr[1], expected[1]);
    EXPECT_EQ(bgr[2], expected[0]);
    // One band asked for picks its colour; packed samples of bands not asked for are 0.
    const ReadBack<uint8_t> green = readBytes(file.path, {1}, wholeImage(10, 8));
    ASSERT_EQ(green.status, 0);
    // Green depends on all three stored planes, so the decoder has to read bands 0 and 2 even
    // though only band 1 was requested.
    EXPECT_EQ(green.bands[0][5], expected[1]);
    const std::vector<uint8_t> blue = readPacked(file.path, {2}, wholeImage(10, 8), EcwRGB, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[1], 0);
    EXPECT_EQ(blue[2], expected[2]);
}

// Three constants cover a value below zero, one above a byte and one above 16 bits. Integer
// outputs clamp to their own range and floats keep the value.
TEST(EcwView, MultiBandFilesKeepTheirValuesPerType)
{
    TestImage image = TestImage::make(10, 8, 3, 1);
    image.compressFormat = 3;
    image.fillApproximation(0, -5);
    image.fillApproximation(1, 300);
    image.fillApproximation(2, 32000);
    // The third bin size lifts 32000 to 96000, which no 16-bit coefficient could hold directly.
    image.levels[0].binSizes = {1, 1, 3};
    ScopedTestFile file("multi.ecw", image);
    const ReadBack<uint8_t> bytes = readBytes(file.path, {0, 1, 2}, wholeImage(10, 8));
    const ReadBack<uint16_t> words = readWindow<uint16_t>(file.path, {0, 1, 2}, wholeImage(10, 8), EcwCellUint16);
    const ReadBack<float> floats = readFloats(file.path, {2}, wholeImage(10, 8));
    ASSERT_EQ(bytes.status, 0);
    ASSERT_EQ(words.status, 0);
    EXPECT_EQ(bytes.bands[0][0], 0);
    EXPECT_EQ(bytes.bands[1][0], 255);
    EXPECT_EQ(words.bands[0][0], 0);
    EXPECT_EQ(words.bands[1][0], 300);
    EXPECT_EQ(words.bands[2][0], 65535);
    EXPECT_EQ(floats.bands[0][0], 96000.0f);
    int status = -1;
    // The order of the request decides the colour: band 1 comes first and is red, band 0 is green,
    // and blue has no band. 300 clamps to 255 and -5 to 0.
    const std::vector<uint8_t> reversed = readPacked(file.path, {1, 0}, wholeImage(10, 8), EcwBGRA, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(reversed[0], 0);    // the missing third band
    EXPECT_EQ(reversed[1], 0);    // band 0
    EXPECT_EQ(reversed[2], 255);  // band 1
    EXPECT_EQ(reversed[3], 0);
}

TEST(EcwView, TextureNoiseMovesSamplesAboveOneByAtMostTen)
{
    // Samples of 0 and 1, and samples far enough above them that no interpolated value lies just above 1.
    TestImage image = randomImage(60, 50, 1, 2, 13, 0);
    // Noise needs a strong enough compression ratio: 20 gets it here, and 4 further down doesn't.
    image.compressFormat = 1;
    image.compressionRatio = 20;
    std::vector<int16_t>& approximation = image.levels[0].coefficients[0][0];
    // Every third sample is 0 or 1 and the others are 40 to 189. Two doublings mix samples in
    // sixteenths, so a value touched by a 40 is at least 40 / 16 = 2.5, and one mixed only from 0
    // and 1 stays at or below 1.
    for (size_t i = 0; i < approximation.size(); ++i)
        approximation[i] = i % 3 == 0 ? int16_t(i % 2) : int16_t(40 + approximation[i] % 150);
    ScopedTestFile file("texture.ecw", image);
    // The switch lives in global state, so it is set before each read instead of relying on what
    // an earlier test left.
    EcwKitState& kit = EcwKitGlobal();
    kit.textureEnabled = false;
    const ReadBack<float> plain = readFloats(file.path, {0}, wholeImage(60, 50));
    kit.textureEnabled = true;
    const ReadBack<float> noisy = readFloats(file.path, {0}, wholeImage(60, 50));
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(noisy.status, 0);
    int moved = 0;
    for (size_t i = 0; i < plain.bands[0].size(); ++i) {
        const float before = plain.bands[0][i];
        const float after = noisy.bands[0][i];
        ASSERT_LE(std::fabs(after - before), 10.0f) << i;
        // Samples up to 1 must stay exactly as they were, so that near-black areas get no noise.
        if (before <= 1.0f) {
            ASSERT_EQ(after, before) << i;
        }
        // Counts changed samples; without a minimum, a decoder that adds no noise at all would
        // pass the bounds above.
        moved += after != before;
    }
    EXPECT_GT(moved, 100);
    // Weakly compressed files are read without noise.
    image.compressionRatio = 4;
    ScopedTestFile weak("weak.ecw", image);
    // The switch is still on, so matching the plain read shows that the low ratio alone turns the
    // noise off.
    EXPECT_EQ(readFloats(weak.path, {0}, wholeImage(60, 50)).bands, plain.bands);
}

TEST(EcwView, TopEdgeRepeatsTheFirstRow)
{
    // A detail only in the first input row: rows -1 and 0 agree, so row 0 takes it twice.
    TestImage image = TestImage::make(8, 8, 1, 1);
    image.compressFormat = 3;
    image.fillApproximation(0, 100);
    // Level 0 is 4 by 4 and stored row by row, so the first four entries are its top row.
    for (uint32_t x = 0; x < 4; ++x)
        image.levels[0].coefficients[0][1][x] = 8;
    ScopedTestFile file("edge.ecw", image);
    const ReadBack<float> read = readFloats(file.path, {0}, wholeImage(8, 8));
    ASSERT_EQ(read.status, 0);
    // row 0 = S0 - 0.5 (S1(0) + S1(-1)) = 100 - 8; row 1 = S1(0) + 0.5 (S0 + S0) = 108; row 2 = 100 - 4.
    EXPECT_EQ(read.at(0, 0, 0, 8), 92.0f);
    // Odd rows are built from the approximation itself and not from the lowered even rows;
    // otherwise row 0's 92 would pull this below 108.
    EXPECT_EQ(read.at(0, 0, 1, 8), 108.0f);
    EXPECT_EQ(read.at(0, 0, 2, 8), 96.0f);
    // Row 3 has no detail of its own and lies between two approximation rows of 100. Averaging the
    // finished rows 2 and 4 would give 98 instead.
    EXPECT_EQ(read.at(0, 0, 3, 8), 100.0f);
}

// A read made before any thread starts is the baseline, and reads running at once on the same path
// must reproduce it exactly.
TEST(EcwView, TwoThreadsOnOneFileGetWhatOneGets)
{
    TestImage image = randomImage(200, 150, 3, 3, 17);
    image.blockWidth = 32;
    image.blockHeight = 32;
    image.encoding = 3;
    ScopedTestFile file("threads.ecw", image);
    const ReadBack<float> alone = readFloats(file.path, {0, 1, 2}, wholeImage(200, 150));
    ASSERT_EQ(alone.status, 0);
    // Sized before the threads start, so no element moves while they run; each thread writes only
    // its own, and no lock is needed.
    std::vector<ReadBack<float>> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the file and results
    // are captured by reference and outlive the joins.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = readFloats(file.path, {0, 1, 2}, wholeImage(200, 150)); });
    // Every thread is joined before the results are read, and destroying a std::thread that is
    // still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const ReadBack<float>& result : results) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.bands, alone.bands);
    }
}
