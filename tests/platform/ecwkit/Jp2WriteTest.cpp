// Writing JP2 files from a file information record: the lines the kit asks
// for, lossless and lossy coding checked with opj_decompress, the
// geo-reference boxes read back by the kit, and failures of the line source
// and of the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwFile.h"
#include "platform/ecwkit/EcwJP2FileView.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// An output held in memory; it may be told to fail after a number of bytes.
class MemoryOutput : public CEcwJPCIOStream {
public:
    // Reports zero bytes for any request, so code that tried to read back what it had written
    // would get nothing from this output.
    uint64_t read(void*, uint64_t) override { return 0; }
    bool write(const void* data, uint64_t count) override
    {
        // The check comes before any change, so a refused write leaves the bytes and the position
        // as they were. The limit applies to the end position of a write, not to the total
        // written: with failAfter 10 and position 8, two bytes fit and four are refused whole.
        if (position_ + int64_t(count) > failAfter)
            return false;
        // Grows only when the write runs past the end, so a write after seeking back overwrites in
        // place. If the position was moved beyond the end, resize fills the gap with zeros.
        if (size_t(position_) + count > bytes.size())
            bytes.resize(size_t(position_) + count);
        std::memcpy(bytes.data() + position_, data, count);
        position_ += int64_t(count);
        return true;
    }
    bool seek(int64_t offset, Origin origin) override
    {
        // An origin other than the start or the current position counts from the end: with 100
        // bytes held, an offset of -8 gives 92. A negative target is refused without moving, while
        // one past the end is accepted.
        const int64_t target = (origin == FromStart ? 0 : origin == FromCurrent ? position_ : size()) + offset;
        if (target < 0)
            return false;
        position_ = target;
        return true;
    }
    int64_t tell() const override { return position_; }
    int64_t size() const override { return int64_t(bytes.size()); }

    std::vector<uint8_t> bytes;
    // The default lies beyond any length these tests can reach, so an output takes everything
    // unless a test lowers it.
    int64_t failAfter = INT64_MAX;

private:
    int64_t position_ = 0;
};

// Feeds the planes' rows and counts them; it may fail at a row.
class PlanesWriter : public CEcwJP2FileView {
public:
    // Keeps a reference and no copy, so the planes must outlive the writer.
    explicit PlanesWriter(const Planes& planes) : planes_(planes) {}
    // Serves as the count of rows delivered and as the index of the next row.
    int linesAsked = 0;
    // The count starts at 0 and only grows, so -1 matches no row and the source does not fail.
    int failAtLine = -1;

protected:
    // No row number is passed in, so the rows come out right only if the writer asks once for each
    // line, from top to bottom.
    int writeLineBands(uint8_t* const* lines) override
    {
        // Fails before counting, so linesAsked stays at the number of rows really delivered. The
        // value 77 only has to be recognisable when write() hands it back.
        if (linesAsked == failAtLine)
            return 77;
        for (int c = 0; c < planes_.components; ++c)
            for (int x = 0; x < planes_.width; ++x)
                lines[c][x] = uint8_t(planes_.at(c, x, linesAsked));
        ++linesAsked;
        return EcwSuccess;
    }

private:
    const Planes& planes_;
};

// Fills in what a plain image needs and leaves the geo-reference fields at their defaults.
// TheGeoReferenceBoxesReadBack depends on that when it expects no boxes. The band count comes from
// the same planes the writer reads, so writeLineBands stays within the lines it is given.
EcwFileInfo recordFor(const Planes& planes, uint16_t ratio)
{
    EcwFileInfo info;
    info.width = uint32_t(planes.width);
    info.height = uint32_t(planes.height);
    info.bands = uint16_t(planes.components);
    info.compressionRatio = ratio;
    info.colorSpace = planes.components == 1 ? 1 : 4;
    // The entries keep their default bits, which the writer accepts for these samples.
    // FailuresEndTheWrite sets one to 16 and is refused.
    info.bandInfo.resize(planes.components);
    return info;
}

// Narrows the samples to the bytes that psnr compares. This loses nothing for the 8-bit patterns
// passed to it.
std::vector<uint8_t> bytesOf(const Planes& planes)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : planes.samples)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// A session, since the geo-reference boxes are read under its GeoTIFF lock.
class Jp2WriteTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        folder_ = folder();
    }

    std::string save(const std::vector<uint8_t>& bytes, const std::string& name) { return fixture(name, bytes); }

    std::string folder_;
};

