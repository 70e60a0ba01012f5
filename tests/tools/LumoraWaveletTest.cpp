// lumora on JPEG 2000 files made by opj_compress and on ECW files of the
// test-side ECW writer: info, tiled copies read back with libtiff against
// opj_decompress and the ECW decoder, catalogues that keep ECW files, and
// damaged files that fail with exit status 1 and no sanitizer report.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/codecs/wavelet/ecw/EcwReadBack.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/ScratchFolder.h"

using namespace lumora_test;
using namespace lumora_test::jp2;
namespace writer = lumora_test::ecw;

namespace {

// Writes wavelet files, runs lumora on them in a scratch folder and compares the results with what
// other decoders make of the same files. Pictures from libtiff, the JPEG 2000 decoder and the ECW
// decoder are all brought to one layout, interleaved R, G, B bytes from the top row down, so that
// whole vectors can be compared. The lumora function returns the exit status with both output
// streams, and keys makes the text of info searchable. Tests that need the OpenJPEG or GDAL tools
// skip themselves or leave out those sources when the tools are missing.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// A status of -1 means that the command didn't exit by itself, for instance because a signal ended
// it.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs lumora with the sanitizers reporting through an exit status of their
// own, so that a crash never passes for a clean failure.
Result lumora(const std::string& arguments, const std::string& folder)
{
    // Standard error goes to a file so that it stays apart from the captured output. Each run in
    // the same folder overwrites it, which is why it is read back before returning.
    const std::string err = folder + "/stderr.txt";
    // The exit code is appended after the options already in the environment, so those stay in
    // force and the later setting decides the code. 86 differs from the 0 and 1 that the tests
    // accept.
    const std::string command =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " + kLumora + " " +
        arguments + " 2>" + err;
    Result result;
    int status = -1;
    result.out = commandText(command, &status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readText(err);
    return result;
}

// Splits each line at its first colon followed by a space, so "width: 210" gives the key "width"
// and the value "210", and later colons stay in the value. Lines without that separator are
// ignored, and a repeated key keeps its last value.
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

// A TIFF as R, G, B bytes a pixel (grey repeated), read with libtiff.
struct TiffPixels {
    // The sizes stay 0 and the bytes empty when the file can't be opened or read, so a comparison
    // of sizes fails before pixels are looked at.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

TiffPixels readTiff(const std::string& path)
{
    TiffPixels pixels;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return pixels;
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t(width) * height);
    // libtiff converts the tiles and the colour model itself and delivers one packed 32-bit value
    // a pixel. The top-left orientation is asked for because the plain call puts the bottom row
    // first, which would flip the picture against the references.
    if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        pixels.width = int(width);
        pixels.height = int(height);
        for (uint32_t abgr : raster)
            pixels.rgb.insert(pixels.rgb.end(),
                              {uint8_t(TIFFGetR(abgr)), uint8_t(TIFFGetG(abgr)), uint8_t(TIFFGetB(abgr))});
    }
    TIFFClose(tiff);
    return pixels;
}

// Planes as R, G, B bytes a pixel: grey repeated, a fourth component dropped.
std::vector<uint8_t> rgbOf(const Planes& planes)
{
    std::vector<uint8_t> rgb;
    // Planes are stored one component after another, while the result has the three bytes of a
    // pixel side by side, as TiffPixels has. With fewer than three components, all three bytes
    // come from component 0.
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x)
            for (int b = 0; b < 3; ++b)
                rgb.push_back(uint8_t(planes.eightBit(planes.components >= 3 ? b : 0, x, y)));
    return rgb;
}

std::vector<uint8_t> ecwPicture(uint32_t width, uint32_t height, uint16_t bands)
{
    // A fixed pattern, so each run encodes the same samples. Values stay between 0 and 250, and
    // the i / 97 term shifts the steps of 7: sample 1 is 7, and sample 97 is (679 + 1) % 251 =
    // 178.
    std::vector<uint8_t> samples(size_t(width) * height * bands);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t((i * 7 + i / 97) % 251);
    return samples;
}

