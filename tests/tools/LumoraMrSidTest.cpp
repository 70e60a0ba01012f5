// lumora on MrSID files of the test-side writers (MG2; MG3 gray 8 and 16-bit
// and RGB, cropped, placed by a geo record or by metadata; four images in one
// MG3 container, one of them MG2): info, tiled copies read back with libtiff
// against the writer's source, catalogues that keep .sid files with a world
// file, files of other names left alone, and damaged files that fail with
// exit status 1 and no sanitizer report.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/codecs/wavelet/mrsid/MrSIDFixtures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TiffPixels.h"

using namespace mrsidtest;

namespace {

// LUMORA_BIN_DIR is set when the tests are built. The path goes unquoted into shell command lines,
// so that folder's name must hold no spaces or other characters the shell would split or expand.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Splits at the first ": " of a line, so "width: 150" gives "width" the value "150" and a later ":
// " stays inside the value. Lines without the separator are passed over, and a repeated key keeps
// its last value. Callers read with at(), which throws on a missing key and so fails the test.
std::map<std::string, std::string> keys(const std::string& block)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

// The engine's geo-reference of an image placed by the centre of its
// upper-left pixel: the lower-left corner and the pixel size.
std::vector<double> georeferenceOf(const Placement& placement, uint32_t height)
{
    // With a resolution of 0.5, a centre at (350000.5, 4100000.5) and 100 rows, half is 0.25. The
    // left edge is 350000.25, the top edge 4100000.75 and the bottom edge 4100000.75 - 50 =
    // 4099950.75. Such binary fractions are exact in a double, which lets the info test compare
    // with plain equality.
    const double half = placement.resolution / 2;
    return {placement.x - half, placement.y + half - double(height) * placement.resolution, placement.resolution,
            placement.resolution, 0};
}

// Stops at the first word that is no number, so "none" gives an empty list.
std::vector<double> numbers(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

// Band planes as libtiff's RGBA reader gives them: gray repeated, the high
// byte of 16-bit samples, opaque.
std::vector<uint32_t> rgbaOf(const mg3encoder::BandPlanes& planes, const mg3encoder::PixelRect& rect, bool sixteenBit)
{
    // Pixels are gathered row by row from y0, and both ends of the rectangle belong to it: {0, 0,
    // 300, 202} gives 301 x 203 pixels. The coordinates index the planes directly, so a crop is
    // named by its place in the uncropped source.
    std::vector<uint32_t> pixels;
    for (int64_t y = rect.y0; y <= rect.y1; ++y)
        for (int64_t x = rect.x0; x <= rect.x1; ++x) {
            uint32_t rgb[3];
            for (size_t b = 0; b < 3; ++b) {
                // With fewer than three planes the first one serves red, green and blue alike.
                const int32_t v = planes[planes.size() >= 3 ? b : 0].at(uint32_t(x), uint32_t(y));
                // A 16-bit sample 0xABCD becomes 0xAB, so the low bytes of 16-bit images take no
                // part in the comparison.
                rgb[b] = uint32_t(sixteenBit ? v >> 8 : v) & 0xFF;
            }
            // Red lies in the lowest byte and alpha in the highest, the order of libtiff's packed
            // pixels. A gray sample of 200 gives 0xFFC8C8C8.
            pixels.push_back(rgb[0] | rgb[1] << 8 | rgb[2] << 16 | 0xFF000000u);
        }
    return pixels;
}

class LumoraMrSidTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(folder_.made()); }

    // Returns the path so that a call can stand inside a command line. It is not quoted there, so
    // names must be plain words. The ending matters too: lumora recognises these images only under
    // a name such as .sid.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        lumora_test::writeBytes(folder_.path(name), bytes);
        return folder_.path(name);
    }

    // lumora with the sanitizers reporting through an exit status of their
    // own, so that a crash never passes for a clean failure.
    HostRun lumora(const std::string& arguments) const
    {
        // The added setting comes last because a later option overrides an earlier one, while
        // options already in the environment stay in force. Without it AddressSanitizer would exit
        // with 1 by default, the same status the tests expect of a clean failure.
        return runHostCommand(
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " + kLumora + " " +
                arguments,
            folder_.path());
    }

    lumora_test::ScratchFolder folder_;
};

