// Known answers of the decoder on files of the independent test-side writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwView.h"
#include "facade/DebugOutput.h"
#include "tests/codecs/wavelet/ecw/EcwReadBack.h"
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"

using namespace EcwDecoderTest;
namespace writer = lumora_test::ecw;

namespace {

// Ties a temporary file to a scope: the constructor writes it and the destructor removes it, so an
// ASSERT that leaves the test early still cleans up. The object has to stay alive until the last
// read through path.
struct SavedFile {
    SavedFile(const std::string& name, const writer::EcwFile& file) : path(temporaryPath(name)) { file.save(path); }
    ~SavedFile() { std::remove(path.c_str()); }
    std::string path;
};

// A smooth picture with edges and noise, so that every sideband carries something.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint16_t bands, unsigned seed)
{
    // The fixed seed makes the engine repeat its sequence, but the standard leaves the mapping of
    // uniform_int_distribution to the library. The samples may therefore differ between standard
    // libraries, so expected values are computed from them and not stored.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-8, 8);
    std::vector<uint8_t> out(size_t(width) * height * bands);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t b = 0; b < bands; ++b) {
                // The sine product stays within 80 of 120 and the diagonal stripes add or take 25,
                // which gives 15 to 225. With the noise of up to 8 the range is 7 to 233, so the
                // clamp below does not flatten any area.
                const double base = 120 + 80 * std::sin(0.13 * x + 0.9 * b) * std::cos(0.05 * y + b) +
                                    ((x + y) % 37 < 18 ? 25 : -25);
                // Samples are interleaved by pixel: with three bands and a width of 100, band 2 of
                // pixel (4, 1) lies at (100 + 4) * 3 + 2 = 314. The cast to uint8_t drops the
                // fraction.
                out[(size_t(y) * width + x) * bands + b] = uint8_t(std::clamp(base + noise(random), 0.0, 255.0));
            }
    return out;
}

// Half an LL step, and per level half a step times the weight of the details in one sample.
double quantisationBound(const writer::EcwPyramid& pyramid, uint16_t band)
{
    // With bin sizes of 1, a rate of 16 and three levels the bound is 0.5 / 16 + 3 * 1.5 / 16 =
    // 0.3125. The floating-point factor comes first, so the division by the rate is not an integer
    // one.
    double bound = 0.5 * pyramid.levels[0].binSizes[band] / pyramid.rate;
    for (const auto& level : pyramid.levels)
        bound += 1.5 * level.binSizes[band] / pyramid.rate;
    return bound;
}

// Gives the list 0 to count - 1 in file order, so that read.bands[band] in the result is the band
// of the same number in the pyramid.
std::vector<uint32_t> allBands(uint16_t count)
{
    std::vector<uint32_t> bands(count);
    for (uint16_t b = 0; b < count; ++b)
        bands[b] = b;
    return bands;
}

uint8_t toByte(double value) { return uint8_t(std::nearbyint(std::clamp(value, 0.0, 255.0))); }

// One row of the table below. The rows are initialised by position, so a field added or moved here
// means a change to each of them.
struct Variant {
    const char* name;
    uint8_t version;
    uint8_t compressFormat;
    uint16_t bands;
    std::vector<uint8_t> encodings;
    uint8_t indexEncoding;
    uint16_t blockWidth, blockHeight;
    uint8_t levels;
    uint32_t width, height;
    uint16_t rate;
    uint32_t binSize;
};