// The reduction whose level (sides halved, rounded up) is the size or a
// pixel larger; -1 when none is.
int levelWithinAPixel(int width, int height, int w, int h)
{
    // Reduction 0, the full size, isn't tried. For a 515x386 picture and a wanted 128x96,
    // reduction 2 gives 129x97, one pixel more each way, so 2 is returned. For 154x115, reduction
    // 1 is far too large and reduction 2 already too small, so the result is -1.
    for (int r = 1; r < 8; ++r) {
        const int dw = reducedSize(width, r) - w, dh = reducedSize(height, r) - h;
        if (dw >= 0 && dw <= 1 && dh >= 0 && dh <= 1)
            return r;
    }
    return -1;
}

class LumoraWaveletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.made());
        folder_ = scratch_.path();
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string writeEcw(const std::string& name, uint32_t width, uint32_t height, uint16_t bands,
                         writer::EcwWriterOptions options = writer::EcwWriterOptions())
    {
        // The rate is set here whatever the caller passed. The options come by value, so the
        // caller's own object isn't changed and can be used for the next file.
        options.rate = 16;
        writer::ecwWrite(writer::EcwSourceImage::fromBytes(width, height, bands, ecwPicture(width, height, bands)),
                         options)
            .save(path(name));
        return path(name);
    }

    ScratchFolder scratch_;
    // The path of scratch_ as a string, filled in SetUp once the folder is known to exist; path()
    // and the command lines build on it.
    std::string folder_;
};