TEST_F(LumoraMrSidTest, InfoReportsTheSizeColourPixelTypeAndGeoReferenceWritten)
{
    // Coordinates ending in .5 with a pixel size of 0.5 keep the expected corner exact in binary.
    const Placement placed{350000.5, 4100000.5, 0.5};
    Mg3Request gray;
    gray.width = 150;
    gray.height = 100;
    gray.geoRecord = placed;
    // The metadata carries a different placement on purpose. The case expects the values of the
    // geo record, so it also checks that the record wins when both are present.
    gray.metadata = geoMetadata(Placement{1, 2, 3}, 32610);
    Mg3Request byMetadata = gray;
    byMetadata.geoRecord.reset();
    byMetadata.metadata = geoMetadata(placed, 32610);
    Mg3Request gray16 = gray;
    gray16.type = mg3encoder::SampleType::U16;
    Mg3Request rgb = gray;
    rgb.bands = 3;
    Mg3Request cropped = gray;
    // The bounds are inclusive: columns 10 to 99 and rows 6 to 69 make 90 x 64. Both sources of a
    // placement are cleared, so info has to answer "none".
    cropped.crop = mg3writer::CropBlock{10, 6, 99, 69, 0};
    cropped.geoRecord.reset();
    cropped.metadata.reset();
    const MosaicFixture mosaic = mosaicFixture();
    const Placement mosaicCorner{MosaicFixture::OriginX, MosaicFixture::OriginY, MosaicFixture::Resolution};

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
        const char* colorType;
        const char* pixelType;
        const char* bitsUsed;
        std::optional<Placement> placement;
    } cases[] = {
        {"gray.sid", mg3Fixture(gray).file, 150, 100, "GrayModel", "Gray", "8", placed},
        {"metadata.sid", mg3Fixture(byMetadata).file, 150, 100, "GrayModel", "Gray", "8", placed},
        {"gray16.sid", mg3Fixture(gray16).file, 150, 100, "UnknownModel", "Data16", "16", placed},
        {"rgb.sid", mg3Fixture(rgb).file, 150, 100, "RgbModel", "Rgba", "24", placed},
        {"cropped.sid", mg3Fixture(cropped).file, 90, 64, "GrayModel", "Gray", "8", std::nullopt},
        {"mg2.sid", mg2Fixture(80, 60, mg2writer::ColourModel::RGB, placed).bytes, 80, 60, "RgbModel", "Rgba", "24",
         placed},
        {"mosaic.sid", mosaic.file, 128, 96, "GrayModel", "Gray", "8", mosaicCorner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun info = lumora("info " + file(c.name, c.bytes));
        // Stops the test here, since the at() calls below need the keys of a successful run.
        ASSERT_EQ(info.status, 0) << info.err;
        const auto values = keys(info.out);
        EXPECT_EQ(values.at("format"), "MrSid");
        EXPECT_EQ(values.at("width"), std::to_string(c.width));
        EXPECT_EQ(values.at("height"), std::to_string(c.height));
        EXPECT_EQ(values.at("color-type"), c.colorType);
        EXPECT_EQ(values.at("pixel-type"), c.pixelType);
        EXPECT_EQ(values.at("bits-used"), c.bitsUsed);
        // Exact equality also requires info to print enough digits for each double to be read back
        // unchanged.
        if (c.placement)
            EXPECT_EQ(numbers(values.at("georeference")), georeferenceOf(*c.placement, c.height));
        else
            EXPECT_EQ(values.at("georeference"), "none");
    }
}