// Most rows have image sizes that are no multiple of the block size, which leaves partial blocks
// at the right and bottom edges; "two by two" is far smaller than its single block. Rows with
// several encodings make the writer mix them within one file. Only the first row has compress
// format 1, which the full decode test treats apart.
const Variant kVariants[] = {
    {"huffman grey", 2, 1, 1, {2}, 1, 64, 64, 0, 150, 97, 1, 1},
    {"raw", 2, 3, 1, {1}, 1, 32, 16, 3, 121, 88, 16, 1},
    {"range bytes", 2, 3, 2, {3}, 1, 16, 32, 2, 90, 77, 4, 3},
    {"range deltas", 2, 3, 1, {4}, 3, 16, 16, 2, 64, 50, 8, 1},
    {"zeros and runs", 2, 3, 1, {5, 6}, 1, 24, 24, 3, 100, 61, 2, 5},
    {"every encoding in turn", 2, 3, 3, {1, 2, 3, 4, 5, 6}, 1, 16, 8, 3, 97, 83, 16, 2},
    {"huffman index", 2, 3, 2, {2, 6}, 2, 16, 16, 2, 70, 40, 4, 1},
    {"run-word index", 2, 3, 1, {3}, 6, 8, 8, 2, 40, 33, 1, 1},
    {"version 1", 1, 3, 1, {2}, 1, 32, 32, 2, 80, 60, 1, 4},
    {"five bands", 2, 3, 5, {2, 3}, 3, 32, 32, 3, 75, 70, 8, 1},
    {"one level", 2, 3, 1, {2}, 1, 64, 64, 1, 50, 40, 1, 2},
    {"seven levels", 2, 3, 1, {2}, 1, 4, 4, 7, 300, 257, 4, 1},
    {"two by two", 2, 3, 1, {1}, 1, 64, 64, 1, 2, 2, 1, 1},
};

// Width, height and bands are not copied because the source image carries them. Options without a
// field in Variant, such as strictEncodings, keep the writer's defaults.
writer::EcwWriterOptions optionsOf(const Variant& variant)
{
    writer::EcwWriterOptions options;
    options.version = variant.version;
    options.compressFormat = variant.compressFormat;
    options.encodings = variant.encodings;
    options.indexEncoding = variant.indexEncoding;
    options.blockWidth = variant.blockWidth;
    options.blockHeight = variant.blockHeight;
    options.levels = variant.levels;
    options.rate = variant.rate;
    options.binSize = variant.binSize;
    return options;
}

} // namespace

// Two separate checks: the decoder must agree closely with the writer's own synthesis of the
// quantised coefficients, and must lie within the quantisation error of the source picture. The
// first finds faults in decoding, the second a mistake that writer and decoder might share.
TEST(EcwWriterKnownAnswer, FullDecodesAreTheSynthesisOfThePyramidAndMatchTheSource)
{
    for (const Variant& variant : kVariants) {
        const std::vector<uint8_t> samples = picture(variant.width, variant.height, variant.bands, 31);
        const auto source = writer::EcwSourceImage::fromBytes(variant.width, variant.height, variant.bands, samples);
        const writer::EcwWriterOptions options = optionsOf(variant);
        // Analysis and encoding are separate calls here, where ecwWrite would do, because the
        // expected values come from the quantised pyramid and not from the samples.
        const writer::EcwPyramid pyramid = writer::ecwAnalyse(source, options);
        // The name is the same for each variant; the file goes at the end of the loop body, before
        // the next one is written.
        SavedFile file("variant.ecw", writer::ecwEncode(pyramid, options));
        const ReadBack<float> read =
            readFloats(file.path, allBands(variant.bands), wholeImage(variant.width, variant.height));
        ASSERT_EQ(read.status, 0) << variant.name;
        for (uint16_t band = 0; band < variant.bands; ++band) {
            // Passing the full number of levels asks for the picture at its original size. The
            // count comes from the pyramid and not from the variant, whose levels field is 0 in
            // the first row.
            const std::vector<float> expected = pyramid.reconstruct(band, pyramid.levels.size());
            const double bound = quantisationBound(pyramid, band);
            for (size_t i = 0; i < expected.size(); ++i) {
                // Grey files give 8-bit samples.
                const double wanted = variant.compressFormat == 1 ? toByte(expected[i]) : expected[i];
                // The tolerance grows with the value to allow for float arithmetic: 0.001 near 0
                // and about 0.2 at 200.
                ASSERT_NEAR(read.bands[band][i], wanted, 1e-3 * (1 + std::fabs(expected[i])))
                    << variant.name << " band " << band << " sample " << i;
                // The decoded bands are separate planes while the source is interleaved, hence the
                // two ways of indexing. The extra 0.5 covers the rounding to bytes of grey files.
                ASSERT_LE(std::fabs(read.bands[band][i] - samples[i * variant.bands + band]), bound + 0.5)
                    << variant.name << " band " << band << " sample " << i;
            }
        }
    }
}

