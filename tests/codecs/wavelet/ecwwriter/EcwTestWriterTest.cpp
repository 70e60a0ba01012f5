/*
 * Images made in memory, or pyramids filled by hand, go through the writer, and the resulting
 * bytes are read back by the reference decoder. Coefficients must match ecwAnalyse exactly,
 * because writing them loses nothing. Samples are lossy, so after reconstruct they are compared
 * with the source within the error that quantisation allows. Other tests look at raw header bytes,
 * block lengths and the layout the writer reports, or expect exceptions for refused input. The
 * tests share helper functions but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwReferenceDecoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"

namespace lumora_test::ecw {
namespace {

// A smooth picture with an edge and some noise, so that every sideband carries something.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint16_t bands, unsigned seed = 1) {
    // The seed is fixed, so repeated calls with equal arguments give the same picture. A test can
    // therefore call this twice, once for the source and once for the expected values.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    // Widening width before the multiplication makes the whole product size_t instead of 32 bits.
    std::vector<uint8_t> out(size_t(width) * height * bands);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t b = 0; b < bands; ++b) {
                // The phase 0.7 * b makes the bands differ, so a mix-up of bands shows up as wrong
                // samples. The jump at half the width is 60 grey levels. With the noise added,
                // values stay between 128 - 90 - 30 - 6 = 2 and 128 + 90 + 30 + 6 = 254, so the
                // clamp does not flatten the picture.
                const double base = 128 + 90 * std::sin(0.11 * x + 0.7 * b) * std::cos(0.07 * y) +
                                    (x > width / 2 ? 30 : -30);
                out[(size_t(y) * width + x) * bands + b] = uint8_t(std::clamp(base + noise(rng), 0.0, 255.0));
            }
    return out;
}

// The largest error quantisation can cause after the synthesis: half a step of the LL, and per level half a step
// times the weight of the details in one output sample (3).
double quantisationBound(const EcwPyramid& p, uint16_t band) {
    // The bin sizes are integers, so the factor 0.5 has to come first to make the division by rate
    // a floating-point one. With bin size 1, rate 1 and two levels the sum is 0.5 + 2 * 1.5 = 3.5.
    double bound = 0.5 * p.levels[0].binSizes[band] / p.rate;
    for (const auto& level : p.levels)
        bound += 1.5 * level.binSizes[band] / p.rate;
    // The small extra leaves room for float rounding in the synthesis.
    return bound + 1e-2;
}

// An ASSERT that fails here leaves only this function, and the calling test goes on. Sizes and
// level counts are asserted before the loops because the loops index both pyramids with the counts
// of a. Sideband 0 is compared at level 0 only, as the higher levels get their low band from the
// level below.
void expectSamePyramid(const EcwPyramid& a, const EcwPyramid& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.bands, b.bands);
    ASSERT_EQ(a.rate, b.rate);
    ASSERT_EQ(a.levels.size(), b.levels.size());
    for (size_t k = 0; k < a.levels.size(); ++k) {
        EXPECT_EQ(a.levels[k].width, b.levels[k].width);
        EXPECT_EQ(a.levels[k].height, b.levels[k].height);
        EXPECT_EQ(a.levels[k].binSizes, b.levels[k].binSizes);
        for (uint16_t band = 0; band < a.bands; ++band)
            for (int s = k == 0 ? 0 : 1; s < 4; ++s)
                ASSERT_EQ(a.levels[k].sidebands[band][s], b.levels[k].sidebands[band][s])
                    << "level " << k << " band " << band << " sideband " << s;
    }
}

TEST(EcwWriterFile, DefaultVersionTwoGreyFileHasTheHeaderAndDecodes) {
    const uint32_t width = 150, height = 97;
    const auto source = EcwSourceImage::fromBytes(width, height, 1, picture(width, height, 1));
    const EcwWriterOptions options;
    const EcwFile file = ecwWrite(source, options);
    const auto& b = file.bytes;
    ASSERT_GT(b.size(), 89u);
    EXPECT_EQ(b[0], 0x65);
    EXPECT_EQ(b[1], 2);     // version
    EXPECT_EQ(b[2], 1);     // format byte
    EXPECT_EQ(b[3], 1);     // grey
    EXPECT_EQ(b[4], 2);     // 150 x 97 -> 75 x 49 -> 38 x 25: level 0 fits a 64 x 64 block
    EXPECT_EQ(b[5], 4);
    // Sizes are stored high byte first, so they are put together by shifts, which works on a
    // machine of either byte order.
    EXPECT_EQ((b[6] << 24 | b[7] << 16 | b[8] << 8 | b[9]), 150);
    EXPECT_EQ((b[10] << 24 | b[11] << 16 | b[12] << 8 | b[13]), 97);
    EXPECT_EQ(file.layout.levelRecordsOffset, 89u);

    const auto parsed = reference::readFile(b);
    EXPECT_EQ(parsed.datum, "RAW");
    EXPECT_EQ(parsed.projection, "RAW");
    EXPECT_EQ(parsed.indexEncoding, 1);
    // Both lists count from the start of the block data and include the entry one past the last
    // block.
    EXPECT_EQ(parsed.index, file.layout.blockOffsets);
    EXPECT_EQ(parsed.pyramid.levels[0].width, 38u);
    EXPECT_EQ(parsed.pyramid.levels[1].height, 49u);
    expectSamePyramid(parsed.pyramid, ecwAnalyse(source, options));
    EXPECT_EQ(parsed.sidebandsByEncoding[2], file.layout.sidebandsByEncoding[2]);
    // Level 1 is 75 x 49, which needs two columns of 64 and one row. Its blocks carry three
    // sidebands each because only level 0 stores an LL, so the total is 4 + 6 = 10.
    EXPECT_EQ(file.layout.sidebandsByEncoding[2], 4u + 3 * 2); // level 0 one block, level 1 two blocks

    // A level number equal to the count of stored levels asks for the full-size image; smaller
    // numbers give the size of that stored level.
    const auto image = parsed.pyramid.reconstruct(0, 2);
    const double bound = quantisationBound(parsed.pyramid, 0);
    for (uint32_t i = 0; i < width * height; ++i)
        ASSERT_NEAR(image[i], source.sample(0, i % width, i / width), bound) << i;
}

TEST(EcwWriterFile, ThreeBandFileIsYcbcrByDefault) {
    const uint32_t width = 70, height = 66;
    const auto rgb = picture(width, height, 3);
    const auto source = EcwSourceImage::fromBytes(width, height, 3, rgb);
    EcwWriterOptions options;
    // One level is enough here, since 70 x 66 halves to 35 x 33. A step of 1/8 then bounds each
    // band's error at 0.5/8 + 1.5/8 = 0.25. The transform back to blue can enlarge that to 0.25 *
    // (1 + 1.772), about 0.69, which still fits the tolerance of 1.0 below.
    options.rate = 8;
    const EcwFile file = ecwWrite(source, options);
    EXPECT_EQ(file.bytes[3], 2);
    const auto parsed = reference::readFile(file.bytes);
    expectSamePyramid(parsed.pyramid, ecwAnalyse(source, options));
    const size_t top = parsed.pyramid.levels.size();
    const auto y = parsed.pyramid.reconstruct(0, top), cb = parsed.pyramid.reconstruct(1, top),
               cr = parsed.pyramid.reconstruct(2, top);
    for (size_t i = 0; i < y.size(); ++i) {
        // The decoder's colour transform.
        const double r = y[i] + 1.402 * cr[i], g = y[i] - 0.34414 * cb[i] - 0.71414 * cr[i], bl = y[i] + 1.772 * cb[i];
        ASSERT_NEAR(r, rgb[3 * i], 1.0) << i;
        ASSERT_NEAR(g, rgb[3 * i + 1], 1.0) << i;
        ASSERT_NEAR(bl, rgb[3 * i + 2], 1.0) << i;
    }
}

struct Variant {
    const char* name;
    uint16_t bands;
    uint32_t width, height;
    EcwWriterOptions options;
};

// Starts from the default options, so a variant spells out only what it changes.
EcwWriterOptions with(std::function<void(EcwWriterOptions&)> set) {
    EcwWriterOptions o;
    set(o);
    return o;
}

std::vector<Variant> variants() {
    std::vector<Variant> v;
    // Blocks of 10 x 7 do not divide the level sizes, so each encoding also meets partial blocks:
    // the 23 x 19 level ends in a column 3 wide and a row 5 high. Sidebands an encoding cannot
    // hold are written raw, because strictEncodings stays false.
    for (uint8_t e = 1; e <= 6; ++e)
        v.push_back({"encoding", 2, 45, 38, with([e](EcwWriterOptions& o) {
                         o.encodings = {e};
                         o.blockWidth = 10;
                         o.blockHeight = 7;
                         o.compressFormat = 3;
                     })});
    // A block above level 0 has 3 bands * 3 sidebands = 9 sidebands. That is not a multiple of
    // six, so the turn shifts by three from one block to the next and a given sideband does not
    // keep the same encoding.
    v.push_back({"all encodings in turn", 3, 61, 40, with([](EcwWriterOptions& o) {
                     o.encodings = {1, 2, 3, 4, 5, 6};
                     o.blockWidth = 9;
                     o.blockHeight = 9;
                     o.compressFormat = 3;
                 })});
    v.push_back({"version 1", 1, 33, 20, with([](EcwWriterOptions& o) { o.version = 1; })});
    v.push_back({"version 1 YCbCr", 3, 33, 20, with([](EcwWriterOptions& o) {
                     o.version = 1;
                     o.rate = 4;
                 })});
    v.push_back({"five bands", 5, 20, 31, with([](EcwWriterOptions& o) {
                     o.blockWidth = 4;
                     o.blockHeight = 16;
                     o.levels = 3;
                 })});
    // Only the first three bands are converted, so the fourth must come back as it was given.
    v.push_back({"four band YCbCr", 4, 24, 24, with([](EcwWriterOptions& o) { o.compressFormat = 2; })});
    v.push_back({"grey with two bands", 2, 24, 18, with([](EcwWriterOptions& o) { o.compressFormat = 1; })});
    v.push_back({"one level", 1, 12, 9, with([](EcwWriterOptions& o) { o.levels = 1; })});
    // Halving rounds up, so a size of 1 stays 1: the width goes 40, 20, 10, 5, 3, 2, 1, 1. The two
    // lowest levels are both 1 x 1.
    v.push_back({"many levels", 1, 40, 6, with([](EcwWriterOptions& o) {
                     o.levels = 7;
                     o.blockWidth = 3;
                     o.blockHeight = 2;
                 })});
    v.push_back({"smallest image", 1, 2, 2, with([](EcwWriterOptions&) {})});
    // Level and band must both pick the right entry here. For band 0 the steps are 0.3, 1 and 4,
    // which makes the bound 0.15 + 1.5 * 5.3 = 8.1.
    v.push_back({"per level bin sizes", 2, 50, 50, with([](EcwWriterOptions& o) {
                     o.levels = 3;
                     o.rate = 10;
                     o.binSizes = {{3, 5}, {10, 1}, {40, 7}};
                     o.compressFormat = 3;
                 })});
    // Starts at 2 because the variants above already use the raw index. An encoding that cannot
    // hold this index gives a raw one instead of an exception.
    for (uint8_t e = 2; e <= 6; ++e)
        v.push_back({"encoded index", 1, 90, 90, with([e](EcwWriterOptions& o) {
                         o.indexEncoding = e;
                         o.blockWidth = 8;
                         o.blockHeight = 8;
                     })});
    return v;
}

TEST(EcwWriterFile, EveryOptionMakesAFileTheReferenceDecodes) {
    for (const auto& variant : variants()) {
        SCOPED_TRACE(variant.name);
        const auto source = EcwSourceImage::fromBytes(variant.width, variant.height, variant.bands,
                                                      picture(variant.width, variant.height, variant.bands));
        const EcwFile file = ecwWrite(source, variant.options);
        const auto parsed = reference::readFile(file.bytes);
        const EcwPyramid expected = ecwAnalyse(source, variant.options);
        expectSamePyramid(parsed.pyramid, expected);
        EXPECT_EQ(parsed.version, variant.options.version);
        EXPECT_EQ(parsed.index, file.layout.blockOffsets);
        // Compared with the layout and not with the option, since the writer may have fallen back
        // to the raw index.
        EXPECT_EQ(parsed.indexEncoding, file.layout.indexEncoding);
        for (int e = 1; e <= 6; ++e)
            EXPECT_EQ(parsed.sidebandsByEncoding[e], file.layout.sidebandsByEncoding[e]) << e;
        EXPECT_EQ(ecwEncode(expected, variant.options).bytes, file.bytes) << "both ways of writing agree";
        // The format is taken from the parsed file because option 0 lets the writer choose. Bands
        // 0 to 2 of a converted file hold Y, Cb and Cr, which cannot be compared with R, G and B,
        // so the loop starts at band 3. For a three-band colour file it does not run at all, and
        // only the coefficients are checked.
        const bool colour = parsed.compressFormat == 2 && variant.options.rgbToYcbcr;
        for (uint16_t band = colour ? 3 : 0; band < variant.bands; ++band) {
            const auto image = parsed.pyramid.reconstruct(band, parsed.pyramid.levels.size());
            const double bound = quantisationBound(parsed.pyramid, band);
            for (size_t i = 0; i < image.size(); ++i)
                ASSERT_NEAR(image[i], source.sample(band, uint32_t(i % variant.width), uint32_t(i / variant.width)),
                            bound) << "band " << band << " sample " << i;
        }
    }
}

TEST(EcwWriterFile, EncodingsInTurnUseEverySixAndFallBackOnlyWhereTheyCannot) {
    const uint32_t width = 61, height = 40;
    const auto source = EcwSourceImage::fromBytes(width, height, 3, picture(width, height, 3));
    EcwWriterOptions options;
    options.encodings = {1, 2, 3, 4, 6};
    options.blockWidth = 9;
    options.blockHeight = 9;
    options.compressFormat = 3;
    const auto counts = ecwWrite(source, options).layout.sidebandsByEncoding;
    // Only a minimum is required, because fallbacks to raw move some sidebands to the count of
    // encoding 1.
    for (int e : {1, 2, 3, 4, 6})
        EXPECT_GT(counts[e], 0u) << e;
    // Encoding 5 was left out of the list, so the writer must not pick it by itself, even for a
    // sideband of zeros.
    EXPECT_EQ(counts[5], 0u);
    options.strictEncodings = true;
    options.encodings = {5};
    EXPECT_THROW(ecwWrite(source, options), std::invalid_argument) << "a non-zero sideband cannot be encoding 5";
}

TEST(EcwWriterFile, EncodedIndexIsNoLongerThanTheRawOne) {
    const auto source = EcwSourceImage::fromBytes(90, 90, 1, picture(90, 90, 1));
    EcwWriterOptions options;
    options.blockWidth = 8;
    options.blockHeight = 8;
    // Strict mode makes a silent fallback impossible, so each pass really tests the index encoding
    // it names. It covers the sidebands as well, which the default encoding 2 must therefore hold.
    options.strictEncodings = true;
    for (uint8_t e : {2, 3, 6}) {
        options.indexEncoding = e;
        const auto file = ecwWrite(source, options);
        EXPECT_EQ(file.layout.indexEncoding, e);
        // The levels are 6, 12, 23 and 45 samples square, giving 1 + 4 + 9 + 36 = 50 blocks and 51
        // offsets. The raw index is thus 51 * 8 + 1 = 409 bytes, and these encodings must be
        // shorter than that.
        EXPECT_LT(file.layout.indexLength, file.layout.blockOffsets.size() * 8 + 1);
        EXPECT_EQ(reference::readFile(file.bytes).index, file.layout.blockOffsets);
    }
    // Deltas of the index words are too large here; a tiny file's index holds them.
    options.indexEncoding = 4;
    EXPECT_THROW(ecwWrite(source, options), std::invalid_argument);
    // One block gives an index of just two offsets. The options stay strict with index encoding 4,
    // so success here means that encoding was really used.
    const auto tiny = EcwSourceImage::fromBytes(2, 2, 1, {9, 9, 9, 9});
    const auto file = ecwWrite(tiny, options);
    EXPECT_EQ(file.layout.indexEncoding, 4);
    EXPECT_EQ(reference::readFile(file.bytes).index, file.layout.blockOffsets);
}

TEST(EcwWriterFile, PartialEdgeBlocksAreNarrowerAndShorter) {
    // Level 0 of a 23 x 12 image with one level is 12 x 6; blocks of 5 x 4 leave columns of 2 and rows of 2.
    const auto source = EcwSourceImage::fromBytes(23, 12, 1, picture(23, 12, 1));
    EcwWriterOptions options;
    options.levels = 1;
    options.blockWidth = 5;
    options.blockHeight = 4;
    options.encodings = {1};
    const auto file = ecwWrite(source, options);
    // Columns are 5, 5 and 2 wide and rows 4 and 2 high, which makes six blocks and one closing
    // offset.
    ASSERT_EQ(file.layout.blockOffsets.size(), 3u * 2 + 1);
    // A raw block: three offsets, then four sidebands of one encoding byte and w x h values.
    auto blockLength = [&](int k) { return file.layout.blockOffsets[k + 1] - file.layout.blockOffsets[k]; };
    // Blocks run row by row, so 0 is a full block, 2 ends the first row and 5 is the corner. With
    // two bytes per value their lengths are 12 + 4 * 41 = 176, 12 + 4 * 17 = 80 and 12 + 4 * 9 =
    // 48.
    EXPECT_EQ(blockLength(0), 12u + 4 * (1 + 2 * 5 * 4));
    EXPECT_EQ(blockLength(2), 12u + 4 * (1 + 2 * 2 * 4));
    EXPECT_EQ(blockLength(5), 12u + 4 * (1 + 2 * 2 * 2));
}

TEST(EcwWriterFile, FineStepsGiveTheSourceBackExactly) {
    const uint32_t width = 77, height = 51;
    const auto source = EcwSourceImage::fromBytes(width, height, 2, picture(width, height, 2, 4));
    EcwWriterOptions options;
    options.compressFormat = 3;
    // With three levels (39 x 26, 20 x 13, 10 x 7) the error is at most 0.5/64 + 3 * 1.5/64, about
    // 0.08. That is well below 0.5, so rounding to the nearest integer must return the source
    // sample.
    options.rate = 64;
    options.blockWidth = 16;
    options.blockHeight = 16;
    const auto parsed = reference::readFile(ecwWrite(source, options).bytes);
    for (uint16_t band = 0; band < 2; ++band) {
        const auto image = parsed.pyramid.reconstruct(band, parsed.pyramid.levels.size());
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_EQ(std::nearbyint(image[i]), source.sample(band, uint32_t(i % width), uint32_t(i / width))) << i;
    }
}

TEST(EcwWriterFile, WiderSamplesKeepTheirRange) {
    const uint32_t width = 30, height = 20;
    std::vector<uint16_t> wide(width * height);
    std::vector<float> floats(width * height);
    for (size_t i = 0; i < wide.size(); ++i) {
        // The last index is 599, so the values fall from 60000 to 1897 without wrapping. The float
        // ramp runs from -1000 to 946.75 and so covers negative samples and fractions.
        wide[i] = uint16_t(60000 - 97 * i);
        floats[i] = float(-1000.0 + 3.25 * i);
    }
    EcwWriterOptions options;
    options.compressFormat = 3;
    // A step of 8 brings the largest sample, 60000, down to 7500, which fits a signed 16-bit
    // coefficient. At step 1 it would exceed 32767, which the end of this test relies on.
    options.binSize = 8;
    for (const auto& source :
         {EcwSourceImage::fromUInt16(width, height, 1, wide), EcwSourceImage::fromFloat(width, height, 1, floats)}) {
        const auto parsed = reference::readFile(ecwWrite(source, options).bytes);
        const auto image = parsed.pyramid.reconstruct(0, parsed.pyramid.levels.size());
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_NEAR(image[i], source.sample(0, uint32_t(i % width), uint32_t(i / width)),
                        quantisationBound(parsed.pyramid, 0)) << i;
    }
    options.binSize = 1;
    EXPECT_THROW(ecwWrite(EcwSourceImage::fromUInt16(width, height, 1, wide), options), std::range_error)
        << "16-bit samples at step 1 overflow a coefficient";
}

TEST(EcwWriterFile, GeoFieldsAreStoredAsTheHeaderCarriesThem) {
    EcwWriterOptions options;
    options.compressionRatio = 12;
    options.cellUnits = 2;
    options.cellIncrementX = 0.25;
    options.cellIncrementY = -0.5;
    options.originX = 512000.5;
    options.originY = -42.125;
    options.datum = "WGS84";
    options.projection = "ABCDEFGHIJKLMNOP"; // 16 characters, no terminator
    const auto file = ecwWrite(EcwSourceImage::fromBytes(4, 4, 1, std::vector<uint8_t>(16, 5)), options);
    const auto& b = file.bytes;
    // The ratio is stored high byte first, unlike the doubles further on.
    EXPECT_EQ(b[22] << 8 | b[23], 12);
    EXPECT_EQ(b[24], 2);
    double x = 0;
    std::memcpy(&x, &b[41], 8); // little-endian on this machine, as stored
    EXPECT_EQ(x, 512000.5);
    // The explicit length keeps the zero byte in the expected string, so the terminator after the
    // name is checked too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[57]), 6), std::string("WGS84\0", 6));
    // The two text fields take 16 bytes each, from 57 and from 73, and end at 89 where the level
    // records begin.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[73]), 16), "ABCDEFGHIJKLMNOP");
    const auto parsed = reference::readFile(b);
    EXPECT_EQ(parsed.cellIncrementX, 0.25);
    EXPECT_EQ(parsed.cellIncrementY, -0.5);
    EXPECT_EQ(parsed.originY, -42.125);
    EXPECT_EQ(parsed.datum, "WGS84");
    // The file holds all 16 characters, but the reference decoder returns 15 of them, so the final
    // P is absent here.
    EXPECT_EQ(parsed.projection, "ABCDEFGHIJKLMNO");
    // One character more than the field can hold must be refused, not cut short.
    options.datum = std::string(17, 'x');
    EXPECT_THROW(ecwWrite(EcwSourceImage::fromBytes(4, 4, 1, std::vector<uint8_t>(16, 5)), options),
                 std::invalid_argument);
}

TEST(EcwWriterFile, VersionOneHasNoExtension) {
    EcwWriterOptions options;
    options.version = 1;
    // 9 / 2 is 4.5, which makes the truncation to 4 visible below. Version 1 stores no ratio, so
    // the parsed value has to be derived from these two.
    options.binSize = 9;
    options.rate = 2;
    const auto file = ecwWrite(EcwSourceImage::fromBytes(10, 10, 1, std::vector<uint8_t>(100, 1)), options);
    EXPECT_EQ(file.layout.levelRecordsOffset, 22u);
    EXPECT_EQ(file.bytes[22], 0); // first level record
    const auto parsed = reference::readFile(file.bytes);
    EXPECT_EQ(parsed.compressionRatio, 4); // bin size over rate, truncated
    EXPECT_EQ(parsed.datum, "RAW");
    EXPECT_EQ(parsed.cellIncrementX, 1.0);
}

// Expected values are worked out by hand here, so a mistake shared by ecwAnalyse and reconstruct
// could not hide. With all details zero, the synthesis is plain interpolation of the four LL
// values.
TEST(EcwWriterFile, PyramidOfOnlyTheLowBandIsWrittenAsGiven) {
    EcwPyramid p = EcwPyramid::zeros(8, 6, 1, 2);
    ASSERT_EQ(p.levels[0].width, 2u);
    ASSERT_EQ(p.levels[0].height, 2u);
    p.levels[0].sidebands[0][0] = {10, 20, 30, 40};
    EcwWriterOptions options;
    // The first turn gives encoding 5 to the LL, which is not zero and so falls back to raw. Later
    // turns give it to detail sidebands of zeros, which it can hold. With strictEncodings on, this
    // call would throw.
    options.encodings = {5, 2};
    const auto file = ecwEncode(p, options);
    const auto parsed = reference::readFile(file.bytes);
    expectSamePyramid(parsed.pyramid, p);
    EXPECT_GT(file.layout.sidebandsByEncoding[5], 0u);
    // Repeated interpolation: level 1 is 4 x 3, the full image 8 x 6.
    const auto level1 = p.reconstruct(0, 1);
    // In the first row 10 and 20 are kept, 15 is their mean, and the last 20 repeats the edge
    // because there is no right neighbour. The middle row is the mean of the rows around it, such
    // as (10 + 30) / 2 = 20. These values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(level1, (std::vector<float>{10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40}));
    const auto full = p.reconstruct(0, 2);
    EXPECT_EQ(full[0], 10.0f);
    EXPECT_EQ(full[1], 12.5f);
    // Sample (1, 1) lies between four level 1 samples and is their mean, 17.5.
    EXPECT_EQ(full[8 + 1], 0.25f * (10 + 15 + 20 + 25));
}

TEST(EcwWriterFile, OptionErrorsAreRefused) {
    const auto source = EcwSourceImage::fromBytes(4, 4, 1, std::vector<uint8_t>(16, 5));
    // Each entry changes a single option of an otherwise valid set, so the exception can be tied
    // to that option.
    const std::vector<std::function<void(EcwWriterOptions&)>> bad = {
        [](EcwWriterOptions& o) { o.version = 3; },
        [](EcwWriterOptions& o) { o.compressFormat = 4; },
        [](EcwWriterOptions& o) { o.compressFormat = 2; }, // one band
        [](EcwWriterOptions& o) { o.rate = 0; },
        [](EcwWriterOptions& o) { o.blockWidth = 0; },
        [](EcwWriterOptions& o) { o.encodings = {}; },
        [](EcwWriterOptions& o) { o.encodings = {7}; },
        [](EcwWriterOptions& o) { o.indexEncoding = 0; },
        [](EcwWriterOptions& o) { o.binSize = 0; },
        [](EcwWriterOptions& o) { o.binSizes = {{1}, {1}}; }, // one level
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        // Fresh options for each pass keep one bad value from hiding the next.
        EcwWriterOptions o;
        bad[i](o);
        EXPECT_THROW(ecwWrite(source, o), std::invalid_argument) << i;
    }
    // A width of 1 is refused although the sample count is right; 2 x 2 is accepted elsewhere in
    // these tests.
    EXPECT_THROW(ecwWrite(EcwSourceImage::fromBytes(1, 5, 1, std::vector<uint8_t>(5)), {}), std::invalid_argument);
    // 4 x 4 needs 16 samples. The exception comes from fromBytes, before any writing starts.
    EXPECT_THROW(EcwSourceImage::fromBytes(4, 4, 1, std::vector<uint8_t>(15)), std::invalid_argument);
}

TEST(EcwWriterFile, SaveWritesTheBytes) {
    const auto file = ecwWrite(EcwSourceImage::fromBytes(5, 5, 1, std::vector<uint8_t>(25, 200)), {});
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "ecw-writer-" + std::to_string(getpid()) + ".ecw";
    file.save(path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument stop the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, file.bytes);
    // The comparison above does not end the test when it fails, so the temporary file is still
    // removed.
    std::remove(path.c_str());
    EXPECT_THROW(file.save("/nonexistent-folder/x.ecw"), std::runtime_error);
}

} // namespace
} // namespace lumora_test::ecw