TEST_F(LumoraWaveletTest, TiledCopiesOfJpeg2000FilesEqualOpjDecompress)
{
    if (!haveOpenJpegTools())
        GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
    // The cases vary the container, component count, depth, tiling and lossy coding. Tiles of
    // 128x96 over 300x220 leave cut tiles in the last column and row.
    const struct {
        const char* name;
        int width, height, components, bits;
        const char* options;
    } cases[] = {
        {"grey.j2k", 260, 190, 1, 8, ""},
        {"rgb.jp2", 301, 203, 3, 8, ""},
        {"rgba.jp2", 200, 150, 4, 8, ""},
        {"grey16.jp2", 210, 170, 1, 16, ""},
        {"rgb-tiled.j2k", 300, 220, 3, 8, "-t 128,96"},
        {"rgb-lossy.jp2", 300, 220, 3, 8, "-I -r 12"},
        {"grey-tiled-lossy.jp2", 280, 200, 1, 8, "-t 64,64 -I -r 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        ASSERT_TRUE(opjCompress(testPattern(c.width, c.height, c.components, c.bits), folder_, file, c.options));
        // The reference is the decoded file and not the test pattern, so the comparison can be
        // exact for the lossy cases too.
        const Planes reference = opjDecompress(file, folder_, 0, c.width, c.height, c.components, c.bits, false);
        ASSERT_FALSE(reference.samples.empty());
        const std::string copy = path("copy.tif");
        const Result tiled = lumora("tiled " + file + " " + copy, folder_);
        ASSERT_EQ(tiled.status, 0) << tiled.err;
        const TiffPixels pixels = readTiff(copy);
        ASSERT_EQ(pixels.width, c.width);
        ASSERT_EQ(pixels.height, c.height);
        EXPECT_EQ(pixels.rgb, rgbOf(reference));
        const auto info = keys(lumora("info " + file, folder_).out);
        EXPECT_EQ(info.at("width"), std::to_string(c.width));
        // The expected value follows the component count alone: 8 also for the 16-bit grey file,
        // and 24 also for the file with four components.
        EXPECT_EQ(info.at("bits-used"), c.components == 1 ? "8" : "24");
        EXPECT_EQ(info.at("georeference"), "none");
    }
}

TEST_F(LumoraWaveletTest, InfoOfGdalsGeoreferencedJpeg2000FilesGivesGdalinfosCornerAndPixelSize)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) are not installed";
    // A binary PPM: a text header followed by 50 * 40 * 3 = 6000 sample bytes, where i * 7 wraps
    // round in the conversion to char.
    std::string ppm = "P6\n50 40\n255\n";
    for (int i = 0; i < 50 * 40 * 3; ++i)
        ppm += char(i * 7);
    writeBytes(path("picture.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
    // The corners are upper-left x and y, then lower-right x and y. The first case spans 500 by
    // 800 units over 50x40 pixels, so its pixels measure 10 by 20 and swapped axes would show; the
    // second has pixels of 0.005 degrees both ways.
    const struct {
        const char* srs;
        const char* corners;
        const char* options;
    } cases[] = {{"EPSG:32611", "500000 4600000 500500 4599200", "-co GeoJP2=YES -co GMLJP2=NO"},
                 {"EPSG:4326", "-117.5 34.25 -117.25 34.05", "-co GeoJP2=NO -co GMLJP2=YES"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.srs) + " " + c.options);
        const std::string tif = path("geo.tif"), jp2 = path("geo.jp2");
        commandOutput("gdal_translate -q -a_srs " + std::string(c.srs) + " -a_ullr " + c.corners + " " +
                      path("picture.ppm") + " " + tif);
        commandOutput("gdal_translate -q -of JP2OpenJPEG " + std::string(c.options) + " " + tif + " " + jp2);
        const std::string json = commandOutput("gdalinfo -json " + jp2);
        const std::vector<double> lowerLeft = gdalinfoNumbers(json, "lowerLeft", 2);
        const std::vector<double> transform = gdalinfoNumbers(json, "geoTransform", 6);
        ASSERT_EQ(lowerLeft.size(), 2u);
        ASSERT_EQ(transform.size(), 6u);
        const Result info = lumora("info " + jp2, folder_);
        ASSERT_EQ(info.status, 0) << info.err;
        // The georeference holds five numbers in this order: the x and y of the lower-left corner,
        // the pixel width and height, and the rotation.
        double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
        ASSERT_EQ(std::sscanf(keys(info.out).at("georeference").c_str(), "%lf %lf %lf %lf %lf", &x, &y, &sx, &sy,
                              &rotation),
                  5)
            << info.out;
        // A millionth of a pixel's width, so it scales with the units: 0.00001 for pixels of 10,
        // and 0.000000005 for pixels of 0.005 degrees.
        const double tolerance = transform[1] * 1e-6;
        EXPECT_NEAR(x, lowerLeft[0], tolerance);
        EXPECT_NEAR(y, lowerLeft[1], tolerance);
        EXPECT_NEAR(sx, transform[1], tolerance);
        // GDAL gives a negative row step when the rows run southwards, while info prints the pixel
        // height as a positive number.
        EXPECT_NEAR(sy, -transform[5], tolerance);
        EXPECT_NEAR(rotation, 0, 1e-9);
    }
}