// For an output reduced by a power of two, the decoder is expected to stop the synthesis one level
// above the output size and to pick samples from there, without averaging them.
TEST(EcwWriterKnownAnswer, ReducedSizesAreTheSmallerLevelsSampled)
{
    // Both sides divide by 16, so the divisions by the factors 4, 8 and 16 are exact.
    const uint32_t width = 256, height = 192;
    const auto source = writer::EcwSourceImage::fromBytes(width, height, 1, picture(width, height, 1, 4));
    writer::EcwWriterOptions options;
    options.compressFormat = 3;
    options.levels = 4;
    options.blockWidth = 32;
    options.blockHeight = 32;
    options.rate = 8;
    options.encodings = {2, 3, 6};
    const writer::EcwPyramid pyramid = writer::ecwAnalyse(source, options);
    SavedFile file("reduced.ecw", writer::ecwEncode(pyramid, options));
    // An output of a quarter decodes at half resolution and takes every second sample of it.
    for (uint32_t factor : {4u, 8u, 16u}) {
        // A pyramid of four levels gives 3 for a factor of 4, 2 for 8 and 1 for 16, which are
        // pictures 128, 64 and 32 samples wide. That is twice the output width in each case.
        const size_t level = pyramid.levels.size() - size_t(std::log2(factor)) + 1;
        const std::vector<float> decoded = pyramid.reconstruct(0, level);
        const uint32_t decodedWidth = width * 2 / factor;
        const ReadBack<float> read = readFloats(file.path, {0}, wholeImage(width, height, width / factor, height / factor));
        ASSERT_EQ(read.status, 0) << factor;
        // At a factor of 8 the output is 32 wide and the decoded level 64, so pixel (5, 3) is
        // compared with sample (10, 6), at index 6 * 64 + 10 = 394.
        for (uint32_t y = 0; y < height / factor; ++y)
            for (uint32_t x = 0; x < width / factor; ++x)
                ASSERT_NEAR(read.at(0, x, y, width / factor), decoded[size_t(2 * y) * decodedWidth + 2 * x], 1e-3)
                    << factor << ": " << x << "," << y;
    }
}

// A flat picture must come back exactly, whatever window is asked for: any mistake at block edges,
// image borders or in the resampling shows up as a value other than 201.
TEST(EcwWriterKnownAnswer, ConstantImagesStayConstantThroughEveryEncoding)
{
    for (uint8_t encoding = 1; encoding <= 6; ++encoding) {
        const uint32_t width = 133, height = 71;
        const auto source = writer::EcwSourceImage::fromBytes(width, height, 1, std::vector<uint8_t>(width * height, 201));
        writer::EcwWriterOptions options;
        options.encodings = {encoding};
        options.blockWidth = 16;
        options.blockHeight = 16;
        options.levels = 3;
        SavedFile file("flat.ecw", writer::ecwWrite(source, options));
        // The windows cover the whole image at full size, at a reduced size and as a single pixel,
        // and a region of 114 x 64 pixels reduced to 50 x 9. The last has different scales across
        // and down.
        for (const Window& window : {wholeImage(width, height), wholeImage(width, height, 33, 17),
                                     Window{7, 3, 120, 66, 50, 9}, wholeImage(width, height, 1, 1)}) {
            const ReadBack<uint8_t> read = readBytes(file.path, {0}, window);
            ASSERT_EQ(read.status, 0) << int(encoding);
            for (uint8_t v : read.bands[0])
                ASSERT_EQ(v, 201) << int(encoding);
        }
    }
}

