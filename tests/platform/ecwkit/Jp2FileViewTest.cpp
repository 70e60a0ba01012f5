// The kit's JPEG 2000 file view on files made by opj_compress: file
// information, full views, reduced views and windows against
// opj_decompress, sampled outputs, band and RGBA lines, the view's refusals,
// and code streams read from inside a larger file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwFile.h"
#include "platform/ecwkit/EcwJP2FileView.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/ScratchFolder.h"

using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// Checks the lines a file view delivers against what opj_decompress makes of the same file. A
// FixtureCase describes a generated image and its compressor options; make() turns it into a file,
// the view decodes that in process, and reference() has the external tool decode it at a chosen
// reduction. readLines and expectedLines bring both sides into one row layout, so whole images
// compare with a single equality. A view has to be opened and then given a window with setView
// before it yields lines, which come from top to bottom, one a call.
struct FixtureCase {
    const char* name;
    int width, height, components, bits;
    bool isSigned;
    const char* options;
};

// Tests below pick entries by position: 1 for the odd-sized RGB image, 2 for the four-band one and
// 5 for the tiled one. New entries belong at the end, or those indices and the sizes written out
// in the tests have to change too.
const FixtureCase kCases[] = {
    {"grey.jp2", 300, 200, 1, 8, false, ""},
    {"rgb-odd.jp2", 301, 203, 3, 8, false, ""},
    {"rgba.j2k", 160, 120, 4, 8, false, ""},
    {"grey16.j2k", 200, 150, 1, 16, false, ""},
    {"signed12.j2k", 180, 130, 1, 12, true, ""},
    {"rgb-tiled.jp2", 300, 200, 3, 8, false, "-t 64,48"},
    {"rgb-lossy.jp2", 300, 200, 3, 8, false, "-I -r 10"},
    {"rgb-tiled-lossy.j2k", 257, 190, 3, 8, false, "-t 100,100 -I -r 20"},
    {"grey-rpcl.j2k", 250, 170, 1, 8, false, "-p RPCL -n 4 -b 32,32"},
};

// Every line of a view as one row of bytes per line, bands after each other.
std::vector<std::vector<uint8_t>> readLines(CEcwJP2FileView& view, const std::vector<uint32_t>& bands, uint32_t width,
                                            uint32_t height)
{
    std::vector<std::vector<uint8_t>> lines;
    // One buffer a band, reused for each line. The pointers taken below stay good because
    // bandLines is not resized after they are collected.
    std::vector<std::vector<uint8_t>> bandLines(bands.size(), std::vector<uint8_t>(width));
    std::vector<uint8_t*> pointers;
    for (auto& line : bandLines)
        pointers.push_back(line.data());
    for (uint32_t y = 0; y < height; ++y) {
        // A failure throws away the lines read so far. The empty result differs from any expected
        // image with rows, and the test of a cut stream relies on it to detect a failed read.
        if (view.readLineBands(pointers.data()) != EcwSuccess)
            return {};
        std::vector<uint8_t> row;
        // Bands lie one after another in the row: with bands {2, 0} and width 100, bytes 0 to 99
        // are band 2 and bytes 100 to 199 are band 0.
        for (const auto& line : bandLines)
            row.insert(row.end(), line.begin(), line.end());
        lines.push_back(row);
    }
    return lines;
}

// The same lines from reference planes: a window, sampled at the given columns and rows.
std::vector<std::vector<uint8_t>> expectedLines(const Planes& planes, const std::vector<uint32_t>& bands,
                                                const std::vector<int>& columns, const std::vector<int>& rows)
{
    std::vector<std::vector<uint8_t>> lines;
    for (int y : rows) {
        std::vector<uint8_t> row;
        // Bands outside, columns inside, to match the row layout of readLines. Swapping the loops
        // would interleave the bands and make the comparison fail for images of several bands.
        for (uint32_t band : bands)
            for (int x : columns)
                row.push_back(uint8_t(planes.eightBit(int(band), x, y)));
        lines.push_back(row);
    }
    return lines;
}