// A thumbnail of a wavelet file takes the file's own reduced resolution: at
// the size of one of its levels, or a pixel less, it is the decoder's own
// reduced decode (a level a pixel larger loses its last column or row);
// otherwise it is a larger level resampled, within 2 grey levels of the
// full decode resampled, more than 4 pixels from the edges.
TEST_F(LumoraWaveletTest, ThumbnailsTakeTheFilesOwnLevelsAndStayCloseToTheResampledFullDecode)
{
    // Pictures as smooth as photographs are at a quarter of their size:
    // waves wider than the image over a gentle ramp.
    auto smooth = [](int width, int height) {
        // The waves add at most 35 either way to 90 and the ramp adds 0 to 60, so samples lie
        // between 55 and 185 and fit a byte without clipping. The index steps through whole
        // planes, one component after another.
        Planes p(width, height, 3, 8, false);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    p.samples[(size_t(c) * height + y) * width + x] =
                        int32_t(std::lround(90 + 35 * std::sin(5.0 * x / width + c) * std::cos(4.0 * y / height - c) +
                                            60.0 * (x + y) / (width + height)));
        return p;
    };
    struct Source {
        std::string name;
        int width, height;
        // The decoder's own output at a reduced size within a pixel of one
        // of its levels; nothing at any other size.
        std::function<std::vector<uint8_t>(int, int)> reduced;
    };
    std::vector<Source> sources;
    // 512x384 halves evenly, so a quarter of it is exactly a level. 515x386 has odd sides on the
    // way down, so its level is rounded up and ends up a pixel larger than the truncated thumbnail
    // size.
    for (int size : {512, 515}) {
        const int width = size, height = size * 3 / 4;
        const Planes picture = smooth(width, height);
        std::vector<uint8_t> interleaved;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < 3; ++b)
                    interleaved.push_back(uint8_t(picture.at(b, x, y)));
        const std::string ecw = path("smooth" + std::to_string(size) + ".ecw");
        writer::EcwWriterOptions options;
        options.rate = 16;
        writer::ecwWrite(writer::EcwSourceImage::fromBytes(uint32_t(width), uint32_t(height), 3, interleaved), options)
            .save(ecw);
        // The function is called after this loop has ended, so it captures the path and the sizes
        // by value. An empty result tells the caller that no level fits the asked size.
        sources.push_back({ecw, width, height, [=](int w, int h) {
                               if (levelWithinAPixel(width, height, w, h) < 0)
                                   return std::vector<uint8_t>();
                               int status = -1;
                               return EcwDecoderTest::readPacked(
                                   ecw, {0, 1, 2}, EcwDecoderTest::wholeImage(uint32_t(width), uint32_t(height), uint32_t(w), uint32_t(h)),
                                   EcwRGB, &status);
                           }});
        if (!haveOpenJpegTools())
            continue;
        // Each size gets an untiled and a tiled JPEG 2000 file, and the suffix keeps their names
        // apart, as all the files must still exist when the sources are compared below.
        for (const char* tiling : {"", "-t 128,128"}) {
            const std::string jp2 = path("smooth" + std::to_string(size) + (*tiling ? "-tiled" : "") + ".jp2");
            ASSERT_TRUE(opjCompress(picture, folder_, jp2, tiling));
            const std::string folder = folder_;
            sources.push_back({jp2, width, height, [=](int w, int h) {
                                   const int r = levelWithinAPixel(width, height, w, h);
                                   if (r < 0)
                                       return std::vector<uint8_t>();
                                   const int levelWidth = reducedSize(width, r);
                                   const std::vector<uint8_t> level = rgbOf(
                                       opjDecompress(jp2, folder, r, levelWidth, reducedSize(height, r), 3, 8, false));
                                   std::vector<uint8_t> cut;
                                   // Keeps the first w pixels of each of the first h rows. A
                                   // 129x97 level asked for at 128x96 thus loses its last column
                                   // and its last row.
                                   for (int y = 0; y < h; ++y)
                                       cut.insert(cut.end(), level.begin() + size_t(y) * levelWidth * 3,
                                                  level.begin() + (size_t(y) * levelWidth + w) * 3);
                                   return cut;
                               }});
        }
    }
    for (const Source& source : sources) {
        // The copy at full size is written anew for each source and serves below as the input of
        // the resampled comparison.
        const std::string full = path("full.tif");
        ASSERT_EQ(lumora("tiled " + source.name + " " + full, folder_).status, 0);
        // With these sizes, 0.25 finds a level in every source and is compared exactly, while 0.3
        // lies between two levels and takes the comparison with a tolerance.
        for (double factor : {0.25, 0.3}) {
            SCOPED_TRACE(source.name + " at " + std::to_string(factor));
            const Result made = lumora("thumbnail " + source.name + " " + path("thumb.tif") + " --factor " +
                                           std::to_string(factor),
                                       folder_);
            ASSERT_EQ(made.status, 0) << made.err;
            const TiffPixels thumbnail = readTiff(path("thumb.tif"));
            // Sizes are truncated, not rounded: 515 * 0.3 = 154.5 gives 154.
            const int width = int(source.width * factor), height = int(source.height * factor);
            ASSERT_EQ(thumbnail.width, width);
            ASSERT_EQ(thumbnail.height, height);
            const std::vector<uint8_t> reduced = source.reduced(width, height);
            if (!reduced.empty()) {
                EXPECT_EQ(thumbnail.rgb, reduced);
                continue;
            }
            // The TIFF copy goes through the same command with the same factor, so both pictures
            // have the same size and can be compared pixel by pixel.
            ASSERT_EQ(lumora("thumbnail " + full + " " + path("resampled.tif") + " --factor " + std::to_string(factor),
                             folder_)
                          .status,
                      0);
            const TiffPixels resampled = readTiff(path("resampled.tif"));
            // Only the largest difference is kept. Five pixels are left out along each side, and
            // the three bytes of a pixel are compared separately.
            int worst = 0;
            for (int y = 5; y < height - 5; ++y)
                for (int x = 5; x < width - 5; ++x)
                    for (int b = 0; b < 3; ++b) {
                        const size_t i = (size_t(y) * width + x) * 3 + b;
                        worst = std::max(worst, std::abs(int(thumbnail.rgb[i]) - int(resampled.rgb[i])));
                    }
            EXPECT_LE(worst, 2);
        }
    }
}