// Decoding with a separate program keeps an error shared by the kit's own writer and reader from
// going unnoticed.
TEST_F(Jp2WriteTest, LosslessAndLossyFilesDecodeWithOpjDecompress)
{
    if (!haveOpenJpegTools())
        GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
    // The sizes run from a single pixel to images with one side above 1000, both wide and tall.
    // Ratio 1 takes the exact comparison below, and ratios 10 and 4 take the quality and size
    // checks.
    struct Case {
        int width, height, components;
        uint16_t ratio;
    } cases[] = {{300, 200, 3, 1}, {1100, 70, 1, 1}, {5, 3, 3, 1}, {1, 1, 1, 1}, {400, 300, 3, 10}, {300, 1030, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " ratio " + std::to_string(c.ratio));
        const Planes source = testPattern(c.width, c.height, c.components, 8, false, 0.02);
        PlanesWriter writer(source);
        MemoryOutput output;
        ASSERT_EQ(writer.setFileInfo(recordFor(source, c.ratio)), EcwSuccess);
        ASSERT_EQ(writer.write(output), EcwSuccess);
        // Since the count is also the row index, a higher number would mean rows were read beyond
        // the source.
        EXPECT_EQ(writer.linesAsked, c.height);
        const std::string file = save(output.bytes, "written.jp2");
        const Planes decoded = opjDecompress(file, folder_, 0, c.width, c.height, c.components, 8, false);
        ASSERT_FALSE(decoded.samples.empty());
        if (c.ratio == 1) {
            EXPECT_EQ(decoded.samples, source.samples);
        } else {
            EXPECT_GE(psnr(bytesOf(decoded), bytesOf(source)), 40.0);
            // Allows the uncompressed size divided by the ratio, plus a fixed 2048 bytes for what
            // does not shrink with the image. For 400 x 300 x 3 at ratio 10 that is 36000 + 2048 =
            // 38048 bytes.
            EXPECT_LT(output.bytes.size(), size_t(c.width) * c.height * c.components / c.ratio + 2048);
        }
    }
}

TEST_F(Jp2WriteTest, TheGeoReferenceBoxesReadBack)
{
    const Planes source = testPattern(40, 30, 1);
    // The cases pair named systems with RAW ones, and rotation with both, so each part must
    // survive whether or not the other is present.
    struct Case {
        int32_t units;
        const char* datum;
        const char* projection;
        double rotation;
    } cases[] = {{EcwCellMetres, "NAD83", "NUTM10", 0},
                 {EcwCellDegrees, "WGS84", "GEODETIC", 0},
                 {EcwCellFeet, "RAW", "RAW", 0},
                 {EcwCellMetres, "RAW", "RAW", 0.3},
                 {EcwCellMetres, "NAD27", "NUTM17", 5.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datum) + " rotated " + std::to_string(c.rotation));
        EcwFileInfo record = recordFor(source, 1);
        record.cellUnits = c.units;
        record.cellIncrementX = 2.5;
        record.cellIncrementY = 0.75;
        // Both origins have binary fractions, .25 and .5, so a double holds them exactly. They are
        // compared more tightly below than the increments and the rotation, which are allowed
        // 1e-9.
        record.originX = 500123.25;
        record.originY = 4199876.5;
        record.rotation = c.rotation;
        record.datum = c.datum;
        record.projection = c.projection;
        PlanesWriter writer(source);
        MemoryOutput output;
        ASSERT_EQ(writer.setFileInfo(record), EcwSuccess);
        ASSERT_EQ(writer.write(output), EcwSuccess);
        const std::string file = save(output.bytes, "geo.jp2");
        CEcwFile view;
        // Widens the path one char at a time, which gives the right name only while the path is
        // plain ASCII.
        ASSERT_EQ(view.open(std::u16string(file.begin(), file.end())), EcwSuccess);
        const EcwFileInfo& info = *view.fileInfo();
        EXPECT_EQ(info.cellUnits, c.units);
        EXPECT_NEAR(info.cellIncrementX, 2.5, 1e-9);
        // Read the way ECW files report it: negative downwards.
        EXPECT_NEAR(info.cellIncrementY, -0.75, 1e-9);
        EXPECT_DOUBLE_EQ(info.originX, 500123.25);
        EXPECT_DOUBLE_EQ(info.originY, 4199876.5);
        EXPECT_NEAR(info.rotation, c.rotation, 1e-9);
        EXPECT_NE(view.geoReference(), nullptr);
        EXPECT_EQ(info.datum, c.datum);
        EXPECT_EQ(info.projection, c.projection);
    }

    // The record's defaults write no geo-reference boxes at all.
    PlanesWriter plain(source);
    MemoryOutput output;
    ASSERT_EQ(plain.setFileInfo(recordFor(source, 1)), EcwSuccess);
    ASSERT_EQ(plain.write(output), EcwSuccess);
    // The range constructor keeps zero bytes, so the search covers the whole file and does not
    // stop at the first zero.
    const std::string text(output.bytes.begin(), output.bytes.end());
    EXPECT_EQ(text.find("uuid"), std::string::npos);
    // JP2 box types are four characters long, so the trailing space belongs to the name.
    EXPECT_EQ(text.find("xml "), std::string::npos);
}