// Consecutive indices from first on: span(13, 3) gives 13, 14, 15. A count of zero or less gives
// an empty list, as the size is clamped before it is made unsigned.
std::vector<int> span(int first, int count)
{
    std::vector<int> values(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = first + i;
    return values;
}

std::vector<uint32_t> allBands(int count)
{
    std::vector<uint32_t> bands;
    for (int i = 0; i < count; ++i)
        bands.push_back(uint32_t(i));
    return bands;
}

// Skips the tests where the OpenJPEG command line tools are absent, since both the input files and
// the reference images come from them. Skipping in SetUp keeps the test body from running, so the
// bodies can take folder_ as ready.
class Jp2FileViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveOpenJpegTools())
            GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
        ASSERT_TRUE(scratch_.made());
        folder_ = scratch_.path();
    }

    std::string make(const FixtureCase& c)
    {
        const std::string file = folder_ + "/" + c.name;
        const Planes source = testPattern(c.width, c.height, c.components, c.bits, c.isSigned);
        // An EXPECT, because the fatal ASSERT forms work only in functions that return void. The
        // path is returned even after a failure, and the caller's own check on opening the file
        // then stops the test.
        EXPECT_TRUE(opjCompress(source, folder_, file, c.options)) << c.name;
        return file;
    }
    Planes reference(const FixtureCase& c, const std::string& file, int reduction)
    {
        // The tool's output is read back with the size, depth and sign stated here, so these have
        // to describe the reduced image. At reduction 1 a width of 301 becomes 151, rounded up.
        return opjDecompress(file, folder_, reduction, reducedSize(c.width, reduction),
                             reducedSize(c.height, reduction), c.components, c.bits, c.isSigned);
    }
    // Widens byte by byte, which is right for ASCII paths such as the fixture names; a UTF-8 path
    // with other characters would not survive it.
    static std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    ScratchFolder scratch_;
    std::string folder_;
};

TEST_F(Jp2FileViewTest, FullAndReducedViewsEqualOpjDecompress)
{
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c);
        CEcwFile view;
        ASSERT_EQ(view.open(wide(file)), EcwSuccess);
        EXPECT_EQ(view.fileType(), EcwFileTypeJpeg2000);
        const EcwFileInfo& info = *view.fileInfo();
        EXPECT_EQ(info.width, uint32_t(c.width));
        EXPECT_EQ(info.height, uint32_t(c.height));
        EXPECT_EQ(info.bands, c.components);
        ASSERT_EQ(info.bandInfo.size(), size_t(c.components));
        EXPECT_EQ(info.bandInfo[0].bits, c.bits);
        EXPECT_EQ(info.bandInfo[0].isSigned, c.isSigned ? 1 : 0);
        EXPECT_EQ(info.datum, "RAW");
        EXPECT_EQ(info.projection, "RAW");
        // One component is reported as colour space 1; the fixtures with three or four components
        // as 4.
        EXPECT_EQ(info.colorSpace, c.components == 1 ? 1 : 4);

        const std::vector<uint32_t> bands = allBands(c.components);
        // Reduction r halves the size r times, rounding up: 300 x 200 becomes 150 x 100, 75 x 50
        // and 38 x 25. One open view serves all four, so each setView has to start again cleanly
        // after the lines of the one before.
        for (int r = 0; r <= 3; ++r) {
            SCOPED_TRACE("reduction " + std::to_string(r));
            const Planes expected = reference(c, file, r);
            ASSERT_FALSE(expected.samples.empty());
            const uint32_t w = uint32_t(expected.width), h = uint32_t(expected.height);
            // The window is the whole image each time, given by its last column and row, not by
            // its size. The output size alone tells the view which reduction to decode.
            ASSERT_EQ(view.setView(uint32_t(bands.size()), bands.data(), w, h, 0, 0, uint32_t(c.width - 1),
                                   uint32_t(c.height - 1)),
                      EcwSuccess);
            EXPECT_EQ(readLines(view, bands, w, h), expectedLines(expected, bands, span(0, int(w)), span(0, int(h))));
        }
    }
}

TEST_F(Jp2FileViewTest, FilesLargerThanOpenJpegsStreamBufferRead)
{
    // More than the megabyte OpenJPEG reads ahead, in strips of the one tile.
    const FixtureCase c{"large.jp2", 1000, 900, 3, 8, false, ""};
    const std::string file = make(c);
    // Guards the point of the test: the raw image is 2,700,000 bytes, and if it compressed to a
    // megabyte or less, one buffer would hold the whole file.
    ASSERT_GT(readBytes(file).size(), size_t(1) << 20);
    CEcwFile view;
    ASSERT_EQ(view.open(wide(file)), EcwSuccess);
    const std::vector<uint32_t> bands = allBands(3);
    // Reduction 2 asks for 250 x 225 and leaves the finest detail unused, so the file is read in
    // another pattern than at full size.
    for (int r : {0, 2}) {
        const Planes expected = reference(c, file, r);
        const uint32_t w = uint32_t(expected.width), h = uint32_t(expected.height);
        ASSERT_EQ(view.setView(3, bands.data(), w, h, 0, 0, 999, 899), EcwSuccess);
        EXPECT_EQ(readLines(view, bands, w, h), expectedLines(expected, bands, span(0, int(w)), span(0, int(h))))
            << "reduction " << r;
    }
}