TEST_F(LumoraWaveletTest, EcwFilesReportTheirHeaderAndCopyTheDecodersLines)
{
    // The origin is the upper-left corner, and the negative y increment makes the rows run
    // downwards from it. Both passes of the loop below use these options unchanged.
    writer::EcwWriterOptions options;
    options.cellUnits = 1;
    options.cellIncrementX = 5;
    options.cellIncrementY = -5;
    options.originX = 600000;
    options.originY = 4200000;
    options.datum = "NAD83";
    options.projection = "NUTM12";
    for (uint16_t bands : {uint16_t(1), uint16_t(3)}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        const uint32_t width = 210, height = 130;
        const std::string file = writeEcw("image.ecw", width, height, bands, options);
        const Result info = lumora("info " + file, folder_);
        ASSERT_EQ(info.status, 0) << info.err;
        const auto values = keys(info.out);
        EXPECT_EQ(values.at("format"), "Ecw");
        EXPECT_EQ(values.at("width"), "210");
        EXPECT_EQ(values.at("height"), "130");
        EXPECT_EQ(values.at("bits-used"), bands == 1 ? "8" : "24");
        EXPECT_EQ(values.at("color-type"), bands == 1 ? "GrayModel" : "RgbModel");
        double x = 0, y = 0, sx = 0, sy = 0, rotation = 1;
        ASSERT_EQ(std::sscanf(values.at("georeference").c_str(), "%lf %lf %lf %lf %lf", &x, &y, &sx, &sy, &rotation),
                  5);
        EXPECT_DOUBLE_EQ(x, 600000);
        // info reports the lower-left corner, so the height is taken off the origin: 4200000 - 130
        // * 5 = 4199350. The increment of -5 comes out as a pixel height of 5.
        EXPECT_DOUBLE_EQ(y, 4200000 - 130 * 5.0);
        EXPECT_DOUBLE_EQ(sx, 5);
        EXPECT_DOUBLE_EQ(sy, 5);

        // Tiles of 64 over 210x130 make 4 columns and 3 rows. The last row of tiles holds just 2
        // picture rows, so the copy of partly filled tiles is covered too.
        const std::string copy = path("ecw.tif");
        const Result tiled = lumora("tiled " + file + " " + copy + " --tile 64 64", folder_);
        ASSERT_EQ(tiled.status, 0) << tiled.err;
        const TiffPixels pixels = readTiff(copy);
        std::vector<uint8_t> expected;
        // readTiff gives three equal bytes for a grey pixel, so the single band is repeated before
        // the comparison. The colour case asks the decoder for packed RGB, which already has that
        // layout.
        if (bands == 1) {
            const auto grey = EcwDecoderTest::readBytes(file, {0}, EcwDecoderTest::wholeImage(width, height));
            ASSERT_EQ(grey.status, 0);
            for (uint8_t v : grey.bands[0])
                expected.insert(expected.end(), {v, v, v});
        } else {
            int status = -1;
            expected =
                EcwDecoderTest::readPacked(file, {0, 1, 2}, EcwDecoderTest::wholeImage(width, height), EcwRGB, &status);
            ASSERT_EQ(status, 0);
        }
        EXPECT_EQ(pixels.rgb, expected);
    }
}