TEST(EcwWriterKnownAnswer, ApproximationOnlyFilesInterpolateAndRoundHalfToEven)
{
    // Only the approximation of the smallest level is filled below; the detail sidebands stay
    // zero. The synthesis then does nothing but interpolate, which produces values between whole
    // numbers.
    writer::EcwPyramid pyramid = writer::EcwPyramid::zeros(77, 50, 1, 3);
    std::mt19937 random(12);
    for (int16_t& v : pyramid.levels[0].sidebands[0][0])
        v = int16_t(random() % 256);
    writer::EcwWriterOptions options;
    options.compressFormat = 1;
    // Repeats the level count given to EcwPyramid::zeros, because here the options do not come
    // from an analysis of a source.
    options.levels = 3;
    options.blockWidth = 8;
    options.blockHeight = 8;
    SavedFile file("interpolated.ecw", writer::ecwEncode(pyramid, options));
    const std::vector<float> expected = pyramid.reconstruct(0, 3);
    const ReadBack<uint8_t> read = readBytes(file.path, {0}, wholeImage(77, 50));
    ASSERT_EQ(read.status, 0);
    int halves = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Compared without a tolerance, as a tolerance of 1 would hide a different rounding of
        // halves.
        ASSERT_EQ(read.bands[0][i], toByte(expected[i])) << i;
        // The comparison adds 1 for a sample whose fraction is exactly one half. Without such
        // samples the test would pass with any rounding to nearest, which the check after the loop
        // rules out.
        halves += expected[i] - std::floor(expected[i]) == 0.5f;
    }
    EXPECT_GT(halves, 0) << "the image should hold samples halfway between two values";
}

TEST(EcwWriterKnownAnswer, YCbCrFilesGiveTheRgbOfTheStandard)
{
    const uint32_t width = 90, height = 64;
    const std::vector<uint8_t> rgb = picture(width, height, 3, 9);
    writer::EcwWriterOptions options;
    options.compressFormat = 2;
    // A high rate makes the quantisation step small enough for the comparison with the original
    // colours at the end.
    options.rate = 32;
    options.blockWidth = 32;
    options.blockHeight = 32;
    const auto source = writer::EcwSourceImage::fromBytes(width, height, 3, rgb);
    const writer::EcwPyramid pyramid = writer::ecwAnalyse(source, options);
    SavedFile file("colour.ecw", writer::ecwEncode(pyramid, options));
    const std::vector<float> y = pyramid.reconstruct(0, pyramid.levels.size());
    const std::vector<float> cb = pyramid.reconstruct(1, pyramid.levels.size());
    const std::vector<float> cr = pyramid.reconstruct(2, pyramid.levels.size());
    const ReadBack<uint8_t> bands = readBytes(file.path, {0, 1, 2}, wholeImage(width, height));
    // Starts at -1 so that a status that was not written cannot pass for success.
    int status = -1;
    const std::vector<uint8_t> packed = readPacked(file.path, {0, 1, 2}, wholeImage(width, height), EcwRGB, &status);
    ASSERT_EQ(bands.status, 0);
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < y.size(); ++i) {
        // ITU-T T.871, chroma centred on 0.
        const double expected[3] = {y[i] + 1.402 * cr[i], y[i] - 0.344136 * cb[i] - 0.714136 * cr[i],
                                    y[i] + 1.772 * cb[i]};
        // With y = 100, cb = 0 and cr = 50 the formula gives 170.1, 64.29 and 100, thus the bytes
        // 170, 64 and 100. The decoder may differ by 1 from the formula, but its packed and its
        // separate output must be identical.
        for (int c = 0; c < 3; ++c) {
            ASSERT_LE(std::abs(int(bands.bands[c][i]) - int(toByte(expected[c]))), 1) << i << " " << c;
            ASSERT_EQ(packed[3 * i + c], bands.bands[c][i]) << i << " " << c;
            // At this fine a step the colours come back as they went in.
            ASSERT_LE(std::abs(int(bands.bands[c][i]) - int(rgb[3 * i + c])), 1) << i << " " << c;
        }
    }
}