TEST_F(Jp2FileViewTest, WindowsAreCropsOfTheFullImage)
{
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c);
        // Decoded once for each fixture at full size; the expected windows are cut from it by
        // index.
        const Planes full = reference(c, file, 0);
        CEcwFile view;
        ASSERT_EQ(view.open(wide(file)), EcwSuccess);
        const std::vector<uint32_t> bands = allBands(c.components);
        struct Window {
            int x0, y0, x1, y1;
        };
        // In turn an inner window (for 300 x 200, columns 13 to 260 and rows 7 to 191), the last
        // row, the last column, and a 2 x 2 window. The last one begins one sample past the edge
        // at 64,48 of the first tile in the fixture with 64 x 48 tiles.
        for (const Window w :
             {Window{13, 7, c.width - 40, c.height - 9}, Window{0, c.height - 1, c.width - 1, c.height - 1},
              Window{c.width - 1, 0, c.width - 1, c.height - 1}, Window{65, 49, 66, 50}}) {
            // Both corners belong to the window, hence the added one: columns 65 to 66 make a
            // width of 2. With the output the same size as the window, no sampling takes place.
            const uint32_t width = uint32_t(w.x1 - w.x0 + 1), height = uint32_t(w.y1 - w.y0 + 1);
            ASSERT_EQ(view.setView(uint32_t(bands.size()), bands.data(), width, height, uint32_t(w.x0), uint32_t(w.y0),
                                   uint32_t(w.x1), uint32_t(w.y1)),
                      EcwSuccess);
            EXPECT_EQ(readLines(view, bands, width, height),
                      expectedLines(full, bands, span(w.x0, int(width)), span(w.y0, int(height))))
                << "window " << w.x0 << "," << w.y0 << " - " << w.x1 << "," << w.y1;
        }
    }
}

TEST_F(Jp2FileViewTest, SmallerOutputsSampleTheLargestReductionStillAsLarge)
{
    const FixtureCase c = kCases[1];
    const std::string file = make(c);
    CEcwFile view;
    ASSERT_EQ(view.open(wide(file)), EcwSuccess);
    // Out of order and with band 1 left out, so the view has to deliver bands in the order asked
    // for, not in that of the file.
    const std::vector<uint32_t> bands = {2, 0};
    // The reduction is the deepest whose level is no smaller than the output in either direction.
    // For 100 x 70, 151 x 102 is enough and 76 x 51 is too narrow, so 1. For 152 x 60 the width is
    // one over 151, so 0. For 1 x 90 the height decides: 51 rows are too few, so 1.
    struct Output {
        uint32_t width, height;
        int reduction;
    };
    // 301 x 203 halves to 151 x 102, quarters to 76 x 51, eighths to 38 x 26.
    for (const Output o : {Output{100, 70, 1}, Output{151, 102, 1}, Output{152, 60, 0}, Output{40, 26, 2},
                           Output{38, 26, 3}, Output{1, 1, 7}, Output{1, 90, 1}}) {
        SCOPED_TRACE(std::to_string(o.width) + " x " + std::to_string(o.height));
        // opj_compress stores six resolutions by default, which allows five reductions. The 1 x 1
        // output would fit a deeper level but stops at the fifth, 10 x 7, where the middle sample
        // is column 4 of row 3.
        const int r = std::min(o.reduction, 5);
        const Planes level = reference(c, file, r);
        ASSERT_EQ(view.setView(2, bands.data(), o.width, o.height, 0, 0, 300, 202), EcwSuccess);
        // Columns step 16.16 across the level, rows by whole steps; an
        // output one wide or high takes the middle sample.
        std::vector<int> columns, rows;
        // Truncated to a fixed-point step: 151 columns onto 100 give 98959, just over 1.5. Column
        // 1 then takes sample 1, column 2 takes 197918 >> 16 = 3, and column 99 takes 149. The
        // 64-bit type keeps the product from overflowing, and rounding the step differently could
        // pick a neighbouring sample.
        const uint64_t step = uint64_t(double(level.width) / o.width * 65536.0);
        for (uint32_t i = 0; i < o.width; ++i)
            columns.push_back(o.width == 1 ? (level.width - 1) / 2 : std::min(int((i * step) >> 16), level.width - 1));
        // Rows are worked out afresh from k, not by adding up a step: for 70 rows of 102, row 69
        // lies at 100.54 and takes 100.
        for (uint32_t k = 0; k < o.height; ++k)
            rows.push_back(o.height == 1 ? (level.height - 1) / 2 : int(double(k) * level.height / o.height));
        EXPECT_EQ(readLines(view, bands, o.width, o.height), expectedLines(level, bands, columns, rows));
    }
}