TEST_F(LumoraMrSidTest, TiledCopiesOfLosslessImagesEqualTheWritersSource)
{
    // 301 x 203 is no multiple of the 64-pixel tiles: 301 = 4 * 64 + 45 and 203 = 3 * 64 + 11. The
    // last column and the last row of tiles are therefore only partly filled.
    Mg3Request gray;
    gray.width = 301;
    gray.height = 203;
    gray.levels = 3;
    Mg3Request rgb16 = gray;
    rgb16.bands = 3;
    rgb16.type = mg3encoder::SampleType::U16;
    Mg3Request rgb = gray;
    rgb.bands = 3;
    Mg3Request cropped = gray;
    // The crop of columns 17 to 250 and rows 9 to 180 gives a copy of 234 x 172. The same numbers
    // stand in the rectangle of its case below, which picks the expected pixels out of the
    // uncropped source.
    cropped.crop = mg3writer::CropBlock{17, 9, 250, 180, 0};
    const struct {
        const char* name;
        Mg3Request request;
        mg3encoder::PixelRect rect;
    } cases[] = {
        {"gray.sid", gray, {0, 0, 300, 202}},
        {"rgb.sid", rgb, {0, 0, 300, 202}},
        {"rgb16.sid", rgb16, {0, 0, 300, 202}},
        {"cropped.sid", cropped, {17, 9, 250, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mg3Fixture fixture = mg3Fixture(c.request);
        const std::string copy = folder_.path("copy.tif");
        const HostRun tiled = lumora("tiled " + file(c.name, fixture.file) + " " + copy + " --tile 64 64");
        ASSERT_EQ(tiled.status, 0) << tiled.err;
        uint32_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = lumora_test::rgbaPixels(copy, width, height);
        EXPECT_EQ(int64_t(width), c.rect.width());
        EXPECT_EQ(int64_t(height), c.rect.height());
        EXPECT_EQ(pixels, rgbaOf(fixture.image.source.bands, c.rect, c.request.type == mg3encoder::SampleType::U16));
    }
}

TEST_F(LumoraMrSidTest, CataloguesKeepSidFilesAndWriteTheirWorldFiles)
{
    Mg3Request request;
    // The placement is already the centre of the upper-left pixel, so the world file must repeat
    // it with no half-pixel shift.
    request.geoRecord = Placement{500000.5, 4200000.5, 1};
    const std::string sid = file("keep.sid", mg3Fixture(request).file);
    const std::string dir = folder_.path("catalog");
    std::filesystem::create_directory(dir);
    const HostRun r = lumora("catalog --dir " + dir + " " + sid);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto values = keys(r.out);
    // The entry names the original path, so the file is listed where it lies and not as a
    // converted copy.
    EXPECT_EQ(values.at("raster"), sid);
    // The next check opens the file this value names, so the test must stop when there is none.
    ASSERT_NE(values.at("worldfile"), "none");
    // Pixel size, rotations, then the upper-left pixel's centre.
    EXPECT_EQ(numbers(lumora_test::readText(values.at("worldfile"))),
              (std::vector<double>{1, 0, 0, -1, 500000.5, 4200000.5}));
    EXPECT_NE(lumora_test::readText(dir + "/config.xml").find("keep.sid"), std::string::npos);
}

TEST_F(LumoraMrSidTest, AMrSidFileOfAnotherNameIsNotExamined)
{
    // The bytes are those of a whole, readable image, so the refusal can come from the name alone.
    const std::vector<uint8_t> bytes = mg3Fixture(Mg3Request()).file;
    for (const char* name : {"image.img", "image"}) {
        SCOPED_TRACE(name);
        const HostRun info = lumora("info " + file(name, bytes));
        EXPECT_EQ(info.status, 1) << info.out;
        EXPECT_NE(info.err.find("not an image of a known format"), std::string::npos) << info.err;
    }
}

TEST_F(LumoraMrSidTest, DamagedFilesFailWithStatusOne)
{
    Mg3Request request;
    request.width = 160;
    request.height = 120;
    request.bands = 3;
    request.metadata = geoMetadata(Placement{1, 2, 1}, 4326);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> wholes = {
        {"mg3", mg3Fixture(request).file},
        {"mg2", mg2Fixture(120, 90, mg2writer::ColourModel::RGB, Placement{1, 2, 1}).bytes},
        {"mosaic", mosaicFixture(40, 30).file},
    };
    for (const auto& [name, bytes] : wholes) {
        // The cuts fall within the first 20 bytes, at a third and at two thirds, so that reading
        // breaks off at different depths of the file.
        for (size_t length : {size_t(20), bytes.size() / 3, bytes.size() * 2 / 3}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(length));
            const std::string cut =
                file("damaged.sid", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)));
            const HostRun r = lumora("tiled " + cut + " " + folder_.path("out.tif"));
            // Status 86 would be a sanitizer's exit. UndefinedBehaviorSanitizer may also print a
            // report and let the program go on, so the text is searched as well as the status.
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        }
        // Every 61st byte turned to its complement.
        std::vector<uint8_t> corrupt = bytes;
        // The first 40 bytes stay as written, so the file still begins like an image; then bytes
        // 40, 101, 162 and so on change. A complement always differs from its byte, so no step is
        // without effect.
        for (size_t at = 40; at < corrupt.size(); at += 61)
            corrupt[at] = uint8_t(~corrupt[at]);
        const HostRun r = lumora("tiled " + file("corrupt.sid", corrupt) + " " + folder_.path("out.tif"));
        // Success is allowed here because changed image data can still decode, only to other
        // pixels. The test asks for an orderly end, not for the damage to be noticed.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << name << ": " << r.status << " " << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
}

} // namespace