TEST_F(LumoraWaveletTest, CataloguesKeepEcwFilesWithoutAWorldFile)
{
    const std::string ecw = writeEcw("keep.ecw", 64, 48, 1);
    const std::string dir = path("catalog");
    std::filesystem::create_directory(dir);
    const Result r = lumora("catalog --dir " + dir + " " + ecw, folder_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // The count is checked first because the lines are then read by position, and exactly three
    // are expected for one raster.
    ASSERT_EQ(got.size(), 3u) << r.out;
    EXPECT_EQ(got[0], "raster: " + ecw);
    EXPECT_EQ(got[1], "worldfile: none");
    EXPECT_EQ(got[2], "config: " + dir + "/config.xml");
    // Besides the printed "none", no file with the matching .eww name may appear next to the
    // picture.
    EXPECT_FALSE(std::filesystem::exists(path("keep.eww")));
}

TEST_F(LumoraWaveletTest, DamagedFilesFailWithStatusOne)
{
    // Pairs of a file extension and the undamaged bytes. The ECW file is always there; the two
    // JPEG 2000 files join only when the OpenJPEG tools are installed.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> wholes;
    wholes.emplace_back("ecw", readBytes(writeEcw("whole.ecw", 160, 120, 3)));
    if (haveOpenJpegTools()) {
        for (const char* extension : {"jp2", "j2k"}) {
            const std::string file = path(std::string("whole.") + extension);
            ASSERT_TRUE(opjCompress(testPattern(160, 120, 3), folder_, file, "-t 64,64"));
            wholes.emplace_back(extension, readBytes(file));
        }
    }
    for (const auto& [extension, bytes] : wholes) {
        // Cuts at three depths: just 20 bytes left, a third of the file, and all but the last 30
        // bytes. Even the loss of so short an end has to be reported as a failure.
        for (size_t length : {size_t(20), bytes.size() / 3, bytes.size() - 30}) {
            SCOPED_TRACE(extension + " cut to " + std::to_string(length));
            const std::string file = path("damaged." + extension);
            writeBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)));
            const Result r = lumora("tiled " + file + " " + path("out.tif"), folder_);
            // Exactly 1 is asked for, so neither the sanitizers' 86 nor the -1 of a run ended by a
            // signal can pass.
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            // The undefined behaviour sanitizer can print its "runtime error" line and let the
            // program go on, so the exit status alone wouldn't show it.
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        }
        // Every 64th byte of the data turned to its complement.
        std::vector<uint8_t> corrupt = bytes;
        // The first 300 bytes stay as they were, then the bytes at 300, 364, 428 and so on are
        // inverted, for example 0x0F to 0xF0. The length of the file doesn't change, unlike in the
        // cuts above.
        for (size_t at = 300; at < corrupt.size(); at += 64)
            corrupt[at] = uint8_t(~corrupt[at]);
        const std::string file = path("corrupt." + extension);
        writeBytes(file, corrupt);
        const Result r = lumora("tiled " + file + " " + path("out.tif"), folder_);
        // Changed bytes may still decode to some picture, so success and an ordinary failure are
        // both accepted here; other statuses are not.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << extension << ": " << r.status << " " << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
}

} // namespace