TEST_F(Jp2FileViewTest, RgbaLinesRepeatAGreyBandAndTakeAlphaFromAFourth)
{
    const FixtureCase rgba = kCases[2];
    const std::string file = make(rgba);
    const Planes full = reference(rgba, file, 0);
    CEcwFile view;
    ASSERT_EQ(view.open(wide(file)), EcwSuccess);
    std::vector<uint8_t> pixels(size_t(rgba.width) * 4);
    const uint32_t four[4] = {0, 1, 2, 3}, grey[1] = {1};
    // A window one line high, row 5, so a single read uses it up.
    ASSERT_EQ(view.setView(4, four, uint32_t(rgba.width), 1, 0, 5, uint32_t(rgba.width - 1), 5), EcwSuccess);
    ASSERT_EQ(view.readLineRgba(pixels.data()), EcwSuccess);
    // Pixels are interleaved here, unlike the lines of readLineBands: band b of column x is at
    // byte 4 * x + b, with the fourth band as alpha.
    for (int x = 0; x < rgba.width; ++x)
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(pixels[size_t(4 * x + b)], full.eightBit(b, x, 5)) << x << "," << b;
    ASSERT_EQ(view.setView(1, grey, uint32_t(rgba.width), 1, 0, 9, uint32_t(rgba.width - 1), 9), EcwSuccess);
    ASSERT_EQ(view.readLineRgba(pixels.data()), EcwSuccess);
    for (int x = 0; x < rgba.width; ++x) {
        const uint8_t v = uint8_t(full.eightBit(1, x, 9));
        // A single band fills red, green and blue alike, and alpha is opaque as there is no fourth
        // band. It is band 1 that was asked for, so a view that took the first band instead would
        // be caught.
        ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + 4 * x, pixels.begin() + 4 * x + 4),
                  (std::vector<uint8_t>{v, v, v, 255}));
    }
    // Past the window's last line.
    EXPECT_EQ(view.readLineRgba(pixels.data()), EcwFailure);
}

TEST_F(Jp2FileViewTest, SetViewRefusesWhatTheImageCannotGive)
{
    const FixtureCase c = kCases[1];
    const std::string file = make(c);
    CEcwFile view;
    uint8_t line[400];
    uint8_t* lines[1] = {line};
    const uint32_t bands[4] = {0, 1, 2, 3}, missing[1] = {3};
    // Not opened yet: setting a view and reading a line both give the same status.
    EXPECT_EQ(view.setView(1, bands, 10, 10, 0, 0, 9, 9), EcwInvalidView);
    EXPECT_EQ(view.readLineBands(lines), EcwInvalidView);
    ASSERT_EQ(view.open(wide(file)), EcwSuccess);
    // The image has bands 0 to 2, so index 3 is out of range. The next call names four bands, more
    // than the image has, and gets a status of its own.
    EXPECT_EQ(view.setView(1, missing, 10, 10, 0, 0, 9, 9), EcwBandOutOfRange);
    EXPECT_EQ(view.setView(4, bands, 10, 10, 0, 0, 9, 9), EcwTooManyBands);
    EXPECT_EQ(view.setView(1, bands, 0, 10, 0, 0, 9, 9), EcwZeroOutputSize);
    // Column 400 lies beyond the last column, 300. The next window is refused with the same status
    // because its right edge, 4, is left of its left edge, 5.
    EXPECT_EQ(view.setView(1, bands, 10, 10, 400, 0, 500, 9), EcwWindowOutsideImage);
    EXPECT_EQ(view.setView(1, bands, 10, 10, 5, 5, 4, 9), EcwWindowOutsideImage);
    // Eleven columns from a window of ten: a view reduces or copies but does not enlarge.
    EXPECT_EQ(view.setView(1, bands, 11, 10, 0, 0, 9, 9), EcwFailure);
    EXPECT_EQ(view.setView(1, nullptr, 10, 10, 0, 0, 9, 9), EcwNullArgument);
    // None of the refused calls left a view behind that lines could be read from.
    EXPECT_EQ(view.readLineBands(lines), EcwInvalidView);
    // A window past the image's edges is clamped to them.
    ASSERT_EQ(view.setView(1, bands, 11, 3, 290, 200, 100000, 100000), EcwSuccess);
    // Clamped, the window is columns 290 to 300 and rows 200 to 202, exactly the 11 x 3 asked for,
    // so samples come one to one. Without the clamping, the output would be spread over the far
    // larger window.
    const Planes full = reference(c, file, 0);
    for (int y = 200; y < 203; ++y) {
        ASSERT_EQ(view.readLineBands(lines), EcwSuccess);
        for (int x = 290; x < 301; ++x)
            ASSERT_EQ(line[x - 290], full.eightBit(0, x, y));
    }
    EXPECT_EQ(view.close(true), EcwSuccess);
    // Closing takes the file information away, so the pointer from fileInfo() has to be fetched
    // again after another open.
    EXPECT_EQ(view.fileInfo(), nullptr);
    EXPECT_EQ(view.fileType(), EcwFileTypeNone);
}