// Feeds the decoder truncated files, files with one changed byte, and a file with one bad block.
// The first two only have to end with a known status; the last must fail or succeed according to
// the window.
TEST(EcwWriterKnownAnswer, DamagedFilesGiveStatusesAndAnUnknownCodeFailsItsBlock)
{
    const uint32_t width = 80, height = 64;
    const auto source = writer::EcwSourceImage::fromBytes(width, height, 3, picture(width, height, 3, 5));
    writer::EcwWriterOptions options;
    options.compressFormat = 3;
    options.encodings = {1, 2, 3, 4, 5, 6};
    options.blockWidth = 16;
    options.blockHeight = 16;
    options.levels = 2;
    options.rate = 4;
    const writer::EcwFile good = writer::ecwWrite(source, options);
    const std::string path = temporaryPath("damaged.ecw");
    // Rewrites the same file for each attempt. The name passed to writeFile must stay the one path
    // was built from, because the read goes through path.
    auto decodeAll = [&](const std::vector<uint8_t>& bytes, const Window& window) {
        writeFile("damaged.ecw", bytes);
        return readBytes(path, {0, 1, 2}, window).status;
    };
    int logged = 0;
    // The sink counts messages without looking at their wording.
    const Lumora::DebugSink previous = Lumora::SetDebugSink([&logged](const std::string&) { ++logged; });
    // Success is among the accepted results because damage may fall where it changes nothing but
    // sample values, or where the window does not need the bytes. Pixels are not compared here.
    const std::vector<int> allowed = {0, 1, 42, 46, 55, 58, 59};
    auto isAllowed = [&](int status) { return std::find(allowed.begin(), allowed.end(), status) != allowed.end(); };
    // Starts with an empty file and stays below the full length, so the intact file is not among
    // the attempts.
    for (size_t length = 0; length < good.bytes.size(); length += 23) {
        const int status = decodeAll(std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + length),
                                     wholeImage(width, height));
        ASSERT_TRUE(isAllowed(status)) << length << ": " << status;
    }
    std::mt19937 random(77);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes = good.bytes;
        const size_t at = random() % bytes.size();
        // The mask lies between 1 and 255 and is thus not zero, so the byte does change.
        bytes[at] ^= uint8_t(1 + random() % 255);
        // Output sizes run from 40 x 32 to 79 x 63, below the image size on both axes, so a
        // failure cannot come from an output that is too large.
        const int status = decodeAll(bytes, wholeImage(width, height, 40 + trial % 40, 32 + trial % 32));
        ASSERT_TRUE(isAllowed(status)) << at << ": " << status;
    }
    // Sideband 0 of the last block of the largest level gets code 7: reads through that block fail, others not.
    std::vector<uint8_t> bytes = good.bytes;
    // The offset table has one entry more than there are blocks, the last being the end of the
    // data.
    const size_t blocks = good.layout.blockOffsets.size() - 1;
    // Three bands of three sidebands make nine parts, and a block starts with a four-byte entry
    // for each but one of them. The first sideband thus begins 4 * 8 = 32 bytes into the block.
    const size_t table = 4 * (3 * 3 - 1);
    bytes[good.layout.dataOffset + good.layout.blockOffsets[blocks - 1] + table] = 7;
    EXPECT_EQ(decodeAll(bytes, wholeImage(width, height)), 1);
    // The region covers pixels 0 to 20 on both axes, far from the bottom right corner that the
    // changed block belongs to.
    EXPECT_EQ(decodeAll(bytes, Window{0, 0, 20, 20, 21, 21}), 0);
    std::remove(path.c_str());
    Lumora::SetDebugSink(previous);
    EXPECT_GT(logged, 0) << "blocks that cannot be decoded are logged";
}

// Changes only how the block index is stored. The coefficients are the same in each file, so the
// decoded floats must be equal bit for bit in value, without a tolerance.
TEST(EcwWriterKnownAnswer, RawAndEncodedIndexesOfTheWriterAgree)
{
    const uint32_t width = 64, height = 48;
    const auto source = writer::EcwSourceImage::fromBytes(width, height, 2, picture(width, height, 2, 2));
    writer::EcwWriterOptions options;
    options.compressFormat = 3;
    options.blockWidth = 16;
    options.blockHeight = 16;
    options.levels = 2;
    options.strictEncodings = false;
    std::vector<std::vector<float>> reference;
    for (uint8_t index : {1, 2, 3, 6}) {
        options.indexEncoding = index;
        SavedFile file("index.ecw", writer::ecwWrite(source, options));
        const ReadBack<float> read = readFloats(file.path, {0, 1}, wholeImage(width, height));
        ASSERT_EQ(read.status, 0) << int(index);
        // The first file, with index encoding 1, sets the reference that the other three are held
        // to.
        if (reference.empty())
            reference = read.bands;
        EXPECT_EQ(read.bands, reference) << int(index);
    }
}