TEST_F(Jp2WriteTest, AWrittenFileReadsViewAfterView)
{
    // One tile, decoded whole first: OpenJPEG then needs a fresh start for
    // the next view.
    const Planes source = testPattern(13, 6, 3);
    PlanesWriter writer(source);
    MemoryOutput output;
    ASSERT_EQ(writer.setFileInfo(recordFor(source, 1)), EcwSuccess);
    ASSERT_EQ(writer.write(output), EcwSuccess);
    const std::string file = save(output.bytes, "small.jp2");
    CEcwFile view;
    ASSERT_EQ(view.open(std::u16string(file.begin(), file.end())), EcwSuccess);
    const uint32_t bands[3] = {0, 1, 2};
    struct Window {
        uint32_t x0, y0, x1, y1;
    };
    // The corners are inclusive: the whole 13 x 6 image, its first column, an inner 7 x 3 part,
    // then the whole image again to show that the narrower views left nothing behind.
    for (const Window w : {Window{0, 0, 12, 5}, Window{0, 0, 0, 5}, Window{3, 2, 9, 4}, Window{0, 0, 12, 5}}) {
        const uint32_t width = w.x1 - w.x0 + 1;
        // The output size equals the window size, so nothing is resampled and the pixels can be
        // compared exactly.
        ASSERT_EQ(view.setView(3, bands, width, w.y1 - w.y0 + 1, w.x0, w.y0, w.x1, w.y1), EcwSuccess);
        std::vector<uint8_t> pixels(width * 4);
        for (uint32_t y = w.y0; y <= w.y1; ++y) {
            // Each call gives the next line of the view, so the rows must be read in order from
            // y0.
            ASSERT_EQ(view.readLineRgba(pixels.data()), EcwSuccess) << y;
            // Pixels are indexed from the window's left edge: in the window starting at x 3,
            // column 3 sits at byte 0. The fourth byte of each pixel is not checked.
            for (uint32_t x = w.x0; x <= w.x1; ++x)
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(pixels[(x - w.x0) * 4 + b], source.at(b, int(x), int(y)));
        }
    }
}

TEST_F(Jp2WriteTest, FailuresEndTheWrite)
{
    const Planes source = testPattern(64, 2100, 1);
    // The line source's own status ends the write at once.
    PlanesWriter failing(source);
    failing.failAtLine = 1500;
    MemoryOutput output;
    ASSERT_EQ(failing.setFileInfo(recordFor(source, 1)), EcwSuccess);
    EXPECT_EQ(failing.write(output), 77);
    // Rows 0 to 1499 were delivered; the failing call itself is not counted.
    EXPECT_EQ(failing.linesAsked, 1500);

    // An output that stops taking bytes.
    for (int64_t limit : {int64_t(10), int64_t(200), int64_t(5000)}) {
        PlanesWriter writer(source);
        MemoryOutput full;
        full.failAfter = limit;
        ASSERT_EQ(writer.setFileInfo(recordFor(source, 1)), EcwSuccess);
        EXPECT_NE(writer.write(full), EcwSuccess) << limit;
    }

    // Records the writer cannot make.
    PlanesWriter writer(source);
    // No record has been set yet, and this output has no limit, so the missing record alone makes
    // the write fail.
    EXPECT_EQ(writer.write(output), EcwFailure);
    EcwFileInfo record = recordFor(source, 1);
    record.width = 0;
    EXPECT_EQ(writer.setFileInfo(record), EcwFailure);
    record = recordFor(source, 1);
    record.bandInfo[0].bits = 16;
    EXPECT_EQ(writer.setFileInfo(record), EcwFailure);
    // A refused record must not be kept, so the writer is still without one.
    EXPECT_EQ(writer.write(output), EcwFailure);
    // A base view has no lines to give.
    CEcwJP2FileView view;
    // The record itself is accepted, which leaves the missing lines as the reason for the failure
    // below.
    ASSERT_EQ(view.setFileInfo(recordFor(source, 1)), EcwSuccess);
    MemoryOutput unused;
    EXPECT_EQ(view.write(unused), EcwFailure);
}

} // namespace