TEST_F(Jp2FileViewTest, ACodeStreamInsideAnotherFileReadsAsTheFileItself)
{
    const FixtureCase c = kCases[5];
    const std::string file = make(c);
    const std::vector<uint8_t> jp2 = readBytes(file);
    // The code stream at offset 1,000,000, with other data on both sides.
    std::vector<uint8_t> container(1000000, 0x5A);
    // Room for the file and the 4096 bytes after it, so neither insert has to move the first
    // million bytes.
    container.reserve(container.size() + jp2.size() + 4096);
    container.insert(container.end(), jp2.begin(), jp2.end());
    container.insert(container.end(), 4096, 0xFF);
    const std::string outer = folder_ + "/container.bin";
    writeBytes(outer, container);

    const Planes full = reference(c, file, 0);
    const std::vector<uint32_t> bands = allBands(3);
    std::unique_ptr<CEcwJPCFileIOStream> stream(new CEcwJPCFileIOStream());
    // The range is set while the stream is still held here; open() below takes ownership, and the
    // pointer is empty afterwards.
    ASSERT_TRUE(stream->openRange(wide(outer), 1000000, int64_t(jp2.size())));
    CEcwFile view;
    ASSERT_EQ(view.open(std::move(stream)), EcwSuccess);
    EXPECT_EQ(view.fileType(), EcwFileTypeJpeg2000);
    ASSERT_EQ(view.setView(3, bands.data(), uint32_t(c.width), uint32_t(c.height), 0, 0, uint32_t(c.width - 1),
                           uint32_t(c.height - 1)),
              EcwSuccess);
    // Equal lines show that offsets inside the JP2 data are counted from the start of the range
    // and not from that of the container.
    EXPECT_EQ(readLines(view, bands, uint32_t(c.width), uint32_t(c.height)),
              expectedLines(full, bands, span(0, c.width), span(0, c.height)));

    // A range that stops short of the code stream's end reads no further:
    // the header opens, the lines past the data fail.
    std::unique_ptr<CEcwJPCFileIOStream> cut(new CEcwJPCFileIOStream());
    ASSERT_TRUE(cut->openRange(wide(outer), 1000000, int64_t(jp2.size()) / 2));
    CEcwFile shortView;
    // Either outcome of the open is accepted. If the header does open, the view can be set from it
    // alone, and the missing data shows up when lines are read.
    if (shortView.open(std::move(cut)) == EcwSuccess) {
        ASSERT_EQ(shortView.setView(3, bands.data(), uint32_t(c.width), uint32_t(c.height), 0, 0, uint32_t(c.width - 1),
                                    uint32_t(c.height - 1)),
                  EcwSuccess);
        // Empty means that some line failed, not that none could be read, since readLines drops
        // the good lines before a failure.
        EXPECT_TRUE(readLines(shortView, bands, uint32_t(c.width), uint32_t(c.height)).empty());
    }
}

} // namespace
